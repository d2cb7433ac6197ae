#pragma once
#include <zrcommon/zrexport.h>

// Marks what libpvx26tools.so exports.
#define PVX26TOOLS_API ZR_EXPORT
