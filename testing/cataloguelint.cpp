#include "testing/cataloguelint.h"

#include <fstream>
#include <set>
#include <tuple>

#include "utik21/catalogueline.h"

namespace qorv::testing {
namespace {

using QORV::UTIK::CatalogueLine;

struct Seen {
    std::string file;
    int line;
    std::string text;
};

// The conversions the filler fills ('s' or 'd'), or false with the offending sequence.
bool Conversions(const std::string& text, std::string& kinds, std::string& bad) {
    kinds.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        const std::string rest = text.substr(i + 1, 2);
        if (rest.compare(0, 1, "%") == 0) {
            ++i;
        } else if (rest.compare(0, 1, "s") == 0 || rest.compare(0, 1, "d") == 0) {
            kinds += rest[0];
            ++i;
        } else if (rest == "ld") {
            kinds += 'd';
            i += 2;
        } else {
            bad = "%" + rest.substr(0, 1);
            return false;
        }
    }
    return true;
}

// Fmtport's export file header, listing words, value names and dump lists.
void AddFmtportFileKinds(ParameterKinds& kinds) {
    const std::string set = "Fmtport Message Set";
    auto range = [&](uint32_t first, uint32_t last, const char* kind) {
        for (uint32_t i = first; i <= last; ++i) kinds[{set, i}] = kind;
    };
    range(3039, 3047, "");
    kinds[{set, 3040}] = "s";  // the program's version banner
    range(3061, 3061, "");
    // Labels, headings and the listing words take the label, heading or key.
    range(404, 525, "s");
    range(490, 492, "");
    // Dump lists: a count or an entry's number.
    range(3070, 3086, "d");
    kinds[{set, 3076}] = "";
    // Value names.
    range(3087, 3234, "");
    range(56209, 56209, "");
    range(56309, 56309, "");
}

}  // namespace

