// The rules manager's C interface as outside callers reach it, through the shared library: its names,
// null handles, opening, errors and properties, what a throwing operation answers, and the calls the
// programs over the rules manager make, each as that program makes it.
#include "xrrules/zrrmgrapi.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "pvx26base/zrstatementfault.h"
#include "pvx26tools/zrerror.h"
#include "rmpermkit.h"
#include "testing/capturedmessages.h"
#include "testing/recordingsession.h"
#include "testing/rmgrfixtures.h"
#include "testing/testusers.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"

namespace {

using namespace qorv::testing;

const char* const kInvalidHandleText = "Invalid rules management object passed in";

// ---- every forwarding function, called with zeros of its own argument types ----

// Zeroed storage for the pointer arguments of one call: every record, however large, fits, carries
// no guard word and reads as empty names.
class ZeroedArguments {
  public:
    template <class T>
    T next() {
        if constexpr (std::is_pointer_v<T>) {
            m_buffers.emplace_back(new unsigned char[kSize]());
            return reinterpret_cast<T>(m_buffers.back().get());
        } else {
            return T{};
        }
    }

  private:
    static constexpr size_t kSize = 64 * 1024;
    std::vector<std::unique_ptr<unsigned char[]>> m_buffers;
};

template <class... A>
long callWith(long (*f)(ZRRMgrSet*, A...), ZRRMgrSet* h, bool zeroedRecords) {
    if (!zeroedRecords) return f(h, A{}...);
    ZeroedArguments arguments;
    return f(h, arguments.next<A>()...);
}

struct Forwarder {
    const char* name;
    void* address;
    long (*call)(ZRRMgrSet* h, bool zeroedRecords);
};

// clang-format off
#define FORWARDER(fn) \
    Forwarder { #fn, reinterpret_cast<void*>(&fn), [](ZRRMgrSet* h, bool zeroed) { return callWith(&fn, h, zeroed); } }

const Forwarder kForwarders[] = {
    // Application groups.
    FORWARDER(ZRRMgrAddApp), FORWARDER(ZRRMgrReadApp), FORWARDER(ZRRMgrUpdateApp), FORWARDER(ZRRMgrDeleteEntireApp),
    FORWARDER(ZRRMgrGetFirstApp), FORWARDER(ZRRMgrGetNextApp), FORWARDER(ZRRMgrDuplicateApp),
    // Message types.
    FORWARDER(ZRRMgrAddMsg), FORWARDER(ZRRMgrReadMsg), FORWARDER(ZRRMgrUpdateMsgNameInRuleSet),
    FORWARDER(ZRRMgrUpdateMsgName), FORWARDER(ZRRMgrDeleteEntireMsg), FORWARDER(ZRRMgrGetFirstMsg),
    FORWARDER(ZRRMgrGetNextMsg), FORWARDER(ZRRMgrDuplicateMsg), FORWARDER(ZRRMgrCanDeleteMessageType),
    // Rules and their rights.
    FORWARDER(ZRRMgrAddRule), FORWARDER(ZRRMgrAddOwnerPermission), FORWARDER(ZRRMgrUpdateOwnerPermission),
    FORWARDER(ZRRMgrUpdateOwner), FORWARDER(ZRRMgrAddOtherUserPermission),
    FORWARDER(ZRRMgrUpdateOtherUserPermission), FORWARDER(ZRRMgrDeleteEntireRule), FORWARDER(ZRRMgrGetFirstRule),
    FORWARDER(ZRRMgrGetNextRule), FORWARDER(ZRRMgrReadRule), FORWARDER(ZRRMgrGetFirstRulePermission),
    FORWARDER(ZRRMgrGetNextPerm), FORWARDER(ZRRMgrGetNextRulePermission), FORWARDER(ZRRMgrUpdateRule),
    FORWARDER(ZRRMgrDuplicateRule), FORWARDER(ZRRMgrDeleteSubscriptionFromRule),
    // Operators and field names.
    FORWARDER(ZRRMgrGetFirstOperator), FORWARDER(ZRRMgrGetNextOperator), FORWARDER(ZRRMgrGetOperatorSymbol),
    FORWARDER(ZRRMgrGetFieldNames),
    // Rule conditions and their arguments.
    FORWARDER(ZRRMgrAddExpression), FORWARDER(ZRRMgrReadExpression), FORWARDER(ZRRMgrUpdateExpression),
    FORWARDER(ZRRMgrAddArgument), FORWARDER(ZRRMgrGetFirstArgument), FORWARDER(ZRRMgrGetNextArgument),
    FORWARDER(ZRRMgrGetFirstExtArgument), FORWARDER(ZRRMgrGetNextExtArgument), FORWARDER(ZRRMgrUpdateArgument),
    FORWARDER(ZRRMgrUpdateFieldName), FORWARDER(ZRRMgrCanDeleteField),
    // Subscriptions.
    FORWARDER(ZRRMgrAddSubscription), FORWARDER(ZRRMgrReadSubscription), FORWARDER(ZRRMgrGetFirstSubscription),
    FORWARDER(ZRRMgrGetNextSubscription), FORWARDER(ZRRMgrUpdateSubscription),
    FORWARDER(ZRRMgrGetFirstRuleUsingSubs), FORWARDER(ZRRMgrGetNextRuleUsingSubs),
    FORWARDER(ZRRMgrDuplicateSubscription), FORWARDER(ZRRMgrDeleteEntireSubscription),
    FORWARDER(ZRRMgrGetFirstSubsBasedOnActionOptions), FORWARDER(ZRRMgrGetNextSubsBasedOnActionOptions),
    // Actions and options.
    FORWARDER(ZRRMgrAddAction), FORWARDER(ZRRMgrGetFirstAction), FORWARDER(ZRRMgrGetNextAction),
    FORWARDER(ZRRMgrResequenceAction), FORWARDER(ZRRMgrUpdateAction), FORWARDER(ZRRMgrDeleteAction),
    FORWARDER(ZRRMgrAddOption), FORWARDER(ZRRMgrGetFirstOption), FORWARDER(ZRRMgrGetNextOption),
    FORWARDER(ZRRMgrResequenceOption), FORWARDER(ZRRMgrUpdateOption), FORWARDER(ZRRMgrDeleteOption),
    // Rights and owners of rules and subscriptions.
    FORWARDER(ZRRMgrGetFirstPerm), FORWARDER(ZRRMgrChangeOwner), FORWARDER(ZRRMgrSwitchOwner),
    FORWARDER(ZRRMgrGetGlobalUserList), FORWARDER(ZRRMgrUpdateOwnerPerm), FORWARDER(ZRRMgrUpdatePublicPerm),
    FORWARDER(ZRRMgrUpdateUserPerm),
    // Store-wide lookups.
    FORWARDER(ZRRMgrGetIds), FORWARDER(ZRRMgrGetSchemaVersion),
};

#undef FORWARDER
// clang-format on

// The library as the test program loaded it.
struct Library {
    Library() : handle(dlopen(XRRULES_LIBRARY, RTLD_NOW | RTLD_NOLOAD)) {}
    ~Library() {
        if (handle != nullptr) dlclose(handle);
    }
    void* handle;
};

// A handle from ZRRMgrOpen or ZRRMgrInit, closed through ZRRMgrClose.
struct HandleCloser {
    void operator()(ZRRMgrSet* h) const { ZRRMgrClose(h); }
};
using Handle = std::unique_ptr<ZRRMgrSet, HandleCloser>;

// A DbmsSession over a live session whose usable check answers no; it counts the requests for its
// session interface, since nothing can be made over it without one.
class UnusableSession : public DbmsSession {
  public:
    explicit UnusableSession(ZRSesDBBase* s) : DbmsSession(s) {}
    int isUsable() const override { return 0; }
    ZRSesDBBase* getSessionInterface() override {
        ++interfaceRequests;
        return DbmsSession::getSessionInterface();
    }
    int interfaceRequests = 0;
};

// A DbmsSession that says it is usable but has no session interface.
class InterfacelessSession : public DbmsSession {
  public:
    int isUsable() const override { return 1; }
    ZRSesDBBase* getSessionInterface() override { return nullptr; }
};

TEST(RMgrCNames, EveryFunctionIsExportedUnderItsName) {
    Library library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    std::set<std::string> names;
    for (const Forwarder& f : kForwarders) {
        names.insert(f.name);
        void* found = dlsym(library.handle, f.name);
        EXPECT_NE(found, nullptr) << f.name;
        EXPECT_EQ(found, f.address) << f.name;
    }
    EXPECT_EQ(79u, names.size());
    const struct {
        const char* name;
        void* address;
    } others[] = {
        {"ZRRMgrOpen", reinterpret_cast<void*>(&ZRRMgrOpen)},
        {"ZRRMgrInit", reinterpret_cast<void*>(&ZRRMgrInit)},
        {"ZRRMgrClose", reinterpret_cast<void*>(&ZRRMgrClose)},
        {"ZRRGetErrorNo", reinterpret_cast<void*>(&ZRRGetErrorNo)},
        {"ZRRGetErrorMessage", reinterpret_cast<void*>(&ZRRGetErrorMessage)},
        {"ZRRMgrSetProperty", reinterpret_cast<void*>(&ZRRMgrSetProperty)},
    };
    for (const auto& f : others) {
        names.insert(f.name);
        void* found = dlsym(library.handle, f.name);
        EXPECT_NE(found, nullptr) << f.name;
        EXPECT_EQ(found, f.address) << f.name;
    }
    EXPECT_EQ(85u, names.size());
    // Methods that stay with the class.
    for (const char* name : {"ZRRMgrGetFirstOptionValue", "ZRRMgrGetNextOptionValue", "ZRRMgrCreateFullFieldName",
                             "GetFirstComponentOwnedByUser", "GetNextComponentOwnedByUser",
                             "ChangeOwnerForHisComponents"}) {
        EXPECT_EQ(dlsym(library.handle, name), nullptr) << name;
    }
}

TEST(RMgrCNames, EachPairIsOneFunctionUnderTwoNames) {
    Library library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    const std::pair<const char*, const char*> pairs[] = {
        {"ZRRMgrAddOwnerPermission", "ZRRMgrUpdateOwnerPermission"},
        {"ZRRMgrAddOtherUserPermission", "ZRRMgrUpdateOtherUserPermission"},
        {"ZRRMgrGetNextPerm", "ZRRMgrGetNextRulePermission"},
    };
    for (const auto& [first, second] : pairs) {
        void* a = dlsym(library.handle, first);
        ASSERT_NE(a, nullptr) << first;
        EXPECT_EQ(a, dlsym(library.handle, second)) << first << " / " << second;
    }
    EXPECT_EQ(reinterpret_cast<void*>(&ZRRMgrUpdateOwnerPermission),
              reinterpret_cast<void*>(&ZRRMgrAddOwnerPermission));
}

TEST(RMgrCNullHandle, EveryForwarderAnswersZeroAndPostsNothing) {
    // A last error that no call here may change.
    ZRRPostMessage("zrrmgrapi_test", __LINE__, zrr::E_NO_MORE_RULES);
    ASSERT_EQ(zrr::E_NO_MORE_RULES, ZRGetErrorNo());
    Messages messages;
    for (const Forwarder& f : kForwarders) {
        EXPECT_EQ(0, f.call(nullptr, false)) << f.name;
        EXPECT_EQ(0, f.call(nullptr, true)) << f.name;
        EXPECT_EQ(zrr::E_NO_MORE_RULES, ZRGetErrorNo()) << f.name;
    }
    EXPECT_TRUE(messages.Empty());
    ZRClearError();
}

TEST(RMgrCNullHandle, LifeCycleAndErrorFunctionsPostNothing) {
    ZRClearError();
    ZRRMgrClose(nullptr);
    EXPECT_EQ(nullptr, ZRRMgrOpen(nullptr));
    EXPECT_EQ(nullptr, ZRRMgrInit(nullptr));
    EXPECT_EQ(0, ZRRMgrSetProperty(nullptr, "ExportLineWidth", 44));
    EXPECT_STREQ(kInvalidHandleText, ZRRGetErrorMessage(nullptr));
    EXPECT_EQ(zrr::E_INVALID_OBJECT, ZRRGetErrorNo(nullptr));
    EXPECT_EQ(0, ZRGetErrorNo());

    // A thread that never posted anything: the code comes from the handle, not from a last error.
    int code = 0;
    int afterwards = -1;
    std::thread([&] {
        code = ZRRGetErrorNo(nullptr);
        afterwards = ZRGetErrorNo();
    }).join();
    EXPECT_EQ(zrr::E_INVALID_OBJECT, code);
    EXPECT_EQ(0, afterwards);
}

class RMgrCTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ZRClearError();
        m_handle.reset(ZRRMgrOpen(&session()));
        ASSERT_NE(nullptr, m_handle);
    }
    void TearDown() override {
        m_handle.reset();
        ZRClearError();
        DbTest::TearDown();
    }

