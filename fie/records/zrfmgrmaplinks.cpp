#include "zrfmgrmaplinks.h"

#include <pvx26tools/zrqelf.h>
#include <xrformats/zrfmgr.h>

#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

#include "records/zrfinlineliteral.h"
#include "zrfcomponenttype.h"
#include "zrfexportfile.h"
#include "zrfmessages.h"
#include "zrfmgrie.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

namespace {

constexpr const char* kSource = "zrfmgrmaplinks";
constexpr const char* kVersion = "5.0.1";
constexpr int32_t kCreateFailed = -4290;
constexpr int32_t kFirstFailed = -4291;
constexpr int32_t kNextFailed = -4292;
constexpr int kNoRows = -2605;
constexpr int kInsertRefused = -2642;
constexpr uint32_t kChildRenamed = 1809;
constexpr uint32_t kParentRenamed = 1810;
constexpr uint32_t kNoUpdateRightOnChild = 1811;
constexpr int kNoUpdateRight = -5021;

// Re-points one end of the link to the map that was created for it in this run.
void Follow(ZRFRenamedList& renamed, char* name, size_t size, int32_t& version, uint32_t notice) {
    ZRFInventoryItem original;
    ZRFCopyName(original.name, sizeof original.name, name);
    original.type = REC_MAP;
    original.version = version;
    ZRFRenamedComp* entry = ZRFFindRenamed(renamed, original);
    if (entry == nullptr) return;
    const char* newName = entry->GetRenamed().name;
    const int32_t newVersion = entry->GetRenamedVersion();
    ZRFWriteMessage(std::cout, notice, name, version, newName, newVersion);
    std::cout << "\n\n" << std::flush;
    ZRFCopyName(name, size, newName);
    version = newVersion;
}

}  // namespace

ZRFMgrMapLinks::ZRFMgrMapLinks(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFResultLog* resultLog)
    : m_session(session), m_fmgr(fmgr), m_log(resultLog) {
    ZRFClearRecord(m_link);
    // As for maps and output masters, a session that is not usable makes no handler.
    m_valid = session != nullptr && session->isConnected() && fmgr != nullptr && resultLog != nullptr ? 1 : 0;
}

int ZRFMgrMapLinks::Fail(int32_t code, bool withDbError, int line) {
    ZRFLog(code, ZRFStatusIndex(code), kSource, line);
    m_log->SetStatus(code, withDbError ? m_fmgr->GetErrorNo() : 0);
    return 0;
}

int ZRFMgrMapLinks::WriteRecord(std::ostream* out) {
    m_log->ResetStatus();
    std::stringstream record;
    if (out != nullptr && out->good()) {
        record << "F!" << kVersion << '!' << REC_MAP_LINK << '!';
        if (ZREncodeQELF(record, m_link.childMapName, ",")) {
            record << m_link.childMapVersion << ',';
            if (ZREncodeQELF(record, m_link.parentMapName, ",")) {
                record << m_link.parentMapVersion << '!';
                if (ZRFWriteRecord(record, out) == 1) return 1;
            }
        }
    }
    Fail(ZRF_FILE_OPEN_FAILED, false, __LINE__);
    m_log->LogResult(REC_MAP_LINK, "", nullptr);
    return 0;
}

int ZRFMgrMapLinks::ExportAll(std::ostream* out) {
    m_log->ResetStatus();
    ZRFMgrMapLink row;
    ZRFClearRecord(row);
    if (m_fmgr->GetFirstMapLink(&row) == 0) {
        const int error = m_fmgr->GetErrorNo();
        if (error == 0 || error == kNoRows) return 1;
        Fail(kFirstFailed, true, __LINE__);
        m_log->LogResult(0, "", nullptr);
        return 0;
    }
    ZRFSpinner spinner;
    for (;;) {
        spinner.Spin();
        m_link = row;
        if (WriteRecord(out) != 1) return 0;
        ZRFClearRecord(row);
        if (m_fmgr->GetNextMapLink(&row) == 0) {
            const int error = m_fmgr->GetErrorNo();
            if (error == 0 || error == kNoRows) return 1;
            Fail(kNextFailed, true, __LINE__);
            m_log->LogResult(0, "", nullptr);
            return 0;
        }
    }
}

int ZRFMgrMapLinks::ParseRecord(char** cursor) {
    ZRFClearRecord(m_link);
    int childVersion = 0;
    int parentVersion = 0;
    if (ZRFDecodeNameField(cursor, ",", false, m_link.childMapName) != 0 ||
        ZRFDecodeNumberField(cursor, ",", childVersion) != 0 ||
        ZRFDecodeNameField(cursor, ",", false, m_link.parentMapName) != 0 ||
        ZRFDecodeNumberField(cursor, "!", parentVersion) != 0 || !ZRFRecordEnds(*cursor))
        return Fail(-4004, false, __LINE__);
    m_link.childMapVersion = childVersion;
    m_link.parentMapVersion = parentVersion;
    return 1;
}

