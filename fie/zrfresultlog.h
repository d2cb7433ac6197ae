#pragma once
// The result log: one status line per component the tool exported, imported, listed or checked,
// the differences found against the database, and the failed-item notes on the console.
#include <pvx26tools/zrstring.h>
#include <xrformats/zrfmgrplugingroup.h>
#include <xrformats/zrfmgrtypes.h>
#include <zrcommon/narray.h>
#include <zrcommon/zrctyparray.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "czrfmgrformatgroupinfo.h"
#include "pvx26base/zrrefused.h"
#include "zrfinventory.h"

// The file of a settled log: it is opened (and emptied) at the first character that is not a blank or
// a line end, so a run that writes nothing leaves the log an earlier run wrote as it was.
class ZRFLogFileBuf : public std::streambuf {
  public:
    explicit ZRFLogFileBuf(std::string name) : m_name(std::move(name)) {}
    // Whether the file was opened, that is written by this run.
    bool Opened() const { return m_file.is_open(); }
    void Close();

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

  private:
    std::string m_name;
    std::filebuf m_file;
    // Blanks and line ends before the first other character.
    std::string m_blanks;
    bool m_failed = false;
};

class ZRSesDBBase;

class ZRFResultLog {
  public:
    // Registers the tool's catalogue and opens (empties) the log file; IsOk tells whether it opened.
    // When it did not, message 3062 goes to the error console.
    explicit ZRFResultLog(const char* logFileName);
    // With hold set the file is only tried (opened for appending, which changes nothing in it; made
    // when missing) and what is written is held in memory until Settle; the file is emptied only when
    // something other than blanks and line ends is written to it. A log that is never settled, or that
    // this run wrote nothing to, is left as it was (removed when the try made it).
    ZRFResultLog(const char* logFileName, bool hold);
    // Closes the log file and removes it when it holds nothing but blanks and line ends.
    ~ZRFResultLog();
    ZRFResultLog(const ZRFResultLog&) = delete;
    ZRFResultLog& operator=(const ZRFResultLog&) = delete;

    int IsOk() const { return m_usable; }
    // Ends the holding: 1 when the file can be written, what was held goes to it (emptying it first)
    // unless that is only blanks; 0 (message 3062 on the error console) when it could not be opened. 1
    // at once when nothing is held.
    int Settle();
    // Whether what is written is still held in memory.
    bool Holding() const { return m_holding; }
    // Whether the file holds what this run wrote (not an earlier run's log it left alone).
    bool WroteFile() const;

    // Status 0 and no permission wording; the database error number and the differences stay.
    void ResetStatus();
    // The text of the current status, in place of its catalogue text, until the status next changes:
    // for a case the status's own text does not fit.
    void SetStatusText(std::string text) { m_statusText = std::move(text); }
    // Stores the status, and the database error number when it is not 0; returns the number stored.
    int SetStatus(const int& status, const int& dbError);
    int GetStatus() const { return m_status; }
    // The status text (with its detail) of the first failure written to the log and not resolved
    // since; empty when there was none.
    const std::string& GetFirstFailure() const { return m_firstFailure; }
    // A conflict just reported was resolved: its status line names no failure of the run.
    void ConflictResolved();
    // The run acts on a conflict just reported (overwrite or rename): should that fail, its own status
    // line says why, and it stands for the run's first failure in the conflict's place.
    void ConflictActedOn();
    int GetDbError() const { return m_dbError; }
    // The current result concerns a permission record (its status line starts with 3059).
    void SetPermissionResult(bool permission) { m_permissionResult = permission; }

    // The component line (type 0: none; with an owner: the owner's lines), the status line and an
    // empty line.
    void LogResult(const int& type, const char* name, const ZRFInventoryItem* owner);
    // The same with " (detail)" after the status text, as LogStatus writes it.
    void LogResult(const int& type, const char* name, const ZRFInventoryItem* owner, const char* detail);
    // The status line with " (detail)" when the status has a text of its own and the detail is not
    // empty, then an empty line.
    void LogStatus(const char* detail);
    // While a record is read: the detail that a status line written without one of its own gets, by
    // its status (where a damaged record is damaged, the line of a record the run cannot take); an
    // empty answer adds none. Null for none.
    void SetDamageDetail(std::function<std::string(int32_t)> detail) { m_damageDetail = std::move(detail); }
    // The status text (with its detail) of the last failure written to the log; empty when none.
    const std::string& GetLastFailure() const { return m_lastFailure; }
    // Status lines written so far: where a unit of the run (a record, a component) began.
    uint64_t StatusLines() const { return m_statusLines; }
    // Whether the last failure line, written after status line `since`, holds the text.
    bool LastFailureSinceHolds(uint64_t since, const std::string& text) const;
    // The failures of the unit that began after status line `since` were made up by a read the
    // database refused (a name not found, a difference to an empty copy): the next failure line, or
    // with `lastOne` the last one written, stands for the run's first failure in place of theirs.
    void ReplaceFailuresSince(uint64_t since, bool lastOne);
    // Until EndAside, what is written to the log is held apart. EndAside(true) writes it to the log;
    // EndAside(false) drops it, and the failures it held are not the run's.
    void BeginAside();
    void EndAside(bool keep);
    // `tabs` tabs, "[", the text, "]" and a line end.
    void WriteBracketed(const char* text, int tabs);

