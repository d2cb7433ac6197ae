// Format records: the dispatcher, the two flat kinds and compound formats.
#include "zrfmgrformat.h"

#include <pvx26base/zrsesdbbase.h>
#include <pvx26tools/zrqelf.h>
#include <xrformats/zrfmgr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <sstream>
#include <type_traits>
#include <vector>

#include "records/zrfinlineliteral.h"
#include "records/zrfmgrfield.h"
#include "records/zrfmgrinputcontrol.h"
#include "records/zrfmgrliteral.h"
#include "records/zrfmgroutmstr.h"
#include "records/zrfrecordframe.h"
#include "zrfcomponenttype.h"
#include "zrfexportfile.h"
#include "zrfmessages.h"
#include "zrfmgrie.h"
#include "zrfmgrperm.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

namespace {

constexpr const char* kSource = "zrfmgrformat";
constexpr int32_t kNotRead = -4201;
constexpr int32_t kNotCreated = -4228;
constexpr int32_t kNotChanged = -4229;
constexpr int32_t kDiffers = -4006;
constexpr int32_t kInvalid = -4500;
// Not a failure: together with error 0 it marks the normal end of an entry list in both versions
// of ReadEntries.
constexpr int32_t kNoRows = -2605;
constexpr int32_t kDatabaseFailed = -2604;

// After a read the database failed: its own words, under the result line.
void LogDatabaseText(ZRFMgrDB& fmgr, ZRFResultLog& log) {
    // Other error numbers print no text here; the status already set by Fail has to speak for
    // them.
    if (fmgr.GetErrorNo() != kDatabaseFailed) return;
    const char* text = fmgr.GetErrorMessage();
    if (text == nullptr) return;
    log.WriteBracketed(text, 1);
    // The text belongs to this function once it has been fetched, and is released with free. It
    // must not be used after the line has been logged.
    std::free(const_cast<char*>(text));
}

// An indicator of the shared part: decimal in 4.0 records, one byte of decimal triplets in older ones.
bool DecodeIndicator(char** cursor, const char* separator, bool triplets, uint8_t& value) {
    // The range check comes before the narrowing to one byte, and on failure the caller's value
    // stays as it was.
    if (!triplets) {
        int number = 0;
        if (ZRFDecodeNumberField(cursor, separator, number, kZRFFlagMin, kZRFFlagMax) != 0) return false;
        value = static_cast<uint8_t>(number);
        return true;
    }
    // The old form is decoded into a full name buffer because it goes through the name decoder.
    // Just the first byte counts, and ZRFOldIndicator maps it to the value a current record would
    // hold.
    char byte[kZRFRecordNameMax + 1];
    if (ZRFDecodeNameField(cursor, separator, true, byte) != 0) return false;
    value = ZRFOldIndicator(byte[0]);
    return true;
}

// Copies exactly four bytes into the field, whatever its declared type, so it must be handed the
// address of a 32-bit field. A field that cannot be decoded leaves the target untouched.
bool DecodeInt(char** cursor, const char* separator, void* field) {
    int number = 0;
    if (ZRFDecodeNumberField(cursor, separator, number) != 0) return false;
    const int32_t stored = number;
    std::memcpy(field, &stored, sizeof stored);
    return true;
}

// The two-byte counterpart of DecodeInt. The number is held to the int16 limits first, so an
// oversized one is refused instead of wrapping in the cast.
bool DecodeShort(char** cursor, const char* separator, void* field) {
    int number = 0;
    if (ZRFDecodeNumberField(cursor, separator, number, kZRFInt16Min, kZRFInt16Max) != 0) return false;
    const int16_t stored = static_cast<int16_t>(number);
    std::memcpy(field, &stored, sizeof stored);
    return true;
}

// Gives the one spelling "None" the form "NONE", so that comparisons and lookups by name see a
// single form. Both have four letters, so the copy in place cannot outgrow the buffer. Other
// spellings, such as "none", are left alone.
void NormaliseNone(char* controlName) {
    if (std::strcmp(controlName, "None") == 0) std::strcpy(controlName, "NONE");
}

// The new name of a component this import renamed; null when it was not renamed.
const char* RenamedTo(const char* name, int type) {
    // A component is looked up by name and type together, since different types may share a name.
    // The search key needs a pair, and as the new name is what is being asked for, the original
    // fills both halves.
    ZRFRenamedList* renamed = g_fmgrIe.GetRenamedList();
    if (renamed == nullptr || renamed->Count() == 0) return nullptr;
    ZRFInventoryItem original;
    ZRFCopyName(original.name, sizeof original.name, name);
    original.type = type;
    ZRFRenamedComp* entry = renamed->Search(ZRFRenamedComp(original, original));
    return entry != nullptr ? entry->GetRenamed().name : nullptr;
}

// Replaces a renamed reference, with its notice on standard output.
void FollowRename(char* name, int type, uint32_t notice) {
    // The name must sit in a buffer of ZRFMGR_NAME_SIZE bytes, because the new name is copied over
    // it with that limit. The notice goes out first: it shows the old name as well, which the copy
    // destroys.
    const char* newName = RenamedTo(name, type);
    if (newName == nullptr) return;
    ZRFWriteMessage(std::cout, notice, name, newName);
    std::cout << "\n\n" << std::flush;
    ZRFCopyName(name, ZRFMGR_NAME_SIZE, newName);
}

// An import reads the inventory as the list of components that failed, so a hit means the
// reference cannot be relied on. An export uses the same list the other way round: there
// IsProcessed takes a hit to mean that the component has been written.
bool Failed(ZRFInventoryList* inventory, const char* name, int type) {
    if (inventory == nullptr) return false;
    ZRFInventoryItem item;
    ZRFCopyName(item.name, sizeof item.name, name);
    item.type = type;
    return inventory->Find(item) >= 0;
}

}  // namespace

// ---- what the flat and compound kinds share ----

ZRFMgrFormatKind::ZRFMgrFormatKind(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                                   ZRFResultLog* resultLog, int exportDependencies, const ZRFMgrFormatInfo& format,
                                   const ZRFMgrFlatFormatInfo* flat, const int& recordVersion)
    : ZRFMgrFormat(session, fmgr, inventory, resultLog, exportDependencies, format, flat, recordVersion),
      m_isFlat(flat != nullptr) {
    // The base constructor has filled m_format and m_flat; the database copies start blank until
    // ReadDatabaseFormat fills them. A null flat pointer is how the compound kind says that it has
    // no flat part, and m_isFlat remembers this.
    ZRFClearRecord(m_dbFormat);
    ZRFClearRecord(m_dbFlat);
}

int ZRFMgrFormatKind::ReadDatabaseFormat() {
    // Both copies are blanked first, so that nothing of an earlier read can enter the comparison.
    // A result of 0 does not say why: Check takes it as an absent format, while Import, which gets
    // here after a refused create, takes it as a failure.
    ZRFClearRecord(m_dbFormat);
    ZRFClearRecord(m_dbFlat);
    return m_fmgr->GetFormat(m_format.formatName, &m_dbFormat, DatabaseFlatPart()) ? 1 : 0;
}

// Writes the format and its entries in one transaction. On 1 the transaction is still open and the
// caller must commit it. On 0 the write failed without a refused statement, which Import reads as
// a taken name; it is rolled back and nothing is logged. On -1 the import of this format is over,
// and refusals of the format or of an entry have been logged and rolled back.
int ZRFMgrFormatKind::Store(bool update) {
    if (ZRFBeginTransaction(m_session) != 1) return -1;
    // Must exist before the create or update runs, because it gathers the statements refused from
    // here on.
    const zr::db::RefusedStatements refused(m_session);
    const short stored = update ? m_fmgr->UpdateFormat(m_format.formatName, &m_format, FlatPart())
                                : m_fmgr->CreateFormat(&m_format, FlatPart(), 0);
    if (!stored && refused.any()) {
        // The database refused the format itself (not a taken name): its own text, no comparison.
        const std::vector<ZRSqlError> errors = refused.errors();
        // The errors have been copied out by now, so the rollback cannot disturb the text that is
        // logged and noted below.
        ZRFRollbackTransaction(m_session);
        Fail(update ? kNotChanged : kNotCreated, true, __LINE__);
        m_log->LogResult(REC_FORMAT, m_format.formatName, nullptr, errors.empty() ? "" : errors.front().text.c_str());
        Dump();
        ZRFNoteRefusedWrite(errors);
        return -1;
    }
    if (!stored) {
        ZRFRollbackTransaction(m_session);
        return 0;
    }
    // AppendEntries logs and rolls back its own failures. They become -1, not 0, so that Import
    // does not mistake a refused entry for a taken name.
    return AppendEntries() == 1 ? 1 : -1;
}

