#pragma once
// The tools library's own message set and where its errors are logged (internal).
#include <utik21/usermessage.h>

#include <cstdint>

// Registered on first use, so nothing depends on the order of static initialisation.
const QORV::UTIK::UserMessageSet& ZRToolsMessageSet();
// The error log's flag for the tools library's records.
inline constexpr uint32_t kZRToolsErrorFlag = 4;
