#pragma once
// Message indices of the plug-in manager (set "VELDRA Plugin API message set").
#include "utik21/utik21types.h"

namespace zr::plugins {

using Index = QORV::UTIK::UserMessageIndex;

constexpr Index kSqlFailed = 1;               // the statement text
constexpr Index kPluginExists = 2;            // the name
constexpr Index kPluginIdQueryFailed = 3;     // the statement text
constexpr Index kPluginToUpdateMissing = 4;   // the name
constexpr Index kPluginPositionOutOfRange = 5;
constexpr Index kPluginToRemoveMissing = 6;
constexpr Index kNoPluginNames = 7;
constexpr Index kTooFewPlugins = 8;
constexpr Index kNoSharedLibName = 9;
constexpr Index kNoFactoryName = 10;
constexpr Index kNoTypeDescription = 11;
constexpr Index kNoTypeVersion = 12;
constexpr Index kNoInstanceAppGroup = 13;
constexpr Index kNoInstanceAppSubgroup = 14;
constexpr Index kTemplateToRemoveMissing = 15;
constexpr Index kNoParent = 16;
constexpr Index kNoPluginType = 17;
constexpr Index kInstanceExists = 18;
constexpr Index kInstanceToUpdateMissing = 19;
constexpr Index kInstanceNameTaken = 20;
constexpr Index kInstancePositionOutOfRange = 21;
constexpr Index kInstanceToRemoveMissing = 22;
constexpr Index kNoInstanceName = 24;
constexpr Index kNoPluginDescription = 26;
constexpr Index kNoPluginVersion = 27;
constexpr Index kNoPluginAppGroup = 28;
constexpr Index kNoPluginAppSubgroup = 29;
constexpr Index kBadInstanceId = 30;
constexpr Index kParameterExists = 31;
constexpr Index kNoTemplate = 32;
constexpr Index kNoInstanceLink = 33;
constexpr Index kParameterPositionOutOfRange = 34;
constexpr Index kNoParameterRow = 35;
constexpr Index kValueParameterNotServed = 36;
constexpr Index kInstancePluginNotServed = 37;
constexpr Index kInstanceNotServed = 38;
constexpr Index kInstancePluginMediumNotServed = 39;
constexpr Index kInstanceMediumNotServed = 40;
constexpr Index kInstancesNotServed = 41;
constexpr Index kParameterPluginNotServed = 42;
constexpr Index kParameterNotServed = 43;
constexpr Index kParameterPluginMediumNotServed = 44;
constexpr Index kParameterMediumNotServed = 45;
constexpr Index kValueTooLong = 53;           // the column's or structure field's name           // the column's name
constexpr Index kNameNotBare = 54;            // the column's name
constexpr Index kCallOutOfMemory = 55;        // the C function's name
constexpr Index kCallFailed = 56;             // "<C function>: <the failure's text>"

// The C interfaces: look-ups by name (the name searched) and the checks of plain structures.
constexpr Index kNoPluginNamed = 4;
constexpr Index kNoInstanceNamed = 23;
constexpr Index kNoInstanceFieldNamed = 19;
constexpr Index kNoTemplateNamed = 46;
constexpr Index kNoParameterNamed = 47;
constexpr Index kNoSessionProvider = 48;
constexpr Index kProviderWithoutSession = 49;
constexpr Index kBadPluginStruct = 50;
constexpr Index kBadInstanceStruct = 51;
constexpr Index kBadParameterStruct = 52;

}  // namespace zr::plugins
