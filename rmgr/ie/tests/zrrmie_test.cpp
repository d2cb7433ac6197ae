// The rules import/export object: its starting state, its file names, its error report and the
// session's transaction.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "pvx26tools/zrerror.h"
#include "testing/rmgrfixtures.h"
#include "xrrules/zrrmconsole.h"
#include "xrrules/zrrmessages.h"
#include "xrrules/zrrmie.h"
#include "zrrmiemembers.h"

namespace {

// A null store is enough here, as nothing is exported and the test just looks at the fields. It
// guards against members left uninitialised, which could otherwise hold a plausible value by
// chance.
TEST(RulesIeObject, StartsDefined) {
    std::stringstream file, errors, log;
    ZRRMIe ie(nullptr, file, errors, log, nullptr, nullptr, 5.6f);
    const auto state = ZRRMIeInspector::view(ie);
    for (int option : {state.overwrite, state.skipDuplicate, state.interactive, state.reportConflicts, state.removeWrite,
                       state.writeTrace, state.addHeaderFile, state.skipThisSub, state.skipThisRule,
                       state.updateStatistics, state.transactionInterval, state.pendingRuleCount, state.subComplete,
                       state.ruleComplete, state.subPending, state.rulePending, state.auxBufferSize})
        EXPECT_EQ(option, 0);
    for (const char* name : {state.traceFile, state.ieFileName, state.headerFile, state.conflictFile, state.lastAppName,
                             state.lastMsgName, state.encodingName})
        EXPECT_STREQ(name, "");
    // This flag starts set, in keeping with the first export having to write the head of the file.
    EXPECT_EQ(state.headPending, 1);
    // A size is noted while there is no buffer yet, so the size alone does not tell whether
    // readBuffer can be used.
    EXPECT_EQ(state.readBufferSize, 128);
    EXPECT_EQ(state.readBuffer, nullptr);
    EXPECT_EQ(state.auxBuffer, nullptr);
    EXPECT_STREQ(state.separator, ",");
    EXPECT_STREQ(state.lineEnd, "\n");
    EXPECT_FLOAT_EQ(state.version, 5.6f);
    EXPECT_EQ(state.exportedSubs.Capacity(), 1);
    EXPECT_EQ(state.readSubs.Capacity(), 1);
    EXPECT_TRUE(state.readSubs.OwnsElements());
    EXPECT_EQ(state.storedSubs.Capacity(), 5);
}

TEST(RulesIeObject, FileNamesThatDoNotFitAreNotTaken) {
    std::stringstream file, errors, log;
    ZRRMIe ie(nullptr, file, errors, log, nullptr, nullptr, 5.6f);
    // The view is taken once, before the setters run, so its names have to point into the object
    // itself; with copies, the checks below would not see a change.
    const auto state = ZRRMIeInspector::view(ie);
    using Setter = void (ZRRMIe::*)(const char*);
    // Pairs a setter with the member it fills, so the four file names go through the same checks.
    struct Case {
        Setter set;
        const char* member;
    };
    const Case cases[] = {{&ZRRMIe::SetTraceFile, state.traceFile},
                          {&ZRRMIe::SetIEFile, state.ieFileName},
                          {&ZRRMIe::SetHeaderFile, state.headerFile},
                          {&ZRRMIe::SetConflictFile, state.conflictFile}};
    for (const Case& c : cases) {
        // 119 characters is the longest name taken; 120 is already refused.
        const std::string fits(119, 'f');
        (ie.*c.set)(fits.c_str());
        EXPECT_EQ(std::string(c.member), fits);
        (ie.*c.set)(std::string(120, 'g').c_str());
        // A name that is too long is neither cut nor ignored: it clears the name set before, so an
        // old file is not used by mistake.
        EXPECT_STREQ(c.member, "");
        (ie.*c.set)("short");
        (ie.*c.set)(std::string(500, 'h').c_str());
        // "short" was set just before, so an empty member shows that the refusal cleared it and
        // that it was not simply empty already.
        EXPECT_STREQ(c.member, "");
        (ie.*c.set)(nullptr);
        EXPECT_STREQ(c.member, "");
    }
}

// A fixture of its own, because these tests need a session and a store, while the ones above run
// without a database.
class RulesIeErrorTest : public qorv::testing::RulesManagerTest {};

TEST_P(RulesIeErrorTest, PrintErrorReportsAndTakesBackNothingOfTheCaller) {
    ZRRMVDb* store = ZRRMgrSetInspector::store(mgr());
    // A caller's open transaction with a row in it.
    ASSERT_EQ(session().beginTransaction(), 1);
    const ZRRApp app = qorv::testing::appKey("KEPT");
    const ZRRAppData data = qorv::testing::appData();
    ASSERT_EQ(store->AddApp(&app, &data), 1);
    // Posts an error with three parameters to have a known last error for PrintError to pick up.
    ZRRPostMessage("test", __LINE__, -2636,
                   {QORV::UTIK::UserMessageParameterForString("G"), QORV::UTIK::UserMessageParameterForString("T"),
                    QORV::UTIK::UserMessageParameterForString("R")});
    // Fetched before PrintError runs, so the expected text does not depend on what the call does
    // to the last error.
    const std::string errorText = ZRGetErrorMessage();
    ASSERT_EQ(ZRGetErrorNo(), -2636);

    std::stringstream file, errors, log;
    ZRRMIe ie(store, file, errors, log, nullptr, nullptr, 5.6f);
    // Text 376 takes three parameters in this order: the record code, the error number and the
    // error text.
    auto expected = ZRRMText(376);
    AddInt32Parameter(expected, 10004);
    AddInt32Parameter(expected, -2636);
    AddStringParameter(expected, errorText.c_str());
    const std::string line = "\n" + expected.GetText() + "\n";
    ::testing::internal::CaptureStderr();
    // The result is 0 although the report succeeded, the same value that a failed export returns.
    EXPECT_EQ(ie.PrintError(10004), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), line);
    // The same line goes to standard error and to the log stream, with a line end before and after
    // it.
    EXPECT_EQ(log.str(), line);
    EXPECT_NE(expected.GetText().find("10004"), std::string::npos);

