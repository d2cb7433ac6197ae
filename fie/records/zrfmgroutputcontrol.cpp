/*
 * Reads an output control record whole, tries to create it in the database and, when the create is
 * refused, compares it with the stored control of that name. ParseRecord fills m_info and then the
 * two lists, and Import and List work from these members, so a parse comes first. The counts, not
 * the array sizes, say how many list entries are valid, as the arrays live on from one record to
 * the next. The decoding helpers only return 0 or -4004; ParseRecord sets the status, and Import
 * and List write the result to the log. Check reads no record at all.
 */
#include "zrfmgroutputcontrol.h"

#include <pvx26tools/zrqelf.h>
#include <xrformats/zrfmgr.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "records/zrfinlineliteral.h"
#include "zrfcomponenttype.h"
#include "zrfexportfile.h"
#include "zrfmessages.h"
#include "zrfmgrie.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

namespace {

constexpr const char* kSource = "zrfmgroutputcontrol";
// The error number with which a database read simply runs out of rows; ReadStoredLists accepts it
// beside 0 as a normal end.
constexpr int32_t kNoRows = -2605;
constexpr int32_t kFailedReference = -4009;
constexpr int32_t kStoredUnreadable = -4210;
constexpr int32_t kMathAppendFailed = -4225;
constexpr int32_t kLookupAppendFailed = -4226;
constexpr int32_t kStoredMathUnreadable = -4278;
constexpr int32_t kStoredLookupsUnreadable = -4279;
constexpr uint32_t kNotChecked = 2001;
constexpr int kExpressionMax = 255;
// Taken as the capacity of both value fields of a lookup entry when decoding, comparing and
// printing, so it must not exceed the size of either field.
constexpr int kLookupValueMax = 16;

bool Is(const char* text, const char* value) {
    return std::strcmp(text, value) == 0;
}

// A number into a packed field of the given width.
template <class Field>
int DecodeNumber(char** cursor, const char* separator, void* field) {
    int value = 0;
    // The limits of Field bound the number, so the cast below loses nothing: for uint8_t the range
    // is 0 to 255, and for int16_t it is -32768 to 32767.
    if (ZRFDecodeNumberField(cursor, separator, value, std::numeric_limits<Field>::min(),
                             std::numeric_limits<Field>::max()) != 0)
        return -4004;
    const Field stored = static_cast<Field>(value);
    // The target lies in a packed record and may be unaligned, so it is passed as void* and filled
    // by bytes, not through a typed pointer.
    std::memcpy(field, &stored, sizeof stored);
    return 0;
}

// Text held as decimal triplets, at most `max` bytes; out holds max + 1.
int DecodeTriplets(char** cursor, const char* separator, char* out, int max) {
    out[0] = '\0';
    const char* text = ZRDecodeQELF(cursor, separator);
    if (text == nullptr) return -4004;
    const size_t length = std::strlen(text);
    // Three digits make one character. With max 1, a text of three digits gives 3 / 3 = 1 and
    // passes, while six digits give 2 and are refused before anything is decoded.
    if (length / 3 > static_cast<size_t>(max)) return -4004;
    return ZRFDecodeDecimalTriplets(out, max, text, static_cast<int>(length)) < 0 ? -4004 : 0;
}

// A byte field and its stated length (at most capacity bytes).
int DecodeBytes(char** cursor, unsigned char* value, int capacity, const char* lengthSeparator, void* length) {
    // Reads two fields in a row: the bytes, which end at a comma, and then their length, which
    // ends at lengthSeparator. The length must lie between 0 and capacity, so later code can use
    // it as a bound for the bytes.
    int count = 0;
    if (ZRDecodeQELF(cursor, ",", value, capacity, &count, false) == nullptr) return -4004;
    int stated = 0;
    if (ZRFDecodeNumberField(cursor, lengthSeparator, stated, 0, capacity) != 0)
        return -4004;
    const uint16_t stored = static_cast<uint16_t>(stated);
    std::memcpy(length, &stored, sizeof stored);
    return 0;
}

// The field types that use no data type.
bool UsesNoDataType(int fieldType) {
    // ParseMain skips the name lookup for these types, so whatever type name such a record holds
    // cannot make it fail.
    return fieldType == 4 || fieldType == 5 || fieldType == 8 || fieldType == 13 || fieldType == 14;
}

// The text is built in a local buffer and returned as a string of its own, so a caller may use
// c_str() within the same expression. A label over 79 characters would be cut.
std::string Numbered(const char* format, int i) {
    char label[80];
    std::snprintf(label, sizeof label, format, i);
    return label;
}

}  // namespace

