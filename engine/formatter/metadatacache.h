#pragma once
// The process-wide definition caches. Each outer cache maps a repository key to an inner cache of
// definitions keyed by id or name, so formatters whose sessions reach the same database share one
// copy of every definition, and two databases in one process never share one.
//
// Entries are never refreshed or removed while the library is loaded: a definition changed in the
// database after it was loaded is seen only by a new process. A definition that failed to load
// leaves no entry and is tried again by the next lookup.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pointercache.h"
#include "repository.h"

class Operator;

template <class K, class V>
using MetadataCache = PointerCache<std::string, PointerCache<K, V>>;

// Where a lookup runs, for message 1089: the cache's outer and inner names and the reporting module.
struct MetadataCacheSite {
    const char* outerName;
    const char* innerName;
    const char* source;
    int line;
};

extern MetadataCache<int32_t, std::vector<ComponentMetadata>> g_componentCache;
extern MetadataCache<int32_t, FlatInputControlMetadata> g_flatInputControlCache;
extern MetadataCache<int32_t, std::vector<InputFieldControlMetadata>> g_inputFieldControlCache;
extern MetadataCache<int32_t, UserTypeNameValuePairMetadataArray> g_userTypeCache;
extern MetadataCache<int32_t, std::vector<OutputFieldControlMetadata>> g_outputFieldControlArrayCache;
extern MetadataCache<std::string, OutputFieldControlMetadata> g_outputFieldControlCache;
extern MetadataCache<std::string, std::vector<OutputFieldControlMetadata>> g_fieldMapperCache;
// Filled wholesale by Repository::GetControls when a repository's inner cache is empty.
extern MetadataCache<int32_t, Control_t> g_controlTypeCache;
// Holds built Operator objects; defined beside the operator factory, which owns the Operator type.
extern MetadataCache<int32_t, Operator> g_operatorCache;

// Logs message 1089 (an entry vanished between an insert race and the re-read) under flag 256.
void ReportCacheEntryLost(const char* cacheName, const char* source, int line);

// Re-reads an entry after a lost insert race. It cannot normally miss; if it does, message 1089
// names the cache and the "Key not in cache" exception goes on to the caller.
template <class K, class V>
V* FindAfterLostRace(const PointerCache<K, V>& cache, const K& key, const char* cacheName, const char* source,
                     int line) {
    try {
        return cache.Find(key);
    } catch (...) {
        ReportCacheEntryLost(cacheName, source, line);
        throw;
    }
}

// The inner cache of the repository's key, created on first use.
template <class K, class V>
PointerCache<K, V>* FindInnerCache(MetadataCache<K, V>& outer, Repository& repository,
                                   const MetadataCacheSite& site) {
    std::string repositoryKey = repository.GetRepositoryKey();
    if (PointerCache<K, V>* inner = outer.FindOrNull(repositoryKey)) return inner;
    auto created = std::make_unique<PointerCache<K, V>>(true);
    if (outer.Insert(repositoryKey, created.get())) return created.release();
    return FindAfterLostRace(outer, repositoryKey, site.outerName, site.source, site.line);
}

// Two-level lookup with fill. `load(repository, value)` fills a new, value-initialised V and answers
// whether it succeeded; a failed load answers null and caches nothing. No lock is held while it
// loads, so several threads may load one definition at once: the first insert wins and every thread
// gets the kept pointer, which stays valid while the library is loaded.
template <class K, class V, class Load>
V* LookupMetadata(MetadataCache<K, V>& outer, Repository& repository, const K& key, Load&& load,
                  const MetadataCacheSite& site) {
    PointerCache<K, V>* inner = FindInnerCache(outer, repository, site);
    if (V* cached = inner->FindOrNull(key)) return cached;
    auto loaded = std::make_unique<V>();
    if (!load(repository, *loaded)) return nullptr;
    if (inner->Insert(key, loaded.get())) return loaded.release();
    return FindAfterLostRace(*inner, key, site.innerName, site.source, site.line);
}

// The components of a compound format (input or output), through the component cache.
const std::vector<ComponentMetadata>* LookupComponentMetadata(Repository& repository, int32_t formatId,
                                                              const MetadataCacheSite& site);
