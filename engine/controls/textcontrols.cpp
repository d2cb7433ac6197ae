/*
 * Rewrites one output value through a chain of text controls. A constructor loads its definition
 * from the repository and keeps the outcome in `valid`; Apply then works on the output argument in
 * the control data, returning 0 for success or nothing to do and 1 for failure. Stored literals
 * are first brought from the client encoding into the value's current one. The controls also talk
 * through that argument, so their order matters: Justify leaves a mode that a later Substring or
 * Length follows, and those two leave a field length and pad bytes that a later Justify fills
 * with.
 */
#include "textcontrols.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "shortcopy.h"
#include "zrengineframe.h"
#include "zrvaluetypes.h"

using QORV::UTIK::I18NEncoding;
using QORV::UTIK::I18NEncodingContext;

// A pad character in the value's encoding: its bytes, their count and the bytes of one character
// (0: no pad).
struct PadUnit {
    // Borrowed, not owned: points into a stored literal, a caller's scratch buffer or a static
    // byte, so a PadUnit must not outlive them.
    const ZRFByte* bytes = nullptr;
    // Bytes of the whole pad text, which may hold several characters; filling uses `unit` instead.
    unsigned length = 0;
    // A pad "ab" in a single-byte encoding has length 2 and unit 1, so just the "a" is repeated.
    unsigned unit = 0;
};

namespace {

const char* const kSource = "Operator";
const ZRFByte kSpace[1] = {' '};

// Message 1077 for a control whose definition did not load.
void ReportLoadFailure(const Operator& control) {
    ZR_ENGINE_REPORT(1077, kSource, control.GetClassName(), static_cast<int32_t>(control.GetControlId()));
}

// Gives a view of the literal's own storage without copying, valid as long as the literal is.
const ZRFByte* Bytes(const RepositoryLiteral& literal) {
    return reinterpret_cast<const ZRFByte*>(literal.bytes);
}

const ZRFByte* ValueBytes(const ZRFOutputControlDataOutArg& out) {
    static const ZRFByte kEmpty[1] = {0};
    return out.GetValue() != nullptr ? out.GetValue() : kEmpty;
}

// A negative indent is clamped to 0, since the cast to size_t would turn it into a huge count.
std::string Indent(int indent) {
    return std::string(static_cast<size_t>(std::max(indent, 0)), ' ');
}

void DumpHex(std::ostream& stream, const char* bytes, int length) {
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < length; ++i) {
        // Goes through unsigned char first: a negative char would index before the start of the
        // digit table. The byte 0x4A prints as "4a".
        const auto b = static_cast<unsigned char>(bytes[i]);
        stream << kDigits[b >> 4] << kDigits[b & 15];
    }
}

// The lines of a literal: its length (when labelled), its bytes as text and in hexadecimal.
void DumpLiteral(std::ostream& stream, int indent, const char* lengthLabel, const char* valueLabel,
                 const RepositoryLiteral& literal) {
    const std::string pad = Indent(indent);
    if (lengthLabel != nullptr) stream << pad << lengthLabel << literal.length << "\n";
    stream << pad << valueLabel << ": ";
    // Written by length and not as a C string, so zero bytes inside the literal are printed too.
    stream.write(literal.bytes, literal.length);
    stream << "\n" << pad << valueLabel << ", HEX: ";
    DumpHex(stream, literal.bytes, literal.length);
    stream << "\n";
}

// A pad or trim character: its text and its first byte in hexadecimal.
void DumpCharacter(std::ostream& stream, int indent, const char* label, const RepositoryLiteral& literal) {
    const std::string pad = Indent(indent);
    stream << pad << label << ": ";
    stream.write(literal.bytes, literal.length);
    stream << "\n" << pad << label << ", HEX: ";
    DumpHex(stream, literal.bytes, literal.length > 0 ? 1 : 0);
    stream << "\n";
}

// A stored literal in the value's current encoding. The bytes are the literal's own or lie in the
// caller's scratch buffer. False when a non-empty literal does not convert (or needs more than the
// buffer): the control then fails rather than use half a literal.
bool LiteralInEncoding(const Operator& control, const RepositoryLiteral& literal,
                       const ZRFOutputControlDataOutArg& out, const I18NEncodingContext& to,
                       ZRFByte (&scratch)[ZR_LITERAL_BUFFER_SIZE], const ZRFByte*& bytes, unsigned& length) {
    bytes = Bytes(literal);
    length = static_cast<unsigned>(literal.length);
    if (length == 0) return true;
    const I18NEncodingContext& from = out.ClientEncoding();
    // One interned encoding: the literal as stored, which is what the conversion gives.
    if (&from == &to) return true;
    // Goes in as the capacity of the scratch buffer and is read back as the number of bytes
    // produced. It means nothing when the conversion returns null.
    unsigned converted = ZR_LITERAL_BUFFER_SIZE;
    bytes = control.ConvertEncoding(Bytes(literal), length, scratch, converted, from, to, literal.dataTypeId);
    length = converted;
    return bytes != nullptr;
}

