// The export runs: everything (run mode 0 writes the kinds in an order that puts what is referenced
// first), the components the command line names, and the routing-rule options that pair an output
// master with a format.
#include "zrfexportruns.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

#include <pvx26base/zrsesdbbase.h>
#include <xrformats/zrfmgr.h>
#include <xrrules/zrrmgrapi.h>

#include "records/zrfmgrcollection.h"
#include "records/zrfmgrdefault.h"
#include "records/zrfmgrexit.h"
#include "records/zrfmgrfield.h"
#include "records/zrfmgrfix.h"
#include "records/zrfmgrformatgroup.h"
#include "records/zrfmgrformat.h"
#include "records/zrfmgrinputcontrol.h"
#include "records/zrfmgrlength.h"
#include "records/zrfmgrliteral.h"
#include "records/zrfmgrmap.h"
#include "records/zrfmgrmaplinks.h"
#include "records/zrfmgrmath.h"
#include "records/zrfmgroutmstr.h"
#include "records/zrfmgrplugin.h"
#include "records/zrfmgrsubstitute.h"
#include "records/zrfmgrsubstring.h"
#include "records/zrfmgrtrim.h"
#include "records/zrfmgruserdeftype.h"
#include "records/zrfrecordframe.h"
#include "zrfmessages.h"
#include "zrfmgrie.h"
#include "zrfmgrperm.h"
#include "zrfresultlog.h"

namespace {

// Writes components to the export stream through one handler object per kind. ZRFMgrIe::ExportAll
// gives the session, inventory and result log to a ZRFMgrFormatSet, which walks whole kinds, while
// ExportSelected first loads the routing-rule pairs and then passes its requests one by one to
// ExportRequest. On both paths a ZRFUnitRefusals object is made before a unit's reads and asked
// after them, so a refused read turns a seeming success into a failure. The result log's status
// also steers control: ExportAll reads it back to tell a database without formats from other
// failures.
constexpr const char* kSource = "zrfexportruns";
// Record version for fields requested by name; ExportFields passes the run's own version instead.
constexpr int kWrittenFieldVersion = 40;
// Database error number that ExportFormats treats like 0: the walk has no further row, which is
// not a failure.
constexpr int32_t kNoRows = -2605;
// Set when the very first fetch finds no format. ZRFMgrIe::ExportAll compares the final status
// with this value, so a change of code here must keep both places in step.
constexpr int32_t kNoFormat = -4014;
constexpr int32_t kFirstFormatFailed = -4202;
constexpr int32_t kNextFormatFailed = -4203;
constexpr int32_t kInvalidHandler = -4500;

enum : uint32_t {
    kMsgExportAll = 200,
    kMsgFormatFailed = 201,
    kMsgRulesUnavailable = 3048,
    kMsgNoMemoryForPair = 3049,
};

// One requested component through the handler of its kind (made with the record version given, or
// the run's); 1 written.
template <class Handler>
int ExportNamed(ZRFMgrIe& ie, const char* name, int recordVersion = -1) {
    // The -1 default stands for the run's version; 0 and above are passed on as they are, so 40
    // stays 40 whatever the run uses.
    Handler handler(ie.m_dbSession, ie.m_fmgr, &ie.m_inventory, ie.GetResultLog(),
                    recordVersion >= 0 ? recordVersion : ie.m_recordVersion);
    // The validity test must come first: the short circuit keeps Export from running on a handler
    // that could not be set up. A result other than 1 becomes 0.
    return handler.IsValid() && handler.Export(name, &ie.m_mainStream) == 1 ? 1 : 0;
}

// LoadRuleOptionPairs walks this one action twice, once for each of the two option names below,
// and joins the results.
const char* const kOptionAction = "OutputFormatControl";
const char* const kOptionFormat = "OUTPUT_FORMAT";
const char* const kOptionControl = "FORMAT_CONTROL";
const char* const kFormatterApp = "VELDRA_FORMATTER";

// Usable just for plain records with a guard member, since the bytes are overwritten without
// regard to constructors. The guard has to be set after the memset, which would wipe it, and the
// cast follows whatever integer type the record declares for it.
template <class T>
void ClearRecord(T& record) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.guard = static_cast<decltype(record.guard)>(ZR_RECORD_GUARD);
}

