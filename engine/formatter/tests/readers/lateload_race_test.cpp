// Definitions the engine reads after a format's load, when a message first asks for them (a field map
// and the controls of its entries), read beside a writer that replaces them: each load sees one
// commit, so a map is never cached with entries of two versions.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "enginetestpeer.h"
#include "fldmapper.h"
#include "metadatacache.h"
#include "msginterface.h"
#include "pvx26base/zrsesdbbase.h"
#include "testing/dbfixture.h"
#include "testing/programrunner.h"
#include "testing/sessionsconf.h"
#include "testing/testenv.h"
#include "utik21/usermessage.h"
#include "xrengine/formatter.h"

using qorv::testing::Backend;
using qorv::testing::ProgramResult;
using qorv::testing::ProgramSpec;
using qorv::testing::RunProgram;
using qorv::testing::TempDir;

namespace {

std::string SourcePath(const std::string& relative) {
    const char* root = std::getenv("QORV_ROOT");
    return std::string(root != nullptr ? root : QORV_SOURCE_ROOT) + "/" + relative;
}

// ORDER_MAP with both of its own entries on one output control: version A as the starter has it,
// version B with OM_TEXT for both.
std::string OrderMap(const std::string& amount, const std::string& customer) {
    return "F!5.2!23!encode_type,ISO-8859-1!\n"
           "F!5.0.1!18!ORDER_MAP,1,An order to ORDER_OUT!2!AMOUNT,AMOUNT,1,0,NONE,0," +
           amount + "!CUSTOMER,CUSTOMER,1,0,NONE,0," + customer + "!\n";
}

// A repository of its own key: the process-wide caches keep what one key loaded for good, so each
// load under a new key reads the database again.
class FreshRepository : public DbmsRepository {
  public:
    FreshRepository(ZRSesDBBase* session, int number) : DbmsRepository(session) {
        ownKey = DbmsRepository::GetRepositoryKey() + "#" + std::to_string(number);
    }
    const std::string& GetRepositoryKey() override { return ownKey; }

  private:
    std::string ownKey;
};

class LateLoadsBesideAWriter : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        std::string why;
        m_db = qorv::testing::TestDatabase::create(GetParam(), true, &why);
        if (!m_db) GTEST_SKIP() << why;
        m_db->closeSession();
        ASSERT_TRUE(QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRFormatEngineUserMessages.ctg"));
        m_conf = qorv::testing::writeSessionsConf(m_dir.path().string(), *m_db, {qorv::testing::SessionsConfEntry{}});
        m_versionA = m_dir.write("a.exp", OrderMap("OM_AMOUNT", "OM_CUSTOMER"));
        m_versionB = m_dir.write("b.exp", OrderMap("OM_TEXT", "OM_TEXT"));
        const ProgramResult formats = run({"-i", SourcePath("examples/starter.exp")});
        ASSERT_EQ(0, formats.exitStatus) << formats.out << formats.err;
    }

    ProgramResult run(const std::vector<std::string>& args) const {
        ProgramSpec s;
        s.path = FMTPORT_PATH;
        s.args = args;
        s.env = {{"QORV_SESSION_CONFIG", m_conf}};
        s.cwd = m_dir.path().string();
        return RunProgram(s);
    }

    // Loads ORDER_MAP under a key of its own: the output controls of its two own entries, as one
    // text ("OM_AMOUNT/OM_CUSTOMER"), or why it did not load.
    static std::string LoadMap(ZRSesDBBase& session, int number) {
        Formatter formatter(&session);
        MessageInterface* mi = EngineTestPeer::ThreadInterface(formatter);
        if (mi == nullptr) return "<no message interface>";
        FreshRepository repository(&session, number);
        FieldMapper mapper("ORDER_MAP", 0);
        if (!mapper.Load(mi, &repository)) return "<not loaded>";
        PointerCache<std::string, std::vector<OutputFieldControlMetadata>>* inner =
            g_fieldMapperCache.FindOrNull(repository.GetRepositoryKey());
        const std::vector<OutputFieldControlMetadata>* entries =
            inner != nullptr ? inner->FindOrNull("ORDER_MAP:" + std::to_string(mapper.GetMapVersion())) : nullptr;
        if (entries == nullptr) return "<not cached>";
        std::map<std::string, std::string> controls;
        for (const OutputFieldControlMetadata& entry : *entries) controls[entry.fieldName] = entry.controlName;
        return controls["AMOUNT"] + "/" + controls["CUSTOMER"];
    }

    std::unique_ptr<qorv::testing::TestDatabase> m_db;
    TempDir m_dir;
    std::string m_conf;
    std::string m_versionA;
    std::string m_versionB;
};

// Fmtport replaces ORDER_MAP with version B and A in turn (each map one commit) while two threads load
// it again and again: every load holds version A or version B whole.
TEST_P(LateLoadsBesideAWriter, AMapLoadedWhileItIsReplacedIsOneVersion) {
    const int loads = 500;
    std::atomic<bool> stop{false};
    std::atomic<int> imports{0};
    std::atomic<int> loaded{0};
    std::atomic<int> number{0};
    std::vector<std::string> writerFailures;
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i) {
            const ProgramResult r = run({"-i", i % 2 == 0 ? m_versionB : m_versionA, "-o"});
            if (r.exitStatus != 0) writerFailures.push_back(r.out + r.err);
            imports.fetch_add(1);
        }
    });
    std::mutex lock;
    std::map<std::string, int> seen;
    // Bounded whatever the writer does: the readers stop at ten times their count.
    auto more = [&] {
        const int n = loaded.load();
        return n < 10 * loads && (n < loads || imports.load() < 4);
    };
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t) {
        readers.emplace_back([&] {
            std::unique_ptr<ZRSesDBBase> session = m_db->openSession();
            while (more()) {
                const std::string map = LoadMap(*session, number.fetch_add(1));
                std::lock_guard<std::mutex> guard(lock);
                ++seen[map];
                loaded.fetch_add(1);
            }
        });
    }
    for (std::thread& t : readers) t.join();
    stop.store(true);
    writer.join();
    std::string figures;
    for (const auto& [map, count] : seen) figures += "\n  " + std::to_string(count) + " x " + map;
    std::cout << "loads of ORDER_MAP:" << figures << "\n";
    EXPECT_TRUE(writerFailures.empty()) << writerFailures.size() << " imports failed; the first:\n"
                                        << writerFailures.front();
    EXPECT_GE(imports.load(), 4) << "the readers ended before the writer imported four times";
    int whole = 0;
    for (const char* version : {"OM_AMOUNT/OM_CUSTOMER", "OM_TEXT/OM_TEXT"})
        whole += seen.count(version) != 0 ? seen[version] : 0;
    EXPECT_EQ(loaded.load(), whole) << "loads that were not one version:" << figures;
}

QORV_DB_TEST_BACKENDS(LateLoadsBesideAWriter);

}  // namespace
