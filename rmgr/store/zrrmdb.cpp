// The store frame: creation, statements, counters, the schema version and the properties.
#include "zrrmdb.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "pvx26base/zrcounter.h"
#include "pvx26base/zrdialect.h"
#include "pvx26tools/zrerror.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "zrrmtext.h"

using QORV::UTIK::UserMessageParameterForInt32;
using QORV::UTIK::UserMessageParameterForString;

namespace {

constexpr const char* kProgramVersion = "5.6";
constexpr const char* kVersionMismatch = "  Does not match program version. ";
// The caller's version buffer holds at least 34 characters and the terminator.
constexpr size_t kVersionBufferSize = 35;

// Stops at the first non-digit or after length characters, so the text needs no terminator: "07"
// gives 7, "4x" gives 4 and "x4" gives 0.
int32_t leadingNumber(const char* group, size_t length) {
    int32_t value = 0;
    for (size_t i = 0; i < length && group[i] >= '0' && group[i] <= '9'; ++i) value = value * 10 + (group[i] - '0');
    return value;
}

}  // namespace

// Damaged or short stamps are not reported; the groups that cannot be read simply become 0, so a
// caller that needs a valid date must check the result itself.
void ParseChangeStamp(ZRDate* date, const char* text, size_t length) {
    if (date == nullptr || text == nullptr) return;
    // The length counts the terminator; read within the text only.
    const size_t available = length > 0 ? strnlen(text, length - 1) : 0;
    uint8_t parts[7];
    for (size_t i = 0; i < 7; ++i) {
        const size_t at = i * 2;
        // A stamp may end inside a group. With "202" and length 4, available is 3: the first group
        // reads "20", the second only "2", and the other five read nothing and become 0.
        const size_t n = at >= available ? 0 : (available - at < 2 ? available - at : 2);
        // A group has at most two digits, so the value stays within 0 to 99 and the narrowing to
        // one byte loses nothing.
        parts[i] = static_cast<uint8_t>(n == 0 ? 0 : leadingNumber(text + at, n));
    }
    date->century = parts[0];
    date->year = parts[1];
    date->month = parts[2];
    date->day = parts[3];
    date->hour = parts[4];
    date->minute = parts[5];
    date->second = parts[6];
    date->pad = 0;
    date->milliseconds = 0;
}

ZRRMVDb::~ZRRMVDb() = default;

// The null check must come first because the constructor dereferences the session. Null also comes
// back when the store object cannot be allocated. The caller owns the result and releases it with
// DeleteDB.
ZRRMVDb* CreateDB(ZRSesDBBase* session, ZRRProperties* properties) {
    if (session == nullptr) return nullptr;
    return new (std::nothrow) ZRRMDB(session, properties);
}

void DeleteDB(ZRRMVDb* store) {
    delete store;
}

// The properties pointer is kept, not copied, so the properties must outlive the store; it may be
// null, in which case GetProperty answers 0.
ZRRMDB::ZRRMDB(ZRSesDBBase* session, ZRRProperties* properties)
    : ZRRMVDb(session),
      m_properties(properties),
      m_statement(session->createStatement()),
      m_sessionType(session->getSessionType()),
      m_databaseKey(zr::db::databaseIdentityKey(*session)) {}

ZRRMDB::~ZRRMDB() = default;

// The column readers below read from this same statement object, so fetch the needed columns of
// one result before running the next statement.
int ZRRMDB::run(const char* sql, const std::vector<ZRSqlParam>& params) {
    return m_statement->execute(sql, params);
}

// Callers can tell failure from an empty list by the sign: -1 is a failed statement, 0 an empty
// result. The empty case posts only noneCode, without a statement error.
int ZRRMDB::runList(const char* sql, const std::vector<ZRSqlParam>& params, int32_t readCode, int32_t noneCode) {
    const int rows = run(sql, params);
    if (rows < 0) {
        PostStatementError(zrr::kSource, __LINE__);
        ZRRPostMessage(zrr::kSource, __LINE__, readCode);
        return -1;
    }
    if (rows == 0) ZRRPostMessage(zrr::kSource, __LINE__, noneCode);
    return rows;
}

