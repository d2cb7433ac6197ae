/*
 * Answers client reads of a message or field by forwarding to the live input or output object
 * behind the view, copying bytes only into buffers the caller supplies. An output flat view and a
 * compound view build a list of child views at the first read, and the built flag holds that list
 * until the view is emptied or aimed at another message. Emptied component views of input messages
 * go into two kept stores, flat and compound, from which the next BuildList takes them again. A
 * top view disposes of its message in its destructor, but only once Release has made it the owner.
 */
#include "parsedmsg.h"

#include <cstring>
#include <new>

#include "fmtctrl.h"
#include "infield.h"
#include "inmessage.h"
#include "outfield.h"
#include "outfieldctrl.h"
#include "outmessage.h"

namespace {

// Null when the field has no control, or its control no metadata; the callers then fall back to an
// empty name or data type 0.
const OutputFieldControlMetadata* RecordOf(const OutField* field) {
    return field->GetControl() ? field->GetControl()->GetMetadata() : nullptr;
}

}  // namespace

const char* ParsedFieldInterface::GetName() {
    if (!isInput) {
        const OutputFieldControlMetadata* record = RecordOf(outField);
        return record ? record->fieldName : "";
    }
    return field->GetFieldName();
}

// For an input field a null text forces the length to 0, so callers can rely on the length without
// testing the pointer.
const char* ParsedFieldInterface::GetAsciiData(int& length) {
    if (!isInput) {
        length = outField->GetValueAsTextLength();
        return outField->GetValueAsText();
    }
    const char* text = field->GetAsciiData();
    length = text ? field->GetDataLength() : 0;
    return text;
}

const char* ParsedFieldInterface::GetData(int& type, int& length) {
    if (!isInput) {
        const OutputFieldControlMetadata* record = RecordOf(outField);
        type = record ? record->dataTypeId : 0;
        // A converted value takes precedence over the text form. With a converted length of 0 the
        // text and its length are returned instead, while type still reports the record's data
        // type.
        if (outField->GetConvertedValueLength() > 0) {
            length = outField->GetConvertedValueLength();
            return outField->GetConvertedValue();
        }
        length = outField->GetValueAsTextLength();
        return outField->GetValueAsText();
    }
    type = field->GetDataTypeId();
    length = field->GetRawDataLength();
    return field->GetData();
}

// Counts the bytes the field took up in the input, or 0 when it has no start; this can differ from
// the lengths GetAsciiData and GetData report. CopyData copies by the same measure, so callers
// size its buffer from here.
int ParsedFieldInterface::GetLength() {
    if (!isInput) return outField->GetDataLength();
    return field->GetStart() ? field->GetConsumed() : 0;
}

void ParsedFieldInterface::CopyData(char* buffer) {
    if (!isInput) {
        if (buffer != nullptr && outField->GetDataLength() > 0 && outField->GetValue() != nullptr)
            memcpy(buffer, outField->GetValue(), static_cast<size_t>(outField->GetDataLength()));
        return;
    }
    if (buffer != nullptr && field->GetStart() != nullptr && field->GetConsumed() > 0)
        memcpy(buffer, field->GetStart(), field->GetConsumed());
}

int ParsedFieldInterface::GetOffset() {
    if (!isInput) return outField->GetInputOffset();
    return field->GetOffset();
}

// ---------------------------------------------------------------------------------------------

ParsedMessageInterface::~ParsedMessageInterface() {
    // Derived members, the child lists among them, are already destroyed when this body runs, so
    // no list is left reading the message. An input message may return to its pool, whereas an
    // output message is simply deleted.
    if (owns && inputMessage) DisposeInputMessage(inputMessage);
    if (owns) delete outputMessage;
}

const char* ParsedMessageInterface::GetName(int& kindOut) {
    kindOut = kind;
    if (outputMessage) return outputMessage->GetFormatName();
    return inputMessage ? inputMessage->GetFormatName() : "";
}