// Converts to the encoding the value has now. The empty literal is settled first, so the current
// encoding is not asked for when there is nothing to convert.
bool LiteralInValueEncoding(const Operator& control, const RepositoryLiteral& literal,
                            const ZRFOutputControlDataOutArg& out, ZRFByte (&scratch)[ZR_LITERAL_BUFFER_SIZE],
                            const ZRFByte*& bytes, unsigned& length) {
    if (literal.length == 0) {
        bytes = Bytes(literal);
        length = 0;
        return true;
    }
    return LiteralInEncoding(control, literal, out, out.CurrentEncoding(), scratch, bytes, length);
}

// The pad of Substring and Length: none without a pad literal; else the literal in the value's
// encoding and the bytes of one of its characters. False when the pad is unusable (it does not
// convert, or its character is empty or longer than the pad), which would otherwise never fill.
bool PreparePad(const Operator& control, const RepositoryLiteral& literal, const ZRFOutputControlDataOutArg& out,
                const I18NEncodingContext& encoding, ZRFByte (&scratch)[ZR_LITERAL_BUFFER_SIZE], PadUnit& pad) {
    pad = PadUnit{};
    if (literal.length <= 0) return true;
    // From here on `pad.bytes` may point into the caller's scratch buffer, which therefore has to
    // live as long as the pad is in use.
    if (!LiteralInEncoding(control, literal, out, encoding, scratch, pad.bytes, pad.length)) return false;
    if (encoding.GetMaxBytesPerChar() == 1 || literal.dataTypeId == 0) {
        // Single-byte encodings, and literals with data type id 0, pad byte by byte.
        pad.unit = 1;
    } else if (encoding.GetMinBytesPerChar() == 2 && encoding.GetMaxBytesPerChar() == 2) {
        pad.unit = 2;
    } else {
        // The width varies from character to character, so the encoding itself measures the first
        // character of the pad.
        pad.unit = static_cast<unsigned>(
            I18NEncoding(encoding).ConsumeChars(reinterpret_cast<const char*>(pad.bytes), pad.length, 1));
    }
    // Keeps later reads inside the pad: in a fixed two-byte encoding a pad that converts to one
    // byte has unit 2 and length 1 and is refused, as filling would read a second byte that is not
    // there.
    return pad.unit != 0 && pad.unit <= pad.length;
}

// Pads in the value's current encoding, which is asked for just when there is a pad literal.
bool PreparePad(const Operator& control, const RepositoryLiteral& literal, const ZRFOutputControlDataOutArg& out,
                ZRFByte (&scratch)[ZR_LITERAL_BUFFER_SIZE], PadUnit& pad) {
    if (literal.length <= 0) {
        pad = PadUnit{};
        return true;
    }
    return PreparePad(control, literal, out, out.CurrentEncoding(), scratch, pad);
}

// An explicit justify mode wins. With none set, numeric types go to the end of the field (mode 2)
// and other types to the start.
int EffectiveMode(int mode, int dataType) {
    if (mode != 0) return mode;
    return IsNumericDataType(dataType) != 0 ? 2 : 0;
}

// Where c bytes go in n: at the end for mode 2, centred for 3, else at the start.
unsigned Placement(int mode, unsigned n, unsigned c) {
    // Also protects the unsigned subtractions below from wrapping. With n = 9 and c = 4, mode 2
    // gives offset 5 and mode 3 gives 5 / 2 = 2, so the odd spare byte falls after the value.
    if (c >= n) return 0;
    if (mode == 2) return n - c;
    if (mode == 3) return (n - c) / 2;
    return 0;
}

// Removes whole occurrences of a byte pattern: leading for type 1 or 3, trailing for 2 or 3.
void TrimPattern(const ZRFByte* bytes, unsigned& begin, unsigned& end, int type, const ZRFByte* pattern,
                 unsigned patternLength) {
    // Narrows the half-open range [begin, end) and leaves the bytes alone. An empty pattern has to
    // stop here, because the loops below would match it forever without advancing.
    if (patternLength == 0 || end <= begin) return;
    if (patternLength == 1) {
        const ZRFByte c = pattern[0];
        if (type == 1 || type == 3)
            while (begin < end && bytes[begin] == c) ++begin;
        if (type == 2 || type == 3)
            while (end > begin && bytes[end - 1] == c) --end;
        return;
    }
    if (type == 1 || type == 3) {
        // The remaining length is tested before memcmp, so no comparison reads outside the range,
        // and a leftover shorter than the pattern stays. Trimming "ab" from "ababxab" with type 3
        // moves begin to 4 and end to 5, leaving "x".
        while (end - begin >= patternLength && std::memcmp(bytes + begin, pattern, patternLength) == 0)
            begin += patternLength;
    }
    if (type == 2 || type == 3) {
        while (end - begin >= patternLength && std::memcmp(bytes + end - patternLength, pattern, patternLength) == 0)
            end -= patternLength;
    }
}

