// The rules import: the store's schema and the file's head, items stored one savepoint each, the
// transactions of an import, the error-record file, the readers and the round trip; on both back ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/rulesgen.h"
#include "pvx26base/zrstatementfault.h"
#include "pvx26tools/zrcrypt.h"
#include "pvx26tools/zrerror.h"
#include "testing/capturedmessages.h"
#include "testing/rmgrfixtures.h"
#include "testing/rows.h"
#include "testing/rulesinvariants.h"
#include "testing/serverlog.h"
#include "testing/testenv.h"
#include "utik21/i18n.h"
#include "xrrules/zrrmconsole.h"
#include "xrrules/zrrmie.h"
#include "zrrmiemembers.h"

using qorv::testing::Messages;

namespace {

std::vector<int> g_progress;
std::vector<int> g_errors;
int g_answer = 1;
// Called at each progress call; a test sets it to look at the database while the import runs.
void (*g_probe)(int) = nullptr;

void recordProgress(int code) {
    g_progress.push_back(code);
    if (g_probe != nullptr) g_probe(code);
}
int recordError(int code) {
    g_errors.push_back(code);
    return g_answer;
}

// The start of the error report's line, up to the error's own text.
std::string text376(int record, int code) {
    return "Record " + std::to_string(record) + ": error " + std::to_string(code) + ": ";
}

const std::string kNothingImported = "Nothing was imported";

// Where an import stopped: the line of the record, and the first line not read.
std::string stoppedAt(int line, int next) {
    return "The import stopped at line " + std::to_string(line) + ": the file was not read from line " +
           std::to_string(next) + " on\n";
}
std::string kept(int groups, int msgs, int rules, int subs) {
    return "Kept, as stored before the stop: " + std::to_string(groups) + " application groups, " +
           std::to_string(msgs) + " message types, " + std::to_string(rules) + " rules, " + std::to_string(subs) +
           " subscriptions\n";
}
const std::string kNothingKept =
    "Nothing of the file was kept: with the transaction interval 0 the file is stored whole or not at all\n";

std::string name(char c, size_t length) {
    return std::string(length, c);
}

// What one import gave.
struct Outcome {
    long result = -1;
    std::string out, err, errors, log;
    std::vector<int> codes;  // the codes posted
};

class RulesImportTest : public qorv::testing::RulesManagerTest {
  protected:
    void SetUp() override {
        RulesManagerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        g_progress.clear();
        g_errors.clear();
        g_answer = 1;
        g_probe = nullptr;
        m_user = session().getUserName();
        ASSERT_EQ(mgr().ZRRMgrSetProperty("ExportLineWidth", 80), 1);
    }
    void TearDown() override {
        g_probe = nullptr;
        if (!IsSkipped()) {
            EXPECT_EQ(qorv::testing::CheckRulesInvariants(session()), "");
        }
        RulesManagerTest::TearDown();
    }

    ZRRMVDb* store() { return ZRRMgrSetInspector::store(mgr()); }

    // `answers`: what the console answers, none when null.
    template <class Options>
    Outcome import(const std::string& text, Options&& options, std::istream* answers = nullptr) {
        std::stringstream file(text), errors, log;
        ZRRMIe ie(store(), file, errors, log, recordProgress, recordError, 5.6f);
        options(ie);
        Outcome outcome;
        std::ostringstream out;
        ZRRMSetConsole(answers, &out);
        Messages messages;
        ::testing::internal::CaptureStderr();
        outcome.result = ie.Import();
        outcome.err = ::testing::internal::GetCapturedStderr();
        ZRRMSetConsole(nullptr, nullptr);
        outcome.out = out.str();
        outcome.errors = errors.str();
        outcome.log = log.str();
        outcome.codes = messages.Codes();
        return outcome;
    }
    Outcome import(const std::string& text) {
        return import(text, [](ZRRMIe& ie) { ie.SetTransactionInterval(1); });
    }

    int32_t apps(const char* where) { return countRows("ZRR_APP", where); }
    bool hasApp(const std::string& app) {
        const std::string where = "APP_NAME = '" + app + "'";
        return apps(where.c_str()) == 1;
    }
    std::string exportAll() {
        std::stringstream file, errors, log;
        ZRRMIe ie(store(), file, errors, log, nullptr, nullptr, 5.6f);
        EXPECT_EQ(ie.Export(), 1);
        return file.str();
    }
    static bool posted(const Outcome& outcome, int code) {
        for (int c : outcome.codes)
            if (c == code) return true;
        return false;
    }
    static std::string summary(int groups, int msgs, int rules, int subs) {
        return "Imported: " + std::to_string(groups) + " application groups, " + std::to_string(msgs) +
               " message types, " + std::to_string(rules) + " rules, " + std::to_string(subs) +
               " subscriptions (each stored, or left as stored where the conflict options or the operator kept it)";
    }
    std::string groups(std::initializer_list<std::string> names) {
        std::string out;
        for (const auto& n : names) out += "10002," + n + "\n";
        return out;
    }
    std::string f0() const {
        const std::string& u = m_user;
        return "R\n10001,5.6\n10000,ISO-8859-1\n10002,G1\n10003,G1,T1,VELDRA_FORMATTER\n"
               "10007,G1,T1,,S1,route to out,00-00-00 00:00:00.000,00-00-00 00:00:00.000,1\n"
               "10008,G1,T1,,S1,putqueue,1\n"
               "10009,G1,T1,,S1,putqueue,1,QUE_NAME,1,Q.OUT\\x2CA\n"
               "10012,G1,T1,,S1,PUBLIC,Update,DenyAll\n"
               "10012,G1,T1,,S1," + u + ",Owner,Granted\n"
               "10012,G1,T1,,S1," + u + ",Update,Granted\n"
               "10004,G1,T1,R1,3,0,0,1\n"
               "10010,G1,T1,R1,PUBLIC,Update,DenyAll\n"
               "10010,G1,T1,R1," + u + ",Owner,Granted\n"
               "10010,G1,T1,R1," + u + ",Update,Granted\n"
               "10011,G1,T1,R1,AMOUNT INT> 100 & (CCY STRING= 'USD' | 'SUBSTRING(NAME[1]\\x2C0\\x\\\n"
               "2C3)' STRING= 'ab'),00-00-00 00:00:00.000,00-00-00 00:00:00.000\n"
               "10013,G1,T1,R1,S1\n";
    }
    std::string rule(const std::string& app, const std::string& msg, const std::string& rule, const std::string& text,
                     const std::string& link = "") const {
        const std::string key = app + "," + msg + "," + rule;
        std::string out = "10004," + key + ",1,0,0,1\n";
        if (!text.empty()) out += "10011," + key + "," + text + ",00-00-00 00:00:00.000,00-00-00 00:00:00.000\n";
        if (!link.empty()) out += "10013," + key + "," + link + "\n";
        return out;
    }
    std::string subs(const std::string& app, const std::string& msg, const std::string& name,
                     const std::string& actions = "") const {
        return "10007," + app + "," + msg + ",," + name + ",c,00-00-00 00:00:00.000,00-00-00 00:00:00.000,1\n" +
               actions;
    }

    // The text with each of the names given followed by the suffix, so that cases on one store do
    // not meet.
    static std::string suffixed(std::string text, std::initializer_list<const char*> names, const std::string& suffix) {
        for (const char* n : names) {
            const std::string from = n;
            for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + from.size() + suffix.size()))
                text.insert(at + from.size(), suffix);
        }
        return text;
    }

    std::string m_user;
};

TEST_P(RulesImportTest, HeadAndFraming) {
    struct Case {
        const char* file;
        long result;
        int code;  // posted, 0 for none
        const char* detail = nullptr;  // the line that follows the error's
    };
    const Case cases[] = {
        {"# a comment\n#another\n", 0, -2712},
        {"R\n", 0, -2711},
        // A version no file is read in is said to be one, with where it stands, whatever its form.
        {"R\n10001,5\n", 0, -2710,
         "Unsupported version of import file 5\nLine 2, field 2 (version): \"5\" is a version no file is read in (the "
         "versions read are 2.3, 3.0, 3.1, 3.2, 4.0, 4.1 and every one beginning with \"5.\")\n"},
        {"R\n10001,6.0\n", 0, -2710,
         "Unsupported version of import file 6.0\nLine 2, field 2 (version): \"6.0\" is a version no file is read in "
         "(the versions read are 2.3, 3.0, 3.1, 3.2, 4.0, 4.1 and every one beginning with \"5.\")\n"},
        {"R\n10001,4.2\n", 0, -2710, "Line 2, field 2 (version): \"4.2\" is a version no file is read in"},
        {"R\n# x\n10001,5\n", 0, -2710, "\nLine 3, field 2 (version): \"5\" is a version no file is read in"},
        {"R\n10001,5.6\n10002,GV\n10001,6.0\n10002,GW\n", 0, -2710,
         "Unsupported version of import file 6.0\nLine 4, field 2 (version): \"6.0\" is a version no file is read in"},
        // A version text that is no number is a version not read either; where it stands is said too.
        {"R\n10001,4.1x\n", 0, -2710,
         "Unsupported version of import file 4.1x\nLine 2, field 2 (version): \"4.1x\" is no version number\n"},
        // A version, though none a file is read in, is said to be one.
        {"R\n10001,4.1.1\n", 0, -2710,
         "Unsupported version of import file 4.1.1\nLine 2, field 2 (version): \"4.1.1\" is a version no file is read "
         "in (the versions read are 2.3, 3.0, 3.1, 3.2, 4.0, 4.1 and every one beginning with \"5.\")\n"},
        {"R\n10001,abc\n", 0, -2710,
         "Unsupported version of import file abc\nLine 2, field 2 (version): \"abc\" is no version number\n"},
        {"R\n10001, 5.6\n", 0, -2710,
         "Unsupported version of import file  5.6\nLine 2, field 2 (version): \" 5.6\" is no version number\n"},
        {"R\n10001,\n", 0, -2710,
         "Unsupported version of import file \nLine 2, field 2 (version): \"\" is no version number\n"},
        {"R\n# x\n10001,4.1x\n", 0, -2710, "\nLine 3, field 2 (version): \"4.1x\" is no version number\n"},
        {"R\n10001,5.6\n10002,GV\n10001,4.1x\n10002,GW\n", 0, -2710,
         "Unsupported version of import file 4.1x\nLine 4, field 2 (version): \"4.1x\" is no version number\n"},
        // A field that cannot be read, or none at all, is damage.
        {"R\n10001\n", 0, -2654, "Line 2, field 2 (version): the record ends before it\n"},
        {"R\n10001,\\q\n", 0, -2654, "Line 2, field 2 (version): \"\\q\" begins no escape \\xHH\n"},
        {"R\n10001x,5.6\n", 0, -2654},
        {"R\n10001,5.6x\n", 1, 0},
        {"R\n10001,5.6.1\n", 1, 0},
        {"R\n10001,5.6 \n", 1, 0},
        {"R\n10001,5.6\n10002,GV\n10001,5.6.1\n10002,GW\n", 1, 0},
        {"10001,5.6\n", 0, -2712},
        {"R\n10002,G\n", 0, -2711},
        {"R\n10001,5.9\n", 1, 0},
        {"R\n10001,4.1\n", 1, 0},
        {"# head\n\n R\nR\n# x\n10001,2.3\n", 1, 0},
        {"R\n10001,5.6\n10000,NOPE\n", 0, -2654},
        {"R\n10001,5.6\n10000,UTF-16\n", 0, -2654},
    };
    const auto* before = QORV::UTIK::I18NEncoding::GetDefaultContext();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome outcome = import(c.file);
        EXPECT_EQ(outcome.result, c.result) << outcome.err;
        if (c.code != 0) {
            EXPECT_TRUE(posted(outcome, c.code));
        }
        if (c.result == 0 && c.code == 0) {
            EXPECT_EQ(outcome.err, "");
            EXPECT_TRUE(outcome.codes.empty());
        }
        if (c.code == -2710) {
            EXPECT_NE(outcome.err.find(text376(10001, -2710)), std::string::npos) << outcome.err;
            EXPECT_FALSE(posted(outcome, -2654)) << outcome.err;
        }
        if (c.detail != nullptr) {
            EXPECT_NE(outcome.err.find(c.detail), std::string::npos) << outcome.err;
            EXPECT_NE(outcome.log.find(c.detail), std::string::npos) << outcome.log;
        }
        // A file that ends before its head is whole says so too.
        if (c.code == -2712 || c.code == -2711) {
            EXPECT_NE(outcome.err.find(text376(0, c.code)), std::string::npos) << outcome.err;
        }
        EXPECT_EQ(QORV::UTIK::I18NEncoding::GetDefaultContext(), before);
        EXPECT_FALSE(session().inTransaction());
    }
    {
        SCOPED_TRACE("an over-long encoding name");
        const Outcome outcome = import("R\n10001,5.6\n10000," + name('A', 40) + "\n");
        EXPECT_EQ(outcome.result, 0);
        EXPECT_TRUE(posted(outcome, -2654));
        EXPECT_NE(outcome.err.find("is longer than allocated size: 39"), std::string::npos);
    }
    {
        SCOPED_TRACE("the head alone");
        const Outcome outcome = import("R\n10001,5.6\n");
        EXPECT_EQ(outcome.result, 1);
        EXPECT_EQ(outcome.out, "\n" + kNothingImported + "\n\n\n" + summary(0, 0, 0, 0) + "\n");
        EXPECT_EQ(outcome.log, "\n" + kNothingImported + "\n");
        EXPECT_FALSE(session().inTransaction());
    }
}

TEST_P(RulesImportTest, BodyRecordsAndUnknownCodes) {
    const Outcome outcome = import(
        "R\n10001,5.6\n\nR\n# note\n 10002,G2\n10002,G1\n10006,x\nabc\n10002,G3\n10003,G3,T3,VELDRA_FORMATTER\n");
    EXPECT_EQ(outcome.result, 1);
    EXPECT_TRUE(hasApp("G1"));
    EXPECT_TRUE(hasApp("G2"));
    EXPECT_TRUE(hasApp("G3"));
    EXPECT_EQ(countRows("ZRR_MSG_MSTR", "MSG_NAME = 'T3'"), 1);
    EXPECT_EQ(g_progress, (std::vector<int>{-1, 10002, 10002, 10006, 10002, 10003, 0}));
    EXPECT_NE(outcome.err.find(text376(0, -2645)), std::string::npos);
    size_t reports = 0;
    for (size_t at = outcome.err.find(text376(0, -2645)); at != std::string::npos;
         at = outcome.err.find(text376(0, -2645), at + 1))
        ++reports;
    EXPECT_EQ(reports, 2u);
    EXPECT_NE(outcome.out.find(summary(3, 1, 0, 0)), std::string::npos);
    // The caller hears of each record left out, so the run cannot pass for whole; each is named by its line.
    EXPECT_EQ(g_errors, (std::vector<int>{9989, 9989}));
    EXPECT_NE(outcome.err.find("Line 8: the record is of an unknown kind: its first field is \"10006\"\n"),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("Line 9: the record is of an unknown kind: its first field is \"abc\"\n"),
              std::string::npos)
        << outcome.err;

    // A file stored whole or not at all is not stored without it.
    g_errors.clear();
    const Outcome whole =
        import("R\n10001,5.6\n10002,G6\n10099,x\n10002,G7\n", [](ZRRMIe& ie) { ie.SetTransactionInterval(0); });
    EXPECT_EQ(whole.result, 0);
    EXPECT_EQ(g_errors, std::vector<int>{9989});
    EXPECT_FALSE(hasApp("G6"));
    EXPECT_FALSE(hasApp("G7"));
    EXPECT_FALSE(session().inTransaction());

    // A caller that answers 0 stops the import there; what came before stays.
    g_errors.clear();
    g_answer = 0;
    const Outcome stopped = import("R\n10001,5.6\n10002,G4\n10099,x\n10002,G5\n");
    EXPECT_EQ(stopped.result, 0);
    EXPECT_EQ(g_errors, std::vector<int>{9989});
    EXPECT_TRUE(hasApp("G4"));
    EXPECT_FALSE(hasApp("G5"));
}