ZRFMgrOutputControl::ZRFMgrOutputControl(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                                         ZRFResultLog* resultLog, const int& recordVersion)
    : ZRFMgrControl(inventory, resultLog), m_session(session), m_fmgr(fmgr), m_recordVersion(recordVersion) {
    // The version is copied here, so a later change of the caller's variable does not reach this
    // handler. Every public operation tests m_valid first and returns 0 without touching the
    // session or the log when a pointer is null or the version is not 40, 31 or 32.
    m_item.Clear();
    m_item.type = REC_OUTPUT_CONTROL;
    ZRFClearRecord(m_info);
    ZRFClearRecord(m_database);
    m_valid = session != nullptr && fmgr != nullptr && inventory != nullptr && resultLog != nullptr &&
                      (recordVersion == 40 || recordVersion == 31 || recordVersion == 32)
                  ? 1
                  : 0;
}

// Always returns 0, so that a caller can set the status and leave in one statement. With
// withDbError the formatter manager's error number is read at this moment, so Fail has to follow
// the failed call before another database call is made.
int ZRFMgrOutputControl::Fail(int32_t code, bool withDbError, int line) {
    ZRFLog(code, ZRFStatusIndex(code), kSource, line);
    m_log->SetStatus(code, withDbError ? m_fmgr->GetErrorNo() : 0);
    return 0;
}

// Dumps the parsed record, not the stored copy. The two counts go along because the arrays may
// still hold entries of an earlier record beyond them.
void ZRFMgrOutputControl::Dump() {
    m_log->DumpOutputControl(m_info, m_mathCount, m_math, m_lookupCount, m_lookups);
}

