// Parse controls (how a field of an input format is found in a message) and their name/value pairs.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "fmgrinternal.h"
#include "xrengine/namevaluepair.h"
#include "xrformats/zrfmgr.h"

using namespace zr::fmgr;

namespace {

// The one pair type handled here: pair records must carry it, GetNameValuePairArray returns null
// for another, and the statements on ZRF_NAME_VAL filter or store by it.
const char* const kPairType = "IPC_DATA_VAL";
// Most bytes of a pair record's type field that pairRecordError scans, so a type without a
// terminator is not read beyond them.
constexpr size_t kPairTypeSize = 17;
constexpr int32_t kTagValueSize = 128;
// Lies just past the accepted range 0 to 100, so it cannot be mistaken for a real cut-off.
constexpr int16_t kNoYearCutoff = 101;

// "" and "NONE" name no literal.
bool namesNoLiteral(const std::string& name) { return name.empty() || name == "NONE"; }

// Whether the record names a tag literal whose value is zero bytes only. A tag value of zero bytes is
// how a record says it has no tag literal, so such a literal cannot be kept as the tag: it is refused
// by name. Field type 8 takes its tag as its validation literal instead.
bool namedZeroTag(const ZRFMgrParseControlInfo& control) {
    // The length test matters because all_of is true for an empty range: without it a named
    // literal of length 0 would be refused too. The scan reads tagLength bytes, so the caller must
    // have checked that length against the field first.
    return control.fieldType != 8 && control.tagLength > 0 && !namesNoLiteral(nameText(control.tagLiteralName)) &&
           std::all_of(control.tagValue, control.tagValue + control.tagLength,
                       [](unsigned char b) { return b == 0; });
}

// The checks of a record to create from, made before any statement: 0 or the error number.
int32_t checkRecord(const ZRFMgrParseControlInfo* control) {
    // The null test comes first because the other two read the record.
    if (control == nullptr || control->guard != ZR_RECORD_GUARD || control->parseName[0] == '\0') return kBadRecord;
    // These fields are later read as C strings (strlen on the pattern, name lookups), so each must
    // end within its own field.
    for (const char* field : {control->parseName, control->regExpLiteralName, control->dataDelimiter,
                              control->tagLiteralName, control->tagDelimiter, control->lengthDelimiter,
                              control->validationParamName, control->dataAttr}) {
        if (!nameTerminated(field)) return kOutOfRange;
    }
    // The tag value field holds 128 bytes.
    if (control->tagLength < 0 || control->tagLength > kTagValueSize) return kOutOfRange;
    // Comes after the length check, which keeps the byte scan inside the 128-byte tag value.
    if (namedZeroTag(*control)) {
        // The error number alone would not tell which literal was refused, so the name and the
        // byte count are noted with it.
        noteValueRefusal(control->tagLiteralName,
                         "its value is " + std::to_string(control->tagLength) +
                             " zero bytes, which a parse control reads as no tag literal; it cannot be the tag");
        return kOutOfRange;
    }
    return kOk;
}

// Whether a date/time pattern has a two-digit year: its first "YY" does not start its first "YYYY".
bool twoDigitYear(std::string_view pattern) {
    // "MM/DD/YY" finds "YY" at 6 and no "YYYY", so true. "YYYYMMDD" finds both at 0, so false.
    // "YY-YYYY" finds them at 0 and 3, so true.
    const size_t yy = pattern.find("YY");
    return yy != std::string_view::npos && yy != pattern.find("YYYY");
}

// The year cut-off to store; -1 when a two-digit-year pattern lacks a valid one.
int16_t storedYearCutoff(const ZRFMgrParseControlInfo& control, bool needsCutoff) {
    // A cut-off of 0 is also what a zeroed record holds, so it counts only when yearCutoffSet is
    // nonzero. With 50 both cases give 50. With 0 and no flag, a pattern that needs a cut-off
    // gives -1, which the create refuses, and other data gives 101. A 101 read back from the table
    // is out of range and, where no cut-off is needed, becomes 101 again.
    const int16_t cutoff = control.yearCutoff;
    const bool inRange = cutoff >= 0 && cutoff <= 100;
    if (needsCutoff) return inRange && (cutoff != 0 || control.yearCutoffSet != 0) ? cutoff : -1;
    return inRange && (cutoff != 0 || control.yearCutoffSet != 0) ? cutoff : kNoYearCutoff;
}

// Columns of a parse control with its five literals (absent references join the reserved literal).
const char* const kSelectParseControls =
    "SELECT C.CNTL_NAME, C.OPTL_IND, C.FLD_TYPE_ID, C.DATA_TYPE_ID, C.DATA_ATTR_ID, C.BASE_DATA_ID, "
    "C.YEAR_CUTOFF, C.DATA_LEN, C.DATA_TERM_ID, DD.LITRL_NAME, T.LITRL_NAME, T.DATA_TYPE_ID, T.LITRL_LEN, "
    "ZR_STORED_HEX(T.LITRL_VAL), C.TAG_TYPE_ID, C.TAG_TERM_ID, C.TAG_LEN, TD.LITRL_NAME, C.LEN_LOC_ID, C.LEN_TYPE_ID, "
    "C.LEN_TERM_ID, LD.LITRL_NAME, C.LEN_LEN, C.DECIMAL_LOC, C.USER_PARM_NAME, V.LITRL_NAME, C.DATA_LEN_UNITS, "
    "C.TAG_LEN_UNITS, C.LEN_LEN_UNITS "
    "FROM ZRF_INPUT_CNTL C "
    "JOIN ZRF_LITRL DD ON DD.LITRL_ID = C.DATA_DELIM_ID "
    "JOIN ZRF_LITRL T ON T.LITRL_ID = C.TAG_ID "
    "JOIN ZRF_LITRL TD ON TD.LITRL_ID = C.TAG_DELIM_ID "
    "JOIN ZRF_LITRL LD ON LD.LITRL_ID = C.LEN_DELIM_ID "
    "JOIN ZRF_LITRL V ON V.LITRL_ID = C.LITRL_ID";

// The value starts at 0, so the result is defined even if getData writes nothing.
int16_t int16At(const ZRSqlRowSet& rows, int row, int col) {
    int16_t value = 0;
    rows.column(row, col).getData(&value);
    return value;
}

int32_t int32At(const ZRSqlRowSet& rows, int row, int col) { return rows.column(row, col).asInt(); }

// One row of kSelectParseControls into a zeroed record (no pair array). The status is 0, or -2607
// when the stored tag value does not fit or decode (the tag's name stays, with length 0). False when
// the data attribute cannot be read: its error is then the manager's.
bool decodeParseControl(ZRFMgrDB& manager, const ZRSqlRowSet& rows, int row, ZRFMgrParseControlInfo& c,
                        int32_t* status) {
    // Columns are taken by position in kSelectParseControls, so a change to that select list must
    // be matched here. Column 18, LEN_LOC_ID, is selected but not read; the create stores 0 in it.
    copyText(c.parseName, sizeof c.parseName, rows.column(row, 0).view());
    c.optionalInd = static_cast<uint8_t>(int16At(rows, row, 1));
    c.fieldType = int16At(rows, row, 2);
    c.dataType = int16At(rows, row, 3);
    // The record carries the attribute's text, not its id, so the id is only held here until
    // GetDataAttr turns it into text at the end.
    uint32_t attrId = 0;
    rows.column(row, 4).getData(&attrId);
    c.baseDataType = int16At(rows, row, 5);
    c.yearCutoff = int16At(rows, row, 6);
    c.dataLength = int32At(rows, row, 7);
    c.dataTermination = int16At(rows, row, 8);
    copyText(c.dataDelimiter, sizeof c.dataDelimiter, rows.column(row, 9).view());
    copyText(c.tagLiteralName, sizeof c.tagLiteralName, rows.column(row, 10).view());
    // This is the data type of the tag literal itself and decides how its value is decoded. The
    // control's own TAG_TYPE_ID is column 14 and goes to tagType.
    const int32_t tagType = int32At(rows, row, 11);
    const int32_t literalLength = int32At(rows, row, 12);
    c.tagValueType = static_cast<uint16_t>(tagType);
    c.tagType = int16At(rows, row, 14);
    c.tagTermination = int16At(rows, row, 15);
    const int32_t tagLength = int32At(rows, row, 16);
    int32_t delivered = 0;
    // The value arrives as text from ZR_STORED_HEX and is decoded into the fixed tag field;
    // delivered receives the resulting length.
    const bool fits = decodeLiteralValue(rows.column(row, 13).view(), literalLength, tagType, c.tagValue,
                                         sizeof c.tagValue, sizeof c.tagValue, &delivered);
    // Three cases: a value that does not fit gives 0, a literal with a length gives the decoded
    // length, and a literal without one gives the control's own TAG_LEN. The last case is how a
    // control stored with a tag length of 4 but no tag literal gets its 4 back. A bad value does
    // not stop the decoding: the remaining columns are still filled and the caller decides by the
    // status.
    c.tagLength = !fits ? 0 : literalLength > 0 ? delivered : tagLength;
    *status = fits ? kOk : kOutOfRange;
    copyText(c.tagDelimiter, sizeof c.tagDelimiter, rows.column(row, 17).view());
    c.lengthType = int16At(rows, row, 19);
    c.lengthTermination = int16At(rows, row, 20);
    copyText(c.lengthDelimiter, sizeof c.lengthDelimiter, rows.column(row, 21).view());
    c.lengthLength = int32At(rows, row, 22);
    uint16_t decimal = 0;
    rows.column(row, 23).getData(&decimal);
    c.decimalLocation = decimal;
    // Both names are read whole; a stored blank reads back empty.
    copyText(c.validationParamName, sizeof c.validationParamName, rows.column(row, 24).view());
    copyText(c.regExpLiteralName, sizeof c.regExpLiteralName, rows.column(row, 25).view());
    c.dataLengthUnit = int16At(rows, row, 26);
    c.tagLengthUnit = int16At(rows, row, 27);
    c.lengthLengthUnit = int16At(rows, row, 28);
    // With the guard set, a record that was read can be handed back to UpdateParseControl, whose
    // checkRecord demands it.
    c.guard = ZR_RECORD_GUARD;
    // All columns have been read by now, so on failure the record is filled except for its
    // attribute text.
    return manager.GetDataAttr(c.dataType, attrId, c.dataAttr) == 1;
}

// 0, or why a pair record is refused: a missing record, guard, name (or array, when one is needed) or
// a type other than "IPC_DATA_VAL" (-2601), or a name that does not end within its field (-2607).
int32_t pairRecordError(const ZRFMgrNameValuePairInfo* info, bool needsArray) {
    // The type must match in full: a longer text that merely starts with "IPC_DATA_VAL" is
    // refused. The null test has to stay first, as the rest reads the record.
    if (info == nullptr || info->guard != ZR_RECORD_GUARD || info->parseName[0] == '\0' ||
        (needsArray && info->nameValuePairs == nullptr) ||
        std::string_view(info->nameValueType, boundedLength(info->nameValueType, kPairTypeSize)) != kPairType) {
        return kBadRecord;
    }
    return nameTerminated(info->parseName) ? kOk : kOutOfRange;
}

}  // namespace

