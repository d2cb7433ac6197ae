#include "lunt16ctx/pluginparameter.h"

#include <cstring>

namespace QORV {
namespace COMMON {

PluginParameter::PluginParameter(const char* name) : m_name(name != nullptr ? name : "") {}

PluginParameter::~PluginParameter() = default;

int PluginParameter::setPointer(void* pointer, int kind, int flag) {
    m_bytes.clear();
    m_isPointer = true;
    m_pointer = pointer;
    m_kind = kind;
    m_flag = flag;
    return 1;
}

int PluginParameter::setBytes(const void* bytes, size_t length, int flag) {
    if (bytes == nullptr && length != 0) return 0;
    // Copy before touching the current value: bytes may point into it.
    std::vector<char> copy(length);
    if (length != 0) std::memcpy(copy.data(), bytes, length);
    m_bytes.swap(copy);
    m_isPointer = false;
    m_pointer = nullptr;
    m_kind = 0;
    m_flag = flag;
    return 1;
}

int PluginParameter::getBytes(const char** bytes, size_t* length) const {
    if (bytes == nullptr || length == nullptr || m_isPointer) return 0;
    *bytes = m_bytes.empty() ? nullptr : m_bytes.data();
    *length = m_bytes.size();
    return 1;
}

PluginParameterSet::PluginParameterSet() = default;

PluginParameterSet::~PluginParameterSet() = default;

PluginParameter* PluginParameterSet::create(const char* name) {
    if (name == nullptr) return nullptr;
    m_entries.push_back(Entry{std::make_unique<PluginParameter>(name), false});
    return m_entries.back().parameter.get();
}

int PluginParameterSet::add(PluginParameter* parameter) {
    if (parameter == nullptr) return 0;
    Entry* target = nullptr;
    for (Entry& e : m_entries) {
        if (e.parameter.get() == parameter) target = &e;
    }
    if (target == nullptr) return 0;
    // A parameter of the same name already in the set gives way to the new one; it stays alive
    // (owned by the set) so that pointers to it remain valid.
    for (Entry& e : m_entries) {
        if (e.added && &e != target && e.parameter->getName() == parameter->getName()) e.added = false;
    }
    target->added = true;
    return 1;
}

PluginParameter* PluginParameterSet::find(const char* name) const {
    if (name == nullptr) return nullptr;
    for (const Entry& e : m_entries) {
        if (e.added && e.parameter->getName() == name) return e.parameter.get();
    }
    return nullptr;
}

int PluginParameterSet::count() const {
    int n = 0;
    for (const Entry& e : m_entries) n += e.added ? 1 : 0;
    return n;
}

}  // namespace COMMON
}  // namespace QORV
