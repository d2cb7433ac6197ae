/*
 * Recycles input fields and messages between parses: the Take methods pop kept objects and the
 * Give methods push them back. Room is reserved when an object is made, and a returned object that
 * finds no room is deleted. A message is kept only if PrepareMessage was called for its format
 * beforehand.
 */
#include "parsepool.h"

#include <new>

#include "infield.h"
#include "inmessage.h"

ParsePool::~ParsePool() {
    for (KeptMessages& kept : messages)
        for (InputMessage* message : kept.messages) delete message;
    for (InField* field : fields) delete field;
}

InField* ParsePool::TakeField(InputFieldControl* control, const QORV::UTIK::I18NEncodingContext* encoding,
                              const QORV::UTIK::I18NLocaleContext* locale) {
    if (fields.empty()) {
        try {
            // Sized by fields made, not fields kept: with three made and all in use, room for four
            // is reserved. Reserving before the allocation leaves nothing to undo on failure.
            fields.reserve(fieldsMade + 1);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        InField* field = new (std::nothrow) InField(control, encoding, locale);
        if (field != nullptr) ++fieldsMade;
        return field;
    }
    InField* field = fields.back();
    fields.pop_back();
    field->Reuse(control, encoding, locale);
    return field;
}

void ParsePool::GiveField(InField* field) {
    if (field == nullptr) return;
    if (fields.size() < fields.capacity())
        fields.push_back(field);
    else
        delete field;  // not one of the pool's own
}

ParsePool::KeptMessages* ParsePool::Kept(NFormat* format) {
    for (KeptMessages& kept : messages)
        if (kept.format == format) return &kept;
    return nullptr;
}

InputMessage* ParsePool::TakeMessage(NFormat* format) {
    KeptMessages* kept = Kept(format);
    if (kept == nullptr || kept->messages.empty()) return nullptr;
    InputMessage* message = kept->messages.back();
    kept->messages.pop_back();
    return message;
}

bool ParsePool::PrepareMessage(NFormat* format) {
    try {
        KeptMessages* kept = Kept(format);
        if (kept == nullptr) {
            messages.reserve(messages.size() + 1);
            messages.push_back(KeptMessages{format, {}, 0});
            // Taken afresh, since growing the vector invalidates earlier pointers into it.
            kept = &messages.back();
        }
        kept->messages.reserve(kept->made + 1);
        // Counted only after reserve succeeds, so a failed call leaves made unchanged.
        ++kept->made;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void ParsePool::GiveMessage(InputMessage* message) {
    if (message == nullptr) return;
    message->Empty();
    KeptMessages* kept = Kept(message->GetFormat());
    if (kept != nullptr && kept->messages.size() < kept->messages.capacity())
        kept->messages.push_back(message);
    else
        delete message;
}

void DisposeInputMessage(InputMessage* message) {
    if (message == nullptr) return;
    if (ParsePool* pool = message->GetPool())
        pool->GiveMessage(message);
    else
        delete message;
}
