#pragma once
// What the field controls read of the output field being built: its encodings and locale, whether its
// control's chain converts the data type, and its mapped input field's encoding and data type.
#include "utik21/i18n.h"

class InField;
class OutField;

class ZRFOutputFieldReaders {
  public:
    virtual const QORV::UTIK::I18NEncodingContext* GetOutputEncoding() const = 0;
    // The encoding of the client code set, in which every stored literal is held.
    virtual const QORV::UTIK::I18NEncodingContext* GetClientEncoding() const = 0;
    virtual const QORV::UTIK::I18NLocaleContext* GetOutputLocale() const = 0;
    // Whether the output field control's chain converts the data type itself.
    virtual int ControlConvertsDataType() const = 0;
    virtual bool HasInputField() const = 0;
    // The mapped input field's encoding (null when it has none) and data type id.
    virtual const QORV::UTIK::I18NEncodingContext* GetInputFieldEncoding() const = 0;
    virtual int GetInputFieldDataType() const = 0;
    // The mapped input field's name (its definition's name, or its own for a field built from a
    // tree); null when there is none.
    virtual const char* GetInputFieldName() const { return nullptr; }
    // The fields themselves, for the view handed to user exits; null when unknown.
    virtual InField* GetInputField() const { return nullptr; }
    virtual OutField* GetOutputField() const { return nullptr; }

  protected:
    ~ZRFOutputFieldReaders() = default;
};