// Decodes the main fields strictly in file order, since the cursor only moves forward, and
// afterwards brings them to the form in which they are created and compared. It returns 0, -4004
// for a bad field, or ZRF_UNKNOWN_DATA_TYPE when resolve is set and the type name is not found.
int ZRFMgrOutputControl::ParseMain(const char* name, char** cursor, bool resolve) {
    ZRFMgrOutputControlInfo& r = m_info;
    ZRFClearRecord(r);
    ZRFCopyName(r.controlName, sizeof r.controlName, name);
    // Versions 31 and 32 share one older form. It differs in how the two indicators are held and
    // in the corrections made to types, operation and length further down.
    const bool old = m_recordVersion != 40;
    for (uint8_t* indicator : {&r.optionalInd, &r.tagBeforeLengthInd}) {
        if (old) {
            // An older record holds the indicator as one character in triplet form, which
            // ZRFOldIndicator turns into the number that a 4.0 record holds directly.
            char byte[2] = {};
            if (DecodeTriplets(cursor, ",", byte, 1) != 0) return -4004;
            *indicator = ZRFOldIndicator(byte[0]);
        } else if (DecodeNumber<uint8_t>(cursor, ",", indicator) != 0) {
            return -4004;
        }
    }
    if (DecodeNumber<int16_t>(cursor, ",", &r.fieldType) != 0) return -4004;
    // The record carries the data type's name and not its id, so the name is kept aside until all
    // main fields are read.
    char typeName[kZRFRecordNameMax + 1];
    if (DecodeTriplets(cursor, ",", typeName, kZRFRecordNameMax) != 0) return -4004;
    if (DecodeNumber<int16_t>(cursor, ",", &r.dataLength) != 0 || DecodeNumber<int16_t>(cursor, ",", &r.tagType) != 0 ||
        DecodeTriplets(cursor, ",", r.tagValue, kZRFRecordNameMax) != 0 ||
        DecodeNumber<int16_t>(cursor, ",", &r.lengthType) != 0 ||
        DecodeBytes(cursor, r.defaultValue, static_cast<int>(sizeof r.defaultValue), ",", &r.defaultLength) != 0 ||
        DecodeNumber<int16_t>(cursor, ",", &r.operationType) != 0)
        return -4004;
    for (char* text : {r.exitRoutine, r.nullAction, r.prefix, r.suffix, r.pad})
        if (DecodeTriplets(cursor, ",", text, kZRFRecordNameMax) != 0) return -4004;
    // The substring length ends with an exclamation mark instead of a comma, as it is the last
    // main field. The cursor then stands on the count of math expressions, where ParseLists
    // begins.
    if (DecodeNumber<uint16_t>(cursor, ",", &r.substring_start) != 0 || DecodeNumber<uint16_t>(cursor, "!", &r.substring_length) != 0)
        return -4004;

    // The data type by the database's name for it; field types that use none keep 0.
    const int16_t fieldType = r.fieldType;
    if (!UsesNoDataType(fieldType)) {
        char mapped[kZRFRecordNameMax + 1] = {};
        // The name goes through the mapping for every record version before it is looked up, and
        // the buffer is terminated by force afterwards.
        ZRFMapOldDataTypeName(typeName, mapped);
        mapped[kZRFRecordNameMax] = '\0';
        short id = 0;
        if (!ZRFResolveDataTypeName(m_fmgr, mapped, &id)) {
            // All main fields are consumed by now, so ParseRecord can still read the lists and
            // test the record's end. The corrections below are not made in this case.
            if (resolve) return ZRF_UNKNOWN_DATA_TYPE;
            id = 0;
        }
        const int16_t dataType = id;
        std::memcpy(&r.dataType, &dataType, sizeof dataType);
    }
    // A single blank stands for an empty tag. This has to come before the test for an empty tag
    // below: an older record of field type 2 with the tag " " becomes type 1.
    if (Is(r.tagValue, " ")) r.tagValue[0] = '\0';
    int16_t correctedType = r.fieldType;
    if (old) {
        if (correctedType == 2 && r.tagValue[0] == '\0') correctedType = 1;
        int16_t operation = r.operationType;
        if (correctedType == 9) operation = 8;
        // For field type 3 in an older record the default value's length is the data length. With
        // a default length of 5 and a data length of 0, the data length becomes 5; the operation
        // is set to 0 in any case.
        if (correctedType == 3) {
            operation = 0;
            const uint16_t defaultLength = r.defaultLength;
            const int16_t dataLength = r.dataLength;
            if (defaultLength != static_cast<uint16_t>(dataLength)) {
                const int16_t corrected = static_cast<int16_t>(defaultLength);
                std::memcpy(&r.dataLength, &corrected, sizeof corrected);
            }
        }
        std::memcpy(&r.operationType, &operation, sizeof operation);
    }
    std::memcpy(&r.fieldType, &correctedType, sizeof correctedType);
    if (Is(r.exitRoutine, " ")) r.exitRoutine[0] = '\0';
    // Compare matches texts exactly, so the different spellings of "none" are brought to one form
    // here. Otherwise a blank prefix in the file and a stored "NONE" would count as a difference.
    if (r.nullAction[0] == '\0' || Is(r.nullAction, " ") || Is(r.nullAction, "NONE"))
        ZRFCopyName(r.nullAction, sizeof r.nullAction, "Not Applicable");
    if (Is(r.prefix, " ")) ZRFCopyName(r.prefix, sizeof r.prefix, "NONE");
    if (Is(r.suffix, " ")) ZRFCopyName(r.suffix, sizeof r.suffix, "NONE");
    // Read again here because the correction for type 3 may have changed it. A pad of "NONE" or a
    // blank is dropped only when the data length is 0; with a length of 10, a blank pad stays a
    // blank.
    const int16_t dataLength = r.dataLength;
    if ((Is(r.pad, "NONE") || Is(r.pad, " ")) && dataLength == 0) r.pad[0] = '\0';
    return 0;
}

