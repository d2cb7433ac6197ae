/*
 * Carries plug-in definitions between the database and record files: it writes and parses the
 * record, creates plug-ins through the plug-in factory, and compares, lists and checks them.
 * ZRFPluginRecord handles the fields, while ZRFMgrPlugin adds status, log and transactions. Import
 * parses into m_info, tries to create the plug-in, and only if that fails reads the stored copy
 * into m_database, compares the two and settles a difference by the conflict mode. The lists in a
 * record have fixed room and end at a flagged entry or when full, and writer and parser must agree
 * on this exactly.
 */
#include "zrfmgrplugin.h"

#include <pvx26tools/zrqelf.h>
#include <xrformats/zrfmgr.h>
#include <xrplugins/zrpluginfactory.h>
#include <xrplugins/zruniversalidentity.h>

#include <cstring>
#include <new>
#include <sstream>
#include <string>

#include "records/zrfinlineliteral.h"
#include "records/zrfrecordframe.h"
#include "zrfcomponenttype.h"
#include "zrfexportfile.h"
#include "zrfmessages.h"
#include "zrfmgrie.h"
#include "zrfresultlog.h"

namespace {

constexpr const char* kSource = "zrfmgrplugin";
// The room in each list of templates, instances or parameters. A full list has no end entry, so
// every loop over a list needs this bound as well as the end flag.
constexpr int kListSize = 5;
constexpr int32_t kNoRows = -2605;
constexpr int32_t kPluginsUnreadable = -4306;
constexpr int32_t kPluginUnreadable = -4307;
constexpr uint32_t kRenamedNotice = 3050;
constexpr uint32_t kKeptNotice = 3051;
constexpr uint32_t kOverwriteNotice = 3052;

// The number of entries of a list, up to the first with its end flag set.
template <class Entry>
int ListLength(const Entry* list) {
    // The entry with the flag is not counted: if the flag is set on the third entry the length is
    // 2, and with no flag at all it is 5. The bound is tested first, so nothing past the list is
    // read.
    int n = 0;
    while (n < kListSize && list[n].endOfList == 0) ++n;
    return n;
}

int WriteText(std::ostream& out, const char* text) {
    return ZREncodeQELF(out, text, ",") ? 1 : 0;
}

void WriteNumber(std::ostream& out, int32_t value) {
    out << value << ',';
}

// Writes each entry as eight fields: two texts, five numbers and the end flag. The order must
// match DecodeParameter, which reads the fields by position.
int WriteParameters(std::ostream& out, const ZRFMgrPluginParameterEntry* list) {
    const int n = ListLength(list);
    for (int i = 0; i < n; ++i) {
        const ZRFMgrPluginParameterEntry& p = list[i];
        if (!WriteText(out, p.parameterName) || !WriteText(out, p.parameterDataValue)) return 0;
        for (const int32_t v : {p.parameterSeqNum, p.parameterDataLength, p.parameterDataType,
                                p.parameterInstanceId, p.parameterTypeId})
            WriteNumber(out, v);
        WriteNumber(out, static_cast<int32_t>(p.endOfList));
    }
    // A list that is not full is closed by an empty entry with its flag set, which tells the
    // parser to stop. Two entries are therefore written as three groups of eight fields, five
    // entries as five groups.
    if (n < kListSize) {
        if (!WriteText(out, "") || !WriteText(out, "")) return 0;
        out << "0,0,0,0,0,1,";
    }
    return 1;
}

// A text field no wider than its place (size bytes with the terminator); 0, or -4004.
int DecodeText(char** cursor, const char* separator, char* out, size_t size) {
    // The whole field is cleared first, so the copied text is terminated and nothing of an older
    // value stays behind it.
    std::memset(out, 0, size);
    const char* text = ZRDecodeQELF(cursor, separator);
    if (text == nullptr) return -4004;
    const size_t length = std::strlen(text);
    // A text needs room for its terminator, so with a size of 10 nine characters fit and ten are
    // refused. It is never cut short, as a shortened name could match another component.
    if (length >= size) return -4004;
    std::memcpy(out, text, length);
    return 0;
}

// Into a field of a packed record.
int DecodeInt(char** cursor, const char* separator, void* field) {
    int number = 0;
    if (ZRFDecodeNumberField(cursor, separator, number) != 0) return -4004;
    // The value goes through an int32_t and is copied by bytes, because a field of a packed record
    // may be unaligned. The target must be exactly four bytes wide.
    const int32_t value = number;
    std::memcpy(field, &value, sizeof value);
    return 0;
}

// The end flag of an entry: 0, or 1 for the entry that ends the list.
int DecodeFlag(char** cursor, int32_t* flag) {
    int number = 0;
    if (ZRFDecodeNumberField(cursor, ",", number, kZRFFlagMin, kZRFFlagMax) != 0) return -4004;
    *flag = number;
    return 0;
}

// Eight fields of one entry: name, value, then five numbers and the end flag.
int DecodeParameter(char** cursor, ZRFMgrPluginParameterEntry& p) {
    // The flag is read into a local variable, since DecodeFlag writes through an ordinary int32_t
    // pointer, which a packed field may not be aligned for.
    int32_t end = 0;
    if (DecodeText(cursor, ",", p.parameterName, sizeof p.parameterName) != 0 ||
        DecodeText(cursor, ",", p.parameterDataValue, sizeof p.parameterDataValue) != 0 ||
        DecodeInt(cursor, ",", &p.parameterSeqNum) != 0 || DecodeInt(cursor, ",", &p.parameterDataLength) != 0 ||
        DecodeInt(cursor, ",", &p.parameterDataType) != 0 || DecodeInt(cursor, ",", &p.parameterInstanceId) != 0 ||
        DecodeInt(cursor, ",", &p.parameterTypeId) != 0 || DecodeFlag(cursor, &end) != 0)
        return -4004;
    p.endOfList = static_cast<uint32_t>(end);
    return 0;
}

// Up to five entries; a sixth is not read as one of them.
int DecodeParameters(char** cursor, ZRFMgrPluginParameterEntry* list) {
    for (int i = 0; i < kListSize; ++i) {
        if (DecodeParameter(cursor, list[i]) != 0) return -4004;
        // The end entry is consumed whole before the loop stops, so the cursor stands on the field
        // after the list. After five entries without a flag the loop ends by itself, just as the
        // writer adds no end entry then.
        if (list[i].endOfList != 0) break;
    }
    return 0;
}

// The prefix tells a plug-in's templates from an instance's values in the listing: the same entry
// gives "PluginParameterName=" or "InstanceParameterName=".
void ListParameter(std::ostream& out, const char* prefix, const ZRFMgrPluginParameterEntry& p) {
    out << prefix << "Name='" << p.parameterName << "'\n";
    out << prefix << "DataValue='" << p.parameterDataValue << "'\n";
    out << prefix << "SeqNum=" << p.parameterSeqNum << "\n";
    out << prefix << "DataLength=" << p.parameterDataLength << "\n";
    out << prefix << "DataType=" << p.parameterDataType << "\n";
    out << prefix << "InstanceId=" << p.parameterInstanceId << "\n";
    out << prefix << "TypeId=" << p.parameterTypeId << "\n\n";
}

}  // namespace