    ZRRMgrSet* h() { return m_handle.get(); }

  private:
    Handle m_handle;
};

QORV_DB_TEST_BACKENDS(RMgrCTest);

TEST_P(RMgrCTest, SetPropertyKeepsTheLowByteWhereTheStoreReadsIt) {
    ZRRMVDb* store = ZRRMgrSetInspector::store(*h());
    EXPECT_EQ(1, ZRRMgrSetProperty(h(), "ExportLineWidth", 300));
    EXPECT_EQ(44, store->GetProperty("ExportLineWidth"));
    EXPECT_EQ(1, ZRRMgrSetProperty(h(), "BatchMode", 0x101));
    EXPECT_EQ(1, store->GetProperty("BatchMode"));
    EXPECT_EQ(0, ZRRGetErrorNo(h()));
}

TEST_P(RMgrCTest, ErrorsPostedThroughAHandleStayReadableAfterANullOne) {
    ZRRRuleReadData read = ruleReadData();
    EXPECT_EQ(0, ZRRMgrGetFirstRule(h(), nullptr, &read));
    EXPECT_EQ(zrr::E_INVALID_RULE, ZRRGetErrorNo(h()));
    const std::string text = ZRRGetErrorMessage(h());
    EXPECT_NE(std::string::npos, text.find("Invalid rule parameters")) << text;

    EXPECT_EQ(zrr::E_INVALID_OBJECT, ZRRGetErrorNo(nullptr));
    EXPECT_STREQ(kInvalidHandleText, ZRRGetErrorMessage(nullptr));
    EXPECT_EQ(zrr::E_INVALID_RULE, ZRRGetErrorNo(h()));
    EXPECT_EQ(text, ZRRGetErrorMessage(h()));
}