// Fits the value to n bytes: a result of whole pad characters (spaces without a pad) with c bytes of
// the value from byte s placed by the justify mode. A trailing part of a pad character takes the
// pad's leading bytes, so no byte of the result is left unset. With n of 0 and a justify mode the
// value is re-justified within its own length instead.
bool Fit(ZRFOutputControlDataOutArg& out, unsigned n, const PadUnit& pad, int dataType, unsigned c, unsigned s,
         int mode) {
    // Two modes are in play: the raw one decides below whether a size of 0 means re-justify, the
    // effective one places the bytes. A size of 0 without a justify mode falls through and gives
    // an empty value.
    const int effective = EffectiveMode(mode, dataType);
    const ZRFByte* value = ValueBytes(out);
    const unsigned length = out.GetLength();
    if (n == 0 && mode != 0) {
        unsigned begin = 0;
        unsigned end = length;
        // Spaces go first, then pad characters, then the rest is placed among spaces. With pad "*"
        // and mode 2, " **7 " shrinks to "7" and becomes "    7", still 5 bytes long.
        TrimPattern(value, begin, end, 3, kSpace, 1);
        TrimPattern(value, begin, end, 3, pad.bytes, pad.unit);
        ZRFByte* result = out.PrepareBuffer(length);
        if (result == nullptr) return false;
        std::memset(result, ' ', length);
        const unsigned remaining = end - begin;
        // Reads the old value after PrepareBuffer, so this relies on the current value staying
        // readable until CommitBuffer. The copy below and the other rewriting helpers rely on it
        // too.
        std::memcpy(result + Placement(effective, length, remaining), value + begin, remaining);
        out.CommitBuffer(length);
        return true;
    }
    // The start is clamped before the count, because `length - s` is unsigned and would wrap. For
    // length 5, s = 3, c = 10 and n = 4, the count becomes min(10, 2, 4) = 2, and two pad bytes
    // complete the field.
    s = std::min(s, length);
    c = std::min({c, length - s, n});
    ZRFByte* result = out.PrepareBuffer(n);
    if (result == nullptr) return false;
    if (pad.unit <= 1) {
        // The whole field is filled first and the value laid over it, so the padding on either
        // side needs no separate arithmetic.
        std::memset(result, pad.unit == 0 ? ' ' : pad.bytes[0], n);
    } else {
        // A two-byte pad AB in a field of 5 gives ABABA before the value is laid over it.
        for (unsigned i = 0; i < n; ++i) result[i] = pad.bytes[i % pad.unit];
    }
    CopyShort(result + Placement(effective, n, c), value + s, c);
    out.CommitBuffer(n);
    return true;
}

// Builds a value of `total` bytes item by item: the given bytes at position k, one pad character at
// every other position. The bytes may lie in the current value.
bool InsertIntoPadUnits(ZRFOutputControlDataOutArg& out, size_t total, const PadUnit& pad, const ZRFByte* bytes,
                        unsigned length, size_t k) {
    // A pad unit of 0 would never advance the position, and a total that does not fit in unsigned
    // would be cut short by the casts below.
    if (pad.unit == 0 || total >= UINT32_MAX) return false;
    ZRFByte* result = out.PrepareBuffer(static_cast<unsigned>(total));
    if (result == nullptr) return false;
    size_t position = 0;
    // Items count characters of padding plus one for the value, while `position` counts bytes.
    // With total 5, pad "*", value "ab" and k = 1 the items are "*", "ab", "*", "*". An empty
    // value at k copies nothing and the loop moves on.
    for (size_t item = 0; position < total; ++item) {
        const ZRFByte* source = item == k ? bytes : pad.bytes;
        // Capped by the space left, so the last item cannot run past the buffer.
        const size_t n = std::min<size_t>(item == k ? length : pad.unit, total - position);
        std::memcpy(result + position, source, n);
        position += n;
    }
    out.CommitBuffer(static_cast<unsigned>(total));
    return true;
}

// Says how many characters stand before the value: all missing ones for mode 2, the smaller half
// for mode 3 (5 missing gives 2 before and 3 after), none otherwise. Length also uses it for the
// number of characters to skip when it cuts a long value.
size_t Insertion(int mode, size_t missing) {
    if (mode == 2) return missing;
    if (mode == 3) return missing / 2;
    return 0;
}

// Copies the pad into the output argument, because the source may be a scratch buffer that ends
// with the calling Apply. A longer pad is cut to leave room for the terminating zero.
void RecordPad(ZRFOutputControlDataOutArg& out, const void* bytes, unsigned count) {
    count = std::min<unsigned>(count, sizeof out.padBytes - 1);
    std::memcpy(out.padBytes, bytes, count);
    out.padBytes[count] = '\0';
}

// Turns the load result into the 1 or 0 kept in `valid`. A failed load is reported here and the
// constructor still completes, so `valid` is what tells the two apart.
int LoadedOrReported(Operator& control, bool loaded) {
    if (!loaded) ReportLoadFailure(control);
    return loaded ? 1 : 0;
}

// Negative lengths are refused because the length is later cast to unsigned.
bool InRange(int length) {
    return length >= 0 && length <= ZR_MAX_CONTROL_LENGTH;
}

}  // namespace

// ---- Substitute ----

Substitute::Substitute(int id, Repository* repository) : Operator(id), table(new NSearchArray<NBinTypePair>) {
    // Makes the table responsible for its pairs, so the destructor has just the table to delete.
    table->SetOwnsElements(true);
    // A missing repository counts as a failed load, and the table object still exists for the
    // destructor.
    valid = LoadedOrReported(*this, repository != nullptr && repository->GetSubstituteTable(id, name, *table));
}

