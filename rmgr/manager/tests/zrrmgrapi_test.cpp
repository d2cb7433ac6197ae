// The rules manager's C interface as outside callers reach it, through the shared library: its names,
// null handles, opening, errors and properties.
#include "xrrules/zrrmgrapi.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "pvx26tools/zrerror.h"
#include "testing/rmgrfixtures.h"
#include "xrrules/zrrcodes.h"

namespace {

using namespace qorv::testing;

const char* const kInvalidHandleText = "Invalid rules management object passed in";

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

TEST(RMgrCNames, LifeCycleAndErrorFunctionsAreExportedUnderTheirNames) {
    Library library;
    ASSERT_NE(library.handle, nullptr) << dlerror();
    const struct {
        const char* name;
        void* address;
    } functions[] = {
        {"ZRRMgrOpen", reinterpret_cast<void*>(&ZRRMgrOpen)},
        {"ZRRMgrInit", reinterpret_cast<void*>(&ZRRMgrInit)},
        {"ZRRMgrClose", reinterpret_cast<void*>(&ZRRMgrClose)},
        {"ZRRGetErrorNo", reinterpret_cast<void*>(&ZRRGetErrorNo)},
        {"ZRRGetErrorMessage", reinterpret_cast<void*>(&ZRRGetErrorMessage)},
        {"ZRRMgrSetProperty", reinterpret_cast<void*>(&ZRRMgrSetProperty)},
    };
    for (const auto& f : functions) {
        void* found = dlsym(library.handle, f.name);
        EXPECT_NE(found, nullptr) << f.name;
        EXPECT_EQ(found, f.address) << f.name;
    }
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

}  // namespace
