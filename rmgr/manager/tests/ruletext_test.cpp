// The text invariant of the rules tables for this program, which has the rule parser: each rule's
// stored text, parsed into a scratch rule of its rule set inside a transaction (or savepoint) that is
// rolled back, gives the rule's own groups and arguments apart from ids.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "testing/capturedmessages.h"
#include "testing/rulesfixtures.h"
#include "testing/rows.h"
#include "testing/rulesinvariants.h"
#include "utik21/i18n.h"
#include "xrrules/zrrmruleparser.h"
#include "xrrules/zrrmvdb.h"

namespace {

// Groups and arguments of a rule without ids: operands as field name and instance, field functions by
// content, no reference counts.
std::string formOf(ZRSesDBBase& session, int32_t app, int32_t msg, int32_t rule) {
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    std::string out;
    int n = st->execute("SELECT BOOLEAN_SEQ_NUM, BOOLEAN_OPER, ARG_CNT, PARNT_SEQ_NUM FROM ZRR_BOOLEAN WHERE "
                        "APP_ID = ? AND MSG_ID = ? AND RULE_ID = ? ORDER BY BOOLEAN_SEQ_NUM",
                        {app, msg, rule});
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < 4; ++c) out += std::string(st->column(r, c).view()) + (c == 3 ? "\n" : " ");
    static const std::array<std::string, 2> operand = [] {
        std::string texts[2];
        for (int w = 1; w <= 2; ++w) {
            const std::string k = std::to_string(w);
            texts[w - 1] =
                " (SELECT F.FLD_NAME FROM ZRR_FLD_INST I, ZRR_FLD F WHERE I.FLD_INST_ID = O.FLD_INST_ID" + k +
                " AND F.FLD_ID = I.FLD_ID), (SELECT I.INSTANCE FROM ZRR_FLD_INST I WHERE I.FLD_INST_ID = "
                "O.FLD_INST_ID" + k + "), (SELECT FC.FUNC_ID FROM ZRR_FLD_FUNC FC WHERE FC.FLD_FUNC_ID = O.FLD_FUNC_ID" +
                k + "), (SELECT FC.OPER_ID FROM ZRR_FLD_FUNC FC WHERE FC.FLD_FUNC_ID = O.FLD_FUNC_ID" + k +
                "), (SELECT FC.COMPARE_VAL FROM ZRR_FLD_FUNC FC WHERE FC.FLD_FUNC_ID = O.FLD_FUNC_ID" + k +
                "), (SELECT FC.FUNC_PARAMS FROM ZRR_FLD_FUNC FC WHERE FC.FLD_FUNC_ID = O.FLD_FUNC_ID" + k +
                "), (SELECT F.FLD_NAME FROM ZRR_FLD_FUNC FC, ZRR_FLD_INST I, ZRR_FLD F WHERE FC.FLD_FUNC_ID = "
                "O.FLD_FUNC_ID" + k + " AND I.FLD_INST_ID = FC.FLD_INST_ID AND F.FLD_ID = I.FLD_ID)";
        }
        return std::array<std::string, 2>{texts[0], texts[1]};
    }();
    const std::string sql =
        "SELECT A.SEQ_NUM, A.BOOLEAN_SEQ_NUM, O.OPER_ID, A.ARG_VAL, A.ARG_VAL_LEN, A.WHOLE_NUM_PART, "
        "A.DECIMAL_PART, A.ARG_ACTIVE," + operand[0] + "," + operand[1] +
        " FROM ZRR_ARG A, ZRR_OPERATION O WHERE A.APP_ID = ? AND A.MSG_ID = ? AND A.RULE_ID = ? AND O.APP_ID = "
        "A.APP_ID AND O.MSG_ID = A.MSG_ID AND O.OPERN_ID = A.OPERN_ID ORDER BY A.SEQ_NUM";
    n = st->execute(sql.c_str(), {app, msg, rule});
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < st->colCount(); ++c)
            out += std::string(st->column(r, c).view()) + (c + 1 == st->colCount() ? "\n" : " | ");
    return out;
}

std::string checkTexts(ZRSesDBBase& session) {
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    const int n = st->execute("SELECT DISTINCT APP_ID, MSG_ID, RULE_ID FROM ZRR_EXP ORDER BY APP_ID, MSG_ID, RULE_ID");
    if (n <= 0) return n < 0 ? "text invariant: the rules with texts cannot be read\n" : "";
    struct Key {
        int32_t app, msg, rule;
    };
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
        const bool own = !session.inTransaction();
        if (own ? session.beginTransaction() != 1 : session.savepoint("zr_text_check") != 1) {
            report += "text invariant: no transaction\n";
            break;
        }
        const int32_t scratch = qorv::testing::queryInt(
            session, "SELECT MAX(RULE_ID) + 1 FROM ZRR_RULE WHERE APP_ID = ? AND MSG_ID = ?", {key.app, key.msg});
        std::string found;
        if (qorv::testing::insertRule(session, key.app, key.msg, scratch, "zr text check") != 1) {
            found = "no scratch rule";
        } else {
            ZRRMRuleParser parser(key.app, key.msg, scratch, store.get(), QORV::UTIK::I18NEncoding());
            if (parser.Parse(text.get()) != 1)
                found = "its text does not parse";
            else if (formOf(session, key.app, key.msg, key.rule) != formOf(session, key.app, key.msg, scratch))
                found = "its text parses to other rows";
        }
        if (own) {
            session.rollbackTransaction();
        } else {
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
    qorv::testing::SetRuleTextCheck(checkTexts);
    return true;
}();

}  // namespace
