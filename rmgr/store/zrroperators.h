#pragma once
// The store's fixed operator data: the type group of every operator id.
#include <cstdint>

namespace zrr {

inline constexpr int32_t kOperatorCount = 136;

// Type groups the operand texts distinguish.
inline constexpr int32_t kTypeString = 3;
inline constexpr int32_t kTypeF2FString = 5;
inline constexpr int32_t kTypeCSString = 9;
inline constexpr int32_t kTypeF2FCSString = 10;

// The type group of an operator id (1 to 22); 0 for an id without an operator and outside 0 to 135.
int32_t OperatorTypeGroup(int32_t operId);

}  // namespace zrr
