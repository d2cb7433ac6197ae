// Readers beside a writer on one database: while Rulport imports two versions of the starter rules in
// turn, the engine and Tracer evaluate an order that both versions route. Every load reads one commit,
// so no reader sees a rule of one version with the arguments of the other. And a Tracer that stays up
// while another process replaces a rule traces the rule as it now stands.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pvx26base/zrsesdbbase.h"
#include "ruletrace.h"
#include "testing/dbfixture.h"
#include "testing/programrunner.h"
#include "testing/racereport.h"
#include "testing/sessionsconf.h"
#include "testing/testenv.h"
#include "utik21/usermessage.h"
#include "xrengine/formatter.h"
#include "xrengine/rules_rulesobj.h"
#include "xrengine/rules_vrule.h"

using qorv::testing::Backend;
using qorv::testing::ProgramResult;
using qorv::testing::ProgramSpec;
using qorv::testing::RunProgram;
using qorv::testing::TempDir;
using qorv::testing::readWholeFile;
using qorv::testing::sourcePath;

namespace {

// The order both versions route: 250000 is above 100000 and above 200000.
const char* const kOrder = "10000001,ACME,250000,20261201";

// The starter rules with BIG_ORDER's bound replaced.
std::string StarterRulesWithBound(const std::string& bound) {
    std::string text = readWholeFile(sourcePath("examples/starter_rules.exp"));
    const std::string from = "AMOUNT INT> 100000";
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
        text.replace(at, from.size(), "AMOUNT INT> " + bound);
    return text;
}

std::string TrimRight(std::string text) {
    const size_t end = text.find_last_not_of(" \t\r\n");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

// What one reader saw.
enum class Verdict { Hit, NoHit, Failed };

struct Tally {
    std::mutex lock;
    int hits = 0;
    int noHits = 0;
    std::map<std::string, int> failures;  // by the reader's error text
    std::vector<std::string> noHitTexts;

    void add(Verdict verdict, const std::string& text) {
        std::lock_guard<std::mutex> guard(lock);
        if (verdict == Verdict::Hit) ++hits;
        if (verdict == Verdict::NoHit) {
            ++noHits;
            if (noHitTexts.size() < 3) noHitTexts.push_back(text);
        }
        if (verdict == Verdict::Failed) ++failures[text.substr(0, 200)];
    }
    int failed() {
        int n = 0;
        for (const auto& [text, count] : failures) n += count;
        return n;
    }
    std::string report() {
        std::string out = "HIT " + std::to_string(hits) + ", NO HIT " + std::to_string(noHits) + ", failed " +
                          std::to_string(failed());
        for (const auto& [text, count] : failures) out += "\n  " + std::to_string(count) + " x " + text;
        for (const std::string& text : noHitTexts) out += "\n  NO HIT:\n" + text;
        return out;
    }
};

class ReadersBesideAWriter : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        std::string why;
        m_db = qorv::testing::TestDatabase::create(GetParam(), true, &why);
        if (!m_db) GTEST_SKIP() << why;
        m_db->closeSession();
        m_conf = qorv::testing::writeSessionsConf(m_dir.path().string(), *m_db, {qorv::testing::SessionsConfEntry{}});
        m_order = m_dir.write("order.csv", kOrder);
        m_versionA = m_dir.write("a.exp", StarterRulesWithBound("100000"));
        m_versionB = m_dir.write("b.exp", StarterRulesWithBound("200000"));
        const ProgramResult formats = run(FMTPORT_PATH, {"-i", sourcePath("examples/starter.exp")});
        ASSERT_EQ(0, formats.exitStatus) << formats.out << formats.err;
        const ProgramResult rules = run(RULPORT_PATH, {"-i", m_versionA, "-o"});
        ASSERT_EQ(0, rules.exitStatus) << rules.out << rules.err;
    }

