#pragma once
// A stream buffer that takes `limit` bytes and then refuses every further byte: a file that fills up.
#include <algorithm>
#include <cstddef>
#include <sstream>

namespace qorv::testing {

class LimitedBuffer : public std::stringbuf {
  public:
    explicit LimitedBuffer(size_t limit) : m_limit(limit) {}

  protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const size_t room = m_limit > str().size() ? m_limit - str().size() : 0;
        const std::streamsize taken = std::min<std::streamsize>(n, static_cast<std::streamsize>(room));
        if (taken > 0) std::stringbuf::xsputn(s, taken);
        return taken;
    }
    int_type overflow(int_type c) override {
        if (str().size() >= m_limit) return traits_type::eof();
        return std::stringbuf::overflow(c);
    }

  private:
    size_t m_limit;
};

}  // namespace qorv::testing
