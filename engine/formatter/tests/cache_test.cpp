// The pointer cache and the two-level definition caches over real databases.
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "enginetestpeer.h"
#include "metadatacache.h"
#include "msginterface.h"
#include "pointercache.h"
#include "pvx26tools/zrerror.h"
#include "repository.h"
#include "testing/dbfixture.h"
#include "testing/formatfixtures.h"
#include "xrengine/formatter.h"

namespace {

using namespace qorv::testing;

// Adds one to the caller's int each time an instance is destroyed, so a test can tell whether a
// cache deleted a value, left it alone or deleted it twice. The int is held by pointer and must
// outlive every instance.
struct Counted {
    explicit Counted(int* deletions) : deletions(deletions) {}
    ~Counted() { ++*deletions; }
    int* deletions;
};

TEST(PointerCache, FindsInsertsOnceAndDeletesOwnedValues) {
    // Declared outside the block so that it can still be read after the cache and the local value
    // are gone.
    int deletions = 0;
    {
        PointerCache<std::string, Counted> cache(true);
        auto* first = new Counted(&deletions);
        // This one lives on the stack, so a refused Insert must leave it with the caller: a cache
        // that deleted it would free memory that never came from new.
        Counted second(&deletions);
        EXPECT_EQ(nullptr, cache.FindOrNull("k"));
        try {
            cache.Find("k");
            ADD_FAILURE() << "a miss throws";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ("Key not in cache", e.what());
        }
        EXPECT_TRUE(cache.Insert("k", first));
        EXPECT_FALSE(cache.Insert("k", &second)) << "an existing entry is never replaced";
        // A null value is refused too, which is why Size is still 1 below.
        EXPECT_FALSE(cache.Insert("null", nullptr));
        EXPECT_EQ(first, cache.Find("k"));
        EXPECT_EQ(1u, cache.Size());
    }
    // Locals go in reverse order: second is destroyed first and counts 1, then the cache deletes
    // first and counts 2. A third count would mean that the refused value had been deleted as
    // well.
    EXPECT_EQ(2, deletions) << "the owned value and the local one";

    deletions = 0;
    Counted borrowed(&deletions);
    {
        PointerCache<int, Counted> cache(true);
        // Overrides the true given to the constructor. Without it the cache would delete borrowed,
        // a stack object, when the block ends.
        cache.SetOwnsValues(false);
        cache.Insert(1, &borrowed);
    }
    // borrowed is still alive here, so the cache is the only one that could have raised the count.
    EXPECT_EQ(0, deletions);
}

// An empty cache stands in for the lost race: key 7 is looked up as if another thread had inserted
// it, and it is not there.
TEST(PointerCache, LostEntryAfterARaceIsReportedAndThrown) {
    PointerCache<int, int> cache(true);
    // Cleared first, so that the 1089 read below can only come from this call.
    _ZRClearError();
    EXPECT_THROW(FindAfterLostRace(cache, 7, "FieldMapper Metadata", "fldmapper", __LINE__),
                 std::runtime_error);
    EXPECT_EQ(1089, _ZRGetErrorNo());
}

// Gives each test a database holding the F3 rows and a lookup through the process-wide input field
// cache. That cache is not emptied between the steps of a test, so what one lookup loaded is what
// the next one finds.
class CacheTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the session is used.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(insertF3(session()));
    }

    static bool loadFields(Repository& repository, std::vector<InputFieldControlMetadata>& fields,
                           int formatId) {
        return repository.GetInputFieldControlMetadata(formatId, fields);
    }

    // Answers the cached list, or null when the load fails. The list belongs to the cache, so
    // callers must not delete it. The loader is not handed the key, so the id it captures must be
    // the same formatId that is passed as the key.
    const std::vector<InputFieldControlMetadata>* lookupFields(Repository& repository, int formatId) {
        return LookupMetadata(
            g_inputFieldControlCache, repository, formatId,
            [formatId](Repository& r, std::vector<InputFieldControlMetadata>& v) {
                return loadFields(r, v, formatId);
            },
            site);
    }

    // __LINE__ is the line of this initializer, so all lookups through the helper carry the same
    // site whichever test calls them.
    const MetadataCacheSite site{"InputFieldControl Cache", "InputFieldControl Metadata", "informat",
                                 __LINE__};
};
QORV_DB_TEST_BACKENDS(CacheTest);