// Parses the entries and then insists that the record ends there. Text left over after the
// announced number of entries fails the whole record, so a count that is too low is noticed
// instead of silently dropping entries.
int ZRFMgrFormatKind::ParseWhole(char** cursor) {
    if (ParseRecord(cursor) != 1) return 0;
    return cursor == nullptr || ZRFRecordEnds(*cursor) ? 1 : Fail(-4004, false, __LINE__);
}

// Tries to create the format first and looks at the database copy only when that returns 0. An
// identical copy settles the conflict without a write; a different one goes to ResolveConflict.
// ParseHeader must have consumed the header, because the cursor is expected at the entry count.
int ZRFMgrFormatKind::Import(char** cursor) {
    if (!m_valid) return 0;
    m_log->ResetStatus();
    if (ParseWhole(cursor) != 1) {
        m_log->LogResult(REC_FORMAT, m_format.formatName, nullptr);
        return 0;
    }
    m_log->ClearDifferences();
    // Renames are followed first, so the check for failed references sees the names that would
    // really be stored. Both steps come before Store, so a format with a failed reference never
    // opens a transaction.
    if (ResolveRenamed() != 1 || CheckFailedReferences() != 1) {
        m_log->LogResult(REC_FORMAT, m_format.formatName, nullptr);
        Dump();
        return 0;
    }
    const int created = Store(false);
    if (created == 1) return ZRFCommitTransaction(m_session);
    // Store has dealt with this failure already; a second result line here would report it twice.
    if (created < 0) return 0;
    if (ReadDatabaseFormat() != 1) {
        Fail(kNotRead, true, __LINE__);
        m_log->LogResult(REC_FORMAT, m_format.formatName, nullptr);
        Dump();
        return 0;
    }
    if (ReadDatabaseEntries() != 1) return 0;
    // Drops whatever differences were noted before, so that the lines logged for this conflict
    // come from this comparison alone.
    m_log->ClearDifferences();
    if (CompareWithDatabase() == 0) return ZRFConflictResolved(*m_log, kSource);
    Fail(kDiffers, false, __LINE__);
    m_log->LogDifferences(m_item);
    return ResolveConflict();
}

// Acts on the answer of ZRFConflictMode: 4 stores the format under a new name, 1 keeps the
// database copy, 0 overwrites it, and other answers give up with 0. The differences must have been
// logged before, since Import calls this right after showing them.
int ZRFMgrFormatKind::ResolveConflict() {
    char newName[ZRFMGR_NAME_SIZE] = {};
    const Notices notices = ConflictNotices();
    switch (ZRFConflictMode(*m_log, newName, REC_FORMAT, m_fmgr, 0)) {
        case 4: {
            // Just m_format takes the new name. m_item keeps the old one, which the rename
            // registration and the notice below still need.
            ZRFCopyName(m_format.formatName, sizeof m_format.formatName, newName);
            if (Store(false) != 1) return 0;
            ZRFInventoryItem renamed;
            ZRFCopyName(renamed.name, sizeof renamed.name, newName);
            renamed.type = REC_FORMAT;
            // The rename is registered before the commit, so the new format is not committed
            // unless later records can be pointed to it through the list of renames.
            if (ZRFRegisterRename(m_session, *m_log, m_item, renamed, kSource) != 1) return 0;
            if (ZRFCommitTransaction(m_session) != 1) return 0;
            ZRFWriteNotice(m_log->GetStream(), notices.renamed, m_item.name, newName);
            return ZRFConflictResolved(*m_log, kSource);
        }
        case 1:
            // Nothing was stored on this path: Import's attempt to create the format has been
            // rolled back, so there is nothing to commit.
            return ZRFKeepComponent(*m_log, m_item, notices.kept, kSource);
        case 0:
            // The format keeps its id: compound formats that contain it still do.
            if (Store(true) != 1) return 0;
            if (ZRFCommitTransaction(m_session) != 1) return 0;
            ZRFWriteNotice(m_log->GetStream(), notices.overwritten);
            return ZRFConflictResolved(*m_log, kSource);
        default:
            return 0;
    }
}

// Works from the record alone: it parses, prints at indent 0 and does not touch the database. On a
// parse failure the result line carries the name passed in, and nothing of the listing is printed.
int ZRFMgrFormatKind::List(const char* name, char** cursor) {
    if (!m_valid) return 0;
    if (ParseWhole(cursor) != 1) {
        m_log->LogResult(REC_FORMAT, name, nullptr);
        return 0;
    }
    std::ostream& out = m_log->GetStream();
    PrintRecord(out, 0);
    out.flush();
    return 1;
}

// Compares without storing anything. A format that is absent or differs still returns 1, because
// the check itself was carried out; 0 means that the record could not be parsed or the database
// entries could not be read.
int ZRFMgrFormatKind::Check(const char* name, char** cursor) {
    if (!m_valid) return 0;
    if (ParseWhole(cursor) != 1) {
        m_log->LogResult(REC_FORMAT, name, nullptr);
        return 0;
    }
    if (ReadDatabaseFormat() != 1) {
        m_log->NoteAbsent();
        return 1;
    }
    if (ReadDatabaseEntries() != 1) return 0;
    m_log->NoteCompared();
    m_log->ClearDifferences();
    if (CompareWithDatabase() != 0) {
        Fail(kDiffers, false, __LINE__);
        m_log->LogDifferences(m_item);
    }
    return 1;
}

// ---- flat formats: what the two kinds share ----

template <class Kind>
int ZRFFlatFormatHandler<Kind>::ReadEntries(const char* name, ZRctypArray<Entry>& entries, int& count) {
    // Reads rows until one is not found, each into a freshly cleared slot just past the last good
    // one. The failed read therefore leaves one unused slot, which SetLast removes: with two rows,
    // slot 2 is created for the third read and SetLast(1) keeps slots 0 and 1. A format without
    // rows is a success with count 0.
    count = 0;
    entries.Clear();
    char wanted[ZRFMGR_NAME_SIZE];
    ZRFCopyName(wanted, sizeof wanted, name);
    for (;;) {
        Entry& entry = entries.At(count);
        ZRFClearRecord(entry);
        const short found = count == 0 ? ReadFirst(wanted, &entry) : ReadNext(&entry);
        if (found) {
            ++count;
            continue;
        }
        // Taken straight after the failed read, before another call can change the error number.
        // It decides between the normal end of the rows and a real failure.
        const int error = DbError();
        entries.SetLast(count - 1);
        if (error == 0 || error == kNoRows) return 1;
        // Failures of the first and of a later read have separate codes, so the log shows whether
        // reading broke off midway. On a later failure the input kind logs a line without type or
        // name, while the output kind names the format.
        if (count == 0) {
            Fail(Kind::kFirstReadFailed, true, __LINE__);
            m_log->LogResult(REC_FORMAT, wanted, nullptr);
        } else {
            Fail(Kind::kNextReadFailed, true, __LINE__);
            if (std::is_same_v<Kind, ZRFFlatInKind>)
                m_log->LogResult(0, "", nullptr);
            else
                m_log->LogResult(REC_FORMAT, wanted, nullptr);
        }
        LogDatabaseText(*m_fmgr, *m_log);
        return 0;
    }
}

// Writes what the format refers to before the format itself, so that a reader going through the
// file from the top meets each referenced component first. A format already in the inventory
// returns 1 at once, so one that is shared is written a single time. It is marked last, after the
// record has been written, so a failed export is not taken for a finished one.
template <class Kind>
int ZRFFlatFormatHandler<Kind>::Export(std::ostream* out) {
    if (!m_valid) return 0;
    m_log->ResetStatus();
    if (IsProcessed()) return 1;
    if (ReadEntries(m_format.formatName, m_entries, m_count) != 1) return 0;
    if (m_exportDependencies == 1 && ExportDependencies(out) != 1) return 0;
    if (WriteRecord(out) != 1) return 0;
    return MarkProcessed();
}

// Builds the record in memory and hands it over in one piece, so an entry that cannot be encoded
// leaves no half record in the output. After the type come name,inputInd,compoundInd! then
// decomposition,length,termination,delimiter! then the count and the entries. A flat input format
// with two fields thus has name,1,0! in its header and 2! just before its entries.
template <class Kind>
int ZRFFlatFormatHandler<Kind>::WriteRecord(std::ostream* out) {
    m_log->ResetStatus();
    if (out != nullptr && out->good()) {
        std::stringstream record;
        record << "F!4.0!" << m_item.type << "!";
        WriteHeader(record);
        WriteFlatInfo(record);
        record << m_count << "!";
        bool written = record.good();
        for (int i = 0; written && i < m_count; ++i) written = WriteEntry(record, *m_entries.Get(i)) == 1;
        if (written && ZRFWriteRecord(record, out) == 1) return 1;
    }
    Fail(ZRF_FILE_OPEN_FAILED, false, __LINE__);
    m_log->LogResult(REC_FORMAT, m_format.formatName, nullptr);
    return 0;
}

