#pragma once
// Umbrella header of libxrengine.so.
#include "xrengine/abstractmsginterface.h"
#include "xrengine/datatypecodes.h"
#include "xrengine/formatter.h"
#include "xrengine/hexconv.h"
#include "xrengine/msghandles.h"
#include "xrengine/namevaluepair.h"
#include "xrengine/xrengineexport.h"
#include "xrengine/zrdebugtypes.h"
#include "xrengine/zrexitlookup.h"
#include "xrengine/zrfunctionkeypaircollection.h"
#include "xrengine/zrparsedfields.h"
#include "xrengine/zruserfunction.h"