Substitute::~Substitute() {
    delete table;
}

void Substitute::Dump(std::ostream& stream, int indent) {
    DumpHeader(stream, indent);
}

// Returns a pair that still belongs to the table, or null when neither the key nor an empty-key
// entry is present.
const NBinTypePair* Substitute::Find(const ZRFByte* key, unsigned length) const {
    // The table is sorted shorter first, then bytewise; the search keeps the first of equal keys.
    auto compare = [key, length](const NBinType& in) {
        // A negative result means the entry sorts before the key. Length decides first, so "b"
        // comes before "aa"; a table sorted in plain alphabetical order would break the search.
        const unsigned inLength = static_cast<unsigned>(in.GetLength());
        if (inLength != length) return inLength < length ? -1 : 1;
        return std::memcmp(in.GetBytes(), key, length);
    };
    int lo = 0;
    int hi = table->Count() - 1;
    int found = -1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = compare(table->At(mid)->GetIn());
        if (c < 0) {
            lo = mid + 1;
        } else {
            // A match does not end the search but continues to the left. With 7 entries and equal
            // keys at 2, 3 and 4, the probes hit 3, then 1, then 2, and 2 is kept.
            if (c == 0) found = mid;
            hi = mid - 1;
        }
    }
    if (found >= 0) return table->At(found);
    // An entry with an empty key sorts to index 0 and doubles as the default: a value that matches
    // nothing else takes its replacement.
    const NBinTypePair* first = table->At(0);
    return first != nullptr && first->GetIn().GetLength() == 0 ? first : nullptr;
}

int Substitute::Apply(ZRFControlData* data) {
    ZRFOutputControlDataOutArg* out = OutArgOf(data);
    if (out == nullptr) return 1;
    // While the chain converts data types, the value's type so far counts instead of the output
    // type, and -1 (none recorded) is taken as type 1.
    int valueType = out->outputDataType;
    if (out->ChainConvertsDataType()) valueType = out->currentDataType == -1 ? 1 : out->currentDataType;

    const I18NEncodingContext& current = out->CurrentEncoding();
    const I18NEncodingContext& client = out->ClientEncoding();
    const ZRFByte* key = ValueBytes(*out);
    unsigned keyLength = out->GetLength();
    ZRFByte keyScratch[ZR_LITERAL_BUFFER_SIZE];
    // The table is in the client encoding. A text value in another encoding is therefore converted
    // to it for the lookup, and the replacement is converted back the other way.
    const bool convertKey = IsTextDataType(valueType) != 0 && current != client;
    if (convertKey && keyLength > 0) {
        uint32_t converted = ZR_LITERAL_BUFFER_SIZE;
        if (QORV::UTIK::I18NConvertEncoding(reinterpret_cast<const char*>(key), keyLength, current,
                                            reinterpret_cast<char*>(keyScratch), converted, client) != 1) {
            return 1;
        }
        key = keyScratch;
        keyLength = converted;
    }
    const NBinTypePair* entry = Find(key, keyLength);
    // No match leaves the value as it was and is not an error.
    if (entry == nullptr) return 0;

    const NBinType& replacement = entry->GetOut();
    const ZRFByte* bytes = reinterpret_cast<const ZRFByte*>(replacement.GetBytes());
    unsigned length = static_cast<unsigned>(replacement.GetLength());
    ZRFByte replacementScratch[ZR_LITERAL_BUFFER_SIZE];
    if (convertKey && length > 0) {
        // Again capacity going in and byte count coming out; an empty replacement skips the
        // conversion and clears the value.
        unsigned converted = ZR_LITERAL_BUFFER_SIZE;
        bytes = ConvertEncoding(bytes, length, replacementScratch, converted, client, current,
                                replacement.GetLiteralDataTypeId());
        if (bytes == nullptr) return 1;
        length = converted;
    }
    // A replacement already of the value's type is stored directly; other types go through the
    // data type's conversion below.
    if (replacement.GetOutputDataTypeId() == valueType) return out->SetValue(bytes, length) ? 0 : 1;

    ZRFDataType* type = nullptr;
    if (GetBaseDataType(replacement.GetOutputDataTypeId(), &type) != 1 || type == nullptr) return 1;
    // The conversion hands back an array that belongs to this method until AdoptValue takes it
    // over.
    ZRFByte* result = nullptr;
    unsigned long resultLength = 0;
    if (type->ConvertFrom(valueType, bytes, length, &result, &resultLength, out->baseDataType, out->attributeId, 1,
                          0) != 1 ||
        resultLength >= UINT32_MAX) {
        // Covers both a failed conversion and a result too long for an unsigned length; delete[]
        // accepts null when nothing was allocated.
        delete[] result;
        return 1;
    }
    out->AdoptValue(result, static_cast<unsigned>(resultLength));
    out->currentDataType = valueType;
    return 0;
}

// ---- Default ----

Default::Default(int id, Repository* repository) : Operator(id) {
    valid = LoadedOrReported(*this, repository != nullptr && repository->GetDefault(id, name, literal));
}

