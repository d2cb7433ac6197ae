// Field maps: reading output formats into a map, its text file, and applying it to a format.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cntlkit.h"
#include "fmgrkit.h"
#include "testing/formatfixtures.h"
#include "testing/testenv.h"

using fmgrkit::ManagerTest;

namespace {

// The two flags are stored as 0 or 1. An output format is one with input false, and compound
// decides whether it takes child formats or fields.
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

// Puts an entry on one line so that whole maps compare as string lists. Field X through control
// OM1 from input F, subscript 0, access mode 1, gives "X(OM1)F[0]1".
std::string entryText(const FieldMapInfo* e) {
    return std::string(e->fieldName) + "(" + e->controlName + ")" + e->inFieldName + "[" +
           std::to_string(e->subscript) + "]" + std::to_string(e->accessMode);
}

// An output format O (X, Y, Z fed by F, G, H through OM1) and an input format I.
class FieldMapTest : public ManagerTest {
  protected:
    void SetUp() override {
        ManagerTest::SetUp();
        // A skip inside the base SetUp only returns from that function, so without this check the
        // code below would run on a fixture that was never set up.
        if (IsSkipped()) return;
        for (const char* name : {"F", "G", "H", "X", "Y", "Z"}) {
            ZRFMgrFieldInfo f = fmgrkit::fieldRecord(name);
            ASSERT_EQ(1, mo().CreateField(&f));
        }
        // The masters must exist under these names before a field can be appended through them;
        // OM2 is there so that tests can tell a copied control from a kept one.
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
        // The map is released before the base teardown because the deletion goes through the
        // manager. It is still null when SetUp stopped early.
        if (map != nullptr) mo().DeleteMappingObject(map);
        ManagerTest::TearDown();
    }
    // Fields and inputs are paired by position, so inputs needs at least as many names as fields.
    // Every field gets the same control, access mode and subscript.
    void outputFormat(const char* name, std::vector<std::string> fields, std::vector<std::string> inputs,
                      const char* control, int16_t access, int16_t subscript) {
        ZRFMgrFormatInfo f = formatRecord(name, false);
        ASSERT_EQ(1, mo().CreateFormat(&f, nullptr, 0)) << err();
        for (size_t i = 0; i < fields.size(); ++i) {
            ZRFMgrOutFieldInfo r = outField(fields[i], control, access, subscript, inputs[i]);
            ASSERT_EQ(1, mo().AppendFieldToOutputFormat(name, &r, 0)) << err();
        }
    }
    // Children are appended in the given order and may repeat. They have to exist already, so
    // tests build their formats from the bottom up.
    void compound(const char* name, std::vector<std::string> children) {
        ZRFMgrFormatInfo f = formatRecord(name, false, true);
        ASSERT_EQ(1, mo().CreateFormat(&f, nullptr, 0)) << err();
        for (const std::string& child : children) {
            auto r = cntlkit::blank<ZRFMgrRepeatFormatInfo>();
            cntlkit::put(r.childFormatName, child);
            ASSERT_EQ(1, mo().AppendFormatToFormat(name, &r)) << err();
        }
    }
    // Asks for the size again on each turn and reads by index, so it shows the map in its stored
    // order.
    std::vector<std::string> entries(FieldMap* m) {
        std::vector<std::string> out;
        for (int i = 0; i < mo().GetMapSize(m); ++i) out.push_back(entryText(mo().GetMapEntry(m, i)));
        return out;
    }
    // Reads back what the database holds for the format, written the same way as entryText so that
    // it can be compared with map entries. The loop ends on any result but 1, so a failed read
    // shows up as a list that is too short.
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
    // Goes through a real file, overwritten on each call, and hands back the result of LoadMap.
    // The stream is closed on return, so nothing of it reaches the next load.
    short load(FieldMap* m, const std::string& text) {
        const std::string path = dir.write("map.txt", text);
        std::ifstream in(path);
        return mo().LoadMap(m, in);
    }