// Bytewise order of two name fields, bounded by their size; -1, 0 or 1.
int CompareField(const char* a, const char* b, size_t size) {
    // strncmp stops at the terminator or at size, so a field filled to its last byte without a
    // terminator is not read beyond its end.
    const int order = std::strncmp(a, b, size);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// One request of a selective export through the handler of its kind; 1 written.
int ExportRequest(ZRFMgrIe& ie, const FormatterElementNameAndType& request) {
    // Each case either returns 0 at once or breaks to the common return 1, so a new kind needs its
    // own test of the handler's result.
    switch (request.type) {
        // Built here with the fixed field version rather than through ExportNamed.
        case REC_FIELD: {
            ZRFMgrField field(ie.m_dbSession, ie.m_fmgr, &ie.m_inventory, ie.m_resultLog.get(), kWrittenFieldVersion);
            if (!field.IsValid() || field.Export(request.name, &ie.m_mainStream) != 1) return 0;
            break;
        }
        case REC_LITERAL:
            if (ExportNamed<ZRFMgrLiteral>(ie, request.name) != 1) return 0;
            break;
        case REC_USER_DEFINED_TYPE:
            if (ExportNamed<ZRFMgrUserDefType>(ie, request.name) != 1) return 0;
            break;
        case REC_DEFAULT_CONTROL:
            if (ExportNamed<ZRFMgrDefault>(ie, request.name) != 1) return 0;
            break;
        case REC_USER_EXIT_CONTROL:
            if (ExportNamed<ZRFMgrExit>(ie, request.name) != 1) return 0;
            break;
        case REC_PRE_POST_FIX_CONTROL:
            if (ExportNamed<ZRFMgrFix>(ie, request.name) != 1) return 0;
            break;
        case REC_LENGTH_CONTROL:
            if (ExportNamed<ZRFMgrLength>(ie, request.name) != 1) return 0;
            break;
        case REC_MATH_EXPRESSION_CONTROL:
            if (ExportNamed<ZRFMgrMath>(ie, request.name, 40) != 1) return 0;
            break;
        case REC_SUBSTITUTION_CONTROL:
            // This kind is written with a version of its own, as are the other cases that pass a
            // number; the run's version has no effect on them.
            if (ExportNamed<ZRFMgrSubstitute>(ie, request.name, 411) != 1) return 0;
            break;
        case REC_SUBSTRING_CONTROL:
            if (ExportNamed<ZRFMgrSubstring>(ie, request.name) != 1) return 0;
            break;
        case REC_TRIM_CONTROL:
            if (ExportNamed<ZRFMgrTrim>(ie, request.name) != 1) return 0;
            break;
        case REC_COLLECTION_CONTROL:
            if (ExportNamed<ZRFMgrCollection>(ie, request.name, 40) != 1) return 0;
            break;
        case REC_OUTPUT_MASTER:
            if (ExportNamed<ZRFMgrOutMstr>(ie, request.name, 40) != 1) return 0;
            break;
        case REC_PLUGIN:
            if (ExportNamed<ZRFMgrPlugin>(ie, request.name, 40) != 1) return 0;
            break;
        // Groups and formats cannot go through ExportNamed because their export calls also take
        // the routing-rule pairs. LoadRuleOptionPairs must therefore have filled m_ruleOptions
        // before these two cases run.
        case REC_FORMAT_GROUP: {
            ZRFMgrFormatGroup group(ie.m_dbSession, ie.m_fmgr, &ie.m_inventory, ie.m_resultLog.get(),
                                    ie.m_recordVersion);
            if (!group.IsValid() || group.Export(request.name, &ie.m_mainStream, &ie.m_ruleOptions) != 1) return 0;
            break;
        }
        case REC_FORMAT: {
            ZRFMgrFormat format(ie.m_dbSession, ie.m_fmgr, &ie.m_inventory, ie.m_resultLog.get(), ie.m_recordVersion);
            if (!format.IsValid() || format.ExportByName(request.name, &ie.m_mainStream, &ie.m_ruleOptions) != 1)
                return 0;
            break;
        }
        case REC_PARSE_CONTROL:
            if (ExportNamed<ZRFMgrInputControl>(ie, request.name, 401) != 1) return 0;
            break;
        case REC_MAP: {
            // The request's number is the map version; 0 the highest.
            ZRFMgrMap map(ie.m_dbSession, ie.m_fmgr, &ie.m_inventory, ie.m_resultLog.get());
            ZRFMgrMapInfo wanted;
            ClearRecord(wanted);
            // Copying at most size - 1 bytes into the cleared record leaves its last byte zero, so
            // an overlong name is cut but still terminated.
            std::strncpy(wanted.mapName, request.name, sizeof wanted.mapName - 1);
            wanted.mapVersion = request.version;
            if (!map.IsValid() || map.Export(wanted, &ie.m_mainStream) != 1) return 0;
            break;
        }
        default:
            // A kind whose handler has not been built cannot be exported.
            return 0;
    }
    return 1;
}

}  // namespace

