#pragma once
// Transport context: database sessions by configuration entry name.
#include "kti26/kti26export.h"
#include "kti26/zrktcontext.h"
#include "pvx26base/zrktexception.h"