// Works in stages: check the record, resolve the attribute and literal names to ids, insert one
// row, check the right, then add the pairs. A nonzero controlId is used as the new row's id, which
// lets UpdateParseControl keep the number; 0 asks for a new one. Returns 1 on success, otherwise 0
// or what DbError gives. The caller's record may come back changed: trimmed name, field type 8
// turned into 1, tag fields cleared.
short ZRFMgrDB::CreateParseControl(const ZRFMgrParseControlInfo* record, uint32_t controlId) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    const int32_t bad = checkRecord(record);
    if (bad != kOk) {
        m_errorNo = bad;
        return 0;
    }
    // The rewrites below go back into the caller's record, which must be writable.
    ZRFMgrParseControlInfo* control = const_cast<ZRFMgrParseControlInfo*>(record);
    // Trimming can empty a name made of blanks, which checkRecord let through, hence the second
    // test for an empty name.
    trimName(control->parseName);
    if (control->parseName[0] == '\0') {
        m_errorNo = kBadRecord;
        return 0;
    }
    // Id 0 belongs to the reserved control "NONE", so a 0 from GetNextId means that no id was
    // obtained.
    const uint32_t id = controlId != 0 ? controlId : GetNextId("ZRF_INPUT_CNTL");
    if (id == 0) return 0;
    // A local copy, so that the default length taken from a date/time pattern does not show up in
    // the caller's record.
    int32_t dataLength = control->dataLength;
    uint32_t attrId = 0;

    // Date/time data: the pattern's attribute id (a new custom pattern is created).
    char pattern[ZRFMGR_NAME_SIZE];
    // Copies ZRFMGR_NAME_SIZE bytes whatever the text length, so dataAttr must be at least that
    // wide. checkRecord has already made sure the text ends, which the strlen below needs.
    std::memcpy(pattern, control->dataAttr, sizeof pattern);
    const bool dateTime = control->dataType >= kFirstDateTimeType && control->dataType <= kCustomDateTimeType;
    if (dateTime) {
        // Clears any earlier error number before the lookup.
        m_errorNo = kOk;
        attrId = GetDataAttrId(control->dataType, pattern);
        // Only the custom type may add a pattern. After creating it the lookup is repeated to get
        // its id; for the other date/time types an unknown pattern ends the create.
        if (attrId == kNoAttribute) {
            if (control->dataType != kCustomDateTimeType || !CreateDateTimeFormatString(pattern)) return 0;
            attrId = GetDataAttrId(control->dataType, pattern);
            if (attrId == kNoAttribute) return 0;
        }
        // 0 is not the same as kNoAttribute: it is the attribute id stored for data that is not
        // date/time, so a date/time control may not use it.
        if (attrId == 0) {
            m_errorNo = kBadDataAttr;
            return 0;
        }
        // Date/time data is accepted only for field types 1 and 2 with data termination 0 or 2.
        // The test runs before type 8 is rewritten to 1 below, so date/time data with type 8 is
        // refused.
        if ((control->fieldType != 1 && control->fieldType != 2) ||
            (control->dataTermination != 0 && control->dataTermination != 2)) {
            m_errorNo = kBadDateTimeUse;
            return 0;
        }
        // A length of 0 takes the pattern's own length: "YYYYMMDD" gives 8.
        if (dataLength == 0) dataLength = static_cast<int32_t>(std::strlen(pattern));
    }
    // Only a custom pattern with a two-digit year must bring a cut-off; all other data falls back
    // to 101.
    const int16_t yearCutoff =
        storedYearCutoff(*control, control->dataType == kCustomDateTimeType && twoDigitYear(pattern));
    if (yearCutoff < 0) {
        m_errorNo = kBadYearCutoff;
        return 0;
    }

    // Field type 8 is a field of type 1 whose tag is its validation pattern.
    uint32_t literalId = 0;
    // The termination is rewritten in a local copy, unlike the field type, which is changed in the
    // record itself.
    int16_t dataTermination = control->dataTermination;
    const char* validationName = control->regExpLiteralName;
    char tagName[ZRFMGR_NAME_SIZE];
    if (control->fieldType == 8) {
        control->fieldType = 1;
        // The new termination keeps the old one recognisable: 1 becomes 7, 3 becomes 8 and
        // anything else becomes 6. Reading the control back yields these stored values with field
        // type 1, since decodeParseControl does not reverse them.
        dataTermination = dataTermination == 1 ? 7 : dataTermination == 3 ? 8 : 6;
        // The name is saved before the tag field is overwritten with "NONE"; pointing
        // validationName at the field itself would lose the validation literal.
        std::memcpy(tagName, control->tagLiteralName, sizeof tagName);
        validationName = tagName;
        // A pattern given only by its bytes has no name to look up, so its literal is found or
        // created by value. The empty tagName then makes the reference step below leave this id
        // alone.
        if (control->tagLiteralName[0] == '\0' && control->tagLength != 0) {
            literalId = GetOrCreateLiteralIdFromValue("", control->tagValue,
                                                      static_cast<unsigned short>(control->tagLength), 0);
            if (m_errorNo != kOk) return 0;
        }
        copyText(control->tagLiteralName, sizeof control->tagLiteralName, "NONE");
        // With value and length cleared, the tag step below sees no tag and creates no literal for
        // it.
        std::memset(control->tagValue, 0, sizeof control->tagValue);
        control->tagLength = 0;
    }

    uint32_t tagId = 0;
    // checkRecord has refused zero bytes that carry a literal name, so a zero value reaching this
    // point is unnamed and simply means no tag; tagId then stays 0.
    const bool noTag = control->tagLength == 0 ||
                       std::all_of(control->tagValue, control->tagValue + control->tagLength,
                                   [](unsigned char b) { return b == 0; });
    if (!noTag) {
        // Success is judged by the error number, not by the returned id.
        tagId = GetOrCreateLiteralIdFromValue(nameText(control->tagLiteralName).c_str(), control->tagValue,
                                              static_cast<unsigned short>(control->tagLength), control->tagValueType);
        if (m_errorNo != kOk) return 0;
    }

    // Literal references by name; "" and "NONE" name none ("" keeps the validation literal above).
    auto reference = [this](const char* field, uint32_t* id) {
        // "NONE" sets the id to 0 while an empty name leaves it as it was; this difference matters
        // only for literalId, which may already be set.
        const std::string name = nameText(field);
        if (name == "NONE") *id = 0;
        if (namesNoLiteral(name)) return true;
        *id = GetLiteralId(name.c_str());
        if (m_errorNo != kOk) return false;
        // A real name that resolves to 0 is refused, because storing 0 would silently point the
        // control at the reserved literal.
        if (*id == 0) {
            m_errorNo = kReservedId;
            return false;
        }
        return true;
    };
    uint32_t dataDelimId = 0;
    uint32_t tagDelimId = 0;
    uint32_t lengthDelimId = 0;
    // The calls run in order and stop at the first failure, whose error number is the one
    // reported.
    if (!reference(control->dataDelimiter, &dataDelimId) || !reference(validationName, &literalId) ||
        !reference(control->tagDelimiter, &tagDelimId) || !reference(control->lengthDelimiter, &lengthDelimId)) {
        return 0;
    }

    // Only field types 2, 3 and 7 keep a tag; another type's tag literal validates instead.
    if (control->fieldType != 2 && control->fieldType != 3 && control->fieldType != 7) {
        // Must follow the reference step, since a validation literal named in the record wins over
        // the tag. For field type 1 with a tag literal of id 40 and no validation name, LITRL_ID
        // becomes 40 and TAG_ID 0.
        if (tagId != 0 && literalId == 0) literalId = tagId;
        tagId = 0;
        tagDelimId = 0;
        control->tagType = 0;
        control->tagTermination = 0;
        control->tagLength = 0;
    }

    // The column gets a single blank in place of an empty name.
    std::string param = nameText(control->validationParamName);
    if (param.empty()) param = " ";
    // With ON CONFLICT DO NOTHING a clashing row is not inserted and raises no error of its own;
    // it shows only as a row count other than 1. Columns, placeholders and values must stay in the
    // same order; the constant 0 is LEN_LOC_ID.
    if (run("INSERT INTO ZRF_INPUT_CNTL (INPUT_CNTL_ID, CNTL_NAME, OPTL_IND, FLD_TYPE_ID, DATA_TYPE_ID, "
            "DATA_ATTR_ID, BASE_DATA_ID, YEAR_CUTOFF, DATA_LEN, DATA_TERM_ID, DATA_DELIM_ID, TAG_ID, TAG_TYPE_ID, "
            "TAG_TERM_ID, TAG_DELIM_ID, TAG_LEN, LEN_LOC_ID, LEN_TYPE_ID, LEN_TERM_ID, LEN_LEN, LEN_DELIM_ID, "
            "DECIMAL_LOC, USER_PARM_NAME, LITRL_ID, DATA_LEN_UNITS, TAG_LEN_UNITS, LEN_LEN_UNITS) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT DO NOTHING",
            {id,
             control->parseName,
             control->optionalInd,
             control->fieldType,
             control->dataType,
             attrId,
             control->baseDataType,
             yearCutoff,
             dataLength,
             dataTermination,
             dataDelimId,
             tagId,
             control->tagType,
             control->tagTermination,
             tagDelimId,
             control->tagLength,
             0,
             control->lengthType,
             control->lengthTermination,
             control->lengthLength,
             lengthDelimId,
             control->decimalLocation,
             param,
             literalId,
             control->dataLengthUnit,
             control->tagLengthUnit,
             control->lengthLengthUnit}) != 1) {
        return static_cast<short>(DbError(__FILE__, __LINE__));
    }
    // The right is checked once the row is in place, and a refusal ends the create with 0 before
    // any pair is added.
    if (!permitCreate(ZRHierParseControl, id)) return 0;
    if (control->nameValuePairs != nullptr) {
        // Builds a pair record that passes pairRecordError: zeroing it terminates the type text,
        // which is copied without its terminator. AddNameValuePairs finds the control by name, so
        // the control's row must be inserted before this.
        ZRFMgrNameValuePairInfo pairs;
        std::memset(&pairs, 0, sizeof pairs);
        std::memcpy(pairs.parseName, control->parseName, sizeof pairs.parseName);
        std::memcpy(pairs.nameValueType, kPairType, std::strlen(kPairType));
        pairs.nameValuePairs = control->nameValuePairs;
        pairs.guard = ZR_RECORD_GUARD;
        if (!AddNameValuePairs(&pairs)) return static_cast<short>(DbError(__FILE__, __LINE__));
    }
    m_errorNo = kOk;
    return 1;
    });
}

