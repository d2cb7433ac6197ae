#pragma once
// A QORV_ROOT for process tests that read a tool's messages in the fallback form.
#include <string>
#include <vector>

#include "testing/testenv.h"

namespace qorv::testing {

// A folder holding QORVCatalogues/en_US with every shipped catalogue of $QORV_ROOT, and those named
// in `without` as files without texts.
// A program started with it as QORV_ROOT (and in a folder without catalogues) prints the messages of
// those catalogues as "<set> #<index>: <parameters>", and every library still finds its own.
class CatalogueRoot {
  public:
    explicit CatalogueRoot(const std::vector<std::string>& without);
    std::string path() const { return m_dir.path().string(); }

  private:
    TempDir m_dir;
};

}  // namespace qorv::testing
