#pragma once
// The top views of parsed input messages, kept by a message interface for its next parses instead
// of freed: a kept view keeps its handle and its list's room. Like the parse pool it belongs to one
// interface, so to one thread at a time, and takes no lock; a view given back is emptied first.
#include <vector>

#include "inmessage.h"
#include "xrengine/msghandles.h"

class ViewPool {
  public:
    ViewPool() = default;
    ~ViewPool();
    ViewPool(const ViewPool&) = delete;
    ViewPool& operator=(const ViewPool&) = delete;

    // A handle with a top view of the message, kept or new; null without memory (the message is
    // then left to the caller).
    ParsedMessage* Take(InputMessage* message);
    // Disposes of the view's message (the view owns it once released) and keeps the emptied view,
    // or deletes a handle that is not one of the pool's. With keepMessage a pooled message is only
    // emptied and kept beside its view for the next message of its format (one such pair at most).
    void Give(ParsedMessage* handle, bool keepMessage = false);
    // The message kept by Give when it is of that format and pool (it then leaves the pool, its
    // view waiting for the next Take); else null, the kept pair going back to the pools.
    InputMessage* TakeMessage(const NFormat* format, const ParsePool* pool) {
        if (lastMessage != nullptr && lastMessage->GetFormat() == format && lastMessage->GetPool() == pool) {
            InputMessage* message = lastMessage;
            lastMessage = nullptr;
            return message;
        }
        if (lastHandle != nullptr) ReleaseLast();
        return nullptr;
    }

  private:
    // Gives the kept message back to its pool and the kept view to the kept views.
    void ReleaseLast();
    std::vector<ParsedMessage*>& KeptOfKind(int kind) { return kind == 1 ? flat : compound; }

    // The pair kept by Give(handle, true): the emptied view, and its message (null once taken).
    ParsedMessage* lastHandle = nullptr;
    InputMessage* lastMessage = nullptr;
    // Room is made when a view is made: giving back never allocates.
    std::vector<ParsedMessage*> flat;
    std::vector<ParsedMessage*> compound;
    size_t flatMade = 0;
    size_t compoundMade = 0;
};