// Reads the math expressions and then the lookup entries, each list as a count followed by that
// many entries, with every count and entry ended by an exclamation mark. One bad entry fails the
// whole record.
int ZRFMgrOutputControl::ParseLists(char** cursor) {
    m_mathCount = 0;
    m_lookupCount = 0;
    int count = 0;
    if (ZRFDecodeNumberField(cursor, "!", count) != 0) return -4004;
    for (int i = 0; i < count; ++i) {
        ZRFMgrMathExpressionInfo& m = m_math.At(m_mathCount);
        // An array that is still no longer than the index after At could not grow. This is turned
        // into bad_alloc, which Import and List catch, and it must be tested before the entry is
        // written to.
        if (m_math.Count() <= m_mathCount) throw std::bad_alloc();
        // The slot may hold an entry of an earlier record or one just dropped for its empty
        // expression, so it is cleared before each use.
        ZRFClearRecord(m);
        // The start of the raw field is kept because ZRFRepeatsName takes it together with the
        // decoded name. An entry must repeat the name of the control it belongs to.
        const char* const start = *cursor;
        if (DecodeTriplets(cursor, ",", m.outputControlName, kZRFRecordNameMax) != 0 ||
            !ZRFRepeatsName(start, m.outputControlName, m_info.controlName, "control") ||
            DecodeNumber<uint16_t>(cursor, ",", &m.decimal_precision) != 0 || DecodeNumber<uint16_t>(cursor, ",", &m.rounding_mode) != 0 ||
            DecodeTriplets(cursor, "!", m.expression, kExpressionMax) != 0)
            return -4004;
        // An empty expression is dropped; the next entry takes its place.
        if (m.expression[0] != '\0') ++m_mathCount;
    }
    if (ZRFDecodeNumberField(cursor, "!", count) != 0) return -4004;
    for (int i = 0; i < count; ++i) {
        ZRFMgrLookupEntryInfo& l = m_lookups.At(m_lookupCount);
        if (m_lookups.Count() <= m_lookupCount) throw std::bad_alloc();
        ZRFClearRecord(l);
        const char* const start = *cursor;
        if (DecodeTriplets(cursor, ",", l.controlName, kZRFRecordNameMax) != 0 ||
            !ZRFRepeatsName(start, l.controlName, m_info.controlName, "control") ||
            DecodeBytes(cursor, l.inputValue, kLookupValueMax, ",", &l.inputValueLen) != 0 ||
            DecodeBytes(cursor, l.outputValue, kLookupValueMax, ",", &l.outputValueLen) != 0 ||
            DecodeNumber<int16_t>(cursor, "!", &l.outputValueType) != 0)
            return -4004;
        ++m_lookupCount;
    }
    return 0;
}

// Returns 1 for a good record, 0 for one that cannot be read and -1 for one that was read whole
// but names an unknown data type. Import tells the last two apart, because only a record read
// whole is worth dumping.
int ZRFMgrOutputControl::ParseRecord(const char* name, char** cursor, bool resolve) {
    m_log->ResetStatus();
    // The counts are reset before the main fields too, so that a failure there does not leave the
    // entries of the previous record counted.
    m_mathCount = 0;
    m_lookupCount = 0;
    if (cursor == nullptr || *cursor == nullptr) return Fail(ZRF_READ_FAILED, false, __LINE__);
    const int main = ParseMain(name, cursor, resolve);
    // ParseLists runs even when the data type is unknown, so a malformed list is reported as a
    // read failure first. Anything left over after the last entry fails the record as well.
    if (main == -4004 || ParseLists(cursor) != 0 || !ZRFRecordEnds(*cursor))
        return Fail(ZRF_READ_FAILED, false, __LINE__);
    if (main == ZRF_UNKNOWN_DATA_TYPE) {
        // ParseLists does not call the formatter manager, so the error number is still the one
        // from the type lookup.
        Fail(ZRF_UNKNOWN_DATA_TYPE, true, __LINE__);
        return -1;
    }
    return 1;
}

