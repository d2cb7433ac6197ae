/*
 * Moves substitution controls between the database and text records, a control being a list of
 * entries that share its name. Entry 0, the head, goes through the control-level database calls
 * and the later entries through entry-level calls that must follow it. The record functions write,
 * parse, compare and print such a list. The handler keeps two: m_entries for the control in hand
 * and m_database for the stored copy. Reading a head leaves m_count at 0 until ReadDetails fills
 * in the rest, and the loops over entries depend on that count.
 */
#include "zrfmgrsubstitute.h"

#include <pvx26tools/zrqelf.h>
#include <xrformats/zrfmgr.h>

#include <algorithm>
#include <cstring>

#include "zrfcomponenttype.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

namespace {

// Ends a walk over entries normally, and marks a control the database does not hold; neither
// counts as a read failure.
constexpr int32_t kNoRows = -2605;
constexpr int32_t kCountZero = -4281;
// The shortest entry a record can hold: eight fields, each at least its separator.
constexpr size_t kShortestEntry = 8;

// Both literal names and both lengths must match: an entry with input literal "NONE" but an input
// length of 5 is a real entry and is kept.
bool IsPlaceholder(const ZRFMgrSubstituteCntlInfo& e) {
    return std::strcmp(e.inputLitrlName, "NONE") == 0 && std::strcmp(e.outputLitrlName, "NONE") == 0 &&
           e.inputValueLen == 0 && e.outputValueLen == 0;
}

// Eight fields, in the order ParseEntryRest reads them back; a value comes before its length. The
// stream keeps its failed state, so the one test at the end also covers the plain number fields.
int WriteEntry(const ZRFMgrSubstituteCntlInfo& e, std::ostream& out) {
    if (!ZREncodeQELF(out, e.cntlName, ",")) return 0;
    if (!ZREncodeQELF(out, e.inputLitrlName, ",")) return 0;
    if (!ZRFEncodeInlineValue(out, e.inputValue, e.inputValueLen, ",")) return 0;
    out << e.inputValueLen << ",";
    if (!ZREncodeQELF(out, e.outputLitrlName, ",")) return 0;
    if (!ZRFEncodeInlineValue(out, e.outputValue, e.outputValueLen, ",")) return 0;
    out << e.outputValueLen << "," << e.outputValueType << "!";
    return out.good() ? 1 : 0;
}

// The entry's fields after its control name.
int ParseEntryRest(char** cursor, ZRFMgrSubstituteCntlInfo& e) {
    if (ZRFDecodeNameField(cursor, ",", false, e.inputLitrlName) != 0) return -4004;
    if (ZRFDecodeInlineValue(cursor, ",", e.inputValue, &e.inputValueLen, nullptr) != 0) return -4004;
    if (ZRFDecodeNameField(cursor, ",", false, e.outputLitrlName) != 0) return -4004;
    if (ZRFDecodeInlineValue(cursor, ",", e.outputValue, &e.outputValueLen, nullptr) != 0) return -4004;
    int type = 0;
    // The range is checked before the cast, so a type of 40000 is refused instead of wrapping to
    // -25536.
    if (ZRFDecodeNumberField(cursor, "!", type, kZRFInt16Min, kZRFInt16Max) != 0) return -4004;
    e.outputValueType = static_cast<int16_t>(type);
    return 0;
}

// A stored length may exceed what a record value holds; only the first kZRFRecordValueMax bytes
// are then compared.
int Bounded(uint16_t length) {
    return std::min<int>(length, kZRFRecordValueMax);
}

}  // namespace

// The count stands between the head and the remaining entries and includes the head: three entries
// are written as head, "3!", entry 1, entry 2.
int ZRFSubstituteRecord::Write(ZRFSubstituteEntries& entries, int count, std::ostream& out) {
    if (count < 1) return 0;
    if (!WriteEntry(entries[0], out)) return 0;
    out << count << "!";
    for (int i = 1; i < count; ++i)
        if (!WriteEntry(entries[i], out)) return 0;
    return out.good() ? 1 : 0;
}

