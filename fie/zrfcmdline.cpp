// The command line of the format export/import program: the current form, the legacy form and the
// command file.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <string>

#include "zrfmessages.h"
#include "zrfmgrie.h"

namespace {

// Passed to ZRFLog together with a line number, so that a log entry leads back to the check that
// refused.
constexpr const char* kSource = "zrfmgrie";

// A null argument matches no word, so callers can pass argv entries without a check of their own.
bool Is(const char* arg, const char* word) {
    return arg != nullptr && std::strcmp(arg, word) == 0;
}

// A leading decimal integer (sign allowed), saturated to the 64-bit range; 0 when there is none.
int64_t LeadingNumber(const char* text) {
    const char* p = text;
    bool negative = false;
    // One sign is stepped over, whichever it is. "-5" gives -5, "12x" gives 12 and "x" gives 0;
    // text must not be null.
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Once the value reaches the bound, further digits are skipped. The largest value still
        // multiplied is 922337203685477579, which with a last digit of 9 gives
        // 9223372036854775799, just below INT64_MAX.
        if (value < INT64_MAX / 10) value = value * 10 + (*p - '0');
    }
    return negative ? -value : value;
}

// The record types a -k request may name.
bool KindAllowed(int64_t type) {
    // The range relies on the order of the record numbers, so a type added between REC_FIELD and
    // REC_MAP is allowed without a change here. A word that is no number arrives as 0 and is
    // refused.
    return type == REC_FORMAT || type == REC_PARSE_CONTROL || (type >= REC_FIELD && type <= REC_MAP) ||
           type == REC_FORMAT_GROUP || type == REC_PLUGIN;
}

}  // namespace

// ParseOptions uses this both to recognise options and to find where a list of names ends. A new
// option needs a word here and a case there: without the word it is refused as unexpected. The
// match is exact, so -q and -Q stay apart.
bool ZRFMgrIe::IsOptionWord(const char* arg) {
    static const char* const kWords[] = {"-s", "-c", "-T", "-p", "-o", "-g", "-n",
                                         "-4", "-w", "-q", "-Q", "-m", "-k"};
    if (arg == nullptr) return false;
    for (const char* word : kWords) {
        if (std::strcmp(arg, word) == 0) return true;
    }
    return false;
}

void ZRFMgrIe::RefuseCommandLine(int line, const char* detail) {
    ZRFLog(ZRF_BAD_COMMAND_LINE, ZRFStatusIndex(ZRF_BAD_COMMAND_LINE), kSource, line);
    // The result log may be absent; the refusal then goes to ZRFLog alone.
    if (m_resultLog) {
        m_resultLog->SetStatus(ZRF_BAD_COMMAND_LINE, 0);
        m_resultLog->LogStatus(detail);
    }
}

// The line is a parameter because __LINE__ has to be taken at the failing check. The result is 0,
// so a parser can return this call directly.
template <class... P>
int ZRFMgrIe::RefuseOption(int line, uint32_t index, const P&... params) {
    return RefuseOptionWithDetail(line, "", index, params...);
}

template <class... P>
int ZRFMgrIe::RefuseOptionWithDetail(int line, const char* detail, uint32_t index, const P&... params) {
    // The reason is shown first, then the refusal is logged, and the closing message comes last.
    ZRFWriteMessage(std::cout, index, params...);
    std::cout << std::endl;
    RefuseCommandLine(line, detail);
    ZRFWriteMessage(std::cout, ZRF_MSG_REFUSED, "");
    std::cout.flush();
    return 0;
}