// ---- the record ----

int ZRFPluginRecord::Write(const ZRFMgrPluginInfo& info, std::ostream& out) {
    // The name comes first here, but Parse does not read it: there it arrives as an argument and
    // the cursor already stands on the description.
    if (!WriteText(out, info.pluginName) || !WriteText(out, info.pluginDescription) ||
        !WriteText(out, info.pluginLibraryName) || !WriteText(out, info.pluginFactoryName))
        return 0;
    WriteNumber(out, info.pluginAppId);
    WriteNumber(out, info.pluginSubAppId);
    WriteNumber(out, info.pluginVersion);
    if (!WriteParameters(out, info.parameterTemplates)) return 0;
    const int instances = ListLength(info.instances);
    for (int i = 0; i < instances; ++i) {
        const ZRFMgrPluginInstanceEntry& e = info.instances[i];
        if (!WriteText(out, e.instanceName) || !WriteText(out, e.instanceDataValue)) return 0;
        for (const int32_t v : {e.instanceSeqNum, e.instanceDataLength, e.instanceDataType, e.instanceId,
                                e.instanceTypeId})
            WriteNumber(out, v);
        WriteNumber(out, static_cast<int32_t>(e.endOfList));
        // Each instance is followed directly by its own parameter list, closed by the same rule as
        // the templates, before the next instance begins.
        if (!WriteParameters(out, e.parameters)) return 0;
    }
    // The closing entry of the instance list has no parameter list after it. Parse relies on this
    // and leaves its loop before it would read one.
    if (instances < kListSize) {
        if (!WriteText(out, "") || !WriteText(out, "")) return 0;
        out << "0,0,0,0,0,1,";
    }
    // The type id comes after all the lists and ends with an exclamation mark, which closes the
    // record.
    out << info.pluginTypeId << '!';
    // Numbers are written without a test of their own, so the stream's state is checked once at
    // the end and covers them all.
    return out.good() ? 1 : 0;
}

