/*
 * Marks DBSes for export by passing the shared ZR_EXPORT through.
 */
#pragma once
#include "zrcommon/zrexport.h"

#define PVX26PRIOR_API ZR_EXPORT
