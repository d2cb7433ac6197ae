#pragma once
#include "zrcommon/zrexport.h"

// Symbols of libxrperms.so that clients and the other libraries may call.
#define XRPERMS_API ZR_EXPORT
