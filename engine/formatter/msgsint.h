#pragma once
// Output groups: what Reformat builds for one registered output format (assembled messages, parsed
// views, and the controls the rules chose for its fields), the assembled-message object, and the
// sorter that puts the occurrences of a repeating alternative into input order.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "xrengine/msghandles.h"
#include "zrcommon/narray.h"
#include "zrvaluetypes.h"

class NFormat;
class OutputMessage;

class OutMsgInterface : public AbstractOutMsgInterface {
  public:
    // Takes the bytes (allocated with new[], capacity bytes of room; length when not given).
    OutMsgInterface(char* data, int length, int capacity = -1)
        : data(data), length(length), capacity(capacity < length ? length : capacity) {}
    ~OutMsgInterface() override;
    OutMsgInterface(const OutMsgInterface&) = delete;
    OutMsgInterface& operator=(const OutMsgInterface&) = delete;
    static void* operator new(size_t size);
    static void operator delete(void* block);

    char* GetData() override { return data; }
    int GetLength() override { return length; }
    RulesSubscriptionList* GetSubscriptionList() override { return subscriptions; }
    void SetSubscriptionList(RulesSubscriptionList* list) override;
    virtual int Reserved1(int) { return 0; }
    virtual int Reserved2() { return 0; }
    virtual int Reserved3(int) { return 0; }

    // Takes other bytes in place of its own, which are freed.
    void Assign(char* bytes, int byteLength, int byteCapacity);
    // Hands its bytes to the caller (who frees them with delete[]) when they have room for count
    // bytes, capacity getting their room; null (nothing changed) otherwise.
    char* TakeBytes(int count, int& byteCapacity);

  private:
    char* data;
    int length;
    int capacity;
    RulesSubscriptionList* subscriptions = nullptr;
};

class OutMsgGroupInterface : public AbstractOutMsgGroupInterface {
  public:
    static constexpr int kMaxNameLength = 120;

    OutMsgGroupInterface(const char* formatName, FieldMapper* mapper);
    ~OutMsgGroupInterface() override;
    OutMsgGroupInterface(const OutMsgGroupInterface&) = delete;
    OutMsgGroupInterface& operator=(const OutMsgGroupInterface&) = delete;
    static void* operator new(size_t size);
    static void operator delete(void* block);

    int GetMessageCount() override { return messages.Count(); }
    const char* GetName() override { return name; }
    OutMsg* GetMessage(int index) override { return messages.At(index); }
    int FillParsedTree(AFmtrTree* tree, int index, int outputValues) override;
    QORV::XDO::ZRDOObject* CreateParsedObject(int index, int outputValues) override;
    int GetParsedMessageCount() override { return views.Count(); }
    ParsedMessage* GetParsedMessage(int index) override { return views.At(index); }
    FieldMapper* GetFieldMapper() override { return mapper; }
    virtual int Reserved1(int) { return 0; }
    virtual int Reserved2(int) { return 0; }
    virtual int Reserved3() { return 0; }

    // Keeps the handle (null is not kept; "Add failed" is written when it cannot be kept).
    void AddOutMsg(OutMsg* handle);

    // Empties the group for the next message of the same format and map, as a new group would be;
    // its message handles, the views of its flat messages and their byte buffers are kept for
    // reuse, so a group registered again for every message builds without allocating.
    void Recycle();
    // Room for count bytes of a message, allocated with new[]: a kept message's buffer when it is
    // large enough, else a new one; null without memory.
    char* TakeBytes(int count);
    // Frees bytes that no message took.
    void DropBytes(char* bytes);
    // A message handle over the bytes (which it takes): a kept one, else a new one; null without
    // memory, the bytes then freed.
    OutMsg* MakeOutMsg(char* bytes, int length);
    // A kept view of a root output message (flat, ordinal or alternative), emptied, for a message of
    // format built in its message (a flat one as that instance); null when none of that kind is kept.
    // The caller keeps it (KeepView) or gives it back.
    ParsedMessage* TakeRootView(NFormat* format, int32_t instance);
    void KeepView(ParsedMessage* handle);
    void GiveBackView(ParsedMessage* handle);
    // Makes a parsed view of the built message, which holds the message from then on; false (the
    // message deleted) when no view could be made.
    bool AddParsedMessage(OutputMessage* message);

