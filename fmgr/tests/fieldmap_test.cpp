// Field maps: reading output formats into a map, its text file, and applying it to a format.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "cntlkit.h"
#include "fmgrkit.h"
#include "testing/testenv.h"

using fmgrkit::ManagerTest;

namespace {

ZRFMgrFormatInfo formatRecord(const std::string& name, bool input, bool compound = false) {
    auto f = cntlkit::blank<ZRFMgrFormatInfo>();
    cntlkit::put(f.formatName, name);
    f.inputInd = input ? 1 : 0;
    f.compoundInd = compound ? 1 : 0;
    return f;
}

ZRFMgrOutFieldInfo outField(const std::string& field, const std::string& control, int16_t access,
                            int16_t subscript, const std::string& inField) {
    auto r = cntlkit::blank<ZRFMgrOutFieldInfo>();
    cntlkit::put(r.fieldName, field);
    cntlkit::put(r.controlName, control);
    r.accessMode = access;
    r.subscript = subscript;
    cntlkit::put(r.inFieldName, inField);
    return r;
}

std::string entryText(const FieldMapInfo* e) {
    return std::string(e->fieldName) + "(" + e->controlName + ")" + e->inFieldName + "[" +
           std::to_string(e->subscript) + "]" + std::to_string(e->accessMode);
}

// An output format O (X, Y, Z fed by F, G, H through OM1) and an input format I.
class FieldMapTest : public ManagerTest {
  protected:
    void SetUp() override {
        ManagerTest::SetUp();
        if (IsSkipped()) return;
        for (const char* name : {"F", "G", "H", "X", "Y", "Z"}) {
            ZRFMgrFieldInfo f = fmgrkit::fieldRecord(name);
            ASSERT_EQ(1, mo().CreateField(&f));
        }
        for (const char* name : {"OM1", "OM2"}) {
            ZRFMgrOutMstrCntlInfo om = cntlkit::master(name);
            ASSERT_EQ(1, mo().CreateOutMstrCntl(&om, 0)) << err();
        }
        outputFormat("O", {"X", "Y", "Z"}, {"F", "G", "H"}, "OM1", 1, 0);
        ZRFMgrFormatInfo in = formatRecord("I", true);
        ASSERT_EQ(1, mo().CreateFormat(&in, nullptr, 0));
        map = mo().CreateMappingObject();
        ASSERT_NE(nullptr, map);
    }
    void TearDown() override {
        if (map != nullptr) mo().DeleteMappingObject(map);
        ManagerTest::TearDown();
    }
    void outputFormat(const char* name, std::vector<std::string> fields, std::vector<std::string> inputs,
                      const char* control, int16_t access, int16_t subscript) {
        ZRFMgrFormatInfo f = formatRecord(name, false);
        ASSERT_EQ(1, mo().CreateFormat(&f, nullptr, 0)) << err();
        for (size_t i = 0; i < fields.size(); ++i) {
            ZRFMgrOutFieldInfo r = outField(fields[i], control, access, subscript, inputs[i]);
            ASSERT_EQ(1, mo().AppendFieldToOutputFormat(name, &r, 0)) << err();
        }
    }
    void compound(const char* name, std::vector<std::string> children) {
        ZRFMgrFormatInfo f = formatRecord(name, false, true);
        ASSERT_EQ(1, mo().CreateFormat(&f, nullptr, 0)) << err();
        for (const std::string& child : children) {
            auto r = cntlkit::blank<ZRFMgrRepeatFormatInfo>();
            cntlkit::put(r.childFormatName, child);
            ASSERT_EQ(1, mo().AppendFormatToFormat(name, &r)) << err();
        }
    }
    std::vector<std::string> entries(FieldMap* m) {
        std::vector<std::string> out;
        for (int i = 0; i < mo().GetMapSize(m); ++i) out.push_back(entryText(mo().GetMapEntry(m, i)));
        return out;
    }
    std::vector<std::string> storedFields(const char* format) {
        std::vector<std::string> out;
        auto r = cntlkit::blank<ZRFMgrOutFieldInfo>();
        for (short ok = mo().GetFirstFieldFromOutputFormat(format, &r); ok == 1;
             ok = mo().GetNextFieldFromOutputFormat(&r)) {
            out.push_back(std::string(r.fieldName) + "(" + r.controlName + ")" + r.inFieldName + "[" +
                          std::to_string(r.subscript) + "]" + std::to_string(r.accessMode));
        }
        return out;
    }
    short load(FieldMap* m, const std::string& text) {
        const std::string path = dir.write("map.txt", text);
        std::ifstream in(path);
        return mo().LoadMap(m, in);
    }

