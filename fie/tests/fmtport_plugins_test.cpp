// Plug-in records: the record's layout, export by name and of everything, import through the plug-in
// factory with the ids of the importing database, conflicts, listing and check.
#include <gtest/gtest.h>
#include <xrformats/zrfmgr.h>
#include <xrplugins/zrpluginfactory.h>
#include <xrplugins/zruniversalidentity.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fiekit.h"
#include "records/zrfmgrplugin.h"
#include "testing/dumptables.h"
#include "testing/exportrecords.h"
#include "testing/fmtportworkspace.h"
#include "testing/rows.h"

namespace {

using fiekit::Text;
using qorv::testing::Backend;
using qorv::testing::exportRecords;
using qorv::testing::FmtportRun;
using qorv::testing::FmtportWorkspace;

// The closing entry of a list: empty name and value, five zeros, then the end flag 1. Each list in
// a record, whether templates, instances or one instance's values, is closed by such an entry.
const std::string kEnd = ",,0,0,0,0,0,1,";

// Clearing the whole struct sets padding and unused entries to zero too, which lets records be
// compared with memcmp. It also leaves every end flag at 0, so a test that fills a list must set
// endOfList itself unless the list is full.
ZRFMgrPluginInfo Cleared() {
    ZRFMgrPluginInfo info;
    std::memset(&info, 0, sizeof info);
    info.guard = ZR_RECORD_GUARD;
    return info;
}

// Gives the record from the plug-in's name up to the closing "!", without the "F!5.0.1!22!" in
// front. A failed write marks the test as failed but still returns what was written so far.
std::string Written(const ZRFMgrPluginInfo& info) {
    std::ostringstream out;
    EXPECT_EQ(1, ZRFPluginRecord::Write(info, out));
    return out.str();
}

// Parses the fields of a record after "F!5.0.1!22!<name>,"; the parser's result.
int Parsed(const std::string& fields, ZRFMgrPluginInfo& info, const char* name = "P") {
    // Parse moves a char* through the text, so it gets a local copy it may write to. The results
    // sit in arrays inside info and outlive the copy.
    std::string copy = fields;
    char* cursor = copy.data();
    return ZRFPluginRecord::Parse(name, &cursor, info);
}

// Five templates fill their list, so the first instance follows t5 directly. The instance's empty
// value list and the instance list are not full, and each ends with a kEnd.
TEST(PluginRecordTest, ListsEndWithTerminatorsUnlessFull) {
    ZRFMgrPluginInfo info = Cleared();
    std::strcpy(info.pluginName, "P5");
    std::strcpy(info.pluginDescription, "d");
    std::strcpy(info.pluginLibraryName, "lib");
    std::strcpy(info.pluginFactoryName, "make");
    info.pluginAppId = 7;
    info.pluginSubAppId = 8;
    info.pluginVersion = 2;
    info.pluginTypeId = 10004;
    for (int j = 0; j < 5; ++j) {
        // 121 is the size of the name with its closing zero, so the longest name has 120
        // characters; the width test below refuses one of 121.
        std::snprintf(info.parameterTemplates[j].parameterName, 121, "t%d", j + 1);
        std::strcpy(info.parameterTemplates[j].parameterDataValue, "NULL");
        info.parameterTemplates[j].parameterSeqNum = j + 1;
    }
    std::strcpy(info.instances[0].instanceName, "I");
    std::strcpy(info.instances[0].instanceDataValue, "NULL");
    info.instances[0].instanceId = 3;
    info.instances[0].parameters[0].endOfList = 1;
    info.instances[1].endOfList = 1;
    std::string templates;
    for (int j = 1; j <= 5; ++j) templates += "t" + std::to_string(j) + ",NULL," + std::to_string(j) + ",0,0,0,0,0,";
    // The instance's id 3 is the sixth field of its entry. The first kEnd closes its value list,
    // the second the instance list, and the type id 10004 ends the record.
    const std::string fields = "d,lib,make,7,8,2," + templates + "I,NULL,0,0,0,3,0,0," + kEnd + kEnd + "10004!";
    EXPECT_EQ("P5," + fields, Written(info));

    ZRFMgrPluginInfo back = Cleared();
    ASSERT_EQ(0, Parsed(fields, back, "P5"));
    // This compares every byte, so Parse must leave the entries it does not read, and the bytes
    // behind each string, as Cleared made them.
    EXPECT_EQ(0, std::memcmp(&info, &back, sizeof info)) << "read back as written";

    // No template and no instance: two terminators in a row; read back, both lists are empty.
    info = Cleared();
    std::strcpy(info.pluginName, "P0");
    info.parameterTemplates[0].endOfList = 1;
    info.instances[0].endOfList = 1;
    info.pluginTypeId = 10001;
    EXPECT_EQ("P0,,,,0,0,0," + kEnd + kEnd + "10001!", Written(info));
    back = Cleared();
    ASSERT_EQ(0, Parsed(",,,0,0,0," + kEnd + kEnd + "10001!", back, "P0"));
    // The unary plus hands the macro a plain value instead of a reference to the struct's field.
    EXPECT_NE(0u, +back.parameterTemplates[0].endOfList);
    EXPECT_NE(0u, +back.instances[0].endOfList);
}

// Widths of the record's fields and missing terminators: -4004, nothing cut.
TEST(PluginRecordTest, FieldsWiderThanTheRecordAreRefused) {
    const std::string lists = kEnd + kEnd + "1!";
    const std::string value65 = std::string(65, 'v');
    // Most limits are tried from both sides: a description of 254 characters is read and one of
    // 255 refused, a library name of 32 against 33, a value of 64 against 65. The template t
    // carries the end flag in its own entry, so the one kEnd after it belongs to the instance
    // list.
    const std::vector<std::pair<std::string, int>> cases = {
        {"d,lib,make,0,0,0," + lists, 0},
        {std::string(254, 'd') + ",lib,make,0,0,0," + lists, 0},
        {std::string(255, 'd') + ",lib,make,0,0,0," + lists, -4004},
        {"d," + std::string(32, 'l') + ",make,0,0,0," + lists, 0},
        {"d," + std::string(33, 'l') + ",make,0,0,0," + lists, -4004},
        {"d,lib," + std::string(33, 'f') + ",0,0,0," + lists, -4004},
        {"d,lib,make,0,0,0,t," + std::string(64, 'v') + ",1,0,0,0,0,1," + kEnd + "1!", 0},
        {"d,lib,make,0,0,0,t," + value65 + ",1,0,0,0,0,1," + kEnd + "1!", -4004},
        {"d,lib,make,0,0,0," + std::string(121, 'n') + ",x,1,0,0,0,0,1," + kEnd + "1!", -4004},
        {"d,lib,make,0,0,0," + kEnd, -4004},  // no instance list, no type id
        {"d,lib,make,0,0,0," + kEnd + kEnd, -4004},
    };
    for (const auto& [fields, expected] : cases) {
        // Each case starts from a cleared record, so nothing read by a refused one reaches the
        // next.
        ZRFMgrPluginInfo info = Cleared();
        EXPECT_EQ(expected, Parsed(fields, info)) << fields;
    }
}

// PLG: P1 (template "suffix", control instance "PLUG1" with "!!"), P0 (nothing), P5 (five templates,
// one instance), made in that order through the factory.
class FmtportPluginsTest : public fiekit::RunTest {
  protected:
    // A back end whose workspace cannot be made skips the test and gives the reason. Since a skip
    // here keeps the test body from running, the tests use ws() without checking it.
    void SetUp() override {
        std::string why;
        m_ws = FmtportWorkspace::create(GetParam(), FMTPORT_PATH, &why);
        if (!m_ws) GTEST_SKIP() << why;
    }

