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
class ParsedMessage;
class ParsedField;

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

class XRENGINE_API AbstractOutMsgGroupInterface {
  public:
    virtual ~AbstractOutMsgGroupInterface();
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
