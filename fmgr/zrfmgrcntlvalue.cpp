// Value controls: pre/post-fix, default, length, substring, trim and substitute.
#include <cstring>
#include <string>
#include <vector>

#include "zrfmgrcntl.h"

using namespace zr::fmgr;
using C = ZRFMgrDB::Cntl;

namespace {

// The reads of the five one-row kinds: the control, its literal, then the kind's columns.
std::string selectValue(const char* table, const char* literalColumn, const char* columns, int kind) {
    // The column order is a contract with the row readers: 0 is the control name, 1 to 4 describe
    // the literal, and the kind's own columns start at 5. The text in columns must therefore be
    // empty or begin with a comma. The joins are inner, so a control is returned only while its
    // literal ID has a row in ZRF_LITRL, and this includes the ID 0 that a length or substring
    // update stores for no pad.
    return std::string("SELECT D.CNTL_NAME, L.LITRL_NAME, L.DATA_TYPE_ID, L.LITRL_LEN, ZR_STORED_HEX(L.LITRL_VAL)") + columns +
           " FROM ZRF_CNTL_DSCR D JOIN " + table + " K ON K.CNTL_ID = D.CNTL_ID JOIN ZRF_LITRL L ON L.LITRL_ID = K." +
           literalColumn + " WHERE D.CNTL_TYPE = " + std::to_string(kind);
}

// A reuse search of a one-row kind: the read's join with the settings and literal conditions.
std::string searchValue(const char* table, const char* literalColumn, int kind, const std::string& conditions) {
    // Placeholders in conditions are filled from the caller's parameter vector, so its values must
    // stand in the order in which the question marks appear. Sorting by CNTL_ID makes the choice
    // among several matches repeatable.
    return std::string("SELECT D.CNTL_NAME FROM ZRF_CNTL_DSCR D JOIN ") + table +
           " K ON K.CNTL_ID = D.CNTL_ID JOIN ZRF_LITRL L ON L.LITRL_ID = K." + literalColumn +
           " WHERE D.CNTL_TYPE = " + std::to_string(kind) + " AND " + conditions + " ORDER BY D.CNTL_ID";
}

// The literal condition of a length or substring search without a pad name: hexadecimal for a pad
// value, else `noPad` on the column `noPadColumn`.
std::string padMatch(ZRFMgrDB& s, const C::LitRef& r, const char* noPadColumn, std::vector<ZRSqlParam>& params) {
    // Appends its value to params, which already holds the kind's settings, so the returned text
    // has to come after the settings in the condition. A real pad name or a pad value of any
    // length goes to literalMatch; only a reference with neither is compared with NONE.
    if (!C::noneOrEmpty(r.name) || r.length > 0) return C::literalMatch(s, r, false, params);
    params.emplace_back("NONE");
    return std::string("L.") + noPadColumn + " = ?";
}

// The start of a create: record, guard word, names and values; the name is trimmed.
template <class T>
bool createChecks(ZRFMgrDB& s, T* record, const C::LitRef* ref) {
    // The result of fail is turned into a bool that callers read as false, and they then return 0
    // with the error already recorded. The name is trimmed only after the checks, and in the
    // caller's record, so the later test for an empty name sees the trimmed form.
    if (record == nullptr || record->guard != ZR_RECORD_GUARD) return C::fail(s, kBadRecord) != 0;
    if (C::tooLong(record->cntlName) || (ref != nullptr && C::badRef(*ref))) return C::fail(s, kOutOfRange) != 0;
    trimName(record->cntlName);
    return true;
}

// The start of an update: the record and its name.
template <class T>
bool updateChecks(ZRFMgrDB& s, const char* name, const T* record) {
    // Covers what the one-row kinds have in common. Settings such as place, trim or start are
    // tested by each update itself, before it looks up the control.
    if (name == nullptr || record == nullptr) return C::fail(s, kBadRecord) != 0;
    if (C::tooLong(record->cntlName)) return C::fail(s, kOutOfRange) != 0;
    return true;
}

// The literal of an update, by name only: 0 when missing.
uint32_t literalByName(ZRFMgrDB& s, const char* name) {
    // An update ignores the literal value in the record and looks at the name alone; an overlong
    // name counts as missing. The result 0 means different things to the callers: affix, default
    // and trim refuse it, while length and substring store it as no pad.
    if (C::tooLong(name)) return 0;
    return s.GetLiteralId(name);
}

// The common tail of the one-row kinds' updates: rename, then the kind's row.
short updateRow(ZRFMgrDB& s, uint32_t id, const char* name, const char* newName, const char* sql,
                std::vector<ZRSqlParam> params) {
    // The ID is appended last, so WHERE CNTL_ID = ? must hold the final placeholder of every
    // statement passed in. For an affix the values end up as place, literal, null action, ID. The
    // kind's row must already exist, as zero changed rows is an error.
    if (!s.UpdateCntl(id, name, newName)) return 0;
    params.emplace_back(id);
    if (C::run(s, sql, params) < 1) return C::fail(s, kDbError);
    return C::ok(s);
}

// These functions bring the differently named literal fields of each record into one form, always
// as name, value, length and data type. They read through the record pointer, so it must not be
// null.
C::LitRef affixRef(const ZRFMgrPrePostFixCntlInfo* r) { return {r->litrlName, r->value, r->valueLen, r->litrlDataType}; }
C::LitRef defaultRef(const ZRFMgrDefaultCntlInfo* r) { return {r->litrlName, r->value, r->valueLen, r->litrlDataType}; }
C::LitRef trimRef(const ZRFMgrTrimCntlInfo* r) {
    return {r->trimCharLitrlName, r->trimChar, r->trimCharLen, r->trimCharLitrlDataType};
}
C::LitRef lengthRef(const ZRFMgrLengthCntlInfo* r) {
    return {r->padLitrlName, r->padValue, r->padValueLen, r->padLitrlDataType};
}
C::LitRef subStringRef(const ZRFMgrSubStringCntlInfo* r) {
    return {r->padLitrlName, r->padValue, r->padValueLen, r->padLitrlDataType};
}
// A substitute record holds two literals, so it has one function for each side; swapping them
// would reverse the substitution.
C::LitRef inputRef(const ZRFMgrSubstituteCntlInfo* r) {
    return {r->inputLitrlName, r->inputValue, r->inputValueLen, r->inputLitrlDataType};
}
C::LitRef outputRef(const ZRFMgrSubstituteCntlInfo* r) {
    return {r->outputLitrlName, r->outputValue, r->outputValueLen, r->outputLitrlDataType};
}

// The value literal of a one-row kind's read, at columns 1 to 4.
template <class T>
int32_t readRef(const ZRSqlRowSet& r, int row, T& out, char* name, unsigned char* value, void* length,
                void* dataType) {
    // Returns the status of decoding the literal. Callers still fill their own columns before they
    // return that status, so a literal that fails to decode does not leave the settings unset.
    C::nameAndGuard(r, row, out);
    return C::decodeRef(r, row, 1, name, value, length, dataType);
}

}  // namespace

