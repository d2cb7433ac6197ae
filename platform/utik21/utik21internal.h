#pragma once
// Library-internal hooks between the modules of utik21.
#include <string>

#include "zrcommon/perthread.h"

namespace QORV {
namespace UTIK {

// Makes `path` the process message log file (appended); an empty path returns to standard error.
bool OpenProcessLogFile(const std::string& path);

}  // namespace UTIK
}  // namespace QORV