// Reads the count and then that many entries. A count of zero or less is accepted as a format
// without entries. The negative case must be out of the way before the cast to size_t below, which
// would turn it into a huge number.
template <class Kind>
int ZRFFlatFormatHandler<Kind>::ParseRecord(char** cursor) {
    m_count = 0;
    m_entries.Clear();
    int count = 0;
    if (cursor == nullptr || *cursor == nullptr || ZRFDecodeNumberField(cursor, "!", count) != 0)
        return Fail(-4004, false, __LINE__);
    if (count <= 0) return 1;
    // Every entry takes at least its separators: a count the record cannot hold is refused.
    if (static_cast<size_t>(count) > std::strlen(*cursor) / Kind::kMinEntryBytes) return Fail(-4004, false, __LINE__);
    for (int i = 0; i < count; ++i) {
        Entry& entry = m_entries.At(i);
        // The array should have grown to hold slot i; if its count says otherwise, the memory ran
        // out and the slot must not be used.
        if (m_entries.Count() <= i) return Fail(ZRF_NO_MEMORY_LIST, false, __LINE__);
        ZRFClearRecord(entry);
        if (ParseEntry(cursor, entry) != 1) {
            // Counts just the entries that were parsed whole, so later users of the array do not
            // read the broken one.
            m_count = i;
            return Fail(-4004, false, __LINE__);
        }
        m_count = i + 1;
    }
    return 1;
}

// Stores the parsed entries in record order inside the transaction opened by Store. The first
// refusal rolls everything back, the format row included, and ends the loop.
template <class Kind>
int ZRFFlatFormatHandler<Kind>::AppendEntries() {
    for (int i = 0; i < m_count; ++i) {
        // The format name comes from m_format, which a rename may have changed. The entry's own
        // formatName still holds the name from the record.
        if (Append(m_format.formatName, *m_entries.Get(i))) continue;
        // The error number is saved before the rollback, which could replace it. For the same
        // reason the status is set directly: Fail would ask the database again, after the
        // rollback.
        const int error = DbError();
        ZRFRollbackTransaction(m_session);
        ZRFLog(Kind::kAppendFailed, ZRFStatusIndex(Kind::kAppendFailed), kSource, __LINE__);
        m_log->SetStatus(Kind::kAppendFailed, error);
        m_log->LogResult(REC_FORMAT, m_format.formatName, nullptr);
        Dump();
        return 0;
    }
    return 1;
}

// Fills the database entries and leaves the parsed ones alone, since CompareWithDatabase needs
// both sets side by side.
template <class Kind>
int ZRFFlatFormatHandler<Kind>::ReadDatabaseEntries() {
    if (ReadEntries(m_format.formatName, m_dbEntries, m_dbCount) == 1) return 1;
    m_log->LogResult(REC_FORMAT, m_format.formatName, nullptr);
    Dump();
    return 0;
}

namespace {

// The comparison of the shared part; the number of differences.
int CompareShared(ZRFResultLog& log, const ZRFMgrFormatInfo& dbFormat, const ZRFMgrFlatFormatInfo& dbFlat,
                  const ZRFMgrFormatInfo& format, const ZRFMgrFlatFormatInfo& flat) {
    // Compares all the shared fields without stopping at the first difference, so the log gets the
    // full list; the result counts one for each field that differs. Both flat kinds start from
    // this number and add the differences of their entries.
    int differences = 0;
    auto number = [&](const char* label, int a, int b) {
        if (log.CompareInt(label, a, b) != 0) ++differences;
    };
    if (log.CompareString("formatName", dbFormat.formatName, format.formatName) != 0) ++differences;
    number("inputInd", dbFormat.inputInd, format.inputInd);
    number("compoundInd", dbFormat.compoundInd, format.compoundInd);
    number("decomposition", dbFlat.decomposition, flat.decomposition);
    number("length", dbFlat.length, flat.length);
    number("termination", dbFlat.termination, flat.termination);
    if (log.CompareString("delimiter", dbFlat.delimiter, flat.delimiter) != 0) ++differences;
    return differences;
}

// The pattern must hold exactly one %d. The buffer limits just the numbered part, and the field
// name is appended as a string: "input field #%d" with 3 and "fieldName" gives "input field #3
// fieldName".
std::string Label(const char* pattern, int number, const char* field) {
    char label[80];
    std::snprintf(label, sizeof label, pattern, number);
    return std::string(label) + " " + field;
}

}  // namespace

// ---- flat input formats ----

template <>
short ZRFFlatFormatHandler<ZRFFlatInKind>::ReadFirst(const char* name, Entry* entry) {
    return m_fmgr->GetFirstFieldFromInputFormat(name, entry);
}

template <>
short ZRFFlatFormatHandler<ZRFFlatInKind>::ReadNext(Entry* entry) {
    // No format name is passed, so the call continues from the position that the first read left
    // in m_fmgr. This is why ReadEntries collects the whole list before the export of fields and
    // controls puts the same m_fmgr to other uses.
    return m_fmgr->GetNextFieldFromInputFormat(entry);
}

template <>
short ZRFFlatFormatHandler<ZRFFlatInKind>::Append(const char* formatName, const Entry& entry) {
    return m_fmgr->AppendFieldToInputFormat(formatName, &entry, 0);
}

template <>
int ZRFFlatFormatHandler<ZRFFlatInKind>::ParseEntry(char** cursor, Entry& entry) {
    const bool triplets = m_recordVersion != 40;
    // The start of the entry is kept because decoding moves the cursor, and ZRFRepeatsName is
    // given the raw text along with the decoded name. An entry that does not repeat its format's
    // name fails before its other fields are read.
    const char* const start = *cursor;
    if (ZRFDecodeNameField(cursor, ",", triplets, entry.formatName) != 0 ||
        !ZRFRepeatsName(start, entry.formatName, m_format.formatName, "format") ||
        ZRFDecodeNameField(cursor, ",", triplets, entry.fieldName) != 0 ||
        ZRFDecodeNameField(cursor, "!", triplets, entry.controlName) != 0)
        return 0;
    NormaliseNone(entry.controlName);
    return 1;
}

template <>
int ZRFFlatFormatHandler<ZRFFlatInKind>::WriteEntry(std::ostream& out, const Entry& entry) {
    // The fields and separators are those ParseEntry expects: two commas, then "!". The chain
    // stops at the first field that cannot be encoded, and WriteRecord then drops the whole
    // record.
    return ZREncodeQELF(out, entry.formatName, ",") && ZREncodeQELF(out, entry.fieldName, ",") &&
                   ZREncodeQELF(out, entry.controlName, "!")
               ? 1
               : 0;
}

template <>
int ZRFFlatFormatHandler<ZRFFlatInKind>::ExportDependencies(std::ostream* out) {
    ZRFMgrField field(m_session, m_fmgr, m_inventory, m_log, m_recordVersion);
    ZRFMgrInputControl control(m_session, m_fmgr, m_inventory, m_log, 40);
    if (!field.IsValid() || !control.IsValid()) return 0;
    // The handlers are built once and used for all entries. The first component that cannot be
    // exported ends the export, so the format's own record is not written after a missing
    // dependency.
    for (int i = 0; i < m_count; ++i) {
        const Entry& entry = *m_entries.Get(i);
        if (field.Export(entry.fieldName, out) != 1) return 0;
        if (control.Export(entry.controlName, out) != 1) return 0;
    }
    // An empty delimiter means that the format uses none, so there is no literal to export.
    if (m_flat.delimiter[0] == '\0') return 1;
    ZRFMgrLiteral literal(m_session, m_fmgr, m_inventory, m_log, m_recordVersion);
    if (!literal.IsValid()) return 0;
    return literal.Export(m_flat.delimiter, out);
}

// Points the references at the new names of components that this import stored under another name.
// Delimiter, field and control each have their own notice number, so the messages tell which kind
// of reference was changed. A reference that was not renamed stays as it is, and the result is 1
// either way.
template <>
int ZRFFlatFormatHandler<ZRFFlatInKind>::ResolveRenamed() {
    FollowRename(m_flat.delimiter, REC_LITERAL, 1203);
    for (int i = 0; i < m_count; ++i) {
        Entry& entry = m_entries.At(i);
        FollowRename(entry.fieldName, REC_FIELD, 1204);
        FollowRename(entry.controlName, REC_PARSE_CONTROL, 1205);
    }
    return 1;
}

