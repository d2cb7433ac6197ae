#pragma once
#include <cstddef>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

// A map from keys to pointers, guarded by a reader/writer lock. The process-wide definition caches
// are built from two levels of these: repository key -> (definition key -> definition).
// Values are never replaced or removed once inserted, so a pointer returned by Find stays valid
// for the cache's lifetime and may be read without holding the lock.
template <class K, class V>
class PointerCache {
  public:
    explicit PointerCache(bool ownsValues = false) {
        std::unique_lock lock(m_lock);
        m_ownsValues = ownsValues;
    }

    virtual ~PointerCache() {
        std::unique_lock lock(m_lock);
        if (m_ownsValues) {
            for (auto& entry : m_entries) delete entry.second;
        }
        m_entries.clear();
    }

    PointerCache(const PointerCache&) = delete;
    PointerCache& operator=(const PointerCache&) = delete;

    void SetOwnsValues(bool ownsValues) {
        std::unique_lock lock(m_lock);
        m_ownsValues = ownsValues;
    }

    // Throws std::runtime_error("Key not in cache") on a miss.
    V* Find(const K& key) const {
        V* value = FindOrNull(key);
        if (value == nullptr) throw std::runtime_error("Key not in cache");
        return value;
    }

    // The miss is the common case on first use; callers that expect it use this form.
    V* FindOrNull(const K& key) const {
        std::shared_lock lock(m_lock);
        auto it = m_entries.find(key);
        return it == m_entries.end() ? nullptr : it->second;
    }

    // Inserts only when the key is absent; the caller keeps ownership of a value that was not inserted.
    // A null value is refused: Find could not tell it from a miss.
    bool Insert(const K& key, V* value) {
        if (value == nullptr) return false;
        std::unique_lock lock(m_lock);
        return m_entries.emplace(key, value).second;
    }

    bool IsEmpty() const {
        std::shared_lock lock(m_lock);
        return m_entries.empty();
    }

    std::size_t Size() const {
        std::shared_lock lock(m_lock);
        return m_entries.size();
    }

  private:
    std::map<K, V*> m_entries;
    bool m_ownsValues = false;
    mutable std::shared_mutex m_lock;
};
