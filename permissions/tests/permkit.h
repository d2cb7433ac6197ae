#pragma once
// Small builders shared by the permission library's tests: key paths, right records and the audit
// records a call logged.
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "testing/capturedmessages.h"
#include "pvx26base/zrsesdbbase.h"
#include "xrperms/zrvdb.h"

namespace permkit {

struct Level {
    const char* kind;
    std::string key;
};
using Path = ZRctypArray<ZRComponentData>;

inline void setPath(Path& path, const std::vector<Level>& levels) {
    path.Clear();
    for (size_t i = 0; i < levels.size(); ++i) {
        ZRComponentData& d = path.At(static_cast<int>(i));
        std::memset(&d, 0, sizeof d);
        d.seqNum = static_cast<int32_t>(i + 1);
        std::strncpy(d.componentType, levels[i].kind, sizeof d.componentType - 1);
        std::strncpy(d.componentKey, levels[i].key.c_str(), sizeof d.componentKey - 1);
        d.guard = ZR_RECORD_GUARD;
    }
}

// The rule path of rule `rule` of message type "T" in group "G" on this node.
inline void setP4(Path& path, const std::string& rule = "R1") {
    setPath(path, {{"Rule", rule}, {"MessageType", "T"}, {"ApplicationGroup", "G"}, {"Node", "QORVDefinitions"}});
}

inline ZRPermissionData right(const char* name, const char* value = "", int32_t seqNum = 0) {
    ZRPermissionData p;
    std::memset(&p, 0, sizeof p);
    p.seqNum = seqNum;
    std::strncpy(p.attrName, name, sizeof p.attrName - 1);
    std::strncpy(p.attrValue, value, sizeof p.attrValue - 1);
    p.guard = ZR_RECORD_GUARD;
    return p;
}

// Audit records ("ZRPError", flag 512) among the captured ones.
inline int auditRecords(const qorv::testing::Messages& m) {
    int n = 0;
    for (const auto* r : m.Records()) n += r->GetLogName() == "ZRPError" && r->GetFlag() == 512;
    return n;
}
inline int errorRecords(const qorv::testing::Messages& m) {
    int n = 0;
    for (const auto* r : m.Records()) n += r->IsError();
    return n;
}

// "participant/attribute=value" of every right on a grant.
inline std::set<std::string> rights(ZRSesDBBase& session, int32_t grant) {
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    const int rows = st->execute(
        "SELECT P.PARTICIPANT_NAME, L.ATTR_NAME, L.ATTR_VAL FROM ZR_PERMISSION_LIST L, ZR_PARTICIPANT P "
        "WHERE L.PARTICIPANT_ID = P.PARTICIPANT_ID AND L.GRANT_ID = ?",
        {grant});
    std::set<std::string> out;
    for (int r = 0; r < rows; ++r) {
        out.insert(std::string(st->column(r, 0).view()) + "/" + std::string(st->column(r, 1).view()) + "=" +
                   std::string(st->column(r, 2).view()));
    }
    return out;
}

}  // namespace permkit
