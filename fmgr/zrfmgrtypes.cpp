// Code lists: data types (built-in and user-defined), data attributes and date/time patterns.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fmgrinternal.h"
#include "xrformats/zrfmgr.h"

using namespace zr::fmgr;

namespace {

// Maps names to ids and back through ZRF_CODE, where CD_TYPE separates data types, default
// patterns and custom patterns. A user-defined type is a ZRF_CODE row for its name plus a
// ZRF_USER_TYPE row with the same id for its native type and validation routine. Listing types or
// patterns starts a walk kept in the object, which the matching next call continues. Lookups
// through run share m_st, so each one replaces the rows of the one before; the attribute lookups
// use statements of their own.
const char* const kDataType = "DATA_TYPE";
const char* const kDefaultPattern = "ZRF_DEF_DT_TM";
const char* const kCustomPattern = "ZRF_CUST_DT_TM";
// The id of the first custom pattern, used while none is stored; later ids count up from the
// highest one.
constexpr uint32_t kFirstCustomPattern = 1001;
constexpr size_t kPatternLimit = ZRFMGR_NAME_SIZE - 1;


// 0, or why a type record is refused: a missing record, guard or name (-2601), or a name that does not
// end within its field (-2607). Creates need the guard and the native type's name too.
int32_t typeRecordError(const ZRFMgrUserDefTypeInfo* type, bool create) {
    if (type == nullptr || type->userDefTypeName[0] == '\0' ||
        (create && (type->guard != ZR_RECORD_GUARD || type->nativeTypeName[0] == '\0'))) {
        return kBadRecord;
    }
    const bool fits = nameTerminated(type->userDefTypeName) && nameTerminated(type->nativeTypeName) &&
                      nameTerminated(type->validationRoutineName);
    return fits ? kOk : kOutOfRange;
}

}  // namespace

// ---- codes ----

uint32_t ZRFMgrDB::GetCodeId(const char* codeType, const char* description) {
    // A 0 can mean an unknown code or one whose id is 0. A caller that must tell these apart looks
    // at m_errorNo, as CreateUserDefinedType does for the new name.
    return lookup("SELECT CD_ID FROM ZRF_CODE WHERE CD_TYPE = ? AND DSCR = ?", {codeType, description});
}

// Success is exactly 1. On failure the value comes from DbError, so callers should compare with 1
// rather than test for nonzero.
uint32_t ZRFMgrDB::AppendCodeId(uint32_t id, const char* codeType, const char* description) {
    if (run("INSERT INTO ZRF_CODE (CD_ID, CD_TYPE, DSCR) VALUES (?, ?, ?)", {id, codeType, description}) != 1) {
        return DbError(__FILE__, __LINE__);
    }
    m_errorNo = kOk;
    return 1;
}

// name must have room for ZRFMGR_NAME_SIZE bytes. The query replaces the rows on m_st, so callers
// first copy what they still need.
bool ZRFMgrDB::dataTypeName(uint32_t id, char* name) {
    if (run("SELECT DSCR FROM ZRF_CODE WHERE CD_TYPE = ? AND CD_ID = ?", {kDataType, id}) != 1) {
        m_errorNo = kNotFound;
        return false;
    }
    copyText(name, ZRFMGR_NAME_SIZE, m_st->column(0, 0).view());
    return true;
}

// ---- user-defined types ----

short ZRFMgrDB::CreateUserDefinedType(const ZRFMgrUserDefTypeInfo* type) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    const int32_t bad = typeRecordError(type, true);
    if (bad != kOk) {
        m_errorNo = bad;
        return 0;
    }
    // Trimming changes the caller's record in place despite the const parameter, so the record
    // must lie in writable memory.
    char* name = const_cast<char*>(type->userDefTypeName);
    trimName(name);
    if (name[0] == '\0') {
        m_errorNo = kBadRecord;
        return 0;
    }
    const uint32_t nativeId = GetCodeId(kDataType, nameText(type->nativeTypeName).c_str());
    if (nativeId == 0) {
        m_errorNo = kBadRequest;
        return 0;
    }
    // Any data type of that name, the reserved one of id 0 included, is taken.
    GetCodeId(kDataType, name);
    if (m_errorNo == kOk) {
        m_errorNo = kBadRequest;
        return 0;
    }
    const uint32_t id = GetNextId("ZRF_USER_TYPE");
    if (id == 0) return 0;
    if (run("INSERT INTO ZRF_USER_TYPE (DATA_TYPE_ID, NTV_DATATYPE_ID, VALIDN_ROUTINE) VALUES (?, ?, ?)",
            {id, nativeId, nameText(type->validationRoutineName)}) != 1) {
        m_errorNo = kNotFound;
        return 0;
    }
    if (AppendCodeId(id, kDataType, name) != 1) return 0;
    if (!permitCreate(ZRHierDataType, id)) return 0;
    m_errorNo = kOk;
    return 1;
    });
}

