// Data types: conversions byte for byte, validation, look-ups and their messages.
#include "zrfdatatypes.h"

#include <gtest/gtest.h>
#include <utik21/logobject.h>
#include <utik21/usermessage.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testing/capturedmessages.h"

using qorv::testing::Messages;

namespace {

// The string is built byte by byte, so a zero byte counts like any other. Taking int lets a list
// hold values such as 0xFF, which a signed char in braces would refuse as narrowing.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// Serves the plain types only, because a date/time id also needs a base and an attribute. Asking
// twice gives the same object, which stays with the table and is not deleted by the tests.
ZRFDataType* Type(int id) {
    ZRFDataType* type = nullptr;
    EXPECT_EQ(GetBaseDataType(id, &type), 1) << id;
    return type;
}

// Converts a value of type `from` into `to` through text, as every engine caller does.
// Returns false when the conversion fails; on success the buffer must carry a zero after its length.
bool Convert(int from, int to, const std::string& in, std::string* out, int scale = 0, int viaText = 1) {
    ZRFByte* buffer = nullptr;
    unsigned long length = 0;
    int ok = Type(from)->ConvertWithFlag(scale, to, reinterpret_cast<const ZRFByte*>(in.data()), in.size(),
                                         &buffer, &length, 0, 0, viaText, 0);
    // The owner takes the buffer before the result is looked at, so it is released on each way
    // out. A null buffer does no harm here.
    std::unique_ptr<ZRFByte[]> owner(buffer);
    if (!ok) {
        // A failed conversion has to leave the caller nothing to free: the pointer is null and the
        // length 0.
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(length, 0u);
        return false;
    }
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[length], 0) << "hand-out buffers end in an uncounted zero";
    // Assigned with its length, because the value may contain zero bytes of its own.
    out->assign(reinterpret_cast<const char*>(buffer), length);
    return true;
}

int Validate(int id, const std::string& value) {
    return Type(id)->Validate(reinterpret_cast<const ZRFByte*>(value.data()), static_cast<int>(value.size()));
}

// One conversion and its outcome. The expected text is compared only when the conversion is meant
// to succeed and does.
struct Case {
    int from;
    int to;
    std::string in;
    int scale;
    bool ok;
    std::string out;
    int message;  // 0: none expected
};

void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // Each case captures its own messages, so a code raised by one case cannot satisfy the
        // next.
        Messages messages;
        std::string out;
        const bool ok = Convert(c.from, c.to, c.in, &out, c.scale);
        EXPECT_EQ(ok, c.ok) << c.from << "->" << c.to << " '" << c.in << "'";
        if (ok && c.ok) {
            EXPECT_EQ(out, c.out) << c.from << "->" << c.to << " '" << c.in << "'";
        }
        // A case with a code asks only that this message is among those raised. A case with 0
        // demands silence, so a conversion that succeeds but reports something fails the test.
        if (c.message != 0) {
            EXPECT_TRUE(messages.Has(c.message)) << c.from << "->" << c.to << " '" << c.in << "'";
        } else {
            EXPECT_TRUE(messages.Codes().empty())
                << c.from << "->" << c.to << " '" << c.in << "': no message expected";
        }
    }
}

TEST(DataTypeTable, NamesIdsAndSets) {
    // The place in this list is the type id, so a name added or moved changes the id it is checked
    // against.
    const char* names[] = {"Not_Applicable",
                           "Ascii_String",
                           "Ascii_Numeric",
                           "Binary_Data",
                           "EBCDIC_Data",
                           "IBM_Packed_Integer",
                           "IBM_Signed_Packed_Integer",
                           "IBM_Zoned_Integer",
                           "IBM_Signed_Zoned_Integer",
                           "Big_Endian2",
                           "Big_Swap_Endian2",
                           "Big_Endian4",
                           "Big_Swap_Endian4",
                           "Little_Endian2",
                           "Little_Swap_Endian2",
                           "Little_Endian4",
                           "Little_Swap_Endian4",
                           "Decimal_International",
                           "Decimal_US",
                           "Unsigned_Big_Endian2",
                           "Unsigned_Big_Swap_Endian2",
                           "Unsigned_Big_Endian4",
                           "Unsigned_Big_Swap_Endian4",
                           "Unsigned_Little_Endian2",
                           "Unsigned_Little_Swap_Endian2",
                           "Unsigned_Little_Endian4",
                           "Unsigned_Little_Swap_Endian4"};
    for (int id = 0; id < ZRF_DT_TABLE_SIZE; ++id) {
        ZRFDataType* t = Type(id);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetId(), id);
        EXPECT_EQ(t->GetBaseId(), id);
        EXPECT_STREQ(t->GetName(), names[id]);
    }
    // The loop runs past both ends of the known ids, so -1, 0 and 32 have to be answered with no.
    // Being text and being numeric do not exclude each other: 2, 17 and 18 are both, while 3 and 4
    // are neither.
    for (int id = -1; id <= 32; ++id) {
        const bool text = id == 1 || id == 2 || id == 17 || id == 18 || (id >= 27 && id <= 31);
        const bool numeric = id == 2 || (id >= 5 && id <= 26);
        EXPECT_EQ(IsTextDataType(id) != 0, text) << id;
        EXPECT_EQ(IsNumericDataType(id) != 0, numeric) << id;
    }
    EXPECT_EQ(Type(6)->GetFormatFlag(), 0);
    // The cast to a special kind of type gives null for a type of another kind, so its result
    // tells the kinds apart.
    EXPECT_NE(Type(6)->AsIBMPacked(), nullptr);
    EXPECT_EQ(Type(1)->AsIBMPacked(), nullptr);
}

TEST(DataTypeTable, UnknownAndDateTimeIdsReport) {
    // Starts from a valid type, so that an argument left unchanged can be told from one set to
    // null.
    ZRFDataType* out = Type(1);
    {
        Messages m;
        EXPECT_EQ(GetBaseDataType(27, &out), 0);
        EXPECT_EQ(out, Type(1)) << "a date/time id leaves the out argument unchanged";
        EXPECT_EQ(m.Codes(), std::vector<int>{1071});
    }
    {
        Messages m;
        // An id that is not known at all clears the argument, unlike the date/time id above.
        EXPECT_EQ(GetBaseDataType(40, &out), 0);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(m.Codes(), std::vector<int>{1064});
    }
    {
        Messages m;
        // The block before left the argument null; it is set again so that the null below comes
        // from this call. The checked look-up adds message 1064 to the 1071 of the plain one.
        out = Type(1);
        EXPECT_EQ(GetDataTypeChecked(28, &out, 0), 0);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(m.Codes(), (std::vector<int>{1071, 1064}));
    }
    {
        Messages m;
        EXPECT_EQ(GetDataType(-3, &out, 0, 0, 0), 0);
        EXPECT_EQ(m.Codes(), std::vector<int>{1064});
    }
    EXPECT_EQ(GetBaseDataType(1, nullptr), 0);
}

