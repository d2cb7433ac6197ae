#pragma once
// Loaded output formats: flat (one OutputFieldControl per output field) and compound (an ordered list
// of component formats). Made and owned by a FormatContainer; prepared again for every message built.
#include <cstdint>
#include <memory>
#include <vector>

#include "fmtcontainer.h"
#include "informat.h"
#include "outfield.h"
#include "outfieldctrl.h"
#include "zrcommon/narray.h"

class MessageInterface;

// What preparation needs of an output group's field mapper: the mapped control of one field.
class OutputFieldMapping {
  public:
    // True with a new control (owned by the caller from then on) and the entry's collection (or
    // null) when the map has an entry for the field of *control; false leaves both as they were.
    virtual bool MapField(OutputFieldControl** control, OperatorCollection** collection) = 0;

  protected:
    ~OutputFieldMapping() = default;
};

class OutputFormat : public NFormat {
  public:
    using NFormat::NFormat;
    // Maps the fields for the message about to be built and chooses the controlling fields.
    virtual void Prepare(MessageInterface* messageInterface, ComponentControl* componentControl,
                         OutputFieldMapping* mapper) = 0;
    virtual void ResetControllingFields(MessageInterface* messageInterface, ComponentControl* componentControl) = 0;
    // Writes the format on the standard error stream.
    virtual void Dump(MessageInterface* messageInterface, ComponentControl* componentControl, int depth,
                      int numbered, int index);

  protected:
    void DumpHead(MessageInterface* messageInterface, ComponentControl* componentControl, int depth, int numbered,
                  int index, const char* className) const;
};

class FlatOutputFormat : public OutputFormat {
  public:
    // The controls and chains one mapper gives the fields: made by the first preparation through that
    // mapper and kept with the format, since built messages and enclosing builds point into them (an
    // interface's mappers live as long as its formats).
    struct MappedFields {
        explicit MappedFields(const OutputFieldMapping* by) : mapper(by) {}
        const OutputFieldMapping* mapper;
        NSparseArray<OutputFieldControl> controls{20, true};
        NSparseArray<OperatorCollection> collections{20, false};
        bool complete = false;
        std::vector<PlainFieldPlan> plans;  // made on first use, one per field
        // The fields whose control iterates over its input, found on first use.
        std::vector<int32_t> iterating;
        bool iteratingKnown = false;
    };

    FlatOutputFormat(const char* name, int32_t formatId);
    ~FlatOutputFormat() override;

    int IsCompound() const override { return 0; }
    // False without interface or repository, without fields, or when a control does not build.
    bool Load(MessageInterface* messageInterface, Repository* repository);
    // Adds the controls to the interface's control index once the format is kept (the first control
    // of a name stays): a format that failed or was dropped leaves nothing there.
    void RegisterControls(MessageInterface* messageInterface);
    void FetchFieldControlMetadata(Repository* repository);

    void Prepare(MessageInterface* messageInterface, ComponentControl* componentControl,
                 OutputFieldMapping* mapper) override;
    void ResetControllingFields(MessageInterface*, ComponentControl*) override {}
    void Dump(MessageInterface* messageInterface, ComponentControl* componentControl, int depth, int numbered,
              int index) override;

    int32_t GetFieldCount() const { return fieldCount; }
    int32_t FieldsReady() const { return fieldsReady; }
    // The format's own control of field i, null out of range.
    OutputFieldControl* GetOwnControl(int32_t i) const { return controls.At(i); }
    // The fields as that mapper maps them; null without a mapper or a preparation through it.
    const MappedFields* GetMapping(const OutputFieldMapping* mapper) const;
    // The mapped control of field i under the mapping when it has one, else the own control.
    OutputFieldControl* GetEffectiveControl(int32_t i, const MappedFields* mapping) const {
        if (mapping != nullptr)
            if (OutputFieldControl* mapped = mapping->controls.At(i)) return mapped;
        return controls.At(i);
    }
    // The map entry's collection of field i under the mapping, null when none.
    OperatorCollection* GetMappedCollection(int32_t i, const MappedFields* mapping) const {
        return mapping != nullptr ? mapping->collections.At(i) : nullptr;
    }
    // The same under the mapping of the last preparation.
    OutputFieldControl* GetEffectiveControl(int32_t i) const { return GetEffectiveControl(i, prepared); }
    OperatorCollection* GetMappedCollection(int32_t i) const { return GetMappedCollection(i, prepared); }
    ComponentControl* GetPreparedComponentControl() const { return componentControl; }
    const std::vector<OutputFieldControlMetadata>* GetFieldMetadata() const { return fields; }
    // The plain plan of every field under the mapping (null: the format's own controls), resolved on
    // first use and dropped when the format loads again; null without memory or a complete mapping.
    const PlainFieldPlan* GetPlainPlans(const MappedFields* mapping);

  private:
    const std::vector<OutputFieldControlMetadata>* fields = nullptr;  // cached, not owned
    NArray<OutputFieldControl> controls{20, true};
    int32_t fieldCount = 0;
    int32_t fieldsReady = 1;
    ComponentControl* componentControl = nullptr;
    // The mapping of that mapper, made (and its fields mapped) on first use.
    MappedFields* MapFields(OutputFieldMapping* mapper);
    std::vector<std::unique_ptr<MappedFields>> mappings;
    MappedFields* prepared = nullptr;  // of the last preparation; null when it had no mapper
    std::vector<PlainFieldPlan> ownPlans;
    std::vector<int32_t> ownIterating;
    bool ownIteratingKnown = false;
    // The fields under the mapping whose control iterates (IsIteratingAccessMode), in order; null
    // without memory or a complete mapping.
    const std::vector<int32_t>* IteratingFields(MappedFields* mapping);
};

class CompoundOutputFormat : public OutputFormat {
  public:
    CompoundOutputFormat(const char* name, int32_t formatId, int32_t kind);
    ~CompoundOutputFormat() override;

    int IsCompound() const override { return 1; }
    // Loads every component through the container (which holds them); false when one is missing.
    bool Load(FormatContainer* container, MessageInterface* messageInterface, Repository* repository);
    void FetchComponentMetadata(Repository* repository);

    void Prepare(MessageInterface* messageInterface, ComponentControl* componentControl,
                 OutputFieldMapping* mapper) override;
    void ResetControllingFields(MessageInterface* messageInterface, ComponentControl* componentControl) override;
    void Dump(MessageInterface* messageInterface, ComponentControl* componentControl, int depth, int numbered,
              int index) override;

    int32_t GetKind() const { return kind; }
    int32_t GetComponentCount() const { return componentCount; }
    ComponentControl* GetComponentControl(int32_t i) const { return controls.At(i); }
    OutputFormat* GetComponentFormat(int32_t i) const { return componentFormats.At(i); }

  private:
    const std::vector<ComponentMetadata>* components = nullptr;  // cached, not owned
    int32_t kind;
    NArray<ComponentControl> controls{20, true};
    NArray<OutputFormat> componentFormats{20, false};  // held by the container
    int32_t componentCount = 0;
    int32_t reserved2 = 1;
};