// ---- pre/post-fix ----

short ZRFMgrDB::CreatePrePostFixCntl(ZRFMgrPrePostFixCntlInfo* r) {
    // The order is the same in the creates of the one-row kinds: check the record, check the
    // settings, try to reuse an existing control if no name was given, resolve the literal to an
    // ID, then write the control and its row.
    return inChange(m_session, m_errorNo, [&]() -> short {
    // The reference is built before createChecks has tested the record, so a null record must get
    // an empty reference here instead of being read.
    const C::LitRef ref = r != nullptr ? affixRef(r) : C::LitRef{};
    if (!createChecks(*this, r, &ref)) return 0;
    if (!isValidPlace(r->place)) return C::fail(*this, C::kBadPlace);
    if (C::noLiteral(ref)) return C::fail(*this, C::kNoAffixLiteral);
    if (r->cntlName[0] == '\0') {
        // The vector starts with the two settings because their placeholders come first in the
        // condition; literalMatch then adds the values for its own part.
        std::vector<ZRSqlParam> p{r->place, r->nullActionInd};
        const std::string literal = C::literalMatch(*this, ref, r->valueTextInd != 0, p);
        // An empty condition means that no match could be built, so the create stops instead of
        // searching with an incomplete statement.
        if (literal.empty()) return 0;
        if (C::reuse(*this, searchValue("ZRF_FIX", "LITRL_ID", 2, "K.PLACE_ID = ? AND K.NULL_ACTION_IND = ? AND " + literal),
                     p, r->cntlName)) {
            return 1;
        }
    }
    // Reached for a named control, or when no existing control matched. The row stores the
    // literal's ID, not its value.
    uint32_t literal = 0;
    if (!C::resolve(*this, ref, &literal)) return 0;
    return C::finishCreate(*this, r->cntlName, ZR_CNTL_AFFIX, ZRHierPrePostFix,
                           "INSERT INTO ZRF_FIX (CNTL_ID, LITRL_ID, PLACE_ID, NULL_ACTION_IND) VALUES (?, ?, ?, ?)",
                           {literal, r->place, r->nullActionInd});
    });
}

short ZRFMgrDB::GetPrePostFixCntl(ZRGetOp op, ZRFMgrPrePostFixCntlInfo* r) {
    // The number 2 must be the same in this read and in the search of the create, as both pick the
    // kind by its stored type.
    return C::readNamed(*this, m_prePostFixes, op, r, selectValue("ZRF_FIX", "LITRL_ID", ", K.PLACE_ID, K.NULL_ACTION_IND", 2),
                        [](const ZRSqlRowSet& rows, int row, ZRFMgrPrePostFixCntlInfo& out) {
                            const int32_t status =
                                readRef(rows, row, out, out.litrlName, out.value, &out.valueLen, &out.litrlDataType);
                            // Columns 5 and 6 are the first ones behind the literal, in the order
                            // given in the columns text above.
                            out.place = static_cast<decltype(out.place)>(rows.column(row, 5).asInt());
                            out.nullActionInd = static_cast<decltype(out.nullActionInd)>(rows.column(row, 6).asInt());
                            return status;
                        });
}