// Packed and zoned decimal, both directions.
TEST(DataTypeConversion, PackedAndZoned) {
    // A packed value holds two digits per byte and the sign in the last nibble: 12 34 5C is
    // +12345, and scale 2 gives 123.45. A zoned value holds one digit per byte and the sign in the
    // last zone, so F4 D2 is -42. From text, "-12.5" loses its fraction and becomes 12 5D, or 12
    // 5F in the unsigned type. Four digits get a leading zero: 01 23 4C. With the sign, 31 digits
    // fill 16 bytes; a 32nd is out of range.
    RunCases({
        {6, 1, Bytes({0x12, 0x34, 0x5C}), 0, true, "12345", 0},
        {6, 1, Bytes({0x12, 0x34, 0x5C}), 2, true, "123.45", 0},
        {6, 1, Bytes({0x00, 0x00, 0x5D}), 0, true, "-5", 0},
        {6, 1, Bytes({0x00, 0x0C}), 0, true, "0", 0},
        {6, 1, Bytes({0x00, 0x0D}), 0, true, "0", 0},
        {6, 1, Bytes({0x12, 0x3C}), 5, true, "0.00123", 0},
        {6, 1, Bytes({0x00, 0x1C}), 2, true, "0.01", 0},
        {6, 1, Bytes({0x12, 0x3F}), 0, true, "123", 0},
        {5, 1, Bytes({0x12, 0x3A}), 0, true, "123", 0},   // unsigned: sign nibble not looked at
        {6, 1, Bytes({0x12, 0x3A}), 0, false, "", 1063},  // bad sign
        {6, 1, Bytes({0x1A, 0x3C}), 0, false, "", 1063},  // digit nibble above 9
        {1, 6, "-12.5", 0, true, Bytes({0x12, 0x5D}), 0},
        {1, 5, "-12.5", 0, true, Bytes({0x12, 0x5F}), 0},
        {1, 6, "+1234", 0, true, Bytes({0x01, 0x23, 0x4C}), 0},
        {1, 6, ".5", 0, true, Bytes({0x5C}), 0},
        {1, 6, "1.2.3", 0, false, "", 1063},
        {1, 6, "12a", 0, false, "", 1063},
        {1, 6, "-", 0, false, "", 1063},
        {1, 6, std::string(31, '9'), 0, true, std::string(15, '\x99') + "\x9C", 0},
        {1, 6, std::string(32, '9'), 0, false, "", 1065},
        {8, 1, Bytes({0xF4, 0xD2}), 0, true, "-42", 0},
        {8, 1, Bytes({0xF1, 0xF2, 0xC5}), 1, true, "12.5", 0},
        {8, 1, Bytes({0xF1, 0xF2, 0xA5}), 0, false, "", 1063},  // sign zone A
        {8, 1, Bytes({0xF1, 0xFB}), 0, false, "", 1063},        // digit above 9
        {7, 1, Bytes({0xF0, 0xF7}), 0, true, "7", 0},
        {1, 8, "-42", 0, true, Bytes({0xF4, 0xD2}), 0},
        {1, 8, " 7", 0, true, Bytes({0xF0, 0xC7}), 0},
        {1, 8, "+1,5", 0, true, Bytes({0xF1, 0xC5}), 0},
        {1, 7, "-42", 0, true, Bytes({0xF4, 0xF2}), 0},
        {1, 8, "4x", 0, false, "", 1063},
        {1, 8, "1.2.3", 0, false, "", 1063},
        {6, 8, Bytes({0x12, 0x5D}), 0, true, Bytes({0xF1, 0xF2, 0xD5}), 0},  // through text
    });
    // The empty value converts to nothing through text: a copy with no digits would be no number.
    std::string out;
    EXPECT_FALSE(Convert(1, 6, "", &out));
}

TEST(DataTypeValidation, PackedAndZoned) {
    struct V {
        int id;
        std::string value;
        int valid;
    };
    // Validation is stricter than conversion in one point: it looks at the zone of each zoned
    // byte, so C1 F2 is refused, while the conversion to text reads past it. An empty value is
    // valid for both kinds.
    const std::vector<V> cases = {
        {6, Bytes({0x12, 0x3C}), 1},
        {5, Bytes({0x12, 0x3F}), 1},
        {6, Bytes({0x12, 0x3D}), 1},
        {6, Bytes({0x12, 0x3B}), 0},
        {6, Bytes({0x1A, 0x3C}), 0},
        {6, Bytes({0x12, 0xAC}), 0},
        {6, "", 1},
        {8, Bytes({0xF1, 0xC2}), 1},
        {8, Bytes({0xC1, 0xF2}), 0},
        {7, Bytes({0xF1, 0xD2}), 1},
        {8, Bytes({0xF1, 0xA2}), 0},
        {8, Bytes({0xF1, 0xFA}), 0},
        {8, "", 1},
    };
    for (const V& c : cases) EXPECT_EQ(Validate(c.id, c.value), c.valid) << c.id;
    EXPECT_EQ(Type(6)->Validate(nullptr, -1), 0);
    Messages m;
    // The last nibble is a 9 and no sign, so the value is simply invalid. This has to be checked
    // before the 17-byte value below, because both share the captured messages and that one raises
    // 1065.
    EXPECT_EQ(Validate(6, std::string(16, '\x99')), 0) << "the last byte carries no sign";
    EXPECT_FALSE(m.Has(1065));
    EXPECT_EQ(Validate(6, std::string(16, '\x99') + "\x9C"), 0);
    EXPECT_TRUE(m.Has(1065)) << "a packed value of 17 bytes is out of range";
    // A conversion to the same id copies, even an invalid value.
    std::string out;
    // The sign nibble A would fail validation in this type, but equal ids mean a plain copy of the
    // bytes.
    ASSERT_TRUE(Convert(5, 5, Bytes({0x1A}), &out));
    EXPECT_EQ(out, Bytes({0x1A}));
}

