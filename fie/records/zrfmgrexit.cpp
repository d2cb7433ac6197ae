#include "zrfmgrexit.h"

#include <pvx26tools/zrqelf.h>
#include <zrcommon/zrctyparray.h>

#include <cstring>

#include "records/zrfinlineliteral.h"
#include "zrfcomponenttype.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

int ZRFExitRecord::Write(const ZRFMgrUserExitCntlInfo& info, std::ostream& out) {
    out << "F!" << kVersion << "!" << static_cast<int>(REC_USER_EXIT_CONTROL) << "!";
    if (!ZREncodeQELF(out, info.cntlName, ",")) return 0;
    if (!ZREncodeQELF(out, info.exitRoutine, "!")) return 0;
    return out.good() ? 1 : 0;
}

int ZRFExitRecord::Parse(const char* name, char** cursor, int recordVersion, ZRFMgrUserExitCntlInfo& info) {
    std::memset(&info, 0, sizeof info);
    info.guard = ZR_RECORD_GUARD;
    std::strncpy(info.cntlName, name, sizeof info.cntlName - 1);
    return ZRFDecodeNameField(cursor, "!", recordVersion != 40, info.exitRoutine);
}

int ZRFExitRecord::Compare(ZRFResultLog& log, const ZRFMgrUserExitCntlInfo& db,
                           const ZRFMgrUserExitCntlInfo& file) {
    log.ClearDifferences();
    int differences = 0;
    if (log.CompareString("cntlName", db.cntlName, file.cntlName) != 0) ++differences;
    if (log.CompareString("exitRoutine", db.exitRoutine, file.exitRoutine) != 0) ++differences;
    return differences;
}

void ZRFExitRecord::List(const ZRFMgrUserExitCntlInfo& info, std::ostream& out) {
    ZRFPrintHeading("User Exit Output Operation", out, 0);
    ZRFPrintLabel(info.cntlName, out, 0);
    ZRFPrintQuotedField("Routine Name", info.exitRoutine,
                        static_cast<int>(strnlen(info.exitRoutine, sizeof info.exitRoutine)), out, 1,
                        static_cast<int>(sizeof info.exitRoutine));
}
