#pragma once
// Rulport's messages: "Rulport Message Set", severity 0, code 0.
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <variant>

namespace qorv::tools::rulport {

using Parameter = std::variant<std::string, int32_t>;

// The message with its parameters and a line end on `out` (standard error by default). Returns index.
int Say(int index, std::initializer_list<Parameter> parameters = {});
int SayOn(std::ostream& out, int index, std::initializer_list<Parameter> parameters = {});

// Prints the message, logs it under flag 64 with the source line, and throws Exit(index).
[[noreturn]] void FatalLogged(const char* source, int line, int index, std::initializer_list<Parameter> parameters = {});
// The same, ending the process with `exitCode` instead of the message's index.
[[noreturn]] void FatalLogged(const char* source, int line, int index, std::initializer_list<Parameter> parameters,
                              int exitCode);
// Prints the message and throws Exit(index).
[[noreturn]] void Fatal(int index, std::initializer_list<Parameter> parameters = {});

}  // namespace qorv::tools::rulport
