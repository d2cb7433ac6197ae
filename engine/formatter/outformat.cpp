/*
 * Turns repository metadata into output formats and readies them for each message. Loading makes
 * one control per metadata record; a compound format also gets each component format from the
 * container. Preparation walks the same tree down to the flat formats, which apply the field
 * mapper and may name the field that controls the component. Plans and lists of iterating fields
 * are worked out from the controls on first use, so a new load drops them. The mapping chosen by
 * the last preparation is shared state: the lookups that take no mapping argument read it.
 */
#include "outformat.h"

#include <cstdio>
#include <memory>
#include <new>

#include "metadatacache.h"
#include "msginterface.h"
#include "zrdump.h"
#include "zrfielditerstack.h"

// Kind 0 makes a flat format, any other value a compound one. The unique pointer gives the format
// up only after a successful load, so the caller owns a non-null result and a half-loaded format
// is destroyed here.
NFormat* LoadOutputFormat(FormatContainer& container, MessageInterface* messageInterface, const char* name,
                          int32_t formatId, int32_t kind, Repository* repository) {
    if (kind != 0) {
        auto compound = std::make_unique<CompoundOutputFormat>(name, formatId, kind);
        return compound->Load(&container, messageInterface, repository) ? compound.release() : nullptr;
    }
    auto flat = std::make_unique<FlatOutputFormat>(name, formatId);
    return flat->Load(messageInterface, repository) ? flat.release() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Common

void OutputFormat::Dump(MessageInterface*, ComponentControl*, int, int, int) {}

// A null control means the format is not used as a component, and the head then ends after the
// name and one remark. Otherwise the controlling iterator and the metadata flags follow.
void OutputFormat::DumpHead(MessageInterface* messageInterface, ComponentControl* componentControl, int depth,
                            int numbered, int index, const char* className) const {
    DumpIndent(depth);
    DumpBanner(className, numbered, index);
    DumpIndent(depth);
    std::fprintf(stderr, "Name: %s\n", name);
    if (componentControl == nullptr) {
        DumpIndent(depth);
        std::fprintf(stderr, "NO controlling field because not a component.\n");
        return;
    }
    const int32_t iterator = componentControl->GetControllingIterator();
    DumpIndent(depth);
    if (iterator != -1) {
        // The field name comes from the interface's iterator stack. Without an interface the
        // iterator number is still printed, with an empty name.
        ZRFieldIterStack* iterators = messageInterface ? messageInterface->GetIteratorStack() : nullptr;
        const char* fieldName = iterators ? iterators->FieldNameOf(componentControl->GetFieldId()) : nullptr;
        std::fprintf(stderr, "Controlling field iterator ID: %d\n", iterator);
        DumpIndent(depth);
        std::fprintf(stderr, "Controlling field: %s\n", fieldName ? fieldName : "");
    } else {
        std::fprintf(stderr, "No controlling field!\n");
    }
    if (const ComponentMetadata* m = componentControl->GetMetadata()) {
        // Slots are null where a flag does not apply, and the loop skips them. With repeatInd 1,
        // optionalInd 0 and compoundInd 3 the lines are REPEATING and COMPOUND ALTERNATIVE.
        const char* flags[] = {m->repeatInd != 0 ? "REPEATING" : nullptr, m->optionalInd != 0 ? "OPTIONAL" : nullptr,
                               m->compoundInd == 3   ? "COMPOUND ALTERNATIVE"
                               : m->compoundInd == 1 ? "COMPOUND ORDINAL"
                                                     : nullptr};
        for (const char* flag : flags) {
            if (flag == nullptr) continue;
            DumpIndent(depth);
            std::fprintf(stderr, "%s\n", flag);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Flat output formats

FlatOutputFormat::FlatOutputFormat(const char* formatName, int32_t id) : OutputFormat(formatName, id) {}

FlatOutputFormat::~FlatOutputFormat() = default;

// The loader answers false for an empty record list too, so a format without fields is treated
// like one that could not be read. The vector stays with the cache and this format keeps only a
// pointer to it.
void FlatOutputFormat::FetchFieldControlMetadata(Repository* repository) {
    fields = nullptr;
    if (repository == nullptr) return;
    static const MetadataCacheSite site{"OutputFieldControlArray Cache", "OutputFieldControlArray Metadata",
                                        "outformat", __LINE__};
    const int32_t id = formatId;
    fields = LookupMetadata(
        g_outputFieldControlArrayCache, *repository, id,
        [id](Repository& r, std::vector<OutputFieldControlMetadata>& v) {
            return r.GetOutputFieldControlMetadata(id, v) && !v.empty();
        },
        site);
}

// Builds the controls in record order, so control i belongs to record i. The first control that
// cannot be made, stored or initialised ends the loop with loaded at 0, and RegisterControls then
// does nothing.
bool FlatOutputFormat::Load(MessageInterface* messageInterface, Repository* repository) {
    loaded = 0;
    fieldsReady = 0;
    if (messageInterface == nullptr || repository == nullptr) return false;
    FetchFieldControlMetadata(repository);
    if (fields == nullptr) return false;

    loaded = 1;
    controls.RemoveAll();
    fieldCount = 0;
    // Plans read the controls about to be made again.
    ownPlans.clear();
    // Only the flag is reset: the list itself is cleared when it is next worked out.
    ownIteratingKnown = false;
    for (const auto& mapping : mappings) {
        mapping->plans.clear();
        mapping->iteratingKnown = false;
    }
    for (const OutputFieldControlMetadata& record : *fields) {
        auto* control = new (std::nothrow) OutputFieldControl();
        // The array owns a control once Append succeeds; before that a failure must delete it
        // here.
        if (control == nullptr || !controls.Append(control)) {
            delete control;
            loaded = 0;
            break;
        }
        // Counted before Init, since the control is already in the array even when Init fails.
        ++fieldCount;
        if (!control->Init(&record, repository)) {
            loaded = 0;
            break;
        }
    }
    if (loaded == 1) fieldsReady = 1;
    return loaded == 1;
}

// Needs a successful Load, because it pairs metadata record i with control i.
void FlatOutputFormat::RegisterControls(MessageInterface* messageInterface) {
    if (messageInterface == nullptr || fields == nullptr || loaded != 1) return;
    for (int32_t i = 0; i < fieldCount; ++i) {
        const char* name = (*fields)[static_cast<size_t>(i)].controlName;
        if (messageInterface->FindFormatControl(name) == -1) {
            messageInterface->AddFormatControl(name, controls.At(i));
            // Sorted after every addition, not once at the end, because the next turn looks a name
            // up in the same index.
            messageInterface->SortFormatControls();
        }
    }
}

// A compound format has no field controls of its own to add, so the cast lets it pass without
// effect, as it does a null format.
void RegisterOutputFormatControls(MessageInterface* messageInterface, NFormat* format) {
    if (auto* flat = dynamic_cast<FlatOutputFormat*>(format)) flat->RegisterControls(messageInterface);
}

// Mappers are told apart by address alone, so two mappers with equal entries get separate
// mappings.
const FlatOutputFormat::MappedFields* FlatOutputFormat::GetMapping(const OutputFieldMapping* mapper) const {
    if (mapper == nullptr) return nullptr;
    for (const auto& mapping : mappings)
        if (mapping->mapper == mapper) return mapping.get();
    return nullptr;
}

// Finds or makes the mapping of this mapper, then fills the slots still empty. It can throw for
// want of memory; what was mapped by then stays and the next call goes on from there.
FlatOutputFormat::MappedFields* FlatOutputFormat::MapFields(OutputFieldMapping* mapper) {
    auto* mapping = const_cast<MappedFields*>(GetMapping(mapper));
    if (mapping == nullptr) {
        auto made = std::make_unique<MappedFields>(mapper);
        // Both arrays hold a slot for every field from the start, so storing a mapped field never fails.
        if (fieldCount > 0 &&
            (!made->controls.SetAt(fieldCount - 1, nullptr) || !made->collections.SetAt(fieldCount - 1, nullptr)))
            throw std::bad_alloc();
        // Added only once its slots exist, so a failure above leaves no undersized mapping behind.
        // Each mapping is allocated by itself, which keeps its address fixed while the vector
        // grows.
        mappings.push_back(std::move(made));
        mapping = mappings.back().get();
    }
    if (mapping->complete) return mapping;
    // A map's answers never change: each field is mapped once, for every message through the mapper
    // (again only for the fields a mapping that ran out of memory part way did not reach).
    for (int32_t i = 0; i < fieldCount; ++i) {
        if (mapping->controls.At(i) != nullptr) continue;
        OutputFieldControl* mapped = controls.At(i);
        OperatorCollection* collection = nullptr;
        // An unchanged pointer means the map has no entry for the field. Its slot stays null and
        // GetEffectiveControl falls back to the own control: with three fields and an entry for
        // field 1 only, the slots are null, mapped, null.
        if (!mapper->MapField(&mapped, &collection) || mapped == controls.At(i)) continue;
        mapping->controls.SetAt(i, mapped);
        if (collection != nullptr) mapping->collections.SetAt(i, collection);
    }
    // Set only after the whole loop, since plans and iterating fields are refused until every
    // field has had its turn.
    mapping->complete = true;
    return mapping;
}

// Answers null for an unfinished mapping, as plans made now would miss controls mapped later.
const PlainFieldPlan* FlatOutputFormat::GetPlainPlans(const MappedFields* mapping) {
    if (mapping != nullptr && !mapping->complete) return nullptr;
    std::vector<PlainFieldPlan>& plans = mapping != nullptr ? const_cast<MappedFields*>(mapping)->plans : ownPlans;
    // A full-sized vector is the sign that the plans exist; a format without fields has none and
    // gets null.
    if (plans.size() == static_cast<size_t>(fieldCount) && fieldCount > 0) return plans.data();
    try {
        plans.clear();
        plans.reserve(static_cast<size_t>(fieldCount));
        for (int32_t i = 0; i < fieldCount; ++i) {
            OutputFieldControl* control = GetEffectiveControl(i, mapping);
            // A field with a map entry's collection runs it: no plan.
            plans.push_back(GetMappedCollection(i, mapping) != nullptr ? PlainFieldPlan{}
                                                                          : PlainFieldPlan::Of(control));
        }
    } catch (const std::bad_alloc&) {
        // A partial list must not stay, and the next call starts afresh.
        plans.clear();
        return nullptr;
    }
    return plans.empty() ? nullptr : plans.data();
}

// Unlike the plans, an empty result is a valid answer here, so a flag and not the size tells
// whether the search was made.
const std::vector<int32_t>* FlatOutputFormat::IteratingFields(MappedFields* mapping) {
    if (mapping != nullptr && !mapping->complete) return nullptr;
    std::vector<int32_t>& found = mapping != nullptr ? mapping->iterating : ownIterating;
    bool& known = mapping != nullptr ? mapping->iteratingKnown : ownIteratingKnown;
    if (known) return &found;
    try {
        found.clear();
        for (int32_t i = 0; i < fieldCount; ++i) {
            const OutputFieldControl* effective = GetEffectiveControl(i, mapping);
            const OutputFieldControlMetadata* record = effective ? effective->GetMetadata() : nullptr;
            if (record != nullptr && IsIteratingAccessMode(record->accessMode)) found.push_back(i);
        }
    } catch (const std::bad_alloc&) {
        found.clear();
        return nullptr;
    }
    known = true;
    return &found;
}

// Must run before the message is built, as it selects the mapping and may set the controlling
// field. Without a mapper the previous mapping is dropped and the format's own controls apply.
void FlatOutputFormat::Prepare(MessageInterface* messageInterface, ComponentControl* control,
                               OutputFieldMapping* mapper) {
    componentControl = control;
    prepared = mapper != nullptr ? MapFields(mapper) : nullptr;

    ZRFieldIterStack* iterators = messageInterface ? messageInterface->GetIteratorStack() : nullptr;
    const int working = messageInterface ? messageInterface->GetWorkingIterator() : -1;
    const OutputFieldControlMetadata* candidate = nullptr;
    // Whether field i's input is there to control the message; true once the search is over.
    auto settles = [&](int32_t i) {
        const OutputFieldControl* effective = GetEffectiveControl(i);
        const OutputFieldControlMetadata* record = effective ? effective->GetMetadata() : nullptr;
        if (record == nullptr || !IsIteratingAccessMode(record->accessMode)) return false;
        // The working iterator is only a probe, moved again for each field looked at.
        iterators->Find(working, record->inputFieldId, 0, 0);
        if (!iterators->IsValid(working)) return false;
        // An optional field is remembered but the search goes on, while a required one ends it. If
        // fields 2 (optional), 5 (required) and 7 all have input, field 5 is chosen and 7 is not
        // looked at; if all three are optional, the last one, 7, is chosen.
        candidate = record;
        return record->optionalInd == 0 && control != nullptr;
    };
    // Most formats have no iterating field: only those that have are looked at.
    if (iterators != nullptr) {
        if (const std::vector<int32_t>* iterating = IteratingFields(prepared)) {
            for (const int32_t i : *iterating)
                if (settles(i)) break;
        } else {
            // Without memory for the list every field is tried. The test of the access mode inside
            // settles gives the same choice, only more slowly.
            for (int32_t i = 0; i < fieldCount; ++i)
                if (settles(i)) break;
        }
    }
    // When no iterating field has input, the control is left as it was.
    if (candidate != nullptr && control != nullptr)
        control->SetControllingField(messageInterface, candidate->inputFieldId, -1);
}

void FlatOutputFormat::Dump(MessageInterface* messageInterface, ComponentControl* control, int depth, int numbered,
                            int index) {
    DumpHead(messageInterface, control, depth, numbered, index, "FlatOutputFormat");
}

// ---------------------------------------------------------------------------------------------
// Compound output formats

CompoundOutputFormat::CompoundOutputFormat(const char* formatName, int32_t id, int32_t formatKind)
    : OutputFormat(formatName, id), kind(formatKind) {}

CompoundOutputFormat::~CompoundOutputFormat() = default;

void CompoundOutputFormat::FetchComponentMetadata(Repository* repository) {
    components = nullptr;
    if (repository == nullptr) return;
    static const MetadataCacheSite site{"[Output] Component Cache", "[Output] Component Metadata", "outformat",
                                        __LINE__};
    components = LookupComponentMetadata(*repository, formatId, site);
}

// Loads the components through the container and keeps controls and formats in parallel arrays, so
// index i means the same component in both. The first component that fails ends the loop.
bool CompoundOutputFormat::Load(FormatContainer* container, MessageInterface* messageInterface,
                                Repository* repository) {
    loaded = 0;
    if (container == nullptr || messageInterface == nullptr || repository == nullptr) return false;
    FetchComponentMetadata(repository);
    if (components == nullptr) return false;

    loaded = 1;
    controls.RemoveAll();
    componentFormats.RemoveAll();
    componentCount = 0;
    for (const ComponentMetadata& record : *components) {
        auto* control = new (std::nothrow) ComponentControl();
        if (control == nullptr || !controls.Append(control)) {
            delete control;
            loaded = 0;
            break;
        }
        control->SetMetadata(&record);
        // The cast turns a format that is not an output format into null, which then counts as
        // missing. The container keeps ownership, so the array only refers to the format.
        auto* component =
            dynamic_cast<OutputFormat*>(container->Get(messageInterface, record.formatName, false, repository));
        if (component == nullptr || !componentFormats.Append(component)) {
            loaded = 0;
            break;
        }
        control->SetFormat(component);
        // Counted last, so the count covers only components that have both a control and a format.
        ++componentCount;
    }
    return loaded == 1;
}

// Links each control to its parent and format before going down, so the component's own
// preparation works with a linked control. All components share the one mapper.
void CompoundOutputFormat::Prepare(MessageInterface* messageInterface, ComponentControl* componentControl,
                                   OutputFieldMapping* mapper) {
    for (int32_t i = 0; i < componentCount; ++i) {
        ComponentControl* control = controls.At(i);
        OutputFormat* component = componentFormats.At(i);
        control->SetParent(componentControl);
        control->SetFormat(component);
        component->Prepare(messageInterface, control, mapper);
    }
}

// Resets the controls of the components, level by level; the control passed in is not touched.
// Flat formats end the descent, as they have nothing to reset.
void CompoundOutputFormat::ResetControllingFields(MessageInterface* messageInterface, ComponentControl*) {
    for (int32_t i = 0; i < componentCount; ++i) {
        controls.At(i)->Reset();
        componentFormats.At(i)->ResetControllingFields(messageInterface, controls.At(i));
    }
}

void CompoundOutputFormat::Dump(MessageInterface* messageInterface, ComponentControl* componentControl, int depth,
                                int numbered, int index) {
    DumpHead(messageInterface, componentControl, depth, numbered, index, "CompoundOutputFormat");
    for (int32_t i = 0; i < componentCount; ++i)
        componentFormats.At(i)->Dump(messageInterface, controls.At(i), depth + 1, numbered, i);
}
