// The export file's framing: cutting and joining records, prefix and header tokens, triplets.
#include "zrfexportfile.h"

#include <gtest/gtest.h>
#include <utik21/i18n.h>

#include <cstring>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "platform/pvx26tools/tests/scopedencoding.h"

namespace {

// std::getline drops the line feed and yields no extra entry for a final one: "aa\nb\n" gives "aa"
// and "b". An empty line between two others stays in the result as an empty string.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Returns the writer's raw output, with its "\" and line feeds. The check is an EXPECT because
// ASSERT needs a void function, so after a failed write the caller still gets what was written so
// far.
std::string written(const std::string& record, int width) {
    std::stringstream r(record);
    std::ostringstream out;
    EXPECT_EQ(ZRFWriteRecordAtWidth(r, out, width), 1);
    return out.str();
}

TEST(ZRFWriteRecord, CutsAtTheWidth) {
    const int w = 10;
    // A record that just fits the width stays on one line. One character more forces a cut: 11
    // characters at width 10 become 9 plus "\" and then the 2 left over. 30 characters give three
    // lines of 9 plus "\" and a last line of 3. At width 2 each continued line carries one
    // character, so "abcd" becomes "a\", "b\" and "cd".
    struct Case {
        std::string record;
        int width;
        std::vector<size_t> lineLengths;  // with the "\" of continued lines
    } cases[] = {
        {std::string(w, 'a'), w, {10}},
        {std::string(w + 1, 'a'), w, {10, 2}},
        {std::string(3 * w, 'a'), w, {10, 10, 10, 3}},
        {"abcd", 2, {2, 2, 2}},
    };
    for (const Case& c : cases) {
        const auto got = lines(written(c.record, c.width));
        // Must stop the test on a mismatch, as the loop below indexes lineLengths by the lines
        // actually written.
        ASSERT_EQ(got.size(), c.lineLengths.size()) << c.record.size();
        std::string joined;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].size(), c.lineLengths[i]) << c.record.size() << " line " << i;
            // The last line must not end in "\", or a reader would look for one more. The "\" of
            // the others belongs to the framing, so it is taken off before the pieces are joined
            // and compared with the record.
            const bool continued = i + 1 < got.size();
            EXPECT_EQ(!got[i].empty() && got[i].back() == '\\', continued);
            joined += continued ? got[i].substr(0, got[i].size() - 1) : got[i];
        }
        EXPECT_EQ(joined, c.record);
    }
}

TEST(ZRFWriteRecord, MovesAWholeCharacterToTheNextLine) {
    ScopedDefaultEncoding utf8("UTF-8");
    // 8 ASCII bytes, then a 2-byte character at bytes 9 and 10: it would end at byte w = 10.
    const std::string record = std::string(8, 'a') + "\xC3\xA9" + std::string(20, 'b');
    const auto got = lines(written(record, 10));
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], std::string(8, 'a') + "\\");          // one byte shorter than w - 1
    // The 2-byte character and 7 letters make 9 bytes, and the "\" fills the line to 10. Of the 20
    // letters 13 are left, so the third line takes 9 and a fourth the last 4.
    EXPECT_EQ(got[1], "\xC3\xA9" + std::string(7, 'b') + "\\");  // against the full width again
    EXPECT_EQ(got[2], std::string(9, 'b') + "\\");
}

TEST(ZRFWriteRecord, AFailingStreamAnswersZero) {
    std::stringstream record("F!5.2!5!F1,x,!");
    std::ostringstream out;
    // With badbit set beforehand each insertion fails, so the writer has to learn of it from the
    // stream's state and pass it on as 0.
    out.setstate(std::ios::badbit);
    EXPECT_EQ(ZRFWriteRecordAtWidth(record, out, 80), 0);
    // A line feed inside a record would end the physical line there, and "b" would be read as a
    // line of its own. The writer therefore answers 0 although the stream is good.
    std::stringstream withLineFeed("F!a\nb");
    std::ostringstream good;
    EXPECT_EQ(ZRFWriteRecordAtWidth(withLineFeed, good, 80), 0);
}

// Reads every record of the input; the last entry tells how it ended.
struct Read {
    std::vector<std::string> records;
    ZRFReadResult last = ZRFReadResult::End;
    std::string detail;
};