TEST_P(RMgrCTest, InitMakesNothingOverANullUnusableOrInterfacelessSession) {
    UnusableSession unusable(&session());
    InterfacelessSession interfaceless;
    EXPECT_EQ(nullptr, ZRRMgrInit(&unusable));
    EXPECT_EQ(0, unusable.interfaceRequests);
    EXPECT_EQ(nullptr, ZRRMgrInit(&interfaceless));
    EXPECT_EQ(0, ZRGetErrorNo());
}

TEST_P(RMgrCTest, InitOverAUsableSessionWorksLikeOpen) {
    ASSERT_EQ(1, insertRulesApp(session(), 1, "G"));
    ASSERT_EQ(1, insertRulesMsgType(session(), 1, "T"));
    ASSERT_EQ(1, insertRulesMsgLink(session(), 1, 1));
    ASSERT_EQ(1, insertRule(session(), 1, 1, 1, "R1"));
    ASSERT_EQ(1, insertRule(session(), 1, 1, 2, "R2"));

    DbmsSession usable(&session());
    Handle fromInit(ZRRMgrInit(&usable));
    ASSERT_NE(nullptr, fromInit);
    for (ZRRMgrSet* handle : {fromInit.get(), h()}) {
        const ZRRRule key = ruleKey("G", "T", "");
        ZRRRuleReadData read = ruleReadData();
        ASSERT_EQ(1, ZRRMgrGetFirstRule(handle, &key, &read));
        EXPECT_STREQ("R1", read.ruleName);
        ASSERT_EQ(1, ZRRMgrGetNextRule(handle, &read));
        EXPECT_STREQ("R2", read.ruleName);
        EXPECT_EQ(0, ZRRMgrGetNextRule(handle, &read));
        EXPECT_EQ(zrr::E_NO_MORE_RULES, ZRRGetErrorNo(handle));
    }
}

