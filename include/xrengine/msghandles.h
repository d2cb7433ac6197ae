#pragma once
// Public handles of the engine's results: a parsed message view and an output message group.
// Destroying a handle destroys the object it stands for.
#include <cstddef>

#include "xrengine/xrengineexport.h"

class XRENGINE_API AbstractParsedMessageInterface {
  public:
    virtual ~AbstractParsedMessageInterface();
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
