/*
 * Carries one output format's results from buffer to finished message and keeps the pieces for the
 * next round. A build draws a buffer with TakeBytes, fills it, and turns it into a handle with
 * MakeOutMsg; a root view comes from TakeRootView and goes back through KeepView or GiveBackView.
 * Recycle moves used handles and views into two spare lists, which those methods draw from at the
 * back. The two control lists fill unsorted and must be sorted before they are searched or checked
 * for conflicts. The sorter at the end is independent of the groups and orders built messages by a
 * field position.
 */
#include "msgsint.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <typeinfo>

#include "outmessage.h"
#include "parsedmsg.h"
#include "pvx26tools/blkalloc.h"
#include "xrengine/rules_results.h"

namespace {

// Turns a null answer from the block allocator into std::bad_alloc. The class operators new that
// call this may not return null, and MakeOutMsg relies on the exception to clean up.
void* AllocBlock(size_t size) {
    void* block = BlkAlloc::Alloc(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

// Appends an entry (a full list grows to 2 x capacity + 1); a failed allocation drops it.
void AppendEntry(NSearchArray<FieldFormat, 1>& list, const char* fieldName, const char* controlName) {
    auto* entry = new (std::nothrow) FieldFormat(fieldName, controlName);
    if (entry != nullptr && !list.Append(entry)) delete entry;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

OutMsgInterface::~OutMsgInterface() {
    // The bytes are owned here, so any buffer handed to this object must come from new[].
    delete[] data;
    delete subscriptions;
}

void* OutMsgInterface::operator new(size_t size) {
    return AllocBlock(size);
}
void OutMsgInterface::operator delete(void* block) {
    BlkAlloc::Free(block);
}

void OutMsgInterface::SetSubscriptionList(RulesSubscriptionList* list) {
    // Setting the list already held must do nothing: the delete below would otherwise free the
    // very list being stored.
    if (list == subscriptions) return;
    delete subscriptions;
    subscriptions = list;
}

void OutMsgInterface::Assign(char* bytes, int byteLength, int byteCapacity) {
    // The old buffer goes unless the same pointer comes back, which only updates its length and
    // room. Room is never recorded below the length: length 10 with capacity -1 is stored as 10.
    if (bytes != data) delete[] data;
    data = bytes;
    length = byteLength;
    capacity = byteCapacity < byteLength ? byteLength : byteCapacity;
}

char* OutMsgInterface::TakeBytes(int count, int& byteCapacity) {
    // The test is against the room, not the length of the last message, so a 500-byte buffer that
    // last held 80 bytes still serves a request for 120.
    if (data == nullptr || capacity < count) return nullptr;
    char* taken = data;
    // The caller learns the full room, 500 in that case rather than 120, so that it can be
    // recorded again when the buffer returns.
    byteCapacity = capacity;
    // Forgetting the pointer passes ownership on; the destructor or a later Assign would otherwise
    // free bytes the caller is using.
    data = nullptr;
    length = 0;
    capacity = 0;
    return taken;
}

// ---------------------------------------------------------------------------------------------

OutMsgGroupInterface::OutMsgGroupInterface(const char* formatName, FieldMapper* fieldMapper) : mapper(fieldMapper) {
    // Copies at most 120 characters. The array has 121 and starts zeroed, so the last one stays a
    // terminator; a longer name is cut without notice.
    if (formatName != nullptr) std::strncpy(name, formatName, kMaxNameLength);
}

// Spare handles and views are in none of the owning arrays, so they are deleted one by one after
// the arrays have been emptied.
OutMsgGroupInterface::~OutMsgGroupInterface() {
    // The views take their messages first, so deleting a view deletes its message.
    for (int i = 0; i < views.Count(); ++i) {
        ParsedMessage* handle = views.At(i);
        if (handle != nullptr && handle->view != nullptr) handle->view->Release();
    }
    views.RemoveAll();
    reformats.RemoveAll();
    formatControls.RemoveAll();
    messages.RemoveAll();
    // Kept views own their emptied messages already.
    for (ParsedMessage* handle : spareViews) delete handle;
    for (OutMsg* handle : spareMessages) delete handle;
}

namespace {

// The root message of a group's view, which may be reused with it: flat, ordinal or alternative, of
// exactly those classes; null for any other view. The group's views own their messages once the
// group lets them go (Release).
OutputMessage* ReusableRootMessage(ParsedMessage* handle) {
    auto* view = handle != nullptr ? static_cast<ParsedMessageInterface*>(handle->view) : nullptr;
    if (view == nullptr || view->IsNested()) return nullptr;
    OutputMessage* message = view->GetOutputMessage();
    if (message == nullptr) return nullptr;
    // The exact class is compared, so a message of a class derived from one of these three is not
    // reused: the static casts and Reuse calls that follow are chosen for these classes alone.
    const std::type_info& type = typeid(*message);
    if (view->GetKind() == 1) return type == typeid(FlatOutputMessage) ? message : nullptr;
    return type == typeid(OutputCompoundOrdinal) || type == typeid(OutputCompoundAlternative) ? message : nullptr;
}

// Empties a reusable root message for keeping.
void Empty(OutputMessage* message) {
    // Kind 1 is the flat message; whatever else ReusableRootMessage lets through is compound,
    // which makes the other cast valid.
    if (message->GetKind() == 1)
        static_cast<FlatOutputMessage*>(message)->Clear();
    else
        static_cast<CompoundOutputMessage*>(message)->Recycle();
}

// Whether a kept root message can be built again as a message of that format.
bool Fits(OutputMessage* message, NFormat* format) {
    const std::type_info& type = typeid(*message);
    if (!format->IsCompound()) return type == typeid(FlatOutputMessage);
    // Format kind 1 needs an ordinal message and kind 3 an alternative one. Any other compound
    // kind fits nothing, so its kept message is not reused.
    const int32_t kind = static_cast<CompoundOutputFormat*>(format)->GetKind();
    return (kind == 1 && type == typeid(OutputCompoundOrdinal)) || (kind == 3 && type == typeid(OutputCompoundAlternative));
}

// Forgets the elements of an owning array without deleting them.
template <class T, int N>
void Forget(NArray<T, N>& list) {
    // RemoveAll on an owning array deletes the elements, so ownership is off while the list
    // empties. It comes back on at once because the handles added next must again be owned.
    list.SetOwnsElements(false);
    list.RemoveAll();
    list.SetOwnsElements(true);
}

}  // namespace

// Each handle ends either in a spare list or deleted, and only then are the arrays emptied without
// deleting. Name and mapper stay, since the group serves the same format and map again.
void OutMsgGroupInterface::Recycle() {
    for (int i = 0; i < messages.Count(); ++i) {
        OutMsg* handle = messages.At(i);
        if (handle == nullptr) continue;
        // Only the subscription list is dropped; the byte buffer stays with the message so that
        // TakeBytes can hand it out later.
        handle->message->SetSubscriptionList(nullptr);
        try {
            spareMessages.push_back(handle);
        } catch (const std::bad_alloc&) {
            delete handle;
        }
    }
    Forget(messages);
    for (int i = 0; i < views.Count(); ++i) {
        ParsedMessage* handle = views.At(i);
        if (handle == nullptr) continue;
        OutputMessage* root = ReusableRootMessage(handle);
        bool kept = false;
        // A group built again and again through nested reformats keeps no more views than it used once.
        if (root != nullptr && spareViews.size() < kMaxSpareViews) {
            // A flat message's fields go back to the interface's pool now, a compound message's children
            // when each is built again.
            Empty(root);
            handle->view->Release();  // a kept view owns its message, as the destructor's views do
            static_cast<ParsedMessageInterface*>(handle->view)->Empty();
            try {
                spareViews.push_back(handle);
                kept = true;
            } catch (const std::bad_alloc&) {
            }
        }
        // A view that is not reusable, is over the limit of 64 or found no memory goes now. It is
        // released first so that deleting it deletes its message too.
        if (!kept) {
            if (handle->view != nullptr) handle->view->Release();
            delete handle;
        }
    }
    Forget(views);
    reformats.RemoveAll();
    formatControls.RemoveAll();
    // This is only a note of an address and its room, never an owner, so clearing it frees
    // nothing.
    lentBytes = nullptr;
    lentCapacity = 0;
    active = 1;
    nested = 0;
}

// Looks only at the last spare message, the one MakeOutMsg pops next, so a buffer normally returns
// to the handle it came from. If that buffer is too small it stays there until Assign replaces and
// frees it. A second call before MakeOutMsg finds the spare message without bytes and allocates.
char* OutMsgGroupInterface::TakeBytes(int count) {
    char* bytes = nullptr;
    int room = count;
    if (!spareMessages.empty())
        bytes = static_cast<OutMsgInterface*>(spareMessages.back()->message)->TakeBytes(count, room);
    if (bytes == nullptr) {
        bytes = new (std::nothrow) char[static_cast<size_t>(count)];
        room = count;
    }
    // The real room is remembered here because MakeOutMsg is told only a length. A 500-byte buffer
    // lent for 120 bytes is then stored with room 500, and a later 400-byte message can use it
    // again.
    lentBytes = bytes;
    lentCapacity = bytes != nullptr ? room : 0;
    return bytes;
}

void OutMsgGroupInterface::DropBytes(char* bytes) {
    // The note must go with the bytes: a later allocation could land on the same address and be
    // credited with room it does not have.
    if (bytes != nullptr && bytes == lentBytes) {
        lentBytes = nullptr;
        lentCapacity = 0;
    }
    delete[] bytes;
}

OutMsg* OutMsgGroupInterface::MakeOutMsg(char* bytes, int length) {
    // Bytes other than those last lent, for instance when another TakeBytes came in between, get
    // their length as room.
    const int room = bytes != nullptr && bytes == lentBytes ? lentCapacity : length;
    lentBytes = nullptr;
    lentCapacity = 0;
    if (!spareMessages.empty()) {
        OutMsg* handle = spareMessages.back();
        spareMessages.pop_back();
        // Frees whatever buffer the spare message still holds before it takes the new one.
        static_cast<OutMsgInterface*>(handle->message)->Assign(bytes, length, room);
        return handle;
    }
    OutMsgInterface* message = nullptr;
    try {
        message = new OutMsgInterface(bytes, length, room);
    } catch (const std::bad_alloc&) {
        // No message owns the bytes yet, so they are freed directly. In the second handler below
        // the message already owns them, and deleting it frees both.
        delete[] bytes;
        return nullptr;
    }
    try {
        return new OutMsg(message);
    } catch (const std::bad_alloc&) {
        delete message;
        return nullptr;
    }
}

// Tries only the last spare view and does not search the others. A mismatch deletes that view and
// answers null, so after a change of format kind the stale views leave one per call.
ParsedMessage* OutMsgGroupInterface::TakeRootView(NFormat* format, int32_t instance) {
    if (spareViews.empty() || format == nullptr) return nullptr;
    ParsedMessage* handle = spareViews.back();
    spareViews.pop_back();
    OutputMessage* root = ReusableRootMessage(handle);
    if (root == nullptr || !Fits(root, format)) {
        // The format changed kind since: the kept message goes.
        delete handle;
        return nullptr;
    }
    if (root->GetKind() == 1)
        static_cast<FlatOutputMessage*>(root)->Reuse(format, instance);
    else
        static_cast<CompoundOutputMessage*>(root)->Reuse(format, 0);  // a root compound is instance 0
    return handle;
}

void OutMsgGroupInterface::KeepView(ParsedMessage* handle) {
    // On success the group's array owns the handle; a null handle is ignored.
    if (handle == nullptr || views.Append(handle)) return;
    delete handle;  // the view owns its message
}

// The way back for a view from TakeRootView whose build was given up: message and view are emptied
// again, since the next taker expects nothing of the failed build in them.
void OutMsgGroupInterface::GiveBackView(ParsedMessage* handle) {
    if (handle == nullptr) return;
    if (OutputMessage* root = ReusableRootMessage(handle)) Empty(root);
    static_cast<ParsedMessageInterface*>(handle->view)->Empty();
    try {
        spareViews.push_back(handle);
    } catch (const std::bad_alloc&) {
        delete handle;
    }
}

void* OutMsgGroupInterface::operator new(size_t size) {
    return AllocBlock(size);
}
void OutMsgGroupInterface::operator delete(void* block) {
    BlkAlloc::Free(block);
}

// A position without a handle or view answers 0 here and null in CreateParsedObject, rather than
// failing.
int OutMsgGroupInterface::FillParsedTree(AFmtrTree* tree, int index, int outputValues) {
    ParsedMessage* handle = views.At(index);
    return handle != nullptr && handle->view != nullptr ? handle->view->FillOutputTree(tree, outputValues) : 0;
}

QORV::XDO::ZRDOObject* OutMsgGroupInterface::CreateParsedObject(int index, int outputValues) {
    ParsedMessage* handle = views.At(index);
    return handle != nullptr && handle->view != nullptr ? handle->view->CreateOutputObject(outputValues) : nullptr;
}

void OutMsgGroupInterface::AddOutMsg(OutMsg* handle) {
    // A null handle also takes the failure path and writes the line; deleting null then does
    // nothing. The handle belongs to the group or is gone afterwards, so the caller must not
    // delete it.
    if (handle == nullptr || !messages.Append(handle)) {
        std::fprintf(stderr, "Add failed %s %d\n", "msgsint", 146);
        delete handle;
    }
}

// Whatever the answer, the caller gives up a non-null message. Without a view it is deleted
// directly; with a view that cannot be listed, Release first makes the view its owner, so one
// delete frees both.
bool OutMsgGroupInterface::AddParsedMessage(OutputMessage* message) {
    if (message == nullptr) return false;
    ParsedMessage* handle = NewParsedView(message, false);
    if (handle != nullptr && views.Append(handle)) return true;
    if (handle != nullptr) {
        handle->view->Release();
        delete handle;  // deletes the view, which now owns the message
    } else {
        delete message;
    }
    return false;
}

// Does not look for an earlier entry of the field, unlike SetReformatEntry. Two rules choosing
// different controls for one field both stay listed, which is what lets FindConflict notice them.
void OutMsgGroupInterface::AddFormatControl(const char* fieldName, const char* controlName) {
    AppendEntry(formatControls, fieldName, controlName);
}

const char* OutMsgGroupInterface::GetFormatControlName(int index) const {
    const FieldFormat* entry = formatControls.At(index);
    return entry ? entry->GetValue() : nullptr;
}

const char* OutMsgGroupInterface::GetFormatControlField(int index) const {
    const FieldFormat* entry = formatControls.At(index);
    return entry ? entry->GetName() : nullptr;
}

// The last control wins: setting Amount to C1 and then to C2 leaves one entry with C2. A null
// field name is ignored.
void OutMsgGroupInterface::SetReformatEntry(const char* fieldName, const char* controlName) {
    if (fieldName == nullptr) return;
    for (int i = 0; i < reformats.Count(); ++i) {
        FieldFormat* entry = reformats.At(i);
        if (std::strcmp(entry->GetName(), fieldName) == 0) {
            entry->SetValue(controlName);
            return;
        }
    }
    AppendEntry(reformats, fieldName, controlName);
}

const char* OutMsgGroupInterface::GetReformatControlName(int index) const {
    const FieldFormat* entry = reformats.At(index);
    return entry ? entry->GetValue() : nullptr;
}

const char* OutMsgGroupInterface::GetReformatField(int index) const {
    const FieldFormat* entry = reformats.At(index);
    return entry ? entry->GetName() : nullptr;
}

// A binary search by strcmp, so the list must have been sorted in that order since its last
// addition; on an unsorted list it can miss an entry that is there.
int OutMsgGroupInterface::FindIn(const NSearchArray<FieldFormat, 1>& list, const char* fieldName) {
    if (fieldName == nullptr || list.Count() == 0) return -1;
    int lo = 0;
    int hi = list.Count() - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = std::strcmp(list.At(mid)->GetName(), fieldName);
        if (c < 0) {
            lo = mid + 1;
        } else if (c > 0) {
            hi = mid - 1;
        } else {
            // The search may land inside a run of equal names, so it walks back to the first. With
            // A, B, B, B, C the first middle is 2, a match, and the answer is 1.
            int first = mid;
            while (first > 0 && std::strcmp(list.At(first - 1)->GetName(), fieldName) == 0) --first;
            return first;
        }
    }
    return -1;
}

bool OutMsgGroupInterface::FindConflict(const NSearchArray<FieldFormat, 1>& list, const char*& field,
                                        const char*& first, const char*& second) {
    // Comparing neighbours is enough once equal names stand together: a run holding two different
    // controls must change somewhere between two adjacent entries. For (A,X), (B,X), (B,Y) it
    // stops at i = 2 with B, X and Y.
    for (int i = 1; i < list.Count(); ++i) {
        const FieldFormat* a = list.At(i - 1);
        const FieldFormat* b = list.At(i);
        // A missing control counts as an empty one, so null and "" do not conflict and strcmp
        // never gets null.
        const char* va = a->GetValue() ? a->GetValue() : "";
        const char* vb = b->GetValue() ? b->GetValue() : "";
        if (std::strcmp(a->GetName(), b->GetName()) == 0 && std::strcmp(va, vb) != 0) {
            // These pointers refer to the entries' own texts, so they must be used before the list
            // is changed. When there is no conflict the arguments are left untouched.
            field = a->GetName();
            first = va;
            second = vb;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------

int ZRFMessageSorterByVector::Add(OutputMessage* message, int keyFieldId) {
    // The key is read once, here; a message whose field index changes later keeps its old place. A
    // null message is accepted with key -1 and counts as an entry.
    const int key = message ? message->GetFieldIndex(keyFieldId) : -1;
    auto* entry = new (std::nothrow) ZRFSortableMessageByVector(message, key);
    if (entry != nullptr && entries.Append(entry)) return 0;
    // Neither kept nor handed back: a message the sorter cannot hold is freed here.
    delete entry;
    delete message;
    return 1;
}

// Positions follow the order of adding until Sort has run, and ascending keys afterwards. Null can
// mean no entry or an entry added with a null message.
OutputMessage* ZRFMessageSorterByVector::GetMessage(int index) {
    const ZRFSortableMessageByVector* entry = entries.At(index);
    return entry ? entry->GetMessage() : nullptr;
}
