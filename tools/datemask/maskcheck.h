#pragma once
#include <cstddef>

namespace qorv::tools {

// Checks a custom date/time mask against the mask grammar: upper-case tokens (YY or YYYY, MN, MON,
// DD, JJJ, HH, MM, SS, AM or PM), each group at most once, with blanks and punctuation anywhere
// between them. Returns 0 when the mask passes (an empty one does), else the message index of the
// first error (3 to 9, 11 to 19). Reads exactly `length` bytes; the mask needs no terminator.
int CheckDateTimeMask(const char* mask, size_t length);

}  // namespace qorv::tools