// Fills info from the fields after the name and returns 0 or -4004. On failure info holds whatever
// was decoded so far and must not be used.
int ZRFPluginRecord::Parse(const char* name, char** cursor, ZRFMgrPluginInfo& info) {
    ZRFClearRecord(info);
    // A name that does not fit with its terminator fails the record here instead of being stored
    // under a shortened name.
    if (std::strlen(name) >= sizeof info.pluginName) return -4004;
    ZRFCopyName(info.pluginName, sizeof info.pluginName, name);
    if (DecodeText(cursor, ",", info.pluginDescription, sizeof info.pluginDescription) != 0 ||
        DecodeText(cursor, ",", info.pluginLibraryName, sizeof info.pluginLibraryName) != 0 ||
        DecodeText(cursor, ",", info.pluginFactoryName, sizeof info.pluginFactoryName) != 0 ||
        DecodeInt(cursor, ",", &info.pluginAppId) != 0 || DecodeInt(cursor, ",", &info.pluginSubAppId) != 0 ||
        DecodeInt(cursor, ",", &info.pluginVersion) != 0)
        return -4004;
    if (DecodeParameters(cursor, info.parameterTemplates) != 0) return -4004;
    for (int i = 0; i < kListSize; ++i) {
        ZRFMgrPluginInstanceEntry& e = info.instances[i];
        int32_t end = 0;
        if (DecodeText(cursor, ",", e.instanceName, sizeof e.instanceName) != 0 ||
            DecodeText(cursor, ",", e.instanceDataValue, sizeof e.instanceDataValue) != 0 ||
            DecodeInt(cursor, ",", &e.instanceSeqNum) != 0 || DecodeInt(cursor, ",", &e.instanceDataLength) != 0 ||
            DecodeInt(cursor, ",", &e.instanceDataType) != 0 || DecodeInt(cursor, ",", &e.instanceId) != 0 ||
            DecodeInt(cursor, ",", &e.instanceTypeId) != 0 || DecodeFlag(cursor, &end) != 0)
            return -4004;
        e.endOfList = static_cast<uint32_t>(end);
        // The flag is tested before the parameters are read, because the end entry has none.
        // Reading on here would take the type id for a parameter's name.
        if (e.endOfList != 0) break;
        if (DecodeParameters(cursor, e.parameters) != 0) return -4004;
    }
    return DecodeInt(cursor, "!", &info.pluginTypeId);
}

// Returns the number of differing fields and leaves their descriptions in the log. Only the
// plug-in's own fields are compared; templates and instances are not, so plug-ins that differ only
// there count as equal.
int ZRFPluginRecord::Compare(ZRFResultLog& log, const ZRFMgrPluginInfo& db, const ZRFMgrPluginInfo& file) {
    log.ClearDifferences();
    int differences = 0;
    if (log.CompareString("name", db.pluginName, file.pluginName) != 0) ++differences;
    if (log.CompareString("description", db.pluginDescription, file.pluginDescription) != 0) ++differences;
    if (log.CompareString("libraryName", db.pluginLibraryName, file.pluginLibraryName) != 0) ++differences;
    if (log.CompareString("factoryName", db.pluginFactoryName, file.pluginFactoryName) != 0) ++differences;
    // The packed fields by value.
    auto compare = [&](const char* label, int32_t dbValue, int32_t fileValue) {
        // The values are held in plain ints, as fields of a packed record cannot be bound to
        // references.
        const int a = dbValue, b = fileValue;
        if (log.CompareInt(label, a, b) != 0) ++differences;
    };
    compare("appId", db.pluginAppId, file.pluginAppId);
    compare("subAppId", db.pluginSubAppId, file.pluginSubAppId);
    // The type id is drawn from each database's own counter, so the file's says nothing about the plug-in.
    compare("version", db.pluginVersion, file.pluginVersion);
    return differences;
}

