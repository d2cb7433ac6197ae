#pragma once
// The top views of parsed input messages, kept by a message interface for its next parses instead
// of freed: a kept view keeps its handle and its list's room. Like the parse pool it belongs to one
// interface, so to one thread at a time, and takes no lock; a view given back is emptied first.
#include <vector>

#include "xrengine/msghandles.h"

class InputMessage;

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
    // or deletes a handle that is not one of the pool's.
    void Give(ParsedMessage* handle);

  private:
    // Room is made when a view is made: giving back never allocates.
    std::vector<ParsedMessage*> flat;
    std::vector<ParsedMessage*> compound;
    size_t flatMade = 0;
    size_t compoundMade = 0;
};
