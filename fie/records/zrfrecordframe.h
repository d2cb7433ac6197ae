#pragma once
// The record handler frame: the state every record handler shares and the steps of its operations
// (export by name, export of a whole kind, import with the conflict policy, list and check), written
// once. A kind supplies its record, its formatter-manager calls, labels, codes and notices through the
// hooks of ZRFRecordHandler.
#include <cstdint>
#include <iosfwd>
#include <list>
#include <ostream>
#include <string>
#include <sstream>

#include <utik21/logobject.h>

#include "pvx26base/zrrefused.h"
#include "zrfinventory.h"

class ZRFMgrDB;
class ZRSesDBBase;

// The record type under which a control of a ZRCntlType is written and renamed; 0 for kinds that have
// no record of their own.
int CntlTypeToComponentType(int cntlType);

// The tool's message capture for a long run: every record logged on this thread meanwhile is kept, and
// only the tool's own log ("Fmtport") is judged, so a library's logged refusal on the way to a correct
// outcome is not taken for the run's failure. The records go on to the enclosing sink when flushed or
// when the capture ends.
class ZRFCapture {
  public:
    ZRFCapture();
    ~ZRFCapture();
    ZRFCapture(const ZRFCapture&) = delete;
    ZRFCapture& operator=(const ZRFCapture&) = delete;

    // True with the code of the last error the tool logged since the last flush.
    bool LastToolError(int32_t* code);
    void Flush();

  private:
    QORV::UTIK::MessageListLog m_list;
    QORV::UTIK::LogMessageCapture m_capture;
    QORV::UTIK::ScopeLogger m_scope;
};

// Writes a conflict notice of the tool's set with its text parameters and a line end.
void ZRFWriteNotice(std::ostream& out, uint32_t index);
void ZRFWriteNotice(std::ostream& out, uint32_t index, const char* first, const char* second);

// The conflict policy's steps that every import shares; source names the kind in the log.
// The run's answer for a component that differs from the database's copy: 0 overwrite, 1 keep, 4 create
// under the name written into newName (room for 121 bytes). At the prompt the differences are printed
// first and the new name is tested for the type and version given; once the input has ended the
// answer is 1 without asking.
int ZRFConflictMode(ZRFResultLog& log, char* newName, int type, ZRFMgrDB* fmgr, int version);
// Keeps the database's copy of the item, so the item's permission record that follows leaves its rights
// as they are, and writes the notice; 1, or 0 when no memory is left (logged, result line written).
int ZRFKeepComponent(ZRFResultLog& log, const ZRFInventoryItem& item, uint32_t notice, const char* source);
// Registers the rename of original to renamed (names, types and versions) inside the rename's open
// transaction, so later records follow it; 1, or 0 when no memory is left (rolled back, logged, result
// line of the original written).
int ZRFRegisterRename(ZRSesDBBase* session, ZRFResultLog& log, const ZRFInventoryItem& original,
                      const ZRFInventoryItem& renamed, const char* source);
// Logs code 0 and clears the status of a resolved conflict; 1. A conflict kept because the input
// ended stays failed instead: -4006 logged again, a log line saying so, and the run fails; 1.
int ZRFConflictResolved(ZRFResultLog& log, const char* source);

// How a read by name that found nothing ended: the database refused one of its statements, or it holds
// no component of that name. Made just before the read.
class ZRFNameRead {
  public:
    explicit ZRFNameRead(ZRSesDBBase* session);
    // The database's reason when it refused a statement since this was made; "" when it refused none.
    std::string Refusal() const;
    // Whether the name is simply not held: no statement refused, and the formatter manager's error
    // number is 0, "no rows" or the kind's own word for an unknown name (`kindNotHeld`, 0 for none).
    bool NotHeld(int dbError, int kindNotHeld = 0) const;

  private:
    zr::db::RefusedStatements m_refused;
};

// Logs that the database holds no component of the type by that name (for a map, of that version; 0
// asks for any): status -4031 with the kind and name as its detail, and the result line.
void ZRFLogNotHeld(ZRFResultLog& log, int type, const char* name, int version, const char* source, int line);

// What every kind shares; the kinds derive from it and fill in the hooks.
class ZRFRecordHandler : public ZRFMgrControl {
  public:
    ZRFRecordHandler(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory, ZRFResultLog* resultLog,
                     int recordVersion, int type);

    int IsValid() const { return m_valid; }

    // 1 written or written before in this run, 0 failed.
    int Export(const char* name, std::ostream* out) override;
    // 1 created, identical, kept, overwritten or renamed; 0 failed.
    int Import(const char* name, char** cursor) override;
    // 1 when every component of the kind was written; 0 on the first failure.
    int ExportAll(std::ostream* out);
    // 1 printed; 0 the record cannot be parsed.
    int List(const char* name, char** cursor);
    // 1 compared (differences reported); 0 the record cannot be parsed.
    int Check(const char* name, char** cursor);

