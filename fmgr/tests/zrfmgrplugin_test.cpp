// Plug-in definitions: create, read with instances, parameters and templates, rename, descriptors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fmgrkit.h"

namespace {

// Builds plug-in and metadata records and runs them through the manager's create, read, rename and
// descriptor calls, checking results with plain SQL. The fixture's helpers insert the definitions
// a test needs, and the tests then read them back through the manager or straight from the tables.
// A refused call is expected to return 0, set a negative error number and leave the tables alone,
// which several tests prove by comparing table dumps from before and after. The records start
// zeroed, so a field that is still zero or empty after a refusal was not filled by the call.
ZRFMgrPluginInfo pluginRecord(const std::string& name, const std::string& library = "libx.so",
                              const std::string& factory = "makeX") {
    ZRFMgrPluginInfo p;
    std::memset(&p, 0, sizeof p);
    // The name copy holds back one byte, so the zeroed record keeps it terminated. The library and
    // factory copies below hold back none: a text as long as its field leaves no null there, which
    // the length check has to cope with.
    std::memcpy(p.pluginName, name.data(), std::min(name.size(), sizeof p.pluginName - 1));
    std::memcpy(p.pluginLibraryName, library.data(), std::min(library.size(), sizeof p.pluginLibraryName));
    std::memcpy(p.pluginFactoryName, factory.data(), std::min(factory.size(), sizeof p.pluginFactoryName));
    p.pluginAppId = 7;
    p.pluginSubAppId = 8;
    return p;
}

// Fills one metadata row whose role follows from its numbers: instance id 0 makes a parameter
// template, a non-zero instance id with sequence 0 is the instance's own row, and a higher
// sequence is one of its parameters. The texts are cut to stay terminated.
ZRFMgrPluginMetaDataInfo metaRecord(int32_t typeId, int32_t instanceId, int32_t seq, const std::string& name,
                                    const std::string& value = "NULL") {
    ZRFMgrPluginMetaDataInfo m;
    std::memset(&m, 0, sizeof m);
    m.typeId = typeId;
    m.instanceId = instanceId;
    m.seqNum = seq;
    std::memcpy(m.dataName, name.data(), std::min(name.size(), sizeof m.dataName - 1));
    std::memcpy(m.dataValue, value.data(), std::min(value.size(), sizeof m.dataValue - 1));
    // The length is that of the whole value, without the null: "example" gives 7 and the default
    // "NULL" gives 4.
    m.dataLen = static_cast<int32_t>(value.size());
    m.dataType = 1;
    return m;
}

}  // namespace

class FMgrPluginTest : public fmgrkit::ManagerTest {
  protected:
    // Returns the id that CreatePlugin writes into the record. EXPECT is used because ASSERT needs
    // a function returning void; after a refusal the id returned is the zero from the cleared
    // record.
    int32_t create(const std::string& name) {
        ZRFMgrPluginInfo p = pluginRecord(name);
        EXPECT_EQ(1, mo().CreatePlugin(&p)) << name << " " << err();
        return p.pluginId;
    }
    void meta(int32_t typeId, int32_t instanceId, int32_t seq, const std::string& name,
              const std::string& value = "NULL") {
        ZRFMgrPluginMetaDataInfo m = metaRecord(typeId, instanceId, seq, name, value);
        ASSERT_EQ(1, mo().CreatePluginMetaData(&m)) << err();
        EXPECT_EQ(0, err());
    }
    // Reads the counter as stored, which is the last id handed out and not the next one.
    int32_t counter() { return queryInt("SELECT SEQ_NUM FROM ZR_CNTR WHERE ID_TYPE = 'PLUGIN_TYPE_ID'"); }
};
QORV_DB_TEST_BACKENDS(FMgrPluginTest);

