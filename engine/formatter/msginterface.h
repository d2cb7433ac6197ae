#pragma once
// The engine behind a Formatter for one thread: the input queue, the parse, field reads, code sets and
// locales, and the registered output formats.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "fldmapper.h"
#include "fmtcontainer.h"
#include "inmsg.h"
#include "outmessage.h"
#include "parsepool.h"
#include "pvx26base/zrrefused.h"
#include "pvx26tools/zrerror.h"
#include "repository.h"
#include "viewpool.h"
#include "utik21/logobject.h"
#include "xrengine/abstractmsginterface.h"
#include "xrengine/msghandles.h"
#include "zrcommon/narray.h"
#include "zrexitmap.h"
#include "zrfieldcontainer.h"
#include "zrfielditerstack.h"
#include "zrvaluetypes.h"

class Formatter;
class InputMessage;
class OutputFieldControl;
class OutputFormat;
class OutMsgGroupInterface;
class VRule;
class ZRFunctionKeyPairCollection;
namespace QORV {
namespace UTIK {
class I18NEncodingContext;
class I18NLocaleContext;
}  // namespace UTIK
}  // namespace QORV

// The process-wide cache of field ids, keyed by repository key and field name (two databases in one
// process never share ids). Emptied whenever any message interface is destroyed.
class FieldIdCache {
  public:
    // True and the id on a hit.
    bool Find(const std::string& repositoryKey, const std::string& name, int& id) const;
    // Inserts only when absent; the id in the cache afterwards.
    int Insert(const std::string& repositoryKey, const std::string& name, int id);
    void Clear();
    size_t Size() const;

  private:
    mutable std::shared_mutex lock;
    std::map<std::pair<std::string, std::string>, int> ids;
};

extern FieldIdCache g_fieldIdCache;

class MessageInterface : public AbstractMessageInterface {
  public:
    // userTypeValidation points at the engine's flag, shared by every thread of one Formatter.
    MessageInterface(ZRSesDBBase* session, Formatter* owner, std::atomic<int>* userTypeValidation,
                     ZRFunctionKeyPairCollection* functions);
    ~MessageInterface() override;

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
    // With copy 0 only the pointer is kept: the caller's bytes must outlive the parse.
    void AddInputMessage(char* formatName, char* data, int length, int copy) override;
    int AddParsedTree(AFmtrTree* tree, const char* formatName) override;
    void AddParsedTree(QORV::XDO::ZRDOObject* object, const char* formatName) override;
    int AddOutputFormat(char* formatName, char* mapName, long mapVersion) override;
    FieldMapper* GetFieldMapper(char* mapName, long mapVersion) override;
    void RemoveOutputFormat(char* formatName) override;
    int PreloadFormat(char* formatName, int input) override;
    int Parse() override;
    // Inline below: the Formatter's reads reach the field container without another call.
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

    virtual void Initialize(ZRSesDBBase* session, Formatter* owner, ZRFunctionKeyPairCollection* functions);

    Repository* GetRepository() { return repository; }
    // The FLD_ID of a field name through the process-wide cache (-1 when unknown, cached as such; -1
    // and nothing cached when the database did not answer).
    int LookupFieldId(const char* fieldName);
    // Keeps a parsed message (and its view) until the next clean-up.
    // Keeps a parsed message (its view takes ownership); false, with the message deleted, when it
    // cannot be kept.
    bool AddParsedMessage(InputMessage* message);
    int ParseQueued(int position);

    int IsParsed() const { return parsed; }
    int GetErrorNumber() const { return errorNumber; }
    int GetFailedMessageIndex() const { return failedMessageIndex; }
    int GetInputMessageCount() const { return queuedCount; }
    const InMsg* GetInputMessage(int i) const {
        return i >= 0 && i < queuedCount ? queuedMessages[static_cast<size_t>(i)].get() : nullptr;
    }
    Formatter* GetOwner() const { return owner; }

