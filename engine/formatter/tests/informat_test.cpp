/*
 * Checks how input formats are loaded from the database and held in a FormatContainer. A test
 * inserts rows, asks a container for a format by name through a repository, and then inspects the
 * returned object, the container's contents and, in places, the number of statements run. A
 * successful Get leaves the format in the container and adds one use to its count; a failed one
 * returns null and can be tried again. Compound formats load their components through the same
 * container, so components remain there even when the compound fails. The last two tests need no
 * database and exercise TagLiteralArray and ComponentControl directly.
 */
#include "informat.h"

#include <gtest/gtest.h>

#include <string>

#include "fmtcontainer.h"
#include "pvx26base/zrreadsnapshot.h"
#include "informat_testsupport.h"

namespace informat_test {
namespace {

// A format is counted once per message parsed: the count stops at its largest value.
TEST(InputFormatCountTest, UseCountStopsAtItsLargestValue) {
    // Writes refCount directly, so the test reaches the limit without two billion AddRef calls.
    struct Counted : FlatInputFormat {
        Counted() : FlatInputFormat("COUNTED", 1) {}
        void SetCount(int32_t value) { refCount = value; }
    } format;
    // Starting one below the limit, the first AddRef must still count and the second must change
    // nothing. A plain increment there would overflow a signed integer, which is undefined
    // behaviour.
    format.SetCount(INT32_MAX - 1);
    format.AddRef();
    EXPECT_EQ(INT32_MAX, format.GetRefCount());
    format.AddRef();
    EXPECT_EQ(INT32_MAX, format.GetRefCount());
}

using InputFormatTest = InputDefinitionTest;
QORV_DB_TEST_BACKENDS(InputFormatTest);

TEST_P(InputFormatTest, FlatFormatLoadsOnceThroughItsContainer) {
    ASSERT_TRUE(insertF3(session()));

    auto* f3 = dynamic_cast<FlatInputFormat*>(inputs.Get(nullptr, "F3", true, repo.get()));
    ASSERT_NE(nullptr, f3);
    EXPECT_EQ(0, f3->IsCompound());
    EXPECT_EQ(1, f3->IsLoaded());
    EXPECT_EQ(kF3FormatId, f3->GetFormatId());
    ASSERT_EQ(3, f3->GetFieldCount());
    EXPECT_STREQ("A", f3->GetFieldControl(0)->GetMetadata()->fieldName);
    EXPECT_STREQ("C", f3->GetFieldControl(2)->GetMetadata()->fieldName);
    // Index 3 is one past the last of the three fields and gives null, so callers may probe by
    // index.
    EXPECT_EQ(nullptr, f3->GetFieldControl(3));
    EXPECT_EQ(-1, f3->GetSpecialFieldIndex());
    ASSERT_NE(nullptr, f3->GetFlatInputControl());
    EXPECT_EQ(1, f3->GetFlatInputControl()->GetDecomposition());
    EXPECT_EQ(1, f3->GetRefCount());

    // The second Get must return the same object, and its use count rises from 1 to 2 although
    // nothing is loaded.
    uint64_t statements =
        statementsDuring([&] { EXPECT_EQ(f3, inputs.Get(nullptr, "F3", true, repo.get())); });
    EXPECT_EQ(0u, statements) << "a held format is found without the database";
    EXPECT_EQ(2, f3->GetRefCount());
    EXPECT_EQ(1, inputs.Count());
    EXPECT_EQ(f3, inputs.At(0));
    EXPECT_EQ(nullptr, inputs.At(1));
    EXPECT_EQ(nullptr, inputs.At(-1));

    // The name exists as an input format, so a lookup with the flag false finds nothing and adds
    // nothing to the container.
    EXPECT_EQ(nullptr, outputs.Get(nullptr, "F3", false, repo.get())) << "F3 is no output format";
    EXPECT_EQ(0, outputs.Count());

    // A second container on the same database shares the cached definitions.
    FormatContainer other;
    // The repository is new as well as the container, so whatever the two loads share has to live
    // outside both objects.
    DbmsRepository otherRepo(&session());
    NFormat* again = nullptr;
    {
        // Inside a read transaction already open the load begins none of its own.
        zr::db::ReadSnapshot open(&session());
        // The count is taken while the snapshot is open, so whatever opening or closing it costs
        // falls outside the number checked below.
        statements = statementsDuring([&] { again = other.Get(nullptr, "F3", true, &otherRepo); });
    }
    ASSERT_NE(nullptr, again);
    // Each container builds its own format object, yet both point at the same field metadata.
    EXPECT_NE(static_cast<NFormat*>(f3), again);
    EXPECT_EQ(f3->GetFieldMetadata(), static_cast<FlatInputFormat*>(again)->GetFieldMetadata());
    EXPECT_EQ(1u, statements) << "only the format id is read again";
}

TEST_P(InputFormatTest, FormatsThatCannotLoadAreNotKeptAndAreTriedAgain) {
    // The format has its own row and a flat record, but no field rows, which is enough to make the
    // load fail.
    ASSERT_EQ(1, insertFormat(session(), 30, "EMPTY", true));
    ASSERT_EQ(1, insertFlatFormatRow(session(), 30, 1, 0, 0, kNullLiteralId));

    EXPECT_EQ(nullptr, inputs.Get(nullptr, "EMPTY", true, repo.get())) << "a flat format needs fields";
    uint64_t statements =
        statementsDuring([&] { EXPECT_EQ(nullptr, inputs.Get(nullptr, "EMPTY", true, repo.get())); });
    // A held format costs no statement, as the first test shows. Two or more here prove that the
    // second Get went back to the database.
    EXPECT_GE(statements, 2u) << "the failed load was not cached";
    EXPECT_EQ(0, inputs.Count());

    EXPECT_EQ(nullptr, inputs.Get(nullptr, "NO_SUCH_FORMAT", true, repo.get()));
    EXPECT_EQ(nullptr, inputs.Get(nullptr, nullptr, true, repo.get()));
    EXPECT_EQ(nullptr, inputs.Get(nullptr, "F3", true, nullptr));
    EXPECT_EQ(nullptr, inputs.Get(nullptr, std::string(121, 'N').c_str(), true, repo.get()));
}

// Fields 0 and 2 both have type 5, and the index reported is 2: a later match replaces an earlier
// one. A format without such a field reports -1, as F3 does above.
TEST_P(InputFormatTest, SpecialFieldIsTheLastOfFieldTypeFive) {
    InputControlRow a{.id = 301, .fieldType = 5, .dataLength = 1};
    InputControlRow b{.id = 302, .dataLength = 1};
    InputControlRow c{.id = 303, .fieldType = 5, .dataLength = 1};
    addFlatFormat(31, "SPECIAL", {a, b, c});
    auto* format = dynamic_cast<FlatInputFormat*>(inputs.Get(nullptr, "SPECIAL", true, repo.get()));
    ASSERT_NE(nullptr, format);
    EXPECT_EQ(2, format->GetSpecialFieldIndex());
}

TEST_P(InputFormatTest, CompoundFormatThatContainsItselfFailsItsLoad) {
    InputControlRow field{.id = 401, .dataLength = 1};
    addFlatFormat(40, "LEAF", {field});
    // X lists itself. Y lists LEAF and then Z, and Z lists Y again, so loading Y comes back to Y
    // one level down. Without a check for formats still being loaded, either load would recurse
    // without end.
    addCompoundFormat(41, "X", 1, {41});
    addCompoundFormat(42, "Y", 1, {40, 43});
    addCompoundFormat(43, "Z", 1, {42});

    EXPECT_EQ(nullptr, inputs.Get(nullptr, "X", true, repo.get()));
    EXPECT_EQ(nullptr, inputs.Get(nullptr, "Y", true, repo.get())) << "a cycle through another format";
    // LEAF comes before Z in Y's list, so it was already loaded and held when the cycle was met.
    ASSERT_EQ(1, inputs.Count()) << "the component that did load stays";
    EXPECT_STREQ("LEAF", inputs.At(0)->GetName());
}

// Compound formats nest at most 64 deep.
TEST_P(InputFormatTest, CompoundChainsDeeperThanTheLimitFailTheirLoad) {
    InputControlRow field{.id = 451, .dataLength = 1};
    // The leaf has id 450 and level n has id 450 + n. Level 1 (451) therefore lists 452, and level
    // 65 (515) lists the leaf.
    addFlatFormat(450, "DEEP_LEAF", {field});
    // DEEP_1 contains DEEP_2 ... contains DEEP_65, which contains the leaf.
    for (int32_t level = 65; level >= 1; --level)
        addCompoundFormat(450 + level, "DEEP_" + std::to_string(level), 1, {level == 65 ? 450 : 451 + level});
    // DEEP_2 down to DEEP_65 makes 64 compound formats; the flat leaf at the bottom does not count
    // towards the limit.
    EXPECT_NE(nullptr, inputs.Get(nullptr, "DEEP_2", true, repo.get())) << "64 levels load";
    // A new container makes DEEP_1 load its whole chain. In the first one DEEP_2 is already held
    // and could be reused, which would hide the extra level.
    FormatContainer fresh;
    EXPECT_EQ(nullptr, fresh.Get(nullptr, "DEEP_1", true, repo.get())) << "65 levels fail";
}

TEST_P(InputFormatTest, CompoundWithMissingComponentFailsAndKeepsTheLoadedOne) {
    InputControlRow field{.id = 501, .dataLength = 1};
    addFlatFormat(50, "FIRST", {field});
    ASSERT_EQ(1, insertFormat(session(), 51, "SECOND", true));  // no flat record, no fields
    addCompoundFormat(52, "PAIR", 1, {50, 51});

    EXPECT_EQ(nullptr, inputs.Get(nullptr, "PAIR", true, repo.get()));
    ASSERT_EQ(1, inputs.Count());
    EXPECT_STREQ("FIRST", inputs.At(0)->GetName());
    // FIRST keeps the one use that the failed compound load gave it.
    EXPECT_EQ(1, inputs.At(0)->GetRefCount());

    // Once the component exists the compound loads, reusing the held first component.
    InputControlRow second{.id = 511, .dataLength = 1};
    // These four rows complete format 51: its flat record, a field, the field's control and the
    // link between them.
    ASSERT_EQ(1, insertFlatFormatRow(session(), 51, 1, 0, 0, kNullLiteralId));
    ASSERT_EQ(1, insertField(session(), 5101, "SECOND_0"));
    ASSERT_EQ(1, second.insert(session()));
    ASSERT_EQ(1, insertInputFormatField(session(), 51, 1, 5101, 511));
    auto* pair = dynamic_cast<CompoundInputFormat*>(inputs.Get(nullptr, "PAIR", true, repo.get()));
    ASSERT_NE(nullptr, pair) << "the failed compound load was not cached";
    EXPECT_EQ(1, pair->IsCompound());
    EXPECT_EQ(nullptr, pair->GetFlatInputControl());
    ASSERT_EQ(2, pair->GetComponentCount());
    EXPECT_EQ(inputs.At(0), pair->GetComponentFormat(0));
    // Loading PAIR again takes FIRST a second time, so its count goes from 1 to 2.
    EXPECT_EQ(2, inputs.At(0)->GetRefCount());
    // The component can be reached directly or through its control, and both ways must lead to the
    // same object.
    EXPECT_EQ(pair->GetComponentFormat(1), pair->GetComponentControl(1)->GetFormat());
    EXPECT_EQ(51, pair->GetComponentControl(1)->GetMetadata()->componentFormatId);
}

TEST_P(InputFormatTest, CollectTagsTakesTheLiteralOfLeadingLiteralFields) {
    addLiteral(10, 1, "A");
    addLiteral(11, 1, "B");
    addFlatFormat(60, "TAG_A", {InputControlRow{.id = 601, .fieldType = 6, .literal = 10}});
    addFlatFormat(61, "NO_TAG", {InputControlRow{.id = 611, .dataLength = 1}});
    addFlatFormat(62, "TAG_B", {InputControlRow{.id = 621, .fieldType = 6, .literal = 11}});
    addFlatFormat(63, "EMPTY_TAG", {InputControlRow{.id = 631, .fieldType = 6}});
    // The middle component has no literal field, so it adds no tag and the compound yields two
    // tags from three components.
    addCompoundFormat(64, "TAGGED", 2, {60, 61, 62});

    auto* tagged = dynamic_cast<InputFormat*>(inputs.Get(nullptr, "TAGGED", true, repo.get()));
    ASSERT_NE(nullptr, tagged);
    TagLiteralArray tags;
    EXPECT_EQ(2, tagged->CollectTags(tags));
    ASSERT_EQ(2, tags.Count());
    EXPECT_TRUE(tags.At(0)->Matches("A", 1));
    EXPECT_TRUE(tags.At(1)->Matches("B", 1));

    auto* tagA = dynamic_cast<InputFormat*>(inputs.Get(nullptr, "TAG_A", true, repo.get()));
    // The return value counts the tags found, not those added: "A" is found again, while the array
    // stays at two.
    EXPECT_EQ(1, tagA->CollectTags(tags)) << "already held";
    EXPECT_EQ(2, tags.Count());
    auto* empty = dynamic_cast<InputFormat*>(inputs.Get(nullptr, "EMPTY_TAG", true, repo.get()));
    ASSERT_NE(nullptr, empty);
    // A field of type 6 without a literal gives no tag.
    EXPECT_EQ(0, empty->CollectTags(tags));
}

TEST(TagLiteralArrayTest, GrowsByDoublingAndComparesLengthAndBytes) {
    TagLiteralArray tags(2, true);
    // Five appends grow the capacity from 2 to 4 to 8. The loop variable c is gone when the checks
    // run, so the literals must hold their bytes themselves.
    for (char c = 'a'; c < 'a' + 5; ++c) ASSERT_TRUE(tags.Append(new TagLiteral(&c, 1)));
    EXPECT_EQ(5, tags.Count());
    EXPECT_EQ(8, tags.Capacity());
    EXPECT_TRUE(tags.Contains("e", 1));
    EXPECT_FALSE(tags.Contains("ee", 2));
    TagLiteral empty(nullptr, 0);
    EXPECT_TRUE(empty.Matches(nullptr, 0));
    EXPECT_FALSE(empty.Matches("a", 1));
}

TEST(ComponentControlTest, BorrowsTheIteratorOfItsNearestParentUnlessItRepeats) {
    ComponentMetadata plain{};
    ComponentMetadata repeating{};
    repeating.repeatInd = 1;
    // The tree is top, then middle, then leaf and repeatingLeaf side by side under middle.
    ComponentControl top, middle, leaf, repeatingLeaf;
    top.SetMetadata(&plain);
    middle.SetMetadata(&plain);
    leaf.SetMetadata(&plain);
    repeatingLeaf.SetMetadata(&repeating);
    middle.SetParent(&top);
    leaf.SetParent(&middle);
    repeatingLeaf.SetParent(&middle);

    EXPECT_EQ(-1, leaf.GetControllingIterator());
    // Only top is given a field. The leaf finds iterator 3 and field 77 by going up through
    // middle, while repeatingLeaf needs an iterator of its own and still answers -1.
    EXPECT_EQ(1, top.SetControllingField(nullptr, 77, 3));
    EXPECT_EQ(3, leaf.GetControllingIterator());
    EXPECT_EQ(77, leaf.GetFieldId());
    EXPECT_EQ(-1, repeatingLeaf.GetControllingIterator());
    EXPECT_EQ(0, top.SetControllingField(nullptr, 78, 4)) << "already controlled";

    // A field set below passes up to the nearest repeating component; an alternative passes on.
    ComponentMetadata alternative{};
    alternative.compoundInd = 3;
    ComponentControl outer, choice;
    outer.SetMetadata(&repeating);
    choice.SetMetadata(&alternative);
    choice.SetParent(&outer);
    // The result 0 does not mean that nothing happened: choice keeps no iterator, but outer, the
    // repeating parent, now holds iterator 9 and field 5.
    EXPECT_EQ(0, choice.SetControllingField(nullptr, 5, 9));
    EXPECT_EQ(-1, choice.GetIteratorId());
    EXPECT_EQ(9, outer.GetIteratorId());
    EXPECT_EQ(5, outer.GetFieldId());
    outer.Reset();
    EXPECT_EQ(-1, outer.GetIteratorId());
    // An iterator of -1 asks for a new one to be allocated. With a null stack the call is refused
    // and outer remains uncontrolled.
    EXPECT_EQ(0, outer.SetControllingField(nullptr, 6, -1)) << "no iterator stack to allocate from";
    EXPECT_EQ(-1, outer.GetIteratorId());
    EXPECT_EQ(-1, outer.PositionControllingField(nullptr, -1, 2));
}

}  // namespace
}  // namespace informat_test
