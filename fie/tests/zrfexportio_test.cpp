// The export file as the runs use it: opening with the header and the encoding record, writing and
// reading records through the application object, protected inputs read in memory, and the record
// prefix, header and encoding record with their reports.
#include <gtest/gtest.h>
#include <pvx26tools/zrcrypt.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <utik21/i18n.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pvx26tools/tests/scopedencoding.h"
#include "testing/capturedmessages.h"
#include "testing/dbfixture.h"
#include "testing/testenv.h"
#include "zrfexportfile.h"
#include "zrfmessages.h"
#include "zrfmgrie.h"

namespace {

using qorv::testing::Messages;
using qorv::testing::ScopedCwd;
using qorv::testing::ScopedEnv;
using qorv::testing::TempDir;

// Binary mode keeps carriage returns as they are. A file that cannot be opened gives "" just as an
// empty one does, so tests that care about the difference ask the file system.
std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The final line feed adds no entry, so the size of the result is the number of lines in the file.
// The header tests rely on that when they address lines by position.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The status line the result log writes for a code with a text of its own.
std::string statusLine(uint32_t index) {
    // Ends without a line feed. Tests that compare a whole log add "\n\n", the end of the line and
    // the empty line after it; others go on with a detail in brackets.
    return ZRFMessageText(ZRF_MSG_STATUS_START) + ZRFMessageText(index);
}

// The catalogue index a message was logged with.
int loggedIndex(const Messages& messages, int code) {
    // Null when nothing was logged with that code. It becomes -1, which no expected index equals,
    // so the comparison fails cleanly without a null pointer being followed.
    const auto* m = messages.First(code);
    return m == nullptr ? -1 : static_cast<int>(m->GetIndex());
}

// An application object of its own in a working directory of its own.
class ExportIo {
  public:
    // The log and error file names are relative, so they land in the temporary directory only
    // because the working directory was changed before. The log is opened here, since the tests
    // read the reports from it.
    ExportIo() : m_cwd(m_dir.path()), m_ie("Fmtport.log", "Fmtport.err") { EXPECT_EQ(m_ie.OpenLog(), 1); }
    ZRFMgrIe& ie() { return m_ie; }
    const TempDir& dir() const { return m_dir; }
    std::string log() {
        // Text may still sit in the stream's buffer, and reading the file without the flush could
        // miss the latest report.
        m_ie.GetResultLog()->GetStream().flush();
        return readFile(m_dir.file("Fmtport.log"));
    }
    void setInput(const std::string& name) { std::strcpy(m_ie.m_fileName, name.c_str()); }
    // Every record ReadRecord hands out.
    std::vector<std::string> records() {
        // Each record is copied, as the next call reuses the line buffer. The loop stops at an
        // error just as it does at the end of the input, so a caller has to look at the status to
        // tell them apart.
        std::vector<std::string> out;
        while (m_ie.ReadRecord() == 1) out.emplace_back(m_ie.m_lineBuffer);
        return out;
    }

