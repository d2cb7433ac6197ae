#pragma once
// Records of plug-in definitions and format groups, as the formatter manager reads and writes them.
// Byte-packed; text fields hold a terminating zero.
#include <cstdint>

#pragma pack(push, 1)

struct ZRFMgrPluginParameterEntry {
    char parameterName[121];
    char parameterDataValue[65];  // templates: "NULL"
    int32_t parameterSeqNum;
    int32_t parameterDataLength;
    int32_t parameterDataType;
    int32_t parameterInstanceId;  // templates: 0
    int32_t parameterTypeId;
    uint32_t endOfList;  // non-zero: no entry in this slot or after it
};

struct ZRFMgrPluginInstanceEntry {
    char instanceName[121];
    int32_t instanceId;
    char instanceDataValue[65];  // "NULL" when read
    int32_t instanceSeqNum;
    int32_t instanceDataLength;
    int32_t instanceDataType;
    int32_t instanceTypeId;
    ZRFMgrPluginParameterEntry parameters[5];
    uint32_t endOfList;  // non-zero: no instance in this slot or after it
};

// One plug-in with its first five instances (each with its first five parameter rows) and its first
// five parameter templates.
struct ZRFMgrPluginInfo {
    int32_t pluginId;  // receives the new type id from CreatePlugin
    char pluginName[121];
    char pluginDescription[255];
    char pluginLibraryName[33];
    char pluginFactoryName[33];
    int32_t pluginVersion;
    int32_t pluginAppId;
    int32_t pluginSubAppId;
    int32_t pluginTypeId;
    ZRFMgrPluginInstanceEntry instances[5];
    ZRFMgrPluginParameterEntry parameterTemplates[5];
    uint32_t guard;  // neither checked nor set by the plug-in operations
};

// One plug-in meta-data row to create (an instance or a parameter).
struct ZRFMgrPluginMetaDataInfo {
    int32_t typeId;
    int32_t instanceId;
    int32_t seqNum;
    char dataName[121];
    int32_t dataLen;
    int32_t dataType;
    char dataValue[65];  // the column holds 64 characters
};

// A format group, or one of its member formats.
struct ZRFMgrFormatGroupInfo {
    char groupName[121];
    char formatName[121];
    uint32_t guard;  // neither checked nor set by the group operations
};

#pragma pack(pop)
