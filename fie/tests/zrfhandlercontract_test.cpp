// What the driver relies on of every record handler, one table over the record types: validity of a
// handler made with a null pointer, for a record version and over an unusable session; an export of
// a component the run wrote already, and of a kind the database lacks; the results of import, list
// and check.
#include <gtest/gtest.h>
#include <xrformats/zrfmgr.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "fiekit.h"
#include "records/zrfmgrcollection.h"
#include "records/zrfmgrdefault.h"
#include "records/zrfmgrdelimiter.h"
#include "records/zrfmgrexit.h"
#include "records/zrfmgrfield.h"
#include "records/zrfmgrfix.h"
#include "records/zrfmgrformat.h"
#include "records/zrfmgrformatgroup.h"
#include "records/zrfmgrinputcontrol.h"
#include "records/zrfmgrlength.h"
#include "records/zrfmgrliteral.h"
#include "records/zrfmgrmap.h"
#include "records/zrfmgrmaplinks.h"
#include "records/zrfmgrmath.h"
#include "records/zrfmgroutmstr.h"
#include "records/zrfmgroutputcontrol.h"
#include "records/zrfmgrplugin.h"
#include "records/zrfmgrsubstitute.h"
#include "records/zrfmgrsubstring.h"
#include "records/zrfmgrtrim.h"
#include "records/zrfmgruserdeftype.h"
#include "testing/exportrecords.h"
#include "testing/fmtportfull.h"
#include "testing/recordingsession.h"
#include "testing/testusers.h"
#include "zrfexportfile.h"
#include "zrfinventory.h"
#include "zrfmgrie.h"

