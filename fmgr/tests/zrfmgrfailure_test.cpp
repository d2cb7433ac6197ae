// Changes through the C interface when one of their statements fails: outside a caller's transaction
// each change is whole or absent, and the answer names the database's error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cntlkit.h"
#include "fmgrkit.h"
#include "pvx26base/zrstatementfault.h"
#include "xrformats/zrfmgrcapi.h"

using cntlkit::blank;
using cntlkit::put;
using fmgrkit::fieldRecord;
using fmgrkit::flatRecord;
using fmgrkit::formatRecord;
using fmgrkit::inField;
using fmgrkit::literalRecord;
using fmgrkit::parseRecord;

namespace {

// dataLength is the one value a caller can vary, so a case can store a control with 0 and then
// replace it with one of 8, which makes the update a real change of the stored rows.
ZRFMgrOutputControlInfo outputControl(const std::string& name, int16_t dataLength = 0) {
    auto r = blank<ZRFMgrOutputControlInfo>();
    put(r.controlName, name);
    r.fieldType = 1;
    r.dataType = 1;
    r.dataLength = dataLength;
    put(r.nullAction, "Not Applicable");
    return r;
}

// The record is cleared before it is filled, so pluginId goes into a create as 0. The bound passed
// to put is one less than each array, which keeps the zeroed last byte out of the copy.
ZRFMgrPluginInfo pluginRecord(const std::string& name) {
    ZRFMgrPluginInfo p;
    std::memset(&p, 0, sizeof p);
    put(p.pluginName, name, sizeof p.pluginName - 1);
    put(p.pluginLibraryName, "libx.so", sizeof p.pluginLibraryName - 1);
    put(p.pluginFactoryName, "makeX", sizeof p.pluginFactoryName - 1);
    p.pluginAppId = 7;
    p.pluginSubAppId = 8;
    return p;
}

// typeId has to be the id of an existing plug-in type; SetUp gets it from the record it has just
// created. dataLen is the length of the text "NULL", so a different dataValue needs a different
// dataLen.
ZRFMgrPluginMetaDataInfo instanceRecord(int32_t typeId, const std::string& name) {
    ZRFMgrPluginMetaDataInfo m;
    std::memset(&m, 0, sizeof m);
    m.typeId = typeId;
    put(m.dataName, name, sizeof m.dataName - 1);
    put(m.dataValue, "NULL", sizeof m.dataValue - 1);
    m.dataLen = 4;
    m.dataType = 1;
    return m;
}

// The definition tables compared before and after. The counters are left out: a draw is allowed to
// leave a gap behind a change that rolled back.
std::vector<std::string> comparedTables() {
    std::vector<std::string> tables;
    for (const auto* list : {&qorv::testing::kFormatTables, &qorv::testing::kPermissionTables,
                             &qorv::testing::kPluginTables}) {
        for (const std::string& t : *list) {
            // A table skipped here is not compared at all: rows left behind in one of these three
            // would go unnoticed by the tests that use this list.
            if (t == "ZRF_ID_CNTR" || t == "ZR_CNTR" || t == "ZR_CMPNT") continue;
            // The lists may name the same table, and the first occurrence wins. Lists of A, B and
            // then B, C give A, B, C, so no table is dumped twice.
            bool seen = false;
            for (const std::string& u : tables) seen = seen || u == t;
            if (!seen) tables.push_back(t);
        }
    }
    return tables;
}

}  // namespace

// The fixture stores one object of each kind, and the cases then rename, replace or delete them.
// failEachStatement does the checking, and the tests supply the changes as callable objects.
class FMgrFailureTest : public fmgrkit::ManagerTest {
  protected:
    // The order matters: the input field names both F1 and PC, so these and the format come before
    // it, and the instance carries the id that creating P1 gives back.
    void SetUp() override {
        ManagerTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this test the
        // creates below would run for a skipped test.
        if (IsSkipped()) return;
        ZRFMgrDB* h = &mo();
        ZRFMgrFieldInfo f = fieldRecord("F1");
        ASSERT_EQ(1, ZRFMgrCreateField(h, &f)) << err();
        ZRFMgrLiteralInfo l = literalRecord("L1", "abc", 1);
        ASSERT_EQ(1, ZRFMgrCreateLiteral(h, &l)) << err();
        ZRFMgrParseControlInfo pc = parseRecord("PC");
        ASSERT_EQ(1, ZRFMgrCreateParseControl(h, &pc)) << err();
        ZRFMgrFormatInfo fmt = formatRecord("FMT1", true);
        ZRFMgrFlatFormatInfo flat = flatRecord();
        ASSERT_EQ(1, ZRFMgrCreateFormat(h, &fmt, &flat)) << err();
        ZRFMgrInFieldInfo in = inField("F1", "PC");
        // This is the one field FMT1 ever gets; the rename test counts it at its end and expects
        // exactly 1.
        ASSERT_EQ(1, ZRFMgrAppendFieldToInputFormat(h, "FMT1", &in)) << err();
        ZRFMgrOutputControlInfo oc = outputControl("OC1");
        ASSERT_EQ(1, ZRFMgrCreateOutputControl(h, &oc)) << err();
        ZRFMgrPluginInfo p = pluginRecord("P1");
        ASSERT_EQ(1, ZRFMgrCreatePlugin(h, &p)) << err();
        // The id is read from the record after the create has filled it in, so the record has to
        // be a named variable that outlives the call.
        m_pluginType = p.pluginId;
        ZRFMgrPluginMetaDataInfo inst = instanceRecord(m_pluginType, "I1");
        ASSERT_EQ(1, ZRFMgrCreatePluginInstance(h, &inst)) << err();
    }

