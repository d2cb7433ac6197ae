// The rules manager's error record: built-in texts and the message formatter.
#include <cstdio>
#include <string>

#include "xrrules/zrrmerror.h"

namespace {

// The fallback for a code outside both tables, such as -2570, and for a library that GetFmtString
// does not know.
const char* const kUnknown = "Rules - unknown error";

// Codes -2501 to -2569, indexed by -2501 - code.
const char* const kDbTexts[] = {
    "DB error",
    "DB error Counter Insert",
    "DB error Counter Update",
    "DB error Counter Instance Insert",
    "DB error Counter Instance Update",
    "DB error Application Group Insert",
    "DB error message type insert (format)",
    "DB error message type insert",
    "DB error rule insert",
    "DB error rule update",
    "DB error argument op insert",
    "DB error argument insert (Arg)",
    "DB error argument op update",
    "DB error subscription list insert %s / %s / %s",
    "DB error subscription master insert %s / %s / %s",
    "DB error action insert %s / %s / %s",
    "DB error application group read",
    "DB error message type read",
    "DB error rule read",
    "DB error subscription list read",
    "DB error subscription master read",
    "DB error subscription action read",
    "DB error message type read (message id)",
    "DB error operator read",
    "DB error operator type read",
    "DB error argument read",
    "DB error counter read",
    "DB error counter instance read",
    "DB error operation read",
    "DB error unreferenced operations",
    "DB error argument update",
    "DB error subscription multi-read",
    "DB error options not found",
    "DB error option delete",
    "DB error action resequence",
    "DB error option resequence",
    "DB error delete all arguments failed",
    "DB error delete all list subscriptions failed",
    "DB error delete all subscription masters failed",
    "DB error delete all actions failed",
    "DB error operation decrement",
    "DB error delete rule",
    "DB error delete arguments",
    "DB error delete operation",
    "DB error delete actions",
    "DB error delete subscriptions",
    "DB error resequence multiple options",
    "DB error option insert",
    "DB error get max action",
    "DB error get max option",
    "DB error move action",
    "DB error move option",
    "DB error resequence multiple actions",
    "DB error update action",
    "DB error update option",
    "DB error update subscription",
    "DB error option read",
    "DB error get max argument",
    "DB error application group update",
    "DB error get version failed",
    "DB error update field name failed",
    "DB error get max boolean operator",
    "DB error boolean operator add failed",
    "DB error boolean operator update failed",
    "DB error application group delete failed",
    "DB error message type delete failed",
    "DB error field function add/update",
    "DB error field instance add/update",
    "DB error field add/update",
};

// Codes -2600 to -2724, indexed by -2600 - code.
const char* const kApiTexts[] = {
    "Invalid application group parameters",
    "Error application group %s already exists",
    "Error application group %s does not exist",
    "Invalid message type parameters",
    "Error message type %s / %s already exists",
    "Error message type %s / %s does not exist",
    "Error format name does not exist",
    "Invalid rule parameters",
    "Error rule name %s / %s / %s already exists",
    "Error rule name %s / %s / %s does not exist",
    "Invalid operator parameters",
    "Invalid argument parameters",
    "Invalid subscription parameters",
    "Error subscription name %s / %s / %s already exists",
    "Error subscription name %s / %s / %s does not exist",
    "Invalid action parameters",
    "Error action %s / %s / %s ID= %d does not exist",
    "Invalid option parameters",
    "Error during conversion",
    "No more actions",
    "No more operators",
    "No more arguments",
    "Invalid rules management object passed in",
    "Feature not implemented",
    "Argument does not exist for rule %s / %s / %s",
    "Operation does not exist",
    "Unknown operator type %d",
    "No more subscriptions",
    "No more rules",
    "Action %s / %s / %s Action Id= %d does not exist",
    "Option %s / %s / %s Action Id= %d Option Id = %d does not exist",
    "App id corrupted",
    "Msg id corrupted",
    "No more options",
    "Export app name %s failed",
    "Export message name %s / %s failed",
    "Export rule %s / %s / %s failed",
    "Export argument failed",
    "Export subscription %s / %s / %s failed",
    "Export action %s / %s / %s Id=%d failed",
    "Export option %s / %s / %s Act=%d Opt=%d failed",
    "No more messages",
    "No more applications",
    "Error reading import file",
    "Error importing application",
    "Invalid import / export type %d",
    "Error importing message type",
    "Error importing rule",
    "Memory allocation failure",
    "Error importing argument",
    "Error importing subscription",
    "Error importing action",
    "Error importing option",
    "Unsupported version of database %s",
    "Decoding failure",
    "Cannot add permission to owner",
    "No permission to read %s / %s / %s",
    "No permission to update %s / %s / %s",
    "Permission list read failure",
    "No more permissions",
    "Error exporting version %s",
    "Error exporting permissions for %s / %s / %s",
    "Subscription %s / %s / %s already exists in the rule-set",
    "Failed to add to the import inventory",
    "Failed to add to an action list",
    "Invalid field name parameter",
    "Invalid date/time format in argument %s in",
    "Invalid non-numeric date/time value in argument %s in",
    "Invalid year in argument %s in",
    "Invalid month in argument %s in",
    "Invalid day in argument %s in",
    "Invalid hour in argument %s in",
    "Invalid minute in argument %s in",
    "Invalid second in argument %s in",
    "Unbalanced quotes in expression after",
    "Invalid Rules Operator in expression in",
    "Expression missing Rules Operator after",
    "Rules Operator missing comparison value or field name in expression after",
    "Unbalanced parentheses in expression in",
    "Expected terminal in expression after",
    "Arguments must be active for VELDRA 4.0+ -- rule %s / %s / %s",
    "Must Use ZRRMgrUpdateExpression to perform desired update for rule %s / %s / %s",
    "Trailing characters found in expression in/after",
    "Missing operand in boolean expression before/after",
    "Cannot delete item if not owner",
    "Subscription %s / %s / %s is used by a rule - cannot delete",
    "Invalid component type as parameter",
    "Invalid or missing component parameter",
    "Invalid or missing change owner parameter",
    "Invalid or missing component owner parameter",
    "Subscription list read failure",
    "Rule list read failure",
    "Error importing permission",
    "Cannot compare against empty strings - use existence operator",
    "Invalid option value %s for putqueue QUE_FORMAT option",
    "Invalid option value %s for putqueue QUE_PROPAGATE option",
    "Invalid option value %s for putqueue QUE_PERSIST option",
    "Invalid option value %s for putqueue QUE_EXPIRY option",
    "Invalid option value %s for reformat option",
    "Invalid integer static comparison value %s in",
    "Integer static comparison value %s out of valid range in",
    "Invalid float static comparison value %s in",
    "Float static comparison value %s must have a decimal in",
    "Float static comparison value %s out of valid range in",
    "Static comparison value %s too long in",
    "Could not delete all rules and subscriptions in application group %s",
    "Could not delete all rules and subscriptions in message type %s / %s",
    "Error linking subscription %s to rule %s / %s / %s. Subscription does not exist. Rule not imported",
    "Error importing expression %s / %s / %s:  %s",
    "Error -O flag is not supported when importing this version of an export file. The -o flag will be used "
    "instead",
    "Unsupported version of import file %s",
    "Missing version information in export file",
    "The file is no rules export file: its first record is not \"R\"",
    "Nothing was imported or exported",
    "Argument failed to parse",
    "Invalid argument syntax",
    "Error adding field function",
    "Invalid field instance",
    "Field function missing the field",
    "Sibling function is invalid in this context",
    "Invalid group for the operation or function",
    "Invalid data types.  They must match each other",
    "Sibling operation is invalid in this context",
    "Invalid Field Function %s",
    "Comparing all instances of two fields is invalid",
};

constexpr int kDbCount = static_cast<int>(sizeof kDbTexts / sizeof kDbTexts[0]);
constexpr int kApiCount = static_cast<int>(sizeof kApiTexts / sizeof kApiTexts[0]);
// Ties the tables to their code ranges: 69 entries reach -2569 and 125 reach -2724. An entry
// added, dropped or merged with its neighbour by a lost comma stops the build, but two swapped
// entries do not, and their codes would then give each other's text.
static_assert(kDbCount == 69 && kApiCount == 125);

// Codes run downwards, so the index is the first code minus the given one: -2503 gives entry 2,
// "DB error Counter Update", and -2616 gives API entry 16. The bounds are tested before the
// subtraction, so zero, positive codes and the gap from -2570 to -2599 never reach a table.
const char* builtInText(int code) {
    if (code <= -2501 && code > -2501 - kDbCount) return kDbTexts[-2501 - code];
    if (code <= -2600 && code > -2600 - kApiCount) return kApiTexts[-2600 - code];
    return kUnknown;
}

// The output of one formatting: `cut` is where items are cut, `last` the one byte kept for the
// terminator. Nothing is ever written beyond `last`.
struct Writer {
    // The next byte to write. It advances only in put and stops at `last`, so the terminator
    // always has a place.
    char* at;
    char* cut;
    char* last;

