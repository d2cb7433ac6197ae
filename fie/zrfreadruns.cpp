// The runs that read an export file: import, list, check and summary. Each record goes to the handler
// of its record type; every kind adds its row to the tables below.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <pvx26base/zrrefused.h>
#include <pvx26base/zrsesdbbase.h>
#include <pvx26tools/zrqelffault.h>
#include <xrformats/zrfmgr.h>
#include <xrperms/zrpermissionmgr.h>

#include "records/zrfmgrcollection.h"
#include "records/zrfmgrdefault.h"
#include "records/zrfmgrdelimiter.h"
#include "records/zrfmgrexit.h"
#include "records/zrfmgrfield.h"
#include "records/zrfmgrfix.h"
#include "records/zrfmgrformatgroup.h"
#include "records/zrfmgrformat.h"
#include "records/zrfmgrinputcontrol.h"
#include "records/zrfmgrlength.h"
#include "records/zrfinlineliteral.h"
#include "records/zrfmgrliteral.h"
#include "records/zrfmgrmap.h"
#include "records/zrfmgrmaplinks.h"
#include "records/zrfmgrmath.h"
#include "records/zrfmgroutmstr.h"
#include "records/zrfmgroutputcontrol.h"
#include "records/zrfmgrplugin.h"
#include "records/zrfmgrsubstitute.h"
#include "records/zrfmgrsubstring.h"
#include "records/zrfmgrtrim.h"
#include "records/zrfmgruserdeftype.h"
#include "records/zrfrecordframe.h"
#include "zrfexportfile.h"
#include "zrfmessages.h"
#include "zrfmgrie.h"
#include "zrfmgrperm.h"
#include "zrfresultlog.h"

namespace {

constexpr const char* kSource = "zrfreadruns";
constexpr uint32_t kMsgImportBegun = 3000;
constexpr int32_t kUnknownType = -4010;
constexpr int32_t kNotAnExport = -4011;
constexpr int32_t kInvalidHandler = -4500;
constexpr int32_t kCannotCreate = -4230;
// A map's stored links that the importing user may not change, and that cannot be read.
constexpr int32_t kLinksNotChanged = -4282;
constexpr int32_t kLinksUnread = -4291;
constexpr uint32_t kMsgNoUpdateRightOnMap = 1811;
constexpr uint32_t kMsgStoredLinksStay = 1812;
constexpr uint32_t kMsgLinkedMap = 1813;

// The codes that end an import, list or check at once: damage to the file (a damaged record, a record
// of no known kind, marker or version) or to the run itself.
bool IsFatal(int32_t code) {
    switch (code) {
        case -4003: case -4004: case -4005: case -4010: case -4011:
        case -4012: case -4013: case -4223: case -4232:
            return true;
        default:
            return false;
    }
}

// The kinds a failed record of is remembered and named on the console.
bool ReportsFailure(int type) {
    return type >= REC_FORMAT && type <= REC_PLUGIN && type != REC_MAP_LINK && type != REC_PERMISSION;
}

// Whether a record ends with the "!" that closes every record (a carriage return after it is the line
// end of a file written with two-byte line ends).
bool RecordClosed(const char* record) {
    size_t length = std::strlen(record);
    if (length > 0 && record[length - 1] == '\r') --length;
    return length > 0 && record[length - 1] == '!';
}

// While a record is handled, its damage is reported with where it is; the report is withdrawn with
// the record.
class DamageReport {
  public:
    explicit DamageReport(ZRFMgrIe& ie) : m_ie(ie) {}
    ~DamageReport() { Withdraw(); }
    DamageReport(const DamageReport&) = delete;
    DamageReport& operator=(const DamageReport&) = delete;
    void Withdraw() {
        if (m_ie.GetResultLog() != nullptr) m_ie.GetResultLog()->SetDamageDetail(nullptr);
        m_ie.m_recordCopy = nullptr;
    }

