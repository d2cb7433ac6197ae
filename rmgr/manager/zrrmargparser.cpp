// The argument parser's operand texts.
#include "xrrules/zrrmargparser.h"

#include <cstring>
#include <string>
#include <string_view>

#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "zrcommon/zrrulesops.h"

namespace {

constexpr const char* kSource = "zrrmargparser";
constexpr size_t kOutputChars = 120;

enum class FunctionClass { Plain, Maximum, Minimum, Aggregate, Substring, Unknown };

// By the index of the function-name table: 1-9 MIN_, 10-18 MAX_, 19-22 AVG_/SUM_, 23 LAST, 24 COUNT,
// 25 SUBSTRING, 26 EQUAL_TO.
FunctionClass classOf(int32_t funcId) {
    if (funcId == 0 || funcId == 26) return FunctionClass::Plain;
    if (funcId >= 1 && funcId <= 9) return FunctionClass::Minimum;
    if (funcId >= 10 && funcId <= 18) return FunctionClass::Maximum;
    if (funcId >= 19 && funcId <= 24) return FunctionClass::Aggregate;
    if (funcId == 25) return FunctionClass::Substring;
    return FunctionClass::Unknown;
}

// A text of a fixed field, read no further than the field.
template <size_t N>
std::string_view fieldText(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

int16_t fail(int32_t line, int32_t code) {
    ZRRPostMessage(kSource, line, code);
    return 0;
}

bool isQuotedGroup(int32_t operId) {
    const int32_t group = zrrules::OperatorTypeGroup(operId);
    return group == zrrules::kTypeString || group == zrrules::kTypeF2FString || group == zrrules::kTypeCSString ||
           group == zrrules::kTypeF2FCSString;
}

}  // namespace

void InitFldFunc(ZRRFldFunc* func) {
    if (func == nullptr) return;
    std::memset(static_cast<void*>(func), 0, sizeof *func);
    func->startInst = -2;
}

int16_t ZRRMArgParser::CreateFullFieldName(const char* fieldName, int32_t instance, const ZRRFldFunc* func,
                                           const char* compareValue, char* output) {
    if (output == nullptr) return fail(__LINE__, zrr::E_INVALID_ARG);
    ZRRFldFunc none;
    if (func == nullptr) {
        InitFldFunc(&none);
        func = &none;
    }
    const std::string_view field(fieldName == nullptr ? "" : fieldName,
                                 fieldName == nullptr ? 0 : strnlen(fieldName, kOutputChars + 1));
    const std::string_view value(compareValue == nullptr ? "" : compareValue,
                                 compareValue == nullptr ? 0 : strnlen(compareValue, kOutputChars + 1));
    const std::string_view operation = fieldText(func->operation);
    const std::string_view related = fieldText(func->relFldName);
    const std::string_view parameters = trimmed(fieldText(func->funcParams));
    const FunctionClass kind = classOf(func->funcId);
    if (instance < -2) return fail(__LINE__, zrr::E_INVALID_INSTANCE);
    if (kind == FunctionClass::Unknown) return fail(__LINE__, zrr::E_INVALID_FUNCTION_GROUP);

    std::string text;
    const auto add = [&text](std::initializer_list<std::string_view> parts) {
        for (std::string_view part : parts) text.append(part);
    };
    if (instance == -2) {
        if (kind == FunctionClass::Substring) return fail(__LINE__, zrr::E_INVALID_FUNCTION_GROUP);
        if (kind == FunctionClass::Plain)
            add({field, "[*]"});
        else
            add({operation, "(", field, "[*])"});
    } else if (instance == -1) {
        if (kind == FunctionClass::Substring) {
            add({"SUBSTRING(", field, ",", parameters, ")"});
        } else if (related.empty()) {
            add({field});
        } else if (kind == FunctionClass::Plain) {
            if (isQuotedGroup(func->operId))
                add({field, "[", related, "[*] ", operation, " '", value, "']"});
            else
                add({field, "[", related, "[*] ", operation, " ", value, "]"});
        } else if (kind == FunctionClass::Aggregate) {
            return fail(__LINE__, zrr::E_SIBLING_FUNCTION);
        } else {
            add({field, "[", operation, "(", related, "[*])]"});
        }
    } else {
        const std::string number = std::to_string(instance);
        if (kind == FunctionClass::Substring) {
            add({"SUBSTRING(", field, "[", number, "],", parameters, ")"});
        } else if (field.empty()) {
            return 1;
        } else {
            add({field, "[", number, "]"});
        }
    }
    if (text.size() > kOutputChars) return fail(__LINE__, zrr::E_INVALID_ARG);
    std::memcpy(output, text.c_str(), text.size() + 1);
    return 1;
}
