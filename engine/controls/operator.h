#pragma once
// Field controls: the Operator family that shapes an output field's value, the argument block that
// carries one value through a chain, the factory that builds operators once per repository and
// control id, and the two conversion controls the engine inserts itself.
//
// Operators are shared by every thread and never change after construction. Everything one
// application needs (the value, its buffers, literal conversions) lives in the argument block or on
// the applying thread's stack, so chains of built-in controls run from any number of threads at
// once. Only a chain holding external code (a user exit or a plug-in control) takes the composite
// lock, so that such an object never runs on two threads at once.
#include <cstdint>
#include <iosfwd>
#include <sstream>
#include <vector>

#include "outfieldreaders.h"
#include "pvx26tools/zrlinklist.h"
#include "utik21/i18n.h"
#include "xrengine/zrcntltype.h"
#include "zrfdatatypes.h"

class Repository;
class ZRExitMap;
class ZRFieldContainer;
class ZRFOutputControlDataInArg;
class ZRFOutputControlDataOutArg;

// The control id of the code-set conversion that heads every collection.
inline constexpr int ZR_CODE_SET_CONVERT_CONTROL_ID = 32767;
// Bytes of a converted literal; a literal that needs more is refused.
inline constexpr unsigned ZR_LITERAL_BUFFER_SIZE = 127;

// The argument block of one application of a chain. Controls leave diagnostic text in its stream.
class ZRFControlData {
  public:
    ZRFControlData() = default;
    ZRFControlData(const ZRFControlData&) = delete;
    ZRFControlData& operator=(const ZRFControlData&) = delete;

    virtual ~ZRFControlData();
    virtual const ZRFOutputControlDataInArg* GetInArgConst() const { return nullptr; }
    virtual ZRFOutputControlDataInArg* GetInArg() { return nullptr; }
    virtual const ZRFOutputControlDataOutArg* GetOutArgConst() const { return nullptr; }
    virtual ZRFOutputControlDataOutArg* GetOutArg() { return nullptr; }
    virtual void* Reserved5() { return nullptr; }
    virtual void* Reserved6() { return nullptr; }
    virtual void* Reserved7() { return nullptr; }
    virtual void* Reserved8() { return nullptr; }

    std::ostringstream& Stream() {
        streamUsed = true;
        return stream;
    }

  protected:
    std::ostringstream stream;
    // Whether anything may have been written to the stream since it was last emptied: emptying an
    // untouched stream on every reset costs more than most controls.
    bool streamUsed = false;
};

class ZRFOutputControlDataInArg : public ZRFControlData {
  public:
    ZRFOutputControlDataInArg(const ZRFByte* bytes, int length) : bytes(bytes), length(length) {}
    const ZRFOutputControlDataInArg* GetInArgConst() const override { return this; }
    ZRFOutputControlDataInArg* GetInArg() override { return this; }

    const ZRFByte* GetBytes() const { return bytes; }
    int GetLength() const { return length; }

  private:
    const ZRFByte* bytes;
    int length;
};

// The value under construction and its context. The value always has a zero byte after its length.
// Its buffers are kept when the block is reset, so a block reused from field to field allocates only
// when a value outgrows every earlier one.
class ZRFOutputControlDataOutArg : public ZRFControlData {
  public:
    ZRFOutputControlDataOutArg(const ZRFByte* bytes, unsigned length, Repository* repository, ZRExitMap* exitMap,
                               ZRFieldContainer* fieldContainer, ZRFOutputFieldReaders* outputField,
                               int outputFieldInstance, ZRFDataType** dataTypeObject, int outputDataType,
                               int attributeId, int baseDataType, const char* mappedInputText);
    ~ZRFOutputControlDataOutArg() override;

    // Starts the block over for another value with the constructor's arguments; buffers are kept.
    // False when the value cannot be copied (no memory); the block is then empty.
    bool Reset(const ZRFByte* bytes, unsigned length, Repository* repository, ZRExitMap* exitMap,
               ZRFieldContainer* fieldContainer, ZRFOutputFieldReaders* outputField, int outputFieldInstance,
               ZRFDataType** dataTypeObject, int outputDataType, int attributeId, int baseDataType,
               const char* mappedInputText);

    const ZRFOutputControlDataOutArg* GetOutArgConst() const override { return this; }
    ZRFOutputControlDataOutArg* GetOutArg() override { return this; }

    // ---- the value ----
    ZRFByte* GetValue() const { return value; }
    unsigned GetLength() const { return length; }
    bool IsEmpty() const { return length == 0 || value == nullptr || value[0] == 0; }
    // Copies bytes in as the value (they may lie inside the value itself). False without memory.
    bool SetValue(const void* bytes, unsigned count);
    // A buffer of at least count + 1 bytes, distinct from the value, in which a control builds the next
    // value; CommitBuffer(count) makes it the value. Null without memory.
    ZRFByte* PrepareBuffer(unsigned count) { return count < spareCapacity ? spare : GrowSpare(count); }
    void CommitBuffer(unsigned count) {
        ZRFByte* const built = spare;
        spare = value;
        value = built;
        const unsigned builtCapacity = spareCapacity;
        spareCapacity = capacity;
        capacity = builtCapacity;
        length = count;
        built[count] = 0;
    }
    // Takes over a buffer handed out by a conversion (new[], count bytes and a zero after them).
    void AdoptValue(ZRFByte* buffer, unsigned count);
    // Hands the value's buffer to the caller (who frees it with delete[]); the block is left empty.
    ZRFByte* ReleaseValue(unsigned& count);
    // Keeps the first count bytes (count no larger than the length).
    void Truncate(unsigned count);

