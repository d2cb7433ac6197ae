/*
 * Moves a math expression control between the formatter manager's database and its record text:
 * one head with precision and rounding, plus a counted run of expression segments. ZRFMathRecord
 * is the stateless text side, while ZRFMgrMath keeps two head-and-segments pairs, the current
 * control and the database's copy, and passes them to it. On export the head must be read before
 * ReadDetails, which looks up the segments by the head's name. On import the record is parsed into
 * the current pair, and the database copy must be read before the two are compared.
 */
#include "zrfmgrmath.h"

#include <pvx26tools/zrqelf.h>
#include <xrformats/zrfmgr.h>

#include <cstdio>
#include <cstring>

#include "zrfcomponenttype.h"
#include "zrfexportfile.h"
#include "zrfmessages.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

namespace {

// Error number that ends a segment read normally; ReadSegments treats it like 0 and not as a
// failure.
constexpr int32_t kNoRows = -2605;
constexpr uint32_t kMsgRoundUp = 3219;
constexpr uint32_t kMsgRoundDown = 3220;

// A number stored as 16 bits; false when missing.
bool DecodeUnsigned16(char** cursor, const char* separator, uint16_t* value) {
    int number = 0;
    // The range is checked before the cast, so 65536 or -1 is refused instead of wrapping to 0 or
    // 65535.
    if (ZRFDecodeNumberField(cursor, separator, number, 0, kZRFUInt16Max) != 0) return false;
    const uint16_t stored = static_cast<uint16_t>(number);
    std::memcpy(value, &stored, sizeof stored);
    return true;
}

// One segment up to "!": as written in a 4.0 record, as decimal triplets in any other.
int DecodeSegment(char** cursor, bool triplets, char* expression) {
    const char* text = ZRDecodeQELF(cursor, "!");
    if (text == nullptr) return -4004;
    const size_t length = std::strlen(text);
    if (triplets) {
        // Three digits stand for one character, so 765 digits give the full 255 characters and 768
        // are refused before decoding. 767 still passes here, as the division rounds down, and is
        // left to the decoder.
        if (length / 3 > static_cast<size_t>(ZRFMathRecord::kSegmentMax)) return -4004;
        if (ZRFDecodeDecimalTriplets(expression, ZRFMathRecord::kSegmentMax, text, static_cast<int>(length)) < 0)
            return -4004;
        return 0;
    }
    // The terminator takes one byte more, so expression must have room for 256.
    if (length > static_cast<size_t>(ZRFMathRecord::kSegmentMax)) return -4004;
    std::memcpy(expression, text, length);
    expression[length] = '\0';
    return 0;
}

}  // namespace

int ZRFMathRecord::Write(const ZRFMgrMathExpCntlInfo& head, ZRFMathSegments& segments, int count,
                         std::ostream& out) {
    if (!ZREncodeQELF(out, head.cntlName, ",")) return 0;
    // For precision 2, rounding mode 0 and three segments this writes 2,0!3! and the loop adds the
    // segments. Parse reads exactly as many segments as this count states.
    out << head.decimalPrecision << "," << head.roundingMode << "!" << count << "!";
    for (int i = 0; i < count; ++i)
        if (!ZREncodeQELF(out, segments[i].expression, "!")) return 0;
    // The plain inserts above return no result of their own, so the stream state is checked once
    // at the end.
    return out.good() ? 1 : 0;
}

