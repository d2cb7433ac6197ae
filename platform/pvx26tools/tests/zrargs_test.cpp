/*
 * Covers the argument wrappers, the option set, the pointer list and the block allocator.
 * Comparisons are checked by sign only, through each overload, so the size of a result does not
 * matter. Option sets are checked for what they refuse and for surviving a trip through their text
 * form of one name=value line per option. The list and allocator tests settle ownership and the
 * edge cases of null, zero and out-of-range positions.
 */
#include <gtest/gtest.h>
#include <pvx26tools/blkalloc.h>
#include <pvx26tools/zrargs.h>
#include <pvx26tools/zrlinklist.h>

#include <memory>
#include <sstream>

namespace {
// Reduces a comparison result to -1, 0 or 1, so any negative or positive number is accepted.
int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}
}  // namespace

TEST(ArgsTest, IntArgCompare) {
    struct Case {
        int32_t a;
        int32_t b;
        int sign;
    };
    // The last two pairs rule out comparing by subtraction: -2147483648 - 2147483647 is
    // -4294967295, which wraps to 1 in 32 bits and would give the wrong sign.
    const Case cases[] = {
        {1, 2, -1}, {2, 1, 1}, {5, 5, 0}, {-2147483647 - 1, 2147483647, -1}, {2147483647, -1, 1}};
    for (const Case& c : cases) {
        IntArg a(c.a);
        EXPECT_EQ(a.intget(), c.a);
        EXPECT_EQ(Sign(a.compare(c.b)), c.sign) << c.a << " " << c.b;
        EXPECT_EQ(Sign(a.Compare(IntArg(c.b))), c.sign);
    }
    // Owned through the base: the destructor is virtual.
    std::unique_ptr<IntArg> p = std::make_unique<IntArg>(3);
    EXPECT_EQ(p->intget(), 3);
}

TEST(ArgsTest, StringArgAndNameIdCompareBytewise) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Bytes count as unsigned: 0xC3 is 195 and sorts after "z" at 122, though as a signed char it
    // would be -61. A null text equals an empty one.
    const Case cases[] = {{"abc", "abc", 0}, {"abc", "abd", -1}, {"abc", "ab", 1}, {"B", "a", -1},
                          {"\xC3", "z", 1},  {"", "", 0},        {nullptr, "", 0}};
    for (const Case& c : cases) {
        StringArg a(c.a);
        EXPECT_EQ(Sign(a.compare(StringArg(c.b))), c.sign) << (c.a ? c.a : "null");
        EXPECT_EQ(Sign(a.compare(c.b)), c.sign);
        EXPECT_EQ(Sign(a.Compare(StringArg(c.b))), c.sign);
        // The ids differ in every case, so an equal result shows that only the names are compared.
        ZRNameId n(c.a, 1);
        EXPECT_EQ(Sign(n.compare(ZRNameId(c.b, 2))), c.sign);
        EXPECT_EQ(Sign(n.compare(c.b)), c.sign);
    }
    StringArg cut("abcdef", 3);
    EXPECT_STREQ(cut.strget(), "abc");
    EXPECT_EQ(cut.length(), 3u);
    ZRNameId n("alice", 17);
    EXPECT_STREQ(n.getName(), "alice");
    EXPECT_EQ(n.getId(), 17);
}

namespace {
// The option set as the rules engine uses it: derived, with the protected slots reachable.
class ProbeOptions : public OptionSet {
  public:
    int Store() { return store(nullptr); }
    int Adr() { return adr(nullptr); }
};
}  // namespace

