// What the permission library does after a change of its own was taken back.
#include "pvx26base/zrsesdbbase.h"
#include "xrperms/zrpermissionmgr.h"
#include "zrpinternal.h"

namespace zr::perm {

void forgetTakenBack(ZRSesDBBase* session) {
    // Ids the rows taken back gave must not outlive them in the caches.
    if (session != nullptr) ZRPermClearCaches(session);
}

}  // namespace zr::perm