short ZRFMgrDB::UpdatePrePostFixCntl(const char* name, const ZRFMgrPrePostFixCntlInfo* r) const {
    return inChange(m_session, m_errorNo, [&]() -> short {
    // The method is const although it changes the database; C::self supplies the non-const object
    // that the helpers need. The other const updates and deletes below do the same.
    ZRFMgrDB& s = C::self(*this);
    if (!updateChecks(s, name, r)) return 0;
    // The engine would misapply a place the create refuses.
    if (!isValidPlace(r->place)) return C::fail(s, C::kBadPlace);
    const uint32_t id = C::updatable(s, ZRHierPrePostFix, name, ZR_CNTL_AFFIX);
    if (id == 0) return 0;
    // The literal is looked up before updateRow renames the control, so an unknown literal is
    // refused while the control still has its old name.
    const uint32_t literal = literalByName(s, r->litrlName);
    if (literal == 0) return C::fail(s, C::kNoAffixLiteral);
    return updateRow(s, id, name, r->cntlName,
                     "UPDATE ZRF_FIX SET PLACE_ID = ?, LITRL_ID = ?, NULL_ACTION_IND = ? WHERE CNTL_ID = ?",
                     {r->place, literal, r->nullActionInd});
    });
}

// Only the ZRF_FIX row is listed for deletion. The literal is not, since other controls may refer
// to the same ID.
short ZRFMgrDB::DeletePrePostFixCntl(const char* name) const {
    return inChange(m_session, m_errorNo, [&]() -> short {
    return C::deleteControl(C::self(*this), name, ZR_CNTL_AFFIX, ZRHierPrePostFix, {{"DELETE FROM ZRF_FIX WHERE CNTL_ID = ?", false}});
    });
}

// ---- default ----

short ZRFMgrDB::CreateDefaultCntl(ZRFMgrDefaultCntlInfo* r) {
    // A default has no settings besides its literal, so two unnamed requests for the same literal
    // end up with the same control.
    return inChange(m_session, m_errorNo, [&]() -> short {
    const C::LitRef ref = r != nullptr ? defaultRef(r) : C::LitRef{};
    if (!createChecks(*this, r, &ref)) return 0;
    // "NONE" is a default of no literal; only an empty reference is missing.
    if (r->litrlName[0] == '\0' && r->valueLen == 0) return C::fail(*this, C::kNoDefaultLiteral);
    if (r->cntlName[0] == '\0') {
        // No settings come first here, so the parameters are just those that literalMatch adds.
        std::vector<ZRSqlParam> p;
        const std::string literal = C::literalMatch(*this, ref, r->valueTextInd != 0, p);
        if (literal.empty()) return 0;
        if (C::reuse(*this, searchValue("ZRF_DEFAULT", "LITRL_ID", 3, literal), p, r->cntlName)) return 1;
    }
    uint32_t literal = 0;
    if (!C::resolve(*this, ref, &literal)) return 0;
    return C::finishCreate(*this, r->cntlName, ZR_CNTL_DEFAULT, ZRHierDefault,
                           "INSERT INTO ZRF_DEFAULT (CNTL_ID, LITRL_ID) VALUES (?, ?)", {literal});
    });
}

short ZRFMgrDB::GetDefaultCntl(ZRGetOp op, ZRFMgrDefaultCntlInfo* r) {
    // The empty columns text ends the SELECT list at column 4, and the row reader needs nothing
    // beyond readRef.
    return C::readNamed(*this, m_defaults, op, r, selectValue("ZRF_DEFAULT", "LITRL_ID", "", 3),
                        [](const ZRSqlRowSet& rows, int row, ZRFMgrDefaultCntlInfo& out) {
                            return readRef(rows, row, out, out.litrlName, out.value, &out.valueLen,
                                           &out.litrlDataType);
                        });
}

// Unlike the create, which also accepts a value, the update needs the name of a literal that
// exists. Setting a new value therefore takes an existing literal first.
short ZRFMgrDB::UpdateDefaultCntl(const char* name, const ZRFMgrDefaultCntlInfo* r) const {
    return inChange(m_session, m_errorNo, [&]() -> short {
    ZRFMgrDB& s = C::self(*this);
    if (!updateChecks(s, name, r)) return 0;
    const uint32_t id = C::updatable(s, ZRHierDefault, name, ZR_CNTL_DEFAULT);
    if (id == 0) return 0;
    const uint32_t literal = literalByName(s, r->litrlName);
    if (literal == 0) return C::fail(s, C::kNoDefaultLiteral);
    return updateRow(s, id, name, r->cntlName, "UPDATE ZRF_DEFAULT SET LITRL_ID = ? WHERE CNTL_ID = ?", {literal});
    });
}

