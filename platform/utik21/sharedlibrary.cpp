// Plug-in libraries by bare name, over dlopen.
#include "utik21/sharedlibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "utik21/logobject.h"

namespace QORV {
namespace UTIK {
namespace {

// stat follows symbolic links, so a link to a regular file counts. A missing path and a directory
// both give false.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The directory holding this library: where the installed libraries live.
std::string OwnDirectory() {
    Dl_info info{};
    // Asks the loader which loaded object contains this very function; its file name then gives
    // the directory.
    if (dladdr(reinterpret_cast<void*>(&OwnDirectory), &info) == 0 || !info.dli_fname) return {};
    std::string path(info.dli_fname);
    size_t slash = path.rfind('/');
    // A file name without a slash gives an empty string, which SearchDirectories leaves out.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::vector<std::string> SearchDirectories() {
    std::vector<std::string> dirs;
    if (const char* env = std::getenv("QORV_PLUGIN_PATH")) {
        std::string list(env);
        size_t start = 0;
        // For "a::b" the steps start at 0, 2 and 3: "a" is added, the empty entry is skipped, "b"
        // is added, and start 5 ends the loop.
        while (start <= list.size()) {
            size_t colon = list.find(':', start);
            if (colon == std::string::npos) colon = list.size();
            if (colon > start)
                dirs.push_back(list.substr(start, colon - start));  // empty entries are skipped
            start = colon + 1;
        }
    }
    // Comes last, so directories from the environment are searched first.
    std::string own = OwnDirectory();
    if (!own.empty()) dirs.push_back(own);
    return dirs;
}

// Why a name gave no library, on the error log (flag 4, an error).
void ReportNotLoaded(const std::string& why) {
    static const UserMessageSet set("Infrastructure Message Set");
    UserMessage message(set, 0, 0, 1);
    message.AddParameter(UserMessageParameterForString(why));
    LogMessageFunction(g_errorLog, 4, __LINE__, "sharedlibrary", message);
}

}  // namespace

// Returns null for an empty name or a library without a handle, as well as for a symbol dlsym does
// not find.
void* SharedLibrary::FindFunction(const char* name) const {
    if (!name || !*name || !m_handle) return nullptr;
    return dlsym(m_handle, name);
}

SharedLibraryManager::SharedLibraryManager() = default;

// Libraries stay loaded: plug-in objects made from them may outlive the manager.
SharedLibraryManager::~SharedLibraryManager() = default;

// Returns either no names or exactly two, which AddName relies on when it reports both. "Foo.DLL"
// gives "libFoo.so" and "Foo.so". An empty result means the name was refused.
std::vector<std::string> SharedLibraryManager::CandidateFileNames(const char* name) {
    if (!name || !*name) return {};
    std::string base(name);
    if (base.find('/') != std::string::npos || base.find('\\') != std::string::npos ||
        base.find("..") != std::string::npos) {
        return {};
    }
    auto endsWith = [&](const char* suffix) {
        std::string s(suffix);
        if (base.size() < s.size()) return false;
        for (size_t i = 0; i < s.size(); ++i) {
            // Only the name is lowered, so suffixes must be passed in lower case.
            if (std::tolower(static_cast<unsigned char>(base[base.size() - s.size() + i])) != s[i])
                return false;
        }
        return true;
    };
    if (endsWith(".dll"))
        base.resize(base.size() - 4);
    else if (endsWith(".so"))
        base.resize(base.size() - 3);
    // A name that was nothing but a suffix, such as ".so", is refused too.
    if (base.empty()) return {};
    return {"lib" + base + ".so", base + ".so"};
}

SharedLibrary* SharedLibraryManager::AddName(const char* name) {
    std::vector<std::string> files = CandidateFileNames(name);
    // Also catches a null name, so the code below can use it freely.
    if (files.empty()) {
        ReportNotLoaded(std::string("plug-in library name refused (not a bare file name): ") + (name ? name : ""));
        return nullptr;
    }
    // Held through the search and dlopen, so two threads cannot load the same name at once. The
    // mutex is not recursive: initialisers of a plug-in must not call AddName on this manager.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only successes are remembered; a name that failed is searched for again on the next call.
    auto known = m_byName.find(name);
    if (known != m_byName.end()) return known->second;
    for (const std::string& dir : SearchDirectories()) {
        for (const std::string& file : files) {
            std::string path = dir + "/" + file;
            if (!IsRegularFile(path)) continue;
            auto loaded = m_byPath.find(path);
            // Different names can lead to one file: "foo" and "foo.dll" both try "libfoo.so" first
            // and then share one object.
            if (loaded != m_byPath.end()) {
                m_byName[name] = loaded->second.get();
                return loaded->second.get();
            }
            // RTLD_NOW makes unresolved functions fail here and not at a later call; RTLD_LOCAL
            // keeps the plug-in's symbols from being used to resolve those of other libraries.
            void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                // The file of the name is the one meant: a same-named library further on the path is
                // never taken in its place.
                const char* why = dlerror();
                ReportNotLoaded("cannot load plug-in library " + path + ": " + (why ? why : "unknown reason"));
                return nullptr;
            }
            auto lib = std::make_unique<SharedLibrary>(path, handle);
            // Taken before the move: m_byPath owns the object, while m_byName and the callers hold
            // plain pointers to it.
            SharedLibrary* raw = lib.get();
            m_byPath.emplace(path, std::move(lib));
            m_byName[name] = raw;
            return raw;
        }
    }
    ReportNotLoaded(std::string("no plug-in library ") + files[0] + " or " + files[1] +
                    " on the plug-in path for the name " + name);
    return nullptr;
}

}  // namespace UTIK
}  // namespace QORV
