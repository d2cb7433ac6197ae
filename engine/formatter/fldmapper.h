#pragma once
// Field maps: one version of a stored map, with a prepared output control and an additional chain
// per entry, and the per-interface container that makes each (map name, version) once.
#include <cstdint>
#include <vector>

#include "outformat.h"
#include "outfieldctrl.h"
#include "repository.h"
#include "zrcommon/narray.h"

class MessageInterface;

class FieldMapper final : public OutputFieldMapping {
  public:
    static constexpr int kMaxNameLength = 120;

    // A version below 1 asks for the latest version, found while loading.
    FieldMapper(const char* mapName, long mapVersion);
    FieldMapper(const FieldMapper&) = delete;
    FieldMapper& operator=(const FieldMapper&) = delete;
    ~FieldMapper();

    // Reads the entries and prepares one control and one chain per entry; false without interface or
    // repository, for a map or version the database does not hold, or when an entry does not build.
    // The entries' controls join the interface's control index only once every entry has built.
    bool Load(MessageInterface* messageInterface, Repository* repository);
    // The entries through the field mapper cache; null when the map cannot be read.
    void FetchMetadata(Repository* repository);

    // The entry of the field of *control: true with a new control the caller owns and the chain to
    // run before it (borrowed, or null); false, with nothing changed, when the map has no entry.
    bool MapField(OutputFieldControl** control, OperatorCollection** collection) override;

    const char* GetMapName() const { return mapName; }
    long GetMapVersion() const { return mapVersion; }
    int IsLatest() const { return latest; }
    int GetEntryCount() const { return controls.Count(); }

  private:
    const std::vector<OutputFieldControlMetadata>* entries = nullptr;  // cached, not owned
    char mapName[kMaxNameLength + 1] = {};
    long mapVersion = 0;
    int latest = 0;
    NArray<OutputFieldControl> controls{20, true};
    NArray<OperatorCollection> collections{20, true};
};

// The mappers of one message interface, kept until the interface goes.
class FieldMapperContainer {
  public:
    FieldMapperContainer() = default;
    FieldMapperContainer(const FieldMapperContainer&) = delete;
    FieldMapperContainer& operator=(const FieldMapperContainer&) = delete;
    virtual ~FieldMapperContainer();

    // The mapper of that map and version, made and loaded on first request; null for the names
    // "NONE", "" and null (without database access) and when the map does not load. Version 0 is
    // served by a mapper that was the latest when loaded; a negative version is served as 0.
    FieldMapper* Get(MessageInterface* messageInterface, const char* mapName, long mapVersion);
    int Count() const { return mappers.Count(); }

  private:
    NArray<FieldMapper> mappers{20, true};
};
