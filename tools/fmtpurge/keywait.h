#pragma once

namespace qorv::tools {

// Waits for one character typed at the terminal on `fd` and reads exactly that one (the rest of the
// line stays unread). Returns at once, reading nothing, when `fd` is no terminal: a run from a script
// or a scheduler with its input open but silent must not hang.
void WaitForKeyAtTerminal(int fd);

}  // namespace qorv::tools
