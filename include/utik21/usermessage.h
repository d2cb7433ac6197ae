#pragma once
// User messages: a message set, a severity, a code, a catalogue index and ordered parameters.
// The texts live in catalogue files (see UserMessageCatalogue); the code holds only indexes.
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <string>
#include <vector>

#include "utik21/utik21export.h"
#include "utik21/utik21types.h"

namespace QORV {
namespace UTIK {

// A named message set; its title is the key under which catalogue texts are found.
class UTIK21_API UserMessageSet {
  public:
    explicit UserMessageSet(const char* title, int32_t flag = 0);
    const std::string& GetTitle() const { return m_title; }
    int32_t GetFlag() const { return m_flag; }

  private:
    std::string m_title;
    int32_t m_flag;
};

// The locale in which message texts are looked up.
class UTIK21_API UserMessageLocale {
  public:
    explicit UserMessageLocale(const char* name);
    const std::string& GetName() const { return m_name; }
    // The default message locale, "en_US".
    static const UserMessageLocale& GetDefault();

  private:
    std::string m_name;
};

// One message parameter: a text or a 32-bit integer.
class UTIK21_API UserMessageParameter {
  public:
    bool IsString() const { return m_isString; }
    const std::string& GetString() const { return m_text; }
    int32_t GetInt32() const { return m_value; }
    // The parameter as text (an integer in decimal).
    std::string ToString() const;

  protected:
    UserMessageParameter(bool isString, std::string text, int32_t value)
        : m_isString(isString), m_text(std::move(text)), m_value(value) {}

  private:
    bool m_isString;
    std::string m_text;
    int32_t m_value;
};

class UTIK21_API UserMessageParameterForString : public UserMessageParameter {
  public:
    // A null text is kept as the empty text.
    explicit UserMessageParameterForString(const char* text);
    explicit UserMessageParameterForString(const std::string& text);
};

class UTIK21_API UserMessageParameterForInt32 : public UserMessageParameter {
  public:
    explicit UserMessageParameterForInt32(int32_t value);
};

class UTIK21_API UserMessage {
  public:
    UserMessage(const UserMessageSet& set, uint32_t severity, int32_t code, UserMessageIndex index);
    UserMessage(const UserMessageSet& set, uint32_t severity, int32_t code, int32_t secondCode,
                UserMessageIndex index);

    // Makes this the message (set, severity, code, index) with no parameter yet, keeping the storage
    // of the previous one for reuse.
    void Reset(const UserMessageSet& set, uint32_t severity, int32_t code, UserMessageIndex index);

    // Parameters keep the order in which they are added.
    UserMessage& AddParameter(const UserMessageParameter& parameter);
    UserMessage& AddParameter(UserMessageParameter&& parameter);

    const std::string& GetSetTitle() const { return m_setTitle; }
    uint32_t GetSeverity() const { return m_severity; }
    int32_t GetCode() const { return m_code; }
    int32_t GetSecondCode() const { return m_secondCode; }
    UserMessageIndex GetIndex() const { return m_index; }
    size_t GetParameterCount() const { return m_parameters.size(); }
    const UserMessageParameter& GetParameter(size_t i) const { return m_parameters.at(i); }
    const std::vector<UserMessageParameter>& GetParameters() const { return m_parameters; }

    // The text of the message in a locale: the catalogue text with its %s/%d/%ld filled in parameter
    // order, or "<set> #<index>: p1, p2" when the catalogue has no text for it.
    std::string GetText(const UserMessageLocale& locale = UserMessageLocale::GetDefault()) const;
    // The same text written over `text`, whose storage is reused.
    void GetText(std::string& text, const UserMessageLocale& locale = UserMessageLocale::GetDefault()) const;
    // Writes GetText(locale) to the stream, without a line end.
    void Write(std::ostream& out, const UserMessageLocale& locale = UserMessageLocale::GetDefault()) const;

  private:
    std::string m_setTitle;
    uint32_t m_severity;
    int32_t m_code;
    int32_t m_secondCode;
    UserMessageIndex m_index;
    std::vector<UserMessageParameter> m_parameters;
};

// Fills a catalogue text: %s and %d (also %ld) take the next parameter, %% is a percent sign; any other
// % sequence is copied as it stands. A missing parameter gives the empty text.
UTIK21_API std::string FormatMessageText(const std::string& format,
                                         const std::vector<UserMessageParameter>& parameters);
// The same, appended to `out`.
UTIK21_API void AppendMessageText(std::string& out, const std::string& format,
                                  const std::vector<UserMessageParameter>& parameters);

// Exception carrying a user message.
class UTIK21_API UserMessageException : public std::exception {
  public:
    explicit UserMessageException(const UserMessage& message);
    const UserMessage& GetMessage() const { return m_message; }
    const char* what() const noexcept override { return m_text.c_str(); }

  private:
    UserMessage m_message;
    std::string m_text;
};

// The process-wide catalogue of message texts.
//
// File format (UTF-8): "@set <title>" starts a message set; then one message per line: decimal
// index, blanks, text. Lines starting with "#" and blank lines are ignored. In a text, "\n", "\t"
// and "\\" stand for a line end, a tab and a backslash.
//
// A file is searched, in order, in the directories added with AddCataloguePath, then
// $QORV_ROOT/QORVCatalogues/<locale>, then ./QORVCatalogues/<locale>, then the installed share
// directory. A file not found stays registered and is tried again when a directory is added.
class UTIK21_API UserMessageCatalogue {
  public:
    // Registers a catalogue file by bare name; registering the same name again is harmless.
    // True when its texts are loaded; false for a bad name or a file not found (logged once).
    static bool AddCatalogue(const char* fileName);
    // Adds a search directory (searched before the standard ones).
    static bool AddCataloguePath(const char* directory);
    // The raw catalogue text of (set title, index) in the locale; false when there is none.
    static bool GetText(const char* setTitle, UserMessageIndex index, std::string& text,
                        const UserMessageLocale& locale = UserMessageLocale::GetDefault());
};

}  // namespace UTIK
}  // namespace QORV