int ZRFMgrOutputControl::CheckFailedReferences() {
    if (m_inventory == nullptr || m_inventory->Count() == 0) return 0;
    ZRFInventoryItem key;
    // Prefix, suffix and pad name literals in a 4.0 file but delimiters in the older ones, so the
    // same name is looked for under a different type.
    key.type = m_recordVersion == 40 ? REC_LITERAL : REC_DELIMITER;
    for (const char* name : {m_info.prefix, m_info.suffix, m_info.pad}) {
        ZRFCopyName(key.name, sizeof key.name, name);
        if (m_inventory->Find(key) >= 0) return kFailedReference;
    }
    return 0;
}

// Fills the stored lists for Compare. When the record has no entries nothing is read and both
// stored counts stay 0, so the counts then compare equal.
int ZRFMgrOutputControl::ReadStoredLists() {
    m_dbMathCount = 0;
    m_dbLookupCount = 0;
    if (m_mathCount == 0 && m_lookupCount == 0) return 1;
    ZRFMgrMathExpressionInfo m;
    ZRFClearRecord(m);
    if (m_fmgr->GetFirstMathExpression(m_info.controlName, &m) == 1) {
        do {
            ZRFMgrMathExpressionInfo& slot = m_dbMath.At(m_dbMathCount);
            if (m_dbMath.Count() <= m_dbMathCount) throw std::bad_alloc();
            // The entry is copied into the array because m is cleared and filled again by the next
            // read.
            slot = m;
            ++m_dbMathCount;
            ZRFClearRecord(m);
        } while (m_fmgr->GetNextMathExpression(&m) == 1);
        // The loop ends both at the last row and on an error, and only the error number tells
        // which. Going on after an error would compare against an incomplete list.
        const int error = m_fmgr->GetErrorNo();
        if (error != 0 && error != kNoRows) return Fail(kStoredMathUnreadable, true, __LINE__);
    }
    ZRFMgrLookupEntryInfo l;
    ZRFClearRecord(l);
    if (m_fmgr->GetFirstLookupEntry(m_info.controlName, &l) == 1) {
        do {
            ZRFMgrLookupEntryInfo& slot = m_dbLookups.At(m_dbLookupCount);
            if (m_dbLookups.Count() <= m_dbLookupCount) throw std::bad_alloc();
            slot = l;
            ++m_dbLookupCount;
            ZRFClearRecord(l);
        } while (m_fmgr->GetNextLookupEntry(&l) == 1);
        const int error = m_fmgr->GetErrorNo();
        if (error != 0 && error != kNoRows) return Fail(kStoredLookupsUnreadable, true, __LINE__);
    }
    return 1;
}

