#pragma once
#include <cstdint>

namespace QORV {
namespace UTIK {

// The 16-bit index of a message text in a catalogue.
using UserMessageIndex = uint16_t;

// Success/failure result of the infrastructure library: 1 success, 0 failure.
enum e_SF : int32_t { SF_FAILURE = 0, SF_SUCCESS = 1 };

}  // namespace UTIK
}  // namespace QORV
