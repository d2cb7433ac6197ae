#pragma once
// Loaded input formats: flat (an ordered list of field controls) and compound (an ordered list of
// component formats). Made and owned by a FormatContainer; the definitions they point at belong to
// the process-wide caches and outlive every format.
#include <cstdint>
#include <vector>

#include "fmtctrl.h"
#include "repository.h"
#include "zrcommon/narray.h"

class FormatContainer;
class ComponentControl;

// Format names hold at most 120 characters.
inline constexpr int ZR_FORMAT_NAME_MAX = 120;

class NFormat {
  public:
    // The name is copied (at most 120 characters; the container refuses longer names).
    NFormat(const char* name, int32_t formatId);
    virtual ~NFormat();
    NFormat(const NFormat&) = delete;
    NFormat& operator=(const NFormat&) = delete;

    virtual int IsCompound() const = 0;
    virtual int Reserved1(void*) { return 0; }
    virtual int Reserved2(void*) { return 0; }

    int32_t GetFormatId() const { return formatId; }
    int32_t IsLoaded() const { return loaded; }
    int32_t GetRefCount() const { return refCount; }
    // Counted once per message parsed: it stops at its largest value instead of overflowing.
    void AddRef() {
        if (refCount < INT32_MAX) ++refCount;
    }
    const char* GetName() const { return name; }

  protected:
    int32_t formatId;
    int32_t loaded = 0;
    int32_t refCount = 0;
    char name[ZR_FORMAT_NAME_MAX + 1] = {};
    int32_t reserved = 0;
};

// One tag value of a tagged compound parse: an owned copy of the bytes.
class TagLiteral {
  public:
    TagLiteral(const char* bytes, int32_t length);
    ~TagLiteral();
    TagLiteral(const TagLiteral&) = delete;
    TagLiteral& operator=(const TagLiteral&) = delete;

    bool Matches(const char* other, int32_t otherLength) const;
    const char* GetBytes() const { return bytes; }
    int32_t GetLength() const { return length; }

  private:
    char* bytes = nullptr;
    int32_t length = 0;
};

class TagLiteralArray {
  public:
    explicit TagLiteralArray(int32_t capacity = 20, bool ownsElements = true);
    ~TagLiteralArray();
    TagLiteralArray(const TagLiteralArray&) = delete;
    TagLiteralArray& operator=(const TagLiteralArray&) = delete;

    // A full array doubles its capacity. False when it cannot grow (the literal is not stored).
    bool Append(TagLiteral* literal);
    TagLiteral* At(int32_t i) const { return (i < 0 || i >= count) ? nullptr : items[i]; }
    int32_t Count() const { return count; }
    int32_t Capacity() const { return capacity; }
    // Whether a held literal has these bytes.
    bool Contains(const char* bytes, int32_t length) const;

  private:
    TagLiteral** items = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    bool ownsElements;
};

class InputFormat : public NFormat {
  public:
    using NFormat::NFormat;
    virtual FlatInputControl* GetFlatInputControl() { return nullptr; }
    // Adds the format's tags to the array (see the two forms).
    virtual int CollectTags(TagLiteralArray& tags) = 0;
};

class CompoundInputFormat : public InputFormat {
  public:
    CompoundInputFormat(const char* name, int32_t formatId, int32_t kind);
    ~CompoundInputFormat() override;

    int IsCompound() const override { return 1; }
    FlatInputControl* GetFlatInputControl() override { return nullptr; }
    // The tags of every component; the number of tags now in the array.
    int CollectTags(TagLiteralArray& tags) override;

    // Loads every component through the container (which holds them); false when one is missing.
    bool Load(FormatContainer* container, Repository* repository);
    void FetchComponentMetadata(Repository* repository);

    int32_t GetKind() const { return kind; }
    int32_t GetComponentCount() const { return componentCount; }
    const std::vector<ComponentMetadata>* GetComponentMetadata() const { return components; }
    ComponentControl* GetComponentControl(int32_t i) const { return controls.At(i); }
    NFormat* GetComponentFormat(int32_t i) const { return componentFormats.At(i); }

  private:
    const std::vector<ComponentMetadata>* components = nullptr;  // cached, not owned
    int32_t kind;
    NArray<ComponentControl> controls{20, true};
    NArray<NFormat> componentFormats{20, false};  // held by the container
    int32_t componentCount = 0;
    int32_t reserved2 = 1;
};

// The sub-kind the parse debug records show: a compound format's COMPOUND_IND, a flat format's
// decomposition.
int InputFormatSubKind(NFormat* format);

class FlatInputFormat : public InputFormat {
  public:
    FlatInputFormat(const char* name, int32_t formatId);
    ~FlatInputFormat() override;

    int IsCompound() const override { return 0; }
    FlatInputControl* GetFlatInputControl() override { return &flatControl; }
    // Looks at the first field only: 0 without fields or with an empty literal of a literal
    // field, else 1 (adding the literal of a literal field when not yet held).
    int CollectTags(TagLiteralArray& tags) override;

    bool Load(Repository* repository);
    void FetchFieldControlMetadata(Repository* repository);

    int32_t GetFieldCount() const { return fieldCount; }
    InputFieldControl* GetFieldControl(int32_t i) const { return fieldControls.At(i); }
    // The last field of field type 5, or -1.
    int32_t GetSpecialFieldIndex() const { return specialFieldIndex; }
    int32_t FieldsReady() const { return fieldsReady; }
    const std::vector<InputFieldControlMetadata>* GetFieldMetadata() const { return fields; }

  private:
    const std::vector<InputFieldControlMetadata>* fields = nullptr;  // cached, not owned
    int32_t specialFieldIndex = -1;
    FlatInputControl flatControl;
    NArray<InputFieldControl> fieldControls{20, true};
    int32_t fieldCount = 0;
    int32_t fieldsReady = 1;
};
