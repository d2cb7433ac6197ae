// An import killed at any moment: with -T the target is as it was; without, it holds whole items only,
// and a second run completes it. The kill points are drawn from a fixed seed as offsets into the
// duration of one uninterrupted import, so they spread over the whole run on any machine; time is used
// for nothing else.
#include <gtest/gtest.h>
#include <pvx26base/zrdbopen.h>
#include <xrformats/zrfmgr.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fiekit.h"
#include "testing/dumptables.h"
#include "testing/exportrecords.h"
#include "testing/fmtportfull.h"
#include "testing/fmtportworkspace.h"
#include "testing/programrunner.h"
#include "testing/rows.h"

namespace {

using qorv::testing::Backend;
using qorv::testing::FmtportRun;
using qorv::testing::FmtportWorkspace;

// The sanitized build runs a sample of the points; the release build all of them.
#ifdef NDEBUG
constexpr int kPoints = 100;
#else
constexpr int kPoints = 6;
#endif
constexpr unsigned kSeed = 20261215;

class FmtportKillTest : public ::testing::TestWithParam<Backend>, protected fiekit::Workspace {
  protected:
    void SetUp() override {
        std::string why;
        m_ws = FmtportWorkspace::create(GetParam(), GetParam(), FMTPORT_PATH, &why);
        if (!m_ws && GetParam() == Backend::PostgreSQL && qorv::testing::testServerConninfo().empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(m_ws) << why;
        // Every point starts from B as it is now, seeded and empty, once a run has connected to it: a
        // connection enters the run's user among the participants, outside any transaction of its own.
        ws().write("probe.exp", "F!4.0!5!PROBE,!\n");
        const FmtportRun probe = ws().run({"-I", "probe.exp", "-s", "target"});
        ASSERT_EQ(0, probe.exitStatus) << probe.out << ws().read("Fmtport.log");
        clean();
        if (!pg()) {
            m_pristineFile = m_pristineDir.file("pristine.sqlite");
            std::filesystem::copy_file(ws().databaseB().location(), m_pristineFile);
        } else {
            std::unique_ptr<ZRSesDBBase> admin = zr::db::openPostgres(qorv::testing::testServerConninfo());
            ASSERT_TRUE(admin);
            const std::string b = ws().databaseB().name();
            m_pristineName = b + "_p";
            ASSERT_LE(0, qorv::testing::exec(*admin, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                                     "WHERE datname = ? AND pid <> pg_backend_pid()", {b.c_str()}));
            ASSERT_LE(0, qorv::testing::exec(*admin, ("CREATE DATABASE " + m_pristineName + " TEMPLATE " + b).c_str()))
                << qorv::testing::lastError(*admin);
        }
        auto session = ws().openAsOwner(ws().databaseA());
        ASSERT_TRUE(session);
        std::string step;
        ASSERT_TRUE(qorv::testing::makeFull(*session, ws().otherName(), &step))
            << step << ": " << qorv::testing::lastError(*session);
        // 300 more fields and 50 more flat formats of six of them each.
        std::vector<std::pair<std::string, std::string>> fields;
        char name[32];
        for (int i = 1; i <= 300; ++i) {
            std::snprintf(name, sizeof name, "K_F%03d", i);
            fields.push_back({name, std::string("kill field ") + name});
        }
        ASSERT_TRUE(qorv::testing::makeFields(*session, fields)) << qorv::testing::lastError(*session);
        for (int f = 0; f < 50; ++f) {
            std::snprintf(name, sizeof name, "K_FMT%02d", f + 1);
            ASSERT_TRUE(qorv::testing::makeFlatFormat(*session, name, 1, 1, 0, "COMMA"));
            std::vector<std::pair<std::string, std::string>> entries;
            for (int i = 0; i < 6; ++i) entries.push_back({fields[(f * 6 + i) % 300].first, "PC_DEL"});
            ASSERT_TRUE(qorv::testing::appendInFields(*session, name, entries)) << qorv::testing::lastError(*session);
        }
        session.reset();
        const FmtportRun exported = ws().run({"-e", "K.exp"});
        ASSERT_EQ(0, exported.exitStatus) << exported.out << ws().read("Fmtport.log");
        clean();
    }
    void TearDown() override {
        if (m_pristineName.empty()) return;
        std::unique_ptr<ZRSesDBBase> admin = zr::db::openPostgres(qorv::testing::testServerConninfo());
        if (admin) qorv::testing::exec(*admin, ("DROP DATABASE IF EXISTS " + m_pristineName + " WITH (FORCE)").c_str());
    }
    bool pg() const { return GetParam() == Backend::PostgreSQL; }

    void clean() {
        for (const char* f : {"Fmtport.log", "Fmtport.err", "QORVMessageLog.nml", "b.exp", "killed.err"})
            std::remove(ws().file(f).c_str());
    }
    // B made fresh again: the pristine copy in its place.
    void freshB() {
        if (!pg()) {
            const std::string b = ws().databaseB().location();
            for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(b + suffix);
            std::filesystem::copy_file(m_pristineFile, b);
            return;
        }
        std::unique_ptr<ZRSesDBBase> admin = zr::db::openPostgres(qorv::testing::testServerConninfo());
        ASSERT_TRUE(admin);
        const std::string b = ws().databaseB().name();
        ASSERT_LE(0, qorv::testing::exec(*admin, ("DROP DATABASE IF EXISTS " + b + " WITH (FORCE)").c_str()))
            << qorv::testing::lastError(*admin);
        ASSERT_LE(0, qorv::testing::exec(*admin, ("CREATE DATABASE " + b + " TEMPLATE " + m_pristineName).c_str()))
            << qorv::testing::lastError(*admin);
    }
    // B's format and permission tables; on PostgreSQL without the counters, whose draws happen
    // outside the transaction.
    std::string dumpB() {
        auto session = ws().databaseB().openSession();
        const std::string dump = qorv::testing::dumpTables(
            *session, qorv::testing::tablesWithoutCounters(
                          {qorv::testing::kFormatTables, qorv::testing::kPermissionTables}, pg()));
        return pg() ? qorv::testing::maskComponentCounters(dump) : dump;
    }
    std::string exportB() {
        const FmtportRun run = ws().run({"-e", "b.exp", "-s", "target"});
        EXPECT_EQ(0, run.exitStatus) << run.out << ws().read("Fmtport.log");
        return ws().read("b.exp");
    }
    // On PostgreSQL ids are drawn outside the transaction and never given twice, so the ids a killed
    // run drew are gone: a plug-in's type and instance ids, which its record carries, may then differ
    // from the reference. Every other field must match.
    std::string records(const std::string& text) const {
        std::string out;
        for (const std::string& r : qorv::testing::exportRecords(text)) out += (pg() ? withoutPluginIds(r) : r) + "\n";
        return out;
    }
    static std::string withoutPluginIds(const std::string& record) {
        const std::string head = "F!5.0.1!22!";
        if (record.rfind(head, 0) != 0) return record;
        // Seven plug-in fields, then entries of eight (instance id and type id 6th and 7th), then the
        // plug-in's type id; strings are encoded, so a comma always ends a field.
        std::vector<std::string> fields;
        size_t start = head.size();
        for (size_t comma; (comma = record.find(',', start)) != std::string::npos; start = comma + 1)
            fields.push_back(record.substr(start, comma - start));
        std::string out = head;
        for (size_t i = 0; i < fields.size(); ++i) {
            const bool id = i >= 7 && ((i - 7) % 8 == 5 || (i - 7) % 8 == 6) && fields[i] != "0";
            out += (id ? std::string("id") : fields[i]) + ",";
        }
        return out + "id!";
    }
    // Every plug-in B holds has the templates and instances of its record.
    void expectWholePlugins() {
        auto session = ws().databaseB().openSession();
        ZRFMgrDB fmgr(session.get(), 1);
        ZRFMgrPluginInfo info;
        std::memset(&info, 0, sizeof info);
        info.guard = ZR_RECORD_GUARD;
        std::strcpy(info.pluginName, "P1");
        if (fmgr.GetPluginInfo(&info) != 1) return;
        EXPECT_STREQ("suffix", info.parameterTemplates[0].parameterName);
        EXPECT_NE(0u, +info.parameterTemplates[1].endOfList);
        EXPECT_STREQ("PLUG1", info.instances[0].instanceName);
        EXPECT_NE(0u, +info.instances[1].endOfList);
    }

    qorv::testing::TempDir m_pristineDir;
    std::string m_pristineFile;
    std::string m_pristineName;
};
INSTANTIATE_TEST_SUITE_P(Backends, FmtportKillTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         qorv::testing::backendParamName);

TEST_P(FmtportKillTest, AKilledImportLeavesWholeItemsAndASecondRunCompletesIt) {
    ASSERT_GT(qorv::testing::exportRecords(ws().read("K.exp")).size(), 750u);
    // One uninterrupted import of each kind: their durations spread the points, the export is the
    // reference.
    ASSERT_NO_FATAL_FAILURE(freshB());
    const std::string before = dumpB();
    auto timed = [this](const std::vector<std::string>& args) {
        const auto start = std::chrono::steady_clock::now();
        const FmtportRun run = ws().run(args);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(0, run.exitStatus) << run.out << ws().read("Fmtport.log") << ws().read("Fmtport.err");
        clean();
        return std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    };
    const long long eachItem = timed({"-i", "K.exp", "-s", "target", "-4"});
    const std::string reference = records(exportB());
    clean();
    ASSERT_NO_FATAL_FAILURE(freshB());
    const long long oneTransaction = timed({"-i", "K.exp", "-s", "target", "-4", "-T"});
    EXPECT_EQ(reference, records(exportB()));
    clean();

    std::mt19937 random(kSeed);
    std::vector<long long> offsets;
    for (int i = 0; i < kPoints; ++i)
        offsets.push_back(std::uniform_int_distribution<long long>(0, i % 2 == 0 ? oneTransaction : eachItem)(random));
    std::cout << "kill points: seed " << kSeed << ", imports of " << eachItem << " us (items) and " << oneTransaction
              << " us (-T), offsets (us, even points with -T):";
    for (long long o : offsets) std::cout << " " << o;
    std::cout << std::endl;

    for (int i = 0; i < kPoints; ++i) {
        const bool single = i % 2 == 0;
        SCOPED_TRACE("point " + std::to_string(i) + " at " + std::to_string(offsets[i]) + " us" +
                     (single ? " with -T" : ""));
        ASSERT_NO_FATAL_FAILURE(freshB());
        clean();
        std::vector<std::string> args = {"-i", "K.exp", "-s", "target", "-4"};
        if (single) args.push_back("-T");
        qorv::testing::ProgramResult result;
        {
            qorv::testing::BackgroundProgram program(ws().spec(args));
            ASSERT_TRUE(program.started());
            std::this_thread::sleep_for(std::chrono::microseconds(offsets[i]));
            program.signal(SIGKILL);
            result = program.wait();
        }
        // A run that ended before the signal came is a whole import.
        const bool ended = result.signal == 0;
        if (ended) {
            EXPECT_EQ(0, result.exitStatus) << result.out;
            clean();
            EXPECT_EQ(reference, records(exportB()));
            continue;
        }
        if (single) {
            // One transaction: nothing of it, or all of it when the kill came after its commit.
            const std::string after = dumpB();
            if (after != before) {
                clean();
                if (records(exportB()) != reference) {
                    EXPECT_EQ(before, after) << "a killed single-transaction import left part of itself";
                }
            }
            continue;
        }
        // Whatever B holds equals its record.
        std::remove(ws().file("QORVMessageLog.nml").c_str());
        std::remove(ws().file("Fmtport.log").c_str());
        std::error_code none;
        std::filesystem::rename(ws().file("Fmtport.err"), ws().file("killed.err"), none);
        const FmtportRun check = ws().run({"-I", "K.exp", "-s", "target"});
        EXPECT_EQ(0, check.exitStatus) << check.out << ws().read("Fmtport.log");
        EXPECT_EQ(std::string::npos, ws().read("QORVMessageLog.nml").find("code=-4006 ")) << ws().read("Fmtport.log");
        ASSERT_NO_FATAL_FAILURE(expectWholePlugins());
        if (i % 10 != 1) continue;
        // The run again, after its error file was read and removed, completes B.
        clean();
        const FmtportRun again = ws().run({"-i", "K.exp", "-s", "target", "-4"});
        EXPECT_EQ(0, again.exitStatus) << again.out << ws().read("Fmtport.log") << ws().read("Fmtport.err");
        clean();
        EXPECT_EQ(reference, records(exportB()));
    }
}

}  // namespace
