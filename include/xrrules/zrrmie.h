#pragma once
// The rules import/export engine: binds a rules store to the export file, the error-record file and
// the log, writes rules export files, reads them back into the store, and reports their contents.
// The front end builds one object per run, sets the options of the run and calls one kind of operation.
#include <cstdint>
#include <cstring>
#include <iosfwd>

#include "pvx26base/zrrefused.h"
#include "pvx26tools/zrargs.h"
#include "xrrules/xrrulesexport.h"
#include "xrrules/zrrapi.h"
#include "xrrules/zrrmitems.h"
#include "xrrules/zrrminventoryitem.h"
#include "zrcommon/narray.h"
#include "zrcommon/zrctyparray.h"

class ZRRMVDb;
class ZRSesDBBase;

class XRRULES_API ZRRMIe {
  public:
    // Every option starts 0 and every file name empty; the streams and the store are not owned.
    ZRRMIe(ZRRMVDb* db, std::iostream& ieFile, std::iostream& errorRecordFile, std::iostream& logFile,
           void (*progress)(int), int (*onError)(int), float version)
        : db(db),
          version(version),
          ieFile(&ieFile),
          errorRecordFile(&errorRecordFile),
          logFile(&logFile),
          progress(progress),
          onError(onError) {
        traceFile[0] = '\0';
        ieFileName[0] = '\0';
        headerFile[0] = '\0';
        conflictFile[0] = '\0';
        lastAppName[0] = '\0';
        lastMsgName[0] = '\0';
        encodingName[0] = '\0';
    }
    ~ZRRMIe();
    ZRRMIe(const ZRRMIe&) = delete;
    ZRRMIe& operator=(const ZRRMIe&) = delete;

    // Names of at most kMaxFileName characters are taken; a longer one, or null, leaves the name empty.
    static constexpr int kMaxFileName = 119;
    void SetOverwrite(int value) { overwrite = value; }
    void SetAddHeaderFile(int value) { addHeaderFile = value; }
    void SetHeaderFile(const char* name) { setName(headerFile, name); }
    void SetConflictFile(const char* name) { setName(conflictFile, name); }
    void SetRemoveWrite(int value) { removeWrite = value; }
    void SetWriteTrace(int value) { writeTrace = value; }
    void SetTraceFile(const char* name) { setName(traceFile, name); }
    void SetIEFile(const char* name) { setName(ieFileName, name); }
    void SetSkipDuplicate(int value) { skipDuplicate = value; }
    void SetSkipThisRule(int value) { skipThisRule = value; }
    void SetSkipThisSub(int value) { skipThisSub = value; }
    void SetInteractive(int value) { interactive = value; }
    void SetReportConflicts(int value) { reportConflicts = value; }
    void SetUpdateStatisics(int value) { updateStatistics = value; }
    void SetTransactionInterval(int value) { transactionInterval = value; }

    // Exports: 1 success, 0 failure (reported through PrintError where the failure is the export's).
    // Export() writes the file head on every call, the selective exports once per object.
    long Export();
    long Export(const ZRRApp* app);
    long Export(const ZRRMsg* msg);
    // Writes the rule's linked subscriptions not yet written for its message type and queues the rule.
    long Export(const ZRRRule* rule);
    // Writes the queued rules; 1 also when none is queued.
    long ExportRuleList();
    long Export(const ZRRSubs* subs);
    // Record 10000 with the name of the process's default encoding.
    int WriteEncoding(std::iostream& out, int lineWidth);
    // The "#" header lines: time, user and database, the session's description, the operating
    // system, the text and, when asked, the lines of the header file.
    int WriteHeader(ZRSesDBBase* session, const char* text);

    // Reads the export file into the store.
    long Import();
    // The version of the file being imported (the store's own before its version record is read).
    float GetVersion() const { return version; }
    // 1 once the last import read its whole file, whatever became of the items.
    int EndReached() const { return endReached; }
    // The readers of subscription-item records and the link record; the cursor stands behind the
    // record code. 1 read, 0 not.
    int SaveSubLink(char** cursor, OneRule* rule);
    int ReadSubscription(char** cursor, OneRule* rule);
    int ReadAction(char** cursor);
    int ReadOption(char** cursor);
    // Stores the subscription read: 1 stored, other non-zero values from the subscription import, 0 failed.
    long SaveSubscription(ZRRMSubscriptionSet* set, std::ostream& conflicts);

