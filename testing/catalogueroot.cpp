/*
 * The constructor does all the work: it fills the folder inside m_dir with copies of the shipped
 * .ctg files and writes a stub for each one held back. Trouble with reading or copying is recorded
 * as a test failure here, so it does not pass for the fallback form a test expects.
 */
#include "testing/catalogueroot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qorv::testing {

CatalogueRoot::CatalogueRoot(const std::vector<std::string>& without) {
    namespace fs = std::filesystem;
    const char* root = std::getenv("QORV_ROOT");
    const fs::path shipped = fs::path(root != nullptr ? root : ".") / "QORVCatalogues" / "en_US";
    const fs::path target = m_dir.path() / "QORVCatalogues" / "en_US";
    fs::create_directories(target);
    std::error_code ec;
    // If the folder cannot be opened, ec is set and the loop runs zero times; the check after the
    // loop reports it.
    for (const auto& entry : fs::directory_iterator(shipped, ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".ctg") continue;
        if (std::find(without.begin(), without.end(), name) != without.end()) {
            // A catalogue without texts: found here first, so the program does not fall back on the
            // copy beside it.
            std::ofstream(target / name) << "# no texts\n";
            continue;
        }
        std::error_code copied;
        fs::copy_file(entry.path(), target / name, copied);
        if (copied) ADD_FAILURE() << "cannot copy " << entry.path() << ": " << copied.message();
    }
    if (ec) ADD_FAILURE() << "cannot read " << shipped << ": " << ec.message();
}

}  // namespace qorv::testing