    // A character that no longer fits is dropped and reported with false, which is how puts knows
    // to stop early.
    bool put(char c) {
        if (at >= last) return false;
        *at++ = c;
        return true;
    }
    void puts(const char* text) {
        while (*text != '\0' && put(*text)) ++text;
    }
    // Counts the bytes that put will still accept; the terminator's byte is not among them.
    size_t room() const { return at < last ? static_cast<size_t>(last - at) : 0; }
};

// The characters of an item between single quotes, cut with "..." at the cut position.
void quoted(Writer& w, const char* bytes, size_t length) {
    // Only the item's own characters are held to the cut; the quotes and dots may use the reserve
    // behind it. With 10 bytes left before the cut, a 12-character item gives the quote, 9
    // characters, "..." and the closing quote: 14 bytes, ending 4 past the cut.
    w.put('\'');
    size_t i = 0;
    while (i < length && w.at < w.cut) w.put(bytes[i++]);
    // Tests for characters left over, not for the cut being reached, so an item that ends exactly
    // at the cut gets no dots.
    if (i < length) w.puts("...");
    w.put('\'');
}

}  // namespace

// Kind 1 selects the database number; every other kind selects the second one.
int ZRRMError::GetErrorNo() {
    return m_kind == 1 ? m_firstNo : m_secondNo;
}