  protected:
    // ---- the kind's hooks ----
    virtual const char* Source() const = 0;
    // V1: the kind is referenced by "NONE" and never writes a component of that name.
    virtual bool SkipsNone() const { return true; }
    // Reads the named component into the current record; 1 found.
    virtual short ReadByName(const char* name) = 0;
    // The first and next components of a walk into the current record.
    virtual short ReadFirst() = 0;
    virtual short ReadNext() = 0;
    // The name of the current record.
    virtual const char* CurrentName() const = 0;
    // The parts of the component read after its head (entries, segments, members); 1 read, 0 failed
    // (logged, status set, result line written).
    virtual int ReadDetails() { return 1; }
    // V2, V4: codes of a failed read by name, first and next read.
    virtual int32_t ReadFailedCode() const = 0;
    virtual int32_t FirstFailedCode() const = 0;
    virtual int32_t NextFailedCode() const = 0;
    // V3: exports what the current record names; 1 done.
    virtual int ExportDependencies(std::ostream*) { return 1; }
    // V5: the fields of the current record after "F!<version>!<type>!".
    virtual const char* WrittenVersion() const = 0;
    virtual int WriteFields(std::ostream& record) = 0;
    // V6: the fields after the header name into the current record; 0 (-4004 logged, status set).
    virtual int ParseFields(const char* name, char** cursor) = 0;
    // V7: the references of the parsed record; 1 done.
    virtual int ResolveRenamed() { return 1; }
    virtual int CheckFailedReferences() { return 1; }
    // V8: the parsed record in the log after a failed import.
    virtual void Dump() {}
    // Creates the parsed record; 1 created, 0 refused (the database copy is compared), -1 failed
    // after the head was stored (logged and status set; rolled back, the result line and the dump
    // follow).
    virtual short Create() = 0;
    // Reads the database copy of the parsed record's name into the second record; 1 found.
    virtual short ReadDatabaseCopy() = 0;
    // Compares the database copy with the parsed record, every field; 0 equal.
    virtual int CompareWithDatabase() = 0;
    // V9: overwrites the database copy with the parsed record; 1 done, 0 refused, -1 as for Create.
    virtual short Update() = 0;
    // Gives the parsed record a new name (rename at the conflict prompt).
    virtual void Rename(const char* newName) = 0;
    // V10: an identical record logs code 0.
    virtual bool LogsIdentical() const { return false; }
    // V11: the code of a refused overwrite; 0 keeps -4006.
    virtual int32_t UpdateFailedCode() const { return 0; }
    // Notices of the kind: rename (old, new), keep, overwrite.
    virtual uint32_t RenameNotice() const = 0;
    virtual uint32_t KeepNotice() const = 0;
    virtual uint32_t OverwriteNotice() const = 0;
    // Check mode when the database copy cannot be read; the operation's result.
    virtual int CheckCopyUnread();
    // The list mode's heading and fields of the parsed record.
    virtual const char* Heading() const = 0;
    virtual void PrintFields(std::ostream& out) = 0;
    // Why the formatter manager refused a literal value of the current record (-2607): too long, a
    // zero byte in a value stored as text, or bytes an encoding cannot hold; "" when none was refused.
    virtual std::string ValueRefusal();

    // ---- services for the kinds ----
    // Logs the code with its index, sets the status (with the formatter manager's error number when
    // asked) and answers 0.
    int Fail(int32_t code, bool withDbError, int line);
    // The "-4004" of a parser.
    int ParseFailed(int line) { return Fail(-4004, false, line); }
    void LogCode(int32_t code, int line);
    int DbError() const;
    // Writes the current record (status -4005 when the stream failed); 1 written.
    int WriteRecord(std::ostream* out);
    // Writes the component's permission record.
    int ExportPermission(std::ostream* out);
    // After a read by name found nothing: a name not held is said as such; a read that failed logs the
    // code (with the formatter manager's error number when asked) and the database's reason. 0.
    int ReadByNameFailed(const ZRFNameRead& read, int32_t code, bool withDbError);
    // The formatter manager's error number for a name it does not hold, besides 0 and "no rows".
    virtual int NotHeldError() const { return 0; }

    ZRSesDBBase* m_session;
    ZRFMgrDB* m_fmgr;
    int m_valid = 0;
    int m_recordVersion;
    // True while ExportAll walks every component of the kind.
    bool m_walkingAll = false;
    // Why a Create or Update of -1 failed, for its result line ("": the status says it all).
    std::string m_storeDetail;

  private:
    int ParseRecord(const char* name, char** cursor);
    // The conflict policy after a difference; 1 resolved, 0 failed.
    int ResolveConflict();
    // After a Create or Update of -1: rolled back, the result line and the dump.
    int PartlyStored();
    // After a Create or Update the database refused (not a taken name): rolled back, the code logged,
    // the result line with the database's text, the dump; 0.
    int WriteRefused(int32_t code);
    // After a Create or Update whose literal value the formatter manager refused (-2607): rolled back,
    // the code logged, the result line with the reason, the dump; 0.
    int ValueRefused(int32_t code);
    // After a Create that failed for a cause of its own (no taken name, no refused statement, nothing of
    // the name stored): the kind's code logged with the create's error number and text, the dump; 0.
    int CreateFailed(int32_t dbError, const std::string& cause);
    // The formatter manager's text for its last error; "" when it gives none.
    std::string ManagerText();
};