  private:
    ZRFMgrIe& m_ie;
};

// The token a position of the record stands in, the marker "F" being token 1: texts never hold a
// plain "!" or ",".
int32_t TokenAt(const char* record, const char* at) {
    int32_t token = 1;
    for (const char* p = record; p < at; ++p)
        if (*p == '!' || *p == ',') ++token;
    return token;
}

void UnknownType(ZRFResultLog* log, int line) {
    ZRFLog(kUnknownType, ZRFStatusIndex(kUnknownType), kSource, line);
    log->SetStatus(kUnknownType, 0);
    log->LogResult(0, "", nullptr);
}

// The kinds that only some record versions hold: the versions, and how they are named.
struct KindVersions {
    int type;
    std::vector<int> versions;
    const char* named;
};
const KindVersions kKindVersions[] = {
    {REC_DELIMITER, {31, 32}, "3.1 or 3.2"},
    {REC_OUTPUT_CONTROL, {31, 32, 40}, "3.1, 3.2 or 4.0"},
};

// A record whose kind cannot be read in a file of this version (or whose handler cannot work) stops
// the run, and says so. A kind its version holds no record of is a damaged record, named with its
// line; true then.
bool InvalidHandler(ZRFResultLog* log, const ZRFInventoryItem& item, int recordVersion, long recordLine, int line) {
    const char* version = ZRFRecordVersionText(recordVersion);
    for (const KindVersions& kind : kKindVersions) {
        if (kind.type != item.type || version == nullptr ||
            std::find(kind.versions.begin(), kind.versions.end(), recordVersion) != kind.versions.end())
            continue;
        char name[121];
        ZRFTypeName(item.type, name, static_cast<int>(sizeof name) - 1);
        name[sizeof name - 1] = '\0';
        const std::string detail =
            ZRFMessageText(ZRF_MSG_KIND_NOT_OF_VERSION, static_cast<int32_t>(recordLine), version, name, kind.named);
        ZRFLog(ZRF_READ_FAILED, ZRFStatusIndex(ZRF_READ_FAILED), kSource, line);
        log->SetStatus(ZRF_READ_FAILED, 0);
        log->LogResult(item.type, item.name, nullptr, detail.c_str());
        return true;
    }
    ZRFLog(kInvalidHandler, ZRFStatusIndex(kInvalidHandler), kSource, line);
    log->SetStatus(kInvalidHandler, 0);
    log->LogResult(item.type, item.name, nullptr);
    return false;
}

// Whether the permission record at the cursor (its component's type next) is a map's.
bool PermissionOfMap(char* cursor) {
    int type = 0;
    return ZRFDecodeNumberField(&cursor, "!", type) == 0 && type == REC_MAP;
}

// A map's permission record waits for the records after it: the map's link records need the
// importer's update right on the map, which the record may hand to another user. It is read here, so a
// damaged one stops the run where it stands; the rest of the record is kept to be imported when the
// import ends. 1 held (or, with no memory left to hold it, imported now), 0 failed.
int HoldPermission(ZRFMgrIe& ie, ZRFMgrPerm& perm, const ZRFInventoryItem& header, char** cursor) {
    const std::string rest = *cursor;
    if (perm.Read(header, cursor) != 1) return 0;
    try {
        ie.m_heldPermissions.push_back({header, rest, ie.m_lineBuffer});
        return 1;
    } catch (const std::bad_alloc&) {
    }
    std::vector<char> text(rest.begin(), rest.end());
    text.push_back('\0');
    char* at = text.data();
    ZRFMgrPerm now(ie.GetSession(), ie.GetFormatterManager(), &ie.m_inventory, ie.GetResultLog());
    return now.Import(header, &at);
}

// The held permission records of an import, imported when it ends (at the end of the input or where it
// stops: what was read before stays whole) in the order read, each as a record of its own: its
// transaction (a savepoint with -T), its failure copied to the error file and failing the run. A run in
// one transaction that stopped is rolled back, and a database that refused a write refuses these too:
// they are then dropped. The run stopped when its status names a failure (a record's status is reset
// before the next is read, so the end of the input leaves 0).
class HeldPermissions {
  public:
    HeldPermissions(ZRFMgrIe& ie, ZRFCapture& capture) : m_ie(ie), m_capture(capture) {
        m_ie.m_heldPermissions.clear();
    }
    ~HeldPermissions() {
        std::vector<ZRFMgrIe::HeldPermission> held;
        held.swap(m_ie.m_heldPermissions);
        ZRFResultLog* log = m_ie.GetResultLog();
        if (held.empty() || log == nullptr) return;
        const bool stopped = log->GetStatus() != 0;
        if (m_ie.m_writesRefused || (stopped && m_ie.m_singleTransaction == 1)) return;
        try {
            ImportAll(held, *log);
        } catch (...) {
            m_ie.m_importItemFailed = true;
        }
    }
    HeldPermissions(const HeldPermissions&) = delete;
    HeldPermissions& operator=(const HeldPermissions&) = delete;

  private:
    void ImportAll(std::vector<ZRFMgrIe::HeldPermission>& held, ZRFResultLog& log) {
        log.SetDamageDetail(nullptr);
        m_capture.Flush();
        for (ZRFMgrIe::HeldPermission& h : held) {
            log.ResetStatus();
            const bool ownLevel = m_ie.m_singleTransaction == 1;
            int result = 0;
            ZRFUnitRefusals unit(m_ie.GetSession(), &log);
            if (!ownLevel || ZRFBeginTransaction(m_ie.GetSession()) == 1) {
                std::vector<char> text(h.rest.begin(), h.rest.end());
                text.push_back('\0');
                char* cursor = text.data();
                ZRFMgrPerm perm(m_ie.GetSession(), m_ie.GetFormatterManager(), &m_ie.m_inventory, &log);
                result = perm.IsValid() ? perm.Import(h.header, &cursor) : 0;
                if (unit.Failed(h.header.type, h.header.name, kSource, __LINE__)) result = 0;
                if (ownLevel) {
                    if (result == 1) {
                        if (ZRFCommitTransaction(m_ie.GetSession()) != 1) result = 0;
                    } else {
                        ZRFRollbackTransaction(m_ie.GetSession());
                    }
                }
            }
            int32_t code = 0;
            const bool logged = m_capture.LastToolError(&code) && code != 0;
            if (result != 1) m_ie.m_importItemFailed = true;
            if (logged || result != 1) {
                m_ie.ErrorStream() << h.record << '\n';
                m_ie.ErrorStream().flush();
            }
            m_capture.Flush();
        }
    }