    // The encodings and locales the engine's own code works in. The input ones are made from the
    // defaults (and kept) when none is set; the output ones fall back to the input ones, unkept.
    const QORV::UTIK::I18NEncodingContext* GetInputEncoding();
    // Inline: every output message built reads both.
    const QORV::UTIK::I18NEncodingContext* GetOutputEncoding() {
        return outputEncoding ? outputEncoding : inputEncoding ? inputEncoding : GetInputEncoding();
    }
    const QORV::UTIK::I18NLocaleContext* GetInputLocaleObject();
    const QORV::UTIK::I18NLocaleContext* GetOutputLocaleObject() {
        return outputLocale ? outputLocale : inputLocale ? inputLocale : GetInputLocaleObject();
    }
    const QORV::UTIK::I18NEncodingContext* GetClientEncoding() const { return clientEncoding; }

    ZRFieldContainer* GetFieldContainer() { return &fields; }
    ZRFieldIterStack* GetIteratorStack() { return iterators; }
    // The iterator preparation and output building search the parsed fields with.
    int GetWorkingIterator() const { return firstIterator; }
    FormatContainer& GetOutputFormats() { return outputFormats; }

    // The output format-control index: controls by name, shared by output formats and messages.
    // An entry refers to its control without owning it until OwnFormatControl.
    void AddFormatControl(const char* name, OutputFieldControl* control);
    void SortFormatControls();
    // The position of the first entry of that name (the index must be sorted), -1 when none.
    int FindFormatControl(const char* name) const;
    // The control at a position, null outside 0..count-1.
    OutputFieldControl* GetFormatControl(int index) const;
    void OwnFormatControl(int index);
    int GetFormatControlCount() const { return formatControls.Count(); }

    // The number of live interfaces in the process.
    static int GetLiveCount();

    // Output building.
    ZRExitMap* GetExitMap() const { return exitMap; }
    OutFieldPool& GetOutFieldPool() { return outFieldPool; }
    int GetParsedMessageCount() const { return parsedMessages.Count(); }
    // The input message behind the parsed view at i, null out of range.
    InputMessage* GetParsedInputMessage(int i) const;
    int GetFormatControlsEvaluated() const { return formatControlsEvaluated; }
    void SetFormatControlsEvaluated(int flag) { formatControlsEvaluated = flag; }
    // Marks the first group of that name as built on demand (1057 when none has it).
    void SetOutputGroupNested(char* formatName, int value);
    // The output format controls the rules give the queued messages' formats: 0, or 1 on failure.
    int EvaluateOutputFormatControls();
    // The controls (and nested reformats) the rules give an output control name: 0, or 1 on failure.
    int EvaluateOutputControls(const char* controlName, int instanceNumber, int enclosingIterator,
                               int controllingIterator);
    // Builds the target format within the current build into its own group; the group's new OutMsg,
    // or null. Nesting deeper than kMaxNestedReformats answers null.
    OutMsg* NestedReformat(const char* targetFormat, const char* mapName, long mapVersion, int instanceNumber,
                           int enclosingIterator, int controllingIterator);
    static constexpr int kMaxNestedReformats = 32;
    static constexpr size_t kMaxSpareGroups = 16;

    // Makes the rules engine of the first Reformat; tests put a factory of their own here.
    using RulesEngineFactory = std::function<VRule*(ZRSesDBBase*)>;
    void SetRulesEngineFactory(RulesEngineFactory factory) { rulesEngineFactory = std::move(factory); }
    VRule* GetRulesEngine() const { return ruleEngine; }

    // The reports of a read that found nothing (cold: reads normally find their field).
    [[gnu::cold, gnu::noinline]] static void ReportNoField(const char* fieldName);
    [[gnu::cold, gnu::noinline]] static void ReportNoField(int fieldId);

  private:
    // Keeps a message built from a parsed tree, adds it to the field tree and queues its format name;
    // false (reported) when it could not be kept, or the database refused a read of its building
    // (`refused` watched it: 1080).
    bool AddTreeMessage(InputMessage* message, const char* formatName, const zr::db::RefusedStatements& refused);
    // Queues a message (a kept one made fresh, or a new one); null without memory, nothing queued.
    InMsg* QueueInputMessage(const char* formatName, size_t nameLength, const char* data, int length, int copy);
    // The output format of that name loaded (null when it cannot be, a vanished cache entry included),
    // or null after 1080/1004 has been reported for group position index.
    OutputFormat* LoadOutputGroupFormat(const char* name, int index);
    // Reports a format that could not be had and answers the number reported: 1006 when its load
    // refused a literal longer than the field controls use, else `number`.
    int ReportFormatNotHad(const char* name, int number);
    // 1080 when the database refused a statement of the load `refused` watched, else `number`: a
    // refused read proves nothing about what is stored.
    static int UnlessDatabaseFailed(const zr::db::RefusedStatements& refused, int number);
    // Builds one group for Reformat; false when it failed.
    bool BuildOutputGroup(int index, int flags);
    // The first active group of that name, null (or -1) when none.
    OutMsgGroupInterface* FindActiveGroup(const char* name) const;
    int FindActiveGroupIndex(const char* name) const;
    // Sorts every active group's format-control (or reformat) list; 1 after message 1017 for a field
    // given two different controls, else 0.
    int SortAndCheckControlLists(bool reformatLists);
    // The first group of that name, active or not; null after 1029 (no name) or 1057 (no such group).
    OutMsgGroupInterface* NamedGroup(const char* formatName);