// Chooses the unformatted text by library, from the kind and number stored last. The pointer is
// not the caller's to free: a permission text lasts until the next such lookup replaces it, and a
// parser text is the live parse-error buffer, which later calls may overwrite or release.
const char* ZRRMError::GetFmtString() {
    const int code = GetErrorNo();
    switch (m_library) {
        case ZRRLibraryRules:
            return builtInText(code);
        case ZRRLibraryPermissions: {
            if (m_kind != 1 && m_kind != 2) return kUnknown;
            // This record ends with the block, so its text is copied into m_permissionText, which
            // the object owns, before the pointer is returned. If there is no text or no memory,
            // the caller gets the unknown-error text.
            ZRPError error;
            error.SetErrorNo(const_cast<char*>("zrrmerr"), __LINE__, m_kind == 1 ? ZRPErrorDb : ZRPErrorApi,
                             code);
            const char* text = error.GetErrorMessage();
            std::free(m_permissionText);
            m_permissionText = text != nullptr ? copyText(text, std::strlen(text) + 1) : nullptr;
            return m_permissionText != nullptr ? m_permissionText : kUnknown;
        }
        case ZRRLibraryParser:
            return m_parseError != nullptr ? m_parseError : "";
        default:
            return kUnknown;
    }
}

// Returns a pointer into the object's own buffers, not a copy. The parse-error text is preferred
// only while the last error is of kind 2 from the parser, the state that SetParseErrorString
// leaves behind.
char* ZRRMError::GetErrorMessage() {
    if (m_kind == 2 && m_library == ZRRLibraryParser && m_parseError != nullptr) return m_parseError;
    return m_message;
}

int ZRRMError::GetMaxErrorMsgLength() {
    return kMaxMessage;
}

// Resets the numbers and the ordinary message; kind, library and the parse-error text are kept.
void ZRRMError::ClearError() {
    m_firstNo = 0;
    m_secondNo = 0;
    m_message[0] = '\0';
}

// Records a number without building a text: the message buffer and the other kind's number stay as
// they were. The SetErrorMsg overloads do both through setMessage.
void ZRRMError::SetErrorNo(ZRRMErrorTypes kind, int code, ZRRLibraryTypes library) {
    m_kind = kind;
    m_library = library;
    if (m_kind == 1)
        m_firstNo = code;
    else
        m_secondNo = code;
}