// An unknown name gives kBadRequest, while a built-in type has a code but no ZRF_USER_TYPE row and
// gives kNotFound. The caller's record is written after the last lookup, so a failure leaves it
// untouched.
short ZRFMgrDB::GetUserDefinedType(const char* name, ZRFMgrUserDefTypeInfo* type) {
    return oneCommit(m_session, m_errorNo, [&]() -> short {
        if (name == nullptr || name[0] == '\0' || type == nullptr) {
            m_errorNo = kBadRecord;
            return 0;
        }
        const uint32_t id = GetCodeId(kDataType, name);
        if (id == 0) {
            m_errorNo = kBadRequest;
            return 0;
        }
        if (run("SELECT NTV_DATATYPE_ID, VALIDN_ROUTINE FROM ZRF_USER_TYPE WHERE DATA_TYPE_ID = ?", {id}) !=
            1) {
            m_errorNo = kNotFound;
            return 0;
        }
        uint32_t nativeId = 0;
        m_st->column(0, 0).getData(&nativeId);
        // Copied before dataTypeName runs, because its query replaces this row on m_st.
        char routine[ZRFMGR_NAME_SIZE];
        copyText(routine, sizeof routine, m_st->column(0, 1).view());
        char native[ZRFMGR_NAME_SIZE];
        if (!dataTypeName(nativeId, native)) return 0;
        copyText(type->userDefTypeName, sizeof type->userDefTypeName, name);
        std::memcpy(type->nativeTypeName, native, sizeof native);
        std::memcpy(type->validationRoutineName, routine, sizeof routine);
        m_errorNo = kOk;
        return 1;
    });
}

// Starts the walk that GetNextUserDefinedType continues. The object has one m_userTypes, so a
// second start gives up the place of the first.
short ZRFMgrDB::GetFirstUserDefinedType(ZRFMgrUserDefTypeInfo* type) {
    return oneCommit(m_session, m_errorNo, [&]() -> short {
        if (type == nullptr) {
            m_errorNo = kBadRecord;
            return 0;
        }
        resetWalk(m_userTypes.rows, m_userTypes.status, m_userTypes.next, 1);
        // The join serves the sort by name. Being a left join, it keeps a user type that has no
        // code row, and reaching that row ends in kNotFound from dataTypeName.
        const int count =
            run("SELECT U.DATA_TYPE_ID, U.NTV_DATATYPE_ID, U.VALIDN_ROUTINE FROM ZRF_USER_TYPE U "
                "LEFT JOIN ZRF_CODE C ON C.CD_TYPE = ? AND C.CD_ID = U.DATA_TYPE_ID ORDER BY C.DSCR, "
                "U.DATA_TYPE_ID",
                {kDataType});
        UserTypeRow row;
        if (!firstOfWalk(m_userTypes.rows, m_userTypes.status, m_userTypes.next, count, 0, &row, m_errorNo,
                         [this](int r, UserTypeRow& record) {
                             m_st->column(r, 0).getData(&record.id);
                             m_st->column(r, 1).getData(&record.nativeId);
                             copyText(record.routine, sizeof record.routine, m_st->column(r, 2).view());
                             return kOk;
                         })) {
            return 0;
        }
        return userTypeOf(row, type);
    });
}

