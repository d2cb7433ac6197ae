#pragma once
// The starter export (examples/starter.exp): the starter set exported by the program, kept as the
// definitions alone. The program's header names the user, host and database that made it and the
// permission records name its user, whom an importing database need not know: both are left out, and
// one comment line stands in place of the header.
#include <string>

namespace starterexport {

// The starter export as the generator makes it; empty with the reason in *error when a step failed.
std::string Generate(const std::string& programPath, std::string* error);

// The file's text without the lines that begin a record with "#" and without the permission records
// (continued lines kept as they are).
std::string DefinitionsOnly(const std::string& exportText);

// The record type of a logical record ("F!<version>!<type>!..."), -1 when it has none.
int RecordType(const std::string& record);

}  // namespace starterexport