// The line is passed in so that both messages point at the calling step instead of this helper.
int16_t ZRRMDB::runStep(int32_t line, int32_t code, bool exactlyOne, const char* sql,
                        const std::vector<ZRSqlParam>& params) {
    const int rows = run(sql, params);
    // An update that touches 0 rows passes when any count is allowed but fails when exactly one is
    // required, and so does one that touches 2. Such a failure posts a statement error too,
    // although the database accepted the statement.
    if (exactlyOne ? rows == 1 : rows >= 0) return 1;
    PostStatementError(zrr::kSource, line);
    ZRRPostMessage(zrr::kSource, line, code);
    return 0;
}

int32_t ZRRMDB::intAt(int row, int col) const {
    return m_statement->column(row, col).asInt();
}

// Converts before trimming, so the blanks are cut from the converted text and not from the stored
// form.
std::string ZRRMDB::textAt(int row, int col) const {
    const std::string text = zr::db::fromDatabaseString(m_sessionType, std::string(m_statement->column(row, col).view()));
    return std::string(zrr::TrimTrailingBlanks(text));
}

// Trimming happens before the bounded copy, so trailing blanks take no room in the field.
void ZRRMDB::copyText(char* field, size_t size, int row, int col) const {
    zrr::CopyBounded(field, size, textAt(row, col));
}

std::string ZRRMDB::rawTextAt(int row, int col) const {
    return zr::db::fromDatabaseString(m_sessionType, std::string(m_statement->column(row, col).view()));
}

// The date comes in by value with the caller's present content, so the bytes that ParseChangeStamp
// leaves alone survive in the returned copy.
ZRDate ZRRMDB::stampAt(int row, int col, ZRDate date) const {
    const ZRSqlColumnData& column = m_statement->column(row, col);
    ParseChangeStamp(&date, column.data(), static_cast<size_t>(column.length()));
    return date;
}

int16_t ZRRMDB::PostStatementError(const char* sourceName, int32_t line) {
    const bool known = sourceName != nullptr && sourceName[0] != '\0' && line != 0;
    ZRRPostMessage(zrr::kSource, line, zrr::E_DB_ERROR,
                   {UserMessageParameterForString(known ? sourceName : "Unknown File"),
                    UserMessageParameterForInt32(known ? line : 0)});
    return 0;
}

int16_t ZRRMDB::notYet(int32_t line) {
    ZRRPostMessage(zrr::kSource, line, zrr::E_NOT_IMPLEMENTED);
    return 0;
}

// Returns 1 only for exactly one matching row. Both a mismatch and a failed read return 0; the
// text tells them apart, as it is empty after a failed read and holds the mismatch note otherwise.
int16_t ZRRMDB::CheckSchemaVersion(char* text) {
    const int rows = run("SELECT NAME_VER FROM ZR_PRODUCT_MSTR WHERE NAME_VER LIKE '5.%'");
    if (rows < 0) {
        // A read the database refused tells nothing of the version.
        if (text != nullptr) text[0] = '\0';
        return PostStatementError(zrr::kSource, __LINE__);
    }
    const bool matches = rows == 1;
    if (text != nullptr) zrr::CopyBounded(text, kVersionBufferSize, matches ? kProgramVersion : kVersionMismatch);
    return matches ? 1 : 0;
}

// A failed read, no row and several rows all end alike: empty text, return value 0 and no message
// posted here.
int16_t ZRRMDB::GetSchemaVersion(char* text) {
    const int rows = run("SELECT NAME_VER FROM ZR_PRODUCT_MSTR");
    if (text != nullptr)
        zrr::CopyBounded(text, kVersionBufferSize, rows == 1 ? std::string_view(m_statement->column(0, 0).data())
                                                             : std::string_view());
    return rows == 1 ? 1 : 0;
}