    ProgramSpec spec(const char* program, const std::vector<std::string>& args) const {
        ProgramSpec s;
        s.path = program;
        s.args = args;
        s.env = {{"QORV_SESSION_CONFIG", m_conf}};
        s.cwd = m_dir.path().string();
        return s;
    }
    ProgramResult run(const char* program, const std::vector<std::string>& args) const {
        return RunProgram(spec(program, args));
    }

    // The engine's verdict on BIG_ORDER, from a rules engine made for this one evaluation, so each
    // evaluation loads the rule base again.
    static Verdict EngineVerdict(ZRSesDBBase& session, std::string& error) {
        std::unique_ptr<VRule, void (*)(VRule*)> engine(CreateRulesEngine(&session, 0, nullptr), &DeleteRuleEngine);
        if (!engine) {
            error = "no engine";
            return Verdict::Failed;
        }
        std::string data = kOrder;
        char encoding[] = "ISO-8859-1";
        char locale[] = "en_US";
        char app[] = "SHOP";
        char msg[] = "ORDER_CSV";
        if (engine->EvalMessage(app, msg, data.data(), static_cast<int>(data.size()), encoding, locale) == 0) {
            error = "engine " + std::to_string(engine->GetErrorNo()) + ": " + engine->GetErrorMessage();
            return Verdict::Failed;
        }
        for (RULE* r = engine->GetHitRule(); r != nullptr; r = engine->GetHitRule())
            if (TrimRight(r->ruleName) == "BIG_ORDER") return Verdict::Hit;
        for (RULE* r = engine->GetNoHitRule(); r != nullptr; r = engine->GetNoHitRule())
            if (TrimRight(r->ruleName) == "BIG_ORDER") return Verdict::NoHit;
        error = "BIG_ORDER is not in the rule base";
        return Verdict::Failed;
    }

    Verdict TracerVerdict(std::string& text) const {
        const ProgramResult r = run(TRACER_PATH, {"-i", m_order, "-a", "SHOP", "-m", "ORDER_CSV", "-r", "BIG_ORDER"});
        text = r.out + r.err;
        if (r.exitStatus != 0 || !r.err.empty()) {
            text = "Tracer: " + r.err + r.startError + " (exit " + std::to_string(r.exitStatus) + ", signal " +
                   std::to_string(r.signal) + (r.timedOut ? ", timed out" : "") + ")";
            return Verdict::Failed;
        }
        // The verdict agrees with the bound the trace listed.
        const bool listed = r.out.find("VALUE 2:  100000\n") != std::string::npos ||
                            r.out.find("VALUE 2:  200000\n") != std::string::npos;
        if (!listed) return Verdict::Failed;
        if (r.out.find("RESULT:  HIT\n\tSUBSCRIPTION:  REVIEW\n") != std::string::npos) return Verdict::Hit;
        if (r.out.find("RESULT:  HIT\n") != std::string::npos) {
            text = "Tracer: HIT without the subscription REVIEW";
            return Verdict::Failed;
        }
        if (r.out.find("RESULT:  NO HIT") != std::string::npos) return Verdict::NoHit;
        return Verdict::Failed;
    }