// The ids come from the walk but the names are looked up at this call, so a type renamed since the
// walk began appears under its new name and a deleted one gives kNotFound.
short ZRFMgrDB::GetNextUserDefinedType(ZRFMgrUserDefTypeInfo* type) {
    return oneCommit(m_session, m_errorNo, [&]() -> short {
        if (type == nullptr) {
            m_errorNo = kBadRecord;
            return 0;
        }
        UserTypeRow row;
        if (!walkNext(m_userTypes.rows, m_userTypes.status, m_userTypes.next, &row, m_errorNo)) return 0;
        return userTypeOf(row, type);
    });
}

short ZRFMgrDB::userTypeOf(const UserTypeRow& row, ZRFMgrUserDefTypeInfo* type) {
    char name[ZRFMGR_NAME_SIZE];
    char native[ZRFMGR_NAME_SIZE];
    if (!dataTypeName(row.id, name) || !dataTypeName(row.nativeId, native)) return 0;
    std::memcpy(type->userDefTypeName, name, sizeof name);
    std::memcpy(type->nativeTypeName, native, sizeof native);
    std::memcpy(type->validationRoutineName, row.routine, sizeof row.routine);
    m_errorNo = kOk;
    return 1;
}

// name selects the type, and the record holds its new name, native type and routine. All three are
// written, so a caller changing one must supply the other two as well.
short ZRFMgrDB::UpdateUserDefinedType(const char* name, const ZRFMgrUserDefTypeInfo* type) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    const int32_t bad = name == nullptr || name[0] == '\0' ? kBadRecord : typeRecordError(type, false);
    if (bad != kOk) {
        m_errorNo = bad;
        return 0;
    }
    if (!permitUpdate(ZRHierDataType, GetCodeId(kDataType, name))) return 0;
    ZRFMgrUserDefTypeInfo current;
    // The return value is what counts here; current is not read again. A built-in type has no
    // ZRF_USER_TYPE row, so it is turned away before its code can be renamed.
    if (!GetUserDefinedType(name, &current)) return 0;
    const uint32_t id = GetCodeId(kDataType, name);
    if (id == 0) {
        m_errorNo = kNotFound;
        return 0;
    }
    // An unknown native type changes nothing rather than storing type 0.
    const uint32_t nativeId = GetCodeId(kDataType, nameText(type->nativeTypeName).c_str());
    if (nativeId == 0) {
        m_errorNo = kBadRequest;
        return 0;
    }
    if (!oneRowChanged(run("UPDATE ZRF_CODE SET DSCR = ? WHERE CD_TYPE = ? AND CD_ID = ?",
                           {nameText(type->userDefTypeName), kDataType, id}))) {
        return 0;
    }
    return oneRowChanged(run("UPDATE ZRF_USER_TYPE SET NTV_DATATYPE_ID = ?, VALIDN_ROUTINE = ? WHERE DATA_TYPE_ID = ?",
                             {nativeId, nameText(type->validationRoutineName), id}));
    });
}

short ZRFMgrDB::DeleteUserDefinedType(const char* name) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (name == nullptr || name[0] == '\0') {
        m_errorNo = kBadRecord;
        return 0;
    }
    const uint32_t id = GetCodeId(kDataType, name);
    if (id == 0) return static_cast<short>(DbError(__FILE__, __LINE__));
    // A result below 1 counts as a refusal, and it comes before either row of the type is deleted.
    if (deletePermissionsComponent(ZRHierDataType, static_cast<int>(id)) < 1) {
        m_errorNo = deniedRight(kNoDeleteRight);
        return 0;
    }
    // The user-type row goes first: a built-in type has none and so keeps its code.
    if (run("DELETE FROM ZRF_USER_TYPE WHERE DATA_TYPE_ID = ?", {id}) < 1 ||
        run("DELETE FROM ZRF_CODE WHERE CD_TYPE = ? AND CD_ID = ?", {kDataType, id}) < 1) {
        return static_cast<short>(DbError(__FILE__, __LINE__));
    }
    m_errorNo = kOk;
    return 1;
    });
}

// ---- data types and attributes ----

