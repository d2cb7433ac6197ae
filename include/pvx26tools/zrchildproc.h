#pragma once
#include <pvx26tools/pvx26toolsapi.h>
#include <spawn.h>

#include <string>
#include <vector>

// Splits a command value into words, once, for a later spawn. Blanks separate words; a double-quoted
// part belongs to its word, blanks and all, and the quotes go (a"b c"d is "ab cd"); there are no other
// escapes. Returns false, with the reason, for an unterminated quote or an empty first word. No word
// at all (empty, blanks only) is no command: true with no words.
PVX26TOOLS_API bool ZRSplitCommand(const char* value, std::vector<std::string>& words, std::string* reason = nullptr);

// Runs a program without a command interpreter: the words, then the extra arguments. A word with a
// "/" is run as it stands, else it is searched on PATH. The child reads /dev/null, shares standard
// output and error, gets no other descriptor, default signal handling with an empty mask, and a
// process group of its own. After limitSeconds the group gets SIGTERM, and SIGKILL 5 seconds later.
// Result: the exit status, or -1 when the program could not be started, timed out or died by a
// signal (each logged on the tools library's error log).
PVX26TOOLS_API int ZRRunChild(const std::vector<std::string>& words, const std::vector<std::string>& extra,
                              int limitSeconds = 30);

// Spawn attributes for a child of its own: an empty signal mask, default handling of every signal
// and a process group of its own.
PVX26TOOLS_API void ZRInitChildSpawnAttr(posix_spawnattr_t& attr);