Read readAll(const std::string& input) {
    // The reader works in two buffers that the caller owns. They are static so that the hundreds
    // of calls from the random tests share one allocation; two calls must therefore not run at the
    // same time.
    static std::vector<char> record(kZRFRecordBufferSize), continuation(kZRFRecordBufferSize);
    ZRFRecordReader reader(record.data(), continuation.data());
    std::istringstream in(input);
    Read r;
    for (;;) {
        // Starts at -1 so that a record returned without its length being set fails the comparison
        // with strlen below.
        int length = -1;
        r.last = reader.Next(in, &length);
        if (r.last != ZRFReadResult::Record) break;
        // Equality shows two things at once: the buffer is terminated right after the record, and
        // no NUL lies inside it.
        EXPECT_EQ(static_cast<size_t>(length), std::strlen(record.data()));
        // Copied out at once, because the next call to Next fills the same buffer.
        r.records.emplace_back(record.data(), static_cast<size_t>(length));
    }
    r.detail = reader.Detail();
    return r;
}

TEST(ZRFRecordReader, JoinsAndSkipsAsTheFileSays) {
    using V = std::vector<std::string>;
    // "#" starts a comment only where a record could start: after a continued line it is data, as
    // in "F!a#bc". A "\" at the end of a comment continues nothing. A carriage return is dropped
    // between "\" and the line feed but kept at the end of a record. An empty line is accepted
    // when it completes a continued record and refused when it stands where a record should begin.
    struct Case {
        std::string input;
        V records;
        // Refusal takes back nothing already returned: in "F!a\n\nF!b\n" the first record stands,
        // and "F!b" after the empty line is not reached.
        ZRFReadResult end;
        const char* detail;
    } cases[] = {
        {"# h\nF!a\\\nbc\n", V{"F!abc"}, ZRFReadResult::End, ""},
        {"F!a\\\r\nbc\n", V{"F!abc"}, ZRFReadResult::End, ""},
        {"F!a\\\n#bc\n", V{"F!a#bc"}, ZRFReadResult::End, ""},
        {"F!a\n# x\\\nF!b\n", V{"F!a", "F!b"}, ZRFReadResult::End, ""},
        {"F!a", V{"F!a"}, ZRFReadResult::End, ""},
        {"F!a\n\nF!b\n", V{"F!a"}, ZRFReadResult::Refused, "line 2: "},
        {std::string("F!a\0b\n", 6), V{}, ZRFReadResult::Refused, "line 1: "},
        {"F!a\r\n", V{"F!a\r"}, ZRFReadResult::End, ""},
        // What the writer does to a record ending in "\" or a carriage return reads back whole.
        {"F!a\\\\\n\n", V{"F!a\\"}, ZRFReadResult::End, ""},
        {"F!a\r\\\n\nF!b\n", V{"F!a\r", "F!b"}, ZRFReadResult::End, ""},
        // An empty last line stops the file as any other empty line does.
        {"F!a\n\n\n", V{"F!a"}, ZRFReadResult::Refused, "line 2: "},
        {"F!a\n\n", V{"F!a"}, ZRFReadResult::Refused, "line 2: "},
        {"", V{}, ZRFReadResult::End, ""},
        // A copy cut right after a continued line is damaged, never a shorter whole record.
        {"F!a\nF!b\\\n", V{"F!a"}, ZRFReadResult::Refused, "line 2: a record continued past the end"},
        {"F!a\nF!b\\", V{"F!a"}, ZRFReadResult::Refused, "line 2: a record continued past the end"},
        {"F!a\nF!b\\\r\n", V{"F!a"}, ZRFReadResult::Refused, "line 2: a record continued past the end"},
        {"F!b\\\nc\\\n", V{}, ZRFReadResult::Refused, "line 2: a record continued past the end"},
    };
    for (const Case& c : cases) {
        const Read r = readAll(c.input);
        EXPECT_EQ(r.records, c.records) << c.input;
        EXPECT_EQ(r.last, c.end) << c.input;
        // rfind with position 0 can match only at the very start, which makes it a test for a
        // prefix.
        EXPECT_EQ(r.detail.rfind(c.detail, 0), 0u) << c.input << " -> " << r.detail;
    }
}