// Reads one control by its exact name. The pair array in the record comes from new[] in
// GetNameValuePairArray, so whoever releases it must use delete[]; it is null when the control has
// no pairs.
short ZRFMgrDB::GetParseControl(const char* name, ZRFMgrParseControlInfo* control) {
    return oneCommit(m_session, m_errorNo, [&]() -> short {
        if (name == nullptr || name[0] == '\0' || control == nullptr) {
            m_errorNo = kBadRecord;
            return 0;
        }
        if (run((std::string(kSelectParseControls) + " WHERE C.CNTL_NAME = ?").c_str(), {name}) != 1) {
            m_errorNo = kNotFound;
            return 0;
        }
        // decodeParseControl expects a zeroed record. Up to here the caller's record is untouched,
        // so a bad argument or an unknown name leaves it as it was.
        std::memset(static_cast<void*>(control), 0, sizeof *control);
        int32_t status = kOk;
        if (!decodeParseControl(*this, *m_st, 0, *control, &status)) return 0;
        if (status != kOk) {
            // A tag value that does not decode fails the whole call and returns an empty record.
            // The walk differs: there the row's status is kept beside it and becomes the error
            // number.
            std::memset(static_cast<void*>(control), 0, sizeof *control);
            m_errorNo = status;
            return 0;
        }
        // A control without pairs makes this set kNotFound, so the error number is reset to kOk
        // afterwards.
        control->nameValuePairs = GetNameValuePairArray(control->parseName, kPairType);
        m_errorNo = kOk;
        return 1;
    });
}

