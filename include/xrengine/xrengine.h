#pragma once
// Umbrella header of libxrengine.so.
#include "xrengine/datatypecodes.h"
#include "xrengine/hexconv.h"
#include "xrengine/namevaluepair.h"
#include "xrengine/xrengineexport.h"
#include "xrengine/zrexitlookup.h"
#include "xrengine/zrfunctionkeypaircollection.h"
