#pragma once
// Data types of field values and the conversions between them.
//
// Every value is a byte string with a length and a data type id (0..31). Conversions go through one
// text form, Ascii_String: a value is turned into text by the Ascii_String object's From operation
// for the source kind, and the text into the target type by the target's FromAsciiString (double
// dispatch through Convert).
//
// Buffers handed out by conversions are allocated with new unsigned char[] and freed by the caller
// with delete[]. Every handed-out buffer carries one extra zero byte after its counted length, so a
// caller that reads it as a C string stops inside the buffer.
//
// Deliberately stricter or fuller than a plain reading of the conversions:
// - message 1067 (bad hexadecimal text) carries the digits after any "0x" prefix and their count;
// - a two-digit year expanded with a century outside 0..99 is refused instead of giving a year
//   beyond four digits;
// - an endian value converts only into an endian type of the same width (2 or 4 bytes); types of
//   different widths refuse the conversion instead of cutting or padding the value.
#include <cstdint>
#include <string>

#include "xrengine/xrengineexport.h"

typedef unsigned char ZRFByte;

// Data type ids.
enum ZRFDataTypeId : int {
    ZRF_DT_NOT_APPLICABLE = 0,
    ZRF_DT_ASCII_STRING = 1,
    ZRF_DT_ASCII_NUMERIC = 2,
    ZRF_DT_BINARY = 3,
    ZRF_DT_EBCDIC = 4,
    ZRF_DT_IBM_PACKED = 5,
    ZRF_DT_IBM_SIGNED_PACKED = 6,
    ZRF_DT_IBM_ZONED = 7,
    ZRF_DT_IBM_SIGNED_ZONED = 8,
    ZRF_DT_BIG_ENDIAN2 = 9,
    ZRF_DT_BIG_SWAP_ENDIAN2 = 10,
    ZRF_DT_BIG_ENDIAN4 = 11,
    ZRF_DT_BIG_SWAP_ENDIAN4 = 12,
    ZRF_DT_LITTLE_ENDIAN2 = 13,
    ZRF_DT_LITTLE_SWAP_ENDIAN2 = 14,
    ZRF_DT_LITTLE_ENDIAN4 = 15,
    ZRF_DT_LITTLE_SWAP_ENDIAN4 = 16,
    ZRF_DT_DECIMAL_INTERNATIONAL = 17,
    ZRF_DT_DECIMAL_US = 18,
    ZRF_DT_UNSIGNED_BIG_ENDIAN2 = 19,
    ZRF_DT_UNSIGNED_BIG_SWAP_ENDIAN2 = 20,
    ZRF_DT_UNSIGNED_BIG_ENDIAN4 = 21,
    ZRF_DT_UNSIGNED_BIG_SWAP_ENDIAN4 = 22,
    ZRF_DT_UNSIGNED_LITTLE_ENDIAN2 = 23,
    ZRF_DT_UNSIGNED_LITTLE_SWAP_ENDIAN2 = 24,
    ZRF_DT_UNSIGNED_LITTLE_ENDIAN4 = 25,
    ZRF_DT_UNSIGNED_LITTLE_SWAP_ENDIAN4 = 26,
    ZRF_DT_DEFAULT_DATETIME = 27,
    ZRF_DT_DEFAULT_TIME = 28,
    ZRF_DT_DEFAULT_DATE = 29,
    ZRF_DT_CUSTOM_DATETIME = 30,
    ZRF_DT_ATTRIBUTE = 31
};

// Number of type objects in the process-wide table (ids 0..26).
inline constexpr int ZRF_DT_TABLE_SIZE = 27;

class ZRFDataTypeIBMPacked;
class ZRFDataTypeIBMZoned;
class ZRFDataTypeDecimal;
class ZRFDataTypeEndian;
class ZRFCustomDateTimeDecorator;

// A data type. The virtual operations are declared in their fixed slot order.
class XRENGINE_API ZRFDataType {
  public:
    constexpr ZRFDataType(int id, const char* name) : m_id(id), m_name(name) {}
    ZRFDataType(const ZRFDataType&) = delete;
    ZRFDataType& operator=(const ZRFDataType&) = delete;

