/*
 * Marks setra16's public declarations, such as ZRConfig and g_nConfig, with ZR_EXPORT.
 */
#pragma once
#include "zrcommon/zrexport.h"

#define SETRA16_API ZR_EXPORT
