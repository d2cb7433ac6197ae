#include "keywait.h"

#include <errno.h>
#include <unistd.h>

namespace qorv::tools {

void WaitForKeyAtTerminal(int fd) {
    if (isatty(fd) == 0) return;
    // One byte through read(2): a buffered read would take the whole line from the terminal.
    char key = 0;
    while (::read(fd, &key, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace qorv::tools
