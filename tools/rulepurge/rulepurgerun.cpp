#include "rulepurgerun.h"

#include <cstddef>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <pvx26base/zrktexception.h>
#include <pvx26base/zrparticipantname.h>
#include <utik21/cmdlineargs.h>
#include <utik21/logobject.h>
#include <utik21/usermessage.h>
#include <xrrules/zrrcodes.h>
#include <xrrules/zrrmessages.h>
#include <xrrules/zrrmgrapi.h>

#include "writerturn.h"

namespace qorv::tools {

const char kRulepurgeUsage[] =
    "usage:\n"
    "\n"
    "Rulepurge\n"
    "\t(-a <App Group Name> [...]) | (-a <App Group Name> -m <Msg Type> [...])\n"
    "\t[ -c <Config File Name> ]\n"
    "\n"
    "\t -a = Application Group\n"
    "\t -m = Message Type\n"
    "\t -c = database configuration file\n"
    "\t\tThis program uses the 'zrrmie' config file entry";

namespace {

// The tool's own log: it takes only what goes wrong unexpectedly.
QORV::UTIK::ZRLogObject g_log("multiruletest", 2044);
constexpr uint32_t kLogFlag = 64;
const char kSource[] = "rulepurgerun";

// Longest name the key records hold.
constexpr size_t kNameLimit = ZRR_NAME_SIZE - 1;

struct Options {
    bool groupMode = true;
    bool override = false;
    std::string configFile;
    std::vector<std::string> groups;
    std::vector<std::string> types;
};

void Refuse(const std::string& text) { std::cerr << "ERROR: \n" << text << "\n"; }

// The options of the command line; false after an option error, which it has reported.
bool ParseOptions(int argc, char** argv, QORV::UTIK::CmdLineArgs& parser, Options& options) {
    parser.Register("a", QORV::UTIK::CmdLineArgs::List, 4);
    parser.Register("m", QORV::UTIK::CmdLineArgs::List, 4);
    parser.Register("c", QORV::UTIK::CmdLineArgs::Value, 0);
    parser.Register("f", QORV::UTIK::CmdLineArgs::Switch, 0);
    if (parser.Parse(argc, argv) == 0) {
        Refuse(parser.GetErrorText());
        return false;
    }
    if (parser.NoArguments()) {
        std::cerr << "ERROR: \n";
        std::cout << "App Group or App Group and Msg Type parameters not provided\n";
        return false;
    }
    options.groups = parser.GetList("a");
    options.types = parser.GetList("m");
    if (options.groups.empty()) {
        std::cerr << "ERROR: \n"
                  << "App Group and/or Message Type missing\n"
                  << parser.GetErrorText() << "\n";
        return false;
    }
    if (!options.types.empty() && options.types.size() != options.groups.size()) {
        Refuse("Number of App Grp and Msg Types provided must match");
        return false;
    }
    // A cut name could name another item.
    for (const std::vector<std::string>* names : {&options.groups, &options.types}) {
        for (const std::string& name : *names) {
            if (name.size() > kNameLimit) {
                Refuse("App Group or Msg Type name longer than 120 characters");
                return false;
            }
        }
    }
    options.groupMode = options.types.empty();
    options.override = parser.IsSet("f");
    if (const std::string* value = parser.GetValue("c")) options.configFile = *value;
    return true;
}

// Names were checked against the field's size before.
template <size_t N>
void CopyName(char (&field)[N], const std::string& name) {
    std::memcpy(field, name.data(), name.size());
    field[name.size()] = '\0';
}

void LogInvalidStore() {
    const auto index = static_cast<QORV::UTIK::UserMessageIndex>(zrr::MessageIndex(zrr::E_INVALID_OBJECT));
    QORV::UTIK::UserMessage message(g_rmgrMessageSet, g_log.GetFlagSeverity(kLogFlag), zrr::E_INVALID_OBJECT, index);
    QORV::UTIK::LogMessageFunction(g_log, kLogFlag, __LINE__, kSource, message);
}

// Closes the rules-manager handle when it goes, before the connection that holds its session.
class ManagerHandle {
  public:
    ManagerHandle(RulesManagerConnector& connector, ZRRMgrSet* handle) : m_connector(connector), m_handle(handle) {}
    ~ManagerHandle() {
        if (m_handle != nullptr) m_connector.closeRulesManager(m_handle);
    }
    ManagerHandle(const ManagerHandle&) = delete;
    ManagerHandle& operator=(const ManagerHandle&) = delete;
    ZRRMgrSet* get() const { return m_handle; }