    FieldMap* map = nullptr;
    qorv::testing::TempDir dir;
};
QORV_DB_TEST_BACKENDS(FieldMapTest);

// What a map read from format O holds; many tests use it to show that a failed call left the map
// alone.
const std::vector<std::string> kO = {"X(OM1)F[0]1", "Y(OM1)G[0]1", "Z(OM1)H[0]1"};

TEST_P(FieldMapTest, AMapSurvivesItsTextFile) {
    ASSERT_EQ(1, mo().GetMap(map, "O", "label")) << err();
    EXPECT_EQ(kO, entries(map));
    {
        // The inner block closes the stream, which flushes it, before the file is opened for
        // reading below.
        std::ofstream out(dir.file("saved.txt"));
        ASSERT_EQ(1, mo().SaveMap(map, out));
    }
    // A fresh map, so that names and entries found in it can only have come from the file.
    FieldMap* copy = mo().CreateMappingObject();
    std::ifstream in(dir.file("saved.txt"));
    ASSERT_EQ(1, mo().LoadMap(copy, in)) << err();
    EXPECT_EQ(std::string("label"), copy->GetMapName());
    EXPECT_EQ(std::string("O"), copy->GetFormatName());
    EXPECT_EQ(kO, entries(copy));
    mo().DeleteMappingObject(copy);

    std::ifstream again(dir.file("saved.txt"));
    std::string text((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    // The layout is one value per line: version, map name, format name, entry count, then five
    // lines for each entry, namely field, control, input field, subscript and access mode. Three
    // entries make 4 + 15 = 19 lines.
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
    // Two errors are told apart: -2641 for a line that is there but does not hold what is
    // expected, and -2640 for a file that ends too soon. An empty last line is therefore -2641,
    // while a count of 3 followed by two entries is -2640. The subscript is a signed 16-bit
    // number, so 70000 does not fit, and "12abc" shows that a number must take up its whole line.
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
    // The map is not read again between cases, so each case also relies on the one before having
    // changed nothing. The cut-short file is the telling one: two good entries are parsed before
    // the failure, and neither may reach the map.
    for (const Case& c : cases) {
        EXPECT_EQ(0, load(map, c.text)) << c.what;
        EXPECT_EQ(c.error, err()) << c.what;
        EXPECT_EQ(kO, entries(map)) << c.what;
        EXPECT_EQ(std::string("label"), map->GetMapName()) << c.what;
    }
}

TEST_P(FieldMapTest, NamesAreCutAndAnEmptyMapKeepsItsNames) {
    // A name of 130 characters is shortened to 120 and not refused. The count of 0 is a valid
    // file: it replaces the three names and entries a map might hold with its own names and no
    // entries.
    ASSERT_EQ(1, load(map, "FieldMap Version 1.0\n" + std::string(130, 'n') + "\nO\n0\n")) << err();
    EXPECT_EQ(std::string(120, 'n'), map->GetMapName());
    EXPECT_EQ(std::string("O"), map->GetFormatName());
    EXPECT_EQ(0, mo().GetMapSize(map));
    // Field names are cut the same way. Subscript -5 and access mode 9 come back unchanged, so the
    // reader checks that numbers fit but not what they mean.
    ASSERT_EQ(1, load(map, "FieldMap Version 1.0\nm\nO\n1\n" + std::string(130, 'f') + "\nc\ni\n-5\n9\n"));
    EXPECT_EQ((std::vector<std::string>{std::string(120, 'f') + "(c)i[-5]9"}), entries(map));
}

TEST_P(FieldMapTest, ReadingRefusesInputFormatsAndKeepsDuplicates) {
    ASSERT_EQ(1, mo().GetMap(map, "O", "label"));
    // An input format and an unknown name both fail before the map is touched, so the entries and
    // the label of the earlier read remain.
    EXPECT_EQ(0, mo().GetMap(map, "I", "x"));
    EXPECT_EQ(-2605, err());
    EXPECT_EQ(0, mo().GetMap(map, "NOSUCH", "x"));
    EXPECT_EQ(kO, entries(map));
    EXPECT_EQ(std::string("label"), map->GetMapName());

    outputFormat("O2", {"X"}, {"G"}, "OM2", 2, 3);
    compound("CP", {"O", "O2"});
    // X occurs in both children, which gives 0 and -2642, yet the map is filled and takes the new
    // format name. A result of 0 with this error thus does not mean that the map is unchanged,
    // unlike the two failures above.
    EXPECT_EQ(0, mo().GetMap(map, "CP", "both"));
    EXPECT_EQ(-2642, err());
    EXPECT_EQ((std::vector<std::string>{"X(OM1)F[0]1", "Y(OM1)G[0]1", "Z(OM1)H[0]1", "X(OM2)G[3]2"}),
              entries(map));
    EXPECT_EQ(std::string("CP"), map->GetFormatName());
}

TEST_P(FieldMapTest, ApplyingCopiesTheInputFieldAndWhatTheFlagsAsk) {
    outputFormat("O2", {"X", "Y"}, {"H", "H"}, "OM2", 2, 3);
    ASSERT_EQ(1, mo().GetMap(map, "O", ""));
    // Entries are matched to the stored fields by field name. With flags 0 only the input field
    // moves: X goes from H to F but keeps OM2, subscript 3 and access mode 2. Z is in the map but
    // not in O2, and it is not added.
    ASSERT_EQ(1, mo().PutMap(map, "O2", "", 0)) << err();
    EXPECT_EQ((std::vector<std::string>{"X(OM2)F[3]2", "Y(OM2)G[3]2"}), storedFields("O2"));
    // With flags 3 the control, subscript and access mode are copied too, so both fields now read
    // as they do in O.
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
    // Makes A the second child of B by writing the row directly, closing the loop A to B to A. The
    // ids are looked up by name, and the single matching pair gives the one inserted row that is
    // expected.
    ASSERT_EQ(1, exec("INSERT INTO ZRF_COMPOUND_FMT (FMT_ID, SEQ_NUM, CMPNT_FMT_ID, OPTL_IND, REPEAT_IND, "
                      "REPEAT_TERM_ID, REPEAT_DELIM_ID, REPEAT_CNT, REPEAT_FLD_ID) "
                      "SELECT b.FMT_ID, 2, a.FMT_ID, 0, 0, 0, 0, 0, 0 FROM ZRF_FMT a, ZRF_FMT b "
                      "WHERE a.FMT_NAME = 'A' AND b.FMT_NAME = 'B'"));
    // The walk has to stop when it meets A again. O is then read once, so no name is a duplicate
    // and the result is 1.
    ASSERT_EQ(1, mo().GetMap(map, "A", "loop")) << err();
    EXPECT_EQ(kO, entries(map));
    EXPECT_EQ(1, mo().PutMap(map, "A", "", 3)) << err();
}

TEST_P(FieldMapTest, EntriesAndNullMaps) {
    ASSERT_EQ(1, mo().GetMap(map, "O", ""));
    // With three entries the valid indexes are 0 to 2, so 3 and -1 are the nearest values outside
    // on either side.
    EXPECT_EQ(nullptr, mo().GetMapEntry(map, 3));
    EXPECT_EQ(nullptr, mo().GetMapEntry(map, -1));
    EXPECT_NE(nullptr, mo().GetMapEntry(map, 2));

    // Neither stream is opened. The null map has to be noticed before the stream is used, or the
    // error would be about the file and not -2601.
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
    // The map was read with an empty label, and the dump shows that as <default>. Subscript and
    // access mode follow the input field, as in "F[0] 1".
    EXPECT_EQ("Format: O\nMap: <default>\nX(OM1) -> F[0] 1\nY(OM1) -> G[0] 1\nZ(OM1) -> H[0] 1\n",
              ::testing::internal::GetCapturedStdout());
}

TEST_P(FieldMapTest, NamesTheFileCannotHoldAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::string file;      // loaded first, when not empty
        const char* mapName;   // else read from format O under this label
    };
    const std::string head = "FieldMap Version 1.0\nm\nO\n1\n";
    // The file holds one value per line, so a line break inside a name would shift every value
    // after it; other control characters are refused along with it. Cases with a file text show
    // that loading accepts such names and only saving refuses them.
    const std::vector<Case> cases = {
        {"line break in the label", "", "two\nlines"},
        {"carriage return in a field", head + "X\rY\nOM1\nF\n0\n1\n", nullptr},
        {"tab in a control", head + "X\nOM\t1\nF\n0\n1\n", nullptr},
        {"control character in an input field", head + "X\nOM1\nF\x01\n0\n1\n", nullptr},
        {"delete in the format name", "FieldMap Version 1.0\nm\nO\x7f\n0\n", nullptr},
        {"escape in the label", "FieldMap Version 1.0\nm\x1b\nO\n0\n", nullptr},
    };
    for (const Case& c : cases) {
        if (c.file.empty()) {
            ASSERT_EQ(1, mo().GetMap(map, "O", c.mapName)) << c.what;
        } else {
            ASSERT_EQ(1, load(map, c.file)) << c.what << " " << err();
        }
        const std::string path = dir.file("refused.txt");
        {
            // Closed at the end of the block, before the size is taken, so that bytes still
            // waiting in the buffer would be counted. A size of 0 shows that the names are checked
            // before the version line goes out.
            std::ofstream out(path, std::ios::trunc);
            EXPECT_EQ(0, mo().SaveMap(map, out)) << c.what;
            EXPECT_EQ(-2640, err()) << c.what;
        }
        EXPECT_EQ(0u, std::filesystem::file_size(path)) << c.what;
    }
    // Printable names, Latin-1 letters among them, are written.
    ASSERT_EQ(1, mo().GetMap(map, "O", "caf\xe9 label"));
    // The byte 0xE9 is negative where char is signed, so a plain comparison with the space
    // character would take it for a control character. This label guards against that.
    std::ofstream out(dir.file("fine.txt"));
    EXPECT_EQ(1, mo().SaveMap(map, out));
}

TEST_P(FieldMapTest, LinesAreReadWithinTheirBound) {
    ASSERT_EQ(1, mo().GetMap(map, "O", "label"));
    // 1,023 characters and the newline fit; one more is a bad file, read no further.
    ASSERT_EQ(1, load(map, "FieldMap Version 1.0\n" + std::string(1023, 'n') + "\nO\n0\n")) << err();
    EXPECT_EQ(std::string(120, 'n'), map->GetMapName());
    // The load above emptied the map, so it is filled again for the checks in the loop.
    ASSERT_EQ(1, mo().GetMap(map, "O", "label"));
    // Every position where a line is read has the same limit. The overlong first line gives -2640
    // and not the -2641 of a wrong version, so length is judged before content. The final case has
    // no newline at all: 1,024 digits are too many even when the file ends there.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"label", "FieldMap Version 1.0\n" + std::string(1024, 'n') + "\nO\n0\n"},
        {"first line", std::string(5000, 'F') + "\n"},
        {"entry name", "FieldMap Version 1.0\nm\nO\n1\n" + std::string(2000, 'x') + "\nOM1\nF\n0\n1\n"},
        {"last line without a newline", "FieldMap Version 1.0\nm\nO\n1\nX\nOM1\nF\n0\n" +
                                            std::string(1024, '1')},
    };
    for (const auto& [what, text] : cases) {
        EXPECT_EQ(0, load(map, text)) << what;
        EXPECT_EQ(-2640, err()) << what;
        EXPECT_EQ(kO, entries(map)) << what;
        EXPECT_EQ(std::string("label"), map->GetMapName()) << what;
    }
}

// One line of 200 MB (a sparse file: nothing of it is written to disk) fails without the process
// holding the line.
TEST_P(FieldMapTest, AHugeLineIsABadFileAndCostsNoMemory) {
    const std::string path = dir.file("huge.txt");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Extending the empty file makes it read as 200 MiB of zero bytes. No newline is among them,
    // so the reader sees a single line.
    ASSERT_EQ(0, ::ftruncate(fd, off_t{200} * 1024 * 1024));
    ::close(fd);
    // The peak never falls during a process, so the difference counts only growth beyond the
    // highest point reached before the load. The limit below is 8 MiB, far less than the line.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    std::ifstream in(path);
    EXPECT_EQ(0, mo().LoadMap(map, in));
    EXPECT_EQ(-2640, err());
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 8 * 1024) << "peak resident size grew, in KiB";
    EXPECT_EQ(0, mo().GetMapSize(map));
}

