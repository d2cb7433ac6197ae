#pragma once
// The prepared controls of a flat input format: one FlatInputControl for the format and one
// InputFieldControl per field (literals ready in the caller's encoding, patterns compiled once).
// Nothing changes them after the load except the user-function binding.
#include <regex.h>

#include <atomic>
#include <cstdint>

#include "repository.h"
#include "utik21/i18n.h"

class ZRFDataType;
class ZRUserFunction;

// A POSIX extended regular expression compiled once. A pattern that does not compile keeps its
// compile result; Match then never runs regexec on it.
class CompiledPattern {
  public:
    explicit CompiledPattern(const char* text);
    ~CompiledPattern();
    CompiledPattern(const CompiledPattern&) = delete;
    CompiledPattern& operator=(const CompiledPattern&) = delete;

    // 0 when the compile succeeded.
    int GetCompileResult() const { return result; }
    bool IsCompiled() const { return result == 0; }
    // Bytes matched at begin within [begin, end) (the pattern is anchored there); -1 when the
    // pattern did not compile or does not match there.
    int Match(const char* begin, const char* end) const;

  private:
    regex_t regex;
    int result;
};

class FlatInputControl {
  public:
    // True when the format has a flat control record (false without a repository).
    bool Load(int32_t formatId, Repository* repository);

    const FlatInputControlMetadata* GetMetadata() const { return metadata; }
    int32_t GetDecomposition() const { return metadata ? metadata->decompositionId : 0; }
    int32_t GetMessageLength() const { return metadata ? metadata->messageLength : 0; }
    int32_t GetTermination() const { return metadata ? metadata->termId : 0; }
    int32_t GetDelimiterLength() const { return metadata ? metadata->delimiterLength : 0; }
    const char* GetDelimiter() const { return metadata ? metadata->delimiter : nullptr; }

  private:
    const FlatInputControlMetadata* metadata = nullptr;  // cached, not owned
};

class InputFieldControl {
  public:
    // The five literals, in slot order.
    enum Literal {
        DATA_DELIMITER = 0,
        TAG_DELIMITER,
        TAG_VALUE,
        LENGTH_DELIMITER,
        FIELD_LITERAL,
        LITERAL_COUNT
    };
    static constexpr int SLOT_CAPACITY = 127;

    InputFieldControl();
    ~InputFieldControl();
    InputFieldControl(const InputFieldControl&) = delete;
    InputFieldControl& operator=(const InputFieldControl&) = delete;

    // Binds the cached record, compiles the patterns of pattern terminations, makes sure the
    // date/time patterns the field needs are cached, finds its name/value pairs and its own
    // encoding. False when the record, a date/time pattern or the pairs are missing.
    bool Load(const InputFieldControlMetadata* record, Repository* repository);

    // A literal in the caller's encoding (null: the control's own): its bytes and length. A text
    // literal asked for in another encoding is converted once per encoding and kept with the control
    // (threads parsing in different encodings each find their own); a conversion that fails or does
    // not fit 127 bytes answers null and length 0.
    const char* ConvertLiteral(Literal which, const QORV::UTIK::I18NEncodingContext* encoding,
                               int32_t& length);
    const char* GetDataDelimiter(const QORV::UTIK::I18NEncodingContext* encoding, int32_t& length) {
        return ConvertLiteral(DATA_DELIMITER, encoding, length);
    }
    const char* GetTagDelimiter(const QORV::UTIK::I18NEncodingContext* encoding, int32_t& length) {
        return ConvertLiteral(TAG_DELIMITER, encoding, length);
    }
    const char* GetLengthDelimiter(const QORV::UTIK::I18NEncodingContext* encoding, int32_t& length) {
        return ConvertLiteral(LENGTH_DELIMITER, encoding, length);
    }
    // Null (length 0) for an empty tag literal.
    const char* GetTagValue(const QORV::UTIK::I18NEncodingContext* encoding, int32_t& length);
    // Null (length 0) for an empty field literal.
    const char* GetFieldLiteral(const QORV::UTIK::I18NEncodingContext* encoding, int32_t& length);

    // The field's data type object (a date/time decorator for types 27..30), found at load and looked
    // up again only once the decorators have been cleared since; null, reported, when there is none.
    ZRFDataType* GetDataTypeObject() const;
    // The data type's verdict on a value: 1 valid, 0 invalid or no such type.
    int ValidateValue(const char* data, int32_t length);
    // Whether the data type takes every value (ValidateValue then always answers 1).
    bool AcceptsAnyValue() const { return acceptsAnyValue; }
    // The name of the field's data type object, null when there is none.
    const char* GetDataTypeName();

    void GetUserFunctionBinding(int32_t& userDataTypeId, ZRUserFunction*& function, void*& context,
                                const char*& parameterName,
                                const UserTypeNameValuePairMetadataArray*& pairs) const;
    void SetUserFunctionBinding(ZRUserFunction* function, void* context);

    const InputFieldControlMetadata* GetMetadata() const { return metadata; }
    const CompiledPattern* GetDataPattern() const { return dataPattern; }
    const CompiledPattern* GetTagPattern() const { return tagPattern; }
    const QORV::UTIK::I18NEncoding& GetEncoding() const { return encoding; }
    const UserTypeNameValuePairMetadataArray* GetNameValuePairs() const { return pairs; }
    // The database scope of the field's date/time patterns and types.
    int GetDateTimeScope() const { return dateTimeScope; }

  private:
    // One literal converted for one encoding. Written once before it is published, then only read;
    // freed with the control.
    struct Converted {
        const QORV::UTIK::I18NEncodingContext* encoding;
        Converted* next;
        int32_t length;  // -1: the conversion failed
        char bytes[SLOT_CAPACITY + 1];
    };
    void ForgetConversions();

    const InputFieldControlMetadata* metadata = nullptr;  // cached, not owned
    ZRFDataType* baseType = nullptr;                      // a plain data type, resolved at load
    ZRFDataType* dateTimeType = nullptr;                  // a date/time decorator, resolved at load
    unsigned dateTimeClears = 0;                          // the registry generation it was found in
    bool acceptsAnyValue = false;                         // text, binary and endian types
    std::atomic<Converted*> converted[LITERAL_COUNT] = {};
    QORV::UTIK::I18NEncoding encoding;
    CompiledPattern* dataPattern = nullptr;
    CompiledPattern* tagPattern = nullptr;
    ZRUserFunction* userFunction = nullptr;
    const UserTypeNameValuePairMetadataArray* pairs = nullptr;  // cached, not owned
    void* userContext = nullptr;
    int dateTimeScope = 0;
};

// Whether a data or tag termination ends the part by a regular expression.
inline bool IsPatternTermination(int32_t termination) {
    return termination >= 6 && termination <= 8;
}