    FieldMap* map = nullptr;
    qorv::testing::TempDir dir;
};
QORV_DB_TEST_BACKENDS(FieldMapTest);

const std::vector<std::string> kO = {"X(OM1)F[0]1", "Y(OM1)G[0]1", "Z(OM1)H[0]1"};

TEST_P(FieldMapTest, AMapSurvivesItsTextFile) {
    ASSERT_EQ(1, mo().GetMap(map, "O", "label")) << err();
    EXPECT_EQ(kO, entries(map));
    {
        std::ofstream out(dir.file("saved.txt"));
        ASSERT_EQ(1, mo().SaveMap(map, out));
    }
    FieldMap* copy = mo().CreateMappingObject();
    std::ifstream in(dir.file("saved.txt"));
    ASSERT_EQ(1, mo().LoadMap(copy, in)) << err();
    EXPECT_EQ(std::string("label"), copy->GetMapName());
    EXPECT_EQ(std::string("O"), copy->GetFormatName());
    EXPECT_EQ(kO, entries(copy));
    mo().DeleteMappingObject(copy);

    std::ifstream again(dir.file("saved.txt"));
    std::string text((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    EXPECT_EQ("FieldMap Version 1.0\nlabel\nO\n3\nX\nOM1\nF\n0\n1\nY\nOM1\nG\n0\n1\nZ\nOM1\nH\n0\n1\n", text);
}

TEST_P(FieldMapTest, ABadFileLeavesTheMapAsItWas) {
    ASSERT_EQ(1, mo().GetMap(map, "O", "label"));
    const std::string entry = "X\nOM1\nF\n";
    struct Case {
        const char* what;
        std::string text;
        int error;
    };
    const std::vector<Case> cases = {
        {"other version", "FieldMap Version 1.1\nm\nO\n0\n", -2641},
        {"subscript past 16 bits", "FieldMap Version 1.0\nm\nO\n1\n" + entry + "70000\n1\n", -2641},
        {"trailing letters", "FieldMap Version 1.0\nm\nO\n1\n" + entry + "12abc\n1\n", -2641},
        {"empty number", "FieldMap Version 1.0\nm\nO\n1\n" + entry + "0\n\n", -2641},
        {"negative count", "FieldMap Version 1.0\nm\nO\n-3\n", -2641},
        {"count not a number", "FieldMap Version 1.0\nm\nO\nx\n", -2641},
        {"cut short", "FieldMap Version 1.0\nm\nO\n3\n" + entry + "0\n1\n" + entry + "0\n1\n", -2640},
        {"no count", "FieldMap Version 1.0\nm\nO\n", -2640},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(0, load(map, c.text)) << c.what;
        EXPECT_EQ(c.error, err()) << c.what;
        EXPECT_EQ(kO, entries(map)) << c.what;
        EXPECT_EQ(std::string("label"), map->GetMapName()) << c.what;
    }
}

TEST_P(FieldMapTest, NamesAreCutAndAnEmptyMapKeepsItsNames) {
    ASSERT_EQ(1, load(map, "FieldMap Version 1.0\n" + std::string(130, 'n') + "\nO\n0\n")) << err();
    EXPECT_EQ(std::string(120, 'n'), map->GetMapName());
    EXPECT_EQ(std::string("O"), map->GetFormatName());
    EXPECT_EQ(0, mo().GetMapSize(map));
    ASSERT_EQ(1, load(map, "FieldMap Version 1.0\nm\nO\n1\n" + std::string(130, 'f') + "\nc\ni\n-5\n9\n"));
    EXPECT_EQ((std::vector<std::string>{std::string(120, 'f') + "(c)i[-5]9"}), entries(map));
}

TEST_P(FieldMapTest, ReadingRefusesInputFormatsAndKeepsDuplicates) {
    ASSERT_EQ(1, mo().GetMap(map, "O", "label"));
    EXPECT_EQ(0, mo().GetMap(map, "I", "x"));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(0, mo().GetMap(map, "NOSUCH", "x"));
    EXPECT_EQ(kO, entries(map));
    EXPECT_EQ(std::string("label"), map->GetMapName());

    outputFormat("O2", {"X"}, {"G"}, "OM2", 2, 3);
    compound("CP", {"O", "O2"});
    EXPECT_EQ(0, mo().GetMap(map, "CP", "both"));
    EXPECT_EQ(-2642, err());
    EXPECT_EQ((std::vector<std::string>{"X(OM1)F[0]1", "Y(OM1)G[0]1", "Z(OM1)H[0]1", "X(OM2)G[3]2"}),
              entries(map));
    EXPECT_EQ(std::string("CP"), map->GetFormatName());
}

TEST_P(FieldMapTest, ApplyingCopiesTheInputFieldAndWhatTheFlagsAsk) {
    outputFormat("O2", {"X", "Y"}, {"H", "H"}, "OM2", 2, 3);
    ASSERT_EQ(1, mo().GetMap(map, "O", ""));
    ASSERT_EQ(1, mo().PutMap(map, "O2", "", 0)) << err();
    EXPECT_EQ((std::vector<std::string>{"X(OM2)F[3]2", "Y(OM2)G[3]2"}), storedFields("O2"));
    ASSERT_EQ(1, mo().PutMap(map, "O2", "", 3)) << err();
    EXPECT_EQ((std::vector<std::string>{"X(OM1)F[0]1", "Y(OM1)G[0]1"}), storedFields("O2"));
    EXPECT_EQ(kO, entries(map));

    EXPECT_EQ(0, mo().PutMap(map, "NOSUCH", "", 3));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(0, mo().PutMap(map, "I", "", 3));
    EXPECT_EQ(-2605, err());
}

TEST_P(FieldMapTest, CompoundFormatsThatContainThemselvesEnd) {
    compound("B", {"O"});
    compound("A", {"B"});
    ASSERT_EQ(1, exec("INSERT INTO ZRF_COMPOUND_FMT (FMT_ID, SEQ_NUM, CMPNT_FMT_ID, OPTL_IND, REPEAT_IND, "
                      "REPEAT_TERM_ID, REPEAT_DELIM_ID, REPEAT_CNT, REPEAT_FLD_ID) "
                      "SELECT b.FMT_ID, 2, a.FMT_ID, 0, 0, 0, 0, 0, 0 FROM ZRF_FMT a, ZRF_FMT b "
                      "WHERE a.FMT_NAME = 'A' AND b.FMT_NAME = 'B'"));
    ASSERT_EQ(1, mo().GetMap(map, "A", "loop")) << err();
    EXPECT_EQ(kO, entries(map));
    EXPECT_EQ(1, mo().PutMap(map, "A", "", 3)) << err();
}

TEST_P(FieldMapTest, EntriesAndNullMaps) {
    ASSERT_EQ(1, mo().GetMap(map, "O", ""));
    EXPECT_EQ(nullptr, mo().GetMapEntry(map, 3));
    EXPECT_EQ(nullptr, mo().GetMapEntry(map, -1));
    EXPECT_NE(nullptr, mo().GetMapEntry(map, 2));

    std::ifstream in;
    std::ofstream out;
    const std::vector<std::function<void()>> calls = {
        [&] { EXPECT_EQ(0, mo().DeleteMappingObject(nullptr)); },
        [&] { EXPECT_EQ(0, mo().GetMap(nullptr, "O", "")); },
        [&] { EXPECT_EQ(0, mo().PutMap(nullptr, "O", "", 0)); },
        [&] { EXPECT_EQ(0, mo().LoadMap(nullptr, in)); },
        [&] { EXPECT_EQ(0, mo().SaveMap(nullptr, out)); },
        [&] { EXPECT_EQ(0, mo().GetMapSize(nullptr)); },
        [&] { EXPECT_EQ(nullptr, mo().GetMapEntry(nullptr, 0)); },
        [&] { mo().DumpMap(nullptr); },
    };
    for (const auto& call : calls) {
        call();
        EXPECT_EQ(-2601, err());
    }
}

TEST_P(FieldMapTest, DumpPrintsEveryEntry) {
    ASSERT_EQ(1, mo().GetMap(map, "O", ""));
    ::testing::internal::CaptureStdout();
    mo().DumpMap(map);
    EXPECT_EQ("Format: O\nMap: <default>\nX(OM1) -> F[0] 1\nY(OM1) -> G[0] 1\nZ(OM1) -> H[0] 1\n",
              ::testing::internal::GetCapturedStdout());
}

}  // namespace
