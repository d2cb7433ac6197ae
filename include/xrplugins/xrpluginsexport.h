#pragma once
#include "zrcommon/zrexport.h"

// Symbols of libxrplugins.so that clients may call.
#define XRPLUGINS_API ZR_EXPORT