// Starts a walk over all controls in name order. The rows are decoded from the current statement
// into m_parseControls, and GetNextParseControl continues from there.
short ZRFMgrDB::GetFirstParseControl(ZRFMgrParseControlInfo* control) {
    return oneCommit(m_session, m_errorNo, [&]() -> short {
        if (control == nullptr) {
            m_errorNo = kBadRecord;
            return 0;
        }
        Cursor<ZRFMgrParseControlInfo>& walk = m_parseControls;
        // Clears the previous walk before the query runs.
        resetWalk(walk.rows, walk.status, walk.next, 1);
        const int count = run((std::string(kSelectParseControls) + " ORDER BY C.CNTL_NAME").c_str());
        // The decoding callback can only return a row status, so an unreadable data attribute is
        // passed out through this flag.
        bool attributesRead = true;
        const short first = firstOfWalk(walk.rows, walk.status, walk.next, count, 0, control, m_errorNo,
                                        [this, &attributesRead](int row, ZRFMgrParseControlInfo& record) {
                                            int32_t status = kOk;
                                            if (!decodeParseControl(*this, *m_st, row, record, &status)) {
                                                attributesRead = false;
                                            }
                                            return status;
                                        });
        if (first != 1) return 0;
        if (!attributesRead) {
            // One unreadable attribute fails the whole walk, not just its row, so the collected
            // rows are cleared before the error is returned.
            resetWalk(walk.rows, walk.status, walk.next, 1);
            m_errorNo = kBadDataAttr;
            return 0;
        }
        // Looking up the pairs runs a new statement in m_st, so it has to wait until the walk's
        // rows have been decoded from it.
        return withPairs(control);
    });
}

