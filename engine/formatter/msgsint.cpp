#include "msgsint.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "outmessage.h"
#include "parsedmsg.h"
#include "pvx26tools/blkalloc.h"
#include "xrengine/rules_results.h"

namespace {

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
    if (list == subscriptions) return;
    delete subscriptions;
    subscriptions = list;
}

// ---------------------------------------------------------------------------------------------

OutMsgGroupInterface::OutMsgGroupInterface(const char* formatName, FieldMapper* fieldMapper) : mapper(fieldMapper) {
    if (formatName != nullptr) std::strncpy(name, formatName, kMaxNameLength);
}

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
}

void* OutMsgGroupInterface::operator new(size_t size) {
    return AllocBlock(size);
}
void OutMsgGroupInterface::operator delete(void* block) {
    BlkAlloc::Free(block);
}

int OutMsgGroupInterface::FillParsedTree(AFmtrTree* tree, int index, int outputValues) {
    ParsedMessage* handle = views.At(index);
    return handle != nullptr && handle->view != nullptr ? handle->view->FillOutputTree(tree, outputValues) : 0;
}

QORV::XDO::ZRDOObject* OutMsgGroupInterface::CreateParsedObject(int index, int outputValues) {
    ParsedMessage* handle = views.At(index);
    return handle != nullptr && handle->view != nullptr ? handle->view->CreateOutputObject(outputValues) : nullptr;
}

void OutMsgGroupInterface::AddOutMsg(OutMsg* handle) {
    if (handle == nullptr || !messages.Append(handle)) {
        std::fprintf(stderr, "Add failed %s %d\n", "msgsint", 146);
        delete handle;
    }
}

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
            int first = mid;
            while (first > 0 && std::strcmp(list.At(first - 1)->GetName(), fieldName) == 0) --first;
            return first;
        }
    }
    return -1;
}

bool OutMsgGroupInterface::FindConflict(const NSearchArray<FieldFormat, 1>& list, const char*& field,
                                        const char*& first, const char*& second) {
    for (int i = 1; i < list.Count(); ++i) {
        const FieldFormat* a = list.At(i - 1);
        const FieldFormat* b = list.At(i);
        const char* va = a->GetValue() ? a->GetValue() : "";
        const char* vb = b->GetValue() ? b->GetValue() : "";
        if (std::strcmp(a->GetName(), b->GetName()) == 0 && std::strcmp(va, vb) != 0) {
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
    const int key = message ? message->GetFieldIndex(keyFieldId) : -1;
    auto* entry = new (std::nothrow) ZRFSortableMessageByVector(message, key);
    if (entry != nullptr && entries.Append(entry)) return 0;
    // Neither kept nor handed back: a message the sorter cannot hold is freed here.
    delete entry;
    delete message;
    return 1;
}

OutputMessage* ZRFMessageSorterByVector::GetMessage(int index) {
    const ZRFSortableMessageByVector* entry = entries.At(index);
    return entry ? entry->GetMessage() : nullptr;
}