    ZRFMgrIe& m_ie;
    ZRFCapture& m_capture;
};

// The handlers of the list and check runs, by record type. A kind without a row is unknown.
enum class Reading { List, Check };

// One record through a handler of its kind: 1 handled, 0 an invalid handler.
template <class Handler>
int ListOrCheckWith(ZRFMgrIe& ie, Reading mode, const ZRFInventoryItem& item, char** cursor) {
    Handler handler(ie.GetSession(), ie.GetFormatterManager(), &ie.m_inventory, ie.GetResultLog(), ie.m_recordVersion);
    if (!handler.IsValid()) return 0;
    if (mode == Reading::List)
        handler.List(item.name, cursor);
    else
        handler.Check(item.name, cursor);
    return 1;
}

// The handler's result; -1 for an invalid handler.
template <class Handler>
int ImportWith(ZRFMgrIe& ie, const ZRFInventoryItem& item, char** cursor) {
    Handler handler(ie.GetSession(), ie.GetFormatterManager(), &ie.m_inventory, ie.GetResultLog(), ie.m_recordVersion);
    if (!handler.IsValid()) return -1;
    return handler.Import(item.name, cursor);
}

// 1 handled (whatever the handler's result), 0 an invalid handler; -1 a type without a row; -2 an
// encoding record that cannot be applied.
int ListOrCheckRecord(ZRFMgrIe& ie, Reading mode, const ZRFInventoryItem& item, char** cursor) {
    ZRSesDBBase* session = ie.GetSession();
    ZRFMgrDB* fmgr = ie.GetFormatterManager();
    ZRFResultLog* log = ie.GetResultLog();
    switch (item.type) {
        case REC_FIELD:
            return ListOrCheckWith<ZRFMgrField>(ie, mode, item, cursor);
        case REC_LITERAL:
            return ListOrCheckWith<ZRFMgrLiteral>(ie, mode, item, cursor);
        case REC_USER_DEFINED_TYPE:
            return ListOrCheckWith<ZRFMgrUserDefType>(ie, mode, item, cursor);
        case REC_DEFAULT_CONTROL:
            return ListOrCheckWith<ZRFMgrDefault>(ie, mode, item, cursor);
        case REC_USER_EXIT_CONTROL:
            return ListOrCheckWith<ZRFMgrExit>(ie, mode, item, cursor);
        case REC_PRE_POST_FIX_CONTROL:
            return ListOrCheckWith<ZRFMgrFix>(ie, mode, item, cursor);
        case REC_LENGTH_CONTROL:
            return ListOrCheckWith<ZRFMgrLength>(ie, mode, item, cursor);
        case REC_MATH_EXPRESSION_CONTROL:
            return ListOrCheckWith<ZRFMgrMath>(ie, mode, item, cursor);
        case REC_SUBSTITUTION_CONTROL:
            return ListOrCheckWith<ZRFMgrSubstitute>(ie, mode, item, cursor);
        case REC_SUBSTRING_CONTROL:
            return ListOrCheckWith<ZRFMgrSubstring>(ie, mode, item, cursor);
        case REC_TRIM_CONTROL:
            return ListOrCheckWith<ZRFMgrTrim>(ie, mode, item, cursor);
        case REC_COLLECTION_CONTROL:
            return ListOrCheckWith<ZRFMgrCollection>(ie, mode, item, cursor);
        case REC_OUTPUT_MASTER:
            return ListOrCheckWith<ZRFMgrOutMstr>(ie, mode, item, cursor);
        case REC_FORMAT_GROUP:
            return ListOrCheckWith<ZRFMgrFormatGroup>(ie, mode, item, cursor);
        case REC_MAP: {
            ZRFMgrMap map(session, fmgr, &ie.m_inventory, log);
            if (!map.IsValid()) return 0;
            if (mode == Reading::List)
                map.List(item, cursor);
            else
                map.Check(item, cursor);
            return 1;
        }
        case REC_MAP_LINK: {
            ZRFMgrMapLinks links(session, fmgr, log);
            if (!links.IsValid()) return 0;
            if (mode == Reading::List) {
                links.List(cursor);
                return 1;
            }
            // The check compares no links, but reads them as the import would: only a damaged one is
            // said.
            log->BeginAside();
            links.List(cursor);
            log->EndAside(log->GetStatus() != 0);
            return 1;
        }
        case REC_PLUGIN:
            return ListOrCheckWith<ZRFMgrPlugin>(ie, mode, item, cursor);
        case REC_DELIMITER:
            return ListOrCheckWith<ZRFMgrDelimiter>(ie, mode, item, cursor);
        case REC_OUTPUT_CONTROL:
            return ListOrCheckWith<ZRFMgrOutputControl>(ie, mode, item, cursor);
        case REC_PARSE_CONTROL:
            return ListOrCheckWith<ZRFMgrInputControl>(ie, mode, item, cursor);
        case REC_FORMAT:
            return ListOrCheckWith<ZRFMgrFormat>(ie, mode, item, cursor);
        case REC_PERMISSION: {
            // Read as the import reads it; nothing is listed or compared.
            ZRFMgrPerm perm(session, fmgr, &ie.m_inventory, log);
            if (!perm.IsValid()) return 0;
            perm.Read(item, cursor);
            return 1;
        }
        case REC_ENCODING:
            // The rest of the file is read in its encoding, as the import reads it; an encoding the
            // program does not know stops the run.
            return ie.ImportEncodingRecord(cursor) == 1 ? 1 : -2;
        default:
            return -1;
    }
}

}  // namespace

void ZRFMgrIe::MarkLinksToRenew(const char* name, int32_t version) {
    m_linksToRenew[{name, version}] = m_lineBuffer != nullptr ? m_lineBuffer : "";
}

void ZRFMgrIe::LinksNotRenewed(const char* name, int32_t version) {
    const std::pair<std::string, int32_t> key(name, version);
    LinksKept kept;
    const auto renew = m_linksToRenew.find(key);
    if (renew != m_linksToRenew.end()) {
        kept.records.push_back(renew->second);
        m_linksToRenew.erase(renew);
    } else {
        kept.records.push_back(m_lineBuffer != nullptr ? m_lineBuffer : "");
    }
    m_linksNotRenewed[key] = std::move(kept);
}