// A record whose last line ends the input without a line feed is read, and said to be unended: every
// writer ends its lines with one, so the copy was cut there.
TEST(ZRFRecordReader, SaysWhenARecordEndsTheInputWithoutALineEnd) {
    // The flag depends on the last physical line of the record: "F!a\\\nb!" is unended although
    // its first line ends properly. A comment cut off at the end of the input does not count,
    // since the record before it was complete.
    const struct {
        std::string input;
        std::vector<bool> unended;  // per record read
    } cases[] = {
        {"F!a!\nF!b!\n", {false, false}},
        {"F!a!\nF!b!", {false, true}},
        {"F!a!\r\nF!b", {false, true}},
        {"F!a\\\nb!", {true}},
        {"F!a\\\nb!\n# c", {false}},
    };
    static std::vector<char> record(kZRFRecordBufferSize), continuation(kZRFRecordBufferSize);
    for (const auto& c : cases) {
        ZRFRecordReader reader(record.data(), continuation.data());
        std::istringstream in(c.input);
        std::vector<bool> unended;
        while (reader.Next(in) == ZRFReadResult::Record) unended.push_back(reader.RecordUnended());
        EXPECT_EQ(unended, c.unended) << c.input;
        // The call that found the end must have cleared the flag. Otherwise a caller asking after
        // the loop would see the state left by the last record.
        EXPECT_FALSE(reader.RecordUnended()) << c.input;
    }
}

TEST(ZRFRecordReader, RefusesWhatExceedsTheLimits) {
    // A physical line of 1,024,000 characters: nothing of it is returned.
    Read r = readAll("F!" + std::string(kZRFMaxRecord - 2, 'x') + "\nF!b\n");
    // The short "F!b" after the oversized line is not returned either: a refusal ends the reading
    // and does not skip to the next line.
    EXPECT_TRUE(r.records.empty());
    EXPECT_EQ(r.last, ZRFReadResult::Refused);
    EXPECT_EQ(r.detail.rfind("line 1: ", 0), 0u);
    // 1,023,999 characters are a line.
    r = readAll("F!" + std::string(kZRFMaxLine - 2, 'x') + "\n");
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0].size(), static_cast<size_t>(kZRFMaxLine));
    // A continued record of 1,024,001 bytes in all; 1,024,000 are a record.
    const std::string half(512000, 'y');
    r = readAll("F!" + half.substr(1) + "\\\n" + half + "\n");
    EXPECT_TRUE(r.records.empty());
    EXPECT_EQ(r.last, ZRFReadResult::Refused);
    EXPECT_EQ(r.detail.rfind("line 2: ", 0), 0u);
    // Three lines of 512,001, 511,998 and 1 bytes add up to 1,024,000, the largest record allowed.
    // It is larger than the largest single line, so it can arrive only in continued form.
    r = readAll("F" + half + "\\\n" + half.substr(2) + "\\\n!\n");
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0].size(), static_cast<size_t>(kZRFMaxRecord));
}

// An input that never ends, as a device gives one: `start`, then `fill` for ever.
class EndlessInput : public std::streambuf {
  public:
    EndlessInput(std::string start, char fill) : m_start(std::move(start)) { m_fill.assign(4096, fill); }
    size_t taken() const { return m_taken; }

  protected:
    // The stream calls this whenever its current block is used up. It hands out the start once,
    // then the same 4096 fill bytes again and again, and never reports an end, so a reader stops
    // only by its own limits. The count grows by whole blocks and may run ahead of what the reader
    // has consumed.
    int_type underflow() override {
        // An empty start is passed over, because a block without bytes would offer no character to
        // return.
        std::string& next = m_startGiven || m_start.empty() ? m_fill : m_start;
        m_startGiven = true;
        m_taken += next.size();
        // The get area points into the member strings themselves, so they must not be changed
        // while a stream reads from this buffer.
        setg(next.data(), next.data(), next.data() + next.size());
        // to_int_type keeps a byte such as 0xFF distinct from the end-of-file value, which a plain
        // conversion of a signed char would not.
        return traits_type::to_int_type(next[0]);
    }

