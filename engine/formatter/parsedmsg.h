#pragma once
// Views of parsed input messages, built output messages and their fields, handed to clients through
// ParsedMessage and ParsedField. A view reads the live message; it owns the message only after
// Release.
#include <new>
#include <vector>

#include "xrengine/msghandles.h"
#include "zrcommon/narray.h"

class InField;
class InputMessage;
class OutField;
class OutputMessage;

class ParsedFieldInterface : public AbstractParsedFieldInterface {
  public:
    explicit ParsedFieldInterface(InField* field) : field(field) {}
    explicit ParsedFieldInterface(OutField* field) : outField(field), isInput(0) {}

    const char* GetName() override;
    const char* GetAsciiData(int& length) override;
    const char* GetValue(int& length) override { return GetAsciiData(length); }
    const char* GetData(int& type, int& length) override;
    int GetLength() override;
    void CopyData(char* buffer) override;
    int GetOffset() override;

  private:
    InField* field = nullptr;
    OutField* outField = nullptr;
    int isInput = 1;
};

class ParsedMessageInterface : public AbstractParsedMessageInterface {
  public:
    ParsedMessageInterface(int kind, InputMessage* message) : kind(kind), inputMessage(message) {}
    ParsedMessageInterface(int kind, OutputMessage* message)
        : kind(kind), isInput(0), inputMessage(nullptr), outputMessage(message) {}
    ~ParsedMessageInterface() override;

    const char* GetName(int& kind) override;
    int GetLength() override;
    void GetData(char* buffer) override;
    // The message as a tree: 0 or null when the view has no message of that side.
    int FillInputTree(AFmtrTree* tree) override;
    QORV::XDO::ZRDOObject* CreateInputObject() override;
    int FillOutputTree(AFmtrTree* tree, int outputValues) override;
    QORV::XDO::ZRDOObject* CreateOutputObject(int outputValues) override;
    void Release() override;
    virtual void BuildList() = 0;
    // A component's view: its message belongs to the enclosing message, so Release leaves it.
    void MarkNested() { nested = true; }
    InputMessage* GetInputMessage() const { return inputMessage; }
    OutputMessage* GetOutputMessage() const { return outputMessage; }
    bool IsNested() const { return nested; }
    bool OwnsMessage() const { return owns; }
    // Drops the field or component views built for the message, as before the first read.
    void Empty() {
        ClearList();
        built = 0;
    }
    int GetKind() const { return kind; }
    // A kept input view made a fresh view of another message of its kind.
    void Aim(InputMessage* message) {
        inputMessage = message;
        owns = false;
        built = 0;
    }
    // Empties an input view for keeping; the message it owned, which the caller disposes of, or null.
    InputMessage* Detach() {
        ClearList();
        built = 0;
        InputMessage* owned = owns ? inputMessage : nullptr;
        inputMessage = nullptr;
        owns = false;
        return owned;
    }

  protected:
    virtual void ClearList() = 0;

    bool nested = false;
    int kind;
    int isInput = 1;
    int built = 0;
    InputMessage* inputMessage;
    OutputMessage* outputMessage = nullptr;
    bool owns = false;
};

class FlatParsedMessageInterface : public ParsedMessageInterface {
  public:
    explicit FlatParsedMessageInterface(InputMessage* message) : ParsedMessageInterface(1, message) {}
    explicit FlatParsedMessageInterface(OutputMessage* message) : ParsedMessageInterface(1, message) {
        list.SetOwnsElements(true);
    }
    int GetLength() override;
    void GetData(char* buffer) override;
    int GetFieldCount() override;
    ParsedMessage* GetComponent(int) override { return nullptr; }
    ParsedField* GetField(int index) override;
    void BuildList() override;

  protected:
    void ClearList() override { list.RemoveAll(); }

  private:
    NArray<ParsedField> list{20, false};  // output only: the handles made for its fields, owned
};

class CompoundParsedMessageInterface : public ParsedMessageInterface {
  public:
    explicit CompoundParsedMessageInterface(InputMessage* message) : ParsedMessageInterface(2, message) {}
    explicit CompoundParsedMessageInterface(OutputMessage* message) : ParsedMessageInterface(2, message) {}
    ~CompoundParsedMessageInterface() override;
    int GetLength() override;
    void GetData(char* buffer) override;
    int GetFieldCount() override;
    ParsedMessage* GetComponent(int index) override;
    ParsedField* GetField(int) override { return nullptr; }
    void BuildList() override;

  protected:
    // Keeps the components' input views, emptied, for the next message this view is aimed at.
    void ClearList() override;

  private:
    // The component view of a child: a kept one of its kind aimed at it, else a new one; null
    // without memory.
    ParsedMessage* ComponentView(InputMessage* child);
    // Makes room to keep every component view of the list, so that emptying never allocates.
    void MakeRoomToKeep();

    NArray<ParsedMessage> list{20, true};
    // Emptied input component views (flat, compound) of an earlier message, owned.
    std::vector<ParsedMessage*> keptFlat;
    std::vector<ParsedMessage*> keptCompound;
};

// A new view of a message (flat or compound by its kind) in a new handle; null when memory ran out,
// the message then left to the caller. A nested view reads a component of an enclosing message.
template <class Message>
ParsedMessage* NewParsedView(Message* message, bool nested) {
    ParsedMessageInterface* view = nullptr;
    if (message->GetKind() == 1)
        view = new (std::nothrow) FlatParsedMessageInterface(message);
    else
        view = new (std::nothrow) CompoundParsedMessageInterface(message);
    if (view == nullptr) return nullptr;
    if (nested) view->MarkNested();
    try {
        return new ParsedMessage(view);
    } catch (const std::bad_alloc&) {
        delete view;
        return nullptr;
    }
}
