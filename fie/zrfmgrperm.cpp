// Permission records of the format export file.
#include "zrfmgrperm.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include <permcapi/permcapi.h>
#include <pvx26base/zrparticipantname.h>
#include <pvx26base/zrsesdbbase.h>
#include <pvx26tools/zrqelf.h>
#include <pvx26tools/zrqelffault.h>
#include <utik21/i18n.h>
#include <xrperms/zrpermissions.h>

#include "records/zrfinlineliteral.h"
#include "zrfexportfile.h"
#include "zrfmessages.h"
#include "zrfmgrie.h"
#include "zrfresultlog.h"

namespace {

constexpr const char* kSource = "zrfmgrperm";
constexpr uint32_t kMsgRenamedPermission = 2200;
constexpr uint32_t kMsgImporterLacksRights = 2201;
constexpr uint32_t kMsgUnknownParticipant = 2202;

constexpr int32_t kMissingComponent = -4023;
constexpr int32_t kFailedReference = -4009;
constexpr int32_t kNoOwnerMark = -4027;
constexpr int32_t kUnknownOwner = -4028;
constexpr int32_t kNoRights = -4232;
constexpr int32_t kUnreadable = -4301;
constexpr int32_t kDeleteFailed = -4302;
constexpr int32_t kCreateFailed = -4303;
constexpr int32_t kUpdateFailed = -4304;
constexpr int32_t kOwnerFailed = -4305;
// The permission manager's refusal of a change of permissions by a user who does not own the component.
constexpr int32_t kNotOwner = -5016;

// The participants with a right in the permission API's object user list ("<name>;true;<update>;
// <owner>;" per participant); false when the list is cut short.
bool ParseObjectUsers(const char* text, size_t size, std::vector<ZRFParticipant>& out) {
    // Walks the list four fields at a time: "ANNA;true;true;false;BERT;true;false;true;" gives
    // ANNA rights 1 and BERT rights 2. The second field is only stepped over. strnlen keeps the
    // copy inside the buffer even when the text fills it without a terminator.
    out.clear();
    const std::string list(text, strnlen(text, size));
    size_t at = 0;
    for (size_t end; (end = list.find(';', at)) != std::string::npos;) {
        ZRFParticipant p;
        p.name = list.substr(at, end - at);
        const size_t skipped = list.find(';', end + 1);
        if (skipped == std::string::npos) return false;
        const size_t updateEnd = list.find(';', skipped + 1);
        if (updateEnd == std::string::npos) return false;
        if (list.compare(skipped + 1, updateEnd - skipped - 1, "true") == 0) p.rights |= ZRFMgrPerm::kUpdate;
        // Only the first four characters of the owner field are compared, so the last participant
        // still counts when the list ends without its closing ";". A missing separator before that
        // field makes the whole call fail.
        if (list.compare(updateEnd + 1, 4, "true") == 0) p.rights |= ZRFMgrPerm::kOwner;
        const size_t ownerEnd = list.find(';', updateEnd + 1);
        at = ownerEnd == std::string::npos ? updateEnd + 1 : ownerEnd + 1;
        // Participants with neither right are dropped. An exported record therefore has no empty
        // marks field, which ParseParticipants would take for the end of the list.
        if (p.rights != 0) out.push_back(std::move(p));
        if (ownerEnd == std::string::npos) break;
    }
    return true;
}

// Participants by name, the rights of a name named twice joined.
std::vector<ZRFParticipant> ByName(std::vector<ZRFParticipant> list) {
    // Sorting puts equal names next to each other, so the joining loop need only look at the last
    // entry of out. B with 1, A with 2 and B with 2 become A with 2 and B with 3.
    std::stable_sort(list.begin(), list.end(),
                     [](const ZRFParticipant& a, const ZRFParticipant& b) { return a.name < b.name; });
    std::vector<ZRFParticipant> out;
    for (ZRFParticipant& p : list) {
        if (!out.empty() && out.back().name == p.name)
            out.back().rights |= p.rights;
        else
            out.push_back(std::move(p));
    }
    return out;
}

}  // namespace

