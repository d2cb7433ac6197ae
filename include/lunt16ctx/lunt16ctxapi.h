#pragma once
#include <zrcommon/zrexport.h>

// Marks what liblunt16ctx.so exports.
#define LUNT16CTX_API ZR_EXPORT
