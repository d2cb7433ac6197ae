#pragma once
// The files a run works from that none of its outputs may be: the database with its companions, the
// sessions.conf in use, the password file it names and the key of protected files. A program asks
// before it opens anything for writing.
#include <sys/types.h>

#include <string>
#include <vector>

namespace qorv::tools {

// A file as the system knows it: one that exists by device and inode, whatever name leads to it
// (another path, "..", a symbolic or a hard link); one that does not by its canonical path, its links
// followed.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;

    bool operator==(const FileIdentity& other) const;
};

FileIdentity IdentifyFile(const std::string& name);

class RunFiles {
  public:
    // The files of a run on the session entry `entry` of a context with `locator` (a sessions.conf or
    // its directory; empty: the usual search), as the context will find them: the configuration file
    // and, for a SQLite entry, the database with its "-journal", "-wal" and "-shm" files (the embedded
    // database when there is no configuration at all), for a PostgreSQL entry the password file its
    // connection settings name; the key file of protected exports in either case. A configuration
    // that cannot be read gives what was found before the fault: the run's connection reports the
    // fault itself.
    static RunFiles ForSession(const std::string& entry, const std::string& locator);

    // Empty when `output` may be written; else the reason it may not, naming the file it would land
    // on: "it is another file of this run: the database \"...\"".
    std::string Refusal(const std::string& output) const;

    // The names held, each with what it is ("the database", ...), for messages and tests.
    struct File {
        std::string what;
        std::string name;
        FileIdentity id;
    };
    const std::vector<File>& files() const { return m_files; }

  private:
    void add(const std::string& what, const std::string& name);
    void addDatabase(const std::string& name);

    std::vector<File> m_files;
};

}  // namespace qorv::tools
