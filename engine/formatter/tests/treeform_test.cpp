// Messages as trees and back: data-object trees and client trees of parsed input and built output,
// the value conversions between fields and tree nodes, and messages added from trees.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "msgsint.h"
#include "outputsupport.h"
#include "testing/vtableentry.h"
#include "treeconv.h"
#include "zrdebugger.h"
#include "xdo16/zrdoobject.h"
#include "xrengine/afmtrtree.h"
#include "xrengine/msghandles.h"

namespace output_test {
namespace {

using QORV::XDO::ZRDOData;
using QORV::XDO::ZRDODataNode;
using QORV::XDO::ZRDODataTree;
using QORV::XDO::ZRDOObject;

// ---------------------------------------------------------------------------------------------
// A client tree in memory. Attributes set on the null node are kept as the top attributes.

struct MemNode {
    // Empty for the tree's top node; CreateNode fills it for the others.
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    // 0 means no value was set; 1 is binary, 2 a string and 3 a date, the codes written by
    // SetBinary, SetString and SetDateTime below. The first two keep their bytes in value, the
    // third fills time instead.
    int valueType = 0;
    std::string value;
    int reportedLength = -1;  // what GetString reports, -1: the value's size
    struct tm time {};
    bool repeating = false;
    // Owned through pointers, so a MemNode* handed out earlier stays good when the vector grows
    // and moves its elements.
    std::vector<std::unique_ptr<MemNode>> children;

    // A missing attribute gives a text of its own, so a test can tell it from one that is present
    // but empty.
    std::string Attribute(const std::string& key) const {
        for (const auto& a : attributes)
            if (a.first == key) return a.second;
        return "<none>";
    }
    // Null past the end is what stops a walk: MemIter::Next passes it on as its end mark.
    MemNode* Child(size_t i) const { return i < children.size() ? children[i].get() : nullptr; }
    std::vector<std::string> ChildNames() const {
        std::vector<std::string> names;
        for (const auto& c : children) names.push_back(c->name);
        return names;
    }
};

// Iterators made and not yet deleted. It goes up in MemIter's constructor and down in its
// destructor, so a value above 0 after a call means that a caller of GetChildren kept one.
int g_liveIterators = 0;

// Walks one node's children by index. The node is borrowed, so the tree must outlive the iterator,
// and a null node simply has nothing to walk.
class MemIter : public AFmtrTreeIter {
  public:
    explicit MemIter(MemNode* node) : node(node) { ++g_liveIterators; }
    ~MemIter() override { --g_liveIterators; }
    // Starts over and already hands out the first child, so the Next that follows gives the second
    // one.
    void* First() override {
        next = 0;
        return Next();
    }
    void* Next() override { return node != nullptr ? node->Child(next++) : nullptr; }

  private:
    MemNode* node;
    size_t next = 0;
};

// The engine sees nodes as void*; here each handle is the address of a MemNode owned by its
// parent's children or by roots. Handles therefore hold until the tree itself goes.
class MemTree : public AFmtrTree {
  public:
    std::vector<std::unique_ptr<MemNode>> roots;
    MemNode top;  // attributes given to the null node

    static MemNode* N(void* node) { return static_cast<MemNode*>(node); }
    // The first root if several were added, and null for an empty tree, which is also what GetRoot
    // tells the engine.
    MemNode* Root() const { return roots.empty() ? nullptr : roots.front().get(); }
    MemNode* Add(MemNode* parent, const std::string& name) { return N(CreateNode(parent, name.c_str())); }
    // Leaves the node as SetString would, but sets no data type attribute. Readers of such a node
    // have only the value type 2 to go by.
    MemNode* AddString(MemNode* parent, const std::string& name, const std::string& value) {
        MemNode* node = Add(parent, name);
        node->valueType = 2;
        node->value = value;
        return node;
    }