    virtual ~ZRFDataType() {}
    virtual int GetId() const { return m_id; }
    virtual int GetBaseId() const { return m_id; }
    virtual const char* GetName() const { return m_name; }
    virtual const char* GetBaseName() const { return m_name; }
    // 1 when the value is valid for the type, else 0.
    virtual int Validate(const ZRFByte* data, int length) = 0;
    virtual ZRFDataTypeIBMPacked* AsIBMPacked() { return nullptr; }
    virtual ZRFDataTypeIBMZoned* AsIBMZoned() { return nullptr; }
    virtual ZRFDataTypeDecimal* AsDecimal() { return nullptr; }
    virtual ZRFDataTypeEndian* AsEndian() { return nullptr; }
    virtual ZRFCustomDateTimeDecorator* AsCustomDateTime() { return nullptr; }
    // Text to number. The value limits are those of 32-bit integers whatever the width of long;
    // with the check flag set the value must also lie within [lower, upper]. 1 on success.
    virtual int ToUnsignedLong(unsigned long* out, const char* text, int check, double upper, double lower);
    virtual int ToLong(long* out, const char* text, int check, double upper, double lower);
    // Implied decimal places of a packed or zoned type; 0 for every other type.
    virtual int GetFormatFlag() const { return 0; }

    // Each From operation converts a value of that kind into this type: 1 and a new buffer in out
    // (outLength bytes) on success, 0 and no buffer on failure.
    virtual int FromNotApplicable(const ZRFByte* data, unsigned long length, ZRFByte** out,
                                  unsigned long* outLength);
    virtual int FromAsciiString(const ZRFByte* data, unsigned long length, ZRFByte** out,
                                unsigned long* outLength, int attributeId) = 0;
    virtual int FromAsciiNumeric(const ZRFByte* data, unsigned long length, ZRFByte** out,
                                 unsigned long* outLength);
    virtual int FromEBCDIC(const ZRFByte* data, unsigned long length, ZRFByte** out,
                           unsigned long* outLength);
    virtual int FromBinary(const ZRFByte* data, unsigned long length, ZRFByte** out, unsigned long* outLength,
                           int prefixStyle);
    virtual int FromIBMPacked(int sourceId, const ZRFByte* data, unsigned long length, ZRFByte** out,
                              unsigned long* outLength, int scale);
    virtual int FromIBMZoned(int sourceId, const ZRFByte* data, unsigned long length, ZRFByte** out,
                             unsigned long* outLength, int scale);
    virtual int FromEndian(int sourceId, const ZRFByte* data, unsigned long length, ZRFByte** out,
                           unsigned long* outLength);
    virtual int FromDecimal(int sourceId, const ZRFByte* data, unsigned long length, ZRFByte** out,
                            unsigned long* outLength);
    virtual int FromDateTime(int sourceId, const ZRFByte* data, unsigned long length, ZRFByte** out,
                             unsigned long* outLength, int baseId, int attributeId);

    // Converts a value of this type into targetId. scale: implied decimal places of a packed or
    // zoned source; baseId/attributeId: the date/time type taking part (source or target); viaText
    // routes through Ascii_String; copyOnly makes the call a plain copy.
    int ConvertValue(int scale, int targetId, const ZRFByte* data, unsigned long length, ZRFByte** out,
                     unsigned long* outLength, int baseId, int attributeId, int viaText, int copyOnly);
    // ConvertValue with this type's own scale.
    int ConvertFrom(int targetId, const ZRFByte* data, unsigned long length, ZRFByte** out,
                    unsigned long* outLength, int baseId, int attributeId, int viaText, int copyOnly);
    // ConvertValue with the caller's scale.
    int ConvertWithFlag(int scale, int targetId, const ZRFByte* data, unsigned long length, ZRFByte** out,
                        unsigned long* outLength, int baseId, int attributeId, int viaText, int copyOnly);
    // Called on the TARGET type: runs this type's From operation for sourceId.
    int Convert(int sourceId, const ZRFByte* data, unsigned long length, ZRFByte** out,
                unsigned long* outLength, int scale, int baseId, int attributeId);

