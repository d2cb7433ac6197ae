#pragma once
#include "zrcommon/zrexport.h"

// Symbols of libxrformats.so that clients and the other libraries may call.
#define XRFORMATS_API ZR_EXPORT