    // The transaction must still be open after the report. The commit on the next line then ends
    // the caller's own transaction, and the count of 1 shows that its row survived.
    EXPECT_TRUE(session().inTransaction());
    EXPECT_EQ(ZRRMIe::CommitTransaction(store), 1);
    EXPECT_EQ(countRows("ZRR_APP", "APP_NAME = ?", {ZRSqlParam("KEPT")}), 1);
}

// Goes through begin and rollback, then begin and commit. The second begin also shows that the
// rollback really closed the first transaction.
TEST_P(RulesIeErrorTest, TransactionsOverTheStoresSession) {
    ZRRMVDb* store = ZRRMgrSetInspector::store(mgr());
    EXPECT_EQ(ZRRMIe::BeginTransaction(store), 1);
    EXPECT_TRUE(session().inTransaction());
    EXPECT_EQ(ZRRMIe::RollbackTransaction(store), 1);
    EXPECT_FALSE(session().inTransaction());
    EXPECT_EQ(ZRRMIe::BeginTransaction(store), 1);
    EXPECT_EQ(ZRRMIe::CommitTransaction(store), 1);
    EXPECT_FALSE(session().inTransaction());
    // A null store gives 0 from all three calls, so a caller without a store gets an ordinary
    // failure.
    EXPECT_EQ(ZRRMIe::BeginTransaction(nullptr), 0);
    EXPECT_EQ(ZRRMIe::CommitTransaction(nullptr), 0);
    EXPECT_EQ(ZRRMIe::RollbackTransaction(nullptr), 0);
}

QORV_DB_TEST_BACKENDS(RulesIeErrorTest);

}  // namespace