void ZRFMgrIe::NoteListedLink(const char* child, int32_t childVersion, const char* parent, int32_t parentVersion) {
    const auto watched = m_linksNotRenewed.find({child, childVersion});
    if (watched == m_linksNotRenewed.end()) return;
    LinksKept& kept = watched->second;
    kept.records.push_back(m_lineBuffer != nullptr ? m_lineBuffer : "");
    const std::pair<std::string, int32_t> link(parent, parentVersion);
    if (std::find(kept.listed.begin(), kept.listed.end(), link) == kept.listed.end()) kept.listed.push_back(link);
}

void ZRFMgrIe::CheckLinksNotRenewed() {
    std::map<std::pair<std::string, int32_t>, LinksKept> watched;
    watched.swap(m_linksNotRenewed);
    if (watched.empty()) return;
    ZRFMgrMapLinks links(m_dbSession, m_fmgr, m_resultLog.get());
    for (const auto& [key, kept] : watched) {
        ZRFInventoryItem map;
        ZRFCopyName(map.name, sizeof map.name, key.first.c_str());
        map.type = REC_MAP;
        map.version = key.second;
        // A map whose record failed has said so already.
        if (m_inventory.Find(map) >= 0) continue;
        m_resultLog->ResetStatus();
        std::vector<ZRFMgrMapLink> rows;
        std::string detail;
        if (!links.IsValid() || links.OwnLinks(map.name, map.version, &rows) != 1) {
            ZRFLog(kLinksUnread, ZRFStatusIndex(kLinksUnread), kSource, __LINE__);
            m_resultLog->SetStatus(kLinksUnread, m_fmgr != nullptr ? m_fmgr->GetErrorNo() : 0);
        } else {
            // The file's links that are stored, in the file's order, must be every stored link in the
            // stored order; a listed link that is not stored failed with its own record.
            std::vector<std::pair<std::string, int32_t>> stored;
            for (const ZRFMgrMapLink& row : rows) {
                const int32_t parentVersion = row.parentMapVersion;
                stored.emplace_back(row.parentMapName, parentVersion);
            }
            std::vector<std::pair<std::string, int32_t>> listed;
            for (const auto& link : kept.listed)
                if (std::find(stored.begin(), stored.end(), link) != stored.end()) listed.push_back(link);
            if (listed == stored) continue;
            std::string staying;
            for (const auto& [parent, version] : stored)
                staying += (staying.empty() ? "" : ", ") + ZRFMessageText(kMsgLinkedMap, parent, version);
            const char* user = m_dbSession->getUserName();
            const int32_t version = map.version;
            detail = ZRFMessageText(kMsgNoUpdateRightOnMap, user != nullptr ? user : "", map.name, version) +
                     "; " + ZRFMessageText(kMsgStoredLinksStay, staying);
            ZRFLog(kLinksNotChanged, ZRFStatusIndex(kLinksNotChanged), kSource, __LINE__);
            m_resultLog->SetStatus(kLinksNotChanged, ZRP_API_NOT_UPDATABLE);
        }
        m_resultLog->LogResult(REC_MAP, map.name, nullptr, detail.c_str());
        m_resultLog->ReportFailedItem(map);
        AddToInventory(map);
        m_importItemFailed = true;
        for (const std::string& record : kept.records) ErrorStream() << record << '\n';
        ErrorStream().flush();
    }
    // The run read its input to the end and did not stop: a status left here would tell the held
    // permission records, imported next, that it stopped.
    m_resultLog->ResetStatus();
}

int ZRFMgrIe::AddToInventory(const ZRFInventoryItem& item) {
    ZRFInventoryItem* copy = new (std::nothrow) ZRFInventoryItem(item);
    if (copy == nullptr || !m_inventory.InsertSorted(copy)) {
        delete copy;
        ZRF_LOG_STATUS(kSource, ZRF_NO_MEMORY_LIST);
        m_resultLog->SetStatus(ZRF_NO_MEMORY_LIST, 0);
        m_resultLog->LogResult(item.type, item.name, nullptr);
        return 0;
    }
    return 1;
}

void ZRFMgrIe::ReportStop(Stop why, bool storedBefore) {
    const bool atLine = why == Stop::Line;
    const long stopLine = atLine ? m_reader.RefusedLine() : m_reader.RecordLine();
    const int32_t at = static_cast<int32_t>(stopLine);
    std::string reason = m_resultLog->GetLastFailure();
    if (reason.empty()) reason = ZRFMessageText(ZRFStatusIndex(m_resultLog->GetStatus()));
    m_stopReason = reason;
    std::vector<std::string> lines;
    lines.push_back(ZRFMessageText(why == Stop::RefusedWrite ? ZRF_MSG_STOPPED_AT_WRITE : ZRF_MSG_STOPPED_AT_LINE,
                                   at, reason));
    // Counted only: nothing of the rest is decoded, logged or copied to the error file.
    if (atLine) {
        // A refused line may have taken the line after it already; the rest is not counted.
        const bool more = m_reader.LineNumber() > stopLine ||
                          (InputStream().good() && InputStream().peek() != std::char_traits<char>::eof());
        lines.push_back(more ? ZRFMessageText(ZRF_MSG_UNREAD_REST, at + 1) : ZRFMessageText(ZRF_MSG_NOTHING_FOLLOWS));
    } else {
        const int32_t firstLine = static_cast<int32_t>(m_reader.LineNumber() + 1);
        int32_t records = 0;
        ZRFReadResult read = ZRFReadResult::End;
        while (InputStream().good() && (read = m_reader.Next(InputStream())) == ZRFReadResult::Record) ++records;
        if (read != ZRFReadResult::End)
            lines.push_back(ZRFMessageText(ZRF_MSG_UNREAD_REST, firstLine));
        else if (records == 0)
            lines.push_back(ZRFMessageText(ZRF_MSG_NOTHING_FOLLOWS));
        else
            lines.push_back(ZRFMessageText(ZRF_MSG_UNREAD_RECORDS, firstLine, records));
    }
    // With -T the run says so after its rollback.
    if (m_runMode == 2 && m_singleTransaction != 1 && storedBefore)
        lines.push_back(ZRFMessageText(ZRF_MSG_STORED_BEFORE, at));
    std::cout << std::endl;
    for (const std::string& line : lines) {
        std::cout << line << std::endl;
        m_resultLog->GetStream() << line << std::endl;
    }
    m_resultLog->GetStream() << std::endl;
    m_resultLog->GetStream().flush();
}

