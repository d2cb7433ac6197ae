/*
 * Builds the in-memory description of an input message from its metadata, so that parsing never
 * has to go back to the repository records. A flat format loads its control and then one field
 * control for each metadata record; a compound format asks the container for each component
 * format, which may itself be compound. Load must have succeeded before the field or component
 * lists are used, since it fills them and sets the loaded mark. The tag code collects the leading
 * literals of the flat formats into one array, which tagged compound messages later search for in
 * the data.
 */
#include "informat.h"

#include <cstring>
#include <new>

#include "fmtcontainer.h"
#include "metadatacache.h"

NFormat::NFormat(const char* formatName, int32_t id) : formatId(id) {
    // The name buffer starts as 121 zero bytes and at most 120 are copied, so the name stays
    // terminated even when the source is cut.
    if (formatName != nullptr) std::memcpy(name, formatName, strnlen(formatName, ZR_FORMAT_NAME_MAX));
}

NFormat::~NFormat() = default;

TagLiteral::TagLiteral(const char* source, int32_t sourceLength) {
    // A null source or a length below 1 leaves bytes null and length 0. The copy has no
    // terminating zero, so its length must go with it.
    if (source != nullptr && sourceLength > 0) {
        bytes = new char[sourceLength];
        std::memcpy(bytes, source, sourceLength);
        length = sourceLength;
    }
}

TagLiteral::~TagLiteral() {
    delete[] bytes;
}

bool TagLiteral::Matches(const char* other, int32_t otherLength) const {
    if (otherLength != length) return false;
    // Two empty literals match before either pointer is touched, because the bytes of an empty
    // literal are null.
    return length == 0 || (other != nullptr && std::memcmp(bytes, other, length) == 0);
}

TagLiteralArray::TagLiteralArray(int32_t initialCapacity, bool owns) : ownsElements(owns) {
    capacity = initialCapacity > 0 ? initialCapacity : 1;
    items = new TagLiteral*[capacity]();
}

TagLiteralArray::~TagLiteralArray() {
    if (ownsElements) {
        for (int32_t i = 0; i < count; ++i) delete items[i];
    }
    delete[] items;
}

bool TagLiteralArray::Append(TagLiteral* literal) {
    if (count == capacity) {
        // Doubling stops above 268,435,456 entries, so the new capacity is at most 536,870,912 and
        // still fits int32_t.
        if (capacity > (1 << 28)) return false;
        TagLiteral** grown = new (std::nothrow) TagLiteral*[capacity * 2]();
        if (grown == nullptr) return false;
        // Only the pointers move, the literals stay where they are. The old block is freed after
        // the copy, so a failed allocation leaves the array as it was.
        std::memcpy(grown, items, sizeof(TagLiteral*) * count);
        delete[] items;
        items = grown;
        capacity *= 2;
    }
    items[count++] = literal;
    return true;
}