void Default::Dump(std::ostream& stream, int indent) {
    DumpHeader(stream, indent);
    DumpLiteral(stream, indent, "Default Length: ", "Default Value", literal);
}

int Default::Apply(ZRFControlData* data) {
    ZRFOutputControlDataOutArg* out = OutArgOf(data);
    if (out == nullptr) return 1;
    // Set ahead of the checks, so it is also set when the existing value is kept.
    out->valueCreated = 1;
    if (out->mappedInputText != nullptr) {
        // With mapped input present, just an empty text value takes the default; a value of
        // another type is kept even when empty. Without mapped input the default is applied
        // whatever the value holds.
        if (IsTextDataType(out->outputDataType) == 0) return 0;
        if (!out->IsEmpty()) return 0;
    }
    ZRFByte scratch[ZR_LITERAL_BUFFER_SIZE];
    const ZRFByte* bytes = nullptr;
    unsigned length = 0;
    if (!LiteralInValueEncoding(*this, literal, *out, scratch, bytes, length)) return 1;
    return out->SetValue(bytes, length) ? 0 : 1;
}

// ---- Substring ----

Substring::Substring(int id, Repository* repository) : Operator(id) {
    // Starts at 0 so that a missing repository or failed load also fails the `storedStart >= 1`
    // test. A negative length passes the load check, and Apply turns it into an empty value.
    int storedStart = 0;
    const bool loaded = repository != nullptr &&
                        repository->GetSubstring(id, name, pad, storedStart, length, units) &&
                        storedStart >= 1 && length <= ZR_MAX_CONTROL_LENGTH;
    // Positions are stored from 1 and used from 0: a stored start of 3 skips two bytes or
    // characters.
    start = storedStart - 1;
    valid = LoadedOrReported(*this, loaded);
}

void Substring::Dump(std::ostream& stream, int indent) {
    DumpHeader(stream, indent);
    DumpCharacter(stream, indent, "Pad Character Value", pad);
    const std::string lead = Indent(indent);
    // Prints the zero-based start, one less than the stored number.
    stream << lead << "Substring Start: " << start << "\n" << lead << "Substring Length: " << length << "\n";
}

int Substring::Apply(ZRFControlData* data) {
    ZRFOutputControlDataOutArg* out = OutArgOf(data);
    if (out == nullptr) return 1;
    const int type = out->currentDataType == -1 ? out->outputDataType : out->currentDataType;
    // Other types pass through unchanged, and neither the pad nor the field length is recorded for
    // them.
    if (type < 0 || type > 4) return 0;
    const unsigned valueLength = out->GetLength();
    // An empty value is not padded here, but the pad and field length are still recorded below, so
    // a later Justify can fill the field.
    if (valueLength > 0) {
        ZRFByte scratch[ZR_LITERAL_BUFFER_SIZE];
        PadUnit padUnit;
        if (!PreparePad(*this, pad, *out, scratch, padUnit)) return 1;
        bool ok = true;
        if (length < 0) {
            out->SetValue(nullptr, 0);
        } else if (static_cast<unsigned>(start) >= valueLength) {
            // Nothing of the value remains, so the field is all padding: start 5 and length 3 on
            // "abc" give three pad bytes. The test is in bytes; a character start beyond the text
            // but below its byte length is dealt with by ApplyCharacters.
            ok = Fit(*out, static_cast<unsigned>(length), padUnit, type, 0, 0, 0);
        } else if (units != 1 && out->CurrentEncoding().GetMaxBytesPerChar() > 1 && IsTextDataType(type) != 0) {
            ok = ApplyCharacters(*out, padUnit) == 0;
        } else {
            // A length of 0 means everything from the start on, and at least one byte is available
            // here. "abcdef" with start 2 and length 6 has 4 bytes available, so "cdef" gets two
            // pad bytes.
            unsigned available = valueLength - static_cast<unsigned>(start);
            if (length > 0) available = std::min(available, static_cast<unsigned>(length));
            // Mode 1 is passed when no justify mode is set, which keeps Fit from moving numeric
            // values to the end of the field.
            ok = Fit(*out, length > 0 ? static_cast<unsigned>(length) : available, padUnit, type, available,
                     static_cast<unsigned>(start), out->justifyMode != 0 ? out->justifyMode : 1);
        }
        if (!ok) return 1;
    }
    if (pad.length > 0) RecordPad(*out, pad.bytes, static_cast<unsigned>(pad.length));
    // Tells a later Justify how wide the field is; a length of 0 or below makes Justify leave the
    // value alone.
    out->fieldLength = length;
    return 0;
}

