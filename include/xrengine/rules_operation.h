#pragma once
// One comparison of a rule expression: "field OPERATOR compare values" or "field OPERATOR field".
// One evaluation fetches the operand values, searches the sorted compare values once and scores
// every argument whose condition holds, and with it every rule and boolean group using it.
#include <cstdint>
#include <string>
#include <vector>

#include "xdo16/zrdodata.h"
#include "xrengine/rules_argument.h"
#include "xrengine/xrengineexport.h"

class CScoreBoard;
class RFieldList;
class ScoringPlan;
namespace QORV {
namespace XDO {
class ZRDOData;
class ZRDODataFilter;
class ZRDODataExtendedOpaque;
}  // namespace XDO
namespace UTIK {
class I18NLocaleContext;
class I18NEncodingContext;
}  // namespace UTIK
}  // namespace QORV

class XRENGINE_API Operation {
  public:
    // Builds the operation from one operations row. Field names are right-trimmed in the caller's
    // buffers. Ok() tells whether construction succeeded; failures are reported.
    Operation(int operationId, char* fieldName1, int operatorId, char* fieldName2, int instance1,
              int functionId1, char* subFieldName1, int functionOperatorId1, char* compareValue1,
              char* functionParams1, int instance2, int functionId2, char* subFieldName2,
              int functionOperatorId2, char* compareValue2, char* functionParams2);
    // A deep copy; arguments keep the source's rules until CopyArgumentRuleLists rebinds them.
    Operation(const Operation& other);
    Operation& operator=(const Operation&) = delete;
    ~Operation();

    int SetOperationLocaleAndCodeSet(const QORV::UTIK::I18NLocaleContext* locale,
                                     const QORV::UTIK::I18NEncodingContext* codeSet);

    int GetOperationId() const { return m_operationId; }
    int GetOperatorId() const { return m_operatorId; }
    char* GetFieldName() const { return m_fieldName1; }
    char* GetFieldName2() const { return m_fieldName2; }
    const QORV::XDO::ZRDOData* GetField1ValuePtr() const;
    const QORV::XDO::ZRDOData* GetField2ValuePtr() const { return m_value2; }
    int GetArgumentCount() const;
    int Ok() const { return m_status; }
    // 1 when operand 1 is a plain field compared with stored values, read straight from the source.
    bool ReadsPlainField() const { return m_plainField1 && !m_takeOther1 && !m_fieldToField && m_fieldName1; }
    int GetInstance() const { return m_instance1; }
    // The operations of an array that read the same plain field and instance share a slot number, so
    // that an evaluation knows them for the same field without comparing names; -1 for none.
    void SetFieldSlot(int slot) { m_fieldSlot = slot; }

    // Copies the characters before the first comma (or the end) into out and moves the cursor
    // past the comma. Returns 1.
    static int grabParams(char*& cursor, std::string& out);

    // 1 when evaluated (hit or not); 0 when fetching or comparing failed.
    int eval(CScoreBoard& scoreBoard, RFieldList& fieldList, uint64_t pass);
    // Fetches both operand values; 1 on success (a value may be absent), 0 on failure.
    int GetFieldValues(RFieldList& fieldList);

    // Adds one argument row: the rule (or its boolean group) joins the argument of the row's
    // typed value. Rows out of order are sorted once, on the first read after them (SettleArguments);
    // a row equal to an earlier one then joins that one. 1 added, 0 refused.
    int AddArgument(int ruleId, char* valueText, int64_t wholePart, char* decimalPart, RuleArray& rules,
                    int averageArgumentCount, int sequence, const QORV::UTIK::I18NLocaleContext* locale,
                    const QORV::UTIK::I18NEncodingContext* codeSet);
    // Sorts the rows added out of order (a loader calls it once after its rows). 0 (reported) when
    // a compare failed; the list then stays unsorted.
    int SettleArguments() const;
    // Adds an argument built elsewhere from the same rows, after this operation's others (they come
    // in list order, already settled): its value (null: the value-less argument), which the caller
    // keeps alive as long as this operation, and its links, `ruleCount` rule ids then `groupCount`
    // pairs of rule id and group sequence, joined to the rules of `rules` as AddArgument joins them.
    // 1 added, 0 refused.
    int AddStoredArgument(const ArgumentValue* value, const int32_t* links, int32_t ruleCount, int32_t groupCount,
                          RuleArray& rules);
    // Points this copy's arguments at the rules of `rules`, by the source's arguments.
    void CopyArgumentRuleLists(Operation& source, RuleArray& rules);

