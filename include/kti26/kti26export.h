/*
 * Marks the transport context's public classes with the common ZR_EXPORT macro.
 */
#pragma once
#include "zrcommon/zrexport.h"

#define KTI26_API ZR_EXPORT
