#pragma once
// The rules manager's property record. Allocated and zeroed by the rules manager, read by the store;
// it is only ever passed by pointer within one process, so it keeps its natural alignment.
#include <cstdint>

struct ZRRProperties {
    uint8_t ValRefomatOpts;  // 0 or 1
    int32_t IgnorePermissions;
    int32_t BatchMode;
    int32_t ExportLineWidth;
    int32_t Verbosity;
};
