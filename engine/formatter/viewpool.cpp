#include "viewpool.h"

#include <new>
#include <typeinfo>

#include "inmessage.h"
#include "parsedmsg.h"
#include "parsepool.h"

ViewPool::~ViewPool() {
    if (lastHandle != nullptr) ReleaseLast();
    for (ParsedMessage* handle : flat) delete handle;
    for (ParsedMessage* handle : compound) delete handle;
}

void ViewPool::ReleaseLast() {
    if (lastMessage != nullptr) DisposeInputMessage(lastMessage);
    lastMessage = nullptr;
    // Room for every view made is in its list: the kept view fits.
    KeptOfKind(static_cast<ParsedMessageInterface*>(lastHandle->view)->GetKind()).push_back(lastHandle);
    lastHandle = nullptr;
}

ParsedMessage* ViewPool::Take(InputMessage* message) {
    const int kind = message->GetKind();
    if (lastHandle != nullptr) {
        auto* view = static_cast<ParsedMessageInterface*>(lastHandle->view);
        if (lastMessage == nullptr && view->GetKind() == kind) {
            ParsedMessage* handle = lastHandle;
            lastHandle = nullptr;
            view->Aim(message);
            return handle;
        }
        ReleaseLast();
    }
    const bool isFlat = kind == 1;
    std::vector<ParsedMessage*>& kept = isFlat ? flat : compound;
    size_t& made = isFlat ? flatMade : compoundMade;
    if (!kept.empty()) {
        ParsedMessage* handle = kept.back();
        kept.pop_back();
        static_cast<ParsedMessageInterface*>(handle->view)->Aim(message);
        return handle;
    }
    try {
        kept.reserve(made + 1);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    ParsedMessage* handle = NewParsedView(message, false);
    if (handle != nullptr) ++made;
    return handle;
}

namespace {

// The engine's own view behind a handle, null for anything else; the two view classes are the only
// ones, so comparing the exact type answers what a cast down the hierarchy would, for less.
ParsedMessageInterface* EngineView(AbstractParsedMessageInterface* view) {
    if (view == nullptr) return nullptr;
    const std::type_info& type = typeid(*view);
    if (type == typeid(FlatParsedMessageInterface) || type == typeid(CompoundParsedMessageInterface))
        return static_cast<ParsedMessageInterface*>(view);
    return dynamic_cast<ParsedMessageInterface*>(view);
}

}  // namespace

void ViewPool::Give(ParsedMessage* handle, bool keepMessage) {
    if (handle == nullptr) return;
    if (handle->view != nullptr) handle->view->Release();  // a top view now owns its message
    ParsedMessageInterface* view = EngineView(handle->view);
    if (view == nullptr || view->IsNested() || view->GetOutputMessage() != nullptr) {
        delete handle;
        return;
    }
    std::vector<ParsedMessage*>& kept = view->GetKind() == 1 ? flat : compound;
    if (kept.size() == kept.capacity()) {
        delete handle;  // not one of the pool's own
        return;
    }
    InputMessage* message = view->Detach();
    if (keepMessage && lastHandle == nullptr && message != nullptr && message->GetPool() != nullptr &&
        message->GetFormat() != nullptr) {
        message->Empty();  // as its pool would
        lastHandle = handle;
        lastMessage = message;
        return;
    }
    if (message != nullptr) DisposeInputMessage(message);
    kept.push_back(handle);
}