// ---- every method is there ----

TEST_P(RMgrCTest, EveryForwarderReachesAnOperationThatIsBuilt) {
    for (const Forwarder& f : kForwarders) {
        ZRClearError();
        Messages messages;
        f.call(h(), true);
        EXPECT_FALSE(messages.Has(zrr::E_NOT_IMPLEMENTED)) << f.name;
        EXPECT_NE(zrr::E_NOT_IMPLEMENTED, ZRRGetErrorNo(h())) << f.name;
        EXPECT_FALSE(session().inTransaction()) << f.name;
    }
}

TEST_P(RMgrCTest, AnUnguardedGroupKeyIsRefusedThroughTheHandle) {
    ZRRApp key = appKey("G");
    key.guard = 0;
    const ZRRAppData data = appData();
    const uint64_t statements = statementsDuring([&] { EXPECT_EQ(0, ZRRMgrAddApp(h(), &key, &data)); });
    EXPECT_EQ(zrr::E_INVALID_APP, ZRRGetErrorNo(h()));
    EXPECT_EQ(0u, statements);
    EXPECT_EQ(0, countRows("ZRR_APP"));
}

// ---- operations that throw ----

// The rules and permission rows but the counters: an id drawn is never handed out again, so a draw
// stays even when its change is taken back.
std::string rowsBesideCounters(ZRSesDBBase& session) {
    std::string rows;
    size_t start = 0;
    const std::string all = rulesSnapshot(session);
    while (start < all.size()) {
        const size_t end = all.find('\n', start);
        const std::string line = all.substr(start, end - start);
        if (line.find("_CNTR:") == std::string::npos) rows += line + "\n";
        start = end == std::string::npos ? all.size() : end + 1;
    }
    return rows;
}

