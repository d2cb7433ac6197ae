/*
 * Names negative error numbers that also choose a message: the API text table in zrrmerr.cpp is
 * read at -2600 - code, so -2656 gives entry 56, "No permission to read ...", and a changed number
 * changes its text.
 */
#pragma once
// Codes of the rules manager's permission, subscription, action and option operations.
#include <cstdint>

namespace zrr {

inline constexpr int32_t E_NO_READ_PERMISSION = -2656;
inline constexpr int32_t E_NO_UPDATE_PERMISSION = -2657;
inline constexpr int32_t E_PERMISSION_LIST = -2658;
inline constexpr int32_t E_NO_MORE_PERMISSIONS = -2659;
inline constexpr int32_t E_INVALID_COMPONENT_TYPE = -2686;
inline constexpr int32_t E_INVALID_COMPONENT = -2687;
inline constexpr int32_t E_INVALID_CHANGE_OWNER = -2688;
inline constexpr int32_t E_INVALID_COMPONENT_OWNER = -2689;
inline constexpr int32_t E_SUBS_LIST = -2690;
inline constexpr int32_t E_RULE_LIST = -2691;
inline constexpr int32_t E_PERMISSION_IMPORT = -2692;

}  // namespace zrr
