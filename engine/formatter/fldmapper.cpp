/*
 * Loads named, versioned maps of output fields and uses them to swap a caller's output control for
 * a mapped one. FieldMapperContainer::Get looks for a mapper already loaded and otherwise builds
 * one, which joins the container only if its Load succeeds. Load fixes the version, fetches the
 * entries through the metadata cache and builds one control and one operator collection for each.
 * Entries, controls and collections therefore run in parallel, and one index serves all three.
 * MapField relies on that after finding an entry by field name, so it has nothing to work with
 * until Load has run.
 */
#include "fldmapper.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "metadatacache.h"
#include "msginterface.h"
#include "pvx26base/zrreadsnapshot.h"
#include "zrengineframe.h"

namespace {

const char* const kSource = "fldmapper";

// Names are cut at kMaxNameLength both when stored and when looked up, so two names that differ
// only beyond that length mean the same map.
size_t CutLength(const char* name) {
    return strnlen(name, FieldMapper::kMaxNameLength);
}

}  // namespace

// A null name becomes an empty one, which FetchMetadata refuses. Any version below 1 is stored as
// 0 and marks the mapper as the latest. mapName needs room for kMaxNameLength characters and the
// terminator.
FieldMapper::FieldMapper(const char* name, long version) {
    const size_t n = name != nullptr ? CutLength(name) : 0;
    if (n != 0) std::memcpy(mapName, name, n);
    mapName[n] = '\0';
    if (version < 1) {
        mapVersion = 0;
        latest = 1;
    } else {
        mapVersion = version;
        latest = 0;
    }
}

FieldMapper::~FieldMapper() = default;

void FieldMapper::FetchMetadata(Repository* repository) {
    entries = nullptr;
    if (repository == nullptr || mapName[0] == '\0') return;
    static const MetadataCacheSite site{"FieldMapper Cache", "FieldMapper Metadata", kSource, __LINE__};
    // The version is part of the key, so version 3 of a map named A is cached as "A:3", apart from
    // its other versions.
    const std::string key = std::string(mapName) + ":" + std::to_string(mapVersion);
    const long version = mapVersion;
    entries = LookupMetadata(
        g_fieldMapperCache, *repository, key,
        [this, version](Repository& r, std::vector<OutputFieldControlMetadata>& v) {
            return r.GetMapEntryMetadata(mapName, version, v) == 1;
        },
        site);
}

bool FieldMapper::Load(MessageInterface* messageInterface, Repository* repository) {
    if (messageInterface == nullptr || repository == nullptr) return false;
    // The version, the entries and their controls from one commit: read statement by statement, a map
    // another process replaces meanwhile would mix its old and new entries, and the mix stays cached.
    zr::db::ReadSnapshot snapshot(repository->GetSession());
    repository->GetComponentId(mapName, mapVersion);
    // A mapper asked for by number may still be the newest. Marking it lets a later request for
    // version 0 share it in FieldMapperContainer::Get.
    if (latest == 0) {
        long highest = 0;
        repository->GetComponentId(mapName, highest);
        if (highest == mapVersion) latest = 1;
    }
    FetchMetadata(repository);
    if (entries == nullptr) return false;

    controls.RemoveAll();
    collections.RemoveAll();
    for (const OutputFieldControlMetadata& record : *entries) {
        auto control = std::make_unique<OutputFieldControl>();
        // Made even when the entry has no operation, so that collections keeps the same indexes as
        // controls.
        auto collection = std::make_unique<OperatorCollection>();
        if (!control->Init(&record, repository)) return false;
        if (record.operationControlId > 0 && collection->AddControl(record.operationControlId, repository) != 0) {
            ZR_ENGINE_REPORT(1077, kSource, record.fieldName);
            return false;
        }
        if (!controls.Append(control.get()) || !collections.Append(collection.get())) {
            std::fprintf(stderr, "Add failed %s %d\n", kSource, __LINE__);
            return false;
        }
        control.release();
        collection.release();
    }
    // Registered only now: a mapper whose load fails is destroyed, and the index must not keep
    // pointers into it.
    for (int i = 0; i < controls.Count(); ++i) {
        const char* name = (*entries)[static_cast<size_t>(i)].controlName;
        // The first control registered under a name stays; a later one with the same name is not
        // added to the index.
        if (messageInterface->FindFormatControl(name) == -1) {
            messageInterface->AddFormatControl(name, controls.At(i));
            messageInterface->SortFormatControls();
        }
    }
    return true;
}

