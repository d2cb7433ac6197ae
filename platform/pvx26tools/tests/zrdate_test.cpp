/*
 * Checks the binary layout of the date record, the reading and writing of ISO date and time texts,
 * and the line that describes the operating system. Results that depend on the machine are
 * compared with what the system calls give in the same process.
 */
#include <gtest/gtest.h>
#include <pvx26tools/zrdate.h>
#include <pvx26tools/zrosline.h>
#include <sys/utsname.h>

#include <cstddef>
#include <ctime>
#include <sstream>

#include "testing/testenv.h"

namespace {

// Seven single bytes, then pad, which brings milliseconds to the even offset 8; reserved fills
// bytes 10 to 13. Reordering or widening a field would misread records stored or sent as raw
// bytes.
TEST(ZRDate, IsAFourteenByteRecordInItsFieldOrder) {
    EXPECT_EQ(sizeof(ZRDate), 14u);
    EXPECT_EQ(offsetof(ZRDate, century), 0u);
    EXPECT_EQ(offsetof(ZRDate, year), 1u);
    EXPECT_EQ(offsetof(ZRDate, month), 2u);
    EXPECT_EQ(offsetof(ZRDate, day), 3u);
    EXPECT_EQ(offsetof(ZRDate, hour), 4u);
    EXPECT_EQ(offsetof(ZRDate, minute), 5u);
    EXPECT_EQ(offsetof(ZRDate, second), 6u);
    EXPECT_EQ(offsetof(ZRDate, pad), 7u);
    EXPECT_EQ(offsetof(ZRDate, milliseconds), 8u);
    EXPECT_EQ(offsetof(ZRDate, reserved), 10u);
    EXPECT_TRUE(std::is_trivially_copyable_v<ZRDate>);
}

TEST(ZRDateTime, InitISOGivesTheStatusOfTheFirstFailingPart) {
    struct Case {
        const char* text;
        int status;
    };
    // A text that is not 14 characters long gives -21 before any part is looked at. With the right
    // length, 2005010123595X fails at its seconds with -20.
    const Case cases[] = {
        {"20240229235959", 0},    {"20230229000000", -16},
        {"20051301000000", -15},  {"00000101000000", -17},
        {"20050101240000", -18},  {"20050101236000", -19},
        {"20050101235960", -20},  {"2005010123595X", -20},
        {"200501012359", -21},    {"", -21},
        {"202402292359590", -21},
    };
    for (const Case& c : cases) {
        ZRDateTime value;
        EXPECT_EQ(value.initISO(ZRString(c.text)), c.status) << c.text;
    }
    ZRDateTime value;
    ASSERT_EQ(value.initISO("20240229235958"), 0);
    EXPECT_EQ(value.initISO("20230229000000"), -16);
    std::ostringstream os;
    value.putISO(os);
    EXPECT_EQ(os.str(), "2024-02-29T23:59:58");  // a failed read leaves the value alone
}

TEST(ZRDateTime, CurDateTimeWritesTheLocalTimeInISOForm) {
    // The zone is read again once the old one is back.
    struct ZoneRestore {
        ~ZoneRestore() { tzset(); }
    } restore;
    qorv::testing::ScopedEnv tz("TZ", "UTC");
    tzset();
    auto format = [](std::time_t t) {
        std::tm parts{};
        gmtime_r(&t, &parts);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
        return std::string(text);
    };
    const std::string before = format(std::time(nullptr));
    ZRDateTime now;
    now.curDateTime();
    std::ostringstream os;
    now.putISO(os);
    const std::string after = format(std::time(nullptr));
    EXPECT_EQ(os.str().size(), 19u);
    // Texts of this fixed width sort in time order, so comparing them as strings brackets the
    // value between two clock readings, even across a second's change.
    EXPECT_LE(before, os.str());
    EXPECT_LE(os.str(), after);
}

TEST(ZRGetOSLine, JoinsSystemNameReleaseAndVersionWithTwoBlanks) {
    struct utsname names {};
    ASSERT_EQ(uname(&names), 0);
    std::string line;
    ASSERT_TRUE(ZRGetOSLine(line));
    EXPECT_EQ(line, std::string(names.sysname) + "  " + names.release + "  " + names.version);
}

}  // namespace