    // ---- context ----
    int nestingDepth = 0;
    int affixBytes = 0;
    ZRFDataType* dataTypeObject = nullptr;
    int currentDataType = -1;
    int outputDataType = 0;
    int baseDataType = 0;
    int attributeId = 0;
    unsigned char converted = 0;
    int valueCreated = 0;
    const char* mappedInputText = nullptr;
    int fieldLength = 0;
    char padBytes[128] = {' '};
    Repository* repository = nullptr;
    ZRExitMap* exitMap = nullptr;
    ZRFOutputFieldReaders* outputField = nullptr;
    int outputFieldInstance = 0;
    ZRFieldContainer* fieldContainer = nullptr;
    int justifyMode = 0;

    // The encodings the controls work with, from the output field; the default encoding without one.
    const QORV::UTIK::I18NEncodingContext& OutputEncoding() const;
    const QORV::UTIK::I18NEncodingContext& ClientEncoding() const;
    // The encoding the value is in now.
    const QORV::UTIK::I18NEncodingContext& CurrentEncoding() const;
    // The output field's locale, null for the default.
    const QORV::UTIK::I18NLocaleContext* OutputLocale() const;
    // Whether the output field's control chain converts the data type itself.
    bool ChainConvertsDataType() const;

  private:
    void ResetContext(Repository* repository, ZRExitMap* exitMap, ZRFieldContainer* fieldContainer,
                      ZRFOutputFieldReaders* outputField, int outputFieldInstance, ZRFDataType** dataTypeObject,
                      int outputDataType, int attributeId, int baseDataType, const char* mappedInputText);
    static bool Grow(ZRFByte*& buffer, unsigned& capacity, unsigned count);
    ZRFByte* GrowSpare(unsigned count);

    ZRFByte* value = nullptr;
    unsigned length = 0;
    unsigned capacity = 0;
    ZRFByte* spare = nullptr;
    unsigned spareCapacity = 0;
};

// Read by every text control for every value: kept where the compiler can see them.
inline const QORV::UTIK::I18NEncodingContext& ZRFOutputControlDataOutArg::OutputEncoding() const {
    const QORV::UTIK::I18NEncodingContext* encoding =
        outputField != nullptr ? outputField->GetOutputEncoding() : nullptr;
    return encoding != nullptr ? *encoding : *QORV::UTIK::I18NEncoding::GetDefaultContext();
}

inline const QORV::UTIK::I18NEncodingContext& ZRFOutputControlDataOutArg::ClientEncoding() const {
    const QORV::UTIK::I18NEncodingContext* encoding =
        outputField != nullptr ? outputField->GetClientEncoding() : nullptr;
    return encoding != nullptr ? *encoding : *QORV::UTIK::I18NEncoding::GetDefaultContext();
}

inline const QORV::UTIK::I18NEncodingContext& ZRFOutputControlDataOutArg::CurrentEncoding() const {
    if (outputField != nullptr && outputField->HasInputField()) {
        const QORV::UTIK::I18NEncodingContext* input = outputField->GetInputFieldEncoding();
        return converted != 0 || input == nullptr ? OutputEncoding() : *input;
    }
    return converted != 0 ? OutputEncoding() : ClientEncoding();
}

// The out-argument of a block, or null (no block, or a block of another kind).
inline ZRFOutputControlDataOutArg* OutArgOf(ZRFControlData* data) {
    return data != nullptr ? data->GetOutArg() : nullptr;
}

// A control. Built once from its stored definition, then applied to many values from any thread.
class Operator {
  public:
    Operator(const Operator&) = delete;
    Operator& operator=(const Operator&) = delete;

    virtual ~Operator();
    // Writes the control's definition, each line preceded by indent spaces.
    virtual void Dump(std::ostream& stream, int indent);
    // 0 on success, non-zero on failure.
    virtual int Apply(ZRFControlData* data);
    virtual const char* GetClassName() const = 0;
    // 1 when the control yields a value even for a field without an input value.
    virtual int CreatesValue() const { return 0; }
    // 1 when the control changes the value's data type.
    virtual int ConvertsDataType() const { return 0; }
    // Brings a literal from one encoding into another. Literals whose data type is not 1 (text) and
    // equal encodings give the source itself; otherwise the literal is converted into destination
    // (capacity destinationLength, at most ZR_LITERAL_BUFFER_SIZE bytes used). Null when the result
    // is empty or does not fit.
    virtual const ZRFByte* ConvertEncoding(const ZRFByte* source, unsigned sourceLength, ZRFByte* destination,
                                           unsigned& destinationLength,
                                           const QORV::UTIK::I18NEncodingContext& from,
                                           const QORV::UTIK::I18NEncodingContext& to, int literalDataType) const;