const ParameterKinds& KnownParameterKinds() {
    static const ParameterKinds kinds = [] {
        ParameterKinds k = {
            // ZRSystemError: function, text, errno value, its description.
            {{"Tools Message Set", 1}, "ssds"},
            // Formatter manager: the database error report.
            {{"Fmgr Message Set", 5}, "s"},
            // Fmtpurge: the program name; the command; the kind and name of a format; the program and
            // command.
            {{"Fmtport Message Set", 2700}, "s"},
            {{"Fmtport Message Set", 2701}, ""},
            {{"Fmtport Message Set", 2703}, ""},
            {{"Fmtport Message Set", 2704}, "s"},
            {{"Fmtport Message Set", 2705}, "ss"},
            {{"Fmtport Message Set", 2706}, "ss"},
            {{"Fmtport Message Set", 2707}, "ss"},
            {{"Fmtport Message Set", 2708}, "ss"},
            // Fmtpurge: a format the database refused to read (kind, name, the database's reason), and
            // the database's reason alone.
            {{"Fmtport Message Set", 2709}, "sss"},
            {{"Fmtport Message Set", 2710}, "s"},
            // Fmtpurge: the depth a removal follows.
            {{"Fmtport Message Set", 2711}, "s"},
            // Datemask: no message has parameters.
            {{"ZRAddDatefmt Message Set", 1}, ""},
            {{"ZRAddDatefmt Message Set", 2}, ""},
            {{"ZRAddDatefmt Message Set", 3}, ""},
            {{"ZRAddDatefmt Message Set", 4}, ""},
            {{"ZRAddDatefmt Message Set", 5}, ""},
            {{"ZRAddDatefmt Message Set", 6}, ""},
            {{"ZRAddDatefmt Message Set", 7}, ""},
            {{"ZRAddDatefmt Message Set", 8}, ""},
            {{"ZRAddDatefmt Message Set", 9}, ""},
            {{"ZRAddDatefmt Message Set", 11}, ""},
            {{"ZRAddDatefmt Message Set", 12}, ""},
            {{"ZRAddDatefmt Message Set", 13}, ""},
            {{"ZRAddDatefmt Message Set", 14}, ""},
            {{"ZRAddDatefmt Message Set", 15}, ""},
            {{"ZRAddDatefmt Message Set", 16}, ""},
            {{"ZRAddDatefmt Message Set", 17}, ""},
            {{"ZRAddDatefmt Message Set", 18}, ""},
            {{"ZRAddDatefmt Message Set", 19}, ""},
            {{"ZRAddDatefmt Message Set", 20}, ""},
            {{"ZRAddDatefmt Message Set", 21}, ""},
            {{"ZRAddDatefmt Message Set", 22}, ""},
            // The database's reason for a mask it refused.
            {{"ZRAddDatefmt Message Set", 23}, "s"},
            {{"ZRAddDatefmt Message Set", 200}, ""},
        };
        // Grantool: the names of a rule or subscription (group, type, item), an error number and
        // text, a kind's type name or plural, a component key and the longest user name.
        const std::string grantool = "Grantool Message Set";
        for (uint32_t i = 1; i <= 48; ++i) k[{grantool, i}] = "";
        for (uint32_t i : {8u, 15u}) k[{grantool, i}] = "sss";
        for (uint32_t i : {20u, 21u, 43u}) k[{grantool, i}] = "ds";
        for (uint32_t i : {42u, 45u, 46u}) k[{grantool, i}] = "s";
        k[{grantool, 44}] = "ss";
        k[{grantool, 47}] = "sds";
        k[{grantool, 48}] = "d";
        // The database's reason for a refused statement, alone or after the kind it was about.
        k[{grantool, 49}] = "s";
        for (uint32_t i : {50u, 51u}) k[{grantool, i}] = "ss";
        // Fmtport: the status texts, the conflict prompt and the console texts without parameters.
        const std::string fmtport = "Fmtport Message Set";
        for (uint32_t i = 0; i <= 136; ++i) k[{fmtport, i}] = "";
        // The notices of literals, user-defined types and output operations: created as (old, new),
        // kept, overwritten, and the renamed literal a control uses (old, new).
        for (uint32_t base : {701u, 901u, 1101u, 1601u, 1701u, 2401u, 2501u, 2601u}) {
            k[{fmtport, base}] = "ss";
            k[{fmtport, base + 1}] = "";
            k[{fmtport, base + 2}] = "";
        }
        for (uint32_t i : {704u, 1104u, 1604u, 2404u, 2504u}) k[{fmtport, i}] = "ss";
        // Collections, math expressions, output masters and substitutions: the same three notices, the
        // renamed references they use (old, new), and a collection whose old member list was cut.
        for (uint32_t base : {301u, 1901u, 2101u, 2301u}) {
            k[{fmtport, base}] = "ss";
            k[{fmtport, base + 1}] = "";
            k[{fmtport, base + 2}] = "";
        }
        for (uint32_t i : {304u, 2104u, 2105u, 2106u, 2304u, 2305u}) k[{fmtport, i}] = "ss";
        k[{fmtport, 305}] = "s";
        // Maps: kept, created as (old name and version, new name and version), overwritten, no memory
        // for links, and the renamed references of a mapping (index, old, new).
        for (uint32_t i : {1800u, 1802u, 1803u, 1804u}) k[{fmtport, i}] = "";
        k[{fmtport, 1801}] = "sdsd";
        for (uint32_t i : {1805u, 1806u, 1807u, 1808u}) k[{fmtport, i}] = "dss";
        // Map links re-pointed to a renamed map: old name and version, new name and version.
        for (uint32_t i : {1809u, 1810u}) k[{fmtport, i}] = "sdsd";
        // A map another user owns: the importing user, the map and version; the links it keeps, and one.
        k[{fmtport, 1811}] = "ssd";
        k[{fmtport, 1812}] = "s";
        k[{fmtport, 1813}] = "sd";
        // Format groups: kept, created as (old, new), overwritten, no memory, a renamed member.
        for (uint32_t i : {1400u, 1402u, 1403u}) k[{fmtport, i}] = "";
        k[{fmtport, 1401}] = "ss";
        k[{fmtport, 1404}] = "dss";
        // Flat input and output formats and parse controls: created as (old, new), kept, overwritten,
        // and the renamed components they name (old, new).
        for (uint32_t base : {1200u, 1300u, 1501u}) {
            k[{fmtport, base}] = "ss";
            k[{fmtport, base + 1}] = "";
            k[{fmtport, base + 2}] = "";
        }
        for (uint32_t i : {1203u, 1204u, 1205u, 1303u, 1304u, 1305u, 1306u, 1504u, 1505u, 1506u, 1507u})
            k[{fmtport, i}] = "ss";
        // Compound formats: created as (old, new), kept, overwritten.
        k[{fmtport, 600}] = "ss";
        k[{fmtport, 601}] = "";
        k[{fmtport, 602}] = "";
        for (uint32_t i : {400u, 401u, 402u, 403u, 3005u, 3007u, 3009u, 3010u, 3011u, 3012u, 3013u, 3014u, 3015u,
                           3016u, 3017u, 3018u, 3019u, 3020u, 3021u, 3023u, 3024u, 3025u, 3026u, 3027u, 3030u,
                           3032u, 3036u, 3037u, 3058u, 3059u, 3062u, 3067u, 3237u, 3240u, 3241u, 3242u, 3243u,
                           3244u, 3245u})
            k[{fmtport, i}] = "";
        // Usage: program, version banner, program. Then the texts that name what they are about.
        k[{fmtport, 3001}] = "sss";
        for (uint32_t i : {3002u, 3003u, 3004u, 3006u, 3008u, 3022u, 3029u}) k[{fmtport, i}] = "s";
        for (uint32_t i : {3028u, 3035u, 3064u, 3066u, 3068u, 3235u}) k[{fmtport, i}] = "ss";
        k[{fmtport, 3065}] = "sd";
        // The runs: progress, a format left out, the field notices and a renamed permission record.
        for (uint32_t i : {200u, 1002u, 1003u, 3000u, 3048u, 3049u}) k[{fmtport, i}] = "";
        k[{fmtport, 201}] = "s";
        k[{fmtport, 1001}] = "ss";
        k[{fmtport, 2200}] = "sss";
        k[{fmtport, 3236}] = "d";
        // Where a run stopped and why (line, reason), what of the file was not read (first line and
        // records, or the line), what an import stored, and a record shown with its line.
        k[{fmtport, 3270}] = "ds";
        k[{fmtport, 3271}] = "ds";
        k[{fmtport, 3274}] = "dd";
        k[{fmtport, 3275}] = "d";
        k[{fmtport, 3276}] = "";
        k[{fmtport, 3277}] = "d";
        k[{fmtport, 3278}] = "";
        k[{fmtport, 3279}] = "";
        k[{fmtport, 3265}] = "ds";
        k[{fmtport, 3266}] = "dd";
        // Why a token is refused: a number out of its range (the token, the range), a name too long
        // (its bytes, the limit), a length past its value (the length, the value's bytes); a record of
        // a kind its version has none of (line, version, kind, the versions of the kind).
        k[{fmtport, 3308}] = "sdd";
        k[{fmtport, 3309}] = "dd";
        k[{fmtport, 3310}] = "dd";
        k[{fmtport, 3311}] = "dsss";
        // An input without records (its name); a record cut short (its line).
        k[{fmtport, 3300}] = "s";
        k[{fmtport, 3301}] = "s";
        k[{fmtport, 3302}] = "d";
        k[{fmtport, 3303}] = "d";
        // A map not held: its kind, name and version.
        k[{fmtport, 3304}] = "ssd";
        // Plug-ins: the formatter manager's error number; renamed (old, new), kept, not overwritten.
        // Legacy output controls: the control a check leaves alone.
        k[{fmtport, 135}] = "d";
        k[{fmtport, 136}] = "d";
        k[{fmtport, 3050}] = "ss";
        k[{fmtport, 3051}] = "";
        k[{fmtport, 3052}] = "";
        k[{fmtport, 2001}] = "s";
        AddFmtportFileKinds(k);
        // Rulport: file names, option arguments, item names, counts and numbers.
        const std::string rulport = "Rulport Message Set";
        for (uint32_t i = 1; i <= 85; ++i) k[{rulport, i}] = "";
        for (uint32_t i : {2u, 11u, 17u, 18u, 19u, 23u, 24u, 25u, 26u, 36u, 46u, 50u, 51u, 53u, 56u, 72u, 83u, 84u, 85u})
            k[{rulport, i}] = "s";
        for (uint32_t i : {7u, 29u, 33u}) k[{rulport, i}] = "ss";
        for (uint32_t i : {13u, 14u, 21u, 22u}) k[{rulport, i}] = "d";
        for (uint32_t i : {5u, 10u, 47u, 75u}) k[{rulport, i}] = "ss";
        for (uint32_t i : {8u, 9u}) k[{rulport, i}] = "sss";
        k[{rulport, 34}] = "ds";
        k[{rulport, 79}] = "ssssssds";
        k[{rulport, 82}] = "sd";
        // Tracer: the status texts, the progress, prompts and results without parameters, and those
        // that name what they are about.
        const std::string tracer = "Tracer Message Set";
        for (uint32_t i = 0; i <= 104; ++i) k[{tracer, i}] = "";
        k[{tracer, 21}] = "sss";
        k[{tracer, 39}] = "ds";
        k[{tracer, 42}] = "sssss";
        k[{tracer, 43}] = "s";
        k[{tracer, 44}] = "s";
        k[{tracer, 50}] = "ss";
        k[{tracer, 57}] = "ssssss";
        k[{tracer, 58}] = "sssss";
        k[{tracer, 63}] = "s";
        k[{tracer, 74}] = "ss";
        k[{tracer, 82}] = "sd";
        k[{tracer, 101}] = "ss";
        // A failed trace's text with the database's reason for a refused read; the failed trace alone.
        k[{tracer, 105}] = "ss";
        k[{tracer, 106}] = "";
        // The rules import/export engine: file names, the summary's four counts, the error report and
        // the subscription a rule links to.
        const std::string rmgr = "Rmgr Message Set";
        for (uint32_t i = 369; i <= 371; ++i) k[{rmgr, i}] = "s";
        for (uint32_t i : {372u, 373u}) k[{rmgr, i}] = "ss";
        k[{rmgr, 374}] = "";
        k[{rmgr, 375}] = "dddd";
        k[{rmgr, 376}] = "dds";
        k[{rmgr, 407}] = "s";
        k[{rmgr, 410}] = "s";
        // Where an import or inventory stopped, what it kept, and what a commit lost.
        for (uint32_t i : {416u, 423u}) k[{rmgr, i}] = "dd";
        for (uint32_t i : {417u, 420u, 421u, 424u}) k[{rmgr, i}] = "d";
        k[{rmgr, 418}] = "dddd";
        for (uint32_t i : {419u, 422u}) k[{rmgr, i}] = "";
        // A permission row dropped for an unknown user (user, right, value, kind, the item's three
        // names, user), and how many were.
        k[{rmgr, 431}] = "ssssssss";
        k[{rmgr, 432}] = "d";
        // The refused operand (the operand, the limit) and the database's refusal.
        k[{rmgr, 328}] = "sd";
        k[{rmgr, 329}] = "s";
        return k;
    }();
    return kinds;
}