TEST_P(RMgrCTest, ALostConnectionAnswersZeroAndTakesItsChangeBack) {
    ASSERT_EQ(1, insertRulesApp(session(), 1, "G"));
    ASSERT_EQ(1, insertRulesMsgType(session(), 1, "T"));
    ASSERT_EQ(1, insertRulesMsgLink(session(), 1, 1));
    ASSERT_EQ(1, makeParticipant(session()));

    const ZRRRule key = ruleKey("G", "T", "");
    ZRRRuleReadData read = ruleReadData();
    {
        zr::db::ScopedStatementFault fault(session(), 1, zr::db::StatementFault::Throw);
        EXPECT_EQ(0, ZRRMgrGetFirstRule(h(), &key, &read));
        EXPECT_TRUE(zr::db::statementFaultFired(session()));
    }
    EXPECT_EQ(zrr::E_DB_ERROR, ZRRGetErrorNo(h()));

    // A change of its own: the rows written before the throw go with its transaction.
    const ZRRRule newRule = ruleKey("G", "T", "R2");
    const ZRRRuleData data = ruleData();
    // The first add also makes the rights' shared rows; the second counts the add's own statements.
    ASSERT_EQ(1, ZRRMgrAddRule(h(), &newRule, &data));
    ASSERT_EQ(1, ZRRMgrDeleteEntireRule(h(), &newRule));
    const uint64_t statements = statementsDuring([&] { ASSERT_EQ(1, ZRRMgrAddRule(h(), &newRule, &data)); });
    ASSERT_EQ(1, ZRRMgrDeleteEntireRule(h(), &newRule));
    ASSERT_GT(statements, 1u);
    const std::string before = rowsBesideCounters(session());
    {
        zr::db::ScopedStatementFault fault(session(), statements, zr::db::StatementFault::Throw);
        EXPECT_EQ(0, ZRRMgrAddRule(h(), &newRule, &data));
        EXPECT_TRUE(zr::db::statementFaultFired(session()));
    }
    EXPECT_EQ(zrr::E_DB_ERROR, ZRRGetErrorNo(h()));
    EXPECT_FALSE(session().inTransaction());
    EXPECT_EQ(before, rowsBesideCounters(session()));
}

TEST(RMgrCEdge, AnOperationOutOfMemoryAnswersZeroWithItsCode) {
    RecordingSession recording("ZRSesSQLite");
    Handle handle(ZRRMgrOpen(&recording));
    ASSERT_NE(nullptr, handle);
    recording.setOutOfMemory(true);
    const ZRRRule key = ruleKey("G", "T", "");
    ZRRRuleReadData read = ruleReadData();
    EXPECT_EQ(0, ZRRMgrGetFirstRule(handle.get(), &key, &read));
    EXPECT_FALSE(recording.statements().empty());
    EXPECT_EQ(-2648, ZRRGetErrorNo(handle.get()));
    EXPECT_STREQ("Memory allocation failure", ZRRGetErrorMessage(handle.get()));
    ZRClearError();
}

// ---- what the programs rely on, each called as that program calls it ----

// G and G2 both use T, made with the builders; everything below them through a handle of OWNER.
class RMgrCContractTest : public TwoUserDbTest {
  protected:
    void SetUp() override {
        TwoUserDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ZRClearError();
        ASSERT_EQ(1, insertRulesApp(session(), 1, "G"));
        ASSERT_EQ(1, insertRulesApp(session(), 2, "G2"));
        ASSERT_EQ(1, insertRulesMsgType(session(), 1, "T"));
        ASSERT_EQ(1, insertRulesMsgLink(session(), 1, 1));
        ASSERT_EQ(1, insertRulesMsgLink(session(), 2, 1));
        ASSERT_EQ(1, setRulesCounter(session(), "APP_ID", 2));
        ASSERT_EQ(1, setRulesCounter(session(), "MSG_ID", 1));
        m_owner.reset(ZRRMgrOpen(&ownerSession()));
        ASSERT_NE(nullptr, m_owner);
    }
    void TearDown() override {
        m_owner.reset();
        ZRClearError();
        TwoUserDbTest::TearDown();
    }

    ZRRMgrSet* owner() { return m_owner.get(); }

