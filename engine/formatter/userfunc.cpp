// The client's validation routines for fields of user types.
#include "xrengine/zruserfunction.h"

ZRUserFunction::~ZRUserFunction() = default;
