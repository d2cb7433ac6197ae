#pragma once
// Rulport's settings, selection list, option reading and command file.
#include <cstdint>
#include <string>
#include <vector>

#include <pvx26tools/zrlinklist.h>

namespace qorv::tools::rulport {

// Ends the run with the exit code; the message was printed already.
struct Exit {
    int code;
};

// Longest selection name (the key records' fields) and longest file name the engine keeps.
constexpr int kNameLimit = 120;
constexpr int kFileNameLimit = 119;
constexpr int kDefaultLineWidth = 80;

// One rules key of the selection; empty texts are not set.
struct SelectionItem {
    std::string group;
    std::string type;
    std::string rule;
    std::string subscription;
};

struct RulportOptions {
    std::string configFile;
    std::string entry = "zrrmie";
    std::string ieFile = "Rulport.exp";
    std::string errorFile = "Rulport.err";
    std::string errorSuffix = ".err";
    std::string commandFile = "Rulport.cmd";
    int mode = 0;  // 1 import, -1 export
    int verbosity = 3;
    int overwrite = 0;
    int reportConflicts = 0;
    std::string conflictFile = "RulportC.log";
    int protectedInput = 0;
    int removeWrite = 0;
    int writeTrace = 0;
    int inventory = 0;
    int guiList = 0;
    int addHeaderFile = 0;
    int skipDuplicates = 0;
    int interactive = 0;
    std::string headerFile;
    std::string inventoryFile = "RulportI.log";
    std::string headerText;
    std::string traceFile = "RulportT.log";
    std::string logFile = "Rulport.log";
    int importRequested = 0;
    int updateStatistics = 0;
    int transactionInterval = 1;
    int ignorePermissions = 0;
    int lineWidth = kDefaultLineWidth;
};

// The selection in the order given. Owns its items.
class Selection {
  public:
    Selection() = default;
    ~Selection();
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;
    void append(const SelectionItem& item);
    int count() const { return m_items.count(); }
    const SelectionItem& at(int index) const { return *static_cast<const SelectionItem*>(m_items.at(index)); }

  private:
    ZRLinkList m_items;
};

// Reads the options of the command line (argv[0] is the program), or of the command file it names,
// into `options` and `selection`. Prints what it refuses and throws Exit; the usage and -V too.
void ReadOptions(int argc, char** argv, RulportOptions& options, Selection& selection);

// The words of a command file; throws Exit after printing what failed.
std::vector<std::string> ReadCommandFile(const std::string& name);

// Prints the settings as the verbosity asks.
void EchoSettings(const RulportOptions& options, const Selection& selection);

}  // namespace qorv::tools::rulport
