#include "zrfmgrliteral.h"

#include <pvx26tools/zrqelf.h>
#include <zrcommon/zrctyparray.h>

#include <cstring>

#include "records/zrfinlineliteral.h"
#include "zrfcomponenttype.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

int ZRFLiteralRecord::Write(const ZRFMgrLiteralInfo& info, std::ostream& out) {
    out << "F!" << kVersion << "!" << static_cast<int>(REC_LITERAL) << "!";
    if (!ZREncodeQELF(out, info.literalName, ",")) return 0;
    if (!ZRFEncodeInlineValue(out, info.literalValue, info.literalLength, ",")) return 0;
    out << info.literalLength << "!" << info.dataType << "!";
    return out.good() ? 1 : 0;
}

int ZRFLiteralRecord::Parse(const char* name, char** cursor, int recordVersion, bool dataTypeDefault,
                            ZRFMgrLiteralInfo& info) {
    std::memset(&info, 0, sizeof info);
    info.guard = ZR_RECORD_GUARD;
    std::strncpy(info.literalName, name, sizeof info.literalName - 1);

    int count = 0;
    if (ZRDecodeQELF(cursor, ",", info.literalValue, kZRFRecordValueMax, &count, recordVersion < 520) ==
        nullptr) {
        // Neither escaped bytes nor (old files) hex digits: the characters themselves.
        const char* text = ZRDecodeQELF(cursor, ",");
        if (text == nullptr) return -4004;
        const size_t length = std::strlen(text);
        if (length > static_cast<size_t>(kZRFRecordValueMax)) return -4004;
        std::memset(info.literalValue, 0, sizeof info.literalValue);
        std::memcpy(info.literalValue, text, length);
        count = static_cast<int>(length);
    }
    int stated = 0;
    if (ZRFDecodeNumberField(cursor, "!", stated) != 0) return -4004;
    if (stated < 0 || stated > kZRFRecordValueMax || stated > count) return -4004;
    info.literalLength = static_cast<uint16_t>(stated);
    if (recordVersion >= 520) {
        int dataType = 0;
        if (ZRFDecodeNumberField(cursor, "!", dataType) != 0) return -4004;
        info.dataType = static_cast<uint16_t>(dataType);
    } else {
        info.dataType = dataTypeDefault ? 1 : 0;
    }
    return 0;
}

int ZRFLiteralRecord::Compare(ZRFResultLog& log, const ZRFMgrLiteralInfo& db, const ZRFMgrLiteralInfo& file) {
    log.ClearDifferences();
    int differences = 0;
    if (log.CompareString("literalName", db.literalName, file.literalName) != 0) ++differences;
    if (log.CompareInt("literalLength", int(db.literalLength), int(file.literalLength)) != 0) ++differences;
    if (log.CompareInt("dataTypeId", int(db.dataType), int(file.dataType)) != 0) ++differences;
    if (differences == 0) {
        const int length = db.literalLength > kZRFRecordValueMax ? kZRFRecordValueMax : db.literalLength;
        if (log.CompareBytes("literalValue", db.literalValue, file.literalValue, length) != 0) ++differences;
    }
    return differences;
}

void ZRFLiteralRecord::List(const ZRFMgrLiteralInfo& info, std::ostream& out) {
    ZRFPrintHeading("Literal", out, 0);
    ZRFPrintLabel(info.literalName, out, 0);
    ZRFPrintIntField("Length", info.literalLength, out, 1);
    ZRFPrintQuotedField("Value", info.literalValue, info.literalLength, out, 1, kZRFRecordValueMax);
    ZRFPrintIntField("DataTypeID", info.dataType, out, 1);
}