namespace {

// A link record is read from the cursor alone, and links are never compared.
static_assert(std::is_same_v<decltype(&ZRFMgrMapLinks::Import), int (ZRFMgrMapLinks::*)(char**)>);
// True for a handler with Check in either of two shapes, with a component name or with the cursor
// alone. A missing member makes a requires expression false instead of breaking the build. The map
// handler's shape, which takes an inventory item, is not covered.
template <class H>
concept ChecksRecords = requires(H& h, const char* n, char** c) { h.Check(n, c); } || requires(H& h, char** c) {
    h.Check(c);
};
static_assert(!ChecksRecords<ZRFMgrMapLinks>);
// The positive case shows that the concept can hold, so the negated assertion above it is not true
// merely by a mistake in the concept.
static_assert(ChecksRecords<ZRFMgrPlugin>);

// A session that does not answer its usable check.
class DeadSession : public qorv::testing::RecordingSession {
  public:
    DeadSession() : RecordingSession(ZR_SES_TYPE_SQLITE) {}
    // The pointer to such a session is not null, so a handler that refuses it must have asked the
    // session itself.
    int isConnected() const override { return 0; }
};

// The arguments of a handler's constructor, bundled so that a test can copy them and change just
// one. The pointers are borrowed from the fixture or the test. env() fills the struct by position,
// so the order of the fields matters.
struct Env {
    ZRSesDBBase* session;
    ZRFMgrDB* fmgr;
    ZRFInventoryList* inventory;
    ZRFResultLog* log;
    // The version of the record format; the map and map link handlers do not take it.
    int version;
};

// One record type's handler. Empty operations are not the kind's.
struct Row {
    int type = 0;
    // A component of FULL of the kind; null: the kind has no export (a legacy kind, map links).
    const char* name = nullptr;
    // A record of the kind that parses; empty: taken from the export of `name`.
    std::string record;
    // The versions the handler is valid for; empty: every version.
    std::vector<int> versions;
    // False only for map links, whose constructor has neither an inventory nor a version; the null
    // inventory and version cases are then left out.
    bool takesInventory = true;
    // Set for the kinds whose IsValid must also answer 0 over a DeadSession.
    bool needsUsableSession = false;
    std::function<int(const Env&)> valid;
    std::function<int(const Env&, const char*, std::ostream*)> exportByName;
    std::function<int(const Env&, std::ostream*)> exportAll;
    // All take the name and the cursor, also where a handler wants something else; the lambdas of
    // such rows adapt the arguments. `check` is empty for map links, so it has to be tested before
    // a call.
    std::function<int(const Env&, const char*, char**)> import, list, check;
};

// Builds the row of a handler with the usual five-argument constructor. Each operation makes a
// temporary H for a single call, so nothing passes from one operation to the next except through
// what Env points to: the database, the inventory and the log.
template <class H>
Row Kind(int type, const char* name) {
    Row r;
    r.type = type;
    r.name = name;
    r.valid = [](const Env& e) { return H(e.session, e.fmgr, e.inventory, e.log, e.version).IsValid(); };
    // The branch is discarded for an H without this member, so such a kind still compiles and its
    // exportByName stays empty, which the tests take as a reason to pass over it.
    if constexpr (requires(H& h, const char* n, std::ostream* out) { h.Export(n, out); }) {
        r.exportByName = [](const Env& e, const char* n, std::ostream* out) {
            return H(e.session, e.fmgr, e.inventory, e.log, e.version).Export(n, out);
        };
    }
    if constexpr (requires(H& h, std::ostream* out) { h.ExportAll(out); }) {
        r.exportAll = [](const Env& e, std::ostream* out) {
            return H(e.session, e.fmgr, e.inventory, e.log, e.version).ExportAll(out);
        };
    }
    // Import, List and Check are not guarded: H must have all three with a name and a cursor. Map
    // links and maps do not, and so their rows are put together by hand.
    r.import = [](const Env& e, const char* n, char** c) {
        return H(e.session, e.fmgr, e.inventory, e.log, e.version).Import(n, c);
    };
    r.list = [](const Env& e, const char* n, char** c) {
        return H(e.session, e.fmgr, e.inventory, e.log, e.version).List(n, c);
    };
    r.check = [](const Env& e, const char* n, char** c) {
        return H(e.session, e.fmgr, e.inventory, e.log, e.version).Check(n, c);
    };
    return r;
}

std::vector<Row> Rows() {
    std::vector<Row> rows;
    {
        Row format = Kind<ZRFMgrFormat>(REC_FORMAT, "IN_CSV");
        // A format asked for by name brings its permission record again; the walk of everything is the
        // format set's, which refuses a database without formats.
        rows.push_back(format);
    }
    rows.push_back(Kind<ZRFMgrInputControl>(REC_PARSE_CONTROL, "PC_DEL"));
    {
        Row oc = Kind<ZRFMgrOutputControl>(REC_OUTPUT_CONTROL, nullptr);
        oc.record = "F!4.0!3!M3,0,0,10,065115099105105095083116114105110103,10,0,,0,\\x00,0,0,,078079078069,"
                    "078079078069,078079078069,078079078069,0,0!1!077051,2,0,065043049!0!";
        // The first version also serves the null pointer cases, so it must be one the handler
        // accepts.
        oc.versions = {31, 32, 40};
        // Emptied whatever Kind found, so that the export tests pass over this row.
        oc.exportByName = nullptr;
        oc.exportAll = nullptr;
        rows.push_back(oc);
    }
    {
        Row delimiter = Kind<ZRFMgrDelimiter>(REC_DELIMITER, nullptr);
        delimiter.record = "F!3.1!4!068049,|;,2!";
        // Unlike the output control, the delimiter is refused from version 40 on.
        delimiter.versions = {31, 32};
        delimiter.exportByName = nullptr;
        delimiter.exportAll = nullptr;
        rows.push_back(delimiter);
    }
    rows.push_back(Kind<ZRFMgrField>(REC_FIELD, "CUST_ID"));
    rows.push_back(Kind<ZRFMgrUserDefType>(REC_USER_DEFINED_TYPE, "U1"));
    rows.push_back(Kind<ZRFMgrLiteral>(REC_LITERAL, "LOW"));
    {
        Row master = Kind<ZRFMgrOutMstr>(REC_OUTPUT_MASTER, "OM1");
        master.needsUsableSession = true;
        rows.push_back(master);
    }
    rows.push_back(Kind<ZRFMgrDefault>(REC_DEFAULT_CONTROL, "D1"));
    rows.push_back(Kind<ZRFMgrExit>(REC_USER_EXIT_CONTROL, "X1"));
    rows.push_back(Kind<ZRFMgrFix>(REC_PRE_POST_FIX_CONTROL, "P1"));
    rows.push_back(Kind<ZRFMgrLength>(REC_LENGTH_CONTROL, "N1"));
    rows.push_back(Kind<ZRFMgrMath>(REC_MATH_EXPRESSION_CONTROL, "M255"));
    rows.push_back(Kind<ZRFMgrSubstitute>(REC_SUBSTITUTION_CONTROL, "SUB"));
    rows.push_back(Kind<ZRFMgrSubstring>(REC_SUBSTRING_CONTROL, "S1"));
    rows.push_back(Kind<ZRFMgrTrim>(REC_TRIM_CONTROL, "T1"));
    rows.push_back(Kind<ZRFMgrCollection>(REC_COLLECTION_CONTROL, "A_TOP"));
    {
        // With no name and no record, recordOf answers an empty string and
        // ImportListAndCheckResults passes over this row. Only the validity test and the walk over
        // an empty database use it.
        Row links;
        links.type = REC_MAP_LINK;
        links.takesInventory = false;
        links.needsUsableSession = true;
        links.valid = [](const Env& e) { return ZRFMgrMapLinks(e.session, e.fmgr, e.log).IsValid(); };
        links.exportAll = [](const Env& e, std::ostream* out) {
            return ZRFMgrMapLinks(e.session, e.fmgr, e.log).ExportAll(out);
        };
        // The name exists only to fit the signature and is dropped; the handler reads everything
        // from the cursor.
        links.import = [](const Env& e, const char*, char** c) { return ZRFMgrMapLinks(e.session, e.fmgr, e.log).Import(c); };
        links.list = [](const Env& e, const char*, char** c) { return ZRFMgrMapLinks(e.session, e.fmgr, e.log).List(c); };
        rows.push_back(links);
    }
    {
        // Maps go by name and version: version 1 of the map here.
        Row map;
        map.type = REC_MAP;
        map.name = "Q";
        map.needsUsableSession = true;
        // The version in Env is not passed on, so every version in the validity test has to give
        // the same answer, 1.
        map.valid = [](const Env& e) { return ZRFMgrMap(e.session, e.fmgr, e.inventory, e.log).IsValid(); };
        map.exportByName = [](const Env& e, const char* n, std::ostream* out) {
            ZRFMgrMapInfo info;
            // Clearing first leaves every field not set below at zero.
            std::memset(&info, 0, sizeof info);
            info.guard = ZR_RECORD_GUARD;
            std::snprintf(info.mapName, sizeof info.mapName, "%s", n);
            info.mapVersion = 1;
            return ZRFMgrMap(e.session, e.fmgr, e.inventory, e.log).Export(info, out);
        };
        map.exportAll = [](const Env& e, std::ostream* out) {
            return ZRFMgrMap(e.session, e.fmgr, e.inventory, e.log).ExportAll(out);
        };
        // Makes the key that Import, List and Check of a map take in place of a plain name.
        auto item = [](const char* n) {
            ZRFInventoryItem i;
            std::snprintf(i.name, sizeof i.name, "%s", n);
            i.type = REC_MAP;
            i.version = 1;
            return i;
        };
        // `item` is captured by value because the stored function outlives this block.
        map.import = [item](const Env& e, const char* n, char** c) {
            return ZRFMgrMap(e.session, e.fmgr, e.inventory, e.log).Import(item(n), c);
        };
        map.list = [item](const Env& e, const char* n, char** c) {
            return ZRFMgrMap(e.session, e.fmgr, e.inventory, e.log).List(item(n), c);
        };
        map.check = [item](const Env& e, const char* n, char** c) {
            return ZRFMgrMap(e.session, e.fmgr, e.inventory, e.log).Check(item(n), c);
        };
        rows.push_back(map);
    }
    rows.push_back(Kind<ZRFMgrFormatGroup>(REC_FORMAT_GROUP, "G"));
    rows.push_back(Kind<ZRFMgrPlugin>(REC_PLUGIN, "P1"));
    return rows;
}

// A record split into its header and the cursor's text after the name.
struct Parsed {
    int version = 0;
    int32_t type = 0;
    std::string name;
    std::string rest;
};

// Decodes the prefix, then the header with the version just found. For
// "F!5.0.1!20!G,2!OUT1!IN_CSV!" the type is 20 and the name G, and rest holds what follows the
// name. If either step fails, name and rest stay empty, so callers have to compare the type or
// name before they use the result.
Parsed Parse(const std::string& record) {
    Parsed p;
    // The decoders need writable text. name and rest are copied out as strings, so nothing in the
    // result points into this local buffer.
    std::string copy = record;
    char* cursor = copy.data();
    char name[kZRFNameMax + 1] = {};
    int32_t number = 0;
    bool resultLine = false;
    if (ZRFDecodeRecordPrefix(&cursor, p.version) != 0) return p;
    if (ZRFDecodeRecordHeader(&cursor, p.version, p.type, name, number, &resultLine) != 0) return p;
    p.name = name;
    p.rest = cursor;
    return p;
}

// Fills the owner's database with the components that Rows() names and offers each row the
// arguments for its handler. All operations of a test share m_inventory and the log. Since a
// component already in the inventory is not written again, tests that walk the rows empty it
// between them.
class HandlerContractTest : public qorv::testing::TwoUserDbTest {
  protected:
    void SetUp() override {
        TwoUserDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // makeFull leaves the name of its step here, so that a failure says how far the filling
        // got.
        std::string step;
        ASSERT_TRUE(qorv::testing::makeFull(ownerSession(), otherName(), &step))
            << step << ": " << qorv::testing::lastError(ownerSession());
        m_fmgr = std::make_unique<ZRFMgrDB>(&ownerSession(), 1);
        m_ie = std::make_unique<fiekit::IeInDir>();
    }
    void TearDown() override {
        // Both objects go before the base class takes down the session the manager points to.
        m_ie.reset();
        m_fmgr.reset();
        TwoUserDbTest::TearDown();
    }
    // 501 is used for rows without a list of versions, which accept any of those tried.
    Env env(int version = 501) { return {&ownerSession(), m_fmgr.get(), &m_inventory, &m_ie->log(), version}; }