    // Read access for the rule trace and for tests.
    int GetDataType() const { return m_dataType; }
    int GetXDOType() const { return m_xdoType; }
    const QORV::XDO::ZRDOData* GetTemplateValue() const { return m_template; }
    const QORV::XDO::ZRDODataFilter* GetValueFilter() const { return m_valueFilter; }
    int IsFieldToField() const { return m_fieldToField; }
    int GetKind() const { return m_kind; }
    char* GetSubFieldName(int operand) const { return operand == 2 ? m_subFieldName2 : m_subFieldName1; }
    int GetFunctionKind(int operand) const { return operand == 2 ? m_functionKind2 : m_functionKind1; }
    const QORV::XDO::ZRDOData* GetFunctionTemplate(int operand) const {
        return operand == 2 ? m_functionTemplate2 : m_functionTemplate1;
    }
    const QORV::XDO::ZRDODataFilter* GetFunctionFilter(int operand) const {
        return operand == 2 ? m_functionFilter2 : m_functionFilter1;
    }
    const QORV::XDO::ZRDOData* GetCompareValue(int operand) const {
        return operand == 2 ? m_compareValue2 : m_compareValue1;
    }
    const QORV::XDO::ZRDODataFilter* GetCompareFilter(int operand) const {
        return operand == 2 ? m_compareFilter2 : m_compareFilter1;
    }
    int TakesOtherOperand(int operand) const { return operand == 2 ? m_takeOther2 : m_takeOther1; }
    int IsPlainField(int operand) const { return operand == 2 ? m_plainField2 : m_plainField1; }
    int GetSubstringStart(int operand) const { return operand == 2 ? m_substringStart2 : m_substringStart1; }
    int GetSubstringLength(int operand) const {
        return operand == 2 ? m_substringLength2 : m_substringLength1;
    }
    const char* GetSubstringPad(int operand) const {
        return operand == 2 ? m_substringPad2 : m_substringPad1;
    }
    const ArgumentList& GetArgumentList() const;
    Argument* GetValueLessArgument() const { return m_valueLessArgument; }
    uint64_t GetPass() const { return m_pass; }

    // The scoring plan of the array holding this operation, with the indexes of the arguments that
    // have anything to score under it (ascending), its slot in the array, and, when every argument
    // is a stored integer without a filter, their values in list order; null detaches.
    void SetPlan(ScoringPlan* plan, const int32_t* live, int32_t liveCount, int32_t slot, const int64_t* keys);
    // Whether the argument at `index` of the sorted list held in this pass, with its place in the
    // order in which the operation scored the arguments that held.
    bool ScoredAt(int index, uint64_t pass, uint32_t& walk) const {
        if (m_rangePass != pass) return false;
        if (index >= m_downLow && index <= m_downHigh) {
            walk = static_cast<uint32_t>(m_downHigh - index);
            return true;
        }
        if (index >= m_upLow && index <= m_upHigh) {
            walk = static_cast<uint32_t>(m_downHigh - m_downLow + 1 + index - m_upLow);
            return true;
        }
        return false;
    }
    // The index ranges of the arguments that held in this pass (down: walked downward first); false
    // when the operation scored nothing in it.
    bool ScoredRanges(uint64_t pass, int32_t& downLow, int32_t& downHigh, int32_t& upLow, int32_t& upHigh) const {
        if (m_rangePass != pass) return false;
        downLow = m_downLow;
        downHigh = m_downHigh;
        upLow = m_upLow;
        upHigh = m_upHigh;
        return true;
    }
    // Whether the operation scores at most one argument of its list per evaluation.
    bool ScoresOneArgument() const;
    // A guess, made once when a plan is built, of the share of messages for which the argument at
    // `index` (-1: the value-less argument) holds; for integers from the span of compare values
    // seen on the field when `haveSpan`.
    double EstimateHolds(int index, bool haveSpan, int64_t low, int64_t high) const;

