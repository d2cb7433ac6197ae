// The first/next walks deliver components by name, bytewise, whatever order they were made in: an
// export of the same definitions is then the same file in every database.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fmgrkit.h"
#include "xrengine/namevaluepair.h"
#include "xrformats/zrfmgrplugingroup.h"

using namespace fmgrkit;

namespace {

// The order of creation; every walk must answer kByName.
const std::vector<std::string> kMade = {"b", "B", "a", "ab"};
// Plain byte comparison: 'B' (0x42) sorts below 'a' (0x61), and "a" comes before "ab" because it
// is a prefix of it. A case-blind order would put "a" first, and the order of creation would start
// with "b", so either mistake shows up as a mismatch.
const std::vector<std::string> kByName = {"B", "a", "ab", "b"};

// Collects the names of one complete walk. `first` and `next` fill the record and return 1 while
// there is one to deliver; any other value ends the walk, so an empty walk gives an empty list.
template <class T>
std::vector<std::string> walk(const std::function<short(T*)>& first, const std::function<short(T*)>& next,
                              const std::function<std::string(const T&)>& name) {
    std::vector<std::string> names;
    T r = cntlkit::blank<T>();
    // The bound of 100 names keeps a `next` that never stops from hanging the test; the overlong
    // list then fails the comparison instead.
    for (short ok = first(&r); ok == 1 && names.size() < 100; ok = next(&r)) {
        names.push_back(name(r));
        // The record is blanked before `next` sees it, so the walk cannot take its position from
        // the previous name, and no field of one record can show through in the following one.
        r = cntlkit::blank<T>();
    }
    return names;
}

}  // namespace

class FMgrWalkOrderTest : public ManagerTest {};
QORV_DB_TEST_BACKENDS(FMgrWalkOrderTest);

