#include "grantoolrun.h"

#include <pvx26base/zrktexception.h>
#include <pvx26base/zrreadsnapshot.h>
#include <pvx26tools/zrerror.h>
#include <utik21/logobject.h>
#include <utik21/usermessage.h>
#include <xrperms/zrpermissionmgr.h>
#include <xrperms/zrperror.h>
#include <xrrules/zrrapi.h>

#include <array>
#include <cstring>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

#include "answers.h"
#include "writerturn.h"

namespace qorv::tools {
namespace {

using Index = QORV::UTIK::UserMessageIndex;

const QORV::UTIK::UserMessageSet kSet("Grantool Message Set");
const char kCatalogue[] = "ZRGrantoolUserMessages.ctg";

enum : Index {
    kNoManager = 1,
    kMainMenu = 2,
    kEnded = 3,
    kNoSession = 4,
    kRulesMenu = 5,
    kOperation = 6,
    kListRulesUser = 7,
    kOwnedRule = 8,
    kChangeRules = 9,
    kCurrentOwner = 10,
    kNewOwner = 11,
    kChangeSubscriptions = 13,
    kListSubscriptionsUser = 14,
    kOwnedSubscription = 15,
    kChangeBoth = 16,
    kListBothUser = 17,
    kCurrentOwnerOfAll = 18,
    kNewOwnerOfAll = 19,
    kRulesNotChanged = 20,
    kSubscriptionsNotChanged = 21,
    kFormatsMenu = 22,
    kListFormatsUser = 23,
    kChangeAllFormats = 41,
    kNoneOwned = 42,
    kFailed = 43,
    kOwnedComponent = 44,
    kNoneToChange = 45,
    kKindChanged = 46,
    kKindNotChanged = 47,
    kNameRefused = 48,
    kDatabaseRefused = 49,
    kKindRefused = 50,
    kKindUnreadable = 51,
    kWaitingForWriter = 52,
    kKindsNotTried = 53,
    kKindsNotListed = 54,
    kPassedOver = 55,
};

// The rules manager's end of each owned-component walk.
constexpr int32_t kNoMoreRules = -2628;
constexpr int32_t kNoMoreSubscriptions = -2627;

// The managers take user names of up to this many characters.
constexpr size_t kNameLimit = 120;

constexpr int32_t kAllKinds = 99;

constexpr std::array<FormatKind, 17> kFormatKinds = {{
    {1, ZRR_COMPONENT_FIELD, "Field", "Fields", 24},
    {2, ZRR_COMPONENT_LITERAL, "Literal", "Literals", 25},
    {3, ZRR_COMPONENT_USER_DEFINED_TYPE, "User Defined Type", "User Defined Types", 26},
    {4, ZRR_COMPONENT_INPUT_CONTROL, "Input Control", "Input Controls", 27},
    {5, ZRR_COMPONENT_OUTPUT_CONTROL, "Output Control", "Output Controls", 28},
    {6, ZRR_COMPONENT_OUTPUT_OPERATION_COLLECTION, "Output Operation Collection",
     "Output Operation Collections", 29},
    {7, ZRR_COMPONENT_FORMAT, "Format", "Formats", 30},
    {8, ZRR_COMPONENT_FORMAT_COLLECTION, "Format Collection", "Format Collections", 31},
    {9, ZRR_COMPONENT_FORMAT_MAP, "Format Map", "Format Maps", 32},
    {10, ZRR_COMPONENT_SUBSTITUTE, "Substitute", "Substitutes", 33},
    {11, ZRR_COMPONENT_PREFIX_OR_POSTFIX, "PrefixorPostfix", "Prefixes and Postfixes", 34},
    {12, ZRR_COMPONENT_DEFAULT, "Default", "Defaults", 35},
    {13, ZRR_COMPONENT_LENGTH, "Length", "Lengths", 36},
    {14, ZRR_COMPONENT_SUBSTRING, "Substring", "Substrings", 37},
    {15, ZRR_COMPONENT_USER_EXIT, "UserExit", "User Exits", 38},
    {16, ZRR_COMPONENT_MATH_EXPRESSION, "MathExpression", "Math Expressions", 39},
    {17, ZRR_COMPONENT_TRIM, "Trim", "Trims", 40},
}};

QORV::UTIK::UserMessageParameterForString Text(const char* text) {
    return QORV::UTIK::UserMessageParameterForString(text);
}
QORV::UTIK::UserMessageParameterForString Text(const std::string& text) {
    return QORV::UTIK::UserMessageParameterForString(text);
}
QORV::UTIK::UserMessageParameterForInt32 Number(int32_t value) {
    return QORV::UTIK::UserMessageParameterForInt32(value);
}

// A failed step: the error number and text read right after it, and the database's reason when it
// refused a statement of the step (the managers then answer with codes such as "user not known").
struct Failure {
    int32_t number = 0;
    std::string text;
    std::string databaseReason;
    // What an owner change was of ("rules", "Fields", ...); null for a listing.
    const char* kind = nullptr;
};

// What a submenu does next.
enum class Next { kMainMenu, kEnd };

// How an operation ended.
enum class Outcome {
    kDone,
    kFailed,     // the menu reports the failure
    kRefused,    // an answer was refused; nothing was done
    kInputEnded  // the input ended or failed
};

// Records of the walks, zeroed with their guard word set, as every call takes them.
template <class Key>
Key FreshKey() {
    Key key;
    std::memset(static_cast<void*>(&key), 0, sizeof key);
    key.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    return key;
}

// A one-level path that names the kind by its type name.
void PrepareFormatPath(ZRComponentPath& path, const char* typeName) {
    path.Clear();
    ZRComponentData& level = path.At(0);
    std::memset(static_cast<void*>(&level), 0, sizeof level);
    level.seqNum = 1;
    std::strncpy(level.componentType, typeName, sizeof level.componentType - 1);
    level.guard = ZR_RECORD_GUARD;
}

template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// The text of the first error record logged with `code`: where a library logs why before the
// general text of its code (a participant that cannot be entered names the name and the limit), that
// reason. Empty when none was logged.
std::string FirstCause(const QORV::UTIK::MessageListLog& said, int32_t code) {
    if (code == 0) return "";
    for (const QORV::UTIK::LogMessage& record : said) {
        if (record.IsError() && record.GetCode() == code) return record.GetText();
    }
    return "";
}

// While it lives, the permission manager's notes of grants a walk passed over (grants whose component
// is gone) are kept, to be said in the listing where the walk met them; every record goes on to the
// log as well.
class PassedOverGrants {
  public:
    PassedOverGrants() : m_capture(m_said), m_scope(m_capture) {}
    PassedOverGrants(const PassedOverGrants&) = delete;
    PassedOverGrants& operator=(const PassedOverGrants&) = delete;