TEST(DataTypeConversion, EndianToEndianAndNative) {
    int native = 0;
    ASSERT_EQ(GetNativeEndianType(&native), 1);
    // 15 is Little_Endian4, so this test holds only on a little-endian machine.
    EXPECT_EQ(native, 15);

    // The last argument of the calls below turns off the way through text, so bytes are only
    // moved. Little-endian 01 02 03 04 becomes 04 03 02 01 in big-endian, and the swapped types
    // exchange the bytes within each pair of that order.
    const std::string little = Bytes({0x01, 0x02, 0x03, 0x04});
    std::string out;
    ASSERT_TRUE(Convert(15, 12, little, &out, 0, 0));
    EXPECT_EQ(out, Bytes({0x03, 0x04, 0x01, 0x02}));
    ASSERT_TRUE(Convert(15, 16, little, &out, 0, 0));
    EXPECT_EQ(out, Bytes({0x02, 0x01, 0x04, 0x03}));
    ASSERT_TRUE(Convert(15, 11, little, &out, 0, 0));
    EXPECT_EQ(out, Bytes({0x04, 0x03, 0x02, 0x01}));
    ASSERT_TRUE(Convert(9, 13, Bytes({0x12, 0x34}), &out, 0, 0));
    EXPECT_EQ(out, Bytes({0x34, 0x12}));
    ASSERT_TRUE(Convert(9, 10, Bytes({0x12, 0x34}), &out, 0, 0));
    EXPECT_EQ(out, Bytes({0x34, 0x12}));
    // Big-endian to swapped little-endian turns two bytes round twice, which leaves them as they
    // were.
    ASSERT_TRUE(Convert(9, 14, Bytes({0x12, 0x34}), &out, 0, 0));
    EXPECT_EQ(out, Bytes({0x12, 0x34}));

    // Values that are not exactly their type's width, and widths that differ, are refused.
    EXPECT_FALSE(Convert(15, 11, Bytes({0x01, 0x02, 0x03}), &out, 0, 0));
    EXPECT_FALSE(Convert(15, 11, Bytes({0x01, 0x02}), &out, 0, 0));
    EXPECT_FALSE(Convert(15, 11, Bytes({1, 2, 3, 4, 5}), &out, 0, 0));
    EXPECT_FALSE(Convert(15, 9, little, &out, 0, 0));
}

TEST(DataTypeConversion, TextAndEndian) {
    // The codes tell two failures apart: 1065 is a number too large or too small for the type,
    // 1060 is text that is no number for it, which includes a minus sign for an unsigned type. A
    // fraction is cut off, so "7.9" gives 7. A zero byte inside the text is refused instead of
    // ending the number early. For the layouts, 258 is 0x0102 and is stored in little-endian as 02
    // 01; 16909060 is 0x01020304.
    RunCases({
        {1, 19, "65535", 0, true, Bytes({0xFF, 0xFF}), 0},
        {1, 19, "65536", 0, false, "", 1065},
        {1, 19, "-1", 0, false, "", 1060},
        {1, 9, "-32768", 0, true, Bytes({0x80, 0x00}), 0},
        {1, 9, "-32769", 0, false, "", 1065},
        {1, 9, "32767", 0, true, Bytes({0x7F, 0xFF}), 0},
        {1, 13, "258", 0, true, Bytes({0x02, 0x01}), 0},
        {1, 11, "16909060", 0, true, Bytes({0x01, 0x02, 0x03, 0x04}), 0},
        {1, 12, "16909060", 0, true, Bytes({0x02, 0x01, 0x04, 0x03}), 0},
        {1, 15, "-2", 0, true, Bytes({0xFE, 0xFF, 0xFF, 0xFF}), 0},
        {1, 11, "2147483648", 0, false, "", 1065},
        {1, 21, "4294967295", 0, true, Bytes({0xFF, 0xFF, 0xFF, 0xFF}), 0},
        {1, 21, "4294967296", 0, false, "", 1065},
        {1, 21, "99999999999999999999999", 0, false, "", 1065},
        {1, 11, "12abc", 0, false, "", 1060},
        {1, 11, "+7", 0, true, Bytes({0, 0, 0, 7}), 0},
        {1, 11, "7.9", 0, true, Bytes({0, 0, 0, 7}), 0},
        {1, 11,
         std::string("1\0"
                     "2",
                     3),
         0, false, "", 1063},
        {9, 1, Bytes({0x80, 0x00}), 0, true, "-32768", 0},
        {19, 1, Bytes({0x80, 0x00}), 0, true, "32768", 0},
        {21, 1, Bytes({0xFF, 0xFF, 0xFF, 0xFF}), 0, true, "4294967295", 0},
        {11, 1, Bytes({0xFF, 0xFF, 0xFF, 0xFE}), 0, true, "-2", 0},
        {11, 1, Bytes({0x80, 0x00, 0x00, 0x00}), 0, true, "-2147483648", 0},
        {15, 1, Bytes({0x00, 0x00, 0x00, 0x00}), 0, true, "0", 0},
        {13, 1, Bytes({0xFF, 0x7F}), 0, true, "32767", 0},
        {22, 1, Bytes({0x02, 0x01, 0x04, 0x03}), 0, true, "16909060", 0},
        {11, 1, Bytes({0x01, 0x02, 0x03}), 0, false, "", 1063},  // shorter than its width
        {9, 1, Bytes({0x01}), 0, false, "", 1063},
    });
    // Every endian type takes its text back unchanged.
    for (int id : {9, 10, 11, 12, 13, 14, 15, 16, 19, 20, 21, 22, 23, 24, 25, 26}) {
        // Ids 9 to 16 are the signed types and 19 to 26 the unsigned ones. The unsigned samples
        // 54321 and 3123456789 lie above the signed maximum of their width, so a type that read
        // them as signed would give back a negative number.
        const bool isSigned = id <= 16;
        const bool two = Type(id)->AsEndian()->IsTwoByte();
        const std::string text = isSigned ? (two ? "-12345" : "-123456789") : (two ? "54321" : "3123456789");
        std::string bytes;
        std::string back;
        ASSERT_TRUE(Convert(1, id, text, &bytes)) << id;
        EXPECT_EQ(bytes.size(), two ? 2u : 4u);
        ASSERT_TRUE(Convert(id, 1, bytes, &back)) << id;
        EXPECT_EQ(back, text) << id;
    }
}