// Over the rows the engine tests share, as the engine reads them.
class FieldMapFixtureTest : public ManagerTest {};
// Derives from ManagerTest directly, so the formats and the map of FieldMapTest are not there; the
// test inserts its rows and makes its own map.
QORV_DB_TEST_BACKENDS(FieldMapFixtureTest);

TEST_P(FieldMapFixtureTest, AFormatTheEngineReadsIsReadAndEveryFailedReadSaysWhy) {
    ASSERT_TRUE(qorv::testing::insertO3(session()));
    FieldMap* map = mo().CreateMappingObject();
    ASSERT_NE(nullptr, map);
    EXPECT_EQ(1, mo().GetMap(map, "O3", "engine")) << mo().GetErrorNo();
    EXPECT_EQ(0, err());
    std::vector<std::string> got;
    for (int i = 0; i < mo().GetMapSize(map); ++i) got.push_back(entryText(mo().GetMapEntry(map, i)));
    EXPECT_EQ((std::vector<std::string>{"A(COPY)A[0]1", "B(COPY)B[0]1", "C(COPY)C[0]1"}), got);

    // A flat format without its flat-format row cannot be read, alone or as a child; nor can an
    // unknown format or an input format.
    const char* child = "INSERT INTO ZRF_COMPOUND_FMT (FMT_ID, SEQ_NUM, CMPNT_FMT_ID, OPTL_IND, REPEAT_IND, "
                        "REPEAT_TERM_ID, REPEAT_DELIM_ID, REPEAT_CNT, REPEAT_FLD_ID) VALUES (?, ?, ?, 0, 0, 0, 0, 0, 0)";
    ASSERT_EQ(1, exec("INSERT INTO ZRF_FMT (FMT_ID, FMT_NAME, INPUT_IND, COMPOUND_IND) VALUES (900, 'BARE', 0, 0)"));
    ASSERT_EQ(1, exec("INSERT INTO ZRF_FMT (FMT_ID, FMT_NAME, INPUT_IND, COMPOUND_IND) VALUES (901, 'HOLDS', 0, 1)"));
    // The first child of HOLDS can be read and the second, BARE, cannot. The read thus fails when
    // entries were already gathered, and these must not show up in the map.
    ASSERT_EQ(1, exec(child, {901, 1, qorv::testing::kO3FormatId}));
    ASSERT_EQ(1, exec(child, {901, 2, 900}));
    ASSERT_TRUE(qorv::testing::insertF3(session()));
    for (const char* name : {"NOSUCH", "BARE", "HOLDS", "F3"}) {
        EXPECT_EQ(0, mo().GetMap(map, name, "x")) << name;
        EXPECT_NE(0, err()) << name;
        // The failure is recorded on the map as well as on the manager. Label and size are still
        // those of the good read of O3.
        EXPECT_NE(0, map->GetErrorNo()) << name;
        EXPECT_EQ(std::string("engine"), map->GetMapName()) << name;
        EXPECT_EQ(3, mo().GetMapSize(map)) << name;
    }
    mo().DeleteMappingObject(map);
}