// Returns 1 if the line is accepted and 0 if not. The parsers note only the positions of the file
// name and session entry, which are copied here at the end with m_runMode. Option members and
// m_parsedMode are set while parsing and may have changed even when the line is refused.
// *listCount must be 0 on entry, since the command file reader adds to it.
int ZRFMgrIe::ParseCommandLine(int* argc, char** argv, int* listCount, ZRFArgumentList* args,
                               ZRFRequestList* requests) {
    if (*argc < 2 || argv == nullptr) {
        RefuseCommandLine(__LINE__, "Insufficient Arguments ");
        return 0;
    }
    const char* first = argv[1];
    const bool legacy = Is(first, "-import") || Is(first, "-export");
    // The legacy form leaves the argument list alone, so its positions count in argv. For the
    // other forms they count in args.
    if (legacy) {
        if (!ParseLegacyCommandLine(argc, argv, requests)) return 0;
    } else {
        if (Is(first, "-C")) {
            if (*argc > 3) return RefuseOption(__LINE__, ZRF_MSG_UNEXPECTED_ARGUMENT, argv[3]);
            const char* file = *argc == 3 ? argv[2] : "Fmtport.cmd";
            if (!ReadCommandFile(file, listCount, args)) return 0;
        } else if (Is(first, "-i") || Is(first, "-e") || Is(first, "-I") || Is(first, "-t") || Is(first, "-u")) {
            args->Reset(false);
            for (int i = 0; i < *argc; ++i) args->Append(argv[i]);
            *listCount = *argc;
        } else {
            return RefuseOptionWithDetail(__LINE__, "invalid 1st command option", ZRF_MSG_BAD_MODE_OPTION,
                                          first != nullptr ? first : "");
        }
        // A command file without words leaves a count of 1. ParseOptions is then skipped, as there
        // is no mode at index 1 to read.
        if (*listCount > 1 && !ParseOptions(listCount, args, requests)) return 0;
    }

    // The texts are copied only now that the line is accepted; what would not fit is refused.
    const char* file = nullptr;
    const char* entry = nullptr;
    // Index 0 is the place of the program name, so a position of 0 can stand for "not given".
    if (m_fileArgPosition > 0) file = legacy ? argv[m_fileArgPosition] : args->At(m_fileArgPosition);
    if (m_sessionArgPosition > 0) entry = legacy ? argv[m_sessionArgPosition] : args->At(m_sessionArgPosition);
    const char* tooLong = nullptr;
    // A text exactly as long as the buffer is refused too, because the null needs the last byte.
    // If both texts are too long, the session entry is the one logged.
    if (file != nullptr && std::strlen(file) >= sizeof m_fileName) tooLong = "file name too long";
    if (entry != nullptr && std::strlen(entry) >= sizeof m_sessionEntry) tooLong = "session entry too long";
    if (tooLong != nullptr) {
        RefuseCommandLine(__LINE__, tooLong);
        ZRFWriteMessage(std::cout, ZRF_MSG_REFUSED, "");
        std::cout.flush();
        return 0;
    }
    if (file != nullptr) std::snprintf(m_fileName, sizeof m_fileName, "%s", file);
    if (entry != nullptr) std::snprintf(m_sessionEntry, sizeof m_sessionEntry, "%s", entry);
    m_runMode = m_parsedMode;
    return 1;
}

// Accepts -import, -export -all or -export -name with names, then -file and -session, both
// optional but in that order. The modes match ParseOptions: 2 imports, 1 exports all and 0 exports
// the named formats. A refusal here returns 0 without a message.
int ZRFMgrIe::ParseLegacyCommandLine(int* argc, char** argv, ZRFRequestList* requests) {
    const int count = *argc;
    int at = 0;
    if (Is(argv[1], "-import")) {
        m_parsedMode = 2;
        at = 2;
    } else {
        if (count < 3) return 0;
        if (Is(argv[2], "-all")) {
            m_parsedMode = 1;
            at = 3;
        } else if (Is(argv[2], "-name") && count > 3) {
            m_parsedMode = 0;
            requests->RemoveAll();
            // The list owns what it accepts, so a request is deleted by hand only when Append
            // fails.
            requests->SetOwnsElements(true);
            at = 3;
            for (; at < count && !Is(argv[at], "-file") && !Is(argv[at], "-session"); ++at) {
                auto* request = new (std::nothrow) FormatterElementNameAndType;
                if (request == nullptr) return 0;
                // Keeps at most 121 characters and the null; a longer name is cut, not refused.
                std::snprintf(request->name, 122, "%s", argv[at]);
                request->type = REC_FORMAT;
                if (!requests->Append(request)) {
                    delete request;
                    return 0;
                }
            }
            // "-name" followed straight by "-file" or "-session" names nothing: refused.
            if (requests->Count() == 0) return 0;
        } else {
            return 0;
        }
    }
    if (at < count && Is(argv[at], "-file")) {
        if (at + 1 >= count) return 0;
        m_fileArgPosition = at + 1;
        at += 2;
    }
    if (at < count && Is(argv[at], "-session")) {
        if (at + 1 >= count) return 0;
        m_sessionArgPosition = at + 1;
        at += 2;
    }
    // Words left over refuse the line. In "-import -session S -file F" the scan stops at -file,
    // index 4 of 6, because -file was looked for before -session.
    return at >= count ? 1 : 0;
}

