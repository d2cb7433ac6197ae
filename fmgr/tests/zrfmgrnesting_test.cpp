// Collections in collections and compound formats in compound formats: the manager refuses a member
// or child that would close a cycle or make a chain of more than 100, and stores nothing of it; the
// recursion check answers every chain it took as not recursive.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cntlkit.h"
#include "fmgrkit.h"
#include "xrformats/zrfmgrcapi.h"
#include "xrformats/zrfmgrnesting.h"

using namespace cntlkit;

namespace {

struct Link {
    std::string parent;
    std::string child;
};

struct Case {
    const char* what;
    int chain;                // first a chain K1 > K2 > ... > K<chain> (0: none)
    std::vector<Link> links;  // then these, all taken
    Link link;                // then this one
    std::string updated;      // after an update of this one (which takes its members away; "": none)
    int32_t code;             // 0: taken
};

std::string level(int i) { return "K" + std::to_string(i); }

// The same table serves both kinds: names starting with "F" are flat formats, or case controls in a
// collection; every other name is made as a collection or compound format when first named.
const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"itself", 0, {}, {"A", "A"}, "", ZRFMGR_NESTING_CYCLE},
        {"through one other", 0, {{"A", "B"}}, {"B", "A"}, "", ZRFMGR_NESTING_CYCLE},
        {"through two others", 0, {{"A", "B"}, {"B", "C"}}, {"C", "A"}, "", ZRFMGR_NESTING_CYCLE},
        {"an updated one that closes a cycle", 0, {{"A", "B"}, {"B", "C"}}, {"C", "A"}, "C", ZRFMGR_NESTING_CYCLE},
        {"an update takes the old members away", 0, {{"A", "B"}, {"B", "C"}}, {"C", "A"}, "A", 0},
        {"a shared member is no cycle", 0, {{"A", "B"}, {"A", "C"}, {"B", "D"}}, {"C", "D"}, "", 0},
        {"a member twice is no cycle", 0, {{"A", "B"}}, {"A", "B"}, "", 0},
        {"a chain of 100", 99, {}, {level(99), "L"}, "", 0},
        {"a chain of 101 below", 100, {}, {level(100), "L"}, "", ZRFMGR_NESTING_TOO_DEEP},
        {"a chain of 101 above", 100, {}, {"L", level(1)}, "", ZRFMGR_NESTING_TOO_DEEP},
        {"two chains joined to 100", 98, {{"M", "N"}}, {level(98), "M"}, "", 0},
        {"two chains joined to 101", 99, {{"M", "N"}}, {level(99), "M"}, "", ZRFMGR_NESTING_TOO_DEEP},
        {"a flat member of the 100th", 100, {}, {level(100), "F1"}, "", 0},
        {"a chain closed on itself", 100, {}, {level(100), level(1)}, "", ZRFMGR_NESTING_CYCLE},
    };
    return table;
}

class FMgrNestingTest : public fmgrkit::ManagerTest {
  protected:
    // One kind's calls: make a component, link a child under a parent, update a parent, check one.
    struct Kind {
        std::function<bool(const std::string&)> make;
        std::function<short(const std::string&, const std::string&)> link;
        std::function<short(const std::string&)> update;
        std::function<short(const std::string&, short*)> recursive;
    };