// Component() sends this id to the permission calls. On import the type is a number read from the
// record, so the default also catches values that match no record type.
int32_t ZRFHierarchyOfType(int type) {
    switch (type) {
        case REC_FORMAT: return 27;
        case REC_PARSE_CONTROL: return 24;
        case REC_FIELD: return 20;
        case REC_USER_DEFINED_TYPE: return 22;
        case REC_LITERAL: return 21;
        case REC_OUTPUT_MASTER: return 25;
        case REC_DEFAULT_CONTROL: return 33;
        case REC_USER_EXIT_CONTROL: return 36;
        case REC_PRE_POST_FIX_CONTROL: return 32;
        case REC_LENGTH_CONTROL: return 34;
        case REC_MATH_EXPRESSION_CONTROL: return 37;
        case REC_SUBSTITUTION_CONTROL: return 31;
        case REC_SUBSTRING_CONTROL: return 35;
        case REC_TRIM_CONTROL: return 38;
        case REC_COLLECTION_CONTROL: return 26;
        case REC_MAP: return 29;
        case REC_FORMAT_GROUP: return 28;
        default: return 43;
    }
}

ZRFMgrPerm::ZRFMgrPerm(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog)
    : m_session(session), m_fmgr(fmgr), m_log(resultLog), m_inventory(inventory) {
    // Checked once, here. Export and Read return 0 without it, and the private steps behind them
    // rely on it when they use m_log, m_session and m_inventory without a test of their own.
    m_valid = session != nullptr && session->isConnected() && fmgr != nullptr && inventory != nullptr &&
                      resultLog != nullptr
                  ? 1
                  : 0;
}

// Built anew from m_item at each call, so a key taken after ApplyRename names the renamed
// component. A copy made before the rename would still address the old one.
ZRMgrComponent ZRFMgrPerm::Component() const {
    ZRMgrComponent c;
    c.hasComponent = 1;
    ZRFCopyName(c.component.name, sizeof c.component.name, m_item.name);
    c.component.type = ZRFHierarchyOfType(m_item.type);
    c.component.version = m_item.version;
    return c;
}

// The status is set whether or not the code is logged. The callers that pass false only want the
// status and write their own result line.
void ZRFMgrPerm::Fail(int32_t code, int32_t callResult, bool logged, int line) {
    if (logged) ZRFLog(code, ZRFStatusIndex(code), kSource, line);
    if (m_log != nullptr) m_log->SetStatus(code, callResult);
}

void ZRFMgrPerm::OwnerResult() {
    if (m_log != nullptr) m_log->LogResult(REC_PERMISSION, "", &m_item, DatabaseReason().c_str());
}

// Gives the first refused statement, since later errors may merely follow from it. m_refused is
// replaced at the start of Export and Import, so errors of an earlier record do not show up here.
std::string ZRFMgrPerm::DatabaseReason() const {
    const std::vector<ZRSqlError> errors = m_refused.errors();
    return errors.empty() ? std::string() : errors.front().text;
}

void ZRFMgrPerm::NameResult() {
    if (m_log != nullptr) m_log->LogResult(REC_PERMISSION, m_item.name, nullptr);
}

int ZRFMgrPerm::Export(const ZRFInventoryItem& component, std::ostream* out) {
    if (!m_valid) return 0;
    m_log->ResetStatus();
    m_log->SetPermissionResult(true);
    m_item = component;
    m_refused = zr::db::RefusedStatements(m_session);
    // A 0 from ReadParticipants does not fail the export: the component simply gets no permission
    // record. What went wrong, if anything, is in the status and the result line written there.
    if (ReadParticipants() != 1) return 1;
    return WriteRecord(out) == 1 ? 1 : 0;
}

