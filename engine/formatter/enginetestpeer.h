#pragma once
// Test-only reads of engine state that no caller of the library needs. Nothing in the library calls
// them; the classes they read name EngineTestPeer as a friend.
#include "xrengine/formatter.h"
#include "zrfthreadedmsgintf.h"

class MessageInterface;

class EngineTestPeer {
  public:
    // The number of live Formatters made over a session (copies are not counted).
    static int FormatterRefCount() { return Formatter::nRefCount.load(); }

    // How often the last counted Formatter cleared the date/time decorator registry.
    static int DateTimeDecoratorClearCount();

    // The calling thread's message interface of the Formatter's engine, when it has one; never
    // creates one.
    static MessageInterface* ThreadInterface(const Formatter& f) {
        return static_cast<ZRFThreadedMessageInterface*>(f.engine)->FindThreadInterface();
    }
};
