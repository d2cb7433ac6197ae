#pragma once
// The control of one output field: its definition record (shared with the definition cache until a
// setter makes it private) and its chain of field controls, built once at load.
#include <cstdint>

#include "operator.h"
#include "pairanswer.h"
#include "repository.h"
#include "zrvaluetypes.h"

class InField;

// Output access modes; 2, 4 and 8 iterate and so can control a component.
inline bool IsIteratingAccessMode(int32_t mode) {
    return mode == 2 || mode == 4 || mode == 8;
}

class OutputFieldControl : public IFmtCtrlObject {
  public:
    OutputFieldControl() = default;
    // Copies the chain and the record binding; a private record is copied too.
    OutputFieldControl(const OutputFieldControl& other);
    OutputFieldControl& operator=(const OutputFieldControl&) = delete;
    ~OutputFieldControl() override;

    // Binds a shared record and builds its chain; false without a record or repository, when the
    // record's date/time pattern cannot be read, or when the chain does not build (message 1077).
    bool Init(const OutputFieldControlMetadata* record, Repository* repository);
    // Binds the stored output control of that name (a record without field identity).
    // A vanished cache entry (message 1089) throws on to the caller.
    bool LoadByName(const char* controlName, Repository* repository);
    // 0 when the chain succeeded; 1 after message 1088 with the chain's own listing.
    int Apply(ZRFControlData* controlData);
    // The chain as planned at load: its head conversion left out when it would leave the value as it
    // is. 0 when the chain succeeded; -1, the block untouched, when the plan does not apply; 1 when a
    // control failed: the caller starts the value over and runs Apply.
    int ApplyPlanned(ZRFOutputControlDataOutArg& out);
    // The same when the caller knows whether the head conversion leaves the value as it is.
    int ApplyPlanned(ZRFOutputControlDataOutArg& out, bool headLeavesAsIs);

    // Each makes the record private first; a control without a record ignores them.
    void SetFieldId(int32_t id);
    void SetFieldTypeId(int32_t id);
    void SetFieldName(const char* name);
    void SetInFieldId(int32_t id);
    void SetAccessMode(int32_t mode);
    void SetSubscript(int32_t subscript);

    bool HasTag() const { return metadata != nullptr && metadata->tagTypeId != 0; }
    bool HasLength() const { return metadata != nullptr && metadata->lengthTypeId != 0; }
    // Field type 13: the input has a non-empty text; 14: the input text equals the field value literal.
    bool MatchesCondition(InField* inputField) const;
    // The name of the record's output data type; null when there is none.
    const char* GetDataTypeName() const;
    bool HasPlannedChain() const { return plannedChain; }
    int CreatesValue() const { return collection.CreatesValue(); }
    int ConvertsDataType() const { return collection.ConvertsDataType(); }
    OperatorCollection* GetOperatorCollection() { return &collection; }
    const OutputFieldControlMetadata* GetMetadata() const { return metadata; }
    bool SharesMetadata() const { return shared != 0; }
    // The database scope of the record's date/time types.
    int GetDateTimeScope() const { return dateTimeScope; }

    // What the planned chain's code-set head does to a value of this control, kept for the pair it was
    // worked out for (the input field's control and encoding, the output encoding and data type, the
    // process's default encoding).
    enum class Head : uint8_t { UNKNOWN, CONVERTS, LEAVES, MARKS };
    Head KnownHead(const void* inputControl, const QORV::UTIK::I18NEncodingContext* from,
                   const QORV::UTIK::I18NEncodingContext* to, const QORV::UTIK::I18NEncodingContext* fallback,
                   int outputType) const {
        return head.Holds({inputControl, from, to, fallback, outputType}) ? head.answer : Head::UNKNOWN;
    }
    void KeepHead(const void* inputControl, const QORV::UTIK::I18NEncodingContext* from,
                  const QORV::UTIK::I18NEncodingContext* to, const QORV::UTIK::I18NEncodingContext* fallback,
                  int outputType, Head answer) const {
        head.Keep({inputControl, from, to, fallback, outputType}, answer);
    }

  private:
    // The record, made private on first change; null without a record or memory.
    OutputFieldControlMetadata* Writable();

    OperatorCollection collection;
    const OutputFieldControlMetadata* metadata = nullptr;
    int32_t shared = 1;
    int dateTimeScope = 0;
    // Built-in controls headed by the code-set conversion, found when the chain is built.
    bool plannedChain = false;
    mutable KeptAnswer<Head> head;
};