template <>
int ZRFFlatFormatHandler<ZRFFlatInKind>::CheckFailedReferences() {
    // The lookup carries a type as well as a name. For records other than version 40 the delimiter
    // is sought as REC_DELIMITER, since a failed one is expected in the list under the type its
    // own record had.
    if (Failed(m_inventory, m_flat.delimiter, m_recordVersion == 40 ? REC_LITERAL : REC_DELIMITER))
        return Fail(-4009, false, __LINE__);
    for (int i = 0; i < m_count; ++i) {
        const Entry& entry = *m_entries.Get(i);
        if (Failed(m_inventory, entry.fieldName, REC_FIELD) || Failed(m_inventory, entry.controlName, REC_PARSE_CONTROL))
            return Fail(-4009, false, __LINE__);
    }
    return 1;
}

template <>
int ZRFFlatFormatHandler<ZRFFlatInKind>::CompareWithDatabase() {
    int differences = CompareShared(*m_log, m_dbFormat, m_dbFlat, m_format, m_flat);
    if (m_log->CompareInt("input field count", m_dbCount, m_count) != 0) ++differences;
    // A blank entry stands in for rows the database does not have. With two database rows and
    // three in the file, the count differs once and the third entry is compared with blanks,
    // adding one for each of its filled fields. In the opposite case the surplus database rows
    // show up just in the count.
    Entry none;
    ZRFClearRecord(none);
    for (int i = 0; i < m_count; ++i) {
        const Entry& db = i < m_dbCount ? *m_dbEntries.Get(i) : none;
        const Entry& file = *m_entries.Get(i);
        const char* const pattern = "input field #%d";
        if (m_log->CompareString(Label(pattern, i + 1, "formatName").c_str(), db.formatName, file.formatName) != 0)
            ++differences;
        if (m_log->CompareString(Label(pattern, i + 1, "fieldName").c_str(), db.fieldName, file.fieldName) != 0)
            ++differences;
        if (m_log->CompareString(Label(pattern, i + 1, "controlName").c_str(), db.controlName, file.controlName) != 0)
            ++differences;
    }
    return differences;
}

template <>
void ZRFFlatFormatHandler<ZRFFlatInKind>::Dump() {
    m_log->DumpFlatInFormat(m_format, m_flat, m_count, m_entries);
}

// Lists the fields numbered from 1, each with its control one level deeper. Unlike the output
// listing, it leaves out decomposition, termination, length and delimiter.
template <>
void ZRFFlatFormatHandler<ZRFFlatInKind>::PrintRecord(std::ostream& out, int indent) {
    ZRFPrintHeading("Flat Input Format", out, indent);
    ZRFPrintLabel(m_format.formatName, out, indent);
    for (int i = 0; i < m_count; ++i) {
        const Entry& entry = *m_entries.Get(i);
        char key[40];
        std::snprintf(key, sizeof key, "Input Field %d", i + 1);
        ZRFPrintField(key, entry.fieldName, out, indent + 1);
        ZRFPrintField("Input Control", entry.controlName, out, indent + 2);
    }
}

// ---- flat output formats ----

template <>
short ZRFFlatFormatHandler<ZRFFlatOutKind>::ReadFirst(const char* name, Entry* entry) {
    return m_fmgr->GetFirstFieldFromOutputFormat(name, entry);
}

template <>
short ZRFFlatFormatHandler<ZRFFlatOutKind>::ReadNext(Entry* entry) {
    // Continues from the position set by ReadFirst, as for input formats, so the two must not be
    // separated by another read of output fields through the same m_fmgr.
    return m_fmgr->GetNextFieldFromOutputFormat(entry);
}

template <>
short ZRFFlatFormatHandler<ZRFFlatOutKind>::Append(const char* formatName, const Entry& entry) {
    return m_fmgr->AppendFieldToOutputFormat(formatName, &entry, 0);
}

template <>
int ZRFFlatFormatHandler<ZRFFlatOutKind>::ParseEntry(char** cursor, Entry& entry) {
    // Names follow the record version, but access mode and subscript are plain decimal numbers in
    // all versions. They stand between the control name and the input field name, so the final "!"
    // belongs to the input field.
    const bool triplets = m_recordVersion != 40;
    const char* const start = *cursor;
    if (ZRFDecodeNameField(cursor, ",", triplets, entry.formatName) != 0 ||
        !ZRFRepeatsName(start, entry.formatName, m_format.formatName, "format") ||
        ZRFDecodeNameField(cursor, ",", triplets, entry.fieldName) != 0 ||
        ZRFDecodeNameField(cursor, ",", triplets, entry.controlName) != 0)
        return 0;
    NormaliseNone(entry.controlName);
    if (!DecodeShort(cursor, ",", &entry.accessMode) || !DecodeShort(cursor, ",", &entry.subscript)) return 0;
    return ZRFDecodeNameField(cursor, "!", triplets, entry.inFieldName) == 0 ? 1 : 0;
}

template <>
int ZRFFlatFormatHandler<ZRFFlatOutKind>::WriteEntry(std::ostream& out, const Entry& entry) {
    if (!ZREncodeQELF(out, entry.formatName, ",") || !ZREncodeQELF(out, entry.fieldName, ",") ||
        !ZREncodeQELF(out, entry.controlName, ","))
        return 0;
    const int accessMode = entry.accessMode;
    const int subscript = entry.subscript;
    // The two numbers are written as bare decimals, which is the form DecodeShort reads back.
    out << accessMode << "," << subscript << ",";
    return ZREncodeQELF(out, entry.inFieldName, "!") ? 1 : 0;
}

template <>
int ZRFFlatFormatHandler<ZRFFlatOutKind>::ExportDependencies(std::ostream* out) {
    ZRFMgrField field(m_session, m_fmgr, m_inventory, m_log, m_recordVersion);
    ZRFMgrOutMstr master(m_session, m_fmgr, m_inventory, m_log, m_recordVersion);
    // Unlike the input kind, an unusable handler is logged here as an invalid handler before the
    // export stops.
    if (!field.IsValid() || !master.IsValid()) return InvalidHandler(__LINE__);
    m_log->ResetStatus();
    for (int i = 0; i < m_count; ++i) {
        const Entry& entry = *m_entries.Get(i);
        if (field.Export(entry.fieldName, out) != 1) return 0;
        // The input field is written before the master that reads it.
        if (field.Export(entry.inFieldName, out) != 1) return 0;
        if (master.Export(entry.controlName, out) != 1) return 0;
    }
    if (m_flat.delimiter[0] == '\0') return 1;
    ZRFMgrLiteral literal(m_session, m_fmgr, m_inventory, m_log, m_recordVersion);
    if (!literal.IsValid()) return InvalidHandler(__LINE__);
    return literal.Export(m_flat.delimiter, out);
}

// Besides the delimiter, each entry has three references that may have been renamed: the field,
// the output master and the input field. The two field references have separate notices, so a
// message shows which of them was changed.
template <>
int ZRFFlatFormatHandler<ZRFFlatOutKind>::ResolveRenamed() {
    FollowRename(m_flat.delimiter, REC_LITERAL, 1303);
    for (int i = 0; i < m_count; ++i) {
        Entry& entry = m_entries.At(i);
        FollowRename(entry.fieldName, REC_FIELD, 1304);
        FollowRename(entry.controlName, REC_OUTPUT_MASTER, 1305);
        FollowRename(entry.inFieldName, REC_FIELD, 1306);
    }
    return 1;
}

template <>
int ZRFFlatFormatHandler<ZRFFlatOutKind>::CheckFailedReferences() {
    // For records other than version 40, two types change in the lookup: the delimiter is sought
    // as REC_DELIMITER and the control as REC_OUTPUT_CONTROL. Fields have the same type in all
    // versions.
    const bool current = m_recordVersion == 40;
    if (Failed(m_inventory, m_flat.delimiter, current ? REC_LITERAL : REC_DELIMITER))
        return Fail(-4009, false, __LINE__);
    for (int i = 0; i < m_count; ++i) {
        const Entry& entry = *m_entries.Get(i);
        if (Failed(m_inventory, entry.fieldName, REC_FIELD) ||
            Failed(m_inventory, entry.controlName, current ? REC_OUTPUT_MASTER : REC_OUTPUT_CONTROL) ||
            Failed(m_inventory, entry.inFieldName, REC_FIELD))
            return Fail(-4009, false, __LINE__);
    }
    return 1;
}

