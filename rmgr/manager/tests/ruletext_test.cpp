// The text invariant of the rules tables for this program, which has the rule parser: each rule's
// stored text, parsed into a scratch rule of its rule set inside a transaction (or savepoint) that is
// rolled back, gives the rule's own groups and arguments apart from ids.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "testing/capturedmessages.h"
#include "testing/rows.h"
#include "testing/rulesfixtures.h"
#include "testing/rulesinvariants.h"
#include "utik21/i18n.h"
#include "xrrules/zrrmruleparser.h"
#include "xrrules/zrrmvdb.h"

namespace {

// Gives "" when every text matches its rows, otherwise one line for each rule that fails, so one
// run reports them all.
std::string checkTexts(ZRSesDBBase& session) {
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    const int n = st->execute("SELECT DISTINCT APP_ID, MSG_ID, RULE_ID FROM ZRR_EXP ORDER BY APP_ID, MSG_ID, RULE_ID");
    // A negative count is a failed query and is reported; zero means there is no text to check.
    if (n <= 0) return n < 0 ? "text invariant: the rules with texts cannot be read\n" : "";
    struct Key {
        int32_t app, msg, rule;
    };
    // The keys are copied out before the loop starts and rolls back transactions on this same
    // session.
    std::vector<Key> keys;
    for (int r = 0; r < n; ++r)
        keys.push_back({st->column(r, 0).asInt(), st->column(r, 1).asInt(), st->column(r, 2).asInt()});
    ZRRProperties props{};
    std::unique_ptr<ZRRMVDb> store(CreateDB(&session, &props));
    if (store == nullptr) return "text invariant: no store\n";
    std::string report;
    qorv::testing::Messages quiet;
    for (const Key& key : keys) {
        auto text = std::make_unique<char[]>(ZRR_EXP_TEXT_SIZE);
        text[0] = '\0';
        if (store->ReadExpressionText(key.app, key.msg, key.rule, text.get()) != 1) {
            report += "text invariant: the text of rule " + std::to_string(key.rule) + " cannot be read\n";
            continue;
        }
        // A caller may already have a transaction open. Then a savepoint is used, so that the
        // rollback takes away the scratch rows but leaves the caller's own changes.
        const bool own = !session.inTransaction();
        if (own ? session.beginTransaction() != 1 : session.savepoint("zr_text_check") != 1) {
            report += "text invariant: no transaction\n";
            break;
        }
        // One above the highest id of the rule set cannot meet an existing rule: with rules 1 and
        // 2 the scratch rule is 3.
        const int32_t scratch = qorv::testing::queryInt(
            session, "SELECT MAX(RULE_ID) + 1 FROM ZRR_RULE WHERE APP_ID = ? AND MSG_ID = ?", {key.app, key.msg});
        std::string found;
        if (qorv::testing::insertRule(session, key.app, key.msg, scratch, "zr text check") != 1) {
            found = "no scratch rule";
        } else {
            ZRRMRuleParser parser(key.app, key.msg, scratch, store.get(), QORV::UTIK::I18NEncoding());
            // The forms are compared only after a successful parse, and before the rollback
            // removes the scratch rows.
            if (parser.Parse(text.get()) != 1)
                found = "its text does not parse";
            else if (qorv::testing::RuleForm(session, key.app, key.msg, key.rule) !=
                     qorv::testing::RuleForm(session, key.app, key.msg, scratch))
                found = "its text parses to other rows";
        }
        if (own) {
            session.rollbackTransaction();
        } else {
            // Rolling back to a savepoint keeps it in existence; releasing it as well lets the
            // next rule set the same name afresh.
            session.rollbackToSavepoint("zr_text_check");
            session.releaseSavepoint("zr_text_check");
        }
        if (!found.empty())
            report += "rule " + std::to_string(key.app) + "/" + std::to_string(key.msg) + "/" +
                      std::to_string(key.rule) + ": " + found + ": " + text.get() + "\n";
    }
    return report;
}

// Set for every check of this program.
const bool g_registered = [] {
    // Runs while the program's static objects are initialized, before main starts a test; the
    // constant only gives the lambda something to initialize.
    qorv::testing::SetRuleTextCheck(checkTexts);
    return true;
}();

}  // namespace