    // The session travels as a plain address, so an identity must not be used after its session is
    // gone. What the strings and numbers mean depends on the call: a plug-in gives name, library,
    // factory and description, a template its name and, in l1, its sequence number.
    static ZRUniversalIdentity Id(ZRSesDBBase& s, const std::string& s1 = "", const std::string& s2 = "",
                                  const std::string& s3 = "", const std::string& s4 = "", int32_t l1 = 0,
                                  int32_t l2 = 0, int32_t l3 = 0, int32_t l4 = 0) {
        return ZRUniversalIdentity("DATABASE", "ZRSesDBBase", reinterpret_cast<intptr_t>(&s), s1, s2, s3, s4, l1,
                                   l2, l3, l4);
    }
    // A plug-in with its templates and instances (each instance's values by template name).
    static void Make(ZRSesDBBase& s, const std::string& name, const std::vector<std::string>& templates,
                     const std::vector<std::string>& instances, const std::string& value = "") {
        // A failed ASSERT returns from Make only, and the calling test goes on. A value that is
        // not empty needs at least one template, because it is stored for templates[0].
        ZRExtensiblePluginFactory factory;
        ZRUniversalIdentity plugin = Id(s, name, "zrtestplugin", "CreateTestPlugin", "d", 0, 1000, 100, 0);
        ASSERT_TRUE(factory.createPlugin(plugin)) << name;
        // The database draws the type id when the plug-in is created. It is read back by name and
        // put into the identity before templates and instances are made with it.
        ZRFMgrDB fmgr(&s, 1);
        ZRFMgrPluginInfo info = Cleared();
        std::strcpy(info.pluginName, name.c_str());
        ASSERT_EQ(1, fmgr.GetPluginInfo(&info));
        plugin.setL_Filler4(info.pluginTypeId);
        for (size_t j = 0; j < templates.size(); ++j)
            ASSERT_TRUE(factory.createParameter(plugin, plugin, Id(s, templates[j], "", "", "", int32_t(j + 1))));
        for (const std::string& i : instances) {
            ZRUniversalIdentity instance = Id(s, i, "", "", "", 0, 1000, 100);
            ASSERT_TRUE(factory.createInstance(plugin, instance, instance));
            ASSERT_TRUE(factory.retrieveInstance(plugin, instance, 1));
            // For "!!" the length 2 and the 1 are passed along with the text; with the template's
            // sequence number 1 in front they show up in an export as ",1,2,1,".
            if (!value.empty()) {
                ASSERT_TRUE(factory.updateInstanceParameter(plugin, instance, Id(s, templates[0]),
                                                            Id(s, "", value, "", "", 0, int32_t(value.size()), 1)));
            }
        }
    }
    // The order matters: type ids are drawn as the plug-ins are made, and the export of everything
    // is expected in that order, P1 before P0. The session is let go on return, before a test
    // starts the program.
    void MakePlg(qorv::testing::TestDatabase& db) {
        auto s = db.openSession();
        Make(*s, "P1", {"suffix"}, {"PLUG1"}, "!!");
        Make(*s, "P0", {}, {});
        Make(*s, "P5", {"t1", "t2", "t3", "t4", "t5"}, {"I5"});
    }
    // Looks the plug-in up by name in a session of its own, so it sees what is stored. A name that
    // is not found fails the test without stopping it.
    static ZRFMgrPluginInfo Read(qorv::testing::TestDatabase& db, const char* name) {
        auto s = db.openSession();
        ZRFMgrDB fmgr(s.get(), 1);
        ZRFMgrPluginInfo info = Cleared();
        std::strcpy(info.pluginName, name);
        EXPECT_EQ(1, fmgr.GetPluginInfo(&info)) << name;
        return info;
    }
    // This dump keeps the id counters, so two equal dumps also show that no id was drawn in
    // between. Where a draw may remain after a refused import, the tests use dumpRows.
    std::string dump(qorv::testing::TestDatabase& db) {
        auto s = db.openSession();
        return qorv::testing::dumpTables(*s, qorv::testing::kPluginTables);
    }
    // The plug-in tables without the id counters: a draw stays drawn on a back end that draws outside
    // the transaction, and ids are never reused.
    std::string dumpRows(qorv::testing::TestDatabase& db) {
        auto s = db.openSession();
        return qorv::testing::dumpTables(
            *s, qorv::testing::tablesWithoutCounters({qorv::testing::kPluginTables}));
    }
    // The value a plug-in's instance holds for a template, as the engine reads the rows.
    std::string valueOf(qorv::testing::TestDatabase& db, const char* plugin, const char* instance,
                        const char* name) {
        auto s = db.openSession();
        // An instance and its values are rows of the same table, joined here by instance id. The
        // row with SEQ_NUM 0 carries the instance's name, and rows above 0 carry one value each.
        // For P1, PLUG1 and suffix the result is "!!".
        return qorv::testing::queryText(
            *s,
            "SELECT V.DATA_VALUE FROM ZR_PLUGIN_MD V, ZR_PLUGIN_MD I, ZR_CMPNT C WHERE C.TYPE = 1000 AND "
            "C.NAME = ? AND I.TYPE_ID = C.ID AND I.SEQ_NUM = 0 AND I.DATA_NAME = ? AND V.TYPE_ID = C.ID AND "
            "V.INSTANCE_ID = I.INSTANCE_ID AND V.SEQ_NUM > 0 AND V.DATA_NAME = ?",
            {plugin, instance, name});
    }
    // PLG exported by name from A into "plg.exp".
    void exportPlg() {
        MakePlg(ws().databaseA());
        // The order of the names fixes the places in the file: after the first record come P0 at
        // index 1, P1 at 2 and P5 at 3. Later tests take P1 by index 2.
        const FmtportRun run =
            ws().run({"-e", "plg.exp", "-k", "22", "P0", "0", "-k", "22", "P1", "0", "-k", "22", "P5", "0"});
        ASSERT_EQ(0, run.exitStatus) << run.out << run.err << ws().read("Fmtport.log");
        // plg.exp must outlive clean(), because the tests import it and read it afterwards.
        clean();
    }
};

INSTANTIATE_TEST_SUITE_P(Backends, FmtportPluginsTest,
                         ::testing::Values(Backend::SQLite, Backend::PostgreSQL), qorv::testing::backendParamName);

TEST_P(FmtportPluginsTest, ExportByNameWritesEachPluginOnceWithoutPermissions) {
    MakePlg(ws().databaseA());
    const ZRFMgrPluginInfo p0 = Read(ws().databaseA(), "P0");
    const ZRFMgrPluginInfo p1 = Read(ws().databaseA(), "P1");
    // P1 is asked for twice and NONE once. Neither is an error, and neither adds a record.
    FmtportRun run = ws().run({"-e", "a.exp", "-k", "22", "P0", "0", "-k", "22", "P1", "0", "-k", "22", "P1", "0",
                               "-k", "22", "NONE", "0"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << ws().read("Fmtport.log");
    std::vector<std::string> records = exportRecords(ws().read("a.exp"));
    // One record that is no plug-in, then P0 and P1, makes three.
    ASSERT_EQ(3u, records.size());
    EXPECT_EQ("F!5.0.1!22!P0,d,zrtestplugin,CreateTestPlugin,1000,100,0," + kEnd + kEnd +
                  std::to_string(p0.pluginTypeId) + "!",
              records[1]);
    // Written starts with "P1,", and dropping those three characters leaves the fields to put
    // behind the full prefix.
    EXPECT_EQ("F!5.0.1!22!P1," + Written(p1).substr(3), records[2]);
    // A "!" separates the parts of a record, so the value "!!" has to be written as \x21\x21.
    EXPECT_NE(std::string::npos, records[2].find(",suffix,\\x21\\x21,1,2,1,")) << records[2];
    clean();

    // NONE alone gives a good run whose file holds just the first record, whereas an unknown name
    // below ends with status 1 and is named in the log.
    run = ws().run({"-e", "none.exp", "-k", "22", "NONE", "0"});
    EXPECT_EQ(0, run.exitStatus);
    EXPECT_EQ(1u, exportRecords(ws().read("none.exp")).size());
    clean();

    run = ws().run({"-e", "no.exp", "-k", "22", "NOSUCH", "0"});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(ZRF_NO_SUCH_COMPONENT)) << messageLog();
    EXPECT_NE(std::string::npos,
              ws().read("Fmtport.log").find(fiekit::StatusLine(ZRF_NO_SUCH_COMPONENT, " (Plugin: NOSUCH)")))
        << ws().read("Fmtport.log");
}

TEST_P(FmtportPluginsTest, ExportOfEverythingWritesThePluginsByTypeId) {
    FmtportRun run = ws().run({"-e", "empty.exp"});
    for (const std::string& r : exportRecords(ws().read("empty.exp"))) EXPECT_EQ(std::string::npos, r.find("!22!"));
    clean();
    MakePlg(ws().databaseA());
    run = ws().run({"-e", "all.exp"});
    std::vector<std::string> plugins;
    // The prefix "F!5.0.1!22!" is 11 characters long and the names here have two, so substr(11, 2)
    // is the name.
    for (const std::string& r : exportRecords(ws().read("all.exp")))
        if (r.rfind("F!5.0.1!22!", 0) == 0) plugins.push_back(r.substr(11, 2));
    // By name P0 would come first; P1 leads because it was made first and has the lowest type id.
    EXPECT_EQ((std::vector<std::string>{"P1", "P0", "P5"}), plugins);
}

TEST_P(FmtportPluginsTest, ImportMakesEverythingWithTheIdsOfTheTarget) {
    exportPlg();
    {
        // X takes B's first type id and instance id, so the file's ids name nothing of B.
        auto s = ws().databaseB().openSession();
        Make(*s, "X", {"suffix"}, {"XI"}, "xx");
    }
    const std::string xBefore = Written(Read(ws().databaseB(), "X"));
    const FmtportRun run = ws().run({"-i", "plg.exp", "-s", "target", "-4"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << ws().read("Fmtport.log");
    EXPECT_EQ(std::string::npos, ws().read("Fmtport.log").find(Text(ZRF_MSG_STATUS_START) + Text(6)));
    EXPECT_EQ("!!", valueOf(ws().databaseB(), "P1", "PLUG1", "suffix"));
    EXPECT_EQ(xBefore, Written(Read(ws().databaseB(), "X")));
    EXPECT_EQ("xx", valueOf(ws().databaseB(), "X", "XI", "suffix"));
    const ZRFMgrPluginInfo a = Read(ws().databaseA(), "P1");
    const ZRFMgrPluginInfo b = Read(ws().databaseB(), "P1");
    // In A, P1 was the first plug-in made; in B, X already took the first id.
    EXPECT_NE(+a.pluginTypeId, +b.pluginTypeId);
    EXPECT_STREQ("suffix", b.parameterTemplates[0].parameterName);
    EXPECT_STREQ("PLUG1", b.instances[0].instanceName);
    // The instance must point to the type id drawn in B, not to the one in the file.
    EXPECT_EQ(+b.pluginTypeId, +b.instances[0].instanceTypeId);
    const ZRFMgrPluginInfo p5 = Read(ws().databaseB(), "P5");
    EXPECT_STREQ("t5", p5.parameterTemplates[4].parameterName);
    EXPECT_STREQ("I5", p5.instances[0].instanceName);
    EXPECT_NE(0u, +Read(ws().databaseB(), "P0").instances[0].endOfList);
    clean();

    // Into the database it came from: the creates are refused, the stored plug-ins compare equal.
    const std::string before = dump(ws().databaseA());
    // Without "-s target" the run works on A, which already holds all three plug-ins. The dump
    // includes the counters, so not even an id may be drawn.
    const FmtportRun again = ws().run({"-i", "plg.exp", "-4"});
    EXPECT_EQ(0, again.exitStatus) << again.out << again.err << ws().read("Fmtport.log");
    EXPECT_EQ(before, dump(ws().databaseA()));
}

// A plug-in of another database travels whole: its version, its templates' default values and its
// instances' values are stored, and its export from here is the record it came in, but for the type
// and instance ids, which are each database's own.
TEST_P(FmtportPluginsTest, AnImportedPluginExportsAsTheRecordItCameIn) {
    // An entry is name, value, sequence number, value length, one more number, instance id, type
    // id and end flag: "suffix,xyz,1,3,1,90002,90001,0" is value 1, three characters long. Each
    // instance comes twice, once as the instance and again, with sequence number 0, as the first
    // entry of its own value list. PVJ's width has no value, hence NULL with length 0.
    const std::string fields =
        "d,zrtestplugin,CreateTestPlugin,1000,100,3,"
        "suffix,ab,1,2,1,0,90001,0,width,12,2,2,3,0,90001,0," + kEnd +
        "PVI,NULL,0,0,0,90002,90001,0,PVI,NULL,0,0,0,90002,90001,0,suffix,xyz,1,3,1,90002,90001,0,"
        "width,7,2,1,3,90002,90001,0," + kEnd +
        "PVJ,NULL,0,0,0,90003,90001,0,PVJ,NULL,0,0,0,90003,90001,0,suffix,q,1,1,1,90003,90001,0,"
        "width,NULL,2,0,0,90003,90001,0," + kEnd + kEnd + "90001!";
    ws().write("pv.exp", "F!5.0.1!22!PV," + fields + "\n");
    FmtportRun run = ws().run({"-i", "pv.exp", "-s", "target", "-4"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << ws().read("Fmtport.log");
    clean();
    run = ws().run({"-e", "back.exp", "-s", "target", "-k", "22", "PV", "0"});
    ASSERT_EQ(0, run.exitStatus) << run.out << run.err << ws().read("Fmtport.log");
    const std::vector<std::string> records = exportRecords(ws().read("back.exp"));
    ASSERT_EQ(2u, records.size()) << ws().read("back.exp");
    ASSERT_EQ(0u, records[1].rfind("F!5.0.1!22!PV,", 0)) << records[1];

    // Both sides read alike, with every id cleared.
    const auto withoutIds = [](const std::string& text) {
        ZRFMgrPluginInfo info = Cleared();
        EXPECT_EQ(0, Parsed(text, info, "PV")) << text;
        info.pluginTypeId = 0;
        // The loops run over the whole arrays, beyond the end flags. That does no harm, as Write
        // stops at the flag and leaves those entries out.
        for (auto& t : info.parameterTemplates) t.parameterInstanceId = t.parameterTypeId = 0;
        for (auto& i : info.instances) {
            i.instanceId = i.instanceTypeId = 0;
            for (auto& v : i.parameters) v.parameterInstanceId = v.parameterTypeId = 0;
        }
        return Written(info);
    };
    // The check of the prefix above guarantees that this cut leaves exactly the fields after the
    // name, which is the form Parsed takes.
    const std::string back = records[1].substr(std::string("F!5.0.1!22!PV,").size());
    EXPECT_EQ(withoutIds(fields), withoutIds(back));
    const ZRFMgrPluginInfo stored = Read(ws().databaseB(), "PV");
    EXPECT_EQ(3, +stored.pluginVersion);
    EXPECT_STREQ("ab", stored.parameterTemplates[0].parameterDataValue);
    // These values are read from the tables directly, so they do not depend on the export just
    // compared.
    EXPECT_EQ("xyz", valueOf(ws().databaseB(), "PV", "PVI", "suffix"));
    EXPECT_EQ("7", valueOf(ws().databaseB(), "PV", "PVI", "width"));
    EXPECT_EQ("q", valueOf(ws().databaseB(), "PV", "PVJ", "suffix"));

    // Checked against what is stored here, the record differs in its type id only, which is each
    // database's own: no difference.
    clean();
    run = ws().run({"-I", "pv.exp", "-s", "target"});
    const std::string log = ws().read("Fmtport.log");
    EXPECT_EQ(std::string::npos, log.find("typeId")) << log;
    EXPECT_EQ(std::string::npos, log.find("version")) << log;

    // The same file again finds the plug-in identical and changes nothing.
    clean();
    const std::string before = dumpRows(ws().databaseB());
    run = ws().run({"-i", "pv.exp", "-s", "target", "-4"});
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << ws().read("Fmtport.log");
    // A stored plug-in that differs logs -4006, so its absence shows that the two were found
    // equal.
    EXPECT_FALSE(logged(-4006)) << messageLog();
    EXPECT_EQ(before, dumpRows(ws().databaseB()));
}

TEST_P(FmtportPluginsTest, APluginThatCannotBeMadeWholeLeavesNothing) {
    const std::string lists = kEnd + kEnd + "10000!";
    const std::string twice = "s,NULL,1,0,0,0,10000,0," + kEnd + "I,NULL,0,0,0,1,10000,0," +
                              kEnd + "I,NULL,0,0,0,2,10000,0," + kEnd + kEnd +
                              "10000!";
    // PE and PF have a path in the library name, and PG has a factory name that starts with a
    // digit, which no C function name can.
    const std::vector<std::string> records = {
        "F!5.0.1!22!PD,d,zrtestplugin,CreateTestPlugin,1,1,0," + twice,
        "F!5.0.1!22!PE,d,../evil,CreateTestPlugin,1,1,0," + lists,
        "F!5.0.1!22!PF,d,a/b,CreateTestPlugin,1,1,0," + lists,
        "F!5.0.1!22!PG,d,zrtestplugin,1abc,1,1,0," + lists,
    };
    // The first run enters the session user among B's participants.
    ws().write("none.exp", "");
    ws().run({"-u", "none.exp", "-s", "target"});
    clean();
    // Taken after that run, so the participant it enters is not mistaken for a change made by a
    // bad record.
    const std::string before = dumpRows(ws().databaseB());
    for (const std::string& record : records) {
        SCOPED_TRACE(record.substr(0, 30));
        ws().write("bad.exp", record + "\n");
        const FmtportRun run = ws().run({"-i", "bad.exp", "-s", "target", "-o"});
        EXPECT_EQ(1, run.exitStatus);
        EXPECT_TRUE(logged(-4307)) << messageLog();
        EXPECT_EQ(before, dumpRows(ws().databaseB()));
        // The refused record ends up in the error file exactly as it was in the input.
        EXPECT_EQ(record + "\n", ws().read("Fmtport.err"));
        clean();
    }
}

TEST_P(FmtportPluginsTest, ConflictsKeepOverwriteAndRename) {
    exportPlg();
    ws().write("p1.exp", exportRecords(ws().read("plg.exp"))[2] + "\n");
    ASSERT_EQ(0, ws().run({"-i", "p1.exp", "-s", "target", "-4"}).exitStatus);
    {
        auto s = ws().databaseB().openSession();
        // The file still says "d", so from here on P1 in the file and P1 in B differ in their
        // description.
        ASSERT_EQ(1, qorv::testing::exec(*s, "UPDATE ZR_CMPNT SET DESCRIPTION = 'other' WHERE NAME = 'P1'"));
    }
    clean();
    const std::string before = dump(ws().databaseB());
    FmtportRun run = ws().run({"-i", "p1.exp", "-s", "target", "-4"});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4006));
    clean();
    run = ws().run({"-i", "p1.exp", "-s", "target", "-g"});
    EXPECT_EQ(0, run.exitStatus) << ws().read("Fmtport.log");
    EXPECT_NE(std::string::npos, ws().read("Fmtport.log").find("\t[" + Text(3051) + "]\n")) << ws().read("Fmtport.log");
    clean();
    run = ws().run({"-i", "p1.exp", "-s", "target", "-o"});
    EXPECT_EQ(0, run.exitStatus) << ws().read("Fmtport.log");
    EXPECT_NE(std::string::npos, ws().read("Fmtport.log").find("\t[" + Text(3052) + "]\n"));
    // One comparison covers all three runs: -4 fails with a conflict, while -g and -o succeed with
    // messages 3051 and 3052. Even after -o the stored plug-in is unchanged and its description is
    // still "other".
    EXPECT_EQ(before, dump(ws().databaseB()));
    clean();
    // With -n the answers come from standard input: R to rename, then the new name P1B. The stored
    // P1 must stay as it is beside the new plug-in.
    run = ws().run({"-i", "p1.exp", "-s", "target", "-n"}, "R\nP1B\n");
    EXPECT_EQ(0, run.exitStatus) << run.out << ws().read("Fmtport.log");
    EXPECT_NE(std::string::npos, ws().read("Fmtport.log").find("\t[" + Text(3050, "P1", "P1B") + "]\n"));
    EXPECT_EQ("!!", valueOf(ws().databaseB(), "P1B", "PLUG1", "suffix"));
    EXPECT_EQ("other", qorv::testing::queryText(*ws().databaseB().openSession(),
                                                "SELECT DESCRIPTION FROM ZR_CMPNT WHERE NAME = 'P1'"));
}

TEST_P(FmtportPluginsTest, ATypeIdOfAnotherDatabaseIsNoDifference) {
    exportPlg();
    ASSERT_EQ(0, ws().run({"-i", "plg.exp", "-s", "target", "-4"}).exitStatus);
    clean();
    // A's P1 has another type id than B's P1: ids are drawn by each database.
    std::string record = exportRecords(ws().read("plg.exp"))[2];
    // bang is the place of the last comma, behind which only the type id and the closing "!"
    // follow. A record ending in ",1,7!" would thus end in ",1,99999!".
    const size_t bang = record.rfind(',');
    record = record.substr(0, bang + 1) + "99999!";
    ws().write("id.exp", record + "\n");
    const std::string before = dumpRows(ws().databaseB());
    FmtportRun run = ws().run({"-i", "id.exp", "-s", "target", "-4"});
    EXPECT_EQ(0, run.exitStatus) << run.out << run.err << ws().read("Fmtport.log");
    EXPECT_FALSE(logged(-4006)) << messageLog();
    EXPECT_EQ(before, dumpRows(ws().databaseB()));
    clean();
    // Any other field still differs.
    const size_t name = record.find("P1,");
    ASSERT_NE(std::string::npos, name);
    // name + 3 is where the description starts, and the next comma ends it, so "P1,d,zrtestplugin"
    // becomes "P1,other,zrtestplugin". The type id 99999 stays in, yet only the description may be
    // reported.
    ws().write("id.exp", record.substr(0, name + 3) + "other" + record.substr(record.find(',', name + 3)) + "\n");
    run = ws().run({"-i", "id.exp", "-s", "target", "-4"});
    EXPECT_EQ(1, run.exitStatus);
    EXPECT_TRUE(logged(-4006));
    const std::string log = ws().read("Fmtport.log");
    EXPECT_NE(std::string::npos, log.find("description")) << log;
    EXPECT_EQ(std::string::npos, log.find("typeId")) << log;
}

TEST_P(FmtportPluginsTest, OverlongFieldsStopTheImport) {
    const std::string lists = kEnd + kEnd + "1!";
    // Each record is one character over a limit: 255 for the description, 33 for the library name
    // and 65 for a template's value.
    for (const std::string& record : std::vector<std::string>{
             "F!5.0.1!22!PW," + std::string(255, 'd') + ",zrtestplugin,CreateTestPlugin,0,0,0," + lists,
             "F!5.0.1!22!PW,d," + std::string(33, 'l') + ",CreateTestPlugin,0,0,0," + lists,
             "F!5.0.1!22!PW,d,zrtestplugin,CreateTestPlugin,0,0,0,t," + std::string(65, 'v') + ",1,0,0,0,0,1," +
                 kEnd + "1!"}) {
        ws().write("w.exp", "F!5.0.1!22!POK,d,zrtestplugin,CreateTestPlugin,0,0,0," + lists + "\n" + record +
                                "\nF!5.0.1!22!PAFTER,d,zrtestplugin,CreateTestPlugin,0,0,0," + lists + "\n");
        const FmtportRun run = ws().run({"-i", "w.exp", "-s", "target", "-4"});
        EXPECT_EQ(1, run.exitStatus);
        EXPECT_TRUE(logged(-4004));
        // The record before the damaged one is stored, the one after it not read.
        auto s = ws().databaseB().openSession();
        EXPECT_EQ(0, qorv::testing::queryInt(*s, "SELECT COUNT(*) FROM ZR_CMPNT WHERE NAME = 'PW'"));
        // The count stays 1 over all three rounds, because from the second on POK is already
        // stored and equal to the one in the file.
        EXPECT_EQ(1, qorv::testing::queryInt(*s, "SELECT COUNT(*) FROM ZR_CMPNT WHERE NAME = 'POK' AND TYPE = 1000"));
        EXPECT_EQ(0, qorv::testing::queryInt(*s, "SELECT COUNT(*) FROM ZR_CMPNT WHERE NAME = 'PAFTER'"));
        clean();
    }
}

TEST_P(FmtportPluginsTest, ListAndCheck) {
    exportPlg();
    FmtportRun run = ws().run({"-t", "plg.exp", "-s", "target"});
    EXPECT_EQ(0, run.exitStatus);
    const std::string list = ws().read("Fmtport.log");
    EXPECT_NE(std::string::npos,
              list.find("\nName='P1'\nLibraryName='zrtestplugin'\nFactoryName='CreateTestPlugin'\nDescription='d'\n"
                        "AppId=1000\nSubAppId=100\n"))
        << list;
    // A template made without a default value is listed with the text NULL.
    EXPECT_NE(std::string::npos, list.find("\n\nPluginParameterName='suffix'\nPluginParameterDataValue='NULL'\n"));
    EXPECT_NE(std::string::npos, list.find("\n\nInstanceName='PLUG1'\n"));
    // The listing shows the value itself, not the \x21\x21 that the file holds for it.
    EXPECT_NE(std::string::npos, list.find("\nInstanceParameterName='suffix'\nInstanceParameterDataValue='!!'\n"));
    clean();

    ASSERT_EQ(0, ws().run({"-i", "plg.exp", "-s", "target", "-4"}).exitStatus);
    {
        // The block lets go of this session before the program opens the same database.
        auto s = ws().databaseB().openSession();
        ASSERT_EQ(1, qorv::testing::exec(*s, "UPDATE ZR_PLUGIN SET FACTORY_NAME = 'other' WHERE TYPE_ID = "
                                             "(SELECT ID FROM ZR_CMPNT WHERE NAME = 'P1' AND TYPE = 1000)"));
        // The type ids of B are B's; the check compares them as they are.
        ASSERT_GE(qorv::testing::exec(*s, "UPDATE ZR_PLUGIN_MD SET DATA_VALUE = 'zz' WHERE DATA_VALUE = '!!'"), 1);
    }
    clean();
    // Only P1, with the type id of B, so that the factory name is the one difference.
    std::string record = exportRecords(ws().read("plg.exp"))[2];
    // Everything behind the last comma is replaced by B's own type id and the closing "!".
    record = record.substr(0, record.rfind(',') + 1) + std::to_string(Read(ws().databaseB(), "P1").pluginTypeId) + "!";
    ws().write("p1.exp", record + "\n");
    run = ws().run({"-I", "p1.exp", "-s", "target"});
    const std::string check = ws().read("Fmtport.log");
    EXPECT_NE(std::string::npos, check.find("factoryName")) << check;
    for (const char* other : {"typeId", "description", "suffix", "PLUG1"})
        EXPECT_EQ(std::string::npos, check.find(other)) << other << check;
}

}  // namespace