template <>
int ZRFFlatFormatHandler<ZRFFlatOutKind>::CompareWithDatabase() {
    int differences = CompareShared(*m_log, m_dbFormat, m_dbFlat, m_format, m_flat);
    if (m_log->CompareInt("field count", m_dbCount, m_count) != 0) ++differences;
    // Stands in for rows the database lacks, so the extra entries of a longer record are compared
    // with blanks and their filled fields are logged one by one.
    Entry none;
    ZRFClearRecord(none);
    for (int i = 0; i < m_count; ++i) {
        const Entry& db = i < m_dbCount ? *m_dbEntries.Get(i) : none;
        const Entry& file = *m_entries.Get(i);
        const char* const pattern = "output field #%d";
        // The two helpers are rebuilt for each entry because their labels use the current i. They
        // add to the shared total, which starts with the differences of the common part.
        auto text = [&](const char* field, const char* a, const char* b) {
            if (m_log->CompareString(Label(pattern, i + 1, field).c_str(), a, b) != 0) ++differences;
        };
        auto number = [&](const char* field, int a, int b) {
            if (m_log->CompareInt(Label(pattern, i + 1, field).c_str(), a, b) != 0) ++differences;
        };
        text("formatName", db.formatName, file.formatName);
        text("fieldName", db.fieldName, file.fieldName);
        text("controlName", db.controlName, file.controlName);
        number("accessMode", db.accessMode, file.accessMode);
        number("subscript", db.subscript, file.subscript);
        text("inFieldName", db.inFieldName, file.inFieldName);
    }
    return differences;
}

template <>
void ZRFFlatFormatHandler<ZRFFlatOutKind>::Dump() {
    m_log->DumpFlatOutFormat(m_format, m_flat, m_count, m_entries);
}

template <>
void ZRFFlatFormatHandler<ZRFFlatOutKind>::PrintRecord(std::ostream& out, int indent) {
    ZRFPrintHeading("Flat Output Format", out, indent);
    ZRFPrintLabel(m_format.formatName, out, indent);
    // The termination decides which details are worth printing: 2 and 5 add the length, 1 adds the
    // delimiter, 4 adds both, and another value such as 3 adds neither.
    const int termination = m_flat.termination;
    ZRFPrintDecomposition("Decomposition", m_flat.decomposition, out, indent + 1);
    ZRFPrintTermination("Termination", termination, out, indent + 1);
    if (termination == 2 || termination == 4 || termination == 5)
        ZRFPrintIntField("Length", m_flat.length, out, indent + 1);
    if (termination == 1 || termination == 4) ZRFPrintField("Delimiter", m_flat.delimiter, out, indent + 1);
    for (int i = 0; i < m_count; ++i) {
        const Entry& entry = *m_entries.Get(i);
        char key[40];
        std::snprintf(key, sizeof key, "Output Field %d", i + 1);
        ZRFPrintField(key, entry.fieldName, out, indent + 1);
        ZRFPrintField("Output Control", entry.controlName, out, indent + 2);
        ZRFPrintAccessMode("Access Mode", entry.accessMode, out, indent + 2);
        // The subscript is shown for access mode 5 alone. For other modes it is still stored and
        // compared, just not listed.
        if (entry.accessMode == 5) ZRFPrintIntField("Subscript", entry.subscript, out, indent + 2);
        ZRFPrintField("Input Field", entry.inFieldName, out, indent + 2);
    }
}

// ---- compound formats ----

namespace {

constexpr int32_t kFirstChildFailed = -4208;
constexpr int32_t kNextChildFailed = -4209;
constexpr int32_t kChildAppendFailed = -4222;
// parentFormatName "," childFormatName "," optionalInd "," repeatInd "," repeatTermination ","
// repeatDelimiter "," repeatCount "," repeatFieldName "!"
constexpr size_t kMinChildEntryBytes = 8;
constexpr uint32_t kCompoundRenamed = 600;
constexpr uint32_t kCompoundKept = 601;
constexpr uint32_t kCompoundOverwritten = 602;
// Shared by all three kinds of reference in a compound entry, where the flat kinds use a number
// for each.
constexpr uint32_t kCompoundReferenceRenamed = 304;

}  // namespace

ZRFMgrCompoundFormat::ZRFMgrCompoundFormat(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                                           ZRFResultLog* resultLog, int exportDependencies,
                                           const ZRFMgrFormatInfo& format, const int& recordVersion)
    : ZRFMgrFormatKind(session, fmgr, inventory, resultLog, exportDependencies, format, nullptr, recordVersion) {
    // The null flat pointer above marks this kind as having no flat part. These two records are
    // working space for the child being exported, and ReadChildFormat overwrites them each time.
    ZRFClearRecord(m_childFormat);
    ZRFClearRecord(m_childFlat);
}

ZRNesting ZRFMgrCompoundFormat::ChainVerdict() const {
    // Follows the m_parent links outwards from this format and compares names, up to the size of
    // the name field. If OUTER holds INNER and INNER holds OUTER again, the handler for the second
    // OUTER meets INNER, then OUTER, and reports a cycle. The links point to handlers that are
    // still running their own Export further up the call stack, so they stay valid during the
    // walk.
    bool cycle = false;
    for (const ZRFMgrCompoundFormat* outer = m_parent; outer != nullptr && !cycle; outer = outer->m_parent)
        cycle = std::strncmp(outer->m_format.formatName, m_format.formatName, sizeof m_format.formatName) == 0;
    return ZRNestingAt(m_depth, cycle);
}

int ZRFMgrCompoundFormat::ReadEntries(const char* name, ZRctypArray<ZRFMgrRepeatFormatInfo>& entries, int& count) {
    count = 0;
    entries.Clear();
    char wanted[ZRFMGR_NAME_SIZE];
    ZRFCopyName(wanted, sizeof wanted, name);
    for (;;) {
        ZRFMgrRepeatFormatInfo& entry = entries.At(count);
        // A slot that could not be created must not be cleared or read into, so this test comes
        // before both.
        if (entries.Count() <= count) {
            Fail(ZRF_NO_MEMORY_LIST, false, __LINE__);
            m_log->LogResult(REC_FORMAT, wanted, nullptr);
            return 0;
        }
        ZRFClearRecord(entry);
        const short found = count == 0 ? m_fmgr->GetFirstChildFormat(wanted, &entry)
                                       : m_fmgr->GetNextChildFormat(&entry);
        if (found) {
            ++count;
            continue;
        }
        const int error = DbError();
        // Removes the slot made for the read that found nothing. This happens on failures too, so
        // the array never keeps a blank entry at its end.
        entries.SetLast(count - 1);
        if (error == 0 || error == kNoRows) return 1;
        Fail(count == 0 ? kFirstChildFailed : kNextChildFailed, true, __LINE__);
        m_log->LogResult(REC_FORMAT, wanted, nullptr);
        LogDatabaseText(*m_fmgr, *m_log);
        return 0;
    }
}

int ZRFMgrCompoundFormat::ReadChildFormat(const char* childName) {
    // Each child overwrites the previous one here. A nested compound child is no danger to the
    // record, because it runs in a handler of its own with its own working space.
    ZRFClearRecord(m_childFormat);
    ZRFClearRecord(m_childFlat);
    char wanted[ZRFMGR_NAME_SIZE];
    ZRFCopyName(wanted, sizeof wanted, childName);
    if (m_fmgr->GetFormat(wanted, &m_childFormat, &m_childFlat)) return 1;
    Fail(kNotRead, true, __LINE__);
    m_log->LogResult(REC_FORMAT, wanted, nullptr);
    return 0;
}

int ZRFMgrCompoundFormat::ExportDependencies(std::ostream* out) {
    ZRFMgrLiteral literal(m_session, m_fmgr, m_inventory, m_log, m_recordVersion);
    ZRFMgrField field(m_session, m_fmgr, m_inventory, m_log, m_recordVersion);
    if (!literal.IsValid() || !field.IsValid()) return 0;
    // Literals and fields of all entries go out before the first child format. The names are
    // handed on without a test for blanks, so an entry that has no delimiter or repeat field
    // depends on these calls returning 1.
    for (int i = 0; i < m_count; ++i) {
        const ZRFMgrRepeatFormatInfo& entry = *m_entries.Get(i);
        if (literal.Export(entry.repeatDelimiter, out) != 1) return 0;
        if (field.Export(entry.repeatFieldName, out) != 1) return 0;
    }
    return 1;
}

int ZRFMgrCompoundFormat::ExportChild(const ZRFMgrRepeatFormatInfo& entry, std::ostream* out) {
    if (ReadChildFormat(entry.childFormatName) != 1) return 0;
    // The compound indicator is tested first, as in Dispatch: the input indicator may be set on a
    // compound format too, and tells the two flat kinds apart only after that.
    if (m_childFormat.compoundInd != 0) {
        ZRFMgrCompoundFormat child(m_session, m_fmgr, m_inventory, m_log, m_exportDependencies, m_childFormat,
                                   m_recordVersion);
        if (!child.IsValid()) {
            Fail(kInvalid, false, __LINE__);
            m_log->LogResult(REC_FORMAT, m_childFormat.formatName, nullptr);
            return 0;
        }
        // Parent and depth must be set before Export runs, since ChainVerdict judges the nesting
        // from them. A handler built by Dispatch does not get them from there and begins a chain
        // of its own.
        child.m_parent = this;
        child.m_depth = m_depth + 1;
        return child.Export(out);
    }
    if (m_childFormat.inputInd != 0) {
        ZRFMgrFlatInFormat child(m_session, m_fmgr, m_inventory, m_log, m_exportDependencies, m_childFormat,
                                 m_childFlat, m_recordVersion);
        return child.IsValid() ? child.Export(out) : 0;
    }
    ZRFMgrFlatOutFormat child(m_session, m_fmgr, m_inventory, m_log, m_exportDependencies, m_childFormat,
                              m_childFlat, m_recordVersion);
    return child.IsValid() ? child.Export(out) : 0;
}