int ParsedMessageInterface::GetLength() {
    return inputMessage && inputMessage->GetStart() ? inputMessage->GetParsedLength() : 0;
}

// Writes no terminator and does not check the buffer's size: the caller provides at least
// GetLength() bytes.
void ParsedMessageInterface::GetData(char* buffer) {
    int length = GetLength();
    if (buffer != nullptr && length > 0) memcpy(buffer, inputMessage->GetStart(), length);
}

// The interface's clean-up asks every top view to take its message, then deletes the views; the
// nested views only read, since the top message owns its children.
void ParsedMessageInterface::Release() {
    if (!nested) owns = true;
}

// Output views measure and copy what their field or component views give.
int FlatParsedMessageInterface::GetLength() {
    if (isInput) return ParsedMessageInterface::GetLength();
    int total = 0;
    // GetFieldCount also builds the list, so calling it in the loop condition is what makes
    // list.At(i) usable here.
    for (int i = 0; i < GetFieldCount(); ++i) total += list.At(i)->view->GetLength();
    return total;
}

void FlatParsedMessageInterface::GetData(char* buffer) {
    if (isInput) return ParsedMessageInterface::GetData(buffer);
    if (buffer == nullptr) return;
    for (int i = 0; i < GetFieldCount(); ++i) {
        list.At(i)->view->CopyData(buffer);
        // Moves on by the same length that GetLength sums, so fields lie end to end: lengths 3 and
        // 5 put the second field at offset 3 and fill 8 bytes.
        buffer += list.At(i)->view->GetLength();
    }
}

int CompoundParsedMessageInterface::GetLength() {
    if (isInput) return ParsedMessageInterface::GetLength();
    int total = 0;
    for (int i = 0; i < GetFieldCount(); ++i) total += list.At(i)->view->GetLength();
    return total;
}

void CompoundParsedMessageInterface::GetData(char* buffer) {
    if (isInput) return ParsedMessageInterface::GetData(buffer);
    if (buffer == nullptr) return;
    for (int i = 0; i < GetFieldCount(); ++i) {
        // Recurses through the virtual call: a compound component lays out its own components in
        // turn, a flat one its fields.
        list.At(i)->view->GetData(buffer);
        buffer += list.At(i)->view->GetLength();
    }
}

// An input view reads the message's own field list and each field's own handle; only an output
// view keeps a list, of the handles it made.
int FlatParsedMessageInterface::GetFieldCount() {
    if (outputMessage == nullptr)
        return inputMessage != nullptr ? static_cast<FlatInputMessage*>(inputMessage)->GetFieldCount() : 0;
    BuildList();
    return list.Count();
}

ParsedField* FlatParsedMessageInterface::GetField(int index) {
    if (outputMessage == nullptr) {
        InField* field =
            inputMessage != nullptr ? static_cast<FlatInputMessage*>(inputMessage)->GetField(index) : nullptr;
        return field != nullptr ? field->GetHandle() : nullptr;
    }
    BuildList();
    return list.At(index);
}