// Steps through the rows kept by GetFirstParseControl, which must have been called before. The
// pairs are queried at each step, so they show the table as it is now, not as it was when the walk
// began.
short ZRFMgrDB::GetNextParseControl(ZRFMgrParseControlInfo* control) {
    return oneCommit(m_session, m_errorNo, [&]() -> short {
        Cursor<ZRFMgrParseControlInfo>& walk = m_parseControls;
        if (!walkNext(walk.rows, walk.status, walk.next, control, m_errorNo)) return 0;
        return withPairs(control);
    });
}

// The pair lookup sets kNotFound for a control without pairs, which would hide the row's status,
// for example -2607 for a tag value that did not decode. Missing pairs are no failure, so the
// result is 1 either way.
short ZRFMgrDB::withPairs(ZRFMgrParseControlInfo* control) {
    // The row's own status stays the error number.
    const int32_t status = m_errorNo;
    control->nameValuePairs = GetNameValuePairArray(control->parseName, kPairType);
    m_errorNo = status;
    return 1;
}

// Returns a new array closed by a null element, or null when the type differs, the control is
// unknown or it has no pairs. The last two set kNotFound; a wrong type leaves the error number
// alone.
NameValuePair* ZRFMgrDB::GetNameValuePairArray(const char* parseName, const char* type) {
    if (parseName == nullptr || type == nullptr || std::strcmp(type, kPairType) != 0) return nullptr;
    // An unknown control has no pairs (rather than those of the reserved control 0).
    const bool reserved = std::strcmp(parseName, "NONE") == 0;
    const uint32_t id = reserved ? 0 : GetParseControlId(parseName);
    if (id == 0 && !reserved) {
        m_errorNo = kNotFound;
        return nullptr;
    }
    const int count = run(
        "SELECT F_NAME, F_VALUE FROM ZRF_NAME_VAL WHERE INPUT_CNTL_ID = ? AND NAME_VALUE_TYPE = ? "
        "ORDER BY F_NAME, F_VALUE",
        {id, kPairType});
    // A failed query and an empty result are treated alike: both give null and kNotFound.
    if (count < 1) {
        m_errorNo = kNotFound;
        return nullptr;
    }
    // One element more than the pairs, for the terminator: 2 pairs take 3 elements. Readers get no
    // count and stop at the null name.
    NameValuePair* pairs = new NameValuePair[count + 1];
    char name[ZRFMGR_NAME_SIZE];
    char value[ZRFMGR_NAME_SIZE];
    for (int row = 0; row < count; ++row) {
        copyText(name, sizeof name, m_st->column(row, 0).view());
        copyText(value, sizeof value, m_st->column(row, 1).view());
        pairs[row].Set(name, value);
    }
    pairs[count].MakeNull();
    return pairs;
}