short ZRFMgrDB::GetDataTypeName(short dataTypeId, char* buffer, const int& size) {
    if (dataTypeId < 0 || buffer == nullptr || size < 1) {
        m_errorNo = kBadRecord;
        return 0;
    }
    if (run("SELECT DSCR FROM ZRF_CODE WHERE CD_TYPE = ? AND CD_ID = ?", {kDataType, dataTypeId}) != 1) {
        m_errorNo = kNotFound;
        return 0;
    }
    std::string_view text = m_st->column(0, 0).view();
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // One byte is kept for the terminator. With size 8, a name of 12 characters is cut to 7 and
    // one of 7 fits whole; size 1 yields an empty string.
    const size_t n = text.size() < static_cast<size_t>(size) ? text.size() : static_cast<size_t>(size) - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return 1;  // the error number stays as it was
}

short ZRFMgrDB::GetDataType(const char* name) {
    if (name == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    const short id = static_cast<short>(GetCodeId(kDataType, name));
    return id < 0 ? 0 : id;
}

// text has two roles: for a built-in date/time type it receives the default pattern, and for the
// custom type it holds the pattern to look up. Other types give 0 and leave text alone. Since 0 is
// a valid answer, failure is reported as kNoAttribute.
uint32_t ZRFMgrDB::GetDataAttrId(short dataType, char* text) {
    if (dataType >= kFirstDateTimeType && dataType < kCustomDateTimeType) {
        // Default patterns are numbered from 1 in the order of the types: kFirstDateTimeType gives
        // 1 and the type two above it gives 3.
        const uint32_t id = static_cast<uint32_t>(dataType - kFirstDateTimeType + 1);
        if (GetDataAttr(dataType, id, text) != 1) {
            m_errorNo = kNoDataAttr;
            return kNoAttribute;
        }
        return id;
    }
    if (dataType != kCustomDateTimeType) return 0;
    if (text == nullptr) {
        m_errorNo = kBadDataAttr;
        return kNoAttribute;
    }
    const std::string pattern(text, boundedLength(text, ZRFMGR_NAME_SIZE));
    // An empty text and NONE both mean attribute 0, which GetDataAttr turns back into NONE.
    if (pattern.empty() || pattern == "NONE") return 0;
    // A statement of its own, so that the caller's rows on the object's statement stay readable.
    std::unique_ptr<ZRSqlObj> st(m_session != nullptr ? m_session->createStatement() : nullptr);
    if (st == nullptr ||
        st->execute("SELECT CD_ID FROM ZRF_CODE WHERE CD_TYPE = ? AND DSCR = ?", {kCustomPattern, pattern}) != 1) {
        m_errorNo = kBadDataAttr;
        return kNoAttribute;
    }
    uint32_t id = 0;
    st->column(0, 0).getData(&id);
    return id;
}

// The counterpart of GetDataAttrId, from id to text. For date/time types buffer needs
// ZRFMGR_NAME_SIZE bytes; for other types it may be null and otherwise receives an empty string.
// Success does not set m_errorNo.
int ZRFMgrDB::GetDataAttr(short dataType, uint32_t id, char* buffer) {
    if (dataType < kFirstDateTimeType || dataType > kCustomDateTimeType) {
        if (buffer != nullptr) buffer[0] = '\0';
        return 1;
    }
    if (buffer == nullptr) {
        m_errorNo = kBadDataAttr;
        return 0;
    }
    if (id == 0) {
        std::strcpy(buffer, "NONE");
        return 1;
    }
    const char* codeType = dataType == kCustomDateTimeType ? kCustomPattern : kDefaultPattern;
    std::unique_ptr<ZRSqlObj> st(m_session != nullptr ? m_session->createStatement() : nullptr);
    if (st == nullptr || st->execute("SELECT DSCR FROM ZRF_CODE WHERE CD_TYPE = ? AND CD_ID = ?", {codeType, id}) != 1) {
        m_errorNo = kBadDataAttr;
        return 0;
    }
    copyText(buffer, ZRFMGR_NAME_SIZE, st->column(0, 0).view());
    return 1;
}

// ---- date/time patterns ----

short ZRFMgrDB::CreateDateTimeFormatString(const char* pattern) {
    // A pattern already stored counts as success and adds no row. The lookups by name reset
    // m_patterns, which ZRGetNext reads, so patterns should be created before or after a walk, not
    // during one.
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (pattern == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    // Longer patterns would be refused by one back end and stored by the other.
    const size_t length = boundedLength(pattern, kPatternLimit + 1);
    if (length > kPatternLimit) {
        m_errorNo = kOutOfRange;
        return 0;
    }
    // A copy is needed because the lookup writes the pattern it finds into its buffer. The zeroed
    // array supplies the terminator, as length is at most one less than its size.
    char copy[ZRFMGR_NAME_SIZE] = {};
    std::memcpy(copy, pattern, length);
    if (GetDateTimeFormatString(ZRGetByName, 1, copy) == 1) {
        m_errorNo = kOk;
        return 1;
    }
    // Writing the custom type's own row makes concurrent creators wait for each other here.
    if (run("UPDATE ZRF_CODE SET CD_ID = CD_ID WHERE CD_TYPE = ? AND CD_ID = ?", {kDataType, kCustomDateTimeType}) != 1) {
        return static_cast<short>(DbError(__FILE__, __LINE__));
    }
    // A creator that held the lock before us may have stored the same pattern while we waited.
    if (GetDateTimeFormatString(ZRGetByName, 1, copy) == 1) {
        m_errorNo = kOk;
        return 1;
    }
    // MAX over no rows still returns one row, holding NULL, so a count of 1 is expected even
    // before the first custom pattern exists.
    if (run("SELECT MAX(CD_ID) + 1 FROM ZRF_CODE WHERE CD_TYPE = ?", {kCustomPattern}) != 1) {
        return static_cast<short>(DbError(__FILE__, __LINE__));
    }
    uint32_t id = kFirstCustomPattern;
    // A NULL keeps 1001; with 1001 and 1002 stored the new id is 1003. Creators wait for each
    // other at the update above, which keeps two of them from working with the same maximum.
    if (!m_st->column(0, 0).isNull()) m_st->column(0, 0).getData(&id);
    // There is no column list, so the values must follow the table's column order: id, code type,
    // text.
    if (run("INSERT INTO ZRF_CODE VALUES (?, ?, ?)", {id, kCustomPattern, std::string(pattern, length)}) != 1) {
        return static_cast<short>(DbError(__FILE__, __LINE__));
    }
    m_errorNo = kOk;
    return 1;
    });
}

