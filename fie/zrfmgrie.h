#pragma once
// The format export/import program's application object: every setting of the run, the database
// connection, the open files and the shared lists; the nested transactions and the spinner.
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pvx26tools/zrfilereplace.h>
#include <zrcommon/narray.h>

#include "zrfexportfile.h"
#include "zrfinventory.h"
#include "zrfresultlog.h"

class ZRFMgrDB;
class ZRSesDBBase;
class DbmsSession;

namespace qorv::tools {
class Connection;
class Connector;
}  // namespace qorv::tools

// The argument list of the command line: element 0 stands for the program, element 1 is the run-mode
// option. It refers to the process's strings, or owns copies read from a command file.
class ZRFArgumentList {
  public:
    // Empties the list and drops its copies; `owning`: later appends copy their text.
    void Reset(bool owning);
    // Appends the text itself (not owning) or a copy of it (owning).
    void Append(const char* text);
    const char* At(int i) const;
    int Count() const { return static_cast<int>(m_args.size()); }

  private:
    bool m_owning = false;
    std::vector<const char*> m_args;
    std::vector<std::unique_ptr<char[]>> m_copies;
};

using ZRFRequestList = NArray<FormatterElementNameAndType, 20>;

class ZRFMgrIe {
  public:
    static constexpr int kFileNameSize = 257;
    static constexpr int kEntrySize = 121;
    static constexpr int kMaxCommandFileLine = 1024;

    ZRFMgrIe(const char* logFileName, const char* errorFileName);
    // Closes the streams, removes the decrypted copy, deletes the result log (which removes an empty
    // log file) and frees the lists. The context and the session stay until the process ends.
    ~ZRFMgrIe();
    ZRFMgrIe(const ZRFMgrIe&) = delete;
    ZRFMgrIe& operator=(const ZRFMgrIe&) = delete;

    // Creates the result log on the log file; called when main starts (after the standard options,
    // so --help creates no file). Returns IsOk.
    // With hold the log is only tried until the run has checked its files (ZRFResultLog).
    int OpenLog(bool hold = false);
    int IsOk() const { return m_usable; }

    // One whole run: 1 success, 0 failure.
    int Run(int* argc, char** argv, char** envp);
    // Context, session, database interface and formatter manager, each when missing; 1 or 0. A
    // transport exception ends the process with its exit code.
    int Connect();
    // No output of the run (the log, the export file, the error file) may be its database, a
    // companion of it, its sessions.conf or the key file: such a run is refused, naming the file,
    // before anything is written (the log then stays as it was). Settles a held log. 1, or 0.
    int CheckRunFiles();
    // What Connect opens the context and the session with (tests pass one of their own).
    void SetConnector(qorv::tools::Connector* connector) { m_connector = connector; }
    // 1 opened; 0 after the console and log reports.
    int OpenFile(const char* name, std::ios_base::openmode mode, std::fstream* stream);
    // The console and log reports of a file that cannot be opened, with the system's reason when given.
    void ReportOpenFailure(const char* name, std::ios_base::openmode mode, const char* reason);
    // Removes the file when it holds nothing but blanks and line ends.
    void RemoveIfEmpty(const char* name);
    // The closing console message: 3036 on success without an error file; else the first failure's
    // text when the log holds one, the log file, and the error file when it exists.
    void Finish(int result);