TEST_P(FMgrPluginTest, CreateDrawsTypeIdsFromTheSharedCounter) {
    // Without a counter row the first create has to start the sequence itself, so the ids below
    // are absolute. Both spellings are removed so that the later check can tell which one the
    // manager writes.
    exec("DELETE FROM ZR_CNTR WHERE ID_TYPE IN ('PLUGIN_TYPE_ID', 'PLUGINTYPE_ID')");
    EXPECT_EQ(10000, create("P1"));  // the plug-in manager's first id too
    EXPECT_EQ(10001, create("P2"));
    // Two creates drew 10000 and 10001, and the counter stays at the second; the next draw adds
    // one to it.
    EXPECT_EQ(10001, counter());
    // The inserted row carries the table's defaults.
    EXPECT_EQ(
        " |0| | | | | | ",
        queryText(
            "SELECT CHG_ACT || '|' || CAST(FILLER1 AS VARCHAR(10)) || '|' || FILLER2 || '|' || FILLER3 || "
            "'|' || FILLER4 || '|' || FILLER5 || '|' || FILLER6 || '|' || FILLER7 FROM ZR_CNTR "
            "WHERE ID_TYPE = 'PLUGIN_TYPE_ID'"));
    EXPECT_EQ(0, queryInt("SELECT COUNT(*) FROM ZR_CNTR WHERE ID_TYPE = 'PLUGINTYPE_ID'"));
    EXPECT_EQ("libx.so|makeX",
              queryText("SELECT SHAREDLIB_NAME || '|' || FACTORY_NAME FROM ZR_PLUGIN WHERE TYPE_ID = 10000"));
    // The component row gets version 0 and a single blank as description, although the record's
    // description was empty. The read test expects that blank to come back as an empty string.
    EXPECT_EQ("P1|0| ", queryText("SELECT NAME || '|' || CAST(VERSION AS VARCHAR(10)) || '|' || DESCRIPTION "
                                  "FROM ZR_CMPNT WHERE TYPE = 1000 AND ID = 10000"));
    EXPECT_EQ(7, queryInt("SELECT APP_GROUP FROM ZR_PLUGIN_APPS WHERE TYPE_ID = 10000"));
    EXPECT_EQ(8, queryInt("SELECT APP_SUBGROUP FROM ZR_PLUGIN_APPS WHERE TYPE_ID = 10000"));

    // The plug-in manager may have moved the counter on.
    exec("UPDATE ZR_CNTR SET SEQ_NUM = 10005 WHERE ID_TYPE = 'PLUGIN_TYPE_ID'");
    // The draw works from the stored value, 10005 + 1 = 10006, not from a number remembered since
    // P2.
    EXPECT_EQ(10006, create("P3"));

    // A second plug-in of one name is refused at its ZR_CMPNT row.
    ZRFMgrPluginInfo again = pluginRecord("P1");
    EXPECT_EQ(0, mo().CreatePlugin(&again));
    EXPECT_EQ(-2642, err());
}

