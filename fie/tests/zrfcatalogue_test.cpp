// The tool's catalogue: every text the code uses is there, with the parameters the code passes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fiekit.h"
#include "testing/cataloguelint.h"

namespace {

const char* const kSet = "Fmtport Message Set";

// The catalogue is taken from the source tree, so the lint reads the file as it is checked in.
std::string CataloguePath() {
    return std::string(QORV_SOURCE_ROOT) + "/QORVCatalogues/en_US/" + ZRF_CATALOGUE;
}

// The indexes are listed by hand: an index the code starts to use has to be added here to be
// checked.
TEST(CatalogueTest, TheLintPassesWithEveryIndexTheCodeUses) {
    EXPECT_EQ("", qorv::testing::FormatIssues(qorv::testing::LintCatalogues({CataloguePath()})));
    QORV::UTIK::UserMessageCatalogue::AddCatalogue(ZRF_CATALOGUE);
    std::vector<uint32_t> used = {400, 401, 402, 403, 3032, 3058, 3059, 3062};
    // The ranges include both ends, so this one adds 137 indexes.
    for (uint32_t i = 0; i <= 136; ++i) used.push_back(i);
    for (uint32_t i = 3001; i <= 3030; ++i) used.push_back(i);
    for (uint32_t i = 3035; i <= 3037; ++i) used.push_back(i);
    for (uint32_t i = 3064; i <= 3068; ++i) used.push_back(i);
    for (uint32_t i = 3235; i <= 3237; ++i) used.push_back(i);
    for (uint32_t i = 3240; i <= 3245; ++i) used.push_back(i);
    // Each base stands for three indexes in a row: 701 adds 701, 702 and 703. Five of the eight
    // groups have a fourth, such as 704, which the next loop adds.
    for (uint32_t base : {701u, 901u, 1101u, 1601u, 1701u, 2401u, 2501u, 2601u})
        for (uint32_t i = base; i <= base + 2; ++i) used.push_back(i);
    for (uint32_t i : {704u, 1104u, 1604u, 2404u, 2504u}) used.push_back(i);
    for (uint32_t i : {2001u, 3050u, 3051u, 3052u, 3265u, 3270u, 3271u, 3274u, 3275u, 3276u, 3277u, 3278u})
        used.push_back(i);
    for (uint32_t i : {3266u, 3279u, 3308u, 3309u, 3310u, 3311u}) used.push_back(i);
    const auto& kinds = qorv::testing::KnownParameterKinds();
    for (uint32_t index : used) {
        // An index needs both an entry in the table of parameter kinds and a text in the
        // catalogue; either one alone fails.
        EXPECT_EQ(1u, kinds.count({kSet, index})) << index;
        std::string text;
        EXPECT_TRUE(QORV::UTIK::UserMessageCatalogue::GetText(kSet, index, text)) << index;
    }
}

// Walks -4001 to -4030, -4201 to -4307, -4500 and 0, which makes 139 codes.
TEST(CatalogueTest, EveryStatusCodeHasATextOfItsOwn) {
    std::vector<int32_t> codes;
    for (int32_t c = -4001; c >= -4030; --c) codes.push_back(c);
    for (int32_t c = -4201; c >= -4307; --c) codes.push_back(c);
    codes.push_back(-4500);
    codes.push_back(0);
    const std::string fallback = fiekit::Text(ZRF_MSG_NO_STATUS_TEXT);
    for (int32_t code : codes) {
        const uint32_t index = ZRFStatusIndex(code);
        // ZRFStatusIndex answers with the index of the fallback text for a code it has no text
        // for, so this index means a missing mapping.
        ASSERT_NE(static_cast<uint32_t>(ZRF_MSG_NO_STATUS_TEXT), index) << code;
        std::string text;
        EXPECT_TRUE(QORV::UTIK::UserMessageCatalogue::GetText(kSet, index, text)) << code;
        EXPECT_NE("", text) << code;
        // This also catches a code that has an index of its own but whose catalogue entry repeats
        // the fallback wording.
        EXPECT_NE(fallback, text) << code;
    }
}

TEST(CatalogueTest, TheUsageNamesEveryOptionWordAndMode) {
    const std::string usage = fiekit::Text(ZRF_MSG_USAGE, "Fmtport", "banner", "Fmtport");
    for (const char* word : {"-s", "-c", "-T", "-p", "-o", "-g", "-n", "-4", "-w", "-q", "-Q", "-m", "-k", "-e",
                             "-i", "-I", "-t", "-u", "-C", "-export", "-import", "-name", "-file", "-session"}) {
        // The blank after the word keeps a short option from being found inside a longer one: "-i
        // " does not match "-import ".
        EXPECT_NE(std::string::npos, usage.find(std::string(word) + " ")) << word;
    }
    EXPECT_NE(std::string::npos, usage.find("banner"));
}

}  // namespace