short ZRFMgrDB::DeleteDefaultCntl(const char* name) const {
    return inChange(m_session, m_errorNo, [&]() -> short {
    return C::deleteControl(C::self(*this), name, ZR_CNTL_DEFAULT, ZRHierDefault, {{"DELETE FROM ZRF_DEFAULT WHERE CNTL_ID = ?", false}});
    });
}

// ---- trim ----

short ZRFMgrDB::CreateTrimCntl(ZRFMgrTrimCntlInfo* r) {
    // Both the trim kind and the character to trim are required, and both are tested before any
    // search or write.
    return inChange(m_session, m_errorNo, [&]() -> short {
    const C::LitRef ref = r != nullptr ? trimRef(r) : C::LitRef{};
    if (!createChecks(*this, r, &ref)) return 0;
    if (!isValidTrim(r->trim)) return C::fail(*this, C::kBadTrim);
    if (C::noLiteral(ref)) return C::fail(*this, C::kNoTrimLiteral);
    // The search also runs for a name that noneOrEmpty accepts, whereas the other one-row kinds
    // search only for an empty name.
    if (C::noneOrEmpty(r->cntlName)) {
        std::vector<ZRSqlParam> p{r->trim};
        const std::string literal = C::literalMatch(*this, ref, r->valueTextInd != 0, p);
        if (literal.empty()) return 0;
        if (C::reuse(*this, searchValue("ZRF_TRIM", "TRIM_CHAR_ID", 12, "K.TRIM_ID = ? AND " + literal), p,
                     r->cntlName)) {
            return 1;
        }
    }
    uint32_t literal = 0;
    if (!C::resolve(*this, ref, &literal)) return 0;
    return C::finishCreate(*this, r->cntlName, ZR_CNTL_TRIM, ZRHierTrim,
                           "INSERT INTO ZRF_TRIM (CNTL_ID, TRIM_CHAR_ID, TRIM_ID) VALUES (?, ?, ?)", {literal, r->trim});
    });
}

short ZRFMgrDB::GetTrimCntl(ZRGetOp op, ZRFMgrTrimCntlInfo* r) {
    // The literal column is TRIM_CHAR_ID here, and the same name must be given to the search in
    // the create, since both join ZRF_LITRL through it.
    return C::readNamed(*this, m_trims, op, r, selectValue("ZRF_TRIM", "TRIM_CHAR_ID", ", K.TRIM_ID", 12),
                        [](const ZRSqlRowSet& rows, int row, ZRFMgrTrimCntlInfo& out) {
                            const int32_t status = readRef(rows, row, out, out.trimCharLitrlName, out.trimChar,
                                                           &out.trimCharLen, &out.trimCharLitrlDataType);
                            out.trim = static_cast<decltype(out.trim)>(rows.column(row, 5).asInt());
                            return status;
                        });
}

// The new trim kind is checked before the control is looked up, so a bad one is refused whether or
// not the control exists.
short ZRFMgrDB::UpdateTrimCntl(const char* name, const ZRFMgrTrimCntlInfo* r) const {
    return inChange(m_session, m_errorNo, [&]() -> short {
    ZRFMgrDB& s = C::self(*this);
    if (!updateChecks(s, name, r)) return 0;
    if (!isValidTrim(r->trim)) return C::fail(s, C::kBadTrim);
    const uint32_t id = C::updatable(s, ZRHierTrim, name, ZR_CNTL_TRIM);
    if (id == 0) return 0;
    const uint32_t literal = literalByName(s, r->trimCharLitrlName);
    if (literal == 0) return C::fail(s, C::kNoTrimLiteral);
    return updateRow(s, id, name, r->cntlName, "UPDATE ZRF_TRIM SET TRIM_CHAR_ID = ?, TRIM_ID = ? WHERE CNTL_ID = ?",
                     {literal, r->trim});
    });
}

short ZRFMgrDB::DeleteTrimCntl(const char* name) const {
    return inChange(m_session, m_errorNo, [&]() -> short {
    return C::deleteControl(C::self(*this), name, ZR_CNTL_TRIM, ZRHierTrim, {{"DELETE FROM ZRF_TRIM WHERE CNTL_ID = ?", false}});
    });
}

// ---- length ----

