#pragma once
// Maps, field mappings and map links: records passed to and filled by the manager.
#include <cstdint>

#pragma pack(push, 1)

// One map (the first three fields), or one field mapping of a map (all fields).
struct ZRFMgrMapInfo {
    char mapName[121];
    int32_t mapVersion;        // below 1: the latest version where the operation allows it
    char mapDescription[256];  // at most 254 characters are stored
    char outFieldName[121];
    char inFieldName[121];  // "" or "NONE": no input field
    int16_t accessMode;     // -1 or 0 to 9
    int16_t subscript;
    char childCntlName[121];  // operation control; "" or "NONE": none
    int32_t childCntlType;
    char controlName[121];  // output master; "" or "NONE": none
    uint32_t guard;
};

// One link of a child map version to a parent map.
struct ZRFMgrMapLink {
    char childMapName[121];
    int32_t childMapVersion;
    char parentMapName[121];
    int32_t parentMapVersion;  // 0 or below: the latest version of the parent
    int32_t linkLevel;         // 0 in the list of all links, else the depth below the named map
    uint32_t guard;
};

#pragma pack(pop)

// The ids one ZRFMgrMapInfo resolves to. Names are bound as values, so the working copies hold the
// record's names as they are.
struct MapIdInfo {
    char mapName[121];
    char outFieldName[121];
    char inFieldName[121];
    char childCntlName[121];
    char controlName[121];
    uint32_t mapId;
    uint32_t outFieldId;
    uint32_t inFieldId;
    int32_t childCntlId;  // -1: no name given; 0: "NONE" or not found
    int32_t controlId;
    uint32_t mapVersion;
};