    // A null parent makes a root. Nodes are appended, so the order of creation is the order in
    // which an iterator returns them.
    void* CreateNode(void* parent, const char* name) override {
        auto node = std::make_unique<MemNode>();
        node->name = name;
        // Taken before the move below, after which the local pointer is empty.
        MemNode* raw = node.get();
        (parent ? N(parent)->children : roots).push_back(std::move(node));
        return raw;
    }
    // The iterator passes to the caller, who has to delete it; g_liveIterators shows whether that
    // happened.
    AFmtrTreeIter* GetChildren(void* node) override { return new MemIter(N(node)); }
    // Points into the node's own string and copies nothing, so the caller must not free the name.
    void GetName(void* node, char*& name, int& length) override {
        name = N(node)->name.data();
        length = static_cast<int>(N(node)->name.size());
    }
    // An absent attribute gives a null value, while an empty one gives a pointer that is not null
    // and length 0.
    void GetAttribute(void* node, const char* attribute, char*& value, int& length) override {
        value = nullptr;
        length = 0;
        for (auto& a : N(node)->attributes)
            if (a.first == attribute) {
                value = a.second.data();
                length = static_cast<int>(a.second.size());
            }
    }
    void SetAttribute(void* node, const char* attribute, const char* value) override {
        MemNode* target = node ? N(node) : &top;
        // Setting a key again replaces its text, so calls through here do not add a second entry
        // for the same key.
        for (auto& a : target->attributes)
            if (a.first == attribute) {
                a.second = value;
                return;
            }
        target->attributes.emplace_back(attribute, value);
    }
    int GetValueType(void* node) override { return N(node)->valueType; }
    void GetDateTime(void* node, struct tm& time) override { time = N(node)->time; }
    void GetString(void* node, char*& text, int& length) override {
        text = N(node)->value.data();
        // An override lets a test choose the length the tree claims, apart from the bytes it
        // holds.
        length = N(node)->reportedLength >= 0 ? N(node)->reportedLength : static_cast<int>(N(node)->value.size());
    }
    // The length is the stored size, so zero bytes inside the data count like the others.
    void GetBinary(void* node, char*& data, int& length) override {
        data = N(node)->value.data();
        length = static_cast<int>(N(node)->value.size());
    }
    void SetDateTime(void* node, const struct tm* time) override {
        N(node)->valueType = 3;
        N(node)->time = *time;
    }
    // Copies exactly length bytes: the text needs no closing NUL, and one inside it is kept.
    void SetString(void* node, const char* text, int length) override {
        N(node)->valueType = 2;
        N(node)->value.assign(text, static_cast<size_t>(length));
    }
    void SetBinary(void* node, const char* data, int length) override {
        N(node)->valueType = 1;
        N(node)->value.assign(data, static_cast<size_t>(length));
    }
    // Accepts null, so the result of GetRoot on an empty tree can be passed straight in.
    bool HasChildren(void* node) override { return node != nullptr && !N(node)->children.empty(); }
    void* GetRoot() override { return Root(); }
    bool IsRepeating(void* node) override { return N(node)->repeating; }
    void SetRepeating(void* node, bool repeating) override { N(node)->repeating = repeating; }
};

std::string Attr(const ZRDODataNode* node, const char* name) {
    return node->hasAttribute(name) ? node->getAttribute(name) : "<none>";
}

std::string NodeText(const ZRDODataNode* node) {
    std::string text;
    node->getValue().getValue(text, nullptr);
    return text;
}

std::vector<std::string> ChildNames(const ZRDODataNode* node) {
    std::vector<std::string> names;
    for (int i = 0; i < node->getChildCount(); ++i) names.emplace_back(node->getChild(i)->getName());
    return names;
}

// ---------------------------------------------------------------------------------------------
// The client interfaces

TEST(ClientTreeInterface, SlotsStandInTheirPublishedOrder) {
    using qorv::testing::VtableEntry;
    using T = AFmtrTree;
    // Calls through these interfaces go by slot number, so a virtual method added, removed or
    // moved in the middle would send already compiled clients to the wrong method. CreateNode at
    // entry 0 also shows that no virtual destructor stands ahead of it.
    EXPECT_EQ(VtableEntry(&T::CreateNode), 0);
    EXPECT_EQ(VtableEntry(&T::GetChildren), 1);
    EXPECT_EQ(VtableEntry(&T::GetName), 2);
    // Holds entry 3 so that the methods after it keep their places. It has a body of its own,
    // since MemTree can be created without overriding it; the same goes for Reserved16.
    EXPECT_EQ(VtableEntry(&T::Reserved4), 3);
    EXPECT_EQ(VtableEntry(&T::GetAttribute), 4);
    EXPECT_EQ(VtableEntry(&T::SetAttribute), 5);
    EXPECT_EQ(VtableEntry(&T::GetValueType), 6);
    EXPECT_EQ(VtableEntry(&T::GetDateTime), 7);
    EXPECT_EQ(VtableEntry(&T::GetString), 8);
    EXPECT_EQ(VtableEntry(&T::GetBinary), 9);
    EXPECT_EQ(VtableEntry(&T::SetDateTime), 10);
    EXPECT_EQ(VtableEntry(&T::SetString), 11);
    EXPECT_EQ(VtableEntry(&T::SetBinary), 12);
    EXPECT_EQ(VtableEntry(&T::HasChildren), 13);
    EXPECT_EQ(VtableEntry(&T::GetRoot), 14);
    EXPECT_EQ(VtableEntry(&T::Reserved16), 15);
    EXPECT_EQ(VtableEntry(&T::IsRepeating), 16);
    EXPECT_EQ(VtableEntry(&T::SetRepeating), 17);
    // The iterator's destructor takes entries 0 and 1.
    EXPECT_EQ(VtableEntry(&AFmtrTreeIter::First), 2);
    EXPECT_EQ(VtableEntry(&AFmtrTreeIter::Next), 3);
}

// ---------------------------------------------------------------------------------------------
// Value conversions

TEST(TreeValues, DataTypeNames) {
    // Neighbouring ids on both sides of a change of name are listed, such as 8 and 9, 16 and 17,
    // 18 and 19, 26 and 27. The ids -1 and 32 lie just outside the named range and fall back to
    // binary.
    const std::map<int, const char*> expected = {
        {0, "binary"},    {1, "string"},   {2, "ordinal"},  {3, "binary"},   {4, "string"},   {5, "numeric"},
        {8, "numeric"},   {9, "integer"},  {16, "integer"}, {17, "numeric"}, {18, "numeric"}, {19, "integer"},
        {26, "integer"},  {27, "datetime"}, {30, "datetime"}, {31, "string"}, {32, "binary"}, {-1, "binary"}};
    for (const auto& [type, name] : expected) EXPECT_STREQ(DataTypeTreeName(type), name) << type;
}

TEST(TreeValues, HexTextDecodes) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    // The prefix may be missing and digits may be in either case. In 414 the pair 41 gives 0x41,
    // an A, and the lone 4 becomes 0x40, an @. The last case is five bytes long, but decoding ends
    // at the NUL after 41, so the 42 behind it adds nothing.
    const std::vector<Case> cases = {{"0X41", "A"},
                                     {"41", "A"},
                                     {"0x0aFF", std::string("\x0a\xff", 2)},
                                     {"", ""},
                                     {"0x", ""},
                                     {"414", "A@"},  // a last digit alone is the high half
                                     {std::string("41\0" "42", 5), "A"}};
    for (const Case& c : cases) {
        char* bytes = nullptr;
        int32_t length = -1;
        DecodeHexText(c.text.data(), static_cast<int32_t>(c.text.size()), bytes, length);
        // The decoded bytes come from new[] and belong to the caller, hence the array form of the
        // pointer. Length has to be used with them, since decoded data may itself hold zero bytes.
        std::unique_ptr<char[]> owned(bytes);
        EXPECT_EQ(std::string(bytes, static_cast<size_t>(length)), c.bytes) << c.text;
    }
}

// A field value given to a tree node, and what the node holds afterwards.
struct ValueCase {
    int32_t type;
    std::string text;
    bool withRaw;  // with the raw bytes 0A FF
    // A ZRDO_ constant where a data-object node is tested, and MemNode's own code from 0 to 3
    // where a client node is.
    int valueType;
    std::string value;  // the node value's text form
    // The expected text of the kTreeDataType attribute, which is set even where the node gets no
    // value.
    const char* typeName;
};

TEST(TreeValues, DataNodeValueByType) {
    ZRDODataTree tree("T");
    const std::string raw("\x0a\xff", 2);
    // Raw bytes do two different things here. For type 3 they replace the text and appear as hex,
    // 0x0AFF; without them the text itself is decoded, 0X41 to A. For the integer types their
    // presence selects a number in place of a string, but the number is read from the text: -123
    // comes out although the raw bytes are 0A FF. The numbers need their widths: 70000 is too big
    // for 16 bits, and 4000000000 for a signed 32-bit value.
    const std::vector<ValueCase> cases = {
        {3, "ignored", true, QORV::XDO::ZRDO_BYTES, "0x0AFF", "binary"},
        {3, "0X41", false, QORV::XDO::ZRDO_BYTES, "A", "binary"},
        {3, "41", false, QORV::XDO::ZRDO_BYTES, "A", "binary"},
        {0, "raw", false, QORV::XDO::ZRDO_STRING, "raw", "binary"},
        {1, "text", true, QORV::XDO::ZRDO_STRING, "text", "string"},
        {7, "00123", false, QORV::XDO::ZRDO_STRING, "00123", "numeric"},
        {9, "123", false, QORV::XDO::ZRDO_STRING, "123", "integer"},  // no raw data: the text stays
        {9, "-123", true, QORV::XDO::ZRDO_SHORT, "-123", "integer"},
        {12, "70000", true, QORV::XDO::ZRDO_INT, "70000", "integer"},
        {20, "65535", true, QORV::XDO::ZRDO_USHORT, "65535", "integer"},
        {25, "4000000000", true, QORV::XDO::ZRDO_UINT, "4000000000", "integer"},
        {31, "attr", false, QORV::XDO::ZRDO_NONE, "", "string"},
    };
    for (const ValueCase& c : cases) {
        ZRDODataNode* node = tree.createNode("N");
        SetDataNodeValue(node, c.type, c.text.data(), static_cast<int32_t>(c.text.size()),
                         c.withRaw ? raw.data() : nullptr, c.withRaw ? 2 : 0);
        EXPECT_EQ(node->getDataType(), c.valueType) << c.type << " " << c.text;
        // Type 31 gives the node a type name but no value, so there is no text to compare.
        if (c.valueType != QORV::XDO::ZRDO_NONE) {
            EXPECT_EQ(NodeText(node), c.value) << c.type << " " << c.text;
        }
        EXPECT_EQ(Attr(node, kTreeDataType), c.typeName) << c.type;
    }

    ZRDODataNode* none = tree.createNode("N");
    // The null pointer decides, not the length: 3 is passed to show that it is not used to read
    // anything.
    SetDataNodeValue(none, 1, nullptr, 3, nullptr, 0);
    EXPECT_EQ(none->getDataType(), QORV::XDO::ZRDO_NONE);
    EXPECT_FALSE(none->hasAttribute(kTreeDataType)) << "a null text sets nothing at all";
}

TEST(TreeValues, DateTimeTextsBecomeTimesOfTheirKind) {
    ZRDODataTree tree("T");
    const std::string text = "20240229235959";
    // Types 27 and 30 keep date and time (14), 29 keeps the date (15) and 28 the time of day (16).
    // All four are fed the same full text, so the differences come from the type alone.
    const std::map<int32_t, int> kinds = {{27, 14}, {29, 15}, {28, 16}, {30, 14}};
    for (const auto& [type, kind] : kinds) {
        ZRDODataNode* node = tree.createNode("D");
        SetDataNodeValue(node, type, text.data(), static_cast<int32_t>(text.size()), nullptr, 0);
        ASSERT_EQ(node->getDataType(), kind) << type;
        EXPECT_EQ(Attr(node, kTreeDataType), "datetime");
        struct tm time {};
        node->getValue().getValue(time);
        // struct tm counts years from 1900 and months from 0, so 20240229 reads as 124, 1 and 29.
        // The day is a leap day, which a wrong year would not allow. A time-only value has no date
        // to check.
        if (kind != 16) {
            EXPECT_EQ(time.tm_year, 124);
            EXPECT_EQ(time.tm_mon, 1);
            EXPECT_EQ(time.tm_mday, 29);
        }
        // For a date-only value the time parts are left unchecked.
        if (kind != 15) {
            EXPECT_EQ(time.tm_hour, 23);
            EXPECT_EQ(time.tm_min, 59);
            EXPECT_EQ(time.tm_sec, 59);
        }
        char* back = nullptr;
        int32_t length = 0;
        GetDataNodeText(node, back, length);
        std::unique_ptr<char[]> owned(back);
        // Only a value with both halves can give the whole text back. The other kinds still
        // produce 14 characters, which is checked for all of them below.
        if (kind == 14) {
            EXPECT_EQ(std::string(back, static_cast<size_t>(length)), text);
        }
        EXPECT_EQ(length, 14);
    }

    // Not a date: the node stays without a value and nothing is thrown.
    ZRDODataNode* bad = tree.createNode("D");
    // The month would be 13 and the day 99. The type name is written all the same, so a reader can
    // meet a datetime node that has no value.
    const std::string notADate = "20241399999999";
    SetDataNodeValue(bad, 27, notADate.data(), static_cast<int32_t>(notADate.size()), nullptr, 0);
    EXPECT_EQ(bad->getDataType(), QORV::XDO::ZRDO_NONE);
    EXPECT_EQ(Attr(bad, kTreeDataType), "datetime");
}

TEST(TreeValues, DataNodeTextByValueKind) {
    ZRDODataTree tree("T");
    struct Case {
        // Puts a value of one kind into the fresh node; the first case leaves it untouched.
        std::function<void(ZRDOData&)> set;
        const char* text;
    };
    // A node without a value gives an empty text, not null. 4000000000 must come out unsigned, as
    // it would be negative in a signed 32-bit number, and a floating-point value is written with
    // six decimals.
    const std::vector<Case> cases = {
        {[](ZRDOData&) {}, ""},
        {[](ZRDOData& v) { v.setValue("abc", 3, 2); }, "abc"},
        {[](ZRDOData& v) { v.setValue("xyz", 3, 1); }, "xyz"},
        {[](ZRDOData& v) { v.setValue(static_cast<int16_t>(-5)); }, "-5"},
        {[](ZRDOData& v) { v.setValue(static_cast<uint32_t>(4000000000u)); }, "4000000000"},
        {[](ZRDOData& v) { v.setValue(2.5); }, "2.500000"},
    };
    for (const Case& c : cases) {
        ZRDODataNode* node = tree.createNode("N");
        c.set(node->getValue());
        char* text = nullptr;
        int32_t length = -1;
        GetDataNodeText(node, text, length);
        // As with DecodeHexText, the caller owns the array. The text is also closed by a NUL,
        // which the string comparison below depends on.
        std::unique_ptr<char[]> owned(text);
        ASSERT_NE(text, nullptr) << c.text;
        EXPECT_STREQ(text, c.text);
    }
}

TEST(TreeValues, ClientNodeValueByType) {
    MemTree tree;
    MemNode* root = tree.Add(nullptr, "R");
    const std::string raw("\x0a\xff", 2);
    // Client nodes differ from data-object nodes in two ways. Types 12 and 17 are named string,
    // not integer and numeric, and type 12 with raw data passes its text 123 to SetBinary instead
    // of becoming a number. Type 3 with raw data hands over the six characters 0x0AFF, not the two
    // bytes. For type 31 no setter is called, so the value type stays 0.
    const std::vector<ValueCase> cases = {
        {0, "bin", false, 1, "bin", "binary"},     {1, "abc", false, 2, "abc", "string"},
        {3, "x", true, 1, "0x0AFF", "binary"},     {3, "0X41", false, 1, "A", "binary"},
        {12, "123", true, 1, "123", "string"},     {17, "1.5", false, 2, "1.5", "string"},
        {31, "attr", false, 0, "", "string"},
    };
    for (const ValueCase& c : cases) {
        MemNode* node = tree.Add(root, "N");
        SetTreeNodeValue(&tree, node, c.type, c.text.data(), static_cast<int32_t>(c.text.size()),
                         c.withRaw ? raw.data() : nullptr, c.withRaw ? 2 : 0);
        EXPECT_EQ(node->valueType, c.valueType) << c.type;
        EXPECT_EQ(node->value, c.value) << c.type;
        EXPECT_EQ(node->Attribute(kTreeDataType), c.typeName) << c.type;
    }
    MemNode* date = tree.Add(root, "D");
    // Client trees have a single date value, so the date type 29 still hands over the seconds,
    // where a data-object node turns it into a date-only kind.
    SetTreeNodeValue(&tree, date, 29, "20240229235959", 14, nullptr, 0);
    EXPECT_EQ(date->valueType, 3);
    EXPECT_EQ(date->time.tm_year, 124);
    EXPECT_EQ(date->time.tm_mday, 29);
    EXPECT_EQ(date->time.tm_sec, 59);
    EXPECT_EQ(date->Attribute(kTreeDataType), "datetime");

    MemNode* none = tree.Add(root, "N");
    // A null text leaves the node alone, as it does for data-object nodes: not even the type name
    // is set.
    SetTreeNodeValue(&tree, none, 1, nullptr, 0, nullptr, 0);
    EXPECT_TRUE(none->attributes.empty());
}

TEST(TreeValues, ClientNodeText) {
    MemTree tree;
    MemNode* root = tree.Add(nullptr, "R");
    // Eight bytes with a NUL after the third. The rest must not reach the field, so the expected
    // length is 3.
    MemNode* text = tree.AddString(root, "S", std::string("ABC\0junk", 8));
    text->reportedLength = 8;
    MemNode* binary = tree.Add(root, "B");
    binary->valueType = 1;
    // The zero byte in the middle shows that binary data is taken by the tree's length, 3, and is
    // not cut at a NUL as strings are.
    binary->value = std::string("\x01\x00\x02", 3);
    MemNode* date = tree.Add(root, "D");
    date->valueType = 3;
    date->time.tm_year = 124;
    date->time.tm_mon = 1;
    date->time.tm_mday = 29;
    date->time.tm_hour = 23;
    date->time.tm_min = 59;
    date->time.tm_sec = 59;
    MemNode* none = tree.Add(root, "N");

    // The tree gives a date as a struct tm, so its 14 digits need room outside the tree. The
    // caller lends that room on each call, and unlike GetDataNodeText nothing has to be freed
    // afterwards.
    char buffer[kTreeDateTextSize];
    char* out = nullptr;
    int32_t length = -1;
    GetTreeNodeText(&tree, text, out, length, buffer);
    EXPECT_EQ(length, 3) << "a string is measured up to its NUL, whatever the tree reports";
    EXPECT_EQ(out, text->value.data()) << "the tree's own text is used";
    GetTreeNodeText(&tree, binary, out, length, buffer);
    EXPECT_EQ(std::string(out, static_cast<size_t>(length)), binary->value);
    GetTreeNodeText(&tree, date, out, length, buffer);
    EXPECT_EQ(std::string(out, static_cast<size_t>(length)), "20240229235959");
    // A node without a value gives an empty text that can be read, not a null pointer.
    GetTreeNodeText(&tree, none, out, length, buffer);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(length, 0);
}

// ---------------------------------------------------------------------------------------------
// Parsed input as trees and back

class TreeFormTest : public OutputTest {
  protected:
    void SetUp() override {
        OutputTest::SetUp();
        // A skip or a fatal failure inside the base SetUp returns from that function only, so it
        // has to be asked for here before the database is used.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(insertF3(session())) << lastError(session());
        // The counter is global and outlives a single test, so iterators left by an earlier test
        // must not count in this one.
        g_liveIterators = 0;
    }
    void TearDown() override {
        // The second formatter was built on the session's address, so it goes before the base
        // class takes its own state down.
        other.reset();
        OutputTest::TearDown();
    }

