// Listing printers, value names and definition dumps, against the catalogue's own words.
#include "zrfprint.h"

#include <gtest/gtest.h>
#include <pvx26tools/zrstring.h>
#include <utik21/usermessage.h>
#include <xrengine/namevaluepair.h>
#include <xrformats/zrfmgrplugingroup.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/testenv.h"
#include "zrfmessages.h"
#include "zrfresultlog.h"

namespace {

using zrf::ValueKind;

bool catalogueLoaded() {
    // The static makes the catalogue load once per process, on the first call, and keeps the
    // result for later ones.
    static const bool loaded = QORV::UTIK::UserMessageCatalogue::AddCatalogue("FmtportUserMessages.ctg");
    return loaded;
}

// A word of the tool's catalogue, rendered as the program renders it.
std::string word(int index, const char* parameter = nullptr) {
    // Loading here lets expected texts be built before the code under test has run.
    catalogueLoaded();
    QORV::UTIK::UserMessage m(g_ieMessageSet, 0, 0, 0, static_cast<QORV::UTIK::UserMessageIndex>(index));
    if (parameter != nullptr) m.AddParameter(QORV::UTIK::UserMessageParameterForString(parameter));
    return m.GetText();
}
// Unlike the string form, this one does not load the catalogue, so something must have loaded it
// earlier; in the dump test the first yn() does. A literal 0 as second argument, as in word(3070,
// 0), picks this overload, because int is an exact match and a null pointer needs a conversion.
std::string word(int index, int parameter) {
    QORV::UTIK::UserMessage m(g_ieMessageSet, 0, 0, 0, static_cast<QORV::UTIK::UserMessageIndex>(index));
    m.AddParameter(QORV::UTIK::UserMessageParameterForInt32(parameter));
    return m.GetText();
}

using Printer = void (*)(const char*, int, std::ostream&, int);
using NameOf = void (*)(const int&, ZRString&);

// One row of expectations for a kind of value. The vectors run in parallel: listing[i] and dump[i]
// are the word indices expected for codes[i]. A kind may have several rows where listings and
// dumps are tested on different codes.
struct KindCase {
    ValueKind kind;
    Printer printer;  // null: dumps only
    NameOf nameOf;    // null: listings only
    std::vector<int> codes;
    std::vector<int> listing;  // one per code; empty: no listing
    std::vector<int> dump;     // one per code; empty: no dump
};

// Consecutive numbers: run(405, 12) is 405 to 416.
std::vector<int> run(int first, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(first + i);
    return v;
}
// Joins two lists. The left one is taken by value, so the appending works on a copy.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// One index repeated, for a series of codes that share the same fallback word.
std::vector<int> same(int value, int count) { return std::vector<int>(static_cast<size_t>(count), value); }

// Order matters within a row, as codes and indices are matched by position. For ControlType, codes
// 0 to 8 expect 405 to 413, codes 10, 11 and 12 expect 414 to 416, and 9, 13, 9999, 10000 and -1
// share the fallback 417. The dump column has the same shape from 3222, with 3234 as its fallback.
std::vector<KindCase> kindCases() {
    // Listings and dumps do not divide the codes alike. OutputFieldType 16 has a listing word of
    // its own, 442, but in dumps it shares 3139 with 0. DataType 1001 follows directly on the
    // listing series as 486, while in dumps it jumps to 56209, and codes such as 31 or -1 get
    // 56309.
    return {
        {ValueKind::ControlType, ZRFPrintControlType, ZRFResultLog::ControlTypeName,
         run(0, 9) + std::vector<int>{10, 11, 12, 9, 13, 9999, 10000, -1}, run(405, 12) + same(417, 5),
         run(3222, 12) + same(3234, 5)},
        {ValueKind::InputFieldType, ZRFPrintInputFieldType, ZRFResultLog::InputFieldTypeName,
         run(1, 8) + std::vector<int>{0, 9}, run(418, 8) + same(426, 2), run(3115, 8) + same(3123, 2)},
        {ValueKind::OutputFieldType, ZRFPrintOutputFieldType, nullptr, {15, 13, 14, 16, 0, 17, 1, 12},
         {439, 440, 441, 442, 443, 443, 427, 438}, {}},
        {ValueKind::OutputFieldType, nullptr, ZRFResultLog::OutputFieldTypeName, {1, 15, 16, 0}, {},
         {3124, 3138, 3139, 3139}},
        {ValueKind::OutMstrFieldType, nullptr, ZRFResultLog::OutMstrFieldTypeName,
         run(1, 8) + std::vector<int>{11, 13, 14, 9, 10, 12, 15, 16}, {},
         run(3140, 8) + std::vector<int>{3148, 3149, 3150} + same(3151, 5)},
        {ValueKind::AccessMode, ZRFPrintAccessMode, ZRFResultLog::AccessModeName, run(0, 11),
         run(444, 11), run(3087, 11)},
        {ValueKind::DataType, ZRFPrintDataType, ZRFResultLog::DataTypeName, run(0, 31), run(455, 31),
         run(3152, 31)},
        {ValueKind::DataType, ZRFPrintDataType, nullptr, {1001}, {486}, {}},
        {ValueKind::DataType, nullptr, ZRFResultLog::DataTypeName, {1001, 31, 1000, -1}, {},
         {56209, 56309, 56309, 56309}},
        {ValueKind::Decomposition, nullptr, ZRFResultLog::DecompositionName, {1, 2, 3}, {}, {3101, 3102, 3103}},
        {ValueKind::OperationType, ZRFPrintOperationType, ZRFResultLog::OperationTypeName, run(0, 15),
         run(493, 15), run(3188, 15)},
        {ValueKind::RepeatTermination, ZRFPrintRepeatTermination, ZRFResultLog::RepeatTerminationName,
         run(0, 6), run(508, 6), run(3213, 6)},
        {ValueKind::Termination, ZRFPrintTermination, ZRFResultLog::TerminationName, run(0, 7), run(514, 7),
         run(3206, 7)},
        {ValueKind::TrimType, ZRFPrintTrimType, ZRFResultLog::TrimTypeName, {1, 2, 3, 0}, {521, 522, 523, 524},
         {3111, 3112, 3113, 3114}},
        {ValueKind::Place, nullptr, ZRFResultLog::PlaceName, {1, 2, 0}, {}, {3108, 3109, 3110}},
        {ValueKind::RoundingMode, nullptr, ZRFResultLog::RoundingModeName, {0, 1, 2}, {}, {3219, 3220, 3221}},
        {ValueKind::YesNo, nullptr, ZRFResultLog::YesNoName, {1, 0, 2}, {}, {3185, 3186, 3187}},
    };
}

TEST(FmtportCatalogue, EveryWordHasATextOfItsOwn) {
    ASSERT_TRUE(catalogueLoaded());
    // Asks the catalogue directly, without the rendering in word(). 404 to 525 cover the listing
    // words and 3070 to 3234 the dump words; the data type words outside those series are added
    // singly. The test requires that a text is found and is not empty; it does not compare texts
    // with each other.
    std::vector<int> indices{3061, 56209, 56309};
    for (int i = 3039; i <= 3047; ++i) indices.push_back(i);
    for (int i = 404; i <= 525; ++i) indices.push_back(i);
    for (int i = 3070; i <= 3234; ++i) indices.push_back(i);
    for (int index : indices) {
        std::string text;
        EXPECT_TRUE(QORV::UTIK::UserMessageCatalogue::GetText("Fmtport Message Set",
                                                              static_cast<QORV::UTIK::UserMessageIndex>(index), text))
            << index;
        EXPECT_FALSE(text.empty()) << index;
        // No header text can turn a header line into a record or a second line.
        if (index >= 3039 && index <= 3045) {
            EXPECT_EQ(text.find_first_of("#\r\n"), std::string::npos) << index;
        }
    }
}

TEST(ZRFValueNames, EveryCodeHasItsWord) {
    catalogueLoaded();
    for (const KindCase& k : kindCases()) {
        for (size_t i = 0; i < k.codes.size(); ++i) {
            const int code = k.codes[i];
            if (!k.listing.empty()) {
                // Stops the test before a shorter expectation list could be read past its end.
                ASSERT_EQ(k.listing.size(), k.codes.size());
                EXPECT_EQ(zrf::ListingWordIndex(k.kind, code), k.listing[i]) << code;
                std::ostringstream out;
                k.printer("Key", code, out, 2);
                // Listing texts take the key as their parameter, so the whole line comes from the
                // catalogue. Indent 2 puts two tabs before it.
                EXPECT_EQ(out.str(), "\t\t" + word(k.listing[i], "Key") + "\n") << code;
            }
            if (!k.dump.empty()) {
                ASSERT_EQ(k.dump.size(), k.codes.size());
                EXPECT_EQ(zrf::DumpWordIndex(k.kind, code), k.dump[i]) << code;
                // Whatever the string held before, only the new word is left.
                ZRString name("left over");
                k.nameOf(code, name);
                // Dump words are rendered without a parameter; the dump itself writes the field
                // name around them.
                EXPECT_EQ(name.str(), word(k.dump[i])) << code;
            }
        }
    }
}

TEST(ZRFPrinters, DecompositionBoolAndPlainFields) {
    std::ostringstream out;
    // Decomposition has no printer in kindCases(), so its listing is tested here. The key appears
    // twice: as the line's prefix and as the parameter of the word.
    ZRFPrintDecomposition("Decomposition", 1, out, 1);
    EXPECT_EQ(out.str(), "\tDecomposition: " + word(487, "Decomposition") + "\n");
    out.str("");
    // A listing prints 2 with the same word as the dumps use for 1 (3185). In dumps 2 has a word
    // of its own, 3187.
    ZRFPrintBoolField("Optional", 2, out, 0);
    ZRFPrintBoolField("Optional", 0, out, 0);
    EXPECT_EQ(out.str(), "Optional: " + word(3185) + "\nOptional: " + word(3186) + "\n");
    out.str("");
    ZRFPrintField("Name", "x", out, 1);
    // A negative indent prints like indent 0.
    ZRFPrintIntField("Length", -7, out, -3);
    ZRFPrintLabel("F1", out, 1);
    EXPECT_EQ(out.str(), "\tName: x\nLength: -7\n\t" + word(404, "F1") + "\n");
}

TEST(ZRFPrinters, HeadingsAreNotRepeated) {
    // The last heading is global state, and a leftover "Field" from another test would swallow the
    // first one here.
    g_lastHeading = nullptr;
    std::ostringstream out;
    // Four calls give three headings: the second "Field" follows itself and is dropped, the last
    // one comes after "Literal" and is printed again.
    for (const char* heading : {"Field", "Field", "Literal", "Field"}) ZRFPrintHeading(heading, out, 1);
    // The rule is 16 dashes longer than the heading's name: 5 + 16 = 21 for "Field" and 7 + 16 =
    // 23 for "Literal". Likewise "Input Control" below gets 29 and "Map" 19. A change to the text
    // of word 525 does not alter these numbers.
    const std::string field = "\n\t" + word(525, "Field") + "\n\t" + std::string(21, '-') + "\n";
    const std::string literal = "\n\t" + word(525, "Literal") + "\n\t" + std::string(23, '-') + "\n";
    EXPECT_EQ(out.str(), field + literal + field);
    out.str("");
    ZRFPrintHeading("Input Control", out, 0);
    ZRFPrintHeading("Map", out, 0);
    // Each heading brings its own leading blank line, which is why two newlines stand between the
    // first rule and "Map".
    EXPECT_EQ(out.str(), "\n" + word(525, "Input Control") + "\n" + std::string(29, '-') + "\n\n" +
                             word(525, "Map") + "\n" + std::string(19, '-') + "\n");
}

// With a length, bytes after an embedded zero still count, so the first value shows \x00 and \xff
// as two lowercase hex digits each. With length 0 the text runs to its terminator. Length 3 does
// not cut "41420a" to three characters; all six are shown. Backslashes and quotes inside the value
// pass through as they are, while tab, backspace, newline and carriage return get their letter
// escapes.
TEST(ZRFPrinters, QuotedField) {
    struct Case {
        std::string value;  // the zero after it comes from the string
        int length;
        std::string shown;
    } cases[] = {
        {std::string("A\t\0\xFF", 4), 4, "\"A\\t\\x00\\xff\""},
        {"NONE", 0, "\"NONE\""},
        {"41420a", 3, "\"41420a\""},
        {"a\\b\"c", 5, "\"a\\b\"c\""},
        {std::string("\b\n\r\x7F", 4), 4, "\"\\b\\n\\r\\x7f\""},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        // The printer returns the stream it was given, so calls can be chained.
        EXPECT_EQ(&ZRFPrintQuotedField("Value", c.value.c_str(), c.length, out, 1), &out);
        EXPECT_EQ(out.str(), "\tValue: " + c.shown + "\n");
    }
    // With the field's size given, nothing past it is read.
    const char field[4] = {'a', 'b', 'c', 'd'};
    std::ostringstream out;
    // Length 0 would look for a terminator, and this array has none; the size of 4 is what ends
    // the text.
    ZRFPrintQuotedField("Value", field, 0, out, 0, sizeof field);
    EXPECT_EQ(out.str(), "Value: \"abcd\"\n");
}

TEST(ZRFPrinters, IsNoneAndStreamText) {
    EXPECT_TRUE(ZRFIsNone(nullptr));
    EXPECT_TRUE(ZRFIsNone(""));
    EXPECT_TRUE(ZRFIsNone("NONE"));
    // The match is exact: other letter case or a trailing blank makes it an ordinary value.
    EXPECT_FALSE(ZRFIsNone("None"));
    EXPECT_FALSE(ZRFIsNone("NONE "));
    std::stringstream s;
    s << "abcdef";
    std::string text = "x";
    // Replaces the old "x" instead of appending to it.
    ZRFStreamText(s, text);
    EXPECT_EQ(text, "abcdef");
    char c;
    // These reads return "a" and "b", since the first call left the read position where it was.
    // The second call then yields what lies ahead of that position, "cdef".
    s.get(c);
    s.get(c);
    ZRFStreamText(s, text);
    EXPECT_EQ(text, "cdef");
}

// What one dump wrote to the log file.
std::string dumped(const std::function<void(ZRFResultLog&)>& dump) {
    // Declared first so that it is destroyed last, after the log and the reader have closed the
    // file inside it.
    qorv::testing::TempDir dir;
    const std::string file = dir.file("Fmtport.log");
    std::string text;
    {
        ZRFResultLog log(file.c_str());
        dump(log);
        // The file is read while the log is still open, so without the flush the last lines could
        // still sit in the stream's buffer.
        log.GetStream().flush();
        // Binary mode keeps line ends as written, so the comparison is exact.
        std::ifstream in(file, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    return text;
}

// The form a dump uses for an indicator: the number, then its word in parentheses. 1 gives word
// 3185, 0 gives 3186 and other values 3187, so yn(0) is "0 (" + word(3186) + ")".
std::string yn(int code) { return std::to_string(code) + " (" + word(code == 1 ? 3185 : code == 0 ? 3186 : 3187) + ")"; }

template <class T>
T cleared() {
    // Zeroes the whole structure, so fields a test leaves alone dump as empty strings or code 0
    // and pointers are null. The cast to void* avoids the compiler warning about memset on a class
    // type.
    T t;
    std::memset(static_cast<void*>(&t), 0, sizeof t);
    return t;
}

// Compares the complete text of each dump, so tabs, quotes, field order and blank lines all count.
// Shared pieces are built first; a row then pairs a call with its expected text.
TEST(ZRFDumps, LinesOfEveryForm) {
    struct Row {
        const char* name;
        // The lambdas refer to the structures below by reference, so those must stay alive and
        // unchanged until the loop at the end has run them.
        std::function<void(ZRFResultLog&)> dump;
        std::string expected;
    };
    auto format = cleared<ZRFMgrFormatInfo>();
    std::strcpy(format.formatName, "FO");
    // Neither 0 nor 1, to reach the third word of an indicator.
    format.compoundInd = 2;
    auto flat = cleared<ZRFMgrFlatFormatInfo>();
    flat.decomposition = 1;
    flat.length = 12;
    std::strcpy(flat.delimiter, "D");
    // No blank line at the end: DumpFormatInfo writes exactly this, and the format dumps continue
    // with their own lines. The blank line that closes the flat part is in flatLines.
    const std::string formatLines =
        "\tformatName='FO'\n\tinputInd=" + yn(0) + "\n\tcompoundInd=2 (" + word(3187) + ")\n";
    const std::string flatLines = "\tdecomposition=1 (" + word(3101) + ")\n\tlength=12\n\ttermination=0 (" +
                                  word(3206) + ")\n\tdelimiter='D'\n\n";

    auto literal = cleared<ZRFMgrLiteralInfo>();
    std::strcpy(literal.literalName, "L1");
    // Bytes 1 and 171 print as 0x01ab, two digits each with the leading zero kept. Length 0 prints
    // as 0x0.
    literal.literalValue[0] = 1;
    literal.literalValue[1] = 171;
    literal.literalLength = 2;
    auto emptyLiteral = cleared<ZRFMgrLiteralInfo>();
    // A name that fills its field without a terminator and a length beyond the value field.
    auto overLong = cleared<ZRFMgrLiteralInfo>();
    // The name is cut at the field's 121 characters and the value at its 128 bytes, though the
    // length line still shows the 200 that was set.
    std::memset(overLong.literalName, 'n', sizeof overLong.literalName);
    std::memset(overLong.literalValue, 0xAB, sizeof overLong.literalValue);
    overLong.literalLength = 200;
    std::string hex128 = "0x";
    for (int i = 0; i < 128; ++i) hex128 += "ab";

    auto parse = cleared<ZRFMgrParseControlInfo>();
    std::strcpy(parse.parseName, "P1");
    parse.optionalInd = 1;
    parse.fieldType = 2;
    parse.dataType = 1;
    // "NONE" is printed without quotes, unlike the other strings of this dump; the empty
    // delimiters appear as ''.
    std::strcpy(parse.dataAttr, "NONE");
    parse.tagLength = 2;
    // Two tag bytes with tagLength 2 print in hex: 'T' and 'G' become 0x5447.
    parse.tagValue[0] = 'T';
    parse.tagValue[1] = 'G';
    std::strcpy(parse.validationParamName, "V");
    const std::string parseLines =
        "\tparseName='P1'\n\toptionalInd=" + yn(1) + "\n\tfieldType=2 (" + word(3116) + ")\n\tdataType=1 (" +
        word(3153) + ")\n\tdataAttr=NONE\n\tbaseDataType=0 (" + word(3152) + ")\n\tdataTermination=0 (" +
        word(3206) + ")\n\tdataLength=0\n\ttagType=0 (" + word(3152) + ")\n\ttagTermination=0 (" + word(3206) +
        ")\n\ttagLength=2\n\ttagValue=0x5447\n\ttagDelimiter=''\n\tlengthType=0 (" + word(3152) +
        ")\n\tlengthTermination=0 (" + word(3206) + ")\n\tlengthLength=0\n\tlengthDelimiter=''\n"
        "\tdecimalLocation=0\n\tvalidationParamName='V'\n";
    std::vector<NameValuePair> pairs(3, NameValuePair(120));
    pairs[0].Set("n1", "v1");
    pairs[1].Set("n2", "v2");
    // The null pair ends the list. No count goes with nameValuePairs, so the dump needs this end
    // mark to stop after the second pair.
    pairs[2].MakeNull();
    auto parseWithPairs = parse;
    // The structure points into the vector, which must not be resized or destroyed before the dump
    // runs. The plain parse keeps its null pointer and stands for the case without pairs.
    parseWithPairs.nameValuePairs = pairs.data();

    auto map = cleared<ZRFMgrMapInfo>();
    std::strcpy(map.mapName, "M");
    // Versions of maps, plug-ins and links are dumped in quotes, as '3' here. The number of
    // mappings is not part of the structure; it is the second argument of DumpMap.
    map.mapVersion = 3;
    std::strcpy(map.mapDescription, "d");
    auto plugin = cleared<ZRFMgrPluginInfo>();
    std::strcpy(plugin.pluginName, "PI");
    plugin.pluginVersion = 2;
    std::strcpy(plugin.pluginLibraryName, "lib");
    plugin.pluginAppId = 7;
    // Printed without quotes, unlike the two application ids before it.
    plugin.pluginTypeId = 9;
    auto link = cleared<ZRFMgrMapLink>();
    std::strcpy(link.childMapName, "C");
    link.childMapVersion = 1;
    std::strcpy(link.parentMapName, "P");
    link.parentMapVersion = 4;
    ZRFInventoryItem item;
    std::strcpy(item.name, "F1");
    item.type = 5;

    NArray<CZRFMgrFormatGroupInfo, 50> members(50, true);
    // DumpFormatGroup is given the index of the last member, not a count: 1 covers A at 0 and B at
    // 1, and the closing line shows that same 1. Without a list the closing line is missing too.
    members.Append(new CZRFMgrFormatGroupInfo("A"));
    members.Append(new CZRFMgrFormatGroupInfo("B"));

    const std::vector<Row> rows = {
        {"DumpFlatOutFormat",
         [&](ZRFResultLog& log) {
             ZRctypArray<ZRFMgrOutFieldInfo> entries;
             // Entry headings count from 1 while the array counts from 0, so the first entry
             // stands under word(3075, 1) with subscript 0. Access modes 1 and 5 give words 3088
             // and 3092, that is 3087 plus the code.
             for (int i = 0; i < 2; ++i) {
                 ZRFMgrOutFieldInfo& e = entries.At(i);
                 std::strcpy(e.formatName, "FO");
                 std::strcpy(e.fieldName, i == 0 ? "F1" : "F2");
                 std::strcpy(e.controlName, "C");
                 e.accessMode = i == 0 ? 1 : 5;
                 e.subscript = static_cast<int16_t>(i);
             }
             log.DumpFlatOutFormat(format, flat, 2, entries);
         },
         formatLines + flatLines + word(3074, 2) + "\n" + word(3075, 1) +
             "\n\t\tformatName='FO'\n\t\tfieldName='F1'\n\t\tcontrolName='C'\n\t\taccessMode=1 (" + word(3088) +
             ")\n\t\tsubscript=0\n\t\tinFieldName=''\n" + word(3075, 2) +
             "\n\t\tformatName='FO'\n\t\tfieldName='F2'\n\t\tcontrolName='C'\n\t\taccessMode=5 (" + word(3092) +
             ")\n\t\tsubscript=1\n\t\tinFieldName=''\n\n"},
        {"DumpFlatInFormat, a count beyond the entries",
         [&](ZRFResultLog& log) {
             // One entry with a count of 5: the count line repeats the 5, but the entries stop
             // after the one that exists.
             ZRctypArray<ZRFMgrInFieldInfo> entries;
             std::strcpy(entries.At(0).fieldName, "F1");
             log.DumpFlatInFormat(format, flat, 5, entries);
         },
         formatLines + flatLines + word(3072, 5) + "\n" + word(3073, 1) +
             "\n\t\tformatName=''\n\t\tfieldName='F1'\n\t\tcontrolName=''\n\n"},
        {"DumpCompoundFormat, count 0",
         [&](ZRFResultLog& log) {
             // A count of 0 still gets its count line here, whereas DumpSubstituteCntl below
             // writes nothing but the closing blank line.
             ZRctypArray<ZRFMgrRepeatFormatInfo> entries;
             log.DumpCompoundFormat(format, 0, entries);
         },
         formatLines + word(3070, 0) + "\n\n"},
        {"DumpSubstituteCntl, count 0",
         [&](ZRFResultLog& log) {
             ZRctypArray<ZRFMgrSubstituteCntlInfo> entries;
             log.DumpSubstituteCntl(0, entries);
         },
         "\n"},
        {"DumpParseControl, no pairs", [&](ZRFResultLog& log) { log.DumpParseControl(parse); }, parseLines + "\n"},
        {"DumpParseControl, two pairs", [&](ZRFResultLog& log) { log.DumpParseControl(parseWithPairs); },
         parseLines + word(3076) + "1\n\t\tname='n1'\n\t\tvalue='v1'\n\n" + word(3076) +
             "2\n\t\tname='n2'\n\t\tvalue='v2'\n\n\n"},
        {"DumpLiteral", [&](ZRFResultLog& log) { log.DumpLiteral(literal); },
         "\tliteralName='L1'\n\tliteralValue=0x01ab\n\tliteralLength=2\n\n"},
        {"DumpLiteral, length 0", [&](ZRFResultLog& log) { log.DumpLiteral(emptyLiteral); },
         "\tliteralName=''\n\tliteralValue=0x0\n\tliteralLength=0\n\n"},
        {"DumpLiteral, fields without bounds", [&](ZRFResultLog& log) { log.DumpLiteral(overLong); },
         "\tliteralName='" + std::string(121, 'n') + "'\n\tliteralValue=" + hex128 + "\n\tliteralLength=200\n\n"},
        {"DumpMap", [&](ZRFResultLog& log) { log.DumpMap(map, 4); },
         "\tmapName='M'\n\tmapVersion='3'\n\tmapDescription='d'\n\t# of mappings=4\n\n"},
        {"DumpPlugin", [&](ZRFResultLog& log) { log.DumpPlugin(plugin); },
         "\tpluginName='PI'\n\tpluginVersion='2'\n\tpluginDescription=''\n\tpluginLibraryName='lib'\n"
         "\tpluginFactoryName=''\n\tpluginAppId='7'\n\tpluginSubAppId='0'\n\tpluginTypeId=9\n\n"},
        {"DumpMapLink", [&](ZRFResultLog& log) { log.DumpMapLink(link); },
         "\tchildMapName='C'\n\tchildMapVersion='1'\n\tparentMapName='P'\n\tparentMapVersion='4'\n\n"},
        {"DumpFormatGroup, no list", [&](ZRFResultLog& log) { log.DumpFormatGroup("G", nullptr, -1); },
         "\tgroupName = 'G'\n\n"},
        {"DumpFormatGroup, two members", [&](ZRFResultLog& log) { log.DumpFormatGroup("G", &members, 1); },
         "\tgroupName = 'G'\n\t\tformatName[0] = 'A'\n\t\tformatName[1] = 'B'\n" + word(3086, 1) + "\n\n"},
        {"DumpPermission", [&](ZRFResultLog& log) { log.DumpPermission(item); },
         "\tComponentName = 'F1'\n\tComponentType = 5\n\tComponentVersion = 0\n"},
        {"DumpFormatInfo", [&](ZRFResultLog& log) { log.DumpFormatInfo(log.GetStream(), format); }, formatLines},
        {"DumpTrimCntl",
         [&](ZRFResultLog& log) {
             auto trim = cleared<ZRFMgrTrimCntlInfo>();
             std::strcpy(trim.cntlName, "T");
             // A blank would be invisible as text; the dump shows it in hex as 0x20.
             trim.trimChar[0] = ' ';
             trim.trimCharLen = 1;
             trim.trim = 3;
             log.DumpTrimCntl(trim);
         },
         "\tcntlName='T'\n\ttrimCharLitrlName=''\n\ttrimChar=0x20\n\ttrimCharLen=1\n\ttrim=3 (" + word(3113) +
             ")\n\n"},
        {"DumpOutputControl",
         [&](ZRFResultLog& log) {
             auto oc = cleared<ZRFMgrOutputControlInfo>();
             std::strcpy(oc.controlName, "OC");
             // In a dump, 16 has no word of its own and falls back to 3139.
             oc.fieldType = 16;
             // One expression and no lookups, so the output has a filled section and an empty one.
             // The empty section still prints its count line. Rounding mode 1 gives word 3220, as
             // the series starts with 3219 for 0.
             ZRctypArray<ZRFMgrMathExpressionInfo> math;
             std::strcpy(math.At(0).expression, "a+b");
             math.At(0).rounding_mode = 1;
             ZRctypArray<ZRFMgrLookupEntryInfo> lookups;
             log.DumpOutputControl(oc, 1, math, 0, lookups);
         },
         "\tcontrolName='OC'\n\toptionalInd=" + yn(0) + "\n\ttagBeforeLengthInd=" + yn(0) + "\n\tfieldType=16 (" +
             word(3139) + ")\n\tdataType=0 (" + word(3152) + ")\n\tdataLength=0\n\ttagType=0 (" + word(3152) +
             ")\n\ttagValue=''\n\tlengthType=0 (" + word(3152) + ")\n\tdefaultValue=0x0\n\tdefaultLength=0\n"
             "\toperationType=0 (" + word(3188) + ")\n\texitRoutine=''\n\tnullAction=''\n\tprefix=''\n"
             "\tsuffix=''\n\tpad=''\n\tsubstring_start=0\n\tsubstring_length=0\n\n" + word(3077, 1) + "\n" +
             word(3078, 1) + "\n\t\toutputControlName=''\n\t\tdecimal_precision=0\n\t\trounding_mode=1 (" +
             word(3220) + ")\n\t\texpression='a+b'\n\n" + word(3079, 0) + "\n\n"},
        {"DumpCollectionCntl",
         [&](ZRFResultLog& log) {
             ZRctypArray<ZRFMgrCntlInfo> members;
             std::strcpy(members.At(0).cntlName, "S1");
             // Control type 1 gives word 3223, the second of the series that starts at 3222 for
             // code 0.
             members.At(0).cntlType = static_cast<ZRCntlType>(1);
             log.DumpCollectionCntl("COL", 1, members);
         },
         "\tcntlName='COL'\n\n" + word(3081, 1) + "\n" + word(3082, 1) + "\n\t\tcntlName='S1'\n\t\tcntlType=1 (" +
             word(3223) + ")\n\n"},
    };
    // Each dump gets a log file of its own, and EXPECT lets the remaining rows run after a
    // mismatch; the row's name tells which one failed.
    for (const Row& row : rows) EXPECT_EQ(dumped(row.dump), row.expected) << row.name;
}

}  // namespace