    void run(const Kind& kind) {
        for (const Case& c : cases()) {
            SCOPED_TRACE(c.what);
            ASSERT_EQ(1, session().beginTransaction());
            std::vector<std::string> made;
            const auto named = [&](const std::string& name) {
                for (const std::string& m : made)
                    if (m == name) return true;
                made.push_back(name);
                return kind.make(name);
            };
            bool built = true;
            for (int i = 1; i <= c.chain && built; ++i) {
                built = named(level(i)) && (i == 1 || kind.link(level(i - 1), level(i)) == 1);
            }
            for (const Link& l : c.links) {
                built = built && named(l.parent) && named(l.child) && kind.link(l.parent, l.child) == 1;
            }
            built = built && named(c.link.parent) && named(c.link.child);
            ASSERT_TRUE(built) << err();
            if (!c.updated.empty()) {
                ASSERT_EQ(1, kind.update(c.updated)) << err();
            }
            const std::string before = dumpWithoutCounters();
            EXPECT_EQ(c.code == 0 ? 1 : 0, kind.link(c.link.parent, c.link.child));
            EXPECT_EQ(c.code, err());
            if (c.code != 0) {
                EXPECT_EQ(before, dumpWithoutCounters()) << "nothing of a refused link is stored";
            }
            // What the manager holds, from the outermost it made on.
            short recursive = 7;
            EXPECT_EQ(1, kind.recursive(c.chain > 0 ? level(1) : c.link.parent, &recursive)) << err();
            EXPECT_EQ(0, recursive);
            ASSERT_EQ(1, session().rollbackTransaction());
        }
    }
};
QORV_DB_TEST_BACKENDS(FMgrNestingTest);

TEST_P(FMgrNestingTest, ACollectionNeverHoldsItselfNorNestsPast100) {
    const auto type = [](const std::string& name) { return name[0] == 'F' ? ZR_CNTL_CASE : ZR_CNTL_COLLECTION; };
    run(Kind{
        [&](const std::string& name) {
            if (type(name) != ZR_CNTL_COLLECTION) return true;  // the seeded case controls
            auto c = collection(name);
            return mo().CreateCollectionCntl(&c) == 1;
        },
        [&](const std::string& parent, const std::string& child) {
            // Case controls by their seeded names.
            auto m = member(type(child) == ZR_CNTL_COLLECTION ? child : "UPPER_CASE", type(child));
            return mo().AddCntlToCollection(parent.c_str(), -1, &m);
        },
        [&](const std::string& name) {
            auto c = collection(name);
            return mo().UpdateCollectionCntl(name.c_str(), &c);
        },
        [&](const std::string& name, short* result) {
            return static_cast<short>(ZRFMgrIsRecursiveCollection(&mo(), name.c_str(), result));
        },
    });
}

TEST_P(FMgrNestingTest, AMemberInsertedAtAPositionIsCheckedAsOneAppended) {
    for (const char* name : {"A", "B"}) {
        auto c = collection(name);
        ASSERT_EQ(1, mo().CreateCollectionCntl(&c));
    }
    auto b = member("B", ZR_CNTL_COLLECTION);
    ASSERT_EQ(1, mo().AddCntlToCollection("A", -1, &b));
    auto upper = member("UPPER_CASE", ZR_CNTL_CASE);
    ASSERT_EQ(1, mo().AddCntlToCollection("B", -1, &upper));
    const std::string before = dump();
    auto a = member("A", ZR_CNTL_COLLECTION);
    EXPECT_EQ(0, mo().AddCntlToCollection("B", 1, &a));
    EXPECT_EQ(ZRFMGR_NESTING_CYCLE, err());
    EXPECT_EQ(before, dump());
}

TEST_P(FMgrNestingTest, ACompoundFormatNeverHoldsItselfNorNestsPast100) {
    run(Kind{
        [&](const std::string& name) {
            ZRFMgrFormatInfo f = fmgrkit::formatRecord(name, true, name[0] != 'F');
            return mo().CreateFormat(&f, nullptr, 0) == 1;
        },
        [&](const std::string& parent, const std::string& child) {
            ZRFMgrRepeatFormatInfo r = blank<ZRFMgrRepeatFormatInfo>();
            put(r.childFormatName, child);
            return mo().AppendFormatToFormat(parent.c_str(), &r);
        },
        [&](const std::string& name) {
            ZRFMgrFormatInfo f = fmgrkit::formatRecord(name, true, true);
            return mo().UpdateFormat(name.c_str(), &f, nullptr);
        },
        [&](const std::string& name, short* result) {
            return static_cast<short>(ZRFMgrIsRecursiveFormat(&mo(), name.c_str(), result));
        },
    });
}

}  // namespace