    // Fails the first, second, ... statement of `change` until it runs through: every failed run
    // answers 0 with -2604 and the database's text and leaves the tables as they were, first inside
    // a caller's transaction (which stays open and holds what it held before), then in the change's
    // own. The number of statements failed in turn.
    int failEachStatement(const std::string& what, const std::function<int()>& change) {
        const std::vector<std::string> tables = comparedTables();
        // All three loops compare with this one dump. That holds because the first two roll back
        // every run, the successful one included, and the third returns as soon as a run has
        // committed.
        const std::string before = qorv::testing::dumpTables(session(), tables);
        // n counts statements from 1. For a change of 3 statements the fault fires at n = 1, 2 and
        // 3, and at n = 4 the change runs through and ends the loop. The bound of 500 only stops a
        // change that never gets that far; the last loop reports it.
        for (uint64_t n = 1; n < 500; ++n) {
            const std::string label = what + ", caller's transaction, statement " + std::to_string(n);
            EXPECT_EQ(1, session().beginTransaction()) << label;
            int result = 0;
            bool fired = false;
            {
                // The fault lives in its own block so that it is gone before the dump and the
                // rollback run. Otherwise, once n exceeds the statements of the change, it could
                // hit one of the test's own.
                zr::db::ScopedStatementFault fault(session(), n);
                result = change();
                fired = fault.fired();
            }
            if (fired) {
                EXPECT_EQ(0, result) << label;
                EXPECT_EQ(-2604, err()) << label;
                EXPECT_TRUE(session().inTransaction()) << label;
                // The dump is read through the same session while the caller's transaction is
                // still open. It therefore shows that the change undid its own rows and did not
                // leave that to the rollback below.
                EXPECT_EQ(before, qorv::testing::dumpTables(session(), tables)) << label;
            } else {
                EXPECT_EQ(1, result) << label << ": runs through with no fault, error " << err();
            }
            // The run that succeeded is rolled back as well. If "create field" kept its F2 here,
            // the next loop would meet a taken name instead of the injected fault.
            EXPECT_EQ(1, session().rollbackTransaction()) << label;
            if (!fired) break;
            // EXPECT does not end the function, so this stops at the first statement that
            // misbehaves rather than repeating the report for each later one. The -1 also fails
            // the caller's check for a positive count.
            if (HasFailure()) return -1;
        }
        // A statement that throws (as a lost connection does) unwinds the change: nothing of it stays
        // in the caller's transaction, which a caller that catches may still commit.
        for (uint64_t n = 1; n < 500; ++n) {
            const std::string label = what + ", caller's transaction, throw at statement " + std::to_string(n);
            EXPECT_EQ(1, session().beginTransaction()) << label;
            int result = 0;
            bool fired = false;
            {
                // In this mode the fault throws, yet the change still has to answer 0: nothing
                // here catches, so an exception that left the call would fail the test. The error
                // number is not compared in this loop.
                zr::db::ScopedStatementFault fault(session(), n, zr::db::StatementFault::Throw);
                result = change();
                fired = fault.fired();
            }
            if (fired) {
                EXPECT_EQ(0, result) << label;
                EXPECT_TRUE(session().inTransaction()) << label;
                EXPECT_EQ(before, qorv::testing::dumpTables(session(), tables)) << label;
            }
            // A run without a fault is not checked for its result here, since the loop above has
            // already required the same change to answer 1.
            EXPECT_EQ(1, session().rollbackTransaction()) << label;
            if (!fired) break;
            if (HasFailure()) return -1;
        }
        // With no transaction open, the change has to begin and end its own, so after each failure
        // none may be left open on the session.
        for (uint64_t n = 1; n < 500; ++n) {
            int result = 0;
            bool fired = false;
            {
                zr::db::ScopedStatementFault fault(session(), n);
                result = change();
                fired = fault.fired();
            }
            if (!fired) {
                EXPECT_EQ(1, result) << what << ": runs through with no fault, error " << err();
                EXPECT_FALSE(session().inTransaction()) << what;
                // The successful run stays committed, which is what later cases build on. n is the
                // first number that did not fire, so n - 1 statements were failed: 3 when the loop
                // ends at n = 4.
                return static_cast<int>(n - 1);
            }
            EXPECT_EQ(0, result) << what << ", statement " << n;
            EXPECT_EQ(-2604, err()) << what << ", statement " << n;
            EXPECT_FALSE(session().inTransaction()) << what << ", statement " << n;
            char* text = ZRFMgrGetErrorMessage(&mo());
            EXPECT_NE(nullptr, text);
            // EXPECT_NE lets the function go on, and building a std::string from a null pointer is
            // undefined, so the pointer is tested again. The text belongs to the caller and is
            // released with free.
            if (text != nullptr) {
                EXPECT_NE(std::string::npos, std::string(text).find(zr::db::kInjectedFailureText))
                    << what << ", statement " << n << ": " << text;
                std::free(text);
            }
            EXPECT_EQ(before, qorv::testing::dumpTables(session(), tables)) << what << ", statement " << n;
            if (HasFailure()) return -1;
        }
        ADD_FAILURE() << what << " never ran through";
        return -1;
    }

