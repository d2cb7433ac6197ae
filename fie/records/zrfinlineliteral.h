#pragma once
// Fields that several record kinds share: names with their width checked (and held as decimal
// triplets in old records), and the inline literal a control record carries (literal name, value
// bytes and value length side by side) with the rules every such control follows.
#include <xrformats/zrfmgrtypes.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "zrfinventory.h"
#include "zrfrecordframe.h"

// The widest name and value a record may hold; anything wider is refused, never cut.
inline constexpr int kZRFRecordNameMax = 120;
inline constexpr int kZRFRecordValueMax = 128;

// A name field up to separator into name (kZRFRecordNameMax + 1 bytes): as written, or with triplets
// three decimal digits a byte. 0, or -4004 when the field is missing, not decimal triplets, or longer
// than kZRFRecordNameMax bytes.
int ZRFDecodeNameField(char** cursor, const char* separator, bool triplets, char* name);

// A number field up to separator: a whole decimal number (a "-" before it allowed) from minimum to
// maximum, the range of the field it goes to. 0, or -4004 when missing or no such number (noted as a
// bad token).
int ZRFDecodeNumberField(char** cursor, const char* separator, int& value, int64_t minimum = INT32_MIN,
                         int64_t maximum = INT32_MAX);
// The same test on a decoded text.
bool ZRFParseWholeNumber(const char* text, int64_t minimum, int64_t maximum, int& value);
// Whether a decoded text is a whole decimal number (a "-" before it allowed), whatever its size.
bool ZRFIsWholeNumberText(const char* text);
// Notes the token at `at` as a name `bytes` long, past kZRFRecordNameMax.
void ZRFNoteNameTooLong(const char* at, size_t bytes);
// Notes the length token at `at` as stating more bytes than its value decoded to.
void ZRFNoteLengthPastValue(const char* at, int stated, int bytes);
// Whether a name an entry repeats (its format's or control's, written with every entry) is that name;
// otherwise notes the token at `at` as naming something else and gives false. `kind`: "format" or
// "control".
bool ZRFRepeatsName(const char* at, const char* repeated, const char* name, const char* kind);
// The ranges of the fields numbers go to.
inline constexpr int64_t kZRFFlagMin = 0, kZRFFlagMax = 1;
inline constexpr int64_t kZRFInt16Min = INT16_MIN, kZRFInt16Max = INT16_MAX;
inline constexpr int64_t kZRFUInt16Max = UINT16_MAX;
inline constexpr int64_t kZRFUInt8Max = UINT8_MAX;

// The last token a parse refused for its value since the last forget (a number out of its field's
// range, say): where it begins in the record (null when none) and why, for the damage report.
struct ZRFBadToken {
    const char* at = nullptr;
    std::string why;
};
ZRFBadToken ZRFLastBadToken();
void ZRFForgetBadToken();
void ZRFNoteBadToken(const char* at, std::string why);

// The inline literal of a control record, as views into the control's Info record (packed: the
// length is read and written bytewise).
struct ZRFInlineLiteral {
    char* name;
    unsigned char* value;  // kZRFRecordValueMax bytes
    void* length;          // a uint16_t
    // The literal's data type as the formatter manager gave it with the control (a uint16_t); null or
    // 0 for raw bytes.
    const void* dataType = nullptr;

    uint16_t GetLength() const;
    void SetLength(uint16_t length) const;
};

// The value (byte form, up to ",") and its length (decimal, up to lengthSeparator). 0, or -4004 when
// either is missing, the value is wider than its field, or the length is above the field or above the
// bytes the value decoded to. length (a uint16_t, packed) gets the length, decoded the number of bytes
// decoded.
int ZRFDecodeInlineValue(char** cursor, const char* lengthSeparator, unsigned char* value, void* length,
                         int* decoded);

// A value wider than its field met by a parse since the last forget: where it begins in the record,
// how many bytes it decodes to (0 when none) and how many the field holds, for the damage report.
struct ZRFOverlongValue {
    const char* at = nullptr;
    int bytes = 0;
    int limit = kZRFRecordValueMax;
};
ZRFOverlongValue ZRFLastOverlongValue();
void ZRFForgetOverlongValue();
// Notes the value at `at` (up to separator) when it decodes to more than limit bytes (the width of
// the field it goes to).
void ZRFNoteOverlongValue(char* at, const char* separator, int limit = kZRFRecordValueMax);

// Writes a value through the byte form: its length in bytes, or for length 0 the one byte 0x00 (the
// readers ignore it). 1, or 0 when the stream refused it.
int ZRFEncodeInlineValue(std::ostream& out, const unsigned char* value, int length, const char* separator);

// The blank rule of old files: a length of 0 whose value decoded to exactly one blank is empty.
void ZRFApplyBlankRule(unsigned char* value, uint16_t length, int decoded);

// True when the inline literal names a literal of the database (neither empty nor "NONE").
bool ZRFNamesLiteral(const char* name);

// The literal record a control exports before itself: the inline literal's name, value, length and
// data type; the record is cleared first and carries the guard word.
void ZRFLiteralFromInline(const ZRFInlineLiteral& inl, ZRFMgrLiteralInfo& literal);

// Renamed literal: when this import renamed the literal the control names, the notice (old name, new
// name) goes to standard output with an empty line, and the inline literal takes the new name and the
// renamed literal's value and length as the database holds them. 0, or -4240 when the renamed
// literal cannot be read (nothing is logged here).
int ZRFResolveRenamedLiteral(ZRFRenamedList* renamed, ZRFMgrDB* db, uint32_t notice,
                             const ZRFInlineLiteral& inl);

// Failed literal: 0, or -4009 when the literal the control names failed earlier in this import.
int ZRFCheckFailedLiteral(ZRFInventoryList* failed, const char* name);

// The base of the control kinds: "NONE" is an ordinary name, a failed read by name is silent unless
// the kind says so, and the inline literal (when the kind has one) is exported before the control,
// looked up among the renamed literals and among the failed ones.
class ZRFControlHandler : public ZRFRecordHandler {
  public:
    using ZRFRecordHandler::ZRFRecordHandler;
    int Export(const char* name, std::ostream* out) override;

  protected:
    bool SkipsNone() const override { return false; }
    // Whether the code of a read by name that failed carries the formatter manager's error number.
    virtual bool FailedReadCarriesDbError() const { return true; }
    // V3: the literal is offered before the inventory test (it is written once all the same).
    virtual bool LiteralBeforeInventory() const { return false; }
    // The inline literal of the current record; a null name for a kind without one.
    virtual ZRFInlineLiteral InlineLiteral() { return {nullptr, nullptr, nullptr}; }
    // The renamed-literal notice (old name, new name).
    virtual uint32_t LiteralNotice() const { return 0; }

    int ExportDependencies(std::ostream* out) override;
    std::string ValueRefusal() override;
    int ResolveRenamed() override;
    int CheckFailedReferences() override;

    // The three rules for one inline literal, for kinds that carry several: 1 done, 0 failed (the
    // last two with the code logged and the status set).
    int ExportLiteral(const ZRFInlineLiteral& inl, std::ostream* out);
    int ResolveRenamedLiteral(const ZRFInlineLiteral& inl, uint32_t notice);
    int CheckFailedLiteral(const char* name);
};