short ZRFMgrDB::CreateLengthCntl(ZRFMgrLengthCntlInfo* r) {
    // The pad is optional, so there is no test for a missing literal as there is for affix,
    // default and trim.
    return inChange(m_session, m_errorNo, [&]() -> short {
    const C::LitRef ref = r != nullptr ? lengthRef(r) : C::LitRef{};
    if (!createChecks(*this, r, &ref)) return 0;
    if (r->cntlName[0] == '\0') {
        std::vector<ZRSqlParam> p{r->dataLen};
        // Without a pad the search compares LITRL_VAL with NONE, whereas the substring search
        // compares LITRL_NAME. The length stays the first parameter, matching K.DATA_LEN = ? in
        // front of the literal condition.
        const std::string literal = padMatch(*this, ref, "LITRL_VAL", p);
        if (C::reuse(*this, searchValue("ZRF_LGTH", "LITRL_ID", 4, "K.DATA_LEN = ? AND " + literal), p, r->cntlName)) {
            return 1;
        }
    }
    uint32_t literal = 0;
    if (!C::resolve(*this, ref, &literal)) return 0;
    return C::finishCreate(*this, r->cntlName, ZR_CNTL_LENGTH, ZRHierLength,
                           "INSERT INTO ZRF_LGTH (CNTL_ID, LITRL_ID, DATA_LEN, DATA_LEN_UNITS) VALUES (?, ?, ?, ?)",
                           {literal, r->dataLen, r->dataLenUnits});
    });
}

short ZRFMgrDB::GetLengthCntl(ZRGetOp op, ZRFMgrLengthCntlInfo* r) {
    // The order of the two extra columns fixes their numbers: DATA_LEN is 5 and DATA_LEN_UNITS is
    // 6.
    return C::readNamed(*this, m_lengths, op, r, selectValue("ZRF_LGTH", "LITRL_ID", ", K.DATA_LEN, K.DATA_LEN_UNITS", 4),
                        [](const ZRSqlRowSet& rows, int row, ZRFMgrLengthCntlInfo& out) {
                            const int32_t status = readRef(rows, row, out, out.padLitrlName, out.padValue,
                                                           &out.padValueLen, &out.padLitrlDataType);
                            out.dataLen = static_cast<decltype(out.dataLen)>(rows.column(row, 5).asInt());
                            out.dataLenUnits = static_cast<decltype(out.dataLenUnits)>(rows.column(row, 6).asInt());
                            return status;
                        });
}

short ZRFMgrDB::UpdateLengthCntl(const char* name, const ZRFMgrLengthCntlInfo* r) const {
    return inChange(m_session, m_errorNo, [&]() -> short {
    ZRFMgrDB& s = C::self(*this);
    if (!updateChecks(s, name, r)) return 0;
    const uint32_t id = C::updatable(s, ZRHierLength, name, ZR_CNTL_LENGTH);
    if (id == 0) return 0;
    const uint32_t literal = literalByName(s, r->padLitrlName);  // none: no pad
    // Length, pad and units are all overwritten from the record, so a caller who wants to change
    // one of them must fill in the others with their present values.
    return updateRow(s, id, name, r->cntlName,
                     "UPDATE ZRF_LGTH SET DATA_LEN = ?, LITRL_ID = ?, DATA_LEN_UNITS = ? WHERE CNTL_ID = ?",
                     {r->dataLen, literal, r->dataLenUnits});
    });
}

short ZRFMgrDB::DeleteLengthCntl(const char* name) const {
    return inChange(m_session, m_errorNo, [&]() -> short {
    return C::deleteControl(C::self(*this), name, ZR_CNTL_LENGTH, ZRHierLength, {{"DELETE FROM ZRF_LGTH WHERE CNTL_ID = ?", false}});
    });
}

// ---- substring ----

short ZRFMgrDB::CreateSubStringCntl(ZRFMgrSubStringCntlInfo* r) {
    // As with a length, the pad may be absent. The start may not be 0, and this is refused before
    // the search, so it applies to named and unnamed requests alike.
    return inChange(m_session, m_errorNo, [&]() -> short {
    const C::LitRef ref = r != nullptr ? subStringRef(r) : C::LitRef{};
    if (!createChecks(*this, r, &ref)) return 0;
    if (r->start == 0) return C::fail(*this, C::kBadStart);
    if (r->cntlName[0] == '\0') {
        // Start, then length, then the pad's value: the same order as the placeholders in the
        // condition below.
        std::vector<ZRSqlParam> p{r->start, r->len};
        const std::string literal = padMatch(*this, ref, "LITRL_NAME", p);
        if (C::reuse(*this,
                     searchValue("ZRF_SUBSTRING", "PAD_CHAR_ID", 5,
                                 "K.SUBSTRING_START = ? AND K.SUBSTRING_LEN = ? AND " + literal),
                     p, r->cntlName)) {
            return 1;
        }
    }
    uint32_t literal = 0;
    if (!C::resolve(*this, ref, &literal)) return 0;
    // The values follow the column list after CNTL_ID, so the pad's ID comes before start, length
    // and units, although the search above has the pad last.
    return C::finishCreate(*this, r->cntlName, ZR_CNTL_SUBSTRING, ZRHierSubString,
                           "INSERT INTO ZRF_SUBSTRING (CNTL_ID, PAD_CHAR_ID, SUBSTRING_START, SUBSTRING_LEN, "
                           "SUBSTRING_UNITS) VALUES (?, ?, ?, ?, ?)",
                           {literal, r->start, r->len, r->subStringUnits});
    });
}

