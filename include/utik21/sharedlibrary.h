#pragma once
// Loading of plug-in libraries by bare name.
//
// A name "Foo" or "Foo.dll" maps to "libFoo.so", then "Foo.so"; names with "/", "\" or ".." are
// refused. The file is searched on $QORV_PLUGIN_PATH (":"-separated), then in the directory of the
// installed libraries. Libraries are opened with RTLD_NOW | RTLD_LOCAL and stay loaded. The first
// file of the name found is the one loaded: when it fails to load, the search ends there. Every name
// that gives no library is logged with the reason (the loader's own text for a failed load) on the
// error log, flag 4.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "utik21/utik21export.h"

namespace QORV {
namespace UTIK {

class UTIK21_API SharedLibrary {
  public:
    SharedLibrary(const std::string& path, void* handle) : m_path(path), m_handle(handle) {}
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Address of an exported symbol, or null.
    void* FindFunction(const char* name) const;
    const std::string& GetPath() const { return m_path; }

  private:
    std::string m_path;
    void* m_handle;
};

class UTIK21_API SharedLibraryManager {
  public:
    SharedLibraryManager();
    ~SharedLibraryManager();
    SharedLibraryManager(const SharedLibraryManager&) = delete;
    SharedLibraryManager& operator=(const SharedLibraryManager&) = delete;

    // The library loaded under that name (the same object on every call), or null on failure.
    SharedLibrary* AddName(const char* name);

    // The files a name maps to, in search order; empty for a refused name.
    static std::vector<std::string> CandidateFileNames(const char* name);

  private:
    std::mutex m_mutex;
    std::map<std::string, SharedLibrary*> m_byName;
    std::map<std::string, std::unique_ptr<SharedLibrary>> m_byPath;
};

}  // namespace UTIK
}  // namespace QORV