TEST_P(RulesImportTest, ACutFileIsDamagedNotWhole) {
    // A subscription whose option value runs over three lines, its copy cut after the second.
    const std::string value(110, 'v');
    const std::string head = "R\n10001,5.6\n10002,G1\n10003,G1,T1,VELDRA_FORMATTER\n" + subs("G1", "T1", "S1") +
                             "10008,G1,T1,,S1,putqueue,1\n10009,G1,T1,,S1,putqueue,1,QUE_NAME,1," +
                             value.substr(0, 41) + "\\\n" + value.substr(41, 40) + "\\\n";
    struct Case {
        const char* what;
        std::string file;
        bool whole;
    };
    const Case cases[] = {
        {"cut after a continued line", head, false},
        {"cut after a continued line without its line end", head.substr(0, head.size() - 1), false},
        {"the whole copy", head + value.substr(81) + "\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = qorv::testing::rulesSnapshot(session());
        g_errors.clear();
        const Outcome outcome = import(c.file);
        if (c.whole) {
            EXPECT_EQ(outcome.result, 1) << outcome.err;
            EXPECT_EQ(countRows("ZRR_SUBN_LIST", "SUBN_NAME = 'S1'"), 1);
            // The option's value is stored whole: the export, its lines joined, holds it.
            std::string exported = exportAll();
            for (size_t at = exported.find("\\\n"); at != std::string::npos; at = exported.find("\\\n", at))
                exported.erase(at, 2);
            EXPECT_NE(exported.find("QUE_NAME,1," + value + "\n"), std::string::npos) << exported;
            continue;
        }
        EXPECT_EQ(outcome.result, 0);
        EXPECT_TRUE(posted(outcome, -2654));
        EXPECT_NE(outcome.err.find(text376(10007, -2654)), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("Line 8: a record continued past the end of the file: the copy was cut\n"
                                   "The subscription G1 / T1 / S1, of which that line is a part, is not stored: it is "
                                   "not whole, so none of its records is in the error-record file\n"),
                  std::string::npos)
            << outcome.err;
        // The subscription fails; the items before it are whole and stay.
        EXPECT_EQ(g_errors, std::vector<int>{10007});
        EXPECT_EQ(countRows("ZRR_SUBN_LIST", "SUBN_NAME = 'S1'"), 0);
        EXPECT_TRUE(hasApp("G1"));
        EXPECT_EQ(countRows("ZRR_MSG_MSTR", "MSG_NAME = 'T1'"), 1);
        // Nothing of the unfinished item goes to the error-record file, where it would read back whole.
        EXPECT_EQ(outcome.errors.find("S1"), std::string::npos) << outcome.errors;
        EXPECT_FALSE(session().inTransaction());
    }
}

TEST_P(RulesImportTest, WhatTheEncoderCannotWriteIsRefused) {
    struct Case {
        const char* what;
        std::string record;
    };
    // Each a group or a rule text the encoder could not have written.
    const Case cases[] = {
        {"\\xZZ in a name", "10002,GX\\xZZ\n"},
        {"\\x4 in a name", "10002,GX\\x4\n"},
        {"\\q in a name", "10002,GX\\q\n"},
        {"\\x2 cut at the end", "10002,GX\\x2"},
        {"\\xZZ in a rule text", rule("G1", "T1", "RX", "A INT= 1 \\xZZ")},
        {"\\q in a rule text", rule("G1", "T1", "RX", "A STRING= '\\q'")},
    };
    ASSERT_EQ(import("R\n10001,5.6\n10002,G1\n10003,G1,T1,VELDRA_FORMATTER\n").result, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = qorv::testing::rulesSnapshot(session());
        // The import stops at the record.
        const Outcome outcome = import("R\n10001,5.6\n" + c.record);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_TRUE(posted(outcome, -2654));
        EXPECT_EQ(qorv::testing::rulesSnapshot(session()), before);
        EXPECT_FALSE(session().inTransaction());
    }
    // A comment is free text, whatever it holds.
    EXPECT_EQ(import("R\n# C:\\dir\\q\n10001,5.6\n# \\xZZ\n10002,G2\n").result, 1);
    EXPECT_TRUE(hasApp("G2"));
}

// A record that cannot be read whole stops the import there, reported with its line, the field and
// why, and from which line on the file was not read; what was stored before it stays. An item's first
// record goes to the error-record file; a damaged part of a rule or subscription leaves that item, not
// known whole, unstored and named, with none of its records in the error-record file.
TEST_P(RulesImportTest, ADamagedRecordStopsTheImportAndIsReported) {
    const std::string dates = ",00-00-00 00:00:00.000,00-00-00 00:00:00.000\n";
    // Lines 1 to 7; the damaged item starts on line 8.
    const std::string head = "R\n10001,5.6\n10000,UTF-8\n10002,G1\n10003,G1,T1,VELDRA_FORMATTER\n"
                             "10004,G1,T1,R0,1,0,0,1\n10011,G1,T1,R0,A INT= 1" + dates;
    const std::string after = "10004,G1,T1,R9,1,0,0,1\n10002,G9\n";
    struct Case {
        const char* what;
        std::string item;    // the damaged record, after the records of its item before it
        int code;            // the record code reported
        std::string detail;  // the report's line after the error
        int copied;          // the lines of the item that go to the error-record file
        int line, next;      // the damaged record's line, and the first line not read
        // A damaged part of an item: the item, not known whole, is named, and none of its records goes
        // to the error-record file.
        std::string named = "";
    };
    const auto partOf = [](const char* kind, const char* item) {
        return std::string("The ") + kind + " G1 / T1 / " + item +
               ", of which that line is a part, is not stored: it is not whole, so none of its records is in the "
               "error-record file\n";
    };
    const Case cases[] = {
        {"a broken escape in a rule name", "10004,G1,T1,R\\q,1,0,0,1\n10011,G1,T1,R\\q,B INT= 2" + dates, 10004,
         "Line 8, field 4 (rule): \"\\q\" begins no escape \\xHH", 1, 8, 9},
        {"bytes that are no characters in a rule name", "10004,G1,T1,R\xFF\xFE,1,0,0,1\n", 10004,
         "Line 8, field 4 (rule): the bytes \"\\xFF\\xFE\" are no character of UTF-8", 1, 8, 9},
        {"a broken escape in a group name", "10002,G\\q\n", 10002,
         "Line 8, field 2 (group): \"\\q\" begins no escape \\xHH", 1, 8, 9},
        {"a broken escape in a message-type name", "10003,G1,T\\x4,VELDRA_FORMATTER\n", 10003,
         "Line 8, field 3 (message type): \"\\x4\" begins no escape \\xHH", 1, 8, 9},
        {"a broken escape in an expression, which its rule goes with",
         "10004,G1,T1,R5,1,0,0,1\n10011,G1,T1,R5,A STRING= '\\q'" + dates + "10013,G1,T1,R5,S1\n", 10004,
         "Line 9, field 5 (expression): \"\\q'\" begins no escape \\xHH", 0, 9, 9, partOf("rule", "R5")},
        {"a broken escape in a rule's owner, which its rule goes with",
         "10004,G1,T1,R5,1,0,0,1\n10010,G1,T1,R5," + m_user + "\\q,Owner,Granted\n", 10004,
         "Line 9, field 5 (participant): \"\\q\" begins no escape \\xHH", 0, 9, 9, partOf("rule", "R5")},
        {"a broken escape in a rule's link, which its rule goes with",
         "10004,G1,T1,R5,1,0,0,1\n10011,G1,T1,R5,A INT= 1" + dates + "10013,G1,T1,R5,S\\q1\n", 10004,
         "Line 10, field 5 (subscription): \"\\q1\" begins no escape \\xHH", 0, 10, 10, partOf("rule", "R5")},
        {"a broken escape in a subscription's action, which its subscription goes with",
         subs("G1", "T1", "S5", "10008,G1,T1,,S5,put\\queue,1\n"), 10007,
         "Line 9, field 6 (action): \"\\que\" begins no escape \\xHH", 0, 9, 9, partOf("subscription", "S5")},
        {"a broken escape in a subscription's option, which its subscription goes with",
         subs("G1", "T1", "S5", "10008,G1,T1,,S5,putqueue,1\n10009,G1,T1,,S5,putqueue,1,QUE_NAME,1,Q\\q\n"), 10007,
         "Line 10, field 10 (option value): \"\\q\" begins no escape \\xHH", 0, 10, 10, partOf("subscription", "S5")},
        {"a field missing", "10004,G1,T1,R6,1,0\n", 10004, "Line 8, field 7 (subroutine id): the record ends before it", 1,
         8, 9},
        {"a stray continuation joining the next record", "10002,G2\\\n10003,G2,T2,VELDRA_FORMATTER\n", 10002,
         "Line 8: the record has 5 fields, where record 10002 holds 2", 2, 8, 10},
        // A subscription's rights are its parts: a damaged one, the first or a later, leaves it unstored.
        {"a broken escape in a subscription's first right, which its subscription goes with",
         subs("G1", "T1", "S5", "10008,G1,T1,,S5,putqueue,1\n") + "10012,G1,T1,,S5,PUBLIC\\q,Update,DenyAll\n", 10007,
         "Line 10, field 6 (participant): \"\\q\" begins no escape \\xHH", 0, 10, 10, partOf("subscription", "S5")},
        {"a broken escape in a subscription's later right, which its subscription goes with",
         subs("G1", "T1", "S5", "10008,G1,T1,,S5,putqueue,1\n") + "10012,G1,T1,,S5,PUBLIC,Update,DenyAll\n" +
             "10012,G1,T1,,S5," + m_user + "\\q,Update,Granted\n",
         10007, "Line 11, field 6 (participant): \"\\q\" begins no escape \\xHH", 0, 11, 11,
         partOf("subscription", "S5")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string k = "_" + std::to_string(++n);
        const auto own = [&k](const std::string& text) { return suffixed(text, {"G1", "G2", "G9", "R0", "R9"}, k); };
        g_errors.clear();
        const Outcome outcome = import(own(head + c.item + after));
        EXPECT_EQ(outcome.result, 0) << outcome.err;
        EXPECT_EQ(g_errors, std::vector<int>{c.code});
        // Reported on standard error and in the log: the error, where the record is damaged, where the
        // import stopped and what it kept.
        const std::string report = text376(c.code, -2654) + "Decoding failure\n" + c.detail + "\n" + own(c.named) +
                                   stoppedAt(c.line, c.next) + kept(1, 1, 1, 0);
        EXPECT_NE(outcome.err.find(report), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.log.find(report), std::string::npos) << outcome.log;
        // The damaged record goes to the error-record file with its item's records before it, after the
        // head and the file's encoding record. As read: a continued line joined to the next.
        std::string item = own(c.item);
        size_t end = 0;
        for (int line = 0; line < c.copied; ++line) end = item.find('\n', end) + 1;
        std::string asRead = item.substr(0, end);
        for (size_t at = asRead.find("\\\n"); at != std::string::npos; at = asRead.find("\\\n", at)) asRead.erase(at, 2);
        EXPECT_EQ(outcome.errors, c.named.empty() ? "R\n10001,5.6\n10000,UTF-8\n" + asRead : "") << outcome.errors;
        // What came before it is stored; nothing after it is.
        EXPECT_EQ(countRows("ZRR_RULE", ("RULE_NAME = 'R0" + k + "'").c_str()), 1);
        EXPECT_EQ(countRows("ZRR_RULE", ("RULE_NAME = 'R9" + k + "'").c_str()), 0);
        EXPECT_FALSE(hasApp("G9" + k));
        EXPECT_EQ(countRows("ZRR_RULE", "RULE_NAME IN ('R5', 'R6', 'R7')"), 0);
        EXPECT_EQ(apps("APP_NAME LIKE 'G2%'"), 0);
        EXPECT_EQ(countRows("ZRR_SUBN_LIST", "SUBN_NAME = 'S5'"), 0);
        EXPECT_FALSE(session().inTransaction());
    }
    // The damaged record is the file's last: nothing is left unread.
    const Outcome last = import("R\n10001,5.6\n10002,GL\n10002,G\\q\n");
    EXPECT_EQ(last.result, 0);
    EXPECT_NE(last.err.find("The import stopped at line 4, the last of the file\n" + kept(1, 0, 0, 0)),
              std::string::npos)
        << last.err;
    EXPECT_TRUE(hasApp("GL"));
}

TEST_P(RulesImportTest, ADamagedRecordKeepsTheItemsBeforeItAtEveryIntervalButNone) {
    const std::string file = "R\n10001,5.6\n10002,G1\n10003,G1,T1,VELDRA_FORMATTER\n" +
                             rule("G1", "T1", "R0", "A INT= 1") + "10004,G1,T1,R\\q,1,0,0,1\n10002,G9\n";
    for (int interval : {1, 2, 5}) {
        SCOPED_TRACE(interval);
        const std::string k = "_" + std::to_string(interval);
        g_errors.clear();
        auto second = db().openSession();
        const Outcome outcome = import(suffixed(file, {"G1", "G9"}, k),
                                       [interval](ZRRMIe& ie) { ie.SetTransactionInterval(interval); });
        EXPECT_EQ(outcome.result, 0) << outcome.err;
        const std::string where =
            "RULE_NAME = 'R0' AND APP_ID IN (SELECT APP_ID FROM ZRR_APP WHERE APP_NAME = 'G1" + k + "')";
        EXPECT_EQ(qorv::testing::countRows(*second, "ZRR_RULE", where.c_str()), 1);
        EXPECT_FALSE(hasApp("G9" + k));
        EXPECT_EQ(g_errors, std::vector<int>{10004});
        EXPECT_NE(outcome.err.find(stoppedAt(7, 8) + kept(1, 1, 1, 0)), std::string::npos) << outcome.err;
    }
    // One transaction for the whole file: the first failed item ends it, and nothing stays (but the ids
    // a back end draws outside the transaction).
    const int32_t rules = countRows("ZRR_RULE");
    const Outcome outcome = import(suffixed(file, {"G1", "G9"}, "_0"), [](ZRRMIe& ie) { ie.SetTransactionInterval(0); });
    EXPECT_EQ(outcome.result, 0);
    EXPECT_FALSE(hasApp("G1_0"));
    EXPECT_FALSE(hasApp("G9_0"));
    EXPECT_EQ(countRows("ZRR_RULE"), rules);
    EXPECT_NE(outcome.err.find(stoppedAt(7, 8) + kNothingKept), std::string::npos) << outcome.err;
    EXPECT_FALSE(session().inTransaction());
    // A caller that answers 0 stops there; what came before stays.
    g_answer = 0;
    const Outcome stopped = import(suffixed(file, {"G1", "G9"}, "_3"), [](ZRRMIe& ie) { ie.SetTransactionInterval(3); });
    EXPECT_EQ(stopped.result, 0);
    EXPECT_TRUE(hasApp("G1_3"));
    EXPECT_FALSE(hasApp("G9_3"));
}

// A line whose code cannot be read whole (a NUL in it or on the comma after it, anything after its
// digits, a copy cut inside it) cannot be known to begin another item, and a line of an unknown kind
// (anything before the code's digits, a code the file has no records of) may be a damaged part: the
// item being read is not known whole, so it is not stored, a stored one of its name stays as it was,
// it is named, none of its records goes to the error-record file, and what is kept counts only the
// items stored.
TEST_P(RulesImportTest, ALineWhoseCodeCannotBeReadLeavesTheItemBeingReadUnstored) {
    const std::string dates = ",00-00-00 00:00:00.000,00-00-00 00:00:00.000\n";
    const std::string head = "R\n10001,5.6\n10000,UTF-8\n10002,G1\n10003,G1,T1,VELDRA_FORMATTER\n";
    const std::string subscription =
        subs("G1", "T1", "S1", "10008,G1,T1,,S1,putqueue,1\n10009,G1,T1,,S1,putqueue,1,QUE_NAME,1,Q.OUT\n");
    const std::string owner = "10010,G1,T1,R1," + m_user + ",Owner,Granted\n";
    // The rights of the subscription: its first and a later one.
    const std::string firstRight = "10012,G1,T1,,S1,PUBLIC,Update,DenyAll\n";
    const std::string laterRight = "10012,G1,T1,,S1," + m_user + ",Update,Granted\n";
    // Both items stored whole first: the rule with its owner, expression and link, the subscription with
    // its action, option and rights.
    const Outcome stored = import(head + subscription + firstRight + laterRight + "10004,G1,T1,R1,1,0,0,1\n" + owner +
                                  "10011,G1,T1,R1,A INT= 1" + dates + "10013,G1,T1,R1,S1\n");
    ASSERT_EQ(stored.result, 1) << stored.err;
    // The rows as stored; where ids are drawn outside the import's transaction (PostgreSQL), a type
    // removed and written again leaves the id counters ahead: they are left out of its comparison.
    const auto rows = [this](bool counters) {
        std::istringstream snapshot(qorv::testing::rulesSnapshot(session()));
        std::string kept;
        for (std::string line; std::getline(snapshot, line);)
            if (counters || line.find("_CNTR: ") == std::string::npos) kept += line + "\n";
        return kept;
    };
    const std::string before = rows(true);
    const std::string beforeWithoutCounters = rows(false);

    // The item being read, lines 6 on, and the part line that the damage hits.
    struct Item {
        const char* what;
        std::string records;
        std::string part;
        int code;
        std::string named;
        // With -O: the message type is removed first, and its removal undone at the stop.
        bool removeWrite = false;
    };
    const std::string changed = "10007,G1,T1,,S1,changed,00-00-00 00:00:00.000,00-00-00 00:00:00.000,1\n";
    const std::string subsNamed =
        "The subscription G1 / T1 / S1, of which that line is a part, is not stored: it is not whole, so none of "
        "its records is in the error-record file\n";
    const Item items[] = {
        {"a rule", "10004,G1,T1,R1,1,0,0,1\n" + owner, "10011,G1,T1,R1,B INT= 2" + dates, 10004,
         "The rule G1 / T1 / R1, of which that line is a part, is not stored: it is not whole, so none of its "
         "records is in the error-record file\n"},
        {"a rule, at its owner", "10004,G1,T1,R1,1,0,0,1\n", owner, 10004,
         "The rule G1 / T1 / R1, of which that line is a part, is not stored: it is not whole, so none of its "
         "records is in the error-record file\n"},
        {"a rule, at its link", "10004,G1,T1,R1,1,0,0,1\n" + owner + "10011,G1,T1,R1,B INT= 2" + dates,
         "10013,G1,T1,R1,S1\n", 10004,
         "The rule G1 / T1 / R1, of which that line is a part, is not stored: it is not whole, so none of its "
         "records is in the error-record file\n"},
        {"a subscription", "10007,G1,T1,,S1,changed,00-00-00 00:00:00.000,00-00-00 00:00:00.000,1\n",
         "10008,G1,T1,,S1,putqueue,1\n", 10007,
         "The subscription G1 / T1 / S1, of which that line is a part, is not stored: it is not whole, so none of "
         "its records is in the error-record file\n"},
        {"a subscription, at its option",
         "10007,G1,T1,,S1,changed,00-00-00 00:00:00.000,00-00-00 00:00:00.000,1\n10008,G1,T1,,S1,putqueue,1\n",
         "10009,G1,T1,,S1,putqueue,1,QUE_NAME,1,Q.CHANGED\n", 10007,
         "The subscription G1 / T1 / S1, of which that line is a part, is not stored: it is not whole, so none of "
         "its records is in the error-record file\n"},
        // Its rights are its parts up to the next item's first record, the first one as every later one.
        {"a subscription, at its first right", changed + "10008,G1,T1,,S1,putqueue,1\n", firstRight, 10007, subsNamed},
        {"a subscription, at a later right", changed + "10008,G1,T1,,S1,putqueue,1\n" + firstRight, laterRight, 10007,
         subsNamed},
        {"a subscription of a type removed first, at a later right", changed + "10008,G1,T1,,S1,putqueue,1\n" + firstRight,
         laterRight, 10007, subsNamed, true},
    };
    const auto withCode = [](const std::string& line, const char* code) { return code + line.substr(5); };
    struct Damage {
        const char* what;
        std::function<std::string(const std::string&)> apply;  // the damaged line, from the part line
        int error;                                             // the error posted
        std::string detail;                                    // "Line 8" or "Line 7" follow
        bool last;                                             // the file ends there
        // A line of an unknown kind: its first field as shown, from the part line; the detail names it.
        std::function<std::string(const std::string&)> unknown = nullptr;
        const char* encoding = "UTF-8";  // the file's
    };
    const std::string nul = ": a NUL byte, which no export file holds (a file in UTF-16 or UTF-32 is full of them)";
    const Damage damages[] = {
        {"a NUL byte as the line's first", [](const std::string& l) { return std::string(1, '\0') + l; }, -2643, nul,
         false},
        {"a NUL byte inside the code", [](const std::string& l) { return l.substr(0, 3) + '\0' + l.substr(4); }, -2643,
         nul, false},
        {"a NUL byte on the comma after the code", [](const std::string& l) { return l.substr(0, 5) + '\0' + l.substr(6); },
         -2643, nul, false},
        {"an escaped NUL in the code", [](const std::string& l) { return "10\\x00" + l.substr(2); }, -2654,
         ", field 1: \"\\x00\" stands for a NUL byte, which no text holds", false},
        {"10011x", [&](const std::string& l) { return withCode(l, "10011x"); }, -2654,
         ", field 1: \"10011x\" is no record code", false},
        {"10008x", [&](const std::string& l) { return withCode(l, "10008x"); }, -2654,
         ", field 1: \"10008x\" is no record code", false},
        {"10010x", [&](const std::string& l) { return withCode(l, "10010x"); }, -2654,
         ", field 1: \"10010x\" is no record code", false},
        {"10013x", [&](const std::string& l) { return withCode(l, "10013x"); }, -2654,
         ", field 1: \"10013x\" is no record code", false},
        {"10004x, a code that would begin another item", [&](const std::string& l) { return withCode(l, "10004x"); },
         -2654, ", field 1: \"10004x\" is no record code", false},
        {"a letter inside the code", [&](const std::string& l) { return withCode(l, "1a012"); }, -2654,
         ", field 1: \"1a012\" is no record code", false},
        {"a last line cut inside its code", [](const std::string& l) { return l.substr(0, 3); }, -2654,
         ": a last line without its line end: the copy was cut", true},
        // A line of an unknown kind inside the item may be one of its parts, damaged before its code.
        {"a letter before the code", [](const std::string& l) { return "x" + l; }, -2645, "", false,
         [](const std::string& l) { return "x" + l.substr(0, 5); }},
        {"a 0xFF byte before the code", [](const std::string& l) { return "\xFF" + l; }, -2645, "", false,
         [](const std::string& l) { return "\\xFF" + l.substr(0, 5); }, "ISO-8859-1"},
        {"a letter for the code's first digit", [](const std::string& l) { return "x" + l.substr(1); }, -2645, "", false,
         [](const std::string& l) { return "x" + l.substr(1, 4); }},
        {"an unknown code", [&](const std::string& l) { return withCode(l, "10006"); }, -2645, "", false,
         [](const std::string&) { return std::string("10006"); }},
        {"an empty first field", [](const std::string& l) { return l.substr(5); }, -2645, "", false,
         [](const std::string&) { return std::string(); }},
    };
    const std::string after = "10004,G1,T1,R9,1,0,0,1\n10002,G9\n";
    for (const Item& item : items) {
        const int line = 7 + static_cast<int>(std::count(item.records.begin(), item.records.end(), '\n')) - 1;
        for (const Damage& damage : damages) {
            for (int interval : {1, 2, 5, 0}) {
                SCOPED_TRACE(std::string(item.what) + ", " + damage.what + ", -T " + std::to_string(interval));
                g_errors.clear();
                std::string file = head + item.records + damage.apply(item.part) + (damage.last ? "" : after);
                file.replace(file.find("UTF-8"), 5, damage.encoding);
                const Outcome outcome = import(file, [interval, &item](ZRRMIe& ie) {
                    ie.SetTransactionInterval(interval);
                    ie.SetOverwrite(1);
                    ie.SetRemoveWrite(item.removeWrite ? 1 : 0);
                });
                EXPECT_EQ(outcome.result, 0) << outcome.err;
                EXPECT_EQ(g_errors, std::vector<int>{item.code});
                const std::string at = "Line " + std::to_string(line);
                const std::string stop = damage.last ? "The import stopped at line " + std::to_string(line) +
                                                           ", the last of the file\n"
                                                     : stoppedAt(line, line);
                const std::string error = damage.error == -2643   ? "Error reading import file"
                                          : damage.error == -2645 ? "Invalid import / export type " +
                                                                        std::to_string(std::atoi(damage.unknown(item.part).c_str()))
                                                                  : "Decoding failure";
                const std::string detail =
                    damage.unknown ? ": the record is of an unknown kind: its first field is \"" + damage.unknown(item.part) + "\""
                                   : damage.detail;
                // The removed type is back, its record (stored before the stop) in the error-record file.
                const std::string undone =
                    item.removeWrite ? "The message type G1 / T1, removed to be written again, is back as it was stored: "
                                       "its removal was undone with the items of it written so far (their records are "
                                       "in the error-record file)\n"
                                     : "";
                const std::string report = text376(item.code, damage.error) + error + "\n" + at + detail + "\n" +
                                           item.named + undone + stop +
                                           (interval == 0 ? kNothingKept : kept(1, item.removeWrite ? 0 : 1, 0, 0));
                EXPECT_NE(outcome.err.find(report), std::string::npos) << outcome.err;
                EXPECT_NE(outcome.log.find(report), std::string::npos) << outcome.log;
                // The stored rule keeps its owner, expression and link; the subscription its action, option
                // and rights.
                if (item.removeWrite && isPostgres()) {
                    EXPECT_EQ(rows(false), beforeWithoutCounters);
                } else {
                    EXPECT_EQ(rows(true), before);
                }
                EXPECT_FALSE(hasApp("G9"));
                EXPECT_EQ(outcome.errors, item.removeWrite ? "R\n10001,5.6\n10000," + std::string(damage.encoding) +
                                                                 "\n10003,G1,T1,VELDRA_FORMATTER\n"
                                                           : "");
                EXPECT_FALSE(session().inTransaction());
            }
        }
    }
}

// Records that hold more fields than their kind, or fewer, are damaged; a message type of a file before
// 4.1 may leave its evaluation type out.
TEST_P(RulesImportTest, ARecordHoldsExactlyItsFields) {
    struct Case {
        const char* version;
        std::string record;
        bool whole;
    };
    const Case cases[] = {
        {"5.6", "10002,GA,\n", false},
        {"5.6", "10002,GA,GB\n", false},
        {"5.6", "10003,G1,TA\n", false},
        {"5.6", "10003,G1,TA,VELDRA_FORMATTER,x\n", false},
        {"4.0", "10003,G1,TA\n", true},
        {"4.0", "10003,G1,TA,VELDRA_FORMATTER\n", true},
        {"3.2", "10003,G1,TA\n", true},
        {"3.2", "10003,G1,TA,VELDRA_FORMATTER\n", true},
        {"3.2", "10003,G1,TA,VELDRA_FORMATTER,x\n", false},
        {"5.6", "10004,G1,T1,RA,1,0,0,1,1\n", false},
        {"5.6", "10013,G1,T1,R1,S1,S2\n", false},
        {"5.6", "10007,G1,T1,,SA,c,00-00-00 00:00:00.000,00-00-00 00:00:00.000,1,1\n", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + ": " + c.record);
        const std::string k = "_" + std::to_string(++n);
        const std::string record = suffixed(c.record, {"TA", "GA", "RA", "SA"}, k);
        g_errors.clear();
        const Outcome outcome = import(std::string("R\n10001,") + c.version + "\n10002,G1\n" + record);
        EXPECT_EQ(outcome.result, c.whole ? 1 : 0) << outcome.err;
        EXPECT_EQ(g_errors.empty(), c.whole) << outcome.err;
        EXPECT_EQ(outcome.err.find("error -2654: ") != std::string::npos, !c.whole) << outcome.err;
        if (!c.whole) {
            EXPECT_NE(outcome.errors.find(record), std::string::npos) << outcome.errors;
            EXPECT_EQ(countRows("ZRR_MSG_MSTR", ("MSG_NAME = 'TA" + k + "'").c_str()), 0);
            EXPECT_EQ(apps(("APP_NAME LIKE 'GA" + k + "%'").c_str()), 0);
            EXPECT_EQ(countRows("ZRR_RULE", ("RULE_NAME = 'RA" + k + "'").c_str()), 0);
        } else {
            EXPECT_EQ(countRows("ZRR_MSG_MSTR", ("MSG_NAME = 'TA" + k + "'").c_str()), 1);
        }
    }
}

TEST_P(RulesImportTest, BytesThatAreNoCharactersOfTheFileAreRefused) {
    const auto* before = QORV::UTIK::I18NEncoding::GetDefaultContext();
    int n = 0;
    for (const std::string& field : {std::string("G\xFF\xFE"), std::string("G\\xFF\\xFE"), std::string("G\xC3")}) {
        SCOPED_TRACE(field);
        // The import stops at the group; the one after it is not read.
        const std::string next = "N" + std::to_string(++n);
        const Outcome outcome = import("R\n10001,5.6\n10000,UTF-8\n10002," + field + "\n10002," + next + "\n");
        EXPECT_EQ(outcome.result, 0);
        EXPECT_NE(outcome.err.find(text376(10002, -2654)), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find(stoppedAt(4, 5)), std::string::npos) << outcome.err;
        EXPECT_EQ(apps("APP_NAME LIKE 'G%'"), 0);
        EXPECT_FALSE(hasApp(next));
        EXPECT_EQ(QORV::UTIK::I18NEncoding::GetDefaultContext(), before);
    }
    // The same name as whole characters is stored.
    const Outcome outcome = import("R\n10001,5.6\n10000,UTF-8\n10002,G\xC3\xBC\n");
    EXPECT_EQ(outcome.result, 1) << outcome.err;
    EXPECT_EQ(apps("APP_NAME LIKE 'G%'"), 1);
}

TEST_P(RulesImportTest, AnOutputFileThatCannotBeOpenedEndsTheImportFirst) {
    qorv::testing::TempDir dir;
    const std::string nowhere = dir.file("missing/file.log");
    const std::string file = "R\n10001,5.6\n10002,G1\n10003,G1,T1,VELDRA_FORMATTER\n" + rule("G1", "T1", "R1", "A INT= 1");
    struct Case {
        const char* what;
        bool conflicts;
        int index;
    };
    for (const Case& c : {Case{"conflict report", true, 369}, Case{"trace", false, 370}}) {
        for (int interval : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + " interval " + std::to_string(interval));
            const std::string before = qorv::testing::rulesSnapshot(session());
            g_progress.clear();
            const Outcome outcome = import(file, [&](ZRRMIe& ie) {
                ie.SetTransactionInterval(interval);
                if (c.conflicts) {
                    ie.SetReportConflicts(1);
                    ie.SetConflictFile(nowhere.c_str());
                } else {
                    ie.SetWriteTrace(1);
                    ie.SetTraceFile(nowhere.c_str());
                }
            });
            EXPECT_EQ(outcome.result, 0);
            auto refused = ZRRMText(c.index);
            AddStringParameter(refused, nowhere.c_str());
            EXPECT_EQ(outcome.err, refused.GetText() + "\n");
            // Nothing read, nothing stored.
            EXPECT_TRUE(g_progress.empty());
            EXPECT_EQ(qorv::testing::rulesSnapshot(session()), before);
            EXPECT_FALSE(session().inTransaction());
            EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
        }
    }
}

TEST_P(RulesImportTest, AnEncodingRecordHoldsForTheImportOnly) {
    const auto* before = QORV::UTIK::I18NEncoding::GetDefaultContext();
    const std::string clientBefore = isPostgres() ? queryText("SHOW client_encoding") : "";
    const Outcome outcome = import("R\n10001,5.6\n10000,UTF-8\n10002,Gr\xC3\xBC\xC3\x9F" "e\n");
    EXPECT_EQ(outcome.result, 1) << outcome.err;
    // The name's characters, converted as the file's texts meet the database: in UTF-8 whatever the
    // checking session's own encoding on the server; in the database's encoding (ISO-8859-1) on SQLite.
    const std::string stored =
        isPostgres() ? queryText("SELECT encode(convert_to(APP_NAME, 'UTF8'), 'hex') FROM ZRR_APP WHERE APP_NAME LIKE 'Gr%'")
                     : queryText("SELECT lower(hex(APP_NAME)) FROM ZRR_APP WHERE APP_NAME LIKE 'Gr%'");
    EXPECT_EQ(stored, isPostgres() ? "4772c3bcc39f65" : "4772fcdf65");
    EXPECT_EQ(QORV::UTIK::I18NEncoding::GetDefaultContext(), before);
    if (isPostgres()) {
        EXPECT_EQ(queryText("SHOW client_encoding"), clientBefore);
    }
}

TEST_P(RulesImportTest, TheCanonicalFileComesBackByteForByte) {
    const Outcome outcome = import(f0());
    ASSERT_EQ(outcome.result, 1) << outcome.err;
    EXPECT_NE(outcome.out.find(summary(1, 1, 1, 1)), std::string::npos) << outcome.out;
    EXPECT_EQ(exportAll(), f0());
}

TEST_P(RulesImportTest, CommitsFollowTheInterval) {
    auto second = db().openSession();
    ASSERT_TRUE(second);
    static ZRSesDBBase* s_second;
    static std::vector<int32_t> s_seen;
    s_second = second.get();
    s_seen.clear();
    g_probe = [](int code) {
        if (code == 10002) s_seen.push_back(qorv::testing::countRows(*s_second, "ZRR_APP", "APP_NAME LIKE 'G_'"));
    };
    const Outcome outcome = import("R\n10001,5.6\n" + groups({"G1", "G2", "G3", "G4", "G5", "G6", "G7"}),
                                   [](ZRRMIe& ie) { ie.SetTransactionInterval(2); });
    g_probe = nullptr;
    EXPECT_EQ(outcome.result, 1);
    // Commits follow the third item, then every second one: the seventh is committed as it is stored.
    EXPECT_EQ(s_seen, (std::vector<int32_t>{0, 0, 3, 3, 5, 5, 7}));
    EXPECT_EQ(qorv::testing::countRows(*second, "ZRR_APP", "APP_NAME LIKE 'G_'"), 7);
}

TEST_P(RulesImportTest, AFailedItemLosesNothingElse) {
    const std::string file = "R\n10001,5.6\n" + groups({"G1", "G2", name('X', 121), "G4", "G5"});
    const std::string before = qorv::testing::rulesSnapshot(session());
    {
        SCOPED_TRACE("one transaction: nothing stays");
        const Outcome outcome = import(file, [](ZRRMIe& ie) { ie.SetTransactionInterval(0); });
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(qorv::testing::rulesSnapshot(session()), before);
        EXPECT_EQ(outcome.errors, "R\n10001,5.6\n10002," + name('X', 121) + "\n");
        EXPECT_EQ(g_errors, std::vector<int>{10002});
        EXPECT_FALSE(session().inTransaction());
    }
    g_errors.clear();
    {
        SCOPED_TRACE("interval 5: the others stay");
        const Outcome outcome = import(file, [](ZRRMIe& ie) { ie.SetTransactionInterval(5); });
        EXPECT_EQ(outcome.result, 1);
        EXPECT_TRUE(hasApp("G1"));
        EXPECT_TRUE(hasApp("G2"));
        EXPECT_TRUE(hasApp("G4"));
        EXPECT_TRUE(hasApp("G5"));
        EXPECT_EQ(outcome.errors, "R\n10001,5.6\n10002," + name('X', 121) + "\n");
        EXPECT_EQ(g_errors, std::vector<int>{10002});
        EXPECT_FALSE(session().inTransaction());
        EXPECT_NE(outcome.out.find(summary(4, 0, 0, 0)), std::string::npos);
        std::string corrected = outcome.errors;
        corrected.replace(corrected.find(name('X', 121)), 121, "G3");
        EXPECT_EQ(import(corrected).result, 1);
        EXPECT_TRUE(hasApp("G3"));
    }
    g_errors.clear();
    {
        SCOPED_TRACE("the very first item");
        const Outcome outcome = import("R\n10001,5.6\n10002," + name('Y', 121) + "\n10002,G9\n");
        EXPECT_EQ(outcome.result, 1);
        EXPECT_EQ(outcome.errors, "R\n10001,5.6\n10002," + name('Y', 121) + "\n");
        EXPECT_TRUE(hasApp("G9"));
    }
}

// Every run of records in the error-record file follows the head and the file's encoding record, the
// first failed item too: the mended file imports, its names read as the original file's.
TEST_P(RulesImportTest, TheErrorRecordFileKeepsTheEncodingOfTheFile) {
    const std::string tooLong = "R\xC3\x89" + name('Y', 120);
    const std::string file =
        "R\n10001,5.6\n10000,UTF-8\n10002," + tooLong + "\n10002,G\xC3\x89\n10002," + tooLong + "Z\n";
    const Outcome outcome = import(file, [](ZRRMIe& ie) { ie.SetTransactionInterval(5); });
    EXPECT_EQ(outcome.result, 1) << outcome.err;
    const std::string head = "R\n10001,5.6\n10000,UTF-8\n";
    EXPECT_EQ(outcome.errors, head + "10002," + tooLong + "\n" + head + "10002," + tooLong + "Z\n");
    EXPECT_TRUE(hasApp("G\xC9"));

    // Mended: the two groups named as the file named them.
    std::string mended = outcome.errors;
    for (const char* fix : {"1", "2"}) {
        const size_t at = mended.find(name('Y', 120));
        ASSERT_NE(at, std::string::npos);
        mended.replace(at, mended.find('\n', at) - at, fix);
    }
    const Outcome again = import(mended, [](ZRRMIe& ie) { ie.SetTransactionInterval(5); });
    EXPECT_EQ(again.result, 1) << again.err;
    EXPECT_EQ(again.errors, "");
    EXPECT_TRUE(hasApp("R\xC9" "1"));
    EXPECT_TRUE(hasApp("R\xC9" "2"));
    EXPECT_EQ(apps("APP_NAME LIKE 'R%'"), 2);
}

TEST_P(RulesImportTest, AFailingReaderStopsTheImport) {
    const std::string file = "R\n10001,5.6\n" + groups({"G1", "G2", "G3", "G4", "G5", "G6"}) +
                             "10003,G1,T1,VELDRA_FORMATTER\n" + subs("G1", "T1", "S1") + "10008,G1,T1,,S1," +
                             name('A', 121) + ",1\n10009,G1,T1,,S1,a,1,o,1,v\n10002,G7\n";
    auto second = db().openSession();
    const Outcome outcome = import(file, [](ZRRMIe& ie) { ie.SetTransactionInterval(2); });
    EXPECT_EQ(outcome.result, 0);
    EXPECT_NE(outcome.err.find(text376(10008, -2654)), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("is longer than allocated size: 120"), std::string::npos);
    EXPECT_NE(outcome.err.find(stoppedAt(11, 12) + kept(6, 1, 0, 0)), std::string::npos) << outcome.err;
    EXPECT_EQ(g_errors, std::vector<int>{10008});
    // The whole items before it are committed; nothing after it is read.
    EXPECT_EQ(qorv::testing::countRows(*second, "ZRR_APP", "APP_NAME LIKE 'G_'"), 6);
    EXPECT_EQ(qorv::testing::countRows(*second, "ZRR_MSG_MSTR", "MSG_NAME = 'T1'"), 1);
    EXPECT_EQ(countRows("ZRR_SUBN_LIST", "SUBN_NAME = 'S1'"), 0);
    // The subscription read so far goes to the error-record file, up to the record that stopped it.
    EXPECT_EQ(outcome.errors, "R\n10001,5.6\n" + subs("G1", "T1", "S1") + "10008,G1,T1,,S1," + name('A', 121) + ",1\n");
}

// An option of a subscription being read that has no action read is damaged; an action or an option
// while no subscription is being read belongs to none: it fails as an item of its own, named with its
// line and copied to the error records, and the import goes on (with interval 0 it ends there).
TEST_P(RulesImportTest, ActionsAndOptionsOfNoSubscriptionReadFail) {
    // Each case in a group of its own, so cases on one store do not meet.
    const auto head = [](const std::string& g) { return "R\n10001,5.6\n10002," + g + "\n10003," + g + ",T,VELDRA_FORMATTER\n"; };
    const auto action = [](const std::string& g) { return "10008," + g + ",T,,S9,putqueue,1\n"; };
    const auto option = [](const std::string& g) { return "10009," + g + ",T,,S9,putqueue,1,QUE_NAME,1,Q\n"; };
    const auto said = [](int line, const std::string& g) {
        return "Line " + std::to_string(line) + ": no record of subscription " + g + " / T / S9 comes before it";
    };
    struct Case {
        const char* what;
        std::string file;
        int interval;
        long result;
        std::vector<int> errors;
        std::string said;     // the line named
        std::string records;  // in the error-record file
        int rules;            // stored
    };
    const Case cases[] = {
        {"an option of a subscription before any action", head("GA") + subs("GA", "T", "S1") + option("GA"), 1, 0,
         {10009}, "", "", 0},
        {"an action and its option before any subscription", head("GB") + action("GB") + option("GB") + rule("GB", "T", "R1", ""),
         1, 1, {10008, 10009}, said(5, "GB"), action("GB") + "R\n10001,5.6\n" + option("GB"), 1},
        {"an action after its subscription was stored",
         head("GC") + subs("GC", "T", "S1") + rule("GC", "T", "R1", "") + action("GC"), 1, 1, {10008}, said(7, "GC"),
         action("GC"), 1},
        {"the same with interval 0", head("GD") + action("GD") + rule("GD", "T", "R1", ""), 0, 0, {10008}, said(5, "GD"),
         action("GD"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_errors.clear();
        const Outcome outcome = import(c.file, [&](ZRRMIe& ie) { ie.SetTransactionInterval(c.interval); });
        EXPECT_EQ(outcome.result, c.result) << outcome.err;
        EXPECT_EQ(g_errors, c.errors);
        if (c.said.empty()) {
            EXPECT_TRUE(posted(outcome, -2654));
            continue;
        }
        EXPECT_NE(outcome.err.find(text376(c.errors[0], -2612)), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.errors, "R\n10001,5.6\n" + c.records);
        // The items around it are stored, but with interval 0.
        const std::string where = "RULE_NAME = 'R1' AND APP_ID IN (SELECT APP_ID FROM ZRR_APP WHERE APP_NAME = '" +
                                  c.file.substr(c.file.find("10002,") + 6, 2) + "')";
        EXPECT_EQ(countRows("ZRR_RULE", where.c_str()), c.rules);
    }
}

TEST_P(RulesImportTest, OverlongValuesAreRefusedNotCut) {
    struct Case {
        std::string record;
        const char* limit;
    };
    const Case cases[] = {
        {"10009,G1,T1,,S1,putqueue,1,QUE_NAME,1," + name('Q', 121), "120"},
        {"10005,G1,T1,R1,1,F,1,1," + name('F', 121) + ",v,1,00-00-00 00:00:00.000,00-00-00 00:00:00.000", "120"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        const Outcome outcome = import("R\n10001,5.6\n10002,G1\n10003,G1,T1,VELDRA_FORMATTER\n" +
                                       subs("G1", "T1", "S1", "10008,G1,T1,,S1,putqueue,1\n") + c.record + "\n");
        EXPECT_EQ(outcome.result, 0);
        EXPECT_TRUE(posted(outcome, -2654));
        EXPECT_NE(outcome.err.find(std::string("is longer than allocated size: ") + c.limit), std::string::npos);
        EXPECT_EQ(countRows("ZRR_SUBN_ACT", "OPT_VAL LIKE 'QQQ%'"), 0);
    }
    const Outcome permission = import("R\n10001,5.6\n10002,G1\n10003,G1,T1,VELDRA_FORMATTER\n10004,G1,T1,R1,1,0,0,1\n"
                                      "10010,G1,T1,R1,PUBLIC,Update," + name('V', 33) + "\n");
    EXPECT_EQ(permission.result, 0);
    EXPECT_EQ(countRows("ZRR_RULE", "RULE_NAME = 'R1'"), 0);
    EXPECT_NE(permission.err.find("is longer than allocated size: 32"), std::string::npos);
}

TEST_P(RulesImportTest, AStopAskedForByOnErrorKeepsTheItemsBefore) {
    g_answer = 0;
    auto second = db().openSession();
    const Outcome outcome = import("R\n10001,5.6\n" + groups({"G1", "G2", name('X', 121), "G4"}),
                                   [](ZRRMIe& ie) { ie.SetTransactionInterval(3); });
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(g_errors, std::vector<int>{10002});
    EXPECT_EQ(qorv::testing::countRows(*second, "ZRR_APP", "APP_NAME IN ('G1', 'G2')"), 2);
    EXPECT_FALSE(hasApp("G4"));
}

TEST_P(RulesImportTest, ARolledBackRuleLeavesNoIdBehind) {
    const std::string head = "R\n10001,5.6\n10002,G\n10003,G,T,VELDRA_FORMATTER\n";
    const Outcome outcome = import(head + rule("G", "T", "R1", "AMOUNT INT> (") + rule("G", "T", "R1", "AMOUNT INT> 5"),
                                   [](ZRRMIe& ie) { ie.SetTransactionInterval(5); });
    EXPECT_EQ(outcome.result, 1) << outcome.err;
    EXPECT_EQ(g_errors, std::vector<int>{10004});
    EXPECT_EQ(countRows("ZRR_RULE", nullptr), 1);
    EXPECT_NE(exportAll().find("10011,G,T,R1,AMOUNT INT> 5,"), std::string::npos);
    EXPECT_NE(outcome.errors.find("10011,G,T,R1,AMOUNT INT> (,"), std::string::npos);

    // A participant made by a rolled-back item is made again for the next one.
    g_errors.clear();
    const std::string other = "OTHERUSER";
    const std::string row = ",OTHERUSER,Update,Granted\n";
    const Outcome second = import("R\n10001,5.6\n10004,G,T,R2,1,0,0,1\n10010,G,T,R2" + row +
                                      "10011,G,T,R2,AMOUNT INT> (,00-00-00 00:00:00.000,00-00-00 00:00:00.000\n"
                                      "10004,G,T,R3,1,0,0,1\n10010,G,T,R3" + row,
                                  [](ZRRMIe& ie) { ie.SetTransactionInterval(5); });
    EXPECT_EQ(second.result, 1) << second.err;
    EXPECT_EQ(countRows("ZR_PERMISSION_LIST",
                        "PARTICIPANT_ID NOT IN (SELECT PARTICIPANT_ID FROM ZR_PARTICIPANT)"), 0);
    EXPECT_EQ(countRows("ZRR_RULE", nullptr), 2);
}

// A commit or a write that the database refuses (a constraint checked at the commit, a full disk) stops
// the import: the report names the database's reason, where the import stopped and what it kept, and
// the error-record file holds every item that was stored but not kept. What was kept, the error-record
// file and the file's unread rest together hold the whole file.
TEST_P(RulesImportTest, ARefusedCommitOrWriteLosesNothingUnsaid) {
    // Lines 1 to 4 the head, group and message type; rules R1 to R6 on two lines each, R4 on 11 and 12.
    // Rules of some size, so that a file with no room for new pages is full after a few of them.
    std::string expression;
    for (char f = 'A'; f <= 'H'; ++f)
        expression += std::string(expression.empty() ? "" : " & ") + f + " STRING= '" + name(f, 60) + "'";
    std::string file = "R\n10001,5.6\n10002,G\n10003,G,T,VELDRA_FORMATTER\n";
    for (int i = 1; i <= 6; ++i) file += rule("G", "T", "R" + std::to_string(i), expression);
    const std::string head = "R\n10001,5.6\n";
    enum class Refusal { Commit, Write };
    // The refusal meets rule R4; a full SQLite file meets whichever rule does not fit.
    auto refuse = [&](Refusal refusal) {
        if (refusal == Refusal::Commit) {
            ASSERT_GE(exec("CREATE TABLE T_PARENT (ID INTEGER PRIMARY KEY)"), 0);
            ASSERT_GE(exec("CREATE TABLE T_CHILD (PID INTEGER REFERENCES T_PARENT (ID) DEFERRABLE INITIALLY DEFERRED)"), 0);
            if (isPostgres()) {
                ASSERT_GE(exec("CREATE FUNCTION T_ORPHAN() RETURNS trigger AS $$ BEGIN INSERT INTO T_CHILD VALUES (999); "
                               "RETURN NEW; END $$ LANGUAGE plpgsql"), 0);
                ASSERT_GE(exec("CREATE TRIGGER T_RULE_ORPHAN AFTER INSERT ON ZRR_RULE FOR EACH ROW WHEN "
                               "(NEW.RULE_NAME = 'R4') EXECUTE FUNCTION T_ORPHAN()"), 0);
            } else {
                ASSERT_GE(exec("PRAGMA foreign_keys = ON"), 0);
                ASSERT_GE(exec("CREATE TRIGGER T_RULE_ORPHAN AFTER INSERT ON ZRR_RULE WHEN NEW.RULE_NAME = 'R4' "
                               "BEGIN INSERT INTO T_CHILD VALUES (999); END"), 0);
            }
        } else if (isPostgres()) {
            ASSERT_GE(exec("CREATE FUNCTION T_FULL() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'no room left here' "
                           "USING ERRCODE = 'disk_full'; END $$ LANGUAGE plpgsql"), 0);
            ASSERT_GE(exec("CREATE TRIGGER T_RULE_FULL BEFORE INSERT ON ZRR_RULE FOR EACH ROW WHEN "
                           "(NEW.RULE_NAME = 'R4') EXECUTE FUNCTION T_FULL()"), 0);
        } else {
            // No room for a new page, and none free.
            ASSERT_GE(exec("VACUUM"), 0);
            const std::string limit = "PRAGMA max_page_count = " + std::to_string(queryInt("PRAGMA page_count"));
            ASSERT_GT(queryInt(limit.c_str()), 0);
        }
    };
    auto allow = [&](Refusal refusal) {
        if (refusal == Refusal::Commit) {
            if (!isPostgres()) {
                EXPECT_GE(exec("PRAGMA foreign_keys = OFF"), 0);
            }
            EXPECT_GE(exec(isPostgres() ? "DROP TRIGGER T_RULE_ORPHAN ON ZRR_RULE" : "DROP TRIGGER T_RULE_ORPHAN"), 0);
            EXPECT_GE(exec("DROP TABLE T_CHILD"), 0);
            EXPECT_GE(exec("DROP TABLE T_PARENT"), 0);
            if (isPostgres()) {
                EXPECT_GE(exec("DROP FUNCTION T_ORPHAN()"), 0);
            }
        } else if (isPostgres()) {
            EXPECT_GE(exec("DROP TRIGGER T_RULE_FULL ON ZRR_RULE"), 0);
            EXPECT_GE(exec("DROP FUNCTION T_FULL()"), 0);
        } else {
            EXPECT_EQ(queryInt("PRAGMA max_page_count = 1000000"), 1000000);
        }
    };
    struct Case {
        const char* what;
        Refusal refusal;
        int interval;
        const char* reason;  // in the database's words, on SQLite and on PostgreSQL
        const char* pgReason;
    };
    const Case cases[] = {
        {"a refused commit, interval 1", Refusal::Commit, 1, "FOREIGN KEY constraint failed", "foreign key"},
        {"a refused commit, interval 5", Refusal::Commit, 5, "FOREIGN KEY constraint failed", "foreign key"},
        {"a refused commit, interval 0", Refusal::Commit, 0, "FOREIGN KEY constraint failed", "foreign key"},
        {"a full disk, interval 1", Refusal::Write, 1, "database or disk is full", "no room left here"},
        {"a full disk, interval 5", Refusal::Write, 5, "database or disk is full", "no room left here"},
        {"a full disk, interval 0", Refusal::Write, 0, "database or disk is full", "no room left here"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string k = "_" + std::to_string(++n);
        std::string text = file;
        for (size_t at = text.find(",G,"); at != std::string::npos; at = text.find(",G,", at + 1)) text.insert(at + 2, k);
        text.replace(text.find("10002,G\n"), 8, "10002,G" + k + "\n");
        const std::string group = "G" + k;
        const std::string inGroup = "APP_ID IN (SELECT APP_ID FROM ZRR_APP WHERE APP_NAME = '" + group + "')";
        refuse(c.refusal);
        if (HasFatalFailure()) return;
        const Outcome outcome = import(text, [&c](ZRRMIe& ie) { ie.SetTransactionInterval(c.interval); });
        allow(c.refusal);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_FALSE(session().inTransaction());
        const std::string says = std::string("The database says: ");
        for (const std::string* where : {&outcome.err, &outcome.log}) {
            const size_t at = where->find(says);
            ASSERT_NE(at, std::string::npos) << *where;
            EXPECT_NE(where->find(isPostgres() ? c.pgReason : c.reason, at), std::string::npos) << *where;
        }
        EXPECT_EQ(outcome.out.find("Imported: "), std::string::npos) << outcome.out;
        const int32_t rules = countRows("ZRR_RULE", inGroup.c_str());
        if (c.interval == 0) {
            // Nothing of the file stays, and the report says so.
            EXPECT_NE(outcome.err.find(kNothingKept), std::string::npos) << outcome.err;
            EXPECT_NE(outcome.log.find(kNothingKept), std::string::npos) << outcome.log;
            EXPECT_FALSE(hasApp(group));
            EXPECT_EQ(rules, 0);
            continue;
        }
        // What the report says was kept is what the database holds.
        const size_t at = outcome.err.find("Kept, as stored before the stop: ");
        ASSERT_NE(at, std::string::npos) << outcome.err;
        int groups = -1, msgs = -1, keptRules = -1;
        ASSERT_EQ(std::sscanf(outcome.err.c_str() + at,
                              "Kept, as stored before the stop: %d application groups, %d message types, %d rules",
                              &groups, &msgs, &keptRules),
                  3);
        EXPECT_EQ(groups, hasApp(group) ? 1 : 0);
        EXPECT_EQ(keptRules, rules);
        if (c.refusal == Refusal::Commit) {
            // Interval 1 commits R1 to R3 one by one; interval 5 would have committed the first six items
            // together, R4 among them.
            EXPECT_EQ(rules, c.interval == 1 ? 3 : 0);
        } else if (isPostgres()) {
            // The refused write of R4 stops the import, which commits the whole items before it.
            EXPECT_EQ(rules, 3);
        }
        // The error-record file, then the unread rest, complete the file.
        const Outcome mended = import(outcome.errors);
        EXPECT_EQ(mended.result, 1) << mended.err;
        const std::string notRead = "the file was not read from line ";
        const size_t from = outcome.err.find(notRead);
        ASSERT_NE(from, std::string::npos) << outcome.err;
        const int line = std::atoi(outcome.err.c_str() + from + notRead.size());
        size_t restAt = 0;
        for (int i = 1; i < line; ++i) restAt = text.find('\n', restAt) + 1;
        const Outcome rest = import(head + text.substr(restAt));
        EXPECT_EQ(rest.result, 1) << rest.err;
        EXPECT_EQ(countRows("ZRR_RULE", inGroup.c_str()), 6) << outcome.err << outcome.errors;
        EXPECT_TRUE(hasApp(group));
    }
}

// A statement the database refuses while an item is stored: the report names the item's error, then
// the database's own text, on standard error and in the log.
TEST_P(RulesImportTest, TheDatabasesReasonFollowsTheFailure) {
    if (isPostgres()) {
        ASSERT_GE(exec("CREATE FUNCTION T_NO_FIELDS() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'no new fields here'; "
                       "END $$ LANGUAGE plpgsql"), 0);
        ASSERT_GE(exec("CREATE TRIGGER T_FLD_REFUSED BEFORE INSERT ON ZRR_FLD FOR EACH ROW EXECUTE FUNCTION T_NO_FIELDS()"),
                  0);
    } else {
        ASSERT_GE(exec("CREATE TRIGGER T_FLD_REFUSED BEFORE INSERT ON ZRR_FLD BEGIN SELECT RAISE(ABORT, "
                       "'no new fields here'); END"),
                  0);
    }
    const Outcome outcome = import("R\n10001,5.6\n10002,G\n10003,G,T,VELDRA_FORMATTER\n" +
                                   rule("G", "T", "R1", "NEWFIELD INT= 1") + "10002,G2\n");
    EXPECT_EQ(outcome.result, 1) << outcome.err;
    const std::string report = text376(10004, -2708) + "Error importing expression G / T / R1:  NEWFIELD INT= 1\n" +
                               "The database says: ";
    for (const std::string* where : {&outcome.err, &outcome.log}) {
        const size_t at = where->find(report);
        ASSERT_NE(at, std::string::npos) << *where;
        const std::string reason = where->substr(at + report.size(), where->find('\n', at + report.size()) - at - report.size());
        EXPECT_NE(reason.find("no new fields here"), std::string::npos) << reason;
    }
    // Only the failed item's report carries it.
    EXPECT_EQ(outcome.err.find("The database says: "), outcome.err.rfind("The database says: "));
    EXPECT_TRUE(hasApp("G2"));
    EXPECT_EQ(countRows("ZRR_RULE", nullptr), 0);
}

// An operand that the argument records cannot hold fails its rule with the refusal that names it.
TEST_P(RulesImportTest, AnOverlongOperandIsNamedInTheReport) {
    const std::string operand = std::string(50, 'F') + "[" + std::string(50, 'S') + "[*] STRING= 'ABCDEFGHIJKLMNOPQRSTUVWXYZ']";
    const Outcome outcome = import("R\n10001,5.6\n10002,G\n10003,G,T,VELDRA_FORMATTER\n" +
                                   rule("G", "T", "R1", "\"" + operand + "\" INT> 5") + rule("G", "T", "R2", "A INT= 1"));
    EXPECT_EQ(outcome.result, 1) << outcome.err;
    const std::string report =
        text376(10004, -2728) + "The operand " + operand + " is longer than the 120 characters an argument holds";
    EXPECT_NE(outcome.err.find(report), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.log.find(report), std::string::npos) << outcome.log;
    EXPECT_NE(outcome.errors.find("10004,G,T,R1,"), std::string::npos) << outcome.errors;
    EXPECT_EQ(countRows("ZRR_RULE", nullptr), 1);
}

TEST_P(RulesImportTest, ARuleThatExistsAndDiffersFailsAlone) {
    ASSERT_EQ(qorv::testing::makeMessageType(mgr(), "G", "T", {{"R2", "A INT= 1"}}), 1);
    const Outcome outcome = import("R\n10001,5.6\n" + rule("G", "T", "R1", "A INT= 1") + rule("G", "T", "R2", "A INT= 2") +
                                   rule("G", "T", "R3", "A INT= 3"));
    EXPECT_EQ(outcome.result, 1) << outcome.err;
    EXPECT_EQ(g_errors, (std::vector<int>{10004, 9990}));
    EXPECT_EQ(outcome.errors, "R\n10001,5.6\n" + rule("G", "T", "R2", "A INT= 2"));
    EXPECT_NE(outcome.out.find(summary(0, 0, 2, 0)), std::string::npos) << outcome.out;
    EXPECT_EQ(countRows("ZRR_RULE", nullptr), 3);
}

// The operator's "s" (and a closed console, whose answer is the same) leaves the stored rule and
// subscription as they are; nothing fails, and the items around them are stored at every interval.
TEST_P(RulesImportTest, ASkipAtTheConsoleIsASkipNotAFailure) {
    ASSERT_EQ(qorv::testing::makeMessageType(mgr(), "G", "T", {{"R2", "A INT= 1"}}, {{"S", {{"putqueue", {}}}}}), 1);
    const std::string file = "R\n10001,5.6\n10002,G9\n" + rule("G", "T", "R1", "A INT= 1") +
                             subs("G", "T", "S", "10008,G,T,,S,route,1\n") + rule("G", "T", "R2", "A INT= 2") +
                             rule("G", "T", "R3", "A INT= 3");
    struct Case {
        const char* what;
        int interval;
        const char* answers;
    };
    const Case cases[] = {
        {"one transaction, s", 0, "s\ns\n"},
        {"interval 5, s", 5, "s\ns\n"},
        {"interval 1, a closed console", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_errors.clear();
        std::istringstream answers(c.answers);
        const Outcome outcome = import(
            file,
            [&](ZRRMIe& ie) {
                ie.SetTransactionInterval(c.interval);
                ie.SetInteractive(1);
            },
            &answers);
        EXPECT_EQ(outcome.result, 1) << outcome.err;
        EXPECT_TRUE(g_errors.empty());
        EXPECT_EQ(outcome.errors, "");
        EXPECT_EQ(outcome.err.find("error 0"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find("Record "), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.out.find(summary(1, 0, 3, 1)), std::string::npos) << outcome.out;
        EXPECT_TRUE(hasApp("G9"));
        const std::string exported = exportAll();
        EXPECT_NE(exported.find("10011,G,T,R1,A INT= 1,"), std::string::npos) << exported;
        EXPECT_NE(exported.find("10011,G,T,R2,A INT= 1,"), std::string::npos) << exported;
        EXPECT_NE(exported.find("10011,G,T,R3,A INT= 3,"), std::string::npos) << exported;
        EXPECT_NE(exported.find("10008,G,T,,S,putqueue,1\n"), std::string::npos) << exported;
        EXPECT_EQ(exported.find("10008,G,T,,S,route,1\n"), std::string::npos) << exported;
        EXPECT_EQ(countRows("ZRR_RULE", nullptr), 3);
        EXPECT_FALSE(session().inTransaction());
    }
}

TEST_P(RulesImportTest, ConflictsAreOnlyReported) {
    const auto conflictFile = std::filesystem::temp_directory_path() / ("zrrmimport_conflicts_" + std::to_string(getpid()));
    const std::string path = conflictFile.string();
    const std::string before = qorv::testing::rulesSnapshot(session());
    const Outcome outcome = import(f0(), [&](ZRRMIe& ie) {
        ie.SetTransactionInterval(1);
        ie.SetReportConflicts(1);
        ie.SetConflictFile(path.c_str());
    });
    EXPECT_EQ(outcome.result, 1) << outcome.err;
    EXPECT_EQ(qorv::testing::rulesSnapshot(session()), before);
    EXPECT_NE(outcome.out.find(kNothingImported), std::string::npos);
    std::ifstream readBack(path);
    EXPECT_TRUE(readBack.is_open());
    std::filesystem::remove(conflictFile);

    // Without its report the run would store what it was only to compare: it ends first.
    const Outcome unnamed = import("R\n10001,5.6\n10002,G1\n", [](ZRRMIe& ie) {
        ie.SetTransactionInterval(1);
        ie.SetReportConflicts(1);
    });
    EXPECT_EQ(unnamed.result, 0);
    EXPECT_NE(unnamed.err.find("The conflict file  cannot be opened\n"), std::string::npos) << unnamed.err;
    EXPECT_FALSE(hasApp("G1"));
}

TEST_P(RulesImportTest, RemoveAndWriteNeedsAFileOfFourPointOneOrLater) {
    const std::string file = "R\n10001,4.0\n10002,G\n10001,4.0\n10003,G,T,VELDRA_FORMATTER\n";
    ASSERT_EQ(qorv::testing::makeMessageType(mgr(), "G", "T", {{"OLD", "A INT= 1"}}), 1);
    {
        const Outcome outcome = import(file, [](ZRRMIe& ie) {
            ie.SetTransactionInterval(3);
            ie.SetRemoveWrite(1);
        });
        EXPECT_EQ(outcome.result, 1);
        const std::string refusal = text376(10001, -2709);
        const size_t first = outcome.err.find(refusal);
        EXPECT_NE(first, std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find(refusal, first + 1), std::string::npos) << outcome.err;
        EXPECT_EQ(countRows("ZRR_RULE", nullptr), 1);
    }
    {
        const Outcome outcome = import(file, [](ZRRMIe& ie) {
            ie.SetTransactionInterval(0);
            ie.SetRemoveWrite(1);
        });
        EXPECT_EQ(outcome.result, 0);
        EXPECT_NE(outcome.err.find(text376(10001, -2709)), std::string::npos) << outcome.err;
    }
    {
        SCOPED_TRACE("a 5.6 file");
        ASSERT_EQ(qorv::testing::makeSubscription(mgr(), "G", "T", "OLDS"), 1);
        const Outcome outcome = import("R\n10001,5.6\n10003,G,T,VELDRA_FORMATTER\n" + rule("G", "T", "NEW", "A INT= 2"),
                                       [](ZRRMIe& ie) {
                                           ie.SetTransactionInterval(3);
                                           ie.SetRemoveWrite(1);
                                       });
        EXPECT_EQ(outcome.result, 1) << outcome.err;
        EXPECT_EQ(countRows("ZRR_RULE", nullptr), 1);
        EXPECT_EQ(countRows("ZRR_SUBN_LIST", "SUBN_NAME = 'OLDS'"), 0);
        EXPECT_NE(exportAll().find("10004,G,T,NEW,"), std::string::npos);
    }
}

// Remove-and-write (Rulport -O) over a stored message type whose third rule the database refuses: the
// removal is committed only with the type's items, so when one of them fails it is undone with them.
// A reader beside the import sees the type as it was throughout, at every interval; the report says
// the type is back as it was, what was kept counts nothing of it, and the error-record file holds the
// type's records in the file's order.
TEST_P(RulesImportTest, RemoveAndWriteCommitsTheRemovalOnlyWithWhatReplacesIt) {
    ASSERT_EQ(qorv::testing::makeMessageType(mgr(), "OG", "OT", {{"R1", "A INT= 1"}, {"R2", "A INT= 1"}}), 1);
    ASSERT_EQ(qorv::testing::makeSubscription(mgr(), "OG", "OT", "OLDS"), 1);
    const std::string before = exportAll();
    std::string file = "R\n10001,5.6\n10002,OG\n10003,OG,OT,VELDRA_FORMATTER\n";
    for (int i = 1; i <= 4; ++i) file += rule("OG", "OT", "R" + std::to_string(i), "A INT= 2");
    file += "10002,OTHER\n";
    if (isPostgres()) {
        ASSERT_GE(exec("CREATE FUNCTION T_NO_R3() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'no R3 here'; "
                       "END $$ LANGUAGE plpgsql"), 0);
        ASSERT_GE(exec("CREATE TRIGGER T_RULE_R3 BEFORE INSERT ON ZRR_RULE FOR EACH ROW WHEN (NEW.RULE_NAME = 'R3') "
                       "EXECUTE FUNCTION T_NO_R3()"), 0);
    } else {
        ASSERT_GE(exec("CREATE TRIGGER T_RULE_R3 BEFORE INSERT ON ZRR_RULE WHEN NEW.RULE_NAME = 'R3' BEGIN "
                       "SELECT RAISE(ABORT, 'no R3 here'); END"), 0);
    }
    // What a second session sees of the type at each progress call: its rules and their expressions.
    static ZRSesDBBase* s_second;
    static std::vector<std::string> s_seen;
    auto second = db().openSession();
    s_second = second.get();
    const std::string undone = "The message type OG / OT, removed to be written again, is back as it was stored";
    for (int interval : {1, 2, 5, 0}) {
        SCOPED_TRACE("interval " + std::to_string(interval));
        s_seen.clear();
        g_probe = [](int) {
            s_seen.push_back(qorv::testing::queryText(
                *s_second, "SELECT COUNT(*) FROM ZRR_RULE WHERE MSG_ID IN (SELECT MSG_ID FROM ZRR_MSG_MSTR WHERE "
                           "MSG_NAME = 'OT')"));
        };
        const Outcome outcome = import(file, [interval](ZRRMIe& ie) {
            ie.SetTransactionInterval(interval);
            ie.SetRemoveWrite(1);
        });
        g_probe = nullptr;
        EXPECT_EQ(outcome.result, 0) << outcome.err;
        EXPECT_NE(outcome.err.find("no R3 here"), std::string::npos) << outcome.err;
        EXPECT_FALSE(session().inTransaction());
        for (const std::string& seen : s_seen) EXPECT_EQ(seen, "2");
        EXPECT_EQ(exportAll(), before);
        if (interval == 0) {
            EXPECT_NE(outcome.err.find(kNothingKept), std::string::npos) << outcome.err;
        } else {
            EXPECT_NE(outcome.err.find(undone), std::string::npos) << outcome.err;
            EXPECT_NE(outcome.log.find(undone), std::string::npos) << outcome.log;
            // Only the group stood before the type.
            EXPECT_NE(outcome.err.find(kept(1, 0, 0, 0)), std::string::npos) << outcome.err;
            // The type's records before the failed rule come first in the error-record file.
            const size_t type = outcome.errors.find("10003,OG,OT,");
            ASSERT_NE(type, std::string::npos) << outcome.errors;
            EXPECT_LT(type, outcome.errors.find("10004,OG,OT,R1,")) << outcome.errors;
            EXPECT_LT(outcome.errors.find("10004,OG,OT,R2,"), outcome.errors.find("10004,OG,OT,R3,")) << outcome.errors;
        }
    }
    second.reset();
    // A removal the database refuses: the import stops before it writes anything of the type, and the
    // type, never removed, is not said to be back.
    if (isPostgres()) {
        ASSERT_GE(exec("CREATE FUNCTION T_NO_REMOVAL() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'no removal here'; "
                       "END $$ LANGUAGE plpgsql"), 0);
        ASSERT_GE(exec("CREATE TRIGGER T_RULE_KEPT BEFORE DELETE ON ZRR_RULE FOR EACH ROW EXECUTE FUNCTION "
                       "T_NO_REMOVAL()"), 0);
    } else {
        ASSERT_GE(exec("CREATE TRIGGER T_RULE_KEPT BEFORE DELETE ON ZRR_RULE BEGIN SELECT RAISE(ABORT, 'no removal "
                       "here'); END"), 0);
    }
    for (int interval : {1, 0}) {
        SCOPED_TRACE("a refused removal, interval " + std::to_string(interval));
        const Outcome outcome = import(file, [interval](ZRRMIe& ie) {
            ie.SetTransactionInterval(interval);
            ie.SetRemoveWrite(1);
        });
        EXPECT_EQ(outcome.result, 0) << outcome.err;
        EXPECT_NE(outcome.err.find("The message type OT could not be removed before its import; the import stops"),
                  std::string::npos)
            << outcome.err;
        EXPECT_EQ(outcome.err.find("back as it was stored"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find("for the first time"), std::string::npos) << outcome.err;
        EXPECT_EQ(exportAll(), before);
    }
    EXPECT_GE(exec(isPostgres() ? "DROP TRIGGER T_RULE_KEPT ON ZRR_RULE" : "DROP TRIGGER T_RULE_KEPT"), 0);
    // A type the database did not hold: nothing was removed, so nothing is said to be back; what was
    // written of it is said to be undone.
    std::string newType = "R\n10001,5.6\n10002,NG\n10003,NG,NT,VELDRA_FORMATTER\n";
    for (int i = 1; i <= 4; ++i) newType += rule("NG", "NT", "R" + std::to_string(i), "A INT= 2");
    {
        const Outcome outcome = import(newType, [](ZRRMIe& ie) {
            ie.SetTransactionInterval(1);
            ie.SetRemoveWrite(1);
        });
        EXPECT_EQ(outcome.result, 0) << outcome.err;
        EXPECT_EQ(outcome.err.find("removed to be written again"), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("The message type NG / NT, stored by this import for the first time, is not stored: "
                                   "the items of it written so far were undone with it"),
                  std::string::npos)
            << outcome.err;
        EXPECT_EQ(countRows("ZRR_MSG_MSTR", "MSG_NAME = 'NT'"), 0);
    }
    EXPECT_GE(exec(isPostgres() ? "DROP TRIGGER T_RULE_R3 ON ZRR_RULE" : "DROP TRIGGER T_RULE_R3"), 0);
    // Without the refusal the whole type is replaced, its old subscription gone.
    const Outcome outcome = import(file, [](ZRRMIe& ie) {
        ie.SetTransactionInterval(1);
        ie.SetRemoveWrite(1);
    });
    EXPECT_EQ(outcome.result, 1) << outcome.err;
    EXPECT_EQ(countRows("ZRR_RULE", nullptr), 4);
    EXPECT_EQ(countRows("ZRR_SUBN_LIST", "SUBN_NAME = 'OLDS'"), 0);
}

// Every statement of an all-or-nothing import (interval 0, overwriting or removing and writing) refused
// in turn: whichever it is, the run stores nothing and does not end as a success, even where a step
// took the refusal for an answer. With the statement allowed, it stores the file.
TEST_P(RulesImportTest, AnAllOrNothingImportThatMeetsAnyRefusalStoresNothing) {
    const std::string base = f0();
    ASSERT_EQ(import(base).result, 1);
    for (const int removeWrite : {0, 1}) {
        SCOPED_TRACE(removeWrite != 0 ? "remove and write" : "overwrite");
        // Each pass changes what the one before stored.
        std::string file = base;
        file.replace(file.find("AMOUNT INT> 100"), 15, "AMOUNT INT> 20" + std::to_string(removeWrite));
        file += groups({"G2"}) + "10003,G2,T2,VELDRA_FORMATTER\n" + rule("G2", "T2", "R2", "A INT= " + std::to_string(removeWrite));
        const std::string before = exportAll();
        uint64_t n = 1;
        for (;; ++n) {
            SCOPED_TRACE("statement " + std::to_string(n));
            g_errors.clear();
            zr::db::injectStatementFault(session(), n);
            const Outcome outcome = import(file, [removeWrite](ZRRMIe& ie) {
                ie.SetTransactionInterval(0);
                ie.SetOverwrite(1);
                ie.SetRemoveWrite(removeWrite);
            });
            const bool fired = zr::db::statementFaultFired(session());
            zr::db::clearStatementFault(session());
            if (!fired) {
                EXPECT_EQ(outcome.result, 1) << outcome.err;
                break;
            }
            EXPECT_TRUE(outcome.result == 0 || !g_errors.empty()) << outcome.err << outcome.out;
            EXPECT_EQ(outcome.out.find("Imported: "), std::string::npos) << outcome.out;
            EXPECT_FALSE(session().inTransaction());
            ASSERT_EQ(exportAll(), before) << outcome.err;
        }
        EXPECT_GT(n, 20u);
        EXPECT_NE(exportAll(), before);
    }
}

// A file imported again over itself with remove-and-write, a commit every 5 items (Rulport -i -O -T 5),
// its message type also another group's: removing the type leaves its id, and the rule-set counters
// the run removed are locked by its own transaction. The re-import waits on none of them and makes
// the database refuse no statement, so the server logs no error for it.
TEST_P(RulesImportTest, AReimportOverItselfMakesTheDatabaseRefuseNothing) {
    ASSERT_EQ(qorv::testing::makeMessageType(mgr(), "H", "T", {{"HR", "A INT= 1"}}), 1);
    std::string file = "R\n10001,5.6\n10000,ISO-8859-1\n10002,G\n10003,G,T,VELDRA_FORMATTER\n" +
                       subs("G", "T", "S", "10008,G,T,,S,putqueue,1\n");
    for (int i = 0; i < 12; ++i) file += rule("G", "T", "R" + std::to_string(i), "A INT> " + std::to_string(i), i % 4 ? "" : "S");
    std::string whyNoLog;
    const std::unique_ptr<qorv::testing::ServerLog> serverLog =
        isPostgres() ? qorv::testing::ServerLog::from(session(), &whyNoLog) : nullptr;
    const uint64_t failedBefore = session().failedStatementCount();
    for (const char* round : {"first import", "again over itself"}) {
        SCOPED_TRACE(round);
        const Outcome outcome = import(file, [](ZRRMIe& ie) {
            ie.SetTransactionInterval(5);
            ie.SetRemoveWrite(1);
        });
        EXPECT_EQ(outcome.result, 1) << outcome.err;
        EXPECT_NE(outcome.out.find(summary(1, 1, 12, 1)), std::string::npos) << outcome.out;
    }
    EXPECT_EQ(countRows("ZRR_RULE", nullptr), 13);
    EXPECT_EQ(session().failedStatementCount(), failedBefore);
    if (serverLog != nullptr) {
        EXPECT_EQ("", serverLog->errorSummary());
    } else if (isPostgres()) {
        std::cout << "the server's log is not read: " << whyNoLog << "\n";
    }
}

TEST_P(RulesImportTest, TheConflictOptionsReachTheRuleAndSubscriptionOperations) {
    ASSERT_EQ(qorv::testing::makeMessageType(mgr(), "G", "T", {{"R", "A INT= 1", {"S"}}}, {{"S", {{"putqueue", {}}}}}),
              1);
    const std::string file =
        "R\n10001,5.6\n" + subs("G", "T", "S", "10008,G,T,,S,route,1\n") + rule("G", "T", "R", "A INT= 2", "S");
    struct Case {
        const char* what;
        void (*options)(ZRRMIe&);
        const char* answers;
        bool replaced;
    };
    // The replacing option last: the others find the stored items as they were made.
    const Case cases[] = {
        {"skip duplicate", [](ZRRMIe& ie) { ie.SetSkipDuplicate(1); }, "", false},
        {"interactive, the console answering s", [](ZRRMIe& ie) { ie.SetInteractive(1); }, "s\ns\ns\ns\n", false},
        {"overwrite", [](ZRRMIe& ie) { ie.SetOverwrite(1); }, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream answers(c.answers);
        const Outcome outcome = import(
            file,
            [&](ZRRMIe& ie) {
                ie.SetTransactionInterval(1);
                c.options(ie);
            },
            &answers);
        const std::string exported = exportAll();
        EXPECT_EQ(exported.find("10011,G,T,R,A INT= 2,") != std::string::npos, c.replaced) << outcome.err << exported;
        EXPECT_EQ(exported.find("10008,G,T,,S,route,1\n") != std::string::npos, c.replaced) << exported;
        EXPECT_EQ(exported.find("10008,G,T,,S,putqueue,1\n") != std::string::npos, !c.replaced) << exported;
        EXPECT_EQ(countRows("ZRR_RULE", nullptr), 1);
        EXPECT_EQ(countRows("ZRR_SUBN_LIST", nullptr), 1);
        // The dialogue read its answers from the console.
        const std::string unread((std::istreambuf_iterator<char>(answers)), std::istreambuf_iterator<char>());
        EXPECT_LT(unread.size(), std::strlen(c.answers) + (c.answers[0] == '\0' ? 1 : 0));
    }
}

TEST_P(RulesImportTest, TheTraceHoldsEveryRecordRead) {
    const auto traceFile = std::filesystem::temp_directory_path() / ("zrrmimport_trace_" + std::to_string(getpid()));
    const std::string path = traceFile.string();
    const std::string file = "R\n10001,5.6\n# c\n10002,G1\n10003,G1,T1,VELDRA_FORMATTER\n";
    const Outcome outcome = import(file, [&](ZRRMIe& ie) {
        ie.SetTransactionInterval(1);
        ie.SetWriteTrace(1);
        ie.SetTraceFile(path.c_str());
    });
    EXPECT_EQ(outcome.result, 1);
    std::ifstream in(path);
    const std::string traced((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(traced, file);
    std::filesystem::remove(traceFile);

    // A trace the system cannot take says why, beside the file's name.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
    const Outcome full = import(file, [&](ZRRMIe& ie) {
        ie.SetTransactionInterval(1);
        ie.SetWriteTrace(1);
        ie.SetTraceFile("/dev/full");
    });
    EXPECT_EQ(full.result, 0);
    EXPECT_NE(full.err.find("The trace file /dev/full could not be written to its end: No space left on device\n"),
              std::string::npos)
        << full.err;
}

TEST_P(RulesImportTest, PermissionRowsAreLeftOutWhenTheStoreIgnoresThem) {
    ASSERT_EQ(mgr().ZRRMgrSetProperty("IgnorePermissions", 1), 1);
    const Outcome outcome = import(f0());
    EXPECT_EQ(outcome.result, 1) << outcome.err;
    EXPECT_EQ(countRows("ZR_PERMISSION_LIST", "ATTR_VAL = 'DenyAll'"), 0);
    EXPECT_EQ(countRows("ZRR_RULE", nullptr), 1);
}

// Owner and update rows that name a user the database does not know are dropped and the import goes
// on: each row of a stored item is said on the console and in the log (item, user, right, why) and
// counted in the summary; the importing user keeps the items. The rows of an item that failed are not.
TEST_P(RulesImportTest, PermissionRowsOfUnknownUsersAreDroppedAndSaid) {
    const std::string nobody = "no_such_user_q";
    const std::string dates = ",00-00-00 00:00:00.000,00-00-00 00:00:00.000\n";
    const Outcome outcome = import(
        "R\n10001,5.6\n10002,G\n10003,G,T,VELDRA_FORMATTER\n" + subs("G", "T", "S1", "10008,G,T,,S1,putqueue,1\n") +
        "10012,G,T,,S1," + nobody + ",Owner,Granted\n10012,G,T,,S1," + nobody + ",Update,Granted\n" +
        "10004,G,T,R1,1,0,0,1\n10010,G,T,R1," + nobody + ",Owner,Granted\n10010,G,T,R1," + nobody +
        ",Update,DenyAll\n10011,G,T,R1,A INT= 1" + dates + "10004,G,T,R2,1,0,0,1\n10010,G,T,R2," + nobody +
        ",Update,Granted\n10011,G,T,R2,A INT> (" + dates);
    EXPECT_EQ(outcome.result, 1) << outcome.err;
    EXPECT_EQ(g_errors, std::vector<int>{10004});
    const auto dropped = [&](const char* right, const char* value, const char* kind, const char* item) {
        return "Permission row dropped: user " + nobody + ", right " + right + " " + value + ", of the " + kind +
               " G / T / " + item + ": this database has no user " + nobody + "\n";
    };
    for (const std::string& line : {dropped("Owner", "Granted", "subscription", "S1"),
                                     dropped("Update", "Granted", "subscription", "S1"),
                                     dropped("Owner", "Granted", "rule", "R1"), dropped("Update", "DenyAll", "rule", "R1")}) {
        EXPECT_NE(outcome.err.find(line), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.log.find(line), std::string::npos) << outcome.log;
    }
    EXPECT_EQ(outcome.err.find("of the rule G / T / R2"), std::string::npos) << outcome.err;
    const std::string count = "Permission rows dropped because this database has no user of their name: 4\n";
    EXPECT_NE(outcome.out.find(summary(1, 1, 1, 1) + "\n" + count), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.log.find(count), std::string::npos) << outcome.log;
    const std::string stored = exportAll();
    EXPECT_NE(stored.find("10010,G,T,R1," + m_user + ",Owner,Granted\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("10012,G,T,,S1," + m_user + ",Owner,Granted\n"), std::string::npos) << stored;
    EXPECT_EQ(stored.find(nobody), std::string::npos) << stored;

    // Nothing dropped: no count.
    const Outcome none = import("R\n10001,5.6\n10002,G2\n");
    EXPECT_EQ(none.result, 1) << none.err;
    EXPECT_EQ(none.out.find("Permission rows dropped"), std::string::npos) << none.out;
}

TEST_P(RulesImportTest, LinksLookAtTheLinkedSubscription) {
    const std::string head = "R\n10001,5.6\n10002,G\n10003,G,T,VELDRA_FORMATTER\n";
    {
        SCOPED_TRACE("a stored subscription while another is pending");
        const Outcome outcome = import(head + rule("G", "T", "R1", "A INT= 1") + subs("G", "T", "S1") +
                                           subs("G", "T", "S2") + "10013,G,T,R1,S1\n",
                                       [](ZRRMIe& ie) {
                                           ie.SetTransactionInterval(1);
                                           ie.SetOverwrite(1);
                                       });
        EXPECT_EQ(outcome.result, 1) << outcome.err;
        EXPECT_NE(exportAll().find("10013,G,T,R1,S1\n"), std::string::npos);
    }
    {
        SCOPED_TRACE("a subscription read and not stored");
        const Outcome outcome = import("R\n10001,5.6\n" + rule("G", "T", "R3", "A INT= 1") + subs("G", "T", "S3") +
                                       "10013,G,T,R3,S3\n");
        // The file's last item fails as any other: the import reads to the end.
        EXPECT_EQ(outcome.result, 1);
        EXPECT_TRUE(posted(outcome, -2707));
        EXPECT_NE(outcome.out.find("Subscription S3, which the rule links to, was read from the file but not stored: "
                                   "the rule is not imported\n"),
                  std::string::npos)
            << outcome.out;
        EXPECT_NE(outcome.out.find("The rule links subscription S3, which the file holds but which was not stored: "
                                   "the rule is refused\n"),
                  std::string::npos)
            << outcome.out;
    }
}

TEST_P(RulesImportTest, ASkippedSubscriptionKeepsItsPartsToItself) {
    ASSERT_EQ(qorv::testing::makeMessageType(mgr(), "G", "T", {}, {{"S1", {{"putqueue", {{"QUE_NAME", "Q1"}}}}}}), 1);
    const Outcome outcome = import(
        "R\n10001,5.6\n" + subs("G", "T", "S1", "10008,G,T,,S1,putqueue,1\n") + "10012,G,T,,S1,PUBLIC,Update,DenyAll\n" +
            subs("G", "T", "S2",
                 "10008,G,T,,S2,putqueue,1\n10009,G,T,,S2,putqueue,1,QUE_NAME,1,QA\n"
                 "10008,G,T,,S2,putqueue,2\n10009,G,T,,S2,putqueue,2,QUE_NAME,1,QB\n"),
        [](ZRRMIe& ie) {
            ie.SetTransactionInterval(1);
            ie.SetSkipDuplicate(1);
        });
    EXPECT_EQ(outcome.result, 1) << outcome.err;
    EXPECT_NE(outcome.errors.find("10012,G,T,,S1,PUBLIC,Update,DenyAll\n"), std::string::npos) << outcome.errors;
    const std::string exported = exportAll();
    EXPECT_NE(exported.find("10009,G,T,,S2,putqueue,1,QUE_NAME,1,QA\n"), std::string::npos) << exported;
    EXPECT_NE(exported.find("10009,G,T,,S2,putqueue,2,QUE_NAME,1,QB\n"), std::string::npos) << exported;
}

TEST_P(RulesImportTest, LegacyGroupNamesAreMappedByEveryReader) {
    const std::string g = "ZabKAV_FORMATTER";
    const Outcome outcome = import(
        "R\n10001,5.6\n10002," + g + "\n10003," + g + ",TX,VELDRA_FORMATTER\n" +
        subs(g, "TX", "SX", "10008," + g + ",TX,,SX,putqueue,1\n10009," + g + ",TX,,SX,putqueue,1,QUE_NAME,1,Q\n") +
        "10004," + g + ",TX,RX,1,0,0,1\n10010," + g + ",TX,RX,PUBLIC,Update,Granted\n" +
        rule(g, "TX", "RX", "A INT= 1", "SX").substr(std::string("10004," + g + ",TX,RX,1,0,0,1\n").size()));
    EXPECT_EQ(outcome.result, 1) << outcome.err;
    const std::string exported = exportAll();
    for (const char* record : {"10003,VELDRA_FORMATTER,TX,", "10007,VELDRA_FORMATTER,TX,,SX,",
                               "10010,VELDRA_FORMATTER,TX,RX,PUBLIC,Update,Granted\n",
                               "10009,VELDRA_FORMATTER,TX,,SX,putqueue,1,QUE_NAME,1,Q\n",
                               "10004,VELDRA_FORMATTER,TX,RX,", "10013,VELDRA_FORMATTER,TX,RX,SX\n"})
        EXPECT_NE(exported.find(record), std::string::npos) << record;
}

TEST_P(RulesImportTest, AnOverlongCommentIsLeftOutAndTheRecordReadOn) {
    const std::string record = "10007,G,T,,S1," + name('c', 65) + ",00-00-00 00:00:00.000,00-00-00 00:00:00.000,1\n";
    const Outcome outcome = import("R\n10001,5.6\n10002,G\n10003,G,T,VELDRA_FORMATTER\n" + record);
    EXPECT_EQ(outcome.result, 1) << outcome.err;
    EXPECT_NE(outcome.err.find("is longer than allocated size: 64"), std::string::npos);
    EXPECT_NE(exportAll().find("10007,G,T,,S1,,"), std::string::npos);
}

// A rule base made through the manager: the generator's rules, each message type with its subscription.
void makeGeneratedBase(const ZRRMgrSet& mgr, int count) {
    const auto rules = rulesgen::Generator().Make(count);
    for (int type = 0; type < rulesgen::kMessageTypes; ++type) {
        std::vector<qorv::testing::RuleSpec> specs;
        for (const auto& r : rules)
            if (r.msg == rulesgen::messageTypeName(type))
                specs.push_back({r.name, r.text, r.linked ? std::vector<std::string>{rulesgen::subscriptionName(type)}
                                                          : std::vector<std::string>{}});
        const std::vector<qorv::testing::SubsSpec> subs = {
            {rulesgen::subscriptionName(type), {{rulesgen::actionName(0), {{"QUE_NAME", "Q"}}}, {rulesgen::actionName(1), {}}}}};
        ASSERT_EQ(qorv::testing::makeMessageType(mgr, rulesgen::groupOfType(type), rulesgen::messageTypeName(type),
                                                 specs, subs),
                  1);
    }
}

std::string exportOf(ZRRMVDb* store) {
    std::stringstream file, errors, log;
    ZRRMIe ie(store, file, errors, log, nullptr, nullptr, 5.6f);
    EXPECT_EQ(ie.Export(), 1);
    return file.str();
}

TEST_P(RulesImportTest, AGeneratedRuleBaseComesBackByteForByte) {
    {
        Messages quiet;
        makeGeneratedBase(mgr(), 1000);
    }
    if (HasFatalFailure()) return;
    const std::string f1 = exportAll();
    auto fresh = qorv::testing::TestDatabase::create(GetParam());
    ASSERT_TRUE(fresh);
    ZRRMgrSet freshMgr(&fresh->session());
    ASSERT_EQ(freshMgr.ZRRMgrSetProperty("ExportLineWidth", 80), 1);
    {
        std::stringstream file(f1), errors, log;
        ZRRMIe ie(ZRRMgrSetInspector::store(freshMgr), file, errors, log, nullptr, recordError, 5.6f);
        ie.SetTransactionInterval(100);
        std::ostringstream out;
        ZRRMSetConsole(nullptr, &out);
        EXPECT_EQ(ie.Import(), 1) << errors.str();
        ZRRMSetConsole(nullptr, nullptr);
        EXPECT_EQ(errors.str(), "");
    }
    EXPECT_TRUE(exportOf(ZRRMgrSetInspector::store(freshMgr)) == f1);
    EXPECT_EQ(qorv::testing::CheckRulesInvariants(fresh->session()), "");
    if (GetParam() != qorv::testing::Backend::PostgreSQL) return;
    // Both back ends write the same file, the importing user's name aside. Compared here, in one
    // instance, since the two instances may run in different processes.
    auto generalized = [](std::string text, const std::string& userName) {
        const std::string user = "," + userName + ",";
        for (size_t at = text.find(user); at != std::string::npos; at = text.find(user, at + 3))
            text.replace(at, user.size(), ",<U>,");
        return text;
    };
    auto lite = qorv::testing::TestDatabase::create(qorv::testing::Backend::SQLite);
    ASSERT_TRUE(lite);
    ZRRMgrSet liteMgr(&lite->session());
    ASSERT_EQ(liteMgr.ZRRMgrSetProperty("ExportLineWidth", 80), 1);
    {
        Messages quiet;
        makeGeneratedBase(liteMgr, 1000);
    }
    if (HasFatalFailure()) return;
    EXPECT_TRUE(generalized(exportOf(ZRRMgrSetInspector::store(liteMgr)), lite->session().getUserName()) ==
                generalized(f1, m_user));
}

TEST_P(RulesImportTest, AProtectedFileIsImportedFromMemory) {
    namespace fs = std::filesystem;
    auto listing = [](const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        return names;
    };
    qorv::testing::TempDir dir;
    qorv::testing::ScopedEnv keyFile("QORV_EXPORT_KEY_FILE", dir.write("export.key", std::string(64, 'a') + "\n"));
    // Own temporary and working folders: other test programs write to the shared ones meanwhile.
    fs::create_directories(dir.path() / "tmp");
    fs::create_directories(dir.path() / "cwd");
    qorv::testing::ScopedEnv tmp("TMPDIR", (dir.path() / "tmp").string());
    qorv::testing::ScopedCwd cwd(dir.path() / "cwd");
    const auto tempBefore = listing(fs::temp_directory_path());
    const auto cwdBefore = listing(fs::current_path());
    ASSERT_EQ(fs::temp_directory_path(), dir.path() / "tmp");
    std::stringstream plain(f0()), protectedFile, decrypted;
    ASSERT_EQ(ZREncrypt(plain, protectedFile), 1);
    ASSERT_EQ(ZRDecrypt(protectedFile, decrypted), 1);
    const Outcome outcome = import(decrypted.str());
    EXPECT_EQ(outcome.result, 1) << outcome.err;
    EXPECT_EQ(exportAll(), f0());
    EXPECT_EQ(listing(fs::temp_directory_path()), tempBefore);
    EXPECT_EQ(listing(fs::current_path()), cwdBefore);
}

// The items a new session finds: groups, message types of the groups and rules.
int32_t visibleItems(ZRSesDBBase& session) {
    return qorv::testing::countRows(session, "ZRR_APP", "APP_NAME = 'K'") +
           qorv::testing::countRows(session, "ZRR_MSG_MSTR", "MSG_NAME = 'KT'") +
           qorv::testing::countRows(session, "ZRR_RULE", nullptr);
}

TEST_P(RulesImportTest, AKilledImportLeavesOnlyWholeCommittedItems) {
    std::string file = "R\n10001,5.6\n10002,K\n10003,K,KT,VELDRA_FORMATTER\n";
    for (int i = 1; i <= 8; ++i) file += rule("K", "KT", "R" + std::to_string(i), "A INT= " + std::to_string(i));
    // What a second session sees at each progress call of an import that runs to its end.
    static ZRSesDBBase* s_second;
    static std::vector<int32_t> s_committed;
    auto second = db().openSession();
    s_second = second.get();
    s_committed.clear();
    g_probe = [](int) { s_committed.push_back(visibleItems(*s_second)); };
    ASSERT_EQ(import(file, [](ZRRMIe& ie) { ie.SetTransactionInterval(3); }).result, 1);
    g_probe = nullptr;
    second.reset();
    ASSERT_GE(s_committed.size(), 10u);
    static int s_stopAt;
    static int s_calls;
    for (size_t k = 1; k <= s_committed.size(); ++k) {
        SCOPED_TRACE(k);
        auto fresh = qorv::testing::TestDatabase::create(GetParam());
        ASSERT_TRUE(fresh);
        s_stopAt = static_cast<int>(k);
        s_calls = 0;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto session = fresh->openSession();
            ZRRMgrSet childMgr(session.get());
            std::stringstream in(file), errors, log;
            ZRRMIe ie(ZRRMgrSetInspector::store(childMgr), in, errors, log,
                      [](int) {
                          if (++s_calls == s_stopAt) _exit(0);
                      },
                      nullptr, 5.6f);
            ie.SetTransactionInterval(3);
            std::ostringstream out;
            ZRRMSetConsole(nullptr, &out);
            ie.Import();
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        auto check = fresh->openSession();
        EXPECT_EQ(visibleItems(*check), s_committed[k - 1]);
        EXPECT_EQ(qorv::testing::CheckRulesInvariants(*check), "");
        check.reset();
    }
}

// The records of an export file without its "#" header lines.
std::string withoutHeader(const std::string& file) {
    std::istringstream in(file);
    std::string line, out;
    while (std::getline(in, line))
        if (line.empty() || line[0] != '#') out += line + "\n";
    return out;
}

TEST_P(RulesImportTest, TheFrontEndsRun) {
    {
        Messages quiet;
        ASSERT_EQ(qorv::testing::makeMessageType(mgr(), "G", "T", {{"R1", "A INT= 1", {"S1"}}, {"R2", "B STRING= 'x'"}},
                                                 {{"S1", {{"putqueue", {{"QUE_NAME", "Q1"}}}}}}),
                  1);
    }
    qorv::testing::TempDir dir;
    const std::string conflicts = dir.file("conflicts.txt");
    const std::string traceName = dir.file("trace.txt");
    auto setAll = [&](ZRRMIe& ie) {
        ie.SetOverwrite(0);
        ie.SetAddHeaderFile(0);
        ie.SetHeaderFile("");
        ie.SetConflictFile(conflicts.c_str());
        ie.SetRemoveWrite(0);
        ie.SetWriteTrace(0);
        ie.SetTraceFile(traceName.c_str());
        ie.SetIEFile("rules.exp");
        ie.SetSkipDuplicate(0);
        ie.SetSkipThisRule(0);
        ie.SetSkipThisSub(0);
        ie.SetInteractive(1);
        ie.SetReportConflicts(0);
        ie.SetUpdateStatisics(0);
        ie.SetTransactionInterval(1);
    };
    std::string written;
    {
        std::stringstream file, errors, log;
        auto ie = std::make_unique<ZRRMIe>(store(), file, errors, log, recordProgress, recordError, 5.6f);
        setAll(*ie);
        ASSERT_EQ(ie->WriteHeader(&session(), "front end"), 1);
        ASSERT_EQ(ie->Export(), 1);
        ie.reset();
        written = file.str();
    }
    auto fresh = qorv::testing::TestDatabase::create(GetParam());
    ASSERT_TRUE(fresh);
    ZRRMgrSet freshMgr(&fresh->session());
    ASSERT_EQ(freshMgr.ZRRMgrSetProperty("ExportLineWidth", 80), 1);
    {
        std::stringstream file(written), errors, log;
        auto ie = std::make_unique<ZRRMIe>(ZRRMgrSetInspector::store(freshMgr), file, errors, log, recordProgress,
                                           recordError, 5.6f);
        setAll(*ie);
        std::istringstream answers("s\ns\ns\ns\n");
        std::ostringstream console;
        ZRRMSetConsole(&answers, &console);
        EXPECT_EQ(ie->Import(), 1) << errors.str();
        ZRRMSetConsole(nullptr, nullptr);
        EXPECT_EQ(errors.str(), "");
    }
    for (bool inventory : {true, false}) {
        std::stringstream file(written), errors, log;
        ZRRMIe ie(ZRRMgrSetInspector::store(freshMgr), file, errors, log, recordProgress, recordError, 5.6f);
        setAll(ie);
        const std::string output = dir.file(inventory ? "inventory.txt" : "gui.txt");
        EXPECT_EQ(inventory ? ie.CreateInventory(output.c_str()) : ie.CreateGuiList(output.c_str()), 1);
    }
    EXPECT_EQ(withoutHeader(exportOf(ZRRMgrSetInspector::store(freshMgr))), withoutHeader(written));
}

// The invariants every import keeps, each shown by a row that breaks it.
TEST_P(RulesImportTest, TheInvariantsSeeRowsThatPointNowhere) {
    struct Case {
        const char* row;
        const char* report;
    };
    const Case cases[] = {
        {"INSERT INTO ZR_PERMISSION_LIST (GRANT_ID, PARTICIPANT_ID, ATTR_NAME, SEQ_NUM, ATTR_VAL) "
         "VALUES (1, 99999, 'Update', 1, 'Granted')",
         "permission rows of unknown participants: 1"},
        {"INSERT INTO ZRR_SUBN_MSTR (APP_ID, MSG_ID, RULE_ID, SUBN_ID) VALUES (99999, 99999, 1, 1)",
         "rule links to a missing rule or subscription: 1"},
        {"INSERT INTO ZRR_MSG (APP_ID, MSG_ID, CHG_ACT) VALUES (99999, 99999, 0)",
         "message types of a missing group or master row: 1"},
        {"INSERT INTO ZRR_SUBN_ACT (APP_ID, MSG_ID, SUBN_ID, ACT_SEQ_NUM, ACT_NAME, OPT_SEQ_NUM, OPT_NAME, OPT_VAL, "
         "CHG_ACT) VALUES (99999, 99999, 1, 2, 'a', 1, 'o', 'v', 0)",
         "subscriptions whose actions are not numbered 1 to n: 1"},
        {"INSERT INTO ZRR_SUBN_ACT (APP_ID, MSG_ID, SUBN_ID, ACT_SEQ_NUM, ACT_NAME, OPT_SEQ_NUM, OPT_NAME, OPT_VAL, "
         "CHG_ACT) VALUES (99999, 99999, 1, 1, 'a', 2, 'o', 'v', 0)",
         "actions whose options are not numbered 1 to n: 1"},
        {"DELETE FROM ZR_CMPNT_GRANT WHERE HIERARCHY_ID = 1", "rule 1/1/R has 0 grants"},
        {"INSERT INTO ZR_CMPNT_GRANT (GRANT_ID, HIERARCHY_ID, CMPNT_KEY, SEQ_NUM) SELECT GRANT_ID + 1000, "
         "HIERARCHY_ID, CMPNT_KEY, SEQ_NUM FROM ZR_CMPNT_GRANT",
         "subscription 1/1/S has 2 grants"},
        {"INSERT INTO ZR_CMPNT_GRANT (GRANT_ID, HIERARCHY_ID, CMPNT_KEY, SEQ_NUM) SELECT GRANT_ID, HIERARCHY_ID, "
         "CMPNT_KEY, 5 FROM ZR_CMPNT_GRANT WHERE HIERARCHY_ID = 4",
         "rule 1/1/R has 0 grants"},
        {"UPDATE ZR_CMPNT_GRANT SET CMPNT_KEY = 'T2' WHERE HIERARCHY_ID = 3", "subscription 1/1/S has 0 grants"},
    };
    // A rule and a subscription registered as the manager registers them.
    ASSERT_EQ(qorv::testing::makeMessageType(mgr(), "G", "T", {{"R", "A INT= 1", {"S"}}}, {{"S", {{"route", {}}}}}),
              1);
    ASSERT_EQ(qorv::testing::CheckRulesInvariants(session()), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ASSERT_EQ(session().beginTransaction(), 1);
        ASSERT_GE(exec(c.row), 0);
        EXPECT_NE(qorv::testing::CheckRulesInvariants(session()).find(c.report), std::string::npos);
        ASSERT_EQ(session().rollbackTransaction(), 1);
    }
}

TEST_P(RulesImportTest, ArgumentRecordsOfOlderFilesRebuildTheText) {
    const std::string dates = ",00-00-00 00:00:00.000,00-00-00 00:00:00.000\n";
    const Outcome outcome = import("R\n10001,3.1\n10002,G\n10003,G,T\n10004,G,T,R,2,0,0,1\n"
                                   "10005,G,T,R,1,AMOUNT,8,1,,100,1" + dates +
                                   "10005,G,T,R,2,CCY,0,2,,USD,1" + dates);
    EXPECT_EQ(outcome.result, 1) << outcome.err;
    EXPECT_EQ(countRows("ZRR_ARG", nullptr), 2);
    // The older operator ids, 8 and 0, are those of today's 106 and 104.
    EXPECT_EQ(queryText("SELECT O.OPER_ID FROM ZRR_ARG A, ZRR_OPERATION O WHERE O.APP_ID = A.APP_ID AND "
                        "O.MSG_ID = A.MSG_ID AND O.OPERN_ID = A.OPERN_ID ORDER BY A.SEQ_NUM"),
              "106");
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM ZRR_ARG A, ZRR_OPERATION O WHERE O.APP_ID = A.APP_ID AND "
                       "O.MSG_ID = A.MSG_ID AND O.OPERN_ID = A.OPERN_ID AND A.SEQ_NUM = 2 AND O.OPER_ID = 104"),
              1);
    const std::string exported = exportAll();
    EXPECT_NE(exported.find("10011,G,T,R,"), std::string::npos);
    EXPECT_EQ(exported.find("10005,"), std::string::npos) << exported;
}

// What each reader adds to the rule being read, shown by the export of what was stored.
TEST_P(RulesImportTest, EachRecordReachesTheRuleItBelongsTo) {
    const std::string dates = ",00-00-00 00:00:00.000,00-00-00 00:00:00.000";
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> present, absent;
        std::string sql;
        int32_t count;  // what `sql` counts
    };
    const Case cases[] = {
        {"a rule with a permission, an argument and a link, then another rule",
         "R\n10001,3.2\n10002,GA\n10003,GA,TA,VELDRA_FORMATTER\n" + subs("GA", "TA", "SA") +
             "10004,GA,TA,RA1,1,0,0,1\n10010,GA,TA,RA1,PUBLIC,Update,Granted\n"
             "10005,GA,TA,RA1,1,AMOUNT,8,1,,100,1" + dates + "\n10013,GA,TA,RA1,SA\n"
             "10004,GA,TA,RA2,1,0,0,1\n10005,GA,TA,RA2,1,B,8,1,,2,1" + dates + "\n",
         {"10010,GA,TA,RA1,PUBLIC,Update,Granted\n", "10013,GA,TA,RA1,SA\n"},
         {"10010,GA,TA,RA2,PUBLIC,Update,Granted\n", "10013,GA,TA,RA2,"},
         "SELECT COUNT(*) FROM ZRR_ARG A, ZRR_RULE R WHERE R.RULE_NAME = 'RA2' AND A.APP_ID = R.APP_ID AND "
         "A.MSG_ID = R.MSG_ID AND A.RULE_ID = R.RULE_ID",
         1},
        {"a rule permission record naming another group",
         "R\n10001,5.6\n10002,GB\n10003,GB,TB,VELDRA_FORMATTER\n10004,GB,TB,RB,1,0,0,1\n"
         "10010,OTHER,TB,RB,PUBLIC,Update,Granted\n10011,GB,TB,RB,A INT= 1" + dates + "\n",
         {"10010,GB,TB,RB,PUBLIC,Update,Granted\n"},
         {},
         "SELECT COUNT(*) FROM ZRR_APP WHERE APP_NAME = 'OTHER'",
         0},
        {"a subscription record with the rule's name",
         "R\n10001,3.2\n10002,GC\n10003,GC,TC,VELDRA_FORMATTER\n10004,GC,TC,RC,1,0,0,1\n"
         "10007,GC,TC,RC,SC,c" + dates + ",1\n10008,GC,TC,RC,SC,putqueue,1\n",
         {"10013,GC,TC,RC,SC\n", "10008,GC,TC,,SC,putqueue,1\n"},
         {},
         "SELECT COUNT(*) FROM ZRR_SUBN_LIST WHERE SUBN_NAME = 'SC'",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = import(c.file);
        EXPECT_EQ(outcome.result, 1) << outcome.err;
        const std::string exported = exportAll();
        for (const std::string& record : c.present) EXPECT_NE(exported.find(record), std::string::npos) << record << exported;
        for (const std::string& record : c.absent) EXPECT_EQ(exported.find(record), std::string::npos) << record << exported;
        EXPECT_EQ(queryInt(c.sql.c_str()), c.count);
    }
}

TEST_P(RulesImportTest, AStoreOfAnotherSchemaIsRefused) {
    ASSERT_GE(exec("UPDATE ZR_PRODUCT_MSTR SET NAME_VER = '4.1'"), 0);
    const Outcome outcome = import("R\n10001,5.6\n10002,G\n");
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(posted(outcome, -2653));
    EXPECT_NE(outcome.err.find(text376(10001, -2653)), std::string::npos) << outcome.err;
    EXPECT_FALSE(hasApp("G"));
}

TEST_P(RulesImportTest, AnOlderFileDoesNotCompareAStoredRule) {
    ASSERT_EQ(qorv::testing::makeMessageType(mgr(), "G", "T", {{"R", "A INT= 1"}}), 1);
    const Outcome outcome = import("R\n10001,4.0\n" + rule("G", "T", "R", "A INT= 1"));
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(g_errors, (std::vector<int>{10004, 9990}));
}

TEST_P(RulesImportTest, ARuleOwnedCopyOfAStoredSubscriptionIsLinkedNotStored) {
    const std::string dates = ",00-00-00 00:00:00.000,00-00-00 00:00:00.000,1\n";
    const Outcome outcome = import("R\n10001,3.2\n10002,G\n10003,G,T,VELDRA_FORMATTER\n"
                                   "10007,G,T,,S,c" + dates + "10008,G,T,,S,putqueue,1\n"
                                   "10004,G,T,R1,1,0,0,1\n"
                                   "10007,G,T,R1,S,c" + dates + "10008,G,T,R1,S,putqueue,1\n");
    EXPECT_EQ(outcome.result, 1) << outcome.err;
    EXPECT_EQ(countRows("ZRR_SUBN_LIST", nullptr), 1);
    EXPECT_EQ(countRows("ZRR_SUBN_MSTR", nullptr), 1);
}

// A participant made by a rolled-back item, for a user the database knows, is made again by the next
// item: the permission library's caches forget it with the rollback.
class RulesImportTwoUserTest : public qorv::testing::RulesManagerTwoUserTest {};

TEST_P(RulesImportTwoUserTest, AParticipantOfARolledBackItemIsMadeAgain) {
    const std::string row = "," + otherName() + ",Update,Granted\n";
    const std::string dates = ",00-00-00 00:00:00.000,00-00-00 00:00:00.000\n";
    std::stringstream file("R\n10001,5.6\n10002,G\n10003,G,T,VELDRA_FORMATTER\n10004,G,T,R2,1,0,0,1\n10010,G,T,R2" +
                           row + "10011,G,T,R2,AMOUNT INT> (" + dates + "10004,G,T,R3,1,0,0,1\n10010,G,T,R3" + row +
                           "10011,G,T,R3,AMOUNT INT> 5" + dates),
        errors, log;
    ZRRMIe ie(ZRRMgrSetInspector::store(ownerMgr()), file, errors, log, nullptr, recordError, 5.6f);
    ie.SetTransactionInterval(5);
    std::ostringstream out;
    ZRRMSetConsole(nullptr, &out);
    long result = 0;
    {
        Messages quiet;
        ::testing::internal::CaptureStderr();
        result = ie.Import();
        ::testing::internal::GetCapturedStderr();
    }
    ZRRMSetConsole(nullptr, nullptr);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(errors.str().find("10004,G,T,R3"), std::string::npos) << errors.str();
    EXPECT_EQ(countRows("ZRR_RULE", nullptr), 1);
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = ?", {otherName()}), 1);
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM ZR_PERMISSION_LIST L, ZR_PARTICIPANT P WHERE "
                       "P.PARTICIPANT_ID = L.PARTICIPANT_ID AND P.PARTICIPANT_NAME = ? AND L.ATTR_NAME = 'Update'",
                       {otherName()}),
              1);
    EXPECT_EQ(qorv::testing::CheckRulesInvariants(session()), "");
}

}  // namespace

QORV_DB_TEST_BACKENDS(RulesImportTest);
QORV_DB_TEST_BACKENDS(RulesImportTwoUserTest);
