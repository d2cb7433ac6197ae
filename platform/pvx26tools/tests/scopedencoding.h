#pragma once
#include <gtest/gtest.h>
#include <utik21/i18n.h>

// Makes an encoding the process default for the scope; the old default comes back.
class ScopedDefaultEncoding {
  public:
    explicit ScopedDefaultEncoding(const char* name) : m_old(QORV::UTIK::I18NEncoding::GetDefaultContext()) {
        const auto* context = QORV::UTIK::I18NEncoding::GetContext(name);
        EXPECT_NE(context, nullptr) << name;
        QORV::UTIK::I18NEncoding::SetDefaultContext(context);
    }
    ~ScopedDefaultEncoding() { QORV::UTIK::I18NEncoding::SetDefaultContext(m_old); }
    ScopedDefaultEncoding(const ScopedDefaultEncoding&) = delete;
    ScopedDefaultEncoding& operator=(const ScopedDefaultEncoding&) = delete;

  private:
    const QORV::UTIK::I18NEncodingContext* m_old;
};