    int parsed = 0;
    int errorNumber = 0;
    int failedMessageIndex = -1;
    std::atomic<int>* userTypeValidation;
    ZRFunctionKeyPairCollection* functions = nullptr;
    Formatter* owner = nullptr;
    VRule* ruleEngine = nullptr;
    RulesEngineFactory rulesEngineFactory;
    int nestedReformats = 0;
    // Before the messages that hold its fields, so it outlives them.
    OutFieldPool outFieldPool;
    NArray<OutMsgGroup> outputGroups{20, false};
    // Groups of earlier messages, emptied, for the next registration of their format and map; owned.
    std::vector<OutMsgGroup*> spareGroups;
    NArray<ParsedMessage> parsedMessages{20, false};
    Repository* repository = nullptr;
    // Before the formats and the control index, which borrow its mappers' chains and controls.
    FieldMapperContainer fieldMappers;
    int inputCodeSetId = -1;
    int outputCodeSetId = -1;
    char inputCodeSetName[255] = {};
    char outputCodeSetName[255] = {};
    char inputLocaleName[255] = {};
    char outputLocaleName[255] = {};
    const QORV::UTIK::I18NEncodingContext* inputEncoding = nullptr;
    const QORV::UTIK::I18NEncodingContext* outputEncoding = nullptr;
    const QORV::UTIK::I18NEncodingContext* clientEncoding = nullptr;
    const QORV::UTIK::I18NLocaleContext* inputLocale = nullptr;
    const QORV::UTIK::I18NLocaleContext* outputLocale = nullptr;
    int formatControlsEvaluated = 0;
    ZRExitMap* exitMap = nullptr;
    FormatContainer inputFormats;
    FormatContainer outputFormats;
    NSearchArray<IFmtCtrl, 1> formatControls{1, true};
    // After the formats: kept messages point at them and go first.
    ParsePool parsePool;
    ViewPool viewPool;
    // The queued messages (the first queuedCount), then messages kept for the next ones: a clean-up
    // only forgets the count, and the next AddInputMessage refills the first kept message in place.
    std::vector<std::unique_ptr<InMsg>> queuedMessages;
    int queuedCount = 0;
    ZRFieldContainer fields;
    ZRFieldIterStack* iterators = nullptr;
    int firstIterator = -1;
    // The capture through which a parse routes its logging; made by the first parse that needs it,
    // so an interface freed while its thread ends touches no logging state of that thread.
    std::unique_ptr<QORV::UTIK::MessageListLog> capturedMessages;
    std::unique_ptr<QORV::UTIK::LogMessageCapture> logCapture;
    QORV::UTIK::ScopeLogger scopeLogger;
};

// The texts belong to the parsed fields; they stay valid until the next clean-up.
inline char* MessageInterface::GetFieldAscii(char* fieldName, int instance) {
    ZRClearErrorIfSet();
    const char* text = parsed == 1 ? fields.GetFieldText(fieldName, instance, 1) : nullptr;
    if (text == nullptr) [[unlikely]]
        ReportNoField(fieldName);
    return const_cast<char*>(text);
}
inline char* MessageInterface::GetFieldAscii(int fieldId, int instance) {
    ZRClearErrorIfSet();
    const char* text = parsed == 1 ? fields.GetFieldTextById(fieldId, instance, 1) : nullptr;
    if (text == nullptr) [[unlikely]]
        ReportNoField(fieldId);
    return const_cast<char*>(text);
}
