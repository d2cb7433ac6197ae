// The program the terminal driver's tests run: it says whether its standard streams are a terminal,
// prompts, reports every line it reads and, at the end of input, says so and exits 7.
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main() {
    std::printf("tty %d%d%d\n", isatty(0), isatty(1), isatty(2));
    std::printf("name? ");
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        line[std::strcspn(line, "\n")] = '\0';
        std::printf("got [%s]\n", line);
        std::fflush(stdout);
    }
    std::printf("end of input\n");
    return 7;
}