bool TagLiteralArray::Contains(const char* bytes, int32_t length) const {
    for (int32_t i = 0; i < count; ++i) {
        if (items[i]->Matches(bytes, length)) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Compound input formats

CompoundInputFormat::CompoundInputFormat(const char* formatName, int32_t id, int32_t formatKind)
    : InputFormat(formatName, id), kind(formatKind) {}

CompoundInputFormat::~CompoundInputFormat() = default;

void CompoundInputFormat::FetchComponentMetadata(Repository* repository) {
    components = nullptr;
    if (repository == nullptr) return;
    static const MetadataCacheSite site{"[Input] Component Cache", "[Input] Component Metadata", "informat",
                                        __LINE__};
    components = LookupComponentMetadata(*repository, formatId, site);
}

bool CompoundInputFormat::Load(FormatContainer* container, Repository* repository) {
    loaded = 0;
    if (repository == nullptr || container == nullptr) return false;
    FetchComponentMetadata(repository);
    if (components == nullptr) return false;

    loaded = 1;
    controls.RemoveAll();
    componentFormats.RemoveAll();
    componentCount = 0;
    for (const ComponentMetadata& record : *components) {
        auto* control = new ComponentControl();
        control->SetMetadata(&record);
        if (!controls.Append(control)) {
            delete control;
            loaded = 0;
            break;
        }
        // The container keeps the component format; this object only points at it. On a miss the
        // control appended just before stays without a format, and componentCount covers only the
        // pairs that were completed.
        NFormat* component = container->Get(nullptr, record.formatName, true, repository);
        if (component == nullptr) {
            loaded = 0;
            break;
        }
        control->SetFormat(component);
        componentFormats.Append(component);
        ++componentCount;
    }
    return loaded == 1;
}

int CompoundInputFormat::CollectTags(TagLiteralArray& tags) {
    // Nested compound components add their own tags through the same virtual call, so the array
    // ends up holding the tags of the whole tree.
    for (int32_t i = 0; i < componentFormats.Count(); ++i) {
        if (auto* component = dynamic_cast<InputFormat*>(componentFormats.At(i)))
            component->CollectTags(tags);
    }
    return tags.Count();
}

// ---------------------------------------------------------------------------------------------
// Flat input formats

FlatInputFormat::FlatInputFormat(const char* formatName, int32_t id) : InputFormat(formatName, id) {}

FlatInputFormat::~FlatInputFormat() = default;

void FlatInputFormat::FetchFieldControlMetadata(Repository* repository) {
    fields = nullptr;
    if (repository == nullptr) return;
    static const MetadataCacheSite site{"InputFieldControl Cache", "InputFieldControl Metadata", "informat",
                                        __LINE__};
    const int32_t id = formatId;
    fields = LookupMetadata(
        g_inputFieldControlCache, *repository, id,
        [id](Repository& r, std::vector<InputFieldControlMetadata>& v) {
            return r.GetInputFieldControlMetadata(id, v);
        },
        site);
}

bool FlatInputFormat::Load(Repository* repository) {
    loaded = 0;
    fieldsReady = 0;
    if (repository == nullptr) return false;
    if (!flatControl.Load(formatId, repository)) return false;
    FetchFieldControlMetadata(repository);
    if (fields == nullptr || fields->empty()) return false;

    fieldControls.RemoveAll();
    fieldCount = 0;
    specialFieldIndex = -1;
    for (const InputFieldControlMetadata& record : *fields) {
        auto* control = new InputFieldControl();
        if (!fieldControls.Append(control)) {
            delete control;
            return false;
        }
        // The control is already in the array here, so a failed load must not delete it. Both
        // marks stay 0 until every field has loaded.
        if (!control->Load(&record, repository)) return false;
        // fieldCount is still the index of this record because it is raised afterwards. With type
        // 5 at positions 1 and 4 the result is 4.
        if (record.fieldTypeId == 5) specialFieldIndex = fieldCount;
        ++fieldCount;
    }
    fieldsReady = 1;
    loaded = 1;
    return true;
}

int FlatInputFormat::CollectTags(TagLiteralArray& tags) {
    if (fields == nullptr || fields->empty()) return 0;
    const InputFieldControlMetadata& first = fields->front();
    if (first.fieldTypeId != 6) return 1;
    int32_t length = first.literalLength;
    if (length < 1) return 0;
    // The length is cut before the duplicate check, so the comparison uses the same bytes that
    // would be stored.
    if (length > InputFieldControl::SLOT_CAPACITY) length = InputFieldControl::SLOT_CAPACITY;
    if (tags.Contains(first.literal, length)) return 1;
    auto* tag = new TagLiteral(first.literal, length);
    if (!tags.Append(tag)) delete tag;
    return 1;
}

int InputFormatSubKind(NFormat* format) {
    if (format == nullptr) return 0;
    // The result of IsCompound decides which static cast is valid; there is no runtime check
    // behind it.
    if (format->IsCompound()) return static_cast<CompoundInputFormat*>(format)->GetKind();
    FlatInputControl* flat = static_cast<FlatInputFormat*>(format)->GetFlatInputControl();
    return flat != nullptr ? flat->GetDecomposition() : 0;
}