    // The cached operator of a control, built on first use; null when the control is unknown,
    // names no class or does not load.
    static Operator* Create(int controlId, Repository* repository);

    const char* GetName() const { return name; }
    int GetControlId() const { return controlId; }
    int IsValid() const { return valid; }
    // Whether applying the operator runs external code (a user exit or a plug-in control), at any
    // depth; such chains are applied under the composite lock.
    bool RunsExternalCode() const { return runsExternalCode; }

  protected:
    explicit Operator(int controlId) : controlId(controlId) {}
    // The two lines every dump starts with.
    void DumpHeader(std::ostream& stream, int indent) const;

    char name[512] = {};
    int valid = 0;
    int controlId = 0;
    bool runsExternalCode = false;
};

// An ordered chain of shared operators (owned by the operator cache, not by the chain).
class CompositeOperator : public Operator {
  public:
    ~CompositeOperator() override;
    void Dump(std::ostream& stream, int indent) override;
    int Apply(ZRFControlData* data) override;
    int CreatesValue() const override { return createsValue; }
    int ConvertsDataType() const override { return convertsDataType; }
    // Appends a child; false for a null child or when the list refuses it.
    virtual bool Add(Operator* child);
    // Whether the chain is built-in controls headed by the code-set conversion, so that a caller who
    // knows the conversion would leave the value as it is may run ApplyAfterHead instead of Apply.
    bool HeadedByCodeSetConvert() const;
    // Applies the children after the first, untraced and without the lock, and so on down the chains
    // among them headed by the same conversion: it leaves a value as it is throughout once it does at
    // the head, as no built-in control changes the encodings. 0 on success. A failure writes no
    // listing: the caller starts the value over and runs Apply for the chain's own report.
    int ApplyAfterHead(ZRFControlData* data);
    // The controls ApplyAfterHead runs, in order.
    const std::vector<Operator*>& AfterHead() const { return afterHead; }

    int Count() const { return children.count(); }
    Operator* At(int index) const { return static_cast<Operator*>(children.at(index)); }

  protected:
    explicit CompositeOperator(int controlId) : Operator(controlId) {}
    CompositeOperator& operator=(const CompositeOperator& other);

    int createsValue = 0;
    int convertsDataType = 0;
    ZRLinkList children;
    // What ApplyAfterHead runs, resolved as children are added: the children after the first, each
    // chain among them headed by the conversion replaced by its own list.
    std::vector<Operator*> afterHead;

  private:
    // The listing of a failed application, written to the block's stream.
    void ListFailure(ZRFOutputControlDataOutArg& out, int failedIndex);
};

class OperatorCollection : public CompositeOperator {
  public:
    // An empty collection (control id 0, not valid), as embedded in every output field control.
    OperatorCollection() : CompositeOperator(0) {}
    // Loads the stored collection controlId.
    OperatorCollection(int controlId, Repository* repository);
    OperatorCollection& operator=(const OperatorCollection& other);

    const char* GetClassName() const override { return controlId == 0 ? "" : "OperatorCollection"; }
    bool Add(Operator* child) override { return CompositeOperator::Add(child); }
    // Adds the code-set conversion first when the chain is empty, then the control. 0 on success.
    virtual int AddControl(int controlId, Repository* repository);
};

class DataTypeConvert : public Operator {
  public:
    explicit DataTypeConvert(int controlId) : Operator(controlId) { valid = 1; }
    const char* GetClassName() const override { return "DataTypeConvert"; }
    int ConvertsDataType() const override { return 1; }
    int Apply(ZRFControlData* data) override;
};

class CodeSetConvert : public Operator {
  public:
    CodeSetConvert() : Operator(ZR_CODE_SET_CONVERT_CONTROL_ID) { valid = 1; }
    const char* GetClassName() const override { return "CodeSetConvert"; }
    int Apply(ZRFControlData* data) override;
    // Whether Apply would return at once, leaving the block as it is: a value of no text type, or
    // one read from an input field already in the output encoding (and not packed or zoned).
    static bool LeavesAsIs(const ZRFOutputControlDataOutArg& out);
    // The same for a value read from an input field of that data type and encoding, its block not yet
    // converted.
    static bool LeavesAsIs(int outputDataType, int inputDataType, const QORV::UTIK::I18NEncodingContext& from,
                           const QORV::UTIK::I18NEncodingContext& to);
    // Whether Apply, here and at every later head of the chain, would only mark the block converted,
    // whatever the value: a text value read from a packed or zoned input field, when the default
    // encoding its text is made in converts every byte to itself into the output encoding.
    static bool OnlyMarksConverted(const ZRFOutputControlDataOutArg& out);
    // The same for a value read from an input field of that data type, into that output encoding.
    static bool OnlyMarksConverted(int outputDataType, int inputDataType, const QORV::UTIK::I18NEncodingContext& to);
};

// Tests: how many times a chain took the composite lock since the process started.
long CompositeLockEntriesForTesting();
