#pragma once
// The infrastructure library: messages and catalogues, logs and captures, process start, counted
// objects, locks, encodings and locales, shared-library loading.
#include "utik21/i18n.h"
#include "utik21/logobject.h"
#include "utik21/processinit.h"
#include "utik21/rcobject.h"
#include "utik21/sharedlibrary.h"
#include "utik21/stringproxy.h"
#include "utik21/usermessage.h"
#include "utik21/utik21export.h"
#include "utik21/utik21types.h"
#include "utik21/win32rwlock.h"
