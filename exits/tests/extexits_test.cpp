// The built-in exits library: the lookup answers one name exactly, and the length-prefix exit writes
// its fixed prefix bytes in front of the value.
#include "exits/extexits.h"

#include <gtest/gtest.h>

#include <string>

#include "exitretreader.h"
#include "xrengine/zrparsedfields.h"

namespace {

// This routine and UnusedStatus serve as markers: the tests compare their addresses and do not
// call them.
ZRExitRet Unused(DBSes*, ZRParsedFields*) {
    return ZRExitRet();
}
int UnusedStatus() {
    return 0;
}

TEST(ExtExits, LookupAnswersOnlyTheExactName) {
    // Near misses of the known name: a trailing blank, other case, a missing ending, then no text
    // and no pointer at all.
    const char* names[] = {"ZRext_lengthPrefix_BE4 ", "zrext_lengthprefix_be4", "ZRext_lengthPrefix", "", nullptr};
    for (const char* name : names) {
        ExitRoutine routine = Unused;
        ExitStatusFunction status = UnusedStatus;
        ZRGetInternalExitFuncPtrs(name, &routine, &status);
        EXPECT_EQ(routine, Unused) << (name ? name : "(null)");
        EXPECT_EQ(status, UnusedStatus);
    }
    ExitRoutine routine = nullptr;
    // Preset to a function so that the null expected below can only come from the lookup.
    ExitStatusFunction status = UnusedStatus;
    ZRGetInternalExitFuncPtrs("ZRext_lengthPrefix_BE4", &routine, &status);
    EXPECT_EQ(routine, LengthPrefixExit);
    EXPECT_EQ(status, nullptr);
}

TEST(ExtExits, LengthPrefixBytes) {
    struct Case {
        int length;
        // Built with an explicit size of 4, because a zero byte would otherwise end the text. For
        // 4660, which is 0x1234, the shifts by 12, 8, 4 and 0 leave the low bytes 01, 12, 23 and
        // 34.
        std::string prefix;
    } cases[] = {
        {5, std::string("\x00\x00\x00\x05", 4)},
        {4660, std::string("\x01\x12\x23\x34", 4)},
        {300, std::string("\x00\x01\x12\x2C", 4)},
        {0, std::string("\x00\x00\x00\x00", 4)},
    };
    for (const Case& c : cases) {
        const std::string data(static_cast<size_t>(c.length), 'x');
        ZRParsedFields view(nullptr, nullptr, nullptr, data.c_str(), c.length, 1, "ZRext_lengthPrefix_BE4");
        const ZRExitRet result = LengthPrefixExit(nullptr, &view);
        // 3 is the type of a result filled through SetByteArrayValue.
        EXPECT_EQ(ExitRetReader::Type(result), 3);
        EXPECT_EQ(result.GetErrorNumber(), 0);
        EXPECT_EQ(ExitRetReader::Length(result), c.length + 4);
        EXPECT_EQ(ExitRetReader::Value(result), c.prefix + data) << c.length;
    }
    // The data is present here, so it is the negative length alone that keeps "abc" out of the
    // result.
    ZRParsedFields negative(nullptr, nullptr, nullptr, "abc", -3, 1, "ZRext_lengthPrefix_BE4");
    EXPECT_EQ(ExitRetReader::Value(LengthPrefixExit(nullptr, &negative)), std::string(4, '\0'));
}

}  // namespace
