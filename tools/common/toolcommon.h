#pragma once
// What every program shares: the build banner, the version text and the standard options.

namespace qorv::tools {

// "VELDRA <version> ..." with the compiler and, when known, the source revision; no build date.
const char* BuildBanner();

// Handles `--help` and `--version` when they are the sole argument: the text goes to standard output
// and the result is true with the exit status set. Runs before any start-up work, so it needs no
// catalogue, database or writable directory. `program` is the program's name ("Alertd").
bool HandleStandardOptions(int argc, char** argv, const char* program, const char* helpText, int& exitStatus);

}  // namespace qorv::tools