// ---- routing-rule options ----

COptionInfo::COptionInfo() {
    // Both records start zeroed with their guards set, so a fresh COptionInfo can be handed
    // straight to the option walk as its output.
    ClearRecord(key);
    ClearRecord(data);
}

// Neither the option value nor the application name takes part. That lets LoadRuleOptionPairs
// search the control records with a format record: the two hold different values but agree in
// message, subscription and action sequence number.
int COptionInfo::Compare(const COptionInfo& other) const {
    if (const int c = CompareField(key.msgName, other.key.msgName, sizeof key.msgName)) return c;
    if (const int c = CompareField(key.subsName, other.key.subsName, sizeof key.subsName)) return c;
    // The order is reversed for the number: with equal names, sequence 30 against 20 gives -1, so
    // 30 sorts before 20.
    if (key.actSeqNum != other.key.actSeqNum) return key.actSeqNum > other.key.actSeqNum ? -1 : 1;
    return 0;
}

// Closing here covers the early returns of LoadRuleOptionPairs, which keeps its ZRFRuleOptions on
// the stack.
ZRFRuleOptions::~ZRFRuleOptions() {
    Close();
}

// Closes first, so opening an object twice does not lose the manager it already holds. The session
// is borrowed and has to outlive the open manager.
int ZRFRuleOptions::Open(ZRSesDBBase* session) {
    Close();
    if (session == nullptr || !session->isConnected()) return 0;
    m_rules = ZRRMgrOpen(session);
    return m_rules != nullptr ? 1 : 0;
}

// Clearing the pointer keeps a later Close or the destructor from handing back the same manager
// twice, and makes both walk methods return 0 until the next Open.
void ZRFRuleOptions::Close() {
    ZRRMgrClose(m_rules);
    m_rules = nullptr;
}

// Starts the walk that GetNextOptionValue continues. The two names must not be null, as they are
// formatted without a test; null records or an unopened manager give 0.
int ZRFRuleOptions::GetFirstOptionValue(const char* actName, const char* optName, ZRROption* key,
                                        ZRROptionReadData* data) {
    if (m_rules == nullptr || key == nullptr || data == nullptr) return 0;
    // The names go into zero-filled buffers of the manager's name size; a longer one is cut to
    // ZRR_NAME_SIZE - 1 characters and terminated.
    char action[ZRR_NAME_SIZE] = {};
    char option[ZRR_NAME_SIZE] = {};
    std::snprintf(action, sizeof action, "%s", actName);
    std::snprintf(option, sizeof option, "%s", optName);
    return m_rules->ZRRMgrGetFirstOptionValue(action, option, key, data) == 1 ? 1 : 0;
}

// Takes no names because it goes on with the walk begun by GetFirstOptionValue, which has to be
// called first. Results other than 1 become 0, so a caller sees an error in the walk as its end.
int ZRFRuleOptions::GetNextOptionValue(ZRROption* key, ZRROptionReadData* data) {
    if (m_rules == nullptr || key == nullptr || data == nullptr) return 0;
    return m_rules->ZRRMgrGetNextOptionValue(key, data) == 1 ? 1 : 0;
}

