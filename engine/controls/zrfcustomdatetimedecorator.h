#pragma once
// Date/time types 27..30: a pattern of date and time tokens laid over a base type that holds the
// characters. Values read from input fields are rewritten into the canonical "YYYYMNDDHHMMSS" form;
// output fields rewrite the canonical form into their own pattern.
//
// Decorators are made on demand by GetDecoratedDataType, kept in a process-wide registry and found
// again by (base type id, attribute key, database scope); callers never free them. ClearDateTimeDecorators,
// which the engine calls when its last Formatter goes, empties the registry so that the next look-ups
// build anew; the decorators it held stay alive until the process ends, as other threads and cached
// field definitions may still use them.
//
// Patterns live in a process-wide cache keyed by database scope and attribute key (types 27, 28, 29
// use the keys -1, -2, -3; type 30 the attribute id of the field). Attribute ids are numbered per
// database, so two databases in one process each keep their own patterns and decorators; scope 0
// stands for no database (built-in and test callers).
#include <pvx26tools/zrstring.h>

#include <string>
#include <vector>

#include "zrfdatatypes.h"

// Token positions of a pattern (index of the token's first character, -1 when absent).
enum ZRFDateTimeToken {
    ZRF_TOK_YYYY = 0,
    ZRF_TOK_YY,
    ZRF_TOK_MN,
    ZRF_TOK_MON,
    ZRF_TOK_DD,
    ZRF_TOK_JJJ,
    ZRF_TOK_HH,
    ZRF_TOK_MM,
    ZRF_TOK_SS,
    ZRF_TOK_AM,
    ZRF_TOK_PM,
    ZRF_TOK_COUNT
};

// The seven date/time components a value is parsed into; an absent component is 0.
struct ZRFDateTimeComponents {
    int year = 0;
    int month = 0;
    int day = 0;
    int dayOfYear = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// A type that wraps a base type.
class XRENGINE_API ZRFDataTypeDecorator : public ZRFDataType {
  public:
    ZRFDataTypeDecorator(int id, const char* name, ZRFDataType* base, int attributeId)
        : ZRFDataType(id, name), m_base(base), m_attributeId(attributeId) {}

    int GetBaseId() const override { return m_base ? m_base->GetId() : -1; }
    const char* GetBaseName() const override { return m_base ? m_base->GetName() : ""; }
    int Validate(const ZRFByte*, int) override { return 0; }
    int FromAsciiString(const ZRFByte*, unsigned long, ZRFByte**, unsigned long*, int) override { return 0; }
    virtual int GetAttributeId() const { return m_attributeId; }

  protected:
    ZRFDataType* m_base;  // shared, not owned
    int m_attributeId;
};

class XRENGINE_API ZRFCustomDateTimeDecorator : public ZRFDataTypeDecorator {
  public:
    // Only GetDecoratedDataType makes decorators; the new object registers itself.
    ZRFCustomDateTimeDecorator(int typeId, ZRFDataType* base, int attributeKey, int scope = 0);
    ~ZRFCustomDateTimeDecorator() override;

    // The base type validates the data, then the text must match the pattern (no calendar check).
    int Validate(const ZRFByte* data, int length) override;
    ZRFCustomDateTimeDecorator* AsCustomDateTime() override { return this; }
    int FromNotApplicable(const ZRFByte* data, unsigned long length, ZRFByte** out,
                          unsigned long* outLength) override;
    // A canonical value written in this decorator's pattern and the base type's encoding.
    int FromAsciiString(const ZRFByte* data, unsigned long length, ZRFByte** out, unsigned long* outLength,
                        int attributeId) override;
    int FromAsciiNumeric(const ZRFByte*, unsigned long, ZRFByte**, unsigned long*) override { return 0; }
    int FromEBCDIC(const ZRFByte*, unsigned long, ZRFByte**, unsigned long*) override { return 0; }
    int FromDateTime(int sourceId, const ZRFByte* data, unsigned long length, ZRFByte** out,
                     unsigned long* outLength, int baseId, int attributeId) override;

    // Validate with the calendar check; two-digit years expand with the cut-off and century.
    // Message 1070 for a cut-off outside 0..100 when the pattern has YY, 1069 for a date the
    // calendar refuses.
    int ValidateDateTime(const ZRFByte* data, int length, int cutoff, int century);
    // Replaces a value in this pattern (at most its first 120 bytes are read) by its canonical form.
    // The buffer must come from new[] (as every conversion's output does) and is always freed; a
    // cut-off outside 0..100 with a two-digit year reports 1070. On success the buffer is a new
    // 15-byte one with the 14 characters and a zero, length 14, result 1; on failure null, length 0,
    // result 0.
    int ToDefaultDateTime(ZRFByte** value, unsigned long* length, int cutoff, int century);

    const char* GetPattern() const { return m_pattern.c_str(); }
    // The pattern text the decorator was built from, valid or not; empty when there was none.
    const std::string& GetSourcePattern() const { return m_source; }
    int GetScope() const { return m_scope; }
    int GetTokenPosition(int token) const {
        return (token >= 0 && token < ZRF_TOK_COUNT) ? m_positions[token] : -1;
    }

    // A two-digit year (0..99) expanded with the cut-off (0..100; else message 1070) and century:
    // below the cut-off it falls into the next century. -1 on failure.
    static int ExpandTwoDigitYear(int year, int cutoff, int century);

  private:
    // The base type validates the data, then its text is checked against the pattern.
    int ValidateValue(const ZRFByte* data, int length, int cutoff, int century);
    int ParsePattern(const char* pattern);
    int CheckValue(const char* text, unsigned long length, int cutoff, int century) const;
    int CheckCalendar(const char* text, unsigned long length, int cutoff, int century) const;
    // Reads the tokens present in positions from text (length bytes); 0 when a token lies beyond
    // the text or, when normalising, a component is out of range.
    static int ParseValue(ZRFDateTimeComponents& components, const char* text, unsigned long length,
                          const int* positions, int normalise, int cutoff, int century);
    // Writes components in this pattern, at most capacity characters, no terminator; the length.
    int FormatValue(ZRFDateTimeComponents& components, char* buffer, int capacity) const;
    bool Has(int token) const { return m_positions[token] >= 0; }

    // One step of writing a value in the pattern: a token, or a character copied as it stands.
    struct Step {
        int token;  // a ZRFDateTimeToken (AM stands for the AM/PM marker), or -1 for the character
        char character;
    };
    // The steps of the pattern, made once from the token positions.
    void CompileSteps();

    int m_scope;
    ZRString m_pattern;  // empty when no valid pattern was found
    std::string m_source;
    int m_positions[ZRF_TOK_COUNT];
    std::vector<Step> m_steps;
};

// Pattern cache. Whether a pattern is cached for the type in a database scope; a given string
// receives a copy, as another thread may replace the cached text at any time.
XRENGINE_API bool GetDateTimePattern(int typeId, int attributeId, std::string* pattern = nullptr,
                                     int scope = 0);
// Stores a copy of text under the type's key; returns text, or null when nothing could be stored
// (null text, or a key outside the cache's range).
XRENGINE_API const char* SetDateTimePattern(int typeId, int attributeId, const char* text, int scope = 0);
// Empties the registry; the decorators it held are kept alive until the process ends.
void ClearDateTimeDecorators();
// Raised by every ClearDateTimeDecorators: a decorator found while it stays the same is still registered.
unsigned GetDateTimeDecoratorGeneration();