    // The default input splits into A = ABC, B = xy up to the comma, and C = z. Null means that
    // the parse failed or gave no message; the returned view stays with the formatter and is not
    // deleted by the tests.
    AbstractParsedMessageInterface* ParseF3(const std::string& data = "ABCxy,z") {
        // AddInputMessage gets a pointer, and data may be a temporary that is gone after this
        // call. The fixture's copy lives on; a second call overwrites it.
        buffer = data;
        formatter->AddInputMessage(Text("F3"), buffer.data(), static_cast<int>(buffer.size()), 1);
        if (formatter->Parse() != 1) return nullptr;
        ParsedMessage* handle = formatter->GetParsedInMsg(0);
        return handle ? handle->view : nullptr;
    }

    // Made on first use and kept for the rest of the test, so trees added in several calls end up
    // in the same formatter. Being apart from the one that parsed, it can have fields only from
    // the trees.
    Formatter& Other() {
        if (!other) other = std::make_unique<Formatter>(&session());
        return *other;
    }

    std::string Ascii(Formatter& f, const char* name, int instance = 0) {
        char* text = f.GetFieldAscii(Text(name), instance);
        return text ? text : "<none>";
    }

    std::string buffer;
    std::unique_ptr<Formatter> other;
};
QORV_DB_TEST_BACKENDS(TreeFormTest);

TEST_P(TreeFormTest, ParsedInputAsDataObjectAndBack) {
    AbstractParsedMessageInterface* view = ParseF3();
    ASSERT_NE(view, nullptr) << formatter->GetErrorMessage();
    MemTree unused;
    EXPECT_EQ(view->FillOutputTree(&unused, 0), 0) << "an input view has no output side";
    EXPECT_EQ(view->CreateOutputObject(0), nullptr);
    EXPECT_TRUE(unused.roots.empty());
    // CreateInputObject makes a new object for the caller to delete.
    std::unique_ptr<ZRDOObject> object(view->CreateInputObject());
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->getName(), "F3");
    ZRDODataNode* root = object->getDataTree()->getRoot();
    EXPECT_STREQ(root->getName(), "F3");
    EXPECT_EQ(Attr(root, kTreeNodeType), "flat");
    EXPECT_EQ(Attr(root, kTreeRepeating), "false");
    ASSERT_EQ(ChildNames(root), (std::vector<std::string>{"A", "B", "C"}));
    const char* values[] = {"ABC", "xy", "z"};
    for (int i = 0; i < 3; ++i) {
        ZRDODataNode* field = root->getChild(i);
        EXPECT_EQ(Attr(field, kTreeNodeType), "field");
        EXPECT_EQ(Attr(field, kTreeDataType), "string");
        EXPECT_EQ(Attr(field, kTreeTag), "<none>");
        EXPECT_EQ(NodeText(field), values[i]);
    }