    // Readers run while the writer imports version B and A in turn with -T `interval`, until the
    // engine made `evaluations` evaluations and Tracer `traces` traces and the writer finished four
    // imports; counted, never timed. The writer's runs that failed are returned.
    std::vector<std::string> Race(int interval, int evaluations, int traces, Tally& engineTally, Tally& traceTally) {
        // A host keeps a formatter while its threads make and drop engines: the last formatter's end
        // clears process-wide date/time state that cached definitions still use.
        std::unique_ptr<ZRSesDBBase> hostSession = m_db->openSession();
        Formatter host(hostSession.get());
        std::atomic<bool> stop{false};
        std::atomic<int> imports{0};
        std::atomic<int> evaluated{0};
        std::atomic<int> traced{0};
        std::vector<std::string> writerFailures;
        std::thread writer([&] {
            const std::string t = std::to_string(interval);
            for (int i = 0; !stop.load(); ++i) {
                const ProgramResult r = run(RULPORT_PATH, {"-i", i % 2 == 0 ? m_versionB : m_versionA, "-o", "-T", t});
                if (r.exitStatus != 0) writerFailures.push_back(r.out + r.err);
                imports.fetch_add(1);
            }
            // The database ends on version A.
            if (imports.load() % 2 == 1) run(RULPORT_PATH, {"-i", m_versionA, "-o", "-T", t});
        });
        // Bounded whatever the writer does: the readers stop at ten times their counts.
        auto more = [&](std::atomic<int>& done, int wanted) {
            const int n = done.load();
            return n < 10 * wanted && (n < wanted || imports.load() < 4);
        };
        std::vector<std::thread> engines;
        for (int t = 0; t < 2; ++t) {
            engines.emplace_back([&] {
                std::unique_ptr<ZRSesDBBase> session = m_db->openSession();
                while (more(evaluated, evaluations)) {
                    std::string error;
                    const Verdict v = EngineVerdict(*session, error);
                    engineTally.add(v, error);
                    evaluated.fetch_add(1);
                }
            });
        }
        std::thread tracer([&] {
            while (more(traced, traces)) {
                std::string text;
                const Verdict v = TracerVerdict(text);
                traceTally.add(v, text);
                traced.fetch_add(1);
            }
        });
        for (std::thread& t : engines) t.join();
        tracer.join();
        stop.store(true);
        writer.join();
        EXPECT_GE(imports.load(), 4) << "the readers ended before the writer imported four times";
        return writerFailures;
    }

    std::unique_ptr<qorv::testing::TestDatabase> m_db;
    TempDir m_dir;
    std::string m_conf;
    std::string m_order;
    std::string m_versionA;
    std::string m_versionB;
};

// At -T 0 an import is one commit: every reader sees version A or version B whole, and both route the
// order.
TEST_P(ReadersBesideAWriter, AnImportInOneTransactionNeverChangesAVerdict) {
    Tally engine, trace;
    const std::vector<std::string> writer = Race(0, 500, 20, engine, trace);
    EXPECT_TRUE(writer.empty()) << writer.size() << " imports failed; the first:\n" << writer.front();
    const std::string figures = "engine: " + engine.report() + "\nTracer: " + trace.report();
    std::cout << figures << "\n";
    SCOPED_TRACE(figures);
    EXPECT_GE(engine.hits + trace.hits, 520);
    EXPECT_EQ(0, engine.noHits);
    EXPECT_EQ(0, trace.noHits);
    EXPECT_EQ(0, engine.failed());
    EXPECT_EQ(0, trace.failed());
}

// At -T 1 every item is a commit of its own: a reader sees some items of the next version beside the
// rest of the last, but each rule whole, so BIG_ORDER still routes the order.
TEST_P(ReadersBesideAWriter, AnImportItemByItemNeverGivesAWrongVerdict) {
    Tally engine, trace;
    const std::vector<std::string> writer = Race(1, 500, 20, engine, trace);
    EXPECT_TRUE(writer.empty()) << writer.size() << " imports failed; the first:\n" << writer.front();
    const std::string figures = "engine: " + engine.report() + "\nTracer: " + trace.report();
    std::cout << figures << "\n";
    SCOPED_TRACE(figures);
    EXPECT_GE(engine.hits + trace.hits + engine.failed() + trace.failed(), 520);
    EXPECT_EQ(0, engine.noHits);
    EXPECT_EQ(0, trace.noHits);
    EXPECT_EQ(0, engine.failed());
    EXPECT_EQ(0, trace.failed());
}

