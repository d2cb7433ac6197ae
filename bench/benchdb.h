#pragma once
// A seeded SQLite definitions database in a temporary directory of its own, for one benchmark run;
// removed with its directory when the object goes.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "pvx26base/zrdbopen.h"
#include "pvx26base/zrsesdbbase.h"

namespace benchdb {

class TempDefinitions {
  public:
    // `tag` names the directory (/tmp/<tag>.XXXXXX). No session when anything fails.
    explicit TempDefinitions(const char* tag) {
        std::string pattern = std::string("/tmp/") + tag + ".XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return;
        m_dir = pattern;
        zr::db::SQLiteOptions options;
        options.create = true;
        options.install = true;
        m_session = zr::db::openSQLite(m_dir + "/definitions.sqlite", options);
    }
    ~TempDefinitions() {
        m_session.reset();
        if (m_dir.empty()) return;
        for (const char* suffix : {"", "-wal", "-shm"}) std::remove((m_dir + "/definitions.sqlite" + suffix).c_str());
        rmdir(m_dir.c_str());
    }
    TempDefinitions(const TempDefinitions&) = delete;
    TempDefinitions& operator=(const TempDefinitions&) = delete;

    ZRSesDBBase* session() const { return m_session.get(); }
    // Closes the session first (before the objects that use it go).
    void close() { m_session.reset(); }

  private:
    std::string m_dir;
    std::unique_ptr<ZRSesDBBase> m_session;
};

}  // namespace benchdb
