// Data types of field values and the conversions between them.
#include "zrfdatatypes.h"

#include <pvx26tools/zrstrutil.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "zrdump.h"
#include "zrengineframe.h"

namespace {

const char* const kSource = "zrfdatatypes";

// Limits of the 32-bit integers that ToLong and ToUnsignedLong produce, whatever long's width.
constexpr long kLongMax = INT32_MAX;
constexpr long kLongMin = INT32_MIN;
constexpr unsigned long kUnsignedLongMax = UINT32_MAX;

// Packed values of 17 or more bytes and texts of 32 or more characters are out of range.
constexpr int kMaxPackedBytes = 16;
constexpr unsigned long kMaxPackedChars = 31;

const ZRFByte kEmpty[1] = {0};

int32_t LengthParameter(unsigned long length) {
    return length > static_cast<unsigned long>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(length);
}

// Clears the out arguments; false when either is missing.
bool BeginOut(ZRFByte** out, unsigned long* outLength) {
    if (out == nullptr || outLength == nullptr) return false;
    *out = nullptr;
    *outLength = 0;
    return true;
}

// Hands out a new buffer holding bytes plus an uncounted terminating zero.
int HandOut(const void* bytes, unsigned long length, ZRFByte** out, unsigned long* outLength) {
    ZRFByte* buffer = new (std::nothrow) ZRFByte[length + 1];
    if (buffer == nullptr) return 0;
    if (length != 0) std::memcpy(buffer, bytes, length);
    buffer[length] = 0;
    *out = buffer;
    *outLength = length;
    return 1;
}

int HandOut(const std::string& text, ZRFByte** out, unsigned long* outLength) {
    return HandOut(text.data(), text.size(), out, outLength);
}

int CopyValue(const ZRFByte* data, unsigned long length, ZRFByte** out, unsigned long* outLength) {
    if (!BeginOut(out, outLength)) return 0;
    if (data == nullptr && length != 0) return 0;
    return HandOut(data ? data : kEmpty, length, out, outLength);
}

bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}

// Writes n digits (digit(i) gives 0..9, most significant first) as text into dest (room for
// n + max(scale, 0) + 4 bytes), with an optional sign and the decimal point placed before the last
// scale digits; leading zeros are dropped up to the point, and no digit at all gives "0". Returns
// the text length; dest is NUL-terminated.
template <class DigitAt>
unsigned long WriteDecimalDigits(DigitAt digit, unsigned long n, bool negative, int scale, char* text) {
    const unsigned long places = scale > 0 ? static_cast<unsigned long>(scale) : 0;
    const unsigned long zeros = places > n ? places - n : 0;
    unsigned long k = 0;
    if (negative) text[k++] = '-';
    const unsigned long start = k;
    if (places > 0 && places >= n) {
        text[k++] = '0';
        text[k++] = '.';
        for (unsigned long z = 0; z < zeros; ++z) text[k++] = '0';
        for (unsigned long i = 0; i < n; ++i) text[k++] = static_cast<char>('0' + digit(i));
    } else {
        const unsigned long pointAt = places > 0 ? n - places : n + 1;
        bool written = false;
        for (unsigned long i = 0; i < n; ++i) {
            if (i == pointAt) {
                if (!written) text[k++] = '0';
                text[k++] = '.';
                written = true;
            }
            const int d = digit(i);
            if (!written && d == 0) continue;
            text[k++] = static_cast<char>('0' + d);
            written = true;
        }
    }
    if (k == start) {
        k = 0;
        text[k++] = '0';
    }
    text[k] = 0;
    return k;
}

// Room a value of length bytes needs as text by any direct writer below, terminator included.
unsigned long DirectTextBound(int scale, unsigned long length) {
    return 2 * length + (scale > 0 ? static_cast<unsigned long>(scale) : 0) + 5;
}

// The 2-byte or 4-byte endian type id in this machine's byte order.
bool NativeEndianIdForWidth(bool twoByte, int* id) {
    int native = 0;
    if (!GetNativeEndianType(&native)) return false;
    // The 2-byte type of each layout sits two ids below its 4-byte type (9/11, 10/12, 13/15, 14/16).
    *id = twoByte ? native - 2 : native;
    return true;
}

// The bytes of a source value (2 or 4 of them) in the order of the layout (big, swap).
void ReorderEndian(const ZRFDataTypeEndian& source, bool big, bool swap, const ZRFByte* data,
                   unsigned long length, ZRFByte* bytes) {
    const bool bigDiffers = source.IsBig() != big;
    const bool swapDiffers = source.IsSwap() != swap;
    if (length == 4) {
        if (bigDiffers && !swapDiffers) {
            const ZRFByte r[4] = {data[3], data[2], data[1], data[0]};
            std::memcpy(bytes, r, 4);
        } else if (swapDiffers && !bigDiffers) {
            const ZRFByte r[4] = {data[1], data[0], data[3], data[2]};
            std::memcpy(bytes, r, 4);
        } else if (swapDiffers && bigDiffers) {
            const ZRFByte r[4] = {data[2], data[3], data[0], data[1]};
            std::memcpy(bytes, r, 4);
        } else {
            std::memcpy(bytes, data, 4);
        }
    } else if (bigDiffers != swapDiffers) {
        bytes[0] = data[1];
        bytes[1] = data[0];
    } else {
        bytes[0] = data[0];
        bytes[1] = data[1];
    }
}