// Draws the next number from the counter row of the id type and creates that row on first use. The
// caller's id is written only on success.
int16_t ZRRMDB::GetNextId(const char* idType, int32_t* id) {
    zrr::OperationCapture capture;
    if (idType == nullptr) {
        ZRRPostMessage(zrr::kSource, __LINE__, zrr::E_INVALID_OBJECT);
        return 0;
    }
    int32_t value = 0;
    zr::db::CounterResult drawn =
        zr::db::drawCounter(*GetSession(), zr::db::CounterTable::RulesGlobal, {idType}, zr::db::CounterStep(), &value);
    if (drawn == zr::db::CounterResult::Failed) {
        PostStatementError(zrr::kSource, __LINE__);
        ZRRPostMessage(zrr::kSource, __LINE__, zrr::E_CNTR_UPDATE);
        return 0;
    }
    if (drawn == zr::db::CounterResult::NoRow) {
        // The first id of a type; a writer that inserted the row first is drawn from instead.
        if (run("INSERT INTO ZRR_APP_CNTR (ID_TYPE, CHG_ACT, SEQ_NUM) VALUES (?, 0, 1)", {idType}) == 1) {
            value = 1;
        } else if (!zr::db::isDuplicateKeyError(*GetSession()) ||
                   zr::db::drawCounter(*GetSession(), zr::db::CounterTable::RulesGlobal, {idType},
                                       zr::db::CounterStep(), &value) != zr::db::CounterResult::Drawn) {
            PostStatementError(zrr::kSource, __LINE__);
            ZRRPostMessage(zrr::kSource, __LINE__, zrr::E_CNTR_INSERT);
            return 0;
        }
    }
    // A null id is accepted, but the number has been drawn by then and is used up.
    if (id != nullptr) *id = value;
    // Reached only on success; the failing paths return without discarding the capture.
    capture.Discard();
    return 1;
}

// Works like GetNextId, but the counter is kept per group, message type and id type, so the same
// number can occur in different rule sets.
int16_t ZRRMDB::GetNextRuleSetId(int32_t appId, int32_t msgId, const char* idType, int32_t* id) {
    if (idType == nullptr) {
        ZRRPostMessage(zrr::kSource, __LINE__, zrr::E_INVALID_OBJECT);
        return 0;
    }
    int32_t value = 0;
    zr::db::CounterResult drawn = zr::db::drawCounter(*GetSession(), zr::db::CounterTable::RuleSets,
                                                      {appId, msgId, idType}, zr::db::CounterStep(), &value);
    if (drawn == zr::db::CounterResult::Failed) {
        PostStatementError(zrr::kSource, __LINE__);
        ZRRPostMessage(zrr::kSource, __LINE__, zrr::E_CNTR_INST_READ);
        return 0;
    }
    if (drawn == zr::db::CounterResult::NoRow) {
        if (run("INSERT INTO ZRR_RULESET_CNTR (APP_ID, MSG_ID, ID_TYPE, CHG_ACT, SEQ_NUM) VALUES (?, ?, ?, 0, 1)",
                {appId, msgId, idType}) == 1) {
            value = 1;
        } else if (!zr::db::isDuplicateKeyError(*GetSession()) ||
                   zr::db::drawCounter(*GetSession(), zr::db::CounterTable::RuleSets, {appId, msgId, idType},
                                       zr::db::CounterStep(), &value) != zr::db::CounterResult::Drawn) {
            PostStatementError(zrr::kSource, __LINE__);
            ZRRPostMessage(zrr::kSource, __LINE__, zrr::E_CNTR_INST_INSERT);
            return 0;
        }
    }
    if (id != nullptr) *id = value;
    return 1;
}

// Sends nothing to the database, so the returned 1 is no proof that changes were committed.
int16_t ZRRMDB::Commit() {
    return 1;
}

// Names must match exactly, including case and the spelling "ValRefomatOpts". An unknown name, a
// null name and missing properties all give 0, which cannot be told from a property that is set to
// 0.
int32_t ZRRMDB::GetProperty(const char* name) {
    if (name == nullptr || m_properties == nullptr) return 0;
    if (std::strcmp(name, "ValRefomatOpts") == 0) return m_properties->ValRefomatOpts;
    if (std::strcmp(name, "IgnorePermissions") == 0) return m_properties->IgnorePermissions;
    if (std::strcmp(name, "BatchMode") == 0) return m_properties->BatchMode;
    if (std::strcmp(name, "ExportLineWidth") == 0) return m_properties->ExportLineWidth;
    if (std::strcmp(name, "Verbosity") == 0) return m_properties->Verbosity;
    return 0;
}