  private:
    Handle m_owner;
};

QORV_DB_TEST_BACKENDS(RMgrCContractTest);

TEST_P(RMgrCContractTest, FormatToolWalksTheOptionValuesOfAnActionAcrossTheStore) {
    ASSERT_EQ(1, makeSubscription(*owner(), "G", "T", "S1",
                                  {{"reformat", {{"TARGET_FORMAT", "F2"}}},
                                   {"putqueue", {{"QUE_FORMAT", "F1"}}},
                                   {"reformat", {{"TARGET_FORMAT", "F1"}, {"TARGET_PARSER", "F0"}}}}));
    ASSERT_EQ(1, makeSubscription(*owner(), "G2", "T", "S2", {{"reformat", {{"TARGET_FORMAT", "F1"}}}}));

    // The tool's own handle, opened for one selective export.
    Handle h(ZRRMgrOpen(&ownerSession()));
    ASSERT_NE(nullptr, h);
    char action[] = "reformat";
    char option[] = "TARGET_FORMAT";
    ZRROption key = guardedRecord<ZRROption>();
    ZRROptionReadData data = guardedRecord<ZRROptionReadData>();
    std::vector<std::string> seen;
    for (long more = h->ZRRMgrGetFirstOptionValue(action, option, &key, &data); more != 0;
         more = h->ZRRMgrGetNextOptionValue(&key, &data)) {
        seen.push_back(std::string(data.optVal) + " " + key.appName + "/" + key.msgName + "/" + key.subsName +
                       " action " + std::to_string(key.actSeqNum));
        key = guardedRecord<ZRROption>();
        data = guardedRecord<ZRROptionReadData>();
    }
    // By value, then by action number.
    EXPECT_EQ((std::vector<std::string>{"F1 G2/T/S2 action 1", "F1 G/T/S1 action 3", "F2 G/T/S1 action 1"}),
              seen);
    EXPECT_EQ(0, h->ZRRMgrGetNextOptionValue(&key, &data));
}

TEST_P(RMgrCContractTest, PermissionUtilityWalksAndHandsOverWhatAUserOwns) {
    ASSERT_EQ(1, makeSubscription(*owner(), "G", "T", "S1", {{"putqueue", {{"QUE_FORMAT", "Q1"}}}}));
    ASSERT_EQ(1, makeRule(*owner(), "G", "T", "R1", "A INT= 1"));
    ASSERT_EQ(1, makeRule(*owner(), "G2", "T", "R2", "B INT= 2"));

    Handle h(ZRRMgrOpen(&ownerSession()));
    ASSERT_NE(nullptr, h);
    std::vector<std::string> rules;
    ZRRRule rule = guardedRecord<ZRRRule>();
    for (long more = h->GetFirstComponentOwnedByUser(ownerName().c_str(), &rule); more != 0;
         more = h->GetNextComponentOwnedByUser(&rule))
        rules.push_back(std::string(rule.appName) + "/" + rule.msgName + "/" + rule.ruleName);
    EXPECT_EQ((std::vector<std::string>{"G/T/R1", "G2/T/R2"}), rules);
    EXPECT_EQ(zrr::E_NO_MORE_RULES, h->GetErrorNo());

    std::vector<std::string> subs;
    ZRRSubs sub = guardedRecord<ZRRSubs>();
    for (long more = h->GetFirstComponentOwnedByUser(ownerName().c_str(), &sub); more != 0;
         more = h->GetNextComponentOwnedByUser(&sub))
        subs.push_back(std::string(sub.appName) + "/" + sub.msgName + "/" + sub.subsName);
    EXPECT_EQ((std::vector<std::string>{"G/T/S1"}), subs);
    EXPECT_EQ(zrr::E_NO_MORE_SUBS, h->GetErrorNo());

    // OTHER is a participant who owns nothing; type 23 is no kind of the rules manager.
    ASSERT_EQ(1, makeParticipant(otherSession()));
    EXPECT_EQ(0, h->ChangeOwnerForHisComponents(otherName().c_str(), ownerName().c_str(), ZRR_COMPONENT_RULE, 1));
    EXPECT_EQ(-5519, h->GetErrorNo());
    EXPECT_EQ(0, h->ChangeOwnerForHisComponents(ownerName().c_str(), otherName().c_str(),
                                                static_cast<ZRRComponentTypes>(23), 0));
    EXPECT_EQ(zrr::E_INVALID_COMPONENT_TYPE, h->GetErrorNo());

    EXPECT_EQ(1, h->ChangeOwnerForHisComponents(ownerName().c_str(), otherName().c_str(), ZRR_COMPONENT_RULE, 1));
    Handle asOther(ZRRMgrOpen(&otherSession()));
    ASSERT_NE(nullptr, asOther);
    rule = guardedRecord<ZRRRule>();
    ASSERT_EQ(1, asOther->GetFirstComponentOwnedByUser(otherName().c_str(), &rule));
    EXPECT_STREQ("R1", rule.ruleName);
    ASSERT_EQ(1, asOther->GetNextComponentOwnedByUser(&rule));
    EXPECT_STREQ("R2", rule.ruleName);
}