    // Id of plug-in P1, set by SetUp; the instance cases use it as their type id.
    int32_t m_pluginType = 0;
};
QORV_DB_TEST_BACKENDS(FMgrFailureTest);

TEST_P(FMgrFailureTest, EveryChangeIsWholeOrAbsentWhenAStatementFails) {
    ZRFMgrDB* h = &mo();
    struct Case {
        const char* what;
        // A change is called once per statement and loop, so each one builds its records afresh
        // inside the lambda. The calls may write into a record, as CreatePlugin does with
        // pluginId.
        std::function<int()> change;
    };
    // The cases form a script and cannot be reordered freely. "update field" turns F1 into F1X,
    // which the format case then adds; FMT2 is created, renamed to FMT2X, given a field, stripped
    // of it and deleted; F2 from the first case goes last.
    const std::vector<Case> cases = {
        {"create field", [&] { auto f = fieldRecord("F2"); return ZRFMgrCreateField(h, &f); }},
        {"update field", [&] { auto f = fieldRecord("F1X", "renamed"); return ZRFMgrUpdateField(h, "F1", &f); }},
        {"create literal", [&] { auto l = literalRecord("L2", "xyz", 1); return ZRFMgrCreateLiteral(h, &l); }},
        {"update literal", [&] { auto l = literalRecord("L1", "uvw", 1); return ZRFMgrUpdateLiteral(h, "L1", &l); }},
        {"delete literal", [&] { return ZRFMgrDeleteLiteral(h, "L1"); }},
        {"create format",
         [&] {
             auto f = formatRecord("FMT2", true);
             auto flat = flatRecord();
             return ZRFMgrCreateFormat(h, &f, &flat);
         }},
        {"update format",
         [&] {
             auto f = formatRecord("FMT2X", true);
             auto flat = flatRecord();
             return ZRFMgrUpdateFormat(h, "FMT2", &f, &flat);
         }},
        {"add a field to a format",
         [&] {
             // Both names exist only because earlier cases committed: F1X comes from "update
             // field" and FMT2X from "update format". PC is from SetUp.
             auto in = inField("F1X", "PC");
             return ZRFMgrAppendFieldToInputFormat(h, "FMT2X", &in);
         }},
        {"delete a field of a format", [&] { return ZRFMgrDeleteFieldFromInputFormat(h, "FMT2X", 1); }},
        {"delete format", [&] { return ZRFMgrDeleteFormat(h, "FMT2X"); }},
        {"create output control",
         [&] {
             auto c = outputControl("OC2");
             return ZRFMgrCreateOutputControl(h, &c);
         }},
        {"update output control",
         [&] {
             auto c = outputControl("OC2", 8);
             return ZRFMgrUpdateOutputControl(h, "OC2", &c);
         }},
        {"delete output control", [&] { return ZRFMgrDeleteOutputControl(h, "OC2"); }},
        {"create plug-in instance",
         [&] {
             auto m = instanceRecord(m_pluginType, "I2");
             return ZRFMgrCreatePluginInstance(h, &m);
         }},
        {"update plug-in",
         [&] {
             auto p = pluginRecord("P1");  // the record names the plug-in, the argument its new name
             return ZRFMgrUpdatePlugin(h, "P1X", &p);
         }},
        {"delete field", [&] { return ZRFMgrDeleteField(h, "F2"); }},
    };
    for (const Case& c : cases) {
        const int statements = failEachStatement(c.what, c.change);
        // A count of 0 would mean that no statement of the change was ever failed, and the loops
        // would have proved nothing.
        EXPECT_GT(statements, 0) << c.what;
        // Later cases need the names that earlier ones leave behind, so going on after a failure
        // would only add misleading reports.
        if (HasFailure()) return;
    }
}

