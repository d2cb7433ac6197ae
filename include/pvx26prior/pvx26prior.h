#pragma once
// The session wrapper of user-exit routines.
#include "pvx26prior/dbses.h"
#include "pvx26prior/pvx26priorexport.h"
