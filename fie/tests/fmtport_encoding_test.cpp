// A file written in another encoding than the database's: its texts are converted where they meet the
// database, so the same file gives the same stored names on every back end.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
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
                  text.find(fiekit::StatusLine(row.status, " (-2604) (the character 0xE2 0x82 0xAC of UTF-8 has no "
                                                           "counterpart in ISO-8859-1")))
            << text;
        auto session = ws().databaseB().openSession();
        EXPECT_EQ(0, qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM ZRF_FMT WHERE FMT_NAME LIKE 'EURO%'"));
        std::remove(ws().file("Fmtport.err").c_str());
    }
}

// Programs of two encodings on one database: each stores and reads the same characters, and each
// export is in its own encoding and says so, the same on both back ends. On a database holding UTF-8
// (a SQLite file recorded so, the server's own on PostgreSQL), a character the export's encoding lacks
// fails the export.
TEST_P(FmtportEncodingTest, ProgramsOfTwoEncodingsShareOneDatabase) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> utf8{{"SYSTEM_ENCODING_OVERRIDE", "UTF-8"}};
    const std::string file = "F!5.2!23!encode_type,UTF-8!\nF!4.0!5!CAF\xC3\x89,caf\xC3\xA9!\n";
    ws().write("in.exp", file);
    for (const auto& env : {utf8, decltype(utf8){}}) {
        SCOPED_TRACE(env.empty() ? "ISO-8859-1" : "UTF-8");
        clean();
        const FmtportRun run = ws().run({"-i", "in.exp", "-s", "target", "-4"}, "", env);
        ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
        // The second run finds the field identical: one field, whatever the program's encoding.
        EXPECT_EQ(std::vector<std::string>{"CAF\xC9|caf\xE9"}, fieldsB());
    }

    const struct {
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
        std::string name, label, record;
    } exports[] = {
        {{}, "CAF\xC9", "ISO-8859-1", "F!4.0!5!CAF\xC9,caf\xE9!"},
        {utf8, "CAF\xC3\x89", "UTF-8", "F!4.0!5!CAF\xC3\x89,caf\xC3\xA9!"},
    };
    for (const auto& e : exports) {
        SCOPED_TRACE(e.label);
        clean();
        std::remove(ws().file("k.exp").c_str());
        const FmtportRun out = ws().run({"-e", "k.exp", "-s", "target", "-k", "5", e.name, "0"}, "", e.env);
        ASSERT_EQ(0, out.exitStatus) << out.out << out.err << log();
        const std::vector<std::string> records = exportRecords(ws().read("k.exp"));
        ASSERT_EQ(3u, records.size());
        EXPECT_EQ("F!5.2!23!encode_type," + e.label + "!", records[0]);
        EXPECT_EQ(e.record, records[1]);
    }

    // A comment ISO-8859-1 cannot hold: stored from UTF-8, refused to an ISO-8859-1 export by its
    // character, and no export file is left.
    if (sqlite()) {
        auto session = ws().databaseA().openSession();
        ASSERT_EQ(1, qorv::testing::exec(*session, "UPDATE ZR_DB_ENCODING SET ENCODING_NAME = 'UTF-8'"));
    }
    clean();
    ws().write("euro.exp", "F!5.2!23!encode_type,UTF-8!\nF!4.0!5!PRICE,in \xE2\x82\xAC!\n");
    ASSERT_EQ(0, ws().run({"-i", "euro.exp", "-4"}, "", utf8).exitStatus) << log();
    clean();
    std::remove(ws().file("k.exp").c_str());
    const FmtportRun refused = ws().run({"-e", "k.exp", "-k", "5", "PRICE", "0"});
    EXPECT_NE(0, refused.exitStatus);
    const std::string text = log();
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(std::string::npos, lower.find("0xe2 0x82 0xac")) << text;
    EXPECT_FALSE(std::filesystem::exists(ws().file("k.exp")));
}