int ZRFMathRecord::Parse(const char* name, char** cursor, int recordVersion, ZRFMgrMathExpCntlInfo& head,
                         ZRFMathSegments& segments, int& count) {
    // A record refused halfway leaves count at 0, even if some segments are already filled in.
    count = 0;
    segments.Clear();
    ZRFClearRecord(head);
    ZRFCopyName(head.cntlName, sizeof head.cntlName, name);
    if (!DecodeUnsigned16(cursor, ",", &head.decimalPrecision)) return -4004;
    if (!DecodeUnsigned16(cursor, "!", &head.roundingMode)) return -4004;
    int stated = 0;
    if (ZRFDecodeNumberField(cursor, "!", stated) != 0) return -4004;
    if (stated <= 0) return 0;
    // Every segment takes at least its separator.
    if (static_cast<size_t>(stated) > std::strlen(*cursor)) return -4004;
    for (int i = 0; i < stated; ++i) {
        ZRFMgrMathExpCntlSegmentInfo& segment = segments[i];
        // Indexing is expected to extend the array. If Count() still does not cover i, the entry
        // was not added and must not be written to.
        if (segments.Count() <= i) return -4004;
        ZRFClearRecord(segment);
        if (DecodeSegment(cursor, recordVersion != 40, segment.expression) != 0) return -4004;
    }
    count = stated;
    return 0;
}

int ZRFMathRecord::Compare(ZRFResultLog& log, const ZRFMgrMathExpCntlInfo& db, ZRFMathSegments& dbSegments,
                           int dbCount, const ZRFMgrMathExpCntlInfo& file, ZRFMathSegments& segments, int count) {
    log.ClearDifferences();
    int differences = 0;
    if (log.CompareString("cntlName", db.cntlName, file.cntlName) != 0) ++differences;
    if (log.CompareInt("decimalPrecision", int(db.decimalPrecision), int(file.decimalPrecision)) != 0)
        ++differences;
    if (log.CompareInt("roundingMode", int(db.roundingMode), int(file.roundingMode)) != 0) ++differences;
    if (log.CompareInt("math segment count", dbCount, count) != 0) ++differences;
    char label[64];
    // Only the file's segments are walked. With one stored segment and three in the file, segments
    // 2 and 3 are compared with empty text; with three stored and one in the file, the extra two
    // show only as the count difference above.
    for (int i = 0; i < count; ++i) {
        std::snprintf(label, sizeof label, "math segment #%d expression", i + 1);
        const char* stored = i < dbCount ? dbSegments[i].expression : "";
        if (log.CompareString(label, stored, segments[i].expression) != 0) ++differences;
    }
    return differences;
}

void ZRFMathRecord::List(const ZRFMgrMathExpCntlInfo& head, ZRFMathSegments& segments, int count,
                         std::ostream& out) {
    ZRFPrintIntField("Decimal Precision", head.decimalPrecision, out, 1);
    // Mode 0 prints as rounding up, and any other value as rounding down.
    const std::string rounding = ZRFMessageText(head.roundingMode == 0 ? kMsgRoundUp : kMsgRoundDown);
    ZRFPrintField("Rounding Mode", rounding.c_str(), out, 1);
    char label[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(label, sizeof label, "Segment %d", i + 1);
        ZRFPrintField(label, segments[i].expression, out, 1);
    }
}

ZRFMgrMath::ZRFMgrMath(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                       ZRFResultLog* resultLog, const int& recordVersion)
    : ZRFControlHandler(session, fmgr, inventory, resultLog, recordVersion, REC_MATH_EXPRESSION_CONTROL) {
    ZRFClearRecord(m_head);
    ZRFClearRecord(m_dbHead);
}

ZRFMgrMath::~ZRFMgrMath() {
    m_segments.FreeRowBuffer();
    m_dbSegments.FreeRowBuffer();
}

int ZRFMgrMath::ReadSegments(const char* name, ZRFMathSegments& segments, int& count) {
    count = 0;
    segments.Clear();
    for (int i = 0;; ++i) {
        ZRFMgrMathExpCntlSegmentInfo& segment = segments[i];
        if (segments.Count() <= i) return i == 0 ? -4245 : -4263;
        ZRFClearRecord(segment);
        if (!m_fmgr->GetSegmentFromMathExpCntl(name, i == 0 ? ZRGetFirst : ZRGetNext, &segment)) {
            // A false return means either the end or a failure, and only the error number tells
            // them apart, so it is taken before another call can replace it.
            const int error = DbError();
            if (error != 0 && error != kNoRows) return i == 0 ? -4245 : -4263;
            // The entry for the read that found nothing is already in the array, so SetLast drops
            // it. With three segments the read at i = 3 ends the loop, count becomes 3 and the
            // last index 2. A control without segments gives count 0, last index -1 and success.
            count = i;
            segments.SetLast(i - 1);
            return 0;
        }
    }
}

