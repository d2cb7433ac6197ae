#pragma once
// The starter rules (examples/starter_rules.exp): a small rule set over the starter's input formats,
// made through the rules manager in a scratch embedded database and exported by the program.
#include <string>

namespace starterrules {

// The starter rules export as the program writes it; empty with the reason in *error when a step
// failed.
std::string Generate(const std::string& rulportPath, std::string* error);

// An export's records without its header comments and permission records, under the starter's one
// comment line: what examples/starter_rules.exp holds of a database's rules.
std::string DefinitionsOnly(const std::string& exportText);

}  // namespace starterrules
