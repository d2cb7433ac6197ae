// Linked into every test program. The catalogues, schema files and fixtures are found through
// QORV_ROOT, which ctest sets to the source tree; a program started by hand gets that tree as well
// unless QORV_ROOT names another.
#include <stdlib.h>

namespace {

const int g_sourceRoot = setenv("QORV_ROOT", QORV_SOURCE_ROOT, 0);

}  // namespace
