#pragma once
// The literal's record: written as F!5.2.1!7!name,value,length!dataType!, read back by record
// version, compared with the database copy and listed.
#include <xrformats/zrfmgrtypes.h>

#include <ostream>

class ZRFResultLog;

struct ZRFLiteralRecord {
    static constexpr const char* kVersion = "5.2.1";
    // The whole logical record (header included) onto out; 1, or 0 when the stream refused a field.
    static int Write(const ZRFMgrLiteralInfo& info, std::ostream& out);
    // The fields after the header into info (cleared, guard word set, name from the header). Records
    // before 5.2 may hold the value as two hex digits a byte, else as text; they carry no data type,
    // which is 1 with dataTypeDefault ("-p"), else 0. 0, or -4004.
    static int Parse(const char* name, char** cursor, int recordVersion, bool dataTypeDefault,
                     ZRFMgrLiteralInfo& info);
    // Database copy against the file's, the bytes only when name, length and data type agree; 0 when
    // equal, else the number of differences (each appended to the log's differences text).
    static int Compare(ZRFResultLog& log, const ZRFMgrLiteralInfo& db, const ZRFMgrLiteralInfo& file);
    static void List(const ZRFMgrLiteralInfo& info, std::ostream& out);
};