// Works from the inside out: literals and fields, then the children with all they contain, then
// this record, and the inventory mark at the end. A child that two parents share is written once,
// because the handlers use the same inventory.
int ZRFMgrCompoundFormat::Export(std::ostream* out) {
    if (!m_valid) return 0;
    m_log->ResetStatus();
    if (IsProcessed()) return 1;
    // A compound format enters the inventory only after its children: a cycle or a runaway chain is
    // caught here, before it is walked again.
    const ZRNesting verdict = ChainVerdict();
    if (verdict != ZRNesting::Fine) {
        Fail(ZRF_NESTING_BROKEN, false, __LINE__);
        m_log->LogResult(REC_FORMAT, m_format.formatName, nullptr, ZRFNestingText(verdict).c_str());
        return 0;
    }
    if (ReadEntries(m_format.formatName, m_entries, m_count) != 1) return 0;
    if (m_exportDependencies == 1 && ExportDependencies(out) != 1) return 0;
    for (int i = 0; i < m_count; ++i)
        if (ExportChild(*m_entries.Get(i), out) != 1) return 0;
    if (WriteRecord(out) != 1) return 0;
    return MarkProcessed();
}

int ZRFMgrCompoundFormat::WriteRecord(std::ostream* out) {
    m_log->ResetStatus();
    if (out != nullptr && out->good()) {
        // The record is collected in memory first, so a failure partway leaves the output
        // untouched. The header is followed directly by the child count, with no flat part in
        // between, which is how ParseHeader expects a compound record.
        std::stringstream record;
        record << "F!4.0!" << m_item.type << "!";
        WriteHeader(record);
        record << m_count << "!";
        bool written = record.good();
        for (int i = 0; written && i < m_count; ++i) {
            const ZRFMgrRepeatFormatInfo& entry = *m_entries.Get(i);
            written = ZREncodeQELF(record, entry.parentFormatName, ",") &&
                      ZREncodeQELF(record, entry.childFormatName, ",");
            if (!written) break;
            // The indicators are single bytes. Without the cast the stream would write them as
            // characters instead of digits.
            record << static_cast<unsigned>(entry.optionalInd) << "," << static_cast<unsigned>(entry.repeatInd) << ","
                   << entry.repeatTermination << ",";
            written = ZREncodeQELF(record, entry.repeatDelimiter, ",");
            if (!written) break;
            record << entry.repeatCount << ",";
            written = ZREncodeQELF(record, entry.repeatFieldName, "!") && record.good();
        }
        if (written && ZRFWriteRecord(record, out) == 1) return 1;
    }
    Fail(ZRF_FILE_OPEN_FAILED, false, __LINE__);
    m_log->LogResult(REC_FORMAT, m_format.formatName, nullptr);
    return 0;
}

int ZRFMgrCompoundFormat::ParseRecord(char** cursor) {
    m_count = 0;
    m_entries.Clear();
    int count = 0;
    if (cursor == nullptr || *cursor == nullptr || ZRFDecodeNumberField(cursor, "!", count) != 0)
        return Fail(-4004, false, __LINE__);
    // A count of zero or less is taken as a compound format without children, and it must leave
    // here before the cast to size_t in the next test.
    if (count <= 0) return 1;
    // Every entry takes at least its separators: a count the record cannot hold is refused.
    if (static_cast<size_t>(count) > std::strlen(*cursor) / kMinChildEntryBytes) return Fail(-4004, false, __LINE__);
    const bool triplets = m_recordVersion != 40;
    for (int i = 0; i < count; ++i) {
        ZRFMgrRepeatFormatInfo& entry = m_entries.At(i);
        if (m_entries.Count() <= i) return Fail(ZRF_NO_MEMORY_LIST, false, __LINE__);
        ZRFClearRecord(entry);
        const char* const start = *cursor;
        // The order of the calls is the order of the fields in the record, and the first failure
        // stops the chain. Old records have names and indicators as triplets, while repeat
        // termination and repeat count are decimal in all versions.
        const bool parsed = ZRFDecodeNameField(cursor, ",", triplets, entry.parentFormatName) == 0 &&
                            ZRFRepeatsName(start, entry.parentFormatName, m_format.formatName, "format") &&
                            ZRFDecodeNameField(cursor, ",", triplets, entry.childFormatName) == 0 &&
                            DecodeIndicator(cursor, ",", triplets, entry.optionalInd) &&
                            DecodeIndicator(cursor, ",", triplets, entry.repeatInd) &&
                            DecodeInt(cursor, ",", &entry.repeatTermination) &&
                            ZRFDecodeNameField(cursor, ",", triplets, entry.repeatDelimiter) == 0 &&
                            DecodeInt(cursor, ",", &entry.repeatCount) &&
                            ZRFDecodeNameField(cursor, "!", triplets, entry.repeatFieldName) == 0;
        if (!parsed) {
            m_count = i;
            return Fail(-4004, false, __LINE__);
        }
        m_count = i + 1;
    }
    return 1;
}

// Children are followed as well as literals and fields, so a compound format whose child was
// stored under another name will contain that new format and not the one that already held the
// name.
int ZRFMgrCompoundFormat::ResolveRenamed() {
    for (int i = 0; i < m_count; ++i) {
        ZRFMgrRepeatFormatInfo& entry = m_entries.At(i);
        FollowRename(entry.childFormatName, REC_FORMAT, kCompoundReferenceRenamed);
        FollowRename(entry.repeatDelimiter, REC_LITERAL, kCompoundReferenceRenamed);
        FollowRename(entry.repeatFieldName, REC_FIELD, kCompoundReferenceRenamed);
    }
    return 1;
}

int ZRFMgrCompoundFormat::CheckFailedReferences() {
    // As in the flat kinds, a failed delimiter from a record other than version 40 is sought under
    // the type REC_DELIMITER.
    const int delimiterType = m_recordVersion == 40 ? REC_LITERAL : REC_DELIMITER;
    for (int i = 0; i < m_count; ++i) {
        const ZRFMgrRepeatFormatInfo& entry = *m_entries.Get(i);
        if (Failed(m_inventory, entry.childFormatName, REC_FORMAT) ||
            Failed(m_inventory, entry.repeatDelimiter, delimiterType) ||
            Failed(m_inventory, entry.repeatFieldName, REC_FIELD))
            return Fail(-4009, false, __LINE__);
    }
    return 1;
}

int ZRFMgrCompoundFormat::CompareWithDatabase() {
    // Starts from zero instead of using CompareShared, because a compound format has no
    // decomposition, length, termination or delimiter of its own to compare.
    int differences = 0;
    auto number = [&](const char* label, int a, int b) {
        if (m_log->CompareInt(label, a, b) != 0) ++differences;
    };
    auto text = [&](const char* label, const char* a, const char* b) {
        if (m_log->CompareString(label, a, b) != 0) ++differences;
    };
    text("formatName", m_dbFormat.formatName, m_format.formatName);
    number("inputInd", m_dbFormat.inputInd, m_format.inputInd);
    number("compoundInd", m_dbFormat.compoundInd, m_format.compoundInd);
    number("child count", m_dbCount, m_count);
    // Used for positions beyond the database's children. Entries are matched by position, so the
    // same children in another order count as differences.
    ZRFMgrRepeatFormatInfo none;
    ZRFClearRecord(none);
    const char* const pattern = "child format #%d";
    for (int i = 0; i < m_count; ++i) {
        const ZRFMgrRepeatFormatInfo& db = i < m_dbCount ? *m_dbEntries.Get(i) : none;
        const ZRFMgrRepeatFormatInfo& file = *m_entries.Get(i);
        text(Label(pattern, i + 1, "parentFormatName").c_str(), db.parentFormatName, file.parentFormatName);
        text(Label(pattern, i + 1, "childFormatName").c_str(), db.childFormatName, file.childFormatName);
        number(Label(pattern, i + 1, "optionalInd").c_str(), db.optionalInd, file.optionalInd);
        number(Label(pattern, i + 1, "repeatInd").c_str(), db.repeatInd, file.repeatInd);
        number(Label(pattern, i + 1, "repeatTermination").c_str(), db.repeatTermination, file.repeatTermination);
        number(Label(pattern, i + 1, "repeatCount").c_str(), db.repeatCount, file.repeatCount);
        text(Label(pattern, i + 1, "repeatDelimiter").c_str(), db.repeatDelimiter, file.repeatDelimiter);
        text(Label(pattern, i + 1, "repeatFieldName").c_str(), db.repeatFieldName, file.repeatFieldName);
    }
    return differences;
}