    void ClearDifferences() { m_differences.clear(); }
    // Components whose differences were logged (LogDifferences) in this run.
    int32_t DifferingCount() const { return m_differing; }
    // A check found the database's copy of a component and compared it with the file's.
    void NoteCompared() { ++m_compared; }
    int32_t ComparedCount() const { return m_compared; }
    // A check found no copy of a component of the file in the database: nothing compared, yet no
    // sameness either.
    void NoteAbsent() { ++m_absent; }
    int32_t AbsentCount() const { return m_absent; }
    const std::string& GetDifferences() const { return m_differences; }
    // Compare one field of the database's copy with the file's; 0 when equal, else one difference
    // line is appended. CompareInt answers the database value minus the file value.
    int CompareInt(const char* label, const int& dbValue, const int& fileValue);
    // Equal also when one is empty and the other "NONE".
    int CompareString(const char* label, const char* dbValue, const char* fileValue);
    int CompareBytes(const char* label, const void* dbValue, const void* fileValue, const int& length);
    // The component line on the error console, the result and the differences in the log.
    void LogDifferences(const ZRFInventoryItem& item);
    // The differences and a line end on standard output (before the conflict prompt).
    void PrintDifferences();

    // The log file; handlers write whole lines to it.
    std::ofstream& GetStream() { return m_logStream; }
    const std::string& GetFileName() const { return m_logFileName; }

    // One line on the error console naming a component whose record failed.
    void ReportFailedItem(const ZRFInventoryItem& item);

    // Value names: the catalogue word of a coded value, for the dumps; the string holds only it.
    static void AccessModeName(const int& code, ZRString& name);
    static void DecompositionName(const int& code, ZRString& name);
    static void PlaceName(const int& code, ZRString& name);
    static void TrimTypeName(const int& code, ZRString& name);
    static void InputFieldTypeName(const int& code, ZRString& name);
    static void OutputFieldTypeName(const int& code, ZRString& name);
    static void OutMstrFieldTypeName(const int& code, ZRString& name);
    static void DataTypeName(const int& code, ZRString& name);
    static void YesNoName(const int& code, ZRString& name);
    static void OperationTypeName(const int& code, ZRString& name);
    static void TerminationName(const int& code, ZRString& name);
    static void RepeatTerminationName(const int& code, ZRString& name);
    static void RoundingModeName(const int& code, ZRString& name);
    static void ControlTypeName(const int& code, ZRString& name);

    // Definition dumps: after a failed create or update, the request record a field a line. The four
    // that take a stream write to it; the others write to the log. Texts are shown up to their first
    // zero and byte values over their length, never past their fields.
    void DumpFormatInfo(std::ostream& out, const ZRFMgrFormatInfo& info);
    void DumpFlatFormatInfo(std::ostream& out, const ZRFMgrFlatFormatInfo& info);
    void DumpCompoundFormat(const ZRFMgrFormatInfo& info, const int& count,
                            ZRctypArray<ZRFMgrRepeatFormatInfo>& entries);
    void DumpFlatInFormat(const ZRFMgrFormatInfo& info, const ZRFMgrFlatFormatInfo& flat, const int& count,
                          ZRctypArray<ZRFMgrInFieldInfo>& entries);
    void DumpFlatOutFormat(const ZRFMgrFormatInfo& info, const ZRFMgrFlatFormatInfo& flat, const int& count,
                           ZRctypArray<ZRFMgrOutFieldInfo>& entries);
    void DumpParseControl(const ZRFMgrParseControlInfo& info);
    void DumpOutputControl(const ZRFMgrOutputControlInfo& info, const int& mathCount,
                           ZRctypArray<ZRFMgrMathExpressionInfo>& math, const int& lookupCount,
                           ZRctypArray<ZRFMgrLookupEntryInfo>& lookups);
    void DumpMathExpressions(std::ostream& out, const ZRFMgrMathExpressionInfo& info);
    void DumpLookupEntries(std::ostream& out, const ZRFMgrLookupEntryInfo& info);
    void DumpOutMstrCntl(const ZRFMgrOutMstrCntlInfo& info);
    void DumpCollectionCntl(const char* name, const int& count, ZRctypArray<ZRFMgrCntlInfo>& members);
    void DumpDefaultCntl(const ZRFMgrDefaultCntlInfo& info);
    void DumpUserExitCntl(const ZRFMgrUserExitCntlInfo& info);
    void DumpPrePostFixCntl(const ZRFMgrPrePostFixCntlInfo& info);
    void DumpLengthCntl(const ZRFMgrLengthCntlInfo& info);
    void DumpMathExpCntl(const ZRFMgrMathExpCntlInfo& info, const int& count,
                         ZRctypArray<ZRFMgrMathExpCntlSegmentInfo>& segments);
    void DumpSubstituteCntl(const int& count, ZRctypArray<ZRFMgrSubstituteCntlInfo>& entries);
    void DumpSubStringCntl(const ZRFMgrSubStringCntlInfo& info);
    void DumpTrimCntl(const ZRFMgrTrimCntlInfo& info);
    void DumpLiteral(const ZRFMgrLiteralInfo& info);
    void DumpDelimiter(const ZRFMgrDelimiterInfo& info);
    void DumpUserDefType(const ZRFMgrUserDefTypeInfo& info);
    void DumpMap(const ZRFMgrMapInfo& info, const int& mappings);
    void DumpPlugin(const ZRFMgrPluginInfo& info);
    void DumpMapLink(const ZRFMgrMapLink& info);
    // The member list may be null; failedIndex -1 names no failing member.
    void DumpFormatGroup(const char* groupName, NArray<CZRFMgrFormatGroupInfo, 50>* members, int failedIndex);
    void DumpPermission(const ZRFInventoryItem& item);