int ZRFSubstituteRecord::Parse(const char* name, char** cursor, int recordVersion, ZRFSubstituteEntries& entries,
                               int& count) {
    count = 0;
    entries.Clear();
    const bool old = recordVersion < 411;
    ZRFMgrSubstituteCntlInfo& head = entries[0];
    // The size is tested after indexing and before the slot is written, so a slot the list did not
    // gain is left untouched.
    if (entries.Count() < 1) return -4004;
    ZRFClearRecord(head);
    ZRFCopyName(head.cntlName, sizeof head.cntlName, name);
    if (ParseEntryRest(cursor, head) != 0) return -4004;
    int adjustment = 0;
    // In records before version 411 a placeholder head stands for no entry. It is dropped from the
    // count and slot 0 is filled by the next entry: a stated count of 3 leaves 2 entries, read
    // into slots 0 and 1.
    if (old && IsPlaceholder(head)) {
        ZRFClearRecord(head);
        adjustment = -1;
    }
    int stated = 0;
    if (ZRFDecodeNumberField(cursor, "!", stated) != 0) return -4004;
    count = stated + adjustment;
    // A placeholder head with a count of 0 leaves nothing to create, as a count of 0 does.
    if (count == 0 || (adjustment != 0 && count == -1)) {
        count = 0;
        return kCountZero;
    }
    if (count < 0) {
        count = 0;
        return -4004;
    }
    int position = adjustment != 0 ? 0 : 1;
    // The entries to come must fit in what remains of the record.
    const size_t remaining = std::strlen(*cursor);
    // Stops a large stated count before the list grows to match it. With 20 characters left, at
    // most 20 / 8 + 1 = 3 further entries are accepted.
    if (static_cast<size_t>(count - position) > remaining / kShortestEntry + 1) return -4004;
    while (position < count) {
        ZRFMgrSubstituteCntlInfo& e = entries[position];
        if (entries.Count() <= position) return -4004;
        ZRFClearRecord(e);
        const char* const start = *cursor;
        if (ZRFDecodeNameField(cursor, ",", false, e.cntlName) != 0) return -4004;
        if (ParseEntryRest(cursor, e) != 0) return -4004;
        if (old && IsPlaceholder(e)) {
            ZRFClearRecord(e);
            // The position stays while the count drops, so the next entry reuses this slot and the
            // list has no gaps.
            --count;
            continue;
        }
        // Every entry names the record's control: another name would go to another control.
        if (!ZRFRepeatsName(start, e.cntlName, name, "control")) return -4004;
        ++position;
    }
    // Reached with 0 only when the head and all entries after it were placeholders.
    if (count == 0) return kCountZero;
    entries.SetLast(count - 1);
    return 0;
}

// Runs over the file's entries. One the database lacks is compared with a cleared entry, while
// surplus database entries show up only in the count line: 3 stored against 2 in the file gives
// one difference for the third.
int ZRFSubstituteRecord::Compare(ZRFResultLog& log, ZRFSubstituteEntries& db, int dbCount,
                                 ZRFSubstituteEntries& file, int count) {
    int differences = 0;
    if (log.CompareInt("Number of Substitute Entries", dbCount, count) != 0) ++differences;
    ZRFMgrSubstituteCntlInfo empty;
    ZRFClearRecord(empty);
    for (int i = 0; i < count; ++i) {
        const ZRFMgrSubstituteCntlInfo& d = i < dbCount ? db[i] : empty;
        const ZRFMgrSubstituteCntlInfo& f = file[i];
        if (log.CompareString("cntlName", d.cntlName, f.cntlName) != 0) ++differences;
        if (log.CompareString("inputLitrlName", d.inputLitrlName, f.inputLitrlName) != 0) ++differences;
        if (log.CompareInt("inputValueLen", int(d.inputValueLen), int(f.inputValueLen)) != 0) ++differences;
        if (log.CompareString("outputLitrlName", d.outputLitrlName, f.outputLitrlName) != 0) ++differences;
        if (log.CompareInt("outputValueLen", int(d.outputValueLen), int(f.outputValueLen)) != 0) ++differences;
        // Bytes are compared over the database's length; a differing length has already been
        // counted above.
        if (d.inputValueLen != 0 &&
            log.CompareBytes("inputValue", d.inputValue, f.inputValue, Bounded(d.inputValueLen)) != 0)
            ++differences;
        if (d.outputValueLen != 0 &&
            log.CompareBytes("outputValue", d.outputValue, f.outputValue, Bounded(d.outputValueLen)) != 0)
            ++differences;
    }
    return differences;
}

