#pragma once
// The engine object of every Formatter: it hands each operation to the calling thread's own
// MessageInterface, kept in a per-thread map.
#include <atomic>
#include <cstdint>
#include <map>
#include <utility>

#include "xrengine/abstractmsginterface.h"

class Formatter;
class MessageInterface;
class ZRFunctionKeyPairCollection;

// The interface this thread used last, by engine generation (unique per engine): most calls in a
// row go to one Formatter, so they skip the map. Forgotten whenever the map loses that entry.
struct ZRFLastThreadInterface {
    uint64_t generation;
    MessageInterface* mi;
};
extern constinit __attribute__((tls_model("initial-exec"))) thread_local ZRFLastThreadInterface t_zrfLastInterface;

class ZRFThreadedMessageInterface : public AbstractMessageInterface {
  public:
    // A thread's map: (Formatter, engine generation) -> that thread's interface. The generation keeps a
    // later Formatter at a reused address from receiving a dead engine's interface.
    using Key = std::pair<Formatter*, uint64_t>;
    using ThreadMap = std::map<Key, MessageInterface*>;

    ZRFThreadedMessageInterface(ZRSesDBBase* session, Formatter* owner,
                                ZRFunctionKeyPairCollection* functions);
    ~ZRFThreadedMessageInterface() override;

    void SetUserTypeValidationOn() override;
    void SetUserTypeValidationOff() override;
    int UserTypeValidationIsOn() override;
    int SetInputCodeSet(int codeSet) override;
    int SetInputCodeSet(const char* codeSet) override;
    int SetInputLocale(const char* locale) override;
    int SetOutputCodeSet(int codeSet) override;
    int SetOutputCodeSet(const char* codeSet) override;
    int SetOutputLocale(const char* locale) override;
    const char* GetInputCodeSet() override;
    const char* GetInputLocale() override;
    const char* GetOutputCodeSet() override;
    const char* GetOutputLocale() override;
    void AddInputMessage(char* formatName, char* data, int length, int copy) override;
    int AddParsedTree(AFmtrTree* tree, const char* formatName) override;
    void AddParsedTree(QORV::XDO::ZRDOObject* object, const char* formatName) override;
    int AddOutputFormat(char* formatName, char* mapName, long mapVersion) override;
    FieldMapper* GetFieldMapper(char* mapName, long mapVersion) override;
    void RemoveOutputFormat(char* formatName) override;
    int PreloadFormat(char* formatName, int input) override;
    int Parse() override;
    char* GetFieldAscii(char* fieldName, int instance) override;
    char* GetFieldAscii(int fieldId, int instance) override;
    char* GetFieldString(char* fieldName, int instance) override;
    char* GetFieldString(int fieldId, int instance) override;
    const QORV::XDO::ZRDOData* GetField(char* fieldName, int instance) override;
    char* GetFieldAsciiByTag(char* tag, int instance) override;
    char* GetFieldStringByTag(char* tag, int instance) override;
    int GetFieldCount(char* fieldName) override;
    int GetParsedInMsgCount() override;
    ParsedMessage* GetParsedInMsg(int index) override;
    int Reformat(int flags) override;
    void ResetSession(ZRSesDBBase* session) override;
    int GetOutMsgCount() override;
    OutMsgGroup* GetOutMsgGroup(int index) override;
    OutMsgGroup* GetOutMsgGroup(char* formatName) override;
    int GetErrorCode() override;
    const char* GetErrorMessage() override;
    int StartDebug(ZR_DEBUG_CATEGORY categories, ZR_VERBOSE_LEVEL level, ZRStepDebugger& debugger) override;
    int StartDebug(ZR_DEBUG_CATEGORY categories, ZR_VERBOSE_LEVEL level, std::ostream& stream) override;
    void StopDebug() override;
    void ThreadCleanup() override;
    void Cleanup() override;

    // The calling thread's interface of this engine, made on first use; null on failure. Inline, so
    // the Formatter's per-message calls reach the thread's interface without another call.
    MessageInterface* GetThreadInterface() {
        const ZRFLastThreadInterface& last = t_zrfLastInterface;
        if (last.generation == generation && last.mi != nullptr) return last.mi;
        return FindOrMakeThreadInterface();
    }
    // The calling thread's interface when it is the one it used last, else null; never a call.
    MessageInterface* LastThreadInterface() const {
        const ZRFLastThreadInterface& last = t_zrfLastInterface;
        return last.generation == generation ? last.mi : nullptr;
    }
    // Holders of the engine: the Formatter that made it and its copies. The last one deletes it.
    void AddHolder() { holders.fetch_add(1); }
    int ReleaseHolder() { return holders.fetch_sub(1) - 1; }

    bool InterfaceFailed() const { return interfaceFailed; }
    bool ConstructionFailed() const { return constructionFailed; }

  private:
    friend class EngineTestPeer;

    // The calling thread's interface when it has one; never creates one.
    MessageInterface* FindThreadInterface() const;
    // GetThreadInterface past the thread's last-used interface: from the map, or made.
    [[gnu::noinline]] MessageInterface* FindOrMakeThreadInterface();

    Key MapKey() const { return Key(owner, generation); }

    ZRSesDBBase* session;
    Formatter* owner;
    std::atomic<int> userTypeValidation;
    ZRFunctionKeyPairCollection* functions;
    std::atomic<bool> interfaceFailed;
    bool constructionFailed;
    uint64_t generation;
    std::atomic<int> holders;
};

// The thread-key clean-up: frees an ending thread's interfaces and its map.
void ReleaseThreadInterfaces(void* map);
