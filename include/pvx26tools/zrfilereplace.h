#pragma once
// Output files that appear whole or not at all: the new content goes to a file beside the target,
// which replaces the target only when the writer says it is complete.
#include <pvx26tools/pvx26toolsapi.h>

#include <string>

// What stands at a path: nothing, a regular file (also through a symbolic link), or something else
// (a directory, a device, a pipe, a socket, a dangling link), which a writer never replaces.
enum class ZRFileTarget { Absent, Regular, Other };

// The kind of the path; for Other, reason says what it is. A path that cannot be examined (no
// permission on its directory, say) is Other with the system's reason.
PVX26TOOLS_API ZRFileTarget ZRExamineFileTarget(const std::string& path, std::string* reason);

// A new file is named ".NAME.new<pid>-<n>" beside the file it replaces. While it exists its name is
// kept in a fixed process-wide list: SIGINT, SIGTERM and SIGHUP (where the program left them at their
// default action) remove the listed files and then end the process as the signal would have. A run
// that was killed otherwise leaves its file behind; the next Begin for the same target removes the
// new files of processes that no longer exist.
class PVX26TOOLS_API ZRFileReplacement {
  public:
    ZRFileReplacement() = default;
    // Removes a new file that was not committed.
    ~ZRFileReplacement();
    ZRFileReplacement(const ZRFileReplacement&) = delete;
    ZRFileReplacement& operator=(const ZRFileReplacement&) = delete;

    // Creates a new empty file for the caller to write (by its name, NewName()) in the directory of the
    // file the target names: a symbolic link is followed, so the file it leads to is replaced and the
    // link stays. A target that exists must be a regular file; the new file takes its permission bits,
    // and its owner and group where the process may.
    // 1, or 0 with Reason() set and nothing created.
    int Begin(const std::string& target);
    // Moves the new file, written and closed by the caller, over the target, after flushing it to the
    // disk; the directory is flushed after the move. With replace 0 an existing target is never
    // replaced (also one that appeared since Begin). 1, or 0 with Reason() set, the new file removed and
    // the target as it was.
    int Commit(int replace);
    // Removes the new file; the target stays as it was.
    void Discard();

    bool Active() const { return !m_newName.empty(); }
    const std::string& Target() const { return m_target; }
    const std::string& NewName() const { return m_newName; }
    const std::string& Reason() const { return m_reason; }

  private:
    std::string m_target;
    // The file that is replaced: the target, or the file its links lead to.
    std::string m_path;
    std::string m_newName;
    std::string m_reason;
    int m_slot = -1;
};
