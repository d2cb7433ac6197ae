#pragma once
// The rules manager's error record: a kind, the library the error came from, an error number and its
// built-in English text, so a caller can show a message without the message catalogues.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "xrperms/zrperror.h"
#include "xrrules/xrrulesexport.h"

enum ZRRMErrorTypes : int32_t {
    ZRRMErrorDb = 1,   // the number is kept as the first number
    ZRRMErrorApi = 2,  // any kind but 1 keeps it as the second
};

// Where the text of an error comes from.
enum ZRRLibraryTypes : int32_t {
    ZRRLibraryRules = 1,        // the built-in texts
    ZRRLibraryPermissions = 3,  // the permission manager's text of the number
    ZRRLibraryParser = 4,       // the parse-error text
};

class XRRULES_API ZRRMError {
  public:
    // Construction, destruction and assignment are compiled into the caller.
    ZRRMError() { m_message[0] = '\0'; }
    ~ZRRMError() {
        std::free(m_parseError);
        std::free(m_permissionText);
    }
    ZRRMError(const ZRRMError& other) { *this = other; }
    ZRRMError& operator=(const ZRRMError& other) {
        if (this == &other) return *this;
        m_kind = other.m_kind;
        m_library = other.m_library;
        m_firstNo = other.m_firstNo;
        m_secondNo = other.m_secondNo;
        std::memcpy(m_message, other.m_message, sizeof m_message);
        // Each object owns its texts.
        std::free(m_parseError);
        m_parseError =
            other.m_parseError != nullptr ? copyText(other.m_parseError, other.m_parseErrorSize) : nullptr;
        m_parseErrorSize = m_parseError != nullptr ? other.m_parseErrorSize : 0;
        std::free(m_permissionText);
        m_permissionText = nullptr;
        return *this;
    }

    // The first number when the kind is 1, else the second.
    int GetErrorNo();
    // The text for the current error: the built-in table (library 1), the permission manager's text
    // (library 3), the parse-error text (library 4), else "Rules - unknown error".
    const char* GetFmtString();
    // The parse-error text when the kind is 2, the library 4 and there is one; else the message.
    char* GetErrorMessage();
    int GetMaxErrorMsgLength();
    // Both numbers 0 and the message empty; kind, library and parse-error text stay.
    void ClearError();

    // Store kind, library and number; no message is formatted. A permission kind other than 1 is kept
    // as 2.
    void SetErrorNo(ZRRMErrorTypes kind, int code, ZRRLibraryTypes library);
    void SetErrorNo(ZRPErrorTypes kind, int code, ZRRLibraryTypes library);

    // Set the error and format its text with the arguments that follow: "%s" a string, "%d" and "%u"
    // a 32-bit integer, "%b" a byte pointer and a 32-bit length. The arguments must match the text.
    void SetErrorMsg(ZRRMErrorTypes kind, int code, ...);
    void SetErrorMsg(ZRPErrorTypes kind, int code, ...);
    // As above with the library given; with kind 2, library 4 and a parse-error text the message is
    // written over that text. File and line are not kept.
    void SetErrorMsg(char* file, int line, ZRRMErrorTypes kind, int code, ZRRLibraryTypes library, ...);
    void SetErrorMsg(char* file, int line, ZRPErrorTypes kind, int code, ZRRLibraryTypes library, ...);

    // The parse-error text becomes the current text (parse-error text or message), a blank and `text`;
    // kind 2, library 4.
    void SetParseErrorString(const char* text);

    // Formats `format` into `out`. Copying stops when the output reaches `end`; the item being written
    // there is cut with "..." and closed. The buffer must reach kCutReserve bytes beyond `end`, and
    // nothing is written past its last byte. A null `args` stands for no arguments at all: each "%"
    // then writes "???".
    void CreateErrorMsg(char* out, char* end, char* format, va_list* args);

    static constexpr int kMaxMessage = 1024;
    // The Set calls cut at this many characters and keep the rest of the buffer for the last item.
    static constexpr int kCutAt = 924;
    static constexpr int kCutReserve = kMaxMessage - kCutAt;

  private:
    static char* copyText(const char* text, size_t size) {
        char* copy = static_cast<char*>(std::malloc(size));
        if (copy != nullptr) std::memcpy(copy, text, size);
        return copy;
    }
    void setMessage(int32_t kind, int code, int32_t library, bool overParseError, va_list* args);

    int32_t m_kind = 0;
    int32_t m_library = 0;
    int32_t m_firstNo = 0;
    int32_t m_secondNo = 0;
    char* m_parseError = nullptr;
    char m_message[kMaxMessage];
    // Bytes held by m_parseError (it may be longer than its text once a message was written over it).
    size_t m_parseErrorSize = 0;
    // The permission manager's text, copied: its own lasts only until the thread's next call.
    char* m_permissionText = nullptr;
};