// Fills m_ruleOptions by joining two walks of the same action. If a format record and a control
// record share message M, subscription S and sequence 10, their two values become one pair; a
// format whose sequence 20 has no control gives none. The format and format group exports receive
// the finished list.
int ZRFMgrIe::LoadRuleOptionPairs() {
    ZRFRuleOptions rules;
    // The rules manager may be unavailable; that is reported on the error stream, and
    // ExportSelected carries on without pairs.
    if (rules.Open(m_dbSession) != 1) {
        ZRFStartErrorLine();
        ZRFWriteMessage(std::cerr, kMsgRulesUnavailable);
        std::cerr << std::endl;
        return 0;
    }
    // First pass: the formats, in the order the walk gives them.
    ZRctypArray<COptionInfo> formats;
    int formatCount = 0;
    COptionInfo option;
    // The step puts a fresh COptionInfo in place before each fetch, so nothing of the previous
    // record can remain in fields the manager leaves alone. A continue in the body still runs this
    // step.
    for (int more = rules.GetFirstOptionValue(kOptionAction, kOptionFormat, &option.key, &option.data); more == 1;
         option = COptionInfo(), more = rules.GetNextOptionValue(&option.key, &option.data)) {
        // The action may be used by other applications too; their options are passed over.
        if (CompareField(option.key.appName, kFormatterApp, sizeof option.key.appName) != 0) continue;
        // Asking for the element one past the end makes the array grow, and the count tested next
        // tells whether it did. With 3 formats stored, At(3) must raise the count to at least 4.
        COptionInfo& slot = formats.At(formatCount);
        if (formats.Count() <= formatCount) return 0;  // no memory: the spare element was handed out
        slot = option;
        ++formatCount;
    }
    // Second pass: the controls, sorted so that the first of equal keys in the walk's order is found.
    NSearchArray<COptionInfo, 50> controls(50, true);
    // Needed because the first walk used the same variable and its last fetch may have left
    // something in it.
    option = COptionInfo();
    for (int more = rules.GetFirstOptionValue(kOptionAction, kOptionControl, &option.key, &option.data); more == 1;
         option = COptionInfo(), more = rules.GetNextOptionValue(&option.key, &option.data)) {
        if (CompareField(option.key.appName, kFormatterApp, sizeof option.key.appName) != 0) continue;
        COptionInfo* copy = new (std::nothrow) COptionInfo(option);
        // Once Append succeeds the list holds the pointer and the copy is no longer released here.
        // When it fails, or the allocation did, delete takes the copy or a null pointer, and null
        // is harmless.
        if (copy == nullptr || !controls.Append(copy)) {
            delete copy;
            return 0;
        }
    }
    if (controls.Count() > 0) controls.StableSort();
    for (int i = 0; i < formatCount; ++i) {
        const COptionInfo* format = formats.Get(i);
        // An empty format value ends the pairing altogether rather than passing over one entry.
        if (format == nullptr || format->data.optVal[0] == '\0') break;
        const COptionInfo* match = controls.Search(*format);
        // A format without a control of the same key is simply left unpaired.
        if (match == nullptr) continue;
        char formatName[ZRR_NAME_SIZE];
        char controlName[ZRR_NAME_SIZE];
        // The precision bounds the reading as well as the writing: at most ZRR_NAME_SIZE - 1 bytes
        // of the value are looked at, so it needs no terminator within that length.
        std::snprintf(formatName, sizeof formatName, "%.*s", ZRR_NAME_SIZE - 1, format->data.optVal);
        std::snprintf(controlName, sizeof controlName, "%.*s", ZRR_NAME_SIZE - 1, match->data.optVal);
        ZRFRFFaO* pair = new (std::nothrow) ZRFRFFaO(formatName, controlName);
        // The list takes the pair on success. On failure the pair is released and the load stops,
        // but pairs inserted earlier stay in m_ruleOptions.
        if (pair == nullptr || !m_ruleOptions.InsertSorted(pair)) {
            delete pair;
            ZRFWriteMessage(std::cout, kMsgNoMemoryForPair);
            std::cout << std::endl;
            return 0;
        }
    }
    return 1;
}

// ---- export of everything ----

