// The field view handed to user exits and user functions.
#include "xrengine/zrparsedfields.h"

#include <cstring>

#include "fmtctrl.h"
#include "infield.h"
#include "outfield.h"
#include "outfieldctrl.h"
#include "zrfieldcontainer.h"

// Keeps the container, field and output data pointers as given, so what they point to must outlive
// this view and its copies. Only the routine name is copied.
ZRParsedFields::ZRParsedFields(ZRFieldContainer* container_, InField* currentInput_, OutField* currentOutput_,
                               const char* outputData_, int outputLength_, int outputType_,
                               const char* routineName_)
    : container(container_),
      currentOutput(currentOutput_),
      currentInput(currentInput_),
      outputData(outputData_),
      outputLength(outputLength_),
      outputType(outputType_) {
    routineName[0] = '\0';
    if (routineName_ != nullptr) {
        strncpy(routineName, routineName_, sizeof(routineName) - 1);
        // strncpy writes no terminator when the name fills the space it was given, so the last
        // byte is set by hand; a longer name is cut to the buffer size minus one.
        routineName[sizeof(routineName) - 1] = '\0';
    }
}

// A copy points to the same container, fields and output data but has its own routine name buffer.
ZRParsedFields::ZRParsedFields(const ZRParsedFields& other) = default;
ZRParsedFields& ZRParsedFields::operator=(const ZRParsedFields& other) = default;
ZRParsedFields::~ZRParsedFields() = default;

// A null name, a negative instance or a missing container gives null before the container is
// asked.
const char* ZRParsedFields::GetFieldAscii(char* name, int instance) const {
    if (name == nullptr || instance < 0 || container == nullptr) return nullptr;
    return container->GetFieldText(name, instance, 1);
}

const char* ZRParsedFields::GetFieldData(char* name, int instance) const {
    return GetFieldAscii(name, instance);
}

// Answers 0 when the arguments or the container rule out a lookup.
int ZRParsedFields::GetFieldDataType(char* name, int instance) const {
    if (name == nullptr || instance < 0 || container == nullptr) return 0;
    return container->GetFieldDataType(name, instance);
}

int ZRParsedFields::GetFieldDataLength(char* name, int instance) const {
    if (name == nullptr || instance < 0 || container == nullptr) return 0;
    return container->GetFieldDataLength(name, instance);
}

const char* ZRParsedFields::GetCurrInFldName() const {
    if (currentInput == nullptr) return nullptr;
    InputFieldControl* control = currentInput->GetControl();
    // A control without metadata gives no name, while a field with no control at all still answers
    // with its own.
    if (control != nullptr && control->GetMetadata() == nullptr) return nullptr;
    return currentInput->GetFieldName();
}

// The type comes from the control's metadata, or from the field itself when it has no control. No
// current field, or a control without metadata, gives 0.
int ZRParsedFields::GetCurrInFldType() const {
    if (currentInput == nullptr) return 0;
    InputFieldControl* control = currentInput->GetControl();
    if (control == nullptr) return currentInput->GetDataTypeId();  // a field built from a tree
    return control->GetMetadata() ? control->GetMetadata()->dataTypeId : 0;
}

const char* ZRParsedFields::GetCurrInFldData() const {
    return currentInput ? currentInput->GetData() : nullptr;
}

int ZRParsedFields::GetCurrInFldLength() const {
    return currentInput ? currentInput->GetRawDataLength() : 0;
}

const char* ZRParsedFields::GetCurrInFldAsciiData() const {
    return currentInput ? currentInput->GetAsciiData() : nullptr;
}

const char* ZRParsedFields::GetCurrInFldStringData() const {
    return GetCurrInFldAsciiData();
}

// Needs the output field, its control and the control's metadata; if one is absent the answer is
// null.
const char* ZRParsedFields::GetCurrOutFldName() const {
    if (currentOutput == nullptr || currentOutput->GetControl() == nullptr) return nullptr;
    const OutputFieldControlMetadata* record = currentOutput->GetControl()->GetMetadata();
    return record != nullptr ? record->fieldName : nullptr;
}

// Data, length and type of the output are the values given at construction, not read from the
// current output field.
const char* ZRParsedFields::GetCurrOutFldData() const {
    return outputData;
}

int ZRParsedFields::GetCurrOutFldLength() const {
    return outputLength;
}

int ZRParsedFields::GetCurrOutFldType() const {
    return outputType;
}

// Points into this object's own buffer, so SetUserExitRoutineName changes the text behind a
// pointer returned earlier.
const char* ZRParsedFields::GetUserExitRoutineName() const {
    return routineName;
}

// Null leaves the present name in place; a long name is cut as in the constructor.
void ZRParsedFields::SetUserExitRoutineName(char* name) {
    if (name == nullptr) return;
    strncpy(routineName, name, sizeof(routineName) - 1);
    routineName[sizeof(routineName) - 1] = '\0';
}