  private:
    void WriteStatusLine();
    // The status's own text, with the database error number where it shows one.
    std::string StatusText() const;
    void AppendDifference(const char* label, uint32_t first, const std::string& dbValue, uint32_t between,
                          const std::string& fileValue, uint32_t last);

    std::string m_logFileName;
    std::ofstream m_logStream;
    // While holding, the stream writes here instead of its file.
    std::stringbuf m_held;
    bool m_holding = false;
    // Once settled, the stream writes through this to its file.
    std::unique_ptr<ZRFLogFileBuf> m_file;
    bool m_madeByTry = false;
    int32_t m_status = 0;
    int32_t m_dbError = 0;
    int32_t m_usable = 0;
    std::string m_differences;
    int32_t m_differing = 0;
    int32_t m_compared = 0;
    int32_t m_absent = 0;
    std::string m_statusText;
    bool m_permissionResult = false;
    std::string m_firstFailure;
    int32_t m_firstFailureStatus = 0;
    uint64_t m_statusLines = 0;
    uint64_t m_firstFailureLine = 0;
    // The first failure is a conflict the run acts on; the next failed status line replaces it.
    bool m_conflictActedOn = false;
    std::function<std::string(int32_t)> m_damageDetail;
    std::string m_lastFailure;
    uint64_t m_lastFailureLine = 0;
    int32_t m_lastFailureStatus = 0;
    // The first failure is the made-up one of a unit; the next failed status line replaces it.
    bool m_replaceFirstFailure = false;
    // The aside text, the stream's buffer and state before it, and the failures as they stood.
    std::stringbuf m_aside;
    std::streambuf* m_beforeAside = nullptr;
    std::ios_base::iostate m_stateBeforeAside = std::ios_base::goodbit;
    std::string m_firstFailureBeforeAside;
    int32_t m_firstFailureStatusBeforeAside = 0;
    uint64_t m_firstFailureLineBeforeAside = 0;
    std::string m_lastFailureBeforeAside;
};

// One unit of a run (a record, a requested component, a kind of an export of everything, the run
// itself): the database's refusal of any statement meanwhile fails it, whatever its handler answered,
// since a refused read looks like one that found nothing. Made before the unit's first statement.
class ZRFUnitRefusals {
  public:
    ZRFUnitRefusals(const ZRSesDBBase* session, ZRFResultLog* log);
    // The database refused a statement since the unit began.
    bool Any() const { return m_refused.any(); }
    std::vector<ZRSqlError> Errors() const { return m_refused.errors(); }
    // When it did: the unit's failure with the database's reason (status -4019 and the result line of
    // the component of that type and name, type 0 for none), unless its last failure line gave that
    // reason already; that line stands for the run's first failure in place of the unit's earlier ones.
    // True when the database refused a statement.
    bool Failed(int type, const char* name, const char* source, int line);

  private:
    zr::db::RefusedStatements m_refused;
    ZRFResultLog* m_log;
    uint64_t m_since;
};

// The English name of a record type, copied as strncpy does (at most `size` bytes); "Huh?" for
// codes without one. Returns out.
char* ZRFTypeName(const int& type, char* out, const int& size);
// "0x" and two lowercase hex digits per byte, terminated; "0x0" for length 0. `out` holds
// 2 * length + 3 bytes.
void ZRFBytesToHex(const unsigned char* bytes, char* out, const int& length);
// True when a file holds nothing but blanks and line ends (a file that cannot be read counts too).
bool ZRFFileIsEmpty(const char* name);