short ZRFMgrDB::GetSubStringCntl(ZRGetOp op, ZRFMgrSubStringCntlInfo* r) {
    return C::readNamed(*this, m_subStrings, op, r,
                        selectValue("ZRF_SUBSTRING", "PAD_CHAR_ID",
                                    ", K.SUBSTRING_START, K.SUBSTRING_LEN, K.SUBSTRING_UNITS", 5),
                        [](const ZRSqlRowSet& rows, int row, ZRFMgrSubStringCntlInfo& out) {
                            const int32_t status = readRef(rows, row, out, out.padLitrlName, out.padValue,
                                                           &out.padValueLen, &out.padLitrlDataType);
                            // This kind has three columns of its own, numbered 5 to 7, the most
                            // among the one-row kinds.
                            out.start = static_cast<decltype(out.start)>(rows.column(row, 5).asInt());
                            out.len = static_cast<decltype(out.len)>(rows.column(row, 6).asInt());
                            out.subStringUnits = static_cast<decltype(out.subStringUnits)>(rows.column(row, 7).asInt());
                            return status;
                        });
}

short ZRFMgrDB::UpdateSubStringCntl(const char* name, const ZRFMgrSubStringCntlInfo* r) const {
    return inChange(m_session, m_errorNo, [&]() -> short {
    ZRFMgrDB& s = C::self(*this);
    if (!updateChecks(s, name, r)) return 0;
    if (r->start == 0) return C::fail(s, C::kBadStart);
    const uint32_t id = C::updatable(s, ZRHierSubString, name, ZR_CNTL_SUBSTRING);
    if (id == 0) return 0;
    const uint32_t literal = literalByName(s, r->padLitrlName);  // none: no pad
    // The values must stay in the order of the SET list, where the pad comes first; the length
    // update has its pad second.
    return updateRow(s, id, name, r->cntlName,
                     "UPDATE ZRF_SUBSTRING SET PAD_CHAR_ID = ?, SUBSTRING_START = ?, SUBSTRING_LEN = ?, "
                     "SUBSTRING_UNITS = ? WHERE CNTL_ID = ?",
                     {literal, r->start, r->len, r->subStringUnits});
    });
}

short ZRFMgrDB::DeleteSubStringCntl(const char* name) const {
    return inChange(m_session, m_errorNo, [&]() -> short {
    return C::deleteControl(C::self(*this), name, ZR_CNTL_SUBSTRING, ZRHierSubString, {{"DELETE FROM ZRF_SUBSTRING WHERE CNTL_ID = ?", false}});
    });
}

// ---- substitute ----

namespace {

// Reads the record directly, so callers test it for null first. One overlong name or bad reference
// on either side refuses the whole entry.
bool substituteTooLong(const ZRFMgrSubstituteCntlInfo* r) {
    return C::tooLong(r->cntlName) || C::badRef(inputRef(r)) || C::badRef(outputRef(r));
}

// Each row is one entry with both of its literals, sorted by SEQ_NUM so that entries come back in
// the order in which they were appended. Both literal joins are inner: an entry whose input or
// output ID has no row in ZRF_LITRL does not appear.
const char* const kSelectEntries =
    "SELECT D.CNTL_NAME, I.LITRL_NAME, I.DATA_TYPE_ID, I.LITRL_LEN, ZR_STORED_HEX(I.LITRL_VAL), O.LITRL_NAME, "
    "O.DATA_TYPE_ID, O.LITRL_LEN, ZR_STORED_HEX(O.LITRL_VAL), S.OUTPUT_DATA_TYPE FROM ZRF_SUBSTITUTE S "
    "JOIN ZRF_CNTL_DSCR D ON D.CNTL_ID = S.CNTL_ID AND D.CNTL_TYPE = 1 "
    "JOIN ZRF_LITRL I ON I.LITRL_ID = S.IN_LITRL_ID JOIN ZRF_LITRL O ON O.LITRL_ID = S.OUT_LITRL_ID "
    "WHERE D.CNTL_NAME = ? ORDER BY S.SEQ_NUM";

// Columns 1 to 4 hold the input literal, 5 to 8 the output literal and 9 the output type. Both
// sides are decoded even if the first one fails, and the input's status is reported ahead of the
// output's.
int32_t decodeEntry(const ZRSqlRowSet& rows, int row, ZRFMgrSubstituteCntlInfo& out) {
    C::nameAndGuard(rows, row, out);
    const int32_t input =
        C::decodeRef(rows, row, 1, out.inputLitrlName, out.inputValue, &out.inputValueLen, &out.inputLitrlDataType);
    const int32_t output = C::decodeRef(rows, row, 5, out.outputLitrlName, out.outputValue, &out.outputValueLen,
                                        &out.outputLitrlDataType);
    out.outputValueType = static_cast<decltype(out.outputValueType)>(rows.column(row, 9).asInt());
    return input != kOk ? input : output;
}

}  // namespace