// The built-in type objects, constant-initialised so that they exist before any static
// initialiser of any library runs.
constinit ZRFDataTypeNotApplicable s_notApplicable;
constinit ZRFDataTypeAsciiString s_asciiString;
constinit ZRFDataTypeAsciiNumeric s_asciiNumeric;
constinit ZRFDataTypeBinary s_binary;
constinit ZRFDataTypeEBCDIC s_ebcdic;
constinit ZRFDataTypeIBMPacked s_packed(ZRF_DT_IBM_PACKED, 0);
constinit ZRFDataTypeIBMPacked s_signedPacked(ZRF_DT_IBM_SIGNED_PACKED, 0);
constinit ZRFDataTypeIBMZoned s_zoned(ZRF_DT_IBM_ZONED, 0);
constinit ZRFDataTypeIBMZoned s_signedZoned(ZRF_DT_IBM_SIGNED_ZONED, 0);
constinit ZRFDataTypeEndian s_e9(9, "Big_Endian2", true, false, true, true);
constinit ZRFDataTypeEndian s_e10(10, "Big_Swap_Endian2", true, true, true, true);
constinit ZRFDataTypeEndian s_e11(11, "Big_Endian4", true, false, false, true);
constinit ZRFDataTypeEndian s_e12(12, "Big_Swap_Endian4", true, true, false, true);
constinit ZRFDataTypeEndian s_e13(13, "Little_Endian2", true, false, true, false);
constinit ZRFDataTypeEndian s_e14(14, "Little_Swap_Endian2", true, true, true, false);
constinit ZRFDataTypeEndian s_e15(15, "Little_Endian4", true, false, false, false);
constinit ZRFDataTypeEndian s_e16(16, "Little_Swap_Endian4", true, true, false, false);
constinit ZRFDataTypeDecimal s_decimalInternational(ZRF_DT_DECIMAL_INTERNATIONAL);
constinit ZRFDataTypeDecimal s_decimalUS(ZRF_DT_DECIMAL_US);
constinit ZRFDataTypeEndian s_e19(19, "Unsigned_Big_Endian2", false, false, true, true);
constinit ZRFDataTypeEndian s_e20(20, "Unsigned_Big_Swap_Endian2", false, true, true, true);
constinit ZRFDataTypeEndian s_e21(21, "Unsigned_Big_Endian4", false, false, false, true);
constinit ZRFDataTypeEndian s_e22(22, "Unsigned_Big_Swap_Endian4", false, true, false, true);
constinit ZRFDataTypeEndian s_e23(23, "Unsigned_Little_Endian2", false, false, true, false);
constinit ZRFDataTypeEndian s_e24(24, "Unsigned_Little_Swap_Endian2", false, true, true, false);
constinit ZRFDataTypeEndian s_e25(25, "Unsigned_Little_Endian4", false, false, false, false);
constinit ZRFDataTypeEndian s_e26(26, "Unsigned_Little_Swap_Endian4", false, true, false, false);

constinit ZRFDataType* const s_types[ZRF_DT_TABLE_SIZE] = {
    &s_notApplicable, &s_asciiString, &s_asciiNumeric, &s_binary, &s_ebcdic, &s_packed,
    &s_signedPacked,  &s_zoned,       &s_signedZoned,  &s_e9,     &s_e10,    &s_e11,
    &s_e12,           &s_e13,         &s_e14,          &s_e15,    &s_e16,    &s_decimalInternational,
    &s_decimalUS,     &s_e19,         &s_e20,          &s_e21,    &s_e22,    &s_e23,
    &s_e24,           &s_e25,         &s_e26};

ZRFDataType* const g_asciiString = &s_asciiString;

// The endian objects by id, null for every other id.
constinit ZRFDataTypeEndian* const s_endianTypes[ZRF_DT_TABLE_SIZE] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    &s_e9,   &s_e10,  &s_e11,  &s_e12,  &s_e13,  &s_e14,  &s_e15,  &s_e16,  nullptr,
    nullptr, &s_e19,  &s_e20,  &s_e21,  &s_e22,  &s_e23,  &s_e24,  &s_e25,  &s_e26};

ZRFDataTypeEndian* EndianType(int id) {
    return id >= 0 && id < ZRF_DT_TABLE_SIZE ? s_endianTypes[id] : nullptr;
}

}  // namespace

// Fixed tables; they are neither a standard code page nor inverse to each other.
const ZRFByte g_asciiToEbcdic[256] = {
    0x00, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x25, 0x40, 0x0C, 0x0D, 0x40, 0x40,
    0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x1C, 0x40, 0x1E, 0x40,
    0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x4A, 0xE0, 0x4F, 0x5F, 0x6D,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x6A, 0xD0, 0xA1, 0x07,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x15, 0x06, 0x17, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x09, 0x0A, 0x1B,
    0x30, 0x31, 0x1A, 0x33, 0x34, 0x35, 0x36, 0x08, 0x38, 0x39, 0x3A, 0x3B, 0x04, 0x14, 0x3E, 0xE1,
    0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57,
    0x58, 0x59, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x80, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E,
    0x9F, 0xA0, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
    0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xDA, 0xDB,
    0xDC, 0xDD, 0xDE, 0xDF, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0x40,
};

const ZRFByte g_ebcdicToAscii[256] = {
    0x00, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x3C, 0x0D, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x2A, 0x20, 0x3B, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0x5B, 0x2E, 0x3C, 0x28, 0x2B, 0x5D,
    0x26, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0x21, 0x24, 0x2A, 0x29, 0x3B, 0x5E,
    0x2D, 0x2F, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0x7C, 0x2C, 0x25, 0x5F, 0x3E, 0x3F,
    0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0x60, 0x3A, 0x23, 0x40, 0x27, 0x3D, 0x22,
    0xC3, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9,
    0xCA, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0,
    0xD1, 0x7E, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
    0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
    0x7B, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED,
    0x7D, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3,
    0x5C, 0x9F, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0x20,
};

// ---------------------------------------------------------------------------------------------
// Look-ups

int GetBaseDataType(int id, ZRFDataType** out) {
    if (id >= 0 && id < ZRF_DT_TABLE_SIZE) {
        if (out == nullptr) return 0;
        *out = s_types[id];
        return 1;
    }
    if (id >= ZRF_DT_DEFAULT_DATETIME && id <= ZRF_DT_CUSTOM_DATETIME) {
        ZR_ENGINE_REPORT(1071, kSource, std::to_string(id),
                         "Additionally requires Base Data Type, Attribute Id");
        return 0;
    }
    if (out != nullptr) *out = nullptr;
    ZR_ENGINE_REPORT(1064, kSource, static_cast<int32_t>(id));
    return 0;
}

int GetDataTypeChecked(int id, ZRFDataType** out, int /*ignored*/) {
    if (id >= 0 && id < ZRF_DT_TABLE_SIZE && out != nullptr) {
        *out = s_types[id];
        return 1;
    }
    if (id >= 0 && id <= ZRF_DT_CUSTOM_DATETIME && GetBaseDataType(id, out)) return 1;
    if (out != nullptr) *out = nullptr;
    ZR_ENGINE_REPORT(1064, kSource, static_cast<int32_t>(id));
    return 0;
}

int GetDataType(int id, ZRFDataType** out, int ignored, int baseId, int attributeId, int scope) {
    if (id >= 0 && id < ZRF_DT_TABLE_SIZE && out != nullptr) {
        *out = s_types[id];
        return 1;
    }
    switch (id) {
        case ZRF_DT_DEFAULT_DATETIME:
            return GetDecoratedDataType(id, baseId, out, -1, scope);
        case ZRF_DT_DEFAULT_TIME:
            return GetDecoratedDataType(id, baseId, out, -2, scope);
        case ZRF_DT_DEFAULT_DATE:
            return GetDecoratedDataType(id, baseId, out, -3, scope);
        case ZRF_DT_CUSTOM_DATETIME:
            return GetDecoratedDataType(id, baseId, out, attributeId, scope);
        default:
            return GetDataTypeChecked(id, out, ignored);
    }
}