std::string ZRFMgrIe::RecordDetail(const char* record, long line) {
    constexpr size_t kShown = 60;
    const size_t length = record != nullptr ? std::strlen(record) : 0;
    std::string shown = ZRQELFShowBytes(record != nullptr ? record : "", std::min(length, kShown));
    if (length > kShown) shown += "...";
    return ZRFMessageText(ZRF_MSG_RECORD_AT_LINE, static_cast<int32_t>(line), shown);
}

std::string ZRFMgrIe::DamageDetail(const char* record, const char* cursor, long line) {
    const int32_t at = static_cast<int32_t>(line);
    const size_t length = record != nullptr ? std::strlen(record) : 0;
    // A handler that read from a copy of its own leaves no position in the record.
    if (record == nullptr || cursor == nullptr || cursor < record || cursor > record + length)
        return ZRFMessageText(ZRF_MSG_DAMAGED_LINE, at);
    const int32_t token = TokenAt(record, cursor);
    const ZRFOverlongValue overlong = ZRFLastOverlongValue();
    if (overlong.bytes > 0 && overlong.at >= record && overlong.at <= record + length) {
        return ZRFMessageText(ZRF_MSG_DAMAGED_TOKEN, at, TokenAt(record, overlong.at),
                              ZRFMessageText(ZRF_MSG_VALUE_TOO_LONG, static_cast<int32_t>(overlong.bytes),
                                             static_cast<int32_t>(overlong.limit)));
    }
    const ZRFBadToken bad = ZRFLastBadToken();
    if (bad.at != nullptr && bad.at >= record && bad.at <= record + length)
        return ZRFMessageText(ZRF_MSG_DAMAGED_TOKEN, at, TokenAt(record, bad.at), bad.why);
    if (cursor == ZRFLeftOverAt()) return ZRFMessageText(ZRF_MSG_LEFT_OVER_TOKENS, at, token);
    const char* rest = cursor;
    if (*rest == '\r') ++rest;
    if (*rest == '\n') ++rest;
    if (*rest == '\0') return ZRFMessageText(ZRF_MSG_RECORD_ENDS_BEFORE, at, token);
    // Texts never hold a plain "," or "!": the token ends at whichever comes first.
    const size_t span = std::strcspn(cursor, ",!");
    const char separator[2] = {cursor[span] == '!' ? '!' : ',', '\0'};
    const std::string fault = ZRQELFFieldFault(cursor, separator);
    if (!fault.empty()) return ZRFMessageText(ZRF_MSG_DAMAGED_TOKEN, at, token, fault);
    // The token before the cursor was read, and its value refused.
    return ZRFMessageText(ZRF_MSG_TOKEN_REFUSED, at, token > 1 ? token - 1 : token);
}

int ZRFMgrIe::NextRecord(char* copy, char** cursor, ZRFInventoryItem* item) {
    m_resultLog->ResetStatus();
    m_resultLog->SetDamageDetail(nullptr);
    ZRFForgetOverlongValue();
    ZRFForgetBadToken();
    m_recordCopy = nullptr;
    if (!ReadRecord()) return m_resultLog->GetStatus() == 0 ? 0 : -1;
    std::strcpy(copy, m_lineBuffer);
    *cursor = copy;
    m_recordCopy = copy;
    ZRFForgetLeftOver();
    const long line = m_reader.RecordLine();
    const char* asRead = m_lineBuffer;
    // A copy cut inside a record can end where a field ends and read as whole: every record the
    // writer writes ends with "!" and a line end.
    std::string cut;
    if (m_reader.RecordUnended())
        cut = ZRFMessageText(ZRF_MSG_RECORD_UNENDED, static_cast<int32_t>(line));
    else if (!RecordClosed(m_lineBuffer))
        cut = ZRFMessageText(ZRF_MSG_RECORD_NOT_CLOSED, static_cast<int32_t>(line));
    m_resultLog->SetDamageDetail([copy, cursor, line, asRead, cut](int32_t status) -> std::string {
        if (status == ZRF_READ_FAILED) return cut.empty() ? DamageDetail(copy, *cursor, line) : cut;
        // A record the run cannot take at all is shown as it stands.
        if (status == -4010 || status == -4011 || status == -4012 || status == -4500)
            return RecordDetail(asRead, line);
        return std::string();
    });
    if (!cut.empty()) {
        // Nothing of it is handled; its kind and name are read only to name it.
        char* head = copy;
        int version = 0;
        int32_t type = 0, number = 0;
        char name[kZRFNameMax + 1] = {};
        if (ZRFDecodeRecordPrefix(&head, version) == 0 &&
            ZRFDecodeRecordHeader(&head, version, type, name, number, nullptr) == 0 && ReportsFailure(type)) {
            item->type = type;
            item->version = number;
            ZRFCopyName(item->name, sizeof item->name, name);
        }
        ZRF_LOG_STATUS(kSource, ZRF_READ_FAILED);
        m_resultLog->SetStatus(ZRF_READ_FAILED, 0);
        m_resultLog->LogResult(item->type, item->name, nullptr);
        return -2;
    }
    if (CheckRecordPrefix(cursor) && DecodeRecordHeader(cursor, item)) return 1;
    return -2;
}

