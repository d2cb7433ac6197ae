/*
 * Moves parse controls between the database, the export record and a printed listing, and compares
 * a record with its stored control. ZRFInputControlRecord does the field work: Write puts out one
 * layout, Parse reads that and older ones by record version, Compare logs differing fields, and
 * List prints what applies to the field type. ZRFMgrInputControl ties this to the database, with
 * the current control in m_info and the stored one in m_database. Their name-value pairs are plain
 * pointers into arrays owned by other members, which must outlive their use. ParseFields merely
 * notes an unknown data type; ResolveRenamed turns it into a failure, so it has to run before
 * Create or Update.
 */
#include "zrfmgrinputcontrol.h"

#include <pvx26tools/zrqelf.h>
#include <xrformats/zrfmgr.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "records/zrfmgrliteral.h"
#include "records/zrfmgruserdeftype.h"
#include "zrfexportfile.h"
#include "zrfmessages.h"
#include "zrfmgrie.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

namespace {

constexpr int32_t kUnknownType = -4233;
constexpr int32_t kRenamedLiteralUnread = -4240;
// Two codes for one outcome: Check logs this one as the message and sets kDiffers as the status.
constexpr int32_t kCheckDiffers = -4500;
constexpr int32_t kDiffers = -4006;

// Without explicit limits the whole 32-bit range is accepted. Callers that narrow the value
// afterwards pass the limits of the target type.
bool DecodeNumber(char** cursor, const char* separator, int& value, int64_t minimum = INT32_MIN,
                  int64_t maximum = INT32_MAX) {
    return ZRFDecodeNumberField(cursor, separator, value, minimum, maximum) == 0;
}

// A 16-bit field of the packed record, written bytewise.
bool DecodeShort(char** cursor, const char* separator, void* field) {
    int value = 0;
    // The range is checked before the cast, so 40000 is refused instead of turning into -25536.
    if (!DecodeNumber(cursor, separator, value, kZRFInt16Min, kZRFInt16Max)) return false;
    const int16_t stored = static_cast<int16_t>(value);
    // The field comes as an untyped pointer, so the caller must pass a member of exactly two
    // bytes; a wider one would be filled in part.
    std::memcpy(field, &stored, sizeof stored);
    return true;
}

// Keeps a length taken from the record within the tag buffer before it is used as a byte count: -1
// becomes 0, and a length above kZRFRecordValueMax becomes that maximum.
int TagBytes(const ZRFMgrParseControlInfo& info) {
    const int length = info.tagLength;
    return std::clamp(length, 0, kZRFRecordValueMax);
}

// The texts of a pair; a null text is empty.
const char* Text(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

// ---- pair list ----

void ZRFPairList::Add(const char* name, const char* value) {
    // Growing the vector can move its elements, so a pointer obtained from End is good only until
    // the next Add.
    m_pairs.emplace_back();
    m_pairs.back().Set(name, value);
}

// Closes the list with a null pair, the end mark PairCount looks for, and returns a pointer the
// list still owns. Call it once, after the last Add: a pair added later would stand behind the end
// mark and not be counted. An empty list gives null, not a lone end mark.
NameValuePair* ZRFPairList::End() {
    if (m_pairs.empty()) return nullptr;
    m_pairs.emplace_back();
    m_pairs.back().MakeNull();
    return m_pairs.data();
}

// ---- record ----

int ZRFInputControlRecord::PairCount(const NameValuePair* pairs) {
    // A null array counts as 0. Any other array must end with a pair whose name is null, or the
    // loop runs past it.
    int count = 0;
    while (pairs != nullptr && pairs[count].name != nullptr) ++count;
    return count;
}

// The order of the fields is the format: it must match what Parse reads for versions from 520 on,
// so a field added here needs a matching step and version test there. The data type goes out by
// name, since the caller has looked it up from the id. Returns 1 when everything was written,
// otherwise 0.
int ZRFInputControlRecord::Write(const ZRFMgrParseControlInfo& info, const char* dataTypeName, std::ostream& out) {
    if (!ZREncodeQELF(out, info.parseName, ",")) return 0;
    // An eight-bit integer would be streamed as a character; the cast writes the value 1 as the
    // digit 1.
    out << static_cast<unsigned>(info.optionalInd) << "," << info.fieldType << ",";
    if (!ZREncodeQELF(out, dataTypeName, ",")) return 0;
    out << info.baseDataType << ",";
    if (!ZREncodeQELF(out, info.dataAttr, ",")) return 0;
    out << info.dataTermination << ",";
    if (!ZREncodeQELF(out, info.regExpLiteralName, ",")) return 0;
    if (!ZREncodeQELF(out, info.dataDelimiter, ",")) return 0;
    out << info.dataLength << "," << info.dataLengthUnit << "," << info.tagType << "," << info.tagTermination << ","
        << info.tagLength << "," << info.tagLengthUnit << ",";
    if (!ZREncodeQELF(out, info.tagLiteralName, ",")) return 0;
    // The tag is written by byte count. TagBytes may be 0, and the count is then raised to 1, so
    // the encoder gets one byte for a control without a tag.
    if (!ZREncodeQELF(out, info.tagValue, std::max(1, TagBytes(info)), ",")) return 0;
    if (!ZREncodeQELF(out, info.tagDelimiter, ",")) return 0;
    out << info.lengthType << "," << info.lengthTermination << "," << info.lengthLength << ","
        << info.lengthLengthUnit << ",";
    if (!ZREncodeQELF(out, info.lengthDelimiter, ",")) return 0;
    out << info.decimalLocation << "," << info.yearCutoff << ",";
    if (!ZREncodeQELF(out, info.validationParamName, "!")) return 0;
    const NameValuePair* pairs = info.nameValuePairs;
    int written = 0;
    while (pairs != nullptr && pairs[written].name != nullptr && pairs[written].value != nullptr) ++written;
    out << PairCount(pairs) << "!";
    for (int i = 0; i < written; ++i) {
        if (!ZREncodeQELF(out, pairs[i].name, ",")) return 0;
        if (!ZREncodeQELF(out, pairs[i].value, "!")) return 0;
    }
    // The numbers above are streamed without a test; a failed stream keeps its state, so one look
    // at the end covers them.
    return out.good() ? 1 : 0;
}

// Returns 0, or -4004 at the first field that cannot be read, with info then partly filled. A
// field missing from an older version must be skipped, not read, or every later field would take
// its neighbour's text. On success info.nameValuePairs points into pairs, so pairs must live as
// long as info is used and must not be changed meanwhile.
int ZRFInputControlRecord::Parse(const char* name, char** cursor, int recordVersion, ZRFMgrParseControlInfo& info,
                                 char* dataTypeName, ZRFPairList& pairs) {
    ZRFClearRecord(info);
    pairs.Clear();
    ZRFCopyName(info.parseName, sizeof info.parseName, name);
    const int v = recordVersion;
    const bool old = v < 40;
    int number = 0;
    if (old) {
        // Before version 40 the indicator is a text field, whose first character ZRFOldIndicator
        // translates; later records hold a number.
        char byte[kZRFRecordNameMax + 1];
        if (ZRFDecodeNameField(cursor, ",", true, byte) != 0) return -4004;
        info.optionalInd = ZRFOldIndicator(byte[0]);
    } else {
        if (!DecodeNumber(cursor, ",", number, 0, kZRFUInt8Max)) return -4004;
        info.optionalInd = static_cast<uint8_t>(number);
    }
    if (!DecodeShort(cursor, ",", &info.fieldType)) return -4004;
    if (ZRFDecodeNameField(cursor, ",", old, dataTypeName) != 0) return -4004;
    if (old) {
        char mapped[ZRFMGR_NAME_SIZE] = {};
        ZRFMapOldDataTypeName(dataTypeName, mapped);
        // The mapped name replaces the one read, so the caller sees the same kind of name for old
        // and new records. The caller's buffer must hold kZRFRecordNameMax + 1 bytes.
        ZRFCopyName(dataTypeName, kZRFRecordNameMax + 1, mapped);
    }
    if (!old) {
        // Base type and attribute are present from version 40 on; for older records both keep
        // their cleared values.
        if (!DecodeShort(cursor, ",", &info.baseDataType)) return -4004;
        if (ZRFDecodeNameField(cursor, ",", false, info.dataAttr) != 0) return -4004;
    }
    if (!DecodeShort(cursor, ",", &info.dataTermination)) return -4004;
    // The limit is exclusive: a record of version 500 has no such field, one of 501 has.
    if (v > 500 && ZRFDecodeNameField(cursor, ",", false, info.regExpLiteralName) != 0) return -4004;
    if (ZRFDecodeNameField(cursor, ",", old, info.dataDelimiter) != 0) return -4004;
    if (!DecodeNumber(cursor, ",", number)) return -4004;
    info.dataLength = number;
    // Records before 520 carry no unit and keep this 1; from 520 on the next step overwrites it.
    // The tag and length units below work the same way.
    info.dataLengthUnit = 1;
    if (v >= 520 && !DecodeShort(cursor, ",", &info.dataLengthUnit)) return -4004;
    if (!DecodeShort(cursor, ",", &info.tagType) || !DecodeShort(cursor, ",", &info.tagTermination)) return -4004;
    // Read into a local first, so that a length outside the tag buffer does not reach info, where
    // it later serves as a byte count.
    int16_t tagLength = 0;
    if (!DecodeShort(cursor, ",", &tagLength)) return -4004;
    // The tag length counts the bytes of the tag value, which holds 128.
    if (tagLength < 0 || tagLength > kZRFRecordValueMax) return -4004;
    info.tagLength = tagLength;
    info.tagLengthUnit = 1;
    if (v >= 520 && !DecodeShort(cursor, ",", &info.tagLengthUnit)) return -4004;
    if (v > 400 && ZRFDecodeNameField(cursor, ",", false, info.tagLiteralName) != 0) return -4004;
    int decoded = 0;
    if (ZRDecodeQELF(cursor, ",", info.tagValue, &decoded, false) == nullptr) return -4004;
    // In old records a single blank stands for no tag. It must be cleared before the length is
    // derived below, or the control would end up with a one-byte tag.
    if (old && decoded == 1 && info.tagValue[0] == ' ') std::memset(info.tagValue, 0, sizeof info.tagValue);
    // A length of 0 is worked out from the value, as the position of its first zero byte: "AB"
    // gives 2, an empty value stays 0, and a value filling the whole buffer gives the buffer size.
    if (info.tagLength == 0)
        info.tagLength = static_cast<int32_t>(std::find(info.tagValue, info.tagValue + sizeof info.tagValue, 0) -
                                              info.tagValue);
    if (ZRFDecodeNameField(cursor, ",", old, info.tagDelimiter) != 0) return -4004;
    if (!DecodeShort(cursor, ",", &info.lengthType) || !DecodeShort(cursor, ",", &info.lengthTermination)) return -4004;
    if (!DecodeNumber(cursor, ",", number)) return -4004;
    info.lengthLength = number;
    info.lengthLengthUnit = 1;
    if (v >= 520 && !DecodeShort(cursor, ",", &info.lengthLengthUnit)) return -4004;
    if (ZRFDecodeNameField(cursor, ",", old, info.lengthDelimiter) != 0) return -4004;
    // The limits are those of the unsigned 16-bit field, so the cast below cannot change the
    // value.
    if (!DecodeNumber(cursor, ",", number, 0, kZRFUInt16Max)) return -4004;
    info.decimalLocation = static_cast<uint16_t>(number);
    // Old records have no year cutoff and keep this value; later ones replace it with the one they
    // carry.
    info.yearCutoff = 101;
    if (!old) {
        if (!DecodeShort(cursor, ",", &info.yearCutoff)) return -4004;
        info.yearCutoffSet = info.yearCutoff == 0 ? 1 : 0;
    }
    if (ZRFDecodeNameField(cursor, "!", old, info.validationParamName) != 0) return -4004;
    int count = 0;
    if (!DecodeNumber(cursor, "!", count)) return -4004;
    if (count > 0) {
        // Every pair takes at least its two separators: a count the record cannot hold is refused
        // before anything is allocated for it.
        const size_t left = *cursor != nullptr ? std::strlen(*cursor) : 0;
        // Three pairs need at least six characters. With five left, 5 / 2 is 2, so a count of 3 is
        // refused.
        if (static_cast<size_t>(count) > left / 2) return -4004;
        char pairName[kZRFRecordNameMax + 1];
        char pairValue[kZRFRecordNameMax + 1];
        for (int i = 0; i < count; ++i) {
            if (ZRFDecodeNameField(cursor, ",", old, pairName) != 0) return -4004;
            if (ZRFDecodeNameField(cursor, "!", old, pairValue) != 0) return -4004;
            pairs.Add(pairName, pairValue);
        }
        // Taken after the last Add, since adding can move the array. Without pairs the pointer is
        // left as it was cleared.
        info.nameValuePairs = pairs.End();
    }
    if (v < 402 && info.fieldType == 6) {
        // Older records kept the literal of a literal field in the tag.
        std::memcpy(info.regExpLiteralName, info.tagLiteralName, sizeof info.regExpLiteralName);
        // The literal has been moved, so the tag fields are emptied; otherwise the control would
        // describe a tag as well.
        std::memset(info.tagLiteralName, 0, sizeof info.tagLiteralName);
        std::memset(info.tagValue, 0, sizeof info.tagValue);
        info.tagLength = 0;
    }
    return 0;
}

// Returns the number of differing comparisons, 0 when the two agree. The differences left in the
// log from an earlier control are cleared first, so those found here stand alone.
int ZRFInputControlRecord::Compare(ZRFResultLog& log, const ZRFMgrParseControlInfo& db,
                                   const ZRFMgrParseControlInfo& file) {
    log.ClearDifferences();
    int differences = 0;
    // The result of the comparison is tested against 0 and not added up, so a difference counts as
    // one whatever its size.
    auto number = [&](const char* label, int a, int b) {
        if (log.CompareInt(label, a, b) != 0) ++differences;
    };
    auto text = [&](const char* label, const char* a, const char* b) {
        if (log.CompareString(label, a, b) != 0) ++differences;
    };
    text("parseName", db.parseName, file.parseName);
    number("optionalInd", db.optionalInd, file.optionalInd);
    number("fieldType", db.fieldType, file.fieldType);
    number("dataType", db.dataType, file.dataType);
    number("dataTermination", db.dataTermination, file.dataTermination);
    number("dataLength", db.dataLength, file.dataLength);
    number("dataLengthUnit", db.dataLengthUnit, file.dataLengthUnit);
    number("tagType", db.tagType, file.tagType);
    number("tagTermination", db.tagTermination, file.tagTermination);
    number("tagLength", db.tagLength, file.tagLength);
    number("tagLengthUnit", db.tagLengthUnit, file.tagLengthUnit);
    // Records up to version 400 have no tag literal, and those up to 500 may lack the other one,
    // so an empty name in the file is not counted as a difference.
    if (file.tagLiteralName[0] != '\0') text("tagLiteralName", db.tagLiteralName, file.tagLiteralName);
    if (file.regExpLiteralName[0] != '\0')
        text("RegExp/Default_LiteralName", db.regExpLiteralName, file.regExpLiteralName);
    number("lengthType", db.lengthType, file.lengthType);
    number("lengthTermination", db.lengthTermination, file.lengthTermination);
    number("lengthLength", static_cast<int>(db.lengthLength), static_cast<int>(file.lengthLength));
    number("lengthLengthUnit", db.lengthLengthUnit, file.lengthLengthUnit);
    number("decimalLocation", db.decimalLocation, file.decimalLocation);
    // The stored length sets how many bytes are compared, and a stored control without a tag skips
    // the step. If the lengths differ, that was already counted above.
    if (db.tagLength != 0 && log.CompareBytes("tagValue", db.tagValue, file.tagValue, TagBytes(db)) != 0)
        ++differences;
    text("dataDelimiter", db.dataDelimiter, file.dataDelimiter);
    text("tagDelimiter", db.tagDelimiter, file.tagDelimiter);
    text("lengthDelimiter", db.lengthDelimiter, file.lengthDelimiter);
    text("validationParamName", db.validationParamName, file.validationParamName);
    const int dbCount = PairCount(db.nameValuePairs);
    const int fileCount = PairCount(file.nameValuePairs);
    // A missing pair counts here and again below: one stored pair against two in the file gives a
    // count difference, plus a line for the extra name and for its value unless they are empty.
    number("name-value pair count", dbCount, fileCount);
    // A position one list lacks compares against empty text, so every differing pair has its line.
    for (int i = 0; i < std::max(dbCount, fileCount); ++i) {
        // The shorter list yields null beyond its end, which keeps the index inside both arrays.
        const NameValuePair* a = i < dbCount ? &db.nameValuePairs[i] : nullptr;
        const NameValuePair* b = i < fileCount ? &file.nameValuePairs[i] : nullptr;
        char label[40];
        std::snprintf(label, sizeof label, "pair #%d name", i);
        text(label, a != nullptr ? Text(a->name) : "", b != nullptr ? Text(b->name) : "");
        std::snprintf(label, sizeof label, "pair #%d value", i);
        text(label, a != nullptr ? Text(a->value) : "", b != nullptr ? Text(b->value) : "");
    }
    return differences;
}

namespace {

// The types for which PrintLength and PrintTag stop after the type line. The two ranges leave out
// 17 and 18, so those still get their termination printed.
bool TextType(int type) {
    return (type >= 9 && type <= 16) || (type >= 19 && type <= 30);
}

// Termination 1 prints the delimiter, 2 and 5 the length with its unit, and 4 both. Other values,
// such as 3, get the termination line alone.
void PrintTermination(std::ostream& out, int termination, const char* delimiter, int length, int unit) {
    ZRFPrintTermination("Termination", termination, out, 2);
    if (termination == 1 || termination == 4) ZRFPrintField("Delimiter", delimiter, out, 2);
    if (termination == 2 || termination == 4 || termination == 5) {
        ZRFPrintIntField("Length", length, out, 2);
        ZRFPrintIntField("LengthUnit", unit, out, 2);
    }
}

void PrintDataTermination(const ZRFMgrParseControlInfo& info, std::ostream& out) {
    PrintTermination(out, info.dataTermination, info.dataDelimiter, info.dataLength, info.dataLengthUnit);
}

// For a text type the termination, delimiter and length are left out of the listing, even when the
// record has values in them.
void PrintLength(const ZRFMgrParseControlInfo& info, std::ostream& out) {
    ZRFPrintDataType("Length Type", info.lengthType, out, 1);
    if (TextType(info.lengthType)) return;
    PrintTermination(out, info.lengthTermination, info.lengthDelimiter, static_cast<int>(info.lengthLength),
                     info.lengthLengthUnit);
}

// Does not use PrintTermination, because a tag also has a literal and a value to show between the
// delimiter and the length.
void PrintTag(const ZRFMgrParseControlInfo& info, std::ostream& out) {
    ZRFPrintDataType("Tag Type", info.tagType, out, 1);
    if (TextType(info.tagType)) return;
    const int termination = info.tagTermination;
    ZRFPrintTermination("Termination", termination, out, 2);
    const int bytes = TagBytes(info);
    // With termination 1 the value is printed whenever the tag has bytes, literal or not; with 4
    // it is printed together with a named literal. Other terminations show neither.
    if (termination == 1) {
        if (!ZRFIsNone(info.tagDelimiter)) ZRFPrintField("Delimiter", info.tagDelimiter, out, 2);
        if (!ZRFIsNone(info.tagLiteralName)) ZRFPrintField("Literal", info.tagLiteralName, out, 2);
        if (bytes != 0) ZRFPrintQuotedField("Literal Value", info.tagValue, bytes, out, 2, kZRFRecordValueMax);
    } else if (termination == 4) {
        if (!ZRFIsNone(info.tagDelimiter)) ZRFPrintField("Delimiter", info.tagDelimiter, out, 2);
        if (!ZRFIsNone(info.tagLiteralName)) {
            ZRFPrintField("Literal", info.tagLiteralName, out, 2);
            ZRFPrintQuotedField("Value", info.tagValue, bytes, out, 2, kZRFRecordValueMax);
        }
    }
    if (termination == 2 || termination == 4 || termination == 5) {
        ZRFPrintIntField("Length", info.tagLength, out, 2);
        ZRFPrintIntField("LengthUnit", info.tagLengthUnit, out, 2);
    }
}

void PrintPairs(const ZRFMgrParseControlInfo& info, std::ostream& out) {
    const int count = ZRFInputControlRecord::PairCount(info.nameValuePairs);
    for (int i = 0; i < count; ++i) {
        char key[40];
        // Pairs are numbered from 1 here but from 0 in Compare, so "Name/Value Pair 1" is "pair
        // #0" in the differences.
        std::snprintf(key, sizeof key, "Name/Value Pair %d", i + 1);
        ZRFPrintField(key, Text(info.nameValuePairs[i].name), out, 1);
        ZRFPrintField("Value", Text(info.nameValuePairs[i].value), out, 2);
    }
}

}  // namespace

// The field type chooses which parts are printed, so the listing leaves out stored values that
// have no part in that type. A field type without a case of its own gets the pairs.
void ZRFInputControlRecord::List(const ZRFMgrParseControlInfo& info, std::ostream& out) {
    ZRFPrintBoolField("Optional", info.optionalInd, out, 1);
    ZRFPrintInputFieldType("Control Type", info.fieldType, out, 1);
    // Type 6 prints a literal in its own case below, so its data type is not shown.
    if (info.fieldType != 6) ZRFPrintDataType("Data Type", info.dataType, out, 1);
    const int dataType = info.dataType;
    switch (info.fieldType) {
        case 1:
            // For field type 1 the data type decides in turn. The ranges do not cover every
            // number: 17, for instance, matches none of them and falls to the last branch, which
            // prints the termination.
            if (dataType >= 5 && dataType <= 8) {
                ZRFPrintIntField("Decimal Location", info.decimalLocation, out, 2);
                PrintDataTermination(info, out);
            } else if ((dataType >= 9 && dataType <= 16) || (dataType >= 19 && dataType <= 26)) {
                PrintPairs(info, out);
            } else if (dataType >= 27 && dataType <= 29) {
                ZRFPrintDataType("Base Type", info.baseDataType, out, 2);
                PrintPairs(info, out);
            } else if (dataType == 30) {
                ZRFPrintField("Format", info.dataAttr, out, 2);
                ZRFPrintIntField("Year Cutoff", info.yearCutoff, out, 2);
                ZRFPrintDataType("Base Type", info.baseDataType, out, 2);
                PrintPairs(info, out);
            } else {
                PrintDataTermination(info, out);
            }
            break;
        case 2:
            PrintDataTermination(info, out);
            PrintTag(info, out);
            break;
        // Both types have a length and a tag, printed in that order.
        case 3:
        case 7:
            PrintLength(info, out);
            PrintTag(info, out);
            break;
        case 4:
            PrintLength(info, out);
            break;
        case 5:
            ZRFPrintIntField("Decimal Location", info.decimalLocation, out, 2);
            PrintDataTermination(info, out);
            break;
        case 6:
            // The literal of these field types is kept in the validation literal's place.
            ZRFPrintField("Literal", info.regExpLiteralName, out, 2);
            PrintDataTermination(info, out);
            break;
        case 8:
            ZRFPrintField("Regular Exp", info.regExpLiteralName, out, 2);
            PrintDataTermination(info, out);
            break;
        default:
            PrintPairs(info, out);
            break;
    }
}

// ---- handler ----

ZRFMgrInputControl::ZRFMgrInputControl(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                                       ZRFResultLog* resultLog, const int& recordVersion)
    : ZRFRecordHandler(session, fmgr, inventory, resultLog, recordVersion, REC_PARSE_CONTROL) {
    // Neither record has been read yet; clearing them gives the later methods defined values,
    // including the pair pointers.
    ZRFClearRecord(m_info);
    ZRFClearRecord(m_database);
}

// Takes over the pair array that the database call attached to info, also when nothing was found,
// so it is released in either case. The call is made while the arguments are evaluated, so info is
// already filled on entry. info keeps the same pointer without owning it, and the owner must not
// be reset while info is in use.
short ZRFMgrInputControl::Read(short found, ZRFMgrParseControlInfo& info, DbPairs& owner) {
    owner.reset(info.nameValuePairs);
    return found != 0 ? 1 : 0;
}

short ZRFMgrInputControl::ReadByName(const char* name) {
    // The name is copied first because it may point into m_info, which is cleared before the
    // lookup.
    char wanted[ZRFMGR_NAME_SIZE];
    ZRFCopyName(wanted, sizeof wanted, name);
    // From here until the clear, m_info still points at the released pairs, so nothing may use it
    // between the two steps.
    m_infoPairs.reset();
    ZRFClearRecord(m_info);
    return Read(m_fmgr->GetParseControl(wanted, &m_info), m_info, m_infoPairs);
}

short ZRFMgrInputControl::ReadFirst() {
    m_infoPairs.reset();
    ZRFClearRecord(m_info);
    return Read(m_fmgr->GetFirstParseControl(&m_info), m_info, m_infoPairs);
}

short ZRFMgrInputControl::ReadNext() {
    m_infoPairs.reset();
    // The previous control's name is gone after this, so the place in the walk is kept by m_fmgr.
    ZRFClearRecord(m_info);
    return Read(m_fmgr->GetNextParseControl(&m_info), m_info, m_infoPairs);
}

int ZRFMgrInputControl::ReadDetails() {
    // The record names its data type, which another database knows by name only.
    std::memset(m_typeName, 0, sizeof m_typeName);
    // A nonzero result means the name was found. Without it the record could not be written, so a
    // failed lookup is logged and ends this control.
    if (m_fmgr->GetDataTypeName(m_info.dataType, m_typeName, static_cast<int>(sizeof m_typeName))) return 1;
    Fail(kUnknownType, true, __LINE__);
    m_log->LogResult(m_item.type, m_item.name, nullptr);
    return 0;
}

int ZRFMgrInputControl::ExportDependencies(std::ostream* out) {
    // Type ids above 1000 are exported as user-defined types, ahead of the control that uses them;
    // an id of 1000 or less needs no record of its own.
    if (m_info.dataType > 1000) {
        ZRFMgrUserDefType type(m_session, m_fmgr, m_inventory, m_log, 40);
        if (!type.IsValid() || type.ExportByDataTypeId(m_info.dataType, out) != 1) return 0;
    }
    ZRFMgrLiteral literal(m_session, m_fmgr, m_inventory, m_log, m_recordVersion);
    if (!literal.IsValid()) return 0;
    // These fields name literals that the control depends on. A field that ZRFIsNone accepts names
    // nothing and is skipped; the first literal that fails stops the export.
    for (const char* name : {m_info.dataDelimiter, m_info.tagDelimiter, m_info.lengthDelimiter,
                             m_info.tagLiteralName, m_info.regExpLiteralName}) {
        if (ZRFIsNone(name)) continue;
        if (literal.Export(name, out) != 1) return 0;
    }
    return 1;
}

// "NONE" and "None" count as done without touching the cursor or the database. Other spellings,
// and a null name, go on to the base class.
int ZRFMgrInputControl::Import(const char* name, char** cursor) {
    if (!m_valid) return 0;
    if (name != nullptr && (std::strcmp(name, "NONE") == 0 || std::strcmp(name, "None") == 0)) return 1;
    return ZRFRecordHandler::Import(name, cursor);
}

// Returns 1 when the record agrees with the database and also when it differs: a difference shows
// in the log status, not in the result. 0 is returned for a record that cannot be parsed.
int ZRFMgrInputControl::Check(const char* name, char** cursor) {
    if (!m_valid) return 0;
    ZRFCopyName(m_item.name, sizeof m_item.name, name);
    m_log->ResetStatus();
    if (cursor == nullptr || *cursor == nullptr || ParseFields(name != nullptr ? name : "", cursor) != 1) {
        // ParseFields reports its own failure, but it did not run when there is no text, so that
        // case is reported here.
        if (cursor == nullptr || *cursor == nullptr) ParseFailed(__LINE__);
        m_log->LogResult(m_item.type, m_item.name, nullptr);
        return 0;
    }
    if (ReadDatabaseCopy() != 1) return ZRFRecordHandler::CheckCopyUnread();
    m_log->NoteCompared();
    m_log->ClearDifferences();
    if (CompareWithDatabase() == 0) return 1;
    LogCode(kCheckDiffers, __LINE__);
    m_log->SetStatus(kDiffers, 0);
    m_log->LogDifferences(m_item);
    return 1;
}

// Fills m_info, the type name and the pairs from the record. The pairs now belong to
// m_parsedPairs, so the array of an earlier database read is released first.
int ZRFMgrInputControl::ParseFields(const char* name, char** cursor) {
    m_typeUnknown = false;
    m_typeError = 0;
    m_infoPairs.reset();
    if (ZRFInputControlRecord::Parse(name, cursor, m_recordVersion, m_info, m_typeName, m_parsedPairs) != 0)
        return ParseFailed(__LINE__);
    short id = 0;
    if (ZRFResolveDataTypeName(m_fmgr, m_typeName, &id) != 1) {
        // An unknown type does not fail the parse; the flag leaves the decision to ResolveRenamed.
        // The database error is kept at once, because a later call could replace it.
        m_typeUnknown = true;
        m_typeError = DbError();
    }
    m_info.dataType = id;
    return 1;
}

int ZRFMgrInputControl::ResolveRenamed() {
    if (m_typeUnknown) {
        // A control must not silently read its field as another type.
        LogCode(kUnknownType, __LINE__);
        m_log->SetStatus(kUnknownType, m_typeError);
        return 0;
    }
    ZRFRenamedList* renamed = g_fmgrIe.GetRenamedList();
    if (renamed == nullptr || renamed->Count() == 0) return 1;
    // The name points into m_info, so a new name can be written straight into the control; the
    // notice is the message printed for that field.
    struct Reference {
        char* name;
        uint32_t notice;
    };
    const Reference references[] = {{m_info.dataDelimiter, 1504},
                                    {m_info.tagDelimiter, 1505},
                                    {m_info.lengthDelimiter, 1506},
                                    {m_info.tagLiteralName, 1507}};
    for (const Reference& reference : references) {
        // As with format groups, the old name and type fill both halves of the search key.
        ZRFInventoryItem original;
        ZRFCopyName(original.name, sizeof original.name, reference.name);
        original.type = REC_LITERAL;
        ZRFRenamedComp* entry = renamed->Search(ZRFRenamedComp(original, original));
        if (entry == nullptr) continue;
        const char* newName = entry->GetRenamed().name;
        ZRFWriteMessage(std::cout, reference.notice, reference.name, newName);
        std::cout << "\n\n" << std::flush;
        // The address, not the text, tells which field this is, since a delimiter may have the
        // same name. The control holds a copy of the tag literal's value, so that copy and its
        // length must be fetched again under the new name; the delimiter fields hold a name alone.
        if (reference.name == m_info.tagLiteralName) {
            ZRFMgrLiteralInfo literal;
            ZRFClearRecord(literal);
            ZRFCopyName(literal.literalName, sizeof literal.literalName, newName);
            if (!m_fmgr->GetLiteral(ZRGetByName, &literal)) {
                LogCode(kRenamedLiteralUnread, __LINE__);
                m_log->SetStatus(kRenamedLiteralUnread, 0);
                return 0;
            }
            // The length is held to the tag buffer, so a literal of 200 bytes gives 128 here.
            // Clearing the buffer first removes the rest of a longer old value.
            const int length = std::min<int>(literal.literalLength, kZRFRecordValueMax);
            std::memset(m_info.tagValue, 0, sizeof m_info.tagValue);
            std::memcpy(m_info.tagValue, literal.literalValue, static_cast<size_t>(length));
            m_info.tagLength = length;
        }
        // Comes last, because the message above still needs the old name. The referenced fields
        // must have room for ZRFMGR_NAME_SIZE bytes.
        ZRFCopyName(reference.name, ZRFMGR_NAME_SIZE, newName);
    }
    return 1;
}

int ZRFMgrInputControl::CheckFailedReferences() {
    // The lookup uses the type as well as the name, and for records before version 40 the type is
    // REC_DELIMITER.
    const int type = m_recordVersion >= 40 ? REC_LITERAL : REC_DELIMITER;
    for (const char* name : {m_info.dataDelimiter, m_info.tagDelimiter, m_info.lengthDelimiter,
                             m_info.tagLiteralName}) {
        ZRFInventoryItem item;
        ZRFCopyName(item.name, sizeof item.name, name);
        item.type = type;
        // A name found in the inventory, at index 0 or above, fails this control.
        if (m_inventory->Find(item) >= 0) return Fail(-4009, false, __LINE__);
    }
    return 1;
}

void ZRFMgrInputControl::Dump() {
    m_log->DumpParseControl(m_info);
}

// m_info must already hold the data type id that ParseFields resolved, as the record itself
// supplies just the name.
short ZRFMgrInputControl::Create() {
    return m_fmgr->CreateParseControl(&m_info, 0) ? 1 : 0;
}

// Uses its own record and pair owner, so the parsed control and its pairs survive for the
// comparison. The name comes from m_info, so after Rename the lookup goes to the new name.
short ZRFMgrInputControl::ReadDatabaseCopy() {
    char wanted[ZRFMGR_NAME_SIZE];
    ZRFCopyName(wanted, sizeof wanted, m_info.parseName);
    m_databasePairs.reset();
    ZRFClearRecord(m_database);
    return Read(m_fmgr->GetParseControl(wanted, &m_database), m_database, m_databasePairs);
}

// The key and the new content both come from m_info, so the control keeps its name.
short ZRFMgrInputControl::Update() {
    return m_fmgr->UpdateParseControl(m_info.parseName, &m_info) ? 1 : 0;
}

void ZRFMgrInputControl::Rename(const char* newName) {
    ZRFCopyName(m_info.parseName, sizeof m_info.parseName, newName);
}
