// Feeds arbitrary bytes to the rule expression parser over a SQLite database with two rules. The first
// byte picks the mode: parse an expression into the first rule (and rebuild its text from the rows,
// which must parse into the second rule as the same rows), the field-name pass over an operand, or
// one operand parsed and written back. Each input runs in a transaction that is rolled back afterwards.
// Built and run by scripts/fuzz (clang, -fsanitize=fuzzer,address,undefined).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pvx26base/zrdbopen.h"
#include "pvx26tools/zrerror.h"
#include "testing/capturedmessages.h"
#include "testing/exprref.h"
#include "testing/rulesinvariants.h"
#include "utik21/i18n.h"
#include "utik21/usermessage.h"
#include "xrrules/zrrmargparser.h"
#include "xrrules/zrrmgrset.h"
#include "xrrules/zrrmruleparser.h"
#include "xrrules/zrrmvdb.h"
#include "zrrmexp.h"

namespace {

constexpr size_t kMaxText = 16384;

void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "rule_expression_fuzz: %s\n%s\n", what, detail.c_str());
    abort();
}

bool run(ZRSesDBBase& session, const char* sql) {
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    return st->execute(sql) >= 0;
}

struct Setup {
    std::string path;
    std::unique_ptr<ZRSesDBBase> session;
    ZRRProperties props{};
    std::unique_ptr<ZRRMVDb> store;
    std::set<int> codes;

    Setup() {
        QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesDefinitionApiUserMessages.ctg");
        // Under $TMPDIR: scripts/fuzz gives each run a folder it removes when the run ends.
        const char* base = getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/rule_expression_fuzz.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) abort();
        path = pattern + "/definitions.sqlite";
        zr::db::SQLiteOptions options;
        options.create = true;
        options.install = true;
        session = zr::db::openSQLite(path, options);
        if (!session) abort();
        if (!run(*session, "INSERT INTO ZRR_APP (APP_ID, CHG_ACT, APP_NAME) VALUES (1, 0, 'G')") ||
            !run(*session,
                 "INSERT INTO ZRR_MSG_MSTR (MSG_ID, CHG_ACT, MSG_NAME, EVAL_TYPE) VALUES (1, 0, 'T', "
                 "'VELDRA_FORMATTER')") ||
            !run(*session, "INSERT INTO ZRR_MSG (APP_ID, MSG_ID, CHG_ACT) VALUES (1, 1, 0)") ||
            !run(*session,
                 "INSERT INTO ZRR_RULE (APP_ID, MSG_ID, RULE_ID, CHG_ACT, RULE_NAME, ARG_CNT, "
                 "RULE_ACTIVE) VALUES (1, 1, 1, 0, 'R', 0, 1)") ||
            !run(*session,
                 "INSERT INTO ZRR_RULE (APP_ID, MSG_ID, RULE_ID, CHG_ACT, RULE_NAME, ARG_CNT, "
                 "RULE_ACTIVE) VALUES (1, 1, 2, 0, 'R2', 0, 1)"))
            fail("cannot make the rule", "");
        store.reset(CreateDB(session.get(), &props));
        if (!store) abort();
        // Every refusal the expression parser, the operand parser, their value checks and the store
        // operations they call can post: an operator the store does not know (-2610), the language's
        // own codes, and an operand over 120 characters (-2728).
        for (int code : {-2610, -2611, -2618, -2626, -2666, -2668, -2669, -2670, -2671, -2672, -2673, -2674,
                         -2675, -2676, -2677, -2678, -2682, -2683, -2693, -2699, -2700, -2701, -2702, -2703, -2704,
                         -2714, -2715, -2716, -2717, -2718, -2719, -2720, -2721, -2722, -2723, -2724, -2728})
            codes.insert(code);
        for (int code = -2569; code <= -2501; ++code) codes.insert(code);
    }
};

