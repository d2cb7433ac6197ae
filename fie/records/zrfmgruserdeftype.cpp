#include "zrfmgruserdeftype.h"

#include <pvx26tools/zrqelf.h>
#include <xrformats/zrfmgr.h>
#include <zrcommon/zrctyparray.h>

#include <cstring>

#include "records/zrfinlineliteral.h"
#include "zrfcomponenttype.h"
#include "zrfinventory.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

namespace {

void EmptyIfOneBlank(char* name) {
    if (name[0] == ' ' && name[1] == '\0') name[0] = '\0';
}

}  // namespace

int ZRFUserDefTypeRecord::Write(const ZRFMgrUserDefTypeInfo& info, std::ostream& out) {
    out << "F!" << kVersion << "!" << static_cast<int>(REC_USER_DEFINED_TYPE) << "!";
    if (!ZREncodeQELF(out, info.userDefTypeName, ",")) return 0;
    if (!ZREncodeQELF(out, info.nativeTypeName, ",")) return 0;
    if (!ZREncodeQELF(out, info.validationRoutineName, "!")) return 0;
    return out.good() ? 1 : 0;
}

int ZRFUserDefTypeRecord::Parse(const char* name, char** cursor, int recordVersion,
                                ZRFMgrUserDefTypeInfo& info) {
    std::memset(&info, 0, sizeof info);
    info.guard = ZR_RECORD_GUARD;
    std::strncpy(info.userDefTypeName, name, sizeof info.userDefTypeName - 1);
    const bool triplets = recordVersion != 40;
    if (ZRFDecodeNameField(cursor, ",", triplets, info.nativeTypeName) != 0) return -4004;
    if (ZRFDecodeNameField(cursor, "!", triplets, info.validationRoutineName) != 0) return -4004;
    if (triplets) {
        char mapped[ZRFMGR_NAME_SIZE] = {};
        ZRFMapOldDataTypeName(info.nativeTypeName, mapped);
        std::memcpy(info.nativeTypeName, mapped, sizeof mapped);
        info.nativeTypeName[kZRFRecordNameMax] = '\0';
    }
    EmptyIfOneBlank(info.nativeTypeName);
    EmptyIfOneBlank(info.validationRoutineName);
    return 0;
}

int ZRFUserDefTypeRecord::ResolveNativeType(ZRFMgrDB* db, ZRFMgrUserDefTypeInfo& info) {
    short id = 0;
    if (db == nullptr || !ZRFResolveDataTypeName(db, info.nativeTypeName, &id)) return 0;
    char name[ZRFMGR_NAME_SIZE] = {};
    if (!db->GetDataTypeName(id, name, static_cast<int>(sizeof name))) return 0;
    std::memcpy(info.nativeTypeName, name, sizeof name);
    info.nativeTypeName[kZRFRecordNameMax] = '\0';
    return 1;
}

int ZRFUserDefTypeRecord::Compare(ZRFResultLog& log, const ZRFMgrUserDefTypeInfo& db,
                                  const ZRFMgrUserDefTypeInfo& file) {
    log.ClearDifferences();
    int differences = 0;
    if (log.CompareString("userDefTypeName", db.userDefTypeName, file.userDefTypeName) != 0) ++differences;
    if (log.CompareString("nativeTypeName", db.nativeTypeName, file.nativeTypeName) != 0) ++differences;
    if (log.CompareString("validationRoutineName", db.validationRoutineName, file.validationRoutineName) != 0)
        ++differences;
    return differences;
}

void ZRFUserDefTypeRecord::List(const ZRFMgrUserDefTypeInfo& info, std::ostream& out) {
    ZRFPrintHeading("User Defined Data Type", out, 0);
    ZRFPrintLabel(info.userDefTypeName, out, 0);
    ZRFPrintField("Native Type", info.nativeTypeName, out, 1);
    ZRFPrintField("Validation Routine Name", info.validationRoutineName, out, 1);
}
