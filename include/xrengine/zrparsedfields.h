#pragma once
// The read-only view of the parsed fields that the engine hands to user exits and user functions:
// any parsed input field by name and instance, the current input field, and the output field being
// built (when there is one). A view lives for one call.
#include "xrengine/xrengineexport.h"

class ZRFieldContainer;
class InField;
class OutField;

class XRENGINE_API ZRParsedFields {
  public:
    ZRParsedFields(ZRFieldContainer* container, InField* currentInput, OutField* currentOutput,
                   const char* outputData, int outputLength, int outputType, const char* routineName);
    ZRParsedFields(const ZRParsedFields& other);
    ZRParsedFields& operator=(const ZRParsedFields& other);
    ~ZRParsedFields();

    // Text of an instance (from 0) of a named input field; null for a null name, a negative
    // instance or no such field.
    const char* GetFieldAscii(char* name, int instance) const;
    const char* GetFieldData(char* name, int instance) const;
    int GetFieldDataType(char* name, int instance) const;
    int GetFieldDataLength(char* name, int instance) const;

    const char* GetCurrInFldName() const;
    int GetCurrInFldType() const;
    const char* GetCurrInFldData() const;
    int GetCurrInFldLength() const;
    const char* GetCurrInFldAsciiData() const;
    const char* GetCurrInFldStringData() const;

    const char* GetCurrOutFldName() const;
    const char* GetCurrOutFldData() const;
    int GetCurrOutFldLength() const;
    int GetCurrOutFldType() const;

    const char* GetUserExitRoutineName() const;
    // Copies at most 35 characters of a non-null name.
    void SetUserExitRoutineName(char* name);

  private:
    // The engine moves the view from field to field; clients cannot.
    friend class ZRFieldContainer;
    void SetCurrentInputField(InField* field) { currentInput = field; }

    ZRFieldContainer* container;
    OutField* currentOutput;
    InField* currentInput;
    const char* outputData;
    int outputLength;
    int outputType;
    char routineName[36];
};