TEST_P(FMgrPluginTest, UnsafeLibraryAndFactoryNamesAreRefusedBeforeAnyStatement) {
    const std::string before = qorv::testing::dumpTables(session(), qorv::testing::kPluginTables);
    // The first member is the library, the second the factory. Libraries fail here for path
    // separators, "..", a blank inside, no text or 33 characters; factories fail for a leading
    // digit, a hyphen, no text or 33 characters. In each pair the other half is acceptable, so the
    // refusal has one cause.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"../evil", "makeX"},
        {"a/b", "makeX"},
        {"a\\b", "makeX"},
        {"", "makeX"},
        {std::string(33, 'l'), "makeX"},
        {"..", "makeX"},
        {"libx.so", "1abc"},
        {"libx.so", "f-x"},
        {"libx.so", ""},
        {"libx.so", std::string(33, 'f')},
        {"lib x.so", "makeX"},
    };
    for (const auto& [library, factory] : cases) {
        ZRFMgrPluginInfo p = pluginRecord("P", library, factory);
        EXPECT_EQ(0, mo().CreatePlugin(&p)) << library << " / " << factory;
        EXPECT_EQ(-2607, err()) << library << " / " << factory;
        // The record's id is still the zero it started with, so a refused create hands out
        // nothing. The unary plus passes EXPECT_EQ a copied value instead of a reference to the
        // field.
        EXPECT_EQ(0, +p.pluginId);
    }
    EXPECT_EQ(before, qorv::testing::dumpTables(session(), qorv::testing::kPluginTables));

    // Both texts are exactly 32 characters, 30 + 2 and 1 + 31, the longest accepted. They also
    // show that a dot inside a library name and a leading underscore in a factory name are
    // allowed.
    ZRFMgrPluginInfo longest = pluginRecord("P", std::string(30, 'l') + ".x", "_" + std::string(31, 'f'));
    EXPECT_EQ(1, mo().CreatePlugin(&longest)) << err();
    EXPECT_EQ(0, mo().CreatePlugin(nullptr));
    EXPECT_EQ(-2601, err());
}

TEST_P(FMgrPluginTest, ReadsListsUpToFiveWithEndMarks) {
    const int32_t bare = create("BARE");
    const int32_t three = create("THREE");
    const int32_t six = create("SIX");
    // Three instances with ids 101 to 103; sequence 0 marks each as the instance's own row.
    for (int i = 1; i <= 3; ++i) meta(three, 100 + i, 0, "INST" + std::to_string(i));
    // The same name "host" is stored twice: as a parameter of instance 101 with a value, and under
    // instance 0 as a template. The read must keep the two apart.
    meta(three, 101, 1, "host", "example");
    meta(three, 0, 1, "host");
    // Six of each kind, one more than a list returns: instances 201 to 206, parameters p1 to p6 on
    // instance 201, and templates t1 to t6.
    for (int i = 1; i <= 6; ++i) {
        meta(six, 200 + i, 0, "I" + std::to_string(i));
        meta(six, 201, i, "p" + std::to_string(i), "v" + std::to_string(i));
        meta(six, 0, i, "t" + std::to_string(i));
    }

    // Library and factory go in empty, so the texts checked below can only come from the read; the
    // name is what selects the plug-in.
    ZRFMgrPluginInfo read = pluginRecord("BARE", "", "");
    ASSERT_EQ(1, mo().GetPluginInfo(&read)) << err();
    EXPECT_EQ(bare, +read.pluginTypeId);
    EXPECT_STREQ("libx.so", read.pluginLibraryName);
    EXPECT_STREQ("makeX", read.pluginFactoryName);
    EXPECT_EQ(7, +read.pluginAppId);
    EXPECT_EQ(8, +read.pluginSubAppId);
    EXPECT_STREQ("", read.pluginDescription) << "the stored blank reads back empty";
    // A non-zero mark in slot 0 is how an empty list looks. A reader has to test the mark before
    // using a slot's other fields.
    EXPECT_NE(0u, +read.instances[0].endOfList);
    EXPECT_NE(0u, +read.parameterTemplates[0].endOfList);

    read = pluginRecord("THREE", "", "");
    ASSERT_EQ(1, mo().GetPluginInfo(&read)) << err();
    for (int i = 0; i < 3; ++i) {
        const ZRFMgrPluginInstanceEntry& entry = read.instances[i];
        EXPECT_EQ(0u, +entry.endOfList);
        EXPECT_EQ("INST" + std::to_string(i + 1), entry.instanceName);
        EXPECT_EQ(101 + i, +entry.instanceId);
        EXPECT_STREQ("NULL", entry.instanceDataValue);
        EXPECT_EQ(three, +entry.instanceTypeId);
    }
    EXPECT_NE(0u, +read.instances[3].endOfList);
    // The instance's own row comes first among its parameters.
    const ZRFMgrPluginInstanceEntry& first = read.instances[0];
    EXPECT_STREQ("INST1", first.parameters[0].parameterName);
    EXPECT_STREQ("host", first.parameters[1].parameterName);
    EXPECT_STREQ("example", first.parameters[1].parameterDataValue);
    EXPECT_EQ(7, +first.parameters[1].parameterDataLength);
    EXPECT_EQ(1, +first.parameters[1].parameterDataType);
    EXPECT_EQ(101, +first.parameters[1].parameterInstanceId);
    EXPECT_NE(0u, +first.parameters[2].endOfList);
    EXPECT_STREQ("host", read.parameterTemplates[0].parameterName);
    EXPECT_STREQ("NULL", read.parameterTemplates[0].parameterDataValue);
    EXPECT_NE(0u, +read.parameterTemplates[1].endOfList);

    read = pluginRecord("SIX", "", "");
    ASSERT_EQ(1, mo().GetPluginInfo(&read)) << err();
    // With six rows stored, all five slots hold data and none carries the mark, so a reader must
    // also stop after five entries instead of relying on the mark alone.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(0u, +read.instances[i].endOfList) << i;
        EXPECT_EQ(0u, +read.instances[0].parameters[i].endOfList) << i;
        EXPECT_EQ(0u, +read.parameterTemplates[i].endOfList) << i;
        EXPECT_EQ("t" + std::to_string(i + 1), read.parameterTemplates[i].parameterName);
    }
    EXPECT_STREQ("I5", read.instances[4].instanceName);
    // Slot 0 of the parameters is taken by the instance's own row, so slot 4 holds p4, and p5 and
    // p6 are dropped.
    EXPECT_STREQ("p4", read.instances[0].parameters[4].parameterName);

    // The n-th plug-in by type id, with its name.
    ZRFMgrPluginInfo nth = pluginRecord("", "", "");
    // Positions count from 1. In ascending id order the plug-ins are BARE, THREE, SIX, so 2 gives
    // THREE.
    ASSERT_EQ(1, mo().GetPlugin(2, &nth)) << err();
    EXPECT_STREQ("THREE", nth.pluginName);
    EXPECT_EQ(three, +nth.pluginTypeId);
    EXPECT_STREQ("INST3", nth.instances[2].instanceName);
}