// Returns the number of differing fields and leaves their descriptions in the log, where Import's
// LogDifferences picks them up. The stored copy and the stored lists must have been read before.
int ZRFMgrOutputControl::Compare() {
    ZRFResultLog& log = *m_log;
    log.ClearDifferences();
    int differences = 0;
    // Packed fields by value.
    auto number = [&](const std::string& label, int dbValue, int fileValue) {
        if (log.CompareInt(label.c_str(), dbValue, fileValue) != 0) ++differences;
    };
    auto text = [&](const std::string& label, const char* dbValue, const char* fileValue) {
        if (log.CompareString(label.c_str(), dbValue, fileValue) != 0) ++differences;
    };
    auto bytes = [&](const char* label, const void* dbValue, const void* fileValue, int length, int capacity) {
        // The length is forced into the range 0 to capacity, because a stored length may be larger
        // than the field: 300 with a capacity of 16 compares 16 bytes.
        const int bounded = std::min(std::max(length, 0), capacity);
        if (log.CompareBytes(label, dbValue, fileValue, bounded) != 0) ++differences;
    };
    const ZRFMgrOutputControlInfo& d = m_database;
    const ZRFMgrOutputControlInfo& f = m_info;
    text("controlName", d.controlName, f.controlName);
    number("optionalInd", d.optionalInd, f.optionalInd);
    number("tagBeforeLengthInd", d.tagBeforeLengthInd, f.tagBeforeLengthInd);
    number("fieldType", d.fieldType, f.fieldType);
    number("dataType", d.dataType, f.dataType);
    number("dataLength", d.dataLength, f.dataLength);
    number("tagType", d.tagType, f.tagType);
    text("tagValue", d.tagValue, f.tagValue);
    number("lengthType", d.lengthType, f.lengthType);
    number("defaultLength", d.defaultLength, f.defaultLength);
    number("operationType", d.operationType, f.operationType);
    number("substring_start", d.substring_start, f.substring_start);
    number("substring_length", d.substring_length, f.substring_length);
    // Only the bytes that the file's length covers are compared. A differing length has already
    // been counted above.
    if (f.defaultLength != 0)
        bytes("defaultValue", d.defaultValue, f.defaultValue, f.defaultLength, static_cast<int>(sizeof f.defaultValue));
    text("nullAction", d.nullAction, f.nullAction);
    text("prefix", d.prefix, f.prefix);
    text("suffix", d.suffix, f.suffix);
    text("pad", d.pad, f.pad);
    text("exitRoutine", d.exitRoutine, f.exitRoutine);

    number("math exp. segment count", m_dbMathCount, m_mathCount);
    // Stands in for stored entries that do not exist. With three expressions in the file and two
    // stored, the third is compared with this cleared one. Surplus stored entries show only in the
    // count.
    ZRFMgrMathExpressionInfo none;
    ZRFClearRecord(none);
    for (int i = 1; i <= m_mathCount; ++i) {
        const ZRFMgrMathExpressionInfo& fm = m_math.At(i - 1);
        const ZRFMgrMathExpressionInfo& dm = i <= m_dbMathCount ? m_dbMath.At(i - 1) : none;
        text(Numbered("math segment #%d outputControlName", i), dm.outputControlName, fm.outputControlName);
        number(Numbered("math segment #%d decimal_precision", i), dm.decimal_precision, fm.decimal_precision);
        number(Numbered("math segment #%d rounding_mode", i), dm.rounding_mode, fm.rounding_mode);
        text(Numbered("math segment #%d expression", i), dm.expression, fm.expression);
    }
    number("lookup entry count", m_dbLookupCount, m_lookupCount);
    ZRFMgrLookupEntryInfo noEntry;
    ZRFClearRecord(noEntry);
    for (int i = 1; i <= m_lookupCount; ++i) {
        const ZRFMgrLookupEntryInfo& fl = m_lookups.At(i - 1);
        const ZRFMgrLookupEntryInfo& dl = i <= m_dbLookupCount ? m_dbLookups.At(i - 1) : noEntry;
        text(Numbered("lookup entry #%d controlName", i), dl.controlName, fl.controlName);
        number(Numbered("lookup entry #%d inputValueLen", i), dl.inputValueLen, fl.inputValueLen);
        number(Numbered("lookup entry #%d outputValueLen", i), dl.outputValueLen, fl.outputValueLen);
        if (fl.inputValueLen != 0) bytes("inputValue", dl.inputValue, fl.inputValue, dl.inputValueLen, kLookupValueMax);
        if (fl.outputValueLen != 0)
            bytes("outputValue", dl.outputValue, fl.outputValue, dl.outputValueLen, kLookupValueMax);
    }
    return differences;
}

