// The program's runs over maps: the export by name with the maps a map inherits from and its links,
// the export of everything, the import with every conflict policy and the links that follow a map,
// list and check.
#include <gtest/gtest.h>
#include <permcapi/permcapi.h>
#include <pvx26base/zrdbopen.h>
#include <xrformats/zrfmgr.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "fiekit.h"
#include "testing/dumptables.h"
#include "testing/exportrecords.h"
#include "testing/fmtportbuilders.h"
#include "testing/fmtportfull.h"
#include "testing/fmtportworkspace.h"
#include "testing/lockwait.h"
#include "testing/programrunner.h"
#include "testing/rows.h"
#include "testing/serverlog.h"
#include "testing/testusers.h"

namespace {

using fiekit::StatusLine;
using fiekit::Text;
using qorv::testing::Backend;
using qorv::testing::exportRecords;
using qorv::testing::FmtportRun;
using qorv::testing::FmtportWorkspace;

// The records of an export after the encoding record, each as "type:name" (a link as
// "19:child,version,parent,version", a map as "18:name,version").
std::vector<std::string> Kinds(const std::string& text) {
    std::vector<std::string> out;
    std::vector<std::string> records = exportRecords(text);
    if (!records.empty()) records.erase(records.begin());
    for (const std::string& r : records) {
        const size_t typeStart = r.find('!', r.find('!') + 1) + 1;
        const size_t typeEnd = r.find('!', typeStart);
        const std::string type = r.substr(typeStart, typeEnd - typeStart);
        size_t nameEnd = r.find_first_of(",!", typeEnd + 1);
        if (type == "18") nameEnd = r.find(',', nameEnd + 1);
        if (type == "19") nameEnd = r.find('!', typeEnd + 1);
        out.push_back(type + ":" + r.substr(typeEnd + 1, nameEnd - typeEnd - 1));
    }
    return out;
}

// The records of one type, whole.
std::vector<std::string> OfType(const std::string& text, int type) {
    std::vector<std::string> out;
    const std::string marker = "!" + std::to_string(type) + "!";
    for (const std::string& r : exportRecords(text)) {
        const size_t second = r.find('!', 2);
        if (second != std::string::npos && r.compare(second, marker.size(), marker) == 0) out.push_back(r);
    }
    return out;
}

std::vector<std::string> Filter(const std::vector<std::string>& kinds, const std::vector<std::string>& types) {
    std::vector<std::string> out;
    for (const std::string& k : kinds)
        if (std::find(types.begin(), types.end(), k.substr(0, k.find(':'))) != types.end()) out.push_back(k);
    return out;
}

size_t IndexOf(const std::vector<std::string>& kinds, const std::string& kind) {
    return static_cast<size_t>(std::find(kinds.begin(), kinds.end(), kind) - kinds.begin());
}

std::string Lines(const std::vector<std::string>& records) {
    std::string text;
    for (const std::string& r : records) text += r + "\n";
    return text;
}

// The map records of MAPS as the export writes them.
const char* const kRecordM1 = "F!5.0.1!18!M,1,Main map!2!CUST_ID,CUST_ID,1,0,,0,!EMPTY,NOTE,5,3,,0,!";
const char* const kRecordM2 = "F!5.0.1!18!M,2,Main map\\x2C second version!1!CUST_ID,NAME,2,0,,0,OMX!";
const char* const kRecordP = "F!5.0.1!18!P,1,Parent map!1!NOTE,NAME,1,0,C_2,11,!";
const char* const kRecordQ = "F!5.0.1!18!Q,1,Query map!1!NAME,CUST_ID,1,0,,0,OM1!";

class FmtportMapsTest : public fiekit::RunTest {
  protected:
    // Starts an import of `path` into database B whose working folder, log and error file are the
    // workspace's folder `sub`, so that two runs at once keep their files apart.
    std::unique_ptr<qorv::testing::BackgroundProgram> importInFolderOfItsOwn(const std::string& path,
                                                                            const std::string& sub,
                                                                            const char* conflicts = "-4") {
        const std::filesystem::path dir = std::filesystem::path(ws().dir()) / sub;
        std::filesystem::create_directory(dir);
        qorv::testing::ProgramSpec spec = ws().spec({"-i", path, "-s", "target", conflicts});
        spec.cwd = dir.string();
        for (auto& [name, value] : spec.env)
            if (name == "QORV_LOG_DIR") value = dir.string();
        return std::make_unique<qorv::testing::BackgroundProgram>(spec);
    }

