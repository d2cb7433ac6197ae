// Feeds arbitrary bytes to Parse against a fixed set of flat and compound input formats kept in a
// SQLite database, then reads what was parsed. The first byte picks the format and the input
// encoding, the rest is the message. Built and run by scripts/fuzz (clang,
// -fsanitize=fuzzer,address,undefined).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pvx26base/zrdbopen.h"
#include "testing/parsedefs.h"
#include "utik21/logobject.h"
#include "xrengine/formatter.h"
#include "xrengine/msghandles.h"

namespace {

// Takes every record and keeps none: the reads of absent fields would otherwise write gigabytes of
// log in an hour's run. Error states are set as always; only the log lines go.
class DiscardLog : public QORV::UTIK::LogObject {
  public:
    DiscardLog() : LogObject("ParseFuzzDiscard", 0xFFFFFFFFu) {}
    bool TakeRecord(const QORV::UTIK::LogMessage&) override { return true; }
};

struct Setup {
    DiscardLog discard;
    QORV::UTIK::ScopeLogger quiet{discard};
    std::string path;
    std::unique_ptr<ZRSesDBBase> session;
    std::unique_ptr<Formatter> formatter;

    Setup() {
        // Under $TMPDIR: scripts/fuzz gives each run a folder it removes when the run ends.
        const char* base = getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/parse_fuzz.XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) abort();
        path = pattern + "/definitions.sqlite";
        zr::db::SQLiteOptions options;
        options.create = true;
        options.install = true;
        session = zr::db::openSQLite(path, options);
        if (!session || !parsedefs::Install(*session) || !parsedefs::InstallMore(*session)) abort();
        formatter = std::make_unique<Formatter>(session.get());
    }
};

const char* const kFormats[] = {"FIX12", "MIX50", "REP100",  "TAGGED", "COUNTED", "KINDS",
                                "UNORD", "ALT",   "HEADREP", "NEST",   "NOPE"};
constexpr size_t kFormatCount = sizeof kFormats / sizeof kFormats[0];
// Characters of one byte, of one to four bytes, and of two or four bytes.
const char* const kEncodings[] = {"ISO-8859-1", "UTF-8", "UTF-16BE"};
const char* const kFields[] = {"F100", "F210", "F302", "F311", "F313", "F320", "F321", "F401", "F402",
                               "F405", "F407", "F408", "F409", "F410", "F411", "F412", "F421", "F430"};

void Read(Formatter& f) {
    for (const char* name : kFields) {
        int count = f.GetFieldCount(const_cast<char*>(name));
        for (int i = 0; i < count && i < 4; ++i) f.GetFieldAscii(const_cast<char*>(name), i);
        f.GetField(const_cast<char*>(name), -1);
    }
    f.GetFieldAsciiByTag(const_cast<char*>("T:"), 0);
    f.GetFieldAsciiByTag(const_cast<char*>("F401"), -1);
    for (int m = 0; m < f.GetParsedInMsgCount(); ++m) {
        ParsedMessage* message = f.GetParsedInMsg(m);
        if (message == nullptr) continue;
        std::vector<char> copy(static_cast<size_t>(message->view->GetLength()) + 1);
        message->view->GetData(copy.data());
        for (int c = 0; c < message->view->GetFieldCount(); ++c) {
            if (ParsedField* field = message->view->GetField(c)) {
                std::vector<char> bytes(static_cast<size_t>(field->view->GetLength()) + 1);
                field->view->CopyData(bytes.data());
            }
            if (ParsedMessage* part = message->view->GetComponent(c)) part->view->GetLength();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size == 0) return 0;
    const char* format = kFormats[data[0] % kFormatCount];
    const char* encoding = kEncodings[(data[0] / kFormatCount) % 3];
    // A copy of exactly the message bytes, so any read past them is caught.
    std::vector<char> message(data + 1, data + size);
    Formatter& f = *setup.formatter;
    if (f.SetInputCodeSet(encoding) != 1) abort();
    f.AddInputMessage(const_cast<char*>(format), message.empty() ? const_cast<char*>("") : message.data(),
                      static_cast<int>(message.size()), 0);
    f.Parse();
    Read(f);
    f.Cleanup();
    return 0;
}