TEST(DataTypeNumbers, ToLongAndToUnsignedLong) {
    // The third argument switches on an upper limit and the fourth is that limit. The range of a
    // four-byte type applies as well, even though a long may hold more.
    ZRFDataType* t = Type(11);
    long value = 0;
    unsigned long u = 0;
    {
        Messages m;
        EXPECT_EQ(t->ToLong(&value, "+7", 0, 0, 0), 1);
        EXPECT_EQ(value, 7);
        EXPECT_TRUE(m.Codes().empty());
    }
    {
        Messages m;
        // 99999999999 fits in a 64-bit long but not in four bytes, so it is out of range. The
        // message carries the text and the name of the type.
        EXPECT_EQ(t->ToLong(&value, "99999999999", 0, 0, 0), 0);
        EXPECT_EQ(m.Codes(), std::vector<int>{1065});
        const auto* msg = m.First(1065);
        ASSERT_NE(msg, nullptr);
        ASSERT_EQ(msg->GetParameterCount(), 2u);
        EXPECT_EQ(msg->GetParameter(0).GetString(), "99999999999");
        EXPECT_EQ(msg->GetParameter(1).GetString(), "Big_Endian4");
    }
    {
        Messages m;
        EXPECT_EQ(t->ToLong(&value, "12abc", 0, 0, 0), 0);
        EXPECT_EQ(value, 12) << "the number is stored before the checks";
        ASSERT_EQ(m.Codes(), std::vector<int>{1060});
        const auto* msg = m.First(1060);
        ASSERT_EQ(msg->GetParameterCount(), 3u);
        EXPECT_EQ(msg->GetParameter(0).GetString(), "(unknown)");
        EXPECT_EQ(msg->GetParameter(2).GetString(), "12abc");
    }
    {
        Messages m;
        EXPECT_EQ(t->ToLong(&value, "-2147483648", 0, 0, 0), 1);
        EXPECT_EQ(value, -2147483648L);
        EXPECT_EQ(t->ToLong(&value, "-2147483649", 0, 0, 0), 0);
        // 50 fits the type but exceeds the limit of 40, which is reported with the same code as a
        // number too large for the type.
        EXPECT_EQ(t->ToLong(&value, "50", 1, 40, 0), 0);
        EXPECT_EQ(t->ToLong(&value, "-", 0, 0, 0), 0);
        // The codes stand in the order of the calls: one below the smallest number, one above the
        // limit, then a lone minus sign. The first call succeeds and adds none.
        EXPECT_EQ(m.Codes(), (std::vector<int>{1065, 1065, 1060}));
    }
    {
        Messages m;
        // The C library's strtoul would turn "-1" into a huge number; here a sign is refused
        // instead.
        EXPECT_EQ(t->ToUnsignedLong(&u, "-1", 0, 0, 0), 0);
        EXPECT_EQ(m.Codes(), std::vector<int>{1060});
    }
    {
        Messages m;
        // The type is the signed Big_Endian4, yet the whole unsigned range of four bytes is
        // accepted. The call sets the range, not the sign of the type.
        EXPECT_EQ(t->ToUnsignedLong(&u, "4294967295", 0, 0, 0), 1);
        EXPECT_EQ(u, 4294967295UL);
        EXPECT_EQ(t->ToUnsignedLong(&u, "4294967296", 0, 0, 0), 0);
        // Even a plus sign is refused, although ToLong accepts "+7".
        EXPECT_EQ(t->ToUnsignedLong(&u, "+5", 0, 0, 0), 0);
        EXPECT_EQ(t->ToUnsignedLong(&u, "70", 1, 65535, 0), 1);
        EXPECT_EQ(t->ToUnsignedLong(&u, "70000", 1, 65535, 0), 0);
        EXPECT_EQ(m.Codes(), (std::vector<int>{1065, 1060, 1065}));
    }
    EXPECT_EQ(t->ToLong(nullptr, "1", 0, 0, 0), 0);
    EXPECT_EQ(t->ToUnsignedLong(&u, nullptr, 0, 0, 0), 0);
}

TEST(DataTypeConversion, EbcdicBinaryAndText) {
    // Hexadecimal text becomes one byte for each pair of digits, with or without 0x in front, and
    // reading ends at a point, so "12.34" gives the single byte 0x12. An odd number of digits
    // raises 1067, while characters that are no hex digits raise 1063. Text and EBCDIC are mapped
    // byte by byte, which is why zero bytes inside a value survive.
    RunCases({
        {1, 4, "A", 0, true, Bytes({0xC1}), 0},
        {4, 1, Bytes({0xC1}), 0, true, "A", 0},
        {1, 4, "[", 0, true, Bytes({0x4A}), 0},
        {4, 1, Bytes({0x4A}), 0, true, "[", 0},
        {1, 4, "0a z\n", 0, true, Bytes({0xF0, 0x81, 0x40, 0xA9, 0x25}), 0},
        {4, 1, Bytes({0x00, 0x25, 0x5F, 0xFF, 0xE1}), 0, true, std::string("\0\n^ \x9F", 5), 0},
        {1, 3, "0x1F2e", 0, true, Bytes({0x1F, 0x2E}), 0},
        {1, 3, "0X00ff", 0, true, Bytes({0x00, 0xFF}), 0},
        {1, 3, "1F2", 0, false, "", 1067},
        {1, 3, "0x1", 0, false, "", 1067},
        {1, 3, "12.34", 0, true, Bytes({0x12}), 0},
        {1, 3, "0xZZ", 0, false, "", 1063},  // not hex digits
        {3, 1, Bytes({0x1F, 0x2E, 0x00}), 0, true, "0x1F2E00", 0},
        {0, 1, std::string("a\0b", 3), 0, true, std::string("a\0b", 3), 0},
        {1, 0, "abc", 0, true, "abc", 0},
        {1, 2, "123.45", 0, true, "123", 0},
        {2, 1, "123", 0, true, "123", 0},
        {4, 4, Bytes({0x01, 0x02}), 0, true, Bytes({0x01, 0x02}), 0},
    });
    std::string out;
    {
        Messages m;
        EXPECT_FALSE(Convert(1, 3, "", &out, 0, 0)) << "no digits";
        EXPECT_FALSE(m.Has(1067));
    }
    {
        Messages m;
        ZRFByte* bytes = nullptr;
        unsigned long length = 0;
        // The type is called directly here and not through the general conversion. ".5" counts as
        // empty as well, because reading ends at the point.
        EXPECT_EQ(Type(3)->FromAsciiString(reinterpret_cast<const ZRFByte*>(""), 0, &bytes, &length, 0), 0);
        EXPECT_EQ(Type(3)->FromAsciiString(reinterpret_cast<const ZRFByte*>(".5"), 2, &bytes, &length, 0), 0);
        EXPECT_TRUE(m.Codes().empty()) << "an empty text fails without a message";
    }
    {
        Messages m;
        EXPECT_FALSE(Convert(1, 3, "0x", &out)) << "'0x' alone is no prefix: 'x' is no hex digit";
        EXPECT_FALSE(m.Has(1067));
    }
    {
        Messages m;
        EXPECT_FALSE(Convert(1, 3, "1F2", &out));
        const auto* msg = m.First(1067);
        ASSERT_NE(msg, nullptr);
        ASSERT_EQ(msg->GetParameterCount(), 3u);
        EXPECT_EQ(msg->GetParameter(0).GetString(), "1F2");
        EXPECT_EQ(msg->GetParameter(1).GetInt32(), 3);
    }

    // The two fixed tables: both 256 entries as given, and not inverse to each other.
    EXPECT_EQ(g_asciiToEbcdic[0x7F], 0x07);
    // 0xFF becomes 0x40, the EBCDIC blank, and that comes back as 0x20. Several bytes share one
    // target in this way, so the first value cannot be recovered.
    EXPECT_EQ(g_asciiToEbcdic[0xFF], 0x40);
    EXPECT_EQ(g_ebcdicToAscii[0x07], 0x20);
    EXPECT_EQ(g_ebcdicToAscii[0xA1], 0x7E);
    EXPECT_EQ(g_asciiToEbcdic[0x85], 0x15);
    EXPECT_EQ(g_asciiToEbcdic[0x92], 0x1A);
    EXPECT_EQ(g_asciiToEbcdic[0x9F], 0xE1);
    EXPECT_EQ(g_ebcdicToAscii[0x15], 0x20);
    EXPECT_EQ(g_ebcdicToAscii[0x1A], 0x20);
    // Text, line ends and the upper half (but 0xFF) come back unchanged; control bytes and
    // 0x80..0x9E do not.
    for (int c = 0; c < 256; ++c) {
        const bool back = c == 0x00 || c == 0x0A || c == 0x0D || c == 0x9F || (c >= 0x20 && c <= 0x7E) ||
                          (c >= 0xA0 && c <= 0xFE);
        EXPECT_EQ(g_ebcdicToAscii[g_asciiToEbcdic[c]] == c, back) << c;
    }
    // Only what stands before the point is checked, so "123.x" and ".x" pass, while a letter
    // before the point fails.
    EXPECT_EQ(Validate(2, "123.x"), 1);
    EXPECT_EQ(Validate(2, ".x"), 1);
    EXPECT_EQ(Validate(2, ""), 1);
    EXPECT_EQ(Validate(2, "1a"), 0);
}