  private:
    std::string m_start;
    std::string m_fill;
    bool m_startGiven = false;
    size_t m_taken = 0;
};

// Its kind is told and its framing refused after a bounded read: at its first NUL, or at a line longer
// than any the reader takes.
TEST(ZRFRecordReader, AnInputThatNeverEndsIsToldAndRefusedAfterABoundedRead) {
    const struct {
        std::string start;
        char fill;
        ZRFInputKind kind;
        const char* detail;
    } cases[] = {
        {"", '\0', ZRFInputKind::NoRecord, "line 1: a NUL byte"},
        {"F!4.0!5!A,", '\0', ZRFInputKind::FormatExport, "line 1: a NUL byte"},
        {"# a comment", '\0', ZRFInputKind::NoRecord, "line 1: a NUL byte"},
        {"F!4.0!5!A,a!\n", '\0', ZRFInputKind::FormatExport, "line 2: a NUL byte"},
        {"F!4.0!5!A,", 'x', ZRFInputKind::FormatExport, "line 1: a line longer than"},
        {"", 'x', ZRFInputKind::Other, "line 1: a line longer than"},
    };
    static std::vector<char> record(kZRFRecordBufferSize), continuation(kZRFRecordBufferSize);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start + " then " + (c.fill == '\0' ? "NUL" : std::string(1, c.fill)));
        // Telling the kind consumes input, so the reader below gets a fresh source with a count of
        // its own.
        EndlessInput kindInput(c.start, c.fill);
        std::istream kindStream(&kindInput);
        EXPECT_EQ(static_cast<int>(c.kind), static_cast<int>(ZRFReadInputKind(kindStream)));
        // Twice the record limit is 2,048,000 bytes. That leaves room for reading in blocks past
        // the longest line, yet fails if the input is followed much further.
        EXPECT_LT(kindInput.taken(), 2u * kZRFMaxRecord);

        EndlessInput input(c.start, c.fill);
        std::istream in(&input);
        ZRFRecordReader reader(record.data(), continuation.data());
        ZRFReadResult result = ZRFReadResult::Record;
        // Up to three calls are made: the case with a complete first record needs a second one to
        // reach the refusal. The cap makes a reader that keeps returning records fail the test
        // where it would otherwise hang.
        for (int records = 0; result == ZRFReadResult::Record && records < 3; ++records) result = reader.Next(in);
        EXPECT_EQ(static_cast<int>(ZRFReadResult::Refused), static_cast<int>(result));
        EXPECT_EQ(0u, reader.Detail().rfind(c.detail, 0)) << reader.Detail();
        EXPECT_LT(input.taken(), 2u * kZRFMaxRecord);
    }
}

TEST(ZRFRecordReader, ReadsBackWhatTheWriterWrote) {
    // The fixed seed gives the same sequence in every run, so a failure can be repeated.
    std::mt19937 random(55);
    for (const char* encoding : {"ISO-8859-1", "UTF-8"}) {
        ScopedDefaultEncoding scoped(encoding);
        const bool utf8 = std::string(encoding) == "UTF-8";
        for (int round = 0; round < 120; ++round) {
            // Widths run from 2 to 200. Two is the least that can make progress, one byte of the
            // record and the "\".
            const int width = 2 + static_cast<int>(random() % 199);
            const size_t length = 1 + random() % 5000;
            std::string record;
            while (record.size() < length) {
                // About a quarter of the steps add a whole multi-byte character, so that cuts fall
                // on them at many different offsets. The record may then end up to 2 bytes longer
                // than the length drawn.
                if (utf8 && random() % 4 == 0) {
                    record += random() % 2 ? "\xC3\xA9" : "\xE2\x82\xAC";  // 2 and 3 bytes
                    continue;
                }
                // Draws 1 to 255, leaving out NUL because the reader refuses it. "\" and the
                // carriage return stay in, so records that end in one of them are tried too.
                char c = static_cast<char>(1 + random() % 255);
                // The writer refuses a line feed, and in UTF-8 a lone byte from 0x80 up would be
                // no valid character; both are replaced.
                if (c == '\n' || (utf8 && static_cast<unsigned char>(c) >= 0x80)) c = 'q';
                // Records never begin with "#": that is a comment line.
                if (record.empty() && c == '#') c = 'F';
                record.push_back(c);
            }
            const Read r = readAll(written(record, width));
            ASSERT_EQ(r.records.size(), 1u) << encoding << " width " << width;
            EXPECT_EQ(r.records[0], record) << encoding << " width " << width;
            EXPECT_EQ(r.last, ZRFReadResult::End);
        }
    }
}