// A text literal (a data type other than 0) is a text of the file, converted as its other texts are;
// its length follows its bytes as stored, and every export gives it in its own encoding with that
// encoding's length. Raw bytes (data type 0) stay as they are. A stored length that does not fit its
// value fails the export of the literal, by name, and leaves no file.
TEST_P(FmtportEncodingTest, ATextLiteralKeepsItsValueAndItsLengthFollowsItsBytes) {
    const FmtportRun run = importB("F!5.2!23!encode_type,UTF-8!\nF!5.2.1!7!U8LIT,\xC3\xA9t\xC3\xA9,5!1!\n"
                                   "F!5.2.1!7!RAW,\xC3\xA9,2!0!\n");
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    {
        auto session = ws().databaseB().openSession();
        const std::string octets = sqlite() ? "length(CAST(LITRL_VAL AS BLOB))" : "OCTET_LENGTH(LITRL_VAL)";
        EXPECT_EQ(1, qorv::testing::queryInt(
                         *session, ("SELECT COUNT(*) FROM ZRF_LITRL WHERE LITRL_NAME = 'U8LIT' AND LITRL_LEN = " +
                                    octets)
                                       .c_str()));
        if (sqlite()) {
            EXPECT_EQ("3|e974e9", qorv::testing::queryText(*session, "SELECT LITRL_LEN || '|' || lower(hex(LITRL_VAL)) "
                                                                     "FROM ZRF_LITRL WHERE LITRL_NAME = 'U8LIT'"));
        }
        EXPECT_EQ("2|c3a9", qorv::testing::queryText(*session, "SELECT LITRL_LEN || '|' || LITRL_VAL FROM ZRF_LITRL "
                                                                "WHERE LITRL_NAME = 'RAW'"));
    }
    // The same file again: identical.
    const FmtportRun again = importB("F!5.2!23!encode_type,UTF-8!\nF!5.2.1!7!U8LIT,\xC3\xA9t\xC3\xA9,5!1!\n");
    EXPECT_EQ(0, again.exitStatus) << again.out << log();

    const struct {
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
        std::string label, record;
    } exports[] = {
        {{}, "ISO-8859-1", "F!5.2.1!7!U8LIT,\\xE9t\\xE9,3!1!"},
        {{{"SYSTEM_ENCODING_OVERRIDE", "UTF-8"}}, "UTF-8", "F!5.2.1!7!U8LIT,\\xC3\\xA9t\\xC3\\xA9,5!1!"},
    };
    for (const auto& e : exports) {
        SCOPED_TRACE(e.label);
        clean();
        std::remove(ws().file("k.exp").c_str());
        const FmtportRun out = ws().run({"-e", "k.exp", "-s", "target", "-k", "7", "U8LIT", "0", "-k", "7", "RAW", "0"},
                                        "", e.env);
        ASSERT_EQ(0, out.exitStatus) << out.out << out.err << log();
        std::vector<std::string> records;
        for (const std::string& r : exportRecords(ws().read("k.exp"))) {
            if (r.rfind("F!5.0.1!21!", 0) != 0) records.push_back(r);  // not the permission records
        }
        ASSERT_EQ(3u, records.size());
        EXPECT_EQ("F!5.2!23!encode_type," + e.label + "!", records[0]);
        EXPECT_EQ(e.record, records[1]);
        EXPECT_EQ("F!5.2.1!7!RAW,\\xC3\\xA9,2!0!", records[2]);
    }

    // A length its value does not have, by name and in the export of everything.
    {
        auto session = ws().databaseB().openSession();
        ASSERT_EQ(1, qorv::testing::exec(*session, "UPDATE ZRF_LITRL SET LITRL_LEN = 7 WHERE LITRL_NAME = 'U8LIT'"));
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-e", "k.exp", "-s", "target", "-k", "7", "U8LIT", "0"},
          std::vector<std::string>{"-e", "k.exp", "-s", "target"}}) {
        SCOPED_TRACE(args.size());
        clean();
        std::remove(ws().file("k.exp").c_str());
        const FmtportRun out = ws().run(args);
        EXPECT_NE(0, out.exitStatus) << out.out << log();
        EXPECT_NE(std::string::npos, log().find("U8LIT")) << log();
        EXPECT_FALSE(std::filesystem::exists(ws().file("k.exp")));
    }
}