TEST_P(FMgrPluginTest, LongStoredTextsAreCutToTheirFields) {
    const int32_t id = create("P");
    // These texts are written by SQL, past the manager's own checks on create. The 254 and 32
    // characters must come back whole, which needs room for the null behind them.
    exec("UPDATE ZR_CMPNT SET DESCRIPTION = ? WHERE ID = ?", {std::string(254, 'd'), id});
    exec("UPDATE ZR_PLUGIN SET SHAREDLIB_NAME = ? WHERE TYPE_ID = ?", {std::string(32, 'l'), id});
    meta(id, 5, 0, std::string(120, 'n'));
    // Doubles the stored name to 240 characters, twice what the record's field returns. The read
    // has to cut it to 120 and still terminate it, both in the instance entry and in its first
    // parameter.
    exec("UPDATE ZR_PLUGIN_MD SET DATA_NAME = ? WHERE TYPE_ID = ?", {std::string(240, 'n'), id});
    ZRFMgrPluginInfo read = pluginRecord("P");
    ASSERT_EQ(1, mo().GetPluginInfo(&read)) << err();
    EXPECT_EQ(std::string(254, 'd'), read.pluginDescription);
    EXPECT_EQ(std::string(32, 'l'), read.pluginLibraryName);
    EXPECT_EQ(std::string(120, 'n'), read.instances[0].instanceName);
    EXPECT_EQ(std::string(120, 'n'), read.instances[0].parameters[0].parameterName);
    EXPECT_EQ(5, +read.instances[0].instanceId) << "the next field is intact";
}