int ZRFMgrPerm::ReadParticipants() {
    const ZRMgrComponent component = Component();
    char text[kTextSize] = {};
    const int32_t result = ZRMgrGetParticipantInfo(m_session, &component, text, kTextSize, 2);
    if (result != 1) {
        Fail(kUnreadable, result, true, __LINE__);
        OwnerResult();
        m_log->DumpPermission(m_item);
        return 0;
    }
    // An empty text ends quietly with no status set, while a list in which nobody holds a right is
    // reported below as kNoRights.
    if (text[0] == '\0') return 0;
    if (!ParseObjectUsers(text, sizeof text, m_participants)) return 0;
    if (m_participants.empty()) {
        Fail(kNoRights, 0, true, __LINE__);
        NameResult();
        return 0;
    }
    // Participant ids are drawn per database: the record lists names in bytewise order, so the same
    // rights give the same record everywhere.
    std::stable_sort(m_participants.begin(), m_participants.end(),
                     [](const ZRFParticipant& a, const ZRFParticipant& b) { return a.name < b.name; });
    return 1;
}

int ZRFMgrPerm::WriteRecord(std::ostream* out) {
    // Runs after ReadParticipants has filled and sorted m_participants. The stream is tested
    // before any text is built, so an unusable one is reported as a file failure.
    m_log->ResetStatus();
    if (out == nullptr || !out->good()) {
        Fail(ZRF_FILE_OPEN_FAILED, 0, true, __LINE__);
        NameResult();
        return 0;
    }
    // The record is put together in memory and handed over whole, so out receives nothing before
    // all fields are encoded. A participant with rights 3 ends in "UO!", one with rights 1 in
    // "U!".
    std::stringstream record;
    record << "F!" << ZRFRecordVersionText(501) << '!' << REC_PERMISSION << '!';
    ZREncodeQELF(record, m_item.name, ",");
    record << m_item.version << ',' << m_item.type << '!';
    for (const ZRFParticipant& p : m_participants) {
        // Names are encoded: a "," or "!" in a name would end its field.
        ZREncodeQELF(record, p.name.c_str(), ",");
        if (p.rights & kUpdate) record << 'U';
        if (p.rights & kOwner) record << 'O';
        record << '!';
    }
    return ZRFWriteRecord(record, out) == 1 ? 1 : 0;
}

int ZRFMgrPerm::Read(const ZRFInventoryItem& header, char** cursor) {
    if (!m_valid) return 0;
    m_log->ResetStatus();
    // Starts from the header's name and version. The component type is the first field behind the
    // header and replaces whatever type the header carried, so it must be decoded before the
    // participants.
    m_item = header;
    int type = 0;
    if (cursor == nullptr || ZRFDecodeNumberField(cursor, "!", type) != 0) {
        Fail(ZRF_READ_FAILED, 0, true, __LINE__);
        NameResult();
        return 0;
    }
    m_item.type = type;
    if (ParseParticipants(cursor) != 1 || !ZRFRecordEnds(*cursor)) {
        // ParseParticipants sets its own status when it finds no participant. Only when it
        // succeeded but text is left over is the status still 0, and the failure has to be logged
        // here.
        if (m_log->GetStatus() == 0) Fail(ZRF_READ_FAILED, 0, true, __LINE__);
        NameResult();
        m_log->DumpPermission(m_item);
        return 0;
    }
    return 1;
}

int ZRFMgrPerm::Import(const ZRFInventoryItem& header, char** cursor) {
    if (Read(header, cursor) != 1) return 0;
    // Must come before the first database call of the import, so that DatabaseReason and
    // StepFailed see only what was refused for this record.
    m_refused = zr::db::RefusedStatements(m_session);
    // A component whose database copy the run kept keeps its owners and rights too.
    ZRFInventoryList* kept = g_fmgrIe.GetKeptList();
    if (kept != nullptr && kept->Count() > 0) {
        ZRFInventoryItem key;
        key.SetNameAndType(m_item);
        key.version = m_item.version;
        // The lookup uses the name and version from the file, because ApplyRename has not run yet.
        // A hit counts as success and leaves the database untouched.
        if (kept->Find(key) >= 0) {
            ZRFLog(0, 0, kSource, __LINE__);
            m_log->SetStatus(0, 0);
            return 1;
        }
    }
    // The rights are read and compared in the record's transaction, behind the writers' lock: another
    // import may have applied the same record since, and then there is nothing left to change.
    if (ZRFBeginTransaction(m_session) != 1) return 0;
    // Apply can fail after the old permissions are deleted and some new ones set. The rollback
    // keeps a component from being left with half of its grant.
    if (Apply() != 1) {
        ZRFRollbackTransaction(m_session);
        return 0;
    }
    return ZRFCommitTransaction(m_session) == 1 ? 1 : 0;
}