    // Writes a line for each grant passed over since the last call.
    void writeTo(std::ostream& out) {
        for (const QORV::UTIK::LogMessage& record : m_said) {
            if (record.IsError() || record.GetCode() != ZRP_DB_GRANT_NOT_FOUND) continue;
            QORV::UTIK::UserMessage(kSet, 0, 0, kPassedOver)
                .AddParameter(QORV::UTIK::UserMessageParameterForString(record.GetText()))
                .Write(out);
            out << '\n';
        }
        m_capture.Flush();
    }

  private:
    QORV::UTIK::MessageListLog m_said{1024};
    QORV::UTIK::LogMessageCapture m_capture;
    QORV::UTIK::ScopeLogger m_scope;
};

class Grantool {
  public:
    Grantool(std::istream& in, std::ostream& out, ZRRMgrSet& manager, ZRSesDBBase& session)
        : m_in(in), m_out(out), m_manager(manager), m_session(session) {}

    // The main menu until an answer ends the program.
    void run() {
        for (;;) {
            m_out << "\n\n";
            prompt(message(kMainMenu));
            char choice = 0;
            if (!ReadChoice(m_in, choice)) break;
            Next next = Next::kEnd;
            if (choice == 'R' || choice == 'r') {
                next = rulesMenu();
            } else if (choice == 'F' || choice == 'f') {
                next = formatsMenu();
            }
            if (next == Next::kEnd) break;
        }
        m_out << '\n';
        show(message(kEnded));
        m_out << "\n\n" << std::flush;
    }

    // An operation asked for was not done: an answer refused, a listing or an owner change that
    // failed, or a statement the database refused.
    bool failed() const { return m_failed; }

  private:
    static QORV::UTIK::UserMessage message(Index index) { return QORV::UTIK::UserMessage(kSet, 0, 0, index); }
    void show(const QORV::UTIK::UserMessage& m) { m.Write(m_out); }
    // Shows the message and puts it on the screen before the answer is read.
    void prompt(const QORV::UTIK::UserMessage& m) {
        m.Write(m_out);
        m_out.flush();
    }

