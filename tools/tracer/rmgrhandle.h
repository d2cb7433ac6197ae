/*
 * Wraps creating, deleting and reading an expression through a heap-allocated rules manager, where
 * opening gives null if the allocation fails and closing null does nothing.
 */
#pragma once
// The rules-manager handle of one trace.
#include <new>

#include <xrrules/zrrmgrset.h>

namespace qorv::tools {

inline ZRRMgrSet* OpenRulesManager(ZRSesDBBase* session) { return new (std::nothrow) ZRRMgrSet(session); }
inline void CloseRulesManager(ZRRMgrSet* manager) { delete manager; }
inline long ReadRulesExpression(ZRRMgrSet* manager, const ZRRExp* key, ZRRExpData* data) {
    return manager->ZRRMgrReadExpression(key, data);
}

}  // namespace qorv::tools
