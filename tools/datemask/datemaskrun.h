#pragma once
#include "fmgrconnector.h"

namespace qorv::tools {

// The date/time mask run after the common start: connects through `connector` to the entry
// "add_date_fmt", checks the one argument against the mask grammar and stores it. Returns the exit
// status.
int RunDatemask(int argc, char** argv, FormatterManagerConnector& connector);

}  // namespace qorv::tools
