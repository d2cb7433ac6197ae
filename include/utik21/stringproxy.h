/*
 * Implicit constructors let one parameter type accept a C string, a std::string or a view, without
 * copying the characters.
 */
#pragma once
// Light const view of a text (locale names, code set names). It does not own the text.
#include <cstring>
#include <string>
#include <string_view>

namespace QORV {
namespace UTIK {

class StringProxy {
  public:
    StringProxy() = default;
    // A null pointer becomes the empty view, because std::string_view must not be built from null.
    StringProxy(const char* text) : m_view(text ? std::string_view(text) : std::string_view()) {}
    StringProxy(const char* text, size_t length)
        : m_view(text ? std::string_view(text, length) : std::string_view()) {}
    StringProxy(const std::string& text) : m_view(text) {}
    StringProxy(std::string_view text) : m_view(text) {}

    // Not necessarily zero-terminated: a proxy built from ("en_US", 2) points at "en_US" but has
    // size 2, so use size() or str().
    const char* data() const { return m_view.data(); }
    size_t size() const { return m_view.size(); }
    size_t length() const { return m_view.size(); }
    bool empty() const { return m_view.empty(); }
    std::string str() const { return std::string(m_view); }
    std::string_view view() const { return m_view; }
    operator std::string_view() const { return m_view; }

    friend bool operator==(const StringProxy& a, const StringProxy& b) { return a.m_view == b.m_view; }
    friend auto operator<=>(const StringProxy& a, const StringProxy& b) { return a.m_view <=> b.m_view; }

  private:
    std::string_view m_view;
};

}  // namespace UTIK
}  // namespace QORV