void ZRFSubstituteRecord::List(ZRFSubstituteEntries& entries, int count, std::ostream& out) {
    for (int i = 0; i < count; ++i) {
        const ZRFMgrSubstituteCntlInfo& e = entries[i];
        ZRFPrintField("Input Literal", e.inputLitrlName, out, 1);
        ZRFPrintIntField("Input Value Length", e.inputValueLen, out, 1);
        if (e.inputValueLen > 0)
            ZRFPrintQuotedField("Input Value", e.inputValue, e.inputValueLen, out, 1, kZRFRecordValueMax);
        ZRFPrintField("Output Literal", e.outputLitrlName, out, 1);
        ZRFPrintIntField("Output Value Length", e.outputValueLen, out, 1);
        if (e.outputValueLen > 0)
            ZRFPrintQuotedField("Output Value", e.outputValue, e.outputValueLen, out, 1, kZRFRecordValueMax);
    }
}

ZRFMgrSubstitute::ZRFMgrSubstitute(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                                   ZRFResultLog* resultLog, const int& recordVersion)
    : ZRFControlHandler(session, fmgr, inventory, resultLog, recordVersion, REC_SUBSTITUTION_CONTROL) {
    ZRFClearRecord(m_entries[0]);
    m_entries.Clear();
}

// Both lists give up their row buffers here, the stored copy's as well as the current control's.
ZRFMgrSubstitute::~ZRFMgrSubstitute() {
    m_entries.FreeRowBuffer();
    m_database.FreeRowBuffer();
}

// Gives an empty name when the list has no head, so callers need no null test.
const char* ZRFMgrSubstitute::CurrentName() const {
    const ZRFMgrSubstituteCntlInfo* head = m_entries.Get(0);
    return head != nullptr ? head->cntlName : "";
}

// Continues from the head just fetched, so no other control may be read in between. Returns 0 or
// an error code, and leaves count alone on error.
int ZRFMgrSubstitute::ReadEntries(ZRFSubstituteEntries& entries, int& count) {
    int i = 1;
    for (;; ++i) {
        ZRFMgrSubstituteCntlInfo& e = entries[i];
        if (entries.Count() <= i) return -4004;
        ZRFClearRecord(e);
        if (!m_fmgr->GetNextEntryFromSubstituteCntl(&e)) break;
    }
    // The fetch returns false both at the end and on failure; only the database code tells them
    // apart.
    const int error = DbError();
    if (error != 0 && error != kNoRows) return error;
    // The slot of the failed fetch is cut off again: with two entries after the head, the fetch
    // into slot 3 fails, count becomes 3 and the last index 2.
    count = i;
    entries.SetLast(i - 1);
    return 0;
}

short ZRFMgrSubstitute::ReadByName(const char* name) {
    m_count = 0;
    m_entries.Clear();
    ZRFMgrSubstituteCntlInfo& head = m_entries[0];
    ZRFClearRecord(head);
    ZRFCopyName(head.cntlName, sizeof head.cntlName, name);
    // Set before the call, so that a failed read is reported under this code.
    m_readCode = -4265;
    return m_fmgr->GetSubstituteCntl(ZRGetByName, &head, nullptr) ? 1 : 0;
}

short ZRFMgrSubstitute::ReadFirst() {
    m_count = 0;
    m_entries.Clear();
    ZRFClearRecord(m_entries[0]);
    return m_fmgr->GetSubstituteCntl(ZRGetFirst, &m_entries[0], nullptr) ? 1 : 0;
}

short ZRFMgrSubstitute::ReadNext() {
    m_count = 0;
    m_entries.Clear();
    ZRFClearRecord(m_entries[0]);
    return m_fmgr->GetSubstituteCntl(ZRGetNext, &m_entries[0], nullptr) ? 1 : 0;
}

int ZRFMgrSubstitute::ReadDetails() {
    if (ReadEntries(m_entries, m_count) == 0) return 1;
    Fail(-4280, true, __LINE__);
    // The walk over every control names none in its result line.
    m_log->LogResult(m_item.type, m_walkingAll ? "" : m_item.name, nullptr);
    return 0;
}