TEST(DataTypeConversion, Decimal) {
    // Type 17 groups with points and has a decimal comma, type 18 the other way round. Turning
    // either into text drops the grouping and writes a decimal point, even with no fraction after
    // it: "1,234" becomes "1234.". The other way groups by threes from the point, so 1234567.8
    // becomes 1,234,567.8, and leading blanks are dropped.
    RunCases({
        {17, 1, "1.234,5", 0, true, "1234.5", 0},
        {18, 1, "1,234", 0, true, "1234.", 0},
        {18, 1, "-1,234,567.89", 0, true, "-1234567.89", 0},
        {17, 1, "12", 0, true, "12.", 0},
        {1, 18, "1234567.8", 0, true, "1,234,567.8", 0},
        {1, 17, "1234567.8", 0, true, "1.234.567,8", 0},
        {1, 18, "1234", 0, true, "1,234.", 0},
        {1, 18, "  -123", 0, true, "-123.", 0},
        {1, 18, "123456", 0, true, "123,456.", 0},
        {18, 17, "1,234.5", 0, true, "1.234,5", 0},
    });
    struct V {
        int id;
        const char* value;
        int valid;
    };
    // Grouping is optional, but once a separator is used, one to three digits come before the
    // first and exactly three after each: "12,34" and "1234,567" both fail. Unlike the packed and
    // zoned types, the empty value is invalid.
    const std::vector<V> cases = {
        {18, "1,234,567.89", 1}, {18, "12,34", 0},   {18, "1234,567", 0}, {18, "-1,234", 1},
        {18, "-x23", 0},         {18, "1234", 1},    {18, ".5", 1},       {18, ".5a", 0},
        {18, "1,234,5", 0},      {18, "1.2.3", 0},   {18, "1,23", 0},     {18, "", 0},
        {17, "1.234,5", 1},      {17, "1,234.5", 0}, {18, "123,456", 1},  {18, "12,345,", 0},
    };
    for (const V& c : cases) EXPECT_EQ(Validate(c.id, c.value), c.valid) << c.id << " " << c.value;
}

// Each message of the data types, as its catalogue text with its parameters in order.
TEST(DataTypeMessages, CatalogueTextsAndParameters) {
    using QORV::UTIK::UserMessageCatalogue;
    ASSERT_TRUE(UserMessageCatalogue::AddCatalogue("ZRFormatEngineUserMessages.ctg"));
    struct M {
        int code;
        // The call is stored and made only inside the loop, where the messages are being captured.
        // The lambdas hold references to the locals above, which therefore have to outlive the
        // list.
        std::function<void()> raise;
        const char* text;
    };
    ZRFDataType* out = nullptr;
    long value = 0;
    unsigned long unsignedValue = 0;
    std::string converted;
    const std::vector<M> cases = {
        {1060, [&] { Type(11)->ToLong(&value, "12abc", 0, 0, 0); },
         "Field (unknown) of data type Big_Endian4 holds no valid number: \"12abc\""},
        {1060, [&] { Type(19)->ToUnsignedLong(&unsignedValue, "1\"\x07", 0, 0, 0); },
         "Field (unknown) of data type Unsigned_Big_Endian2 holds no valid number: \"1\\\"\\x07\""},
        {1064, [&] { GetBaseDataType(40, &out); }, "Unknown data type id 40"},
        {1065, [&] { Type(21)->ToLong(&value, "99999999999", 0, 0, 0); },
         "Value 99999999999 is out of range for data type Unsigned_Big_Endian4"},
        {1067, [&] { Convert(1, 3, "1F2", &converted); },
         "Odd number of hexadecimal digits in \"1F2\" (length 3, 3)"},
        {1071, [&] { GetBaseDataType(29, &out); },
         "Data type 29 Additionally requires Base Data Type, Attribute Id"},
    };
    for (const M& c : cases) {
        Messages m;
        c.raise();
        const auto* msg = m.First(c.code);
        ASSERT_NE(msg, nullptr) << c.code;
        // The catalogue numbers its texts without the thousand, so code 1060 is text 60.
        EXPECT_EQ(msg->GetIndex(), c.code - 1000);
        EXPECT_EQ(msg->GetText(), c.text);
    }
    std::string text;
    // No case above raises 1062, so only the presence of its text is checked.
    EXPECT_TRUE(UserMessageCatalogue::GetText("Formatter Engine Message Set", 62, text)) << "1062";

    // 1063 names the source type first when the step into text fails, the target first after it.
    struct Step {
        int from;
        int to;
        std::string value;
        const char* first;
        const char* second;
    };
    // The packed value has the bad sign A and fails on its way into text, so its own type is named
    // first. "0xZZ" is text already and fails on its way into binary, so Binary_Data is named
    // first.
    for (const Step& c : {Step{6, 1, "\x12\x3A", "IBM_Signed_Packed_Integer", "Ascii_String"},
                          Step{1, 3, "0xZZ", "Binary_Data", "Ascii_String"}}) {
        Messages m;
        EXPECT_FALSE(Convert(c.from, c.to, c.value, &converted));
        const auto* msg = m.First(1063);
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(msg->GetIndex(), 63);
        ASSERT_EQ(msg->GetParameterCount(), 4u);
        // The message does not show the value, only its length: 2 for the packed case and 4 for
        // "0xZZ".
        EXPECT_EQ(msg->GetParameter(0).GetString(), "");
        EXPECT_EQ(msg->GetParameter(1).GetInt32(), static_cast<int32_t>(c.value.size()));
        EXPECT_EQ(msg->GetParameter(2).GetString(), c.first);
        EXPECT_EQ(msg->GetParameter(3).GetString(), c.second);
    }
}