// A walk whose query fails says that a read failed; a change that fails says so as before.
TEST_P(FMgrFailureTest, AFailedReadOfAWalkIsSaidToBeARead) {
    ZRFMgrDB* h = &mo();
    // The part of the message that reads and changes share: a heading line, then the database's
    // code and text on a line of their own. Only the sentence in front of it tells the two kinds
    // apart.
    const std::string report = std::string("database error(s) detected\n") +
                               std::to_string(zr::db::kInjectedFailureCode) + ": " + zr::db::kInjectedFailureText +
                               "\n";
    // Copies the message before releasing it. free accepts a null pointer, so the case without a
    // message needs no branch.
    auto text = [&] {
        char* t = ZRFMgrGetErrorMessage(h);
        const std::string out = t != nullptr ? t : "";
        std::free(t);
        return out;
    };
    {
        zr::db::ScopedStatementFault fault(session(), 1);
        auto field = blank<ZRFMgrFieldInfo>();
        EXPECT_EQ(0, ZRFMgrGetFirstField(h, &field));
    }
    EXPECT_EQ(-2604, err());
    EXPECT_EQ("A database read failed: " + report, text());

    // The next change that fails is a change again.
    {
        zr::db::ScopedStatementFault fault(session(), 1);
        auto f = fieldRecord("F9");
        EXPECT_EQ(0, ZRFMgrCreateField(h, &f));
    }
    EXPECT_EQ(-2604, err());
    // rfind with start 0 can match only at the very beginning, so 0 means "starts with" and any
    // other wording gives npos.
    EXPECT_EQ(0u, text().rfind("A database change or id counter failed: ", 0)) << text();
}

// ---- renames to a taken name, grants of replaced components ----

TEST_P(FMgrFailureTest, RenamesToATakenNameAreRefusedWithNothingChanged) {
    ZRFMgrDB* h = &mo();
    // Each kind gets a second object here, whose name the renames below will collide with.
    ZRFMgrFormatInfo b = formatRecord("FMTB", true);
    ZRFMgrFlatFormatInfo flat = flatRecord();
    ASSERT_EQ(1, ZRFMgrCreateFormat(h, &b, &flat)) << err();
    ZRFMgrParseControlInfo pb = parseRecord("PB");
    ASSERT_EQ(1, ZRFMgrCreateParseControl(h, &pb)) << err();
    ZRFMgrOutMstrCntlInfo ma = cntlkit::master("MA"), mb = cntlkit::master("MB");
    ASSERT_EQ(1, ZRFMgrCreateOutMstrCntl(h, &ma)) << err();
    ASSERT_EQ(1, ZRFMgrCreateOutMstrCntl(h, &mb)) << err();
    ZRFMgrOutputControlInfo oc2 = outputControl("OC2");
    ASSERT_EQ(1, ZRFMgrCreateOutputControl(h, &oc2)) << err();

    struct Case {
        const char* what;
        std::function<int()> rename;
    };
    // Every case renames an existing object to the name of another one. The last gives an output
    // control the name of an output master, so a control name has to be free among the masters
    // too.
    const std::vector<Case> cases = {
        {"format",
         [&] {
             auto f = formatRecord("FMTB", true);
             auto fl = flatRecord();
             return ZRFMgrUpdateFormat(h, "FMT1", &f, &fl);
         }},
        {"parse control", [&] { auto c = parseRecord("PB"); return ZRFMgrUpdateParseControl(h, "PC", &c); }},
        {"output master", [&] { auto m = cntlkit::master("MB"); return ZRFMgrUpdateOutMstrCntl(h, "MA", &m); }},
        {"output control", [&] { auto c = outputControl("OC2"); return ZRFMgrUpdateOutputControl(h, "OC1", &c); }},
        {"output control onto a master", [&] { auto c = outputControl("MB"); return ZRFMgrUpdateOutputControl(h, "OC1", &c); }},
    };
    // One dump serves all the cases: a refused rename must leave the tables equal to it, so
    // nothing has to be restored between them.
    const std::vector<std::string> tables = comparedTables();
    const std::string before = qorv::testing::dumpTables(session(), tables);
    for (const Case& c : cases) {
        EXPECT_EQ(0, c.rename()) << c.what;
        EXPECT_EQ(-2604, err()) << c.what;
        EXPECT_FALSE(session().inTransaction()) << c.what;
        EXPECT_EQ(before, qorv::testing::dumpTables(session(), tables)) << c.what;
    }
    // FMT1 keeps its field.
    EXPECT_EQ(1, queryInt("SELECT COUNT(*) FROM ZRF_INPUT_FMT_FLD F JOIN ZRF_FMT M ON M.FMT_ID = F.FMT_ID "
                          "WHERE M.FMT_NAME = 'FMT1'"));
}