// Creates the control with its first entry, or with none if both sides are empty. There is no
// search for an equal control as in the one-row kinds; further entries come through
// AppendEntryToSubstituteCntl.
short ZRFMgrDB::CreateSubstituteCntl(ZRFMgrSubstituteCntlInfo* r) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (r == nullptr || r->guard != ZR_RECORD_GUARD) return C::fail(*this, kBadRecord);
    if (substituteTooLong(r)) return C::fail(*this, kOutOfRange);
    trimName(r->cntlName);
    if (!isValidTypeCode(r->outputValueType)) return C::fail(*this, kBadDataType);
    // All four tests must hold. If just one side has a name or a value, the record counts as an
    // entry and both sides are resolved.
    if (r->inputLitrlName[0] == '\0' && r->outputLitrlName[0] == '\0' && r->inputValueLen == 0 &&
        r->outputValueLen == 0) {
        // A control without entries: its descriptor alone.
        const uint32_t id = CreateCntl(r->cntlName, ZR_CNTL_SUBSTITUTE);
        if (id == 0) return 0;
        // Permission is asked for after the descriptor exists because the call needs the new ID.
        if (!permitCreate(ZRHierSubstitute, id)) return C::fail(*this, kDbError);
        return C::ok(*this);
    }
    uint32_t in = 0, out = 0;
    // The output is not resolved if the input fails, and neither failure leaves a control behind,
    // as nothing has been created yet.
    if (!C::resolve(*this, inputRef(r), &in) || !C::resolve(*this, outputRef(r), &out)) return 0;
    // The first entry gets the fixed SEQ_NUM 1. The three values fill the placeholders after
    // CNTL_ID, which finishCreate has to supply.
    return C::finishCreate(*this, r->cntlName, ZR_CNTL_SUBSTITUTE, ZRHierSubstitute,
                           "INSERT INTO ZRF_SUBSTITUTE (CNTL_ID, SEQ_NUM, IN_LITRL_ID, OUT_LITRL_ID, OUTPUT_DATA_TYPE) "
                           "VALUES (?, 1, ?, ?, ?)",
                           {in, out, r->outputValueType});
    });
}

// The control is named by the record itself, which also carries the entry. Type and literals are
// settled before the list is touched, so a refused entry leaves the existing ones alone.
short ZRFMgrDB::AppendEntryToSubstituteCntl(const ZRFMgrSubstituteCntlInfo* r) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (r == nullptr || r->guard != ZR_RECORD_GUARD) return C::fail(*this, kBadRecord);
    if (substituteTooLong(r)) return C::fail(*this, kOutOfRange);
    const uint32_t id = GetCntlId(r->cntlName, ZR_CNTL_SUBSTITUTE);
    if (id == 0) return C::fail(*this, kNotFound);
    if (!permitUpdate(ZRHierSubstitute, id)) return 0;
    if (!isValidTypeCode(r->outputValueType)) return C::fail(*this, kBadDataType);
    uint32_t in = 0, out = 0;
    if (!C::resolve(*this, inputRef(r), &in) || !C::resolve(*this, outputRef(r), &out)) return 0;
    // The placeholder of an empty list goes with the first real entry.
    if (C::run(*this,
               "DELETE FROM ZRF_SUBSTITUTE WHERE CNTL_ID = ? AND SEQ_NUM = 1 AND IN_LITRL_ID = 0 AND "
               "OUT_LITRL_ID = 0 AND OUTPUT_DATA_TYPE = 0",
               {id}) < 0) {
        return C::fail(*this, kDbError);
    }
    if (C::run(*this, "SELECT MAX(SEQ_NUM) + 1 FROM ZRF_SUBSTITUTE WHERE CNTL_ID = ?", {id}) != 1) {
        return C::fail(*this, kDbError);
    }
    int32_t seq = C::rows(*this).column(0, 0).asInt();
    // With entries 1 to 3 the new one gets 4. With no entries left, MAX is NULL and the numbering
    // starts at 1.
    if (seq <= 0) seq = 1;
    if (C::run(*this,
               "INSERT INTO ZRF_SUBSTITUTE (CNTL_ID, SEQ_NUM, IN_LITRL_ID, OUT_LITRL_ID, OUTPUT_DATA_TYPE) "
               "VALUES (?, ?, ?, ?, ?)",
               {id, seq, in, out, r->outputValueType}) != 1) {
        return C::fail(*this, kDbError);
    }
    return C::ok(*this);
    });
}