  protected:
    int Exist(CScoreBoard& scoreBoard);
    int NotExist(CScoreBoard& scoreBoard);
    int F2FEq(CScoreBoard& scoreBoard);
    int F2FNe(CScoreBoard& scoreBoard);
    int F2FLt(CScoreBoard& scoreBoard);
    int F2FLe(CScoreBoard& scoreBoard);
    int F2FGt(CScoreBoard& scoreBoard);
    int F2FGe(CScoreBoard& scoreBoard);
    int ArgEq(CScoreBoard& scoreBoard);
    int ArgNe(CScoreBoard& scoreBoard);
    int ArgGt(CScoreBoard& scoreBoard);
    int ArgGe(CScoreBoard& scoreBoard);
    int ArgLt(CScoreBoard& scoreBoard);
    int ArgLe(CScoreBoard& scoreBoard);

  private:
    using Evaluator = int (Operation::*)(CScoreBoard&);

    int AnalyzeOperand(char* subFieldName, int functionId, int functionOperatorId, char* compareValue,
                       int instance, int& functionKind, QORV::XDO::ZRDOData*& functionTemplate,
                       QORV::XDO::ZRDODataFilter*& functionFilter, QORV::XDO::ZRDOData*& compareValueOut,
                       QORV::XDO::ZRDODataFilter*& compareFilter, int& takeOther, int& plainField);
    int ConvertRulesDataTypeToXDOType(int dataType, int& xdoType, QORV::XDO::ZRDOData*& templateValue,
                                      QORV::XDO::ZRDODataFilter*& filter);
    int ConvertCompareValueToXDO(int dataType, const char* text, int64_t length, QORV::XDO::ZRDOData*& value,
                                 QORV::XDO::ZRDODataFilter*& filter,
                                 const QORV::UTIK::I18NLocaleContext* locale,
                                 const QORV::UTIK::I18NEncodingContext* codeSet);
    int ParseSubstringParams(char* params, int& start, int& length, char*& pad);
    int FetchOtherOperandCompareValue(const QORV::XDO::ZRDOData* other, const char* fieldName,
                                      QORV::XDO::ZRDOData*& compareValue,
                                      QORV::XDO::ZRDODataFilter*& compareFilter);
    int FieldToField(CScoreBoard& scoreBoard, int kind, int ownCode);
    int ScoreRange(CScoreBoard& scoreBoard, int kind, int ownCode);
    int FindInPlanKeys(int count, int64_t keyInteger, int& below, int& above) const;
    int SearchKey(int count, bool planned, bool textInteger, int& below, int& above, int& last);
    int ScorePlannedInteger(CScoreBoard& scoreBoard);
    int ScorePlannedText(CScoreBoard& scoreBoard);
    int ScoreFound(CScoreBoard& scoreBoard, int kind, int count, bool planned, int first, int last, int below,
                   int above);
    int WalkFound(CScoreBoard& scoreBoard, bool planned, int down, int up, int upEnd);
    void ReadArgumentForms();
    bool FormsAnswer(const QORV::XDO::ZRDOData::TextCompareForm& key) const;
    // Scores the argument as the plan (when one is active) or the counting order of work wants.
    void ScoreArgument(Argument& argument, CScoreBoard& scoreBoard);
    bool Planned() const;
    int FilteredLengthIsZero(const QORV::XDO::ZRDOData& value) const;

