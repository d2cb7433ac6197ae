/*
 * Turns the command line, or the words of a command file, into a RulportOptions and a Selection,
 * and prints the settings back. ReadOptions picks the source of the words and hands them to a
 * Reader, which walks them once from left to right, so letters act in the order given and some
 * depend on earlier ones. A selection key is gathered in one open item, which joins the Selection
 * when a later letter starts another or the words end. Refused input leaves by an Exit exception,
 * with both results possibly half filled.
 */
#include "rulportoptions.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "rulportmessages.h"

namespace qorv::tools::rulport {

Selection::~Selection() {
    // The list holds untyped pointers; without the cast back the strings inside an item would not
    // be destroyed.
    for (void* item : m_items) delete static_cast<SelectionItem*>(item);
}

void Selection::append(const SelectionItem& item) {
    auto copy = std::make_unique<SelectionItem>(item);
    // The list owns the copy only once append has answered 1; after another answer the unique_ptr
    // still frees it.
    if (m_items.append(copy.get()) == 1) copy.release();
}

namespace {

constexpr size_t kLineLimit = 1024;

[[noreturn]] void ReadingFailed() { Fatal(48); }

// An optional sign and decimal digits, the whole text, within 32 bits.
bool ParseInt(const std::string& text, int& value) {
    // Skips one sign, so that both an empty text and a sign alone fail the next test.
    size_t i = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size()) return false;
    for (size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return false;
    }
    // strtoll sets errno on overflow but does not clear it, so an old ERANGE would refuse a good
    // number. The wider type lets the range test see values just outside: 2147483648 parses and is
    // then refused.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    value = static_cast<int>(parsed);
    return true;
}

void CheckName(const std::string& name, int limit) {
    // The limit itself still fits: with 119, a name of 119 bytes passes and one of 120 is refused.
    // The export copies selection names into fixed key fields without testing their length, so it
    // relies on this check.
    if (name.size() > static_cast<size_t>(limit)) {
        Say(82, {name, static_cast<int32_t>(limit)});
        ReadingFailed();
    }
}

// How a letter treats what follows it. After a Toggle the same argument goes on with more letters;
// the other kinds use up the rest of it. Without a value, Required ends the run, while the
// optional kinds still act.
enum class Kind { Toggle, Optional, Required, OptionalInt };

bool LetterKind(char letter, Kind& kind) {
    if (std::strchr("oOgn", letter) != nullptr) {
        kind = Kind::Toggle;
    } else if (std::strchr("ieIhtuq", letter) != nullptr) {
        kind = Kind::Optional;
    } else if (std::strchr("csfamrSQ", letter) != nullptr) {
        kind = Kind::Required;
    } else if (std::strchr("UTPwv", letter) != nullptr) {
        kind = Kind::OptionalInt;
    } else {
        return false;
    }
    return true;
}

class Reader {
  public:
    Reader(RulportOptions& options, Selection& selection) : o(options), selection(selection) {}

    void read(const std::vector<std::string>& args) {
        bool valueLetterLast = false;  // the last letter read took a value
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            if (arg.empty() || arg[0] != '-') {
                // The parameter is 1 when the stray word comes after a value, as with an unquoted
                // name of two words: in -a My Group, My is the value and Group lands here. Reading
                // goes on, so that later stray words are reported in the same run.
                Say(13, {static_cast<int32_t>(valueLetterLast ? 1 : 0)});
                pendingExit13 = true;
                continue;
            }
            valueLetterLast = false;
            for (size_t at = 1; at < arg.size(); ++at) {
                const char letter = arg[at];
                // Commas may separate letters: -o,g reads like -og.
                if (letter == ',') continue;
                if (letter == 'V') Fatal(48);
                Kind kind;
                if (!LetterKind(letter, kind)) {
                    Say(2, {arg});
                    ReadingFailed();
                }
                if (kind == Kind::Toggle) {
                    toggle(letter);
                    continue;
                }
                // A value letter takes the rest of its argument, else the next argument that is no option
                // (for an integer, a signed number counts as a value).
                std::string value;
                bool has = false;
                if (at + 1 < arg.size()) {
                    // The rest is taken as it stands, letters and commas included: -io names a
                    // file called o and does not set overwrite.
                    value = arg.substr(at + 1);
                    has = true;
                } else if (i + 1 < args.size()) {
                    const std::string& next = args[i + 1];
                    int ignored = 0;
                    // An empty argument counts as a value too. In -T -5 the number is taken; in -T
                    // -o the text is no number, so -T stays without a value and -o is read as an
                    // option next.
                    if (next.empty() || next[0] != '-' || (kind == Kind::OptionalInt && ParseInt(next, ignored))) {
                        value = next;
                        has = true;
                        ++i;
                    }
                }
                if (!has && kind == Kind::Required) Fatal(56, {std::string(1, letter)});
                apply(letter, has, value);
                valueLetterLast = has;
                // The value used up the argument, or nothing was left in it.
                break;
            }
        }
        // The last key is still open here, as no later letter closed it.
        if (current.has_value()) selection.append(*current);
        if (pendingExit13) throw Exit{13};
        if (o.ieFile.empty()) Fatal(6);
        // The error file has a default name, so this applies after -f with an empty value:
        // Rulport.exp then gives Rulport.exp.err.
        if (o.errorFile.empty()) o.errorFile = o.ieFile + o.errorSuffix;
    }

