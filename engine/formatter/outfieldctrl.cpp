/*
 * Binds an output field to its metadata record and its chain of controls, then runs that chain on
 * the value being built. Init or LoadByName comes first: it takes a record, makes sure its date
 * pattern is registered and adds the record's control to the collection. Apply runs the whole
 * chain, while ApplyPlanned skips the head when that would leave the bytes alone. Records start
 * out shared, and the first setter call swaps in a private copy, so edits stay with one object.
 */
#include "outfieldctrl.h"

#include <cstring>
#include <new>
#include <string>

#include "infield.h"
#include "metadatacache.h"
#include "pvx26base/zrreadsnapshot.h"
#include "zrengineframe.h"
#include "zrfcustomdatetimedecorator.h"
#include "zrfdatatypes.h"

namespace {
const char* const kSource = "fmtctrl";
}  // namespace

// A shared record is pointed to by both objects, while a private one is cloned, because each
// destructor deletes its own.
OutputFieldControl::OutputFieldControl(const OutputFieldControl& other)
    : IFmtCtrlObject(),
      metadata(other.metadata),
      shared(other.shared),
      dateTimeScope(other.dateTimeScope),
      plannedChain(other.plannedChain) {
    collection = other.collection;
    if (!shared && other.metadata != nullptr) {
        auto* copy = new (std::nothrow) OutputFieldControlMetadata(*other.metadata);
        metadata = copy;
        if (copy == nullptr) shared = 1;  // no record rather than a record owned twice
    }
}

OutputFieldControl::~OutputFieldControl() {
    if (!shared) delete metadata;
}

bool OutputFieldControl::Init(const OutputFieldControlMetadata* record, Repository* repository) {
    if (record == nullptr || repository == nullptr) return false;
    // A private copy left by an earlier setter is freed here, before the pointer to it is
    // overwritten.
    if (!shared) delete metadata;
    metadata = record;
    shared = 1;

    dateTimeScope = DateTimeScope(repository->GetRepositoryKey());
    if (record->dataAttrId != 0) {
        const int scope = dateTimeScope;
        // The repository is asked for the pattern only when none is registered for this type,
        // attribute and scope.
        if (!GetDateTimePattern(record->dataTypeId, record->dataAttrId, nullptr, scope)) {
            char text[ZR_NAME_SIZE] = {};
            if (!repository->GetDateTimeCode(record->dataAttrId, record->dataTypeId, text)) return false;
            text[ZR_NAME_SIZE - 1] = '\0';
            SetDateTimePattern(record->dataTypeId, record->dataAttrId, text, scope);
        }
    }

    if (collection.AddControl(record->controlId, repository) != 0) {
        ZR_ENGINE_REPORT(1077, kSource, record->fieldName);
        return false;
    }
    plannedChain = collection.HeadedByCodeSetConvert();
    return true;
}

bool OutputFieldControl::LoadByName(const char* controlName, Repository* repository) {
    if (controlName == nullptr || repository == nullptr) return false;
    static const MetadataCacheSite site{"OutputFieldControl Cache", "OutputFieldControl Metadata", kSource,
                                        __LINE__};
    const std::string name(controlName);
    // A cached record was read, and its chain built into the operator cache, by an earlier load in a
    // snapshot of its own: a hit reads nothing and opens nothing.
    if (const OutputFieldControlMetadata* cached =
            FindInnerCache(g_outputFieldControlCache, *repository, site)->FindOrNull(name))
        return Init(cached, repository);
    // Loaded when a message first asks for it, after its format: the record and the controls it names
    // from one commit.
    zr::db::ReadSnapshot snapshot(repository->GetSession());
    const OutputFieldControlMetadata* record = LookupMetadata(
        g_outputFieldControlCache, *repository, name,
        [&name](Repository& r, OutputFieldControlMetadata& m) { return r.GetOutputControlByName(name.c_str(), m); },
        site);
    return Init(record, repository);
}

int OutputFieldControl::Apply(ZRFControlData* controlData) {
    if (ZRFOutputControlDataOutArg* out = OutArgOf(controlData)) out->nestingDepth = 0;
    if (collection.Apply(controlData) == 0) return 0;
    if (controlData != nullptr) {
        // The listing is copied out before the stream is emptied. str() drops the text and clear()
        // resets the error flags, so a later run starts with a usable stream.
        const std::string listing = controlData->Stream().str();
        ZR_ENGINE_REPORT(1088, kSource, metadata ? metadata->fieldName : "", listing);
        controlData->Stream().str(std::string());
        controlData->Stream().clear();
    } else {
        ZR_ENGINE_REPORT(1088, kSource, metadata ? metadata->fieldName : "", "");
    }
    return 1;
}