// Equal keys share one load; another key loads again.
TEST_P(CacheTest, RepositoriesWithEqualKeysLoadAFieldListOnce) {
    // A second session on the same database: the equal keys asserted below show that the key does
    // not depend on the session object.
    std::unique_ptr<ZRSesDBBase> second = db().openSession();
    ASSERT_TRUE(second);
    DbmsRepository first(&session()), sameDatabase(second.get());
    ASSERT_EQ(first.GetRepositoryKey(), sameDatabase.GetRepositoryKey());

    const uint64_t before = session().statementCount();
    const auto* loaded = lookupFields(first, kF3FormatId);
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(3u, loaded->size());
    // The first lookup must have cost SQL, or the unchanged count on the second session would
    // prove nothing.
    EXPECT_LT(before, session().statementCount());

    // Taken after both keys were asked for above, so no statement spent on a key can fall into
    // this count.
    const uint64_t secondBefore = second->statementCount();
    // Compares pointers, not contents: both repositories get the very same entry.
    EXPECT_EQ(loaded, lookupFields(sameDatabase, kF3FormatId));
    EXPECT_EQ(secondBefore, second->statementCount()) << "no SQL on a hit";

    // Rows changed after the load are not seen: entries are never refreshed.
    ASSERT_EQ(1, exec("DELETE FROM ZRF_INPUT_FMT_FLD WHERE SEQ_NUM = 3"));
    EXPECT_EQ(3u, lookupFields(first, kF3FormatId)->size());

    std::string why;
    auto other = TestDatabase::create(GetParam(), true, &why);
    ASSERT_TRUE(other) << why;
    ASSERT_TRUE(insertF3(other->session()));
    DbmsRepository otherRepository(&other->session());
    ASSERT_NE(first.GetRepositoryKey(), otherRepository.GetRepositoryKey());
    // Same format id under a different repository key, so the outer level keeps the two lists
    // apart.
    const auto* otherLoaded = lookupFields(otherRepository, kF3FormatId);
    ASSERT_NE(nullptr, otherLoaded);
    EXPECT_NE(loaded, otherLoaded);
}

// A failed load leaves no entry and is tried again.
TEST_P(CacheTest, FailedLoadIsNotCachedAndSucceedsOnceTheRowExists) {
    // The field uses input control 104 of data type 1001, and no user type row for 1001 exists
    // yet. That makes the load of format 30 fail.
    InputControlRow userTyped;
    userTyped.id = 104;
    userTyped.dataType = 1001;
    ASSERT_EQ(1, userTyped.insert(session()));
    ASSERT_EQ(1, insertInputFormatField(session(), 30, 1, 1, 104));
    DbmsRepository repository(&session());

    EXPECT_EQ(nullptr, lookupFields(repository, 30));
    // The failed load still leaves the inner cache for this repository key. Only the entry for
    // format 30 is absent.
    PointerCache<int32_t, std::vector<InputFieldControlMetadata>>* inner =
        g_inputFieldControlCache.FindOrNull(repository.GetRepositoryKey());
    ASSERT_NE(nullptr, inner);
    EXPECT_EQ(nullptr, inner->FindOrNull(30));
    EXPECT_EQ(nullptr, lookupFields(repository, 30));

    // The missing row is the only thing that changes, so the success that follows shows that the
    // load was run again.
    ASSERT_EQ(1, insertUserType(session(), 1001, 1, "Validate"));
    const auto* loaded = lookupFields(repository, 30);
    ASSERT_NE(nullptr, loaded);
    ASSERT_EQ(1u, loaded->size());
    EXPECT_STREQ("Validate", loaded->front().validationRoutine);
}

// Threads that miss together all get the one kept value.
TEST_P(CacheTest, EightThreadsMissingTogetherGetOnePointer) {
    constexpr int kThreads = 8;
    std::vector<const std::vector<InputFieldControlMetadata>*> results(kThreads, nullptr);
    // Each thread counts down and waits, so the lookups are released together once the eighth has
    // arrived. Building the repositories before that keeps their cost out of the race.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            DbmsRepository repository(&session());
            start.arrive_and_wait();
            // Each thread writes only its own element, and the results are read after the joins,
            // so no lock is needed.
            results[i] = lookupFields(repository, kF3FormatId);
        });
    }
    for (std::thread& t : threads) t.join();
    // Checked first because eight failed loads would also give equal pointers, all null.
    ASSERT_NE(nullptr, results[0]);
    for (int i = 1; i < kThreads; ++i) EXPECT_EQ(results[0], results[i]) << "thread " << i;
    EXPECT_EQ(3u, results[0]->size());
}