// Prints the plug-in, then its templates, then each instance with its own parameters directly
// below it. End entries are not printed, because ListLength stops before them.
void ZRFPluginRecord::List(const ZRFMgrPluginInfo& info, std::ostream& out) {
    out << "\n";
    out << "Name='" << info.pluginName << "'\n";
    out << "LibraryName='" << info.pluginLibraryName << "'\n";
    out << "FactoryName='" << info.pluginFactoryName << "'\n";
    out << "Description='" << info.pluginDescription << "'\n";
    out << "AppId=" << info.pluginAppId << "\n";
    out << "SubAppId=" << info.pluginSubAppId << "\n";
    out << "TypeId=" << info.pluginTypeId << "\n";
    out << "Version=" << info.pluginVersion << "\n\n";
    for (int j = 0; j < ListLength(info.parameterTemplates); ++j)
        ListParameter(out, "PluginParameter", info.parameterTemplates[j]);
    for (int i = 0; i < ListLength(info.instances); ++i) {
        const ZRFMgrPluginInstanceEntry& e = info.instances[i];
        out << "InstanceName='" << e.instanceName << "'\n";
        out << "InstanceDataValue='" << e.instanceDataValue << "'\n";
        out << "InstanceSeqNum=" << e.instanceSeqNum << "\n";
        out << "InstanceDataLength=" << e.instanceDataLength << "\n";
        out << "InstanceDataType=" << e.instanceDataType << "\n";
        out << "InstanceId=" << e.instanceId << "\n";
        out << "InstanceTypeId=" << e.instanceTypeId << "\n\n";
        for (int j = 0; j < ListLength(e.parameters); ++j)
            ListParameter(out, "InstanceParameter", e.parameters[j]);
    }
}

// ---- the handler ----

ZRFMgrPlugin::ZRFMgrPlugin(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                           ZRFResultLog* resultLog, const int& recordVersion)
    : ZRFMgrControl(inventory, resultLog), m_session(session), m_fmgr(fmgr), m_recordVersion(recordVersion) {
    // The record version plays no part in whether the handler is valid; only a missing pointer
    // makes it invalid. Each public operation then returns 0 before it uses the session, the
    // formatter manager or the log.
    m_item.Clear();
    ZRFClearRecord(m_info);
    ZRFClearRecord(m_database);
    m_valid = session != nullptr && fmgr != nullptr && inventory != nullptr && resultLog != nullptr ? 1 : 0;
    if (m_valid) m_item.type = REC_PLUGIN;
}

// For the two read failures the database error also goes into the log line. For other codes it is
// only kept in the status. The return value is always 0.
int ZRFMgrPlugin::Fail(int32_t code, int32_t dbError, int line) {
    if (code == kPluginsUnreadable || code == kPluginUnreadable)
        ZRFLog(code, ZRFStatusIndex(code), kSource, line, dbError);
    else
        ZRFLog(code, ZRFStatusIndex(code), kSource, line);
    m_log->SetStatus(code, dbError);
    return 0;
}

int ZRFMgrPlugin::WriteRecord(std::ostream* out) {
    // The stream is tested before anything is put together, and the failure is logged without a
    // component name, since it concerns the file and not one plug-in.
    if (out == nullptr || !out->good()) {
        Fail(ZRF_FILE_OPEN_FAILED, 0, __LINE__);
        m_log->LogResult(0, "", nullptr);
        return 0;
    }
    // The record is built in memory first, so a plug-in that cannot be encoded leaves no
    // half-written record in the export file.
    std::stringstream record;
    record << "F!" << ZRFPluginRecord::kVersion << '!' << REC_PLUGIN << '!';
    if (ZRFPluginRecord::Write(m_info, record) != 1) return 0;
    return ZRFWriteRecord(record, out) == 1 ? 1 : 0;
}

