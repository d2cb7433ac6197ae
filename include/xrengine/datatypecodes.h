#pragma once
#include "xrengine/xrengineexport.h"

// The name of a data type code 0..31 ("DATA_TYPE_..."), "Unknown code" for any other value.
// The text is static.
XRENGINE_API const char* codeToString(int code);
