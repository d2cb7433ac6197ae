// The plug-in manager's messages come out as texts in a program that registers no catalogue itself.
#include <gtest/gtest.h>

#include "utik21/logobject.h"
#include "utik21/usermessage.h"
#include "xrplugins/zruniversalidentity.h"

namespace {

TEST(PluginCatalogue, AProgramThatLinksTheLibraryLogsTheTexts) {
    QORV::UTIK::MessageListLog messages;
    {
        QORV::UTIK::LogMessageCapture capture(messages);
        QORV::UTIK::ScopeLogger scope(capture);
        ZRUniversalIdentity identity;
        identity.logErrorMessage(9, "ORDER_EXIT");
        identity.logErrorMessage(7, nullptr);
        ASSERT_EQ(2u, messages.size());
        auto it = messages.begin();
        EXPECT_EQ("The plug-in type ORDER_EXIT has no shared library name", it->GetMessage().GetText());
        ++it;
        EXPECT_EQ("No plug-in is stored", it->GetMessage().GetText());
        messages.Clear();
    }
}

}  // namespace
