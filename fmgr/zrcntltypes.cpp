// Control kinds: short names, their tables and the range checks of control settings.
#include "xrformats/zrcntltypes.h"

#include "fmgrinternal.h"

namespace {

// A null short name marks a number that stands for no kind, and kindInfo relies on that mark.
struct KindInfo {
    const char* shortName;
    const char* table;
};

// Indexed by kind 0 to 13; kind 9 is not used.
const KindInfo kKinds[] = {
    {"No Cntl", "ZRF_CNTL_DSCR"}, {"Substitute", "ZRF_SUBSTITUTE"}, {"PrePostFix", "ZRF_FIX"},
    {"Default", "ZRF_DEFAULT"},   {"Length", "ZRF_LGTH"},           {"SubString", "ZRF_SUBSTRING"},
    {"Case", "ZRF_CASE"},         {"UserExit", "ZRF_EXIT"},         {"MathExp", "ZRF_MATH_EXP"},
    {nullptr, nullptr},           {"Justify", "ZRF_JUSTIFY"},       {"Collection", "ZRF_CNTL_DSCR"},
    {"Trim", "ZRF_TRIM"},         {"DataType", "ZRF_DATATYPE"},
};

// The range test comes before the array is indexed, because the number may come straight from a
// caller's record: -1 and 14 give null, and so does the gap at 9.
const KindInfo* kindInfo(int32_t type) {
    if (type < 0 || type >= static_cast<int32_t>(sizeof(kKinds) / sizeof(kKinds[0]))) return nullptr;
    return kKinds[type].shortName != nullptr ? &kKinds[type] : nullptr;
}

}  // namespace

const char* GetCntlShortName(ZRCntlType type) {
    const KindInfo* info = kindInfo(type);
    return info != nullptr ? info->shortName : nullptr;
}

namespace zr::fmgr {

// A caller that builds SQL text from the table name must check the kind first, as
// GetDefaultCntlName does, since a refused kind gives null.
const char* defaultCntlTable(int32_t type) {
    const KindInfo* info = kindInfo(type);
    return info != nullptr ? info->table : nullptr;
}

bool isValidCntlType(int32_t type) { return kindInfo(type) != nullptr; }

bool isValidTypeCode(int16_t code) { return code >= 0 && code <= 30; }

// Mode 1 also admits 9, 10, 12 and 15, so field type 15 passes with mode 1 but not with mode 2,
// which the output masters pass.
bool isValidFieldType(int16_t fieldType, int mode) {
    switch (fieldType) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 11: case 13: case 14: case 16:
            return true;
        case 9: case 10: case 12: case 15:
            return mode == 1;
        default:
            return false;
    }
}

// Operation 8 passes with mode 1 and fails with mode 2.
bool isValidOperationType(int16_t operationType, int mode) {
    if (operationType >= 0 && operationType <= 4) return true;
    return mode == 1 && operationType >= 5 && operationType <= 13;
}

bool isValidTrim(int32_t trim) { return trim >= 1 && trim <= 3; }

bool isValidPlace(int32_t place) { return place == 1 || place == 2; }

}  // namespace zr::fmgr