// Cuts and pads by characters instead of bytes, returning 0 for success and 1 for failure.
int Substring::ApplyCharacters(ZRFOutputControlDataOutArg& out, const PadUnit& prepared) const {
    const I18NEncoding encoding(out.CurrentEncoding());
    const char* value = reinterpret_cast<const char*>(ValueBytes(out));
    size_t byteStart = 0;
    size_t byteLength = 0;
    size_t found = 0;
    // npos asks for all characters from the start on, for a length of 0.
    const size_t count = length > 0 ? static_cast<size_t>(length) : I18NEncoding::npos;
    if (!encoding.Substring(value, out.GetLength(), static_cast<size_t>(start), count, byteStart, byteLength,
                            &found)) {
        std::fputs("Substring Failed\n", stderr);
    }
    // With length 0 the target equals what was found, so nothing is missing and no padding is
    // added.
    const size_t wanted = length > 0 ? static_cast<size_t>(length) : found;
    // InsertIntoPadUnits refuses a pad unit of 0, so a missing pad becomes a space here.
    const PadUnit padUnit = prepared.unit != 0 ? prepared : PadUnit{kSpace, 1, 1};
    const size_t missing = wanted > found ? wanted - found : 0;
    // Mixes units on purpose: missing characters times the pad's bytes, plus the bytes kept. For
    // length 5 and three characters of 2 bytes with a one-byte pad, that is 2 * 1 + 6 = 8 bytes.
    const size_t total = missing * padUnit.unit + byteLength;
    const int mode = out.justifyMode != 0 ? out.justifyMode : 1;
    const size_t k = missing > 0 ? Insertion(mode, missing) : 0;
    return InsertIntoPadUnits(out, total, padUnit, reinterpret_cast<const ZRFByte*>(value) + byteStart,
                              static_cast<unsigned>(byteLength), k)
               ? 0
               : 1;
}

// ---- Affix ----

Affix::Affix(int id, Repository* repository) : Operator(id) {
    valid = LoadedOrReported(*this, repository != nullptr && repository->GetAffix(id, name, literal, place, nullAction));
}

void Affix::Dump(std::ostream& stream, int indent) {
    DumpHeader(stream, indent);
    DumpLiteral(stream, indent, "Pre/Suf-fix Length: ", "Pre/Suf-fix Value", literal);
    const std::string pad = Indent(indent);
    stream << pad << "Pre or Post: " << place << "\n" << pad << "Null Action: " << nullAction << "\n";
}

int Affix::Apply(ZRFControlData* data) {
    ZRFOutputControlDataOutArg* out = OutArgOf(data);
    if (out == nullptr) return 1;
    // A mark set by an earlier control is kept; just a 0 is replaced.
    if (out->valueCreated == 0) out->valueCreated = CreatesValue();
    if (literal.length <= 0) return 0;
    // An empty value receives the affix when the null action is 1 and otherwise stays empty.
    if (nullAction != 1 && out->GetLength() == 0) return 0;
    ZRFByte scratch[ZR_LITERAL_BUFFER_SIZE];
    const ZRFByte* bytes = nullptr;
    unsigned length = 0;
    if (!LiteralInValueEncoding(*this, literal, *out, scratch, bytes, length)) return 1;
    const unsigned valueLength = out->GetLength();
    ZRFByte* result = out->PrepareBuffer(valueLength + length);
    if (result == nullptr) return 1;
    // Fetched after PrepareBuffer, which must still expose the old value until CommitBuffer
    // replaces it.
    const ZRFByte* value = ValueBytes(*out);
    // Place 1 puts the literal in front; any other place appends it.
    if (place == 1) {
        CopyShort(result, bytes, length);
        CopyShort(result + length, value, valueLength);
    } else {
        CopyShort(result, value, valueLength);
        CopyShort(result + valueLength, bytes, length);
    }
    out->CommitBuffer(valueLength + length);
    // Adds up over the Affix controls of a chain, in bytes after conversion, so a literal may
    // count for more or fewer than it has stored.
    out->affixBytes += static_cast<int>(length);
    return 0;
}

// ---- Length ----

Length::Length(int id, Repository* repository) : Operator(id) {
    int storedUnits = 0;
    // An out-of-range length is treated and reported like a failed load.
    const bool loaded = repository != nullptr && repository->GetLength(id, name, pad, dataLength, storedUnits) &&
                        InRange(dataLength);
    units = static_cast<int16_t>(storedUnits);
    valid = LoadedOrReported(*this, loaded);
}

void Length::Dump(std::ostream& stream, int indent) {
    DumpHeader(stream, indent);
    DumpLiteral(stream, indent, "Length Literal Length: ", "Length Literal Value", pad);
    stream << Indent(indent) << "Data Length: " << dataLength << "\n";
}