int ZRFMgrIe::ImportAll() {
    ZRFCapture capture;
    m_resultLog->ResetStatus();
    m_importItemFailed = false;
    ForgetLinksToRenew();
    if (m_runMode != 2) return RefuseRunMode(kSource);
    // The handlers parse a copy; the line buffer keeps the record as read for the error file.
    std::unique_ptr<char[]> copy(new (std::nothrow) char[kZRFRecordBufferSize]);
    if (!copy) {
        ZRF_LOG_STATUS(kSource, ZRF_NO_MEMORY_LIST);
        m_resultLog->SetStatus(ZRF_NO_MEMORY_LIST, 0);
        m_resultLog->LogResult(0, "", nullptr);
        return 0;
    }
    if (!CheckInputKind()) {
        m_importItemFailed = true;
        return 0;
    }
    ZRFWriteMessage(std::cout, kMsgImportBegun);
    std::cout.flush();
    ZRFSpinner spinner;
    DamageReport damage(*this);
    HeldPermissions held(*this, capture);
    // Whether a record before the current one was handled: what it stored stays when the run stops.
    bool handledBefore = false;
    // The run stops at the record just read: copied to the error file, and what was not read said.
    auto stopAtRecord = [&](Stop why) {
        m_importItemFailed = true;
        ErrorStream() << m_lineBuffer << '\n';
        ErrorStream().flush();
        ReportStop(why, handledBefore);
        return 0;
    };
    while (InputStream().good()) {
        spinner.Spin();
        char* cursor = nullptr;
        ZRFInventoryItem item;
        // At the end of the input the import is done; a refused line or record stops it.
        const int next = NextRecord(copy.get(), &cursor, &item);
        if (next == -2) {
            if (ReportsFailure(item.type) && item.name[0] != '\0') m_resultLog->ReportFailedItem(item);
            return stopAtRecord(Stop::Record);
        }
        if (next == -1) {
            m_importItemFailed = true;
            // A refused record is copied as far as it was read.
            if (!m_reader.RefusedRecord().empty()) {
                ErrorStream() << m_reader.RefusedRecord() << '\n';
                ErrorStream().flush();
            }
            ReportStop(Stop::Line, handledBefore);
            return 0;
        }
        if (next == 0) {
            if (handledBefore) {
                CheckLinksNotRenewed();
                return 1;
            }
            m_importItemFailed = true;
            return RefuseEmptyInput();
        }

        const zr::db::RefusedStatements refused(m_dbSession);
        ZRFUnitRefusals unit(m_dbSession, m_resultLog.get());
        m_writesRefused = false;
        // Each item is undone alone when it fails: with -T it runs in a savepoint of its own.
        const bool ownLevel = m_singleTransaction == 1;
        int result = 0;
        bool invalid = false;
        bool known = true;
        if (ownLevel && ZRFBeginTransaction(m_dbSession) != 1) {
            result = 0;
        } else {
            switch (item.type) {
                case REC_FIELD:
                    result = ImportWith<ZRFMgrField>(*this, item, &cursor);
                    invalid = result < 0;
                    break;
                case REC_LITERAL:
                    result = ImportWith<ZRFMgrLiteral>(*this, item, &cursor);
                    invalid = result < 0;
                    break;
                case REC_USER_DEFINED_TYPE:
                    result = ImportWith<ZRFMgrUserDefType>(*this, item, &cursor);
                    invalid = result < 0;
                    break;
                case REC_DEFAULT_CONTROL:
                    result = ImportWith<ZRFMgrDefault>(*this, item, &cursor);
                    invalid = result < 0;
                    break;
                case REC_USER_EXIT_CONTROL:
                    result = ImportWith<ZRFMgrExit>(*this, item, &cursor);
                    invalid = result < 0;
                    break;
                case REC_PRE_POST_FIX_CONTROL:
                    result = ImportWith<ZRFMgrFix>(*this, item, &cursor);
                    invalid = result < 0;
                    break;
                case REC_LENGTH_CONTROL:
                    result = ImportWith<ZRFMgrLength>(*this, item, &cursor);
                    invalid = result < 0;
                    break;
                case REC_MATH_EXPRESSION_CONTROL:
                    result = ImportWith<ZRFMgrMath>(*this, item, &cursor);
                    invalid = result < 0;
                    break;
                case REC_SUBSTITUTION_CONTROL:
                    result = ImportWith<ZRFMgrSubstitute>(*this, item, &cursor);
                    invalid = result < 0;
                    break;
                case REC_SUBSTRING_CONTROL:
                    result = ImportWith<ZRFMgrSubstring>(*this, item, &cursor);
                    invalid = result < 0;
                    break;
                case REC_TRIM_CONTROL:
                    result = ImportWith<ZRFMgrTrim>(*this, item, &cursor);
                    invalid = result < 0;
                    break;
                case REC_COLLECTION_CONTROL:
                    result = ImportWith<ZRFMgrCollection>(*this, item, &cursor);
                    invalid = result < 0;
                    break;
                case REC_OUTPUT_MASTER:
                    result = ImportWith<ZRFMgrOutMstr>(*this, item, &cursor);
                    invalid = result < 0;
                    break;
                case REC_FORMAT_GROUP:
                    result = ImportWith<ZRFMgrFormatGroup>(*this, item, &cursor);
                    invalid = result < 0;
                    break;
                case REC_MAP: {
                    ZRFMgrMap map(m_dbSession, m_fmgr, &m_inventory, m_resultLog.get());
                    if (!map.IsValid())
                        invalid = true;
                    else
                        result = map.Import(item, &cursor);
                    break;
                }
                case REC_MAP_LINK: {
                    ZRFMgrMapLinks links(m_dbSession, m_fmgr, m_resultLog.get());
                    if (!links.IsValid())
                        invalid = true;
                    else
                        result = links.Import(&cursor);
                    break;
                }
                case REC_PLUGIN:
                    result = ImportWith<ZRFMgrPlugin>(*this, item, &cursor);
                    invalid = result < 0;
                    break;
                case REC_DELIMITER:
                    result = ImportWith<ZRFMgrDelimiter>(*this, item, &cursor);
                    invalid = result < 0;
                    break;
                case REC_OUTPUT_CONTROL:
                    result = ImportWith<ZRFMgrOutputControl>(*this, item, &cursor);
                    invalid = result < 0;
                    break;
                case REC_PARSE_CONTROL:
                    result = ImportWith<ZRFMgrInputControl>(*this, item, &cursor);
                    invalid = result < 0;
                    break;
                case REC_FORMAT: {
                    ZRFMgrFormat format(m_dbSession, m_fmgr, &m_inventory, m_resultLog.get(), m_recordVersion);
                    if (!format.IsValid())
                        invalid = true;
                    else
                        result = format.Import(item.name, &cursor);
                    break;
                }
                case REC_PERMISSION: {
                    ZRFMgrPerm perm(m_dbSession, m_fmgr, &m_inventory, m_resultLog.get());
                    if (!perm.IsValid())
                        invalid = true;
                    else if (PermissionOfMap(cursor))
                        result = HoldPermission(*this, perm, item, &cursor);
                    else
                        result = perm.Import(item, &cursor);
                    break;
                }
                case REC_ENCODING:
                    result = ImportEncodingRecord(&cursor);
                    break;
                default:
                    known = false;
                    UnknownType(m_resultLog.get(), __LINE__);
                    break;
            }
            // What a refused read left out (a member, a mapping, a right) was never there for the
            // handler: the record fails, with -T before its savepoint is released.
            if (!invalid && unit.Any() && !zr::db::isWriteRefusedError(unit.Errors()) &&
                unit.Failed(item.type, item.name, kSource, __LINE__))
                result = 0;
            if (ownLevel) {
                if (result == 1) {
                    if (ZRFCommitTransaction(m_dbSession) != 1) result = 0;
                } else {
                    ZRFRollbackTransaction(m_dbSession);
                }
            }
        }
        if (invalid) {
            if (InvalidHandler(m_resultLog.get(), item, m_recordVersion, m_reader.RecordLine(), __LINE__))
                m_resultLog->ReportFailedItem(item);
            return stopAtRecord(Stop::Record);
        }
        if (result != 1) {
            m_importItemFailed = true;
            if (known && ReportsFailure(item.type)) {
                AddToInventory(item);
                m_resultLog->ReportFailedItem(item);
            }
        }
        // A database that takes no writes refuses every later record too: the run ends with this one.
        if (!m_writesRefused && refused.any()) {
            const std::vector<ZRSqlError> errors = refused.errors();
            if (zr::db::isWriteRefusedError(errors)) {
                m_writesRefused = true;
                m_importItemFailed = true;
                ZRF_LOG_STATUS(kSource, kCannotCreate);
                m_resultLog->SetStatus(kCannotCreate, m_fmgr != nullptr ? m_fmgr->GetErrorNo() : 0);
                m_resultLog->LogResult(item.type, item.name, nullptr, errors.front().text.c_str());
            }
        }
        int32_t code = 0;
        const bool logged = capture.LastToolError(&code) && code != 0;
        if (m_writesRefused) return stopAtRecord(Stop::RefusedWrite);
        // Nothing after an encoding the program does not know is read in the encoding it was written in.
        if (item.type == REC_ENCODING && result != 1) {
            // A session user refused in the file's encoding was said as the refusal before any record is.
            if (m_userRefused) {
                m_importItemFailed = true;
                return 0;
            }
            return stopAtRecord(Stop::Record);
        }
        if (logged && IsFatal(code)) return stopAtRecord(Stop::Record);
        // A failed item is copied even when nothing was logged for it.
        if (logged || result != 1) {
            ErrorStream() << m_lineBuffer << '\n';
            ErrorStream().flush();
        }
        handledBefore = true;
        damage.Withdraw();
        capture.Flush();
    }
    return 1;
}