TEST(DataTypeConversion, NullArgumentsAreRefused) {
    ZRFByte* out = nullptr;
    // Starts at 7, so the 0 after the refused call shows that the length was reset.
    unsigned long length = 7;
    EXPECT_EQ(Type(1)->ConvertFrom(6, nullptr, 3, &out, &length, 0, 0, 1, 0), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(Type(1)->ConvertFrom(6, reinterpret_cast<const ZRFByte*>("1"), 1, nullptr, &length, 0, 0, 1, 0),
              0);
    EXPECT_EQ(Type(1)->Convert(40, reinterpret_cast<const ZRFByte*>("1"), 1, &out, &length, 0, 0, 0), 0);
    // Zero-length values copy to an empty, terminated buffer.
    ASSERT_EQ(Type(1)->ConvertFrom(1, nullptr, 0, &out, &length, 0, 0, 1, 0), 1);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(out[0], 0);
    // A buffer of length 0 is still allocated, for its closing zero, and has to be freed by the
    // caller like any other.
    delete[] out;
}

}  // namespace

namespace {

// Writing a value's text into a caller's buffer gives exactly what the full conversion to text
// gives, stays within the room it asks for, and declines (-1) wherever the conversion fails or the
// type has no direct writer.
TEST(DataTypeConversion, TextWrittenIntoACallersBufferMatchesTheConversion) {
    // The cases hold no expected text, because the full conversion supplies it. What has to be
    // right here is the choice of values, which takes in refused ones and types without a writer.
    struct W {
        int id;
        std::string in;
        int scale;
    } cases[] = {
        {3, Bytes({0x00, 0xAB, 0xFF}), 0},
        {5, Bytes({0x12, 0x3A}), 0},
        {6, Bytes({0x12, 0x34, 0x5C}), 2},
        {6, Bytes({0x12, 0x3C}), 5},
        {6, Bytes({0x00, 0x00, 0x5D}), 0},
        {6, Bytes({0x00, 0x1C}), 2},
        {6, Bytes({0x12, 0x3A}), 0},  // bad sign
        {6, Bytes({0x1A, 0x3C}), 0},  // digit nibble above 9
        {6, std::string(15, '\x99') + "\x9C", 40},
        {6, std::string(15, '\x99') + "\x99", 0},  // sign nibble 9
        {7, Bytes({0xF0, 0xF7}), 0},
        {8, Bytes({0xF1, 0xF2, 0xC5}), 1},
        {8, Bytes({0xF1, 0xF2, 0xA5}), 0},  // sign zone A
        {8, Bytes({0xF4, 0xD2}), 4},
        {9, Bytes({0x80, 0x00}), 0},
        {11, Bytes({0x80, 0x00, 0x00, 0x00}), 0},
        {11, Bytes({0x01, 0x02}), 0},  // wrong width
        {14, Bytes({0x34, 0x12}), 0},
        {16, Bytes({0xFF, 0xFF, 0xFF, 0xFF}), 0},
        {21, Bytes({0xFF, 0xFF, 0xFF, 0xFF}), 0},
        {26, Bytes({0x01, 0x00, 0x00, 0x00}), 0},
        {1, "text", 0},  // no direct writer
        {2, "42", 0},
        {4, Bytes({0xC1}), 0},
        {17, "1,5", 0},
    };
    for (const W& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " scale " + std::to_string(c.scale));
        ZRFDataType* type = Type(c.id);
        // The room depends on the scale as well as on the length. With scale 40, the 31 digits of
        // the 16-byte case become "0." and nine zeros before the digits, 42 characters in all.
        const unsigned long bound = ZRFDataType::TextIntoBound(c.scale, c.in.size());
        // Eight extra bytes hold a fixed pattern behind the room asked for; a write past the end
        // would change them.
        std::string dest(bound + 8, '\x5A');
        const long written =
            type->WriteTextInto(c.scale, reinterpret_cast<const ZRFByte*>(c.in.data()), c.in.size(), dest.data());
        EXPECT_EQ(std::string(8, '\x5A'), dest.substr(bound)) << "nothing past the room asked for";

        Messages messages;
        std::string converted;
        const bool ok = Convert(c.id, ZRF_DT_ASCII_STRING, c.in, &converted, c.scale);
        // The types with a direct writer are binary, packed, zoned and the endian ones. The two
        // decimal types, 17 and 18, lie between the endian ids and have none.
        const bool direct = c.id == 3 || (c.id >= 5 && c.id <= 16) || (c.id >= 19 && c.id <= 26);
        if (!direct || !ok) {
            // One answer covers both reasons, so a caller who gets -1 still has to run the full
            // conversion to learn whether the value is bad.
            EXPECT_EQ(-1, written);
            continue;
        }
        ASSERT_GE(written, 0);
        EXPECT_EQ(converted, std::string(dest.data(), static_cast<size_t>(written)));
        // The closing zero is not counted in the result but lies within the room asked for.
        EXPECT_EQ('\0', dest[static_cast<size_t>(written)]);
    }
    char none[8];
    EXPECT_EQ(-1, Type(6)->WriteTextInto(0, nullptr, 0, none));
    EXPECT_EQ(-1, Type(3)->WriteTextInto(0, reinterpret_cast<const ZRFByte*>(""), 0, none))
        << "an empty value takes the full conversion";
}

}  // namespace

