#pragma once
// The infrastructure's command-line parser.
//
// Flags are registered by name (without the prefix) and kind. An argument is a flag when it equals the
// prefix and a registered name exactly, case included; letters are never stacked or attached. A value
// or list flag takes the next argument as its value, missing when there is none or when it begins with
// the prefix; an empty argument is a value. A list flag registered with the word
// CmdLineArgs::kRepeatable collects one value per occurrence, in order; any other flag is allowed once,
// except that a switch given again stays set. The first error ends the parse with one error text.
#include <string>
#include <vector>

#include "utik21/utik21export.h"

namespace QORV {
namespace UTIK {

class UTIK21_API CmdLineArgs {
  public:
    enum ArgKind { Switch, Value, List };
    // The registration word of a flag that may repeat.
    static constexpr int kRepeatable = 4;

    CmdLineArgs(const char* prefix, const char* usage);

    // False when the name is empty or already registered.
    bool Register(const char* name, ArgKind kind, int word);

    // Parses argv[1] .. argv[argc - 1]. 1 on success (the error text is then empty); 0 on the first
    // error, whose text (without a line end) GetErrorText gives. A parse starts from nothing: values
    // of an earlier parse are dropped.
    int Parse(int argc, const char* const* argv);

    const std::string& GetErrorText() const { return m_error; }
    const std::string& GetUsage() const { return m_usage; }
    const std::string& GetPrefix() const { return m_prefix; }

    // The values of a list flag in command-line order (empty for an unknown name or a flag not given).
    const std::vector<std::string>& GetList(const char* name) const;
    // The value of a value flag, or null when it was not given.
    const std::string* GetValue(const char* name) const;
    // Whether a flag was given.
    bool IsSet(const char* name) const;
    // Whether the command line held no argument after the program's name.
    bool NoArguments() const { return m_noArguments; }

  private:
    struct Flag {
        std::string name;
        ArgKind kind;
        int word;
        bool seen;
        std::vector<std::string> values;
    };
    Flag* Find(const std::string& argument);
    const Flag* FindByName(const char* name) const;

    std::string m_prefix;
    std::string m_usage;
    std::string m_error;
    bool m_noArguments = true;
    std::vector<Flag> m_flags;
};

}  // namespace UTIK
}  // namespace QORV