    // C says it is binary: the field built from it takes that type.
    root->getChild(2)->setAttribute(kTreeDataType, "binary");
    Formatter& second = Other();
    second.AddParsedTree(object.get(), "F3");
    EXPECT_EQ(second.GetErrorCode(), 0) << second.GetErrorMessage();
    EXPECT_EQ(Ascii(second, "A"), "ABC");
    EXPECT_EQ(Ascii(second, "B"), "xy");
    // The overload with a number looks fields up by id. In this setup A is 1 and B is 2, so the id
    // must have been found from the node's name, as the tree does not carry it.
    char* byId = second.GetFieldAscii(2, 0);
    ASSERT_NE(byId, nullptr) << "the field carries the FLD_ID of its name";
    EXPECT_STREQ(byId, "xy");
    ASSERT_EQ(second.GetParsedInMsgCount(), 1);
    AbstractParsedMessageInterface* rebuilt = second.GetParsedInMsg(0)->view;
    int kind = 0;
    EXPECT_STREQ(rebuilt->GetName(kind), "F3");
    // 1 stands for a flat message; the compound one further down answers 2.
    EXPECT_EQ(kind, 1);
    ASSERT_EQ(rebuilt->GetFieldCount(), 3);
    int type = -1, length = 0;
    rebuilt->GetField(0)->view->GetData(type, length);
    EXPECT_EQ(type, 1);
    const char* data = rebuilt->GetField(2)->view->GetData(type, length);
    // 0 is the binary type, taken from the changed attribute. The data is still z, so the type
    // alone was affected.
    EXPECT_EQ(type, 0);
    EXPECT_EQ(std::string(data, static_cast<size_t>(length)), "z");
    EXPECT_STREQ(rebuilt->GetField(1)->view->GetName(), "B");