// Creates first and compares only when the create is refused. A refused create may just mean that
// the control already exists, and an identical stored control counts as success.
int ZRFMgrOutputControl::Import(const char* name, char** cursor) {
    if (!m_valid) return 0;
    // The depth on entry lets the bad_alloc handler undo only what was begun here. Memory can run
    // out while parsing, before a transaction is open, and the loop then rolls back nothing.
    const int depth = g_transactionDepth;
    try {
        m_log->ResetStatus();
        ZRFCopyName(m_item.name, sizeof m_item.name, name);
        if (Is(m_item.name, "NONE") || Is(m_item.name, "None")) return 1;
        const int parsed = ParseRecord(m_item.name, cursor, true);
        if (parsed != 1) {
            m_log->LogResult(REC_OUTPUT_CONTROL, m_item.name, nullptr);
            if (parsed < 0) Dump();
            return 0;
        }
        if (CheckFailedReferences() != 0) {
            Fail(kFailedReference, false, __LINE__);
            m_log->LogResult(REC_OUTPUT_CONTROL, m_item.name, nullptr);
            Dump();
            return 0;
        }
        if (ZRFBeginTransaction(m_session) != 1) return 0;
        // The control has to exist before its entries, which are appended to it by name. The
        // appends run in the list's order and stop at the first failure, and all of it shares one
        // transaction, so no control is left with part of its entries.
        if (m_fmgr->CreateOutputControl(&m_info, 0) == 1) {
            int32_t failed = 0;
            for (int i = 0; failed == 0 && i < m_mathCount; ++i)
                if (m_fmgr->AppendMathExpression(m_info.controlName, &m_math.At(i)) != 1) failed = kMathAppendFailed;
            for (int i = 0; failed == 0 && i < m_lookupCount; ++i)
                if (m_fmgr->AppendOutputLookupEntry(m_info.controlName, &m_lookups.At(i)) != 1)
                    failed = kLookupAppendFailed;
            if (failed == 0) return ZRFCommitTransaction(m_session);
            // Fail reads the error number of the failed append, so it stands before the rollback.
            Fail(failed, true, __LINE__);
            ZRFRollbackTransaction(m_session);
            m_log->LogResult(REC_OUTPUT_CONTROL, m_item.name, nullptr);
            Dump();
            return 0;
        }
        // The refused create is rolled back before the stored control is read, so the comparison
        // runs outside the transaction.
        ZRFRollbackTransaction(m_session);
        ZRFClearRecord(m_database);
        if (m_fmgr->GetOutputControl(m_info.controlName, &m_database) != 1) {
            Fail(kStoredUnreadable, true, __LINE__);
            m_log->LogResult(REC_OUTPUT_CONTROL, m_item.name, nullptr);
            Dump();
            return 0;
        }
        if (ReadStoredLists() != 1) {
            m_log->LogResult(REC_OUTPUT_CONTROL, m_item.name, nullptr);
            Dump();
            return 0;
        }
        if (Compare() == 0) return 1;
        // Nothing of a legacy record overwrites, keeps or renames: the difference fails the record.
        Fail(ZRF_DIFFERS, false, __LINE__);
        m_log->LogDifferences(m_item);
        return 0;
    } catch (const std::bad_alloc&) {
        while (g_transactionDepth > depth) ZRFRollbackTransaction(m_session);
        Fail(ZRF_NO_MEMORY_LIST, false, __LINE__);
        m_log->LogResult(REC_OUTPUT_CONTROL, m_item.name, nullptr);
        return 0;
    }
}

