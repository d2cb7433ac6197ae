/*
 * Checks that diagnostic skeletons put severity, source and text together, and that percent signs
 * inside inserted values stay plain text.
 */
#include <gtest/gtest.h>
#include <pvx26tools/zrdiagmsg.h>

using QORV::UTIK::UserMessageParameterForInt32;
using QORV::UTIK::UserMessageParameterForString;

TEST(ZRDiagMsg, SkeletonsFillFormatsWithoutPrintf) {
    ZRDiagMsg* crit = ZRDiagMsgSet::findMsg("CritSkel");
    ZRDiagMsg* engr = ZRDiagMsgSet::findMsg("EngrSkel");
    ASSERT_NE(nullptr, crit);
    ASSERT_NE(nullptr, engr);
    EXPECT_EQ("CRITICAL src: Cannot open /tmp/%s%n/x1",
              crit->fill("src", "Cannot open %s", {UserMessageParameterForString("/tmp/%s%n/x1")}));
    // The one parameter goes to %d; %x has none left and stays as written.
    EXPECT_EQ("ERROR src: 7 of %x", engr->fill("src", "%d of %x", {UserMessageParameterForInt32(7)}));
    EXPECT_EQ(nullptr, ZRDiagMsgSet::findMsg("Other"));
    EXPECT_EQ(nullptr, ZRDiagMsgSet::findMsg(nullptr));
}

TEST(ZRUserMsg, PutMsgWritesTheSkeletonLineToStandardError) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ZRUserMsg::putMsg("CritSkel", "ZRAlertDaemon", "could not %s start"));
    // An unknown skeleton gives false and writes nothing: the captured text below holds just the
    // first line.
    EXPECT_FALSE(ZRUserMsg::putMsg("NoSkel", "x", "y"));
    EXPECT_EQ("CRITICAL ZRAlertDaemon: could not %s start\n", testing::internal::GetCapturedStderr());
}