int Length::Apply(ZRFControlData* data) {
    ZRFOutputControlDataOutArg* out = OutArgOf(data);
    if (out == nullptr) return 1;
    const int type = out->currentDataType == -1 ? out->outputDataType : out->currentDataType;
    const I18NEncodingContext& encoding = out->CurrentEncoding();
    // Units of 0 count characters in multi-byte text; everything else below counts bytes.
    if (IsTextDataType(type) != 0 && encoding.GetMaxBytesPerChar() > 1 && units == 0)
        return ApplyCharacters(*out, type);

    ZRFByte scratch[ZR_LITERAL_BUFFER_SIZE];
    PadUnit padUnit;
    if (!PreparePad(*this, pad, *out, encoding, scratch, padUnit)) return 1;
    const unsigned valueLength = out->GetLength();
    const unsigned n = static_cast<unsigned>(dataLength);
    const unsigned copy = std::min(n, valueLength);
    const int mode = out->justifyMode;
    bool ok;
    if (mode != 0) {
        unsigned copyStart = 0;
        // A value too long for its field loses the side away from its alignment. Cutting "abcdef"
        // to 4 keeps "cdef" (start 2) for mode 2 and "bcde" (start 1) for mode 3. A field of 0 is
        // left to Fit, which re-justifies within the value's own length.
        if (n < valueLength && n >= 1) {
            if (mode == 2) copyStart = valueLength - n;
            if (mode == 3) copyStart = (valueLength - n) / 2;
        }
        ok = Fit(*out, n, padUnit, type, copy, copyStart, mode);
    } else {
        static const ZRFByte kPackedPad[1] = {0x00};
        static const ZRFByte kZonedPad[1] = {0xF0};
        // Without a pad literal, the IBM packed and zoned types get fill bytes of their own
        // instead of the space that Fit would use. This applies just when no justify mode is set.
        if (padUnit.unit == 0 && (type == ZRF_DT_IBM_PACKED || type == ZRF_DT_IBM_SIGNED_PACKED))
            padUnit = PadUnit{kPackedPad, 1, 1};
        if (padUnit.unit == 0 && (type == ZRF_DT_IBM_ZONED || type == ZRF_DT_IBM_SIGNED_ZONED))
            padUnit = PadUnit{kZonedPad, 1, 1};
        // Copies from byte 0, so a value that is too long keeps its leading bytes. Mode 0 lets Fit
        // place shorter numeric values at the end of the field.
        ok = Fit(*out, n, padUnit, type, copy, 0, 0);
    }
    if (!ok) return 1;
    // Records the fill bytes chosen above as well as a converted pad literal; with neither, the
    // earlier pad bytes stay.
    if (padUnit.unit != 0) RecordPad(*out, padUnit.bytes, padUnit.unit);
    out->fieldLength = dataLength;
    return 0;
}

int Length::ApplyCharacters(ZRFOutputControlDataOutArg& out, int type) const {
    ZRFByte scratch[ZR_LITERAL_BUFFER_SIZE];
    PadUnit padUnit;
    if (!PreparePad(*this, pad, out, scratch, padUnit)) return 1;
    if (padUnit.unit == 0) padUnit = PadUnit{kSpace, 1, 1};
    // Done before the lengths are compared, so a later Justify finds the pad even when nothing is
    // added here.
    RecordPad(out, padUnit.bytes, padUnit.unit);

    const I18NEncoding encoding(out.CurrentEncoding());
    const char* value = reinterpret_cast<const char*>(ValueBytes(out));
    const unsigned valueLength = out.GetLength();
    const size_t count = encoding.StringLength(value, valueLength);
    const size_t wanted = static_cast<size_t>(dataLength);
    if (count < wanted) {
        const int mode = EffectiveMode(out.justifyMode, type);
        const size_t missing = wanted - count;
        // Three characters of 3 bytes in a field of 5 with a one-byte pad give 2 * 1 + 9 = 11
        // bytes.
        const size_t total = missing * padUnit.unit + valueLength;
        if (!InsertIntoPadUnits(out, total, padUnit, reinterpret_cast<const ZRFByte*>(value), valueLength,
                                Insertion(mode, missing)))
            return 1;
        // Recorded in bytes, not characters, because Justify compares it with the value's byte
        // length.
        out.fieldLength = static_cast<int>(total);
    } else if (count > wanted) {
        // Skips characters at the front and lets the rest of the surplus fall off the end: 6
        // characters cut to 4 skip 2 in mode 2, 1 in mode 3 and none otherwise.
        const size_t skip = Insertion(out.justifyMode, count - wanted);
        size_t byteStart = 0;
        size_t byteLength = 0;
        encoding.Substring(value, valueLength, skip, wanted, byteStart, byteLength);
        if (!out.SetValue(value + byteStart, static_cast<unsigned>(byteLength))) return 1;
        out.fieldLength = static_cast<int>(byteLength);
    } else {
        out.fieldLength = static_cast<int>(valueLength);
    }
    return 0;
}

// ---- Case ----

Case::Case(int id, Repository* repository) : Operator(id) {
    valid = LoadedOrReported(*this, repository != nullptr && repository->GetCase(id, name, caseType));
}

void Case::Dump(std::ostream& stream, int indent) {
    DumpHeader(stream, indent);
    stream << Indent(indent) << "Case Type: " << caseType << "\n";
}

int Case::Apply(ZRFControlData* data) {
    ZRFOutputControlDataOutArg* out = OutArgOf(data);
    if (out == nullptr) return 1;
    if (out->valueCreated == 0) out->valueCreated = CreatesValue();
    if (out->GetLength() == 0) return 0;
    const bool chainConverts = out->ChainConvertsDataType();
    // In a chain that converts data types the value's type so far must be 1 or unset; otherwise
    // the output type must be 1. Any other value passes through unchanged.
    if (chainConverts && out->currentDataType != 1 && out->currentDataType != -1) return 0;
    if (out->outputDataType != 1 && !chainConverts) return 0;
    if (caseType != 1 && caseType != 2) return 0;
    const I18NEncoding encoding(out->CurrentEncoding());
    const char* value = reinterpret_cast<const char*>(out->GetValue());
    // The mapped text replaces the value whole: in a multi-byte encoding its length may differ.
    const std::string mapped = caseType == 1 ? encoding.ToLower(value, out->GetLength(), out->OutputLocale())
                                             : encoding.ToUpper(value, out->GetLength(), out->OutputLocale());
    // Checked before the size is narrowed to unsigned.
    if (mapped.size() >= UINT32_MAX) return 1;
    return out->SetValue(mapped.data(), static_cast<unsigned>(mapped.size())) ? 0 : 1;
}