// Any bytes at all: records come out bounded and terminated, and their tokens decode or are refused.
TEST(ZRFRecordReader, AnyInputIsReadOrRefusedNeverOverrun) {
    std::mt19937 random(4004);
    // An array of single characters, not a string literal, so that sizeof counts exactly the
    // listed members, the NUL included, with no terminator added.
    const char alphabet[] = {'F', '!', ',', '#', '\\', '\r', '\n', '\0', '0', '7', '5', '.', 'x', '\xFF'};
    for (int round = 0; round < 300; ++round) {
        std::string input;
        const size_t length = random() % 400;
        for (size_t i = 0; i < length; ++i) input.push_back(alphabet[random() % sizeof alphabet]);
        const Read r = readAll(input);
        for (const std::string& record : r.records) {
            EXPECT_FALSE(record.empty());
            EXPECT_LE(record.size(), static_cast<size_t>(kZRFMaxRecord));
            // The decoders take a pointer to a writable cursor, so they work on a copy and the
            // record itself stays as it was read.
            std::string text = record;
            char* cursor = text.data();
            int version = 0;
            if (ZRFDecodeRecordPrefix(&cursor, version) != 0) continue;
            int32_t type = 0, number = 0;
            char name[kZRFNameMax + 1];
            // The result is ignored on purpose: the name must be terminated within its 121 bytes
            // even when the header is refused. The null last argument shows that the caller may do
            // without the result-line answer.
            ZRFDecodeRecordHeader(&cursor, version, type, name, number, nullptr);
            EXPECT_LE(std::strlen(name), static_cast<size_t>(kZRFNameMax));
        }
    }
}

struct Prefix {
    const char* record;
    int result;
    int version;
};

TEST(ZRFRecordPrefix, AcceptsTheEightVersions) {
    // "5.2" maps to 520 but "4.0" to 40, so the numbers do not follow from the digits by one rule.
    // "070!051046049!" is the older form, with three decimal digits per character: 70 is "F", and
    // 51, 46, 49 are "3.1". A foreign marker gives -4011, an unknown version -4012, a missing or
    // malformed token -4004, and each of these leaves the version at 0.
    const Prefix cases[] = {
        {"F!5.2.1!", 0, 521},      {"F!5.2!", 0, 520},  {"F!5.0.1!", 0, 501}, {"F!4.1.1!", 0, 411},
        {"F!4.0.1!", 0, 401},      {"F!4.0!", 0, 40},   {"F!3.1!", 0, 31},    {"F!3.2!", 0, 32},
        {"070!051046049!", 0, 31}, {"F!6.0!", -4012, 0}, {"X!5.2!", -4011, 0}, {"F!", -4004, 0},
        {"", -4004, 0},            {"07a!051046049!", -4004, 0},
    };
    for (const Prefix& c : cases) {
        std::string text = c.record;
        char* cursor = text.data();
        int version = 0;
        EXPECT_EQ(ZRFDecodeRecordPrefix(&cursor, version), c.result) << c.record;
        EXPECT_EQ(version, c.version) << c.record;
    }
    // Long tokens are refused, never cut: a marker is not "F", a version not one of the eight.
    for (const auto& [record, result] : std::vector<std::pair<std::string, int>>{
             {"F" + std::string(200, ' ') + "!5.2!", -4011},
             {std::string(363, '0') + "070!5.2!", -4011},
             {"F!5.2" + std::string(200, ' ') + "!", -4004},
         }) {
        std::string text = record;
        char* cursor = text.data();
        int version = 0;
        EXPECT_EQ(ZRFDecodeRecordPrefix(&cursor, version), result) << record.size();
        EXPECT_EQ(version, 0);
    }
}

