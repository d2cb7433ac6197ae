#pragma once
// The formats a message interface has loaded (one container per direction), the per-component
// record of a compound format, and the base of input and output messages.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "informat.h"
#include "repository.h"

class NFormat;
class MessageInterface;
class ZRFieldIterStack;

class FormatContainer {
  public:
    FormatContainer();
    virtual ~FormatContainer();
    FormatContainer(const FormatContainer&) = delete;
    FormatContainer& operator=(const FormatContainer&) = delete;

    // The loaded format of that name and direction, loaded on first lookup; each call that answers
    // a format adds one to its reference count. Null when the name or repository is missing, the
    // name is longer than 120 characters, the format is unknown or fails to load (the next call
    // tries the database again), or when the format is already being loaded by this container
    // (a format that contains itself), or when it is a compound format nested 65 deep. The message
    // interface may be null for input formats.
    // A cache entry that vanished (message 1089) throws on out of this call.
    NFormat* Get(MessageInterface* messageInterface, const char* name, bool isInput, Repository* repository);
    // The same with the name's length known; the format answered last is recognised with one compare.
    NFormat* Get(MessageInterface* messageInterface, const char* name, size_t nameLength, bool isInput,
                 Repository* repository) {
        if (last != nullptr && nameLength == lastLength && repository != nullptr &&
            std::memcmp(last->GetName(), name, nameLength) == 0) {
            last->AddRef();
            return last;
        }
        return Find(messageInterface, name, nameLength, isInput, repository);
    }

    // The format at an index, null outside 0..count-1.
    NFormat* At(int32_t index) const;
    int32_t Count() const { return count; }

  private:
    bool Append(NFormat* format);
    NFormat* Find(MessageInterface* messageInterface, const char* name, size_t nameLength, bool isInput,
                  Repository* repository);

    NFormat** formats = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    bool ownsElements = true;
    // Names whose load is under way: a nested lookup of one of them is a cycle and fails.
    std::set<std::string> loading;
    // The format answered last and its name's length (formats stay until the container goes).
    NFormat* last = nullptr;
    size_t lastLength = 0;
};

// Builds and loads an output format of that id and kind (flat when kind is 0); null when it fails.
NFormat* LoadOutputFormat(FormatContainer& container, MessageInterface* messageInterface, const char* name,
                          int32_t formatId, int32_t kind, Repository* repository);
// Adds a kept flat output format's controls to the interface's control index.
void RegisterOutputFormatControls(MessageInterface* messageInterface, NFormat* format);

// The per-component record of a compound input or output format and its controlling field.
class ComponentControl {
  public:
    ComponentControl() = default;

    bool SetMetadata(const ComponentMetadata* record) {
        metadata = record;
        return true;
    }
    void Reset() {
        iteratorId = -1;
        fieldId = -1;
    }
    // The own iterator, else (for a component that does not repeat) the first one found among the
    // parents, kept with the parent's field id; -1 when there is none.
    int32_t GetControllingIterator();
    // 1 when this control took the field (with iteratorId, or a new iterator of the interface's
    // stack when it is -1), which then passes on up to the nearest repeating component; 0 when it
    // already had one or, being an alternative, passed the request to its parent.
    int SetControllingField(MessageInterface* messageInterface, int32_t controllingFieldId, int32_t iterator);
    // Moves the iterator to the next instance of the controlling field (within the parent
    // iterator's group when there is one): 0 when it stands on one, else -1.
    int PositionControllingField(ZRFieldIterStack* iterators, int32_t parentIterator, int32_t iterator);

    const ComponentMetadata* GetMetadata() const { return metadata; }
    int32_t GetIteratorId() const { return iteratorId; }
    int32_t GetFieldId() const { return fieldId; }
    ComponentControl* GetParent() const { return parent; }
    void SetParent(ComponentControl* control) { parent = control; }
    NFormat* GetFormat() const { return format; }
    void SetFormat(NFormat* componentFormat) { format = componentFormat; }

  private:
    bool Repeats() const { return metadata != nullptr && metadata->repeatInd != 0; }

    const ComponentMetadata* metadata = nullptr;
    int32_t iteratorId = -1;
    int32_t fieldId = -1;
    ComponentControl* parent = nullptr;
    NFormat* format = nullptr;
};

// Base of input and output messages; the message classes give the words their meaning.
class Message {
  public:
    explicit Message(NFormat* messageFormat) : format(messageFormat) {}
    virtual ~Message();
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    virtual int GetFieldIndex() { return -1; }

    NFormat* GetFormat() const { return format; }

  protected:
    int32_t kind = 0;
    int32_t errorCode = 0;
    int32_t parsedLength = 0;
    NFormat* format;  // borrowed
};
