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
    if (fields.empty()) return new (std::nothrow) InField(control, encoding, locale);
    InField* field = fields.back();
    fields.pop_back();
    field->Reuse(control, encoding, locale);
    return field;
}

void ParsePool::GiveField(InField* field) {
    if (field == nullptr) return;
    try {
        fields.push_back(field);
    } catch (const std::bad_alloc&) {
        delete field;
    }
}

InputMessage* ParsePool::TakeMessage(NFormat* format) {
    for (KeptMessages& kept : messages) {
        if (kept.format != format) continue;
        if (kept.messages.empty()) return nullptr;
        InputMessage* message = kept.messages.back();
        kept.messages.pop_back();
        return message;
    }
    return nullptr;
}

void ParsePool::GiveMessage(InputMessage* message) {
    if (message == nullptr) return;
    message->Empty();
    try {
        for (KeptMessages& kept : messages) {
            if (kept.format == message->GetFormat()) {
                kept.messages.push_back(message);
                return;
            }
        }
        messages.push_back(KeptMessages{message->GetFormat(), {}});
        messages.back().messages.push_back(message);
    } catch (const std::bad_alloc&) {
        delete message;
    }
}

void DisposeInputMessage(InputMessage* message) {
    if (message == nullptr) return;
    if (ParsePool* pool = message->GetPool())
        pool->GiveMessage(message);
    else
        delete message;
}