std::string trimmed(const char* text) {
    std::string s(text);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string operandOf(const ZRRMArgParser& p) {
    const ZRRFldFunc& f = p.GetFunction(1);
    std::string out = std::string(p.GetFieldName(1)) + "[" + std::to_string(p.GetInstance(1)) + "]";
    if (f.present)
        out += " " + std::string(f.operation) + " func " + std::to_string(f.funcId) + " oper " +
               std::to_string(f.operId) + " (" + f.relFldName + "[" + std::to_string(f.startInst) + "]) '" +
               trimmed(f.funcParams) + "' '" + f.compareValue + "'";
    return out;
}

// One operand as the rule parser completes it: sibling condition and function names resolved.
bool completed(ZRRMArgParser& operands, const char* text) {
    ZRRMRuleParser parser(0, 0, 0, nullptr, QORV::UTIK::I18NEncoding());
    return operands.ParseOperand(text, 1, 0) && parser.CompleteOperands(operands);
}

// The text rebuilt from the rows of rule R parses into rule R2 as the same rows, or the rebuild says
// why it cannot be written: an operand or value the language cannot hold, or a text too long.
void rebuildOracle(Setup& setup, const std::string& text) {
    ZRRExp key;
    std::memset(static_cast<void*>(&key), 0, sizeof key);
    std::strcpy(key.appName, "G");
    std::strcpy(key.msgName, "T");
    std::strcpy(key.ruleName, "R");
    auto rebuilt = std::make_unique<ZRRExpData>();
    std::memset(static_cast<void*>(rebuilt.get()), 0, sizeof *rebuilt);
    ZRRMExp expression(setup.store.get());
    qorv::testing::Messages messages;
    if (expression.DeleteText(&key) != 1) fail("text rows not deleted", text);
    if (expression.Rebuild(&key, rebuilt.get()) != 1) {
        const int code = messages.Empty() ? 0 : messages.Codes().back();
        if (code != -2715 && code != -2611)
            fail(("rebuild failed with " + std::to_string(code)).c_str(), text);
        return;
    }
    if (!messages.Empty()) fail("rebuild succeeded with a message", text);
    if (expression.StoreText(&key, rebuilt.get()) != 1)
        fail("rebuilt text not stored", text + "\n" + rebuilt->expText);
    ZRRMRuleParser parser(1, 1, 2, setup.store.get(), QORV::UTIK::I18NEncoding());
    if (parser.Parse(rebuilt->expText) != 1)
        fail("rebuilt text does not parse", text + "\n" + rebuilt->expText);
    const std::string original = qorv::testing::RuleForm(*setup.session, 1, 1, 1, true);
    const std::string again = qorv::testing::RuleForm(*setup.session, 1, 1, 2, true);
    if (original != again)
        fail("rebuilt text parses to other rows",
             text + "\n" + rebuilt->expText + "\n" + original + "\n" + again);
}

void parseExpression(Setup& setup, const std::string& text) {
    qorv::testing::Messages messages;
    ZRRMRuleParser parser(1, 1, 1, setup.store.get(), QORV::UTIK::I18NEncoding());
    const int result = parser.Parse(text.c_str());
    if (result == 1) {
        if (!messages.Empty()) fail("success with a message", text);
        const std::string report = qorv::testing::CheckRulesInvariants(*setup.session, qorv::testing::GrantCheck::kOff);
        if (!report.empty()) fail("invariants", text + "\n" + report);
        qorv::testing::ReferenceExpression reference;
        std::vector<qorv::testing::BooleanRow> groups;
        std::vector<qorv::testing::ArgumentRow> arguments;
        qorv::testing::LoadRuleRows(*setup.session, 1, 1, 1, groups, arguments);
        if (reference.Read(text) && static_cast<size_t>(reference.Arguments()) == arguments.size()) {
            std::mt19937_64 random(text.size());
            for (int i = 0; i < 64; ++i) {
                const uint64_t truth = random();
                if (reference.Evaluate(truth) != qorv::testing::EvaluateRows(groups, arguments, truth))
                    fail("rows and reference disagree", text);
            }
        }
        rebuildOracle(setup, text);
        return;
    }
    if (messages.Empty()) fail("failure without a message", text);
    const int code = messages.Codes().back();
    if (!setup.codes.count(code)) fail(("unexpected code " + std::to_string(code)).c_str(), text);
}

void fieldNames(const std::string& text) {
    qorv::testing::Messages messages;
    ZRRMRuleParser parser(0, 0, 0, nullptr, QORV::UTIK::I18NEncoding());
    // Exactly the buffers callers give, on the heap so that a write past them is caught.
    auto field = std::make_unique<char[]>(560);
    auto sibling = std::make_unique<char[]>(560);
    field[0] = sibling[0] = '\0';
    if (parser.GetOperandFieldNames(text.c_str(), field.get(), sibling.get()) == 0 && messages.Empty())
        fail("field-name pass failed without a message", text);
}

void operand(const std::string& text) {
    qorv::testing::Messages messages;
    ZRRMArgParser first;
    if (!completed(first, text.c_str())) {
        if (messages.Empty()) fail("operand failed without a message", text);
        return;
    }
    auto out = std::make_unique<char[]>(121);
    const ZRRFldFunc& f = first.GetFunction(1);
    if (!ZRRMArgParser::CreateFullFieldName(first.GetFieldName(1), first.GetInstance(1), &f, f.compareValue,
                                            out.get()))
        return;
    if (std::strlen(out.get()) > 120) fail("formatted operand too long", text);
    // The operand form has no escape: a name or value holding the language's own punctuation is
    // accepted (EQUAL_TO(ITEM[*]) is a field name) but cannot be told apart from it when read back.
    // A sibling condition's value is written between quotes where it needs them, so only a value with
    // both quote characters has no written form.
    const auto plain = [](const char* name) { return std::strpbrk(name, " \t[]()'\"*,&|!") == nullptr; };
    const bool bothQuotes = std::strchr(f.compareValue, '\'') != nullptr && std::strchr(f.compareValue, '"') != nullptr;
    if (!plain(first.GetFieldName(1)) || !plain(f.relFldName) || std::strpbrk(f.compareValue, "[]()*,&|!") != nullptr ||
        bothQuotes || !plain(f.operation))
        return;
    // Every argument's checks refuse a sibling taken over other than all its occurrences.
    if (f.present && f.relFldName[0] != '\0' && f.startInst != ZRRMArgParser::kAllInstances) return;
    ZRRMArgParser again;
    if (!completed(again, out.get())) fail("formatted operand does not parse", text + "\n" + out.get());
    if (operandOf(first) != operandOf(again))
        fail("formatted operand parses to another", text + "\n" + out.get() + "\n" + operandOf(first) + "\n" +
                                                        operandOf(again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size == 0) return 0;
    const int mode = data[0] % 3;
    // The text ends at its first NUL, as a C caller's would.
    std::string text(reinterpret_cast<const char*>(data + 1), std::min(size - 1, kMaxText));
    text = text.c_str();
    if (setup.session->beginTransaction() != 1) abort();
    // Nothing a cache kept from an earlier input's rolled-back rows may answer this one.
    ZRRResetIdCache(setup.store.get(), ZRR_IDCACHE_ALL);
    ZRClearError();
    switch (mode) {
        case 0:
            parseExpression(setup, text);
            break;
        case 1:
            fieldNames(text);
            break;
        default:
            operand(text);
            break;
    }
    if (setup.session->rollbackTransaction() != 1) abort();
    return 0;
}