// The reading walk of the formats' own description: every child, as often as it is held.
struct PlainEntry {
    std::string format;
    int index;
    std::string text;
};

class FieldMapSharingTest : public FieldMapTest {
  protected:
    // Works as the slow reference for GetMap: it visits children depth first, in order, without
    // remembering what it has seen. It would not end on a format that contains itself, so use it
    // only on formats without loops.
    void plainWalk(const std::string& name, std::vector<PlainEntry>& out) {
        auto f = cntlkit::blank<ZRFMgrFormatInfo>();
        ASSERT_EQ(1, mo().GetFormat(name.c_str(), &f, nullptr)) << name;
        if (f.compoundInd != 0) {
            // Child names are gathered before going down, because the call for the next child
            // names no parent and the recursion starts walks of its own.
            std::vector<std::string> children;
            auto c = cntlkit::blank<ZRFMgrRepeatFormatInfo>();
            for (short ok = mo().GetFirstChildFormat(name.c_str(), &c); ok == 1; ok = mo().GetNextChildFormat(&c))
                children.emplace_back(c.childFormatName);
            for (const std::string& child : children) plainWalk(child, out);
            return;
        }
        const std::vector<std::string> fields = storedFields(name.c_str());
        for (size_t i = 0; i < fields.size(); ++i) out.push_back({name, static_cast<int>(i), fields[i]});
    }
};
QORV_DB_TEST_BACKENDS(FieldMapSharingTest);