// Adds pairs to an existing control. A null array is accepted and adds nothing. "NONE" is allowed
// here and stores the pairs under id 0, whereas DeleteNameValuePairs refuses it.
short ZRFMgrDB::AddNameValuePairs(const ZRFMgrNameValuePairInfo* info) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    const int32_t bad = pairRecordError(info, false);
    if (bad != kOk) {
        m_errorNo = bad;
        return 0;
    }
    const std::string control = nameText(info->parseName);
    const bool reserved = control == "NONE";
    const uint32_t id = reserved ? 0 : GetParseControlId(control.c_str());
    if (id == 0 && !reserved) {
        m_errorNo = kNotFound;
        return 0;
    }
    // The pairs are part of the control: changing them is changing it.
    if (id != 0 && m_permissionSkip == 0 && !permitUpdate(ZRHierParseControl, id)) return 0;
    // The list ends at the first element whose name or value is null; nothing after it is added.
    for (const NameValuePair* pair = info->nameValuePairs;
         pair != nullptr && pair->name != nullptr && pair->value != nullptr; ++pair) {
        if (run("INSERT INTO ZRF_NAME_VAL (INPUT_CNTL_ID, NAME_VALUE_TYPE, F_NAME, F_VALUE) VALUES (?, ?, ?, ?)",
                {id, kPairType, pair->name, pair->value}) != 1) {
            return static_cast<short>(DbError(__FILE__, __LINE__));
        }
    }
    m_errorNo = kOk;
    return 1;
    });
}

