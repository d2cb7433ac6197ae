// Feeds arbitrary bytes to the rules import as an export file, each input into a fresh SQLite
// database copied from a seeded template. The first two bytes choose the options (interval 0, 1 or 3;
// overwrite; skip duplicate; report conflicts; remove-and-write); the import is never interactive and
// its onError always goes on. Oracles: the result is 0 or 1; once the open transaction is rolled back,
// the rules invariants hold (no half item survives); and a small input that imported stores what,
// exported, imported into another fresh database and exported again, gives the same file.
// Built and run by scripts/fuzz (clang, -fsanitize=fuzzer,address,undefined).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

#include "pvx26base/zrdbopen.h"
#include "pvx26base/zrsqlobj.h"
#include "pvx26tools/zrerror.h"
#include "testing/capturedmessages.h"
#include "testing/rulesinvariants.h"
#include "utik21/usermessage.h"
#include "xrperms/zrpermissionmgr.h"
#include "xrrules/zrrmconsole.h"
#include "xrrules/zrrmgrset.h"
#include "xrrules/zrrmie.h"
#include "xrrules/zrrmvdb.h"

// The facade's store, as the rules manager's tests reach it.
struct ZRRMgrSetInspector {
    static ZRRMVDb* store(const ZRRMgrSet& mgr) { return mgr.m_store; }
};

namespace {

constexpr size_t kMaxInput = 64 * 1024;
constexpr size_t kRoundTripInput = 4 * 1024;

void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "rules_import_fuzz: %s\n%s\n", what, detail.c_str());
    abort();
}

int keepGoing(int) {
    return 1;
}

struct Setup {
    std::string dir;
    std::string templatePath;
    std::ostringstream console;
    std::istringstream noAnswers;

    Setup() {
        QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesDefinitionApiUserMessages.ctg");
        // Under $TMPDIR: scripts/fuzz gives each run a folder it removes when the run ends.
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/rules_import_fuzz.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) abort();
        dir = pattern;
        templatePath = dir + "/template.sqlite";
        zr::db::SQLiteOptions options;
        options.create = true;
        options.install = true;
        auto session = zr::db::openSQLite(templatePath, options);
        if (!session) fail("cannot make the template database", templatePath);
        ZRRMgrSet mgr(session.get());
        if (mgr.ZRRMgrSetProperty("ExportLineWidth", 80) != 1) fail("cannot set the line width", "");
        ZRPermClearCaches(session.get());
        ZRRMSetConsole(&noAnswers, &console);
    }
};

// A fresh database of its own, from the template.
struct Fresh {
    std::unique_ptr<ZRSesDBBase> session;
    std::unique_ptr<ZRRMgrSet> mgr;

    Fresh(const Setup& setup, const char* name) {
        const std::string path = setup.dir + "/" + name;
        // libFuzzer's timer signal can interrupt the copy: it is tried again.
        std::error_code error;
        for (int attempt = 0; attempt < 100; ++attempt) {
            error.clear();
            std::filesystem::copy_file(setup.templatePath, path, std::filesystem::copy_options::overwrite_existing,
                                       error);
            if (!error) break;
        }
        if (error) fail("cannot copy the template", error.message());
        zr::db::SQLiteOptions options;
        session = zr::db::openSQLite(path, options);
        if (!session) fail("cannot open a copy of the template", path);
        mgr = std::make_unique<ZRRMgrSet>(session.get());
        // The caches are kept per database, and each run reuses the name of the one before.
        ZRRResetIdCache(store(), ZRR_IDCACHE_ALL);
    }
    ~Fresh() {
        ZRRResetIdCache(store(), ZRR_IDCACHE_ALL);
        mgr.reset();
        ZRPermClearCaches(session.get());
    }
    ZRRMVDb* store() { return ZRRMgrSetInspector::store(*mgr); }
};

long importInto(Fresh& target, const std::string& text, uint8_t first, uint8_t second) {
    std::stringstream file(text), errors, log;
    ZRRMIe ie(target.store(), file, errors, log, nullptr, keepGoing, 5.6f);
    static const int kIntervals[] = {0, 1, 3};
    ie.SetTransactionInterval(kIntervals[first % 3]);
    ie.SetOverwrite(second & 1);
    ie.SetSkipDuplicate((second >> 1) & 1);
    ie.SetReportConflicts((second >> 2) & 1);
    ie.SetRemoveWrite((second >> 3) & 1);
    ie.SetInteractive(0);
    return ie.Import();
}

std::string exportOf(Fresh& source) {
    std::stringstream file, errors, log;
    ZRRMIe ie(source.store(), file, errors, log, nullptr, nullptr, 5.6f);
    if (ie.Export() != 1) fail("the export of an imported database failed", errors.str());
    return file.str();
}

bool hasGroups(ZRSesDBBase& session) {
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    return st->execute("SELECT APP_ID FROM ZRR_APP") > 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size < 2 || size > kMaxInput) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    qorv::testing::Messages quiet;
    Fresh target(setup, "run.sqlite");
    // The engine writes its reports to the standard streams; the fuzzer's own output stays readable.
    const long result = importInto(target, text, data[0], data[1]);
    if (result != 0 && result != 1) fail("a result other than 0 or 1", std::to_string(result));
    if (target.session->inTransaction()) {
        target.session->rollbackTransaction();
        ZRRResetIdCache(target.store(), ZRR_IDCACHE_ALL);
    }
    const std::string violations = qorv::testing::CheckRulesInvariants(*target.session);
    if (!violations.empty()) fail("the invariants do not hold after the import", violations);
    const bool reportOnly = ((data[1] >> 2) & 1) != 0;
    // The export of a database without groups fails by design: there is nothing to carry.
    if (result == 1 && !reportOnly && size < kRoundTripInput && hasGroups(*target.session)) {
        const std::string f1 = exportOf(target);
        Fresh again(setup, "again.sqlite");
        if (importInto(again, f1, 1, 0) != 1) fail("an exported file does not import", f1);
        const std::string f2 = exportOf(again);
        if (f1 != f2) fail("an exported file does not come back", f1 + "----\n" + f2);
    }
    ZRClearError();
    return 0;
}