  private:
    void toggle(char letter) {
        int& flag = letter == 'o' ? o.overwrite : letter == 'O' ? o.removeWrite : letter == 'g' ? o.skipDuplicates
                                                                                                   : o.interactive;
        // Flips rather than sets, so a letter given twice cancels itself out.
        flag = !flag;
    }

    void integer(char letter, bool has, const std::string& value, int& target) {
        // A letter without its number leaves the setting as it was.
        if (!has) return;
        int parsed = 0;
        if (!ParseInt(value, parsed)) Fatal(56, {std::string(1, letter)});
        target = parsed;
    }

    void file(bool has, const std::string& value, std::string& target) {
        if (!has) return;
        CheckName(value, kFileNameLimit);
        target = value;
    }

    void apply(char letter, bool has, const std::string& value) {
        switch (letter) {
            case 'i':
                o.mode = 1;
                // Read by -t and -u, so it matters whether -i comes before them. A later -e
                // changes the mode but leaves this set.
                o.importRequested = 1;
                file(has, value, o.ieFile);
                break;
            case 'e':
                o.mode = -1;
                file(has, value, o.ieFile);
                break;
            case 'c':
                // No test of has for c, s and f: read has already ended the run if their value was
                // missing.
                o.configFile = value;
                break;
            case 's':
                o.entry = value;
                break;
            case 'f':
                o.errorFile = value;
                break;
            case 'I':
                // Flips even without a file name; -I alone turns the report on and keeps the
                // default name.
                o.reportConflicts = !o.reportConflicts;
                file(has, value, o.conflictFile);
                break;
            case 'h':
                o.writeTrace = !o.writeTrace;
                file(has, value, o.traceFile);
                break;
            case 't':
            case 'u':
                (letter == 't' ? o.inventory : o.guiList) ^= 1;
                // After -i the name is that of the list to write; without an earlier -i it is that
                // of the file to read. So -i a.exp -t b.log reads a.exp and writes b.log, while -t
                // a.exp reads a.exp.
                file(has, value, o.importRequested ? o.inventoryFile : o.ieFile);
                break;
            case 'Q':
                o.addHeaderFile = !o.addHeaderFile;
                file(has, value, o.headerFile);
                break;
            case 'q':
                if (has) {
                    // One comment line: a line end would start a record.
                    o.headerText = value;
                    for (char& c : o.headerText) {
                        if (c == '\r' || c == '\n') c = ':';
                    }
                }
                break;
            case 'U':
                integer(letter, has, value, o.updateStatistics);
                break;
            case 'T':
                integer(letter, has, value, o.transactionInterval);
                break;
            case 'P':
                integer(letter, has, value, o.ignorePermissions);
                break;
            case 'w':
                integer(letter, has, value, o.lineWidth);
                // Lower widths, zero and negative ones included, are raised to 2.
                if (o.lineWidth < 2) o.lineWidth = 2;
                break;
            case 'v':
                integer(letter, has, value, o.verbosity);
                break;
            default:
                // The letters a, m, r and S, which build the selection.
                select(letter, value);
                break;
        }
    }

    // Fills the open item from the group down; a field already set closes the item and opens one
    // with the same parents. For -a G -m T -r R1 -r R2, the second -r appends {G, T, R1} and opens
    // {G, T} for R2, which read appends at the end. The order is required: -m, -r and -S need a
    // group (message 3), and -r and -S also a type (message 4).
    void select(char letter, const std::string& name) {
        CheckName(name, kNameLimit);
        if (letter == 'a') {
            if (current.has_value()) selection.append(*current);
            current = SelectionItem{name, "", "", ""};
            return;
        }
        if (!current.has_value() || current->group.empty()) Fatal(3);
        if (letter == 'm') {
            if (!current->type.empty()) {
                selection.append(*current);
                current = SelectionItem{current->group, "", "", ""};
            }
            current->type = name;
            return;
        }
        if (current->type.empty()) Fatal(4);
        std::string& field = letter == 'r' ? current->rule : current->subscription;
        if (!field.empty()) {
            selection.append(*current);
            current = SelectionItem{current->group, current->type, "", ""};
        }
        (letter == 'r' ? current->rule : current->subscription) = name;
    }

    RulportOptions& o;
    Selection& selection;
    // Empty until the first -a; afterwards the item being filled, not yet in the selection.
    std::optional<SelectionItem> current;
    bool pendingExit13 = false;
};

}  // namespace