void FlatParsedMessageInterface::BuildList() {
    if (built) return;
    if (outputMessage != nullptr) {
        // Set before the loop, so a list cut short by lack of memory stays short until the view is
        // emptied. Stopping at the first failure, rather than skipping a field, keeps index i
        // equal to the message's field i.
        built = 1;
        auto* flat = static_cast<FlatOutputMessage*>(outputMessage);
        for (int i = 0; i < flat->GetFieldCount(); ++i) {
            auto* view = new (std::nothrow) ParsedFieldInterface(flat->GetField(i));
            ParsedField* handle = view ? new (std::nothrow) ParsedField(view) : nullptr;
            if (handle == nullptr) {
                delete view;
                break;
            }
            if (!list.Append(handle)) {
                delete handle;
                break;
            }
        }
        return;
    }
    // An input view has no list: it reads the message's fields.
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
    if (built) return;
    if (outputMessage != nullptr) {
        built = 1;
        auto* compound = static_cast<CompoundOutputMessage*>(outputMessage);
        for (int i = 0; i < compound->GetChildCount(); ++i) {
            OutputMessage* child = compound->GetChild(i);
            // Skipping shifts the indexes: children of kinds 1, 0 and 1 give two components, and
            // component 1 is child 2.
            if (child->GetKind() == 0) continue;  // a repeat delimiter is no component
            ParsedMessage* handle = NewParsedView(child, true);
            if (handle == nullptr) break;
            if (!list.Append(handle)) delete handle;
        }
        return;
    }
    if (inputMessage == nullptr) return;
    built = 1;
    auto* compound = static_cast<CompoundInputMessage*>(inputMessage);
    for (int i = 0; i < compound->GetChildCount(); ++i) {
        InputMessage* child = compound->GetChild(i);
        ParsedMessage* handle = ComponentView(child);
        if (handle == nullptr) break;
        if (!list.Append(handle)) delete handle;
    }
    // Done now, while running out of memory merely means fewer kept views, so that ClearList can
    // push without allocating.
    MakeRoomToKeep();
}

// A handle is either in list or in a kept store, never both: ComponentView pops it before it is
// listed and ClearList unlists what it keeps. Nothing is therefore deleted twice.
CompoundParsedMessageInterface::~CompoundParsedMessageInterface() {
    for (ParsedMessage* handle : keptFlat) delete handle;
    for (ParsedMessage* handle : keptCompound) delete handle;
}

ParsedMessage* CompoundParsedMessageInterface::ComponentView(InputMessage* child) {
    std::vector<ParsedMessage*>& kept = child->GetKind() == 1 ? keptFlat : keptCompound;
    if (kept.empty()) return NewParsedView(child, true);
    ParsedMessage* handle = kept.back();
    kept.pop_back();
    // Aim resets the message, owns and built but leaves the nested mark from the view's creation,
    // so a reused component still ignores Release.
    static_cast<ParsedMessageInterface*>(handle->view)->Aim(child);
    return handle;
}

void CompoundParsedMessageInterface::MakeRoomToKeep() {
    size_t flat = 0;
    for (int i = 0; i < list.Count(); ++i)
        if (static_cast<ParsedMessageInterface*>(list.At(i)->view)->GetKind() == 1) ++flat;
    // Every kind other than 1 counts as compound, the same split ComponentView and ClearList use.
    // With two flat views kept and three in the list, room for five is reserved.
    const size_t compound = static_cast<size_t>(list.Count()) - flat;
    try {
        if (keptFlat.capacity() < keptFlat.size() + flat) keptFlat.reserve(keptFlat.size() + flat);
        if (keptCompound.capacity() < keptCompound.size() + compound)
            keptCompound.reserve(keptCompound.size() + compound);
    } catch (const std::bad_alloc&) {
        // The views that do not fit are deleted instead of kept.
    }
}

void CompoundParsedMessageInterface::ClearList() {
    for (int i = 0; i < list.Count(); ++i) {
        ParsedMessage* handle = list.At(i);
        auto* view = static_cast<ParsedMessageInterface*>(handle->view);
        std::vector<ParsedMessage*>& kept = view->GetKind() == 1 ? keptFlat : keptCompound;
        // Output views are deleted because Aim takes input messages only. The capacity test
        // guarantees that push_back below never reallocates.
        if (view->GetOutputMessage() != nullptr || kept.size() >= kept.capacity()) {
            delete handle;
            continue;
        }
        view->Detach();  // a component's view owns no message: this only empties it
        kept.push_back(handle);
    }
    // Ownership is switched off so that RemoveAll merely forgets the handles, each of which is by
    // now kept or deleted, then switched on again for the next BuildList.
    list.SetOwnsElements(false);
    list.RemoveAll();
    list.SetOwnsElements(true);
}