// Removes the listed pairs from a control. Unlike adding, it requires an array and refuses the
// reserved control.
short ZRFMgrDB::DeleteNameValuePairs(const ZRFMgrNameValuePairInfo* info) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    const int32_t bad = pairRecordError(info, true);
    if (bad != kOk) {
        m_errorNo = bad;
        return 0;
    }
    const std::string control = nameText(info->parseName);
    if (control == "NONE") {
        m_errorNo = kReservedId;
        return 0;
    }
    const uint32_t id = GetParseControlId(control.c_str());
    if (id == 0) {
        // An error number set by the lookup is kept; an id of 0 without one is reported as
        // kReservedId.
        if (m_errorNo == kOk) m_errorNo = kReservedId;
        return 0;
    }
    if (m_permissionSkip == 0 && !permitUpdate(ZRHierParseControl, id)) return 0;
    for (const NameValuePair* pair = info->nameValuePairs; pair->name != nullptr; ++pair) {
        // Name and value must both match, so a pair with the same name and another value stays. A
        // listed pair that does not change exactly one row ends the call with 0.
        if (!oneRowChanged(run("DELETE FROM ZRF_NAME_VAL WHERE INPUT_CNTL_ID = ? AND NAME_VALUE_TYPE = ? "
                               "AND F_NAME = ? AND F_VALUE = ?",
                               {id, kPairType, pair->name, pair->value}))) {
            return 0;
        }
    }
    m_errorNo = kOk;
    return 1;
    });
}

