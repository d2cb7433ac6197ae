// Maps, field mappings and map links over both back ends.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cntlkit.h"
#include "fmgrkit.h"
#include "testing/recordingsession.h"
#include "testing/testusers.h"

using fmgrkit::ManagerTest;

namespace {

// Builds the key every map call takes. Version 0 leaves the choice to the manager: CreateMap takes
// the next version and GetMapInfo reads the highest, while UpdateMap, DeleteMap and
// CreateFieldMapping refuse it with -2602.
ZRFMgrMapInfo mapRecord(const std::string& name, int32_t version = 0, const std::string& description = "") {
    auto r = cntlkit::blank<ZRFMgrMapInfo>();
    cntlkit::put(r.mapName, name);
    r.mapVersion = version;
    cntlkit::put(r.mapDescription, description, 255);
    return r;
}

// An empty `op` or `control` is not the same as "NONE": CreateFieldMapping stores the first as id
// -1 and the second as 0. For lookups and deletes only the map, version and output field matter,
// so those tests leave `in` empty or put a marker there to see whether it is overwritten.
ZRFMgrMapInfo mappingRecord(const std::string& map, int32_t version, const std::string& out,
                            const std::string& in, const std::string& op = "",
                            const std::string& control = "", int16_t access = 1) {
    ZRFMgrMapInfo r = mapRecord(map, version);
    cntlkit::put(r.outFieldName, out);
    cntlkit::put(r.inFieldName, in);
    cntlkit::put(r.childCntlName, op);
    r.childCntlType = ZR_CNTL_DEFAULT;
    cntlkit::put(r.controlName, control);
    r.accessMode = access;
    return r;
}

// Parent version 0 makes the link follow the parent's highest version, whereas a positive one pins
// it to that version. The child version has no such form: CreateMapLink refuses a child version of
// 0.
ZRFMgrMapLink linkRecord(const std::string& child, int32_t childVersion, const std::string& parent,
                         int32_t parentVersion = 0) {
    auto r = cntlkit::blank<ZRFMgrMapLink>();
    cntlkit::put(r.childMapName, child);
    r.childMapVersion = childVersion;
    cntlkit::put(r.parentMapName, parent);
    r.parentMapVersion = parentVersion;
    return r;
}

// The maps most cases start from: P maps F and G, C (linked to P's latest version) maps F.
void makeMaps(ZRFMgrDB& m, const std::vector<std::string>& fields = {"F", "G", "H"}) {
    // `fields` must hold at least F, G and H, since the mappings below name them and an unknown
    // field is refused. A failed ASSERT here leaves only this helper, so the calling test still
    // runs on.
    for (const std::string& name : fields) {
        ZRFMgrFieldInfo f = fmgrkit::fieldRecord(name);
        ASSERT_EQ(1, m.CreateField(&f)) << m.GetErrorNo();
    }
    // The controls must exist before the mappings that name them, because an unknown control name
    // is refused with -2602.
    ZRFMgrDefaultCntlInfo op = cntlkit::deflt("OP1", "", "x");
    ASSERT_EQ(1, m.CreateDefaultCntl(&op)) << m.GetErrorNo();
    ZRFMgrOutMstrCntlInfo om = cntlkit::master("OM1");
    ASSERT_EQ(1, m.CreateOutMstrCntl(&om, 0)) << m.GetErrorNo();
    for (const char* name : {"P", "C"}) {
        ZRFMgrMapInfo r = mapRecord(name, 0, std::string("map ") + name);
        ASSERT_EQ(1, m.CreateMap(&r)) << m.GetErrorNo();
    }
    ZRFMgrMapLink link = linkRecord("C", 1, "P");
    ASSERT_EQ(1, m.CreateMapLink(&link)) << m.GetErrorNo();
    // F is mapped in both maps, with different inputs and access modes, so a test can tell which
    // one a lookup returned. G is mapped only in P, which makes it the inherited case, and H stays
    // free as an output field for tests that add a mapping.
    for (ZRFMgrMapInfo r : {mappingRecord("P", 1, "F", "G", "OP1", "OM1"), mappingRecord("P", 1, "G", "H"),
                            mappingRecord("C", 1, "F", "H", "", "OM1", 2)}) {
        ASSERT_EQ(1, m.CreateFieldMapping(&r)) << m.GetErrorNo();
    }
}

// Turns a record's character array into a string so that comparisons look at the characters and
// not at the pointer. The array must be terminated.
std::string text(const char* field) {
    return std::string(field);
}

class FMgrMapTest : public ManagerTest {
  protected:
    // Reads the id straight from the table, so the results of GetMapId and GetComponentId can be
    // checked against something other than the manager itself.
    uint32_t mapId(const char* name, int32_t version) {
        return static_cast<uint32_t>(queryInt(
            "SELECT ID FROM ZR_CMPNT WHERE TYPE = 29 AND NAME = ? AND VERSION = ?", {name, version}));
    }
    // Counts the grant rows of one map: creating a map leaves one, and DeleteMap has to take it
    // away with the map.
    int32_t grantOf(uint32_t id) {
        return countRows("ZR_CMPNT_GRANT", "HIERARCHY_ID = 29 AND CMPNT_KEY = ?", {std::to_string(id)});
    }
    // The mappings a cursor walk hands out, as "map/version:out<-in".
    std::vector<std::string> walk(const char* map, int32_t version = 0) {
        // One record is both question and answer: it goes in with the map to walk and comes back
        // with each mapping found. The map name printed is therefore the one that supplies the
        // mapping, as in "P/1:G<-H" from a walk of C. The loop ends on any result but 1, so a
        // caller must look at err() to tell the end from a failure.
        std::vector<std::string> out;
        ZRFMgrMapInfo r = mapRecord(map, version);
        for (short ok = mo().GetFirstFieldMapping(&r); ok == 1; ok = mo().GetNextFieldMapping(&r)) {
            out.push_back(text(r.mapName) + "/" + std::to_string(r.mapVersion) + ":" + text(r.outFieldName) +
                          "<-" + text(r.inFieldName));
        }
        return out;
    }
    std::vector<std::string> links(const char* child, int32_t version = 1) {
        // Prints a link as child and version, parent and stored version, then level: "C1>P0@1" is
        // C version 1 under P's latest, one step up. An empty child name lists the links of every
        // map, each at level 0.
        std::vector<std::string> out;
        ZRFMgrMapLink l = linkRecord(child, version, "");
        for (short ok = mo().GetFirstMapLink(&l); ok == 1; ok = mo().GetNextMapLink(&l)) {
            out.push_back(text(l.childMapName) + std::to_string(l.childMapVersion) + ">" +
                          text(l.parentMapName) + std::to_string(l.parentMapVersion) + "@" +
                          std::to_string(l.linkLevel));
        }
        return out;
    }
};
QORV_DB_TEST_BACKENDS(FMgrMapTest);

TEST_P(FMgrMapTest, NewVersionsCopyTheLatestAndMoveTheLinksThatFollowIt) {
    makeMaps(mo(), {"F", "G", "H"});
    ZRFMgrMapInfo m = mapRecord("M", 0, "first");
    ASSERT_EQ(1, mo().CreateMap(&m));
    EXPECT_EQ(1, +m.mapVersion);
    const uint32_t m1 = mapId("M", 1);
    EXPECT_NE(0u, m1);
    EXPECT_EQ(1, grantOf(m1));
    // Two mappings and one parent link give version 1 something to copy, so the counts on version
    // 2 can be compared with it.
    for (ZRFMgrMapInfo r : {mappingRecord("M", 1, "F", "G"), mappingRecord("M", 1, "G", "NONE")}) {
        ASSERT_EQ(1, mo().CreateFieldMapping(&r)) << mo().GetErrorNo();
    }
    ZRFMgrMapLink toP = linkRecord("M", 1, "P");
    ASSERT_EQ(1, mo().CreateMapLink(&toP));
    ZRFMgrMapInfo k = mapRecord("K");
    ASSERT_EQ(1, mo().CreateMap(&k));
    // K follows M's highest version. Its row still holds a concrete parent id, so each new version
    // of M has to rewrite that id.
    ZRFMgrMapLink kToM = linkRecord("K", 1, "M", 0);
    ASSERT_EQ(1, mo().CreateMapLink(&kToM));

    // Version 0 on a name that exists takes the highest version plus one, here 2, and copies both
    // mappings and the link to P from version 1.
    ZRFMgrMapInfo m2 = mapRecord("M", 0, "second");
    ASSERT_EQ(1, mo().CreateMap(&m2));
    EXPECT_EQ(2, +m2.mapVersion);
    const uint32_t m2id = mapId("M", 2);
    EXPECT_EQ(2, countRows("ZRF_MAP_ENTRY", "MAP_ID = ?", {m2id}));
    EXPECT_EQ(1, countRows("ZRF_MAP_LINK", "CHILD_MAP_ID = ? AND PARENT_MAP_ID = ?", {m2id, mapId("P", 1)}));
    EXPECT_EQ(m2id, static_cast<uint32_t>(queryInt(
                        "SELECT PARENT_MAP_ID FROM ZRF_MAP_LINK WHERE CHILD_MAP_ID = ?", {mapId("K", 1)})));

    // A given version copies nothing but still takes over the following links.
    ZRFMgrMapInfo m5 = mapRecord("M", 5);
    ASSERT_EQ(1, mo().CreateMap(&m5));
    EXPECT_EQ(5, +m5.mapVersion);
    const uint32_t m5id = mapId("M", 5);
    EXPECT_EQ(0, countRows("ZRF_MAP_ENTRY", "MAP_ID = ?", {m5id}));
    EXPECT_EQ(0, countRows("ZRF_MAP_LINK", "CHILD_MAP_ID = ?", {m5id}));
    EXPECT_EQ(m5id, static_cast<uint32_t>(queryInt(
                        "SELECT PARENT_MAP_ID FROM ZRF_MAP_LINK WHERE CHILD_MAP_ID = ?", {mapId("K", 1)})));

    // A given version is used as it stands even for a new name, so N starts at 3 with no versions
    // below it.
    ZRFMgrMapInfo n = mapRecord("N", 3);
    ASSERT_EQ(1, mo().CreateMap(&n));
    EXPECT_EQ(3, +n.mapVersion);
    EXPECT_NE(0u, mapId("N", 3));

    ZRFMgrMapInfo info = mapRecord("M", 0);
    ASSERT_EQ(1, mo().GetMapInfo(&info));
    EXPECT_EQ(5, +info.mapVersion);
    EXPECT_EQ("", text(info.mapDescription));  // stored as one blank
    info = mapRecord("M", 2);
    ASSERT_EQ(1, mo().GetMapInfo(&info));
    EXPECT_EQ("second", text(info.mapDescription));
    // Version 4 falls in the gap between 2 and 5. The lookup fails rather than falling back to a
    // neighbour.
    info = mapRecord("M", 4);
    EXPECT_EQ(0, mo().GetMapInfo(&info));
    EXPECT_EQ(-2605, err());

    char name[121] = "M";
    int32_t version = 0;
    // The version argument is read and written: 0 asks for the highest and comes back as 5. A
    // lookup that finds nothing returns id 0 and sets the error, as version 9 shows below.
    EXPECT_EQ(m5id, mo().GetComponentId(name, 29, version));
    EXPECT_EQ(5, version);
    version = 2;
    EXPECT_EQ(m2id, mo().GetMapId("M", version));
    version = 9;
    EXPECT_EQ(0u, mo().GetMapId("M", version));
    EXPECT_EQ(-2605, err());
}

TEST_P(FMgrMapTest, BadMapRequestsChangeNothing) {
    ZRFMgrMapInfo m = mapRecord("M");
    ASSERT_EQ(1, mo().CreateMap(&m));
    // Taken once M version 1 exists, so that the duplicate case has a row to collide with.
    const std::string before = dump();
    ZRFMgrMapInfo again = mapRecord("M", 1);
    ZRFMgrMapInfo negative = mapRecord("M", -1);
    // 121 characters fill the name and leave no room for the terminator, which the manager reports
    // with its own code, -2607. A cleared guard, in contrast, is reported just as a null record
    // is.
    ZRFMgrMapInfo unended = mapRecord(std::string(121, 'x'));
    ZRFMgrMapInfo unguarded = mapRecord("M");
    unguarded.guard = 0;
    struct Case {
        const char* what;
        ZRFMgrMapInfo* record;
        int error;
    } cases[] = {{"negative version", &negative, -2602},
                 {"no terminator", &unended, -2607},
                 {"no guard", &unguarded, -2601},
                 {"null", nullptr, -2601},
                 {"existing version", &again, -2642}};  // last: its refused insert has drawn an id
    for (const Case& c : cases) {
        EXPECT_EQ(0, mo().CreateMap(c.record)) << c.what;
        EXPECT_EQ(c.error, err()) << c.what;
        if (c.error != -2642) {
            EXPECT_EQ(before, dump()) << c.what;
        }
    }
}

TEST_P(FMgrMapTest, DescriptionsAreCutAndNeverEmpty) {
    // The limit of 255 includes the terminator, so 300 characters end up as 254.
    ZRFMgrMapInfo longOne = mapRecord("L", 0, std::string(300, 'd'));
    ASSERT_EQ(1, mo().CreateMap(&longOne));
    EXPECT_EQ(std::string(254, 'd'),
              queryText("SELECT DESCRIPTION FROM ZR_CMPNT WHERE TYPE = 29 AND NAME = 'L'"));
    ZRFMgrMapInfo empty = mapRecord("E");
    ASSERT_EQ(1, mo().CreateMap(&empty));
    EXPECT_EQ(" ", queryText("SELECT DESCRIPTION FROM ZR_CMPNT WHERE TYPE = 29 AND NAME = 'E'"));
}

TEST_P(FMgrMapTest, UpdateRenamesOneVersion) {
    ZRFMgrMapInfo m = mapRecord("M");
    ASSERT_EQ(1, mo().CreateMap(&m));
    ZRFMgrMapInfo old = mapRecord("M", 1);
    // The new record's version plays no part in the request: a rename keeps the old version, and
    // the call writes that 1 back into `renamed`.
    ZRFMgrMapInfo renamed = mapRecord("M'x", 0, std::string(300, 'n'));
    ASSERT_EQ(1, mo().UpdateMap(&old, &renamed)) << err();
    EXPECT_EQ(1, +renamed.mapVersion);
    ZRFMgrMapInfo info = mapRecord("M'x", 1);
    ASSERT_EQ(1, mo().GetMapInfo(&info));
    EXPECT_EQ(std::string(254, 'n'), text(info.mapDescription));
    // An update must name its version. The 0 that GetMapInfo reads as "highest" is refused here,
    // although the map exists.
    ZRFMgrMapInfo latest = mapRecord("M'x", 0);
    EXPECT_EQ(0, mo().UpdateMap(&latest, &renamed));
    EXPECT_EQ(-2602, err());
    // The rename left nothing under the old name, so the old key is now unknown.
    ZRFMgrMapInfo gone = mapRecord("M", 1);
    EXPECT_EQ(0, mo().UpdateMap(&gone, &renamed));
    EXPECT_EQ(-2605, err());
}

TEST_P(FMgrMapTest, AParentStaysWholeAndAChildGoesWhole) {
    makeMaps(mo());
    const uint32_t p = mapId("P", 1), c = mapId("C", 1);
    const std::string before = dump();
    // C's link makes P a parent, and a parent may not be deleted while such a link stands. The
    // refusal must come before anything is removed, hence the checks on the tables and the grant.
    ZRFMgrMapInfo parent = mapRecord("P", 1);
    EXPECT_EQ(0, mo().DeleteMap(&parent));
    EXPECT_EQ(-2603, err());
    EXPECT_EQ(before, dump());
    EXPECT_EQ(1, grantOf(p));

    ZRFMgrMapInfo child = mapRecord("C", 1);
    ASSERT_EQ(1, mo().DeleteMap(&child)) << err();
    EXPECT_EQ(0, countRows("ZRF_MAP_ENTRY", "MAP_ID = ?", {c}));
    EXPECT_EQ(0, countRows("ZRF_MAP_LINK", "CHILD_MAP_ID = ?", {c}));
    EXPECT_EQ(0, countRows("ZR_CMPNT", "ID = ? AND TYPE = 29 AND VERSION > 0", {c}));
    EXPECT_EQ(0, grantOf(c));
    // The same request now succeeds, because deleting C also removed the link that held P.
    ASSERT_EQ(1, mo().DeleteMap(&parent)) << err();

    // P no longer exists, yet the error is -2602 and not -2605: the version is checked before the
    // map is looked up.
    ZRFMgrMapInfo latest = mapRecord("P", 0);
    EXPECT_EQ(0, mo().DeleteMap(&latest));
    EXPECT_EQ(-2602, err());
}

TEST_P(FMgrMapTest, TheMapCursorListsEveryVersionByNameThenVersion) {
    // Creates B1, A2, B2 and A7 in that order, a 0 taking the next version, so the sorted result
    // cannot come from the order of creation.
    for (auto [name, version] :
         std::vector<std::pair<const char*, int32_t>>{{"B", 0}, {"A", 2}, {"B", 0}, {"A", 7}}) {
        ZRFMgrMapInfo r = mapRecord(name, version);
        ASSERT_EQ(1, mo().CreateMap(&r));
    }
    std::vector<std::string> seen;
    ZRFMgrMapInfo r = mapRecord("");
    for (short ok = mo().GetFirstMap(&r); ok == 1; ok = mo().GetNextMap(&r)) {
        seen.push_back(text(r.mapName) + std::to_string(r.mapVersion));
        // The record is handed back to GetNextMap, so its guard has to survive each fetch.
        EXPECT_EQ(ZR_RECORD_GUARD, +r.guard);
    }
    // Error 0 shows that the loop stopped at the end of the list and not on a failure.
    EXPECT_EQ(0, err());
    EXPECT_EQ((std::vector<std::string>{"A2", "A7", "B1", "B2"}), seen);
}

TEST_P(FMgrMapTest, FieldMappingsStoreControlsAndRefuseUnknownNames) {
    makeMaps(mo());
    const uint32_t c = mapId("C", 1);
    ZRFMgrMapInfo none = mappingRecord("C", 1, "H", "G", "NONE", "NONE");
    ASSERT_EQ(1, mo().CreateFieldMapping(&none)) << err();
    // Just one row matches, since C's mapping of F has a real output control and an operation
    // control of -1. For the same reason it stays out of the count for -1 in both columns below.
    EXPECT_EQ(1, countRows("ZRF_MAP_ENTRY", "MAP_ID = ? AND OUTPUT_CNTL_ID = 0 AND OP_CNTL_ID = 0", {c}));
    ZRFMgrMapInfo empty = mappingRecord("C", 1, "G", "F");
    ASSERT_EQ(1, mo().CreateFieldMapping(&empty)) << err();
    EXPECT_EQ(1, countRows("ZRF_MAP_ENTRY", "MAP_ID = ? AND OUTPUT_CNTL_ID = -1 AND OP_CNTL_ID = -1", {c}));

    // By now C maps F, G and H. The cases below that use output H would therefore be duplicates
    // too, and their -2602 shows that the arguments are checked before the duplicate is. The
    // duplicate case gives F a new input and is still refused: the output field alone decides.
    const std::string before = dump();
    struct Case {
        const char* what;
        ZRFMgrMapInfo record;
        int error;
    };
    const std::vector<Case> cases = {
        {"access 10", mappingRecord("C", 1, "H", "F", "", "", 10), -2602},
        {"access -2", mappingRecord("C", 1, "H", "F", "", "", -2), -2602},
        {"unknown output field", mappingRecord("C", 1, "Q", "F"), -2602},
        {"unknown input field", mappingRecord("C", 1, "H", "Q"), -2602},
        {"unknown operation control", mappingRecord("C", 1, "H", "F", "OPX"), -2602},
        {"unknown output control", mappingRecord("C", 1, "H", "F", "", "OMX"), -2602},
        {"version 0", mappingRecord("C", 0, "H", "F"), -2602},
        {"unknown map", mappingRecord("Z", 1, "H", "F"), -2605},
        {"duplicate", mappingRecord("C", 1, "F", "G"), -2642},
    };
    // Copies each case, because the call takes a pointer to a record it may change and the table
    // is const.
    for (Case c2 : cases) {
        EXPECT_EQ(0, mo().CreateFieldMapping(&c2.record)) << c2.what;
        EXPECT_EQ(c2.error, err()) << c2.what;
        EXPECT_EQ(before, dump()) << c2.what;
    }
}

TEST_P(FMgrMapTest, AChildSeesItsOwnMappingsOverItsParents) {
    makeMaps(mo());
    // C's own mapping of F hides P's, while G, which C does not map, comes through the link.
    EXPECT_EQ((std::vector<std::string>{"C/1:F<-H", "P/1:G<-H"}), walk("C"));
    EXPECT_EQ(0, err());

    // Version 0 finds C's highest version. The lookup fills in the rest of the record from the
    // mapping and from the map that supplies it.
    ZRFMgrMapInfo f = mappingRecord("C", 0, "F", "");
    ASSERT_EQ(1, mo().GetFieldMapping(&f)) << err();
    EXPECT_EQ("C", text(f.mapName));
    EXPECT_EQ("H", text(f.inFieldName));
    EXPECT_EQ("OM1", text(f.controlName));
    EXPECT_EQ("map C", text(f.mapDescription));
    EXPECT_EQ(2, +f.accessMode);
    ZRFMgrMapInfo g = mappingRecord("C", 1, "G", "");
    ASSERT_EQ(1, mo().GetFieldMapping(&g));
    EXPECT_EQ("P", text(g.mapName));
    ZRFMgrMapInfo pf = mappingRecord("P", 1, "F", "");
    ASSERT_EQ(1, mo().GetFieldMapping(&pf));
    EXPECT_EQ("OP1", text(pf.childCntlName));
    EXPECT_EQ(ZR_CNTL_DEFAULT, +pf.childCntlType);
    // Neither C nor P maps H. That counts as success with error 0 and leaves the record alone, so
    // a caller cannot take a result of 1 to mean that a mapping was found. Only an unknown map, as
    // below, is an error.
    ZRFMgrMapInfo h = mappingRecord("C", 1, "H", "unchanged");
    ASSERT_EQ(1, mo().GetFieldMapping(&h));
    EXPECT_EQ(0, err());
    EXPECT_EQ("unchanged", text(h.inFieldName));
    ZRFMgrMapInfo lost = mappingRecord("Z", 1, "F", "");
    EXPECT_EQ(0, mo().GetFieldMapping(&lost));
    EXPECT_EQ(-2605, err());
}

TEST_P(FMgrMapTest, AMappingWithoutInputFieldReadsNone) {
    makeMaps(mo());
    // An empty input field is accepted and stored as id 0, which reads back as "NONE".
    ZRFMgrMapInfo h = mappingRecord("C", 1, "H", "");
    ASSERT_EQ(1, mo().CreateFieldMapping(&h)) << err();
    ZRFMgrMapInfo read = mappingRecord("C", 1, "H", "x");
    ASSERT_EQ(1, mo().GetFieldMapping(&read));
    EXPECT_EQ("NONE", text(read.inFieldName));
    EXPECT_EQ((std::vector<std::string>{"C/1:F<-H", "P/1:G<-H", "C/1:H<-NONE"}), walk("C"));

    ZRFMgrMapInfo changed = mappingRecord("C", 1, "H", "NONE", "", "", 7);
    ASSERT_EQ(1, mo().UpdateFieldMapping(&changed)) << err();
    EXPECT_EQ(7, queryInt("SELECT ACCESS_MODE FROM ZRF_MAP_ENTRY WHERE MAP_ID = ? AND INPUT_FLD_ID = 0",
                          {mapId("C", 1)}));
    // The mapping is found by map and output field, so the empty input does not matter. A second
    // delete finds nothing and says so.
    ZRFMgrMapInfo gone = mappingRecord("C", 1, "H", "");
    ASSERT_EQ(1, mo().DeleteFieldMapping(&gone)) << err();
    ZRFMgrMapInfo again = mappingRecord("C", 1, "H", "");
    EXPECT_EQ(0, mo().DeleteFieldMapping(&again));
    EXPECT_EQ(-2605, err());
    // C sees G only through P. Updates do not follow links, so this is refused and P's mapping is
    // left alone.
    ZRFMgrMapInfo unmapped = mappingRecord("C", 1, "G", "F");
    EXPECT_EQ(0, mo().UpdateFieldMapping(&unmapped));
    EXPECT_EQ(-2605, err());
    ZRFMgrMapInfo future = mappingRecord("C", 4, "F", "");
    EXPECT_EQ(0, mo().DeleteFieldMapping(&future));
    EXPECT_EQ(-2605, err());
}

TEST_P(FMgrMapTest, NamesWithQuotesAreFoundEverywhere) {
    // An apostrophe would end a quoted SQL literal early, so these names go through creating,
    // reading, linking, updating and deleting in turn.
    makeMaps(mo(), {"F", "G", "H", "Dealer's Code"});
    ZRFMgrDefaultCntlInfo op = cntlkit::deflt("Op'1", "", "y");
    ASSERT_EQ(1, mo().CreateDefaultCntl(&op)) << err();
    ZRFMgrMapInfo m = mapRecord("M'x");
    ASSERT_EQ(1, mo().CreateMap(&m));
    ZRFMgrMapInfo r = mappingRecord("M'x", 1, "Dealer's Code", "F", "Op'1");
    ASSERT_EQ(1, mo().CreateFieldMapping(&r)) << err();
    ZRFMgrMapLink link = linkRecord("M'x", 1, "P");
    ASSERT_EQ(1, mo().CreateMapLink(&link)) << err();
    ZRFMgrMapInfo read = mappingRecord("M'x", 1, "Dealer's Code", "");
    ASSERT_EQ(1, mo().GetFieldMapping(&read));
    EXPECT_EQ("Op'1", text(read.childCntlName));
    // Mappings are merged in the order the fields were created, not by name or by map: "Dealer's
    // Code" was created last and comes last, although it sorts before F and belongs to the child.
    EXPECT_EQ((std::vector<std::string>{"P/1:F<-G", "P/1:G<-H", "M'x/1:Dealer's Code<-F"}), walk("M'x"));
    EXPECT_EQ((std::vector<std::string>{"M'x1>P0@1"}), links("M'x"));
    ZRFMgrMapInfo changed = mappingRecord("M'x", 1, "Dealer's Code", "NONE", "Op'1");
    EXPECT_EQ(1, mo().UpdateFieldMapping(&changed)) << err();
    // The link and the mapping go before the map, because DeleteMap would take both along and
    // leave these calls nothing to delete.
    EXPECT_EQ(1, mo().DeleteMapLink(&link)) << err();
    EXPECT_EQ(1, mo().DeleteFieldMapping(&changed)) << err();
    ZRFMgrMapInfo gone = mapRecord("M'x", 1);
    EXPECT_EQ(1, mo().DeleteMap(&gone)) << err();
}

TEST_P(FMgrMapTest, LinksRefuseCyclesAndListDepthFirst) {
    makeMaps(mo());
    for (const char* name : {"A", "B", "Q"}) {
        ZRFMgrMapInfo r = mapRecord(name);
        ASSERT_EQ(1, mo().CreateMap(&r));
    }
    ZRFMgrMapLink ba = linkRecord("B", 1, "A");
    ASSERT_EQ(1, mo().CreateMapLink(&ba));
    const std::string before = dump();
    // With B already under A, putting A under B closes a loop of two maps, and `self` closes a
    // loop of one. Both must be refused without storing a row.
    ZRFMgrMapLink ab = linkRecord("A", 1, "B");
    ZRFMgrMapLink self = linkRecord("A", 1, "A", 1);
    for (ZRFMgrMapLink* l : {&ab, &self}) {
        EXPECT_EQ(0, mo().CreateMapLink(l));
        EXPECT_EQ(-2643, err());
    }
    EXPECT_EQ(before, dump());

    // A negative parent version is treated as 0, and the call writes that back into the record. As
    // B's second link it gets sequence number 2.
    ZRFMgrMapLink second = linkRecord("B", 1, "Q", -4);
    ASSERT_EQ(1, mo().CreateMapLink(&second));
    EXPECT_EQ(0, +second.parentMapVersion);
    EXPECT_EQ(2, queryInt("SELECT SEQ_NUM FROM ZRF_MAP_LINK WHERE CHILD_MAP_ID = ? AND PARENT_MAP_ID = ? AND "
                          "PARENT_MAP_VERSION = 0",
                          {mapId("B", 1), mapId("Q", 1)}));

    ZRFMgrMapLink pq = linkRecord("P", 1, "Q", 1);
    ASSERT_EQ(1, mo().CreateMapLink(&pq));
    // The walk goes on from P to its own parent, and the level counts the steps from C. Without a
    // starting map there is no distance to count, so the full list shows level 0.
    EXPECT_EQ((std::vector<std::string>{"C1>P0@1", "P1>Q1@2"}), links("C"));
    EXPECT_EQ((std::vector<std::string>{"B1>A0@0", "B1>Q0@0", "C1>P0@0", "P1>Q1@0"}), links(""));

    // Q is only a parent here. Clearing removes the links in which the map is the child, so there
    // is nothing to clear and the call reports it.
    ZRFMgrMapInfo q = mapRecord("Q", 1);
    EXPECT_EQ(0, mo().ClearAllMapLinks(&q));
    EXPECT_EQ(-2605, err());
    ZRFMgrMapLink cp = linkRecord("C", 1, "P", 1);
    ASSERT_EQ(1, mo().DeleteMapLink(&cp)) << err();  // whatever the stored parent version
    EXPECT_EQ(0, mo().DeleteMapLink(&cp));
    EXPECT_EQ(-2605, err());
    ZRFMgrMapInfo b = mapRecord("B", 1);
    ASSERT_EQ(1, mo().ClearAllMapLinks(&b));
    EXPECT_EQ(0, countRows("ZRF_MAP_LINK", "CHILD_MAP_ID = ?", {mapId("B", 1)}));
    // Only the parent side may follow the latest version; a link belongs to one definite version
    // of the child.
    ZRFMgrMapLink zero = linkRecord("B", 0, "A");
    EXPECT_EQ(0, mo().CreateMapLink(&zero));
    EXPECT_EQ(-2602, err());
}

TEST_P(FMgrMapTest, CyclesMadeOutsideEndEveryWalk) {
    makeMaps(mo());
    for (const char* name : {"X", "Y", "Z"}) {
        ZRFMgrMapInfo r = mapRecord(name);
        ASSERT_EQ(1, mo().CreateMap(&r));
    }
    const uint32_t x = mapId("X", 1), y = mapId("Y", 1);
    // CreateMapLink would refuse the second of these links, so the loop between X and Y is written
    // directly into the table.
    ASSERT_EQ(1, exec("INSERT INTO ZRF_MAP_LINK (CHILD_MAP_ID, SEQ_NUM, PARENT_MAP_ID, PARENT_MAP_VERSION) "
                      "VALUES (?, 1, ?, 0)",
                      {x, y}));
    ASSERT_EQ(1, exec("INSERT INTO ZRF_MAP_LINK (CHILD_MAP_ID, SEQ_NUM, PARENT_MAP_ID, PARENT_MAP_VERSION) "
                      "VALUES (?, 1, ?, 0)",
                      {y, x}));
    // Nothing on the loop maps F, so the search has to notice that it has come back to X instead
    // of going round without end.
    ZRFMgrMapInfo one = mappingRecord("X", 1, "F", "");
    EXPECT_EQ(0, mo().GetFieldMapping(&one));
    EXPECT_EQ(-2643, err());
    ZRFMgrMapInfo all = mapRecord("X", 1);
    EXPECT_EQ(0, mo().GetFirstFieldMapping(&all));
    EXPECT_EQ(-2643, err());
    ZRFMgrMapLink l = linkRecord("X", 1, "");
    EXPECT_EQ(0, mo().GetFirstMapLink(&l));
    EXPECT_EQ(-2643, err());
    // Z is not on the loop, but its new parent is. The check walks up from X and refuses the link
    // on meeting the loop there.
    ZRFMgrMapLink zx = linkRecord("Z", 1, "X");
    EXPECT_EQ(0, mo().CreateMapLink(&zx));
    EXPECT_EQ(-2643, err());
}

TEST_P(FMgrMapTest, ALatticeOfLinksStopsAtTheCap) {
    makeMaps(mo());
    std::vector<uint32_t> ids;
    // Two links per step double the ancestor list: map Ln has 2 * (count of the map below + 1)
    // entries, that is 2, 6, 14 and so on up to 8190 for L12 and 16382 for L13. Fourteen maps are
    // thus the fewest that pass the cap of 10000.
    for (int i = 0; i < 14; ++i) {
        const std::string name = "L" + std::to_string(i);
        ZRFMgrMapInfo r = mapRecord(name);
        ASSERT_EQ(1, mo().CreateMap(&r));
        ids.push_back(mapId(name.c_str(), 1));
        if (i == 0) continue;
        // Two links to one parent: to its version 1 and to its highest version (the same map here).
        for (int seq = 1; seq <= 2; ++seq) {
            ASSERT_EQ(
                1, exec("INSERT INTO ZRF_MAP_LINK (CHILD_MAP_ID, SEQ_NUM, PARENT_MAP_ID, PARENT_MAP_VERSION) "
                        "VALUES (?, ?, ?, ?)",
                        {ids[i], seq, ids[i - 1], 2 - seq}));
        }
    }
    ZRFMgrMapInfo last = mapRecord("L13", 1);
    EXPECT_EQ(0, mo().GetFirstFieldMapping(&last));
    EXPECT_EQ(-2604, err());
    ZRctypArray<uint32_t> ancestors;
    EXPECT_EQ(0, mo().BuildBaseMapIdList(ids.back(), ancestors));
    // GetLast is the highest index, so one more is the number of entries. Even a refused build may
    // not leave more than the cap.
    EXPECT_LE(ancestors.GetLast() + 1, 10000);
    // Ancestors reached through both links stay listed twice.
    ancestors.Clear();
    ASSERT_EQ(1, mo().BuildBaseMapIdList(ids[2], ancestors));
    // L2 reaches L1 twice and, through each of those, L0 twice: 2 + 4 = 6.
    EXPECT_EQ(6, ancestors.GetLast() + 1);
}

// The outer-join form of the mapping reader follows the session type.
TEST(FMgrMapSql, TheMappingReaderUsesTheSessionsOuterJoinForm) {
    // In each dialect the mapping table `me` is the side whose rows are kept, so a mapping without
    // a control still appears, with an empty name in place of null.
    struct Case {
        const char* type;
        std::vector<std::string> parts;
    } cases[] = {
        {"ZRSesMS6", {"ISNULL(cd.CNTL_NAME, '')", "cd.CNTL_ID =* me.OP_CNTL_ID"}},
        {"ZRSesOra8", {"NVL(om.CNTL_NAME, '')", "om.OUTPUT_CNTL_ID (+)= me.OUTPUT_CNTL_ID"}},
        {"ZRSesDB2",
         {"VALUE(cd.CNTL_NAME, '')", "LEFT OUTER JOIN ZRF_CNTL_DSCR cd ON me.OP_CNTL_ID = cd.CNTL_ID"}},
    };
    for (const Case& c : cases) {
        qorv::testing::RecordingSession session(c.type);
        ZRFMgrDB manager(&session, 0);
        ZRctypArray<ZRFMgrMapInfo> out;
        manager.BuildMapInfoList(7, out, 0);
        ASSERT_FALSE(session.statements().empty());
        // Takes the last statement, since others may have been recorded before the reader's own.
        // The result list is ignored because only the SQL text matters here.
        const std::string sql = session.statements().back();
        for (const std::string& part : c.parts)
            EXPECT_NE(std::string::npos, sql.find(part)) << c.type << ": " << sql;
        EXPECT_NE(std::string::npos, sql.find("ORDER BY 11")) << c.type;
    }
}

// ---- another participant ----

class FMgrMapPermissionTest : public qorv::testing::TwoUserDbTest {
  protected:
    // Covers the permission tables as well as the format tables, so a refused call that had
    // touched a grant would show up too.
    std::string dump() {
        return qorv::testing::dumpTables(session(), qorv::testing::kPermissionTables) +
               qorv::testing::dumpTables(session(), qorv::testing::kFormatTables);
    }
};
QORV_DB_TEST_BACKENDS(FMgrMapPermissionTest);

TEST_P(FMgrMapPermissionTest, AnotherParticipantMayNotChangeOrDeleteAMap) {
    ZRFMgrDB owner(&ownerSession(), 0);
    makeMaps(owner);
    ZRFMgrMapInfo q = mapRecord("Q");
    ASSERT_EQ(1, owner.CreateMap(&q));
    ZRFMgrDB other(&otherSession(), 0);
    // Makes sure the second manager starts without an error, so the codes checked below come from
    // the calls themselves.
    ASSERT_EQ(0, other.GetErrorNo());
    const std::string before = dump();

    ZRFMgrMapInfo old = mapRecord("C", 1);
    ZRFMgrMapInfo renamed = mapRecord("C2", 0, "renamed");
    ZRFMgrMapInfo newMapping = mappingRecord("C", 1, "G", "F");
    ZRFMgrMapInfo changed = mappingRecord("C", 1, "F", "G");
    ZRFMgrMapInfo dropped = mappingRecord("C", 1, "F", "");
    ZRFMgrMapLink toQ = linkRecord("C", 1, "Q");
    ZRFMgrMapLink toP = linkRecord("C", 1, "P");
    ZRFMgrMapInfo clear = mapRecord("C", 1);
    ZRFMgrMapInfo deleted = mapRecord("Q", 1);
    // Each call takes the manager as its argument, so the same requests can be made first by the
    // other participant and then by the owner. The lambdas refer to the records above, which must
    // outlive them.
    struct Call {
        const char* what;
        std::function<short(ZRFMgrDB&)> call;
        int error;
    };
    // The order matters for the owner's run. C gains its link to Q and loses the one to P,
    // clearing then removes the link to Q, and only after that is Q no parent and can be deleted.
    // UpdateMap comes last because it renames C, which the earlier calls still look up by its old
    // name.
    const std::vector<Call> calls = {
        {"CreateFieldMapping", [&](ZRFMgrDB& m) { return m.CreateFieldMapping(&newMapping); }, -5021},
        {"UpdateFieldMapping", [&](ZRFMgrDB& m) { return m.UpdateFieldMapping(&changed); }, -5021},
        {"DeleteFieldMapping", [&](ZRFMgrDB& m) { return m.DeleteFieldMapping(&dropped); }, -5021},
        {"CreateMapLink", [&](ZRFMgrDB& m) { return m.CreateMapLink(&toQ); }, -5021},
        {"DeleteMapLink", [&](ZRFMgrDB& m) { return m.DeleteMapLink(&toP); }, -5021},
        {"ClearAllMapLinks", [&](ZRFMgrDB& m) { return m.ClearAllMapLinks(&clear); }, -5021},
        {"DeleteMap", [&](ZRFMgrDB& m) { return m.DeleteMap(&deleted); }, -5022},
        {"UpdateMap", [&](ZRFMgrDB& m) { return m.UpdateMap(&old, &renamed); }, -5021},
    };
    for (const Call& c : calls) {
        EXPECT_EQ(0, c.call(other)) << c.what;
        EXPECT_EQ(c.error, other.GetErrorNo()) << c.what;
    }
    EXPECT_EQ(before, dump());
    // The owner's success shows that the requests were valid in themselves, so the refusals above
    // were due to the participant.
    for (const Call& c : calls) {
        EXPECT_EQ(1, c.call(owner)) << c.what << " " << owner.GetErrorNo();
    }
}

}  // namespace
