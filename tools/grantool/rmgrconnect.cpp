// The rules manager through its C interface, as the program opens it.
#include <xrrules/zrrmgrapi.h>

#include "grantoolrun.h"

namespace qorv::tools {

ZRRMgrSet* RulesManagerConnector::openRulesManager(ZRSesDBBase* session) {
    return ZRRMgrOpen(session);
}

void RulesManagerConnector::closeRulesManager(ZRRMgrSet* handle) {
    ZRRMgrClose(handle);
}

}  // namespace qorv::tools