TEST_P(RMgrCContractTest, RuleTraceToolReadsARuleItsArgumentsSubscriptionsAndOptions) {
    ASSERT_EQ(1, makeSubscription(*owner(), "G", "T", "S1",
                                  {{"putqueue", {{"QUE_FORMAT", "Q1"}, {"QUE_EXPIRY", "10"}}}, {"route", {}}}));
    ASSERT_EQ(1, makeSubscription(*owner(), "G", "T", "S2"));
    // C's sibling condition holds a control byte: its operand is written with the value quoted.
    const char* expression = "A INT= 1 & B STRING= 'x' & \"C[D[*] INT= 'a\x06']\" INT= 2";
    ASSERT_EQ(1, makeRule(*owner(), "G", "T", "R1", expression, {"S1"}));

    Handle h(ZRRMgrOpen(&ownerSession()));
    ASSERT_NE(nullptr, h);
    const ZRRExp exp = expKey("G", "T", "R1");
    auto text = expData();
    ASSERT_EQ(1, ZRRMgrReadExpression(h.get(), &exp, text.get()));
    EXPECT_STREQ(expression, text->expText);

    const ZRRRule rule = ruleKey("G", "T", "R1");
    ZRRRuleData data = ruleData(0);
    ASSERT_EQ(1, h->ZRRMgrReadRule(&rule, &data));
    const int32_t active = data.ruleActive;
    EXPECT_EQ(1, active);

    ZRRArg arg = argKey("G", "T", "R1");
    ZRRArgExtData ext = guardedRecord<ZRRArgExtData>();
    std::vector<std::string> operands;
    char output[ZRR_NAME_SIZE];
    for (long more = h->ZRRMgrGetFirstExtArgument(&arg, &ext); more != 0; more = h->ZRRMgrGetNextExtArgument(&ext)) {
        // As the trace tool does: a sibling condition's value is the function row's.
        ASSERT_EQ(1, h->ZRRMgrCreateFullFieldName(ext.fieldName1, ext.instance1, &ext.fldFunc1,
                                                  ext.fldFunc1.compareValue, output));
        char symbol[ZRR_TEXT32_SIZE] = {};
        ASSERT_EQ(1, h->ZRRMgrGetOperatorSymbol(ext.operId, symbol));
        operands.push_back(std::string(output) + " " + symbol + " " + ext.compareValue);
    }
    EXPECT_EQ(zrr::E_NO_MORE_ARGS, h->GetErrorNo());
    EXPECT_EQ((std::vector<std::string>{"A INT= 1", "B STRING= x", "C[D[*] INT= 'a\x06'] INT= 2"}), operands);

    const ZRRSubs linked = subsKey("G", "T", "R1", "");
    ZRRSubsReadData sub = subsReadData();
    std::vector<std::string> subs;
    for (long more = h->ZRRMgrGetFirstSubscription(&linked, &sub); more != 0;
         more = h->ZRRMgrGetNextSubscription(&sub))
        subs.push_back(std::string(sub.subsName) + (sub.subsActive == 1 ? " active" : " inactive"));
    EXPECT_EQ(zrr::E_NO_MORE_SUBS, h->GetErrorNo());
    EXPECT_EQ((std::vector<std::string>{"S1 active"}), subs);

    // Action number 0: every option of every action.
    const ZRROption all = optionKey("G", "T", "", "S1", "", 0);
    ZRROptionReadData opt = optionReadData();
    std::vector<std::string> options;
    for (long more = h->ZRRMgrGetFirstOption(&all, &opt); more != 0; more = h->ZRRMgrGetNextOption(&opt))
        options.push_back(std::string(opt.actName) + ":" + opt.optName + "=" + opt.optVal + " #" +
                          std::to_string(opt.optSeqNum));
    EXPECT_EQ(zrr::E_NO_MORE_OPTIONS, h->GetErrorNo());
    EXPECT_EQ((std::vector<std::string>{"putqueue:QUE_FORMAT=Q1 #1", "putqueue:QUE_EXPIRY=10 #2",
                                        "route:default=default #1"}),
              options);

    ZRDate when{};
    when.century = 20;
    when.year = 26;
    when.month = 12;
    when.day = 5;
    when.hour = 9;
    std::ostringstream out;
    out << when;
    EXPECT_EQ("On 12/ 5/2026 @  9:00:00:000", out.str());
}