TEST_P(FMgrPluginTest, MissingRowsAndPositions) {
    create("A");
    const int32_t b = create("B");
    // Plug-in B keeps its other rows but loses its application row. The read then reports it as
    // not found, the same error as for an unknown name, rather than returning a half-filled
    // record.
    exec("DELETE FROM ZR_PLUGIN_APPS WHERE TYPE_ID = ?", {b});
    ZRFMgrPluginInfo read = pluginRecord("B");
    EXPECT_EQ(0, mo().GetPluginInfo(&read));
    EXPECT_EQ(-2605, err());
    // With two plug-ins the positions are 1 and 2, so 0 and -1 lie before the list and 3 lies past
    // its end.
    for (int n : {0, -1, 3}) {
        EXPECT_EQ(0, mo().GetPlugin(n, &read)) << n;
        EXPECT_EQ(-2605, err()) << n;
    }
    read = pluginRecord("NOPE");
    EXPECT_EQ(0, mo().GetPluginInfo(&read));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(0, mo().GetPluginInfo(nullptr));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(0, mo().GetPlugin(1, nullptr));
    EXPECT_EQ(-2601, err());
}

TEST_P(FMgrPluginTest, InstanceDescriptorsAreNamedAfterTheInstance) {
    const int32_t id = create("P");
    // Remembering the counter first makes the id check relative, so it doesn't depend on what drew
    // from this counter earlier.
    const int32_t counter = queryInt("SELECT SEQ_NUM FROM ZRF_ID_CNTR WHERE ID_TYPE = 'ZRF_CNTL_DSCR'");
    // The instance id goes in as 0 and is filled by the call. The blanks around the name are
    // trimmed in the caller's record as well as in the stored row.
    ZRFMgrPluginMetaDataInfo inst = metaRecord(id, 0, 0, "  INST1  ");
    ASSERT_EQ(1, mo().CreatePluginInstance(&inst)) << err();
    EXPECT_EQ(0, err());
    EXPECT_EQ(counter + 1, +inst.instanceId);
    EXPECT_STREQ("INST1", inst.dataName);
    EXPECT_EQ(id, queryInt("SELECT CNTL_TYPE FROM ZRF_CNTL_DSCR WHERE CNTL_ID = ?", {+inst.instanceId}));
    EXPECT_EQ("INST1",
              queryText("SELECT CNTL_NAME FROM ZRF_CNTL_DSCR WHERE CNTL_ID = ?", {+inst.instanceId}));

    // The dump includes the counter table, so an id drawn and then abandoned would show up as a
    // difference.
    const std::vector<std::string> tables = {"ZRF_ID_CNTR", "ZRF_CNTL_DSCR"};
    const std::string before = qorv::testing::dumpTables(session(), tables);
    for (const char* name : {"", "   "}) {
        ZRFMgrPluginMetaDataInfo blank = metaRecord(id, 0, 0, name);
        EXPECT_EQ(0, mo().CreatePluginInstance(&blank));
        EXPECT_EQ(-2601, err());
    }
    EXPECT_EQ(0, mo().CreatePluginInstance(nullptr));
    EXPECT_EQ(-2601, err());
    EXPECT_EQ(before, qorv::testing::dumpTables(session(), tables)) << "no id drawn";
}