    int GetConflictMode() const { return m_conflictMode; }
    int GetLineWidth() const { return m_lineWidth; }
    ZRFRenamedList* GetRenamedList() { return &m_renamed; }
    // The components of an import whose database copy was kept at a conflict.
    ZRFInventoryList* GetKeptList() { return &m_kept; }
    // Maps of an import whose record equalled the stored map: their links are renewed (cleared, then
    // made again) only when a link record of the map follows; a file without one keeps them. The map's
    // record as read is kept with it.
    void MarkLinksToRenew(const char* name, int32_t version);
    bool LinksToRenew(const char* name, int32_t version) const {
        return m_linksToRenew.count({name, version}) != 0;
    }
    void LinksRenewed(const char* name, int32_t version) { m_linksToRenew.erase({name, version}); }
    void ForgetLinksToRenew() {
        m_linksToRenew.clear();
        m_linksNotRenewed.clear();
    }
    // A map whose stored links the importing user may not clear (the record being handled is the map's
    // record or its first link record): they stay, so the links the file lists for it from here on are
    // gathered, and the import ends by comparing them with the stored ones (CheckLinksNotRenewed).
    void LinksNotRenewed(const char* name, int32_t version);
    // A link record (the record being handled) of a map whose links were not renewed.
    void NoteListedLink(const char* child, int32_t childVersion, const char* parent, int32_t parentVersion);
    // At the end of an import that read its whole input: every map whose stored links stayed and are not
    // the ones the file lists, in its order, fails by name with the right the importing user lacks; its
    // records go to the error file.
    void CheckLinksNotRenewed();
    ZRFResultLog* GetResultLog() { return m_resultLog.get(); }
    ZRSesDBBase* GetSession() { return m_dbSession; }
    ZRFMgrDB* GetFormatterManager() { return m_fmgr; }

    // Command line (current, legacy and command-file forms); 1 accepted, 0 refused.
    int ParseCommandLine(int* argc, char** argv, int* listCount, ZRFArgumentList* args, ZRFRequestList* requests);
    int ParseOptions(int* listCount, ZRFArgumentList* args, ZRFRequestList* requests);
    int ParseLegacyCommandLine(int* argc, char** argv, ZRFRequestList* requests);
    int ReadCommandFile(const char* name, int* listCount, ZRFArgumentList* args);

    // The runs: export (zrfexportruns.cpp), import, list, check and summary (zrfreadruns.cpp).
    // The export file of modes 0 and 1: refused when it or the error file exists; then header and
    // encoding record, record version 520. 1 ready, 0 failed (reported).
    int OpenExportFile();
    // Ends the export file: with success the file written beside the target becomes the target (never
    // replacing a file that appeared meanwhile); otherwise it is removed and no file is left. 1 when
    // the target holds the whole export, 0 otherwise (reported when the file system refused).
    int FinishExportFile(int success);
    // The input of modes 2 to 5 and the error file (created empty). A protected input is decrypted in
    // memory: InputStream and ErrorStream are then streams in memory, and no plain copy and no
    // temporary error file is written. 1 ready, 0 failed (reported).
    int OpenInputFiles();
    // The input of an import, list, check or summary: refused before any database is opened.
    int CheckInputFile();
    int ExportSelected(ZRFRequestList* requests);
    int ExportAll();
    int ImportAll();
    int ListOrCheckFile();
    int SummarizeFile();
    // The pairs of a format and the output master that routing rules name for it; 1, or 0 when the
    // rules cannot be read or memory runs out.
    int LoadRuleOptionPairs();
    // The inventory of an import: a copy of the item, sorted in; 0 after -4013.
    int AddToInventory(const ZRFInventoryItem& item);

