#pragma once
// Definitions made through the formatter manager for a given user's session, so that each component
// has its grant: the databases the Fmtport tests export from. Header-only: only programs that link
// the formatter manager include it.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <xrformats/zrfmgr.h>
#include <zrcommon/zrctyparray.h>

namespace qorv::testing {

// Fields (name, description) in the order given; true when every one was made.
inline bool makeFields(ZRSesDBBase& session, const std::vector<std::pair<std::string, std::string>>& fields) {
    ZRFMgrDB fmgr(&session, 1);
    for (const auto& [name, description] : fields) {
        ZRFMgrFieldInfo info;
        std::memset(&info, 0, sizeof info);
        std::strncpy(info.fieldName, name.c_str(), sizeof info.fieldName - 1);
        std::strncpy(info.fieldComment, description.c_str(), sizeof info.fieldComment - 1);
        info.guard = ZR_RECORD_GUARD;
        if (fmgr.CreateField(&info) != 1) return false;
    }
    return true;
}

// FLD of the Fmtport tests: "NOTE" with a two-line description, "EMPTY" without one, "CUST_ID".
inline bool makeFld(ZRSesDBBase& session) {
    return makeFields(session, {{"NOTE", "a\r\nb"}, {"EMPTY", ""}, {"CUST_ID", "Customer id"}});
}

}  // namespace qorv::testing
