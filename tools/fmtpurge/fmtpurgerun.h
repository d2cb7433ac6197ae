#pragma once
#include "fmgrconnector.h"

namespace qorv::tools {

// The format removal run after the common start: connects through `connector` to the entry "zrfmgr",
// removes the formats the command line names and prints the result of each. Returns the exit status.
int RunFmtpurge(int argc, char** argv, FormatterManagerConnector& connector);

}  // namespace qorv::tools