// The id is fetched first because both the rights check and the removal of the pairs need it, and
// it can no longer be found by name once the control's row is gone.
short ZRFMgrDB::DeleteParseControl(const char* name) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (name == nullptr || name[0] == '\0') {
        m_errorNo = kBadRecord;
        return 0;
    }
    const uint32_t id = GetParseControlId(name);
    if (id == 0) {
        m_errorNo = kNotFound;
        return 0;
    }
    if (deletePermissionsComponent(ZRHierParseControl, static_cast<int>(id)) < 1) {
        m_errorNo = deniedRight(kNoDeleteRight);
        return 0;
    }
    // The condition on the id keeps the reserved control from being deleted.
    if (run("DELETE FROM ZRF_INPUT_CNTL WHERE CNTL_NAME = ? AND INPUT_CNTL_ID <> 0", {name}) != 1) {
        return static_cast<short>(DbError(__FILE__, __LINE__));
    }
    // The pairs go with the control whatever its data type, so none is left without one.
    if (run("DELETE FROM ZRF_NAME_VAL WHERE INPUT_CNTL_ID = ? AND NAME_VALUE_TYPE = ?", {id, kPairType}) < 0) {
        return static_cast<short>(DbError(__FILE__, __LINE__));
    }
    m_errorNo = kOk;
    return 1;
    });
}

// Replaces the control by deleting it and creating it again under the same id, so whatever refers
// to it by that id still does.
short ZRFMgrDB::UpdateParseControl(const char* name, const ZRFMgrParseControlInfo* control) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (name == nullptr || name[0] == '\0') {
        m_errorNo = kBadRecord;
        return 0;
    }
    // A record the create would refuse is refused before the old control goes.
    const int32_t bad = checkRecord(control);
    if (bad != kOk) {
        m_errorNo = bad;
        return 0;
    }
    // Gives 0 when the control cannot be updated; the error number is then already set.
    const uint32_t id = updatableId(ZRHierParseControl, &ZRFMgrDB::GetParseControlId, name);
    if (id == 0) return 0;
    // Checked before the delete, because a name held by another control would otherwise surface
    // only when the new row is inserted.
    if (renameTaken(name, control->parseName, [this](const char* n) { return GetParseControlId(n); }))
        return refuse(m_errorNo, kDbError);
    // Set for the nested delete only and cleared before its result is tested, so a failed delete
    // cannot leave it on and the create below runs with it at 0.
    m_permissionSkip = 1;
    const short deleted = DeleteParseControl(name);
    m_permissionSkip = 0;
    if (!deleted) return 0;
    // The delete has removed the old pairs, so the control ends up with just the pairs in this
    // record, and with none if its array is null.
    return CreateParseControl(control, id);
    });
}
