/*
 * Implements small argument types, integer, text and name with id, and a set of named options that
 * can be written to and read from a stream. The text comparisons all reduce to -1, 0 or 1. Options
 * travel as one "name=value" line each, and setopt() refuses names and values that would break
 * that format.
 */
#include "pvx26tools/zrargs.h"

#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

namespace {

// A null pointer compares like an empty string.
int CompareText(const std::string& a, const char* b) {
    if (b == nullptr) b = "";
    // std::string::compare orders by char_traits<char>, which compares as unsigned characters.
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool ValidName(const char* name) {
    // The reader splits at the first '=', so a name must not contain one, while a value may.
    return name != nullptr && name[0] != '\0' && std::strpbrk(name, "=\r\n") == nullptr;
}

bool ValidValue(const char* value) {
    return value != nullptr && std::strpbrk(value, "\r\n") == nullptr;
}

}  // namespace

IntArg::~IntArg() = default;

StringArg::StringArg(const char* text) : m_text(text != nullptr ? text : "") {}

StringArg::StringArg(const char* text, size_t length) {
    if (text != nullptr) m_text.assign(text, length);
}

StringArg::~StringArg() = default;

int StringArg::compare(const StringArg& other) const {
    int c = m_text.compare(other.m_text);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int StringArg::compare(const char* text) const {
    return CompareText(m_text, text);
}

ZRNameId::ZRNameId(const char* name, int32_t id) : m_name(name != nullptr ? name : ""), m_id(id) {}

ZRNameId::~ZRNameId() = default;

int ZRNameId::compare(const ZRNameId& other) const {
    return CompareText(m_name, other.m_name.c_str());
}

int ZRNameId::compare(const char* name) const {
    return CompareText(m_name, name);
}

OptionSet::~OptionSet() = default;

int OptionSet::setopt(const char* name, const char* value) {
    if (!ValidName(name) || !ValidValue(value)) return 0;
    m_options[name] = value;
    return 1;
}

const char* OptionSet::getopt(const char* name) const {
    if (name == nullptr) return nullptr;
    auto it = m_options.find(name);
    // The pointer refers to the stored value, so changing that option can invalidate it.
    return it == m_options.end() ? nullptr : it->second.c_str();
}

int OptionSet::put(std::ostream& os) {
    for (const auto& [name, value] : m_options) os << name << '=' << value << '\n';
    return os.good() ? 1 : 0;
}

int OptionSet::get(std::istream& is) {
    // Everything is read and checked before any option changes.
    std::vector<std::pair<std::string, std::string>> read;
    std::string line;
    while (std::getline(is, line)) {
        // Accepts lines that end in CR LF, since getline removes only the LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) return 0;
        // Splitting at the first '=' turns "a=b=c" into name "a" and value "b=c".
        read.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    }
    // Reaching the end also sets failbit, so only badbit counts as a read error.
    if (is.bad()) return 0;
    // Merges into the present options: names not in the input keep their values, and the last of
    // several equal names wins.
    for (auto& [name, value] : read) m_options[name] = std::move(value);
    return 1;
}

void OptionSet::dump() {
    std::cerr << "OptionSet (" << m_options.size() << " options)\n";
    put(std::cerr);
}

int OptionSet::store(ZRADR*) {
    return 0;
}

int OptionSet::adr(ZRADR*) {
    return 0;
}