int ZRFMgrPerm::Apply() {
    // The order matters: the owner is checked first, then the rename changes m_item, and the
    // failed-component check, the existence check and all permission calls work with the new name
    // and version.
    if (EnsureOwnerParticipant() != 1) return 0;
    ApplyRename();
    if (IsFailedComponent() == 1) {
        NameResult();
        m_log->DumpPermission(m_item);
        return 0;
    }
    if (ZRFComponentExists(m_fmgr, m_item) != 1) {
        Fail(kMissingComponent, 0, true, __LINE__);
        NameResult();
        m_log->DumpPermission(m_item);
        return 0;
    }

    // Also sets m_rightsStored, which the test after the delete depends on, so it has to run
    // before ZRMgrDeleteObject.
    if (HoldsRecordRights()) return 1;

    const ZRMgrComponent component = Component();
    int32_t result = ZRMgrDeleteObject(m_session, &component);
    // 0 is accepted as well as 1, because a component without stored permissions has nothing to
    // delete. Other results are failures.
    if (result != 0 && result != 1) return StepFailed(kDeleteFailed, result, nullptr, __LINE__);
    // Nothing deleted though permissions are stored: the delete was the importing user's to refuse.
    if (result == 0 && m_rightsStored && DatabaseReason().empty()) return NotReplaced(__LINE__);
    result = ZRMgrSetNewObjectPermissions(m_session, &component);
    if (result != 1) return StepFailed(kCreateFailed, result, nullptr, __LINE__);
    const std::string user = SessionParticipant();
    bool withdraw = true;
    for (const ZRFParticipant& p : m_participants) {
        if (p.name != user && (p.rights & kUpdate)) {
            result = ZRMgrSetUpdatePermission(m_session, &component, p.name.c_str(), 1);
            if (result != 1) return StepFailed(kUpdateFailed, result, p.name.c_str(), __LINE__);
        } else {
            withdraw = false;
        }
    }
    if (withdraw) {
        result = ZRMgrSetUpdatePermission(m_session, &component, user.c_str(), 0);
        if (result != 1) return StepFailed(kUpdateFailed, result, user.c_str(), __LINE__);
    }
    // Ownership comes last. The permission manager refuses changes by a user who does not own the
    // component, so update rights set after the component was handed to someone else could fail.
    for (const ZRFParticipant& p : m_participants) {
        if (!(p.rights & kOwner)) continue;
        result = ZRMgrSetOwnership(m_session, &component, p.name.c_str());
        if (result != 1) return StepFailed(kOwnerFailed, result, p.name.c_str(), __LINE__);
    }
    return 1;
}

int ZRFMgrPerm::StepFailed(int32_t code, int32_t result, const char* participant, int line) {
    Fail(code, result, true, line);
    // The explanation is chosen in order: the database's own text if there is one, then for a
    // plain refusal (result 0) a message worked out below. Any other result leaves the reason
    // empty and only the code and status speak.
    std::string reason = DatabaseReason();
    if (!reason.empty()) ZRFNoteRefusedWrite(m_refused.errors());
    if (reason.empty() && result == 0) {
        // Refused without a database error: a right the importing user lacks, or a participant the
        // database does not know.
        const ZRMgrComponent component = Component();
        const std::string user = SessionParticipant();
        // If the importing user still has owner permission, the refusal must concern the
        // participant: a 0 from ZRMgrSetUpdatePermission for BERT then gives message 2202 with
        // BERT. In the other cases message 2201 names the importing user.
        if (code == kCreateFailed || participant == nullptr || ZRMgrHasOwnerPermAssociated(m_session, &component) != 1)
            reason = ZRFMessageText(kMsgImporterLacksRights, user);
        else
            reason = ZRFMessageText(kMsgUnknownParticipant, participant);
    }
    if (m_log != nullptr) m_log->LogResult(REC_PERMISSION, "", &m_item, reason.c_str());
    return 0;
}