    int m_status = 1;
    int m_operationId = 0;
    int m_operatorId = 0;
    int m_fieldToField = 0;
    int m_takeOther1 = 0;
    int m_takeOther2 = 0;
    int m_plainField1 = 0;
    int m_plainField2 = 0;
    char* m_fieldName1 = nullptr;
    char* m_fieldName2 = nullptr;
    char* m_subFieldName1 = nullptr;
    char* m_subFieldName2 = nullptr;
    // Read when asked for after an evaluation that took field 1's number from its text.
    mutable const QORV::XDO::ZRDOData* m_value1 = nullptr;
    const QORV::XDO::ZRDOData* m_value2 = nullptr;
    QORV::XDO::ZRDOData m_caseCopy;  // field 1 in the operator's case mode, when the field's differs
    QORV::XDO::ZRDOData m_numberKey;  // field 1's text read as a number once per evaluation
    int m_fieldSlot = -1;
    // The pass whose key the field list read straight from field 1's text (0: none): its number
    // (m_integerKey) or its text's compare form (m_textKey).
    uint64_t m_integerKeyPass = 0;
    int64_t m_integerKey = 0;
    uint64_t m_textKeyPass = 0;
    QORV::XDO::ZRDOData::TextCompareForm m_textKey;
    // Whether every argument's compare with a text key of code set m_formsCodeSet is a compare of the
    // two compare forms (with a 7-bit key only, when m_formsNeedAscii), for m_formsCount arguments.
    bool m_formsAnswer = false;
    bool m_formsNeedAscii = false;
    int m_formsCount = -1;
    const QORV::UTIK::I18NEncodingContext* m_formsCodeSet = nullptr;
    int m_instance1 = 0;
    int m_instance2 = 0;
    int m_dataType = 0;
    int m_xdoType = 0;
    QORV::XDO::ZRDOData* m_template = nullptr;
    QORV::XDO::ZRDODataExtendedOpaque* m_extended = nullptr;
    QORV::XDO::ZRDODataFilter* m_valueFilter = nullptr;
    int m_functionKind1 = 0;
    int m_functionKind2 = 0;
    QORV::XDO::ZRDOData* m_functionTemplate1 = nullptr;
    QORV::XDO::ZRDOData* m_functionTemplate2 = nullptr;
    QORV::XDO::ZRDODataFilter* m_functionFilter1 = nullptr;
    QORV::XDO::ZRDODataFilter* m_functionFilter2 = nullptr;
    QORV::XDO::ZRDOData* m_compareValue1 = nullptr;
    QORV::XDO::ZRDOData* m_compareValue2 = nullptr;
    QORV::XDO::ZRDODataFilter* m_compareFilter1 = nullptr;
    QORV::XDO::ZRDODataFilter* m_compareFilter2 = nullptr;
    int m_substringStart1 = 0;
    int m_substringStart2 = 0;
    int m_substringLength1 = 0;
    int m_substringLength2 = 0;
    char* m_substringPad1 = nullptr;
    char* m_substringPad2 = nullptr;
    mutable ArgumentList m_arguments;  // settled on the first read after rows came out of order
    Evaluator m_evaluator = nullptr;
    int m_kind = 0;
    uint64_t m_pass = 0;
    Argument* m_valueLessArgument = nullptr;
    RFieldList* m_fieldList = nullptr;  // the evaluation's, while it runs
    ScoringPlan* m_plan = nullptr;
    const int32_t* m_live = nullptr;
    int32_t m_liveCount = 0;
    int32_t m_planSlot = 0;
    const int64_t* m_planKeys = nullptr;
    // A plain field compared as an integer with the plan's values (m_planKeys): eval searches and
    // walks it itself when the field's text gives the number.
    bool m_integerPlanned = false;
    // A plain field compared as a text with arguments that all compare by forms: eval searches and
    // walks it itself when the field's text form answers (FormsAnswer).
    bool m_textPlanned = false;
    // For plan keys over a span not much wider than their count: the index of the first key not below
    // each value of the span, from its lowest key on (empty: searched).
    std::vector<int32_t> m_keyIndex;
    int64_t m_keyIndexLow = 0;
    // The arguments scored in pass m_rangePass: indexes m_downHigh down to m_downLow, then m_upLow up
    // to m_upHigh (an empty range has its high below its low).
    uint64_t m_rangePass = 0;
    int32_t m_downLow = 0;
    int32_t m_downHigh = -1;
    int32_t m_upLow = 0;
    int32_t m_upHigh = -1;
};
