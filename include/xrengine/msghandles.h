#pragma once
// Public handles of the engine's results: a parsed message view and an output message group.
// Destroying a handle destroys the object it stands for.
#include <cstddef>

#include "xrengine/xrengineexport.h"

namespace QORV {
namespace XDO {
class ZRDOObject;
}
}  // namespace QORV
class AFmtrTree;
class FieldMapper;
class OutMsg;
class ParsedMessage;
class ParsedField;
class RulesSubscriptionList;

// A read-only view of one parsed or built message. Its texts and fields stay valid until the
// message interface cleans up (input) or the output group goes (output).
class XRENGINE_API AbstractParsedMessageInterface {
  public:
    virtual ~AbstractParsedMessageInterface();
    // Flat: the number of fields; compound: the number of components.
    virtual int GetFieldCount() = 0;
    // A component of a compound message; null out of range and for flat messages.
    virtual ParsedMessage* GetComponent(int index) = 0;
    // The format name; kind gets 1 (flat) or 2 (compound).
    virtual const char* GetName(int& kind) = 0;
    virtual int GetLength() = 0;
    // Copies GetLength() bytes into buffer, which the caller sizes.
    virtual void GetData(char* buffer) = 0;
    // A field of a flat message; null out of range and for compound messages.
    virtual ParsedField* GetField(int index) = 0;
    virtual int FillInputTree(AFmtrTree* tree) = 0;
    virtual QORV::XDO::ZRDOObject* CreateInputObject() = 0;
    virtual int FillOutputTree(AFmtrTree* tree, int outputValues) = 0;
    virtual QORV::XDO::ZRDOObject* CreateOutputObject(int outputValues) = 0;
    // Hands the view the message it reads: from then on the view owns it and deletes it with
    // itself. Nothing is deleted by this call.
    virtual void Release() = 0;
};

// A read-only view of one field of a parsed or built message.
class XRENGINE_API AbstractParsedFieldInterface {
  public:
    virtual ~AbstractParsedFieldInterface();
    virtual const char* GetName() = 0;
    virtual const char* GetAsciiData(int& length) = 0;
    virtual const char* GetValue(int& length) = 0;
    virtual const char* GetData(int& type, int& length) = 0;
    virtual int GetLength() = 0;
    // Copies GetLength() bytes into buffer, which the caller sizes.
    virtual void CopyData(char* buffer) = 0;
    virtual int GetOffset() = 0;
};

// One assembled output message: its bytes and the subscriptions a nested reformat attached to it.
class XRENGINE_API AbstractOutMsgInterface {
  public:
    virtual ~AbstractOutMsgInterface();
    virtual char* GetData() = 0;
    virtual int GetLength() = 0;
    // Null when none was attached.
    virtual RulesSubscriptionList* GetSubscriptionList() = 0;
    // The message owns the list from then on.
    virtual void SetSubscriptionList(RulesSubscriptionList* list) = 0;
};

// What Reformat built for one registered output format. Index getters answer 0 or null outside
// 0..count-1.
class XRENGINE_API AbstractOutMsgGroupInterface {
  public:
    virtual ~AbstractOutMsgGroupInterface();
    virtual int GetMessageCount() = 0;
    virtual const char* GetName() = 0;
    virtual OutMsg* GetMessage(int index) = 0;
    virtual int FillParsedTree(AFmtrTree* tree, int index, int outputValues) = 0;
    virtual QORV::XDO::ZRDOObject* CreateParsedObject(int index, int outputValues) = 0;
    virtual int GetParsedMessageCount() = 0;
    virtual ParsedMessage* GetParsedMessage(int index) = 0;
    // The field mapper given at registration, null without one.
    virtual FieldMapper* GetFieldMapper() = 0;
};

class XRENGINE_API ParsedMessage {
  public:
    explicit ParsedMessage(AbstractParsedMessageInterface* view) : view(view) {}
    ~ParsedMessage();
    ParsedMessage(const ParsedMessage&) = delete;
    ParsedMessage& operator=(const ParsedMessage&) = delete;
    static void* operator new(size_t size);
    static void operator delete(void* block);

    AbstractParsedMessageInterface* view;
};

class XRENGINE_API ParsedField {
  public:
    explicit ParsedField(AbstractParsedFieldInterface* view) : view(view) {}
    ~ParsedField();
    ParsedField(const ParsedField&) = delete;
    ParsedField& operator=(const ParsedField&) = delete;

    AbstractParsedFieldInterface* view;
};

class XRENGINE_API OutMsgGroup {
  public:
    explicit OutMsgGroup(AbstractOutMsgGroupInterface* group) : group(group) {}
    ~OutMsgGroup();
    OutMsgGroup(const OutMsgGroup&) = delete;
    OutMsgGroup& operator=(const OutMsgGroup&) = delete;
    static void* operator new(size_t size);
    static void operator delete(void* block);

    AbstractOutMsgGroupInterface* group;
};

class XRENGINE_API OutMsg {
  public:
    explicit OutMsg(AbstractOutMsgInterface* message) : message(message) {}
    ~OutMsg();
    OutMsg(const OutMsg&) = delete;
    OutMsg& operator=(const OutMsg&) = delete;
    static void* operator new(size_t size);
    static void operator delete(void* block);

    AbstractOutMsgInterface* message;
};
