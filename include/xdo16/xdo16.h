#pragma once
// The data-object library: typed values, value filters, extended values and data trees.
#include "xdo16/xdo16api.h"
#include "xdo16/zrdodata.h"
#include "xdo16/zrdoobject.h"
