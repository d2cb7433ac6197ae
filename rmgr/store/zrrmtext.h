#pragma once
// Names and texts as the store takes them in and writes them out; the per-operation message capture.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pvx26tools/zrerror.h"
#include "utik21/logobject.h"
#include "xrrules/zrrmessages.h"

namespace zrr {

inline constexpr size_t kNameChars = 120;
inline constexpr size_t kEvalTypeChars = 32;
inline constexpr const char* kSource = "zrrmdb";
inline constexpr const char* kDefaultEvalType = "VELDRA_FORMATTER";

inline std::string_view TrimTrailingBlanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

enum class NameStatus { Ok, Null, TooLong, Empty };

// A name passed as plain text: refused when null or longer than maxChars (read no further than
// that), else its trailing blanks cut; Empty when nothing is left.
inline NameStatus TakeName(const char* text, size_t maxChars, std::string* out) {
    if (text == nullptr) return NameStatus::Null;
    const size_t length = strnlen(text, maxChars + 1);
    if (length > maxChars) return NameStatus::TooLong;
    *out = std::string(TrimTrailingBlanks(std::string_view(text, length)));
    return out->empty() ? NameStatus::Empty : NameStatus::Ok;
}

// A text field of a record already checked to hold its terminator, trailing blanks cut.
inline std::string FieldName(const char* field) {
    return std::string(TrimTrailingBlanks(field));
}

// Copies text into a fixed field of `size` bytes, cut to fit, always terminated.
inline void CopyBounded(char* field, size_t size, std::string_view text) {
    if (field == nullptr || size == 0) return;
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    if (n > 0) std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

// An expression text cut into the chunks stored for it, in order. Counted in statement form (every
// single quote twice), a chunk holds at most 120 characters; a full chunk ends after its last
// character that is neither a blank nor a quote, and a chunk of blanks and quotes only is cut at 120,
// or at 119 where a doubled quote would be split. The chunks hold their quotes undoubled, and joined
// they give the text without its trailing blanks.
std::vector<std::string> ExpressionChunks(std::string_view text);

// Posts a code without parameters from the store; 0, the store's failure.
inline int16_t Post(int32_t line, int32_t code) {
    ZRRPostMessage(kSource, line, code);
    return 0;
}

// Posts a code with the group, message-type and item names, in that order; 0.
inline int16_t PostNames(int32_t line, int32_t code, const char* app, const char* msg, const char* item) {
    ZRRPostMessage(kSource, line, code,
                   {QORV::UTIK::UserMessageParameterForString(app), QORV::UTIK::UserMessageParameterForString(msg),
                    QORV::UTIK::UserMessageParameterForString(item)});
    return 0;
}

// Collects what is posted during one operation. Records still held when it closes go on to the
// enclosing sink; Discard drops the expected ones and the last error with them.
class OperationCapture {
  public:
    OperationCapture() : m_capture(m_list), m_scope(m_capture) {}
    OperationCapture(const OperationCapture&) = delete;
    OperationCapture& operator=(const OperationCapture&) = delete;

    void Discard() {
        m_list.Clear();
        ZRClearError();
    }

    // As Discard, but the records that are no errors (the audit records of skipped checks) go on.
    void DiscardErrors() {
        m_list.RemoveMessages(QORV::UTIK::SEVERITY_ERROR);
        ZRClearError();
    }

    // The code of the last error held, 0 when none.
    int32_t LastErrorCode() {
        const auto last = m_list.FindLastErrorMessage();
        return last == m_list.end() ? 0 : last->GetCode();
    }

    // Drops the last error held when it has the code; the process's last error stays.
    void DropLastError(int32_t code) {
        const auto last = m_list.FindLastErrorMessage();
        if (last != m_list.end() && last->GetCode() == code) m_list.RemoveMessage(last);
    }

  private:
    QORV::UTIK::MessageListLog m_list;
    QORV::UTIK::LogMessageCapture m_capture;
    QORV::UTIK::ScopeLogger m_scope;
};

}  // namespace zrr
