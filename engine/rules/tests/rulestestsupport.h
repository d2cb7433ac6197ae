#pragma once
// Shared pieces of the rules core tests: a field source that records its calls, a capture of the
// codes the engine reports, and builders for rules and operations.
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pvx26tools/zrfieldvaluecontainer.h"
#include "utik21/i18n.h"
#include "utik21/logobject.h"
#include "xdo16/zrdodata.h"
#include "xrengine/rules_operation.h"
#include "xrengine/rules_rfieldlist.h"
#include "xrengine/rules_rule.h"
#include "xrengine/rules_scoreboard.h"

namespace rulestest {

using QORV::XDO::ZRDOData;
using QORV::XDO::ZRDODataFilter;

// One call of slots 8 to 11.
struct SourceCall {
    std::string function;
    std::string field;
    unsigned int kind = 0;
    int templateType = -1;  // -1: no template
    bool outWasEmpty = true;
};

// A message's fields by name, each with its instances. Slots 8 to 11 are recorded, then answered by
// a scripted result when one is set, else by the platform's own implementation.
class FakeFieldSource : public ZRFieldValueContainer {
  public:
    void Add(const std::string& name, int32_t value) {
        auto v = std::make_unique<ZRDOData>();
        v->setValue(value);
        m_fields[name].push_back(std::move(v));
    }
    void Add(const std::string& name, const char* text) {
        auto v = std::make_unique<ZRDOData>();
        v->setValue(text);
        m_fields[name].push_back(std::move(v));
    }
    // A text value held in another code set (bytes as they stand in that code set).
    void AddInCodeSet(const std::string& name, const std::string& bytes, const char* codeSet) {
        auto v = std::make_unique<ZRDOData>(QORV::UTIK::I18NEncoding::GetContext(codeSet),
                                            QORV::UTIK::I18NLocale::GetContext("en_US"));
        v->setValue(bytes.data(), static_cast<long>(bytes.size()), 2);
        m_fields[name].push_back(std::move(v));
    }

    char* GetFieldAscii(char*, int) override { return nullptr; }
    const ZRDOData* GetField(char* name, int instance) override {
        if (!name) return nullptr;
        auto it = m_fields.find(name);
        if (it == m_fields.end()) return nullptr;
        if (instance < 0) instance = 0;
        return instance < static_cast<int>(it->second.size()) ? it->second[instance].get() : nullptr;
    }
    int GetFieldCount(char* name) override {
        if (!name) return 0;
        auto it = m_fields.find(name);
        return it == m_fields.end() ? 0 : static_cast<int>(it->second.size());
    }
    int SetInputLocale(const char*) override { return 1; }
    int SetInputCodeSet(const char*) override { return 1; }
    const char* GetInputLocale() override { return "en_US"; }
    const char* GetInputCodeSet() override { return "ISO-8859-1"; }

    int EvalFieldFunction(char* name, unsigned int kind, ZRDOData* functionTemplate, ZRDOData& out,
                          ZRDODataFilter* filter) override {
        Record("EvalFieldFunction", name, kind, functionTemplate, &out);
        if (scriptedFunction) return *scriptedFunction;
        return ZRFieldValueContainer::EvalFieldFunction(name, kind, functionTemplate, out, filter);
    }
    int EvalFieldFunctionInstance(char* name, unsigned int kind, ZRDOData* functionTemplate,
                                  ZRDODataFilter* filter) override {
        Record("EvalFieldFunctionInstance", name, kind, functionTemplate, nullptr);
        if (scriptedInstance) return *scriptedInstance;
        return ZRFieldValueContainer::EvalFieldFunctionInstance(name, kind, functionTemplate, filter);
    }
    int GetFieldInstanceEqualTo(char* name, ZRDOData* compareValue, ZRDODataFilter* filter,
                                ZRDOData& out) override {
        Record("GetFieldInstanceEqualTo", name, 0, nullptr, &out);
        if (scriptedInstance) return *scriptedInstance;
        return ZRFieldValueContainer::GetFieldInstanceEqualTo(name, compareValue, filter, out);
    }
    int GetFieldSubString(char* name, int instance, ZRDOData& out, int start, int length,
                          char* pad) override {
        Record("GetFieldSubString", name, 0, nullptr, &out);
        if (scriptedFunction) return *scriptedFunction;
        return ZRFieldValueContainer::GetFieldSubString(name, instance, out, start, length, pad);
    }

