#pragma once
// Process configuration and the sessions.conf file.
#include "setra16/sessionsconf.h"
#include "setra16/setra16export.h"
#include "setra16/zrconfig.h"