  private:
    RulesManagerConnector& m_connector;
    ZRRMgrSet* m_handle;
};

struct StoreDeleter {
    void operator()(ZRRMVDb* store) const { DeleteDB(store); }
};

// How one item ended.
enum class Outcome {
    kDeleted,
    kFailed,   // not read, not deleted or not wholly: the run stops and ends with 1
    kRefused,  // the database refused a statement: the run stops and ends with 1
};

// Reads, shows and deletes one item.
Outcome DeleteItem(RulesManagerConnector& connector, ZRRMgrSet* handle, ZRSesDBBase* session,
                   const Options& options, const std::string& group, const std::string* type) {
    std::string label = "App Grp: " + group;
    if (type != nullptr) label += "  Msg Type: " + *type;

    ZRRApp appKey{};
    ZRRMsg msgKey{};
    ZRRAppData appData{};
    ZRRMsgData msgData{};
    long read = 0;
    // Not found and refused answer alike, for the read and for every read of the deletion.
    const zr::db::RefusedStatements refused(session);
    if (type == nullptr) {
        CopyName(appKey.appName, group);
        appKey.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
        appData.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
        read = connector.readApp(handle, &appKey, &appData);
    } else {
        CopyName(msgKey.appName, group);
        CopyName(msgKey.msgName, *type);
        msgKey.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
        msgData.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
        read = connector.readMsg(handle, &msgKey, &msgData);
    }

    long result = 0;
    if (read == 0) {
        std::cout << "\nFailed to read: " << label << "\n";
        if (refused.any()) std::cout << "the database refused the read: " << refused.reason() << "\n";
    } else {
        // An aligned copy: the records are packed, and the date sits at an odd offset in ZRRMsgData.
        ZRDate changed;
        const unsigned char* date =
            type == nullptr ? reinterpret_cast<const unsigned char*>(&appData) + offsetof(ZRRAppData, dtTmChg)
                            : reinterpret_cast<const unsigned char*>(&msgData) + offsetof(ZRRMsgData, dtTmChg);
        std::memcpy(&changed, date, sizeof changed);
        const int32_t action = type == nullptr ? appData.chgAct : msgData.chgAct;
        std::cout << "\n"
                  << "\tApp Name:\t" << group << "\n";
        if (type != nullptr) std::cout << "\tMsg Name:\t" << *type << "\n";
        std::cout << " \tDate Change:\t" << changed << "\n"
                  << "\tChangeAction:\t" << action << "\n";
        if (options.override) std::cout << "Overriding permssions on delete\n";
        result = type == nullptr ? connector.deleteEntireApp(handle, &appKey)
                                 : connector.deleteEntireMsg(handle, &msgKey);
    }

    // A deletion the database refused a statement of does not stand, whatever the manager answered.
    if (result != 0 && refused.any()) result = 0;
    if (result == 0) {
        std::cout << "\nFailed to delete: " << label << "\n";
        // The manager's reason for a deletion it refused, and the database's when the manager's
        // words do not carry it.
        std::string said;
        if (const int code = read != 0 ? ZRRGetErrorNo(handle) : 0; code != 0) {
            const char* text = ZRRGetErrorMessage(handle);
            said = text != nullptr ? text : "";
            std::cout << "error " << code << ": " << said << "\n";
        }
        if (read != 0 && refused.any() && said.find(refused.reason()) == std::string::npos)
            std::cout << "the database refused a statement of the deletion: " << refused.reason() << "\n";
        return refused.any() ? Outcome::kRefused : Outcome::kFailed;
    }
    if (result == 2) {
        std::cout << "\nUser is Not the Owner of all rules and subscriptions - " << label << "\n\n";
        return Outcome::kFailed;
    }
    std::cout << "\nData Set Deleted  " << label << "\n\n";
    return Outcome::kDeleted;
}

// "TEXT (REASON); nothing was deleted" on the error stream; the reason only when the database gave one.
void SayNothingDeleted(const char* text, const zr::db::RefusedStatements& refused) {
    std::cout << std::flush;
    std::cerr << "\n" << text;
    if (refused.any()) std::cerr << " (" << refused.reason() << ")";
    std::cerr << "; nothing was deleted\n";
}

int Run(int argc, char** argv, RulesManagerConnector& connector) {
    QORV::UTIK::CmdLineArgs parser("-", kRulepurgeUsage);
    Options options;
    if (!ParseOptions(argc, argv, parser, options)) {
        std::cout << parser.GetUsage() << "\n"
                  << "Failed to parse the command line\n"
                  << std::flush;
        return 1;
    }

    // The context goes, and closes the session, on every return from here on.
    Connection connection = connector.connect("", options.configFile, "zrrmie");
    if (connection.failed()) {
        std::cerr << "\nFatal Error.  Exception Caught.\n" << connection.text() << "\n";
        return 1;
    }
    ZRSesDBBase* session = connection.database();
    if (session == nullptr) {
        std::cout << "Problem creating session\n" << std::flush;
        return 1;
    }
    // Only an owner deletes, and a user whose name no participant holds owns nothing: -f overrides no
    // permission, so it changes nothing here.
    const std::string unheld = zr::db::unheldSessionUser(*session);
    if (!unheld.empty()) {
        std::cout << std::flush;
        std::cerr << "\nThe database user " << unheld << " owns no rules or subscriptions: its name has characters "
                  << "that the encoding " << zr::db::sessionClientEncoding(*session)
                  << " cannot hold; nothing was deleted\n"
                  << std::flush;
        return 1;
    }
    if (zr::db::sessionUserLongerThanParticipant(*session)) {
        std::cout << std::flush;
        std::cerr << "\nThe database user " << session->getUserName() << " owns no rules or subscriptions: its name "
                  << "is longer than a participant holds (" << zr::db::kParticipantNameLimit << " characters, at most "
                  << zr::db::kParticipantNameLimit << " bytes in the program's encoding); nothing was deleted\n"
                  << std::flush;
        return 1;
    }
    ManagerHandle handle(connector, connector.openRulesManager(session));
    if (handle.get() == nullptr) {
        std::cout << "Problem creating session\n" << std::flush;
        return 1;
    }
    // Without a transaction of the run, a refused item could not undo the ones before it. It holds the
    // writers' turn; a wait for another writer is said.
    const zr::db::RefusedStatements refused(session);
    WriterTurn turn([] {
        std::cout
            << "\nWaiting for another import, removal, mask or owner change on this database to finish\n"
            << std::flush;
    });
    if (turn.begin(*session) == 0) {
        SayNothingDeleted("The run's transaction could not begin", refused);
        return 1;
    }

    // The store is never used; the properties must outlive it.
    ZRRProperties properties{};
    std::unique_ptr<ZRRMVDb, StoreDeleter> store(connector.createStore(session, &properties));
    bool ok = store != nullptr;
    if (!ok) LogInvalidStore();
    Outcome outcome = Outcome::kDeleted;
    for (size_t i = 0; ok && outcome == Outcome::kDeleted && i < options.groups.size(); ++i) {
        outcome = DeleteItem(connector, handle.get(), session, options, options.groups[i],
                             options.groupMode ? nullptr : &options.types[i]);
    }
    std::cout << std::flush;
    // Nothing was deleted: a script must not take the run for one that did its job.
    if (!ok || outcome == Outcome::kFailed) {
        session->rollbackTransaction();
        return 1;
    }
    if (outcome == Outcome::kRefused) {
        // A database that refuses a statement ends the run as one that cannot be reached.
        session->rollbackTransaction();
        SayNothingDeleted("The database refused a statement of the run", refused);
        return 1;
    }
    if (connection.databaseRefused(std::cerr)) {
        session->rollbackTransaction();
        std::cerr << "nothing was deleted\n";
        return 1;
    }
    if (connector.commit(*session) == 0) {
        session->rollbackTransaction();
        SayNothingDeleted("The deletions could not be committed", refused);
        return 1;
    }
    return 0;
}

}  // namespace

ZRRMgrSet* RulesManagerConnector::openRulesManager(ZRSesDBBase* session) { return ZRRMgrOpen(session); }

void RulesManagerConnector::closeRulesManager(ZRRMgrSet* handle) { ZRRMgrClose(handle); }

ZRRMVDb* RulesManagerConnector::createStore(ZRSesDBBase* session, ZRRProperties* properties) {
    return CreateDB(session, properties);
}

long RulesManagerConnector::readApp(ZRRMgrSet* handle, const ZRRApp* key, ZRRAppData* data) {
    return ZRRMgrReadApp(handle, key, data);
}

long RulesManagerConnector::readMsg(ZRRMgrSet* handle, const ZRRMsg* key, ZRRMsgData* data) {
    return ZRRMgrReadMsg(handle, key, data);
}

long RulesManagerConnector::deleteEntireApp(ZRRMgrSet* handle, const ZRRApp* key) {
    return ZRRMgrDeleteEntireApp(handle, key);
}

long RulesManagerConnector::deleteEntireMsg(ZRRMgrSet* handle, const ZRRMsg* key) {
    return ZRRMgrDeleteEntireMsg(handle, key);
}

int RulesManagerConnector::commit(ZRSesDBBase& session) { return session.commitTransaction(); }

int RunRulepurge(int argc, char** argv, RulesManagerConnector& connector) {
    try {
        return Run(argc, argv, connector);
    } catch (const ZRKTExceptionBase& e) {
        std::cout << std::flush;
        std::cerr << "\nFatal Error.  Exception Caught.\n" << e.text() << "\n";
    } catch (const QORV::UTIK::UserMessageException& e) {
        std::cout << std::flush;
        std::cerr << "\nFatal Error.  Exception Caught.\n";
        QORV::UTIK::LogMessageFunction(g_log, kLogFlag, __LINE__, kSource, e.GetMessage());
    }
    return 1;
}

}  // namespace qorv::tools