    // Room WriteTextInto needs for a value of length bytes, terminator included.
    static unsigned long TextIntoBound(int scale, unsigned long length);
    // Writes the text ConvertWithFlag(scale, Ascii_String, ...) gives for a binary, packed, zoned or
    // endian value straight into dest (room for TextIntoBound bytes), without allocating; the text
    // length, or -1 for any other type, an empty value or a value that does not convert (the full
    // conversion then gives the result and reports the message).
    long WriteTextInto(int scale, const ZRFByte* data, unsigned long length, char* dest);

    int m_id;
    const char* m_name;
};

class XRENGINE_API ZRFDataTypeNotApplicable : public ZRFDataType {
  public:
    constexpr ZRFDataTypeNotApplicable() : ZRFDataType(ZRF_DT_NOT_APPLICABLE, "Not_Applicable") {}
    int Validate(const ZRFByte* data, int length) override;
    int FromNotApplicable(const ZRFByte* data, unsigned long length, ZRFByte** out,
                          unsigned long* outLength) override;
    int FromAsciiString(const ZRFByte* data, unsigned long length, ZRFByte** out, unsigned long* outLength,
                        int attributeId) override;
};

class XRENGINE_API ZRFDataTypeAsciiString : public ZRFDataType {
  public:
    constexpr ZRFDataTypeAsciiString() : ZRFDataType(ZRF_DT_ASCII_STRING, "Ascii_String") {}
    int Validate(const ZRFByte* data, int length) override;
    int FromNotApplicable(const ZRFByte* data, unsigned long length, ZRFByte** out,
                          unsigned long* outLength) override;
    int FromAsciiString(const ZRFByte* data, unsigned long length, ZRFByte** out, unsigned long* outLength,
                        int attributeId) override;
    int FromAsciiNumeric(const ZRFByte* data, unsigned long length, ZRFByte** out,
                         unsigned long* outLength) override;
    int FromEBCDIC(const ZRFByte* data, unsigned long length, ZRFByte** out,
                   unsigned long* outLength) override;
    int FromBinary(const ZRFByte* data, unsigned long length, ZRFByte** out, unsigned long* outLength,
                   int prefixStyle) override;
    int FromIBMPacked(int sourceId, const ZRFByte* data, unsigned long length, ZRFByte** out,
                      unsigned long* outLength, int scale) override;
    int FromIBMZoned(int sourceId, const ZRFByte* data, unsigned long length, ZRFByte** out,
                     unsigned long* outLength, int scale) override;
    int FromEndian(int sourceId, const ZRFByte* data, unsigned long length, ZRFByte** out,
                   unsigned long* outLength) override;
    int FromDecimal(int sourceId, const ZRFByte* data, unsigned long length, ZRFByte** out,
                    unsigned long* outLength) override;
    int FromDateTime(int sourceId, const ZRFByte* data, unsigned long length, ZRFByte** out,
                     unsigned long* outLength, int baseId, int attributeId) override;
};

class XRENGINE_API ZRFDataTypeAsciiNumeric : public ZRFDataType {
  public:
    constexpr ZRFDataTypeAsciiNumeric() : ZRFDataType(ZRF_DT_ASCII_NUMERIC, "Ascii_Numeric") {}
    int Validate(const ZRFByte* data, int length) override;
    int FromAsciiString(const ZRFByte* data, unsigned long length, ZRFByte** out, unsigned long* outLength,
                        int attributeId) override;
    int FromAsciiNumeric(const ZRFByte* data, unsigned long length, ZRFByte** out,
                         unsigned long* outLength) override;
};

class XRENGINE_API ZRFDataTypeBinary : public ZRFDataType {
  public:
    constexpr ZRFDataTypeBinary() : ZRFDataType(ZRF_DT_BINARY, "Binary_Data") {}
    int Validate(const ZRFByte* data, int length) override;
    // Hexadecimal text ("0x" prefix optional, text after a '.' ignored) to bytes.
    int FromAsciiString(const ZRFByte* data, unsigned long length, ZRFByte** out, unsigned long* outLength,
                        int attributeId) override;
    int FromBinary(const ZRFByte* data, unsigned long length, ZRFByte** out, unsigned long* outLength,
                   int prefixStyle) override;
};