// Both literals of an entry are exported, since the control refers to them by name; the first that
// fails ends the export.
int ZRFMgrSubstitute::ExportDependencies(std::ostream* out) {
    for (int i = 0; i < m_count; ++i) {
        if (ExportLiteral(ZRFSubstituteRecord::Input(m_entries[i]), out) != 1) return 0;
        if (ExportLiteral(ZRFSubstituteRecord::Output(m_entries[i]), out) != 1) return 0;
    }
    return 1;
}

// A record without real entries is reported under its own code, apart from one that cannot be
// parsed.
int ZRFMgrSubstitute::ParseFields(const char* name, char** cursor) {
    const int code = ZRFSubstituteRecord::Parse(name, cursor, m_recordVersion, m_entries, m_count);
    if (code == 0) return 1;
    return code == kCountZero ? Fail(kCountZero, false, __LINE__) : ParseFailed(__LINE__);
}

// Input and output literals are passed with different codes, 2304 and 2305, which must stay with
// their side.
int ZRFMgrSubstitute::ResolveRenamed() {
    for (int i = 0; i < m_count; ++i) {
        if (ResolveRenamedLiteral(ZRFSubstituteRecord::Input(m_entries[i]), 2304) != 1) return 0;
        if (ResolveRenamedLiteral(ZRFSubstituteRecord::Output(m_entries[i]), 2305) != 1) return 0;
    }
    return 1;
}

int ZRFMgrSubstitute::CheckFailedReferences() {
    for (int i = 0; i < m_count; ++i) {
        if (CheckFailedLiteral(m_entries[i].inputLitrlName) != 1) return 0;
        if (CheckFailedLiteral(m_entries[i].outputLitrlName) != 1) return 0;
    }
    return 1;
}

void ZRFMgrSubstitute::Dump() {
    m_log->DumpSubstituteCntl(m_count, m_entries);
}

// The head is already stored by Create or Update, so this starts at 1. A failure is reported here
// and returned as -1, distinct from the 0 those two return when the head itself is refused, which
// they do not report.
short ZRFMgrSubstitute::AppendEntries() {
    for (int i = 1; i < m_count; ++i) {
        if (!m_fmgr->AppendEntryToSubstituteCntl(&m_entries[i])) {
            Fail(kCountZero, true, __LINE__);
            return -1;
        }
    }
    return 1;
}

short ZRFMgrSubstitute::Create() {
    if (m_count < 1 || !m_fmgr->CreateSubstituteCntl(&m_entries[0])) return 0;
    return AppendEntries();
}

short ZRFMgrSubstitute::Update() {
    if (m_count < 1 || !m_fmgr->UpdateSubstituteCntl(m_entries[0].cntlName, &m_entries[0])) return 0;
    return AppendEntries();
}

// Each entry carries the control name and is appended under it, so changing the head alone would
// send the others to the old control.
void ZRFMgrSubstitute::Rename(const char* newName) {
    for (int i = 0; i < m_count; ++i) ZRFCopyName(m_entries[i].cntlName, sizeof m_entries[i].cntlName, newName);
}

// Takes the name from m_entries, which must therefore be loaded first, and reads into m_database
// so that the record in hand survives for the comparison.
short ZRFMgrSubstitute::ReadDatabaseCopy() {
    m_dbCount = 0;
    m_database.Clear();
    ZRFMgrSubstituteCntlInfo& head = m_database[0];
    ZRFClearRecord(head);
    ZRFCopyName(head.cntlName, sizeof head.cntlName, CurrentName());
    m_readCode = -4265;
    if (!m_fmgr->GetSubstituteCntl(ZRGetByName, &head, nullptr)) return 0;
    // From here a failure concerns the entries, not the head; CheckCopyUnread reports whichever
    // code was set last.
    m_readCode = -4280;
    return ReadEntries(m_database, m_dbCount) == 0 ? 1 : 0;
}

int ZRFMgrSubstitute::CheckCopyUnread() {
    // A control the database does not hold is no difference, but is not compared either.
    if (DbError() == kNoRows) return ZRFRecordHandler::CheckCopyUnread();
    Fail(m_readCode, true, __LINE__);
    return 1;
}