    // The export file and the input (zrfexportio.cpp).
    // Header lines 1 to 7 on the main stream, each beginning with "#"; 1 written, 0 failed.
    int WriteExportHeader();
    // "F!5.2!23!encode_type,<the default encoding>!"; 1 written, 0 failed (-4500, -4005).
    int WriteEncodingRecord(std::ostream* out);
    // The plain text of a protected input into out; 0 after -4017 is reported. Writes nothing unless
    // the whole input verified.
    int DecryptInput(std::istream& in, std::ostream* out);
    // The next logical record into the line buffer: 1 read; 0 at the end, or after -4004 is reported
    // with the line that stopped the reading.
    int ReadRecord();
    // The marker and version at the cursor; sets the record version. 1, or 0 (-4004, -4011, -4012).
    int CheckRecordPrefix(char** cursor);
    // Type, name and (maps, permissions) number into the item. 1, or 0 (-4004).
    int DecodeRecordHeader(char** cursor, ZRFInventoryItem* item);
    // The next record copied into `copy` (the line buffer keeps it as read for the error file), its
    // header decoded into the item and the cursor after it: 1 read; 0 at the end of the input; -1 a
    // line the reader refused (reported); -2 a record whose prefix or header cannot be read (reported
    // with its line and where it is damaged; the item holds what was read). While the record is
    // handled, a damaged record's status line says where it is damaged: in `copy` at *cursor.
    int NextRecord(char* copy, char** cursor, ZRFInventoryItem* item);
    // Where a run stopped: at a line the reader refused, at a record, or at a record whose write the
    // database refused as it would refuse every later one.
    enum class Stop { Line, Record, RefusedWrite };
    // Says, on the console and in the log, at which line the run stopped and why, from which line on
    // the file was not read and, for an import without -T after records were handled (storedBefore),
    // that what it stored before stays stored.
    void ReportStop(Stop why, bool storedBefore);
    // A record the run cannot take, read from the input's line `line`, shown as it stands.
    static std::string RecordDetail(const char* record, long line);
    // Where the record in `record` (read from the input's line `line`) is damaged, the cursor standing
    // where its reading stopped: the line, the token counted from the marker and why.
    static std::string DamageDetail(const char* record, const char* cursor, long line);
    // An input that holds no record, not even the encoding record every export begins with: an empty
    // file, or one of comment lines only (cut after its header). -4030 with the file's name; 0.
    int RefuseEmptyInput();
    // The input's kind, before its framing or any record is read: a file of another kind (a rules
    // export, say) is named as such, -4011 with the file's name; 0. 1 for a format export or an input
    // without records (refused as empty when read).
    int CheckInputKind();
    // The status (logged for the source file named) and result line of a run that its mode does not
    // allow; 0.
    int RefuseRunMode(const char* source);
    // Makes the record's encoding the default, the database connection's too. 1, or 0 (-4004, -4500;
    // for an import, also a session user who cannot own what it stores in that encoding, said as
    // SessionUserCanOwn says it, with m_userRefused set).
    int ImportEncodingRecord(char** cursor);
    // An import makes the session's user the owner of what it stores: true when the user's name is
    // held by the encoding in use and fits a participant, else false with the user and why said on the
    // console and in the result log.
    bool SessionUserCanOwn();
    // The records are read from here, failed records written there (see OpenInputFiles).
    std::iostream& InputStream();
    std::ostream& ErrorStream();

    // The usage message (3001) and two line ends on the error console.
    static void PrintUsage(const char* program);