std::vector<std::string> ReadCommandFile(const std::string& name) {
    // Cleared so that an open that fails without setting errno is reported as EIO and not with an
    // older reason.
    errno = 0;
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        Say(7, {name, std::strerror(errno != 0 ? errno : EIO)});
        ReadingFailed();
    }
    std::vector<std::string> words;
    std::string raw;
    while (std::getline(in, raw)) {
        if (raw.size() > kLineLimit) ReadingFailed();
        std::string line;
        for (char c : raw) {
            // Tabs are dropped, not taken as separators: -a, a tab and G become -aG. Dropping the
            // carriage return lets files with CRLF line ends read like the others.
            if (c != '\t' && c != '\r' && c != '\n') line += c;
        }
        // The first empty line ends the file, whatever follows it. A line of spaces is not empty
        // and merely adds no words.
        if (line.empty()) break;
        for (size_t i = 0; i < line.size();) {
            if (line[i] == ' ') {
                ++i;
                continue;
            }
            // A quote counts only at the start of a word. So -a "My Group" gives two words, but
            // -a"My Group" is split at the space with its quotes kept. Two quotes in a row give an
            // empty word.
            if (line[i] == '\'' || line[i] == '"') {
                const size_t close = line.find(line[i], i + 1);
                if (close == std::string::npos) ReadingFailed();
                words.push_back(line.substr(i + 1, close - i - 1));
                i = close + 1;
            } else {
                // The last word has no space after it; min turns the npos into the end of the
                // line.
                const size_t end = std::min(line.find(' ', i), line.size());
                words.push_back(line.substr(i, end - i));
                i = end;
            }
        }
    }
    if (words.empty()) {
        Say(6);
        ReadingFailed();
    }
    return words;
}

void ReadOptions(int argc, char** argv, RulportOptions& options, Selection& selection) {
    if (argc < 2) {
        const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "Rulport";
        // Nothing has been read yet, so the usage shows the values the options came in with.
        SayOn(std::cout, 79,
              {program, options.commandFile, options.ieFile, options.traceFile, options.errorFile, options.ieFile,
               static_cast<int32_t>(kDefaultLineWidth), options.entry});
        Fatal(48);
    }
    std::vector<std::string> args;
    const std::string first = argv[1];
    // Looked for in the first argument alone. Elsewhere, inside a command file too, C is an
    // unknown letter and is refused, so command files do not nest.
    if (first.rfind("-C", 0) == 0) {
        // The name is the rest of the argument, else the next argument, else the default. Further
        // arguments are not read, as the words of the file take their place.
        std::string name = first.size() > 2 ? first.substr(2) : argc >= 3 ? argv[2] : "";
        if (name.empty()) name = options.commandFile;
        args = ReadCommandFile(name);
    } else {
        args.assign(argv + 1, argv + argc);
    }
    Reader(options, selection).read(args);
}

void EchoSettings(const RulportOptions& o, const Selection& selection) {
    // Above 0 the files and switches are shown; the selection and the handling of existing rules
    // need more than 1.
    if (o.verbosity > 0) {
        if (o.reportConflicts) {
            Say(51, {o.conflictFile});
            Say(17, {o.ieFile});
            if (!o.configFile.empty()) Say(18, {o.configFile});
            Say(19, {o.entry});
        } else if (o.inventory) {
            Say(53, {o.inventoryFile});
            Say(17, {o.ieFile});
        } else {
            // A list run is neither an import nor an export, and says neither.
            if (o.mode != 0) Say(o.mode == 1 ? 16 : 81);
            Say(17, {o.ieFile});
            if (!o.configFile.empty()) Say(18, {o.configFile});
            Say(19, {o.entry});
            if (o.ignorePermissions) Say(55);
            if (o.removeWrite) Say(49);
            if (o.writeTrace) Say(50, {o.traceFile});
        }
    }
    if (o.verbosity <= 1) return;
    // How conflicts are met is the import's: neither listing run stores anything.
    if ((o.mode == 0 && !o.inventory && !o.guiList) || (o.mode == 1 && !o.reportConflicts && !o.inventory)) Say(28);
    if (o.mode == -1) {
        // With no keys selected, RunExport calls the engine's export without a key.
        if (selection.count() == 0) {
            Say(20);
        } else {
            Say(21, {static_cast<int32_t>(selection.count())});
            for (int i = 0; i < selection.count(); ++i) {
                const SelectionItem& item = selection.at(i);
                // Counted from 1, as RunExport numbers the items, so a number in message 14 points
                // to the same item here.
                Say(22, {static_cast<int32_t>(i + 1)});
                if (!item.group.empty()) Say(23, {item.group});
                if (!item.type.empty()) Say(24, {item.type});
                if (!item.rule.empty()) Say(25, {item.rule});
                if (!item.subscription.empty()) Say(26, {item.subscription});
            }
        }
    }
    if (o.mode == 1) {
        if (o.overwrite) Say(57);
        if (o.skipDuplicates) Say(58);
    }
}

}  // namespace qorv::tools::rulport
