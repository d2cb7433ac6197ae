#pragma once
// The objects a message interface's parses are made of, kept for the next parse instead of freed:
// input fields (with their text buffers) and parsed (sub)messages by format. A pool belongs to one
// message interface, so to one thread at a time, and takes no lock. Everything given back is emptied
// first, so nothing of one message reaches the next.
#include <vector>

#include "utik21/i18n.h"

class InField;
class InputFieldControl;
class InputMessage;
class NFormat;

class ParsePool {
  public:
    ParsePool() = default;
    ~ParsePool();
    ParsePool(const ParsePool&) = delete;
    ParsePool& operator=(const ParsePool&) = delete;

    // A field for the control, fresh or kept; null without memory.
    InField* TakeField(InputFieldControl* control, const QORV::UTIK::I18NEncodingContext* encoding,
                       const QORV::UTIK::I18NLocaleContext* locale);
    void GiveField(InField* field);

    // A kept message of this format (emptied when it was given back), or null.
    InputMessage* TakeMessage(NFormat* format);
    // Makes room to keep one more message of the format, so that giving it back never allocates;
    // false without memory (the message is then made without the pool).
    bool PrepareMessage(NFormat* format);
    // Empties the message (its fields and children come back too) and keeps it.
    void GiveMessage(InputMessage* message);

  private:
    struct KeptMessages {
        NFormat* format;
        std::vector<InputMessage*> messages;
        size_t made;
    };

    KeptMessages* Kept(NFormat* format);

    // Room is made when an object is made, for every object made: giving back never allocates, so
    // a clean-up never fails for want of memory.
    std::vector<InField*> fields;
    size_t fieldsMade = 0;
    std::vector<KeptMessages> messages;
};

// Gives a message back to its pool, or deletes one that has none.
void DisposeInputMessage(InputMessage* message);

struct InputMessageDisposer {
    void operator()(InputMessage* message) const { DisposeInputMessage(message); }
};