// Literal values of byte data types are kept as they are, whichever encoding the file, the program or
// the database has: programs of both encodings import, find identical and export the same bytes. Bytes
// a PostgreSQL (UTF-8) text column cannot hold fail their record by name, with the reason.
TEST_P(FmtportEncodingTest, BytesOfByteDataTypesAreNeverConverted) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> utf8{{"SYSTEM_ENCODING_OVERRIDE", "UTF-8"}};
    if (sqlite()) {
        // The file holds UTF-8, as the database made under UTF-8.
        auto session = ws().databaseB().openSession();
        ASSERT_EQ(1, qorv::testing::exec(*session, "UPDATE ZR_DB_ENCODING SET ENCODING_NAME = 'UTF-8'"));
    }
    const std::string latin = "F!5.2!23!encode_type,ISO-8859-1!\nF!5.2.1!7!BIN,\xE9\xFF,2!3!\n"
                              "F!5.2.1!7!BINU,A\xC3\xA9,3!3!\nF!5.2.1!7!TXT,\xE9,1!1!\n";
    const std::string utf = "F!5.2!23!encode_type,UTF-8!\nF!5.2.1!7!EBC,\xC1\xC2,2!4!\nF!5.2.1!7!PACK,\x12\x3C,2!6!\n";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first import" : "again, from the other encoding");
        for (const auto& [file, env] : {std::make_pair(latin, round == 0 ? decltype(utf8){} : utf8),
                                        std::make_pair(utf, round == 0 ? utf8 : decltype(utf8){})}) {
            clean();
            std::remove(ws().file("Fmtport.err").c_str());
            ws().write("in.exp", file);
            const FmtportRun run = ws().run({"-i", "in.exp", "-s", "target", "-4"}, "", env);
            const std::string refused = file == latin ? "BIN" : "EBC";
            if (sqlite()) {
                EXPECT_EQ(0, run.exitStatus) << run.out << log();
                continue;
            }
            EXPECT_EQ(1, run.exitStatus) << run.out << log();
            EXPECT_NE(std::string::npos, log().find("the literal \"" + refused + "\": its value of data type")) << log();
            EXPECT_NE(std::string::npos, log().find("data type 0 holds raw bytes")) << log();
            EXPECT_EQ(1u, exportRecords(ws().read("Fmtport.err")).size()) << ws().read("Fmtport.err");
        }
    }
    {
        auto session = ws().databaseB().openSession();
        const std::string hex = sqlite() ? "hex(LITRL_VAL)" : "upper(encode(convert_to(LITRL_VAL, 'UTF8'), 'hex'))";
        const std::string stored = qorv::testing::queryText(
            *session, ("SELECT " + hex + " FROM ZRF_LITRL WHERE LITRL_NAME = 'BINU'").c_str());
        EXPECT_EQ("41C3A9", stored);
        EXPECT_EQ(sqlite() ? 4 : 2,
                  qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM ZRF_LITRL WHERE DATA_TYPE_ID IN (3, 4, 6)"));
        if (sqlite()) {
            EXPECT_EQ("E9FF", qorv::testing::queryText(
                                  *session, ("SELECT " + hex + " FROM ZRF_LITRL WHERE LITRL_NAME = 'BIN'").c_str()));
            EXPECT_EQ("C1C2", qorv::testing::queryText(
                                  *session, ("SELECT " + hex + " FROM ZRF_LITRL WHERE LITRL_NAME = 'EBC'").c_str()));
        }
    }

    // Each program exports the same bytes; only the text follows the export's encoding.
    const struct {
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
        std::string text;
    } exports[] = {{{}, "F!5.2.1!7!TXT,\\xE9,1!1!"}, {utf8, "F!5.2.1!7!TXT,\\xC3\\xA9,2!1!"}};
    for (const auto& e : exports) {
        SCOPED_TRACE(e.env.empty() ? "ISO-8859-1" : "UTF-8");
        clean();
        std::remove(ws().file("k.exp").c_str());
        std::vector<std::string> args = {"-e", "k.exp", "-s", "target", "-k", "7", "BINU", "0", "-k", "7", "PACK", "0",
                                         "-k", "7", "TXT", "0"};
        if (sqlite()) args.insert(args.end(), {"-k", "7", "BIN", "0", "-k", "7", "EBC", "0"});
        const FmtportRun out = ws().run(args, "", e.env);
        ASSERT_EQ(0, out.exitStatus) << out.out << out.err << log();
        std::vector<std::string> records;
        for (const std::string& r : exportRecords(ws().read("k.exp"))) {
            if (r.rfind("F!5.2.1!7!", 0) == 0) records.push_back(r);
        }
        std::vector<std::string> expected = {"F!5.2.1!7!BINU,A\\xC3\\xA9,3!3!", "F!5.2.1!7!PACK,\\x12<,2!6!", e.text};
        if (sqlite()) expected.insert(expected.end(), {"F!5.2.1!7!BIN,\\xE9\\xFF,2!3!", "F!5.2.1!7!EBC,\\xC1\\xC2,2!4!"});
        EXPECT_EQ(expected, records);
    }
}

