#pragma once
// Library-internal hooks between the modules of utik21.
#include <cstdint>
#include <string>

#include "utik21/utik21types.h"
#include "zrcommon/perthread.h"

namespace QORV {
namespace UTIK {

// Makes `path` the process message log file (appended; a missing file is made by the first record);
// an empty path returns to standard error. On failure `reason` gets the system's text.
bool OpenProcessLogFile(const std::string& path, std::string* reason = nullptr);

class UserMessageLocale;
// The catalogue's text for (set, index) in the locale, else in the default locale; null when there
// is none. The text stays where it is, unchanged, to the end of the process. `settled` is true when
// the locale's own text was found (a fallback may later give way to a catalogue added for the locale).
const std::string* FindCatalogueText(const char* setTitle, UserMessageIndex index, const UserMessageLocale& locale,
                                     bool& settled);

}  // namespace UTIK
}  // namespace QORV