void ZRFMgrMapLinks::ResolveRenamed() {
    ZRFRenamedList* renamed = g_fmgrIe.GetRenamedList();
    if (renamed == nullptr || renamed->Count() == 0) return;
    int32_t version = m_link.childMapVersion;
    if (version != 0) Follow(*renamed, m_link.childMapName, sizeof m_link.childMapName, version, kChildRenamed);
    m_link.childMapVersion = version;
    // A link to the parent's highest version keeps the parent's old name.
    version = m_link.parentMapVersion;
    if (version != 0)
        Follow(*renamed, m_link.parentMapName, sizeof m_link.parentMapName, version, kParentRenamed);
    m_link.parentMapVersion = version;
}

int ZRFMgrMapLinks::OwnLinks(const char* name, int32_t version, std::vector<ZRFMgrMapLink>* out) {
    out->clear();
    ZRFMgrMapLink row;
    ZRFClearRecord(row);
    ZRFCopyName(row.childMapName, sizeof row.childMapName, name);
    row.childMapVersion = version;
    for (short found = m_fmgr->GetFirstMapLink(&row); found != 0; found = m_fmgr->GetNextMapLink(&row)) {
        if (row.linkLevel == 1) out->push_back(row);
        ZRFClearRecord(row);
    }
    const int error = m_fmgr->GetErrorNo();
    return error == 0 || error == kNoRows ? 1 : 0;
}

bool ZRFMgrMapLinks::AlreadyLinked() {
    // No link, or an ancestry that cannot be read: the create reports why.
    std::vector<ZRFMgrMapLink> own;
    OwnLinks(m_link.childMapName, m_link.childMapVersion, &own);
    for (const ZRFMgrMapLink& row : own)
        if (row.parentMapVersion == m_link.parentMapVersion && std::strcmp(row.parentMapName, m_link.parentMapName) == 0)
            return true;
    return false;
}

int ZRFMgrMapLinks::Import(char** cursor) {
    m_log->ResetStatus();
    if (ParseRecord(cursor) != 1) {
        m_log->LogResult(REC_MAP_LINK, "", nullptr);
        m_log->DumpMapLink(m_link);
        return 0;
    }
    ResolveRenamed();
    if (ZRFBeginTransaction(m_session) != 1) return 0;
    // The first link record of a map that equalled its stored copy replaces the stored links.
    const bool renew = g_fmgrIe.LinksToRenew(m_link.childMapName, m_link.childMapVersion);
    if (renew) {
        ZRFMgrMapInfo child;
        ZRFClearRecord(child);
        std::memcpy(child.mapName, m_link.childMapName, sizeof child.mapName);
        child.mapVersion = m_link.childMapVersion;
        // Another user's map: its stored links stay, and the end of the import compares them with the
        // links the file lists.
        if (m_fmgr->ClearAllMapLinks(&child) != 1 && m_fmgr->GetErrorNo() == kNoUpdateRight)
            g_fmgrIe.LinksNotRenewed(m_link.childMapName, m_link.childMapVersion);
    }
    g_fmgrIe.NoteListedLink(m_link.childMapName, m_link.childMapVersion, m_link.parentMapName,
                            m_link.parentMapVersion);
    // A link the child already has (kept with its map, or written again by another map's export) is
    // imported: a second row would be a second, identical inheritance. The test and the insert share
    // the transaction, and the database's key on the link refuses what another writer stored meanwhile.
    ZRFMgrMapLink request = m_link;
    if (AlreadyLinked() || m_fmgr->CreateMapLink(&request) == 1) {
        if (ZRFCommitTransaction(m_session) != 1) return 0;
        if (renew) g_fmgrIe.LinksRenewed(m_link.childMapName, m_link.childMapVersion);
        return 1;
    }
    const int error = m_fmgr->GetErrorNo();
    ZRFRollbackTransaction(m_session);
    // Refused because another writer stored the same link since the test: already linked.
    if (error == kInsertRefused && AlreadyLinked()) return 1;
    ZRFLog(kCreateFailed, ZRFStatusIndex(kCreateFailed), kSource, __LINE__);
    m_log->SetStatus(kCreateFailed, error);
    // A link changes its child map: a refusal for want of that right names the user and the map.
    std::string detail;
    if (error == kNoUpdateRight) {
        const char* user = m_session->getUserName();
        const int32_t version = m_link.childMapVersion;
        detail = ZRFMessageText(kNoUpdateRightOnChild, user != nullptr ? user : "", m_link.childMapName, version);
    }
    m_log->LogResult(REC_MAP_LINK, "", nullptr, detail.c_str());
    m_log->DumpMapLink(m_link);
    return 0;
}

int ZRFMgrMapLinks::List(char** cursor) {
    m_log->ResetStatus();
    if (ParseRecord(cursor) != 1) {
        m_log->LogResult(REC_MAP_LINK, "", nullptr);
        return 0;
    }
    std::ostream& out = m_log->GetStream();
    ZRFPrintHeading("Map Link", out, 0);
    ZRFPrintField("ChildMapName", m_link.childMapName, out, 0);
    ZRFPrintIntField("ChildMapVersion", m_link.childMapVersion, out, 1);
    ZRFPrintField("ParentMapName", m_link.parentMapName, out, 1);
    ZRFPrintIntField("ParentMapVersion", m_link.parentMapVersion, out, 1);
    return 1;
}
