/*
 * Marks the library's public classes and functions for export through ZR_EXPORT.
 */
#pragma once
#include "zrcommon/zrexport.h"

#define PVX26BASE_API ZR_EXPORT