  private:
    // The order of these three members matters: the directory must exist before it is entered, and
    // be entered before the application object opens its files. Destruction runs in reverse, so
    // the application object is gone before the directory is left and removed.
    TempDir m_dir;
    ScopedCwd m_cwd;
    ZRFMgrIe m_ie;
};

TEST(ZRFWriteRecordApp, CutsAtTheApplicationsWidthAndFlushes) {
    TempDir dir;
    // ZRFWriteRecord takes its width from the global application object. The checks up to the
    // restoring line are all EXPECTs, so a failed one does not return early and leave the width at
    // 10 for other tests.
    const int saved = g_fmgrIe.m_lineWidth;
    g_fmgrIe.m_lineWidth = 10;
    const std::string name = dir.file("out.exp");
    std::fstream out(name, std::ios::out | std::ios::trunc);
    std::stringstream record(std::string(11, 'a'));
    EXPECT_EQ(ZRFWriteRecord(record, &out), 1);
    // A second stream on the file sees the record at once.
    EXPECT_EQ(readFile(name), std::string(9, 'a') + "\\\naa\n");
    out.close();
    std::stringstream again("F!x");
    EXPECT_EQ(ZRFWriteRecord(again, &out), 0);  // the stream is closed: writing fails
    // A full disk shows when the record is flushed.
    std::fstream full("/dev/full", std::ios::out);
    // /dev/full is a Linux device on which writes fail for lack of space. Where it cannot be
    // opened this check is passed over.
    if (full.is_open()) {
        std::stringstream record3("F!5.2!5!F1,x,!");
        EXPECT_EQ(ZRFWriteRecord(record3, &full), 0);
    }
    g_fmgrIe.m_lineWidth = saved;
}

TEST(ZRFReadRecordApp, AnEmptyLineStopsLoudly) {
    ExportIo io;
    io.dir().write("in.exp", "F!a\n\nF!b\n");
    io.setInput(io.dir().file("in.exp"));
    Messages messages;
    ASSERT_EQ(io.ie().OpenInputFiles(), 1);
    // "F!b" after the empty line must not be handed out: the run stops there and does not import
    // around the damage.
    EXPECT_EQ(io.records(), std::vector<std::string>{"F!a"});
    // The loop in records() ends the same way for a finished file, so it is the status that shows
    // the refusal.
    EXPECT_EQ(io.ie().GetResultLog()->GetStatus(), ZRF_READ_FAILED);
    EXPECT_EQ(loggedIndex(messages, ZRF_READ_FAILED), 4);
    EXPECT_NE(io.log().find(statusLine(4) + " (line 2: "), std::string::npos) << io.log();
}

// The application method answers 1 for success and 0 for failure, the reverse of
// ZRFDecodeRecordPrefix, where 0 is success. The code itself goes into the status of the result
// log.
struct PrefixCase {
    const char* record;
    int result;
    int version;
    int status;
};

TEST(ZRFCheckRecordPrefixApp, SetsTheVersionOrReports) {
    const PrefixCase cases[] = {
        {"F!5.2.1!", 1, 521, 0}, {"070!051046049!", 1, 31, 0}, {"F!6.0!", 0, 0, -4012},
        {"X!5.2!", 0, 0, -4011}, {"F!", 0, 0, -4004},          {"", 0, 0, -4004},
    };
    for (const PrefixCase& c : cases) {
        // A new object for each case, because the log is compared as a whole and must hold the
        // report of this case alone.
        ExportIo io;
        Messages messages;
        std::string text = c.record;
        char* cursor = text.data();
        // Cleared first, so the zeros in the table show that a refused prefix sets no version.
        io.ie().m_recordVersion = 0;
        EXPECT_EQ(io.ie().CheckRecordPrefix(&cursor), c.result) << c.record;
        EXPECT_EQ(io.ie().m_recordVersion, c.version) << c.record;
        if (c.status != 0) {
            EXPECT_EQ(io.ie().GetResultLog()->GetStatus(), c.status) << c.record;
            // For these codes the catalogue index is the distance below -4000: -4012 gives -4000 +
            // 4012 = 12.
            EXPECT_EQ(loggedIndex(messages, c.status), -4000 - c.status) << c.record;
            // The result line names no component.
            EXPECT_EQ(io.log(), statusLine(static_cast<uint32_t>(-4000 - c.status)) + "\n\n") << c.record;
        }
    }
}

TEST(ZRFDecodeRecordHeaderApp, ResultLineOnlyWhereTheNameFails) {
    struct Case {
        const char* header;
        int result;
        // Whether a refusal also writes to the log. A missing name does; a missing or bad number
        // after the name sets the status and leaves the log empty. It is not looked at when the
        // header is accepted.
        bool resultLine;
    } cases[] = {
        {"18!M,3,x,!", 1, false}, {"18!M,", 0, false}, {"21!F1,", 0, false}, {"18!M,x3,", 0, false},
        {"5!", 0, true},
    };
    for (const Case& c : cases) {
        ExportIo io;
        // Set by hand because no prefix is read here. Normally CheckRecordPrefix supplies it, and
        // the header is decoded according to it.
        io.ie().m_recordVersion = 501;
        std::string text = c.header;
        char* cursor = text.data();
        ZRFInventoryItem item;
        EXPECT_EQ(io.ie().DecodeRecordHeader(&cursor, &item), c.result) << c.header;
        if (c.result == 1) {
            EXPECT_STREQ(item.name, "M");
            EXPECT_EQ(item.type, 18);
            EXPECT_EQ(item.version, 3);
            // The cursor has moved past type, name and number, and stands on the first field of
            // the record's own data.
            EXPECT_STREQ(cursor, "x,!");
            continue;
        }
        EXPECT_EQ(io.ie().GetResultLog()->GetStatus(), ZRF_READ_FAILED) << c.header;
        EXPECT_EQ(io.log().empty(), !c.resultLine) << c.header;
    }
}

// The export file's header and encoding record, and the refusals of opening it.
using ExportFileTest = qorv::testing::DbTest;
QORV_DB_TEST_BACKENDS(ExportFileTest);

TEST_P(ExportFileTest, HeaderAndEncodingRecord) {
    ExportIo io;
    io.ie().m_dbSession = &session();
    std::strcpy(io.ie().m_fileName, "out.exp");
    // Zero beforehand, so that 520 further down is known to have been set by the export.
    io.ie().m_recordVersion = 0;
    ASSERT_EQ(io.ie().OpenExportFile(), 1);
    // Nothing stands at the target until the export is finished.
    EXPECT_FALSE(std::filesystem::exists(io.dir().file("out.exp")));
    // The argument tells whether the export succeeded. With 1 the finished file appears under its
    // target name, with 0 the output is discarded.
    ASSERT_EQ(io.ie().FinishExportFile(1), 1);
    EXPECT_EQ(io.ie().m_recordVersion, 520);
    const auto got = lines(readFile(io.dir().file("out.exp")));
    // Five comment lines and the encoding record. The size is asserted because the checks below
    // address the lines by position.
    ASSERT_EQ(got.size(), 6u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(got[static_cast<size_t>(i)].rfind('#', 0), 0u) << got[static_cast<size_t>(i)];
    const std::string created = "#" + ZRFMessageText(3039);
    ASSERT_EQ(got[0].rfind(created, 0), 0u) << got[0];
    // The creation time is in ISO form with a "T" and seconds, for example 2001-02-03T04:05:06,
    // and nothing may follow it on the line.
    EXPECT_TRUE(std::regex_match(got[0].substr(created.size()), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")))
        << got[0];
    const std::string server = session().getProperty(ZR_SES_SERVER);
    const std::string database = session().getProperty(ZR_SES_DB_NAME);
    EXPECT_EQ(got[2], "#" + ZRFMessageText(3041) + session().getUserName() + ZRFMessageText(3042) + server +
                          ZRFMessageText(3043) + database);
    // Never a connection string or a password: the database's name and "host:port".
    EXPECT_EQ(got[2].find("password"), std::string::npos);
    EXPECT_EQ(got[2].find("dbname="), std::string::npos);
    if (isPostgres()) {
        EXPECT_NE(server.find(':'), std::string::npos);
    }
    const std::string versionStart = "#" + ZRFMessageText(3044);
    ASSERT_EQ(got[3].rfind(versionStart, 0), 0u);
    // The server's own version text can be long; it is cut at 255 bytes, not counting the label in
    // front.
    EXPECT_LE(got[3].size() - versionStart.size(), 255u);
    EXPECT_FALSE(got[3].size() == versionStart.size());
    EXPECT_EQ(got[4].rfind("#" + ZRFMessageText(3045), 0), 0u);
    // Record version 5.2, type 23, the name "encode_type" and then the encoding. A later import
    // reads this record to learn how to take the bytes after it.
    EXPECT_EQ(got[5], "F!5.2!23!encode_type,ISO-8859-1!");
    // The header's reading of the server version left no transaction open.
    EXPECT_FALSE(session().inTransaction());
    // Both the session's own state and the global depth count are checked, since the two could
    // disagree.
    EXPECT_EQ(g_transactionDepth, 0);
}

TEST_P(ExportFileTest, TheEncodingRecordNamesTheDefault) {
    // Chosen before the export opens. The record names the default in force at that time, which is
    // ISO-8859-1 in the test above.
    ScopedDefaultEncoding utf8("UTF-8");
    ExportIo io;
    io.ie().m_dbSession = &session();
    std::strcpy(io.ie().m_fileName, "out.exp");
    ASSERT_EQ(io.ie().OpenExportFile(), 1);
    ASSERT_EQ(io.ie().FinishExportFile(1), 1);
    const auto got = lines(readFile(io.dir().file("out.exp")));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "F!5.2!23!encode_type,UTF-8!");
}

TEST_P(ExportFileTest, HeaderTextAndHeaderFile) {
    // A text or file adds its lines between the five standard ones and the encoding record. The
    // file "a\n#b\n" yields two lines and two bare "#". A line of 300 characters is cut to 254
    // behind its "#", and neither its rest nor "second" follows, just one bare "#".
    struct Case {
        const char* text;           // -q, or null
        std::string file;           // -Q file content; "-" for none
        std::vector<std::string> tail;  // the header lines after line 5
    } cases[] = {
        {"x\ny", "-", {"#x y"}},
        {"#kept", "-", {"#kept"}},
        {nullptr, "a\n#b\n", {"#a", "#b", "#", "#"}},
        {nullptr, std::string(300, 'c') + "\nsecond\n", {"#" + std::string(254, 'c'), "#"}},
    };
    for (const Case& c : cases) {
        ExportIo io;
        io.ie().m_dbSession = &session();
        std::strcpy(io.ie().m_fileName, "out.exp");
        io.ie().m_headerText = c.text;
        // Declared outside the block below so that the pointer handed to m_headerFile still points
        // to living text when the export opens.
        std::string headerFile;
        if (c.file != "-") {
            headerFile = io.dir().write("header.txt", c.file);
            io.ie().m_headerFile = headerFile.c_str();
        }
        ASSERT_EQ(io.ie().OpenExportFile(), 1);
        ASSERT_EQ(io.ie().FinishExportFile(1), 1);
        const auto got = lines(readFile(io.dir().file("out.exp")));
        ASSERT_EQ(got.size(), 6 + c.tail.size());
        // Leaves out the five standard lines and the encoding record at the end, so what remains
        // is exactly what the option added.
        EXPECT_EQ(std::vector<std::string>(got.begin() + 5, got.end() - 1), c.tail);
    }
}

TEST_P(ExportFileTest, AnExistingExportOrErrorFileIsRefused) {
    // Written into the fresh directory of this round, so each refusal is met alone: the target
    // gives -4001, the error file -4018.
    for (const char* existing : {"out.exp", "Fmtport.err"}) {
        ExportIo io;
        io.ie().m_dbSession = &session();
        std::strcpy(io.ie().m_fileName, "out.exp");
        io.dir().write(existing, "kept\n");
        Messages messages;
        EXPECT_EQ(io.ie().OpenExportFile(), 0);
        const int status = std::string(existing) == "out.exp" ? -4001 : -4018;
        EXPECT_EQ(io.ie().GetResultLog()->GetStatus(), status);
        EXPECT_EQ(loggedIndex(messages, status), -4000 - status);
        EXPECT_EQ(io.log(), statusLine(static_cast<uint32_t>(-4000 - status)) + "\n\n");
        // The refusal must come before the file is opened for writing, or its content would be
        // lost.
        EXPECT_EQ(readFile(io.dir().file(existing)), "kept\n");
        if (status == -4018) {
            EXPECT_FALSE(std::filesystem::exists(io.dir().file("out.exp")));
        }
    }
    // An export that ends in failure removes what it wrote, and leaves nothing beside the target.
    ExportIo io;
    io.ie().m_dbSession = &session();
    std::strcpy(io.ie().m_fileName, "out.exp");
    ASSERT_EQ(io.ie().OpenExportFile(), 1);
    // Answers 0 although the removal itself works: the result stands for the export, which was
    // reported as failed.
    EXPECT_EQ(io.ie().FinishExportFile(0), 0);
    EXPECT_FALSE(std::filesystem::exists(io.dir().file("out.exp")));
    // Looks for the target's name anywhere in the entry, so a leftover with something added before
    // or after it is found too.
    for (const auto& entry : std::filesystem::directory_iterator(io.dir().path()))
        EXPECT_EQ(entry.path().filename().string().find("out.exp"), std::string::npos) << entry.path();
}

TEST_P(ExportFileTest, TheEncodingRecordOfAnInput) {
    using QORV::UTIK::I18NEncoding;
    // A successful import changes the default encoding of the whole process and the session's
    // client encoding. Both are put back at the end, and the checks in between are EXPECTs so that
    // those lines are reached.
    const auto* before = I18NEncoding::GetDefaultContext();
    ExportIo io;
    io.ie().m_dbSession = &session();
    // Passes only what follows the name "encode_type,", as prefix and header would already have
    // been decoded by then.
    auto import = [&](const char* record) {
        std::string text = record;
        char* cursor = text.data();
        return io.ie().ImportEncodingRecord(&cursor);
    };
    EXPECT_EQ(import("UTF-8!"), 1);
    EXPECT_STREQ(I18NEncoding::GetDefaultContext()->GetName(), "UTF-8");
    if (isPostgres()) {
        // PostgreSQL reports its own spelling, UTF8 without the hyphen, so the text differs from
        // the name in the record.
        EXPECT_EQ(queryText("SHOW client_encoding"), "UTF8");
    }
    Messages messages;
    EXPECT_EQ(import("NOSUCH!"), 0);
    EXPECT_EQ(io.ie().GetResultLog()->GetStatus(), -4500);
    // This code has an index of its own and does not follow the distance below -4000, which would
    // be 500.
    EXPECT_EQ(loggedIndex(messages, -4500), 134);
    EXPECT_STREQ(I18NEncoding::GetDefaultContext()->GetName(), "UTF-8");
    // UTF-16 is a known encoding, but the framing cannot be read in it. It is refused like an
    // unknown name, and the default stays UTF-8.
    EXPECT_EQ(import("UTF-16!"), 0);
    EXPECT_EQ(io.ie().GetResultLog()->GetStatus(), -4500);
    EXPECT_STREQ(I18NEncoding::GetDefaultContext()->GetName(), "UTF-8");
    // Without a token there is no name to look up, so this counts as a damaged record and not as
    // an unknown encoding.
    EXPECT_EQ(import(""), 0);
    EXPECT_EQ(io.ie().GetResultLog()->GetStatus(), ZRF_READ_FAILED);
    I18NEncoding::SetDefaultContext(before);
    EXPECT_EQ(session().setClientEncodingToDefault(), 1);
}

TEST(ZRFOpenInputFiles, ErrorFileAndMissingInput) {
    {
        ExportIo io;
        io.dir().write("in.exp", "F!a\n");
        // An error file with content stops the run before anything is read, and the records in it
        // stay untouched.
        io.dir().write("Fmtport.err", "F!4.0!5!A,!\n");
        io.setInput("in.exp");
        EXPECT_EQ(io.ie().OpenInputFiles(), 0);
        EXPECT_EQ(io.ie().GetResultLog()->GetStatus(), -4018);
        EXPECT_EQ(io.log(), statusLine(18) + "\n\n");
        EXPECT_EQ(readFile(io.dir().file("Fmtport.err")), "F!4.0!5!A,!\n");
    }
    {
        // An empty one, as a killed run leaves it, is made anew.
        ExportIo io;
        io.dir().write("in.exp", "F!a\n");
        io.dir().write("Fmtport.err", "");
        io.setInput("in.exp");
        EXPECT_EQ(io.ie().OpenInputFiles(), 1);
        EXPECT_EQ(io.ie().GetResultLog()->GetStatus(), 0);
    }
    {
        ExportIo io;
        io.setInput("missing.exp");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(io.ie().OpenInputFiles(), 0);
        // Fetching the text also ends the capture, so later output reaches the console again.
        const std::string console = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(console.find(ZRFMessageText(ZRF_MSG_CANNOT_OPEN, "missing.exp")), std::string::npos) << console;
        EXPECT_NE(console.find(ZRFMessageText(ZRF_MSG_FOR_READING)), std::string::npos) << console;
        // A missing input is told twice: on the console with the file's name, and in the result
        // log as a status with the name in brackets.
        EXPECT_EQ(io.ie().GetResultLog()->GetStatus(), ZRF_FILE_OPEN_FAILED);
        EXPECT_NE(io.log().find(statusLine(5) + " (missing.exp)"), std::string::npos) << io.log();
    }
    {
        ExportIo io;
        io.dir().write("in.exp", "# header\nF!a\\\nb\n");
        io.setInput("in.exp");
        ASSERT_EQ(io.ie().OpenInputFiles(), 1);
        EXPECT_TRUE(std::filesystem::exists(io.dir().file("Fmtport.err")));
        // The error file is already created at opening, and it stays empty as long as no record
        // fails.
        EXPECT_EQ(std::filesystem::file_size(io.dir().file("Fmtport.err")), 0u);
        EXPECT_EQ(io.records(), std::vector<std::string>{"F!ab"});
    }
}

// Names of the files created in the watched directories while it lives.
class CreatedFiles {
  public:
    // Non-blocking, so that reading ends once the queue is empty and does not wait for further
    // events. IN_MOVED_TO is watched as well, because a file written elsewhere and renamed into
    // the directory raises no IN_CREATE there.
    explicit CreatedFiles(const std::vector<std::string>& dirs) : m_fd(inotify_init1(IN_NONBLOCK)) {
        EXPECT_GE(m_fd, 0);
        for (const std::string& d : dirs) {
            const int wd = inotify_add_watch(m_fd, d.c_str(), IN_CREATE | IN_MOVED_TO);
            EXPECT_GE(wd, 0) << d;
            m_dirs[wd] = d;
        }
    }
    ~CreatedFiles() { close(m_fd); }
    // Reading takes the events out of the queue, so a second call returns only what was created
    // since the first.
    std::set<std::string> Names() {
        std::set<std::string> names;
        // Aligned for inotify_event, since the bytes are read through a pointer to that type.
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t p = 0; p < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + p);
                names.insert(m_dirs[e->wd] + "/" + (e->len > 0 ? e->name : ""));
                // Events vary in size: a fixed part and then len bytes, which count the name with
                // its padding. Stepping by the fixed part alone would land inside the name.
                p += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return names;
    }

  private:
    int m_fd;
    std::map<int, std::string> m_dirs;
};

// Sets up a key file and points the environment to it before the test body runs. Keys and inputs
// lie in separate directories, so watching the inputs shows nothing of the key file. The
// environment entry is declared after the directory it refers to, and so is undone before that
// directory goes.
class ProtectedInputTest : public ::testing::Test {
  protected:
    static constexpr const char* kKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
    // Differs from the first key in its first two digits alone, so a near match must be refused
    // too.
    static constexpr const char* kOtherKey = "ff0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

    ProtectedInputTest()
        : m_keyFile(m_keys.write("export.key", std::string(kKey) + "\n")),
          m_keyEnv("QORV_EXPORT_KEY_FILE", m_keyFile) {}

    // One comment, the encoding record and 40 field records, which the reader turns into 41
    // records.
    static std::string Plain() {
        std::string text = "# a header line\nF!5.2!23!encode_type,ISO-8859-1!\n";
        for (int i = 0; i < 40; ++i) text += "F!4.0!5!FIELD" + std::to_string(i) + ",comment " + std::to_string(i) + ",!\n";
        return text;
    }
    // Uses the key that the environment names at the time of the call, so tests encrypt before
    // they switch to another key.
    static std::string Encrypt(const std::string& plain) {
        std::istringstream in(plain);
        std::ostringstream out;
        EXPECT_EQ(ZREncrypt(in, out), 1);
        return out.str();
    }

    TempDir m_keys;
    std::string m_keyFile;
    ScopedEnv m_keyEnv;
    TempDir m_inputs;
};

TEST_F(ProtectedInputTest, IsReadInMemoryAndNothingReachesTheDisk) {
    const std::string plainFile = m_inputs.write("plain.exp", Plain());
    const std::string protectedFile = m_inputs.write("protected.exp", Encrypt(Plain()));
    std::vector<std::string> plainRecords;
    {
        // The plain file is read by an object of its own, gone before the watching starts. Its
        // records are the measure for the protected input.
        ExportIo io;
        io.setInput(plainFile);
        ASSERT_EQ(io.ie().OpenInputFiles(), 1);
        plainRecords = io.records();
        ASSERT_EQ(plainRecords.size(), 41u);
    }
    ExportIo io;
    // A temporary directory of the run's own, so that other programs' files (tests run side by side)
    // do not show up in it.
    TempDir temporary;
    ScopedEnv tmpdir("TMPDIR", temporary.path().string());
    // The watch begins before the input is opened, so a copy that is created and deleted again
    // during the run still shows up.
    CreatedFiles created({m_inputs.path().string(), io.dir().path().string(), temporary.path().string()});
    io.setInput(protectedFile);
    ASSERT_EQ(io.ie().OpenInputFiles(), 1);
    EXPECT_EQ(io.records(), plainRecords);
    // Both names stay empty: the decrypted text was given no file of its own, and neither were the
    // failed records.
    EXPECT_EQ(io.ie().m_copyName[0], '\0');
    EXPECT_EQ(io.ie().m_tempErrorName[0], '\0');
    // A failed record holds decrypted content, so for a protected input it must not be written to
    // the error file. The size of 0 at the end of the test checks that.
    io.ie().ErrorStream() << "F!a failed record\n";
    // Called for its flush, so that whatever the log still holds back has been written before the
    // events are read.
    io.log();
    std::set<std::string> names = created.Names();
    names.erase(io.dir().path().string() + "/Fmtport.log");
    names.erase(io.dir().path().string() + "/Fmtport.err");
    // The text after << is evaluated only when the check fails, and then the set has a first
    // element.
    EXPECT_TRUE(names.empty()) << *names.begin();
    EXPECT_EQ(std::filesystem::file_size(io.dir().file("Fmtport.err")), 0u);
}

TEST_F(ProtectedInputTest, WhatCannotBeDecryptedIsRefused) {
    const std::string good = Encrypt(Plain());
    std::string changed = good;
    // Swaps one letter in the middle for another of the same alphabet, so the content still looks
    // protected and fails in decryption, not by being taken for plain text.
    changed[good.size() / 2] = changed[good.size() / 2] == 'A' ? 'B' : 'A';
    TempDir otherKeys;
    TempDir emptyRoot;
    struct Case {
        const char* what;
        std::string content;
        bool otherKey;
        bool noKey;
    } cases[] = {
        {"a letter changed", changed, false, false},
        {"cut by two letters", good.substr(0, good.size() - 2), false, false},
        {"another key", good, true, false},
        {"no key", good, false, true},
    };
    for (const Case& c : cases) {
        // Optional, so that a case sets only what it needs, and destroyed at the end of each
        // round, which keeps one case's key from the next.
        std::optional<ScopedEnv> keyEnv;
        std::optional<ScopedEnv> rootEnv;
        if (c.otherKey) keyEnv.emplace("QORV_EXPORT_KEY_FILE", otherKeys.write("other.key", std::string(kOtherKey) + "\n"));
        if (c.noKey) {
            // Unsetting the variable alone could still let a key be found under the root
            // directory, so that is pointed to an empty place as well.
            keyEnv.emplace("QORV_EXPORT_KEY_FILE", std::nullopt);
            rootEnv.emplace("QORV_ROOT", emptyRoot.path().string());
        }
        ExportIo io;
        io.setInput(m_inputs.write("in.exp", c.content));
        Messages messages;
        EXPECT_EQ(io.ie().OpenInputFiles(), 0) << c.what;
        EXPECT_EQ(loggedIndex(messages, -4017), 17) << c.what;
        // The four causes give the same code and the same log line, so the report does not tell a
        // wrong key from a damaged file.
        EXPECT_EQ(io.ie().GetResultLog()->GetStatus(), -4017) << c.what;
        EXPECT_EQ(io.log(), statusLine(17) + "\n\n") << c.what;
        // No part of the text may be left in memory to be read as records after the refusal.
        EXPECT_TRUE(io.ie().m_plainInput.str().empty()) << c.what;
        // The key never shows.
        EXPECT_EQ(io.log().find(kKey), std::string::npos);
        for (const auto* record : messages.Records()) EXPECT_EQ(record->GetMessage().GetText().find(kKey), std::string::npos);
    }
    // An empty input is no protected one: it opens as plain text, for the run to refuse as empty.
    ExportIo io;
    io.setInput(m_inputs.write("in.exp", ""));
    EXPECT_EQ(io.ie().OpenInputFiles(), 1);
    // Leaves the object in its plain mode, with no error reported at opening.
    EXPECT_FALSE(io.ie().m_protectedInput);
    EXPECT_EQ(io.ie().GetResultLog()->GetStatus(), 0);
}

TEST_F(ProtectedInputTest, ALetterOutsideAToPMakesItPlain) {
    // The letters run from "A" to "P" and start again. The one "a" stands behind 1000 of them and
    // before 1000 more, so looking at the beginning or the end of the file would not find it.
    std::string letters;
    for (int i = 0; i < 1000; ++i) letters.push_back(static_cast<char>('A' + i % 16));
    ExportIo io;
    io.setInput(m_inputs.write("in.exp", letters + "a" + letters + "\n"));
    ASSERT_EQ(io.ie().OpenInputFiles(), 1);
    // The whole text is one physical line with no framing characters in it, so the reader returns
    // it as an ordinary record.
    ASSERT_EQ(io.ie().ReadRecord(), 1);
    char* cursor = io.ie().m_lineBuffer;
    Messages messages;
    EXPECT_EQ(io.ie().CheckRecordPrefix(&cursor), 0);
    // The refusal comes from the record prefix, since the first token is not "F", and not from the
    // decryption, which would have given -4017.
    EXPECT_EQ(io.ie().GetResultLog()->GetStatus(), -4011);
}

}  // namespace
