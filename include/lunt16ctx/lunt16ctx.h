#pragma once
// The plug-in context library.
#include <lunt16ctx/plugin.h>
#include <lunt16ctx/plugincontext.h>
#include <lunt16ctx/pluginparameter.h>