int ZRFMgrIe::ListOrCheckFile() {
    ZRFCapture capture;
    m_resultLog->ResetStatus();
    if (m_runMode != 3 && m_runMode != 4) return RefuseRunMode(kSource);
    std::unique_ptr<char[]> copy(new (std::nothrow) char[kZRFRecordBufferSize]);
    if (!copy || !CheckInputKind()) return 0;
    ZRFWriteMessage(std::cout, ZRF_MSG_PROGRESS);
    std::cout.flush();
    const Reading mode = m_runMode == 3 ? Reading::List : Reading::Check;
    ZRFSpinner spinner;
    DamageReport damage(*this);
    bool anyRecord = false;
    // A record the database refused to read for: the run goes on, and fails.
    bool unread = false;
    // The run stops where the import would: at a refused line, at a record whose prefix or header
    // cannot be read, and at the fatal codes.
    while (InputStream().good()) {
        spinner.Spin();
        char* cursor = nullptr;
        ZRFInventoryItem item;
        const int next = NextRecord(copy.get(), &cursor, &item);
        if (next == 0) break;
        anyRecord = true;
        if (next < 0) {
            ReportStop(next == -1 ? Stop::Line : Stop::Record, false);
            return 0;
        }
        ZRFUnitRefusals unit(m_dbSession, m_resultLog.get());
        const int handled = ListOrCheckRecord(*this, mode, item, &cursor);
        // A copy the database refused to read was compared as if it were empty: no check of it was made.
        if (unit.Failed(item.type, item.name, kSource, __LINE__)) unread = true;
        if (handled == 0) {
            InvalidHandler(m_resultLog.get(), item, m_recordVersion, m_reader.RecordLine(), __LINE__);
            ReportStop(Stop::Record, false);
            return 0;
        }
        if (handled == -1) UnknownType(m_resultLog.get(), __LINE__);
        int32_t code = 0;
        if (handled == -2 || (capture.LastToolError(&code) && IsFatal(code))) {
            ReportStop(Stop::Record, false);
            return 0;
        }
        damage.Withdraw();
        capture.Flush();
    }
    std::cout << std::endl;
    capture.Flush();
    if (!anyRecord) return RefuseEmptyInput();
    return unread ? 0 : 1;
}

