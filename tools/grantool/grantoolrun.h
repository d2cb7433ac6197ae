#pragma once
// Grantool's run after the common start: the menus, the listings and the owner changes.
#include <xrrules/zrrmgrset.h>
#include <zrcommon/zrrcomponenttypes.h>

#include <cstdint>
#include <iosfwd>
#include <span>

#include "toolconnect.h"

namespace qorv::tools {

// Opens what Grantool works on: the connection step, then the rules manager over the session. main
// passes this one; tests pass one that answers otherwise.
class RulesManagerConnector : public Connector {
  public:
    // A handle over the session (ZRRMgrOpen); null when none can be had.
    virtual ZRRMgrSet* openRulesManager(ZRSesDBBase* session);
    // Frees a handle of openRulesManager (ZRRMgrClose); null is ignored.
    virtual void closeRulesManager(ZRRMgrSet* handle);
};

// One kind of format component: its number in the formats menu, the code the rules manager hands over,
// its type name in the permission tables, its plural and the message shown before its owner change.
struct FormatKind {
    int32_t menu;
    ZRRComponentTypes code;
    const char* typeName;
    const char* plural;
    uint16_t prompt;
};

// The kinds in menu order.
std::span<const FormatKind> FormatKinds();

// Connects to the entry "rules", opens the rules manager and runs the menus, reading the answers from
// `in` and writing every prompt and result to `out`. Returns the exit status.
int RunGrantool(RulesManagerConnector& connector, std::istream& in, std::ostream& out);

}  // namespace qorv::tools
