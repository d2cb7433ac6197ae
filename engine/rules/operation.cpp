/*
 * Turns the stored ids and texts of one comparison into typed operands and a member-function
 * pointer that carries out the comparison. The constructor looks up the operator first, because
 * its entry decides the data type, the comparison kind and whether a second field takes part; the
 * operands are then analysed against those settings. A rejected definition does not throw: it is
 * reported and leaves m_status at 0. Conversions hold new objects in unique_ptr and hand them to
 * raw members at the end, so the copy constructor duplicates those members and the destructor
 * frees them. The locale and code set can be applied later, which rebuilds the compare values.
 */
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "pvx26tools/zrrulesdata.h"
#include "pvx26tools/zrstrutil.h"
#include "rulesmsg.h"
#include "rulestext.h"
#include "rulestables.h"
#include "utik21/usermessage.h"
#include "xdo16/zrdodata.h"
#include "xrengine/rules_operation.h"

using QORV::UTIK::UserMessageException;
using QORV::XDO::ZRDOData;
using QORV::XDO::ZRDODataExtendedOpaque;
using QORV::XDO::ZRDODataFilter;

namespace {

const char* const kSource = "operation";

// Right-trims the caller's text in place and copies it; null for a missing, empty or blank text.
char* TrimmedCopy(char* text) {
    // Null is the one result for every form of absent text, so callers test the pointer and never
    // need to look for an empty string. A non-null result belongs to the caller and is released
    // with delete[].
    if (!text || !*text) return nullptr;
    Nrtrim(text, static_cast<int>(std::strlen(text)));
    // Text made only of blanks becomes empty through the trim, hence the second test. The length
    // is also taken again after it: "ab" followed by two blanks gives n = 2, and three bytes are
    // copied, the last being the terminator.
    if (!*text) return nullptr;
    size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

// Null stays null, so the copy constructor can pass optional members without testing them. The
// caller owns the result.
ZRDOData* DuplicateValue(const ZRDOData* value) {
    return value ? new ZRDOData(*value) : nullptr;
}

// Copies through clone() because the filter is held by its base type, while the object may be a
// ZRDODataFilterRightTrim; a plain base copy would lose the derived part.
ZRDODataFilter* DuplicateFilter(const ZRDODataFilter* filter) {
    return filter ? filter->clone() : nullptr;
}

// Float, date and time types share ZRDO_EXTENDED because their values are held as separate
// extended objects inside a ZRDOData. The constructors test for this type before asking the
// template for its extended object. Types not listed give ZRDO_NONE.
int XDOTypeOf(int dataType) {
    switch (dataType) {
        case RULES_DT_INT:
            return QORV::XDO::ZRDO_INT;
        case RULES_DT_FLOAT:
        case RULES_DT_DATE:
        case RULES_DT_TIME:
        case RULES_DT_DATETIME:
            return QORV::XDO::ZRDO_EXTENDED;
        case RULES_DT_STRING:
        case RULES_DT_CSSTRING:
        case RULES_DT_CSSTRING_TRIM:
        case RULES_DT_STRING_TRIM:
            return QORV::XDO::ZRDO_STRING;
        default:
            return QORV::XDO::ZRDO_NONE;
    }
}

// A SUBSTRING number: decimal, missing reads as 0; false for a negative number or one that does
// not fit an int.
bool ParseSubstringNumber(const std::string& text, int& out) {
    if (text.empty()) {
        out = 0;
        return true;
    }
    // strtoll does not reset errno on success, so an ERANGE left by an earlier call would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(text.c_str(), &end, 10);
    // Parsing into long long lets values just past the int range be seen and refused before the
    // cast: 3000000000 fits long long but exceeds INT_MAX where int has 32 bits.
    if (errno == ERANGE || n < 0 || n > INT_MAX) return false;
    out = static_cast<int>(n);
    return true;
}

}  // namespace

// ---- Construction

Operation::Operation(int operationId, char* fieldName1, int operatorId, char* fieldName2, int instance1,
                     int functionId1, char* subFieldName1, int functionOperatorId1, char* compareValue1,
                     char* functionParams1, int instance2, int functionId2, char* subFieldName2,
                     int functionOperatorId2, char* compareValue2, char* functionParams2)
    : m_instance1(instance1), m_instance2(instance2) {
    // Set before the first early return, so the list owns its elements however construction ends.
    // The destructor has no loop for them.
    m_arguments.SetOwnsElements(1);

    // Operator ids come from the database: refuse any outside the table before indexing it. Id 0 is a
    // stored id like any other; no locale array evaluates its slot.
    const RulesOperatorEntry* entry = RulesOperatorAt(operatorId);
    if (operationId < 0 || !entry) {
        m_status = 0;
        ZR_RULES_REPORT(-2057, kSource);
        return;
    }
    m_operationId = operationId;
    m_operatorId = operatorId;

    // The first field name is mandatory, so a blank one ends construction. The subfield name is
    // optional and simply stays null when blank.
    m_fieldName1 = TrimmedCopy(fieldName1);
    if (!m_fieldName1) {
        m_status = 0;
        ZR_RULES_REPORT(-2062, kSource);
        return;
    }
    m_subFieldName1 = TrimmedCopy(subFieldName1);

    // The operator entry alone decides whether a second field is read. For other operators
    // fieldName2 and the second operand's settings are ignored, even when the caller fills them.
    m_fieldToField = entry->fieldToField;
    if (m_fieldToField) {
        m_fieldName2 = TrimmedCopy(fieldName2);
        if (!m_fieldName2) {
            m_status = 0;
            ZR_RULES_REPORT(-2061, kSource);
            return;
        }
        m_subFieldName2 = TrimmedCopy(subFieldName2);
    }

    m_dataType = entry->dataType;
    m_kind = entry->kind;
    if (!ConvertRulesDataTypeToXDOType(m_dataType, m_xdoType, m_template, m_valueFilter)) {
        m_status = 0;
        return;
    }
    // Keeps direct access to the extended object of the template, so that locale and code set can
    // be applied to it later. The template test is needed because a data type without a template
    // also passes the conversion.
    if (m_xdoType == QORV::XDO::ZRDO_EXTENDED && m_template) m_template->getExtendedValue(m_extended, 2);

    // Must come after m_fieldToField and m_dataType are set, since AnalyzeOperand reads both to
    // choose how the compare text is used.
    if (!AnalyzeOperand(m_subFieldName1, functionId1, functionOperatorId1, compareValue1, instance1,
                        m_functionKind1, m_functionTemplate1, m_functionFilter1, m_compareValue1,
                        m_compareFilter1, m_takeOther1, m_plainField1)) {
        m_status = 0;
        return;
    }
    if (m_fieldToField && !AnalyzeOperand(m_subFieldName2, functionId2, functionOperatorId2, compareValue2,
                                          instance2, m_functionKind2, m_functionTemplate2, m_functionFilter2,
                                          m_compareValue2, m_compareFilter2, m_takeOther2, m_plainField2)) {
        m_status = 0;
        return;
    }

    // Both tables are indexed by m_kind, so their entries must stay in the order of the OPKIND_
    // values. A new kind needs an entry in each table and a matching upper bound in the test
    // below.
    static const Evaluator kArgEvaluators[] = {&Operation::Exist, &Operation::NotExist, &Operation::ArgEq,
                                               &Operation::ArgGt, &Operation::ArgLt,    &Operation::ArgGe,
                                               &Operation::ArgLe, &Operation::ArgNe};
    // The two existence tests have no field-to-field form. Their null slots leave m_evaluator
    // null, and the check after the lookup then refuses the operation.
    static const Evaluator kF2FEvaluators[] = {nullptr,           nullptr,           &Operation::F2FEq,
                                               &Operation::F2FGt, &Operation::F2FLt, &Operation::F2FGe,
                                               &Operation::F2FLe, &Operation::F2FNe};
    if (m_kind >= 0 && m_kind <= OPKIND_NE)
        m_evaluator = m_fieldToField ? kF2FEvaluators[m_kind] : kArgEvaluators[m_kind];
    if (!m_evaluator) {
        m_status = 0;
        ZR_RULES_REPORT(-2057, kSource);
        return;
    }

    // Runs after the operands are analysed because the function kind is found there. Parameters
    // given for a function other than SUBSTRING are not looked at.
    if (m_functionKind1 == FFK_SUBSTRING &&
        !ParseSubstringParams(functionParams1, m_substringStart1, m_substringLength1, m_substringPad1)) {
        m_status = 0;
        return;
    }
    if (m_functionKind2 == FFK_SUBSTRING &&
        !ParseSubstringParams(functionParams2, m_substringStart2, m_substringLength2, m_substringPad2)) {
        m_status = 0;
        return;
    }
}

// Reads start and length from a comma-separated text: "3,5" gives start 3 and length 5, while "3"
// gives start 3 and length 0. Missing or empty parameters succeed with both at 0 and leave pad as
// it was; otherwise pad becomes a newly allocated single blank owned by the operation.
int Operation::ParseSubstringParams(char* params, int& start, int& length, char*& pad) {
    start = 0;
    length = 0;
    if (!params || !*params) return 1;
    char* cursor = params;
    std::string startText;
    std::string lengthText;
    grabParams(cursor, startText);
    grabParams(cursor, lengthText);
    if (!ParseSubstringNumber(startText, start) || !ParseSubstringNumber(lengthText, length)) {
        // Start may already hold a parsed number when length is refused, as with "2,-1". Both are
        // reset so that no half-read pair remains.
        start = 0;
        length = 0;
        ZR_RULES_REPORT(-2059, kSource);
        return 0;
    }
    // pad is a reference to an owning member, so the old text is freed before the pointer is
    // replaced.
    delete[] pad;
    pad = DuplicateText(" ");
    return 1;
}

// Takes the text up to the next comma and moves the cursor past it. With "4,10" the first call
// yields "4" and leaves the cursor on the 1; the second yields "10" and stops on the terminator.
// Further calls then yield empty text, which is how a missing parameter reads as 0.
int Operation::grabParams(char*& cursor, std::string& out) {
    out.clear();
    if (!cursor) return 1;
    const char* comma = std::strchr(cursor, ',');
    if (comma) {
        out.assign(cursor, static_cast<size_t>(comma - cursor));
        cursor += (comma - cursor) + 1;
    } else {
        out.assign(cursor);
        cursor += out.size();
    }
    return 1;
}

// Creates an empty value of the right type, plus a trim filter for the trimming string types. The
// output pointers are overwritten without freeing what they held, so pass pointers that own
// nothing. On failure both are null; on success the caller owns them.
int Operation::ConvertRulesDataTypeToXDOType(int dataType, int& xdoType, ZRDOData*& templateValue,
                                             ZRDODataFilter*& filter) {
    xdoType = 0;
    templateValue = nullptr;
    filter = nullptr;
    // RULES_DT_UNUSED is a gap inside the valid range, so the two range limits alone would let it
    // through.
    if (dataType < 0 || dataType == RULES_DT_UNUSED || dataType > RULES_DT_STRING_TRIM) {
        ZR_RULES_REPORT(-2057, kSource);
        return 0;
    }
    xdoType = XDOTypeOf(dataType);
    std::unique_ptr<ZRDOData> value;
    std::unique_ptr<ZRDODataFilter> trim;
    try {
        switch (dataType) {
            // Having no data type is valid here: the call succeeds with neither template nor
            // filter, so callers must accept a null template after a return of 1.
            case RULES_DT_NONE:
                return 1;
            case RULES_DT_INT:
                value = std::make_unique<ZRDOData>();
                value->setDataType(QORV::XDO::ZRDO_INT);
                break;
            case RULES_DT_FLOAT:
            case RULES_DT_DATE:
            case RULES_DT_TIME:
            case RULES_DT_DATETIME: {
                std::unique_ptr<ZRDODataExtendedOpaque> extended;
                if (dataType == RULES_DT_FLOAT)
                    extended = std::make_unique<ZRDODataExtendedRulesFloatV2>();
                else if (dataType == RULES_DT_DATE)
                    extended = std::make_unique<ZRDODataExtendedISODate>();
                else if (dataType == RULES_DT_TIME)
                    extended = std::make_unique<ZRDODataExtendedISOTime>();
                else
                    extended = std::make_unique<ZRDODataExtendedISODateTime>();
                value = std::make_unique<ZRDOData>();
                // release() gives the extended object up to the value, so it must not be deleted
                // here as well.
                value->setValue(extended.release(), 1);
                break;
            }
            default:  // the four string types
                value = std::make_unique<ZRDOData>();
                value->setDataType(QORV::XDO::ZRDO_STRING);
                // Case handling and trimming are independent: the first is a setting on the value,
                // the second a separate filter object. The four string types are the combinations
                // of the two.
                if (dataType == RULES_DT_CSSTRING || dataType == RULES_DT_CSSTRING_TRIM)
                    value->setCaseSensitive();
                else
                    value->setCaseInsensitive();
                if (dataType == RULES_DT_CSSTRING_TRIM || dataType == RULES_DT_STRING_TRIM)
                    trim = std::make_unique<ZRDODataFilterRightTrim>();
                break;
        }
    } catch (const UserMessageException& e) {
        ZR_RULES_LOG_EXCEPTION(e, kSource);
        ZR_RULES_REPORT(-2063, kSource);
        return 0;
    }
    // Ownership leaves the smart pointers only after the last step that can throw, so a failure
    // frees the partial objects and the outputs stay null.
    templateValue = value.release();
    filter = trim.release();
    return 1;
}

// Classifies one operand by its function. No function marks a plain field; EQUAL_TO yields either
// a typed compare value or the takeOther mark; other kinds get a template of the function's own
// result type. The outputs are cleared first without being freed, so this is meant for members
// that own nothing yet.
int Operation::AnalyzeOperand(char* subFieldName, int functionId, int functionOperatorId, char* compareValue,
                              int /*instance*/, int& functionKind, ZRDOData*& functionTemplate,
                              ZRDODataFilter*& functionFilter, ZRDOData*& compareValueOut,
                              ZRDODataFilter*& compareFilter, int& takeOther, int& plainField) {
    functionKind = 0;
    functionTemplate = nullptr;
    functionFilter = nullptr;
    compareValueOut = nullptr;
    compareFilter = nullptr;
    takeOther = 0;
    plainField = 0;

    // Function ids come from the database: refuse any outside the table before indexing it.
    const RulesFunctionEntry* function = RulesFunctionAt(functionId);
    if (!function) {
        ZR_RULES_REPORT(-2057, kSource);
        return 0;
    }
    functionKind = function->kind;
    const char* text = compareValue ? compareValue : "";
    const long length = static_cast<long>(std::strlen(text));

    switch (functionKind) {
        case FFK_NONE:
            plainField = 1;
            return 1;
        case FFK_EQUAL_TO:
            // With a subfield, the compare text is typed by the operator that belongs to the
            // function, not by the main operator. An empty text is still converted here and does
            // not set takeOther.
            if (subFieldName && *subFieldName) {
                const RulesOperatorEntry* selector = RulesOperatorAt(functionOperatorId);
                if (!selector) {
                    ZR_RULES_REPORT(-2057, kSource);
                    return 0;
                }
                return ConvertCompareValueToXDO(selector->dataType, text, length, compareValueOut,
                                                compareFilter, nullptr, nullptr);
            }
            // Without a subfield, a fixed value is used only when there is text and no second
            // field. For an integer operator, "42" becomes a compare value of 42, while an empty
            // text sets takeOther and creates no value.
            if (length == 0 || m_fieldToField) {
                takeOther = 1;
                return 1;
            }
            return ConvertCompareValueToXDO(m_dataType, text, length, compareValueOut, compareFilter, nullptr,
                                            nullptr);
        // Only the template and filter matter here. The XDO type goes into a local that is
        // dropped, and the compare text is not used.
        default: {
            int xdoType = 0;
            return ConvertRulesDataTypeToXDOType(function->dataType, xdoType, functionTemplate,
                                                 functionFilter);
        }
    }
}

// Builds a typed value from text, in the given locale and code set when both are present and in
// the default context otherwise. Null text counts as empty and a negative length as 0. On success
// the caller owns the value and any filter; on failure both outputs are null.
int Operation::ConvertCompareValueToXDO(int dataType, const char* text, int64_t length, ZRDOData*& valueOut,
                                        ZRDODataFilter*& filterOut,
                                        const QORV::UTIK::I18NLocaleContext* locale,
                                        const QORV::UTIK::I18NEncodingContext* codeSet) {
    valueOut = nullptr;
    filterOut = nullptr;
    if (!text) text = "";
    if (length < 0) length = 0;
    const long n = static_cast<long>(length);
    std::unique_ptr<ZRDOData> value;
    std::unique_ptr<ZRDODataFilter> filter;
    try {
        value =
            (locale && codeSet) ? std::make_unique<ZRDOData>(codeSet, locale) : std::make_unique<ZRDOData>();
        switch (dataType) {
            case RULES_DT_INT: {
                // The text is in the given code set (another field's value), so it is read in that one.
                std::unique_ptr<ZRDOData> temporary = (locale && codeSet)
                                                          ? std::make_unique<ZRDOData>(codeSet, locale)
                                                          : std::make_unique<ZRDOData>();
                // The number takes two steps: the temporary holds the text in its code set,
                // getValue reads it as a 32-bit integer, and the result value stores that integer.
                // The text "42" thus ends up as the number 42, not as two characters.
                temporary->setValue(text, n, 0);
                int32_t number = 0;
                temporary->getValue(number);
                value->setValue(number);
                break;
            }
            case RULES_DT_FLOAT: {
                auto number = std::make_unique<ZRDODataExtendedRulesFloatV2>(codeSet, locale);
                number->setValue(text, n, 0);
                value->setValue(number.release(), 1);
                break;
            }
            case RULES_DT_STRING:
            case RULES_DT_CSSTRING:
                value->setValue(text, n, 2);
                if (dataType == RULES_DT_STRING)
                    value->setCaseInsensitive();
                else
                    value->setCaseSensitive();
                break;
            case RULES_DT_DATE:
            case RULES_DT_TIME:
            case RULES_DT_DATETIME: {
                std::unique_ptr<ZRDODataExtendedOpaque> point;
                if (dataType == RULES_DT_DATE)
                    point = std::make_unique<ZRDODataExtendedISODate>(codeSet, locale);
                else if (dataType == RULES_DT_TIME)
                    point = std::make_unique<ZRDODataExtendedISOTime>(codeSet, locale);
                else
                    point = std::make_unique<ZRDODataExtendedISODateTime>(codeSet, locale);
                point->setValue(text, n, 0);
                value->setValue(point.release(), 1);
                break;
            }
            case RULES_DT_CSSTRING_TRIM:
            case RULES_DT_STRING_TRIM:
                value->setValue(text, n, 2);
                // The filter is only created here, not run on the value. It is returned beside it
                // for the caller to keep.
                filter = std::make_unique<ZRDODataFilterRightTrim>();
                if (dataType == RULES_DT_CSSTRING_TRIM)
                    value->setCaseSensitive();
                else
                    value->setCaseInsensitive();
                break;
            // Unlike the template conversion, RULES_DT_NONE is refused here, because a compare
            // text without a type cannot be converted.
            default:
                ZR_RULES_REPORT(-2057, kSource);
                return 0;
        }
    } catch (const UserMessageException& e) {
        ZR_RULES_LOG_EXCEPTION(e, kSource);
        ZR_RULES_REPORT(-2064, kSource);
        return 0;
    }
    valueOut = value.release();
    filterOut = filter.release();
    return 1;
}

// Moves the compare values and the template's extended object to a new locale and code set.
// Returns 0 at the first failure, after logging it.
int Operation::SetOperationLocaleAndCodeSet(const QORV::UTIK::I18NLocaleContext* locale,
                                            const QORV::UTIK::I18NEncodingContext* codeSet) {
    ZRDOData** values[] = {&m_compareValue1, &m_compareValue2};
    for (ZRDOData** slot : values) {
        // An operand without a fixed compare value has a null slot, and there is nothing to
        // convert.
        if (!*slot) continue;
        std::unique_ptr<ZRDOData> replacement;
        try {
            // The context is given when a value is constructed, so a new object is built and the
            // old content is assigned to it.
            replacement = std::make_unique<ZRDOData>(codeSet, locale);
            replacement->setValue(**slot);
        } catch (const UserMessageException& e) {
            ZR_RULES_LOG_EXCEPTION(e, kSource);
            return 0;
        }
        // The old value is deleted only once its replacement is complete, so a failed conversion
        // leaves this slot with its previous, still valid value.
        delete *slot;
        *slot = replacement.release();
    }
    // Null unless the operator's type is an extended one.
    if (m_extended) {
        try {
            m_extended->setLocale(locale);
            m_extended->setCodeSet(codeSet);
        } catch (const UserMessageException& e) {
            ZR_RULES_LOG_EXCEPTION(e, kSource);
            return 0;
        }
    }
    return 1;
}

// ---- Copy and destruction

Operation::Operation(const Operation& other)
    : m_status(other.m_status),
      m_operationId(other.m_operationId),
      m_operatorId(other.m_operatorId),
      m_fieldToField(other.m_fieldToField),
      m_takeOther1(other.m_takeOther1),
      m_takeOther2(other.m_takeOther2),
      m_plainField1(other.m_plainField1),
      m_plainField2(other.m_plainField2),
      m_instance1(other.m_instance1),
      m_instance2(other.m_instance2),
      m_dataType(other.m_dataType),
      m_xdoType(other.m_xdoType),
      m_functionKind1(other.m_functionKind1),
      m_functionKind2(other.m_functionKind2),
      m_substringStart1(other.m_substringStart1),
      m_substringStart2(other.m_substringStart2),
      m_substringLength1(other.m_substringLength1),
      m_substringLength2(other.m_substringLength2),
      m_evaluator(other.m_evaluator),
      m_kind(other.m_kind) {
    // The initialiser list copies the plain settings; the pointer members are duplicated from here
    // on, since both objects free their own. m_status starts as the source's value and can only be
    // lowered, so a copy of a rejected operation stays rejected.
    m_arguments.SetOwnsElements(1);
    m_fieldName1 = DuplicateText(other.m_fieldName1);
    m_fieldName2 = DuplicateText(other.m_fieldName2);
    m_subFieldName1 = DuplicateText(other.m_subFieldName1);
    m_subFieldName2 = DuplicateText(other.m_subFieldName2);
    m_substringPad1 = DuplicateText(other.m_substringPad1);
    m_substringPad2 = DuplicateText(other.m_substringPad2);
    try {
        m_template = DuplicateValue(other.m_template);
        // Taken from the copy's own template. Copying the source's pointer would tie this object
        // to a template that the other operation deletes.
        if (m_template && m_xdoType == QORV::XDO::ZRDO_EXTENDED) m_template->getExtendedValue(m_extended, 2);
        m_valueFilter = DuplicateFilter(other.m_valueFilter);
        m_functionTemplate1 = DuplicateValue(other.m_functionTemplate1);
        m_functionTemplate2 = DuplicateValue(other.m_functionTemplate2);
        m_functionFilter1 = DuplicateFilter(other.m_functionFilter1);
        m_functionFilter2 = DuplicateFilter(other.m_functionFilter2);
        m_compareValue1 = DuplicateValue(other.m_compareValue1);
        m_compareValue2 = DuplicateValue(other.m_compareValue2);
        m_compareFilter1 = DuplicateFilter(other.m_compareFilter1);
        m_compareFilter2 = DuplicateFilter(other.m_compareFilter2);
        // The source settles its arguments before its list is read. If that fails, none are copied
        // and this object is marked as failed.
        const bool settled = other.SettleArguments() != 0;
        if (!settled) m_status = 0;
        for (int i = 0; settled && i < other.m_arguments.Count(); ++i) {
            auto copy = std::make_unique<StaticValueArgument>(*other.m_arguments.At(i));
            // A copied argument without a value ends the loop and marks the object as failed. That
            // copy is freed by its unique_ptr, while those appended earlier stay in the list.
            if (!copy->GetValue()) {
                ZR_RULES_REPORT(-2033, kSource);
                m_status = 0;
                break;
            }
            // Appending keeps the source's order, and the list takes over the released pointer
            // because it was set to own its elements.
            m_arguments.AppendInOrder(copy.release());
        }
        // A new Argument is created instead of a copy: only the presence of the source's one is
        // carried over.
        if (other.m_valueLessArgument) m_valueLessArgument = new Argument();
    } catch (const UserMessageException& e) {
        ZR_RULES_LOG_EXCEPTION(e, kSource);
        ZR_RULES_REPORT(-2063, kSource);
        m_status = 0;
    }
}

// Frees the members this object owns; null ones need no test. m_extended is left out on purpose,
// as it was obtained from m_template and is not a separate allocation. A new owning pointer member
// must be added both here and in the copy constructor.
Operation::~Operation() {
    delete[] m_fieldName1;
    delete[] m_fieldName2;
    delete[] m_subFieldName1;
    delete[] m_subFieldName2;
    delete[] m_substringPad1;
    delete[] m_substringPad2;
    delete m_template;
    delete m_valueFilter;
    delete m_functionTemplate1;
    delete m_functionTemplate2;
    delete m_functionFilter1;
    delete m_functionFilter2;
    delete m_compareValue1;
    delete m_compareValue2;
    delete m_compareFilter1;
    delete m_compareFilter2;
    delete m_valueLessArgument;
}