TEST(ArgsTest, OptionSetSetGetAndRefusals) {
    ProbeOptions o;
    EXPECT_EQ(o.getopt("AVERAGE_ARGUMENT_COUNT"), nullptr);
    struct Case {
        const char* name;
        const char* value;
        int result;
    };
    // A name must be non-empty and free of "=", and a value must be non-null and free of line
    // breaks, which keeps the line form readable again. A value may hold "=" or be empty.
    const Case cases[] = {
        {"AVERAGE_ARGUMENT_COUNT", "5", 1},
        {"EMPTY", "", 1},
        {"WITH=EQ", "x", 0},
        {"", "x", 0},
        {nullptr, "x", 0},
        {"NOVALUE", nullptr, 0},
        {"LINE", "a\nb", 0},
        {"VALUE_EQ", "a=b", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(o.setopt(c.name, c.value), c.result) << (c.name ? c.name : "null");
    }
    EXPECT_STREQ(o.getopt("AVERAGE_ARGUMENT_COUNT"), "5");
    EXPECT_STREQ(o.getopt("EMPTY"), "");
    EXPECT_STREQ(o.getopt("VALUE_EQ"), "a=b");
    EXPECT_EQ(o.getopt("WITH=EQ"), nullptr);
    EXPECT_EQ(o.getopt("NOVALUE"), nullptr);
    EXPECT_EQ(o.getopt(nullptr), nullptr);
    // Setting a name again replaces its value.
    EXPECT_EQ(o.setopt("AVERAGE_ARGUMENT_COUNT", "7"), 1);
    EXPECT_STREQ(o.getopt("AVERAGE_ARGUMENT_COUNT"), "7");
    EXPECT_EQ(o.Store(), 0);
    EXPECT_EQ(o.Adr(), 0);

    OptionSet copy(o);
    EXPECT_STREQ(copy.getopt("VALUE_EQ"), "a=b");
}

TEST(ArgsTest, OptionSetPutGetRoundTrip) {
    OptionSet o;
    o.setopt("B", "2");
    o.setopt("A", "one=1");
    o.setopt("C", "");
    std::ostringstream out;
    EXPECT_EQ(o.put(out), 1);
    // The options were set as B, A, C but come out sorted by name.
    EXPECT_EQ(out.str(), "A=one=1\nB=2\nC=\n");

    OptionSet back;
    back.setopt("B", "old");
    // The added text brings in a blank line, which is skipped, and a carriage return, which is not
    // part of the value "4". The old B is replaced by the one read.
    std::istringstream in(out.str() + "\nD=4\r\n");
    EXPECT_EQ(back.get(in), 1);
    EXPECT_STREQ(back.getopt("A"), "one=1");
    EXPECT_STREQ(back.getopt("B"), "2");
    EXPECT_STREQ(back.getopt("C"), "");
    EXPECT_STREQ(back.getopt("D"), "4");

    // A malformed line sets nothing, not even the lines before it.
    OptionSet bad;
    std::istringstream badIn("X=1\nno equals sign\nY=2\n");
    EXPECT_EQ(bad.get(badIn), 0);
    EXPECT_EQ(bad.getopt("X"), nullptr);
    // An empty name is refused when reading, just as setopt refuses it.
    std::istringstream noName("=value\n");
    EXPECT_EQ(bad.get(noName), 0);

    testing::internal::CaptureStderr();
    o.dump();
    std::string dumped = testing::internal::GetCapturedStderr();
    EXPECT_NE(dumped.find("A=one=1"), std::string::npos);
}

TEST(LinkListTest, AppendCountIterateWithoutOwning) {
    int a = 1, b = 2, c = 3;
    ZRLinkList list;
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.at(0), nullptr);
    EXPECT_EQ(list.append(&a), 1);
    EXPECT_EQ(list.append(&b), 1);
    EXPECT_EQ(list.append(&c), 1);
    EXPECT_EQ(list.append(&a), 1);  // the same pointer may appear twice
    EXPECT_EQ(list.count(), 4);
    int sum = 0;
    for (void* p : list) sum += *static_cast<int*>(p);
    // The sum is 1 + 2 + 3 + 1, the last from the repeated pointer.
    EXPECT_EQ(sum, 7);
    EXPECT_EQ(list.at(2), &c);
    // Positions run from 0 to count - 1; anything outside gives null.
    EXPECT_EQ(list.at(-1), nullptr);
    EXPECT_EQ(list.at(4), nullptr);
    ZRLinkList copy = list;  // copies share the items
    EXPECT_EQ(copy.at(0), &a);
}

TEST(BlkAllocTest, AllocAndFree) {
    void* p = BlkAlloc::Alloc(16);
    ASSERT_NE(p, nullptr);
    // Writes the last of the 16 bytes asked for.
    static_cast<char*>(p)[15] = 'x';
    BlkAlloc::Free(p);
    EXPECT_EQ(BlkAlloc::Alloc(0), nullptr);
    BlkAlloc::Free(nullptr);
}
