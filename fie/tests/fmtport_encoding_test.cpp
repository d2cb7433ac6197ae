// A file written in another encoding than the database's: its texts are converted where they meet the
// database, so the same file gives the same stored names on every back end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <utik21/i18n.h>

#include "fiekit.h"
#include "testing/dbfixture.h"
#include "testing/exportrecords.h"
#include "testing/fmtportworkspace.h"

namespace {

using qorv::testing::exportRecords;
using qorv::testing::FmtportRun;

class FmtportEncodingTest : public fiekit::RunTest {
  protected:
    FmtportRun importB(const std::string& text) {
        clean();
        ws().write("in.exp", text);
        return ws().run({"-i", "in.exp", "-s", "target", "-4"});
    }
    // The names and comments of B's fields as this process (ISO-8859-1) reads them.
    std::vector<std::string> fieldsB() {
        auto session = ws().databaseB().openSession();
        ZRSqlObj st(session.get());
        std::vector<std::string> rows;
        const int n = st.execute("SELECT FLD_NAME, FLD_COMMENT FROM ZRF_FLD WHERE FLD_NAME <> 'NONE' ORDER BY FLD_NAME");
        for (int i = 0; i < n; ++i) rows.push_back(std::string(st.column(i, 0).data()) + "|" + st.column(i, 1).data());
        return rows;
    }
};
INSTANTIATE_TEST_SUITE_P(Backends, FmtportEncodingTest,
                         ::testing::Values(qorv::testing::Backend::SQLite, qorv::testing::Backend::PostgreSQL),
                         qorv::testing::backendParamName);

TEST_P(FmtportEncodingTest, AUtf8FileIsStoredInTheDatabasesEncoding) {
    ASSERT_STREQ("ISO-8859-1", QORV::UTIK::I18NEncoding::GetDefaultContext()->GetName());
    const FmtportRun run = importB("F!5.2!23!encode_type,UTF-8!\nF!4.0!5!CAF\xC3\x89,caf\xC3\xA9 cr\xC3\xA8me!\n");
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ(std::vector<std::string>{"CAF\xC9|caf\xE9 cr\xE8me"}, fieldsB());

    // Found by its name in the process encoding, and written in it under its own label.
    clean();
    const FmtportRun out = ws().run({"-e", "k.exp", "-s", "target", "-k", "5", "CAF\xC9", "0"});
    ASSERT_EQ(0, out.exitStatus) << out.out << out.err << log();
    const std::vector<std::string> records = exportRecords(ws().read("k.exp"));
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ("F!5.2!23!encode_type,ISO-8859-1!", records[0]);
    EXPECT_EQ("F!4.0!5!CAF\xC9,caf\xE9 cr\xE8me!", records[1]);

    // The same file again: identical, nothing created twice.
    const FmtportRun again = importB("F!5.2!23!encode_type,UTF-8!\nF!4.0!5!CAF\xC3\x89,caf\xC3\xA9 cr\xC3\xA8me!\n");
    EXPECT_EQ(0, again.exitStatus) << again.out << log();
    EXPECT_EQ(1u, fieldsB().size());
}

// A character the database's encoding cannot hold fails its record, named in the log, and stores
// nothing of it; the records around it are imported. SQLite stores in the process encoding; the
// PostgreSQL test databases hold UTF-8, which takes every character.
TEST_P(FmtportEncodingTest, ATextTheDatabaseCannotHoldFailsItsRecord) {
    if (!sqlite()) GTEST_SKIP() << "a UTF-8 server holds every character of the file";
    const struct {
        std::string record;
        int32_t status;
    } rows[] = {
        {"F!4.0!5!EURO\xE2\x82\xAC,price!", -4230},
        {"F!4.0!5!PRICE,in \xE2\x82\xAC!", -4230},
        {"F!4.0!1!EURO\xE2\x82\xAC,1,0!1,10,2,NONE!0!", -4228},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.record);
        const FmtportRun run =
            importB("F!5.2!23!encode_type,UTF-8!\nF!4.0!5!A,a!\n" + row.record + "\nF!4.0!5!B,b!\n");
        EXPECT_EQ(1, run.exitStatus) << run.out << log();
        EXPECT_EQ((std::vector<std::string>{"A|a", "B|b"}), fieldsB());
        EXPECT_EQ(row.record + "\n", ws().read("Fmtport.err"));
        const std::string text = log();
        EXPECT_NE(std::string::npos, text.find(row.status == -4228 ? "EURO" : row.record.substr(8, 4))) << text;
        EXPECT_NE(std::string::npos,
                  text.find(fiekit::StatusLine(row.status, " (-2604) (a text cannot be converted from UTF-8 to "
                                                           "ISO-8859-1")))
            << text;
        auto session = ws().databaseB().openSession();
        EXPECT_EQ(0, qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM ZRF_FMT WHERE FMT_NAME LIKE 'EURO%'"));
        std::remove(ws().file("Fmtport.err").c_str());
    }
}

}  // namespace