int ZRFMgrIe::ReadCommandFile(const char* name, int* listCount, ZRFArgumentList* args) {
    args->Reset(true);
    // Takes the place of the program name at index 0, so the mode is at index 1 just as on a typed
    // command line.
    args->Append("default");
    ++*listCount;

    std::fstream in;
    // Binary mode leaves a carriage return in the data on every platform; it is taken off below.
    if (!OpenFile(name, std::ios_base::in | std::ios_base::binary, &in)) {
        RefuseCommandLine(__LINE__, "Failed to open command file");
        return 0;
    }
    // Kept outside the line loop, so an open quote carries over to the next line, although each
    // line end still ends the argument. An open quote before "a b" on one line and a closing one
    // after "c d" on the next give two arguments, "a b" and "c d".
    bool quoting = false;
    char quote = '\0';
    std::string line;
    std::string arg;
    for (;;) {
        // One line: up to a line feed; a last line without one is not used.
        line.clear();
        bool ended = false;
        // An int, so that the end of the file cannot be mistaken for a byte of 255.
        int c = 0;
        // Characters past the limit are counted, not kept: an endless line is read through once.
        size_t length = 0;
        while ((c = in.get()) != std::char_traits<char>::eof()) {
            if (c == '\n') {
                ended = true;
                break;
            }
            // One character past the limit is kept. It is either the carriage return of a line of
            // full length or the sign that the line is too long.
            if (++length <= static_cast<size_t>(kMaxCommandFileLine) + 1) line.push_back(static_cast<char>(c));
        }
        if (!ended) break;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > static_cast<size_t>(kMaxCommandFileLine)) {
            RefuseCommandLine(__LINE__, "command file line too long");
            ZRFWriteMessage(std::cout, ZRF_MSG_REFUSED, "");
            std::cout.flush();
            return 0;
        }
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            if (i >= line.size()) break;
            arg.clear();
            // A quote opens only at the start of an argument; inside a word it is an ordinary
            // character.
            if (!quoting && (line[i] == '\'' || line[i] == '"')) {
                quoting = true;
                quote = line[i++];
            }
            for (; i < line.size(); ++i) {
                const char ch = line[i];
                // A tab ends the argument even inside quotes, a blank only outside them.
                if (ch == '\t' || (ch == ' ' && !quoting)) break;
                // The closing quote is dropped but does not end the argument: 'a b'c becomes the
                // single argument "a bc".
                if (quoting && ch == quote) {
                    quoting = false;
                    continue;
                }
                arg.push_back(ch);
            }
            if (i < line.size()) ++i;  // the blank or tab that ended it
            // An empty pair of quotes adds nothing, so a command file cannot pass an empty
            // argument.
            if (arg.empty()) continue;
            // arg is cleared for the next word, so the list has to hold its own copy of the text.
            args->Append(arg.c_str());
            ++*listCount;
        }
    }
    return 1;
}

