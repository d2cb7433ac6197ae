// Fields: a name and a comment, shared by any number of formats.
#include <cstring>
#include <string>

#include "fmgrinternal.h"
#include "xrformats/zrfmgr.h"

using namespace zr::fmgr;

namespace {

// Index where storedComment puts the terminator: a comment of 300 characters keeps indexes 0 to
// 253, which is 254 characters.
constexpr size_t kCommentLimit = 254;
const char* const kSelectField = "SELECT FLD_NAME, FLD_COMMENT FROM ZRF_FLD";

// The comment to store: cut at 254 characters in the caller's record; an empty one is a blank.
std::string storedComment(const ZRFMgrFieldInfo* field) {
    // The cast makes the cut happen in the caller's own buffer, so a record passed as const must
    // still lie in writable memory.
    char* comment = const_cast<char*>(field->fieldComment);
    if (comment[0] == '\0') return " ";
    comment[kCommentLimit] = '\0';
    return comment;
}

// Expects the name in column 0 and the comment in column 1, the order that kSelectField and both
// readField queries share.
void decodeField(const ZRSqlRowSet& rows, int row, ZRFMgrFieldInfo& field) {
    copyText(field.fieldName, sizeof field.fieldName, rows.column(row, 0).view());
    // The whole stored comment is kept; a stored blank reads back empty.
    copyText(field.fieldComment, sizeof field.fieldComment, rows.column(row, 1).view());
}

}  // namespace

short ZRFMgrDB::CreateField(const ZRFMgrFieldInfo* field) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (field == nullptr || field->guard != ZR_RECORD_GUARD || field->fieldName[0] == '\0') {
        m_errorNo = kBadRecord;
        return 0;
    }
    // The last byte must be the terminator before trimName handles the field as a string: 120
    // characters fit, 121 are out of range.
    if (field->fieldName[ZRFMGR_NAME_SIZE - 1] != '\0') {
        m_errorNo = kOutOfRange;
        return 0;
    }
    char* name = const_cast<char*>(field->fieldName);
    trimName(name);
    // Tested again because a name can pass the first check and be empty only once it is trimmed.
    if (name[0] == '\0') {
        m_errorNo = kBadRecord;
        return 0;
    }
    const uint32_t id = GetNextId("ZRF_FLD");
    if (id == 0) return 0;
    const std::string comment = storedComment(field);
    // A taken name inserts 0 rows instead of failing the statement; both cases end as kDbError,
    // since only a count of 1 is accepted.
    if (run("INSERT INTO ZRF_FLD (FLD_ID, FLD_NAME, FLD_COMMENT) VALUES (?, ?, ?) ON CONFLICT DO NOTHING", {id, name, comment}) != 1) {
        return static_cast<short>(DbError(__FILE__, __LINE__));
    }
    if (!permitCreate(ZRHierField, id)) return 0;
    m_errorNo = kOk;
    return 1;
    });
}

short ZRFMgrDB::readField(const char* sql, const ZRSqlParam& key, ZRFMgrFieldInfo* field) {
    const int count = run(sql, {key});
    if (count != 1) {
        // A query the database refused (a text the program's encoding cannot hold, say) is its error.
        m_errorNo = count < 0 ? kDbError : kNotFound;
        return 0;
    }
    decodeField(*m_st, 0, *field);
    return 1;  // the error number stays as it was
}

// Id 0 is refused with kBadRequest before any query, so the reserved row cannot be read by its id.
short ZRFMgrDB::GetField(uint32_t fieldId, ZRFMgrFieldInfo* field) {
    if (fieldId == 0 || field == nullptr) {
        m_errorNo = kBadRequest;
        return 0;
    }
    return readField("SELECT FLD_NAME, FLD_COMMENT FROM ZRF_FLD WHERE FLD_ID = ?", fieldId, field);
}

short ZRFMgrDB::GetField(const char* name, ZRFMgrFieldInfo* field) {
    if (name == nullptr || name[0] == '\0' || field == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    return readField("SELECT FLD_NAME, FLD_COMMENT FROM ZRF_FLD WHERE FLD_NAME = ?", name, field);
}

short ZRFMgrDB::GetFirstField(ZRFMgrFieldInfo* field) {
    if (field == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    resetWalk(m_fields.rows, m_fields.status, m_fields.next, 1);
    // The decoder below reads these rows out of m_st, so no other statement may run on m_st before
    // firstOfWalk is done.
    const int count = run((std::string(kSelectField) + " ORDER BY FLD_NAME").c_str());
    return firstOfWalk(m_fields.rows, m_fields.status, m_fields.next, count, 0, field, m_errorNo,
                       [this](int row, ZRFMgrFieldInfo& record) {
                           decodeField(*m_st, row, record);
                           return kOk;
                       });
}

// Runs no query: the records were decoded by GetFirstField, so other calls may use m_st between
// two steps of the walk.
short ZRFMgrDB::GetNextField(ZRFMgrFieldInfo* field) {
    return walkNext(m_fields.rows, m_fields.status, m_fields.next, field, m_errorNo);
}

short ZRFMgrDB::UpdateField(const char* name, const ZRFMgrFieldInfo* field) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (name == nullptr || field == nullptr || field->fieldName[0] == '\0') {
        m_errorNo = kBadRecord;
        return 0;
    }
    if (field->fieldName[ZRFMGR_NAME_SIZE - 1] != '\0') {
        m_errorNo = kOutOfRange;
        return 0;
    }
    // Checks the update right before the name is looked up for good; on 0 the error number is
    // already set.
    const uint32_t id = updatableId(ZRHierField, &ZRFMgrDB::GetFieldId, name);
    if (id == 0) return 0;
    // Made only after the right is confirmed, so a refused update leaves the caller's comment
    // uncut.
    const std::string comment = storedComment(field);
    // The row is found by id, which lets the same statement change the name.
    return oneRowChanged(
        run("UPDATE ZRF_FLD SET FLD_NAME = ?, FLD_COMMENT = ? WHERE FLD_ID = ?", {field->fieldName, comment, id}));
    });
}

short ZRFMgrDB::DeleteField(const char* name) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (name == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    // The reserved row of id 0 is never deleted.
    return deleteByName(ZRHierField, GetFieldId(name), "DELETE FROM ZRF_FLD WHERE FLD_NAME = ? AND FLD_ID <> 0",
                        name);
    });
}
