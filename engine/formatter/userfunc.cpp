// The client's validation routines for fields of user types, run over the field tree after a
// successful parse.
#include <cstring>

#include "fmtctrl.h"
#include "infield.h"
#include "xrengine/namevaluepair.h"
#include "xrengine/zrfunctionkeypaircollection.h"
#include "xrengine/zrparsedfields.h"
#include "xrengine/zruserfunction.h"
#include "zrengineframe.h"
#include "zrfieldcontainer.h"

ZRUserFunction::~ZRUserFunction() = default;

namespace {

// Held around every call into the client, whether or not the host has marked main.
class FormatterLockHolder {
  public:
    FormatterLockHolder() { g_formatterLock.Enter(); }
    ~FormatterLockHolder() { g_formatterLock.Leave(); }
    FormatterLockHolder(const FormatterLockHolder&) = delete;
    FormatterLockHolder& operator=(const FormatterLockHolder&) = delete;
};

// The routine of a field's control; null when there is none or it begins with a blank.
const char* RoutineOf(InField* field, InputFieldControl*& control) {
    // Set before the first return, so the caller gets the control, or null, even when there is no
    // routine.
    control = field ? field->GetControl() : nullptr;
    const InputFieldControlMetadata* metadata = control ? control->GetMetadata() : nullptr;
    if (metadata == nullptr) return nullptr;
    const char* routine = metadata->validationRoutine;
    // A name that fills the whole array has no NUL. It is treated as no routine, because the name
    // is later used as a C string.
    if (strnlen(routine, sizeof(metadata->validationRoutine)) == sizeof(metadata->validationRoutine))
        return nullptr;
    return routine[0] == '\0' || routine[0] == ' ' ? nullptr : routine;
}

}  // namespace

// Goes through the slots in order and stops at the first 0. Answers 1, 3, 2 give 2, the last one;
// after 1, 0 the third routine is not called. With no routine at all the result is 1.
int ZRFieldContainer::RunUserFunctions(ZRSesDBBase* session, ZRFunctionKeyPairCollection* functions) {
    ZRParsedFields fields(this, nullptr, nullptr, nullptr, 0, 0, "");
    int result = 1;
    int highest = slots.GetHighest();
    for (int s = 0; s <= highest; ++s) {
        ZRFieldTreeSlot* slot = slots.Get(s);
        InField* field = slot ? slot->GetField() : nullptr;
        InputFieldControl* control = nullptr;
        const char* routine = RoutineOf(field, control);
        if (routine == nullptr) continue;
        // One ZRParsedFields serves all the calls, so the current field must be moved on before
        // each of them.
        fields.SetCurrentInputField(field);
        int answer = CallUserFunction(routine, functions, control, session, &fields);
        if (answer == 0) return 0;
        result = answer;
    }
    return result;
}

// Resolves the function and its context, stores both on the control, then calls the Run overload
// that fits what is there.
int ZRFieldContainer::CallUserFunction(const char* name, ZRFunctionKeyPairCollection* functions,
                                       InputFieldControl* control, ZRSesDBBase* session,
                                       ZRParsedFields* fields) {
    if (control == nullptr || name == nullptr) return 0;
    int32_t userType = 0;
    ZRUserFunction* function = nullptr;
    void* context = nullptr;
    const char* parameter = nullptr;
    const UserTypeNameValuePairMetadataArray* pairList = nullptr;
    control->GetUserFunctionBinding(userType, function, context, parameter, pairList);

    // A function already bound to the control wins; the name is looked up only when there is none.
    if (function == nullptr && functions != nullptr) function = functions->Lookup(name);
    lastUserFunctionName = name;
    if (function == nullptr) {
        // The step and the name stay behind as a record of how far the call got; here no function
        // was found. The later steps are set before Run, so they tell which overload was entered.
        lastUserFunctionStep = 1047;
        return 0;
    }
    if (context == nullptr) {
        // This guard ends with the block, so the lock is released before FormatterLockHolder
        // enters it below.
        CriticalSectionGuard guard(g_formatterLock);
        context = function->CreateContext(parameter ? parameter : "");
    }
    // Storing the pair lets a later call with this control skip the lookup and the context
    // creation. A null context is stored too, and CreateContext is then tried again next time.
    control->SetUserFunctionBinding(function, context);

    NameValuePair* pairs = pairList ? pairList->pairs : nullptr;
    // Lives until the method returns, so whichever Run is chosen is called under the lock.
    FormatterLockHolder hold;
    if (pairs != nullptr && context != nullptr) {
        lastUserFunctionStep = 1048;
        return function->Run(session, fields, pairs, context);
    }
    if (pairs != nullptr) {
        lastUserFunctionStep = 1049;
        return function->Run(session, fields, pairs);
    }
    if (context != nullptr) {
        lastUserFunctionStep = 1050;
        return function->Run(session, fields, context);
    }
    lastUserFunctionStep = 1051;
    return function->Run(session, fields);
}