// ---- Justify ----

Justify::Justify(int id, Repository* repository) : Operator(id) {
    valid = LoadedOrReported(*this, repository != nullptr && repository->GetJustify(id, name, justifyType));
}

void Justify::Dump(std::ostream& stream, int indent) {
    DumpHeader(stream, indent);
    stream << Indent(indent) << "Justify Type: " << justifyType << "\n";
}

int Justify::Apply(ZRFControlData* data) {
    ZRFOutputControlDataOutArg* out = OutArgOf(data);
    if (out == nullptr) return 1;
    // Stored before the early return below, so a later Substring or Length follows it even if
    // nothing is padded now. Type 0 keeps the mode already set.
    if (justifyType != 0) out->justifyMode = justifyType == 1 || justifyType == 2 ? justifyType : 3;
    const unsigned valueLength = out->GetLength();
    // Fills just when an earlier control recorded a field wider than the value; a longer value is
    // never cut.
    if (out->fieldLength <= 0 || valueLength >= static_cast<unsigned>(out->fieldLength)) return 0;
    const unsigned n = static_cast<unsigned>(out->fieldLength);
    ZRFByte* result = out->PrepareBuffer(n);
    if (result == nullptr) return 1;
    // Fills with the first recorded pad byte alone.
    std::memset(result, static_cast<unsigned char>(out->padBytes[0]), n);
    // In a field of 8, "abc" starts at byte 5 for type 2 and at byte 2 for type 3, leaving three
    // pad bytes behind it. Other types put it at the start.
    const int mode = justifyType == 2 ? 2 : justifyType == 3 ? 3 : 0;
    CopyShort(result + Placement(mode, n, valueLength), out->GetValue(), valueLength);
    out->CommitBuffer(n);
    return 0;
}

// ---- Trim ----

Trim::Trim(int id, Repository* repository) : Operator(id) {
    valid = LoadedOrReported(*this, repository != nullptr && repository->GetTrim(id, name, literal, trimType));
}

void Trim::Dump(std::ostream& stream, int indent) {
    DumpHeader(stream, indent);
    stream << Indent(indent) << "Trim Character ID: " << trimType << "\n";
    DumpCharacter(stream, indent, "Trim Character Value", literal);
}

int Trim::Apply(ZRFControlData* data) {
    ZRFOutputControlDataOutArg* out = OutArgOf(data);
    if (out == nullptr) return 1;
    if (out->GetLength() == 0) return 0;
    ZRFByte scratch[ZR_LITERAL_BUFFER_SIZE];
    const ZRFByte* bytes = nullptr;
    unsigned length = 0;
    if (!LiteralInValueEncoding(*this, literal, *out, scratch, bytes, length)) return 1;
    // An empty literal names nothing to trim, so the value stays as it is.
    if (length == 0) return 0;
    const I18NEncodingContext& encoding = out->CurrentEncoding();
    // Multi-byte text is trimmed by encoding-aware functions, so that part of a character is not
    // mistaken for a trim character. EBCDIC output takes the byte path below.
    if (encoding.GetMaxBytesPerChar() > 1 && out->outputDataType != ZRF_DT_EBCDIC) {
        char* value = reinterpret_cast<char*>(out->GetValue());
        // Holds the value's length going in and the trimmed length coming out, which Truncate then
        // applies to the same buffer.
        size_t trimmed = out->GetLength();
        const char* characters = reinterpret_cast<const char*>(bytes);
        int ok;
        if (trimType == 1) {
            ok = QORV::UTIK::I18NTrimStringLeft(value, trimmed, encoding, characters, length, encoding);
        } else if (trimType == 2) {
            ok = QORV::UTIK::I18NTrimStringRight(value, trimmed, encoding, characters, length, encoding);
        } else {
            // Any type other than 1 or 2 trims both ends.
            ok = QORV::UTIK::I18NTrimString(value, trimmed, encoding, characters, length, encoding);
        }
        if (ok != 1) return 1;
        out->Truncate(static_cast<unsigned>(trimmed));
        return 0;
    }
    unsigned begin = 0;
    unsigned end = out->GetLength();
    // The whole literal acts as one pattern: "ab" takes "abab" off "ababx" but removes nothing
    // from "bax".
    TrimPattern(out->GetValue(), begin, end, trimType, bytes, length);
    // Stores a new value just when a byte was trimmed. The source lies inside the current value,
    // so SetValue has to accept a range of its own buffer.
    if (begin > 0 || end < out->GetLength()) return out->SetValue(out->GetValue() + begin, end - begin) ? 0 : 1;
    return 0;
}