    // A session of the run's user on A (or B).
    std::unique_ptr<ZRSesDBBase> owner(bool b = false) {
        qorv::testing::TestDatabase& db = b ? ws().databaseB() : ws().databaseA();
        if (GetParam() == Backend::PostgreSQL) return zr::db::openPostgres(db.location());
        zr::db::SQLiteOptions options;
        options.user = "qa_owner";
        options.users = {"qa_other"};
        return zr::db::openSQLite(db.location(), options);
    }
    // FMT, and MAPS on top unless only FMT is asked for, in A (or B).
    void make(bool b = false, bool maps = true) {
        auto session = owner(b);
        ASSERT_TRUE(session);
        ASSERT_TRUE(qorv::testing::makeFmt(*session)) << qorv::testing::lastError(*session);
        if (maps) {
            ASSERT_TRUE(qorv::testing::makeMaps(*session)) << qorv::testing::lastError(*session);
        }
    }
    // FMT and MAPS in A, and A's export of everything (all.exp) imported into B: B = A.
    void copyAToB() {
        make();
        FmtportRun run = exportAll();
        ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
        run = ws().run({"-i", "all.exp", "-s", "target", "-4"});
        ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
        clean();
    }
    void execB(const char* sql) {
        auto session = owner(true);
        ASSERT_TRUE(session);
        ASSERT_LE(0, qorv::testing::exec(*session, sql)) << sql << qorv::testing::lastError(*session);
    }
    // The stored links of A (or B), "child,version,seq,parent,parentVersion" in key order.
    std::string links(bool b = true) {
        auto session = owner(b);
        std::string rows;
        const int32_t n = qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM ZRF_MAP_LINK");
        for (int32_t i = 0; i < n; ++i) {
            if (i != 0) rows += "\n";
            rows += qorv::testing::queryText(
                *session,
                "SELECT c.NAME || ',' || c.VERSION || ',' || b.SEQ_NUM || ',' || p.NAME || ',' || "
                "b.PARENT_MAP_VERSION FROM ZRF_MAP_LINK b, ZR_CMPNT c, ZR_CMPNT p WHERE c.ID = b.CHILD_MAP_ID "
                "AND p.ID = b.PARENT_MAP_ID ORDER BY c.NAME, c.VERSION, b.SEQ_NUM LIMIT 1 OFFSET ?",
                {i});
        }
        return rows;
    }
    // The stored maps of B with their description, "name,version,description" by name and version.
    std::string maps() {
        auto session = owner(true);
        std::string rows;
        const int32_t n = qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM ZR_CMPNT WHERE TYPE = 29 AND VERSION > 0");
        for (int32_t i = 0; i < n; ++i) {
            if (i != 0) rows += "\n";
            rows += qorv::testing::queryText(*session,
                                             "SELECT NAME || ',' || VERSION || ',' || DESCRIPTION FROM ZR_CMPNT WHERE "
                                             "TYPE = 29 AND VERSION > 0 ORDER BY NAME, VERSION LIMIT 1 OFFSET ?",
                                             {i});
        }
        return rows;
    }
    // The record B's export of the map version writes, or "" when it has none.
    std::string recordB(const char* name, int version) {
        std::remove(ws().file("b.exp").c_str());
        const FmtportRun run =
            ws().run({"-e", "b.exp", "-s", "target", "-k", "18", name, std::to_string(version)});
        for (const std::string& r : OfType(ws().read("b.exp"), 18))
            if (r.rfind(std::string("F!5.0.1!18!") + name + "," + std::to_string(version) + ",", 0) == 0) return r;
        return "";
    }
    FmtportRun exportAll() { return ws().run({"-e", "all.exp"}); }
    FmtportRun importB(const std::string& text, const std::vector<std::string>& options = {"-4"},
                       const std::string& input = "") {
        ws().write("in.exp", text);
        std::vector<std::string> args = {"-i", "in.exp", "-s", "target"};
        args.insert(args.end(), options.begin(), options.end());
        return ws().run(args, input);
    }
    bool inLog(const std::string& text) { return log().find(text) != std::string::npos; }
};
QORV_DB_TEST_BACKENDS(FmtportMapsTest);

// The same runs with a second user, OTHER, on both back ends (on PostgreSQL a login role of its own).
class FmtportMapOwnersTest : public FmtportMapsTest {
  protected:
    void SetUp() override {
        std::string why;
        m_ws = FmtportWorkspace::create(GetParam(), GetParam(), FMTPORT_PATH, &why);
        if (!m_ws && GetParam() == Backend::PostgreSQL && qorv::testing::testServerConninfo().empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(m_ws) << why;
    }

    // FULL (every kind an export of everything writes, MAPS among them) in A with every component
    // handed to OTHER as an operator does it: A's permission records with OTHER as the only
    // participant, imported into A with -o. Then A's export of everything (all.exp).
    void makeOwnedByOther() {
        {
            auto session = owner();
            ASSERT_TRUE(session);
            std::string step;
            ASSERT_TRUE(qorv::testing::makeFull(*session, ws().otherName(), &step))
                << step << ": " << qorv::testing::lastError(*session);
        }
        ASSERT_EQ(0, exportAll().exitStatus) << log();
        const std::string text = ws().read("all.exp");
        // Those OWNER owns (all but the one FULL gives OTHER already).
        std::vector<std::string> handOver = {exportRecords(text).front()};
        for (const std::string& r : OfType(text, 21)) {
            const size_t participants = r.find('!', r.find("!21!") + 4) + 1;
            if (r.find("!" + ws().ownerName() + ",UO!", participants - 1) == std::string::npos) continue;
            handOver.push_back(r.substr(0, participants) + ws().otherName() + ",UO!");
        }
        ASSERT_GT(handOver.size(), 40u);
        ws().write("o.exp", Lines(handOver));
        FmtportRun run = ws().run({"-i", "o.exp", "-o"});
        ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
        clean();
        std::remove(ws().file("all.exp").c_str());
        run = exportAll();
        ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
        const std::vector<std::string> perms = OfType(ws().read("all.exp"), 21);
        for (size_t i = 1; i < handOver.size(); ++i)
            ASSERT_NE(perms.end(), std::find(perms.begin(), perms.end(), handOver[i])) << handOver[i];
        clean();
    }
    // makeOwnedByOther, then all.exp imported into the empty B with the options: the whole of it.
    void importOwnedByOther(const std::vector<std::string>& options) {
        ASSERT_NO_FATAL_FAILURE(makeOwnedByOther());
        std::vector<std::string> args = {"-i", "all.exp", "-s", "target"};
        args.insert(args.end(), options.begin(), options.end());
        FmtportRun run = ws().run(args);
        ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
        EXPECT_NE(std::string::npos, run.out.find(Text(ZRF_MSG_SUCCESS))) << run.out;
        EXPECT_EQ("", ws().read("Fmtport.err"));
        EXPECT_EQ("M,1,1,P,0\nP,1,1,Q,1", links(true));
        EXPECT_EQ(links(false), links(true));
        for (const auto& [name, version] :
             std::vector<std::pair<const char*, int32_t>>{{"M", 1}, {"M", 2}, {"P", 1}, {"Q", 1}})
            EXPECT_EQ(ws().otherName() + ":UO", rightsB(name, 29, version)) << name << version;
        // B's export is A's: the same records, the same permission records.
        clean();
        run = ws().run({"-e", "b.exp", "-s", "target"});
        ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
        EXPECT_EQ(exportRecords(ws().read("all.exp")), exportRecords(ws().read("b.exp")));
    }
    // The participants of a component of B with their rights, "user:UO" sorted, from the permission
    // API (type: its number for the component's kind).
    std::string rightsB(const char* name, int type, int32_t version) {
        auto session = owner(true);
        ZRMgrComponent component = qorv::testing::permComponent(name, type);
        component.component.version = version;
        return qorv::testing::heldRights(*session, component).value_or("<none>");
    }
};
QORV_DB_TEST_BACKENDS(FmtportMapOwnersTest);

// ---- export ----

TEST_P(FmtportMapsTest, AMapByNameTravelsAfterItsParentsAndTheFieldsOfItsMappingsWithItsLinksAfter) {
    make();
    FmtportRun run = ws().run({"-e", "f.exp", "-k", "18", "M", "1"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::vector<std::string> kinds = Kinds(ws().read("f.exp"));
    EXPECT_EQ((std::vector<std::string>{"18:Q,1", "18:P,1", "19:P,1,Q,1", "18:M,1", "19:M,1,P,0", "19:P,1,Q,1"}),
              Filter(kinds, {"18", "19"}));
    // Q after the fields and the master of its mapping; no permission record for a map.
    for (const char* before : {"5:NAME", "5:CUST_ID", "8:OM1"}) EXPECT_LT(IndexOf(kinds, before), IndexOf(kinds, "18:Q,1")) << before;
    EXPECT_LT(IndexOf(kinds, "17:C_2"), IndexOf(kinds, "18:P,1"));
    for (const char* map : {"21:Q", "21:P", "21:M"}) EXPECT_EQ(kinds.size(), IndexOf(kinds, map)) << map;
    EXPECT_EQ((std::vector<std::string>{kRecordQ, kRecordP, kRecordM1}), OfType(ws().read("f.exp"), 18));

    // Version 0 is the highest, and the request is remembered as asked for.
    run = ws().run({"-e", "g.exp", "-k", "18", "M", "0", "-k", "18", "M", "0"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ((std::vector<std::string>{kRecordM2}), OfType(ws().read("g.exp"), 18));
    EXPECT_EQ((std::vector<std::string>{}), OfType(ws().read("g.exp"), 19));

    // A version that is not stored: said as such, nothing written, a failed run.
    clean();
    run = ws().run({"-e", "h.exp", "-k", "18", "M", "7"});
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
    EXPECT_EQ((std::vector<std::string>{}), OfType(ws().read("h.exp"), 18));
    EXPECT_TRUE(inLog(fiekit::StatusLine(ZRF_NO_SUCH_COMPONENT, " (Map: M, version 7)"))) << log();
}

TEST_P(FmtportMapsTest, TheExportOfEverythingWritesEveryVersionWithItsOwnMappingsAndTheLinksAfterAllMaps) {
    make();
    const FmtportRun run = exportAll();
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::string text = ws().read("all.exp");
    EXPECT_EQ((std::vector<std::string>{kRecordM1, kRecordM2, kRecordP, kRecordQ}), OfType(text, 18));
    const std::vector<std::string> kinds = Filter(Kinds(text), {"18", "19", "21", "1"});
    const size_t first = IndexOf(kinds, "18:M,1");
    ASSERT_LT(first + 10, kinds.size());
    EXPECT_EQ((std::vector<std::string>{"18:M,1", "21:M", "18:M,2", "21:M", "18:P,1", "21:P", "18:Q,1", "21:Q",
                                        "19:M,1,P,0", "19:P,1,Q,1", "1:IN_CSV"}),
              std::vector<std::string>(kinds.begin() + first, kinds.begin() + first + 11));
    // The permission records carry the version.
    EXPECT_NE(std::string::npos, text.find("F!5.0.1!21!M,2,18!")) << text;
}

TEST_P(FmtportMapsTest, AChildControlWithoutARecordFailsTheExportByNameOnly) {
    make(false, false);
    auto session = owner();
    ASSERT_TRUE(qorv::testing::makeMap(*session, "X", 1));
    ASSERT_TRUE(qorv::testing::makeMapping(*session, "X", 1, "NAME", "CUST_ID", 1, 0, "", "DATA_TYPE_CONVERSION", 13))
        << qorv::testing::lastError(*session);
    FmtportRun run = ws().run({"-e", "f.exp", "-k", "18", "X", "1"});
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
    EXPECT_TRUE(logged(-4022)) << messageLog();
    EXPECT_EQ((std::vector<std::string>{}), OfType(ws().read("f.exp"), 18));
    clean();
    run = exportAll();
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ((std::vector<std::string>{"F!5.0.1!18!X,1,!1!NAME,CUST_ID,1,0,DATA_TYPE_CONVERSION,13,!"}),
              OfType(ws().read("all.exp"), 18));
}

TEST_P(FmtportMapsTest, AChainOfParentsEndsAtAHundredMaps) {
    make(false, false);
    auto session = owner();
    ASSERT_TRUE(qorv::testing::makeMapChain(*session, "C", 101)) << qorv::testing::lastError(*session);
    ASSERT_TRUE(qorv::testing::makeMapChain(*session, "D", 100)) << qorv::testing::lastError(*session);
    FmtportRun run = ws().run({"-e", "f.exp", "-k", "18", "C1", "1"});
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
    EXPECT_EQ(0, run.signal);
    EXPECT_TRUE(logged(-4024)) << messageLog();
    EXPECT_TRUE(inLog(StatusLine(-4024))) << log();
    EXPECT_TRUE(inLog("C101")) << log();
    EXPECT_EQ((std::vector<std::string>{}), OfType(ws().read("f.exp"), 18));
    clean();
    run = ws().run({"-e", "g.exp", "-k", "18", "D1", "1"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::vector<std::string> written = OfType(ws().read("g.exp"), 18);
    ASSERT_EQ(100u, written.size());
    EXPECT_EQ(0u, written.front().rfind("F!5.0.1!18!D100,1,", 0));
    EXPECT_EQ(0u, written.back().rfind("F!5.0.1!18!D1,1,", 0));
}

TEST_P(FmtportMapsTest, ALinkCycleMadeOutsideTheManagerEndsTheExportWithAFailedLinkRead) {
    make();
    {
        auto session = owner();
        ASSERT_EQ(1, qorv::testing::exec(*session,
                                         "INSERT INTO ZRF_MAP_LINK (CHILD_MAP_ID, SEQ_NUM, PARENT_MAP_ID, "
                                         "PARENT_MAP_VERSION) SELECT q.ID, 1, m.ID, 1 FROM ZR_CMPNT q, ZR_CMPNT m "
                                         "WHERE q.TYPE = 29 AND q.NAME = 'Q' AND q.VERSION = 1 AND m.TYPE = 29 AND "
                                         "m.NAME = 'M' AND m.VERSION = 1"))
            << qorv::testing::lastError(*session);
    }
    const FmtportRun run = ws().run({"-e", "f.exp", "-k", "18", "M", "1"});
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
    EXPECT_EQ(0, run.signal);
    EXPECT_TRUE(inLog(StatusLine(-4291, " (-2643)"))) << log();
    EXPECT_EQ((std::vector<std::string>{}), OfType(ws().read("f.exp"), 18));
}

// ---- import ----

TEST_P(FmtportMapsTest, IdenticalMapsHaveTheirLinksMadeAgainByTheLinkRecords) {
    copyAToB();
    const std::string before = links(true);
    EXPECT_EQ("M,1,1,P,0\nP,1,1,Q,1", before);
    const FmtportRun run = ws().run({"-i", "all.exp", "-s", "target", "-4"});
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ("", ws().read("Fmtport.err"));
    EXPECT_EQ(links(false), links(true));

    // A record on its own (a cut-down file) keeps the map's links.
    clean();
    ASSERT_EQ(0, importB(Lines({kRecordM1})).exitStatus) << log();
    EXPECT_EQ("", ws().read("Fmtport.err"));
    EXPECT_EQ(before, links(true));

    // Its first link record replaces the stored links; the next adds to them. A link record of a map
    // whose record is not in the file only adds.
    clean();
    ASSERT_EQ(0, importB(Lines({kRecordM1, "F!5.0.1!19!M,1,Q,1!", "F!5.0.1!19!M,1,P,1!", "F!5.0.1!19!P,1,M,2!"}))
                     .exitStatus)
        << log();
    EXPECT_EQ("M,1,1,Q,1\nM,1,2,P,1\nP,1,1,Q,1\nP,1,2,M,2", links(true));

    // Two records of the map: the links are renewed again after the second.
    clean();
    ASSERT_EQ(0, importB(Lines({kRecordM1, "F!5.0.1!19!M,1,P,0!", kRecordM1, "F!5.0.1!19!M,1,Q,1!"})).exitStatus)
        << log();
    EXPECT_EQ("M,1,1,Q,1\nP,1,1,Q,1\nP,1,2,M,2", links(true));
}

// Entries and links whose map (child or parent) has no component row.
constexpr const char* kRowsOfAMapThatIsGone =
    "SELECT (SELECT COUNT(*) FROM ZRF_MAP_ENTRY e WHERE NOT EXISTS (SELECT 1 FROM ZR_CMPNT c WHERE c.TYPE = 29 "
    "AND c.ID = e.MAP_ID)) + (SELECT COUNT(*) FROM ZRF_MAP_LINK l WHERE NOT EXISTS (SELECT 1 FROM ZR_CMPNT c "
    "WHERE c.TYPE = 29 AND c.ID = l.CHILD_MAP_ID) OR NOT EXISTS (SELECT 1 FROM ZR_CMPNT c WHERE c.TYPE = 29 AND "
    "c.ID = l.PARENT_MAP_ID))";

// Two imports of the same link records started together into one database: every map is linked
// once, whichever run stores a link first, and neither run fails a record for it.
TEST_P(FmtportMapsTest, TwoImportsAtOnceNeverLinkAMapTwice) {
    constexpr int kMaps = 100;
    std::string file;
    {
        auto session = owner(true);
        ASSERT_TRUE(session);
        ASSERT_TRUE(qorv::testing::makeMap(*session, "BASE", 1)) << qorv::testing::lastError(*session);
        for (int i = 0; i < kMaps; ++i) {
            const std::string name = "CM" + std::to_string(i);
            ASSERT_TRUE(qorv::testing::makeMap(*session, name.c_str(), 1)) << qorv::testing::lastError(*session);
            file += "F!5.0.1!19!" + name + ",1,BASE,0!\n";
        }
    }
    const std::string path = ws().write("links.exp", file);
    std::vector<std::unique_ptr<qorv::testing::BackgroundProgram>> runs;
    for (const char* sub : {"one", "two"}) {
        runs.push_back(importInFolderOfItsOwn(path, sub));
        ASSERT_TRUE(runs.back()->started());
    }
    for (const char* sub : {"one", "two"}) {
        const qorv::testing::ProgramResult result = runs.front()->wait();
        runs.erase(runs.begin());
        EXPECT_EQ(0, result.exitStatus) << sub << ": " << result.out << result.err;
        EXPECT_EQ("", ws().read(std::string(sub) + "/Fmtport.err")) << sub;
    }
    auto session = owner(true);
    EXPECT_EQ(kMaps, qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM ZRF_MAP_LINK"));
    EXPECT_EQ(0, qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM (SELECT CHILD_MAP_ID FROM ZRF_MAP_LINK "
                                                   "GROUP BY CHILD_MAP_ID HAVING COUNT(*) > 1) twice"));
    EXPECT_EQ(0, qorv::testing::queryInt(*session, kRowsOfAMapThatIsGone));
}

// Two imports that create the same new maps at once: whichever run stores a map first, the other
// finds it as the file has it (or, with -o, writes it over), and neither fails a record nor the run,
// nor leaves an entry or link of a map that is gone. Repeated a fixed number of
// times to meet the race. The first round starts on a database without participants, where both runs
// enter PUBLIC and draw its id from a counter row not made yet; on PostgreSQL another writer holds both
// rows, uncommitted, until both runs wait for them, so both meet them. A create that meets another
// writer's row takes that row without the server refusing (and logging) a statement.
TEST_P(FmtportMapsTest, TwoImportsCreatingTheSameNewMapsBothSucceed) {
    constexpr int kMaps = 100;
    std::unique_ptr<qorv::testing::ServerLog> serverLog;
    std::unique_ptr<ZRSesDBBase> observer;
    if (GetParam() == Backend::PostgreSQL) {
        observer = owner(true);
        ASSERT_TRUE(observer);
        ASSERT_EQ(0, qorv::testing::queryInt(*observer, "SELECT COUNT(*) FROM ZR_PARTICIPANT"));
        ASSERT_EQ(0, qorv::testing::queryInt(*observer, "SELECT COUNT(*) FROM ZR_CNTR"));
        std::string why;
        serverLog = qorv::testing::ServerLog::from(*observer, &why);
        if (serverLog == nullptr) std::cout << "the server's log is not read: " << why << "\n";
    }
    const std::vector<const char*> conflicts = {"-4", "-4", "-4", "-o", "-o"};
    for (int round = 0; round < static_cast<int>(conflicts.size()); ++round) {
        SCOPED_TRACE(conflicts[static_cast<size_t>(round)]);
        std::string file;
        const std::string prefix = "NM" + std::to_string(round) + "_";
        for (int i = 0; i < kMaps; ++i) file += "F!5.0.1!18!" + prefix + std::to_string(i) + ",1,New map!0!\n";
        const std::string path = ws().write("maps" + std::to_string(round) + ".exp", file);
        std::unique_ptr<ZRSesDBBase> other;
        if (observer != nullptr && round == 0) {
            other = owner(true);
            ASSERT_TRUE(other);
            ASSERT_EQ(1, other->beginTransaction());
            for (const char* insert : {"INSERT INTO ZR_PARTICIPANT (PARTICIPANT_ID, PARTICIPANT_NAME) VALUES (900000, 'PUBLIC')",
                                       "INSERT INTO ZR_CNTR (ID_TYPE, SEQ_NUM) VALUES ('PARTICIPANT_ID', 900000)"})
                ASSERT_EQ(1, qorv::testing::exec(*other, insert)) << qorv::testing::lastError(*other);
        }
        std::vector<std::unique_ptr<qorv::testing::BackgroundProgram>> runs;
        for (const char* sub : {"one", "two"}) {
            runs.push_back(importInFolderOfItsOwn(path, sub + std::to_string(round), conflicts[static_cast<size_t>(round)]));
            ASSERT_TRUE(runs.back()->started());
        }
        if (other != nullptr) {
            std::string why;
            const bool waited =
                qorv::testing::waitUntilBlockedOnLocks(*observer, {runs[0].get(), runs[1].get()}, 2, &why);
            ASSERT_EQ(1, other->commitTransaction());
            ASSERT_TRUE(waited) << why;
        }
        for (const char* sub : {"one", "two"}) {
            const qorv::testing::ProgramResult result = runs.front()->wait();
            runs.erase(runs.begin());
            const std::string dir = sub + std::to_string(round);
            EXPECT_EQ(0, result.exitStatus) << dir << ": " << result.out << result.err << ws().read(dir + "/Fmtport.log");
            EXPECT_EQ("", ws().read(dir + "/Fmtport.err")) << dir;
        }
        auto session = owner(true);
        EXPECT_EQ(kMaps, qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM ZR_CMPNT WHERE TYPE = 29 AND "
                                                           "VERSION = 1 AND NAME LIKE ? AND DESCRIPTION = 'New map'",
                                                 {prefix + "%"}));
        EXPECT_EQ(1, qorv::testing::queryInt(*session, "SELECT COUNT(*) FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = 'PUBLIC'"));
        if (observer != nullptr) {
            EXPECT_EQ(900000, qorv::testing::queryInt(*session, "SELECT PARTICIPANT_ID FROM ZR_PARTICIPANT WHERE "
                                                                "PARTICIPANT_NAME = 'PUBLIC'"));
        }
        EXPECT_EQ(0, qorv::testing::queryInt(*session, kRowsOfAMapThatIsGone));
    }
    if (serverLog != nullptr) {
        for (const std::string& error : serverLog->errors())
            EXPECT_EQ(std::string::npos, error.find("duplicate key")) << error;
    }
}

// Another writer that takes no import lock (a program on the formatter manager library or the
// permission tool, say) has just stored a component or participant of the name the import is about to
// create, and has not committed yet: the import's create waits for it and is then refused by the
// unique key. What the other writer stored is taken as if it had been found before (a component is
// compared: equal here, so the fail policy keeps it), and the run succeeds. A map is looked up before
// it is created, a field is created first, and a permission record enters its owner as a participant.
TEST_P(FmtportMapsTest, ANameAnotherWriterStoresMeanwhileIsFoundNotFailed) {
    if (GetParam() != Backend::PostgreSQL) GTEST_SKIP() << "writers meet at a key on PostgreSQL only";
    struct Case {
        const char* what;
        // "{user}" stands for a database user that is no participant yet.
        std::string insert;
        std::vector<std::string> records;
        // Each counts 1 after the import.
        std::vector<std::string> once;
    };
    const std::vector<Case> cases = {
        {"map",
         "INSERT INTO ZR_CMPNT (NAME, VERSION, DESCRIPTION, ID, TYPE) VALUES ('RACE_MAP', 1, 'New map', 900000, 29)",
         {"F!5.0.1!18!RACE_MAP,1,New map!0!"},
         {"SELECT COUNT(*) FROM ZR_CMPNT WHERE TYPE = 29 AND NAME = 'RACE_MAP'"}},
        {"field", "INSERT INTO ZRF_FLD (FLD_ID, FLD_NAME, FLD_COMMENT) VALUES (900000, 'RACE_FLD', 'Race field')",
         {"F!4.0!5!RACE_FLD,Race field!"},
         {"SELECT COUNT(*) FROM ZRF_FLD WHERE FLD_NAME = 'RACE_FLD'"}},
        {"owner of a permission record",
         "INSERT INTO ZR_PARTICIPANT (PARTICIPANT_ID, PARTICIPANT_NAME) VALUES (900000, '{user}')",
         {"F!4.0!5!RACE_OWN,Owned field!", "F!5.0.1!21!RACE_OWN,0,5!{user},UO!"},
         {"SELECT COUNT(*) FROM ZR_PARTICIPANT WHERE PARTICIPANT_NAME = '{user}'",
          "SELECT COUNT(*) FROM ZR_PERMISSION_LIST WHERE PARTICIPANT_ID = 900000 AND ATTR_NAME = 'Owner'"}},
    };
    // Roles belong to the server: made through a database of their own, they are users of the
    // workspace's databases too.
    std::string why;
    std::unique_ptr<qorv::testing::TestDatabase> roles = qorv::testing::TestDatabase::create(GetParam(), true, &why);
    ASSERT_NE(nullptr, roles) << why;
    std::unique_ptr<qorv::testing::TestUsers> users = qorv::testing::TestUsers::create(*roles, &why);
    ASSERT_NE(nullptr, users) << why;
    auto observer = owner(true);
    ASSERT_TRUE(observer);
    // Each record in a transaction of its own, and the whole file in one (each record in a savepoint).
    for (const bool whole : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (whole ? ", -T" : ""));
            clean();
            // The names and ids of the second round differ from the first's.
            auto named = [&](std::string text) {
                std::vector<std::pair<std::string, std::string>> names = {{"{user}", whole ? users->otherName()
                                                                                            : users->ownerName()}};
                if (whole) names.insert(names.end(), {{"RACE_", "RACE2"}, {"900000", "900001"}});
                for (const auto& [from, to] : names)
                    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
                        text.replace(at, from.size(), to);
                return text;
            };
            std::vector<std::string> records;
            for (const std::string& r : c.records) records.push_back(named(r));
            const std::string path = ws().write("race.exp", Lines(records));
            auto other = owner(true);
            ASSERT_TRUE(other);
            ASSERT_EQ(1, other->beginTransaction());
            ASSERT_EQ(1, qorv::testing::exec(*other, named(c.insert).c_str())) << qorv::testing::lastError(*other);
            std::vector<std::string> args = {"-i", path, "-s", "target", "-4"};
            if (whole) args.push_back("-T");
            qorv::testing::BackgroundProgram importer(ws().spec(args));
            const bool waited = qorv::testing::waitUntilBlockedOnALock(*observer, importer, &why);
            ASSERT_EQ(1, other->commitTransaction());
            ASSERT_TRUE(waited) << why;
            const qorv::testing::ProgramResult r = importer.wait();
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(0, r.exitStatus) << r.out << r.err << log();
            EXPECT_EQ("", ws().read("Fmtport.err"));
            for (const std::string& count : c.once)
                EXPECT_EQ(1, qorv::testing::queryInt(*observer, named(count).c_str())) << named(count);
        }
    }
}

TEST_P(FmtportMapsTest, ADifferingDescriptionIsOneDifferenceAndFailsUnderTheFailPolicy) {
    copyAToB();
    execB("UPDATE ZR_CMPNT SET DESCRIPTION = 'Other' WHERE TYPE = 29 AND NAME = 'M' AND VERSION = 1");
    FmtportRun run = importB(Lines({kRecordM1}));
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
    EXPECT_TRUE(logged(-4006)) << messageLog();
    EXPECT_TRUE(inLog("mapDescription")) << log();
    EXPECT_FALSE(inLog("Field Mapping")) << log();
    EXPECT_FALSE(inLog("Length of FieldMappingList")) << log();
    EXPECT_EQ("M,1,1,P,0\nP,1,1,Q,1", links(true));

    // The check reports the same and changes nothing.
    clean();
    ws().write("in.exp", Lines({kRecordM1}));
    run = ws().run({"-I", "in.exp", "-s", "target"});
    EXPECT_TRUE(logged(-4006)) << messageLog();
    EXPECT_TRUE(inLog("mapDescription")) << log();

    // With a different number of mappings, no pair is compared; an equal count compares each pair.
    clean();
    run = importB(Lines({"F!5.0.1!18!M,1,Other!1!CUST_ID,CUST_ID,1,0,,0,!"}));
    EXPECT_TRUE(inLog("Length of FieldMappingList")) << log();
    EXPECT_FALSE(inLog("Field Mapping #")) << log();
    clean();
    run = importB(Lines({"F!5.0.1!18!M,1,Other!2!CUST_ID,CUST_ID,1,0,,0,!EMPTY,NOTE,5,4,,0,!"}));
    EXPECT_TRUE(inLog("Field Mapping #1 subscript")) << log();
    EXPECT_FALSE(inLog("Field Mapping #0")) << log();
}

TEST_P(FmtportMapsTest, AnOverwriteMakesTheNamedMappingsAgainAndKeepsTheRest) {
    copyAToB();
    // B's M v1: CUST_ID from NAME instead of CUST_ID, an extra mapping NAME, another description.
    execB("UPDATE ZR_CMPNT SET DESCRIPTION = 'Mine' WHERE TYPE = 29 AND NAME = 'M' AND VERSION = 1");
    {
        auto session = owner(true);
        ZRFMgrDB fmgr(session.get(), 1);
        ZRFMgrMapInfo m;
        std::memset(&m, 0, sizeof m);
        m.guard = ZR_RECORD_GUARD;
        std::strcpy(m.mapName, "M");
        m.mapVersion = 1;
        std::strcpy(m.outFieldName, "CUST_ID");
        ASSERT_EQ(1, fmgr.DeleteFieldMapping(&m));
        ASSERT_TRUE(qorv::testing::makeMapping(*session, "M", 1, "CUST_ID", "NAME", 1));
        ASSERT_TRUE(qorv::testing::makeMapping(*session, "M", 1, "NAME", "NOTE", 1));
    }
    FmtportRun run = importB(Lines({kRecordM1}), {"-o"});
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_TRUE(inLog(Text(1802))) << log();
    EXPECT_EQ("F!5.0.1!18!M,1,Mine!3!CUST_ID,CUST_ID,1,0,,0,!EMPTY,NOTE,5,3,,0,!NAME,NOTE,1,0,,0,!", recordB("M", 1));
    EXPECT_EQ("P,1,1,Q,1", links(true));

    // A differing record without mappings: the links go, nothing else changes.
    execB("DELETE FROM ZRF_MAP_LINK");
    ASSERT_TRUE(qorv::testing::makeMapLink(*owner(true), "M", 1, "P", 0));
    clean();
    run = importB(Lines({"F!5.0.1!18!M,1,Other!0!"}), {"-o"});
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_TRUE(inLog(Text(1802))) << log();
    EXPECT_EQ("F!5.0.1!18!M,1,Mine!3!CUST_ID,CUST_ID,1,0,,0,!EMPTY,NOTE,5,3,,0,!NAME,NOTE,1,0,,0,!", recordB("M", 1));
    EXPECT_EQ("", links(true));
}

TEST_P(FmtportMapsTest, ARenamedMapTakesTheNextVersionOfItsNameAndTheLinksThatNameItAsChild) {
    copyAToB();
    ASSERT_TRUE(qorv::testing::makeMap(*owner(true), "Z", 1));
    execB("UPDATE ZR_CMPNT SET DESCRIPTION = 'Other' WHERE TYPE = 29 AND NAME = 'M' AND VERSION = 1");
    ws().write("all2.exp", ws().read("all.exp") + "F!5.0.1!19!Z,1,M,0!\nF!5.0.1!19!M,2,Q,1!\n");
    const FmtportRun run = ws().run({"-i", "all2.exp", "-s", "target", "-n"}, "R\nMR\n");
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_TRUE(inLog(Text(1801, "M", 1, "MR", 1))) << log();
    EXPECT_NE(std::string::npos, run.out.find(Text(1809, "M", 1, "MR", 1))) << run.out;
    EXPECT_EQ("F!5.0.1!18!MR,1,Main map!2!CUST_ID,CUST_ID,1,0,,0,!EMPTY,NOTE,5,3,,0,!", recordB("MR", 1));
    // M v1 kept its links; MR got the file's; a link to M's highest version keeps the name M, and one
    // of M v2 (which was not renamed) stays M v2's, as does M v2's permission record.
    EXPECT_EQ("M,1,1,P,0\nM,2,1,Q,1\nMR,1,1,P,0\nP,1,1,Q,1\nZ,1,1,M,0", links(true));
    EXPECT_EQ(std::string::npos, run.out.find(Text(1809, "M", 2, "MR", 1))) << run.out;
}

// A map version renamed at the prompt is version 1 of its new name: its permission record follows
// it there, whatever version the file names.
TEST_P(FmtportMapsTest, ARenamedMapsPermissionRecordFollowsItsNewVersion) {
    make(true, false);
    {
        auto session = owner(true);
        ASSERT_TRUE(qorv::testing::makeMap(*session, "MV", 1, "first"));
        ASSERT_TRUE(qorv::testing::makeMap(*session, "MV", 2, "second"));
    }
    const std::string owner = ws().ownerName();
    const FmtportRun run =
        importB(Lines({"F!5.0.1!18!MV,2,changed!0!", "F!5.0.1!21!MV,2,18!" + owner + ",UO!"}), {"-n"}, "r\nMW\n");
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ("", ws().read("Fmtport.err"));
    EXPECT_NE(std::string::npos, run.out.find(Text(2200, "Map", "MV", "MW"))) << run.out;
    EXPECT_FALSE(logged(-4023)) << messageLog();
    EXPECT_EQ("MV,1,first\nMV,2,second\nMW,1,changed", maps());

    // The grant is MW v1's: an export of everything writes it after MW's record.
    clean();
    ASSERT_EQ(0, ws().run({"-e", "b.exp", "-s", "target"}).exitStatus) << log();
    const std::vector<std::string> perms = OfType(ws().read("b.exp"), 21);
    EXPECT_NE(perms.end(), std::find_if(perms.begin(), perms.end(), [&](const std::string& r) {
                  return r.rfind("F!5.0.1!21!MW,1,18!" + owner + ",UO!", 0) == 0;
              })) << ::testing::PrintToString(perms);
}

TEST_P(FmtportMapsTest, AMapWhoseReferenceFailedOrCannotBeStoredLeavesNothing) {
    make();
    ASSERT_EQ(0, exportAll().exitStatus) << log();
    const std::vector<std::string> masters = OfType(ws().read("all.exp"), 8);
    const auto om1 = std::find_if(masters.begin(), masters.end(),
                                  [](const std::string& r) { return r.rfind("F!4.0!8!OM1,", 0) == 0; });
    ASSERT_NE(masters.end(), om1);
    const std::vector<std::string> perms = OfType(ws().read("all.exp"), 21);
    const auto qPerm = std::find_if(perms.begin(), perms.end(),
                                    [](const std::string& r) { return r.find("!21!Q,") != std::string::npos; });
    ASSERT_NE(perms.end(), qPerm);
    // B lacks OM1's type and literals: OM1 fails, and Q, whose mapping goes through it, with -4009; so
    // does Q's permission record, which names a map that failed.
    FmtportRun run = importB(Lines({*om1, kRecordQ, *qPerm}), {"-o"});
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
    EXPECT_TRUE(logged(-4009)) << messageLog();
    EXPECT_EQ("", maps());
    EXPECT_NE(std::string::npos, ws().read("Fmtport.err").find(*qPerm)) << ws().read("Fmtport.err");

    // A field B lacks: the formatter manager's refusal with its reason, the dump, nothing stored.
    clean();
    run = importB(Lines({"F!5.0.1!18!X,1,d!1!NOSUCH,CUST_ID,1,0,,0,!"}));
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
    EXPECT_TRUE(inLog(StatusLine(-4284, " (-2602)"))) << log();
    EXPECT_TRUE(inLog("mapName")) << log();
    EXPECT_EQ("", maps());
}

TEST_P(FmtportMapsTest, ASingleTransactionThatStopsLeavesTheComponentsAsTheyWereAndItsMapIdsUnused) {
    make(true, false);
    // A first run enters its user among B's participants, outside any transaction.
    ws().write("probe.exp", "F!4.0!5!PROBE,!\n");
    ASSERT_EQ(0, ws().run({"-I", "probe.exp", "-s", "target"}).exitStatus) << log();
    clean();
    const bool pg = GetParam() == Backend::PostgreSQL;
    const auto dump = [&] {
        auto session = owner(true);
        const std::string rows = qorv::testing::dumpTables(
            *session, qorv::testing::tablesWithoutCounters(
                          {qorv::testing::kFormatTables, qorv::testing::kPermissionTables}, pg));
        return pg ? qorv::testing::maskComponentCounters(rows) : rows;
    };
    const auto mapCounter = [&] {
        auto session = owner(true);
        return qorv::testing::queryInt(*session, "SELECT ID FROM ZR_CMPNT WHERE TYPE = 29 AND VERSION = 0 AND NAME = ' '");
    };
    const std::string before = dump();
    const int32_t counter = mapCounter();

    // Two maps made with their grants, then a record that stops the import: all of it is undone. On
    // PostgreSQL the two ids were drawn outside the transaction and stay drawn.
    FmtportRun run = importB(Lines({"F!5.0.1!18!X,1,d!0!", kRecordM1, "F!4.0!24!BAD,!"}), {"-4", "-T"});
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
    EXPECT_TRUE(logged(-4010)) << messageLog();
    EXPECT_EQ(before, dump());
    EXPECT_EQ(pg ? counter + 2 : counter, mapCounter());

    // The next map takes an id that was never handed out.
    clean();
    run = importB(Lines({"F!5.0.1!18!X,1,d!0!"}));
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    auto session = owner(true);
    EXPECT_EQ(pg ? counter + 2 : counter,
              qorv::testing::queryInt(*session, "SELECT ID FROM ZR_CMPNT WHERE TYPE = 29 AND NAME = 'X'"));
}

TEST_P(FmtportMapsTest, BoundsComeFromTheRecordAndABadRecordStopsTheImport) {
    make(true, false);
    for (const std::string& record : std::vector<std::string>{"F!5.0.1!18!X,1,d!5!NAME,CUST_ID,1,0,,0,!",
                                                              "F!5.0.1!18!X,1," + std::string(256, 'd') + "!0!",
                                                              "F!5.0.1!18!X,1,d!1!NAME,CUST_ID,1!",
                                                              "F!5.0.1!18!X,1,d!1!NAME," + std::string(121, 'N') +
                                                                  ",1,0,,0,!"}) {
        clean();
        const FmtportRun run = importB(Lines({"F!5.0.1!18!Y,1,d!0!", record, "F!5.0.1!18!Z,1,d!0!"}));
        EXPECT_EQ(1, run.exitStatus) << record << run.out << run.err;
        EXPECT_TRUE(logged(-4004)) << record << messageLog();
        // The map before it is stored; the one after it is not read.
        EXPECT_EQ("Y,1,d", maps()) << record;
    }
    // 255 characters and a count of 0 are a map without mappings.
    clean();
    const FmtportRun run = importB(Lines({"F!5.0.1!18!X,1," + std::string(255, 'd') + "!0!"}));
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ("X,1," + std::string(254, 'd') + "\nY,1,d", maps());
}

TEST_P(FmtportMapsTest, AKeptMapsLinksAreFoundAndNotStoredAgain) {
    copyAToB();
    execB("UPDATE ZR_CMPNT SET DESCRIPTION = 'Other' WHERE TYPE = 29 AND NAME = 'M' AND VERSION = 1");
    const FmtportRun run = ws().run({"-i", "all.exp", "-s", "target", "-g"});
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_TRUE(inLog(Text(1800))) << log();
    EXPECT_EQ("M,1,1,P,0\nP,1,1,Q,1", links(true));
    EXPECT_EQ("M,1,Other\nM,2,Main map, second version\nP,1,Parent map\nQ,1,Query map", maps());
}

TEST_P(FmtportMapsTest, ListingAndCheckingMaps) {
    copyAToB();
    ws().write("maps.exp", Lines({kRecordM1, kRecordP, kRecordQ}));
    FmtportRun run = ws().run({"-t", "maps.exp"});
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    const std::string listing = log();
    EXPECT_NE(std::string::npos, listing.find("Map")) << listing;
    EXPECT_NE(std::string::npos, listing.find("\tVersion: 1\n\tMap Description: Main map\n\tOutput Field: CUST_ID\n")) << listing;
    EXPECT_NE(std::string::npos, listing.find("\t\tSubscript: 3\n\t\tInput Field: NOTE\n")) << listing;
    EXPECT_NE(std::string::npos, listing.find("\t\tChild Control: C_2\n")) << listing;
    EXPECT_NE(std::string::npos, listing.find("\t\tOutput Control: OM1\n")) << listing;
    EXPECT_EQ(1u, [&] {
        size_t n = 0;
        for (size_t at = listing.find("Subscript"); at != std::string::npos; at = listing.find("Subscript", at + 1)) ++n;
        return n;
    }());
    clean();
    // A map inheriting mappings compares equal to its record of its own mappings.
    run = ws().run({"-I", "all.exp", "-s", "target"});
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_FALSE(logged(-4006)) << messageLog();
}

// An export of everything whose components another user owns imports whole into an empty database:
// each map keeps its parents, and every component ends with the owners its permission record names.
// The hand-over of a map comes after its links, which need the importer's right on the map.
TEST_P(FmtportMapOwnersTest, AnExportOfComponentsOwnedByAnotherUserImportsWholeIntoAnEmptyDatabase) {
    ASSERT_NO_FATAL_FAILURE(importOwnedByOther({"-4"}));
}

TEST_P(FmtportMapOwnersTest, AnExportOfComponentsOwnedByAnotherUserImportsWholeInOneTransaction) {
    ASSERT_NO_FATAL_FAILURE(importOwnedByOther({"-4", "-T"}));
}

// Where another user already owns a map, the importer may not change its links: the link record
// fails naming the user, the missing right and the map, and nothing is linked.
TEST_P(FmtportMapOwnersTest, ALinkOfAMapAnotherUserOwnsIsRefusedNamingTheRightAndTheMap) {
    ASSERT_NO_FATAL_FAILURE(makeOwnedByOther());
    FmtportRun run = ws().run({"-i", "all.exp", "-s", "target", "-4"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    clean();
    execB("DELETE FROM ZRF_MAP_LINK");
    run = ws().run({"-i", "all.exp", "-s", "target", "-4"});
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
    const std::string refused = StatusLine(-4290, " (-5021) (" + Text(1811, ws().ownerName(), "M", 1) + ")");
    EXPECT_TRUE(inLog(refused)) << log();
    EXPECT_TRUE(inLog(StatusLine(-4290, " (-5021) (" + Text(1811, ws().ownerName(), "P", 1) + ")"))) << log();
    EXPECT_NE(std::string::npos, run.out.find(refused.substr(Text(ZRF_MSG_STATUS_START).size()))) << run.out;
    EXPECT_EQ(Lines(OfType(ws().read("all.exp"), 19)), ws().read("Fmtport.err"));
    EXPECT_EQ("", links(true));
    EXPECT_EQ(ws().otherName() + ":UO", rightsB("M", 29, 1));
}

// A run that stops at a damaged record keeps what it read before, the hand-over of a map there too.
TEST_P(FmtportMapOwnersTest, ARunThatStopsStillHandsOverTheMapsItStored) {
    make(true, false);
    const FmtportRun run = importB(
        Lines({"F!5.0.1!18!X,1,d!0!", "F!5.0.1!21!X,1,18!" + ws().otherName() + ",UO!", "F!5.0.1!19!X,1"}));
    EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
    EXPECT_TRUE(logged(-4004)) << messageLog();
    EXPECT_EQ("X,1,d", maps());
    EXPECT_EQ(ws().otherName() + ":UO", rightsB("X", 29, 1));
}

// A map whose record failed keeps its owners: its permission record, whatever the map's version, fails
// naming the failed map and goes to the error file after it, with and without one transaction.
TEST_P(FmtportMapOwnersTest, APermissionRecordOfAMapWhoseRecordFailedIsNotApplied) {
    make(true, false);
    {
        auto session = owner(true);
        ASSERT_TRUE(qorv::testing::makeMap(*session, "MV", 1, "first"));
        ASSERT_TRUE(qorv::testing::makeMap(*session, "MV", 2, "second"));
    }
    for (const int version : {1, 2}) {
        for (const bool whole : {false, true}) {
            SCOPED_TRACE("version " + std::to_string(version) + (whole ? ", -T" : ""));
            clean();
            const std::string v = std::to_string(version);
            const std::string map = "F!5.0.1!18!MV," + v + ",changed!0!";
            const std::string perm = "F!5.0.1!21!MV," + v + ",18!" + ws().otherName() + ",UO!";
            std::vector<std::string> options = {"-4"};
            if (whole) options.push_back("-T");
            const FmtportRun run = importB(Lines({map, perm}), options);
            EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
            EXPECT_TRUE(logged(-4006)) << messageLog();
            EXPECT_TRUE(logged(-4009)) << messageLog();
            EXPECT_EQ(Lines({map, perm}), ws().read("Fmtport.err"));
            EXPECT_EQ(ws().ownerName() + ":UO", rightsB("MV", 29, version));
        }
    }
    EXPECT_EQ("MV,1,first\nMV,2,second", maps());
}

// A map another user owns keeps the links the importing user may not change. Where they are the links
// the file lists, in its order, the run succeeds; where a stored link is not listed or the order
// differs, the map fails by name with the right the user lacks and the links that stay, and its
// records go to the error file, whichever conflict policy, for an equal record and an overwrite alike.
TEST_P(FmtportMapOwnersTest, AMapAnotherUserOwnsThatKeepsLinksTheFileDoesNotListFails) {
    ASSERT_NO_FATAL_FAILURE(makeOwnedByOther());
    FmtportRun run = ws().run({"-i", "all.exp", "-s", "target", "-4"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    // B's M v1 inherits from Q v1 after P.
    execB("INSERT INTO ZRF_MAP_LINK (CHILD_MAP_ID, SEQ_NUM, PARENT_MAP_ID, PARENT_MAP_VERSION) SELECT m.ID, 2, q.ID, 1 "
          "FROM ZR_CMPNT m, ZR_CMPNT q WHERE m.TYPE = 29 AND m.NAME = 'M' AND m.VERSION = 1 AND q.TYPE = 29 AND "
          "q.NAME = 'Q' AND q.VERSION = 1");
    const std::string stored = "M,1,1,P,0\nM,1,2,Q,1\nP,1,1,Q,1";
    ASSERT_EQ(stored, links(true));
    const std::string all = ws().read("all.exp");
    const std::string linkP = "F!5.0.1!19!M,1,P,0!";
    const std::string linkQ = "F!5.0.1!19!M,1,Q,1!";
    ASSERT_NE(std::string::npos, all.find(linkP + "\n"));
    // all.exp with M v1's link record replaced by the lines given.
    const auto withLinks = [&](const std::vector<std::string>& lines) {
        std::string text = all;
        text.replace(text.find(linkP + "\n"), linkP.size() + 1, Lines(lines));
        return text;
    };
    const std::string differing = "F!5.0.1!18!M,1,Other!0!";
    const std::string newMap = Lines({"F!5.0.1!18!X,1,d!0!", "F!5.0.1!21!X,1,18!" + ws().otherName() + ",UO!"});
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> options;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"a stored link the file does not list, -o", all, {"-o"}, true},
        {"a stored link the file does not list, -4", all, {"-4"}, true},
        {"a stored link the file does not list, -g", all, {"-g"}, true},
        // With a new map X handed to OTHER, which the run still hands over at its end.
        {"a stored link the file does not list, -4 -T", all + newMap, {"-4", "-T"}, true},
        {"the file lists the stored links in another order", withLinks({linkQ, linkP}), {"-4"}, true},
        {"the file lists the stored links in their order", withLinks({linkP, linkQ}), {"-4"}, false},
        {"an overwrite with a stored link the file does not list", Lines({differing, linkP}), {"-o"}, true},
        {"an overwrite with the stored links", Lines({differing, linkP, linkQ}), {"-o"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clean();
        run = importB(c.file, c.options);
        EXPECT_EQ(stored, links(true));
        if (!c.fails) {
            EXPECT_EQ(0, run.exitStatus) << run.out << run.err << log();
            EXPECT_EQ("", ws().read("Fmtport.err"));
            continue;
        }
        EXPECT_EQ(1, run.exitStatus) << run.out << run.err;
        EXPECT_EQ(std::string::npos, run.out.find(Text(ZRF_MSG_SUCCESS))) << run.out;
        const std::string refused = StatusLine(-4282, " (-5021) (" + Text(1811, ws().ownerName(), "M", 1) + "; " +
                                                          Text(1812, Text(1813, "P", 0) + ", " + Text(1813, "Q", 1)) +
                                                          ")");
        EXPECT_TRUE(inLog(refused)) << log();
        // The map's record and its link records, to import again once the user holds the right.
        const std::string errors = ws().read("Fmtport.err");
        const size_t map = errors.find(c.file.rfind(differing, 0) == 0 ? differing : "F!5.0.1!18!M,1,");
        EXPECT_NE(std::string::npos, map) << errors;
        EXPECT_NE(std::string::npos, errors.find(linkP, map)) << errors;
        EXPECT_EQ(ws().otherName() + ":UO", rightsB("M", 29, 1));
    }
    EXPECT_EQ(ws().otherName() + ":UO", rightsB("X", 29, 1));
}

TEST_P(FmtportMapsTest, TheWholeRoundTripKeepsMapsAndLinks) {
    make();
    ASSERT_EQ(0, exportAll().exitStatus) << log();
    FmtportRun run = ws().run({"-i", "all.exp", "-s", "target", "-4"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ(links(false), links(true));
    run = ws().run({"-e", "b.exp", "-s", "target"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << log();
    EXPECT_EQ(OfType(ws().read("all.exp"), 18), OfType(ws().read("b.exp"), 18));
    EXPECT_EQ(OfType(ws().read("all.exp"), 19), OfType(ws().read("b.exp"), 19));
}

}  // namespace