// An interactive Tracer keeps its process while another process replaces the rule: the next trace
// lists the rule's new arguments and gives the verdict on them, and the one after that the old ones
// again.
TEST_P(ReadersBesideAWriter, AnInteractiveTraceAfterAnImportElsewhereTracesTheRuleAsItNowStands) {
    const std::string versionC = m_dir.write("c.exp", StarterRulesWithBound("300000"));
    qorv::testing::TerminalProgram tracer(spec(TRACER_PATH, {}));
    ASSERT_TRUE(tracer.started()) << tracer.startError();
    // File, group, type, rule, then the defaults of entry, output file, verbose, encoding and locale.
    const std::string answers = m_order + "\nSHOP\nORDER_CSV\nBIG_ORDER\n\n\n\n\n\n";
    const std::string oldBound = "EXPRESSION:  AMOUNT INT> 100000";
    const std::string newBound = "EXPRESSION:  AMOUNT INT> 300000";
    const char* const result = "RESULT:  ";
    auto traces = [&] {
        std::vector<std::string> seen;
        const std::string& shown = tracer.shown();
        for (size_t at = shown.find("EXPRESSION:  "); at != std::string::npos; at = shown.find("EXPRESSION:  ", at + 1)) {
            const size_t line = shown.find('\r', at);
            const size_t verdict = shown.find(result, at);
            const size_t end = verdict == std::string::npos ? std::string::npos : shown.find('\r', verdict);
            seen.push_back(shown.substr(at, line - at) + " / " +
                           (end == std::string::npos ? "" : shown.substr(verdict, end - verdict)));
        }
        return seen;
    };

    ASSERT_TRUE(tracer.type(answers));
    ASSERT_TRUE(tracer.waitFor(result)) << tracer.shown();
    ProgramResult r = run(RULPORT_PATH, {"-i", versionC, "-o"});
    ASSERT_EQ(0, r.exitStatus) << r.out << r.err;
    ASSERT_TRUE(tracer.type(answers));
    ASSERT_TRUE(tracer.waitFor(newBound + "\r\n")) << tracer.shown();
    ASSERT_TRUE(tracer.waitFor("RESULT:  NO HIT")) << tracer.shown();
    r = run(RULPORT_PATH, {"-i", m_versionA, "-o"});
    ASSERT_EQ(0, r.exitStatus) << r.out << r.err;
    ASSERT_TRUE(tracer.type(answers));
    ASSERT_TRUE(tracer.type("\n"));
    const ProgramResult end = tracer.wait();
    EXPECT_EQ(0, end.exitStatus);
    EXPECT_EQ((std::vector<std::string>{oldBound + " / RESULT:  HIT", newBound + " / RESULT:  NO HIT",
                                        oldBound + " / RESULT:  HIT"}),
              traces())
        << tracer.shown();
    EXPECT_EQ(std::string::npos, tracer.shown().find("VALUE 2:  100000\r\n\r\nRESULT:  NO HIT")) << tracer.shown();
}

// The records of an export file without its head, which names the time of the run.
std::string ExportBody(const std::string& path) {
    std::istringstream in(readWholeFile(path));
    std::string body;
    for (std::string line; std::getline(in, line);)
        if (line.empty() || line[0] != '#') body += line + "\n";
    return body;
}

// The first line of `text` that `other` does not have at the same place, and the line it has there.
std::string Unlike(const std::string& text, const std::string& other) {
    std::istringstream a(text), b(other);
    std::string x, y;
    for (;;) {
        const bool moreA = static_cast<bool>(std::getline(a, x));
        const bool moreB = static_cast<bool>(std::getline(b, y));
        if (!moreA && !moreB) return "  (none)\n";
        if (!moreA || !moreB || x != y)
            return "  " + (moreA ? x : "<end>") + "\n  instead of " + (moreB ? y : "<end>") + "\n";
    }
}