// Finds a control and then loads its first entry into the same record; the caller gets the others
// from GetNextEntryFromSubstituteCntl. Two walks are involved: m_substitutes over the controls and
// m_substituteEntries over the entries of the current one.
short ZRFMgrDB::GetSubstituteCntl(ZRGetOp op, ZRFMgrSubstituteCntlInfo* r, int* count) {
    return oneCommitIf(op != ZRGetNext, m_session, m_errorNo, [&]() -> short {
        // Set at once, so that a caller sees 0 after any failure below.
        if (count != nullptr) *count = 0;
        if (r == nullptr) return C::fail(*this, kBadRecord);
        // Moving to another control ends the old entry walk. The -1 marks it as not started, which
        // makes GetNextEntryFromSubstituteCntl run its query again instead of returning entries of
        // the previous control.
        resetWalk(m_substituteEntries.rows, m_substituteEntries.status, m_substituteEntries.next, -1);
        short found = 0;
        switch (op) {
            case ZRGetByName:
                // A read by name also drops the walk over the controls, so its earlier position is
                // lost.
                resetWalk(m_substitutes.rows, m_substitutes.status, m_substitutes.next, -1);
                if (GetCntlId(C::text(r->cntlName).c_str(), ZR_CNTL_SUBSTITUTE) == 0)
                    return C::fail(*this, kNotFound);
                found = 1;
                break;
            case ZRGetFirst:
            case ZRGetNext:
                // Only the name is fetched in this step. It lands in the record, and the entry
                // query below takes it from there.
                found = C::readNamed(*this, m_substitutes, op, r,
                                     "SELECT D.CNTL_NAME FROM ZRF_CNTL_DSCR D WHERE D.CNTL_TYPE = 1",
                                     [](const ZRSqlRowSet& rows, int row, ZRFMgrSubstituteCntlInfo& out) {
                                         C::nameAndGuard(rows, row, out);
                                         return kOk;
                                     });
                break;
            default:
                return C::fail(*this, kBadRequest);
        }
        // A control without entries still counts as found, because the entry call reports success
        // for an empty list the first time. With three entries, the first is in the record and the
        // count is 2.
        if (!found || !GetNextEntryFromSubstituteCntl(r)) return 0;
        if (count != nullptr)
            *count = m_substituteEntries.rows.GetLast();  // the entries still to come; -1 for none
        return 1;
    });
}

// The value of next decides the path: -1 runs the query for the control named in the record,
// anything else continues with the rows already loaded. Changing the name in the record during a
// walk therefore has no effect until the walk is reset.
short ZRFMgrDB::GetNextEntryFromSubstituteCntl(ZRFMgrSubstituteCntlInfo* r) {
    if (r == nullptr) return C::fail(*this, kBadRecord);
    Cursor<ZRFMgrSubstituteCntlInfo>& c = m_substituteEntries;
    if (c.next == -1) {
        const int count = C::run(*this, kSelectEntries, {C::text(r->cntlName)});
        if (count < 0) return C::fail(*this, kDbError);
        if (count == 0) {
            // Started and empty: the record stays as it was.
            resetWalk(c.rows, c.status, c.next, 0);
            return C::ok(*this);
        }
        // The entries are decoded from the current statement at this point. The later calls pass
        // walkNext neither a statement nor a decoder, so they depend on what was stored in the
        // cursor here.
        return firstOfWalk(c.rows, c.status, c.next, count, 0, r, m_errorNo,
                           [this](int row, ZRFMgrSubstituteCntlInfo& out) { return decodeEntry(*m_st, row, out); });
    }
    return walkNext(c.rows, c.status, c.next, r, m_errorNo);
}

// Replaces the whole list by the single entry in the record. A caller who wants more entries must
// append them again afterwards.
short ZRFMgrDB::UpdateSubstituteCntl(const char* name, const ZRFMgrSubstituteCntlInfo* r) const {
    return inChange(m_session, m_errorNo, [&]() -> short {
    ZRFMgrDB& s = C::self(*this);
    // The guard word is tested here because AppendEntryToSubstituteCntl tests it too, and by then
    // the old entries would already be deleted.
    if (name == nullptr || r == nullptr || r->guard != ZR_RECORD_GUARD) return C::fail(s, kBadRecord);
    if (substituteTooLong(r)) return C::fail(s, kOutOfRange);
    // Refused before the entries go, not after.
    if (!isValidTypeCode(r->outputValueType)) return C::fail(s, kBadDataType);
    const uint32_t id = C::updatable(s, ZRHierSubstitute, name, ZR_CNTL_SUBSTITUTE);
    if (id == 0) return 0;
    if (!s.UpdateCntl(id, name, r->cntlName)) return 0;
    if (C::run(s, "DELETE FROM ZRF_SUBSTITUTE WHERE CNTL_ID = ?", {id}) < 0) return C::fail(s, kDbError);
    // The append looks the control up by the name in the record, which is the new one, so the
    // rename has to come first. As the list is empty by now, the entry gets number 1. The call
    // opens its own inChange inside this one.
    return s.AppendEntryToSubstituteCntl(r);
    });
}

// The flag is true, as for the pieces of a math expression, because a substitute control may have
// no entries at all.
short ZRFMgrDB::DeleteSubstituteCntl(const char* name) const {
    return inChange(m_session, m_errorNo, [&]() -> short {
    return C::deleteControl(C::self(*this), name, ZR_CNTL_SUBSTITUTE, ZRHierSubstitute, {{"DELETE FROM ZRF_SUBSTITUTE WHERE CNTL_ID = ?", true}});
    });
}