// Maps the permission library's kinds onto this class's own: 1 becomes the database kind, anything
// else the API kind.
void ZRRMError::SetErrorNo(ZRPErrorTypes kind, int code, ZRRLibraryTypes library) {
    SetErrorNo(kind == 1 ? ZRRMErrorDb : ZRRMErrorApi, code, library);
}

// The arguments after the code must match the placeholders of its text in number, order and type,
// since nothing checks them. Code -2616, for example, needs three strings and then an int.
void ZRRMError::SetErrorMsg(ZRRMErrorTypes kind, int code, ...) {
    va_list args;
    va_start(args, code);
    setMessage(kind, code, ZRRLibraryRules, false, &args);
    va_end(args);
}

// The text comes from the permission library through GetFmtString, so the arguments must fit that
// library's placeholders, not the tables above.
void ZRRMError::SetErrorMsg(ZRPErrorTypes kind, int code, ...) {
    va_list args;
    va_start(args, code);
    setMessage(kind == 1 ? 1 : 2, code, ZRRLibraryPermissions, false, &args);
    va_end(args);
}

// The first two parameters are ignored. Unlike the shorter overloads, this one passes true to
// setMessage, which lets a parser error be formatted into the parse-error buffer.
void ZRRMError::SetErrorMsg(char*, int, ZRRMErrorTypes kind, int code, ZRRLibraryTypes library, ...) {
    va_list args;
    va_start(args, library);
    setMessage(kind, code, library, true, &args);
    va_end(args);
}

void ZRRMError::SetErrorMsg(char*, int, ZRPErrorTypes kind, int code, ZRRLibraryTypes library, ...) {
    va_list args;
    va_start(args, library);
    setMessage(kind == 1 ? 1 : 2, code, library, true, &args);
    va_end(args);
}

// Shared by the SetErrorMsg overloads, which own the argument list and end it after this returns.
// Kind, library and number must be stored before GetFmtString is called, because it picks the text
// from those fields.
void ZRRMError::setMessage(int32_t kind, int code, int32_t library, bool overParseError, va_list* args) {
    m_firstNo = 0;
    m_secondNo = 0;
    m_message[0] = '\0';
    m_kind = kind;
    m_library = library;
    if (kind == 1)
        m_firstNo = code;
    else
        m_secondNo = code;
    // The text may be the very buffer written to (the parse-error text): format from a copy.
    std::string format = GetFmtString();
    char* target = m_message;
    // The parse-error buffer is the target only when all four conditions hold; otherwise the
    // message goes to m_message and an existing parse-error text is left alone.
    if (overParseError && kind == 2 && library == ZRRLibraryParser && m_parseError != nullptr) {
        // The parse-error text was made as long as its contents; grow it to a whole message first.
        if (m_parseErrorSize < static_cast<size_t>(kMaxMessage)) {
            // A failed realloc leaves the old block valid, so the result is held apart until it is
            // known to be good. On failure the new number stays set and the old parse-error text
            // is kept.
            char* grown = static_cast<char*>(std::realloc(m_parseError, kMaxMessage));
            if (grown == nullptr) return;
            // Clears just the added tail, which is why m_parseErrorSize must still hold the old
            // size here: for a 40-byte text, clearing starts at byte 40.
            std::memset(grown + m_parseErrorSize, 0, kMaxMessage - m_parseErrorSize);
            m_parseError = grown;
            m_parseErrorSize = kMaxMessage;
        }
        target = m_parseError;
    }
    // The second argument is the cut position, not the end of the buffer. CreateErrorMsg may write
    // up to kCutReserve bytes from there, so the target must hold at least kCutAt + kCutReserve
    // bytes.
    CreateErrorMsg(target, target + kCutAt, format.data(), args);
}