void ZRFMgrCompoundFormat::Dump() {
    m_log->DumpCompoundFormat(m_format, m_count, m_entries);
}

void ZRFMgrCompoundFormat::PrintRecord(std::ostream& out, int indent) {
    ZRFPrintHeading(m_format.inputInd != 0 ? "Compound Input Format" : "Compound Output Format", out, indent);
    ZRFPrintLabel(m_format.formatName, out, indent);
    for (int i = 0; i < m_count; ++i) {
        const ZRFMgrRepeatFormatInfo& entry = *m_entries.Get(i);
        char key[40];
        std::snprintf(key, sizeof key, "Child Format %d", i + 1);
        ZRFPrintField(key, entry.childFormatName, out, indent + 1);
        ZRFPrintBoolField("Optional", entry.optionalInd, out, indent + 2);
        ZRFPrintBoolField("Repeating", entry.repeatInd, out, indent + 2);
        // Without repetition the remaining fields have no bearing, so the listing goes on to the
        // next child.
        if (entry.repeatInd == 0) continue;
        ZRFPrintRepeatTermination("Repeat Termination", entry.repeatTermination, out, indent + 2);
        // Each way of ending the repetition has its own detail: 1 the delimiter, 3 the count, 4
        // the field name. For another value, such as 2, the termination line stands alone.
        if (entry.repeatTermination == 1) ZRFPrintField("Repeat Delimiter", entry.repeatDelimiter, out, indent + 2);
        if (entry.repeatTermination == 3) ZRFPrintIntField("Repeat Count", entry.repeatCount, out, indent + 2);
        if (entry.repeatTermination == 4) ZRFPrintField("Repeat Field Name", entry.repeatFieldName, out, indent + 2);
    }
}

int ZRFMgrCompoundFormat::AppendEntries() {
    for (int i = 0; i < m_count; ++i) {
        // The entry's own parent name does not choose the parent.
        if (m_fmgr->AppendFormatToFormat(m_format.formatName, m_entries.Get(i))) continue;
        // Must be read before the rollback, because both the nesting verdict and the logged status
        // depend on the error of the refused append.
        const int error = DbError();
        ZRFRollbackTransaction(m_session);
        // A child that would make the format hold itself or nest too deeply: what the export
        // refuses is never stored.
        const ZRNesting nesting = ZRNestingOf(error);
        // A refusal over nesting gets the same code that Export uses for it, with the verdict's
        // text in the result line. Other refusals are logged as a failed append.
        const int32_t code = nesting != ZRNesting::Fine ? ZRF_NESTING_BROKEN : kChildAppendFailed;
        ZRFLog(code, ZRFStatusIndex(code), kSource, __LINE__);
        m_log->SetStatus(code, error);
        m_log->LogResult(REC_FORMAT, m_format.formatName, nullptr, ZRFNestingText(nesting).c_str());
        Dump();
        return 0;
    }
    return 1;
}

int ZRFMgrCompoundFormat::ReadDatabaseEntries() {
    // ReadEntries has logged its own failure, so the result is passed on without a further line.
    return ReadEntries(m_format.formatName, m_dbEntries, m_dbCount);
}

ZRFMgrFormatKind::Notices ZRFMgrCompoundFormat::ConflictNotices() const {
    // The values go by position into the notices that ResolveConflict uses as renamed, kept and
    // overwritten, so the order here matters.
    return {kCompoundRenamed, kCompoundKept, kCompoundOverwritten};
}

// ---- dispatcher ----

ZRFMgrFormat::ZRFMgrFormat(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                           ZRFResultLog* resultLog, int exportDependencies, const ZRFMgrFormatInfo& format,
                           const ZRFMgrFlatFormatInfo* flat, const int& recordVersion)
    : m_session(session),
      m_fmgr(fmgr),
      m_inventory(inventory),
      m_log(resultLog),
      m_exportDependencies(exportDependencies),
      m_recordVersion(recordVersion) {
    // The records are copied as raw bytes, so this object does not depend on the caller's copies
    // afterwards. That matters in ExportChild, which passes its own working records.
    ZRFClearRecord(m_format);
    ZRFClearRecord(m_flat);
    std::memcpy(&m_format, &format, sizeof m_format);
    // The copy above also replaced the guard with the caller's, so it is set again here, and
    // likewise for the flat part, even when no flat record was given.
    m_format.guard = ZR_RECORD_GUARD;
    if (flat != nullptr) std::memcpy(&m_flat, flat, sizeof m_flat);
    m_flat.guard = ZR_RECORD_GUARD;
    m_item.Clear();
    m_item.type = REC_FORMAT;
    ZRFCopyName(m_item.name, sizeof m_item.name, m_format.formatName);
    // The public operations return early unless all four pointers are set, which is why the code
    // behind them uses the pointers without further tests.
    m_valid = session != nullptr && fmgr != nullptr && inventory != nullptr && resultLog != nullptr ? 1 : 0;
}

// For a format the caller already holds; dependencies are switched off, so an export writes the
// format without its fields, controls and literals.
ZRFMgrFormat::ZRFMgrFormat(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                           ZRFResultLog* resultLog, const ZRFMgrFormatInfo& format, const ZRFMgrFlatFormatInfo& flat,
                           const int& recordVersion)
    : ZRFMgrFormat(session, fmgr, inventory, resultLog, 0, format, &flat, recordVersion) {}

// Starts with a blank format, which ReadByName or ParseHeader fills before Dispatch can choose a
// kind. Dependencies are switched on.
ZRFMgrFormat::ZRFMgrFormat(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                           ZRFResultLog* resultLog, const int& recordVersion)
    : ZRFMgrFormat(session, fmgr, inventory, resultLog, 1, ZRFMgrFormatInfo{}, nullptr, recordVersion) {}

int ZRFMgrFormat::DbError() const {
    return m_fmgr != nullptr ? m_fmgr->GetErrorNo() : 0;
}

int ZRFMgrFormat::Fail(int32_t code, bool withDbError, int line) {
    // Sets the status but writes no result line; that is left to the caller, who knows which name
    // belongs in it. The result is 0 so that a failing method can return this call directly.
    ZRFLog(code, ZRFStatusIndex(code), kSource, line);
    m_log->SetStatus(code, withDbError ? DbError() : 0);
    return 0;
}

int ZRFMgrFormat::InvalidHandler(int line) {
    Fail(kInvalid, false, line);
    m_log->LogResult(0, "", nullptr);
    return 0;
}

int ZRFMgrFormat::IsProcessed() {
    // The search uses name and type from m_item, so the item must be up to date before an export
    // starts.
    if (m_inventory == nullptr || m_inventory->Count() == 0) return 0;
    return m_inventory->Find(m_item) >= 0 ? 1 : 0;
}

int ZRFMgrFormat::MarkProcessed() {
    // The list keeps the copy once it has been inserted; if that fails it is deleted here, which
    // does no harm when the allocation itself gave null. The nothrow form turns lack of memory
    // into a logged failure instead of an exception.
    ZRFInventoryItem* copy = new (std::nothrow) ZRFInventoryItem(m_item);
    if (copy == nullptr || !m_inventory->InsertSorted(copy)) {
        delete copy;
        Fail(ZRF_NO_MEMORY_LIST, false, __LINE__);
        m_log->LogResult(m_item.type, m_item.name, nullptr);
        return 0;
    }
    return 1;
}

void ZRFMgrFormat::WriteHeader(std::ostream& out) const {
    ZREncodeQELF(out, m_format.formatName, ",");
    // Cast so that the one-byte indicators appear as digits and not as characters.
    out << static_cast<unsigned>(m_format.inputInd) << "," << static_cast<unsigned>(m_format.compoundInd) << "!";
}

void ZRFMgrFormat::WriteFlatInfo(std::ostream& out) const {
    // The order must match the flat part read in ParseHeader: three decimal numbers, then the
    // encoded delimiter closed by "!".
    out << m_flat.decomposition << "," << m_flat.length << "," << m_flat.termination << ",";
    ZREncodeQELF(out, m_flat.delimiter, "!");
}

