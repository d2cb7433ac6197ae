/*
 * Maps the library's export marker onto the shared ZR_EXPORT macro.
 */
#pragma once
#include "zrcommon/zrexport.h"

#define UTIK21_API ZR_EXPORT
