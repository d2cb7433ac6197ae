// Definitions the engine reads after a format's load, when a message first asks for them (a field map
// with the controls of its entries, an output control by name with its chain), read beside a writer
// that replaces them: each load sees one commit, so nothing is cached as a mix of two versions.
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
#include "operator.h"
#include "outfieldctrl.h"
#include "textcontrols.h"
#include "pvx26base/zrsesdbbase.h"
#include "testing/dbfixture.h"
#include "testing/programrunner.h"
#include "testing/racereport.h"
#include "testing/sessionsconf.h"
#include "testing/testenv.h"
#include "utik21/usermessage.h"
#include "xrengine/formatter.h"

using qorv::testing::Backend;
using qorv::testing::ProgramResult;
using qorv::testing::ProgramSpec;
using qorv::testing::RunProgram;
using qorv::testing::TempDir;
using qorv::testing::sourcePath;

namespace {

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
        const ProgramResult formats = run({"-i", sourcePath("examples/starter.exp")});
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

    // OM_CUSTOMER loaded by name under a key of its own: what its chain trims and the length it pads
    // to ("Trim 3, Length 20"), or why it did not load.
    static std::string LoadControl(ZRSesDBBase& session, int number) {
        FreshRepository repository(&session, number);
        OutputFieldControl control;
        if (!control.LoadByName("OM_CUSTOMER", &repository)) return "<not loaded>";
        std::string found;
        std::vector<Operator*> open{control.GetOperatorCollection()};
        while (!open.empty()) {
            Operator* op = open.back();
            open.pop_back();
            if (auto* composite = dynamic_cast<CompositeOperator*>(op)) {
                for (int i = composite->Count() - 1; i >= 0; --i) open.push_back(composite->At(i));
            } else if (auto* trim = dynamic_cast<Trim*>(op)) {
                found += (found.empty() ? "" : ", ") + std::string("Trim ") + std::to_string(trim->GetTrimType());
            } else if (auto* length = dynamic_cast<Length*>(op)) {
                found += (found.empty() ? "" : ", ") + std::string("Length ") + std::to_string(length->GetDataLength());
            }
        }
        return found;
    }

    // Fmtport imports files[1] and files[0] in turn with `importOptions` while two threads call `load`
    // under new keys, at least `loads` times and until four imports are done. Answers how many loads
    // gave neither of `versions`, after printing what the loads gave.
    int Race(const std::string (&files)[2], const std::vector<std::string>& importOptions,
             std::string (*load)(ZRSesDBBase&, int), const std::string (&versions)[2], int loads) {
        std::atomic<bool> stop{false};
        std::atomic<int> imports{0};
        std::atomic<int> loaded{0};
        std::atomic<int> number{0};
        std::vector<std::string> writerFailures;
        std::thread writer([&] {
            for (int i = 1; !stop.load(); ++i) {
                std::vector<std::string> args{"-i", files[i % 2]};
                args.insert(args.end(), importOptions.begin(), importOptions.end());
                const ProgramResult r = run(args);
                if (r.exitStatus != 0) writerFailures.push_back(r.out + r.err);
                imports.fetch_add(1);
            }
        });
        std::mutex lock;
        std::map<std::string, int> seen;
        // Bounded whatever the writer does: the readers stop at forty times their count.
        auto more = [&] {
            const int n = loaded.load();
            return n < 40 * loads && (n < loads || imports.load() < 4);
        };
        std::vector<std::thread> readers;
        for (int t = 0; t < 2; ++t) {
            readers.emplace_back([&] {
                std::unique_ptr<ZRSesDBBase> session = m_db->openSession();
                while (more()) {
                    const std::string what = load(*session, number.fetch_add(1));
                    std::lock_guard<std::mutex> guard(lock);
                    ++seen[what];
                    loaded.fetch_add(1);
                }
            });
        }
        for (std::thread& t : readers) t.join();
        stop.store(true);
        writer.join();
        std::cout << qorv::testing::raceFigures("loads", seen) << "\n";
        qorv::testing::expectTheWriterKeptGoing(writerFailures, imports.load(), "readers");
        int whole = 0;
        for (const std::string& version : versions) whole += seen.count(version) != 0 ? seen[version] : 0;
        return loaded.load() - whole;
    }

    std::unique_ptr<qorv::testing::TestDatabase> m_db;
    TempDir m_dir;
    std::string m_conf;
};

// Fmtport replaces ORDER_MAP with version B and A in turn (each map one commit) while two threads load
// it again and again: every load holds version A or version B whole.
TEST_P(LateLoadsBesideAWriter, AMapLoadedWhileItIsReplacedIsOneVersion) {
    const std::string files[2] = {m_dir.write("a.exp", OrderMap("OM_AMOUNT", "OM_CUSTOMER")),
                                  m_dir.write("b.exp", OrderMap("OM_TEXT", "OM_TEXT"))};
    const std::string versions[2] = {"OM_AMOUNT/OM_CUSTOMER", "OM_TEXT/OM_TEXT"};
    EXPECT_EQ(0, Race(files, {"-o"}, &LateLoadsBesideAWriter::LoadMap, versions, 500))
        << "loads of ORDER_MAP that were not one version";
}

// Fmtport replaces the two controls of OM_CUSTOMER's chain in one transaction (-T) while two threads
// load OM_CUSTOMER by name: every chain is one version.
TEST_P(LateLoadsBesideAWriter, AControlLoadedByNameWhileItsChainIsReplacedIsOneVersion) {
    auto version = [](const std::string& trimType, const std::string& length) {
        return "F!5.2!23!encode_type,ISO-8859-1!\nF!4.0!16!TRIM_BLANKS,PAD, ,1," + trimType +
               "!\nF!5.2!12!PAD_TO_20," + length + ",1,PAD, ,1!\n";
    };
    const std::string files[2] = {m_dir.write("ca.exp", version("3", "20")), m_dir.write("cb.exp", version("1", "30"))};
    const std::string versions[2] = {"Trim 3, Length 20", "Trim 1, Length 30"};
    EXPECT_EQ(0, Race(files, {"-o", "-T"}, &LateLoadsBesideAWriter::LoadControl, versions, 500))
        << "loads of OM_CUSTOMER whose chain was not one version";
}

QORV_DB_TEST_BACKENDS(LateLoadsBesideAWriter);

}  // namespace
