// Waits for a key as Fmtpurge does after an unusable session, then shows what is left of the line.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "keywait.h"

int main() {
    std::printf("waiting\n");
    std::fflush(stdout);
    qorv::tools::WaitForKeyAtTerminal(STDIN_FILENO);
    std::printf("returned\n");
    std::fflush(stdout);
    char buf[64];
    const ssize_t got = ::read(STDIN_FILENO, buf, sizeof buf);
    std::string rest(buf, got > 0 ? static_cast<size_t>(got) : 0);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.pop_back();
    std::printf("rest [%s]\n", rest.c_str());
    return 0;
}