TEST_P(FieldMapSharingTest, SharedChildrenGiveTheEntriesOfThePlainWalkOnce) {
    // S shares the field name Y with O but feeds it through another control, so the two are
    // different entries with a duplicate name.
    outputFormat("S", {"Y"}, {"G"}, "OM2", 2, 3);
    struct Case {
        const char* top;
        std::vector<std::pair<const char*, std::vector<std::string>>> compounds;  // made in order
    };
    // T3 doubles at three levels and reaches O 8 times, 24 plain entries of which 3 are distinct.
    // U3 mixes O and S: 11 plain entries, 4 distinct, with Y from both formats. V3 is a chain with
    // one entry and no duplicate, the case that must succeed.
    const std::vector<Case> cases = {
        {"T3", {{"T1", {"O", "O"}}, {"T2", {"T1", "T1"}}, {"T3", {"T2", "T2"}}}},
        {"U3", {{"U1", {"O", "S"}}, {"U2", {"U1", "O"}}, {"U3", {"U2", "U1"}}}},
        {"V3", {{"V1", {"S"}}, {"V2", {"V1"}}, {"V3", {"V2"}}}},
    };
    for (const Case& c : cases) {
        for (const auto& [name, children] : c.compounds) compound(name, children);
        std::vector<PlainEntry> plain;
        plainWalk(c.top, plain);
        // The plain walk repeats a shared format's entries, each repeat a duplicate name.
        std::vector<std::string> expected;
        // A format name and a position identify one stored field. The first visit keeps its place
        // in the expected list and later visits are dropped, while names records field names
        // across formats.
        std::set<std::pair<std::string, int>> taken;
        std::set<std::string> names;
        bool duplicate = false;
        for (const PlainEntry& e : plain) {
            const std::string name = e.text.substr(0, e.text.find('('));
            // Judged over the plain walk, repeats included. For T3 this means -2642 is expected
            // although the three entries left in the map have different names.
            duplicate = duplicate || !names.insert(name).second;
            if (taken.insert({e.format, e.index}).second) expected.push_back(e.text);
        }
        EXPECT_EQ(duplicate ? 0 : 1, mo().GetMap(map, c.top, "shared")) << c.top;
        EXPECT_EQ(duplicate ? -2642 : 0, err()) << c.top;
        EXPECT_EQ(expected, entries(map)) << c.top;
        // Duplicate names in the map do not stop it from being applied, so 1 is expected in all
        // three cases.
        EXPECT_EQ(1, mo().PutMap(map, c.top, "", 3)) << c.top << " " << err();
        // Starts at -1 so that the 0 checked below must have been written by the call. Holding a
        // child twice is sharing, not recursion.
        short recursive = -1;
        EXPECT_EQ(1, mo().IsRecursiveFormat(c.top, &recursive)) << c.top;
        EXPECT_EQ(0, recursive) << c.top;
    }
}

