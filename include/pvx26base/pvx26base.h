#pragma once
// Database sessions, statements and rows on SQLite and PostgreSQL.
#include "pvx26base/pvx26baseexport.h"
#include "pvx26base/zrcounter.h"
#include "pvx26base/zrdbopen.h"
#include "pvx26base/zrdialect.h"
#include "pvx26base/zrktexception.h"
#include "pvx26base/zrrefused.h"
#include "pvx26base/zrsesdbbase.h"
#include "pvx26base/zrsqlobj.h"
#include "pvx26base/zrstatementfault.h"