class XRENGINE_API ZRFDataTypeEBCDIC : public ZRFDataType {
  public:
    constexpr ZRFDataTypeEBCDIC() : ZRFDataType(ZRF_DT_EBCDIC, "EBCDIC_Data") {}
    int Validate(const ZRFByte* data, int length) override;
    int FromAsciiString(const ZRFByte* data, unsigned long length, ZRFByte** out, unsigned long* outLength,
                        int attributeId) override;
    int FromEBCDIC(const ZRFByte* data, unsigned long length, ZRFByte** out,
                   unsigned long* outLength) override;
    int FromDateTime(int sourceId, const ZRFByte* data, unsigned long length, ZRFByte** out,
                     unsigned long* outLength, int baseId, int attributeId) override;
};

// Packed decimal, ids 5 (unsigned) and 6 (signed).
class XRENGINE_API ZRFDataTypeIBMPacked : public ZRFDataType {
  public:
    constexpr ZRFDataTypeIBMPacked(int id, int scale)
        : ZRFDataType(id,
                      id == ZRF_DT_IBM_SIGNED_PACKED ? "IBM_Signed_Packed_Integer" : "IBM_Packed_Integer"),
          m_scale(scale),
          m_signed(id == ZRF_DT_IBM_SIGNED_PACKED),
          m_positive(m_signed ? 0x0C : 0x0F),
          m_negative(m_signed ? 0x0D : 0x0F),
          m_positive2(0x0F) {}
    int Validate(const ZRFByte* data, int length) override;
    ZRFDataTypeIBMPacked* AsIBMPacked() override { return this; }
    int GetFormatFlag() const override { return m_scale; }
    int FromAsciiString(const ZRFByte* data, unsigned long length, ZRFByte** out, unsigned long* outLength,
                        int attributeId) override;

    bool IsSigned() const { return m_signed; }
    int PositiveSign() const { return m_positive; }
    int NegativeSign() const { return m_negative; }
    int SecondPositiveSign() const { return m_positive2; }

  private:
    int m_scale;
    bool m_signed;
    int m_positive;
    int m_negative;
    int m_positive2;
};

// Zoned decimal, ids 7 (unsigned) and 8 (signed).
class XRENGINE_API ZRFDataTypeIBMZoned : public ZRFDataType {
  public:
    constexpr ZRFDataTypeIBMZoned(int id, int scale)
        : ZRFDataType(id, id == ZRF_DT_IBM_SIGNED_ZONED ? "IBM_Signed_Zoned_Integer" : "IBM_Zoned_Integer"),
          m_scale(scale),
          m_signed(id == ZRF_DT_IBM_SIGNED_ZONED),
          m_positive(m_signed ? 0xCF : 0),
          m_negative(m_signed ? 0xDF : 0),
          m_positive2(m_signed ? 0xFF : 0) {}
    int Validate(const ZRFByte* data, int length) override;
    ZRFDataTypeIBMZoned* AsIBMZoned() override { return this; }
    int GetFormatFlag() const override { return m_scale; }
    int FromAsciiString(const ZRFByte* data, unsigned long length, ZRFByte** out, unsigned long* outLength,
                        int attributeId) override;

    bool IsSigned() const { return m_signed; }
    int PositiveMask() const { return m_positive; }
    int NegativeMask() const { return m_negative; }
    int SecondPositiveMask() const { return m_positive2; }

  private:
    int m_scale;
    bool m_signed;
    int m_positive;
    int m_negative;
    int m_positive2;
};