// Thirty levels that each hold the level below twice: the walks read each format once.
TEST_P(FieldMapSharingTest, DeepSharingIsWalkedOncePerFormat) {
    constexpr int kLevels = 30;
    std::string below = "O";
    for (int level = 1; level <= kLevels; ++level) {
        const std::string name = "L" + std::to_string(level);
        compound(name.c_str(), {below, below});
        below = name;
    }
    // A few statements per distinct format, not per path through the levels.
    const uint64_t bound = 10 * (kLevels + 1);
    short got = -1;
    EXPECT_LE(statementsDuring([&] { got = mo().GetMap(map, below.c_str(), "deep"); }), bound);
    // O is held more than once, so the read reports duplicates although the map gets its three
    // entries only once.
    EXPECT_EQ(0, got);
    EXPECT_EQ(-2642, err());
    EXPECT_EQ(kO, entries(map));
    EXPECT_LE(statementsDuring([&] { got = mo().PutMap(map, below.c_str(), "", 3); }), bound);
    EXPECT_EQ(1, got) << err();
    short recursive = -1;
    EXPECT_LE(statementsDuring([&] { got = mo().IsRecursiveFormat(below.c_str(), &recursive); }), bound);
    EXPECT_EQ(1, got) << err();
    EXPECT_EQ(0, recursive);

    // A loop from the bottom back to the top is still found.
    ASSERT_EQ(1, exec("INSERT INTO ZRF_COMPOUND_FMT (FMT_ID, SEQ_NUM, CMPNT_FMT_ID, OPTL_IND, REPEAT_IND, "
                      "REPEAT_TERM_ID, REPEAT_DELIM_ID, REPEAT_CNT, REPEAT_FLD_ID) "
                      "SELECT b.FMT_ID, 3, t.FMT_ID, 0, 0, 0, 0, 0, 0 FROM ZRF_FMT b, ZRF_FMT t "
                      "WHERE b.FMT_NAME = 'L1' AND t.FMT_NAME = ?",
                      {below}));
    // The answer must change to 1 within the same limit. Having seen a format before is not enough
    // to call it recursive, as the check before the insert shows; it has to contain itself.
    EXPECT_LE(statementsDuring([&] { got = mo().IsRecursiveFormat(below.c_str(), &recursive); }), bound);
    EXPECT_EQ(1, got) << err();
    EXPECT_EQ(1, recursive);
}

}  // namespace
