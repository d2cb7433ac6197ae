#pragma once
// What the field controls read of the output field being built: its encodings and locale, whether its
// control's chain converts the data type, and its mapped input field's encoding and data type.
#include "utik21/i18n.h"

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

  protected:
    ~ZRFOutputFieldReaders() = default;
};
