// The rules whose arguments name a field: a store operation without a slot, run on a statement of
// the store's session.
#include <memory>
#include <string>

#include "pvx26base/zrdialect.h"
#include "pvx26base/zrsesdbbase.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmvdb.h"
#include "zrrmdb.h"
#include "zrrmtext.h"

namespace {

// Field instances of the named field, and field functions whose sibling field it is.
constexpr const char* kInstances =
    "(SELECT FI.FLD_INST_ID FROM ZRR_FLD_INST FI, ZRR_FLD F WHERE F.FLD_ID = FI.FLD_ID AND F.FLD_NAME = ?)";
// Row 0 is left out because an operation without a field function holds 0 in its function columns;
// letting 0 in could match such operations although they don't use the field.
constexpr const char* kFunctions =
    "(SELECT FC.FLD_FUNC_ID FROM ZRR_FLD_FUNC FC, ZRR_FLD_INST FI, ZRR_FLD F WHERE FC.FLD_FUNC_ID <> 0"
    " AND FI.FLD_INST_ID = FC.FLD_INST_ID AND F.FLD_ID = FI.FLD_ID AND F.FLD_NAME = ?)";

}  // namespace

// One query joins the rules to their names and keeps those with an argument whose operation
// touches the field, directly or through a field function. EXISTS returns a rule once, even when
// three of its arguments use the field. A blank or overlong name is refused before the list is
// touched. After that the list is cleared, so a failed read leaves it empty, and no match gives 1
// with an empty list.
int16_t ZRRMVDb::GetRulesUsingField(const char* fieldName, ZRctypArray<ZRRRule>* out) {
    std::string name;
    if (out == nullptr || zrr::TakeName(fieldName, zrr::kNameChars, &name) != zrr::NameStatus::Ok)
        return zrr::Post(__LINE__, zrr::E_INVALID_ARG);
    out->Clear();
    ZRSesDBBase* session = GetSession();
    // A null session yields a null statement, so the one test below covers both, and the later use
    // of session can rely on it.
    std::unique_ptr<ZRSqlObj> statement(session != nullptr ? session->createStatement() : nullptr);
    if (statement == nullptr) {
        ZRRMDB::PostStatementError(zrr::kSource, __LINE__);
        return zrr::Post(__LINE__, zrr::E_ARG_READ);
    }
    const std::string sql =
        std::string("SELECT A.APP_NAME, M.MSG_NAME, R.RULE_NAME FROM ZRR_RULE R, ZRR_APP A, ZRR_MSG_MSTR M"
                    " WHERE A.APP_ID = R.APP_ID AND M.MSG_ID = R.MSG_ID AND EXISTS (SELECT 1 FROM ZRR_ARG G,"
                    " ZRR_OPERATION O WHERE G.APP_ID = R.APP_ID AND G.MSG_ID = R.MSG_ID AND G.RULE_ID = R.RULE_ID"
                    " AND O.APP_ID = G.APP_ID AND O.MSG_ID = G.MSG_ID AND O.OPERN_ID = G.OPERN_ID AND"
                    " (O.FLD_INST_ID1 IN ") +
        kInstances + " OR O.FLD_INST_ID2 IN " + kInstances + " OR O.FLD_FUNC_ID1 IN " + kFunctions +
        " OR O.FLD_FUNC_ID2 IN " + kFunctions + ")) ORDER BY A.APP_NAME, M.MSG_NAME, R.RULE_NAME";
    // The text has four placeholders, one for each use of kInstances and kFunctions, so the name
    // is bound four times.
    const int rows = statement->execute(sql.c_str(), {name, name, name, name});
    if (rows < 0) {
        ZRRMDB::PostStatementError(zrr::kSource, __LINE__);
        return zrr::Post(__LINE__, zrr::E_ARG_READ);
    }
    const char* type = session->getSessionType();
    for (int r = 0; r < rows; ++r) {
        ZRRRule& key = out->At(r);
        char* fields[3] = {key.appName, key.msgName, key.ruleName};
        for (int c = 0; c < 3; ++c) {
            const std::string text = zr::db::fromDatabaseString(type, std::string(statement->column(r, c).view()));
            zrr::CopyBounded(fields[c], ZRR_NAME_SIZE, zrr::TrimTrailingBlanks(text));
        }
        key.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    }
    return 1;
}
