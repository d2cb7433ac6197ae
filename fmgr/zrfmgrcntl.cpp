// Control descriptors and output masters.
#include <cstdio>
#include <cstring>
#include <string>

#include "xrformats/zrcntltypes.h"
#include "zrfmgrcntl.h"

using namespace zr::fmgr;
using C = ZRFMgrDB::Cntl;

namespace {

// The decoder in GetOutMstrCntl reads these columns by position: 7 to 10 are the tag literal, 14
// to 17 the value literal, 18 and 19 the child control. A column added or moved here must be
// followed there. The joins are inner joins, so a master is returned only if its tag, its value
// and its child descriptor all have a row, id 0 included.
const char* const kSelectMasters =
    "SELECT M.CNTL_NAME, M.FLD_TYPE_ID, M.OPTL_IND, M.DATA_TYPE_ID, M.DATA_ATTR_ID, M.BASE_DATA_ID, M.TAG_TYPE_ID, "
    "T.LITRL_NAME, T.DATA_TYPE_ID, T.LITRL_LEN, ZR_STORED_HEX(T.LITRL_VAL), M.TAG_BFOR_LEN_IND, M.LEN_TYPE_ID, "
    "M.OPERN_ID, V.LITRL_NAME, V.DATA_TYPE_ID, V.LITRL_LEN, ZR_STORED_HEX(V.LITRL_VAL), K.CNTL_NAME, K.CNTL_TYPE "
    "FROM ZRF_OUT_MSTR M JOIN ZRF_LITRL T ON T.LITRL_ID = M.TAG_ID JOIN ZRF_LITRL V ON V.LITRL_ID = M.FLD_VAL "
    "JOIN ZRF_CNTL_DSCR K ON K.CNTL_ID = M.CNTL_ID WHERE M.OUTPUT_CNTL_ID >= 0";

bool isDateTime(int16_t dataType) { return dataType >= 27 && dataType <= 30; }

C::LitRef tagRef(const ZRFMgrOutMstrCntlInfo* m) {
    return {m->tagLitrlName, m->tagValue, m->tagValueLen, m->tagLitrlDataType};
}
C::LitRef valueRef(const ZRFMgrOutMstrCntlInfo* m) {
    return {m->fldLitrlName, m->fldValue, m->fldValueLen, m->fldLitrlDataType};
}

// Refusals of a master record that need no statement: over-long names and values.
bool masterTooLong(const ZRFMgrOutMstrCntlInfo* m) {
    return C::tooLong(m->cntlName) || C::tooLong(m->dataAttr) || C::tooLong(m->childCntlName) ||
           C::badRef(tagRef(m)) || C::badRef(valueRef(m));
}

}  // namespace

// ---- descriptors ----

uint32_t ZRFMgrDB::CreateCntl(char* name, ZRCntlType kind) const {
    // C::self gives a non-const manager, which lets this const method run statements and set the
    // error number.
    ZRFMgrDB& s = C::self(*this);
    if (name == nullptr) return C::fail(s, kBadRecord);
    // The length is checked before strcmp reads the name as a terminated string.
    if (C::tooLong(name)) return C::fail(s, kOutOfRange);
    trimName(name);
    if (!isValidCntlType(kind)) return C::fail(s, C::kBadCntlType);
    const uint32_t id = s.GetNextId("ZRF_CNTL_DSCR");
    // Returns without C::fail, so the error number stays as GetNextId left it.
    if (id == 0) return 0;
    // The generated name is written back into the caller's buffer, so the caller learns it and the
    // buffer needs room for ZRFMGR_NAME_SIZE characters.
    if ((name[0] == '\0' || std::strcmp(name, "ZR_DEFAULT_NAME") == 0) && !s.GetDefaultCntlName(kind, name)) {
        return C::fail(s, kDbError);
    }
    // The unique index of name and kind keeps a second control of one name out, without an error.
    if (C::run(s, "INSERT INTO ZRF_CNTL_DSCR (CNTL_ID, CNTL_NAME, CNTL_TYPE) VALUES (?, ?, ?) ON CONFLICT DO NOTHING",
               {id, name, static_cast<int32_t>(kind)}) != 1) {
        // A duplicate inserts no row, so the count is 0 instead of 1 and the conflict is reported
        // here.
        return C::fail(s, kDbError);
    }
    return id;
}