int GetDataTypeNoFlag(int id, ZRFDataType** out, int baseId, int attributeId, int scope) {
    return GetDataType(id, out, 0, baseId, attributeId, scope);
}

int IsTextDataType(int id) {
    // Ids 1, 2, 17, 18 and 27 to 31.
    constexpr uint32_t kText = (1u << 1) | (1u << 2) | (1u << 17) | (1u << 18) | (0x1Fu << 27);
    return id >= 0 && id < 32 && (kText >> id & 1) != 0;
}

int IsNumericDataType(int id) {
    return id == 2 || (id >= 5 && id <= 26);
}

int GetNativeEndianType(int* id) {
    const uint32_t probe = 16909060u;  // bytes 01 02 03 04 from the most significant
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    int native = 0;
    switch (first) {
        case 1:
            native = ZRF_DT_BIG_ENDIAN4;
            break;
        case 2:
            native = ZRF_DT_BIG_SWAP_ENDIAN4;
            break;
        case 3:
            native = ZRF_DT_LITTLE_SWAP_ENDIAN4;
            break;
        case 4:
            native = ZRF_DT_LITTLE_ENDIAN4;
            break;
        default:
            ZR_ENGINE_REPORT(1062, kSource);
            return 0;
    }
    if (id == nullptr) return 0;
    *id = native;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Converting

int ZRFDataType::ConvertValue(int scale, int targetId, const ZRFByte* data, unsigned long length,
                              ZRFByte** out, unsigned long* outLength, int baseId, int attributeId,
                              int viaText, int copyOnly) {
    if (!BeginOut(out, outLength)) return 0;
    if (data == nullptr) {
        if (length != 0) return 0;
        data = kEmpty;
    }
    const int id = GetId();
    if (copyOnly ||
        (targetId == id && !(targetId >= ZRF_DT_DEFAULT_TIME && targetId <= ZRF_DT_CUSTOM_DATETIME)))
        return HandOut(data, length, out, outLength);

    ZRFDataType* target = nullptr;
    if (!GetDataType(targetId, &target, 0, baseId, attributeId) || target == nullptr) return 0;

    // The working value: the text of the value, or the value itself (read in place: the target's
    // conversion only reads it).
    ZRFByte* working = nullptr;
    const ZRFByte* workingData = data;
    unsigned long workingLength = length;
    int workingType = id;
    if (viaText && id != ZRF_DT_ASCII_STRING && length != 0) {
        const bool packedOrZoned = id >= ZRF_DT_IBM_PACKED && id <= ZRF_DT_IBM_SIGNED_ZONED;
        const bool dateTime = id >= ZRF_DT_DEFAULT_DATETIME && id <= ZRF_DT_CUSTOM_DATETIME;
        if (!g_asciiString->Convert(id, data, length, &working, &workingLength, packedOrZoned ? scale : 0,
                                    dateTime ? baseId : 0, dateTime ? attributeId : 0)) {
            ZR_ENGINE_REPORT(1063, kSource, "", LengthParameter(length), GetName(), g_asciiString->GetName());
            return 0;
        }
        workingData = working;
        workingType = ZRF_DT_ASCII_STRING;
    }
    std::unique_ptr<ZRFByte[]> workingOwner(working);

    if (workingType == targetId && targetId != ZRF_DT_CUSTOM_DATETIME) {
        if (working == nullptr) return HandOut(data, length, out, outLength);
        *out = workingOwner.release();
        *outLength = workingLength;
        return 1;
    }
    if (!target->Convert(workingType, workingData, workingLength, out, outLength, 0, 0, attributeId)) {
        const char* workingName = workingType == ZRF_DT_ASCII_STRING ? g_asciiString->GetName() : GetName();
        ZR_ENGINE_REPORT(1063, kSource, "", LengthParameter(length), target->GetName(), workingName);
        return 0;
    }
    return 1;
}

int ZRFDataType::ConvertFrom(int targetId, const ZRFByte* data, unsigned long length, ZRFByte** out,
                             unsigned long* outLength, int baseId, int attributeId, int viaText,
                             int copyOnly) {
    return ConvertValue(GetFormatFlag(), targetId, data, length, out, outLength, baseId, attributeId, viaText,
                        copyOnly);
}

int ZRFDataType::ConvertWithFlag(int scale, int targetId, const ZRFByte* data, unsigned long length,
                                 ZRFByte** out, unsigned long* outLength, int baseId, int attributeId,
                                 int viaText, int copyOnly) {
    return ConvertValue(scale, targetId, data, length, out, outLength, baseId, attributeId, viaText,
                        copyOnly);
}

int ZRFDataType::Convert(int sourceId, const ZRFByte* data, unsigned long length, ZRFByte** out,
                         unsigned long* outLength, int scale, int baseId, int attributeId) {
    if (!BeginOut(out, outLength)) return 0;
    if (data == nullptr) {
        if (length != 0) return 0;
        data = kEmpty;
    }
    switch (sourceId) {
        case ZRF_DT_NOT_APPLICABLE:
            return FromNotApplicable(data, length, out, outLength);
        case ZRF_DT_ASCII_STRING:
        case ZRF_DT_ATTRIBUTE:
            return FromAsciiString(data, length, out, outLength, attributeId);
        case ZRF_DT_ASCII_NUMERIC:
            return FromAsciiNumeric(data, length, out, outLength);
        case ZRF_DT_BINARY:
            return FromBinary(data, length, out, outLength, 0);
        case ZRF_DT_EBCDIC:
            return FromEBCDIC(data, length, out, outLength);
        case ZRF_DT_IBM_PACKED:
        case ZRF_DT_IBM_SIGNED_PACKED:
            return FromIBMPacked(sourceId, data, length, out, outLength, scale);
        case ZRF_DT_IBM_ZONED:
        case ZRF_DT_IBM_SIGNED_ZONED:
            return FromIBMZoned(sourceId, data, length, out, outLength, scale);
        case ZRF_DT_DECIMAL_INTERNATIONAL:
        case ZRF_DT_DECIMAL_US:
            return FromDecimal(sourceId, data, length, out, outLength);
        case ZRF_DT_DEFAULT_DATETIME:
        case ZRF_DT_DEFAULT_TIME:
        case ZRF_DT_DEFAULT_DATE:
        case ZRF_DT_CUSTOM_DATETIME:
            return FromDateTime(sourceId, data, length, out, outLength, baseId, attributeId);
        default:
            if ((sourceId >= ZRF_DT_BIG_ENDIAN2 && sourceId <= ZRF_DT_LITTLE_SWAP_ENDIAN4) ||
                (sourceId >= ZRF_DT_UNSIGNED_BIG_ENDIAN2 && sourceId <= ZRF_DT_UNSIGNED_LITTLE_SWAP_ENDIAN4))
                return FromEndian(sourceId, data, length, out, outLength);
            return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Base class defaults: nothing is supported but text.

int ZRFDataType::FromNotApplicable(const ZRFByte*, unsigned long, ZRFByte** out, unsigned long* outLength) {
    BeginOut(out, outLength);
    return 0;
}
int ZRFDataType::FromAsciiNumeric(const ZRFByte*, unsigned long, ZRFByte** out, unsigned long* outLength) {
    BeginOut(out, outLength);
    return 0;
}
int ZRFDataType::FromEBCDIC(const ZRFByte*, unsigned long, ZRFByte** out, unsigned long* outLength) {
    BeginOut(out, outLength);
    return 0;
}
int ZRFDataType::FromBinary(const ZRFByte*, unsigned long, ZRFByte** out, unsigned long* outLength, int) {
    BeginOut(out, outLength);
    return 0;
}
int ZRFDataType::FromIBMPacked(int, const ZRFByte*, unsigned long, ZRFByte** out, unsigned long* outLength,
                               int) {
    BeginOut(out, outLength);
    return 0;
}
int ZRFDataType::FromIBMZoned(int, const ZRFByte*, unsigned long, ZRFByte** out, unsigned long* outLength,
                              int) {
    BeginOut(out, outLength);
    return 0;
}
int ZRFDataType::FromEndian(int, const ZRFByte*, unsigned long, ZRFByte** out, unsigned long* outLength) {
    BeginOut(out, outLength);
    return 0;
}
int ZRFDataType::FromDecimal(int, const ZRFByte*, unsigned long, ZRFByte** out, unsigned long* outLength) {
    BeginOut(out, outLength);
    return 0;
}
int ZRFDataType::FromDateTime(int, const ZRFByte*, unsigned long, ZRFByte** out, unsigned long* outLength,
                              int, int) {
    BeginOut(out, outLength);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Text to number

int ZRFDataType::ToLong(long* out, const char* text, int check, double upper, double lower) {
    if (out == nullptr || text == nullptr) return 0;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    const bool overflow = errno == ERANGE;
    *out = value;
    if (overflow || value > kLongMax || value < kLongMin) {
        ZR_ENGINE_REPORT(1065, kSource, text, GetName());
        return 0;
    }
    if (check && (static_cast<double>(value) > upper || static_cast<double>(value) < lower)) {
        ZR_ENGINE_REPORT(1065, kSource, text, GetName());
        return 0;
    }
    const char* p = text;
    if ((*p == '+' || *p == '-') && p[1] != '\0') ++p;
    for (; *p != '\0' && *p != '.'; ++p) {
        if (!IsDigit(static_cast<unsigned char>(*p))) {
            ZR_ENGINE_REPORT(1060, kSource, "(unknown)", GetName(), DumpEscapedText(text, std::strlen(text)));
            return 0;
        }
    }
    return 1;
}

int ZRFDataType::ToUnsignedLong(unsigned long* out, const char* text, int check, double upper, double lower) {
    if (out == nullptr || text == nullptr) return 0;
    errno = 0;
    char* end = nullptr;
    const unsigned long raw = std::strtoul(text, &end, 10);
    bool overflow = errno == ERANGE;
    // Behave as a 32-bit conversion: the magnitude must fit 32 bits; a leading minus negates modulo 2^32.
    const char* s = text;
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    const bool negative = *s == '-';
    const unsigned long magnitude = negative ? 0UL - raw : raw;
    if (magnitude > kUnsignedLongMax) overflow = true;
    const unsigned long value = negative ? (kUnsignedLongMax - magnitude + 1) & kUnsignedLongMax : magnitude;
    *out = value;
    if (overflow) {
        ZR_ENGINE_REPORT(1065, kSource, text, GetName());
        return 0;
    }
    for (const char* p = text; *p != '\0' && *p != '.'; ++p) {
        if (!IsDigit(static_cast<unsigned char>(*p))) {
            ZR_ENGINE_REPORT(1060, kSource, "(unknown)", GetName(), DumpEscapedText(text, std::strlen(text)));
            return 0;
        }
    }
    if (check && (static_cast<double>(value) > upper || static_cast<double>(value) < lower)) {
        ZR_ENGINE_REPORT(1065, kSource, text, GetName());
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Not_Applicable

int ZRFDataTypeNotApplicable::Validate(const ZRFByte*, int) {
    return 1;
}

int ZRFDataTypeNotApplicable::FromNotApplicable(const ZRFByte* data, unsigned long length, ZRFByte** out,
                                                unsigned long* outLength) {
    return CopyValue(data, length, out, outLength);
}

int ZRFDataTypeNotApplicable::FromAsciiString(const ZRFByte* data, unsigned long length, ZRFByte** out,
                                              unsigned long* outLength, int) {
    return CopyValue(data, length, out, outLength);
}

// ---------------------------------------------------------------------------------------------
// Ascii_String: the text form every conversion passes through.

int ZRFDataTypeAsciiString::Validate(const ZRFByte*, int) {
    return 1;
}

int ZRFDataTypeAsciiString::FromNotApplicable(const ZRFByte* data, unsigned long length, ZRFByte** out,
                                              unsigned long* outLength) {
    return CopyValue(data, length, out, outLength);
}

int ZRFDataTypeAsciiString::FromAsciiString(const ZRFByte* data, unsigned long length, ZRFByte** out,
                                            unsigned long* outLength, int) {
    return CopyValue(data, length, out, outLength);
}

int ZRFDataTypeAsciiString::FromAsciiNumeric(const ZRFByte* data, unsigned long length, ZRFByte** out,
                                             unsigned long* outLength) {
    return CopyValue(data, length, out, outLength);
}

int ZRFDataTypeAsciiString::FromEBCDIC(const ZRFByte* data, unsigned long length, ZRFByte** out,
                                       unsigned long* outLength) {
    if (!BeginOut(out, outLength) || (data == nullptr && length != 0)) return 0;
    ZRFByte* buffer = new (std::nothrow) ZRFByte[length + 1];
    if (buffer == nullptr) return 0;
    for (unsigned long i = 0; i < length; ++i) buffer[i] = g_ebcdicToAscii[data[i]];
    buffer[length] = 0;
    *out = buffer;
    *outLength = length;
    return 1;
}

namespace {

// Text writers of the binary, packed, zoned and endian kinds: each writes the value's text into dest
// (room for DirectTextBound bytes), NUL-terminated, and returns its length, or -1 when the value does
// not convert. They never allocate, so a caller can write into a buffer it keeps.
long WriteBinaryText(const ZRFByte* data, unsigned long length, int prefixStyle, char* dest) {
    static const char kHex[] = "0123456789ABCDEF";
    unsigned long k = 0;
    if (prefixStyle == 0 || prefixStyle == 1) {
        dest[k++] = '0';
        dest[k++] = prefixStyle == 0 ? 'x' : 'X';
    }
    for (unsigned long i = 0; i < length; ++i) {
        dest[k++] = kHex[data[i] >> 4];
        dest[k++] = kHex[data[i] & 0x0F];
    }
    dest[k] = 0;
    return static_cast<long>(k);
}

// The two digit characters of each byte whose nibbles are both 0-9 (high nibble first), and
// whether a byte is such a pair.
struct DigitPairs {
    char text[256][2] = {};
    bool valid[256] = {};
    constexpr DigitPairs() {
        for (int b = 0; b < 256; ++b) {
            text[b][0] = static_cast<char>('0' + (b >> 4));
            text[b][1] = static_cast<char>('0' + (b & 0x0F));
            valid[b] = (b >> 4) <= 9 && (b & 0x0F) <= 9;
        }
    }
};
constexpr DigitPairs kDigitPairs;

// "00" to "99".
struct DecimalPairs {
    char text[100][2] = {};
    constexpr DecimalPairs() {
        for (int v = 0; v < 100; ++v) {
            text[v][0] = static_cast<char>('0' + v / 10);
            text[v][1] = static_cast<char>('0' + v % 10);
        }
    }
};
constexpr DecimalPairs kDecimalPairs;

// The decimal digits of value, NUL-terminated; their count.
unsigned long WriteUnsigned(uint32_t value, char* dest) {
    char digits[10];
    char* p = digits + sizeof digits;
    while (value >= 100) {
        p -= 2;
        std::memcpy(p, kDecimalPairs.text[value % 100], 2);
        value /= 100;
    }
    if (value >= 10) {
        p -= 2;
        std::memcpy(p, kDecimalPairs.text[value], 2);
    } else {
        *--p = static_cast<char>('0' + value);
    }
    const auto n = static_cast<unsigned long>(digits + sizeof digits - p);
    std::memcpy(dest, p, n);
    dest[n] = 0;
    return n;
}

// The built-in packed object of a packed id; any other id goes through the reporting look-up.
ZRFDataTypeIBMPacked* PackedType(int id) {
    if (id == ZRF_DT_IBM_PACKED) return &s_packed;
    if (id == ZRF_DT_IBM_SIGNED_PACKED) return &s_signedPacked;
    ZRFDataType* source = nullptr;
    if (!GetDataTypeChecked(id, &source, 0) || source == nullptr) return nullptr;
    return source->AsIBMPacked();
}

long WritePackedText(int sourceId, const ZRFByte* data, unsigned long length, int scale, char* dest) {
    if (data == nullptr || length == 0) return -1;
    ZRFDataTypeIBMPacked* packed = PackedType(sourceId);
    if (packed == nullptr) return -1;

    // Both nibbles of every byte, high first, then the high nibble of the last byte. A digit nibble
    // above 9 is no digit: refuse rather than write a character that is not one.
    const ZRFByte last = data[length - 1];
    for (unsigned long b = 0; b + 1 < length; ++b)
        if (!kDigitPairs.valid[data[b]]) return -1;
    if ((last >> 4) > 9) return -1;
    const int sign = last & 0x0F;
    bool negative = false;
    if (packed->IsSigned()) {
        if (sign == packed->NegativeSign())
            negative = true;
        else if (sign != packed->PositiveSign() && sign != packed->SecondPositiveSign())
            return -1;
    }
    const unsigned long n = 2 * length - 1;
    if (scale > 0) {
        auto digit = [data](unsigned long i) { return (i % 2 == 0) ? data[i / 2] >> 4 : data[i / 2] & 0x0F; };
        return static_cast<long>(WriteDecimalDigits(digit, n, negative, scale, dest));
    }
    // No point: the digits from the first that is not zero, a byte at a time.
    unsigned long b = 0;
    while (b + 1 < length && data[b] == 0) ++b;
    unsigned long i = 2 * b;
    if ((data[b] >> 4) == 0) ++i;
    if (i >= n) {
        dest[0] = '0';
        dest[1] = 0;
        return 1;
    }
    char* p = dest;
    if (negative) *p++ = '-';
    if (i % 2 != 0) {
        *p++ = static_cast<char>('0' + (data[i / 2] & 0x0F));
        ++i;
    }
    for (b = i / 2; b + 1 < length; ++b, p += 2) std::memcpy(p, kDigitPairs.text[data[b]], 2);
    *p++ = static_cast<char>('0' + (last >> 4));
    *p = 0;
    return static_cast<long>(p - dest);
}

// The built-in zoned object of a zoned id; any other id goes through the reporting look-up.
ZRFDataTypeIBMZoned* ZonedType(int id) {
    if (id == ZRF_DT_IBM_ZONED) return &s_zoned;
    if (id == ZRF_DT_IBM_SIGNED_ZONED) return &s_signedZoned;
    ZRFDataType* source = nullptr;
    if (!GetDataTypeChecked(id, &source, 0) || source == nullptr) return nullptr;
    return source->AsIBMZoned();
}

long WriteZonedText(int sourceId, const ZRFByte* data, unsigned long length, int scale, char* dest) {
    if (data == nullptr || length == 0) return -1;
    ZRFDataTypeIBMZoned* zoned = ZonedType(sourceId);
    if (zoned == nullptr) return -1;

    auto digit = [data](unsigned long i) { return data[i] & 0x0F; };
    for (unsigned long i = 0; i < length; ++i)
        if (digit(i) > 9) return -1;
    bool negative = false;
    if (zoned->IsSigned()) {
        const int sign = data[length - 1] | 0x0F;
        if (sign == zoned->NegativeMask())
            negative = true;
        else if (sign != zoned->PositiveMask() && sign != zoned->SecondPositiveMask())
            return -1;
    }
    if (scale > 0) return static_cast<long>(WriteDecimalDigits(digit, length, negative, scale, dest));
    // No point: the digits from the first that is not zero.
    unsigned long i = 0;
    while (i + 1 < length && digit(i) == 0) ++i;
    if (digit(i) == 0) {
        dest[0] = '0';
        dest[1] = 0;
        return 1;
    }
    char* p = dest;
    if (negative) *p++ = '-';
    for (; i < length; ++i) *p++ = static_cast<char>('0' + digit(i));
    *p = 0;
    return static_cast<long>(p - dest);
}

long WriteEndianText(int sourceId, const ZRFByte* data, unsigned long length, char* dest) {
    if (data == nullptr) return -1;
    ZRFDataTypeEndian* source = EndianType(sourceId);
    if (source == nullptr || length != source->Width()) return -1;
    // The machine's byte order is the same for the whole run.
    static const bool nativeKnown = [] {
        int nativeId = 0;
        return NativeEndianIdForWidth(false, &nativeId);
    }();
    if (!nativeKnown) return -1;

    // Most significant byte first, then the value, then its digits straight into the output.
    ZRFByte b[4];
    ReorderEndian(*source, true, false, data, length, b);
    int64_t value;
    if (source->IsTwoByte()) {
        const uint16_t u = static_cast<uint16_t>((b[0] << 8) | b[1]);
        value = source->IsSigned() ? static_cast<int64_t>(static_cast<int16_t>(u)) : static_cast<int64_t>(u);
    } else {
        const uint32_t u = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
        value = source->IsSigned() ? static_cast<int64_t>(static_cast<int32_t>(u)) : static_cast<int64_t>(u);
    }
    long k = 0;
    if (value < 0) dest[k++] = '-';
    return k + static_cast<long>(WriteUnsigned(static_cast<uint32_t>(value < 0 ? -value : value), dest + k));
}

bool IsEndianId(int id) {
    return (id >= ZRF_DT_BIG_ENDIAN2 && id <= ZRF_DT_LITTLE_SWAP_ENDIAN4) ||
           (id >= ZRF_DT_UNSIGNED_BIG_ENDIAN2 && id <= ZRF_DT_UNSIGNED_LITTLE_SWAP_ENDIAN4);
}

// Runs a writer into a new buffer of DirectTextBound bytes and hands that out.
template <class Writer>
int HandOutWritten(int scale, unsigned long length, ZRFByte** out, unsigned long* outLength, Writer write) {
    ZRFByte* buffer = new (std::nothrow) ZRFByte[DirectTextBound(scale, length)];
    if (buffer == nullptr) return 0;
    const long written = write(reinterpret_cast<char*>(buffer));
    if (written < 0) {
        delete[] buffer;
        return 0;
    }
    *out = buffer;
    *outLength = static_cast<unsigned long>(written);
    return 1;
}

}  // namespace

unsigned long ZRFDataType::TextIntoBound(int scale, unsigned long length) {
    return DirectTextBound(scale, length);
}

long ZRFDataType::WriteTextInto(int scale, const ZRFByte* data, unsigned long length, char* dest) {
    if (data == nullptr || length == 0) return -1;
    const int id = GetId();
    if (id == ZRF_DT_BINARY) return WriteBinaryText(data, length, 0, dest);
    if (id == ZRF_DT_IBM_PACKED || id == ZRF_DT_IBM_SIGNED_PACKED)
        return WritePackedText(id, data, length, scale, dest);
    if (id == ZRF_DT_IBM_ZONED || id == ZRF_DT_IBM_SIGNED_ZONED)
        return WriteZonedText(id, data, length, scale, dest);
    if (IsEndianId(id)) return WriteEndianText(id, data, length, dest);
    return -1;
}

int ZRFDataTypeAsciiString::FromBinary(const ZRFByte* data, unsigned long length, ZRFByte** out,
                                       unsigned long* outLength, int prefixStyle) {
    if (!BeginOut(out, outLength) || (data == nullptr && length != 0)) return 0;
    if (data == nullptr) data = kEmpty;
    return HandOutWritten(0, length, out, outLength,
                          [&](char* dest) { return WriteBinaryText(data, length, prefixStyle, dest); });
}

int ZRFDataTypeAsciiString::FromIBMPacked(int sourceId, const ZRFByte* data, unsigned long length,
                                          ZRFByte** out, unsigned long* outLength, int scale) {
    if (!BeginOut(out, outLength) || data == nullptr || length == 0) return 0;
    return HandOutWritten(scale, length, out, outLength,
                          [&](char* dest) { return WritePackedText(sourceId, data, length, scale, dest); });
}

int ZRFDataTypeAsciiString::FromIBMZoned(int sourceId, const ZRFByte* data, unsigned long length,
                                         ZRFByte** out, unsigned long* outLength, int scale) {
    if (!BeginOut(out, outLength) || data == nullptr || length == 0) return 0;
    return HandOutWritten(scale, length, out, outLength,
                          [&](char* dest) { return WriteZonedText(sourceId, data, length, scale, dest); });
}

int ZRFDataTypeAsciiString::FromEndian(int sourceId, const ZRFByte* data, unsigned long length, ZRFByte** out,
                                       unsigned long* outLength) {
    if (!BeginOut(out, outLength) || data == nullptr) return 0;
    if (!IsEndianId(sourceId) || length > 4) return 0;
    return HandOutWritten(0, length, out, outLength,
                          [&](char* dest) { return WriteEndianText(sourceId, data, length, dest); });
}

int ZRFDataTypeAsciiString::FromDecimal(int sourceId, const ZRFByte* data, unsigned long length,
                                        ZRFByte** out, unsigned long* outLength) {
    if (!BeginOut(out, outLength) || (data == nullptr && length != 0)) return 0;
    ZRFDataType* source = nullptr;
    if (!GetDataTypeChecked(sourceId, &source, 0) || source == nullptr) return 0;
    ZRFDataTypeDecimal* decimal = source->AsDecimal();
    if (decimal == nullptr) return 0;
    const char grouping = decimal->GroupingSeparator();
    const char point = decimal->DecimalSeparator();
    std::string text;
    text.reserve(length + 1);
    bool hasPoint = false;
    for (unsigned long i = 0; i < length; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == grouping) continue;
        if (c == point) hasPoint = true;
        text += c;
    }
    if (!hasPoint) text += point;
    if (sourceId == ZRF_DT_DECIMAL_INTERNATIONAL)
        for (char& c : text)
            if (c == ',') c = '.';
    return HandOut(text, out, outLength);
}

// A date/time value is held in its base type's encoding, so it converts as a base-type value.
int ZRFDataTypeAsciiString::FromDateTime(int sourceId, const ZRFByte* data, unsigned long length,
                                         ZRFByte** out, unsigned long* outLength, int baseId, int) {
    if (!BeginOut(out, outLength)) return 0;
    if (sourceId == baseId || baseId < 0 || baseId > ZRF_DT_ATTRIBUTE ||
        (baseId >= ZRF_DT_DEFAULT_DATETIME && baseId <= ZRF_DT_CUSTOM_DATETIME))
        return 0;
    return Convert(baseId, data, length, out, outLength, 0, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// Ascii_Numeric

int ZRFDataTypeAsciiNumeric::Validate(const ZRFByte* data, int length) {
    if (length < 0 || (data == nullptr && length != 0)) return 0;
    for (int i = 0; i < length && data[i] != '.'; ++i)
        if (!IsDigit(data[i])) return 0;
    return 1;
}

int ZRFDataTypeAsciiNumeric::FromAsciiString(const ZRFByte* data, unsigned long length, ZRFByte** out,
                                             unsigned long* outLength, int) {
    if (!BeginOut(out, outLength) || (data == nullptr && length != 0)) return 0;
    unsigned long n = 0;
    while (n < length && data[n] != '.') ++n;
    return HandOut(data ? data : kEmpty, n, out, outLength);
}

int ZRFDataTypeAsciiNumeric::FromAsciiNumeric(const ZRFByte* data, unsigned long length, ZRFByte** out,
                                              unsigned long* outLength) {
    return CopyValue(data, length, out, outLength);
}

// ---------------------------------------------------------------------------------------------
// Binary_Data

int ZRFDataTypeBinary::Validate(const ZRFByte*, int) {
    return 1;
}

int ZRFDataTypeBinary::FromAsciiString(const ZRFByte* data, unsigned long length, ZRFByte** out,
                                       unsigned long* outLength, int) {
    if (!BeginOut(out, outLength) || (data == nullptr && length != 0)) return 0;
    unsigned long end = 0;
    while (end < length && data[end] != '.') ++end;
    unsigned long start = 0;
    if (end >= 3 && data[0] == '0' && (data[1] == 'x' || data[1] == 'X')) start = 2;
    const unsigned long digits = end - start;
    if (digits == 0) return 0;
    if (digits % 2 != 0) {
        const int32_t n = LengthParameter(digits);
        ZR_ENGINE_REPORT(1067, kSource, std::string(reinterpret_cast<const char*>(data + start), digits), n,
                         n);
        return 0;
    }
    std::unique_ptr<ZRFByte[]> bytes(new (std::nothrow) ZRFByte[digits / 2 + 1]);
    if (!bytes) return 0;
    auto nibble = [](ZRFByte c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (unsigned long i = 0; i < digits / 2; ++i) {
        const int hi = nibble(data[start + 2 * i]);
        const int lo = nibble(data[start + 2 * i + 1]);
        // A character that is no hex digit would give a made-up byte: refuse the value.
        if (hi < 0 || lo < 0) return 0;
        bytes[i] = static_cast<ZRFByte>(hi << 4 | lo);
    }
    bytes[digits / 2] = 0;
    *out = bytes.release();
    *outLength = digits / 2;
    return 1;
}

int ZRFDataTypeBinary::FromBinary(const ZRFByte* data, unsigned long length, ZRFByte** out,
                                  unsigned long* outLength, int) {
    return CopyValue(data, length, out, outLength);
}

// ---------------------------------------------------------------------------------------------
// EBCDIC_Data

int ZRFDataTypeEBCDIC::Validate(const ZRFByte*, int) {
    return 1;
}

int ZRFDataTypeEBCDIC::FromAsciiString(const ZRFByte* data, unsigned long length, ZRFByte** out,
                                       unsigned long* outLength, int) {
    if (!BeginOut(out, outLength) || (data == nullptr && length != 0)) return 0;
    ZRFByte* buffer = new (std::nothrow) ZRFByte[length + 1];
    if (buffer == nullptr) return 0;
    for (unsigned long i = 0; i < length; ++i) buffer[i] = g_asciiToEbcdic[data[i]];
    buffer[length] = 0;
    *out = buffer;
    *outLength = length;
    return 1;
}

int ZRFDataTypeEBCDIC::FromEBCDIC(const ZRFByte* data, unsigned long length, ZRFByte** out,
                                  unsigned long* outLength) {
    return CopyValue(data, length, out, outLength);
}

int ZRFDataTypeEBCDIC::FromDateTime(int sourceId, const ZRFByte* data, unsigned long length, ZRFByte** out,
                                    unsigned long* outLength, int baseId, int) {
    if (!BeginOut(out, outLength)) return 0;
    if (sourceId == baseId || baseId < 0 || baseId > ZRF_DT_ATTRIBUTE ||
        (baseId >= ZRF_DT_DEFAULT_DATETIME && baseId <= ZRF_DT_CUSTOM_DATETIME))
        return 0;
    return Convert(baseId, data, length, out, outLength, 0, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// Packed decimal

int ZRFDataTypeIBMPacked::Validate(const ZRFByte* data, int length) {
    if (length < 0) return 0;
    if (length == 0) return 1;
    if (data == nullptr) return 0;
    if (length > kMaxPackedBytes) {
        ZR_ENGINE_REPORT(1065, kSource, DumpEscapedText(data, static_cast<unsigned long>(length)), GetName());
        return 0;
    }
    for (int i = 0; i < length - 1; ++i)
        if ((data[i] >> 4) > 9 || (data[i] & 0x0F) > 9) return 0;
    const int last = data[length - 1];
    const int sign = last & 0x0F;
    return (last >> 4) <= 9 && (sign == 0x0C || sign == 0x0D || sign == 0x0F);
}

int ZRFDataTypeIBMPacked::FromAsciiString(const ZRFByte* data, unsigned long length, ZRFByte** out,
                                          unsigned long* outLength, int) {
    if (!BeginOut(out, outLength) || data == nullptr || length == 0) return 0;
    int sign = m_positive;
    unsigned long i = 0;
    if (data[0] == '+') {
        i = 1;
    } else if (data[0] == '-') {
        i = 1;
        if (m_signed) sign = m_negative;
    }
    unsigned long digits = 0;
    int separators = 0;
    for (unsigned long j = i; j < length; ++j) {
        const ZRFByte c = data[j];
        if (IsDigit(c))
            ++digits;
        else if ((c == '.' || c == ',') && ++separators == 1)
            continue;
        else
            return 0;
    }
    if (i == length) return 0;
    if (length - i > kMaxPackedChars) {
        ZR_ENGINE_REPORT(1065, kSource, std::string(reinterpret_cast<const char*>(data), length), GetName());
        return 0;
    }
    if (digits == 0) return 0;

    // An even digit count starts with a zero nibble; the sign takes the last low nibble.
    const unsigned long bytes = digits / 2 + 1;
    ZRFByte* buffer = new (std::nothrow) ZRFByte[bytes + 1]();
    if (buffer == nullptr) return 0;
    unsigned long nibble = (digits % 2 == 0) ? 1 : 0;
    for (unsigned long j = i; j < length; ++j) {
        if (!IsDigit(data[j])) continue;
        const int d = data[j] - '0';
        buffer[nibble / 2] |= static_cast<ZRFByte>(nibble % 2 == 0 ? d << 4 : d);
        ++nibble;
    }
    buffer[bytes - 1] |= static_cast<ZRFByte>(sign);
    *out = buffer;
    *outLength = bytes;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Zoned decimal

int ZRFDataTypeIBMZoned::Validate(const ZRFByte* data, int length) {
    if (length < 0) return 0;
    if (length == 0) return 1;
    if (data == nullptr) return 0;
    for (int i = 0; i < length; ++i) {
        if ((data[i] & 0x0F) > 9) return 0;
        const int zone = data[i] >> 4;
        if (i + 1 < length) {
            if (zone != 0x0F) return 0;
        } else if (zone != 0x0C && zone != 0x0D && zone != 0x0F) {
            return 0;
        }
    }
    return 1;
}

int ZRFDataTypeIBMZoned::FromAsciiString(const ZRFByte* data, unsigned long length, ZRFByte** out,
                                         unsigned long* outLength, int) {
    if (!BeginOut(out, outLength) || data == nullptr || length == 0) return 0;
    unsigned long i = 0;
    int mask = m_positive;
    if (data[0] == '-') {
        i = 1;
        mask = m_negative;
    } else if (data[0] == '+') {
        i = 1;
    }
    std::unique_ptr<ZRFByte[]> buffer(new (std::nothrow) ZRFByte[length + 1]);
    if (!buffer) return 0;
    unsigned long k = 0;
    int separators = 0;
    for (; i < length; ++i) {
        const ZRFByte c = data[i];
        if (IsDigit(c) || c == ' ')
            buffer[k++] = static_cast<ZRFByte>(c | 0xF0);
        else if ((c == '.' || c == ',') && ++separators == 1)
            continue;
        else
            return 0;
    }
    if (k == 0) return 0;
    if (m_signed) buffer[k - 1] = static_cast<ZRFByte>(buffer[k - 1] & mask);
    buffer[k] = 0;
    *out = buffer.release();
    *outLength = k;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Endian integers

int ZRFDataTypeEndian::Validate(const ZRFByte*, int) {
    return 1;
}

int ZRFDataTypeEndian::FromAsciiString(const ZRFByte* data, unsigned long length, ZRFByte** out,
                                       unsigned long* outLength, int) {
    if (!BeginOut(out, outLength) || (data == nullptr && length != 0)) return 0;
    // An embedded zero would end the number early and hide the rest of the text.
    if (length != 0 && std::memchr(data, 0, length) != nullptr) return 0;
    const std::string text(reinterpret_cast<const char*>(data ? data : kEmpty), length);

    ZRFByte native[4];
    if (m_signed) {
        long value = 0;
        if (!ToLong(&value, text.c_str(), 1, m_max, m_min)) return 0;
        if (m_twoByte) {
            const int16_t v = static_cast<int16_t>(value);
            std::memcpy(native, &v, sizeof v);
        } else {
            const int32_t v = static_cast<int32_t>(value);
            std::memcpy(native, &v, sizeof v);
        }
    } else {
        unsigned long value = 0;
        // The 4-byte unsigned type relies on ToUnsignedLong's own 32-bit limit.
        if (!ToUnsignedLong(&value, text.c_str(), m_twoByte ? 1 : 0, m_max, m_min)) return 0;
        if (m_twoByte) {
            const uint16_t v = static_cast<uint16_t>(value);
            std::memcpy(native, &v, sizeof v);
        } else {
            const uint32_t v = static_cast<uint32_t>(value);
            std::memcpy(native, &v, sizeof v);
        }
    }
    int nativeId = 0;
    if (!NativeEndianIdForWidth(m_twoByte, &nativeId)) return 0;
    ZRFDataType* nativeType = nullptr;
    if (!GetBaseDataType(nativeId, &nativeType) || nativeType == nullptr) return 0;
    return nativeType->ConvertValue(0, GetId(), native, Width(), out, outLength, 0, 0, 0, 0);
}

int ZRFDataTypeEndian::FromEndian(int sourceId, const ZRFByte* data, unsigned long length, ZRFByte** out,
                                  unsigned long* outLength) {
    if (!BeginOut(out, outLength) || data == nullptr) return 0;
    ZRFDataTypeEndian* source = EndianType(sourceId);
    // A value must have exactly its type's width, and both types the same width.
    if (source == nullptr || length != source->Width() || source->Width() != Width()) return 0;
    ZRFByte bytes[4];
    ReorderEndian(*source, m_big, m_swap, data, length, bytes);
    return HandOut(bytes, length, out, outLength);
}

// ---------------------------------------------------------------------------------------------
// Decimal with separators

int ZRFDataTypeDecimal::Validate(const ZRFByte* data, int length) {
    if (length <= 0 || data == nullptr) return 0;
    const char G = m_grouping;
    const char P = m_point;
    auto at = [data](int i) { return static_cast<char>(data[i]); };
    auto digitsOnlyFrom = [&](int i) {
        for (; i < length; ++i)
            if (!IsDigit(data[i])) return false;
        return true;
    };
    const char first = at(0);
    if (first == P) return digitsOnlyFrom(1) ? 1 : 0;
    if (!IsDigit(data[0]) && first != '-') return 0;
    int digitsBeforePoint = IsDigit(data[0]) ? 1 : 0;
    int groups = 0;
    for (int i = 1; i < length; ++i) {
        const char c = at(i);
        if (IsDigit(data[i])) {
            ++digitsBeforePoint;
        } else if (c == P) {
            if (!digitsOnlyFrom(i + 1)) return 0;
            break;
        } else if (c == G) {
            if (i + 3 >= length) return 0;
            if (!IsDigit(data[i + 1]) || !IsDigit(data[i + 2]) || !IsDigit(data[i + 3])) return 0;
            if (i + 4 < length && at(i + 4) != G && at(i + 4) != P) return 0;
            ++groups;
        } else {
            return 0;
        }
    }
    if (groups > 0 && groups != (digitsBeforePoint - 1) / 3) return 0;
    return 1;
}

int ZRFDataTypeDecimal::FromAsciiString(const ZRFByte* data, unsigned long length, ZRFByte** out,
                                        unsigned long* outLength, int) {
    if (!BeginOut(out, outLength) || data == nullptr || length == 0) return 0;
    unsigned long i = 0;
    while (i < length && (data[i] == ' ' || (data[i] >= '\t' && data[i] <= '\r'))) ++i;
    std::string text;
    text.reserve(length + length / 3 + 2);
    if (i < length && data[i] == '-') {
        text += '-';
        ++i;
    }
    unsigned long dot = i;
    while (dot < length && data[dot] != '.') ++dot;
    std::string digits;
    for (unsigned long j = i; j < dot; ++j)
        if (IsDigit(data[j])) digits += static_cast<char>(data[j]);
    for (size_t k = 0; k < digits.size(); ++k) {
        if (k != 0 && (digits.size() - k) % 3 == 0) text += m_grouping;
        text += digits[k];
    }
    text += m_point;
    if (dot < length) text.append(reinterpret_cast<const char*>(data + dot + 1), length - dot - 1);
    return HandOut(text, out, outLength);
}
