/*
 * Holds the process-wide definition caches, except the operator one, and the component lookup that
 * fills its cache on a miss.
 */
#include "metadatacache.h"

#include "utik21/utik21.h"
#include "zrengineframe.h"

// Built at library load, destroyed at unload; each outer cache owns its inner caches and each inner
// cache owns its definitions.
MetadataCache<int32_t, std::vector<ComponentMetadata>> g_componentCache(true);
MetadataCache<int32_t, FlatInputControlMetadata> g_flatInputControlCache(true);
MetadataCache<int32_t, std::vector<InputFieldControlMetadata>> g_inputFieldControlCache(true);
MetadataCache<int32_t, UserTypeNameValuePairMetadataArray> g_userTypeCache(true);
// Output field controls are held by value in three caches, as lists here and in the third and
// singly in the second, so an entry in one is a separate object from those in the others.
MetadataCache<int32_t, std::vector<OutputFieldControlMetadata>> g_outputFieldControlArrayCache(true);
MetadataCache<std::string, OutputFieldControlMetadata> g_outputFieldControlCache(true);
MetadataCache<std::string, std::vector<OutputFieldControlMetadata>> g_fieldMapperCache(true);
MetadataCache<int32_t, Control_t> g_controlTypeCache(true);

void ReportCacheEntryLost(const char* cacheName, const char* source, int line) {
    // The site passed in is the lookup's, so the log points there; the caller then rethrows.
    ReportEngineMessage(1089, EngineCatalogueIndex(1089), {cacheName}, &g_engineLog, ZR_ENGINE_CACHE_LOG_FLAG,
                        source, line);
}

const std::vector<ComponentMetadata>* LookupComponentMetadata(Repository& repository, int32_t formatId,
                                                              const MetadataCacheSite& site) {
    // The load runs only on a miss. Null means it failed, while a successful load of no components
    // gives a cached empty list.
    return LookupMetadata(
        g_componentCache, repository, formatId,
        [formatId](Repository& r, std::vector<ComponentMetadata>& v) { return r.GetComponentMetadata(formatId, v); },
        site);
}
