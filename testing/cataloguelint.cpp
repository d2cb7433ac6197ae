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

}  // namespace

const ParameterKinds& KnownParameterKinds() {
    static const ParameterKinds kinds = [] {
        ParameterKinds k = {
            // ZRSystemError: function, text, errno value, its description.
            {{"Tools Message Set", 1}, "ssds"},
            // Formatter manager: the database error report.
            {{"Fmgr Message Set", 5}, "s"},
        };
        // Fmtport: the status texts, the conflict prompt and the console texts without parameters.
        const std::string fmtport = "Fmtport Message Set";
        for (uint32_t i = 0; i <= 136; ++i) k[{fmtport, i}] = "";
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
        k[{fmtport, 3236}] = "d";
        return k;
    }();
    return kinds;
}

std::vector<LintIssue> LintCatalogues(const std::vector<std::string>& files, const ParameterKinds& kinds) {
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
    return issues;
}

std::string FormatIssues(const std::vector<LintIssue>& issues) {
    std::string out;
    for (const auto& i : issues) out += i.file + ":" + std::to_string(i.line) + ": " + i.what + "\n";
    return out;
}

}  // namespace qorv::testing