namespace {

// Decimal text as the conversions are described, digit by digit: the oracle for the writers.
std::string ReferenceDecimalText(const std::vector<int>& digits, bool negative, int scale) {
    // The sign goes in first and its length is remembered, so the end can tell whether any digit
    // was written after it.
    std::string t = negative ? "-" : "";
    const size_t start = t.size();
    const size_t n = digits.size();
    const auto places = static_cast<size_t>(std::max(scale, 0));
    // The scale reaches to the first digit or beyond it, so the number is all fraction. Digits 1 2
    // 3 with scale 5 give "0.", two zeros and 123: 0.00123.
    if (places > 0 && places >= n) {
        t += "0." + std::string(places - n, '0');
        for (int d : digits) t += static_cast<char>('0' + d);
    } else {
        bool written = false;
        for (size_t i = 0; i < n; ++i) {
            // The point goes before the last digits, as many as the scale says. For 0 0 1 with
            // scale 2 it is reached at the second digit with nothing written yet, so "0." goes in,
            // and the zeros after it count: 0.01.
            if (places > 0 && i == n - places) {
                t += written ? "." : "0.";
                written = true;
            }
            if (!written && digits[i] == 0) continue;
            t += static_cast<char>('0' + digits[i]);
            written = true;
        }
    }
    // If nothing but zeros was found, the sign is dropped as well, so 00 0D gives "0". With a
    // scale there are digits after the point, and then a minus sign stays.
    return t.size() == start ? "0" : t;
}

bool ReferencePackedText(bool isSigned, const std::string& value, int scale, std::string* text) {
    std::vector<int> digits;
    // The last nibble is the sign, which leaves 2 * size - 1 digits: 12 3C has two bytes and three
    // digits. The value must not be empty, or this count would wrap round.
    for (size_t i = 0; i < 2 * value.size() - 1; ++i) {
        const auto b = static_cast<unsigned char>(value[i / 2]);
        const int d = i % 2 == 0 ? b >> 4 : b & 0x0F;
        if (d > 9) return false;
        digits.push_back(d);
    }
    const int sign = static_cast<unsigned char>(value.back()) & 0x0F;
    // C and F are plus, D is minus. The unsigned type accepts whatever nibble stands here and
    // never gives a negative number.
    if (isSigned && sign != 0xC && sign != 0xD && sign != 0xF) return false;
    *text = ReferenceDecimalText(digits, isSigned && sign == 0xD, scale);
    return true;
}

bool ReferenceZonedText(bool isSigned, const std::string& value, int scale, std::string* text) {
    std::vector<int> digits;
    for (char c : value) {
        const int d = static_cast<unsigned char>(c) & 0x0F;
        if (d > 9) return false;
        digits.push_back(d);
    }
    // Filling the lower half with ones leaves only the zone to compare: 0xD2 becomes 0xDF,
    // whatever its digit.
    const int sign = static_cast<unsigned char>(value.back()) | 0x0F;
    if (isSigned && sign != 0xCF && sign != 0xDF && sign != 0xFF) return false;
    *text = ReferenceDecimalText(digits, isSigned && sign == 0xDF, scale);
    return true;
}

// Both ways to text (the handed-out conversion and the writer into a caller's buffer) give the
// same bytes, or both refuse, with message 1063 from the conversion only.
void ExpectTextOf(int id, const std::string& value, int scale, bool ok, const std::string& expected) {
    SCOPED_TRACE("id " + std::to_string(id) + " scale " + std::to_string(scale) + " " +
                 ::testing::PrintToString(value));
    // The messages are captured from before the conversion, so a success has to be silent and a
    // refusal has to report 1063.
    Messages messages;
    std::string converted;
    EXPECT_EQ(ok, Convert(id, ZRF_DT_ASCII_STRING, value, &converted, scale));
    if (ok) {
        EXPECT_EQ(expected, converted);
        EXPECT_TRUE(messages.Codes().empty());
    } else {
        EXPECT_TRUE(messages.Has(1063));
    }
    // The buffer has exactly the size the bound gives and no spare bytes, so the closing zero has
    // to fit in it too.
    std::string dest(ZRFDataType::TextIntoBound(scale, value.size()), '\x5A');
    const long written = Type(id)->WriteTextInto(scale, reinterpret_cast<const ZRFByte*>(value.data()),
                                                 value.size(), dest.data());
    if (!ok) {
        EXPECT_EQ(-1, written);
        return;
    }
    // Stops here on a negative result, which would turn into a huge index in the lines below.
    ASSERT_GE(written, 0);
    EXPECT_EQ(expected, dest.substr(0, static_cast<size_t>(written)));
    EXPECT_EQ('\0', dest[static_cast<size_t>(written)]);
}

TEST(DataTypeConversion, PackedTextMatchesTheDigitByDigitReading) {
    // Lengths 1 to 16 bytes; zero, leading zeros of either nibble, all nines; every sign nibble;
    // a bad digit nibble in each place; with and without a scale.
    std::vector<std::string> values;
    // 16 bytes is the longest packed value accepted, 31 digits and the sign.
    for (size_t length = 1; length <= 16; ++length) {
        for (int sign = 0; sign < 16; ++sign) {
            // Builds the last byte from a digit and the sign of this round: digit 9 with sign 12
            // gives 0x9C.
            const auto last = [&](int high) { return static_cast<char>(high << 4 | sign); };
            values.push_back(std::string(length - 1, '\0') + last(0));
            values.push_back(std::string(length - 1, '\x99') + last(9));
            std::string mixed;
            // Gives digits that differ from byte to byte, so a digit read from the wrong place
            // shows. The first byte is 0x53 and the second 0x20.
            for (size_t b = 0; b + 1 < length; ++b)
                mixed += static_cast<char>((b * 37 + 5) % 10 << 4 | (b * 7 + 3) % 10);
            values.push_back(mixed + last(4));
            if (length > 1) {
                // The first digit that is not zero stands once in the lower nibble and once, in
                // the next line, in the upper one. Leading zeros thus end at either half of a
                // byte. This takes a second byte, so length 1 is left out.
                values.push_back(std::string(length - 2, '\0') + '\x07' + last(1));
                values.push_back(std::string(length - 2, '\0') + '\x30' + last(0));
            }
        }
        // Goes through the digit nibbles and leaves out the sign. An even number is an upper
        // nibble and gets A, an odd one a lower nibble and gets F: number 0 turns 0x11 into 0xA1,
        // number 1 into 0x1F.
        for (size_t bad = 0; bad < 2 * length - 1; ++bad) {
            std::string v(length - 1, '\x11');
            v += '\x1C';
            auto& b = reinterpret_cast<unsigned char&>(v[bad / 2]);
            b = static_cast<unsigned char>(bad % 2 == 0 ? (b & 0x0F) | 0xA0 : (b & 0xF0) | 0x0F);
            values.push_back(v);
        }
    }
    // Scale 40 exceeds the 31 digits of the longest value, so each length also takes the
    // all-fraction path. Scale 2 puts the point inside the longer values.
    for (int id : {ZRF_DT_IBM_PACKED, ZRF_DT_IBM_SIGNED_PACKED})
        for (const std::string& v : values)
            for (int scale : {0, 2, 40}) {
                std::string expected;
                const bool ok = ReferencePackedText(id == ZRF_DT_IBM_SIGNED_PACKED, v, scale, &expected);
                ExpectTextOf(id, v, scale, ok, expected);
            }
}

TEST(DataTypeConversion, ZonedTextMatchesTheDigitByDigitReading) {
    // Lengths 1 to 20; zero, leading zeros, all nines; every zone of the last byte; a bad digit in
    // each place; zones of the other bytes are not looked at.
    std::vector<std::string> values;
    for (size_t length = 1; length <= 20; ++length) {
        for (int zone = 0; zone < 16; ++zone) {
            // Builds the last byte from the zone of this round and a digit: zone 13 with digit 4
            // gives 0xD4, which is minus 4.
            const auto last = [&](int digit) { return static_cast<char>(zone << 4 | digit); };
            values.push_back(std::string(length - 1, '\xF0') + last(0));
            values.push_back(std::string(length - 1, '\xF9') + last(9));
            std::string mixed;
            // The zone changes between F and 3 along the value. Zone 3 is no valid zone, so these
            // values would fail if the conversion looked at it.
            for (size_t b = 0; b + 1 < length; ++b)
                mixed += static_cast<char>((b % 3 == 0 ? 0xF0 : 0x30) | (b * 7 + 3) % 10);
            values.push_back(mixed + last(4));
            if (length > 1) values.push_back(std::string(length - 2, '\xF0') + '\xF7' + last(0));
        }
        for (size_t bad = 0; bad < length; ++bad) {
            std::string v(length - 1, '\xF1');
            v += '\xC1';
            // Only the digit half is replaced, with 0xB, and the zone is kept: the last byte 0xC1
            // becomes 0xCB. The refusal thus comes from the digit and not from the sign.
            v[bad] = static_cast<char>((static_cast<unsigned char>(v[bad]) & 0xF0) | 0x0B);
            values.push_back(v);
        }
    }
    // Scale 25 exceeds the 20 digits of the longest value, so the all-fraction path is taken at
    // each length.
    for (int id : {ZRF_DT_IBM_ZONED, ZRF_DT_IBM_SIGNED_ZONED})
        for (const std::string& v : values)
            for (int scale : {0, 3, 25}) {
                std::string expected;
                const bool ok = ReferenceZonedText(id == ZRF_DT_IBM_SIGNED_ZONED, v, scale, &expected);
                ExpectTextOf(id, v, scale, ok, expected);
            }
}

TEST(DataTypeConversion, EndianTextMatchesTheIntegerOfEachLayout) {
    // Each layout's bytes of a value, B3 the most significant: little B0 B1 B2 B3, little swap
    // B1 B0 B3 B2, big B3 B2 B1 B0, big swap B2 B3 B0 B1; two bytes: little and big swap B0 B1.
    const auto layout = [](int id, uint32_t v) {
        const bool two =
            id == 9 || id == 10 || id == 13 || id == 14 || id == 19 || id == 20 || id == 23 || id == 24;
        // Each unsigned type lies ten above its signed partner, 19 with 9 and 26 with 16. Taking
        // ten off lets the tests below work with the signed ids alone.
        const int base = id >= 19 ? id - 10 : id;
        const bool big = base <= 12;
        const bool swap = base == 10 || base == 12 || base == 14 || base == 16;
        const auto b = [v](int i) { return static_cast<char>(v >> (8 * i) & 0xFF); };
        // With two bytes a swap just reverses the order, so swapped little-endian looks like
        // big-endian. For id 14 and 0x1234 big is false and swap true, which gives 12 34.
        if (two) return big != swap ? std::string{b(1), b(0)} : std::string{b(0), b(1)};
        if (big) return swap ? std::string{b(2), b(3), b(0), b(1)} : std::string{b(3), b(2), b(1), b(0)};
        return swap ? std::string{b(1), b(0), b(3), b(2)} : std::string{b(0), b(1), b(2), b(3)};
    };
    // The samples lie where the number of digits grows and where a sign bit comes in: 32768 is
    // negative in two signed bytes, and 4294967286 is -10 in four.
    const uint32_t samples[] = {0,          1,          9,          10,         99,         100,
                                12345,      32767,      32768,      65535,      65536,      999999999,
                                1000000000, 2147483647, 2147483648, 4294967295, 4294967286, 123456789};
    for (int id = 9; id <= 26; ++id) {
        if (id == 17 || id == 18) continue;
        const bool two =
            id == 9 || id == 10 || id == 13 || id == 14 || id == 19 || id == 20 || id == 23 || id == 24;
        const bool isSigned = id <= 16;
        for (uint32_t sample : samples) {
            // A two-byte type keeps only the lower half of a sample, so 65536 is tested as 0
            // there.
            const uint32_t v = two ? sample & 0xFFFF : sample;
            // The expected number is read from the same bits by the type's own width and sign:
            // 65535 is -1 as a signed two-byte number and 65535 as an unsigned one.
            const int64_t number = !isSigned ? int64_t{v}
                                   : two     ? int64_t{static_cast<int16_t>(v)}
                                             : int64_t{static_cast<int32_t>(v)};
            ExpectTextOf(id, layout(id, v), 0, true, std::to_string(number));
        }
        // Three bytes for a two-byte type and one byte for a four-byte type: neither is cut or
        // filled up, both are refused.
        ExpectTextOf(id, std::string(two ? 3 : 1, '\x01'), 0, false, "");
    }
}

}  // namespace