// Appends the text to the current message after a space and makes the result the parser's error.
// Repeated calls keep extending it, because from the second one on the base is the joined text
// itself. A null text counts as empty, so only the space is added.
void ZRRMError::SetParseErrorString(const char* text) {
    if (text == nullptr) text = "";
    const char* base =
        (m_kind == 2 && m_library == ZRRLibraryParser && m_parseError != nullptr) ? m_parseError : m_message;
    const size_t baseLength = std::strlen(base);
    const size_t textLength = std::strlen(text);
    // The two extra bytes are for the space and the terminator: "Invalid argument syntax" with
    // "near X" takes 23 + 6 + 2 = 31 bytes.
    const size_t size = baseLength + textLength + 2;
    char* joined = static_cast<char*>(std::malloc(size));
    // Without memory the object is left untouched, so the previous message, kind and library still
    // hold.
    if (joined == nullptr) return;
    std::memcpy(joined, base, baseLength);
    joined[baseLength] = ' ';
    std::memcpy(joined + baseLength + 1, text, textLength + 1);
    // The old buffer may be the base just copied from, so it can be released only after both parts
    // are in the new one.
    std::free(m_parseError);
    m_parseError = joined;
    m_parseErrorSize = size;
    m_kind = 2;
    m_library = ZRRLibraryParser;
}

// Expands a format whose placeholders are a percent sign and one letter, without widths or flags:
// s, d, u and b. It stops at the cut or at the end of the format and always terminates the output.
// The buffer must extend kCutReserve bytes beyond `end`.
void ZRRMError::CreateErrorMsg(char* out, char* end, char* format, va_list* args) {
    if (out == nullptr) return;
    Writer w{out, end, end + kCutReserve - 1};
    // If `end` lies so far before `out` that even the reserve does not reach it, this leaves no
    // room for characters but still lets the terminator go to `out`.
    if (w.last < out) w.last = out;
    const char* f = format != nullptr ? format : "";
    // The cut is checked between format characters and placeholders, so an item begun just before
    // it may run on into the reserve, while nothing new starts after it.
    while (*f != '\0' && w.at < w.cut) {
        if (*f != '%') {
            w.put(*f++);
            continue;
        }
        const char letter = f[1];
        // A percent sign that ends the format has no letter to act on; stopping here keeps the
        // step of two below from passing the terminator.
        if (letter == '\0') break;
        if (args == nullptr) {
            // The letter is copied as an ordinary character next.
            w.puts("???");
            ++f;
            continue;
        }
        f += 2;
        switch (letter) {
            case 's': {
                const char* text = va_arg(*args, const char*);
                // A null string is shown as an empty pair of quotes.
                if (text == nullptr) text = "";
                quoted(w, text, std::strlen(text));
                break;
            }
            case 'd':
            case 'u': {
                // Large enough for the longest 32-bit value: -2147483648 takes 11 characters and a
                // terminator.
                char number[16];
                std::snprintf(number, sizeof number, "%d", va_arg(*args, int));
                w.puts(number);
                break;
            }
            // Takes two arguments, a pointer and then an int length, so the bytes need no
            // terminator and may contain zeros. They appear twice, as characters and in
            // hexadecimal: "AB" gives 'AB' (HEX: 0x4142).
            case 'b': {
                const void* pointer = va_arg(*args, void*);
                const int length = va_arg(*args, int);
                const char* bytes = static_cast<const char*>(pointer);
                // A null pointer or a length of zero or less counts as no bytes, which also keeps
                // a negative length from turning into a huge size_t.
                const size_t count = (bytes != nullptr && length > 0) ? static_cast<size_t>(length) : 0;
                quoted(w, bytes, count);
                w.puts(" (HEX: 0x");
                for (size_t i = 0; i < count; ++i) {
                    char hex[16];
                    // A byte of 0x80 or more goes through as a negative number: eight digits.
                    const int digits = std::snprintf(
                        hex, sizeof hex, "%x",
                        static_cast<unsigned>(static_cast<int>(static_cast<signed char>(bytes[i]))));
                    // The 4 bytes kept beyond the digits are for "..." and the closing
                    // parenthesis. With 8 bytes of room and two-digit values, two values fit; the
                    // third would need 6 of the remaining 4, so the dots and the parenthesis fill
                    // those exactly.
                    if (w.room() < static_cast<size_t>(digits) + 4) {
                        w.puts("...");
                        break;
                    }
                    w.puts(hex);
                }
                w.put(')');
                break;
            }
            // An unknown letter is dropped together with its percent sign and takes no argument,
            // so the placeholders after it still get theirs.
            default:
                break;
        }
    }
    *w.at = '\0';
}