    std::vector<SourceCall> calls;
    std::unique_ptr<int> scriptedFunction;  // result of slots 8 and 11
    std::unique_ptr<int> scriptedInstance;  // result of slots 9 and 10

  private:
    void Record(const char* function, const char* name, unsigned int kind, const ZRDOData* tmpl,
                const ZRDOData* out) {
        SourceCall call;
        call.function = function;
        call.field = name ? name : "";
        call.kind = kind;
        call.templateType = tmpl ? tmpl->getDataType() : -1;
        call.outWasEmpty = !out || out->getDataType() == 0;
        calls.push_back(call);
    }

    std::map<std::string, std::vector<std::unique_ptr<ZRDOData>>> m_fields;
};

// Captures what the calling thread logs while it lives.
class CodeCapture {
  public:
    CodeCapture() : m_capture(m_list), m_scope(m_capture) {}
    // The captured records are the test's; they are not passed on to the process log.
    ~CodeCapture() { m_list.Clear(); }
    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const auto& record : m_list) codes.push_back(record.GetCode());
        return codes;
    }
    bool Has(int code) const {
        auto codes = Codes();
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
    // The rules engine's own records (codes -2001 to -2099), in order; data-object messages left out.
    std::vector<const QORV::UTIK::LogMessage*> RulesRecords() const {
        std::vector<const QORV::UTIK::LogMessage*> records;
        for (const auto& record : m_list)
            if (record.GetLogName() == "ZRREngLog" && record.GetCode() <= -2001 && record.GetCode() >= -2099)
                records.push_back(&record);
        return records;
    }

  private:
    QORV::UTIK::MessageListLog m_list;
    QORV::UTIK::LogMessageCapture m_capture;
    QORV::UTIK::ScopeLogger m_scope;
};

// Rules with the given ids, owned by the array.
inline void AddRules(RuleArray& rules, std::initializer_list<int> ids) {
    for (int id : ids) {
        char name[32];
        std::snprintf(name, sizeof name, "RULE%d", id);
        rules.SetAt(id, new Rule(id, 1, name, 0));
    }
}

// The operand-1 columns of an operations row; operand 2 only for field-to-field operators.
struct OperandSpec {
    OperandSpec() = default;
    OperandSpec(const char* f, int function = 0, const char* sub = "", int selector = 0,
                const char* compare = "", const char* functionParams = "")
        : field(f),
          functionId(function),
          subField(sub),
          functionOperatorId(selector),
          compareValue(compare),
          params(functionParams) {}

    std::string field;
    int functionId = 0;
    std::string subField;
    int functionOperatorId = 0;
    std::string compareValue;
    std::string params;
    int instance = 0;
};

inline std::unique_ptr<Operation> MakeOperation(int operatorId, OperandSpec op1, OperandSpec op2 = {},
                                                int operationId = 1) {
    auto text = [](std::string& s) -> char* { return s.empty() ? nullptr : s.data(); };
    return std::make_unique<Operation>(
        operationId, text(op1.field), operatorId, text(op2.field), op1.instance, op1.functionId,
        text(op1.subField), op1.functionOperatorId, text(op1.compareValue), text(op1.params), op2.instance,
        op2.functionId, text(op2.subField), op2.functionOperatorId, text(op2.compareValue), text(op2.params));
}

// The rule ids the scoreboard reports as hit, in order.
inline std::vector<int> HitRuleIds(CScoreBoard& board) {
    std::vector<int> ids;
    board.RestartCursor();
    while (Rule* rule = board.NextHitRule()) ids.push_back(rule->getRuleId());
    board.RestartCursor();
    return ids;
}

inline std::set<int> HitRuleSet(CScoreBoard& board) {
    auto ids = HitRuleIds(board);
    return {ids.begin(), ids.end()};
}

inline std::string TextOf(const ZRDOData* value) {
    std::string text;
    if (value) value->getValue(text, nullptr);
    return text;
}

}  // namespace rulestest