int ZRFMgrIe::ParseOptions(int* listCount, ZRFArgumentList* args, ZRFRequestList* requests) {
    const int count = *listCount;
    const char* mode = args->At(1);
    // A mode read from a command file has not been checked before this point, unlike one typed on
    // the command line.
    if (mode == nullptr || std::strlen(mode) != 2 || mode[0] != '-') {
        return RefuseOption(__LINE__, ZRF_MSG_BAD_MODE_OPTION, mode != nullptr ? mode : "");
    }
    switch (mode[1]) {
        case 'I': m_parsedMode = 4; break;
        case 'e': m_parsedMode = 1; break;
        case 'i': m_parsedMode = 2; break;
        case 't': m_parsedMode = 3; break;
        case 'u': m_parsedMode = 5; break;
        default: return RefuseOption(__LINE__, ZRF_MSG_BAD_MODE_OPTION, mode);
    }
    if (count == 2) return 1;

    int scan = 2;
    // Only the word right after the mode can be the file name. A later word that is neither an
    // option nor an option's value is refused.
    if (!IsOptionWord(args->At(2))) {
        m_fileArgPosition = 2;
        scan = 3;
    }
    // Both modes count because -m and -k turn 1 into 0. In "-e f.exp -m A B -w 80" the width comes
    // after that change and must still be accepted.
    auto exporting = [this] { return m_parsedMode == 0 || m_parsedMode == 1; };
    auto importing = [this] { return m_parsedMode == 2; };
    auto addRequest = [&](const char* name, int type, int number) {
        auto* request = new (std::nothrow) FormatterElementNameAndType;
        if (request == nullptr) return false;
        std::snprintf(request->name, 122, "%s", name);
        request->type = type;
        request->version = number;
        if (requests->Append(request)) return true;
        // The list did not take the request, so it is freed here. The caller sees the same false
        // as when memory runs out.
        delete request;
        return false;
    };

    while (scan < count) {
        const char* option = args->At(scan);
        if (!IsOptionWord(option)) return RefuseOption(__LINE__, ZRF_MSG_UNEXPECTED_ARGUMENT, option);
        const bool hasValue = scan + 1 < count;
        const char* value = hasValue ? args->At(scan + 1) : nullptr;
        const char letter = option[1];
        switch (letter) {
            case 's':
            case 'c': {
                const bool session = letter == 's';
                if (!hasValue) return RefuseOption(__LINE__, session ? ZRF_MSG_SESSION_MISSING : ZRF_MSG_LOCATOR_MISSING);
                // An option word here means that the value was forgotten, so a session entry or
                // locator cannot be spelled like an option.
                if (IsOptionWord(value)) {
                    return RefuseOption(__LINE__, session ? ZRF_MSG_SESSION_IS_OPTION : ZRF_MSG_LOCATOR_IS_OPTION, value);
                }
                if (session)
                    m_sessionArgPosition = scan + 1;
                else
                    m_contextLocator = value;
                scan += 2;
                break;
            }
            case 'T':
            case 'p':
                if (!importing()) return RefuseOption(__LINE__, ZRF_MSG_IMPORT_ONLY);
                (letter == 'T' ? m_singleTransaction : m_literalDataTypeFlag) = 1;
                ++scan;
                break;
            case 'o':
            case 'g':
            case 'n':
            case '4': {
                const uint32_t notImport = letter == 'o'   ? ZRF_MSG_OVERWRITE_IMPORT_ONLY
                                           : letter == 'g' ? ZRF_MSG_IGNORE_IMPORT_ONLY
                                           : letter == 'n' ? ZRF_MSG_ASK_IMPORT_ONLY
                                                           : ZRF_MSG_FAIL_IMPORT_ONLY;
                if (!importing()) return RefuseOption(__LINE__, notImport);
                // -o, -g and -4 set 0, 1 and 3, and a policy that follows one of them is refused.
                // The value 2 set by -n passes this check.
                if (m_conflictMode != 2) return RefuseOption(__LINE__, ZRF_MSG_POLICY_CHOSEN);
                m_conflictMode = letter == 'o' ? 0 : letter == 'g' ? 1 : letter == 'n' ? 2 : 3;
                ++scan;
                break;
            }
            case 'w': {
                if (!exporting()) return RefuseOption(__LINE__, ZRF_MSG_WIDTH_EXPORT_ONLY);
                if (!hasValue) return RefuseOption(__LINE__, ZRF_MSG_WIDTH_MISSING);
                // Compared as an unsigned value: a negative width is out of range.
                const int64_t width = LeadingNumber(value);
                // Both 2 and 65535 are accepted. "80x" is read as 80, while a word without leading
                // digits is read as 0 and refused.
                if (width < 2 || width > 65535) return RefuseOption(__LINE__, ZRF_MSG_WIDTH_RANGE);
                m_lineWidth = static_cast<int>(width);
                scan += 2;
                break;
            }
            case 'q':
                if (!exporting()) return RefuseOption(__LINE__, ZRF_MSG_HEADER_EXPORT_ONLY);
                if (!hasValue) return RefuseOption(__LINE__, ZRF_MSG_HEADER_MISSING);
                m_headerText = value;  // a value only, even when it looks like an option
                scan += 2;
                break;
            case 'Q': {
                if (!exporting()) return RefuseOption(__LINE__, ZRF_MSG_HEADER_FILE_EXPORT_ONLY);
                if (!hasValue) return RefuseOption(__LINE__, ZRF_MSG_HEADER_FILE_MISSING);
                // Opened only to find out now whether it can be read; the stream closes at the end
                // of the case and just the name is kept.
                std::ifstream header(value);
                if (!header.is_open()) return RefuseOption(__LINE__, ZRF_MSG_HEADER_FILE_UNREADABLE, value);
                m_headerFile = value;
                scan += 2;
                break;
            }
            case 'm': {
                if (!exporting()) return RefuseOption(__LINE__, ZRF_MSG_NAMES_EXPORT_ONLY);
                if (!hasValue || IsOptionWord(value)) return RefuseOption(__LINE__, ZRF_MSG_NAMES_MISSING);
                m_parsedMode = 0;
                // Takes each word up to the next option as a name; the check above made sure that
                // there is at least one.
                for (++scan; scan < count && !IsOptionWord(args->At(scan)); ++scan) {
                    if (!addRequest(args->At(scan), REC_FORMAT, 0)) {
                        RefuseCommandLine(__LINE__, "no memory for the requests");
                        return 0;
                    }
                }
                break;
            }
            case 'k': {
                if (!exporting()) return RefuseOption(__LINE__, ZRF_MSG_KIND_EXPORT_ONLY);
                // The type, the name and the number must all be there. With -k at index 2 the last
                // is index 5, so at least six entries are needed. Requests add up when -k is
                // repeated or joined with -m.
                if (scan + 3 >= count) return RefuseOption(__LINE__, ZRF_MSG_KIND_VALUES_MISSING);
                const int64_t type = LeadingNumber(args->At(scan + 1));
                if (!KindAllowed(type)) return RefuseOption(__LINE__, ZRF_MSG_KIND_NOT_ALLOWED);
                const int64_t number = LeadingNumber(args->At(scan + 3));
                // Limited before the cast, so that 3000000000 becomes 2147483647 and does not wrap
                // to a negative number.
                const int version = number > INT32_MAX ? INT32_MAX : number < INT32_MIN ? INT32_MIN : static_cast<int>(number);
                m_parsedMode = 0;
                if (!addRequest(args->At(scan + 2), static_cast<int>(type), version)) {
                    RefuseCommandLine(__LINE__, "no memory for the requests");
                    return 0;
                }
                scan += 4;
                break;
            }
            // Reached only if a word is added to IsOptionWord without a case here.
            default:
                return RefuseOption(__LINE__, ZRF_MSG_UNEXPECTED_ARGUMENT, option);
        }
    }
    return 1;
}