short ZRFMgrMath::ReadByName(const char* name) {
    ZRFClearRecord(m_head);
    // The lookup name travels in the record itself, so it is set after the clearing.
    ZRFCopyName(m_head.cntlName, sizeof m_head.cntlName, name);
    return m_fmgr->GetMathExpCntl(ZRGetByName, &m_head) ? 1 : 0;
}

short ZRFMgrMath::ReadFirst() {
    ZRFClearRecord(m_head);
    return m_fmgr->GetMathExpCntl(ZRGetFirst, &m_head) ? 1 : 0;
}

short ZRFMgrMath::ReadNext() {
    ZRFClearRecord(m_head);
    return m_fmgr->GetMathExpCntl(ZRGetNext, &m_head) ? 1 : 0;
}

int ZRFMgrMath::ReadDetails() {
    const int code = ReadSegments(m_head.cntlName, m_segments, m_count);
    if (code == 0) return 1;
    Fail(code, true, __LINE__);
    m_log->LogResult(m_item.type, m_item.name, nullptr);
    return 0;
}

int ZRFMgrMath::ParseFields(const char* name, char** cursor) {
    return ZRFMathRecord::Parse(name, cursor, m_recordVersion, m_head, m_segments, m_count) == 0
               ? 1
               : ParseFailed(__LINE__);
}

void ZRFMgrMath::Dump() {
    m_log->DumpMathExpCntl(m_head, m_count, m_segments);
}

short ZRFMgrMath::AppendSegments() {
    for (int i = 0; i < m_count; ++i) {
        if (!m_fmgr->AppendSegmentToMathExpCntl(m_head.cntlName, &m_segments[i])) {
            Fail(-4246, true, __LINE__);
            return -1;
        }
    }
    return 1;
}

short ZRFMgrMath::Create() {
    // The head goes first because segments are appended to a control by its name. 0 means the head
    // was refused and nothing is logged here; -1 comes from AppendSegments, which has already
    // logged its failure.
    if (!m_fmgr->CreateMathExpCntl(&m_head)) return 0;
    return AppendSegments();
}

short ZRFMgrMath::Update() {
    if (!m_fmgr->UpdateMathExpCntl(m_head.cntlName, &m_head)) return 0;
    return AppendSegments();
}

void ZRFMgrMath::Rename(const char* newName) {
    // Segments carry no control name; they are appended under m_head.cntlName and so follow the
    // new name.
    ZRFCopyName(m_head.cntlName, sizeof m_head.cntlName, newName);
}

short ZRFMgrMath::ReadDatabaseCopy() {
    ZRFClearRecord(m_dbHead);
    ZRFCopyName(m_dbHead.cntlName, sizeof m_dbHead.cntlName, m_head.cntlName);
    // Set before the head is read, so it still stands if that read fails; otherwise ReadSegments
    // replaces it with 0 or its own code. CheckCopyUnread depends on this difference.
    m_readCode = -4274;
    if (!m_fmgr->GetMathExpCntl(ZRGetByName, &m_dbHead)) return 0;
    m_readCode = ReadSegments(m_dbHead.cntlName, m_dbSegments, m_dbCount);
    return m_readCode == 0 ? 1 : 0;
}

int ZRFMgrMath::CheckCopyUnread() {
    // A control the database does not hold is no difference; stored segments that cannot be read are.
    if (m_readCode == -4274) return ZRFRecordHandler::CheckCopyUnread();
    Fail(m_readCode, true, __LINE__);
    m_log->LogResult(m_item.type, m_item.name, nullptr);
    return 0;
}