// Builds a name from the kind's short name and the row count plus one: with four rows in ZRF_TRIM
// the first try is ZRDef_Trim_5, then ZRDef_Trim_6 if that is taken. The name is not reserved; if
// two sessions pick the same one, the unique index decides in CreateCntl.
short ZRFMgrDB::GetDefaultCntlName(ZRCntlType kind, char* buffer) {
    if (!isValidCntlType(kind)) return C::fail(*this, C::kBadCntlType);
    if (buffer == nullptr) return C::fail(*this, kOutOfRange);
    // A substitute control has one row per entry: its descriptors are counted instead.
    const std::string count = kind == ZR_CNTL_SUBSTITUTE
                                  ? "SELECT COUNT(*) + 1 FROM ZRF_CNTL_DSCR WHERE CNTL_TYPE = 1"
                                  : std::string("SELECT COUNT(*) + 1 FROM ") + defaultCntlTable(kind);
    if (C::run(*this, count) != 1) return C::fail(*this, kDbError);
    int32_t n = C::rows(*this).column(0, 0).asInt();
    // After deletes the count can repeat a name in use: take the next free number.
    char name[ZRFMGR_NAME_SIZE];
    for (;; ++n) {
        std::snprintf(name, sizeof name, "ZRDef_%s_%d", GetCntlShortName(kind), n);
        const int found = C::run(*this, "SELECT COUNT(*) FROM ZRF_CNTL_DSCR WHERE CNTL_NAME = ? AND CNTL_TYPE = ?",
                                 {name, static_cast<int32_t>(kind)});
        if (found != 1) return C::fail(*this, kDbError);
        if (C::rows(*this).column(0, 0).asInt() == 0) break;
    }
    // The buffer is written at this point alone, so a failed call leaves it as it was.
    std::memcpy(buffer, name, std::strlen(name) + 1);
    return C::ok(*this);
}

short ZRFMgrDB::UpdateCntl(uint32_t id, const char* oldName, const char* newName) const {
    return inChange(m_session, m_errorNo, [&]() -> short {
    ZRFMgrDB& s = C::self(*this);
    if (oldName == nullptr || newName == nullptr) return C::fail(s, kBadRecord);
    // A length equal to the full size means that no terminator was found, so the longest accepted
    // name is one character shorter.
    if (boundedLength(newName, ZRFMGR_NAME_SIZE) == ZRFMGR_NAME_SIZE) return C::fail(s, kOutOfRange);
    if (id == 0) return C::fail(s, kNotFound);
    std::string name(newName);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // An unchanged name needs no statement and counts as success; trailing blanks do not make it a
    // change.
    if (name != oldName &&
        C::run(s, "UPDATE ZRF_CNTL_DSCR SET CNTL_NAME = ? WHERE CNTL_ID = ?", {name, id}) != 1) {
        return C::fail(s, kNotFound);
    }
    return C::ok(s);
    });
}

short ZRFMgrDB::DeleteCntl(uint32_t id) const {
    ZRFMgrDB& s = C::self(*this);
    // The seed's descriptors 0 to 5 stay.
    if (C::run(s, "DELETE FROM ZRF_CNTL_DSCR WHERE CNTL_ID = ? AND CNTL_ID > 5", {id}) < 1) {
        // Deleting nothing is a failure: id 3 is held back by the condition on the id, and an
        // unknown id matches no row.
        return C::fail(s, kDbError);
    }
    return C::ok(s);
}

// ---- output masters ----