    // Reads the operation of a menu: '1', '2', 'Q' or anything else (0 when the input ended).
    char operation() {
        m_out << '\n';
        prompt(message(kOperation));
        char choice = 0;
        ReadChoice(m_in, choice);
        return choice;
    }

    // Shows the prompt and reads a user name; a longer name than the managers take, or one with a NUL
    // byte (which would end it early), is refused.
    Outcome readUser(Index index, std::string& name) {
        prompt(message(index));
        if (!ReadWord(m_in, name)) return Outcome::kInputEnded;
        if (name.size() > kNameLimit || name.find('\0') != std::string::npos) {
            m_failed = true;
            show(message(kNameRefused).AddParameter(Number(static_cast<int32_t>(kNameLimit))));
            return Outcome::kRefused;
        }
        return Outcome::kDone;
    }

    Outcome readOwners(Index current, Index next, std::string& oldOwner, std::string& newOwner) {
        const Outcome first = readUser(current, oldOwner);
        if (first != Outcome::kDone) return first;
        return readUser(next, newOwner);
    }

    Failure lastError() const {
        return {m_manager.GetErrorNo(), m_manager.GetErrorMessage(), m_failures.reason(), nullptr};
    }

    // An owner change that found nothing of its kind to move did all it was asked; every other
    // failure leaves the run failed.
    void noteFailure(const Failure& failure) {
        if (failure.kind == nullptr || failure.number != ZRP_DB_NO_RIGHTS || !failure.databaseReason.empty())
            m_failed = true;
    }

    void reportFailure(const Failure& failure) {
        noteFailure(failure);
        m_out << "\n\n";
        if (!failure.databaseReason.empty() && failure.kind != nullptr) {
            reportKindFailure(kKindRefused, failure.kind, failure);
        } else if (!failure.databaseReason.empty()) {
            show(message(kDatabaseRefused).AddParameter(Text(failure.databaseReason)));
        } else {
            show(message(kFailed).AddParameter(Number(failure.number)).AddParameter(Text(failure.text)));
        }
        m_out << "\n\n";
    }

    // A kind whose owner was not changed, with the database's reason when it refused a statement.
    void reportKindFailure(Index index, const char* kind, const Failure& failure) {
        Failure named = failure;
        named.kind = kind;
        noteFailure(named);
        if (!failure.databaseReason.empty()) {
            show(message(kKindRefused).AddParameter(Text(kind)).AddParameter(Text(failure.databaseReason)));
        } else if (index == kKindNotChanged) {
            show(message(index)
                     .AddParameter(Text(kind))
                     .AddParameter(Number(failure.number))
                     .AddParameter(Text(failure.text)));
        } else {
            show(message(index).AddParameter(Number(failure.number)).AddParameter(Text(failure.text)));
        }
    }

    // The owner change of one kind failed. A current owner who owns nothing of it is no failure: the
    // change had nothing to move, which is said as the change of every kind says it.
    Outcome kindNotChanged(const char* kind, Failure& failure) {
        failure.kind = kind;
        if (failure.number == ZRP_DB_NO_RIGHTS && failure.databaseReason.empty()) {
            show(message(kNoneToChange).AddParameter(Text(kind)));
            return Outcome::kDone;
        }
        return Outcome::kFailed;
    }

    // ---- rules and subscriptions ----

    Next rulesMenu() {
        QORV::UTIK::UserMessageCatalogue::AddCatalogue(kCatalogue);
        std::string word;
        for (;;) {
            prompt(message(kRulesMenu));
            if (!ReadWord(m_in, word)) return Next::kMainMenu;
            const std::optional<int32_t> choice = MenuNumber(word);
            if (!choice || (*choice != 1 && *choice != 2 && *choice != kAllKinds)) {
                return word[0] == 'Q' ? Next::kEnd : Next::kMainMenu;
            }
            const char op = operation();
            if (op == 'Q') return Next::kEnd;
            if (op != '1' && op != '2') return Next::kMainMenu;
            Failure failure;
            const Outcome outcome = op == '1' ? listRules(*choice, failure) : changeRules(*choice, failure);
            if (outcome == Outcome::kInputEnded) return Next::kMainMenu;
            if (outcome == Outcome::kFailed) reportFailure(failure);
        }
    }