ZRFMgrFormatSet::ZRFMgrFormatSet(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                                 ZRFResultLog* resultLog, const int& recordVersion)
    : m_session(session), m_fmgr(fmgr), m_inventory(inventory), m_log(resultLog), m_recordVersion(recordVersion) {
    // Validity is settled once, here; ExportAll tests it before it uses these pointers. The
    // objects behind them are borrowed, and the version is copied, so a later change of the
    // caller's variable is not seen.
    m_valid = session != nullptr && fmgr != nullptr && inventory != nullptr && resultLog != nullptr ? 1 : 0;
}

// Returns 0 in each case so that callers can report and leave in one statement, passing their own
// line for the log. The result carries type 0 and an empty name because the failure concerns a
// handler and no single component.
int ZRFMgrFormatSet::InvalidHandler(int line) {
    ZRFLog(kInvalidHandler, ZRFStatusIndex(kInvalidHandler), kSource, line);
    m_log->SetStatus(kInvalidHandler, 0);
    m_log->LogResult(0, "", nullptr);
    return 0;
}

// Here a nonzero result from the handler counts as success, unlike the exports by name, which
// insist on 1.
int ZRFMgrFormatSet::ExportFields(std::ostream* out) {
    m_log->ResetStatus();
    ZRFMgrField fields(m_session, m_fmgr, m_inventory, m_log, m_recordVersion);
    if (!fields.IsValid()) return InvalidHandler(__LINE__);
    return fields.ExportAll(out) != 0 ? 1 : 0;
}

// A handler fits if it can be made from these five arguments and offers IsValid and ExportAll.
// Kinds with other constructors, such as maps and map links, are run directly in
// ZRFMgrFormatSet::ExportAll. The status is reset first, so what it holds afterwards belongs to
// this kind.
template <class Handler>
int ZRFMgrFormatSet::ExportKind(std::ostream* out, int recordVersion) {
    m_log->ResetStatus();
    Handler handler(m_session, m_fmgr, m_inventory, m_log, recordVersion);
    if (!handler.IsValid()) return InvalidHandler(__LINE__);
    return handler.ExportAll(out) != 0 ? 1 : 0;
}

int ZRFMgrFormatSet::ExportFormat(const ZRFMgrFormatInfo& format, const ZRFMgrFlatFormatInfo& flat,
                                  std::ostream* out) {
    m_log->ResetStatus();
    // The handler is given the two records the walk has just delivered, so both must still be
    // filled when this runs.
    ZRFMgrFormat handler(m_session, m_fmgr, m_inventory, m_log, format, flat, m_recordVersion);
    if (!handler.IsValid()) return InvalidHandler(__LINE__);
    return handler.Export(out);
}

