#pragma once
// The rules export/import run after the common start: options, files, connection, rules store, and the
// export, import, inventory or GUI-list run.
#include <string>
#include <vector>

#include <xrrules/zrrmvdb.h>
#include <xrrules/zrrprops.h>

#include "toolconnect.h"

class ZRRMIe;

namespace qorv::tools::rulport {

// What the run calls outside itself besides the connection: the rules store. main passes this one;
// tests pass one that answers otherwise.
class RulportConnector : public Connector {
  public:
    // CreateDB; freed with DeleteDB.
    virtual ZRRMVDb* createStore(ZRSesDBBase* session, ZRRProperties* properties);
};

// The run state the engine's callbacks share with the run.
struct RunState {
    int mode = 0;
    int verbosity = 3;
    int writeTrace = 0;
    // The index of the last failure message printed, 0 when none.
    int lastFailure = 0;
    // Progress letters were written since the last line end of the progress line.
    bool progressOpen = false;
    // Message-type and rule records the engine reported, whatever the display shows: an export item
    // that succeeds without them selected nothing.
    int typeRecords = 0;
    int ruleRecords = 0;
    // The log did not exist before the run's start made it.
    bool logMade = false;
    // The import in progress, whose file version the messages of its failed items depend on.
    const ZRRMIe* importing = nullptr;
    // Outputs this run creates: one it wrote nothing to is removed at the end.
    std::vector<std::string> newOutputs;
};
RunState& State();

// The engine's progress callback: one character per record code, as the verbosity asks.
void Progress(int recordCode);
// The engine's error callback: messages 60 and the item's message, the mode set to 0 and the failure
// recorded; 1, so that the import goes on.
int OnError(int recordCode);

// Runs from the banner on. Returns the exit status.
int RunRulport(int argc, char** argv, char** envp, RulportConnector& connector);

}  // namespace qorv::tools::rulport
