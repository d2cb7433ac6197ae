#pragma once
// The starter rules (examples/starter_rules.exp): a small rule set over the starter's input formats,
// made through the rules manager in a scratch embedded database and exported by the program.
#include <string>

namespace starterrules {

// The starter rules export as the program writes it; empty with the reason in *error when a step
// failed.
std::string Generate(const std::string& rulportPath, std::string* error);

}  // namespace starterrules