// Fills m_format, and m_flat for flat kinds, leaving the cursor at the entry count, where the
// chosen handler's ParseRecord takes over. The name comes from the caller and goes into both the
// format and m_item, so log lines and lookups agree on it.
int ZRFMgrFormat::ParseHeader(const char* name, char** cursor) {
    m_log->ResetStatus();
    ZRFClearRecord(m_format);
    ZRFCopyName(m_format.formatName, sizeof m_format.formatName, name);
    ZRFCopyName(m_item.name, sizeof m_item.name, name);
    const bool triplets = m_recordVersion != 40;
    if (cursor == nullptr || *cursor == nullptr || !DecodeIndicator(cursor, ",", triplets, m_format.inputInd) ||
        !DecodeIndicator(cursor, "!", triplets, m_format.compoundInd))
        return Fail(-4004, false, __LINE__);
    // A compound record has no flat part: the next field is already the child count, and reading
    // on here would swallow it.
    if (m_format.compoundInd != 0) return 1;
    ZRFClearRecord(m_flat);
    if (!DecodeInt(cursor, ",", &m_flat.decomposition) || !DecodeInt(cursor, ",", &m_flat.length) ||
        !DecodeInt(cursor, ",", &m_flat.termination) ||
        ZRFDecodeNameField(cursor, "!", triplets, m_flat.delimiter) != 0)
        return Fail(-4004, false, __LINE__);
    return 1;
}

int ZRFMgrFormat::ReadByName(const char* name) {
    ZRFClearRecord(m_format);
    ZRFClearRecord(m_flat);
    ZRFCopyName(m_item.name, sizeof m_item.name, name);
    char wanted[ZRFMGR_NAME_SIZE];
    ZRFCopyName(wanted, sizeof wanted, name);
    // Created before the read so that it can tell afterwards whether the name is simply not held
    // or the database refused the statement.
    const ZRFNameRead read(m_session);
    if (!m_fmgr->GetFormat(wanted, &m_format, &m_flat)) {
        // A name the database does not hold is no failure of the database: it is said as such, and a
        // read the database refused keeps its own words.
        const int error = DbError();
        if (read.NotHeld(error)) {
            Fail(ZRF_NO_SUCH_FORMAT, false, __LINE__);
            m_log->LogResult(REC_FORMAT, wanted, nullptr, wanted);
            return 0;
        }
        Fail(kNotRead, true, __LINE__);
        m_log->LogResult(REC_FORMAT, wanted, nullptr, read.Refusal().c_str());
        LogDatabaseText(*m_fmgr, *m_log);
        return 0;
    }
    // From here on the item carries the name as the database returned it, not as it was asked for,
    // so the inventory and the permissions use the stored form.
    ZRFCopyName(m_item.name, sizeof m_item.name, m_format.formatName);
    m_item.type = REC_FORMAT;
    return 1;
}

// Builds the handler for the kind and runs the operation on it. The handler copies m_format and
// m_flat, so these must be filled first, and it lives just as long as the call. An export is
// strict about the indicators: compound 6 or input 2 gives -1. Import, List and Check treat any
// value other than 0 as set.
template <class Operation>
int ZRFMgrFormat::Dispatch(bool exporting, Operation&& operation) {
    if (m_format.compoundInd != 0) {
        if (exporting && m_format.compoundInd > 5) return -1;
        ZRFMgrCompoundFormat handler(m_session, m_fmgr, m_inventory, m_log, m_exportDependencies, m_format,
                                     m_recordVersion);
        if (!handler.IsValid()) return InvalidHandler(__LINE__);
        return operation(handler);
    }
    if (m_format.inputInd == 0) {
        ZRFMgrFlatOutFormat handler(m_session, m_fmgr, m_inventory, m_log, m_exportDependencies, m_format, m_flat,
                                    m_recordVersion);
        if (!handler.IsValid()) return InvalidHandler(__LINE__);
        return operation(handler);
    }
    if (exporting && m_format.inputInd != 1) return -1;
    ZRFMgrFlatInFormat handler(m_session, m_fmgr, m_inventory, m_log, m_exportDependencies, m_format, m_flat,
                               m_recordVersion);
    if (!handler.IsValid()) return InvalidHandler(__LINE__);
    return operation(handler);
}

int ZRFMgrFormat::Export(std::ostream* out) {
    if (!m_valid) return 0;
    m_log->ResetStatus();
    const int result = Dispatch(true, [out](auto& handler) { return handler.Export(out); });
    // A handler's export answers 0 or 1 and has logged its own failure, so -1 can come just from
    // the indicator tests in Dispatch.
    if (result >= 0) return result;
    // Indicators no kind takes: the export says so instead of leaving the format out unexplained.
    Fail(kInvalid, false, __LINE__);
    m_log->LogResult(REC_FORMAT, m_format.formatName, nullptr);
    return 0;
}

// Reads the format, then writes the output masters paired with it, the format itself and last its
// permissions. The read must come first, because the pairs are sought by the name in m_format and
// the permissions by m_item.
int ZRFMgrFormat::ExportByName(const char* name, std::ostream* out, ZRFRuleOptionList* pairs) {
    if (!m_valid) return 0;
    m_log->ResetStatus();
    if (ReadByName(name) != 1) return 0;
    if (ExportPairedOutputMasters(pairs, out) != 1) return 0;
    if (Export(out) != 1) return 0;
    ZRFMgrPerm perm(m_session, m_fmgr, m_inventory, m_log);
    return perm.Export(m_item, out);
}

int ZRFMgrFormat::ExportPairedOutputMasters(ZRFRuleOptionList* pairs, std::ostream* out) {
    if (pairs == nullptr || pairs->Count() == 0) return 1;
    // The key holds the format name alone, so it matches all pairs of this format whatever their
    // control names.
    const ZRFRFFaO key(m_format.formatName);
    // Find may land anywhere within a run of equal entries, so the search widens in both
    // directions. If entries 3 to 5 match and Find gives 4, first moves back to 3 and last forward
    // to 5, and three masters are exported. This relies on the equal entries standing next to each
    // other.
    int first = pairs->Find(key);
    if (first < 0) return 1;
    while (first > 0 && pairs->At(first - 1)->Compare(key) == 0) --first;
    int last = first;
    while (last + 1 < pairs->Count() && pairs->At(last + 1)->Compare(key) == 0) ++last;
    for (int i = first; i <= last; ++i) {
        ZRFMgrOutMstr master(m_session, m_fmgr, m_inventory, m_log, m_recordVersion);
        if (!master.IsValid()) return InvalidHandler(__LINE__);
        if (master.Export(pairs->At(i)->GetControlName(), out) != 1) return 0;
    }
    return 1;
}

int ZRFMgrFormat::Import(const char* name, char** cursor) {
    if (!m_valid) return 0;
    m_log->ResetStatus();
    if (ParseHeader(name, cursor) != 1) {
        m_log->LogResult(REC_FORMAT, name, nullptr);
        return 0;
    }
    // The handler goes on with the same cursor, now past the header. Its result is returned
    // unchanged, while List and Check reduce theirs to 1 or 0.
    return Dispatch(false, [cursor](auto& handler) { return handler.Import(cursor); });
}

int ZRFMgrFormat::List(const char* name, char** cursor) {
    if (!m_valid) return 0;
    m_log->ResetStatus();
    if (ParseHeader(name, cursor) != 1) {
        m_log->LogResult(REC_FORMAT, name, nullptr);
        return 0;
    }
    return Dispatch(false, [name, cursor](auto& handler) { return handler.List(name, cursor); }) == 1 ? 1 : 0;
}

int ZRFMgrFormat::Check(const char* name, char** cursor) {
    if (!m_valid) return 0;
    m_log->ResetStatus();
    if (ParseHeader(name, cursor) != 1) {
        m_log->LogResult(REC_FORMAT, name, nullptr);
        return 0;
    }
    return Dispatch(false, [name, cursor](auto& handler) { return handler.Check(name, cursor); }) == 1 ? 1 : 0;
}

// Reads just the header and gives the kind as a number: 0 flat output, 1 flat input, 2 compound
// output, 3 compound input, or -1 on failure. The cursor has moved past the header afterwards, so
// the same cursor cannot be passed to Import or List as it stands.
int ZRFMgrFormat::Classify(const char* name, char** cursor) {
    if (!m_valid) return -1;
    m_log->ResetStatus();
    if (ParseHeader(name, cursor) != 1) {
        m_log->LogResult(REC_FORMAT, name, nullptr);
        return -1;
    }
    return (m_format.compoundInd != 0 ? 2 : 0) + (m_format.inputInd != 0 ? 1 : 0);
}

// The template's members are defined in this source file, so both kinds are instantiated here for
// the rest of the program to link with. These lines have to stay below the specialised members
// above.
template class ZRFFlatFormatHandler<ZRFFlatInKind>;
template class ZRFFlatFormatHandler<ZRFFlatOutKind>;