int ZRFMgrPerm::NotReplaced(int line) {
    // The delete call itself returned 0, which would say nothing in the status, so kNotOwner is
    // passed in its place and repeated in the status text.
    Fail(kDeleteFailed, kNotOwner, true, line);
    m_log->SetStatusText(ZRFMessageText(ZRF_MSG_PERMISSIONS_NOT_REPLACED, SessionParticipant(), kNotOwner));
    m_log->LogResult(REC_PERMISSION, "", &m_item, nullptr);
    return 0;
}

bool ZRFMgrPerm::HoldsRecordRights() {
    // Reset first, so that an unreadable or cut-short list leaves it false. The method then
    // answers false and Apply goes on to replace the permissions.
    m_rightsStored = false;
    const ZRMgrComponent component = Component();
    char text[kTextSize] = {};
    if (ZRMgrGetParticipantInfo(m_session, &component, text, kTextSize, 2) != 1) return false;
    std::vector<ZRFParticipant> stored;
    if (!ParseObjectUsers(text, sizeof text, stored)) return false;
    // Has to be read before stored is moved into ByName on the next line.
    m_rightsStored = !stored.empty();
    const std::vector<ZRFParticipant> a = ByName(std::move(stored));
    // Both sides are sorted and joined, so order and repeated names do not matter: ANNA 3, BERT 1
    // equals BERT 1, ANNA 3. The four-iterator std::equal also compares lengths, so an extra
    // participant on either side counts as a difference.
    const std::vector<ZRFParticipant> b = ByName(m_participants);
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ZRFParticipant& x, const ZRFParticipant& y) {
        return x.name == y.name && x.rights == y.rights;
    });
}

std::string ZRFMgrPerm::SessionParticipant() {
    std::string name;
    ZRPermissions* handle = ZRPerm_Construct(m_session, m_session->getUserName(), 0, 0);
    // The name is copied before the handle is destroyed, and stays empty when no participant is
    // returned. Trailing blanks are cut below so that it can be compared with the names in the
    // record.
    if (const char* participant = ZRPerm_GetParticipant(handle)) name = participant;
    ZRPerm_Destruct(handle);
    QORV::UTIK::TrimStringRight(name);
    return name;
}

int ZRFMgrPerm::ParseParticipants(char** cursor) {
    // Reads pairs of a name up to "," and marks up to "!": "ANNA,UO!BERT,U!" gives ANNA 3 and BERT
    // 1. An empty name or empty marks end the loop, and Read then checks that the record really
    // ends there.
    m_participants.clear();
    for (;;) {
        // ZRDecodeQELF moves the cursor, so the start of the name is kept for the message about a
        // bad token.
        const char* start = *cursor;
        const char* decoded = ZRDecodeQELF(cursor, ",");
        if (decoded == nullptr || *decoded == '\0') break;
        // A name longer than a participant holds is no name of this system.
        if (m_session != nullptr ? zr::db::longerThanParticipant(*m_session, decoded)
                                 : std::strlen(decoded) > zr::db::kParticipantNameLimit) {
            const auto limit = static_cast<int32_t>(zr::db::kParticipantNameLimit);
            ZRFNoteBadToken(start, ZRFMessageText(ZRF_MSG_PARTICIPANT_TOO_LONG,
                                                  ZRQELFShowBytes(decoded, std::strlen(decoded)), limit, limit));
            // Clearing the list drops the participants already read too, so one overlong name
            // makes the whole record fail below instead of being applied in part.
            m_participants.clear();
            break;
        }
        ZRFParticipant p;
        p.name = decoded;
        const char* marks = ZRDecodeQELF(cursor, "!");
        if (marks == nullptr || *marks == '\0') break;
        for (const char* m = marks; *m != '\0'; ++m) {
            if (*m == 'U' || *m == 'u') p.rights |= kUpdate;
            if (*m == 'O' || *m == 'o') p.rights |= kOwner;
        }
        m_participants.push_back(std::move(p));
    }
    if (m_participants.empty()) {
        Fail(ZRF_READ_FAILED, 0, true, __LINE__);
        return 0;
    }
    return 1;
}