// The control type table, filled wholesale.
TEST_P(CacheTest, ControlsFillTheTypeCacheWithTheCodeSetConversionEntry) {
    DbmsRepository repository(&session());
    PointerCache<int, Control_t> controls(true);
    // Puts its own value under a key the table also has, to show that filling adds missing entries
    // without overwriting. Key 1 counts once in the total: seven seed controls and 32767 make 8.
    controls.Insert(1, new Control_t{1, 77});
    ASSERT_TRUE(repository.GetControls(controls));
    EXPECT_EQ(77, controls.Find(1)->controlType) << "present entries are kept";
    EXPECT_EQ(10, controls.Find(4)->controlType);
    EXPECT_EQ(9999, controls.Find(32767)->controlType);
    EXPECT_EQ(8u, controls.Size()) << "seed controls 0 to 6 and 32767";

    int type = 0;
    // The count must not move across the next call: the type of 32767 is answered without a
    // statement.
    const uint64_t before = session().statementCount();
    ASSERT_TRUE(repository.GetControlType(32767, type));
    EXPECT_EQ(9999, type);
    EXPECT_EQ(before, session().statementCount());
    ASSERT_TRUE(repository.GetControlType(6, type));
    EXPECT_EQ(13, type);
    // 9999 is the type of control 32767, not the id of a control, so looking it up as an id fails.
    EXPECT_FALSE(repository.GetControlType(9999, type));

    // With no rows left GetControls fails, and the 32767 entry is not added on its own.
    ASSERT_LT(0, exec("DELETE FROM ZRF_CNTL_DSCR"));
    PointerCache<int, Control_t> empty(true);
    EXPECT_FALSE(repository.GetControls(empty));
    EXPECT_TRUE(empty.IsEmpty()) << "not even 32767";
}

// The same protocol over another cache and a text key.
TEST_P(CacheTest, NamedOutputControlIsCachedByNameUnderTheRepositoryKey) {
    ASSERT_TRUE(insertO3(session()));
    DbmsRepository repository(&session());
    const MetadataCacheSite named{"OutputFieldControl Cache", "OutputFieldControl Metadata", "fmtctrl",
                                  __LINE__};
    // The name is fixed inside the loader, so it must match the key given to LookupMetadata;
    // otherwise one control would be cached under another's name.
    auto load = [](Repository& r, OutputFieldControlMetadata& c) {
        return r.GetOutputControlByName("COPY", c);
    };
    const OutputFieldControlMetadata* copy =
        LookupMetadata(g_outputFieldControlCache, repository, std::string("COPY"), load, named);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(kCopyOutputControlId, +copy->outputControlId);
    // The key is a new string each time, so the hit rests on its text, not on its address.
    EXPECT_EQ(copy, LookupMetadata(g_outputFieldControlCache, repository, std::string("COPY"), load, named));
}

// Field ids are cached per database: two databases in one process never share an id.
TEST_P(CacheTest, FieldIdsAreCachedPerDatabaseAndEmptiedWhenAnInterfaceGoes) {
    std::string why;
    auto other = TestDatabase::create(GetParam(), true, &why);
    ASSERT_TRUE(other) << why;
    // The same name gets id 5 here and 1 in the fixture's database, so a shared entry would show
    // up as a wrong id.
    ASSERT_EQ(1, insertField(other->session(), 5, "A"));
    Formatter here(&session()), there(&other->session());
    auto interfaceOf = [](Formatter& f) { return EngineTestPeer::ThreadInterface(f); };
    MessageInterface* mine = interfaceOf(here);
    MessageInterface* theirs = interfaceOf(there);
    ASSERT_NE(nullptr, mine);
    ASSERT_NE(nullptr, theirs);

    EXPECT_EQ(1, mine->LookupFieldId("A"));
    EXPECT_EQ(5, theirs->LookupFieldId("A"));
    // Asked again after the other database's lookup, to show that its 5 did not replace the 1.
    EXPECT_EQ(1, mine->LookupFieldId("A"));

    // Hits and unknown names (cached as -1) cost no SQL.
    EXPECT_EQ(-1, mine->LookupFieldId("NOT_A_FIELD"));
    const uint64_t before = session().statementCount();
    EXPECT_EQ(-1, mine->LookupFieldId("NOT_A_FIELD"));
    EXPECT_EQ(1, mine->LookupFieldId("A"));
    EXPECT_EQ(before, session().statementCount());
    EXPECT_EQ(-1, mine->LookupFieldId(nullptr));

    // Any interface that goes empties the whole cache: the next lookup asks the database again.
    ASSERT_EQ(1, insertField(session(), 9, "NOT_A_FIELD"));
    { Formatter passing(&other->session()); }
    // The interface that went belonged to the other database, yet the entries of both are gone.
    EXPECT_EQ(0u, g_fieldIdCache.Size());
    EXPECT_EQ(9, mine->LookupFieldId("NOT_A_FIELD"));
    EXPECT_LT(before, session().statementCount());
    // here and there are still alive, so both interface pointers stay usable, and each finds its
    // own id again.
    EXPECT_EQ(5, theirs->LookupFieldId("A"));
}

}  // namespace
