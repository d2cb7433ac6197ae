// The process-wide catalogue of message texts.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "utik21/catalogueline.h"
#include "utik21/logobject.h"
#include "utik21/usermessage.h"
#include "utik21internal.h"

namespace QORV {
namespace UTIK {
namespace {

// Orders text keys (locale, set title, index) and finds them by views, without building a key.
struct TextKeyLess {
    using is_transparent = void;
    using View = std::tuple<std::string_view, std::string_view, UserMessageIndex>;
    template <class Key>
    static View AsView(const Key& key) {
        return View(std::get<0>(key), std::get<1>(key), std::get<2>(key));
    }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return AsView(a) < AsView(b);
    }
};

struct CatalogueState {
    std::mutex mutex;
    std::vector<std::string> paths;
    std::vector<std::string> names;                          // registered file names, in order
    std::set<std::pair<std::string, std::string>> loaded;    // (locale, file name)
    std::set<std::pair<std::string, std::string>> reported;  // missing files already logged
    std::set<std::string> localesScanned;
    std::map<std::tuple<std::string, std::string, UserMessageIndex>, std::string, TextKeyLess> texts;
};

CatalogueState& State() {
    static CatalogueState* state = new CatalogueState;  // lives to the very end of the process
    return *state;
}

bool IsBareName(const char* name) {
    if (!name || !*name) return false;
    std::string s(name);
    return s.find('/') == std::string::npos && s.find('\\') == std::string::npos &&
           s.find("..") == std::string::npos;
}

std::string Unescape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char n = text[i + 1];
            if (n == 'n' || n == 't' || n == '\\') {
                out += n == 'n' ? '\n' : n == 't' ? '\t' : '\\';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Reads one catalogue file into the text table; the first text of a (set, index) wins.
void ParseFile(std::ifstream& in, const std::string& locale, CatalogueState& st) {
    std::string line;
    std::string set;
    while (std::getline(in, line)) {
        CatalogueLine parsed = ParseCatalogueLine(std::move(line), set);
        if (parsed.kind != CatalogueLine::kMessage) continue;
        st.texts.emplace(std::make_tuple(locale, set, static_cast<UserMessageIndex>(parsed.index)),
                         std::move(parsed.text));
    }
}

// The directory holding `path`, or empty.
std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// The catalogue directories beside the running code: <dir>/../share/qorv/QORVCatalogues for the
// program's directory and this library's. An installation has them under its prefix wherever it
// was moved; a build tree links its share/qorv/QORVCatalogues to the checkout's catalogues.
const std::vector<std::string>& BesideTheProgram() {
    static const std::vector<std::string> dirs = [] {
        std::vector<std::string> out;
        char exe[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            exe[n] = '\0';
            const std::string dir = DirectoryOf(exe);
            if (!dir.empty()) out.push_back(dir + "/../share/qorv/QORVCatalogues/");
        }
        Dl_info info{};
        if (::dladdr(reinterpret_cast<const void*>(&DirectoryOf), &info) != 0 && info.dli_fname != nullptr) {
            char real[PATH_MAX];
            if (::realpath(info.dli_fname, real) != nullptr) {
                const std::string dir = DirectoryOf(real);
                const std::string candidate = dir + "/../share/qorv/QORVCatalogues/";
                if (!dir.empty() && (out.empty() || out.front() != candidate)) out.push_back(candidate);
            }
        }
        return out;
    }();
    return dirs;
}

std::vector<std::string> SearchDirectories(const std::string& locale, const CatalogueState& st) {
    std::vector<std::string> dirs = st.paths;
    const char* root = std::getenv("QORV_ROOT");
    if (root && *root) dirs.push_back(std::string(root) + "/QORVCatalogues/" + locale);
    dirs.push_back("./QORVCatalogues/" + locale);
    for (const std::string& dir : BesideTheProgram()) dirs.push_back(dir + locale);
    return dirs;
}

// Loads one file for one locale when not loaded yet. Caller holds the mutex.
bool LoadLocked(const std::string& name, const std::string& locale, CatalogueState& st) {
    if (st.loaded.count({locale, name})) return true;
    for (const std::string& dir : SearchDirectories(locale, st)) {
        std::ifstream in(dir + "/" + name);
        if (!in) continue;
        ParseFile(in, locale, st);
        st.loaded.insert({locale, name});
        return true;
    }
    return false;
}

void ReportMissing(const std::string& name) {
    static const UserMessageSet set("Infrastructure Message Set");
    UserMessage message(set, 0, 0, 1);
    message.AddParameter(UserMessageParameterForString("catalogue file not found: " + name));
    LogMessageFunction(g_errorLog, 8, __LINE__, "catalogue", message);
}

}  // namespace

CatalogueLine ParseCatalogueLine(std::string line, std::string& currentSet) {
    CatalogueLine out;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t p = line.find_first_not_of(" \t");
    if (p == std::string::npos || line[p] == '#') return out;
    if (line.compare(p, 5, "@set ") == 0 || line.compare(p, 5, "@set\t") == 0) {
        currentSet = Trim(line.substr(p + 5));
        out.kind = CatalogueLine::kSetStart;
        out.set = currentSet;
        return out;
    }
    out.kind = CatalogueLine::kSkipped;
    if (currentSet.empty()) {
        out.reason = "message before any @set";
        return out;
    }
    size_t q = p;
    uint32_t index = 0;
    while (q < line.size() && line[q] >= '0' && line[q] <= '9' && index <= 65535) {
        index = index * 10 + static_cast<uint32_t>(line[q] - '0');
        ++q;
    }
    if (q == p) {
        out.reason = "no message index";
        return out;
    }
    if (index > 65535) {
        out.reason = "message index above 65535";
        return out;
    }
    if (q < line.size() && line[q] != ' ' && line[q] != '\t') {
        out.reason = "no blank after the message index";
        return out;
    }
    size_t t = line.find_first_not_of(" \t", q);
    out.kind = CatalogueLine::kMessage;
    out.set = currentSet;
    out.index = index;
    out.text = t == std::string::npos ? std::string() : Unescape(line.substr(t));
    return out;
}

bool UserMessageCatalogue::AddCatalogue(const char* fileName) {
    if (!IsBareName(fileName)) return false;
    CatalogueState& st = State();
    const std::string locale = UserMessageLocale::GetDefault().GetName();
    bool found;
    bool report = false;
    {
        std::lock_guard<std::mutex> lock(st.mutex);
        bool known = false;
        for (const auto& n : st.names) known = known || n == fileName;
        if (!known) {
            st.names.emplace_back(fileName);
            st.localesScanned.clear();
        }
        found = LoadLocked(fileName, locale, st);
        if (!found) report = st.reported.insert({locale, fileName}).second;
    }
    if (report) ReportMissing(fileName);  // outside the lock: logging formats messages
    return found;
}

bool UserMessageCatalogue::AddCataloguePath(const char* directory) {
    if (!directory || !*directory) return false;
    CatalogueState& st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    for (const auto& p : st.paths) {
        if (p == directory) return true;
    }
    st.paths.emplace_back(directory);
    // Files registered before their directory was known.
    const std::string locale = UserMessageLocale::GetDefault().GetName();
    for (const auto& name : st.names) LoadLocked(name, locale, st);
    st.localesScanned.clear();
    return true;
}

bool UserMessageCatalogue::GetText(const char* setTitle, UserMessageIndex index, std::string& text,
                                   const UserMessageLocale& locale) {
    bool settled = false;
    const std::string* found = FindCatalogueText(setTitle, index, locale, settled);
    if (found == nullptr) return false;
    text = *found;
    return true;
}

// Texts are only ever added (the first one of a key stays), and the table lives to the end of the
// process, so a text found keeps its place and its bytes.
const std::string* FindCatalogueText(const char* setTitle, UserMessageIndex index, const UserMessageLocale& locale,
                                     bool& settled) {
    settled = false;
    if (!setTitle) return nullptr;
    CatalogueState& st = State();
    std::lock_guard<std::mutex> lock(st.mutex);
    const std::string& loc = locale.GetName();
    const std::string& def = UserMessageLocale::GetDefault().GetName();
    // The locale names a directory: only a bare name is looked for, anything else falls back.
    if (loc != def && IsBareName(loc.c_str()) && st.localesScanned.insert(loc).second) {
        for (const auto& name : st.names) LoadLocked(name, loc, st);
    }
    const std::string_view title(setTitle);
    auto it = st.texts.find(TextKeyLess::View(loc, title, index));
    settled = it != st.texts.end();
    if (it == st.texts.end() && loc != def) it = st.texts.find(TextKeyLess::View(def, title, index));
    if (it == st.texts.end()) return nullptr;
    return &it->second;
}

}  // namespace UTIK
}  // namespace QORV