TEST_P(FMgrPluginTest, InstanceAndMetaDataRecordsAreCheckedBeforeAnythingIsWritten) {
    const int32_t id = create("P");
    const std::vector<std::string> tables = {"ZRF_ID_CNTR", "ZRF_CNTL_DSCR", "ZR_PLUGIN_MD"};
    const std::string before = qorv::testing::dumpTables(session(), tables);
    struct Case {
        const char* what;
        ZRFMgrPluginMetaDataInfo record;
        int32_t error;
    };
    std::vector<Case> cases;
    cases.push_back({"unterminated name", metaRecord(id, 0, 0, "INST"), -2607});
    // Overwrites the null and everything after "INST" with blanks. The name looks like one that
    // trimming would repair, but it has no terminator inside the field, so it must be refused for
    // its length.
    std::memset(cases.back().record.dataName + 4, ' ', sizeof cases.back().record.dataName - 4);
    cases.push_back({"name of 121 characters", metaRecord(id, 0, 0, ""), -2607});
    // Fills the field to its last byte, leaving no room for a null; reading on to find one would
    // run into the next field.
    std::memset(cases.back().record.dataName, 'n', sizeof cases.back().record.dataName);
    cases.push_back({"unknown plug-in type", metaRecord(id + 1, 0, 0, "INST"), -2605});
    cases.push_back({"type 0", metaRecord(0, 0, 0, "INST"), -2605});
    for (Case& c : cases) {
        // Each call gets its own copy, because CreatePluginInstance writes to the record it is
        // given and the second call must see the unchanged case.
        ZRFMgrPluginMetaDataInfo instance = c.record;
        EXPECT_EQ(0, mo().CreatePluginInstance(&instance)) << c.what;
        EXPECT_EQ(c.error, err()) << c.what;
        ZRFMgrPluginMetaDataInfo row = c.record;
        EXPECT_EQ(0, mo().CreatePluginMetaData(&row)) << c.what;
        EXPECT_EQ(c.error, err()) << c.what;
    }
    EXPECT_EQ(before, qorv::testing::dumpTables(session(), tables)) << "nothing written, no id drawn";
    // The counterpart to the refusals: 120 characters, the longest name that fits with its null,
    // is accepted.
    meta(id, 0, 1, std::string(120, 't'));
}

TEST_P(FMgrPluginTest, RenameNeedsExactlyOneMatch) {
    create("OLD");
    create("OTHER");
    // The record names the plug-in to change, and the first argument of UpdatePlugin is the new
    // name.
    ZRFMgrPluginInfo old = pluginRecord("OLD");
    EXPECT_EQ(1, mo().UpdatePlugin("OLD", &old)) << "its own name";
    EXPECT_EQ(0, err());
    // The quote checks that the name reaches the database as data; the literal in the query below
    // doubles it, as SQL requires.
    ASSERT_EQ(1, mo().UpdatePlugin("N'EW", &old));
    EXPECT_EQ(1, queryInt("SELECT COUNT(*) FROM ZR_CMPNT WHERE TYPE = 1000 AND NAME = 'N''EW'"));
    EXPECT_EQ(0, mo().UpdatePlugin("X", &old)) << "OLD is gone";
    EXPECT_EQ(-2604, err());
    ZRFMgrPluginInfo renamed = pluginRecord("N'EW");
    // A new name that is in use gives the same error as a missing plug-in, so the number alone
    // doesn't tell a caller which of the two happened.
    EXPECT_EQ(0, mo().UpdatePlugin("OTHER", &renamed)) << "the name is taken";
    EXPECT_EQ(-2604, err());
    EXPECT_EQ(0, mo().UpdatePlugin(nullptr, &renamed));
    EXPECT_EQ(-2601, err());
}

TEST_P(FMgrPluginTest, TemplatesAtOnePositionComeInNameOrder) {
    const int32_t id = create("P");
    // Inserted against the expected order: zeta before alpha at sequence 1, and the sequence 0 row
    // last. Only sorting by sequence and then by name gives first, alpha, zeta.
    meta(id, 0, 1, "zeta");
    meta(id, 0, 1, "alpha");
    meta(id, 0, 0, "first");
    ZRFMgrPluginInfo read = pluginRecord("P");
    ASSERT_EQ(1, mo().GetPluginInfo(&read)) << err();
    EXPECT_STREQ("first", read.parameterTemplates[0].parameterName);
    EXPECT_STREQ("alpha", read.parameterTemplates[1].parameterName);
    EXPECT_STREQ("zeta", read.parameterTemplates[2].parameterName);
}