TEST_P(FMgrWalkOrderTest, EveryKindWalksInNameOrder) {
    // One component of each kind is made per name, with a letter of its own in front. Within a
    // kind only the part after the letter differs, so that part alone decides the order.
    for (const std::string& n : kMade) {
        SCOPED_TRACE(n);
        ZRFMgrFieldInfo field = fieldRecord("F" + n);
        ASSERT_EQ(1, mo().CreateField(&field));
        ZRFMgrLiteralInfo literal = literalRecord("L" + n, "v" + n);
        ASSERT_EQ(1, mo().CreateLiteral(&literal));
        ZRFMgrParseControlInfo parse = parseRecord("P" + n);
        ASSERT_EQ(1, mo().CreateParseControl(&parse, 0));
        ZRFMgrOutMstrCntlInfo master = cntlkit::master("M" + n);
        ASSERT_EQ(1, mo().CreateOutMstrCntl(&master, 0));
        ZRFMgrDefaultCntlInfo deflt = cntlkit::deflt("D" + n, "", "d" + n);
        ASSERT_EQ(1, mo().CreateDefaultCntl(&deflt));
        ZRFMgrUserExitCntlInfo exitCntl = cntlkit::userExit("X" + n, "routine" + n);
        ASSERT_EQ(1, mo().CreateUserExitCntl(&exitCntl));
        ZRFMgrCollectionCntlInfo coll = cntlkit::collection("C" + n);
        ASSERT_EQ(1, mo().CreateCollectionCntl(&coll));
        // A flat format is created together with its flat record, while the compound one below
        // passes a null pointer in that place. The walk over formats has to bring both sorts back.
        ZRFMgrFormatInfo flat = formatRecord("G" + n, true);
        ZRFMgrFlatFormatInfo flatInfo = flatRecord();
        ASSERT_EQ(1, mo().CreateFormat(&flat, &flatInfo, 0));
        ZRFMgrFormatInfo compound = formatRecord("H" + n, true, true);
        ASSERT_EQ(1, mo().CreateFormat(&compound, nullptr, 0)) << err();
        ZRFMgrUserDefTypeInfo userType = cntlkit::blank<ZRFMgrUserDefTypeInfo>();
        cntlkit::put(userType.userDefTypeName, "U" + n);
        cntlkit::put(userType.nativeTypeName, "Ascii_String");
        ASSERT_EQ(1, mo().CreateUserDefinedType(&userType)) << err();
        ZRFMgrFormatGroupInfo group = cntlkit::blank<ZRFMgrFormatGroupInfo>();
        cntlkit::put(group.groupName, "R" + n);
        ASSERT_EQ(1, mo().CreateFormatGroup(&group));
    }
    // A shared prefix does not change how names compare bytewise, so putting it before kByName
    // gives the expected walk: "F" yields FB, Fa, Fab, Fb.
    auto prefixed = [](const std::string& p) {
        std::vector<std::string> names;
        for (const std::string& n : kByName) names.push_back(p + n);
        return names;
    };
    // Takes out entries called NONE, which this test did not create, and leaves the remaining
    // names in the order they were delivered.
    auto withoutNone = [](std::vector<std::string> names) {
        std::erase(names, "NONE");
        return names;
    };

    EXPECT_EQ(prefixed("F"), withoutNone(walk<ZRFMgrFieldInfo>(
                                 [&](auto* r) { return mo().GetFirstField(r); },
                                 [&](auto* r) { return mo().GetNextField(r); },
                                 [](const auto& r) { return std::string(r.fieldName); })));
    EXPECT_EQ(prefixed("U"), walk<ZRFMgrUserDefTypeInfo>(
                                 [&](auto* r) { return mo().GetFirstUserDefinedType(r); },
                                 [&](auto* r) { return mo().GetNextUserDefinedType(r); },
                                 [](const auto& r) { return std::string(r.userDefTypeName); }));
    std::vector<std::string> literals = walk<ZRFMgrLiteralInfo>(
        [&](auto* r) { return mo().GetLiteral(ZRGetFirst, r); }, [&](auto* r) { return mo().GetLiteral(ZRGetNext, r); },
        [](const auto& r) { return std::string(r.literalName); });
    // Other literals may be present, such as those behind the default controls, so only names that
    // start with 'L' and have at most three characters are kept; "Lab" is the longest one made
    // here. Erasing does not reorder what remains.
    std::erase_if(literals, [](const std::string& n) { return n.empty() || n[0] != 'L' || n.size() > 3; });
    EXPECT_EQ(prefixed("L"), literals);
    EXPECT_EQ(prefixed("P"), withoutNone(walk<ZRFMgrParseControlInfo>(
                                 [&](auto* r) { return mo().GetFirstParseControl(r); },
                                 [&](auto* r) { return mo().GetNextParseControl(r); },
                                 [](const auto& r) {
                                     // The caller has to free the array that comes with each parse
                                     // control. walk() calls this reader exactly once per record
                                     // and then blanks it, so each array is freed once; a null
                                     // pointer is harmless here.
                                     delete[] r.nameValuePairs;
                                     return std::string(r.parseName);
                                 })));
    EXPECT_EQ(prefixed("M"), withoutNone(walk<ZRFMgrOutMstrCntlInfo>(
                                 [&](auto* r) { return mo().GetOutMstrCntl(ZRGetFirst, r); },
                                 [&](auto* r) { return mo().GetOutMstrCntl(ZRGetNext, r); },
                                 [](const auto& r) { return std::string(r.cntlName); })));
    EXPECT_EQ(prefixed("D"), withoutNone(walk<ZRFMgrDefaultCntlInfo>(
                                 [&](auto* r) { return mo().GetDefaultCntl(ZRGetFirst, r); },
                                 [&](auto* r) { return mo().GetDefaultCntl(ZRGetNext, r); },
                                 [](const auto& r) { return std::string(r.cntlName); })));
    EXPECT_EQ(prefixed("X"), withoutNone(walk<ZRFMgrUserExitCntlInfo>(
                                 [&](auto* r) { return mo().GetUserExitCntl(ZRGetFirst, r); },
                                 [&](auto* r) { return mo().GetUserExitCntl(ZRGetNext, r); },
                                 [](const auto& r) { return std::string(r.cntlName); })));
    EXPECT_EQ(prefixed("C"), withoutNone(walk<ZRFMgrCollectionCntlInfo>(
                                 [&](auto* r) { return mo().GetCollectionCntl(ZRGetFirst, r); },
                                 [&](auto* r) { return mo().GetCollectionCntl(ZRGetNext, r); },
                                 [](const auto& r) { return std::string(r.cntlName); })));

    // Formats are walked by hand because each step fills two records, which walk() cannot pass.
    // Both are blanked between steps.
    std::vector<std::string> formats;
    ZRFMgrFormatInfo f = cntlkit::blank<ZRFMgrFormatInfo>();
    ZRFMgrFlatFormatInfo ff = cntlkit::blank<ZRFMgrFlatFormatInfo>();
    for (short ok = mo().GetFirstFormat(&f, &ff); ok == 1; ok = mo().GetNextFormat(&f, &ff)) {
        formats.push_back(f.formatName);
        f = cntlkit::blank<ZRFMgrFormatInfo>();
        ff = cntlkit::blank<ZRFMgrFlatFormatInfo>();
    }
    // Eight names in all: GB, Ga, Gab, Gb, then HB, Ha, Hab, Hb.
    std::vector<std::string> expected = prefixed("G");
    for (const std::string& n : prefixed("H")) expected.push_back(n);
    EXPECT_EQ(expected, formats) << "the flat formats by name, then the compound ones";

    // Nothing is filtered here, so the walk must deliver exactly the four groups made above.
    EXPECT_EQ(prefixed("R"), walk<ZRFMgrFormatGroupInfo>(
                                 [&](auto* r) { return mo().GetFirstFormatGroup(r); },
                                 [&](auto* r) { return mo().GetNextFormatGroup(r); },
                                 [](const auto& r) { return std::string(r.groupName); }));
}
