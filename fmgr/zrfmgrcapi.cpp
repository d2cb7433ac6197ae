// The C interface: opening, closing and the session user.
#include "xrformats/zrfmgrcapi.h"

#include <new>

namespace {

// The session behind a DbmsSession that answers its usable check, else null.
ZRSesDBBase* usableSession(DbmsSession* session) {
    if (session == nullptr || session->isUsable() == 0) return nullptr;
    return session->getSessionInterface();
}

}  // namespace

ZRFMgrDB* ZR_STDCALL ZRFMgrOpen(ZRSesDBBase* session) {
    if (session == nullptr) return nullptr;
    try {
        return new ZRFMgrDB(session, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ZRFMgrDB* ZR_STDCALL ZRFMgrInit(DbmsSession* session) {
    return ZRFMgrOpen(usableSession(session));
}

short ZR_STDCALL ZRFMgrSetUserID(DbmsSession* session, const char* user) {
    ZRSesDBBase* s = usableSession(session);
    if (s == nullptr || user == nullptr || *user == '\0') return 0;
    s->setProperty(ZR_SES_USER_ID, user);
    return 1;
}

void ZR_STDCALL ZRFMgrClose(ZRFMgrDB* handle) {
    delete handle;
}