// The return value speaks of the walk, not of the formats: 1 means the end was reached, even if
// some formats failed. Those are reported through formatFailed, which is set to true but not
// cleared here, so the caller must start it at false.
int ZRFMgrFormatSet::ExportFormats(std::ostream* out, bool* formatFailed, ZRFCapture& capture) {
    ZRFMgrFormatInfo format;
    ZRFMgrFlatFormatInfo flat;
    ClearRecord(format);
    ClearRecord(flat);
    if (m_fmgr->GetFirstFormat(&format, &flat) == 0) {
        const int error = m_fmgr->GetErrorNo();
        // Error 0 or -2605 means there is no format at all and gives -4014; another error gives
        // -4202. Both return 0, and the difference is kept in the status for ZRFMgrIe::ExportAll.
        const int32_t code = error == 0 || error == kNoRows ? kNoFormat : kFirstFormatFailed;
        ZRFLog(code, ZRFStatusIndex(code), kSource, __LINE__);
        m_log->SetStatus(code, error);
        m_log->LogResult(0, "", nullptr);
        return 0;
    }
    ZRFSpinner spinner;
    ZRFMgrPerm perm(m_session, m_fmgr, m_inventory, m_log);
    ZRFInventoryItem item;
    item.type = REC_FORMAT;
    for (;;) {
        spinner.Spin();
        // Made anew in each turn and ahead of the export, so that a refused read is charged to the
        // format that was being written.
        ZRFUnitRefusals unit(m_session, m_log);
        bool written = ExportFormat(format, flat, out) == 1;
        if (written) {
            std::snprintf(item.name, sizeof item.name, "%s", format.formatName);
            int32_t code = 0;
            // Permissions are written for a format that succeeded. A failure here ends the walk if
            // the capture holds a nonzero tool error; without one the run carries on.
            if (perm.Export(item, out) != 1 && capture.LastToolError(&code) && code != 0) return 0;
        }
        // A format written from reads the database refused lacks what they would have given.
        if (unit.Failed(REC_FORMAT, format.formatName, kSource, __LINE__)) written = false;
        if (!written) {
            // The run goes on with the next format, and ends as a failure.
            ZRFWriteMessage(std::cout, kMsgFormatFailed, format.formatName);
            std::cout << "\n\n" << std::flush;
            *formatFailed = true;
        }
        // The records are reused for the next fetch, so both are cleared after the last use of the
        // format's name.
        ClearRecord(format);
        ClearRecord(flat);
        if (m_fmgr->GetNextFormat(&format, &flat) == 0) {
            const int error = m_fmgr->GetErrorNo();
            // Error 0 or -2605 is the normal end of the walk. Another error means that formats may
            // be left unread, so it is logged as -4203 and fails the run.
            if (error == 0 || error == kNoRows) return 1;
            ZRFLog(kNextFormatFailed, ZRFStatusIndex(kNextFormatFailed), kSource, __LINE__);
            m_log->SetStatus(kNextFormatFailed, error);
            m_log->LogResult(0, "", nullptr);
            return 0;
        }
    }
}

// Stops at the first kind that fails, with one exception: formats that could not be written let
// the format groups follow and turn the final result into 0.
int ZRFMgrFormatSet::ExportAll(std::ostream* out) {
    if (!m_valid) return 0;
    ZRFCapture capture;
    m_log->ResetStatus();
    std::cout << std::endl;
    ZRFWriteMessage(std::cout, kMsgExportAll);
    // Each kind in turn: a read the database refused, which may have looked like an empty one, ends
    // the run at that kind.
    auto kind = [this](auto&& exportKind) {
        // Must exist before exportKind runs, as it judges the reads made during its lifetime.
        ZRFUnitRefusals unit(m_session, m_log);
        const int written = exportKind();
        // Failed stands first in the condition so that it is called even when the kind has already
        // reported failure.
        return unit.Failed(0, "", kSource, __LINE__) || written != 1 ? 0 : 1;
    };
    // Fields first; the other kinds before the formats join as their handlers do.
    if (kind([&] { return ExportFields(out); }) != 1) return 0;
    if (kind([&] { return ExportKind<ZRFMgrLiteral>(out, m_recordVersion); }) != 1) return 0;
    if (kind([&] { return ExportKind<ZRFMgrUserDefType>(out, 40); }) != 1) return 0;
    if (kind([&] { return ExportKind<ZRFMgrDefault>(out, m_recordVersion); }) != 1) return 0;
    if (kind([&] { return ExportKind<ZRFMgrExit>(out, m_recordVersion); }) != 1) return 0;
    if (kind([&] { return ExportKind<ZRFMgrFix>(out, m_recordVersion); }) != 1) return 0;
    if (kind([&] { return ExportKind<ZRFMgrLength>(out, m_recordVersion); }) != 1) return 0;
    if (kind([&] { return ExportKind<ZRFMgrMath>(out, m_recordVersion); }) != 1) return 0;
    if (kind([&] { return ExportKind<ZRFMgrSubstitute>(out, m_recordVersion); }) != 1) return 0;
    if (kind([&] { return ExportKind<ZRFMgrSubstring>(out, m_recordVersion); }) != 1) return 0;
    if (kind([&] { return ExportKind<ZRFMgrTrim>(out, m_recordVersion); }) != 1) return 0;
    if (kind([&] { return ExportKind<ZRFMgrCollection>(out, m_recordVersion); }) != 1) return 0;
    if (kind([&] { return ExportKind<ZRFMgrOutMstr>(out, m_recordVersion); }) != 1) return 0;
    if (kind([&] { return ExportKind<ZRFMgrInputControl>(out, 40); }) != 1) return 0;
    m_log->ResetStatus();
    // Maps and links take no record version and so cannot use ExportKind; the status reset and
    // validity test it would do are repeated here.
    ZRFMgrMap maps(m_session, m_fmgr, m_inventory, m_log);
    if (!maps.IsValid()) return InvalidHandler(__LINE__);
    if (kind([&] { return maps.ExportAll(out); }) != 1) return 0;
    if (kind([&] { return ExportKind<ZRFMgrPlugin>(out, m_recordVersion); }) != 1) return 0;
    // Links after every map they name.
    m_log->ResetStatus();
    ZRFMgrMapLinks links(m_session, m_fmgr, m_log);
    if (!links.IsValid()) return InvalidHandler(__LINE__);
    if (kind([&] { return links.ExportAll(out); }) != 1) return 0;
    bool formatFailed = false;
    // A 0 from here means that the walk itself broke. Single failed formats are in formatFailed
    // and are weighed after the groups.
    if (kind([&] { return ExportFormats(out, &formatFailed, capture); }) != 1) return 0;
    if (kind([&] { return ExportKind<ZRFMgrFormatGroup>(out, m_recordVersion); }) != 1) return 0;
    std::cout << std::endl;
    // A backup that lacks a format must not look complete.
    return formatFailed ? 0 : 1;
}

