/*
 * Turns the repository records of flat input formats into what a parse needs: delimiter, tag and
 * literal bytes in the caller's encoding, compiled patterns, and the data type that validates a
 * value. InputFieldControl::Load comes first, since the literal and data type methods answer null
 * or 0 without a record. Conversions are made on first use and pushed onto one atomic list per
 * literal, so several threads may ask for them at once, but Load and destruction free those lists
 * and must not overlap with such use. The control owns its patterns and conversions and borrows
 * the record.
 */
#include "fmtctrl.h"

#include <cstring>
#include <new>
#include <string>

#include "metadatacache.h"
#include "zrfcustomdatetimedecorator.h"
#include "zrfdatatypes.h"

using QORV::UTIK::I18NConvertEncoding;
using QORV::UTIK::I18NEncoding;
using QORV::UTIK::I18NEncodingContext;

namespace {

const char* const kDefaultDateTimePattern = "YYYYMNDDHHMMSS";

// A view into the record's own buffers, valid only as long as the record.
struct LiteralRef {
    const char* bytes;
    int32_t length;
    int32_t dataTypeId;
};

// A value without a case of its own yields the field literal, so ConvertLiteral checks the range
// before calling.
LiteralRef RecordLiteral(const InputFieldControlMetadata& r, InputFieldControl::Literal which) {
    switch (which) {
        case InputFieldControl::DATA_DELIMITER:
            return {r.dataDelimiter, r.dataDelimiterLength, r.dataDelimiterDataTypeId};
        case InputFieldControl::TAG_DELIMITER:
            return {r.tagDelimiter, r.tagDelimiterLength, r.tagDelimiterDataTypeId};
        case InputFieldControl::TAG_VALUE:
            return {r.tag, r.tagLengthBytes, r.tagDataTypeId};
        case InputFieldControl::LENGTH_DELIMITER:
            return {r.lengthDelimiter, r.lengthDelimiterLength, r.lengthDelimiterDataTypeId};
        default:
            return {r.literal, r.literalLength, r.literalDataTypeId};
    }
}

// "^" and the literal (NUL-terminated within its first 127 bytes), so the pattern matches only at
// the start of the bytes it is run on.
CompiledPattern* CompileAnchored(const char* literal) {
    // The literal is taken as a regular expression and not escaped, so its special characters keep
    // their meaning. The caller owns the returned pattern.
    std::string text = "^";
    text.append(literal, strnlen(literal, InputFieldControl::SLOT_CAPACITY));
    return new CompiledPattern(text.c_str());
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro and Clang through __has_feature. The second test is
// nested because a preprocessor without __has_feature could not parse the call on the same line.
#define ZR_REGEX_NEEDS_TERMINATED_COPY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZR_REGEX_NEEDS_TERMINATED_COPY 1
#endif
#endif
#ifndef ZR_REGEX_NEEDS_TERMINATED_COPY
#define ZR_REGEX_NEEDS_TERMINATED_COPY 0
#endif

// A null text compiles as the empty pattern. A compile error is not reported here; it stays in
// result and makes each Match answer -1.
CompiledPattern::CompiledPattern(const char* text) {
    result = regcomp(&regex, text ? text : "", REG_EXTENDED);
}

CompiledPattern::~CompiledPattern() {
    // After a failed regcomp the regex holds nothing that may be passed to regfree.
    if (result == 0) regfree(&regex);
}

// Answers how many bytes the match takes from begin, or -1 for none. The pattern "^AB+" on the
// bytes "ABBC" gives 3; 0 is a real match of no bytes, so callers must test for -1 and not for
// zero.
int CompiledPattern::Match(const char* begin, const char* end) const {
    if (result != 0 || begin == nullptr || end < begin) return -1;
    // REG_STARTEND bounds the match and keeps NULs inside the bytes part of them; the subject starts at
    // begin, so "^" anchors there. AddressSanitizer's regexec interceptor reads up to a NUL whatever the
    // bounds say, so sanitized builds match on a terminated copy instead.
    const size_t length = static_cast<size_t>(end - begin);
#if ZR_REGEX_NEEDS_TERMINATED_COPY
    const std::string bounded(begin, length);
    const char* subject = bounded.c_str();
#else
    const char* subject = begin;
#endif
    regmatch_t match[1];
    // With REG_STARTEND this array is input as well as output: it carries the range to search in
    // and returns the range found.
    match[0].rm_so = 0;
    match[0].rm_eo = static_cast<regoff_t>(length);
    if (regexec(&regex, subject, 1, match, REG_STARTEND) != 0) return -1;
    // The start is checked although the pattern begins with "^", because that anchors just the
    // first alternative: "^a|b" finds the b in "xb" at offset 1, which must not count.
    if (match[0].rm_so != 0 || match[0].rm_eo < 0) return -1;
    return static_cast<int>(match[0].rm_eo);
}

// Fetches the record through the shared cache, with the lambda as the way to read it from the
// repository. A null repository returns before metadata is touched, while a failed lookup leaves
// it null.
bool FlatInputControl::Load(int32_t formatId, Repository* repository) {
    if (repository == nullptr) return false;
    static const MetadataCacheSite site{"FlatInputControl Cache", "FlatInputControl Metadata", "fmtctrl",
                                        __LINE__};
    metadata = LookupMetadata(
        g_flatInputControlCache, *repository, formatId,
        [formatId](Repository& r, FlatInputControlMetadata& m) {
            return r.GetFlatInputControlMetadata(formatId, m);
        },
        site);
    return metadata != nullptr;
}

InputFieldControl::InputFieldControl() = default;

InputFieldControl::~InputFieldControl() {
    ForgetConversions();
    delete dataPattern;
    delete tagPattern;
}

void InputFieldControl::ForgetConversions() {
    for (auto& list : converted) {
        // The exchange detaches the whole list before anything is freed. Pointers that
        // ConvertLiteral returned from these entries are invalid afterwards.
        Converted* entry = list.exchange(nullptr, std::memory_order_acquire);
        while (entry != nullptr) {
            Converted* next = entry->next;
            delete entry;
            entry = next;
        }
    }
}

// May be called again with another record, which is kept by pointer and must outlive its use here.
// A failed pattern or name-value lookup only clears ok, and the remaining steps still run, so a
// false result can leave a partly usable control.
bool InputFieldControl::Load(const InputFieldControlMetadata* record, Repository* repository) {
    if (record == nullptr || repository == nullptr) return false;
    // The kept conversions were made from the previous record's bytes and encoding, so they must
    // go before either changes.
    ForgetConversions();
    metadata = record;
    bool ok = true;
    // The plain data types live as long as the process: found once here, not per value. Date and
    // time types are looked up when used, since their decorators can be cleared.
    baseType = nullptr;
    // A failed lookup resets the pointer, since a null baseType is what sends GetDataTypeObject on
    // to the date and time types.
    if (record->dataTypeId >= 0 && record->dataTypeId < ZRF_DT_TABLE_SIZE &&
        !GetBaseDataType(record->dataTypeId, &baseType))
        baseType = nullptr;
    // These types check nothing: a parse need not ask them about each value.
    acceptsAnyValue = baseType != nullptr &&
                      (record->dataTypeId == ZRF_DT_NOT_APPLICABLE ||
                       record->dataTypeId == ZRF_DT_ASCII_STRING || record->dataTypeId == ZRF_DT_BINARY ||
                       record->dataTypeId == ZRF_DT_EBCDIC || baseType->AsEndian() != nullptr);

    delete dataPattern;
    dataPattern = IsPatternTermination(record->dataTermId) ? CompileAnchored(record->literal) : nullptr;
    delete tagPattern;
    tagPattern = IsPatternTermination(record->tagTermId) ? CompileAnchored(record->tag) : nullptr;

    // Must be set before the lookups below, which find and store patterns under this scope.
    dateTimeScope = DateTimeScope(repository->GetRepositoryKey());
    // The default is stored only when the scope has none, so a pattern set earlier stays in force.
    if (!GetDateTimePattern(ZRF_DT_DEFAULT_DATETIME, -1, nullptr, dateTimeScope))
        SetDateTimePattern(ZRF_DT_DEFAULT_DATETIME, -1, kDefaultDateTimePattern, dateTimeScope);

    bool patternKnown = true;
    if (record->dataAttrId != 0 &&
        !GetDateTimePattern(record->dataTypeId, record->dataAttrId, nullptr, dateTimeScope)) {
        char text[ZR_NAME_SIZE] = {};
        if (repository->GetDateTimeCode(record->dataAttrId, record->dataTypeId, text)) {
            text[ZR_NAME_SIZE - 1] = '\0';
            SetDateTimePattern(record->dataTypeId, record->dataAttrId, text, dateTimeScope);
        } else {
            ok = false;
            patternKnown = false;
        }
    }
    // The decorator of a date/time field, once its pattern is in place; a failed look-up is left to
    // the use, which reports it as before.
    dateTimeType = nullptr;
    dateTimeClears = 0;
    if (patternKnown && record->dataTypeId >= ZRF_DT_DEFAULT_DATETIME &&
        record->dataTypeId <= ZRF_DT_CUSTOM_DATETIME && record->baseDataId >= 0 &&
        record->baseDataId < ZRF_DT_TABLE_SIZE) {
        // The generation is read before the lookup on purpose. If the decorators are cleared in
        // between, the older number is stored, GetDataTypeObject sees a mismatch and looks the
        // type up again instead of using a stale pointer.
        const unsigned clears = GetDateTimeDecoratorGeneration();
        ZRFDataType* type = nullptr;
        if (GetDataTypeNoFlag(record->dataTypeId, &type, record->baseDataId, record->dataAttrId, dateTimeScope) &&
            type != nullptr) {
            dateTimeType = type;
            dateTimeClears = clears;
        }
    }

    static const MetadataCacheSite site{"UserType Cache", "UserType Metadata", "fmtctrl", __LINE__};
    const int32_t controlId = record->inputControlId;
    pairs = LookupMetadata(
        g_userTypeCache, *repository, controlId,
        [controlId](Repository& r, UserTypeNameValuePairMetadataArray& a) {
            return r.GetInputControlNameValuePairs(controlId, a);
        },
        site);
    if (pairs == nullptr) ok = false;

    std::string codeSet;
    const I18NEncodingContext* context = nullptr;
    // A code set that is missing, empty or invalid falls back to the default context and does not
    // fail the load.
    if (repository->GetClientCodeSet(codeSet) && !codeSet.empty() && I18NEncoding::IsValid(codeSet.c_str()))
        context = I18NEncoding::GetContext(codeSet.c_str());
    encoding = I18NEncoding(context != nullptr ? context : I18NEncoding::GetDefaultContext());
    return ok;
}

// Gives the record's own bytes unless an ASCII literal is wanted in a different encoding, in which
// case it gives a kept conversion. The result is borrowed and lasts until the next Load or
// destruction; null always comes with length 0.
const char* InputFieldControl::ConvertLiteral(Literal which, const I18NEncodingContext* callerEncoding,
                                              int32_t& length) {
    length = 0;
    if (metadata == nullptr || which < 0 || which >= LITERAL_COUNT) return nullptr;
    LiteralRef literal = RecordLiteral(*metadata, which);
    // The record buffers hold at most 127 bytes and a NUL; anything else is not a usable literal.
    if (literal.length < 0 || literal.length > SLOT_CAPACITY) return nullptr;

    // Contexts are interned, so the same pointer is the same encoding; a literal converted for a
    // caller's encoding is kept for that encoding.
    if (literal.dataTypeId == ZRF_DT_ASCII_STRING && callerEncoding != nullptr &&
        callerEncoding != &encoding.GetEncodingContext()) {
        std::atomic<Converted*>& list = converted[which];
        // Acquire pairs with the release in the push below, so a reader that sees an entry also
        // sees its finished bytes.
        Converted* head = list.load(std::memory_order_acquire);
        for (const Converted* entry = head; entry != nullptr; entry = entry->next) {
            if (entry->encoding != callerEncoding) continue;
            // A negative length marks a conversion that failed; the entry is kept so that it is
            // not tried again for this encoding.
            if (entry->length < 0) return nullptr;
            length = entry->length;
            return entry->bytes;
        }
        if (*callerEncoding == encoding.GetEncodingContext()) {
            length = literal.length;
            return literal.bytes;
        }
        // First use of this encoding: convert into a new entry and publish it. Two threads may both
        // convert; both entries are kept and hold the same bytes.
        auto* entry = new (std::nothrow) Converted{callerEncoding, nullptr, -1, {}};
        if (entry == nullptr) return nullptr;
        // Goes in as the room available and comes back as the bytes written. Capping it at
        // SLOT_CAPACITY leaves a place for the terminator.
        uint32_t convertedLength = SLOT_CAPACITY;
        if (I18NConvertEncoding(literal.bytes, static_cast<uint32_t>(literal.length),
                                encoding.GetEncodingContext(), entry->bytes, convertedLength, *callerEncoding)) {
            entry->length = static_cast<int32_t>(convertedLength);
            entry->bytes[entry->length] = '\0';
        } else {
            std::memset(entry->bytes, 0, sizeof entry->bytes);
        }
        entry->next = head;
        // A failed exchange writes the current head into entry->next, so the empty loop body is
        // enough: the retry links in front of whatever another thread pushed meanwhile.
        while (!list.compare_exchange_weak(entry->next, entry, std::memory_order_release,
                                           std::memory_order_acquire)) {
        }
        if (entry->length < 0) return nullptr;
        length = entry->length;
        return entry->bytes;
    }
    length = literal.length;
    return literal.bytes;
}

const char* InputFieldControl::GetTagValue(const I18NEncodingContext* callerEncoding, int32_t& length) {
    length = 0;
    if (metadata == nullptr || metadata->tagLengthBytes < 1) return nullptr;
    const char* bytes = ConvertLiteral(TAG_VALUE, callerEncoding, length);
    // Covers both a failed conversion and one that produced no bytes, so a non-null result has at
    // least one byte.
    if (length < 1) {
        length = 0;
        return nullptr;
    }
    return bytes;
}

const char* InputFieldControl::GetFieldLiteral(const I18NEncodingContext* callerEncoding, int32_t& length) {
    length = 0;
    if (metadata == nullptr || metadata->literalLength < 1) return nullptr;
    const char* bytes = ConvertLiteral(FIELD_LITERAL, callerEncoding, length);
    if (length < 1) {
        length = 0;
        return nullptr;
    }
    return bytes;
}

// Tries the plain type, then the decorator found by Load if none were cleared since, then a fresh
// lookup. The fresh result is not stored, so after a clear each call looks it up again until the
// next Load.
ZRFDataType* InputFieldControl::GetDataTypeObject() const {
    if (metadata == nullptr) return nullptr;
    if (baseType != nullptr) return baseType;
    if (dateTimeType != nullptr && dateTimeClears == GetDateTimeDecoratorGeneration()) return dateTimeType;
    ZRFDataType* type = nullptr;
    if (!GetDataTypeNoFlag(metadata->dataTypeId, &type, metadata->baseDataId, metadata->dataAttrId,
                           dateTimeScope))
        return nullptr;
    return type;
}

int InputFieldControl::ValidateValue(const char* data, int32_t length) {
    if (metadata == nullptr) return 0;
    if (baseType != nullptr) return baseType->Validate(reinterpret_cast<const ZRFByte*>(data), length);
    ZRFDataType* type = GetDataTypeObject();
    if (type == nullptr) return 0;
    const ZRFByte* bytes = reinterpret_cast<const ZRFByte*>(data);
    // A custom date and time type needs the record's year cutoff, which the general Validate has
    // no parameter for.
    if (ZRFCustomDateTimeDecorator* decorator = type->AsCustomDateTime())
        return decorator->ValidateDateTime(bytes, length, metadata->yearCutoff, 19);
    return type->Validate(bytes, length);
}

const char* InputFieldControl::GetDataTypeName() {
    ZRFDataType* type = GetDataTypeObject();
    return type != nullptr ? type->GetName() : nullptr;
}

// Without a record the type id is 0 and the parameter name null. The pairs are null before Load
// and after a failed lookup, so callers must check them.
void InputFieldControl::GetUserFunctionBinding(int32_t& userDataTypeId, ZRUserFunction*& function,
                                               void*& context, const char*& parameterName,
                                               const UserTypeNameValuePairMetadataArray*& pairsOut) const {
    userDataTypeId = metadata ? metadata->userDataTypeId : 0;
    function = userFunction;
    context = userContext;
    parameterName = metadata ? metadata->userParameterName : nullptr;
    pairsOut = pairs;
}

// Neither pointer is freed by the control, so the caller must keep both alive while the binding is
// in use. Load leaves the binding in place.
void InputFieldControl::SetUserFunctionBinding(ZRUserFunction* function, void* context) {
    userFunction = function;
    userContext = context;
}