TEST(ZRFRecordHeader, ReadsTypeNameAndNumber) {
    // Record version 31 spells names in triplets, so "065066" is "AB"; 520 has them as plain text.
    // Type 19 at 501 takes no name and leaves "child" for the caller. Types 18 and 21 need a
    // number after the name; 4294967296 is 2^32 and is refused, not wrapped to 0. A type that is
    // no number becomes 0 without an error. A name may have 120 characters: 121, or 363 digits,
    // are refused.
    struct Case {
        std::string header;
        int recordVersion;
        int result;
        // False only where the name was read and the number after it is missing or bad; the caller
        // then writes no line to the result log.
        bool resultLine;
        int type;
        std::string name;
        int version;
        // Null where the header is refused: the cursor's position is then not checked.
        const char* rest;
    } cases[] = {
        {"5!065066,x,!", 31, 0, true, 5, "AB", 0, "x,!"},
        {"5!AB,x,!", 520, 0, true, 5, "AB", 0, "x,!"},
        {"19!child,x,!", 501, 0, true, 19, "", 0, "child,x,!"},
        {"18!M,", 501, -4004, false, 18, "M", 0, nullptr},
        {"21!F1,", 501, -4004, false, 21, "F1", 0, nullptr},
        {"18!M,x3,y,!", 501, -4004, false, 18, "M", 0, nullptr},
        {"18!M,4294967296,y,!", 501, -4004, false, 18, "M", 0, nullptr},
        {"18!M,3,y,!", 501, 0, true, 18, "M", 3, "y,!"},
        {"x!N,y,!", 520, 0, true, 0, "N", 0, "y,!"},
        {"", 520, -4004, true, 0, "", 0, nullptr},
        {"5!", 520, -4004, true, 5, "", 0, nullptr},
        {"5!" + std::string(121, 'n') + ",x,!", 520, -4004, true, 5, "", 0, nullptr},
        {"5!" + std::string(120, 'n') + ",x,!", 520, 0, true, 5, std::string(120, 'n'), 0, "x,!"},
        {"5!" + std::string(363, '0') + ",x,!", 31, -4004, true, 5, "", 0, nullptr},
    };
    for (Case& c : cases) {
        std::string text = c.header;
        char* cursor = text.data();
        // -1 is no expected result, so the zeros in the table show that the decoder sets both
        // values even when it refuses an empty header.
        int32_t type = -1, version = -1;
        char name[kZRFNameMax + 1];
        // Starts as the opposite of the expected answer, so a decoder that leaves it untouched
        // fails.
        bool resultLine = !c.resultLine;
        EXPECT_EQ(ZRFDecodeRecordHeader(&cursor, c.recordVersion, type, name, version, &resultLine), c.result)
            << c.header;
        EXPECT_EQ(resultLine, c.resultLine) << c.header;
        EXPECT_EQ(type, c.type) << c.header;
        // After a refusal the name is compared only for types 18 and 21, where it was already
        // decoded before the number failed.
        if (c.result == 0 || c.type == 18 || c.type == 21) {
            EXPECT_EQ(std::string(name), c.name) << c.header;
        }
        EXPECT_EQ(version, c.version) << c.header;
        if (c.rest != nullptr) {
            EXPECT_STREQ(cursor, c.rest) << c.header;
        }
    }
}