short ZRFMgrDB::CreateOutMstrCntl(ZRFMgrOutMstrCntlInfo* m, uint32_t masterId) {
    // With masterId 0 a new id is drawn; UpdateOutMstrCntl passes the old id to keep it. The
    // checks stop at the first refusal and come before the insert, though a new date/time pattern
    // may already be stored by then.
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (m == nullptr || m->guard != ZR_RECORD_GUARD || m->cntlName[0] == '\0') return C::fail(*this, kBadRecord);
    if (masterTooLong(m)) return C::fail(*this, kOutOfRange);
    trimName(m->cntlName);
    // Tested again because a name made of blanks passes the first test and is empty after
    // trimming.
    if (m->cntlName[0] == '\0') return C::fail(*this, kBadRecord);
    if (!isValidFieldType(m->fieldType, 2)) return C::fail(*this, C::kBadFieldType);
    // A master formats its field as a built-in type or as a user-defined type of this database.
    char typeName[ZRFMGR_NAME_SIZE];
    // User-defined types are 1001 to 4999 and must also have a name in the database; 500 is
    // neither a built-in nor a user-defined type.
    const bool userType =
        m->dataType > 1000 && m->dataType < 5000 && GetDataTypeName(m->dataType, typeName, sizeof typeName);
    if (!isValidTypeCode(m->dataType) && !userType) return C::fail(*this, kBadDataType);

    uint32_t attrId = 0;
    if (isDateTime(m->dataType)) {
        // GetDataAttrId reports failure through m_errorNo, so the number is reset first; otherwise
        // an older error would be taken for a failed lookup.
        m_errorNo = kOk;
        attrId = GetDataAttrId(m->dataType, m->dataAttr);
        if (m_errorNo != kOk) {
            // A custom pattern not stored yet is stored first.
            if (m->dataType != 30 || !CreateDateTimeFormatString(m->dataAttr)) return 0;
            // The first lookup's error is still set and has to be cleared before the second lookup
            // is judged.
            m_errorNo = kOk;
            attrId = GetDataAttrId(m->dataType, m->dataAttr);
            if (m_errorNo != kOk) return 0;
        }
        if (attrId == 0) return C::fail(*this, C::kNoAttrId);
    }
    if (!isValidTypeCode(m->baseDataType) || !isValidTypeCode(m->tagType) || !isValidTypeCode(m->lengthType)) {
        return C::fail(*this, kBadDataType);
    }
    if (m->fieldType == 2 && C::noneOrEmpty(m->tagLitrlName) && m->tagValueLen == 0) {
        return C::fail(*this, C::kNoTag);
    }
    uint32_t tagId = 0;
    if (!C::resolve(*this, tagRef(m), &tagId)) return 0;
    // Mode 2 allows operations 0 to 4 and 0 is excluded here, so field type 6 needs one from 1 to
    // 4.
    if (m->fieldType == 6 && (m->operationType == 0 || !isValidOperationType(m->operationType, 2))) {
        return C::fail(*this, kBadOperation);
    }
    if (m->fieldType == 14 && C::noneOrEmpty(m->fldLitrlName) && m->fldValueLen == 0) {
        return C::fail(*this, C::kNoFieldValue);
    }
    uint32_t valueId = 0;
    if (!C::resolve(*this, valueRef(m), &valueId)) return 0;
    if (!isValidCntlType(m->childCntlType)) return C::fail(*this, C::kBadCntlType);
    uint32_t childId = 0;
    if (m->childCntlType != ZR_CNTL_NONE) {
        childId = GetCntlId(m->childCntlName, m->childCntlType);
        // A child that cannot be found is reported as kNoChild, replacing the number from the
        // lookup. Without a child, id 0 is stored.
        if (m_errorNo != kOk) return C::fail(*this, C::kNoChild);
    }
    const uint32_t id = masterId != 0 ? masterId : GetNextId("ZRF_OUT_MSTR");
    if (id == 0) return 0;
    if (C::run(*this,
               "INSERT INTO ZRF_OUT_MSTR (OUTPUT_CNTL_ID, CNTL_NAME, FLD_TYPE_ID, DATA_TYPE_ID, DATA_ATTR_ID, OPTL_IND, "
               "BASE_DATA_ID, TAG_ID, TAG_TYPE_ID, LEN_TYPE_ID, TAG_BFOR_LEN_IND, OPERN_ID, FLD_VAL, CNTL_ID) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
               {id, m->cntlName, m->fieldType, m->dataType, attrId, m->optionalInd, m->baseDataType, tagId, m->tagType,
                m->lengthType, m->tagBeforeLengthInd, m->operationType, valueId, childId}) != 1) {
        return C::fail(*this, kDbError);
    }
    // Runs after the insert has succeeded, with the id of the new master.
    if (!permitCreate(ZRHierOutputControl, id)) return 0;
    return C::ok(*this);
    });
}