    Outcome listRules(int32_t choice, Failure& failure) {
        const Index ask = choice == 1 ? kListRulesUser : choice == 2 ? kListSubscriptionsUser : kListBothUser;
        std::string user;
        const Outcome read = readUser(ask, user);
        if (read != Outcome::kDone) return read;
        bool listed = true;
        std::ostringstream listing;
        {
            // Both kinds as one commit left them, whatever a writer commits meanwhile; the lines are
            // shown once the reads have ended, so no writer waits on the screen.
            zr::db::ReadSnapshot snapshot(&m_session);
            if (choice != 2) listed = walk<ZRRRule>(user, listing, failure);
            // Both walks run; the failure kept is the first one's.
            if (choice != 1) {
                Failure second;
                if (!walk<ZRRSubs>(user, listing, listed ? failure : second)) listed = false;
            }
        }
        m_out << listing.str();
        return listed ? Outcome::kDone : Outcome::kFailed;
    }

    // One owned-component walk, judged on a clean error state: a first call that finds nothing with no
    // error posted, or with the permission manager's "owns none of that kind", is an empty listing.
    template <class Key>
    bool walk(const std::string& user, std::ostream& out, Failure& failure) {
        constexpr bool rules = std::is_same_v<Key, ZRRRule>;
        const int32_t end = rules ? kNoMoreRules : kNoMoreSubscriptions;
        ZRClearError();
        m_failures.restart();
        PassedOverGrants passedOver;
        Key key = FreshKey<Key>();
        long found = m_manager.GetFirstComponentOwnedByUser(user.c_str(), &key);
        passedOver.writeTo(out);
        if (found == 0 && !m_failures.any()) {
            const int32_t number = m_manager.GetErrorNo();
            if (number == 0 || number == ZRP_DB_NO_RIGHTS || number == end) return true;
        }
        while (found != 0) {
            QORV::UTIK::UserMessage line = message(rules ? kOwnedRule : kOwnedSubscription);
            line.AddParameter(Text(FieldText(key.appName))).AddParameter(Text(FieldText(key.msgName)));
            if constexpr (rules) {
                line.AddParameter(Text(FieldText(key.ruleName)));
            } else {
                line.AddParameter(Text(FieldText(key.subsName)));
            }
            line.Write(out);
            out << '\n';
            key = FreshKey<Key>();
            found = m_manager.GetNextComponentOwnedByUser(&key);
            passedOver.writeTo(out);
        }
        if (m_manager.GetErrorNo() == end && !m_failures.any()) return true;
        failure = lastError();
        return false;
    }

    Outcome changeRules(int32_t choice, Failure& failure) {
        std::string oldOwner, newOwner;
        if (choice != kAllKinds) {
            show(message(choice == 1 ? kChangeRules : kChangeSubscriptions));
            const Outcome read = readOwners(kCurrentOwner, kNewOwner, oldOwner, newOwner);
            if (read != Outcome::kDone) return read;
            const ZRRComponentTypes type = choice == 1 ? ZRR_COMPONENT_RULE : ZRR_COMPONENT_SUBSCRIPTION;
            if (handOver(oldOwner, newOwner, type, 1, failure)) return Outcome::kDone;
            return kindNotChanged(choice == 1 ? "rules" : "subscriptions", failure);
        }
        show(message(kChangeBoth));
        const Outcome read = readOwners(kCurrentOwnerOfAll, kNewOwnerOfAll, oldOwner, newOwner);
        if (read != Outcome::kDone) return read;
        // Each kind is reported on its own; the operation itself does not fail. A refusal of the
        // database ends it: the next kind would be refused too.
        const struct {
            ZRRComponentTypes type;
            Index failed;
            const char* name;
        } kinds[] = {{ZRR_COMPONENT_RULE, kRulesNotChanged, "rules"},
                     {ZRR_COMPONENT_SUBSCRIPTION, kSubscriptionsNotChanged, "subscriptions"}};
        for (size_t i = 0; i < std::size(kinds); ++i) {
            Failure kindFailure;
            if (handOver(oldOwner, newOwner, kinds[i].type, 1, kindFailure)) continue;
            reportKindFailure(kinds[i].failed, kinds[i].name, kindFailure);
            if (!kindFailure.databaseReason.empty()) {
                if (i + 1 < std::size(kinds)) show(message(kKindsNotTried));
                break;
            }
        }
        return Outcome::kDone;
    }