// Runs in mode 1; another mode goes to RefuseRunMode, whose result is returned. The stream is
// closed on success alone; after a failure it is still open when this returns.
int ZRFMgrIe::ExportAll() {
    m_resultLog->ResetStatus();
    if (m_runMode != 1) return RefuseRunMode(kSource);
    ZRFMgrFormatSet set(m_dbSession, m_fmgr, &m_inventory, m_resultLog.get(), m_recordVersion);
    if (!set.IsOk()) return 0;
    if (set.ExportAll(&m_mainStream) != 1) {
        // A database without formats: every other kind is written, so the file is whole though the run
        // fails; any other failure leaves the file incomplete.
        m_wholeWithoutFormats = m_resultLog->GetStatus() == kNoFormat;
        return 0;
    }
    m_mainStream.close();
    return 1;
}

// ---- export of named components ----

int ZRFMgrIe::ExportSelected(ZRFRequestList* requests) {
    // Nothing is exported unless the file can be opened. From here on the first request that fails
    // ends the run with 0, before the closing and tidying below.
    if (!OpenExportFile()) return 0;
    std::cout << std::endl;
    ZRFWriteMessage(std::cout, ZRF_MSG_PROGRESS);
    std::cout.flush();
    // The result is not used: without pairs the components are still exported.
    LoadRuleOptionPairs();
    ZRFSpinner spinner;
    // A null list counts as no requests, so the run passes over the loop and still reaches the
    // tidying steps.
    const int count = requests != nullptr ? requests->Count() : 0;
    for (int i = 0; i < count; ++i) {
        const FormatterElementNameAndType* request = requests->At(i);
        spinner.Spin();
        if (request == nullptr) return 0;
        // A read the database refused fails the request, whatever its handler made of it.
        ZRFUnitRefusals unit(m_dbSession, m_resultLog.get());
        const int written = ExportRequest(*this, *request);
        if (unit.Failed(request->type, request->name, kSource, __LINE__) || written != 1) return 0;
    }
    std::cout << std::endl;
    // Closed before the file is opened again for reading, so that buffered output has reached it.
    m_mainStream.close();
    if (m_errorStream.is_open()) m_errorStream.close();
    if (m_tempErrorName[0] != '\0') std::remove(m_tempErrorName);
    // Looks at the start of the first line, at most 10 characters plus a terminator. A longer line
    // puts the stream into a failed state but leaves those characters in place, which is why the
    // buffer is tested and not the stream. An empty first line makes the export count as empty,
    // and it is discarded.
    std::ifstream check(m_exportFile.NewName());
    char first[11] = {};
    check.getline(first, sizeof first);
    check.close();
    if (first[0] == '\0') m_exportFile.Discard();
    RemoveIfEmpty(m_logFileName);
    return 1;
}