// Returns 1 also when nothing had to be written: for the name "NONE", and for a plug-in already
// processed, so a plug-in reached more than once is written once.
int ZRFMgrPlugin::Export(const char* name, std::ostream* out) {
    if (!m_valid) return 0;
    m_log->ResetStatus();
    if (name != nullptr && std::strcmp(name, "NONE") == 0) return 1;
    ZRFCopyName(m_item.name, sizeof m_item.name, name);
    ZRFClearRecord(m_info);
    ZRFCopyName(m_info.pluginName, sizeof m_info.pluginName, name);
    // Set up before the read because it judges the outcome afterwards: a name that the database
    // does not hold is logged in its own way, while other errors are reported as a failed read.
    const ZRFNameRead read(m_session);
    if (m_fmgr->GetPluginInfo(&m_info) != 1) {
        if (read.NotHeld(m_fmgr->GetErrorNo())) {
            ZRFLogNotHeld(*m_log, REC_PLUGIN, m_item.name, 0, kSource, __LINE__);
            return 0;
        }
        Fail(kPluginUnreadable, m_fmgr->GetErrorNo(), __LINE__);
        m_log->LogResult(REC_PLUGIN, m_item.name, nullptr, read.Refusal().c_str());
        return 0;
    }
    if (IsProcessed()) return 1;
    if (WriteRecord(out) != 1) return 0;
    return MarkProcessed();
}

int ZRFMgrPlugin::ExportAll(std::ostream* out) {
    if (!m_valid) return 0;
    m_log->ResetStatus();
    ZRFSpinner spinner;
    // Plug-ins are fetched by position, starting at 1, until a read fails. An error of 0 or -2605
    // then means that the last one has been passed; another error fails the export.
    for (int n = 1;; ++n) {
        // The record is reused for each plug-in, so it is cleared to keep list entries of the
        // previous one out of the next.
        ZRFClearRecord(m_info);
        if (m_fmgr->GetPlugin(n, &m_info) != 1) {
            const int error = m_fmgr->GetErrorNo();
            if (error == 0 || error == kNoRows) return 1;
            Fail(kPluginsUnreadable, error, __LINE__);
            m_log->LogResult(0, "", nullptr);
            return 0;
        }
        spinner.Spin();
        if (WriteRecord(out) != 1) return 0;
        ZRFCopyName(m_item.name, sizeof m_item.name, m_info.pluginName);
    }
}

// Sets the status but writes no result to the log; the callers do that. The item's name is set
// before parsing, so that a record that cannot be read is still reported under its name.
int ZRFMgrPlugin::ParseRecord(const char* name, char** cursor) {
    m_log->ResetStatus();
    ZRFCopyName(m_item.name, sizeof m_item.name, name);
    if (cursor == nullptr || *cursor == nullptr ||
        ZRFPluginRecord::Parse(name != nullptr ? name : "", cursor, m_info) != 0 || !ZRFRecordEnds(*cursor))
        return Fail(ZRF_READ_FAILED, 0, __LINE__);
    return 1;
}

