#pragma once
// The rule removal run: options, connection, and the deletion of whole application groups or whole
// message types of groups in one transaction.
#include <xrrules/zrrapi.h>
#include <xrrules/zrrmgrset.h>
#include <xrrules/zrrmvdb.h>
#include <xrrules/zrrprops.h>

#include "toolconnect.h"

namespace qorv::tools {

// The rules usage text, line by line as the parser keeps it (without the last line end).
extern const char kRulepurgeUsage[];

// What the run calls outside itself: the connection, the rules manager's C interface, the store and
// the commit. main passes this one; tests pass one that answers otherwise.
class RulesManagerConnector : public Connector {
  public:
    // ZRRMgrOpen; null when no handle can be had.
    virtual ZRRMgrSet* openRulesManager(ZRSesDBBase* session);
    // ZRRMgrClose.
    virtual void closeRulesManager(ZRRMgrSet* handle);
    // CreateDB; freed with DeleteDB.
    virtual ZRRMVDb* createStore(ZRSesDBBase* session, ZRRProperties* properties);
    virtual long readApp(ZRRMgrSet* handle, const ZRRApp* key, ZRRAppData* data);
    virtual long readMsg(ZRRMgrSet* handle, const ZRRMsg* key, ZRRMsgData* data);
    virtual long deleteEntireApp(ZRRMgrSet* handle, const ZRRApp* key);
    virtual long deleteEntireMsg(ZRRMgrSet* handle, const ZRRMsg* key);
    // The session's commit.
    virtual int commit(ZRSesDBBase& session);
};

// The run after the common start and the title. Returns the exit status.
int RunRulepurge(int argc, char** argv, RulesManagerConnector& connector);

}  // namespace qorv::tools