    // The controls the output format rules chose: (output field name, output control name).
    void AddFormatControl(const char* fieldName, const char* controlName);
    void SortFormatControls() { formatControls.Sort(); }
    int FindFormatControl(const char* fieldName) const { return FindIn(formatControls, fieldName); }
    const char* GetFormatControlName(int index) const;
    const char* GetFormatControlField(int index) const;
    int GetFormatControlCount() const { return formatControls.Count(); }

    // The controls the output control rules chose. An entry for a field already listed takes the
    // new control (found by a linear scan: the list is unsorted while it fills).
    void SetReformatEntry(const char* fieldName, const char* controlName);
    void ClearReformatList() { reformats.RemoveAll(); }
    void SortReformatList() { reformats.Sort(); }
    int FindReformatEntry(const char* fieldName) const { return FindIn(reformats, fieldName); }
    const char* GetReformatControlName(int index) const;
    const char* GetReformatField(int index) const;
    int GetReformatCount() const { return reformats.Count(); }
    // Field name, first control and second control of the first field with two different controls
    // in a sorted list; false when there is none.
    static bool FindConflict(const NSearchArray<FieldFormat, 1>& list, const char*& field, const char*& first,
                             const char*& second);
    const NSearchArray<FieldFormat, 1>& GetFormatControls() const { return formatControls; }
    const NSearchArray<FieldFormat, 1>& GetReformats() const { return reformats; }

    int IsActive() const { return active; }
    void SetActive(int flag) { active = flag; }
    int IsNested() const { return nested; }
    void SetNested(int flag) { nested = flag; }

  private:
    // The first entry of that field name in a sorted list, -1 when none.
    static int FindIn(const NSearchArray<FieldFormat, 1>& list, const char* fieldName);

    int active = 1;
    char name[kMaxNameLength + 1] = {};
    NArray<OutMsg> messages{20, true};
    NArray<ParsedMessage> views{20, true};
    NSearchArray<FieldFormat, 1> formatControls{1, true};
    FieldMapper* mapper;
    NSearchArray<FieldFormat, 1> reformats{1, true};
    int nested = 0;
    // Kept for the next message once the group is recycled; owned.
    std::vector<OutMsg*> spareMessages;
    std::vector<ParsedMessage*> spareViews;
    static constexpr size_t kMaxSpareViews = 64;
    // The buffer TakeBytes last handed out, and its room.
    const char* lentBytes = nullptr;
    int lentCapacity = 0;
};

// The group behind a handle (null for a null handle).
inline OutMsgGroupInterface* GroupOf(OutMsgGroup* handle) {
    return handle == nullptr ? nullptr : static_cast<OutMsgGroupInterface*>(handle->group);
}

class ZRFSortableMessage {
  public:
    virtual ~ZRFSortableMessage() = default;
};

class ZRFSortableMessageByVector : public ZRFSortableMessage {
  public:
    ZRFSortableMessageByVector(OutputMessage* message, int key) : message(message), key(key) {}
    int Compare(const ZRFSortableMessageByVector& other) const {
        return key < other.key ? -1 : (key > other.key ? 1 : 0);
    }
    OutputMessage* GetMessage() const { return message; }

  private:
    OutputMessage* message;  // not owned
    int key;
};

class ZRFMessageSorter {
  public:
    virtual ~ZRFMessageSorter() = default;
    virtual int Add(OutputMessage* message, int keyFieldId) = 0;
    virtual void Sort() = 0;
    virtual int GetCount() = 0;
    virtual OutputMessage* GetMessage(int index) = 0;
};

// Orders occurrences by the position of their input in the field tree; a message without input
// (key -1) goes first. Deleting the sorter never deletes the messages it holds; Add answers 0 when it
// holds the message, else 1 with the message deleted.
class ZRFMessageSorterByVector : public ZRFMessageSorter {
  public:
    int Add(OutputMessage* message, int keyFieldId) override;
    void Sort() override { entries.Sort(); }
    int GetCount() override { return entries.Count(); }
    OutputMessage* GetMessage(int index) override;

  private:
    NSearchArray<ZRFSortableMessageByVector, 1> entries{1, true};
};