short ZRFMgrDB::GetOutMstrCntl(ZRGetOp op, ZRFMgrOutMstrCntlInfo* m) {
    return oneCommitIf(op != ZRGetNext, m_session, m_errorNo, [&]() -> short {
        // The data attribute's read runs statements: the rows are read on a statement object of their own.
        std::unique_ptr<ZRSqlObj> st = C::statement(*this);
        if (!st) return C::fail(*this, kDbError);
        std::vector<ZRSqlParam> byName;
        // A null record is not read here; the parameter list just stays empty.
        if (m != nullptr) byName.emplace_back(C::text(m->cntlName));
        auto decode = [this](const ZRSqlRowSet& r, int row, ZRFMgrOutMstrCntlInfo& out) -> int32_t {
            C::nameAndGuard(r, row, out);
            out.fieldType = static_cast<decltype(out.fieldType)>(r.column(row, 1).asInt());
            out.optionalInd = static_cast<decltype(out.optionalInd)>(r.column(row, 2).asInt());
            out.dataType = static_cast<decltype(out.dataType)>(r.column(row, 3).asInt());
            uint32_t attrId = 0;
            r.column(row, 4).getData(&attrId);
            out.baseDataType = static_cast<decltype(out.baseDataType)>(r.column(row, 5).asInt());
            out.tagType = static_cast<decltype(out.tagType)>(r.column(row, 6).asInt());
            int32_t status = C::decodeRef(r, row, 7, out.tagLitrlName, out.tagValue, &out.tagValueLen,
                                          &out.tagLitrlDataType);
            out.tagBeforeLengthInd = static_cast<decltype(out.tagBeforeLengthInd)>(r.column(row, 11).asInt());
            out.lengthType = static_cast<decltype(out.lengthType)>(r.column(row, 12).asInt());
            out.operationType = static_cast<decltype(out.operationType)>(r.column(row, 13).asInt());
            const int32_t value = C::decodeRef(r, row, 14, out.fldLitrlName, out.fldValue, &out.fldValueLen,
                                               &out.fldLitrlDataType);
            // The first failure is the one kept, in the order tag, value, pattern, and the
            // remaining fields are still filled in.
            if (status == kOk) status = value;
            copyText(out.childCntlName, ZRFMGR_NAME_SIZE, r.column(row, 18).view());
            out.childCntlType = static_cast<ZRCntlType>(r.column(row, 19).asInt());
            // Only the date/time types have a pattern; every other type has none.
            if (isDateTime(out.dataType)) {
                // GetDataAttr reports through m_errorNo. Its number is moved into status and the
                // old one restored, so the row's outcome travels through the return value alone.
                const int32_t before = m_errorNo;
                if (!GetDataAttr(out.dataType, attrId, out.dataAttr) && status == kOk) status = m_errorNo;
                m_errorNo = before;
            }
            return status;
        };
        return C::read(*this, m_masters, op, m, kSelectMasters, {}, "M.CNTL_NAME = ?", byName, "M.CNTL_NAME",
                       decode, st.get());
    });
}

short ZRFMgrDB::UpdateOutMstrCntl(const char* name, const ZRFMgrOutMstrCntlInfo* m) const {
    return inChange(m_session, m_errorNo, [&]() -> short {
    ZRFMgrDB& s = C::self(*this);
    if (name == nullptr || m == nullptr) return C::fail(s, kBadRecord);
    if (masterTooLong(m)) return C::fail(s, kOutOfRange);
    if (!s.permitUpdate(ZRHierOutputControl, s.GetOutMstrCntlId(name))) return 0;
    const uint32_t id = s.GetOutMstrCntlId(name);
    if (id == 0) return C::fail(s, kNotFound);
    // Asked before the delete, so a clash of names is refused while the old master is still in
    // place.
    if (renameTaken(name, m->cntlName, [&s](const char* n) { return s.GetOutMstrCntlId(n); }))
        return C::fail(s, kDbError);
    // The master is re-created under its id; its permission records stay.
    s.m_permissionSkip = 1;
    const short deleted = DeleteOutMstrCntl(name);
    // Reset before the result is tested, so a refused delete does not leave the skip switched on
    // for later calls.
    s.m_permissionSkip = 0;
    if (!deleted) return 0;
    // CreateOutMstrCntl trims the name inside the record it gets, so the caller's record must be
    // writable although it arrives as const.
    return s.CreateOutMstrCntl(const_cast<ZRFMgrOutMstrCntlInfo*>(m), id);
    });
}

short ZRFMgrDB::DeleteOutMstrCntl(const char* name) const {
    return inChange(m_session, m_errorNo, [&]() -> short {
    ZRFMgrDB& s = C::self(*this);
    if (name == nullptr) return C::fail(s, kBadRecord);
    const uint32_t id = s.GetOutMstrCntlId(name);
    // The permission step comes before the row is deleted, and a result below 1 stops the call
    // with the master still there.
    if (s.deletePermissionsComponent(ZRHierOutputControl, static_cast<int>(id)) < 1) {
        return C::fail(s, s.deniedRight(kNoDeleteRight));
    }
    if (C::run(s, "SELECT OUTPUT_CNTL_ID FROM ZRF_OUT_MSTR WHERE CNTL_NAME = ?", {name}) < 0) {
        return C::fail(s, kNotFound);
    }
    // The reserved master 0 stays; the child control stays too.
    if (C::run(s, "DELETE FROM ZRF_OUT_MSTR WHERE CNTL_NAME = ? AND OUTPUT_CNTL_ID <> 0", {name}) < 1) {
        return C::fail(s, C::kNoDataAttr);
    }
    return C::ok(s);
    });
}
