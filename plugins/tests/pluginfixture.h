#pragma once
// Support of the plug-in manager tests: identities over the test's own session, the named plug-ins P1
// and P2 made through the factory, the plug-in tables as text, and the messages as "index(text)".
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pvx26base/zrstatementfault.h"
#include "testing/capturedmessages.h"
#include "testing/dbfixture.h"
#include "testing/dumptables.h"
#include "utik21/usermessage.h"
#include "xrplugins/zrpluginfactory.h"
#include "xrplugins/zruniversalidentity.h"

namespace plugins_test {

// The plug-in messages in order: "index" or "index(text)".
inline std::vector<std::string> Logged(const qorv::testing::Messages& messages) {
    std::vector<std::string> logged;
    for (const QORV::UTIK::LogMessage* record : messages.Records()) {
        const QORV::UTIK::UserMessage& message = record->GetMessage();
        std::string entry = std::to_string(message.GetIndex());
        if (message.GetParameterCount() > 0) entry += "(" + message.GetParameter(0).GetString() + ")";
        logged.push_back(entry);
    }
    return logged;
}

using Texts = std::vector<std::string>;

// What a C function logs when the first statement under it throws, as a lost connection does: it
// must return false and throw nothing.
inline Texts LoggedWhenTheSessionThrows(ZRSesDBBase& session, const std::function<bool()>& call) {
    qorv::testing::Messages messages;
    bool result = true;
    {
        zr::db::ScopedStatementFault fault(session, 1, zr::db::StatementFault::Throw);
        EXPECT_NO_THROW(result = call());
        EXPECT_TRUE(fault.fired());
    }
    EXPECT_FALSE(result);
    return Logged(messages);
}

// The message 56 of a C function that failed on the injected exception.
inline std::string ThrownMessage(const std::string& function) {
    return "56(" + function + ": " + zr::db::kInjectedFailureText + ")";
}

// Every value of an identity, for field-by-field comparison.
inline std::string Fields(const ZRUniversalIdentity& id) {
    return id.getStorageMedium() + "|" + id.getStorageHandler() + "|" + std::to_string(id.getStorageSession()) + "|" +
           id.getStr_Filler1() + "|" + id.getStr_Filler2() + "|" + id.getStr_Filler3() + "|" + id.getStr_Filler4() +
           "|" + std::to_string(id.getL_Filler1()) + "|" + std::to_string(id.getL_Filler2()) + "|" +
           std::to_string(id.getL_Filler3()) + "|" + std::to_string(id.getL_Filler4());
}

inline void AddPluginCatalogue() {
    QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRPluginApiUserMessages.ctg");
}

class PluginDbTest : public qorv::testing::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        AddPluginCatalogue();
    }

    intptr_t address() { return reinterpret_cast<intptr_t>(&session()); }

    // An identity on the test's session.
    ZRUniversalIdentity Id(const std::string& s1 = "", const std::string& s2 = "", const std::string& s3 = "",
                           const std::string& s4 = "", int32_t l1 = 0, int32_t l2 = 0, int32_t l3 = 0,
                           int32_t l4 = 0) {
        return ZRUniversalIdentity("DATABASE", "ZRSesDBBase", address(), s1, s2, s3, s4, l1, l2, l3, l4);
    }
    ZRUniversalIdentity P1() { return Id("P1", "zrtestplugin", "CreateTestPlugin", "d", 0, 1000, 100, 10000); }
    ZRUniversalIdentity P2() { return Id("P2", "zrtestplugin", "CreateTestPlugin", "d2", 0, 5, 0, 10001); }
    // An instance or parameter identity with its name, group and subgroup (or length and type).
    ZRUniversalIdentity Named(const std::string& name, int32_t l1 = 0, int32_t l2 = 0, int32_t l3 = 0,
                              int32_t l4 = 0) {
        return Id(name, "", "", "", l1, l2, l3, l4);
    }

    // P1 (type id 10000), then P2 (10001), through the factory.
    void MakeP1(bool andP2 = false) {
        ZRExtensiblePluginFactory factory;
        ASSERT_TRUE(factory.createPlugin(P1())) << qorv::testing::lastError(session());
        if (andP2) {
            ASSERT_TRUE(factory.createPlugin(P2())) << qorv::testing::lastError(session());
        }
    }

    std::string Dump() { return qorv::testing::dumpTables(session(), qorv::testing::kPluginTables); }

    // A second fresh database of the test's back end, for comparing what two ways of writing leave.
    std::unique_ptr<qorv::testing::TestDatabase> Twin() {
        std::string whyNot;
        auto twin = qorv::testing::TestDatabase::create(GetParam(), true, &whyNot);
        EXPECT_NE(twin, nullptr) << whyNot;
        return twin;
    }
    // The identity on another session.
    static ZRUniversalIdentity On(ZRUniversalIdentity id, ZRSesDBBase& other) {
        id.setStorageSession(reinterpret_cast<intptr_t>(&other));
        return id;
    }

    // One ZR_PLUGIN_MD row as "TYPE_ID,INSTANCE_ID,SEQ_NUM,DATA_NAME,DATA_LEN,DATA_VALUE,DATA_TYPE", in
    // key order.
    Texts DataRows(int32_t typeId) {
        std::unique_ptr<ZRSqlObj> st(session().createStatement());
        const int rows = st->execute(
            "SELECT TYPE_ID, INSTANCE_ID, SEQ_NUM, DATA_NAME, DATA_LEN, DATA_VALUE, DATA_TYPE FROM ZR_PLUGIN_MD "
            "WHERE TYPE_ID = ? ORDER BY INSTANCE_ID, SEQ_NUM, DATA_NAME",
            {typeId});
        Texts out;
        for (int r = 0; r < rows; ++r) {
            std::string line;
            for (int c = 0; c < 7; ++c) line += (c ? "," : "") + std::string(st->column(r, c).view());
            out.push_back(line);
        }
        return out;
    }
};

}  // namespace plugins_test
