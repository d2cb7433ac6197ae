/*
 * Composes the text of a user message: the set title, index and locale select a format in the
 * catalogue, and the message's parameters fill its conversions in order. GetText with a string
 * argument does the work, and the other ways of getting a text go through it. It asks
 * CatalogueFormat, which remembers one result per thread, and then AppendMessageText; without a
 * format it strings title, index and parameters together. Set titles and parameters are copied
 * into the message, so it does not depend on the set it was made from.
 */
#include "utik21/usermessage.h"

#include <charconv>
#include <cstdio>
#include <ostream>
#include <string>

#include "utik21internal.h"
#include "zrcommon/perthread.h"

namespace QORV {
namespace UTIK {

// A null title becomes an empty one, so later code can treat it as a string.
UserMessageSet::UserMessageSet(const char* title, int32_t flag) : m_title(title ? title : ""), m_flag(flag) {}

// A null or empty name means the default locale.
UserMessageLocale::UserMessageLocale(const char* name) : m_name(name && *name ? name : "en_US") {}

const UserMessageLocale& UserMessageLocale::GetDefault() {
    // Built on first use, so initialisers of globals elsewhere can call this too; the language
    // makes that first use thread-safe.
    static const UserMessageLocale locale("en_US");
    return locale;
}

std::string UserMessageParameter::ToString() const {
    return m_isString ? m_text : std::to_string(m_value);
}

UserMessageParameterForString::UserMessageParameterForString(const char* text)
    : UserMessageParameter(true, text ? text : "", 0) {}
UserMessageParameterForString::UserMessageParameterForString(const std::string& text)
    : UserMessageParameter(true, text, 0) {}
UserMessageParameterForInt32::UserMessageParameterForInt32(int32_t value)
    : UserMessageParameter(false, {}, value) {}

UserMessage::UserMessage(const UserMessageSet& set, uint32_t severity, int32_t code, UserMessageIndex index)
    : UserMessage(set, severity, code, 0, index) {}

UserMessage::UserMessage(const UserMessageSet& set, uint32_t severity, int32_t code, int32_t secondCode,
                         UserMessageIndex index)
    : m_setTitle(set.GetTitle()),
      m_severity(severity),
      m_code(code),
      m_secondCode(secondCode),
      m_index(index) {}

// Sets each field the constructor sets and drops the parameters. Clearing the vector keeps its
// storage, so a message reused many times need not allocate it anew.
void UserMessage::Reset(const UserMessageSet& set, uint32_t severity, int32_t code, UserMessageIndex index) {
    m_setTitle.assign(set.GetTitle());
    m_severity = severity;
    m_code = code;
    m_secondCode = 0;
    m_index = index;
    m_parameters.clear();
}

UserMessage& UserMessage::AddParameter(const UserMessageParameter& parameter) {
    m_parameters.push_back(parameter);
    return *this;
}

UserMessage& UserMessage::AddParameter(UserMessageParameter&& parameter) {
    m_parameters.push_back(std::move(parameter));
    return *this;
}

namespace {

// The thread's last catalogue text found in its own locale, so that a message repeated on every
// parse neither takes the catalogue's lock nor searches it again.
struct CatalogueText {
    std::string setTitle;
    std::string locale;
    UserMessageIndex index = 0;
    // Points at the catalogue's own string, which therefore has to stay in place and unchanged
    // while a thread may use it. Null means that nothing is remembered, whatever the other fields
    // hold.
    const std::string* text = nullptr;
};
// The comma expression calls PerThreadKeyOf for its effect while globals are initialised; the
// value true only serves to initialise the constant.
const bool g_catalogueTextKeyTaken = (PerThreadKeyOf<CatalogueText>(), true);

void AppendParameter(std::string& out, const UserMessageParameter& parameter) {
    if (parameter.IsString()) {
        out += parameter.GetString();
        return;
    }
    // The longest value, -2147483648, needs 11 characters, so the conversion cannot run out of
    // room. to_chars writes no closing zero, which is why the end pointer sets the length.
    char digits[16];
    const std::to_chars_result written =
        std::to_chars(digits, digits + sizeof digits, static_cast<int>(parameter.GetInt32()));
    out.append(digits, written.ptr);
}

const std::string* CatalogueFormat(const std::string& setTitle, UserMessageIndex index,
                                   const UserMessageLocale& locale) {
    CatalogueText& last = PerThread<CatalogueText>();
    // The cheap index comparison comes before the string comparisons. Title, index and locale must
    // agree, or a text of another message or language would be returned.
    if (last.text != nullptr && last.index == index && last.setTitle == setTitle && last.locale == locale.GetName())
        return last.text;
    bool settled = false;
    const std::string* format = FindCatalogueText(setTitle.c_str(), index, locale, settled);
    // A text found without settled being set serves this call but is not remembered, and neither
    // is a failed search: the next call looks again.
    if (format != nullptr && settled) {
        last.text = nullptr;  // stays unset if the copies below throw
        last.setTitle = setTitle;
        last.locale = locale.GetName();
        last.index = index;
        last.text = format;
    }
    return format;
}

}  // namespace

std::string UserMessage::GetText(const UserMessageLocale& locale) const {
    std::string text;
    GetText(text, locale);
    return text;
}

void UserMessage::GetText(std::string& text, const UserMessageLocale& locale) const {
    text.clear();
    if (const std::string* format = CatalogueFormat(m_setTitle, m_index, locale)) {
        AppendMessageText(text, *format, m_parameters);
        return;
    }
    // The fallback for a message without a catalogue text: parameters 4 and "x" under title "A",
    // index 9, give "A #9: 4, x".
    text += m_setTitle;
    text += " #";
    AppendParameter(text, UserMessageParameterForInt32(m_index));
    for (size_t i = 0; i < m_parameters.size(); ++i) {
        text += i == 0 ? ": " : ", ";
        AppendParameter(text, m_parameters[i]);
    }
}

void UserMessage::Write(std::ostream& out, const UserMessageLocale& locale) const {
    // Composed first and inserted as one string, so number settings of the stream, such as
    // hexadecimal, do not change the parameters.
    out << GetText(locale);
}

std::string FormatMessageText(const std::string& format,
                              const std::vector<UserMessageParameter>& parameters) {
    std::string out;
    out.reserve(format.size() + 16);
    AppendMessageText(out, format, parameters);
    return out;
}

void AppendMessageText(std::string& out, const std::string& format,
                       const std::vector<UserMessageParameter>& parameters) {
    // Text already in out is kept and added to. The extra 16 is only a first allowance for
    // parameters; the string grows further when needed.
    out.reserve(out.size() + format.size() + 16);
    size_t next = 0;
    size_t i = 0;
    const size_t size = format.size();
    while (i < size) {
        // The plain text up to the next '%' goes over in one piece.
        size_t percent = format.find('%', i);
        // A percent sign as the last character has nothing after it to convert and is copied with
        // the rest. Past this check, reading one character beyond the sign stays inside the
        // format.
        if (percent == std::string::npos || percent + 1 >= size) {
            out.append(format, i, std::string::npos);
            return;
        }
        out.append(format, i, percent - i);
        i = percent;
        const char d = format[i + 1];
        if (d == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // Counts the letters after the percent sign that belong to the conversion: 1 for %s and
        // %d, 2 for %ld, 0 for anything else.
        size_t skip = 0;
        if (d == 's' || d == 'd') {
            skip = 1;
        } else if (d == 'l' && i + 2 < size && format[i + 2] == 'd') {
            skip = 2;
        }
        if (skip == 0) {
            out += '%';  // not ours: copied as it stands
            // Moves on by the sign alone, so the characters after it count as plain text: "%5d"
            // first gives the percent sign, then "5d".
            ++i;
            continue;
        }
        if (next < parameters.size()) AppendParameter(out, parameters[next]);
        // Counted even when no parameter is left; the conversion is then removed and nothing put
        // in its place.
        ++next;
        i += skip + 1;
    }
}

// The text is composed here, while the exception is built, and taken from the argument, so it does
// not depend on m_message being set first.
UserMessageException::UserMessageException(const UserMessage& message)
    : m_message(message), m_text(message.GetText()) {}

}  // namespace UTIK
}  // namespace QORV
