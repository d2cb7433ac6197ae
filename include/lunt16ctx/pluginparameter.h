#pragma once
#include <lunt16ctx/lunt16ctxapi.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace QORV {
namespace COMMON {

// One named value handed between the engine and a plug-in: a pointer with a kind code, or bytes.
class LUNT16CTX_API PluginParameter {
  public:
    // Kind codes of pointer values.
    static constexpr int KIND_POINTER = 4;
    static constexpr int KIND_SESSION = 0x40;

    explicit PluginParameter(const char* name);
    PluginParameter(const PluginParameter&) = delete;
    PluginParameter& operator=(const PluginParameter&) = delete;
    ~PluginParameter();

    const std::string& getName() const { return m_name; }

    // Makes the value a pointer (not owned); any bytes held are dropped. Returns 1.
    int setPointer(void* pointer, int kind, int flag);
    // Makes the value a copy of length bytes; any pointer held is dropped. Returns 1, or 0
    // (value unchanged) when bytes is null and length is not 0.
    int setBytes(const void* bytes, size_t length, int flag);
    // The byte value: 1 with *bytes (owned by the parameter, valid until it changes; null for an
    // empty value) and *length, 0 when the value is a pointer or an argument is null.
    int getBytes(const char** bytes, size_t* length) const;

    void* getPointer() const { return m_pointer; }
    int getKind() const { return m_kind; }
    int getFlag() const { return m_flag; }
    bool isPointer() const { return m_isPointer; }

  private:
    std::string m_name;
    bool m_isPointer = false;
    void* m_pointer = nullptr;
    int m_kind = 0;
    int m_flag = 0;
    std::vector<char> m_bytes;
};

// A set of parameters found by name. The set owns every parameter it created.
class LUNT16CTX_API PluginParameterSet {
  public:
    PluginParameterSet();
    PluginParameterSet(const PluginParameterSet&) = delete;
    PluginParameterSet& operator=(const PluginParameterSet&) = delete;
    ~PluginParameterSet();

    // A new parameter, not yet in the set (add puts it there); null for a null name.
    PluginParameter* create(const char* name);
    // Puts a parameter made by this set's create into the set; one already there under the same
    // name leaves the set (it stays alive until the set is destroyed). Returns 1, or 0 for a null or foreign
    // parameter.
    int add(PluginParameter* parameter);
    // The parameter added under name, null when none.
    PluginParameter* find(const char* name) const;
    // Number of parameters added.
    int count() const;

  private:
    struct Entry {
        std::unique_ptr<PluginParameter> parameter;
        bool added;
    };
    std::vector<Entry> m_entries;
};

}  // namespace COMMON
}  // namespace QORV
