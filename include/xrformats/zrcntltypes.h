#pragma once
// Short names of the control kinds.
#include "xrengine/zrcntltype.h"
#include "xrformats/xrformatsexport.h"

// "No Cntl", "Substitute", ... "DataType" for the kinds 0 to 8 and 10 to 13; null for any other value.
XRFORMATS_API const char* GetCntlShortName(ZRCntlType type);