    // The rebuilt message makes the same tree again.
    std::unique_ptr<ZRDOObject> again(rebuilt->CreateInputObject());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ChildNames(again->getDataTree()->getRoot()), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(NodeText(again->getDataTree()->getRoot()->getChild(0)), "ABC");
}

TEST_P(TreeFormTest, TreesWithoutChildrenAddNothing) {
    // Three inputs with nothing to parse: a root without children, a null object, and an object
    // that has no data tree. Each must leave the formatter without a message and not fail.
    ZRDOObject empty("F3");
    empty.createDataTree("F3");
    Formatter& second = Other();
    second.AddParsedTree(&empty, "F3");
    // AddParsedTree takes both kinds of tree by pointer, so a bare nullptr would be ambiguous; the
    // cast picks the overload.
    second.AddParsedTree(static_cast<ZRDOObject*>(nullptr), "F3");
    ZRDOObject noTree("F3");
    second.AddParsedTree(&noTree, "F3");
    EXPECT_EQ(second.GetParsedInMsgCount(), 0);
    EXPECT_EQ(second.GetFieldAscii(Text("A"), 0), nullptr);

    MemTree tree;
    EXPECT_EQ(second.AddParsedTree(&tree, "F3"), 0) << "no root";
    tree.Add(nullptr, "F3");
    EXPECT_EQ(second.AddParsedTree(&tree, "F3"), 0) << "a root without children";
    EXPECT_EQ(second.AddParsedTree(static_cast<AFmtrTree*>(nullptr), "F3"), 0);
    EXPECT_EQ(second.GetParsedInMsgCount(), 0);
    // Trees that are turned down must not leave an iterator behind either.
    EXPECT_EQ(g_liveIterators, 0);
}