int OutputFieldControl::ApplyPlanned(ZRFOutputControlDataOutArg& out) {
    return ApplyPlanned(out, plannedChain && CodeSetConvert::LeavesAsIs(out));
}

// Returns -1 when the shortcut does not apply, with out untouched so the caller can still run
// Apply; otherwise 0 for success and 1 for a failed chain. Unlike Apply, it reports nothing
// itself.
int OutputFieldControl::ApplyPlanned(ZRFOutputControlDataOutArg& out, bool headLeavesAsIs) {
    if (!plannedChain || !headLeavesAsIs) return -1;
    out.nestingDepth = 0;
    return collection.ApplyAfterHead(&out) == 0 ? 0 : 1;
}

// Copy on write: a shared record is cloned once and later calls return that clone. Null means no
// record or no memory, and the setters then change nothing.
OutputFieldControlMetadata* OutputFieldControl::Writable() {
    if (metadata == nullptr) return nullptr;
    if (!shared) return const_cast<OutputFieldControlMetadata*>(metadata);
    auto* copy = new (std::nothrow) OutputFieldControlMetadata(*metadata);
    if (copy == nullptr) return nullptr;
    metadata = copy;
    shared = 0;
    return copy;
}

void OutputFieldControl::SetFieldId(int32_t id) {
    if (OutputFieldControlMetadata* r = Writable()) r->fieldId = id;
}
void OutputFieldControl::SetFieldTypeId(int32_t id) {
    if (OutputFieldControlMetadata* r = Writable()) r->fieldTypeId = id;
}
void OutputFieldControl::SetFieldName(const char* name) {
    OutputFieldControlMetadata* r = Writable();
    if (r == nullptr) return;
    // Keeps at most ZR_NAME_SIZE - 1 bytes, leaving room for the terminator. A null name gives n =
    // 0 and so an empty field name.
    const size_t n = name ? strnlen(name, ZR_NAME_SIZE - 1) : 0;
    if (n != 0) std::memcpy(r->fieldName, name, n);
    r->fieldName[n] = '\0';
}
void OutputFieldControl::SetInFieldId(int32_t id) {
    if (OutputFieldControlMetadata* r = Writable()) r->inputFieldId = id;
}
void OutputFieldControl::SetAccessMode(int32_t mode) {
    if (OutputFieldControlMetadata* r = Writable()) r->accessMode = mode;
}
void OutputFieldControl::SetSubscript(int32_t subscript) {
    if (OutputFieldControlMetadata* r = Writable()) r->subscript = subscript;
}

// Type 13 matches any text whose first byte is not zero. Type 14 needs the same length and the
// same bytes: with a stored value ABC of length 3, an input ABCD fails on length and ABD on the
// compare. Other types never match.
bool OutputFieldControl::MatchesCondition(InField* inputField) const {
    if (metadata == nullptr || inputField == nullptr) return false;
    if (metadata->fieldTypeId == 13) {
        const char* text = inputField->GetAsciiData();
        return text != nullptr && text[0] != '\0';
    }
    if (metadata->fieldTypeId == 14) {
        const int32_t length = inputField->GetDataLength();
        if (length != metadata->valueLength) return false;
        // Two empty values are equal, so the text pointer is not looked at.
        if (length <= 0) return true;
        // Keeps memcmp from reading past the record's value array.
        if (static_cast<size_t>(length) > sizeof(metadata->value)) return false;
        const char* text = inputField->GetAsciiData();
        return text != nullptr && std::memcmp(text, metadata->value, length) == 0;
    }
    return false;
}

const char* OutputFieldControl::GetDataTypeName() const {
    if (metadata == nullptr) return nullptr;
    ZRFDataType* type = nullptr;
    // Uses the scope Init registered the date pattern under, so the lookup is made for the same
    // repository.
    if (!GetDataType(metadata->dataTypeId, &type, 0, metadata->baseDataId, metadata->dataAttrId, dateTimeScope) || type == nullptr)
        return nullptr;
    return type->GetName();
}