// Creates the plug-in, its templates and its instances with their values under the given name,
// which on a rename is not the name in the record. It returns 0 at the first failed step and
// undoes nothing, so the caller must have a transaction open and roll it back.
int ZRFMgrPlugin::CreateSteps(const char* name) {
    const intptr_t session = reinterpret_cast<intptr_t>(m_fmgr->GetSession());
    const ZRFMgrPluginInfo& r = m_info;
    auto identity = [&](const char* s1, const char* s2, const char* s3, const char* s4, int32_t l1, int32_t l2,
                        int32_t l3, int32_t l4) {
        return ZRUniversalIdentity("DATABASE", "ZRSesDBBase", session, s1, s2, s3, s4, l1, l2, l3, l4);
    };
    // Packs a parameter into an identity: name and value as the first two texts, then sequence
    // number, length and type as the first three numbers. The unused places are filled with empty
    // texts and 0.
    auto value = [&](const ZRFMgrPluginParameterEntry& p) {
        return identity(p.parameterName, p.parameterDataValue, "", "", p.parameterSeqNum, p.parameterDataLength,
                        p.parameterDataType, 0);
    };
    ZRExtensiblePluginFactory factory;
    ZRUniversalIdentity plugin = identity(name, r.pluginLibraryName, r.pluginFactoryName, r.pluginDescription,
                                          r.pluginVersion, r.pluginAppId, r.pluginSubAppId, r.pluginTypeId);
    // The plug-in has to exist before its templates and instances, which are created with its
    // identity. If it cannot be created nothing else is tried.
    if (!factory.createPlugin(plugin)) return 0;
    // The ids the factory gave are this database's; the file's came from the exporting one.
    ZRFMgrPluginInfo made;
    ZRFClearRecord(made);
    ZRFCopyName(made.pluginName, sizeof made.pluginName, name);
    if (m_fmgr->GetPluginInfo(&made) != 1) return 0;
    // From here on the identity carries this database's type id instead of the one in the file, so
    // it has to be set before the first template is created.
    plugin.setL_Filler4(made.pluginTypeId);

    const int templates = ListLength(r.parameterTemplates);
    for (int j = 0; j < templates; ++j) {
        if (!factory.createParameter(plugin, plugin, value(r.parameterTemplates[j]))) return 0;
    }
    for (int i = 0; i < ListLength(r.instances); ++i) {
        const ZRFMgrPluginInstanceEntry& e = r.instances[i];
        ZRUniversalIdentity instance = identity(e.instanceName, r.pluginLibraryName, r.pluginFactoryName,
                                                r.pluginDescription, r.pluginVersion, r.pluginAppId,
                                                r.pluginSubAppId, e.instanceId);
        if (!factory.createInstance(plugin, instance, instance)) return 0;
        // The plug-in is read again after each new instance, because only the stored copy tells
        // which id the instance was given.
        ZRFClearRecord(made);
        ZRFCopyName(made.pluginName, sizeof made.pluginName, name);
        if (m_fmgr->GetPluginInfo(&made) != 1) return 0;
        int32_t instanceId = 0;
        // The new instance is found by its name. An id still 0 after the loop means that it was
        // not found, and the creation fails rather than attach values to the wrong instance.
        for (int k = 0; k < ListLength(made.instances); ++k)
            if (std::strcmp(made.instances[k].instanceName, e.instanceName) == 0)
                instanceId = made.instances[k].instanceId;
        if (instanceId == 0) return 0;
        instance.setL_Filler4(instanceId);
        // Each template takes the instance's value of its name; the instance's own row (sequence 0)
        // is no value.
        bool failed = false;
        for (int j = 0; j < templates; ++j) {
            const ZRFMgrPluginParameterEntry& t = r.parameterTemplates[j];
            for (int k = 0; k < ListLength(e.parameters); ++k) {
                const ZRFMgrPluginParameterEntry& v = e.parameters[k];
                if (v.parameterSeqNum == 0 || std::strcmp(v.parameterName, t.parameterName) != 0) continue;
                // A failed update is only noted, so the remaining templates are still tried before
                // the creation is given up. The break leaves the value loop alone: the first
                // usable value of the template's name is taken.
                if (!factory.updateInstanceParameter(plugin, instance, value(t), value(v))) failed = true;
                break;
            }
        }
        if (failed) return 0;
    }
    return 1;
}

// The three results steer Import: 1 is created and committed, 0 is not created and rolled back, so
// a stored plug-in may be compared, and -1 means that the transaction itself failed and nothing
// more should be tried.
int ZRFMgrPlugin::CreateAll(const char* name) {
    // The steps may leave further transactions open when they fail, so the rollback repeats until
    // the depth is back to its value on entry.
    const int depth = g_transactionDepth;
    if (ZRFBeginTransaction(m_session) != 1) return -1;
    int made = 0;
    try {
        made = CreateSteps(name);
    } catch (const std::bad_alloc&) {
        made = 0;
    }
    if (made == 1) return ZRFCommitTransaction(m_session) == 1 ? 1 : -1;
    while (g_transactionDepth > depth) ZRFRollbackTransaction(m_session);
    return 0;
}

// The name is the key of the read and has to be put into the cleared record first. Returns 1 when
// the plug-in was read, and 0 both when it is absent and on an error.
short ZRFMgrPlugin::ReadDatabaseCopy(const char* name) {
    ZRFClearRecord(m_database);
    ZRFCopyName(m_database.pluginName, sizeof m_database.pluginName, name);
    return m_fmgr->GetPluginInfo(&m_database) == 1 ? 1 : 0;
}

int ZRFMgrPlugin::Import(const char* name, char** cursor) {
    if (!m_valid) return 0;
    if (ParseRecord(name, cursor) != 1) {
        m_log->LogResult(REC_PLUGIN, m_item.name, nullptr);
        return 0;
    }
    const int created = CreateAll(m_info.pluginName);
    // A plug-in just created needs no comparison. After a failed transaction the import ends here,
    // without looking at the stored plug-in.
    if (created == 1) return 1;
    if (created < 0) return 0;
    // The creation failed, so a stored plug-in of this name is expected to be the cause. If none
    // can be read, the creation failed for another reason, and the parsed record is dumped to help
    // find it.
    if (ReadDatabaseCopy(m_info.pluginName) != 1) {
        Fail(kPluginUnreadable, m_fmgr->GetErrorNo(), __LINE__);
        m_log->LogResult(REC_PLUGIN, m_item.name, nullptr);
        m_log->DumpPlugin(m_info);
        return 0;
    }
    if (ZRFPluginRecord::Compare(*m_log, m_database, m_info) == 0) return 1;
    Fail(ZRF_DIFFERS, 0, __LINE__);
    m_log->LogDifferences(m_item);
    // The difference is logged before the conflict is settled, so the log shows what differed
    // whichever way it ends.
    return ResolveConflict();
}

