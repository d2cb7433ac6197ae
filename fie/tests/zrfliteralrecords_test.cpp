// The records of literals, user-defined types and the simple output operations: as written, as read
// back from every record version, their bounds, comparisons and listings.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fiekit.h"
#include "records/zrfinlineliteral.h"
#include "records/zrfmgrdefault.h"
#include "records/zrfmgrexit.h"
#include "records/zrfmgrfix.h"
#include "records/zrfmgrlength.h"
#include "records/zrfmgrliteral.h"
#include "records/zrfmgrsubstring.h"
#include "records/zrfmgrtrim.h"
#include "records/zrfmgruserdeftype.h"
#include "zrfexportfile.h"
#include "zrfprint.h"

namespace {

template <class Info>
void setName(Info& info, char (Info::*field)[121], const char* name) {
    std::strncpy(info.*field, name, 120);
}

// Writes each character as three decimal digits, the form names have in old records: "N3" becomes
// "078051".
std::string triplets(const std::string& text) {
    std::string out;
    char digits[4];
    // The unsigned type keeps bytes from 0x80 up positive. As a signed char, 0xC4 would print as a
    // negative number and break the fixed width of three digits.
    for (unsigned char c : text) {
        std::snprintf(digits, sizeof digits, "%03u", c);
        out += digits;
    }
    return out;
}

// The components of the fixture: literals, a user-defined type and one control of each kind.
struct Lit {
    // The empty braces clear each structure. The comparisons byte for byte depend on it, since
    // strcpy and memcpy fill only the front of a field.
    ZRFMgrLiteralInfo l1{}, l0{}, pad{}, bin{};
    ZRFMgrUserDefTypeInfo u1{};
    ZRFMgrUserExitCntlInfo x1{};
    ZRFMgrDefaultCntlInfo d1{}, d0{};
    ZRFMgrPrePostFixCntlInfo p1{};
    ZRFMgrLengthCntlInfo n1{};
    ZRFMgrSubStringCntlInfo s1{};
    ZRFMgrTrimCntlInfo t1{};

    Lit() {
        literal(l1, "L1", "abc", 1);
        literal(l0, "L0", "", 0);
        literal(pad, "PAD", " ", 1);
        std::strcpy(bin.literalName, "BIN");
        // The bytes 0x80 to 0xFF fill the value field completely with characters that have to be
        // escaped in a record. The data type is left at 0.
        for (int i = 0; i < 128; ++i) bin.literalValue[i] = static_cast<unsigned char>(0x80 + i);
        bin.literalLength = 128;
        std::strcpy(u1.userDefTypeName, "U1");
        std::strcpy(u1.nativeTypeName, "Ascii_String");
        std::strcpy(u1.validationRoutineName, "chk");
        std::strcpy(x1.cntlName, "X1");
        std::strcpy(x1.exitRoutine, "myExit");
        std::strcpy(d1.cntlName, "D1");
        std::strcpy(d1.litrlName, "L1");
        std::memcpy(d1.value, "abc", 3);
        d1.valueLen = 3;
        // D0 is the control without a literal: its name is NONE, and value and length stay zero
        // from the clearing.
        std::strcpy(d0.cntlName, "D0");
        std::strcpy(d0.litrlName, "NONE");
        std::strcpy(p1.cntlName, "P1");
        std::strcpy(p1.litrlName, "L1");
        std::memcpy(p1.value, "abc", 3);
        p1.valueLen = 3;
        p1.place = 1;
        p1.nullActionInd = 1;
        std::strcpy(n1.cntlName, "N1");
        n1.dataLen = 10;
        n1.dataLenUnits = 1;
        std::strcpy(n1.padLitrlName, "PAD");
        n1.padValue[0] = ' ';
        n1.padValueLen = 1;
        std::strcpy(s1.cntlName, "S1");
        s1.start = 2;
        s1.len = 5;
        s1.subStringUnits = 1;
        std::strcpy(s1.padLitrlName, "PAD");
        s1.padValue[0] = ' ';
        s1.padValueLen = 1;
        std::strcpy(t1.cntlName, "T1");
        std::strcpy(t1.trimCharLitrlName, "PAD");
        t1.trimChar[0] = ' ';
        t1.trimCharLen = 1;
        t1.trim = 3;
    }
    // Takes the length from the text's terminator, so a value with a zero byte inside cannot be
    // made this way. An empty text gives length 0.
    static void literal(ZRFMgrLiteralInfo& l, const char* name, const char* value, int dataType) {
        std::strcpy(l.literalName, name);
        std::memcpy(l.literalValue, value, std::strlen(value));
        l.literalLength = static_cast<uint16_t>(std::strlen(value));
        l.dataType = static_cast<uint16_t>(dataType);
    }
};

template <class Record, class Info>
std::string written(const Info& info) {
    std::ostringstream out;
    // Write produces only what follows the header, so the header is put together here from the
    // record type's own constants. A changed kVersion therefore shows up in the expected strings
    // below.
    out << "F!" << Record::kVersion << "!" << Record::kType << "!";
    EXPECT_EQ(1, Record::Write(info, out));
    return out.str();
}

// A record line split at its header: the version, the name and the cursor behind them.
struct Header {
    std::string line;
    int version = 0;
    int32_t type = 0;
    char name[kZRFNameMax + 1] = {};
    // Points into this object's own line. The Header must live until parsing is done, and a copy
    // of it would still point into the original's text.
    char* cursor = nullptr;

