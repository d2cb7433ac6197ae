// Argument values by data type, and the argument operations that go on to the store.
#include "zrrmarg.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "pvx26tools/zrdate.h"
#include "pvx26tools/zrdateparts.h"
#include "pvx26tools/zrstring.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "xrrules/zrrmvdb.h"

namespace {

// Checks an argument's comparison value against the type its operator id implies, and only then
// lets the store write. ValidateValue picks the check by runs of six consecutive ids; a refusal
// posts its code with the value and returns 0, so the store is not reached. Import first
// normalizes the record, trimming the value and mapping old ids, because the check has to see both
// in their current form. The validators are static and touch no store.
constexpr const char* kSource = "zrrmarg";
constexpr size_t kValueChars = ZRR_TEXT64_SIZE - 1;
constexpr double kIntMin = -2147483648.0;
constexpr double kIntMax = 2147483647.0;
constexpr size_t kDecimalDigits = 31;

int refuse(int32_t line, int32_t code, const char* value) {
    ZRRPostMessage(kSource, line, code, {QORV::UTIK::UserMessageParameterForString(value)});
    return 0;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Tests only the limit on the side of the value's sign, and relies on the caller having checked
// the syntax. Floats share these limits: 2147483647.5 is refused.
bool inRange(const char* value) {
    const double number = std::atof(value);
    return value[0] == '-' ? number >= kIntMin : number <= kIntMax;
}

// Operators are grouped in runs of six: first 68 covers the ids 68 to 73.
bool inRun(int32_t operId, int32_t first) {
    return operId >= first && operId < first + 6;
}

// The message of a date or time parse status of the tools library.
int32_t dateStatusCode(int status) {
    switch (status) {
        case -15:
            return zrr::E_INVALID_MONTH;
        case -16:
            return zrr::E_INVALID_DAY;
        case -17:
            return zrr::E_INVALID_YEAR;
        case -18:
            return zrr::E_INVALID_HOUR;
        case -19:
            return zrr::E_INVALID_MINUTE;
        case -20:
            return zrr::E_INVALID_SECOND;
        default:
            return zrr::E_INVALID_DATE_FORMAT;
    }
}

}  // namespace

int ZRRMArg::Add(const ZRRArg* key, ZRRArgData* data) {
    // Without a record there is no value to check, so the store answers the call.
    if (data == nullptr) return m_store->AddArgument(key, data);
    if (!ValidateValue(data->operId, data->compareValue)) return 0;
    return m_store->AddArgument(key, data);
}

int ZRRMArg::Update(const ZRRArg* key, ZRRArgUpdate* update, int32_t seqNum) {
    if (update == nullptr) return m_store->UpdateArgument(key, update, seqNum);
    if (!ValidateValue(update->operId, update->compareValue)) return 0;
    return m_store->UpdateArgument(key, update, seqNum);
}

// Maps runs by offset: 26 is the third id of the run at 24 and becomes 114. The results, 104 to
// 129, lie outside the old runs, so a second mapping changes nothing.
int32_t ZRRMArg::ImportedOperatorId(int32_t operId) {
    if (operId == 0) return 104;
    if (operId == 1) return 105;
    if (inRun(operId, 8)) return operId - 8 + 106;
    if (inRun(operId, 24)) return operId - 24 + 112;
    if (inRun(operId, 56)) return operId - 56 + 118;
    if (inRun(operId, 62)) return operId - 62 + 124;
    return operId;
}

int ZRRMArg::Import(const ZRRArg* key, ZRRArgData* data) {
    if (data == nullptr) return m_store->AddArgument(key, data) != 0 ? 1 : 0;
    // Dropped before any check, so an inactive argument with a bad value does not stop the import.
    if (data->argActive == 0) return 1;
    // The record's value may fill its field without a terminator: it is read within the field.
    size_t length = strnlen(data->compareValue, sizeof data->compareValue);
    if (length == sizeof data->compareValue) --length;
    while (length > 0 && data->compareValue[length - 1] == ' ') --length;
    data->compareValue[length] = '\0';
    data->operId = ImportedOperatorId(data->operId);
    if (!ValidateValue(data->operId, data->compareValue)) return 0;
    return m_store->AddArgument(key, data) != 0 ? 1 : 0;
}

int ZRRMArg::UpdateFieldName(const char* oldName, const char* newName) {
    if (oldName == nullptr || newName == nullptr) {
        ZRRPostMessage(kSource, __LINE__, zrr::E_INVALID_FIELD_NAME);
        return 0;
    }
    return m_store->RenameField(oldName, newName);
}

int ZRRMArg::CanDeleteField(const char* fieldName) {
    if (fieldName == nullptr) {
        ZRRPostMessage(kSource, __LINE__, zrr::E_INVALID_FIELD_NAME);
        return 0;
    }
    return m_store->CanDeleteField(fieldName);
}

int ZRRMArg::ValidateValue(int32_t operId, const char* value) {
    if (value == nullptr) value = "";
    if (std::strlen(value) > kValueChars) return refuse(__LINE__, zrr::E_VALUE_TOO_LONG, value);
    // The runs at 68, 80 and 92 are date, time and date with time; an id outside all the runs
    // tested here takes any text within the length limit.
    if (inRun(operId, 68) || inRun(operId, 80) || inRun(operId, 92)) return ValidateDateTime(operId, value);
    if (inRun(operId, 2)) return ValidateInt(operId, value);
    if (inRun(operId, 34)) return ValidateFloat(operId, value);
    return 1;
}

// Accepts an optional sign and at least one digit: +5 passes, while an empty text, a lone + and
// 1.5 do not. The syntax comes before the range, so atof in inRange reads the whole value.
int ZRRMArg::ValidateInt(int32_t, const char* value) {
    if (!(isDigit(value[0]) || value[0] == '+' || value[0] == '-'))
        return refuse(__LINE__, zrr::E_INVALID_INT_VALUE, value);
    bool digits = isDigit(value[0]);
    for (const char* p = value + 1; *p != '\0'; ++p) {
        if (!isDigit(*p)) return refuse(__LINE__, zrr::E_INVALID_INT_VALUE, value);
        digits = true;
    }
    if (!digits) return refuse(__LINE__, zrr::E_INVALID_INT_VALUE, value);
    if (!inRange(value)) return refuse(__LINE__, zrr::E_INT_VALUE_RANGE, value);
    return 1;
}

int ZRRMArg::ValidateFloat(int32_t, const char* value) {
    const char first = value[0];
    if (!(isDigit(first) || first == '+' || first == '-' || first == '.'))
        return refuse(__LINE__, zrr::E_INVALID_FLOAT_VALUE, value);
    size_t i = 0;
    size_t wholeDigits = 0;
    // For .5 the index stays on the point and no whole digit is counted; -.5 starts behind the
    // sign. The loop leaves i on the point, and 12 without one is refused with
    // E_FLOAT_NEEDS_DECIMAL.
    if (first != '.') {
        i = isDigit(first) ? 0 : 1;
        for (; value[i] != '.'; ++i) {
            if (value[i] == '\0') return refuse(__LINE__, zrr::E_FLOAT_NEEDS_DECIMAL, value);
            if (!isDigit(value[i])) return refuse(__LINE__, zrr::E_INVALID_FLOAT_VALUE, value);
            ++wholeDigits;
        }
    }
    size_t fractionDigits = 0;
    for (++i; value[i] != '\0'; ++i) {
        if (!isDigit(value[i])) return refuse(__LINE__, zrr::E_INVALID_FLOAT_VALUE, value);
        ++fractionDigits;
    }
    // One digit on either side is enough: 5. and .5 pass, a lone point does not.
    if (wholeDigits + fractionDigits == 0) return refuse(__LINE__, zrr::E_INVALID_FLOAT_VALUE, value);
    if (fractionDigits > kDecimalDigits) return refuse(__LINE__, zrr::E_FLOAT_VALUE_RANGE, value);
    if (!inRange(value)) return refuse(__LINE__, zrr::E_FLOAT_VALUE_RANGE, value);
    return 1;
}

// All three kinds use 14 characters, the date in the first eight and the time in the last six; the
// part a kind does not use must be zeros. So 20240229000000 suits a date operator and
// 00000000133000 a time operator.
int ZRRMArg::ValidateDateTime(int32_t operId, const char* value) {
    const std::string_view text(value);
    const auto zeros = [](std::string_view part) { return part.find_first_not_of('0') == std::string_view::npos; };
    if (text.size() != 14) return refuse(__LINE__, zrr::E_INVALID_DATE_FORMAT, value);
    int status = 0;
    if (inRun(operId, 92)) {
        ZRDateTime dateTime;
        status = dateTime.initISO(ZRString(value));
    } else if (inRun(operId, 68)) {
        ZRMonthDayYear date;
        status = date.initISO(std::string(text.substr(0, 8)).c_str());
        if (status == 0 && !zeros(text.substr(8))) return refuse(__LINE__, zrr::E_INVALID_DATE_FORMAT, value);
    } else {
        if (!zeros(text.substr(0, 8))) return refuse(__LINE__, zrr::E_INVALID_DATE_FORMAT, value);
        ZRTime time;
        status = time.initISO(value + 8);
    }
    if (status == 0) return 1;
    return refuse(__LINE__, dateStatusCode(status), value);
}