// buffer is both input and output for ZRGetByName and output alone for the walk. It needs
// ZRFMGR_NAME_SIZE bytes, and a failed call leaves it unchanged.
short ZRFMgrDB::GetDateTimeFormatString(ZRGetOp op, short custom, char* buffer) {
    if (buffer == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    const char* codeType = custom != 0 ? kCustomPattern : kDefaultPattern;
    PatternRow row;
    auto decode = [this](int r, PatternRow& record) {
        copyText(record.text, sizeof record.text, m_st->column(r, 0).view());
        return kOk;
    };
    short result = 0;
    switch (op) {
        case ZRGetByName: {
            resetWalk(m_patterns.rows, m_patterns.status, m_patterns.next, -1);
            const std::string pattern(buffer, boundedLength(buffer, ZRFMGR_NAME_SIZE));
            const int count =
                run("SELECT DSCR FROM ZRF_CODE WHERE CD_TYPE = ? AND DSCR = ? ORDER BY CD_ID", {codeType, pattern});
            if (count < 1) {
                m_errorNo = kNotFound;
                return 0;
            }
            // Rows are sorted by id, so of several equal patterns the one with the highest id is
            // used: a count of 3 reads row 2.
            decode(count - 1, row);
            m_errorNo = kOk;
            result = 1;
            break;
        }
        case ZRGetFirst: {
            resetWalk(m_patterns.rows, m_patterns.status, m_patterns.next, -1);
            const int count = run("SELECT DSCR FROM ZRF_CODE WHERE CD_TYPE = ? ORDER BY CD_ID", {codeType});
            result = firstOfWalk(m_patterns.rows, m_patterns.status, m_patterns.next, count, 1, &row, m_errorNo, decode);
            break;
        }
        // custom has no effect here: the walk goes on through the list that the last ZRGetFirst
        // loaded, default or custom.
        case ZRGetNext:
            result = nextOfReader(m_patterns.rows, m_patterns.status, m_patterns.next, &row, m_errorNo);
            break;
        default:
            m_errorNo = kBadRequest;
            return 0;
    }
    if (result == 1) std::memcpy(buffer, row.text, std::strlen(row.text) + 1);
    return result;
}
