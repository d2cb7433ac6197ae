/*
 * Cuts one field out of a flat message and turns its bytes into text or a typed value on request.
 * Extract resolves a cut plan per control and encoding, tries the planned cut first, and otherwise
 * cuts tag, length and data by the record's field type before the value is checked. The resulting
 * tag and data point into the message, so its buffer must outlive their use. Text, tag text and
 * data object are made later, on first request, with bits in `made` recording what exists. Reuse
 * prepares the same object for another field and keeps its buffers.
 */
#include "infield.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include "fmtctrl.h"
#include "pvx26tools/zrerror.h"
#include "pvx26tools/zrrulesdata.h"
#include "shortcopy.h"
#include "utik21/usermessage.h"
#include "xdo16/zrdodata.h"
#include "zrdebugger.h"
#include "zrdump.h"
#include "zrengineframe.h"
#include "zrfcustomdatetimedecorator.h"
#include "zrfdatatypes.h"

using QORV::UTIK::I18NEncoding;
using QORV::UTIK::I18NEncodingContext;
using QORV::UTIK::I18NLocaleContext;
using QORV::XDO::ZRDOData;

namespace {

const char* const kSource = "infield";
// Used where data is null, so that copies and converters get a real address even when there are no
// bytes.
const char kEmpty[1] = {'\0'};

// The leading decimal number of a text: blanks, an optional sign, then the digits up to the first
// non-digit (none gives 0). False when the value does not fit, or for a minus sign when unsigned.
bool LeadingNumber(const char* text, const char* last, bool isSigned, uint64_t& magnitude, bool& negative) {
    const char* p = text;
    while (p < last && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    negative = false;
    if (p < last && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        // An unsigned type takes no minus sign at all, so even "-0" is refused there, while "+5"
        // passes.
        if (negative && !isSigned) return false;
        ++p;
    }
    const char* digits = p;
    while (p < last && *p >= '0' && *p <= '9') ++p;
    magnitude = 0;
    // A text without leading digits is a success with value 0: "abc" and a lone "+" both give 0.
    if (p == digits) return true;
    // from_chars reports a value beyond 18446744073709551615 as out of range, which covers the
    // unsigned types; the narrower signed limits are checked next.
    const auto parsed = std::from_chars(digits, p, magnitude);
    if (parsed.ec != std::errc()) return false;
    // The negative side reaches one further: a magnitude of 9223372036854775808 is accepted after
    // a minus sign and refused without one, where 9223372036854775807 is the largest.
    if (isSigned && magnitude > (negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX})) return false;
    return true;
}

// 2 or 4 for the fixed-size binary integer types, else 0.
int32_t FixedBinarySize(int32_t dataType) {
    // Types 17 and 18 lie between the two numbered groups and are not listed, so they get 0 and
    // are cut by their termination like text.
    switch (dataType) {
        case 9:
        case 10:
        case 13:
        case 14:
        case 19:
        case 20:
        case 23:
        case 24:
            return 2;
        case 11:
        case 12:
        case 15:
        case 16:
        case 21:
        case 22:
        case 25:
        case 26:
            return 4;
        default:
            return 0;
    }
}

// A null pointer or an end at or before the position counts as no bytes left. The result is capped
// at 2147483647, so a larger buffer does not wrap to a negative count.
int32_t Remaining(const char* position, const char* end) {
    if (position == nullptr || end == nullptr || end <= position) return 0;
    ptrdiff_t n = end - position;
    return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// A record literal, at most 127 bytes whatever its stored length claims.
int32_t RecordLength(int32_t length) {
    // A stored length of -5 becomes 0 and one of 200 becomes 127, which keeps reads of the
    // record's literals within their slot.
    if (length < 0) return 0;
    return length > InputFieldControl::SLOT_CAPACITY ? InputFieldControl::SLOT_CAPACITY : length;
}

}  // namespace

InField::InField(InputFieldControl* fieldControl, const I18NEncodingContext* encodingIn,
                 const I18NLocaleContext* localeIn)
    : localeContext(localeIn), encodingContext(encodingIn), control(fieldControl) {
    if (encodingIn != nullptr) encoding = I18NEncoding(encodingIn);
}

// Frees the buffers and texts this object owns. The control and the type object in the plan are
// used but not deleted here.
InField::~InField() {
    handle.view = nullptr;
    FreeText();
    delete[] textBuffer;
    delete[] tagBuffer;
    delete dataObject;
    delete[] ownName;
    delete[] ownValue;
    delete[] ownTag;
}

void InField::Reuse(InputFieldControl* fieldControl, const I18NEncodingContext* encodingIn,
                    const I18NLocaleContext* localeIn) {
    ResetExtraction();
    // The plan holds for the same control in the same encoding; otherwise the next cut resolves it.
    if (fieldControl != control || encodingIn != plan.encoding) plan.encoding = nullptr;
    // These comparisons need the old control, so they come before the assignment below. For a new
    // control the text plan is reset at once: a text request before the next cut would otherwise
    // convert by the previous field's type.
    if (fieldControl != control) {
        idKnown = false;
        plan.text = CutPlan::CONVERTED;
    }
    control = fieldControl;
    treeIndex = -1;
    encodingContext = encodingIn;
    localeContext = localeIn;
    if (encodingIn != nullptr) UseEncoding(encodingIn);
}

// Contexts are interned: the same pointer is the same encoding, and nothing needs rebuilding.
void InField::UseEncoding(const I18NEncodingContext* context) {
    if (&encoding.GetEncodingContext() != context) encoding = I18NEncoding(context);
}

namespace {

// Copies length bytes into a kept buffer, NUL-terminated, growing it only when they do not fit;
// false without memory (the buffer then stays as it was).
// Grows a kept buffer (its bytes are not kept) so that it holds at least size bytes; false without
// memory (the buffer then stays as it was).
bool GrowKept(char*& buffer, size_t& capacity, size_t size) {
    if (capacity >= size) return true;
    // A first request for 10 bytes allocates 64, so short texts do not cause one allocation after
    // another; a request for 100 allocates exactly 100.
    size_t grownCapacity = size < 64 ? 64 : size;
    char* grown = new (std::nothrow) char[grownCapacity];
    if (grown == nullptr) return false;
    // The old buffer is deleted only after the new one exists, which is what leaves it intact when
    // memory runs out. Pointers into the old buffer are invalid from here on.
    delete[] buffer;
    buffer = grown;
    capacity = grownCapacity;
    return true;
}

// EBCDIC bytes as ASCII, eight in a row per turn: the loop's own steps cost as much as a byte's
// translation. to may be from (each byte is read before it is written).
void FromEbcdic(char* to, const unsigned char* from, size_t n) {
    const ZRFByte* const table = g_ebcdicToAscii;
    size_t i = 0;
    // With 19 bytes this loop takes two turns of eight and the loop after it translates the
    // remaining three.
    for (; i + 8 <= n; i += 8) {
#pragma GCC unroll 8
        for (size_t k = 0; k < 8; ++k) to[i + k] = static_cast<char>(table[from[i + k]]);
    }
    for (; i < n; ++i) to[i] = static_cast<char>(table[from[i]]);
}

bool CopyIntoKept(char*& buffer, size_t& capacity, const char* bytes, size_t length) {
    // One byte more than the text is requested, for the closing NUL. The source must not lie in
    // the same buffer, because growing deletes the old bytes before they are copied.
    if (!GrowKept(buffer, capacity, length + 1)) return false;
    CopyShort(buffer, bytes, length);
    buffer[length] = '\0';
    return true;
}

}  // namespace

bool InField::StoreText(const char* bytes, size_t length) {
    if (!CopyIntoKept(textBuffer, textCapacity, bytes, length)) return false;
    // Marks the text as good but not as made: ConvertOtherToText sets TEXT_MADE before it calls
    // this, so a failed copy leaves an attempt on record without a text.
    made |= TEXT_OK;
    textLength = static_cast<int32_t>(length);
    return true;
}

bool InField::StoreTagText(const char* bytes, size_t length) {
    if (!CopyIntoKept(tagBuffer, tagCapacity, bytes, length)) return false;
    // Growing can move the buffer, so the pointer is taken again after each copy.
    tagText = tagBuffer;
    tagTextLength = static_cast<int32_t>(length);
    return true;
}

void InField::DropDataObject() {
    // The object stays for the next message's value, as the text buffers do.
    made &= static_cast<uint16_t>(~HAS_OBJECT);
}

void InField::ResetExtraction() {
    // Clears the result of the previous cut. ok starts at 1 and the cutting steps only ever lower
    // it, so one failure anywhere marks the whole field. The tag and data pointers become null so
    // that a failed cut leaves no address in an earlier message.
    FreeText();
    ok = 1;
    errorCode = 0;
    tag = nullptr;
    tagLength = 0;
    data = nullptr;
    dataLength = 0;
    start = nullptr;
    consumed = 0;
    offset = 0;
}

bool InField::CountsCharacters(int32_t units, int32_t dataType) const {
    // Decides whether a length is counted in characters. Unit code 1, EBCDIC data and encodings
    // with one byte per character are counted in bytes, which avoids walking the text.
    return units != 1 && dataType != ZRF_DT_EBCDIC && encoding.GetMaxBytesPerChar() > 1;
}

void InField::ReportMessage(int32_t code, const char* shown, const char* bytes, int32_t length) {
    errorCode = code;
    // Text in `shown` takes precedence; otherwise the raw bytes go through DumpEscapedText, so
    // that a delimiter of control characters can appear in a message.
    std::string escaped = shown ? std::string(shown) : DumpEscapedText(bytes, length);
    const char* name = GetFieldName();
    switch (code) {
        // The message for -5 takes the field name alone, while the others take the text first and
        // then the name. A new code has to match one of these two argument lists.
        case -5:
            ReportEngineMessage(code, {name}, kSource, __LINE__);
            break;
        default:
            ReportEngineMessage(code, {escaped, name}, kSource, __LINE__);
            break;
    }
}

// Turns a count of bytes or characters into a number of bytes, or -1 when the data is too short.
// In UTF-8 a count of 2 at the start of "éa" gives 3 bytes. charactersRanOut tells a text that
// ended early from a byte count that was simply too large.
int32_t InField::FixedCount(const char* position, const char* end, int32_t count, bool byCharacters,
                            bool& charactersRanOut) const {
    charactersRanOut = false;
    if (count < 0) return -1;
    int32_t remaining = Remaining(position, end);
    if (!byCharacters) return count > remaining ? -1 : count;
    if (count == 0) return 0;
    size_t byteStart = 0, byteLength = 0, found = 0;
    if (!encoding.Substring(position, static_cast<size_t>(remaining), 0, static_cast<size_t>(count),
                            byteStart, byteLength, &found)) {
        charactersRanOut = true;
        return -1;
    }
    // The part must begin at the position itself and stay inside the remaining bytes; any other
    // answer from the encoding counts as a failure.
    if (byteStart != 0 || byteLength > static_cast<size_t>(remaining)) return -1;
    return static_cast<int32_t>(byteLength);
}

// Gives the byte offset of the first delimiter at or after the position, or -1 for none, including
// the case of an empty delimiter. Single-byte counting compares raw bytes; character counting must
// not match inside a multi-byte character.
int32_t InField::FindDelimiter(const char* position, const char* end, const char* delimiter,
                               int32_t delimiterLength, int32_t delimiterDataType, bool byCharacters) const {
    if (delimiter == nullptr || delimiterLength <= 0) return -1;
    const int32_t remaining = Remaining(position, end);
    if (!byCharacters) {
        if (delimiterLength == 1) {
            if (remaining == 0) return -1;
            const void* hit = std::memchr(position, delimiter[0], static_cast<size_t>(remaining));
            return hit == nullptr ? -1 : static_cast<int32_t>(static_cast<const char*>(hit) - position);
        }
        // The condition keeps the comparison inside the data: with 5 bytes left and a delimiter of
        // 2, the last offset tried is 3. The first byte is tested before memcmp because most
        // offsets already fail there.
        for (int32_t i = 0; remaining - i >= delimiterLength; ++i) {
            if (position[i] == delimiter[0] && std::memcmp(position + i, delimiter, delimiterLength) == 0)
                return i;
        }
        return -1;
    }
    if (delimiterDataType != ZRF_DT_NOT_APPLICABLE) {
        size_t at = encoding.FindString(position, static_cast<size_t>(remaining), delimiter,
                                        static_cast<size_t>(delimiterLength));
        return at == I18NEncoding::npos ? -1 : static_cast<int32_t>(at);
    }
    // A binary delimiter is compared at character boundaries only.
    int32_t i = 0;
    // Moves on by whole characters. In UTF-8 a delimiter byte A9 is therefore not found in the
    // second byte of C3 A9, since only the offset of C3 is compared.
    while (remaining - i >= delimiterLength) {
        if (std::memcmp(position + i, delimiter, delimiterLength) == 0) return i;
        int32_t codePoint = 0;
        size_t step = encoding.GetNextChar(position + i, static_cast<size_t>(remaining - i), codePoint);
        // A step of 0 means no character could be read here; without the break the loop would stay
        // at the same offset for ever.
        if (step == 0) break;
        i += static_cast<int32_t>(step);
    }
    return -1;
}

// Measures one tag, length or data part without moving the cursor. The result is the part's length
// in bytes or a negative code, and afterPart is what follows it and belongs to the termination. A
// caller moves on by the sum of the two.
int32_t InField::ExtractByTermination(const char* position, int32_t length, int32_t units, int32_t dataType,
                                      int32_t termination, const char* delimiter, int32_t delimiterLength,
                                      int32_t delimiterDataType, const char* end, int32_t& afterPart) {
    afterPart = 0;
    const int32_t remaining = Remaining(position, end);
    const bool byCharacters = CountsCharacters(units, dataType);

    // A binary integer has its own width whatever the termination, and must lie inside the data.
    if (int32_t size = FixedBinarySize(dataType)) {
        if (size > remaining) {
            errorCode = -2;
            ReportEngineMessage(-2, {size}, kSource, __LINE__);
            return -2;
        }
        // afterPart is still 0 here, so neither a delimiter nor white space is consumed after a
        // fixed-size binary value.
        return size;
    }

    // Takes everything up to the next white space and then the whole run of white space as
    // termination: "abc  d" gives 3 with afterPart 2.
    auto whiteSpaceEnd = [&](int32_t from) -> int32_t {
        int32_t left = remaining - from;
        int32_t run = static_cast<int32_t>(encoding.ConsumeNonWhiteSpace(position + from, left));
        if (run < left) {
            afterPart = static_cast<int32_t>(encoding.ConsumeWhiteSpace(position + from + run, left - run));
            return run;
        }
        const InputFieldControlMetadata* record = control->GetMetadata();
        // Without white space before the end, an optional field takes all that is left, while a
        // required one fails with -5.
        if (record->optionalInd != 0) return left;
        ReportMessage(-5, nullptr, nullptr, 0);
        return -5;
    };
    // Cuts a counted part and reports a failure under the code the caller passes: -1 for a plain
    // fixed length and -3 for a minimum length. The reported length is replaced by -1 when the
    // characters ran out.
    auto fixedPart = [&](int32_t code) -> int32_t {
        bool ranOut = false;
        int32_t count = FixedCount(position, end, length, byCharacters, ranOut);
        if (count < 0) {
            errorCode = code;
            ReportEngineMessage(code, {ranOut ? -1 : length, GetFieldName()}, kSource, __LINE__);
        }
        return count < 0 ? code : count;
    };
    // The search starts at `from`, but the result is counted from the start of the part. With
    // "AB|C" and from 0 it gives 2 and afterPart 1.
    auto delimiterFrom = [&](int32_t from) -> int32_t {
        int32_t at =
            FindDelimiter(position + from, end, delimiter, delimiterLength, delimiterDataType, byCharacters);
        if (at < 0) {
            ReportMessage(-4, nullptr, delimiter, delimiterLength);
            return -4;
        }
        afterPart = delimiterLength;
        return from + at;
    };

    switch (termination) {
        case 0:
            // A length of 0 means all the remaining data. In this termination the length is
            // compared and returned as bytes, without the character counting of termination 2.
            if (length == 0) return remaining;
            if (length < 0 || length > remaining) {
                errorCode = -2;
                ReportEngineMessage(-2, {length}, kSource, __LINE__);
                return -2;
            }
            return length;
        case 1:
            return delimiterFrom(0);
        case 2:
            return fixedPart(-1);
        case 3:
            return whiteSpaceEnd(0);
        case 4: {
            int32_t count = fixedPart(-3);
            // The count is a minimum, and the delimiter is searched only after it. With length 3,
            // "ab|cd|" gives 5, because the first bar lies within the minimum and is taken as
            // data.
            return count < 0 ? count : delimiterFrom(count);
        }
        case 5: {
            int32_t count = fixedPart(-3);
            if (count < 0) return count;
            // The same with white space: with length 3, "a bcd e" gives 5 and afterPart 1, and the
            // blank at offset 1 stays part of the value.
            int32_t run = whiteSpaceEnd(count);
            return run < 0 ? run : count + run;
        }
        // Other codes give an empty part with nothing after it. The pattern terminations 6 to 8 do
        // not normally get here, since the callers send them to the compiled patterns first.
        default:
            return 0;
    }
}

int32_t InField::ExtractData(const char*& cursor, const char* end) {
    const InputFieldControlMetadata& r = *control->GetMetadata();
    // A length already standing in dataLength goes before the record's. After ResetExtraction it
    // is 0, so a field without a length part uses the record's length.
    int32_t length = dataLength != 0 ? dataLength : r.dataLength;
    int32_t delimiterLength = 0;
    const char* delimiter = control->GetDataDelimiter(encodingContext, delimiterLength);
    int32_t after = 0;
    int32_t result = ExtractByTermination(cursor, length, r.dataLengthUnits, r.dataTypeId, r.dataTermId,
                                          delimiter, delimiterLength, r.dataDelimiterDataTypeId, end, after);
    // On failure the cursor and the data pointer stay as they were, and the negative code goes
    // back to Extract as the error code.
    if (result < 0) {
        ok = 0;
        return result;
    }
    data = cursor;
    dataLength = result;
    // Steps over the termination as well, so the next field starts right behind it.
    cursor += result + after;
    return 0;
}

// Cuts the data of a field whose length stood in the message; dataLength holds that count on entry
// and the resulting number of bytes on return.
void InField::ExtractDataByLength(const char*& cursor, const char* end) {
    const InputFieldControlMetadata& r = *control->GetMetadata();
    const bool byCharacters =
        encoding.GetMaxBytesPerChar() > 1 && r.dataLengthUnits != 1 && r.dataTypeId != ZRF_DT_EBCDIC;
    bool ranOut = false;
    // The count came from the message: it must fit the bytes that remain.
    int32_t count = FixedCount(cursor, end, dataLength, byCharacters, ranOut);
    // A message that announces 10 bytes with 4 left ends here. dataLength is cleared, because it
    // still holds the announced count and not the size of any data.
    if (count < 0) {
        ok = 0;
        dataLength = 0;
        return;
    }
    data = cursor;
    dataLength = count;
    cursor += count;
}

// Cuts the length part, turns it into ASCII digits through its data type and returns the value. A
// negative result is an error code, but other failures return 0, so callers must look at ok as
// well.
int32_t InField::ExtractLength(const char*& cursor, const char* end) {
    const InputFieldControlMetadata& r = *control->GetMetadata();
    int32_t delimiterLength = 0;
    const char* delimiter = control->GetLengthDelimiter(encodingContext, delimiterLength);
    int32_t after = 0;
    int32_t result =
        ExtractByTermination(cursor, r.lengthLength, r.lengthLengthUnits, r.lengthTypeId, r.lengthTermId,
                             delimiter, delimiterLength, r.lengthDelimiterDataTypeId, end, after);
    if (result < 0) {
        ok = 0;
        return result;
    }
    ZRFDataType* type = nullptr;
    if (!GetDataTypeChecked(r.lengthTypeId, &type, 0) || type == nullptr) {
        ok = 0;
        return 0;
    }
    int64_t value = 0;
    // An empty length part skips the conversion and counts as the value 0.
    if (result > 0) {
        ZRFByte* digits = nullptr;
        unsigned long digitCount = 0;
        if (!type->ConvertFrom(ZRF_DT_ASCII_STRING, reinterpret_cast<const ZRFByte*>(cursor), result, &digits,
                               &digitCount, 0, 0, 1, 0)) {
            ok = 0;
            return 0;
        }
        bool valid = true;
        for (unsigned long i = 0; i < digitCount && valid; ++i) {
            // Only digits are accepted; a sign, a blank or a decimal point makes the length
            // invalid.
            if (digits[i] < '0' || digits[i] > '9') {
                valid = false;
            } else {
                value = value * 10 + (digits[i] - '0');
                // Tested after each digit, so value is at most 2147483647 before it is multiplied
                // again and the 64-bit sum cannot overflow. "2147483648" is refused at its tenth
                // digit.
                if (value > INT32_MAX) valid = false;
            }
        }
        // The digits are allocated by the converter and freed here, before the check, so both ways
        // out release them.
        delete[] digits;
        if (!valid) {
            ok = 0;
            return 0;
        }
    }
    cursor += result + after;
    return static_cast<int32_t>(value);
}

// Steps over what must follow a tag whose own bytes are already matched. The position moves only
// on success; a failure clears ok and reports the missing delimiter or white space.
bool InField::ConsumeTagTerminator(const char*& position, const char* end) {
    const InputFieldControlMetadata& r = *control->GetMetadata();
    switch (r.tagTermId) {
        case 1:
        case 7: {
            int32_t length = 0;
            const char* delimiter = control->GetTagDelimiter(encodingContext, length);
            // Without a delimiter in this encoding nothing is required and the tag counts as
            // ended.
            if (delimiter == nullptr || length <= 0) return true;
            if (length > Remaining(position, end) || std::memcmp(position, delimiter, length) != 0) {
                ok = 0;
                ReportMessage(-7, nullptr, delimiter, length);
                return false;
            }
            position += length;
            return true;
        }
        case 3:
        case 8: {
            int32_t left = Remaining(position, end);
            // At least one white space character must be present; the whole run is then consumed.
            if (left == 0 || !encoding.IsSpace(position, left)) {
                ok = 0;
                ReportMessage(-5, nullptr, nullptr, 0);
                return false;
            }
            position += encoding.ConsumeWhiteSpace(position, left);
            return true;
        }
        default:
            return true;
    }
}

// With a literal tag the bytes at the cursor must equal it; without one, any tag is accepted and
// its extent comes from the tag termination.
int32_t InField::ExtractTagByTermination(const char*& cursor, const char* end) {
    const InputFieldControlMetadata& r = *control->GetMetadata();
    int32_t literalLength = 0;
    const char* literal = control->GetTagValue(encodingContext, literalLength);
    if (r.tagLengthBytes > 0 && literal == nullptr) {  // the literal does not exist in this encoding
        ok = 0;
        return 0;
    }
    if (literal != nullptr) {
        // Data too short for the literal fails through ok alone, with no message, unlike a
        // mismatch in the comparison below.
        if (literalLength > Remaining(cursor, end)) {
            ok = 0;
            return 0;
        }
        if (std::memcmp(cursor, literal, literalLength) != 0) {
            ok = 0;
            ReportMessage(-6, nullptr, literal, literalLength);
            return 0;
        }
        tag = cursor;
        tagLength = literalLength;
        const char* after = cursor + literalLength;
        // The cursor passes the tag only together with its terminator, so a missing terminator
        // leaves it in front of the tag.
        if (ConsumeTagTerminator(after, end)) cursor = after;
        return 0;
    }
    int32_t delimiterLength = 0;
    const char* delimiter = control->GetTagDelimiter(encodingContext, delimiterLength);
    int32_t after = 0;
    int32_t result = ExtractByTermination(cursor, r.tagLength, r.tagLengthUnits, r.tagTypeId, r.tagTermId,
                                          delimiter, delimiterLength, r.tagDelimiterDataTypeId, end, after);
    if (result < 0) {
        ok = 0;
        return result;
    }
    tag = cursor;
    tagLength = result;
    cursor += result + after;
    return 0;
}

int InField::ExtractTag(const char*& cursor, const char* end) {
    const InputFieldControlMetadata& r = *control->GetMetadata();
    if (IsPatternTermination(r.tagTermId)) {
        const CompiledPattern* pattern = control->GetTagPattern();
        int matched = pattern != nullptr ? pattern->Match(cursor, end) : -1;
        // An empty match is refused like no match at all: a tag must have at least one byte.
        if (matched <= 0) {
            ok = 0;
            // The pattern's text is shown in the message. strnlen stops at the size of the array,
            // so a text that fills it without a closing NUL is not read past its end.
            ReportMessage(-8, nullptr, r.tag, static_cast<int32_t>(strnlen(r.tag, sizeof r.tag)));
            return 0;
        }
        tag = cursor;
        tagLength = matched;
        cursor += matched;
        ConsumeTagTerminator(cursor, end);
    } else {
        // The factor marks the tag as the part that failed: a missing delimiter, -4, becomes -40.
        // A literal that does not match returns 0 and leaves errorCode at 0, so ok is what tells
        // that failure, and the result below tests both.
        errorCode = ExtractTagByTermination(cursor, end) * 10;
    }
    return ok == 1 && errorCode == 0;
}

int InField::ExtractDataByRegex(const char*& cursor, const char* end) {
    const InputFieldControlMetadata& r = *control->GetMetadata();
    const CompiledPattern* pattern = control->GetDataPattern();
    // With no bytes left the pattern is not tried, so the field fails as it does for an empty
    // match.
    int matched = (pattern != nullptr && Remaining(cursor, end) > 0) ? pattern->Match(cursor, end) : -1;
    if (matched <= 0) {
        ok = 0;
        if (r.literalLength > 0)
            ReportMessage(-8, nullptr, r.literal, RecordLength(r.literalLength));
        else
            ReportMessage(-8, "???", nullptr, 0);
        return 0;
    }
    data = cursor;
    dataLength = matched;
    cursor += matched;

    // The delimiter as stored, not converted.
    const char* delimiter = r.dataDelimiter;
    const int32_t delimiterLength = RecordLength(r.dataDelimiterLength);
    if (r.dataTermId == 7) {
        // A delimiter is demanded only when enough bytes remain for it, so the last field of a
        // message may end without one.
        if (delimiterLength > 0 && delimiterLength <= Remaining(cursor, end)) {
            if (std::memcmp(cursor, delimiter, delimiterLength) != 0) {
                ok = 0;
                // Goes back to the start of the whole field, not just of its data; for a tagged
                // field that lies before the tag.
                cursor = start;
                ReportMessage(-7, nullptr, delimiter, delimiterLength);
            } else {
                cursor += delimiterLength;
            }
        }
    } else if (r.dataTermId == 8) {
        int32_t left = Remaining(cursor, end);
        // White space is required even at the end of the data, so this termination fails there
        // while a delimiter, above, may be absent.
        if (left == 0 || !encoding.IsSpace(cursor, left)) {
            ok = 0;
            cursor = start;
            ReportMessage(-7, nullptr, delimiter, delimiterLength);
        } else {
            cursor += encoding.ConsumeWhiteSpace(cursor, left);
        }
    }
    return ok == 1 && errorCode == 0;
}

int InField::ExtractLiteralField(const char*& cursor, const char* end) {
    const InputFieldControlMetadata& r = *control->GetMetadata();
    int32_t literalLength = 0;
    const char* literal = control->GetFieldLiteral(encodingContext, literalLength);
    // Fails without a message when the record has a literal but this encoding gives none, or when
    // fewer bytes remain than the literal needs. The length test must precede memcmp.
    if ((r.literalLength > 0 && literal == nullptr) || literalLength > Remaining(cursor, end)) {
        ok = 0;
        return 0;
    }
    if (literalLength > 0 && std::memcmp(cursor, literal, literalLength) != 0) {
        ok = 0;
        ReportMessage(-6, nullptr, literal, literalLength);
        return 0;
    }
    // An empty literal matches without consuming anything and gives a field with a data position
    // and length 0.
    data = cursor;
    dataLength = literalLength;
    cursor += literalLength;

    int32_t delimiterLength = 0;
    const char* delimiter = control->GetDataDelimiter(encodingContext, delimiterLength);
    if (r.dataTermId == 1) {
        // As after a pattern, a delimiter that no longer fits in the remaining bytes is not
        // demanded.
        if (delimiter != nullptr && delimiterLength > 0 && delimiterLength <= Remaining(cursor, end)) {
            if (std::memcmp(cursor, delimiter, delimiterLength) != 0) {
                ok = 0;
                ReportMessage(-7, nullptr, delimiter, delimiterLength);
            } else {
                cursor += delimiterLength;
            }
        }
    } else if (r.dataTermId == 3) {
        int32_t left = Remaining(cursor, end);
        if (left == 0 || !encoding.IsSpace(cursor, left)) {
            ok = 0;
            ReportMessage(-7, nullptr, delimiter, delimiterLength);
        } else {
            cursor += encoding.ConsumeWhiteSpace(cursor, left);
        }
    }
    return ok == 1 && errorCode == 0;
}

// Reports a required value its data type does not accept, with the bytes escaped, and lowers ok;
// Extract tests ok again right after and ends the field as failed.
void InField::RefuseValue() {
    const char* typeName = control->GetDataTypeName();
    std::string shown = DumpEscapedText(data, dataLength);
    errorCode = 1005;
    ReportEngineMessage(1005, {GetFieldName(), typeName ? typeName : "Unknown Data Type", shown}, kSource,
                        __LINE__);
    ok = 0;
}

// Decides once, for this control and encoding, how the data is cut and its text made, so that
// later messages skip those decisions. The encoding is set first because PlanCut asks it about
// bytes per character, and the plan is blanked because PlanCut fills in only what it can settle.
void InField::ResolvePlan(const I18NEncodingContext* context) {
    UseEncoding(context);
    plan = CutPlan{};
    planTagWord = 0;
    plan.encoding = context;
    PlanCut(context);
    const InputFieldControlMetadata& r = *control->GetMetadata();
    plan.anyValue = control->AcceptsAnyValue();
    // Marks a plan that needs no second look at the field. An optional field is left out because
    // it may be absent or have its value taken back.
    plan.whole = plan.data != CutPlan::GENERAL && r.optionalInd == 0;
    // Picks the shortest way to the text: copy, EBCDIC table, or the type's own writer. Date/time
    // types get none of these, since their conversion needs the base type, the attribute and the
    // year cutoff, and stay with the general conversion.
    if (r.dataTypeId == ZRF_DT_ASCII_STRING)
        plan.text = CutPlan::COPIED;
    else if (r.dataTypeId == ZRF_DT_EBCDIC)
        plan.text = CutPlan::FROM_EBCDIC;
    else if (!(r.dataTypeId >= ZRF_DT_DEFAULT_DATETIME && r.dataTypeId <= ZRF_DT_CUSTOM_DATETIME) &&
             (plan.writer = control->GetDataTypeObject()) != nullptr)
        plan.text = CutPlan::WRITTEN;
}

// Tells a caller whether this field can be cut with nothing but a length or a one-byte delimiter.
// A tag, an optional field, a type that checks its values or a plan for another encoding gives
// false, and the caller has to use Extract.
bool InField::GetPlainCut(const I18NEncodingContext* encodingIn, PlainCut& cut) const {
    if (plan.encoding != encodingIn || encodingIn == nullptr || !plan.whole || plan.tagLength != 0 || !plan.anyValue)
        return false;
    switch (plan.data) {
        case CutPlan::FIXED:
            cut.kind = PlainCut::FIXED;
            break;
        case CutPlan::REST:
            cut.kind = PlainCut::REST;
            break;
        case CutPlan::DELIMITED:
            cut.kind = PlainCut::DELIMITED;
            break;
        default:
            return false;
    }
    cut.length = plan.length;
    cut.delimiter = plan.delimiter;
    return true;
}

// Settles the simple cuts in advance. Returning without setting plan.data leaves the field to the
// general way, so a case that is not clear-cut may simply return. Field types 1, 2 and 5 are
// considered, and a pattern for the data rules a plan out.
void InField::PlanCut(const I18NEncodingContext* context) {
    const InputFieldControlMetadata& r = *control->GetMetadata();
    if (r.fieldTypeId != 1 && r.fieldTypeId != 2 && r.fieldTypeId != 5) return;
    if (IsPatternTermination(r.dataTermId)) return;
    if (r.fieldTypeId == 2) {
        // Only a literal tag with nothing to consume after it.
        switch (r.tagTermId) {
            case 1:
            case 3:
            case 6:
            case 7:
            case 8:
                return;
            default:
                break;
        }
        // A tag field without a literal takes its tag from the message, so its length cannot be
        // known here.
        if (r.tagLengthBytes <= 0) return;
        const char* literal = control->GetTagValue(context, plan.tagLength);
        if (literal == nullptr || plan.tagLength <= 0) {
            // A literal missing in this encoding must not leave a length behind, because a nonzero
            // tagLength means the plan has a tag to match.
            plan.tagLength = 0;
            return;
        }
        // A tag of up to 8 bytes is copied into planTagWord, whose unused bytes stay 0 from
        // ResolvePlan. A longer one is pointed to inside the control, so the control must live as
        // long as the plan.
        if (plan.tagLength <= 8)
            std::memcpy(&planTagWord, literal, static_cast<size_t>(plan.tagLength));
        else
            planTag = literal;
    }
    const bool byCharacters = CountsCharacters(r.dataLengthUnits, r.dataTypeId);
    // Fixed-size binary types take their own width before the termination is looked at, in the
    // same order as ExtractByTermination, so both ways cut the same bytes.
    if (int32_t size = FixedBinarySize(r.dataTypeId)) {
        plan.data = CutPlan::FIXED;
        plan.length = size;
        return;
    }
    switch (r.dataTermId) {
        case 0:
            // A length of 40 plans a cut of 40 bytes and a length of 0 plans the rest of the data.
            // A negative length gets no plan, so the general way meets it and reports -2.
            if (r.dataLength > 0) {
                plan.data = CutPlan::FIXED;
                plan.length = r.dataLength;
            } else if (r.dataLength == 0) {
                plan.data = CutPlan::REST;
            }
            break;
        case 2:
            // A count of characters depends on each message's bytes and cannot be planned as a
            // fixed number of bytes.
            if (!byCharacters && r.dataLength >= 0) {
                plan.data = CutPlan::FIXED;
                plan.length = r.dataLength;
            }
            break;
        case 1: {
            int32_t length = 0;
            const char* delimiter = control->GetDataDelimiter(context, length);
            // Only a one-byte delimiter in byte counting is planned; longer ones and multi-byte
            // text need FindDelimiter.
            if (!byCharacters && delimiter != nullptr && length == 1) {
                plan.data = CutPlan::DELIMITED;
                plan.delimiter = delimiter[0];
            }
            break;
        }
        default:
            break;
    }
}

bool InField::CutPlanned(const char*& cursor, const char* end) {
    PlannedCut cut;
    // This method sets the field's members only after the planned cut has succeeded. On false,
    // Extract goes through the general way, which finds the reason and reports it.
    if (!CutByPlan(cursor, end, cut)) return false;
    if (plan.tagLength > 0) {
        tag = cursor;
        tagLength = plan.tagLength;
    }
    data = cut.data;
    dataLength = cut.length;
    cursor = cut.next;
    return true;
}

// Cuts the field at the cursor and answers 1 or 0. On success start, consumed and offset describe
// where it lay, and the cursor stands at the next field. All three pointers must belong to the
// same buffer with beginning <= cursor <= end.
int InField::Extract(const char* beginning, const char*& cursor, const char* end,
                     const I18NEncodingContext* encodingIn, const I18NLocaleContext* localeIn) {
    ResetExtraction();
    if (encodingIn == nullptr || localeIn == nullptr || control == nullptr ||
        control->GetMetadata() == nullptr || beginning == nullptr || cursor == nullptr || end == nullptr ||
        cursor < beginning || end < cursor) {
        ok = 0;
        return 0;
    }
    encodingContext = encodingIn;
    localeContext = localeIn;
    // Reuse clears plan.encoding for another control or encoding, so the plan is resolved again
    // exactly when one of them has changed.
    if (plan.encoding != encodingIn) ResolvePlan(encodingIn);
    const InputFieldControlMetadata& r = *control->GetMetadata();

    // An optional field at the end of the message is a success with null data and nothing
    // consumed.
    if (r.optionalInd != 0 && cursor == end) {
        start = cursor;
        offset = static_cast<int32_t>(cursor - beginning);
        return ok;
    }
    start = cursor;

    auto dataPart = [&](const char*& at) {
        if (IsPatternTermination(r.dataTermId))
            ExtractDataByRegex(at, end);
        else
            errorCode = ExtractData(at, end);
    };
    // The length part: its value stands as the data length until the data is cut.
    auto lengthPart = [&](const char*& at) {
        int32_t length = ExtractLength(at, end);
        dataLength = length;
        // The factor marks the length part, as 10 marks the tag: a missing delimiter, -4, becomes
        // -400.
        if (length < 0) errorCode = length * 100;
        return ok == 1 && errorCode == 0;
    };

    // Parts are cut on this copy, so that a failure in a tag or length does not move the caller's
    // cursor.
    const char* local = cursor;
    const bool planned = plan.data != CutPlan::GENERAL && CutPlanned(cursor, end);
    // After a planned cut the value 0 leads to the default branch, so the checks and positions
    // below are shared by both ways.
    switch (planned ? 0 : r.fieldTypeId) {
        case 1:
        case 5:
            dataPart(cursor);
            break;
        case 2:
            if (!ExtractTag(local, end)) break;
            dataPart(local);
            // Tag and data count together: if the data fails, the cursor stays in front of the
            // tag.
            if (ok == 1 && errorCode == 0) cursor = local;
            break;
        case 3:
            if (!ExtractTag(local, end)) break;
            if (!lengthPart(local)) break;
            // From here the tag and length are consumed for good, even if the data that should
            // follow does not fit.
            cursor = local;
            if (dataLength >= 0) ExtractDataByLength(cursor, end);
            break;
        case 4:
            if (!lengthPart(local)) break;
            cursor = local;
            // A length of 0 cuts nothing and leaves data null, which is still a success; field
            // type 3 above sets a data position even for 0.
            if (dataLength != 0) ExtractDataByLength(cursor, end);
            break;
        case 6:
            ExtractLiteralField(cursor, end);
            break;
        case 7:
            if (!lengthPart(local)) break;
            // The length read first waits in dataLength while the tag is cut, which works because
            // the tag steps do not touch dataLength.
            if (!ExtractTag(local, end)) break;
            cursor = local;
            if (dataLength != 0) ExtractDataByLength(cursor, end);
            break;
        default:
            break;
    }

    // The cursor stays where the failed cut left it: a length-prefixed field may have consumed its
    // tag and length, and an ordered message goes on from there past a missing optional field.
    auto failure = [&]() {
        start = nullptr;
        consumed = 0;
        if (dataLength < 0) dataLength = 0;
        return 0;
    };
    if (ok == 0) return failure();

    // The value is checked only when the cut went well and the type does not take every value. For
    // an optional field a bad value means the field is absent, so it consumes nothing; a required
    // one is refused.
    if (errorCode == 0 && !plan.anyValue && !control->ValidateValue(data, dataLength)) {
        if (r.optionalInd != 0) {
            // Present and empty: the next field reads these bytes again.
            dataLength = 0;
            cursor = start;
        } else {
            RefuseValue();
        }
    }
    // Tested a second time because RefuseValue may just have lowered ok.
    if (ok == 0) return failure();

    // consumed covers the whole field, while offset leads to its data. A field at 10 with a tag of
    // 3, data of 5 and a delimiter of 1 has consumed 9 and offset 13.
    consumed = static_cast<int32_t>(cursor - start);
    offset = static_cast<int32_t>((data != nullptr ? data : start) - beginning);

    if (!ZRDebugger::ParseDebugStarted()) return ok;
    if (ZRParseDebugObj* debug = ZRDebugger::Instance()->GetParseDebugObj()) {
        debug->SetField(this);
        // A step debugger's 0 sets no error and stops nothing; only an unusable stream stops the cut.
        if (!ZRDebugger::Instance()->DumpField(debug) && _ZRGetErrorNo() == 1072) {
            errorCode = 1072;
            return 0;
        }
    }
    return ok;
}

// The outcome is remembered, failure included: TEXT_MADE without TEXT_OK means the conversion was
// tried and gave nothing, and it is not tried again.
int InField::ConvertToText() {
    if ((made & TEXT_MADE) != 0) return (made & TEXT_OK) != 0;
    return MakeText();
}

int InField::MakeText() {
    // Most texts are short copies: done here, with no call and nothing to save.
    const int32_t length = dataLength;
    // The length must be below the capacity, not equal to it, to leave room for the NUL. Until a
    // buffer has been allocated the capacity test fails and the long way allocates one.
    if (plan.text != CutPlan::COPIED || data == nullptr || length < 0 || length > 32 ||
        static_cast<size_t>(length) >= textCapacity)
        return ConvertOtherToText();
    char* const to = textBuffer;  // held: the copy's stores could alias the member
    CopyShort(to, data, static_cast<size_t>(length));
    to[length] = '\0';
    textLength = length;
    made |= TEXT_MADE | TEXT_OK;
    return 1;
}

int InField::ConvertOtherToText() {
    // Text as it stands goes straight into the kept buffer when it fits, with nothing else to decide;
    // EBCDIC text is translated on the way. The plan knows the data type (it is reset with the
    // control), so a cut field's own members decide; anything else (a negative length included,
    // which converts as no bytes) goes the long way.
    const int32_t planned = dataLength;
    if (plan.text == CutPlan::WRITTEN) {
        // The type and its object were found with the plan; only the scale is checked against the length.
        const InputFieldControlMetadata& r = *control->GetMetadata();
        const int32_t type = r.dataTypeId;
        int32_t decimals = r.decimalLoc;
        // A scale larger than the value's digits is dropped. For types 5 and 6 the limit is two
        // digits per byte less one, so 3 bytes allow 5 decimals and 6 becomes 0; for types 7 and 8
        // it is one digit per byte.
        if (decimals < 0 || ((type == 5 || type == 6) && decimals > 2 * planned - 1) ||
            ((type == 7 || type == 8) && decimals > planned))
            decimals = 0;
        if (data != nullptr && planned > 0 &&
            GrowKept(textBuffer, textCapacity,
                     ZRFDataType::TextIntoBound(decimals, static_cast<unsigned long>(planned)))) {
            const long written = plan.writer->WriteTextInto(decimals, reinterpret_cast<const ZRFByte*>(data),
                                                            static_cast<unsigned long>(planned), textBuffer);
            // A negative count means the writer could not do it; control then falls through to the
            // general conversion below.
            if (written >= 0) {
                made |= TEXT_MADE | TEXT_OK;
                textLength = static_cast<int32_t>(written);
                return 1;
            }
        }
    } else if (plan.text != CutPlan::CONVERTED && data != nullptr && planned >= 0 &&
               static_cast<size_t>(planned) < textCapacity) {
        char* const to = textBuffer;
        if (plan.text == CutPlan::COPIED) {
            std::memcpy(to, data, static_cast<size_t>(planned));
        } else {
            FromEbcdic(to, reinterpret_cast<const unsigned char*>(data), static_cast<size_t>(planned));
        }
        to[planned] = '\0';
        textLength = planned;
        made |= TEXT_MADE | TEXT_OK;
        return 1;
    }
    // No text until one is stored.
    made = static_cast<uint16_t>((made | TEXT_MADE) & ~TEXT_OK);
    // The length is cleared along with the good mark, so each early return below leaves an empty,
    // failed text and not the length of an earlier one.
    textLength = 0;
    // A field built from a tree converts by its own type: no decimals, text base, its date/time flag.
    const InputFieldControlMetadata* record = control != nullptr ? control->GetMetadata() : nullptr;
    // With neither a record nor a name of its own the field has no data type to convert by.
    if (record == nullptr && ownName == nullptr) return 0;
    const int32_t type = record != nullptr ? record->dataTypeId : ownDataType;
    const int32_t length = dataLength > 0 ? dataLength : 0;
    // Text as it stands and EBCDIC text need no converter: straight into the kept buffer.
    if (type == ZRF_DT_ASCII_STRING) return StoreText(data != nullptr ? data : kEmpty, length) ? 1 : 0;
    if (type == ZRF_DT_EBCDIC) {
        if (!StoreText(data != nullptr ? data : kEmpty, length)) return 0;
        // StoreText has copied the bytes, so they are translated in place inside the kept buffer
        // and the message itself is not changed.
        FromEbcdic(textBuffer, reinterpret_cast<const unsigned char*>(textBuffer), static_cast<size_t>(length));
        return 1;
    }
    const int32_t baseId = record != nullptr ? record->baseDataId : 1;
    const int32_t attributeId = record != nullptr ? record->dataAttrId : ownDateTime;
    const int32_t yearCutoff = record != nullptr ? record->yearCutoff : 50;
    int32_t decimals = record != nullptr ? record->decimalLoc : 0;
    if (decimals < 0 || ((type == 5 || type == 6) && decimals > 2 * length - 1) ||
        ((type == 7 || type == 8) && decimals > length))
        decimals = 0;

    ZRFDataType* dataType = nullptr;
    if (record != nullptr)
        dataType = control->GetDataTypeObject();
    else if (!GetDataType(type, &dataType, 0, baseId, attributeId))
        dataType = nullptr;
    if (dataType == nullptr) return 0;
    const ZRFByte* bytes = reinterpret_cast<const ZRFByte*>(data != nullptr ? data : kEmpty);
    // Binary, packed, zoned and endian values are written straight into the kept buffer.
    if (length != 0 && !(type >= ZRF_DT_DEFAULT_DATETIME && type <= ZRF_DT_CUSTOM_DATETIME) &&
        GrowKept(textBuffer, textCapacity, ZRFDataType::TextIntoBound(decimals, static_cast<unsigned long>(length)))) {
        const long written = dataType->WriteTextInto(decimals, bytes, static_cast<unsigned long>(length), textBuffer);
        // As above, a negative count is no error yet; the converter that allocates its own output
        // is tried next.
        if (written >= 0) {
            made |= TEXT_OK;
            textLength = static_cast<int32_t>(written);
            return 1;
        }
    }
    ZRFByte* out = nullptr;
    unsigned long outLength = 0;
    // The converter allocates out, and this method must free it once the text has been copied.
    if (!dataType->ConvertWithFlag(decimals, ZRF_DT_ASCII_STRING, bytes, length, &out, &outLength,
                                   baseId, attributeId, 1, 0) ||
        out == nullptr)
        return 0;

    if (type >= ZRF_DT_DEFAULT_DATETIME && type <= ZRF_DT_CUSTOM_DATETIME) {
        if (ZRFCustomDateTimeDecorator* decorator = dataType->AsCustomDateTime()) {
            // The decorator consumes its buffer; the plain text stays if it fails.
            auto* copy = new ZRFByte[outLength + 1];
            std::memcpy(copy, out, outLength);
            copy[outLength] = 0;
            unsigned long copyLength = outLength;
            // One of the two buffers survives this step: on success copy replaces out, on failure
            // copy is deleted and reported while out keeps the plain text. The survivor is freed
            // after StoreText.
            if (decorator->ToDefaultDateTime(&copy, &copyLength, yearCutoff, 19) && copy != nullptr) {
                delete[] out;
                out = copy;
                outLength = copyLength;
            } else {
                delete[] copy;
                std::string shown = DumpEscapedText(data, length);
                ReportEngineMessage(
                    1068, {dataType->GetName(), dataType->GetBaseName(), shown, decimals, 19, yearCutoff},
                    kSource, __LINE__);
            }
        }
    }
    bool stored = StoreText(reinterpret_cast<const char*>(out), outLength);
    delete[] out;
    return stored ? 1 : 0;
}

// Makes the tag's text and sets TAG_TEXT_MADE before trying, so a tag that cannot be converted
// stays null and is not converted again on each request.
void InField::RefreshAsciiTag() {
    tagText = nullptr;
    tagTextLength = 0;
    made |= TAG_TEXT_MADE;
    // A field built from a tree holds its tag as text already.
    if (control == nullptr && ownTag != nullptr) {
        StoreTagText(ownTag, static_cast<size_t>(tagLength));
        return;
    }
    if (tag == nullptr || tagLength <= 0 || control == nullptr || control->GetMetadata() == nullptr) return;
    const int32_t tagType = control->GetMetadata()->tagTypeId;
    // Text and EBCDIC tags need no converter: straight into the kept buffer.
    if (tagType == ZRF_DT_ASCII_STRING) {
        StoreTagText(tag, static_cast<size_t>(tagLength));
        return;
    }
    if (tagType == ZRF_DT_EBCDIC) {
        // The copy must succeed before the translation, which works in place on the kept buffer
        // and would otherwise have no text to work on.
        if (!StoreTagText(tag, static_cast<size_t>(tagLength))) return;
        FromEbcdic(tagText, reinterpret_cast<const unsigned char*>(tagText), static_cast<size_t>(tagTextLength));
        return;
    }
    ZRFDataType* type = nullptr;
    if (!GetDataType(tagType, &type, 0, 0, 0) || type == nullptr) return;
    ZRFByte* out = nullptr;
    unsigned long outLength = 0;
    if (!type->ConvertFrom(ZRF_DT_ASCII_STRING, reinterpret_cast<const ZRFByte*>(tag), tagLength, &out,
                           &outLength, 0, 0, 1, 0) ||
        out == nullptr)
        return;
    // StoreTagText makes its own copy, so the converter's output can be freed right after, whether
    // or not the copy succeeded.
    StoreTagText(reinterpret_cast<const char*>(out), outLength);
    delete[] out;
}

const char* InField::GetAsciiTag() {
    if ((made & TAG_TEXT_MADE) == 0) RefreshAsciiTag();
    return tagText;
}

int32_t InField::GetAsciiTagLength() {
    if ((made & TAG_TEXT_MADE) == 0) RefreshAsciiTag();
    return tagTextLength;
}

int InField::ClearData() {
    data = nullptr;
    dataLength = 0;
    return ok;
}

// Gives the value as a typed object, or null when the text does not fit the type. HAS_OBJECT is
// set only on success, so a failed value is tried again on the next call. The object is kept and
// refilled, so a pointer to it shows the new value after the next message.
const ZRDOData* InField::GetDataObject() {
    if ((made & HAS_OBJECT) != 0) return dataObject;
    const int32_t type =
        (control != nullptr && control->GetMetadata() != nullptr) ? control->GetMetadata()->dataTypeId : 1;
    const bool isSigned = type >= 9 && type <= 16;
    const bool isNumber = type == ZRF_DT_ASCII_NUMERIC || (type >= 19 && type <= 26) || isSigned;
    const bool isDecimal = type == ZRF_DT_DECIMAL_INTERNATIONAL || type == ZRF_DT_DECIMAL_US;
    const bool isTime = type >= ZRF_DT_DEFAULT_DATETIME && type <= ZRF_DT_DEFAULT_DATE;
    // Bytes and texts are set whole, which empties the object first: it is read for every field
    // the rules look at.
    const bool setWhole = type == ZRF_DT_BINARY || (!isNumber && !isDecimal && !isTime);
    if (dataObject == nullptr) {
        dataObject = new ZRDOData(encodingContext, localeContext);
    } else {
        if (!setWhole) dataObject->clear(0);
        // Encoding and locale can differ from the message before, so a kept object gets the
        // current ones each time.
        dataObject->setCodeSet(encodingContext);
        dataObject->setLocale(localeContext);
        dataObject->setCaseSensitive();
    }
    ZRDOData* value = dataObject;
    if (type == ZRF_DT_BINARY) {
        // Binary data goes in as raw bytes and needs no text.
        value->setValue(data != nullptr ? data : kEmpty, dataLength > 0 ? dataLength : 0, 1);
        made |= HAS_OBJECT;
        return dataObject;
    }
    // Must come before textLength is read below, because making the text is what sets that length.
    const char* ascii = GetAsciiData();
    if (ascii == nullptr) {
        value->clear(0);
        return nullptr;
    }
    const char* last = ascii + textLength;
    if (isNumber) {
        // The leading number: "12.5" of an ASCII numeric field reads as 12.
        uint64_t magnitude = 0;
        bool negative = false;
        // An empty text gives no number here, although LeadingNumber itself would accept it as 0.
        // A number too large for its type gives none either.
        if (textLength == 0 || !LeadingNumber(ascii, last, isSigned, magnitude, negative)) return nullptr;
        // The magnitude is negated as an unsigned number, so 9223372036854775808 after a minus
        // sign becomes the smallest 64-bit value without a signed overflow.
        if (isSigned)
            value->setValue(negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude));
        else
            value->setValue(magnitude);
    } else if (isDecimal) {
        char* stop = nullptr;
        double number = std::strtod(ascii, &stop);
        // The whole text must be a number: "12.5" is accepted and "12.5x" is not, unlike the
        // integer types, which read the leading digits only.
        if (stop != last) return nullptr;
        value->setValue(number);
    } else if (isTime) {
        std::unique_ptr<QORV::XDO::ZRDODataExtendedOpaque> extended;
        if (type == ZRF_DT_DEFAULT_DATETIME)
            extended = std::make_unique<ZRDODataExtendedISODateTime>(encodingContext, localeContext);
        else if (type == ZRF_DT_DEFAULT_TIME)
            extended = std::make_unique<ZRDODataExtendedISOTime>(encodingContext, localeContext);
        else
            extended = std::make_unique<ZRDODataExtendedISODate>(encodingContext, localeContext);
        // A text that is no date or time (a custom conversion that failed keeps the plain text) gives no
        // typed value, as a bad number does.
        try {
            extended->setValue(ascii, textLength, 2);
        } catch (const QORV::UTIK::UserMessageException&) {
            return nullptr;
        }
        // Ownership is given up only now that the text has been accepted; when setValue above
        // throws, the unique_ptr still frees the object.
        value->setValue(extended.release(), 1);
    } else {
        value->setValue(ascii, textLength, 2);
    }
    made |= HAS_OBJECT;
    return dataObject;
}

void InField::Dump(int indent, const char* label, int number) {
    DumpIndent(indent);
    DumpBanner(label, label != nullptr ? 1 : 0, number);
    DumpIndent(indent);
    std::cerr << "Name: " << GetFieldName() << "\n";
    DumpIndent(indent);
    const char* ascii = GetAsciiData();
    // Streaming a null character pointer is undefined, so a value without text is printed as an
    // empty one.
    std::cerr << "Data: '" << (ascii ? ascii : "") << "'\n";
}