int ZRFMgrIe::SummarizeFile() {
    ZRFCapture capture;
    m_resultLog->ResetStatus();
    if (m_runMode != 5) return RefuseRunMode(kSource);
    std::unique_ptr<char[]> copy(new (std::nothrow) char[kZRFRecordBufferSize]);
    std::unique_ptr<char[]> spare(new (std::nothrow) char[kZRFRecordBufferSize]);
    if (!copy || !spare || !CheckInputKind()) return 0;
    ZRFWriteMessage(std::cout, ZRF_MSG_PROGRESS);
    std::cout.flush();
    std::ostream& out = m_resultLog->GetStream();
    ZRFSpinner spinner;
    DamageReport damage(*this);
    bool anyRecord = false;
    while (InputStream().good()) {
        spinner.Spin();
        char* cursor = nullptr;
        ZRFInventoryItem item;
        const int next = NextRecord(copy.get(), &cursor, &item);
        if (next == 0) break;
        anyRecord = true;
        if (next < 0) {
            ReportStop(next == -1 ? Stop::Line : Stop::Record, false);
            return 0;
        }
        // The classification reads the format's head from a copy of its own.
        if (item.type == REC_FORMAT) std::strcpy(spare.get(), m_lineBuffer);
        // The record is read whole, as the list reads it, so the summary stops where the import would;
        // the listing is dropped, a damaged record's result line kept.
        m_resultLog->BeginAside();
        const int handled = ListOrCheckRecord(*this, Reading::List, item, &cursor);
        if (handled == -1) UnknownType(m_resultLog.get(), __LINE__);
        int32_t code = 0;
        const bool stop = handled == 0 || handled == -2 || (capture.LastToolError(&code) && IsFatal(code));
        m_resultLog->EndAside(stop);
        if (stop) {
            if (handled == 0) InvalidHandler(m_resultLog.get(), item, m_recordVersion, m_reader.RecordLine(), __LINE__);
            ReportStop(Stop::Record, false);
            return 0;
        }
        char kind = ' ';
        if (item.type == REC_FORMAT) {
            char* head = spare.get();
            int version = 0;
            int32_t type = 0, number = 0;
            char name[kZRFNameMax + 1];
            ZRFMgrFormat format(m_dbSession, m_fmgr, &m_inventory, m_resultLog.get(), m_recordVersion);
            const int kindOfFormat =
                ZRFDecodeRecordPrefix(&head, version) == 0 &&
                        ZRFDecodeRecordHeader(&head, version, type, name, number, nullptr) == 0 && format.IsValid()
                    ? format.Classify(item.name, &head)
                    : -1;
            if (kindOfFormat < 0) {
                ReportStop(Stop::Record, false);
                return 0;
            }
            kind = static_cast<char>('0' + kindOfFormat);
        }
        out << item.type;
        if (item.type < 10) out << ' ';
        out << item.version;
        for (const int limit : {10000, 1000, 100, 10})
            if (item.version < limit) out << ' ';
        out << kind << item.name << '\n';
        out.flush();
        damage.Withdraw();
        capture.Flush();
    }
    std::cout << std::endl;
    capture.Flush();
    return anyRecord ? 1 : RefuseEmptyInput();
}

int ZRFMgrIe::CheckInputKind() {
    uint32_t why = 0;
    switch (ZRFReadInputKind(InputStream())) {
        case ZRFInputKind::FormatExport:
        case ZRFInputKind::NoRecord:
            return 1;
        case ZRFInputKind::RulesExport:
            why = ZRF_MSG_RULES_EXPORT;
            break;
        case ZRFInputKind::CarriageReturns:
            why = ZRF_MSG_CARRIAGE_RETURNS;
            break;
        case ZRFInputKind::Other:
            why = ZRF_MSG_NO_FORMAT_EXPORT;
            break;
    }
    const std::string detail = ZRFMessageText(why, m_fileName);
    ZRF_LOG_STATUS(kSource, kNotAnExport);
    m_resultLog->SetStatus(kNotAnExport, 0);
    m_resultLog->LogResult(0, "", nullptr, detail.c_str());
    return 0;
}

int ZRFMgrIe::RefuseEmptyInput() {
    // An export always writes its encoding record: a file without any record is none, or was cut
    // after its header.
    const uint32_t why = m_reader.LineNumber() == 0 ? ZRF_MSG_INPUT_IS_EMPTY : ZRF_MSG_INPUT_ONLY_COMMENTS;
    const std::string detail = ZRFMessageText(why, m_fileName);
    ZRF_LOG_STATUS(kSource, ZRF_INPUT_EMPTY);
    m_resultLog->SetStatus(ZRF_INPUT_EMPTY, 0);
    m_resultLog->LogResult(0, "", nullptr, detail.c_str());
    return 0;
}