TEST_P(RMgrCContractTest, RuleRemovalToolDeletesGroupsAndMessageTypesInItsOwnTransaction) {
    ASSERT_EQ(1, makeSubscription(*owner(), "G", "T", "S1", {{"putqueue", {{"QUE_FORMAT", "Q1"}}}}));
    ASSERT_EQ(1, makeSubscription(*owner(), "G", "T", "S2"));
    ASSERT_EQ(1, makeRule(*owner(), "G", "T", "R1", "A INT= 1 & B INT= 2", {"S1"}));
    ASSERT_EQ(1, makeRule(*owner(), "G", "T", "R2", "C STRING= 'x'"));
    ASSERT_EQ(1, makeRule(*owner(), "G2", "T", "R3", "D INT= 4"));
    // OTHER may change R1 but owns nothing: R1 is only deactivated, the rest stays.
    ZRRRule r1 = ruleKey("G", "T", "R1");
    const ZRRComponent component{0, ZRR_COMPONENT_RULE, &r1};
    const ZRPermissionData update = rmperm::right("Update", "Granted");
    ASSERT_EQ(1, owner()->ZRRMgrUpdatePublicPerm(&component, &update));
    ASSERT_EQ(1, makeParticipant(otherSession()));
    const std::string before = rulesSnapshot(session());

    const ZRRApp g = appKey("G");
    const ZRRApp g2 = appKey("G2");
    const ZRRApp missingApp = appKey("NOPE");
    const ZRRMsg gt = msgKey("G", "T");
    const ZRRMsg missingMsg = msgKey("G", "NOPE");
    {
        Handle h(ZRRMgrOpen(&otherSession()));
        ASSERT_NE(nullptr, h);
        ASSERT_EQ(1, otherSession().beginTransaction());
        ZRRAppData app = appData();
        EXPECT_EQ(1, ZRRMgrReadApp(h.get(), &g, &app));
        ZRRMsgData msg = msgData();
        EXPECT_EQ(1, ZRRMgrReadMsg(h.get(), &gt, &msg));
        EXPECT_STREQ("VELDRA_FORMATTER", msg.evalType);
        EXPECT_EQ(2, ZRRMgrDeleteEntireMsg(h.get(), &gt));
        EXPECT_EQ(-2706, ZRRGetErrorNo(h.get()));
        EXPECT_EQ(2, ZRRMgrDeleteEntireApp(h.get(), &g));
        EXPECT_EQ(-2705, ZRRGetErrorNo(h.get()));
        EXPECT_EQ(0, ZRRMgrReadApp(h.get(), &missingApp, &app));
        EXPECT_EQ(zrr::E_APP_MISSING, ZRRGetErrorNo(h.get()));
        EXPECT_EQ(0, ZRRMgrDeleteEntireMsg(h.get(), &missingMsg));
        EXPECT_EQ(zrr::E_MSG_MISSING, ZRRGetErrorNo(h.get()));
        EXPECT_TRUE(otherSession().inTransaction());
        ASSERT_EQ(1, otherSession().rollbackTransaction());
    }
    EXPECT_EQ(before, rulesSnapshot(session()));
    {
        Handle h(ZRRMgrOpen(&ownerSession()));
        ASSERT_NE(nullptr, h);
        ASSERT_EQ(1, ownerSession().beginTransaction());
        EXPECT_EQ(1, ZRRMgrDeleteEntireMsg(h.get(), &gt));
        ZRRMsgData msg = msgData();
        EXPECT_EQ(0, ZRRMgrReadMsg(h.get(), &gt, &msg));
        EXPECT_EQ(1, ZRRMgrDeleteEntireApp(h.get(), &g2));
        ZRRAppData app = appData();
        EXPECT_EQ(0, ZRRMgrReadApp(h.get(), &g2, &app));
        EXPECT_EQ(0, ZRRMgrDeleteEntireApp(h.get(), &missingApp));
        EXPECT_TRUE(ownerSession().inTransaction());
        ASSERT_EQ(1, ownerSession().rollbackTransaction());
    }
    EXPECT_EQ(before, rulesSnapshot(session()));
}

}  // namespace
