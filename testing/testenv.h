#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace qorv::testing {

// The whole content of a file as bytes; empty when it cannot be read.
std::string readWholeFile(const std::string& path);

// A path below the source tree, found through QORV_ROOT, which every test program sets to that tree
// unless the caller named another.
std::string sourcePath(const std::string& relative);

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    // Writes a text file (creating parent directories) and returns its path.
    std::string write(const std::string& name, const std::string& text) const;

  private:
    std::filesystem::path m_path;
};

// Sets (or, with nullopt, unsets) an environment variable for the scope; the old value comes back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Changes the working directory for the scope.
class ScopedCwd {
  public:
    explicit ScopedCwd(const std::filesystem::path& dir);
    ~ScopedCwd();
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

  private:
    std::filesystem::path m_old;
};

}  // namespace qorv::testing