TEST(ZRFDecodeDecimalTriplets, NeverWritesPastItsBuffer) {
    // The result is the number of bytes decoded, without the terminator. "0650661" gives 2, since
    // the single digit left over makes no triplet. With capacity 2 the third triplet is dropped
    // without an error, while a character that is no digit gives -1 and an empty string.
    struct Case {
        const char* text;
        int capacity;
        int result;
        const char* bytes;
    } cases[] = {
        {"065066067", 120, 3, "ABC"},
        {"0650661", 120, 2, "AB"},
        {"065066067", 2, 2, "AB"},
        {"06a", 120, -1, ""},
        {"", 120, 0, ""},
    };
    for (const Case& c : cases) {
        // Exactly capacity + 1 bytes on the heap, so AddressSanitizer sees any byte beyond.
        std::vector<unsigned char> buffer(static_cast<size_t>(c.capacity) + 1, 0xEE);
        const int length = static_cast<int>(std::strlen(c.text));
        EXPECT_EQ(ZRFDecodeDecimalTriplets(buffer.data(), c.capacity, c.text, length), c.result) << c.text;
        EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data()), c.bytes) << c.text;
    }
    // 363 digits into a 121-byte field with capacity 120: 120 bytes and the terminator inside it.
    struct {
        char name[121];
        // Lies directly behind the name, since char arrays need no padding, so the first byte
        // written too far changes after[0] from its 0x55.
        char after[8];
    } field;
    std::memset(&field, 0x55, sizeof field);
    std::string digits;
    for (int i = 0; i < 121; ++i) digits += "066";
    const int capacity = static_cast<int>(sizeof field.name) - 1;
    const int length = static_cast<int>(digits.size());
    EXPECT_EQ(ZRFDecodeDecimalTriplets(field.name, capacity, digits.c_str(), length), 120);
    EXPECT_EQ(std::string(field.name), std::string(120, 'B'));
    EXPECT_EQ(field.after[0], 0x55);
}

TEST(ZRFHeaderLines, NoTextBecomesARecord) {
    // A line feed left in the text would put "y" on a line without "#", which the reader would
    // take for a record. Each such character becomes one blank, hence two for "\r\n". The "#" is
    // added only where the text does not already start with it.
    EXPECT_EQ(ZRFHeaderTextLine("x\ny"), "#x y");
    EXPECT_EQ(ZRFHeaderTextLine("x\r\ny"), "#x  y");
    EXPECT_EQ(ZRFHeaderTextLine("#kept"), "#kept");
    EXPECT_EQ(ZRFHeaderTextLine(""), "#");
    EXPECT_EQ(ZRFHeaderFileLine("a"), "#a");
    EXPECT_EQ(ZRFHeaderFileLine("#b"), "#b");
    EXPECT_EQ(ZRFHeaderFileLine(""), "#");
    // No "#" here: this text is placed after a label within a header line. A null version is
    // allowed, and longer texts are cut at 255 bytes.
    EXPECT_EQ(ZRFServerVersionText(nullptr), "UNKNOWN");
    EXPECT_EQ(ZRFServerVersionText("PG 16\non x86"), "PG 16 on x86");
    EXPECT_EQ(ZRFServerVersionText(std::string(300, 'v').c_str()), std::string(255, 'v'));
}

TEST(ZRFFramingReadable, OnlyEncodingsThatReadTheFraming) {
    for (const char* name : {"UTF-8", "ISO-8859-1", "windows-1252"}) {
        const auto* context = QORV::UTIK::I18NEncoding::GetContext(name);
        // Has to stop the test, because the context is dereferenced on the next line.
        ASSERT_NE(context, nullptr) << name;
        EXPECT_TRUE(ZRFFramingReadable(*context)) << name;
    }
    // These encode an ASCII character in two or four bytes, most of them zero, while the reader
    // goes byte by byte and refuses a NUL.
    for (const char* name : {"UTF-16", "UTF-32"}) {
        const auto* context = QORV::UTIK::I18NEncoding::GetContext(name);
        ASSERT_NE(context, nullptr) << name;
        EXPECT_FALSE(ZRFFramingReadable(*context)) << name;
    }
    // Code page 37 is an EBCDIC one: its "F" is 0xC6 and its "!" is 0x5A, so the ASCII bytes of
    // the framing would mean other characters.
    const auto* ebcdic = QORV::UTIK::I18NEncoding::GetContext(37);
    ASSERT_NE(ebcdic, nullptr);
    EXPECT_FALSE(ZRFFramingReadable(*ebcdic));
}

TEST(ZRFRecordVersions, TextsAndNumbers) {
    EXPECT_EQ(ZRFRecordVersionNumber("4.0"), 40);
    EXPECT_EQ(ZRFRecordVersionNumber("4.0.1"), 401);
    // Well formed, but not one of the eight versions, which is answered with 0.
    EXPECT_EQ(ZRFRecordVersionNumber("4.2"), 0);
    EXPECT_STREQ(ZRFRecordVersionText(kZRFExportRecordVersion), "5.2");
}

}  // namespace
