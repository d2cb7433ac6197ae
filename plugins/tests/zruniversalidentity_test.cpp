// The identity record: values, copies, the session value rule, logging, and the slot order clients
// compile against.
#include "xrplugins/zruniversalidentity.h"

#include <gtest/gtest.h>

#include <string>

#include "pluginfixture.h"
#include "pvx26tools/zrerror.h"
#include "testing/vtableentry.h"
#include "xrplugins/zrpluginfactory.h"

using plugins_test::Fields;
using qorv::testing::Messages;
using qorv::testing::VtableEntry;

namespace {

TEST(ZRUniversalIdentity, ValuesAndTheirCopies) {
    EXPECT_EQ(Fields(ZRUniversalIdentity()), "||0|||||0|0|0|0");

    // The expected text lists the fields in the order of the constructor. The numbers include a
    // negative one and the largest int32_t, so a narrowed or unsigned field would be noticed.
    const ZRUniversalIdentity full("DATABASE", "ZRSesDBBase", 4096, "a", "b", "c", "d", 1, -2, 3, 2147483647);
    EXPECT_EQ(Fields(full), "DATABASE|ZRSesDBBase|4096|a|b|c|d|1|-2|3|2147483647");

    ZRUniversalIdentity copied(full);
    EXPECT_EQ(Fields(copied), Fields(full));
    ZRUniversalIdentity assigned("x", "y", 8, "e", "f", "g", "h", 9, 9, 9, 9);
    assigned = full;
    EXPECT_EQ(Fields(assigned), Fields(full));
    ZRUniversalIdentity& self = assigned;
    // Assigning an identity to itself has to keep its values; a version that cleared the target
    // first would lose them.
    assigned = self;
    EXPECT_EQ(Fields(assigned), Fields(full));

    // A negative session value is no address: it is kept as 0 by every way in.
    ZRUniversalIdentity set;
    set.setStorageSession(-5);
    const ZRUniversalIdentity constructed("DATABASE", "ZRSesDBBase", -5);
    // The cast gives both list elements the same pointer type, which the braced list needs.
    for (const ZRUniversalIdentity* id : {static_cast<const ZRUniversalIdentity*>(&set), &constructed}) {
        EXPECT_EQ(id->getStorageSession(), 0);
        EXPECT_EQ(ZRUniversalIdentity(*id).getStorageSession(), 0);
        // Starts at 77 so that the 0 read afterwards must have been written by the assignment and
        // is not just the initial value.
        ZRUniversalIdentity target("", "", 77);
        target = *id;
        EXPECT_EQ(target.getStorageSession(), 0);
    }
    // The registry is a separate class with its own constructor and setter, and both have to apply
    // the same rule.
    ZRPluginPrototypeRegistry registry("DATABASE", "ZRSesDBBase", -5);
    EXPECT_EQ(registry.getStorageSession(), 0);
    registry.setStorageSession(-1);
    EXPECT_EQ(registry.getStorageSession(), 0);

    // A real address is kept as it is.
    int live = 0;
    const auto address = reinterpret_cast<intptr_t>(&live);
    ZRUniversalIdentity withAddress;
    // The address of a live local stands for a session; it is compared but never followed.
    withAddress.setStorageSession(address);
    EXPECT_EQ(withAddress.getStorageSession(), address);
    EXPECT_EQ(ZRUniversalIdentity(withAddress).getStorageSession(), address);
}

// A subclass sees assignment write through its own setters, in the record's order.
class RecordingIdentity : public ZRUniversalIdentity {
  public:
    // Each override notes a letter and then calls the base setter, without which the value would
    // be lost. Setters not overridden here leave no mark.
    void setStorageMedium(std::string v) override { calls += "M"; ZRUniversalIdentity::setStorageMedium(v); }
    void setStorageSession(intptr_t v) override { calls += "S"; ZRUniversalIdentity::setStorageSession(v); }
    void setStr_Filler4(std::string v) override { calls += "4"; ZRUniversalIdentity::setStr_Filler4(v); }
    void setL_Filler4(int32_t v) override { calls += "L"; ZRUniversalIdentity::setL_Filler4(v); }
    std::string calls;
};

TEST(ZRUniversalIdentity, AssignmentWritesThroughTheTargetsSetters) {
    RecordingIdentity target;
    // The cast is needed because the subclass's own assignment does not accept a plain identity.
    // The result MS4L gives the order: medium, session, Str_Filler4, L_Filler4.
    static_cast<ZRUniversalIdentity&>(target) = ZRUniversalIdentity("DATABASE", "h", 5, "", "", "", "x", 0, 0, 0, 4);
    EXPECT_EQ(target.calls, "MS4L");
    EXPECT_EQ(target.getL_Filler4(), 4);
}

TEST(ZRUniversalIdentity, LoggingAMessage) {
    plugins_test::AddPluginCatalogue();
    static QORV::UTIK::UserMessageSet otherSet("Plug-in test set");
    // Puts a known error in place first, so that the check for 4711 at the end of each case can
    // tell an untouched error from one that was overwritten or cleared.
    ZRSetError(QORV::UTIK::UserMessage(otherSet, 0x80000040, 4711, 1));
    struct Case {
        uint16_t index;
        const char* text;
        // The line stored in the log record, which depends on whether a text is given: 138 without
        // one and 136 with one. It is part of what is compared, so it has to stay fixed.
        int line;
    } cases[] = {{7, nullptr, 138}, {16, "x", 136}};
    for (const Case& c : cases) {
        Messages messages;
        ZRUniversalIdentity("a", "b", 1).logErrorMessage(c.index, c.text);
        // Fatal on purpose: the next line takes the first record, which must exist. The parameter
        // count below is guarded in the same way before parameter 0 is read.
        ASSERT_EQ(messages.Count(), 1u);
        const QORV::UTIK::LogMessage* record = messages.Records()[0];
        const QORV::UTIK::UserMessage& message = record->GetMessage();
        EXPECT_EQ(message.GetSetTitle(), "VELDRA Plugin API message set");
        EXPECT_EQ(message.GetSeverity(), 0x80000040u);
        EXPECT_EQ(message.GetCode(), 0);
        EXPECT_EQ(message.GetSecondCode(), 0);
        EXPECT_EQ(message.GetIndex(), c.index);
        ASSERT_EQ(message.GetParameterCount(), c.text ? 1u : 0u);
        if (c.text) {
            EXPECT_TRUE(message.GetParameter(0).IsString());
            EXPECT_EQ(message.GetParameter(0).GetString(), c.text);
        }
        EXPECT_EQ(record->GetLogName(), "PluginAPILog");
        EXPECT_EQ(record->GetFlag(), 64u);
        EXPECT_EQ(record->GetSource(), "ZRUniversalIdentity");
        EXPECT_EQ(record->GetLine(), c.line);
        EXPECT_EQ(ZRGetErrorNo(), 4711) << "the plug-in manager never sets the process-wide error";
    }
    // The error is process-wide and would otherwise be seen by tests that run later.
    ZRClearError();
}

TEST(ZRUniversalIdentity, TheCatalogueHoldsATextForEveryIndex) {
    plugins_test::AddPluginCatalogue();
    // Both ends are included, which makes 55 texts; a new message index has to raise the bound.
    for (uint16_t index = 0; index <= 54; ++index) {
        std::string text;
        EXPECT_TRUE(QORV::UTIK::UserMessageCatalogue::GetText("VELDRA Plugin API message set", index, text)) << index;
        EXPECT_FALSE(text.empty()) << index;
    }
}

// Clients compiled against the headers call through these slots. A virtual destructor takes two
// entries, so a slot after it sits one entry further.
TEST(ZRUniversalIdentity, SlotOrderIsTheOneClientsCompileAgainst) {
    using R = ZRPluginPrototypeRegistry;
    // Assignment comes first and the destructor takes entries 1 and 2, so the getters start at
    // entry 3.
    EXPECT_EQ(VtableEntry(&R::operator=), 0);
    const std::ptrdiff_t registry[] = {
        VtableEntry(&R::getStorageMedium),  VtableEntry(&R::getStorageHandler), VtableEntry(&R::getStorageSession),
        VtableEntry(&R::setStorageMedium),  VtableEntry(&R::setStorageHandler), VtableEntry(&R::setStorageSession),
    };
    // For i = 0 the medium getter is slot 2 in entry 3, and for i = 5 the session setter is slot 7
    // in entry 8.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(registry[i], i + 3) << "registry slot " << i + 2;

    using U = ZRUniversalIdentity;
    EXPECT_EQ(VtableEntry(&U::operator=), 0);
    // The array lists the functions in the order clients rely on. Reordering, inserting or
    // removing a virtual function in the header shifts the entries behind it and fails here.
    const std::ptrdiff_t identity[] = {
        VtableEntry(&U::getStorageMedium), VtableEntry(&U::getStorageHandler), VtableEntry(&U::getStorageSession),
        VtableEntry(&U::getStr_Filler1),   VtableEntry(&U::getStr_Filler2),    VtableEntry(&U::getStr_Filler3),
        VtableEntry(&U::getStr_Filler4),   VtableEntry(&U::getL_Filler1),      VtableEntry(&U::getL_Filler2),
        VtableEntry(&U::getL_Filler3),     VtableEntry(&U::getL_Filler4),      VtableEntry(&U::setStorageMedium),
        VtableEntry(&U::setStorageHandler), VtableEntry(&U::setStorageSession), VtableEntry(&U::setStr_Filler1),
        VtableEntry(&U::setStr_Filler2),   VtableEntry(&U::setStr_Filler3),    VtableEntry(&U::setStr_Filler4),
        VtableEntry(&U::setL_Filler1),     VtableEntry(&U::setL_Filler2),      VtableEntry(&U::setL_Filler3),
        VtableEntry(&U::setL_Filler4),
    };
    // Ties the loop bound to the length of the list, so the two cannot drift apart.
    static_assert(sizeof(identity) / sizeof(identity[0]) == 22);
    for (int i = 0; i < 22; ++i) EXPECT_EQ(identity[i], i + 3) << "identity slot " << i + 2;
    // Not virtual, so it has no entry and moves no slot.
    EXPECT_EQ(VtableEntry(&U::logErrorMessage), -1);

    // The factory: the destructor first (entries 0 and 1), then slots 1 to 16.
    using F = ZRPluginFactory;
    // No virtual function stands before the destructor here, so the offset is 2 and not 3:
    // createPlugin is slot 1 in entry 2, and removeParameter is slot 16 in entry 17.
    const std::ptrdiff_t factory[] = {
        VtableEntry(&F::createPlugin),         VtableEntry(&F::updatePlugin),
        VtableEntry(&F::retrievePlugin),       VtableEntry(&F::getNumberOfPlugins),
        VtableEntry(&F::removePlugin),         VtableEntry(&F::createInstance),
        VtableEntry(&F::updateInstance),       VtableEntry(&F::retrieveInstance),
        VtableEntry(&F::getNumberOfInstances), VtableEntry(&F::removeInstance),
        VtableEntry(&F::createParameter),      VtableEntry(&F::updateInstanceParameter),
        VtableEntry(&F::retrievePluginParameter), VtableEntry(&F::retrieveInstanceParameter),
        VtableEntry(&F::getNumberOfParameters), VtableEntry(&F::removeParameter),
    };
    static_assert(sizeof(factory) / sizeof(factory[0]) == 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(factory[i], i + 2) << "factory slot " << i + 1;
}

}  // namespace
