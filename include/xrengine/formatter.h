#pragma once
// The formatter engine's facade. A Formatter is built over a database session; any number of threads
// may share one: each thread's calls run on a message interface of that thread's own.
#include <atomic>
#include <iosfwd>

#include "pvx26tools/zrfieldvaluecontainer.h"
#include "xrengine/abstractmsginterface.h"
#include "xrengine/datatypecodes.h"
#include "xrengine/xrengineexport.h"
#include "xrengine/zrdebugtypes.h"

class DbmsSession;
class ZRFunctionKeyPairCollection;

class XRENGINE_API Formatter : public ZRFieldValueContainer {
  public:
    // The collection of user functions belongs to the caller and must outlive the Formatter.
    explicit Formatter(ZRSesDBBase* session);
    Formatter(ZRSesDBBase* session, ZRFunctionKeyPairCollection* functions);
    explicit Formatter(DbmsSession* session);
    Formatter(DbmsSession* session, ZRFunctionKeyPairCollection* functions);

    // A copy shares the engine of the original (the engine goes with its last holder) and is not
    // counted among the Formatters made over a session. The original is the field source of the
    // shared engine's rules evaluation, so a copy must not outlive its original.
    Formatter(const Formatter& other);
    Formatter& operator=(const Formatter& other);

    ~Formatter() override;

    // Field reads through the field-source interface (the rules engine reads through these).
    // GetFieldAscii(char*, int) is also exported as GetFieldString(char*, int).
    char* GetFieldAscii(char* fieldName, int instance) override;
    const QORV::XDO::ZRDOData* GetField(char* fieldName, int instance) override;
    int GetFieldCount(char* fieldName) override;
    int SetInputLocale(const char* locale) override;
    int SetInputCodeSet(const char* codeSet) override;
    const char* GetInputLocale() override;
    const char* GetInputCodeSet() override;

    char* GetFieldString(char* fieldName, int instance);
    char* GetFieldAscii(int fieldId, int instance);
    char* GetFieldString(int fieldId, int instance);
    char* GetFieldAsciiByTag(char* tag, int instance);
    char* GetFieldStringByTag(char* tag, int instance);

    void ThreadCleanup();
    void SetUserTypeValidationOn();
    void SetUserTypeValidationOff();
    int UserTypeValidationIsOn();
    int SetInputCodeSet(int codeSet);
    int SetOutputCodeSet(const char* codeSet);
    int SetOutputCodeSet(int codeSet);
    int SetOutputLocale(const char* locale);
    const char* GetOutputCodeSet();
    const char* GetOutputLocale();

    // With copy 0 only the pointer is kept: the caller's bytes must outlive the parse.
    void AddInputMessage(char* formatName, char* data, int length, int copy);
    void AddParsedTree(QORV::XDO::ZRDOObject* object, const char* formatName);
    int AddParsedTree(AFmtrTree* tree, const char* formatName);
    int AddOutputFormat(char* formatName, char* mapName, long mapVersion);
    // Null at once for a null map name.
    FieldMapper* GetFieldMapper(char* mapName, long mapVersion);
    void Cleanup();
    void RemoveOutputFormat(char* formatName);
    int PreloadInFormat(char* formatName);
    int PreloadOutFormat(char* formatName);
    int Parse();
    int GetParsedInMsgCount();
    ParsedMessage* GetParsedInMsg(int index);
    int Reformat(int flags);
    int GetOutMsgCount();
    OutMsgGroup* GetOutMsgGroup(char* formatName);
    OutMsgGroup* GetOutMsgGroup(int index);
    void ResetSession(ZRSesDBBase* session);
    int GetErrorCode();
    const char* GetErrorMessage();
    // Debugging is per calling thread. The stream records show message contents; no lock guards a
    // stream that several threads were started on, so give each thread its own.
    int StartDebug(ZR_DEBUG_CATEGORY categories, ZR_VERBOSE_LEVEL level, std::ostream& stream);
    int StartDebug(ZR_DEBUG_CATEGORY categories, ZR_VERBOSE_LEVEL level, ZRStepDebugger& debugger);
    void StopDebug();

    // The engine; null when it could not be allocated (every member then answers as for a thread
    // without a message interface).
    AbstractMessageInterface* engine;

  private:
    friend class EngineTestPeer;

    void Construct(ZRSesDBBase* session, ZRFunctionKeyPairCollection* functions, const char* catalogue);
    void ReleaseEngine();

    bool counted;
    // Atomic: before the host enters main, construction and destruction take no lock.
    static std::atomic<int> nRefCount;
};