    // The row's record: the last record of its type that an export of its component writes.
    std::string recordOf(const Row& row) {
        // A legacy row answers its literal record, and map links answer the empty string.
        if (!row.record.empty() || row.name == nullptr) return row.record;
        // An inventory of its own: in the shared one the component might already be noted as
        // written, and the export would then be empty.
        ZRFInventoryList inventory(50, true);
        std::ostringstream out;
        fiekit::Console console;
        Env e = env();
        e.inventory = &inventory;
        // The format's export by name is called ExportByName and takes a third argument, so it
        // does not fit the form Kind looks for and is called directly.
        if (row.type == REC_FORMAT) {
            ZRFMgrFormat(e.session, e.fmgr, e.inventory, e.log, 40).ExportByName(row.name, &out, nullptr);
        } else {
            row.exportByName(e, row.name, &out);
        }
        std::string last;
        // An export may also write permission records and other components. A permission record
        // can carry the same name under another type, as G does with types 20 and 21, so both type
        // and name have to match.
        for (const std::string& r : qorv::testing::exportRecords(out.str()))
            if (Parse(r).type == row.type && Parse(r).name == row.name) last = r;
        return last;
    }

    std::unique_ptr<ZRFMgrDB> m_fmgr;
    ZRFInventoryList m_inventory{50, true};
    std::unique_ptr<fiekit::IeInDir> m_ie;
};
QORV_DB_TEST_BACKENDS(HandlerContractTest);

TEST_P(HandlerContractTest, ValidOnlyWithEverythingItNeeds) {
    // One dead session serves all rows that need a usable one.
    DeadSession dead;
    for (const Row& row : Rows()) {
        SCOPED_TRACE("record type " + std::to_string(row.type));
        const int version = row.versions.empty() ? 501 : row.versions.front();
        EXPECT_EQ(1, row.valid(env(version)));
        // 0 is the session, 1 the manager, 2 the inventory and 3 the log. Env is built anew in
        // each pass, so exactly one pointer is null.
        for (int hole = 0; hole < 4; ++hole) {
            if (hole == 2 && !row.takesInventory) continue;
            Env e = env(version);
            if (hole == 0) e.session = nullptr;
            if (hole == 1) e.fmgr = nullptr;
            if (hole == 2) e.inventory = nullptr;
            if (hole == 3) e.log = nullptr;
            EXPECT_EQ(0, row.valid(e)) << "null pointer " << hole;
        }
        if (row.takesInventory) {
            // For the delimiter, versions 31 and 32 must give 1 and the other six 0; a row without
            // a list must give 1 for all eight. This `version` hides the outer one, which is used
            // again below.
            for (int version : {31, 32, 40, 401, 411, 501, 520, 521}) {
                const bool valid =
                    row.versions.empty() || std::find(row.versions.begin(), row.versions.end(), version) != row.versions.end();
                EXPECT_EQ(valid ? 1 : 0, row.valid(env(version))) << "version " << version;
            }
        }
        if (row.needsUsableSession) {
            Env e = env(version);
            // Everything else is as in the valid case above, so a 0 can come only from the
            // session.
            e.session = &dead;
            EXPECT_EQ(0, row.valid(e)) << "over an unusable session";
        }
    }
}

TEST_P(HandlerContractTest, AComponentWrittenBeforeIsNotWrittenAgain) {
    for (const Row& row : Rows()) {
        // Leaves out the legacy kinds, map links and formats, none of which has an export by name
        // in its row.
        if (!row.exportByName || row.name == nullptr) continue;
        SCOPED_TRACE("record type " + std::to_string(row.type));
        // An earlier row may have brought this component along; the first export would then write
        // nothing.
        m_inventory.RemoveAll();
        fiekit::Console console;
        // The first export puts the component, and what it brings, into the run's inventory.
        std::ostringstream first;
        ASSERT_EQ(1, row.exportByName(env(), row.name, &first)) << m_ie->logText() << console.out();
        // Without this check a handler that writes nothing at all would pass the comparison below.
        ASSERT_NE("", first.str());
        std::ostringstream again;
        // The result stays 1: leaving out a component that is already written counts as success.
        EXPECT_EQ(1, row.exportByName(env(), row.name, &again));
        EXPECT_EQ("", again.str());
    }
}

TEST_P(HandlerContractTest, AKindTheDatabaseLacksWritesNothing) {
    std::string why;
    // A second database on the same backend, without the components that SetUp puts into the
    // owner's.
    std::unique_ptr<qorv::testing::TestDatabase> empty = qorv::testing::TestDatabase::create(GetParam(), true, &why);
    ASSERT_TRUE(empty) << why;
    ZRFMgrDB fmgr(&empty->session(), 1);
    for (const Row& row : Rows()) {
        if (!row.exportAll) continue;
        SCOPED_TRACE("record type " + std::to_string(row.type));
        m_inventory.RemoveAll();
        Env e = env();
        // Session and manager have to change together; with only one replaced, the handler could
        // still reach the full database through the other.
        e.session = &empty->session();
        e.fmgr = &fmgr;
        std::ostringstream out;
        fiekit::Console console;
        // Having nothing to export is a success, not an error.
        EXPECT_EQ(1, row.exportAll(e, &out));
        EXPECT_EQ("", out.str());
    }
}

TEST_P(HandlerContractTest, ImportListAndCheckResults) {
    // A difference fails the record, as under -4.
    g_fmgrIe.m_conflictMode = 3;
    for (const Row& row : Rows()) {
        // Taken from the database it is imported into, so the import must find the component
        // unchanged.
        const std::string record = recordOf(row);
        if (record.empty()) continue;
        SCOPED_TRACE("record type " + std::to_string(row.type) + ": " + record);
        const Parsed p = Parse(record);
        // Stops here if the record did not decode, since the name and rest would then be useless
        // for the operations below.
        ASSERT_EQ(row.type, p.type);
        fiekit::Console console;
        // Each call starts with an empty inventory and a fresh copy of the text, because an
        // operation moves the cursor and may leave items behind. The handler gets the version
        // decoded from the record, which matters for the legacy kinds that accept only a few.
        auto run = [&](const std::function<int(const Env&, const char*, char**)>& op, const std::string& rest) {
            m_inventory.RemoveAll();
            std::string text = rest;
            char* cursor = text.data();
            return op(env(p.version), p.name.c_str(), &cursor);
        };
        // A legacy record is stored by its first import; then it is identical.
        if (row.name == nullptr) run(row.import, p.rest);
        // Under mode 3 a difference would give 0, so 1 means that the comparison found none.
        EXPECT_EQ(1, run(row.import, p.rest)) << "identical";
        // The name is valid but a lone '!' stands where the fields should be, so every kind must
        // refuse it.
        EXPECT_EQ(0, run(row.import, "!")) << "failing";
        EXPECT_EQ(1, run(row.list, p.rest));
        if (row.check) {
            EXPECT_EQ(1, run(row.check, p.rest));
        }
    }
    // The mode is global and would otherwise carry over into later tests; FormatGroupTest puts
    // back the same value.
    g_fmgrIe.m_conflictMode = 2;
}

}  // namespace