const UsedIndexes& KnownUsedIndexes() {
    static const UsedIndexes used = [] {
        UsedIndexes u;
        // The rules manager's conflict reports and dialogues and the import/export engine's texts;
        // its coded messages are checked against the codes by the store's own tests.
        auto& rmgr = u["Rmgr Message Set"];
        for (uint32_t i = 337; i <= 399; ++i) rmgr.insert(i);
        for (uint32_t i : {401u, 406u, 407u, 408u, 410u, 431u, 432u}) rmgr.insert(i);
        return u;
    }();
    return used;
}

std::vector<LintIssue> LintCatalogues(const std::vector<std::string>& files, const ParameterKinds& kinds,
                                      const UsedIndexes& used) {
    std::vector<LintIssue> issues;
    // (set, index) -> file -> where it was first seen
    std::map<std::pair<std::string, uint32_t>, std::map<std::string, Seen>> all;
    std::map<std::string, std::set<std::string>> setFiles;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            issues.push_back({file, 0, "cannot be read"});
            continue;
        }
        std::string set;
        std::string text;
        int number = 0;
        while (std::getline(in, text)) {
            ++number;
            CatalogueLine line = QORV::UTIK::ParseCatalogueLine(text, set);
            if (line.kind == CatalogueLine::kSetStart) setFiles[line.set].insert(file);
            if (line.kind == CatalogueLine::kSkipped) {
                issues.push_back({file, number, std::string("skipped by the loader: ") + line.reason});
            }
            if (line.kind != CatalogueLine::kMessage) continue;
            auto& byFile = all[{line.set, line.index}];
            if (byFile.count(file)) {
                issues.push_back({file, number, "index " + std::to_string(line.index) + " of \"" + line.set +
                                                    "\" given twice (first on line " +
                                                    std::to_string(byFile[file].line) + ")"});
                continue;
            }
            byFile[file] = {file, number, line.text};
            std::string conv;
            std::string bad;
            if (!Conversions(line.text, conv, bad)) {
                issues.push_back({file, number, "sequence " + bad + " is printed raw by the filler"});
                continue;
            }
            auto expected = kinds.find({line.set, line.index});
            if (expected == kinds.end()) continue;
            if (conv.size() != expected->second.size()) {
                issues.push_back({file, number, std::to_string(conv.size()) + " conversions for " +
                                                    std::to_string(expected->second.size()) + " parameters"});
                continue;
            }
            for (size_t i = 0; i < conv.size(); ++i) {
                if (conv[i] == 'd' && expected->second[i] == 's') {
                    issues.push_back({file, number, "conversion " + std::to_string(i + 1) +
                                                        " is an integer but the code passes a text"});
                }
            }
        }
    }
    // A set held in several files must have the same texts everywhere.
    for (const auto& [key, byFile] : all) {
        const auto& holders = setFiles[key.first];
        if (holders.size() < 2) continue;
        const Seen& first = byFile.begin()->second;
        for (const std::string& file : holders) {
            auto it = byFile.find(file);
            if (it == byFile.end()) {
                issues.push_back({file, 0, "index " + std::to_string(key.second) + " of \"" + key.first +
                                               "\" is missing; " + first.file + " line " +
                                               std::to_string(first.line) + " has it"});
            } else if (it->second.text != first.text) {
                issues.push_back({file, it->second.line, "index " + std::to_string(key.second) + " of \"" +
                                                             key.first + "\" differs from " + first.file +
                                                             " line " + std::to_string(first.line)});
            }
        }
    }
    // What the code writes must be there, or the reader gets the set's name and a number.
    for (const auto& [set, indexes] : used) {
        auto holders = setFiles.find(set);
        if (holders == setFiles.end()) continue;
        for (uint32_t index : indexes) {
            if (all.count({set, index}) != 0) continue;
            for (const std::string& file : holders->second) {
                issues.push_back({file, 0, "index " + std::to_string(index) + " of \"" + set +
                                               "\" is written by the code but has no text"});
            }
        }
    }
    return issues;
}

std::string FormatIssues(const std::vector<LintIssue>& issues) {
    std::string out;
    for (const auto& i : issues) out += i.file + ":" + std::to_string(i.line) + ": " + i.what + "\n";
    return out;
}

}  // namespace qorv::testing