    // One owner change in a transaction of its own, committed or rolled back at once.
    bool handOver(const std::string& oldOwner, const std::string& newOwner, ZRRComponentTypes type,
                  int32_t rulesSide, Failure& failure) {
        ZRClearError();
        m_failures.restart();
        // The change runs in the writers' turn (an import, another owner change): a wait for one is
        // said, once a run.
        if (m_turn.begin(m_session) != 1) {
            failure = lastError();
            return false;
        }
        // A statement of the change the database refused, even one the change took for an answer,
        // keeps it from being committed.
        bool changed = false;
        std::string cause;
        {
            // The records go on to the message log when the capture ends.
            QORV::UTIK::MessageListLog said(64);
            QORV::UTIK::LogMessageCapture capture(said);
            QORV::UTIK::ScopeLogger scope(capture);
            changed = m_manager.ChangeOwnerForHisComponents(oldOwner.c_str(), newOwner.c_str(), type, rulesSide) == 1;
            if (!changed) cause = FirstCause(said, m_manager.GetErrorNo());
        }
        if (changed && !m_failures.any() && m_session.commitTransaction() == 1) return true;
        failure = lastError();
        if (!cause.empty()) failure.text = cause;
        m_session.rollbackTransaction();
        // Nothing the rolled-back change wrote may be answered from the permission caches.
        ZRPermClearCaches(&m_session);
        return false;
    }

    // ---- format components ----

    Next formatsMenu() {
        std::string word;
        for (;;) {
            m_out << '\n';
            prompt(message(kFormatsMenu));
            if (!ReadWord(m_in, word)) return Next::kMainMenu;
            const std::optional<int32_t> choice = MenuNumber(word);
            const FormatKind* kind = nullptr;
            if (choice && *choice >= 1 && *choice <= static_cast<int32_t>(kFormatKinds.size())) {
                kind = &kFormatKinds[static_cast<size_t>(*choice - 1)];
            } else if (!choice || *choice != kAllKinds) {
                return word[0] == 'Q' ? Next::kEnd : Next::kMainMenu;
            }
            const char op = operation();
            if (op == 'Q') return Next::kEnd;
            if (op != '1' && op != '2') return Next::kMainMenu;
            Failure failure;
            Outcome outcome = Outcome::kDone;
            if (op == '1') {
                outcome = listFormats(kind);
            } else if (kind != nullptr) {
                outcome = changeFormatKind(*kind, failure);
            } else {
                outcome = changeAllFormatKinds();
            }
            if (outcome == Outcome::kInputEnded) return Next::kMainMenu;
            if (outcome == Outcome::kFailed) reportFailure(failure);
        }
    }

    // The components of one kind (`only`) or of every kind that the user owns.
    Outcome listFormats(const FormatKind* only) {
        // Its own permission manager, freed on every way out.
        ZRPError error;
        ZRPermissionMgr permissions(&m_session, &error);
        error.SetErrorNo(ZRPErrorApi, ZRP_API_NO_ERROR);
        std::string user;
        const Outcome read = readUser(kListFormatsUser, user);
        if (read != Outcome::kDone) return read;
        ZRComponentPath path;
        // Every kind as one commit left it; the lines are shown once the reads have ended.
        std::ostringstream listing;
        std::optional<zr::db::ReadSnapshot> snapshot(std::in_place, &m_session);
        auto say = [&listing](const QORV::UTIK::UserMessage& m) { m.Write(listing); };
        for (const FormatKind& kind : kFormatKinds) {
            if (only != nullptr && only != &kind) continue;
            PrepareFormatPath(path, kind.typeName);
            m_failures.restart();
            // A grant whose component is gone is said where the walk passed it, and the listing goes on:
            // it is no fault of the user's, so the listing still succeeds.
            PassedOverGrants passedOver;
            const bool any = permissions.GetFirstComponentOwnedByUser(user.c_str(), kind.typeName, 1, path) != 0;
            passedOver.writeTo(listing);
            while (any) {
                say(message(kOwnedComponent)
                        .AddParameter(Text(kind.typeName))
                        .AddParameter(Text(FieldText(path.At(0).componentKey))));
                listing << '\n';
                PrepareFormatPath(path, kind.typeName);
                const bool next = permissions.GetNextComponentOwnedByUser(1, path) != 0;
                passedOver.writeTo(listing);
                if (!next) break;
            }
            // "Owns none" only when the database answered; a refusal ends the listing, as every later
            // kind would be refused too.
            if (m_failures.any()) {
                m_failed = true;
                say(message(kKindUnreadable)
                        .AddParameter(Text(kind.typeName))
                        .AddParameter(Text(m_failures.reason())));
                if (only == nullptr && &kind != &kFormatKinds.back()) say(message(kKindsNotListed));
                break;
            }
            if (!any) say(message(kNoneOwned).AddParameter(Text(kind.typeName)));
        }
        snapshot.reset();
        m_out << listing.str();
        return Outcome::kDone;
    }

