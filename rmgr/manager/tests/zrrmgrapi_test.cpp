// The rules manager's C interface as outside callers reach it, through the shared library: its names,
// null handles, opening, errors and properties, and what a throwing operation answers.
#include "xrrules/zrrmgrapi.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "pvx26base/zrstatementfault.h"
#include "pvx26tools/zrerror.h"
#include "testing/capturedmessages.h"
#include "testing/recordingsession.h"
#include "testing/rmgrfixtures.h"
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
    EXPECT_EQ(1, ZRRMgrSetProperty(h(), "ExportLineWidth", 300));
    EXPECT_EQ(44, ZRRMgrSetInspector::properties(*h()).ExportLineWidth);
    EXPECT_EQ(1, ZRRMgrSetProperty(h(), "BatchMode", 0x101));
    EXPECT_EQ(1, ZRRMgrSetInspector::properties(*h()).BatchMode);
    EXPECT_EQ(0, ZRRGetErrorNo(h()));
}

TEST_P(RMgrCTest, ErrorsPostedThroughAHandleStayReadableAfterANullOne) {
    ZRRRuleReadData read = ruleReadData();
    EXPECT_EQ(0, h()->ZRRMgrGetFirstRule(nullptr, &read));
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
        ASSERT_EQ(1, handle->ZRRMgrGetFirstRule(&key, &read));
        EXPECT_STREQ("R1", read.ruleName);
        ASSERT_EQ(1, handle->ZRRMgrGetNextRule(&read));
        EXPECT_STREQ("R2", read.ruleName);
        EXPECT_EQ(0, handle->ZRRMgrGetNextRule(&read));
        EXPECT_EQ(zrr::E_NO_MORE_RULES, ZRRGetErrorNo(handle));
    }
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

}  // namespace
