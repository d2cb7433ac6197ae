#include "viewpool.h"

#include <new>
#include <typeinfo>

#include "inmessage.h"
#include "parsedmsg.h"
#include "parsepool.h"

ViewPool::~ViewPool() {
    for (ParsedMessage* handle : flat) delete handle;
    for (ParsedMessage* handle : compound) delete handle;
}

ParsedMessage* ViewPool::Take(InputMessage* message) {
    const bool isFlat = message->GetKind() == 1;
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

void ViewPool::Give(ParsedMessage* handle) {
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
    if (InputMessage* message = view->Detach()) DisposeInputMessage(message);
    kept.push_back(handle);
}