    Outcome changeFormatKind(const FormatKind& kind, Failure& failure) {
        show(message(kind.prompt));
        std::string oldOwner, newOwner;
        const Outcome read = readOwners(kCurrentOwner, kNewOwner, oldOwner, newOwner);
        if (read != Outcome::kDone) return read;
        if (handOver(oldOwner, newOwner, kind.code, 0, failure)) return Outcome::kDone;
        return kindNotChanged(kind.plural, failure);
    }

    Outcome changeAllFormatKinds() {
        show(message(kChangeAllFormats));
        std::string oldOwner, newOwner;
        const Outcome read = readOwners(kCurrentOwnerOfAll, kNewOwnerOfAll, oldOwner, newOwner);
        if (read != Outcome::kDone) return read;
        for (const FormatKind& kind : kFormatKinds) {
            Failure failure;
            if (handOver(oldOwner, newOwner, kind.code, 0, failure)) {
                show(message(kKindChanged).AddParameter(Text(kind.plural)));
            } else if (failure.number == ZRP_DB_NO_RIGHTS && failure.databaseReason.empty()) {
                show(message(kNoneToChange).AddParameter(Text(kind.plural)));
            } else {
                reportKindFailure(kKindNotChanged, kind.plural, failure);
                if (!failure.databaseReason.empty()) {
                    if (&kind != &kFormatKinds.back()) show(message(kKindsNotTried));
                    break;
                }
            }
        }
        return Outcome::kDone;
    }

    std::istream& m_in;
    std::ostream& m_out;
    ZRRMgrSet& m_manager;
    ZRSesDBBase& m_session;
    // Statements the database refused during the current step.
    zr::db::RefusedStatements m_failures{&m_session};
    // A wait for another writer is said once a run.
    WriterTurn m_turn{[this] {
        show(message(kWaitingForWriter));
        m_out.flush();
    }};
    bool m_failed = false;
};

// Closes the rules manager handle when it goes, before the connection that holds its session.
class RulesManagerHandle {
  public:
    RulesManagerHandle(RulesManagerConnector& connector, ZRRMgrSet* handle)
        : m_connector(connector), m_handle(handle) {}
    ~RulesManagerHandle() { m_connector.closeRulesManager(m_handle); }
    RulesManagerHandle(const RulesManagerHandle&) = delete;
    RulesManagerHandle& operator=(const RulesManagerHandle&) = delete;
    ZRRMgrSet* get() const { return m_handle; }

  private:
    RulesManagerConnector& m_connector;
    ZRRMgrSet* m_handle;
};

void ShowTransportFailure(std::ostream& out, const char* text) {
    out << '\n';
    QORV::UTIK::UserMessage(kSet, 0, 0, kNoSession).Write(out);
    out << text << '\n' << std::flush;
}

}  // namespace

std::span<const FormatKind> FormatKinds() {
    return kFormatKinds;
}

int RunGrantool(RulesManagerConnector& connector, std::istream& in, std::ostream& out) {
    // The context goes, and closes the session, on every return from here on.
    Connection connection = connector.connect("DefaultContext", "", "rules");
    if (connection.failed()) {
        ShowTransportFailure(out, connection.text().c_str());
        return connection.exitCode();
    }
    try {
        ZRSesDBBase* session = connection.usable() ? connection.database() : nullptr;
        RulesManagerHandle manager(connector,
                                   session != nullptr ? connector.openRulesManager(session) : nullptr);
        if (manager.get() == nullptr) {
            QORV::UTIK::UserMessage(kSet, 0, 0, kNoManager).Write(out);
            out.flush();
            return 4;
        }
        Grantool grantool(in, out, *manager.get(), *session);
        grantool.run();
        // A run in which an operation was not done, or the database refused a statement, ends as one
        // that failed.
        if (grantool.failed() || connection.databaseRefused(out)) return 1;
    } catch (const ZRKTExceptionBase& e) {
        // The connection broke on the way: reported, and ended, as a failed connection is.
        ShowTransportFailure(out, e.text());
        return e.exitCode();
    }
    return 0;
}

}  // namespace qorv::tools