// On entry *control is the caller's control; on success it becomes a newly allocated copy that
// this mapper does not keep, and the one passed in is not deleted. Each failure returns before
// either output is written, so the caller's pointers are unchanged after false.
bool FieldMapper::MapField(OutputFieldControl** control, OperatorCollection** collection) {
    if (controls.Count() == 0 || control == nullptr || *control == nullptr || collection == nullptr) return false;
    OutputFieldControl* given = *control;
    const OutputFieldControlMetadata* own = given->GetMetadata();
    if (own == nullptr) return false;
    int found = -1;
    for (int i = 0; i < controls.Count() && found < 0; ++i) {
        const OutputFieldControlMetadata* record = controls.At(i)->GetMetadata();
        if (record != nullptr && std::strcmp(record->fieldName, own->fieldName) == 0) found = i;
    }
    if (found < 0) return false;
    OutputFieldControl* mapperControl = controls.At(found);
    const OutputFieldControlMetadata& entry = *mapperControl->GetMetadata();

    // An outputControlId other than -1 means the entry brings its own control, which is copied.
    // With -1 the caller's control is copied instead and only takes over the entry's input field.
    const bool replaced = entry.outputControlId != -1;
    auto mapped = std::make_unique<OutputFieldControl>(replaced ? *mapperControl : *given);
    // Each setter copies the shared record, so only a value that changes is written.
    const OutputFieldControlMetadata* now = mapped->GetMetadata();
    if (now == nullptr) return false;
    if (!replaced && now->inputFieldId != entry.inputFieldId) mapped->SetInFieldId(entry.inputFieldId);
    // In the entry -1 means "not set", and the caller's value is kept. With a caller's subscript
    // of 4, an entry of -1 gives 4 but an entry of 0 gives 0.
    const int32_t accessMode = entry.accessMode != -1 ? entry.accessMode : own->accessMode;
    if (mapped->GetMetadata()->accessMode != accessMode) mapped->SetAccessMode(accessMode);
    const int32_t subscript = entry.subscript != -1 ? entry.subscript : own->subscript;
    if (mapped->GetMetadata()->subscript != subscript) mapped->SetSubscript(subscript);

    // The entry's operation wins. Without one, a replaced control still gets the operators of the
    // caller's control, since the copy came from the mapper. If neither holds, *collection stays
    // as the caller passed it.
    if (entry.operationId != -1)
        *collection = collections.At(found);
    else if (replaced)
        *collection = given->GetOperatorCollection();
    *control = mapped.release();
    return true;
}

FieldMapperContainer::~FieldMapperContainer() = default;

// A null, empty or "NONE" name means no mapping and gives null without a load. A failed load gives
// null too and leaves nothing in mappers, so the next request tries again.
FieldMapper* FieldMapperContainer::Get(MessageInterface* messageInterface, const char* mapName, long mapVersion) {
    if (mapName == nullptr || mapName[0] == '\0' || std::strcmp(mapName, "NONE") == 0) return nullptr;
    // A negative version is the latest, so repeated requests share one mapper.
    if (mapVersion < 0) mapVersion = 0;
    const size_t length = CutLength(mapName);
    for (int i = 0; i < mappers.Count(); ++i) {
        FieldMapper* mapper = mappers.At(i);
        const char* name = mapper->GetMapName();
        if (std::strlen(name) != length || std::memcmp(name, mapName, length) != 0) continue;
        // Version 0 accepts the mapper marked latest: one loaded as version 7 and found to be the
        // highest answers requests for both 7 and 0.
        if (mapper->GetMapVersion() == mapVersion || (mapVersion == 0 && mapper->IsLatest() == 1)) return mapper;
    }
    // A literal refused from here on is this load's.
    ForgetRefusedLiteral();
    auto mapper = std::make_unique<FieldMapper>(mapName, mapVersion);
    // Without a message interface the repository is null as well and Load refuses, though a mapper
    // already loaded is still returned above.
    if (!mapper->Load(messageInterface, messageInterface ? messageInterface->GetRepository() : nullptr))
        return nullptr;
    if (!mappers.Append(mapper.get())) {
        std::fprintf(stderr, "Add failed %s %d\n", kSource, 389);
        return nullptr;
    }
    return mapper.release();
}