    int IsRulePending() const { return rulePending; }
    void SetRulePending() { rulePending = 1; }
    int IsRuleComplete() const { return ruleComplete; }
    void SetRuleComplete() { ruleComplete = 1; }
    int IsSubPending() const { return subPending; }
    void SetSubPending() { subPending = 1; }
    void ClearSubPending() { subPending = 0; }
    int IsSubComplete() const { return subComplete; }
    void SetSubComplete() { subComplete = 1; }
    void ClearSubComplete() { subComplete = 0; }

    // Reports the thread's last error with the record code (message 376) on standard error and in the
    // log, after rolling back the savepoint of the import item being stored, if any. Always 0.
    long PrintError(int recordCode);

    // The session's transaction: 1, or 0 when the call failed or threw.
    static int BeginTransaction(ZRRMVDb* store);
    static int CommitTransaction(ZRRMVDb* store);
    static int RollbackTransaction(ZRRMVDb* store);

    // Reports of the export file's contents, read from its current position, into a new file: 1, or 0.
    int CreateInventory(const char* outputName);
    int CreateGuiList(const char* outputName);

  private:
    friend struct ZRRMIeInspector;
    friend class ZRRMImportRun;
    static constexpr int kFileNameSize = 120;

    static void setName(char (&member)[kFileNameSize], const char* name) {
        const size_t length = name == nullptr ? kFileNameSize : strnlen(name, kFileNameSize);
        if (length > static_cast<size_t>(kMaxFileName)) {
            member[0] = '\0';
            return;
        }
        std::memcpy(member, name, length);
        member[length] = '\0';
    }

    // The file head: R, 10001 with the store's version, 10000.
    int writeHead(int width);
    // Records 10002 and 10003 of the selective exports.
    int writeAppRecord(const char* appName, int width);
    int writeMsgRecord(const char* appName, const char* msgName, const char* evalType, int width);
    // The group record when the group changes, then the message-type record; the names become the last
    // ones written.
    int switchMessageType(const char* appName, const char* msgName, int width);
    void tick(int recordCode) const {
        if (progress != nullptr) progress(recordCode);
    }

    ZRRMVDb* db;
    float version;
    std::iostream* ieFile;
    std::iostream* errorRecordFile;
    std::iostream* logFile;
    const char* separator = ",";
    const char* lineEnd = "\n";
    int overwrite = 0;
    int skipDuplicate = 0;
    int interactive = 0;
    int reportConflicts = 0;
    int removeWrite = 0;
    int writeTrace = 0;
    char traceFile[kFileNameSize];
    char ieFileName[kFileNameSize];
    char headerFile[kFileNameSize];
    char conflictFile[kFileNameSize];
    int addHeaderFile = 0;
    int skipThisSub = 0;
    int skipThisRule = 0;
    int updateStatistics = 0;
    int transactionInterval = 0;
    void (*progress)(int);
    int (*onError)(int);
    char lastAppName[ZRR_NAME_SIZE];
    char lastMsgName[ZRR_NAME_SIZE];
    char encodingName[40];
    NSearchArray<StringArg, 1> exportedSubs{1, true};
    ZRctypArray<ZRRRule> pendingRules;
    int pendingRuleCount = 0;
    // Owns its items: an item leaving it is deleted.
    NSearchArray<ZRRMInventoryItem, 1> readSubs{1, true};
    NSearchArray<ZRRMInventoryItem, 5> storedSubs{5, true};
    ZRRMSubscriptionSet pendingSub;
    int subComplete = 0;
    int ruleComplete = 0;
    int subPending = 0;
    int rulePending = 0;
    // Both buffers are std::malloc'ed (ZRReadQELF grows the record buffer with std::realloc) and freed
    // by the destructor.
    int readBufferSize = 128;
    char* readBuffer = nullptr;
    int auxBufferSize = 0;
    char* auxBuffer = nullptr;
    int headPending = 1;
    // The savepoint of the import item being stored, rolled back by PrintError; null outside one.
    const char* itemSavepoint = nullptr;
    // The statements the database refused since the item began (a taken key among them): PrintError
    // adds the database's own text when one was.
    zr::db::RefusedStatements statementFailures{nullptr, true};
    int endReached = 0;
};
