#include "parsedmsg.h"

#include <cstring>
#include <new>

#include "fmtctrl.h"
#include "infield.h"
#include "inmessage.h"

const char* ParsedFieldInterface::GetName() {
    return field->GetFieldName();
}

const char* ParsedFieldInterface::GetAsciiData(int& length) {
    const char* text = field->GetAsciiData();
    length = text ? field->GetDataLength() : 0;
    return text;
}

const char* ParsedFieldInterface::GetData(int& type, int& length) {
    InputFieldControl* control = field->GetControl();
    type = control && control->GetMetadata() ? control->GetMetadata()->dataTypeId : 0;
    length = field->GetRawDataLength();
    return field->GetData();
}

int ParsedFieldInterface::GetLength() {
    return field->GetStart() ? field->GetConsumed() : 0;
}

void ParsedFieldInterface::CopyData(char* buffer) {
    if (buffer != nullptr && field->GetStart() != nullptr && field->GetConsumed() > 0)
        memcpy(buffer, field->GetStart(), field->GetConsumed());
}

int ParsedFieldInterface::GetOffset() {
    return field->GetOffset();
}

// ---------------------------------------------------------------------------------------------

ParsedMessageInterface::~ParsedMessageInterface() {
    if (owns) DisposeInputMessage(inputMessage);
}

const char* ParsedMessageInterface::GetName(int& kindOut) {
    kindOut = kind;
    return inputMessage ? inputMessage->GetFormatName() : "";
}

int ParsedMessageInterface::GetLength() {
    return inputMessage && inputMessage->GetStart() ? inputMessage->GetParsedLength() : 0;
}

void ParsedMessageInterface::GetData(char* buffer) {
    int length = GetLength();
    if (buffer != nullptr && length > 0) memcpy(buffer, inputMessage->GetStart(), length);
}

// The interface's clean-up asks every top view to take its message, then deletes the views; the
// nested views only read, since the top message owns its children.
void ParsedMessageInterface::Release() {
    if (!nested) owns = true;
}

int FlatParsedMessageInterface::GetFieldCount() {
    BuildList();
    return list.Count();
}

ParsedField* FlatParsedMessageInterface::GetField(int index) {
    BuildList();
    return list.At(index);
}

void FlatParsedMessageInterface::BuildList() {
    if (built || inputMessage == nullptr) return;
    built = 1;
    auto* flat = static_cast<FlatInputMessage*>(inputMessage);
    for (int i = 0; i < flat->GetFieldCount(); ++i)
        if (!list.Append(flat->GetField(i)->GetHandle())) break;
}

int CompoundParsedMessageInterface::GetFieldCount() {
    BuildList();
    return list.Count();
}

ParsedMessage* CompoundParsedMessageInterface::GetComponent(int index) {
    BuildList();
    return list.At(index);
}

void CompoundParsedMessageInterface::BuildList() {
    if (built || inputMessage == nullptr) return;
    built = 1;
    auto* compound = static_cast<CompoundInputMessage*>(inputMessage);
    for (int i = 0; i < compound->GetChildCount(); ++i) {
        InputMessage* child = compound->GetChild(i);
        ParsedMessageInterface* view = nullptr;
        if (child->GetKind() == 1)
            view = new (std::nothrow) FlatParsedMessageInterface(child);
        else
            view = new (std::nothrow) CompoundParsedMessageInterface(child);
        ParsedMessage* handle = nullptr;
        if (view != nullptr) {
            view->MarkNested();
            try {
                handle = new ParsedMessage(view);
            } catch (const std::bad_alloc&) {
                handle = nullptr;
            }
        }
        if (handle == nullptr) {
            delete view;
            break;
        }
        if (!list.Append(handle)) delete handle;
    }
}