int ZRFMgrPerm::EnsureOwnerParticipant() {
    const ZRFParticipant* owner = nullptr;
    // Without a break, the last participant marked as owner is the one checked. Apply sets
    // ownership in list order, so it is also the last one given the component.
    for (const ZRFParticipant& p : m_participants)
        if (p.rights & kOwner) owner = &p;
    if (owner == nullptr) {
        Fail(kNoOwnerMark, 0, true, __LINE__);
        return 0;
    }
    // Asks without a component, and the text is searched as a ";"-separated list of participant
    // names. A name found there needs no further work.
    const ZRMgrComponent none;
    char text[kTextSize] = {};
    int32_t result = ZRMgrGetParticipantInfo(m_session, &none, text, kTextSize, 1);
    if (result != 1) {
        Fail(kUnreadable, result, true, __LINE__);
        OwnerResult();
        m_log->DumpPermission(m_item);
        return 0;
    }
    if (IsInList(owner->name.c_str(), text)) return 1;
    // The buffer is used again for the user list. Clearing it keeps remains of the participant
    // list from being matched.
    std::memset(text, 0, sizeof text);
    result = ZRMgrGetGlobalUserList(m_session, text, kTextSize);
    if (result != 1) {
        Fail(kUnreadable, result, false, __LINE__);
        OwnerResult();
        return 0;
    }
    if (IsInList(owner->name.c_str(), text)) {
        // The owner is a known user but not yet a participant, so it is added here, before any
        // permission names it. If that fails, the code falls through to the unknown-owner result.
        ZRPermissions* handle = ZRPerm_Construct(m_session, nullptr, 0, 0);
        const int added = ZRPerm_CommitZRPARTICIPANT(handle, owner->name.c_str());
        ZRPerm_Destruct(handle);
        if (added == 1) return 1;
    }
    // The record's failure names the participant the database does not know.
    Fail(kUnknownOwner, 0, false, __LINE__);
    if (m_log != nullptr) m_log->LogResult(REC_PERMISSION, "", &m_item, owner->name.c_str());
    return 0;
}

bool ZRFMgrPerm::IsInList(const char* name, const char* list) {
    if (name == nullptr || list == nullptr) return false;
    // Whole entries are compared, with case: in "ANNA ;BERT;" the names ANNA and BERT are found,
    // but BER is not. A closing ";" leaves one last empty entry, so an empty name would match.
    const std::string text(list);
    size_t at = 0;
    for (;;) {
        const size_t end = text.find(';', at);
        std::string entry = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        QORV::UTIK::TrimStringRight(entry);
        if (entry == name) return true;
        if (end == std::string::npos) return false;
        at = end + 1;
    }
}

int ZRFMgrPerm::ApplyRename() {
    ZRFRenamedList* renamed = g_fmgrIe.GetRenamedList();
    if (renamed == nullptr || renamed->Count() == 0) return 1;
    ZRFRenamedComp* hit = ZRFFindRenamed(*renamed, m_item);
    if (hit == nullptr) return 1;
    char typeName[257] = {};
    ZRFTypeName(m_item.type, typeName, 256);
    // Written before m_item.name is overwritten, since the message shows the old name beside the
    // new one.
    ZRFWriteMessage(std::cout, kMsgRenamedPermission, typeName, m_item.name, hit->GetRenamed().name);
    std::cout << "\n\n" << std::flush;
    ZRFCopyName(m_item.name, sizeof m_item.name, hit->GetRenamed().name);
    // A renamed map is a new name's own version (1 for a new name), not the version the file names.
    if (m_item.type == REC_MAP) m_item.version = hit->GetRenamedVersion();
    return 1;
}

int ZRFMgrPerm::IsFailedComponent() {
    // Called after ApplyRename, so the key carries the new name. A hit means the component itself
    // failed, and its permissions are refused with kFailedReference.
    ZRFInventoryItem key;
    key.SetNameAndType(m_item);
    // A map fails by name and version; the other kinds have no version.
    if (m_item.type == REC_MAP) key.version = m_item.version;
    if (m_inventory->Find(key) < 0) return 0;
    Fail(kFailedReference, 0, true, __LINE__);
    return 1;
}
