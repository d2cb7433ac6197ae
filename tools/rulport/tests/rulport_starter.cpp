// Writes examples/starter_rules.exp of the source tree (or the file named as the argument) from the
// starter rules: run it after changing them or the export's format, and commit the file.
#include <fstream>
#include <iostream>
#include <string>

#include "starterrules.h"

int main(int argc, char** argv) {
    if (argc > 2) {
        std::cerr << "usage: rulport_starter [FILE]\n";
        return 2;
    }
    const std::string path = argc == 2 ? argv[1] : std::string(QORV_SOURCE_ROOT) + "/examples/starter_rules.exp";
    std::string error;
    const std::string text = starterrules::Generate(RULPORT_PATH, &error);
    if (text.empty()) {
        std::cerr << "rulport_starter: " << error << "\n";
        return 1;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "rulport_starter: cannot write " << path << "\n";
        return 1;
    }
    std::cout << path << "\n";
    return 0;
}