TEST_P(FMgrFailureTest, ReplacedAndRefusedComponentsLeaveNoGrantRows) {
    // Grant rows whose component is gone, per kind.
    auto orphans = [&] {
        // Each row holds the hierarchy ids of a kind, the table with its components and the id
        // column of that table. The ids are pasted into an IN list, which lets one row cover the
        // nine kinds kept in ZRF_CNTL_DSCR.
        const char* const kinds[][3] = {
            {"20", "ZRF_FLD", "FLD_ID"},
            {"21", "ZRF_LITRL", "LITRL_ID"},
            {"24", "ZRF_INPUT_CNTL", "INPUT_CNTL_ID"},
            {"25", "ZRF_OUT_MSTR", "OUTPUT_CNTL_ID"},
            {"26, 31, 32, 33, 34, 35, 36, 37, 38", "ZRF_CNTL_DSCR", "CNTL_ID"},
            {"27", "ZRF_FMT", "FMT_ID"},
            {"28", "ZRF_FMT_GRP", "FMT_GRP_ID"},
        };
        int32_t total = 0;
        for (const auto& k : kinds) {
            // CMPNT_KEY is compared as text, so the numeric id is cast before the comparison. A
            // grant counts when no component row has its key.
            total += queryInt((std::string("SELECT COUNT(*) FROM ZR_CMPNT_GRANT G WHERE G.HIERARCHY_ID IN (") + k[0] + ")" +
                               " AND NOT EXISTS (SELECT 1 FROM " + k[1] + " C WHERE CAST(C." + k[2] +
                               " AS VARCHAR(20)) = G.CMPNT_KEY)")
                                  .c_str());
        }
        return total;
    };
    // Starting from zero is a precondition: only then does a count above zero further down belong
    // to the change just made.
    ASSERT_EQ(0, orphans());
    // A control with members (a length and a default) replaced by one with other members.
    ZRFMgrOutputControlInfo rich = outputControl("OC3", 12);
    rich.defaultLength = cntlkit::put(rich.defaultValue, "dflt");
    ASSERT_EQ(1, ZRFMgrCreateOutputControl(&mo(), &rich)) << err();
    ASSERT_EQ(0, orphans());
    // The replacement has length 8 and no default, so members of the old control disappear and
    // their grants have to go with them.
    ZRFMgrOutputControlInfo oc = outputControl("OC3", 8);
    ASSERT_EQ(1, ZRFMgrUpdateOutputControl(&mo(), "OC3", &oc)) << err();
    EXPECT_EQ(0, orphans()) << "after an output control was replaced";

    ZRFMgrFormatGroupInfo g;
    std::memset(&g, 0, sizeof g);
    put(g.groupName, "G1", sizeof g.groupName);
    ASSERT_EQ(1, mo().CreateFormatGroup(&g)) << err();
    // The same record again is refused because the name is taken; the check that follows covers
    // whatever the attempt wrote before the refusal.
    EXPECT_EQ(0, mo().CreateFormatGroup(&g));
    EXPECT_EQ(0, orphans()) << "after a refused group insert";
    {
        // Failing the third statement lets two run first, so there may be work to undo. If the
        // create ever needs fewer than three, the fault does not fire and the expected 0 fails.
        zr::db::ScopedStatementFault fault(session(), 3);
        ZRFMgrFormatGroupInfo g2;
        std::memset(&g2, 0, sizeof g2);
        put(g2.groupName, "G2", sizeof g2.groupName);
        EXPECT_EQ(0, mo().CreateFormatGroup(&g2));
    }
    EXPECT_EQ(0, orphans()) << "after a group insert that failed";
}