TEST_P(TreeFormTest, ParsedInputThroughAClientTreeAndBack) {
    AbstractParsedMessageInterface* view = ParseF3();
    ASSERT_NE(view, nullptr) << formatter->GetErrorMessage();
    MemTree tree;
    // The answer is 1 when the tree was filled and 0 when there is no tree to fill.
    ASSERT_EQ(view->FillInputTree(&tree), 1);
    EXPECT_EQ(view->FillInputTree(nullptr), 0);
    ASSERT_EQ(tree.roots.size(), 1u);
    MemNode* root = tree.Root();
    EXPECT_EQ(root->name, "F3");
    EXPECT_EQ(root->Attribute(kTreeNodeType), "flat");
    EXPECT_FALSE(root->repeating);
    ASSERT_EQ(root->ChildNames(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(root->Child(1)->Attribute(kTreeNodeType), "field");
    EXPECT_EQ(root->Child(1)->Attribute(kTreeDataType), "string");
    EXPECT_EQ(root->Child(1)->valueType, 2);
    EXPECT_EQ(root->Child(1)->value, "xy");

    Formatter& second = Other();
    // The client form reports its result directly, 1 for a message added, while the data-object
    // tests look at the error code or the fields instead.
    ASSERT_EQ(second.AddParsedTree(&tree, "F3"), 1);
    EXPECT_EQ(g_liveIterators, 0) << "every iterator the engine asked for is deleted";
    EXPECT_EQ(Ascii(second, "A"), "ABC");
    EXPECT_EQ(Ascii(second, "C"), "z");
    char* byId = second.GetFieldAscii(1, 0);
    ASSERT_NE(byId, nullptr);
    EXPECT_STREQ(byId, "ABC");
    ASSERT_EQ(second.GetParsedInMsgCount(), 1);
    int type = -1, length = 0;
    second.GetParsedInMsg(0)->view->GetField(0)->view->GetData(type, length);
    EXPECT_EQ(type, 1) << "string nodes give text fields";
}

TEST_P(TreeFormTest, ClientTreeNodesGiveTypedTaggedFields) {
    // Gives the name D an id, so that the look-up by 50 at the end can work. BIN gets none and
    // must still become a field.
    ASSERT_EQ(insertField(session(), 50, "D"), 1);
    MemTree tree;
    MemNode* root = tree.Add(nullptr, "TOP");
    MemNode* date = tree.Add(root, "D");
    date->valueType = 3;
    // The time of day stays zero, so the field's text ends in 000000.
    date->time.tm_year = 124;
    date->time.tm_mon = 1;
    date->time.tm_mday = 29;
    MemNode* binary = tree.Add(root, "BIN");
    binary->valueType = 1;
    binary->value = "\x01\x02";
    MemNode* tagged = tree.AddString(root, "A", "abc");
    // The tag is a plain attribute on the node; it makes the field reachable by TG as well as by
    // its name A.
    tagged->attributes.emplace_back(kTreeTag, "TG");
    ASSERT_EQ(Other().AddParsedTree(&tree, "TOP"), 1);
    AbstractParsedMessageInterface* view = Other().GetParsedInMsg(0)->view;
    ASSERT_EQ(view->GetFieldCount(), 3);
    int type = -1, length = 0;
    const char* data = view->GetField(0)->view->GetData(type, length);
    // No type attribute was set on these nodes, so the field types come from the value types: 3
    // gives 27, 1 gives 0 and 2 gives 1.
    EXPECT_EQ(type, 27);
    EXPECT_EQ(std::string(data, static_cast<size_t>(length)), "20240229000000");
    data = view->GetField(1)->view->GetData(type, length);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(std::string(data, static_cast<size_t>(length)), "\x01\x02");
    char* byTag = Other().GetFieldAsciiByTag(Text("TG"), 0);
    ASSERT_NE(byTag, nullptr);
    EXPECT_STREQ(byTag, "abc");
    char* byId = Other().GetFieldAscii(50, 0);
    EXPECT_NE(byId, nullptr) << "D has a FLD_ID";
    ZRFieldContainer* fields = EngineTestPeer::ThreadInterface(Other())->GetFieldContainer();
    EXPECT_EQ(fields->GetFieldDataType("D", 0), 27) << "a field's own type when it has no control";
    EXPECT_EQ(fields->GetFieldDataType("BIN", 0), 0);
    EXPECT_EQ(fields->GetFieldDataType("A", 0), 1);
}

TEST_P(TreeFormTest, DataObjectNodesGiveTypedTaggedFields) {
    ZRDODataTree tree("T");
    ZRDODataNode* node = tree.createNode("B");
    SetDataNodeValue(node, 1, "xy", 2, nullptr, 0);
    node->setAttribute(kTreeTag, "TG");
    // Built straight from a node, without a formatter adding a tree, so name, id, type and data
    // are all read from the node and the database.
    InField field(node, mi);
    EXPECT_STREQ(field.GetFieldName(), "B");
    EXPECT_EQ(field.GetFieldId(), 2);
    EXPECT_EQ(field.GetDataTypeId(), 1);
    EXPECT_STREQ(field.GetAsciiData(), "xy");
    field.RefreshAsciiTag();  // as an output field with a tag part does before it builds
    ASSERT_NE(field.GetAsciiTag(), nullptr);
    EXPECT_STREQ(field.GetAsciiTag(), "TG");

    // This does not undo DataTypeTreeName. A field of type 9 is written as integer and comes back
    // as 1, a string, and so does a numeric one. An unknown name such as x counts as a string too.
    const std::map<std::string, int32_t> types = {
        {"binary", 0}, {"string", 1}, {"numeric", 1}, {"integer", 1}, {"ordinal", 2}, {"datetime", 27}, {"x", 1}};
    for (const auto& [name, type] : types) {
        ZRDODataNode* typed = tree.createNode("C");
        // The node has no value, so the type can come from the attribute alone.
        typed->setAttribute(kTreeDataType, name.c_str());
        EXPECT_EQ(InField(typed, mi).GetDataTypeId(), type) << name;
    }
    ZRDODataNode* unknown = tree.createNode("NOT_A_FIELD");
    EXPECT_EQ(InField(unknown, mi).GetFieldId(), -1);
}

// A field id the database refused to read is no unknown field: the next tree of the same process,
// once the table is back, finds the field. An unknown name stays known as unknown.
TEST_P(TreeFormTest, AFieldIdTheDatabaseRefusedIsReadAgain) {
    ZRDODataTree tree("T");
    // With the table gone the query fails, which is not the same as a query that finds no row.
    ASSERT_GE(exec("ALTER TABLE ZRF_FLD RENAME TO ZRF_FLD_GONE"), 0);
    // The caller sees -1 in both cases; the difference shows only in whether the next look-up asks
    // the database again.
    EXPECT_EQ(InField(tree.createNode("B"), mi).GetFieldId(), -1);
    ASSERT_GE(exec("ALTER TABLE ZRF_FLD_GONE RENAME TO ZRF_FLD"), 0);
    // The failed read was not remembered: the same name now gives its id.
    EXPECT_EQ(InField(tree.createNode("B"), mi).GetFieldId(), 2);

    EXPECT_EQ(InField(tree.createNode("NOT_A_FIELD"), mi).GetFieldId(), -1);
    // The row is added after the name was looked up, so a fresh query would find 90. The -1 that
    // follows can only be the remembered answer.
    ASSERT_EQ(1, insertField(session(), 90, "NOT_A_FIELD"));
    EXPECT_EQ(InField(tree.createNode("NOT_A_FIELD"), mi).GetFieldId(), -1)
        << "an answered look-up is kept while the interfaces live";
}

TEST_P(TreeFormTest, CompoundTreesMakeCompoundMessages) {
    // TOP holds two flat parts named P (repetitions by their neighbouring names) and a flat part Q.
    ZRDOObject object("TOP");
    ZRDODataTree* tree = object.createDataTree("TOP");
    ZRDODataNode* root = tree->getRoot();
    // Makes a part with one text field and hangs it under the root, in call order. It sets no
    // repeating attribute, so the two P parts leave that question to the engine.
    auto part = [&](const char* name, const char* field, const char* value) {
        ZRDODataNode* node = tree->createNode(name);
        ZRDODataNode* leaf = tree->createNode(field);
        SetDataNodeValue(leaf, 1, value, static_cast<int32_t>(std::strlen(value)), nullptr, 0);
        node->appendChild(leaf);
        root->appendChild(node);
        return node;
    };
    part("P", "A", "a1");
    part("P", "A", "a2");
    ZRDODataNode* q = part("Q", "B", "b");
    q->setAttribute(kTreeRepeating, "false");
    Other().AddParsedTree(&object, "TOP");
    EXPECT_EQ(Ascii(Other(), "A", 0), "a1");
    // Instances count across the parts: the A of the second P is instance 1.
    EXPECT_EQ(Ascii(Other(), "A", 1), "a2");
    EXPECT_EQ(Ascii(Other(), "B"), "b");
    // The caller's own tree is marked during the call: part set nothing on P, yet true stands
    // there now. Q keeps the false it was given.
    EXPECT_EQ(Attr(root->getChild(0), kTreeRepeating), "true");
    EXPECT_EQ(Attr(root->getChild(2), kTreeRepeating), "false");

    AbstractParsedMessageInterface* view = Other().GetParsedInMsg(0)->view;
    int kind = 0;
    EXPECT_STREQ(view->GetName(kind), "TOP");
    EXPECT_EQ(kind, 2);
    // For a compound message the count is that of its parts, both P and the one Q, not of the
    // fields inside them.
    ASSERT_EQ(view->GetFieldCount(), 3);

    // And out again, through a client tree: the compound node holds its parts in order.
    MemTree out;
    ASSERT_EQ(view->FillInputTree(&out), 1);
    MemNode* top = out.Root();
    EXPECT_EQ(top->Attribute(kTreeNodeType), "compound");
    EXPECT_EQ(top->ChildNames(), (std::vector<std::string>{"P", "P", "Q"}));
    // The repetition found when the tree was read in survives into the client tree, this time
    // through SetRepeating and not as an attribute.
    EXPECT_TRUE(top->Child(0)->repeating);
    EXPECT_FALSE(top->Child(2)->repeating);
    EXPECT_EQ(top->Child(1)->Attribute(kTreeNodeType), "flat");
    EXPECT_EQ(top->Child(1)->Child(0)->value, "a2");
}

// Records the steps of a parse: "F:<format>", "C:<component>", "f" per field.
class RecordingStepDebugger : public ZRStepDebugger {
  public:
    // One shared list for all kinds of step, so the order between components and their fields can
    // be checked.
    std::vector<std::string> steps;
    int StepFormat(ZRDebugObj* object) override {
        steps.push_back(std::string("F:") + object->GetFormatName());
        return 1;
    }
    int StepComponent(ZRDebugObj* object) override {
        steps.push_back(std::string("C:") + object->GetComponentName());
        return 1;
    }
    int StepField(ZRDebugObj*) override {
        steps.push_back("f");
        return 0;  // a field answer of 0 does not stop the build
    }
    // Not recorded, so a call here would not show up in the expected steps.
    int StepCollection(ZRDebugObj*) override { return 1; }
    int StepCustomDateTime(ZRDebugObj*) override { return 1; }
};

TEST_P(TreeFormTest, ClientTreeStepsThroughTheParseDebugger) {
    MemTree tree;
    MemNode* root = tree.Add(nullptr, "TOP");
    MemNode* p = tree.Add(root, "P");
    tree.AddString(p, "A", "a");
    tree.AddString(p, "B", "b");
    MemNode* q = tree.Add(root, "Q");
    tree.AddString(q, "C", "c");
    RecordingStepDebugger debugger;
    Formatter& second = Other();
    ASSERT_EQ(second.StartDebug(ZR_DEBUG_PARSE, ZR_VERBOSE_LOW, debugger), 1);
    EXPECT_EQ(second.AddParsedTree(&tree, "TOP"), 1);
    // The debugger is a local of this test, while the formatter belongs to the fixture and lives
    // longer, so debugging ends before the debugger goes out of scope.
    second.StopDebug();
    // The root is announced as the format, then each part is followed by its own fields before the
    // next part begins.
    EXPECT_EQ(debugger.steps, (std::vector<std::string>{"F:TOP", "C:P", "f", "f", "C:Q", "f"}));
    EXPECT_EQ(Ascii(second, "C"), "c");
}

// Shows that fields from a tree can feed an output like parsed ones: the second formatter has no
// input message, only the tree.
TEST_P(TreeFormTest, TreeInputReformats) {
    ASSERT_TRUE(insertO3(session())) << lastError(session());
    AbstractParsedMessageInterface* view = ParseF3();
    ASSERT_NE(view, nullptr) << formatter->GetErrorMessage();
    MemTree tree;
    ASSERT_EQ(view->FillInputTree(&tree), 1);
    Formatter& second = Other();
    ASSERT_EQ(second.AddParsedTree(&tree, "F3"), 1);
    ASSERT_GE(second.AddOutputFormat(Text("O3"), Text("NONE"), 0), 0);
    ASSERT_EQ(second.Reformat(11), 1) << second.GetErrorMessage();
    OutMsgGroup* group = second.GetOutMsgGroup(Text("O3"));
    ASSERT_NE(group, nullptr);
    OutMsg* message = group->group->GetMessage(0);
    ASSERT_NE(message, nullptr);
    // The three fields are joined as ABC, xy and z. The comma that ended B in the input belongs to
    // no field, so it does not come back.
    EXPECT_EQ(std::string(message->message->GetData(), static_cast<size_t>(message->message->GetLength())),
              "ABCxyz");
}

// ---------------------------------------------------------------------------------------------
// Built output as trees

class OutputTreeTest : public TreeFormTest {
  protected:
    void SetUp() override {
        TreeFormTest::SetUp();
        // The same guard as in the base fixture: its SetUp may have stopped early, and then there
        // is no use in adding formats.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(insertO3(session())) << lastError(session());
        ASSERT_TRUE(insertO3Shaped(session())) << lastError(session());
    }

    // Input, output format, Reformat and then the group: each step needs the one before. Null is
    // returned at the first that fails, so a test can show the formatter's message. The group
    // stays with the formatter, and a test may call this again for a further message.
    OutMsgGroupInterface* Build(const char* output, const char* input = "ABCxy,z") {
        buffer = input;
        formatter->AddInputMessage(Text("F3"), buffer.data(), static_cast<int>(buffer.size()), 1);
        if (formatter->AddOutputFormat(Text(output), Text("NONE"), 0) < 0) return nullptr;
        if (formatter->Reformat(11) != 1) return nullptr;
        OutMsgGroup* handle = formatter->GetOutMsgGroup(Text(output));
        return handle ? static_cast<OutMsgGroupInterface*>(handle->group) : nullptr;
    }
};
QORV_DB_TEST_BACKENDS(OutputTreeTest);

TEST_P(OutputTreeTest, ClientTreeOfAShapedOutput) {
    OutMsgGroupInterface* group = Build("O3S");
    ASSERT_NE(group, nullptr) << formatter->GetErrorMessage();
    // The 3 is the length of ABC, followed by A and C. B is absent from the bytes and turns up
    // only as an attribute in the trees.
    EXPECT_EQ(std::string(group->GetMessage(0)->message->GetData(),
                          static_cast<size_t>(group->GetMessage(0)->message->GetLength())),
              "3ABCz");

    AbstractParsedMessageInterface* view = group->GetParsedMessage(0)->view;
    EXPECT_EQ(view->CreateInputObject(), nullptr) << "an output view has no input side";
    MemTree tree;
    EXPECT_EQ(view->FillInputTree(&tree), 0);
    ASSERT_EQ(group->FillParsedTree(&tree, 0, 0), 1);
    // There is one message, at index 0, so index 1 is past the end and adds nothing to the tree.
    EXPECT_EQ(group->FillParsedTree(&tree, 1, 0), 0);
    MemNode* root = tree.Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name, "O3S");
    EXPECT_EQ(root->Attribute(kTreeNodeType), "flat");
    EXPECT_EQ(root->Attribute("B"), "xy") << "a type-31 field is an attribute of its message";
    // The length written ahead of A becomes a node of its own, named after the field it measures.
    ASSERT_EQ(root->ChildNames(), (std::vector<std::string>{"A.LENGTH", "A", "C"}));
    MemNode* length = root->Child(0);
    EXPECT_EQ(length->Attribute(kTreeNodeType), "field");
    EXPECT_EQ(length->value, "3");
    EXPECT_EQ(length->Attribute(kTreeDataType), "string");
    MemNode* a = root->Child(1);
    EXPECT_EQ(a->value, "ABC") << "without output values: the mapped input's data";
    // The two tree forms name the mapped input field under different attributes: a client tree has
    // kTreeMappedField here, the data object below kTreeMapField.
    EXPECT_EQ(a->Attribute(kTreeMappedField), "A");
    EXPECT_EQ(a->Attribute(kTreeMapField), "<none>");

    // The data-object form: no length node, the mapped field under its own attribute.
    std::unique_ptr<ZRDOObject> object(group->CreateParsedObject(0, 1));
    // As with CreateInputObject, the caller gets the object and deletes it.
    ASSERT_NE(object, nullptr);
    ZRDODataNode* top = object->getDataTree()->getRoot();
    EXPECT_EQ(ChildNames(top), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(Attr(top, "B"), "xy");
    EXPECT_EQ(Attr(top->getChild(0), kTreeMapField), "A");
    EXPECT_EQ(NodeText(top->getChild(0)), "ABC");
    EXPECT_EQ(Attr(top->getChild(0), kTreeDataType), "string");
}

TEST_P(OutputTreeTest, RepeatedOutputLeavesItsDelimiterOut) {
    ASSERT_TRUE(insertCompoundFormat(session(), 24, "OR2", false, 1, {{kO3FormatId, 0, 1, 31, 2}}))
        << lastError(session());
    OutMsgGroupInterface* group = Build("OR2");
    ASSERT_NE(group, nullptr) << formatter->GetErrorMessage();
    MemTree tree;
    ASSERT_EQ(group->FillParsedTree(&tree, 0, 1), 1);
    MemNode* root = tree.Root();
    EXPECT_EQ(root->Attribute(kTreeNodeType), "compound");
    // Two repetitions give two children and nothing between them, so a reader may take each child
    // as a real part.
    EXPECT_EQ(root->ChildNames(), (std::vector<std::string>{"O3", "O3"}));
    EXPECT_TRUE(root->Child(0)->repeating);
    EXPECT_EQ(root->Child(1)->Child(2)->value, "z");

    std::unique_ptr<ZRDOObject> object(group->CreateParsedObject(0, 0));
    ASSERT_NE(object, nullptr);
    ZRDODataNode* top = object->getDataTree()->getRoot();
    EXPECT_EQ(ChildNames(top), (std::vector<std::string>{"O3", "O3"}));
    // The data object keeps the repeating mark as attribute text, where the client tree above has
    // it as a flag.
    EXPECT_EQ(Attr(top->getChild(0), kTreeRepeating), "true");

    // The next message's plain fields are bound over the parts this tree had built: its tree has
    // the new values.
    group = Build("OR2", "PQRst,u");
    ASSERT_NE(group, nullptr) << formatter->GetErrorMessage();
    // A new tree, because filling adds a root and Root returns the first one; the old tree would
    // still show the earlier message.
    MemTree next;
    ASSERT_EQ(group->FillParsedTree(&next, 0, 1), 1);
    ASSERT_EQ(next.Root()->ChildNames(), (std::vector<std::string>{"O3", "O3"}));
    // PQRst,u splits into PQR, st and u. Values are read from both repetitions, since a part left
    // over from the first message would still say ABC, xy or z.
    EXPECT_EQ(next.Root()->Child(0)->Child(0)->value, "PQR");
    EXPECT_EQ(next.Root()->Child(1)->Child(1)->value, "st");
    EXPECT_EQ(next.Root()->Child(1)->Child(2)->value, "u");
}

}  // namespace
}  // namespace output_test
