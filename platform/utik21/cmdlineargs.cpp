/*
 * Checks a command line against a table of registered flags and keeps the values it finds.
 * Register fills the table, Parse walks argv, and the getters then look up a flag by its name
 * without the prefix. Parse first clears the results of an earlier run, then stops at the first
 * error, returning 0 with a message in m_error. Flags read before that error keep their results.
 */
#include "utik21/cmdlineargs.h"

namespace QORV {
namespace UTIK {

namespace {

// GetList returns a reference, so a miss needs an empty vector that outlives the call.
const std::vector<std::string> kNoValues;

}  // namespace

CmdLineArgs::CmdLineArgs(const char* prefix, const char* usage)
    : m_prefix(prefix != nullptr ? prefix : ""), m_usage(usage != nullptr ? usage : "") {}

bool CmdLineArgs::Register(const char* name, ArgKind kind, int word) {
    if (name == nullptr || *name == '\0' || FindByName(name) != nullptr) return false;
    m_flags.push_back(Flag{name, kind, word, false, {}});
    return true;
}

CmdLineArgs::Flag* CmdLineArgs::Find(const std::string& argument) {
    // The size test refuses the bare prefix; with prefix "-", "-x" compares "x" with the names.
    if (argument.size() <= m_prefix.size() || argument.compare(0, m_prefix.size(), m_prefix) != 0) return nullptr;
    for (Flag& flag : m_flags) {
        if (argument.compare(m_prefix.size(), std::string::npos, flag.name) == 0) return &flag;
    }
    return nullptr;
}

const CmdLineArgs::Flag* CmdLineArgs::FindByName(const char* name) const {
    if (name == nullptr) return nullptr;
    for (const Flag& flag : m_flags) {
        if (flag.name == name) return &flag;
    }
    return nullptr;
}

int CmdLineArgs::Parse(int argc, const char* const* argv) {
    m_error.clear();
    for (Flag& flag : m_flags) {
        flag.seen = false;
        flag.values.clear();
    }
    m_noArguments = argc <= 1;

    const auto beginsWithPrefix = [this](const std::string& argument) {
        return !m_prefix.empty() && argument.compare(0, m_prefix.size(), m_prefix) == 0;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i] != nullptr ? argv[i] : "";
        Flag* flag = Find(argument);
        if (flag == nullptr) {
            m_error = (beginsWithPrefix(argument) ? "Unknown option: " : "Unexpected argument: ") + argument;
            return 0;
        }
        if (flag->kind == Switch) {
            flag->seen = true;
            continue;
        }
        const bool repeats = flag->kind == List && flag->word == kRepeatable;
        if (flag->seen && !repeats) {
            m_error = argument + " given more than once";
            return 0;
        }
        // A next argument that begins with the prefix counts as a missing value: with prefix "-",
        // "-5" is refused. An empty prefix turns this test off.
        if (i + 1 >= argc || argv[i + 1] == nullptr || beginsWithPrefix(argv[i + 1])) {
            m_error = "Missing value for option " + argument;
            return 0;
        }
        flag->seen = true;
        flag->values.emplace_back(argv[++i]);
    }
    return 1;
}

const std::vector<std::string>& CmdLineArgs::GetList(const char* name) const {
    const Flag* flag = FindByName(name);
    return flag != nullptr && flag->kind == List ? flag->values : kNoValues;
}

const std::string* CmdLineArgs::GetValue(const char* name) const {
    const Flag* flag = FindByName(name);
    if (flag == nullptr || flag->kind == Switch || flag->values.empty()) return nullptr;
    // Points into the flag's own list, which the next Parse clears.
    return &flag->values.front();
}

bool CmdLineArgs::IsSet(const char* name) const {
    const Flag* flag = FindByName(name);
    return flag != nullptr && flag->seen;
}

}  // namespace UTIK
}  // namespace QORV