// Signed and unsigned 2- and 4-byte integers in the four byte orders (ids 9..16, 19..26).
class XRENGINE_API ZRFDataTypeEndian : public ZRFDataType {
  public:
    constexpr ZRFDataTypeEndian(int id, const char* name, bool isSigned, bool swap, bool twoByte, bool big)
        : ZRFDataType(id, name),
          m_signed(isSigned),
          m_swap(swap),
          m_twoByte(twoByte),
          m_big(big),
          m_max(isSigned ? (twoByte ? 32767.0 : 2147483647.0) : (twoByte ? 65535.0 : 4294967295.0)),
          m_min(isSigned ? (twoByte ? -32768.0 : -2147483648.0) : 0.0) {}
    int Validate(const ZRFByte* data, int length) override;
    ZRFDataTypeEndian* AsEndian() override { return this; }
    int FromAsciiString(const ZRFByte* data, unsigned long length, ZRFByte** out, unsigned long* outLength,
                        int attributeId) override;
    int FromEndian(int sourceId, const ZRFByte* data, unsigned long length, ZRFByte** out,
                   unsigned long* outLength) override;

    bool IsSigned() const { return m_signed; }
    bool IsSwap() const { return m_swap; }
    bool IsTwoByte() const { return m_twoByte; }
    bool IsBig() const { return m_big; }
    unsigned long Width() const { return m_twoByte ? 2 : 4; }
    double Max() const { return m_max; }
    double Min() const { return m_min; }

  private:
    bool m_signed;
    bool m_swap;
    bool m_twoByte;
    bool m_big;
    double m_max;
    double m_min;
};

// Decimal text with grouping separators, ids 17 (international) and 18 (US).
class XRENGINE_API ZRFDataTypeDecimal : public ZRFDataType {
  public:
    constexpr explicit ZRFDataTypeDecimal(int id)
        : ZRFDataType(id, id == ZRF_DT_DECIMAL_INTERNATIONAL ? "Decimal_International" : "Decimal_US"),
          m_grouping(id == ZRF_DT_DECIMAL_INTERNATIONAL ? '.' : ','),
          m_point(id == ZRF_DT_DECIMAL_INTERNATIONAL ? ',' : '.') {}
    int Validate(const ZRFByte* data, int length) override;
    ZRFDataTypeDecimal* AsDecimal() override { return this; }
    int FromAsciiString(const ZRFByte* data, unsigned long length, ZRFByte** out, unsigned long* outLength,
                        int attributeId) override;

    char GroupingSeparator() const { return m_grouping; }
    char DecimalSeparator() const { return m_point; }

  private:
    char m_grouping;
    char m_point;
};

// Look-ups. The stored object is shared: callers never free it. Results 1 on success, 0 on failure.
// Ids 0..26: the table's object. 27..30 report 1071 and leave out unchanged; other ids store null
// and report 1064.
XRENGINE_API int GetBaseDataType(int id, ZRFDataType** out);
// Ids 0..30 through GetBaseDataType; on failure (27..30 or any other id) reports 1064, stores null.
XRENGINE_API int GetDataTypeChecked(int id, ZRFDataType** out, int ignored);
// The number standing for one database (its repository key) in the date/time pattern cache and
// decorator registry, the same for equal keys for the life of the process; 0 for an empty key.
XRENGINE_API int DateTimeScope(const std::string& repositoryKey);
// The date/time decorator for (baseId, attributeId) in a database scope, made and registered on
// first use.
XRENGINE_API int GetDecoratedDataType(int id, int baseId, ZRFDataType** out, int attributeId, int scope = 0);
// The general look-up: 27..30 give decorators (27, 28, 29 with attribute -1, -2, -3; 30 with
// attributeId) of the database scope, every other id goes to GetDataTypeChecked.
XRENGINE_API int GetDataType(int id, ZRFDataType** out, int ignored, int baseId, int attributeId,
                             int scope = 0);
XRENGINE_API int GetDataTypeNoFlag(int id, ZRFDataType** out, int baseId, int attributeId, int scope = 0);
// Ids 1, 2, 17, 18, 27..31.
XRENGINE_API int IsTextDataType(int id);
// Ids 2 and 5..26.
XRENGINE_API int IsNumericDataType(int id);
// The 4-byte endian type id matching this machine's byte order (15 on little-endian machines);
// 0 and message 1062 when none matches.
XRENGINE_API int GetNativeEndianType(int* id);

// The two fixed 256-byte code tables between Ascii_String and EBCDIC_Data.
XRENGINE_API extern const ZRFByte g_asciiToEbcdic[256];
XRENGINE_API extern const ZRFByte g_ebcdicToAscii[256];