int ZRFMgrOutputControl::List(const char* name, char** cursor) {
    if (!m_valid) return 0;
    try {
        ZRFCopyName(m_item.name, sizeof m_item.name, name);
        // Listing passes resolve as false, so a record can be printed even where the database does
        // not know its data type; the id is then 0.
        if (ParseRecord(m_item.name, cursor, false) != 1) {
            m_log->LogResult(REC_OUTPUT_CONTROL, m_item.name, nullptr);
            return 0;
        }
    } catch (const std::bad_alloc&) {
        Fail(ZRF_NO_MEMORY_LIST, false, __LINE__);
        m_log->LogResult(REC_OUTPUT_CONTROL, m_item.name, nullptr);
        return 0;
    }
    const ZRFMgrOutputControlInfo& r = m_info;
    std::ostream& out = m_log->GetStream();
    ZRFPrintHeading("Output Control", out, 0);
    ZRFPrintLabel(r.controlName, out, 0);
    const int fieldType = r.fieldType;
    ZRFPrintBoolField("Optional", r.optionalInd, out, 1);
    ZRFPrintOutputFieldType("Control Type", fieldType, out, 1);
    // Type 14 is not excluded here, though it uses no data type, because its data value is printed
    // inside this block.
    if (fieldType != 4 && fieldType != 5 && fieldType != 8 && fieldType != 13) {
        ZRFPrintDataType("Data Type", r.dataType, out, 1);
        ZRFPrintIntField("Data Length", r.dataLength, out, 1);
        if (fieldType == 3 || fieldType == 14)
            ZRFPrintQuotedField("Data Value", r.defaultValue, r.defaultLength, out, 1,
                                static_cast<int>(sizeof r.defaultValue));
        if (r.lengthType != 0) ZRFPrintDataType("Length Type", r.lengthType, out, 1);
        if (fieldType == 2) {
            ZRFPrintBoolField("Tag before Length", r.tagBeforeLengthInd, out, 1);
            ZRFPrintDataType("Tag Type", r.tagType, out, 1);
            ZRFPrintField("Tag Value", r.tagValue, out, 1);
        }
        if (fieldType == 6) {
            ZRFPrintOperationType("Operation Type", r.operationType, out, 1);
            ZRFPrintField("Null Action", r.nullAction, out, 1);
            if (r.substring_length != 0) {
                ZRFPrintIntField("Substring Start", r.substring_start, out, 1);
                ZRFPrintIntField("Substring Length", r.substring_length, out, 1);
            }
            ZRFPrintField("Prefix", r.prefix, out, 1);
            ZRFPrintField("Suffix", r.suffix, out, 1);
            ZRFPrintField("Pad", r.pad, out, 1);
            ZRFPrintField("User Exit Routine", r.exitRoutine, out, 1);
        }
    }
    for (int i = 0; i < m_mathCount; ++i) {
        const ZRFMgrMathExpressionInfo& m = m_math.At(i);
        ZRFPrintField(Numbered("Math Expression %d", i + 1).c_str(), "", out, 1);
        ZRFPrintField("Output Control Name", m.outputControlName, out, 2);
        ZRFPrintIntField("Decimal Precision", m.decimal_precision, out, 2);
        // A rounding mode of 0 is printed as "Up" and any other value as "Down".
        ZRFPrintField("Rounding Mode", m.rounding_mode == 0 ? "Up" : "Down", out, 2);
        ZRFPrintField("Expression", m.expression, out, 2);
    }
    for (int i = 0; i < m_lookupCount; ++i) {
        const ZRFMgrLookupEntryInfo& l = m_lookups.At(i);
        ZRFPrintField(Numbered("Lookup Entry %d", i + 1).c_str(), "", out, 1);
        ZRFPrintField("Control Name", l.controlName, out, 2);
        ZRFPrintIntField("Input Value Length", l.inputValueLen, out, 2);
        if (l.inputValueLen != 0) ZRFPrintQuotedField("Input Value", l.inputValue, l.inputValueLen, out, 2, kLookupValueMax);
        ZRFPrintIntField("Output Value Length", l.outputValueLen, out, 2);
        if (l.outputValueLen != 0)
            ZRFPrintQuotedField("Output Value", l.outputValue, l.outputValueLen, out, 2, kLookupValueMax);
    }
    out.flush();
    return 1;
}

// Gives the record no verdict: the return value 1 means only that the notice was written.
int ZRFMgrOutputControl::Check(const char* name, char** /*cursor*/) {
    if (!m_valid) return 0;
    m_log->ResetStatus();
    ZRFCopyName(m_item.name, sizeof m_item.name, name);
    m_log->ClearDifferences();
    // The component and its status in the log; nothing was compared, so nothing is said to differ.
    m_log->LogResult(REC_OUTPUT_CONTROL, m_item.name, nullptr);
    m_log->WriteBracketed(ZRFMessageText(kNotChecked, m_item.name).c_str(), 0);
    return 1;
}
