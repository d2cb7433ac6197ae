/*
 * Makes the text of the starter export by running the export program over a starter set it has
 * just built in a SQLite workspace. Generate drives the steps in a fixed order: workspace, starter
 * set, export run, then the filter that keeps the definitions. The filter joins physical lines
 * into logical records and judges each record by its first line, where the type number stands. A
 * step that fails ends the work with an empty result and a reason in *error.
 */
#include "starterexport.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "testing/fmtportworkspace.h"
#include "testing/starterset.h"

namespace starterexport {

namespace {

constexpr int kPermissionRecord = 21;

const char* const kComment =
    "# QORV starter definitions: load them with \"scripts/run Fmtport -i examples/starter.exp -g\" (see README.md)";

// The physical lines of each logical record, in file order; a line ending in "\" continues.
std::vector<std::vector<std::string>> PhysicalRecords(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    bool continued = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a line end is still taken. After it, at lies beyond the text, which
        // ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!continued) records.emplace_back();
        records.back().push_back(line);
        continued = !line.empty() && line.back() == '\\';
    }
    return records;
}

}  // namespace

int RecordType(const std::string& record) {
    const size_t first = record.find('!');
    // A missing separator is passed on as npos, so one test of third covers all three. In
    // "F!4.0!5!WAIT_A" they stand at 1, 5 and 7, which leaves "5" as the type; "F!4.0!!" has an
    // empty type and gives -1.
    const size_t second = first == std::string::npos ? first : record.find('!', first + 1);
    const size_t third = second == std::string::npos ? second : record.find('!', second + 1);
    if (third == std::string::npos || third == second + 1) return -1;
    int type = 0;
    for (size_t i = second + 1; i < third; ++i) {
        // The limit is tested before the multiplication, so type can reach at most 10,000,009 and
        // does not overflow an int.
        if (record[i] < '0' || record[i] > '9' || type > 1000000) return -1;
        type = type * 10 + (record[i] - '0');
    }
    return type;
}

std::string DefinitionsOnly(const std::string& exportText) {
    std::string out;
    for (const std::vector<std::string>& lines : PhysicalRecords(exportText)) {
        if (lines.front().empty() || lines.front()[0] == '#') continue;
        // A permission record goes with all its continued lines, since the whole group is skipped
        // here.
        if (RecordType(lines.front()) == kPermissionRecord) continue;
        for (const std::string& line : lines) out += line + "\n";
    }
    return out;
}

std::string Generate(const std::string& programPath, std::string* error) {
    using namespace qorv::testing;
    std::string why;
    std::unique_ptr<FmtportWorkspace> ws = FmtportWorkspace::create(Backend::SQLite, programPath, &why);
    if (!ws) {
        *error = "no database: " + why;
        return "";
    }
    {
        // The session belongs to this block alone, so it is closed before the program runs on the
        // same database.
        std::unique_ptr<ZRSesDBBase> session = ws->databaseA().openSession();
        const std::string failed = session ? makeStarterSet(*session) : "no session";
        if (!failed.empty()) {
            *error = "the starter set could not be made: " + failed;
            return "";
        }
    }
    // The encoding record names the program's default encoding, whatever the caller's override.
    const FmtportRun run = ws->run({"-e", "starter.exp"}, "", {{"SYSTEM_ENCODING_OVERRIDE", std::nullopt}});
    if (run.exitStatus != 0) {
        *error = "the export exited with " + std::to_string(run.exitStatus) + ": " + run.out + run.err +
                 ws->read("Fmtport.log");
        return "";
    }
    return std::string(kComment) + "\n" + DefinitionsOnly(ws->read("starter.exp"));
}

}  // namespace starterexport
