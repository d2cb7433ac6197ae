#pragma once
#include "zrcommon/zrexport.h"

// Symbols of libxrengine.so that clients and the other libraries may call.
#define XRENGINE_API ZR_EXPORT
