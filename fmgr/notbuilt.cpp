// The operations of the families that are not built yet: each answers with -2604.
#include <fstream>

#include "xrformats/zrfmgr.h"

short ZRFMgrDB::RemoveFormat(const char*) { return notBuiltYet(); }