// Settles a difference by the mode that ZRFConflictMode gives: 1 keeps the stored plug-in, 0
// overwrites, 4 creates the file's plug-in under newName, and any other value fails the import.
int ZRFMgrPlugin::ResolveConflict() {
    char newName[121] = {};
    const int mode = ZRFConflictMode(*m_log, newName, REC_PLUGIN, m_fmgr, 0);
    // Each settled branch ends here: its notice is written first, and the result of
    // ZRFConflictResolved becomes the result of the import.
    auto resolved = [&](const std::string& notice) {
        m_log->WriteBracketed(notice.c_str(), 1);
        return ZRFConflictResolved(*m_log, kSource);
    };
    switch (mode) {
        case 1:
            return resolved(ZRFMessageText(kKeptNotice));
        case 0: {
            if (ZRFBeginTransaction(m_session) != 1) return 0;
            // The stored plug-in keeps its definition: the formatter manager renames only.
            if (m_fmgr->UpdatePlugin(m_info.pluginName, &m_info) != 1) {
                ZRFRollbackTransaction(m_session);
                return 0;
            }
            if (ZRFCommitTransaction(m_session) != 1) return 0;
            return resolved(ZRFMessageText(kOverwriteNotice));
        }
        case 4: {
            const int depth = g_transactionDepth;
            if (ZRFBeginTransaction(m_session) != 1) return 0;
            int made = 0;
            try {
                // Only the name differs from an ordinary creation. The stored plug-in is not
                // touched, and m_item keeps the old name, which the rename entry and the notice
                // both need.
                made = CreateSteps(newName);
            } catch (const std::bad_alloc&) {
                made = 0;
            }
            if (made != 1) {
                while (g_transactionDepth > depth) ZRFRollbackTransaction(m_session);
                return 0;
            }
            ZRFInventoryItem renamed;
            ZRFCopyName(renamed.name, sizeof renamed.name, newName);
            renamed.type = REC_PLUGIN;
            // The rename is registered before the commit, within the same transaction as the new
            // plug-in.
            if (ZRFRegisterRename(m_session, *m_log, m_item, renamed, kSource) != 1) return 0;
            if (ZRFCommitTransaction(m_session) != 1) return 0;
            return resolved(ZRFMessageText(kRenamedNotice, m_item.name, newName));
        }
        default:
            return 0;
    }
}

// Works from the record alone and does not look at the database, so the ids printed are those in
// the file.
int ZRFMgrPlugin::List(const char* name, char** cursor) {
    if (!m_valid) return 0;
    if (ParseRecord(name, cursor) != 1) {
        m_log->LogResult(REC_PLUGIN, m_item.name, nullptr);
        return 0;
    }
    std::ostream& out = m_log->GetStream();
    ZRFPluginRecord::List(m_info, out);
    out.flush();
    return 1;
}

// Returns 0 only when the handler is invalid or the record cannot be read. An absent or differing
// plug-in is a finding and not a failure, so it is noted in the log and 1 is returned. Nothing is
// created or changed.
int ZRFMgrPlugin::Check(const char* name, char** cursor) {
    if (!m_valid) return 0;
    if (ParseRecord(name, cursor) != 1) {
        m_log->LogResult(REC_PLUGIN, m_item.name, nullptr);
        return 0;
    }
    if (ReadDatabaseCopy(m_info.pluginName) != 1) {
        m_log->NoteAbsent();
        return 1;
    }
    // Noted before the comparison, so the plug-in counts as compared whether or not it differs.
    m_log->NoteCompared();
    if (ZRFPluginRecord::Compare(*m_log, m_database, m_info) == 0) return 1;
    Fail(ZRF_DIFFERS, 0, __LINE__);
    m_log->LogDifferences(m_item);
    return 1;
}