// Exports made while a writer replaces definitions with one commit per import: each export is one of
// the two versions whole. `write` imports version 0 or 1; `exportTo` exports into a file. Answers the
// number of exports that were neither version, and says which.
int ExportsBesideAWriter(int exports, const std::function<ProgramResult(int)>& write,
                         const std::function<ProgramResult(const std::string&)>& exportTo, const std::string& dir) {
    std::string versions[2];
    for (int v : {1, 0}) {
        const ProgramResult w = write(v);
        EXPECT_EQ(0, w.exitStatus) << w.out << w.err;
        const std::string file = dir + "/rest" + std::to_string(v) + ".exp";
        const ProgramResult e = exportTo(file);
        EXPECT_EQ(0, e.exitStatus) << e.out << e.err;
        versions[v] = ExportBody(file);
    }
    EXPECT_NE(versions[0], versions[1]);
    std::atomic<bool> stop{false};
    std::atomic<int> imports{0};
    std::vector<std::string> writerFailures;
    std::thread writer([&] {
        for (int i = 1; !stop.load(); ++i) {
            const ProgramResult r = write(i % 2);
            if (r.exitStatus != 0) writerFailures.push_back(r.out + r.err);
            imports.fetch_add(1);
        }
        if (imports.load() % 2 == 1) write(0);
    });
    std::map<std::string, int> seen;
    int mixed = 0;
    for (int i = 0; i < 10 * exports && (i < exports || imports.load() < 4); ++i) {
        const std::string file = dir + "/race.exp";
        const ProgramResult e = exportTo(file);
        if (e.exitStatus != 0) {
            ++mixed;
            // The end of what it said: its last message and why.
            const std::string said = e.out + e.err;
            ++seen["failed: ..." + said.substr(said.size() > 300 ? said.size() - 300 : 0)];
            continue;
        }
        const std::string body = ExportBody(file);
        if (body == versions[0]) {
            ++seen["version A"];
        } else if (body == versions[1]) {
            ++seen["version B"];
        } else {
            ++mixed;
            ++seen["neither version; lines unlike version A's, then unlike B's:\n" + Unlike(body, versions[0]) +
                   Unlike(body, versions[1])];
        }
    }
    stop.store(true);
    writer.join();
    std::cout << qorv::testing::raceFigures("exports", seen) << "\n";
    qorv::testing::expectTheWriterKeptGoing(writerFailures, imports.load(), "exports");
    return mixed;
}

// Rulport -e beside a writer of whole files (-T 0): each export file holds the rules of one commit.
TEST_P(ReadersBesideAWriter, ARulesExportBesideAnImportWritesOneCommit) {
    const std::string dir = m_dir.path().string();
    const int mixed = ExportsBesideAWriter(
        20, [&](int v) { return run(RULPORT_PATH, {"-i", v == 0 ? m_versionA : m_versionB, "-o", "-T", "0"}); },
        [&](const std::string& file) { return run(RULPORT_PATH, {"-e", file, "-o"}); }, dir);
    EXPECT_EQ(0, mixed);
}

// Fmtport's export beside a Fmtport that replaces a map and a control in one transaction (-T).
TEST_P(ReadersBesideAWriter, AFormatsExportBesideAnImportWritesOneCommit) {
    const std::string head = "F!5.2!23!encode_type,ISO-8859-1!\n";
    auto version = [&](const std::string& control, const std::string& length) {
        return head + "F!5.0.1!18!ORDER_MAP,1,An order to ORDER_OUT!2!AMOUNT,AMOUNT,1,0,NONE,0," + control +
               "!CUSTOMER,CUSTOMER,1,0,NONE,0," + control + "!\nF!5.2!12!PAD_TO_20," + length + ",1,PAD, ,1!\n";
    };
    const std::string files[2] = {m_dir.write("fa.exp", version("OM_CUSTOMER", "20")),
                                  m_dir.write("fb.exp", version("OM_TEXT", "30"))};
    const std::string dir = m_dir.path().string();
    const int mixed = ExportsBesideAWriter(
        20, [&](int v) { return run(FMTPORT_PATH, {"-i", files[v], "-o", "-T"}); },
        [&](const std::string& file) {
            std::filesystem::remove(file);
            return run(FMTPORT_PATH, {"-e", file});
        },
        dir);
    EXPECT_EQ(0, mixed);
}

QORV_DB_TEST_BACKENDS(ReadersBesideAWriter);

}  // namespace
