#pragma once
// The rules export file as every reader and writer of it sees it: record codes, field limits, the
// accepted versions, what counts as a comment record, the over-long value report and the date columns.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <sstream>
#include <streambuf>
#include <string_view>

#include "pvx26tools/zrdate.h"
#include "utik21/i18n.h"
#include "xrrules/xrrulesexport.h"

namespace zrrie {

// Record codes; "R", the file key, is a record of its own.
enum RecordCode : int32_t {
    kEncodingRecord = 10000,
    kVersionRecord = 10001,
    kAppRecord = 10002,
    kMsgRecord = 10003,
    kRuleRecord = 10004,
    kArgumentRecord = 10005,  // older files; read only
    kSubsRecord = 10007,
    kActionRecord = 10008,
    kOptionRecord = 10009,
    kRulePermRecord = 10010,
    kExpressionRecord = 10011,
    kSubsPermRecord = 10012,
    kRuleLinkRecord = 10013,
};
inline constexpr const char* kFileKey = "R";
inline constexpr const char* kSeparator = ",";
inline constexpr const char* kLineEnd = "\n";

// Field limits in characters; a field buffer holds the limit and a terminator.
inline constexpr size_t kNameLimit = 120;
inline constexpr size_t kShortTextLimit = 32;  // participant, permission name and value
inline constexpr size_t kCommentLimit = 64;
inline constexpr size_t kCompareValueLimit = 64;
inline constexpr size_t kEvalTypeLimit = 32;
inline constexpr size_t kExpressionLimit = 16384;
inline constexpr size_t kEncodingNameLimit = 39;

// "2.3", "3.0", "3.1", "3.2", "4.0", "4.1", or any text whose first two characters are "5." ("5.6.1" too).
XRRULES_API bool IsAcceptedVersion(const char* text);

// The first field of a record in the head of the file (before R and between R and 10001): a comment
// when it is empty or begins with "#" or white space.
XRRULES_API bool IsHeadComment(const char* firstField);
// In the body: a comment when it begins with "#".
XRRULES_API bool IsBodyComment(const char* firstField);
// In the body, a first field that is not a comment, R or empty: its code, leading white space skipped;
// 0 for a text that is no decimal number.
XRRULES_API int32_t BodyRecordCode(const char* firstField);
// A first field that begins as a code (white space skipped, an optional sign, digits) and holds
// anything after its digits: "10004x" is a damaged code, never code 10004.
XRRULES_API bool IsDamagedCode(const char* firstField);
// The item whose part a record of this code is: the rule (10004) for an argument, a rule permission,
// an expression or a link; the subscription (10007) for an action or an option; else 0.
XRRULES_API int32_t ItemOfPart(int32_t code);
// A version number: digits, then a point and digits where it has one. A version field holds one, or
// an accepted version text.
XRRULES_API bool IsVersionNumber(const char* text);
// The listings: a comment when the field begins with "#" or white space, anywhere in the file.
XRRULES_API bool IsListingComment(const char* firstField);
// The listings' code of any other first field: decimal, 0 for a text that is no number.
XRRULES_API int32_t ListingRecordCode(const char* firstField);

// The report of a value longer than its limit, on the standard error stream: an empty line,
// "String: " and the value, then "  Its size: N is longer than allocated size: L".
XRRULES_API void ReportOverLimit(std::string_view value, size_t limit);
// True when the value fits the limit; otherwise the report and false.
XRRULES_API bool FitsLimit(const char* value, size_t limit);

// The encoding context an encoding record names, or null when there is none of that name or its
// characters of the file's framing are not the single ASCII bytes the file is read in.
XRRULES_API const QORV::UTIK::I18NEncodingContext* FileEncoding(const char* name);

// Hands the input on byte by byte, counting the line ends, so a record can be told by its line.
class LineCountingBuffer : public std::streambuf {
  public:
    explicit LineCountingBuffer(std::streambuf* source) : m_source(source) {}
    long Lines() const { return m_lines; }

  protected:
    int_type underflow() override { return m_source != nullptr ? m_source->sgetc() : traits_type::eof(); }
    int_type uflow() override {
        const int_type c = m_source != nullptr ? m_source->sbumpc() : traits_type::eof();
        if (c == '\n') ++m_lines;
        return c;
    }

  private:
    std::streambuf* m_source;
    long m_lines = 0;
};

// Starts a record in memory: the code as decimal text and the separator.
XRRULES_API bool StartRecord(std::ostringstream& record, int32_t code, const char* separator);
// Hands a whole record to the record writer at the width; false when it was not written.
XRRULES_API bool WriteRecord(const std::ostringstream& record, std::ostream& out, int width);

}  // namespace zrrie

// Reads a date text by its columns: the leading number is the year; from 100 on its first two digits
// are the century and the two-digit year stands at column 2, else the century is 19 and the year
// stands at column 0. From the year's first column, month at 3, day at 6, hour at 9, minute at 12,
// second at 15 and hundredths at 18, two digits each. 1 with the date filled (milliseconds ten times
// the hundredths), or 0 for a text too short or holding something else than digits there.
XRRULES_API int ZRRMReadDateColumns(const char* text, ZRDate* out);