    explicit Header(const std::string& text) : line(text) {
        cursor = line.data();
        EXPECT_EQ(0, ZRFDecodeRecordPrefix(&cursor, version)) << text;
        int32_t number = 0;
        bool resultLine = false;
        EXPECT_EQ(0, ZRFDecodeRecordHeader(&cursor, version, type, name, number, &resultLine)) << text;
    }
};

template <class Record, class Info>
int parse(const std::string& text, Info& info) {
    // The Header stays a local variable here so that the text behind the cursor exists while Parse
    // moves through it.
    Header h(text);
    return Record::Parse(h.name, &h.cursor, h.version, info);
}

// Literals need their own helper because their Parse takes one more argument: whether a record too
// old to have a data type field gets type 1 or 0.
int parseLiteral(const std::string& text, ZRFMgrLiteralInfo& info, bool dataTypeDefault = false) {
    Header h(text);
    return ZRFLiteralRecord::Parse(h.name, &h.cursor, h.version, dataTypeDefault, info);
}

TEST(LiteralRecords, AsWritten) {
    const Lit a;
    EXPECT_EQ("F!5.2.1!7!L1,abc,3!1!", written<ZRFLiteralRecord>(a.l1));
    EXPECT_EQ("F!5.2.1!7!L0,\\x00,0!0!", written<ZRFLiteralRecord>(a.l0));
    // Builds the expected text independently of the code under test. Each byte becomes four
    // characters with upper-case hex digits, 512 in all, while the length field still says 128
    // because it counts bytes.
    std::string bin = "F!5.2.1!7!BIN,";
    char escaped[8];
    for (int i = 0x80; i <= 0xFF; ++i) {
        std::snprintf(escaped, sizeof escaped, "\\x%02X", i);
        bin += escaped;
    }
    bin += ",128!0!";
    EXPECT_EQ(bin, written<ZRFLiteralRecord>(a.bin));
    EXPECT_EQ("F!4.0!6!U1,Ascii_String,chk!", written<ZRFUserDefTypeRecord>(a.u1));
    EXPECT_EQ("F!4.0!10!X1,myExit!", written<ZRFExitRecord>(a.x1));
    EXPECT_EQ("F!4.0!9!D1,L1,abc,3!", written<ZRFDefaultRecord>(a.d1));
    EXPECT_EQ("F!4.0!9!D0,NONE,\\x00,0!", written<ZRFDefaultRecord>(a.d0));
    EXPECT_EQ("F!4.0!11!P1,L1,abc,3,1,1!", written<ZRFFixRecord>(a.p1));
    EXPECT_EQ("F!5.2!12!N1,10,1,PAD, ,1!", written<ZRFLengthRecord>(a.n1));
    EXPECT_EQ("F!5.2!15!S1,2,5,1,PAD, ,1!", written<ZRFSubstringRecord>(a.s1));
    EXPECT_EQ("F!4.0!16!T1,PAD, ,1,3!", written<ZRFTrimRecord>(a.t1));

    // A value of length 0 is the byte 0x00 whatever the field holds.
    ZRFMgrDefaultCntlInfo stale = a.d0;
    stale.value[0] = 'z';
    EXPECT_EQ("F!4.0!9!D0,NONE,\\x00,0!", written<ZRFDefaultRecord>(stale));

    // The long record is cut at 80 with backslashes and joins back to itself.
    std::stringstream record(bin);
    std::ostringstream file;
    // The record is 533 characters long: 14 up to the value, 512 for the value and 7 behind it. At
    // a width of 80 it needs at least seven lines.
    ASSERT_EQ(1, ZRFWriteRecordAtWidth(record, file, 80));
    std::string joined;
    std::istringstream lines(file.str());
    for (std::string line; std::getline(lines, line);) {
        // The limit of 80 includes the backslash that marks the continuation.
        EXPECT_LE(line.size(), 80u);
        // Only one backslash is removed, the one added at the cut, so that the text before it is
        // left whole.
        if (!line.empty() && line.back() == '\\') line.pop_back();
        joined += line;
    }
    EXPECT_EQ(bin, joined);
}

template <class Info>
bool sameBytes(const Info& a, const Info& b) {
    // Compares the entire structure, including the bytes behind a name's terminator. Two records
    // with equal names and values still differ here if one holds leftovers, so Parse has to clear
    // what it does not fill.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// What a record reads back to equals what was written, byte for byte, BIN's 128 bytes included.
TEST(LiteralRecords, ReadBackAsWritten) {
    Lit a;
    for (ZRFMgrLiteralInfo* l : {&a.l1, &a.l0, &a.pad, &a.bin}) {
        // Parse sets the guard in its result, while the fixture leaves it at zero, so it is added
        // to the expected side before comparing.
        l->guard = ZR_RECORD_GUARD;
        // Declared without an initializer, so that the comparison does not lean on the test having
        // cleared the target for the parser.
        ZRFMgrLiteralInfo back;
        ASSERT_EQ(0, parseLiteral(written<ZRFLiteralRecord>(*l), back)) << l->literalName;
        EXPECT_TRUE(sameBytes(*l, back)) << l->literalName;
    }
    a.u1.guard = a.x1.guard = a.d1.guard = a.d0.guard = a.p1.guard = a.n1.guard = a.s1.guard = a.t1.guard =
        ZR_RECORD_GUARD;
    ZRFMgrUserDefTypeInfo u;
    ASSERT_EQ(0, parse<ZRFUserDefTypeRecord>(written<ZRFUserDefTypeRecord>(a.u1), u));
    EXPECT_TRUE(sameBytes(a.u1, u));
    ZRFMgrUserExitCntlInfo x;
    ASSERT_EQ(0, parse<ZRFExitRecord>(written<ZRFExitRecord>(a.x1), x));
    EXPECT_TRUE(sameBytes(a.x1, x));
    // The pair covers a control with a value and one whose length is 0, where the written \x00
    // must come back as an empty value.
    for (ZRFMgrDefaultCntlInfo* d : {&a.d1, &a.d0}) {
        ZRFMgrDefaultCntlInfo back;
        ASSERT_EQ(0, parse<ZRFDefaultRecord>(written<ZRFDefaultRecord>(*d), back));
        EXPECT_TRUE(sameBytes(*d, back)) << d->cntlName;
    }
    ZRFMgrPrePostFixCntlInfo p;
    ASSERT_EQ(0, parse<ZRFFixRecord>(written<ZRFFixRecord>(a.p1), p));
    EXPECT_TRUE(sameBytes(a.p1, p));
    ZRFMgrLengthCntlInfo n;
    ASSERT_EQ(0, parse<ZRFLengthRecord>(written<ZRFLengthRecord>(a.n1), n));
    EXPECT_TRUE(sameBytes(a.n1, n));
    ZRFMgrSubStringCntlInfo s;
    ASSERT_EQ(0, parse<ZRFSubstringRecord>(written<ZRFSubstringRecord>(a.s1), s));
    EXPECT_TRUE(sameBytes(a.s1, s));
    ZRFMgrTrimCntlInfo t;
    ASSERT_EQ(0, parse<ZRFTrimRecord>(written<ZRFTrimRecord>(a.t1), t));
    EXPECT_TRUE(sameBytes(a.t1, t));

    // Names and values holding the separators travel in the encoding.
    ZRFMgrUserDefTypeInfo odd{};
    // The comma separates fields, the exclamation mark ends a section and the backslash starts an
    // escape. Written without encoding, each of these names would be split or misread.
    std::strcpy(odd.userDefTypeName, "U,2");
    std::strcpy(odd.nativeTypeName, "a!b,c");
    std::strcpy(odd.validationRoutineName, "x\\y");
    odd.guard = ZR_RECORD_GUARD;
    // The target still holds U1 from above, so equality also shows that parsing removes the
    // earlier, longer contents.
    ASSERT_EQ(0, parse<ZRFUserDefTypeRecord>(written<ZRFUserDefTypeRecord>(odd), u));
    EXPECT_TRUE(sameBytes(odd, u));
}

TEST(LiteralRecords, VersionRules) {
    ZRFMgrLiteralInfo l;
    // A record of 5.0.1 ends after the length and has no data type, so the flag decides: true
    // gives 1 here, false gives 0 in the next call.
    ASSERT_EQ(0, parseLiteral("F!5.0.1!7!L5,abc,3!", l, true));
    EXPECT_EQ(1, int(l.dataType));
    EXPECT_EQ(0, std::memcmp("abc", l.literalValue, 3));
    ASSERT_EQ(0, parseLiteral("F!5.0.1!7!L5,abc,3!", l, false));
    EXPECT_EQ(0, int(l.dataType));
    // The value has six hex digits for a length of 3, two for each byte, and is read as 61 62 63,
    // which is "abc". The record above, with three characters for a length of 3, was taken as
    // text.
    ASSERT_EQ(0, parseLiteral("F!5.0.1!7!LH,616263,3!", l));
    EXPECT_EQ(3, int(l.literalLength));
    // The fourth byte compared is the zero behind the value.
    EXPECT_EQ(0, std::memcmp("abc", l.literalValue, 4));
    // Two characters for a length of 2, and G is no hex digit, so the value stays the text "0G".
    ASSERT_EQ(0, parseLiteral("F!5.0.1!7!LT,0G,2!", l));
    EXPECT_EQ(0, std::memcmp("0G", l.literalValue, 3));
    // The same fields that were accepted for 5.0.1 are refused for 5.2.1, where the data type is
    // required and has no default.
    EXPECT_EQ(-4004, parseLiteral("F!5.2.1!7!LX,abc,3!", l));

    ZRFMgrLengthCntlInfo n;
    // There is no unit field in this version: the pad name follows the 10 directly, and the unit
    // becomes 1.
    ASSERT_EQ(0, parse<ZRFLengthRecord>("F!5.0.1!12!N5,10,PAD, ,1!", n));
    EXPECT_EQ(10, int(n.dataLen));
    EXPECT_EQ(1, int(n.dataLenUnits));
    EXPECT_STREQ("PAD", n.padLitrlName);
    // This version has neither length nor unit, and both become 0 instead of the unit 1 used for
    // 5.0.1. The names are in digits, but the pad value is a plain blank.
    ASSERT_EQ(0, parse<ZRFLengthRecord>("F!3.2!12!" + triplets("N3") + "," + triplets("PAD") + ", ,1!", n));
    EXPECT_STREQ("N3", n.cntlName);
    EXPECT_EQ(0, int(n.dataLen));
    EXPECT_EQ(0, int(n.dataLenUnits));
    EXPECT_STREQ("PAD", n.padLitrlName);

    ZRFMgrSubStringCntlInfo s;
    ASSERT_EQ(0, parse<ZRFSubstringRecord>("F!5.0.1!15!S5,2,5,PAD, ,1!", s));
    EXPECT_EQ(1, int(s.subStringUnits));
    EXPECT_EQ(2, int(s.start));
    EXPECT_EQ(5, int(s.len));
    // Only the two names are in triplets. Start, length and pad value are written plainly, so
    // decoding the whole record at once would spoil them.
    ASSERT_EQ(
        0, parse<ZRFSubstringRecord>("F!3.1!15!" + triplets("S3") + ",2,5," + triplets("PAD") + ", ,1!", s));
    EXPECT_STREQ("PAD", s.padLitrlName);

    ZRFMgrDefaultCntlInfo d;
    // The version decides how digits are read: 4.0.1 turns 078079078069 into NONE, while 4.0 below
    // keeps the same text as a name of twelve characters.
    ASSERT_EQ(0, parse<ZRFDefaultRecord>("F!4.0.1!9!D9,078079078069,\\x00,0!", d));
    EXPECT_STREQ("NONE", d.litrlName);
    ASSERT_EQ(0, parse<ZRFDefaultRecord>("F!4.0!9!D9,078079078069,\\x00,0!", d));
    EXPECT_STREQ("078079078069", d.litrlName);

    ZRFMgrUserExitCntlInfo x;
    // The exit routine follows the same rule: 109121 becomes "my" for 5.2 and stays as it is for
    // 4.0. A routine name made of digits is thus legal in a 4.0 record.
    ASSERT_EQ(0, parse<ZRFExitRecord>("F!5.2!10!X9,109121!", x));
    EXPECT_STREQ("my", x.exitRoutine);
    ASSERT_EQ(0, parse<ZRFExitRecord>("F!4.0!10!X9,109121!", x));
    EXPECT_STREQ("109121", x.exitRoutine);

    ZRFMgrTrimCntlInfo t;
    // The control's own name, T9, is plain in the header while the literal's name behind it is in
    // triplets, so the two need separate treatment.
    ASSERT_EQ(0, parse<ZRFTrimRecord>("F!4.0.1!16!T9," + triplets("PAD") + ", ,1,2!", t));
    EXPECT_STREQ("PAD", t.trimCharLitrlName);
    EXPECT_EQ(2, int(t.trim));

    ZRFMgrUserDefTypeInfo u;
    // After the triplets are decoded, the old type name is shortened from "Ascii Numeric" to
    // "Numeric". The routine 032 is one blank, which stands for no routine and becomes empty.
    ASSERT_EQ(0, parse<ZRFUserDefTypeRecord>(
                     "F!3.1!6!" + triplets("U3") + "," + triplets("Ascii Numeric") + ",032!", u));
    EXPECT_STREQ("U3", u.userDefTypeName);
    EXPECT_STREQ("Numeric", u.nativeTypeName);
    EXPECT_STREQ("", u.validationRoutineName);
    // The blank means no routine in a plain record as well. Leaving the field out altogether, as
    // in the last case, is an error.
    ASSERT_EQ(0, parse<ZRFUserDefTypeRecord>("F!4.0!6!U4,Ascii_String, !", u));
    EXPECT_STREQ("", u.validationRoutineName);
    EXPECT_EQ(-4004, parse<ZRFUserDefTypeRecord>("F!4.0!6!U4,Ascii_String!", u));
}

// Default, substring and trim empty a blank of length 0; pre/post-fix and length keep it.
TEST(LiteralRecords, BlankRule) {
    ZRFMgrDefaultCntlInfo d;
    ASSERT_EQ(0, parse<ZRFDefaultRecord>("F!4.0!9!D,NONE, ,0!", d));
    EXPECT_EQ(0, int(d.value[0]));
    ZRFMgrSubStringCntlInfo s;
    ASSERT_EQ(0, parse<ZRFSubstringRecord>("F!5.2!15!S,2,5,1,NONE, ,0!", s));
    EXPECT_EQ(0, int(s.padValue[0]));
    ZRFMgrTrimCntlInfo t;
    ASSERT_EQ(0, parse<ZRFTrimRecord>("F!4.0!16!T,NONE, ,0,1!", t));
    EXPECT_EQ(0, int(t.trimChar[0]));
    ZRFMgrPrePostFixCntlInfo p;
    ASSERT_EQ(0, parse<ZRFFixRecord>("F!4.0!11!P,NONE, ,0,1,0!", p));
    // The byte stays a blank although the length is 0, so the stored bytes differ from a record
    // that wrote \x00.
    EXPECT_EQ(' ', int(p.value[0]));
    ZRFMgrLengthCntlInfo n;
    ASSERT_EQ(0, parse<ZRFLengthRecord>("F!5.2!12!N,10,1,NONE, ,0!", n));
    EXPECT_EQ(' ', int(n.padValue[0]));
    // Only exactly one blank counts.
    ASSERT_EQ(0, parse<ZRFDefaultRecord>("F!4.0!9!D,NONE,  ,0!", d));
    // Two blanks with length 0 are not the special case, and the first byte remains.
    EXPECT_EQ(' ', int(d.value[0]));
}

// Values, lengths and names wider than their fields are refused, never cut.
TEST(LiteralRecords, BoundsAreRefused) {
    std::string value129;
    // 129 escapes are 516 characters of text but decode to 129 bytes, one more than the value
    // field holds. The bound therefore has to be applied to the decoded bytes.
    for (int i = 0; i < 129; ++i) value129 += "\\x80";
    const std::string name121(121, 'n');
    ZRFMgrLiteralInfo l;
    // The length field claims an acceptable 128, so only counting the value itself reveals that it
    // is too long.
    EXPECT_EQ(-4004, parseLiteral("F!5.2.1!7!L," + value129 + ",128!0!", l));
    EXPECT_EQ(-4004, parseLiteral("F!5.2.1!7!L," + std::string(129, 'a') + ",128!0!", l));
    EXPECT_EQ(-4004, parseLiteral("F!5.2.1!7!L,abc,129!0!", l));
    // "abc" has three bytes, and a length of 4 would make a reader take a byte that the record
    // never gave. A length of -1 is refused in the next line, before it could turn into a large
    // unsigned number.
    EXPECT_EQ(-4004, parseLiteral("F!5.2.1!7!L,abc,4!0!", l));
    EXPECT_EQ(-4004, parseLiteral("F!5.2.1!7!L,abc,-1!0!", l));
    // 258 hex digits are 129 bytes, so the old hex form is held to the same limit.
    EXPECT_EQ(-4004, parseLiteral("F!5.0.1!7!L," + std::string(258, '6') + ",129!", l));
    // The largest value that fits, to show that the limit is not one too low.
    ASSERT_EQ(0, parseLiteral("F!5.2.1!7!L," + std::string(128, 'a') + ",128!0!", l));
    EXPECT_EQ(128, int(l.literalLength));

    ZRFMgrDefaultCntlInfo d;
    EXPECT_EQ(-4004, parse<ZRFDefaultRecord>("F!4.0!9!D," + name121 + ",abc,3!", d));
    EXPECT_EQ(-4004, parse<ZRFDefaultRecord>("F!4.0!9!D,L,abc,4!", d));
    // The length 3 is fine here too, and the record still fails because of the 129 bytes in front
    // of it.
    EXPECT_EQ(-4004, parse<ZRFDefaultRecord>("F!4.0!9!D,L," + value129 + ",3!", d));
    // 120 characters are the most a name may have, which leaves one byte of the field of 121 for
    // the terminator.
    ASSERT_EQ(0, parse<ZRFDefaultRecord>("F!4.0!9!D," + std::string(120, 'n') + ",abc,3!", d));
    ZRFMgrUserExitCntlInfo x;
    EXPECT_EQ(-4004, parse<ZRFExitRecord>("F!4.0!10!X," + name121 + "!", x));
    ZRFMgrTrimCntlInfo t;
    // In an old record the limit applies to the decoded name: 121 characters take 363 digits and
    // are refused, while 120 characters in 360 digits pass below.
    EXPECT_EQ(-4004,
              parse<ZRFTrimRecord>("F!3.1!16!" + triplets("T") + "," + triplets(name121) + ", ,1,3!", t));
    ASSERT_EQ(0, parse<ZRFTrimRecord>(
                     "F!3.1!16!" + triplets("T") + "," + triplets(std::string(120, 'n')) + ", ,1,3!", t));
    // 07x is no group of three digits, and the record is refused instead of being read as plain
    // text.
    EXPECT_EQ(-4004, parse<ZRFTrimRecord>("F!3.1!16!" + triplets("T") + ",07x, ,1,3!", t));
    ZRFMgrUserDefTypeInfo u;
    EXPECT_EQ(-4004, parse<ZRFUserDefTypeRecord>("F!4.0!6!U," + name121 + ",r!", u));
    ZRFMgrLengthCntlInfo n;
    // One blank is given but a length of 2 is claimed, which fails like the literal with length 4.
    // The next record ends before the pad value and its length.
    EXPECT_EQ(-4004, parse<ZRFLengthRecord>("F!5.2!12!N,10,1,PAD, ,2!", n));
    EXPECT_EQ(-4004, parse<ZRFLengthRecord>("F!5.2!12!N,10,1,PAD!", n));
    ZRFMgrSubStringCntlInfo s;
    // Without the unit these are the fields of a 5.0.1 record, where they are valid. Under 5.2 the
    // unit is required.
    EXPECT_EQ(-4004, parse<ZRFSubstringRecord>("F!5.2!15!S,2,5,PAD, ,1!", s));
    ZRFMgrPrePostFixCntlInfo p;
    EXPECT_EQ(-4004, parse<ZRFFixRecord>("F!4.0!11!P,L1,abc,3,1!", p));
}

// Each reported difference ends its line, so the number of line ends is the number of differences
// in the text.
int lines(const std::string& text) {
    int count = 0;
    for (char c : text) count += c == '\n';
    return count;
}

TEST(LiteralRecords, ComparisonsNameWhatDiffers) {
    fiekit::IeInDir run;
    ZRFResultLog& log = run.log();
    const Lit a;
    Lit b;
    // The result is the number of differing fields, 0 for equal structures. It is not a success
    // flag like that of the handlers' Import.
    EXPECT_EQ(0, ZRFLiteralRecord::Compare(log, a.l1, b.l1));
    b.l1.literalValue[2] = 'd';
    EXPECT_EQ(1, ZRFLiteralRecord::Compare(log, a.l1, b.l1));
    EXPECT_NE(std::string::npos, log.GetDifferences().find("literalValue"));
    EXPECT_EQ(1, lines(log.GetDifferences()));
    // The lengths are now 3 and 2, and only the length is reported, although the third byte still
    // differs from the change above.
    b.l1.literalLength = 2;
    EXPECT_EQ(1, ZRFLiteralRecord::Compare(log, a.l1, b.l1));
    EXPECT_NE(std::string::npos, log.GetDifferences().find("literalLength"));
    EXPECT_EQ(std::string::npos, log.GetDifferences().find("literalValue"));

    // A stored value of length 0 is never compared on its bytes.
    b.d0.value[0] = 'q';
    EXPECT_EQ(0, ZRFDefaultRecord::Compare(log, a.d0, b.d0));
    // The text of the literal comparison is gone: every comparison starts with an empty list, so
    // callers must read the differences before the next one.
    EXPECT_EQ("", log.GetDifferences());
    b.s1.subStringUnits = 2;
    EXPECT_EQ(1, ZRFSubstringRecord::Compare(log, a.s1, b.s1));
    EXPECT_NE(std::string::npos, log.GetDifferences().find("substringUnit"));
    EXPECT_EQ(1, lines(log.GetDifferences()));
    b.n1.dataLenUnits = 2;
    EXPECT_EQ(1, ZRFLengthRecord::Compare(log, a.n1, b.n1));
    // The field's line starts with a tab and stands at the very beginning of the text.
    EXPECT_EQ(0u, log.GetDifferences().find("\tdataLenUnit"));
    EXPECT_EQ(1, lines(log.GetDifferences()));
    // Two fields are changed so that the result must be 2, which a plain yes or no could not give.
    b.t1.trim = 1;
    b.t1.trimChar[0] = 'x';
    EXPECT_EQ(2, ZRFTrimRecord::Compare(log, a.t1, b.t1));
    b.p1.place = 2;
    EXPECT_EQ(1, ZRFFixRecord::Compare(log, a.p1, b.p1));
    std::strcpy(b.x1.exitRoutine, "other");
    EXPECT_EQ(1, ZRFExitRecord::Compare(log, a.x1, b.x1));
    std::strcpy(b.u1.nativeTypeName, "Ascii_Numeric");
    std::strcpy(b.u1.validationRoutineName, "");
    EXPECT_EQ(2, ZRFUserDefTypeRecord::Compare(log, a.u1, b.u1));
}

// The frame prints the heading and the name; the record its fields.
template <class Record, class Info>
void listed(const char* heading, const char* name, const Info& info, std::ostream& out) {
    // The order matters: heading, name, then fields, as in the expected texts below. Record::List
    // writes neither of the first two.
    ZRFPrintHeading(heading, out, 0);
    ZRFPrintLabel(name, out, 0);
    Record::List(info, out);
}

TEST(LiteralRecords, Listings) {
    const Lit a;
    // The last heading is remembered in a global, and a repeated heading is not printed again. The
    // reset keeps an earlier test's heading from suppressing the first one here.
    g_lastHeading = nullptr;
    // For "Literal" the underline has 7 + 16 = 23 dashes. The count follows the text of message
    // 525, so a change to that message has to be matched here.
    const auto heading = [](const char* h) {
        // The underline is as long as the heading's word with its parameter in it.
        return "\n" + fiekit::Text(525, h) + "\n" + std::string(std::strlen(h) + 16, '-') + "\n";
    };
    const auto label = [](const char* name) { return fiekit::Text(404, name) + "\n"; };
    std::ostringstream out;
    listed<ZRFLiteralRecord>("Literal", "L1", a.l1, out);
    // L0 follows L1 under the same heading, so the expected text has one heading and two names.
    listed<ZRFLiteralRecord>("Literal", "L0", a.l0, out);
    EXPECT_EQ(heading("Literal") + label("L1") + "\tLength: 3\n\tValue: \"abc\"\n\tDataTypeID: 1\n" +
                  label("L0") + "\tLength: 0\n\tValue: \"\"\n\tDataTypeID: 0\n",
              out.str());
    // Empties the collected text only. The remembered heading stays, and the next one is printed
    // because it differs.
    out.str("");
    listed<ZRFUserDefTypeRecord>("User Defined Data Type", "U1", a.u1, out);
    listed<ZRFExitRecord>("User Exit Output Operation", "X1", a.x1, out);
    listed<ZRFDefaultRecord>("Default Output Operation", "D1", a.d1, out);
    // D0 prints its literal name NONE and no value line at all, because its length is 0. L0 above
    // differs: an empty literal is listed with empty quotes.
    listed<ZRFDefaultRecord>("Default Output Operation", "D0", a.d0, out);
    EXPECT_EQ(heading("User Defined Data Type") + label("U1") + "\tNative Type: Ascii_String\n" +
                  "\tValidation Routine Name: chk\n" + heading("User Exit Output Operation") + label("X1") +
                  "\tRoutine Name: \"myExit\"\n" + heading("Default Output Operation") + label("D1") +
                  "\tLiteral: L1\n\tValue: \"abc\"\n" + label("D0") + "\tLiteral: NONE\n",
              out.str());
    out.str("");
    Lit b;
    listed<ZRFFixRecord>(ZRFFixRecord::Heading(a.p1), "P1", a.p1, out);
    // The place selects the heading: 1 gives the prefix heading, 2 the suffix heading.
    b.p1.place = 2;
    listed<ZRFFixRecord>(ZRFFixRecord::Heading(b.p1), "P1", b.p1, out);
    // With place 0 no heading is printed, and the name follows directly behind the suffix listing.
    b.p1.place = 0;
    listed<ZRFFixRecord>(ZRFFixRecord::Heading(b.p1), "P1", b.p1, out);
    EXPECT_EQ(heading("Prefix Output Operation") + label("P1") + "\tLiteral: L1\n\tValue: \"abc\"\n" +
                  heading("Suffix Output Operation") + label("P1") + "\tLiteral: L1\n\tValue: \"abc\"\n" +
                  label("P1") + "\tLiteral: L1\n\tValue: \"abc\"\n",
              out.str());
    out.str("");
    listed<ZRFLengthRecord>("Length Output Operation", "N1", a.n1, out);
    listed<ZRFSubstringRecord>("Substring Output Operation", "S1", a.s1, out);
    listed<ZRFTrimRecord>("Trim Output Operation", "T1", a.t1, out);
    // The three layouts differ in labels, tabs and the lines they have, and the comparison covers
    // every character, so a tidied label or indent fails here.
    EXPECT_EQ(heading("Length Output Operation") + label("N1") + "\tPad Literal Name: PAD\n" +
                  "\tPad Literal Value: \" \"\n\t\tdataLengthUnit: 1\n" +
                  heading("Substring Output Operation") + label("S1") +
                  "\tStart: 2\n\tLength: 5\n\tsubstringUnit: 1\n\tPad Literal: PAD\n" +
                  "\tPad Value Length: 1\n\tPad Value: \" \"\n" + heading("Trim Output Operation") +
                  label("T1") + "\t" + fiekit::Text(523, "Trim Type") +
                  "\n\tTrim Literal: PAD\n\tTrim Value Length: 1\n" + "\tTrim Value: \" \"\n",
              out.str());
}

TEST(InlineLiteral, FailedLiteralAndTheLiteralItExports) {
    ZRFInventoryList failed{50, true};
    // An empty list is a valid state and gives 0: nothing has failed yet.
    EXPECT_EQ(0, ZRFCheckFailedLiteral(&failed, "L"));
    auto* item = new ZRFInventoryItem;
    std::strcpy(item->name, "L");
    // The type is part of the lookup key. The name L alone, entered under another type, would be a
    // different item.
    item->type = REC_LITERAL;
    ASSERT_TRUE(failed.InsertSorted(item));
    EXPECT_EQ(-4009, ZRFCheckFailedLiteral(&failed, "L"));
    // The whole name has to match, so the failure of L does not touch L2. NONE and the empty name
    // give 0 as well, so a control without a literal is not held back.
    EXPECT_EQ(0, ZRFCheckFailedLiteral(&failed, "L2"));
    EXPECT_EQ(0, ZRFCheckFailedLiteral(&failed, "NONE"));
    EXPECT_EQ(0, ZRFCheckFailedLiteral(&failed, ""));

    Lit a;
    // The control carries its literal's data type next to the name and value. It is set here
    // because the fixture leaves it at 0, which could not be told from a type that was lost on the
    // way.
    a.p1.litrlDataType = 1;
    // Not cleared by the test: the guard and the zero byte behind "abc", both checked below, have
    // to come from the conversion.
    ZRFMgrLiteralInfo literal;
    ZRFLiteralFromInline(ZRFFixRecord::Literal(a.p1), literal);
    EXPECT_STREQ("L1", literal.literalName);
    EXPECT_EQ(3, int(literal.literalLength));
    EXPECT_EQ(1, int(literal.dataType)) << "the stored literal's own data type";
    EXPECT_EQ(ZR_RECORD_GUARD, uint32_t(literal.guard));
    EXPECT_EQ(0, std::memcmp("abc", literal.literalValue, 4));
}

}  // namespace