    // Settings of the run, in the order the runs use them. Public: the run operations of the
    // export-file and record-handler work and the tests read them.
    int m_fileArgPosition = 0;
    int m_sessionArgPosition = 0;
    std::string m_contextLocator;
    int m_lineWidth = 80;
    const char* m_headerText = nullptr;
    const char* m_headerFile = nullptr;
    int m_parsedMode = 0;
    int m_singleTransaction = 0;
    int m_conflictMode = 2;
    int m_literalDataTypeFlag = 0;
    // The context and its session; kept as long as the application object, to the process's end.
    std::unique_ptr<qorv::tools::Connection> m_connection;
    DbmsSession* m_session = nullptr;
    ZRSesDBBase* m_dbSession = nullptr;
    ZRFMgrDB* m_fmgr = nullptr;
    ZRFInventoryList m_inventory{50, true};
    ZRFRenamedList m_renamed{50, true};
    ZRFInventoryList m_kept{50, true};
    std::map<std::pair<std::string, int32_t>, std::string> m_linksToRenew;
    struct LinksKept {
        // The map's record and its link records as read, and the parents (name, version) the link
        // records name, each once, in file order.
        std::vector<std::string> records;
        std::vector<std::pair<std::string, int32_t>> listed;
    };
    std::map<std::pair<std::string, int32_t>, LinksKept> m_linksNotRenewed;
    // The permission records of maps an import read, applied when the import ends: the map's link
    // records need the importer's update right on it, which a hand-over to another owner takes away.
    // Each is kept with its header, the rest of the record after the header, and the record as read
    // (for the error file).
    struct HeldPermission {
        ZRFInventoryItem header;
        std::string rest;
        std::string record;
    };
    std::vector<HeldPermission> m_heldPermissions;
    ZRFRuleOptionList m_ruleOptions{50, true};
    std::unique_ptr<ZRFResultLog> m_resultLog;
    int m_runMode = 0;
    std::fstream m_mainStream;
    // The export's new file beside the target, moved into place only when the export succeeded.
    ZRFileReplacement m_exportFile;
    // The export of everything failed only for want of formats, after writing every other kind.
    bool m_wholeWithoutFormats = false;
    std::fstream m_probeStream;
    std::fstream m_copyStream;
    std::fstream m_errorStream;
    char m_copyName[kFileNameSize] = {};
    char m_fileName[kFileNameSize] = "Fmtport.exp";
    char m_sessionEntry[kEntrySize] = "fmtport";
    char m_logFileName[kFileNameSize] = {};
    char m_errorFileName[kFileNameSize] = {};
    char m_tempErrorName[kFileNameSize] = {};
    char* m_lineBuffer = nullptr;
    // The copy of the record being handled, which its handler reads.
    const char* m_recordCopy = nullptr;
    char* m_continuationBuffer = nullptr;
    int m_usable = 0;
    int m_recordVersion = 0;
    // A protected input's plain text and its failed records, in memory only.
    bool m_protectedInput = false;
    std::stringstream m_plainInput;
    std::stringstream m_plainErrors;
    ZRFRecordReader m_reader{nullptr, nullptr};
    // An import in which a record failed ends as a failure, even when the input was read to its end.
    bool m_importItemFailed = false;
    // The database refused a write of the current record as it would refuse every later one (a
    // read-only database, a full disk): the import stops after the record.
    bool m_writesRefused = false;
    // The import was refused for its session user (SessionUserCanOwn) after it began.
    bool m_userRefused = false;
    // The reason the console's stop lines gave (ReportStop): the closing line does not repeat it.
    std::string m_stopReason;

  private:
    qorv::tools::Connector* m_connector = nullptr;
    // The five steps of a refused option: console message, -4026 logged, status set and written,
    // message 3002.
    template <class... P>
    int RefuseOption(int line, uint32_t index, const P&... params);
    // The same with the detail the log's status line gives.
    template <class... P>
    int RefuseOptionWithDetail(int line, const char* detail, uint32_t index, const P&... params);
    // -4026 logged, status set and written with the detail.
    void RefuseCommandLine(int line, const char* detail);
    // The option word test.
    static bool IsOptionWord(const char* arg);
    void FreeLineBuffers();
    // Logs the status, sets it and, with resultLine, writes the result without a component.
    void Fail(int32_t status, bool resultLine);
};

// The program's one application object.
extern ZRFMgrIe g_fmgrIe;

struct ZRSqlError;
// A record handler's write was refused with these errors: when the database takes no writes at all,
// the import stops after the record (ZRFMgrIe::m_writesRefused).
void ZRFNoteRefusedWrite(const std::vector<ZRSqlError>& errors);

// Nesting depth of the tool's transactions.
extern int g_transactionDepth;

// Nested transactions: the outermost begin, commit and rollback reach the database; deeper ones
// set, release or roll back to a savepoint named after their depth. A session that refuses a step
// gives -4003 (logged, status set) and 0; a begin that fails leaves the depth as it was, so its
// caller neither commits nor rolls back. A commit or rollback without a begin reaches nothing (a
// debug build stops there). After any rollback the permission caches of the database are emptied.
// A transport exception ends the process with its exit code.
int ZRFBeginTransaction(ZRSesDBBase* session);
int ZRFCommitTransaction(ZRSesDBBase* session);
int ZRFRollbackTransaction(ZRSesDBBase* session);

// Console progress: a backspace and the next of "-/|\", flushed.
class ZRFSpinner {
  public:
    void Spin();

  private:
    int m_index = 0;
    const char* m_characters = "-/|\\";
};
