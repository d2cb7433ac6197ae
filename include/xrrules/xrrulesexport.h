#pragma once
#include "zrcommon/zrexport.h"

// Symbols of libxrrules.so that clients and the other libraries may call.
#define XRRULES_API ZR_EXPORT