// A value the stored form cannot hold exactly fails its record by name and stores nothing of it, on
// both back ends: a zero byte in a literal of a data type other than 0, whether the literal stands
// alone or in the control that carries it; the records around it are imported.
TEST_P(FmtportEncodingTest, AZeroByteInAValueStoredAsTextFailsItsRecord) {
    const struct {
        std::string record, name;
    } rows[] = {
        {"F!5.2.1!7!NULPAD,\\x00,1!1!", "the literal \"NULPAD\": its value holds a zero byte (byte 1 of 1)"},
        {"F!5.2.1!7!BE4,\\x00\\x00\\x01\\x00,4!11!", "the literal \"BE4\": its value holds a zero byte (byte 1 of 4)"},
        {"F!5.2.1!7!BINAB,AB\\x00CD,5!3!", "the literal \"BINAB\": its value holds a zero byte (byte 3 of 5)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.record);
        clean();
        std::remove(ws().file("Fmtport.err").c_str());
        const FmtportRun run = importB("F!5.2!23!encode_type,ISO-8859-1!\nF!4.0!5!A,a!\n" + row.record + "\nF!4.0!5!B,b!\n");
        EXPECT_EQ(1, run.exitStatus) << run.out << log();
        EXPECT_EQ((std::vector<std::string>{"A|a", "B|b"}), fieldsB());
        EXPECT_EQ(row.record + "\n", ws().read("Fmtport.err"));
        EXPECT_NE(std::string::npos, log().find(row.name + ", and a value of data type")) << log();
        EXPECT_NE(std::string::npos, log().find("data type 0 holds raw bytes")) << log();
        EXPECT_EQ(std::string::npos, log().find("-2605")) << log();
        auto session = ws().databaseB().openSession();
        EXPECT_EQ(1, qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM ZRF_LITRL"));
    }
}

// The longest value a literal holds is 128 bytes, of any data type; longer as stored (a text that
// grows in the database's encoding) is refused with its stored length and the limit. A text literal
// that the export's encoding cannot hold fails the export by its name.
TEST_P(FmtportEncodingTest, LiteralLengthsAndTextsAnExportCannotHoldAreNamed) {
    if (sqlite()) {
        auto session = ws().databaseB().openSession();
        ASSERT_EQ(1, qorv::testing::exec(*session, "UPDATE ZR_DB_ENCODING SET ENCODING_NAME = 'UTF-8'"));
    }
    const std::string full(128, 'z');
    const FmtportRun run = importB("F!5.2!23!encode_type,ISO-8859-1!\nF!5.2.1!7!FULL," + full + ",128!1!\n"
                                   "F!5.2.1!7!GROWS," + std::string(65, '\xE9') + ",65!1!\n");
    EXPECT_EQ(1, run.exitStatus) << run.out << log();
    EXPECT_NE(std::string::npos, log().find("the literal \"GROWS\": its value takes 130 bytes as stored in UTF-8; a "
                                            "literal holds at most 128"))
        << log();
    EXPECT_EQ(std::string::npos, log().find("-2605")) << log();
    // Longer than a value holds already in the file: the record is damaged, and says by how much.
    for (const std::string& record : {"F!5.2.1!7!OVER," + std::string(129, 'a') + ",129!1!",
                                      "F!4.0!9!DOVER,," + std::string(130, 'b') + ",130!"}) {
        SCOPED_TRACE(record.substr(0, 16));
        const FmtportRun over = importB("F!5.2!23!encode_type,ISO-8859-1!\n" + record + "\n");
        EXPECT_EQ(1, over.exitStatus) << over.out << log();
        const std::string bytes = record[2] == '5' ? "129" : "130";
        EXPECT_NE(std::string::npos, log().find("the value is " + bytes + " bytes long; a value holds at most 128"))
            << log();
        std::remove(ws().file("Fmtport.err").c_str());
    }
    clean();
    std::remove(ws().file("Fmtport.err").c_str());
    std::remove(ws().file("k.exp").c_str());
    FmtportRun out = ws().run({"-e", "k.exp", "-s", "target", "-k", "7", "FULL", "0"});
    ASSERT_EQ(0, out.exitStatus) << out.out << log();
    EXPECT_NE(std::string::npos, ws().read("k.exp").find("FULL,"));

    const std::vector<std::pair<std::string, std::optional<std::string>>> utf8{{"SYSTEM_ENCODING_OVERRIDE", "UTF-8"}};
    ws().write("euro.exp", "F!5.2!23!encode_type,UTF-8!\nF!5.2.1!7!EURO,\xE2\x82\xAC,3!1!\n");
    clean();
    ASSERT_EQ(0, ws().run({"-i", "euro.exp", "-s", "target", "-4"}, "", utf8).exitStatus) << log();
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-e", "k.exp", "-s", "target", "-k", "7", "EURO", "0"},
                                                 std::vector<std::string>{"-e", "k.exp", "-s", "target"}}) {
        SCOPED_TRACE(args.size());
        clean();
        std::remove(ws().file("k.exp").c_str());
        out = ws().run(args);
        EXPECT_NE(0, out.exitStatus) << out.out << log();
        EXPECT_NE(std::string::npos, log().find("the literal \"EURO\": its text cannot be given in ISO-8859-1")) << log();
        EXPECT_FALSE(std::filesystem::exists(ws().file("k.exp")));
    }
}

}  // namespace
