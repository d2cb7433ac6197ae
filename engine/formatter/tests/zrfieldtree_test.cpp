// The field tree: block tables, instance searches through the lookup cache, current instances,
// group resets, searches around repeating groups, iterators and the iterator stack.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "zrfieldcontainer.h"
#include "zrfielditerstack.h"

namespace {

constexpr int A = 1, B = 2, C = 3, D = 4;

// root(0)
//   MSG(1): A(2) B(3) REP*(4)[C(5) A(6)] REP*(7)[C(8) A(9)] D(10)      (* repeating)
struct Tree {
    ZRFieldContainer c;
    Tree() {
        int msg = c.AddNode("MSG", -1, 0);
        c.AddLeaf(nullptr, A, "A", msg);
        c.AddLeaf(nullptr, B, "B", msg);
        int r1 = c.AddNode("REP", msg, 1);
        c.AddLeaf(nullptr, C, "C", r1);
        c.AddLeaf(nullptr, A, "A", r1);
        int r2 = c.AddNode("REP", msg, 1);
        c.AddLeaf(nullptr, C, "C", r2);
        c.AddLeaf(nullptr, A, "A", r2);
        c.AddLeaf(nullptr, D, "D", msg);
    }
};

}  // namespace

// Sets the number of the tree being built, so a test can reach the point where the numbers wrap.
class ZRFieldContainerTestPeer {
  public:
    static void SetTreeNumber(ZRFieldContainer& c, uint32_t number) { c.tree = number; }
};

TEST(NBlockArray, ZeroUntilSetAndClearKeepsBlocks) {
    NBlockArray<int> a(10, 64);  // rounds up to 16 per block
    EXPECT_EQ(a.Get(0), 0);
    EXPECT_EQ(a.GetHighest(), -1);
    EXPECT_TRUE(a.Set(100, 7));
    EXPECT_TRUE(a.Set(3, 5));
    EXPECT_EQ(a.Get(100), 7);
    EXPECT_EQ(a.Get(99), 0);
    EXPECT_EQ(a.Get(5000), 0);
    EXPECT_EQ(a.GetHighest(), 100);
    EXPECT_EQ(a.GetBlocksInUse(), 2);
    EXPECT_FALSE(a.Set(-1, 1));
    a.Clear();
    EXPECT_EQ(a.Get(100), 0);
    EXPECT_EQ(a.GetHighest(), -1);
    EXPECT_EQ(a.GetBlocksInUse(), 2);
    EXPECT_TRUE(a.Set(16 * 200, 1));  // past the first table of block pointers
    EXPECT_EQ(a.Get(16 * 200), 1);
}

TEST(ZRFieldContainer, SlotsNumberInDocumentOrder) {
    Tree t;
    EXPECT_EQ(t.c.GetHighestSlot(), 10);
    EXPECT_STREQ(t.c.GetSlot(0)->GetName(), "ROOT");
    EXPECT_STREQ(t.c.GetSlot(4)->GetName(), "REP");
    EXPECT_STREQ(t.c.GetSlot(9)->GetName(), "A");
    EXPECT_EQ(t.c.GroupSlotOf(9), 1);  // a leaf's group is its node's parent
    EXPECT_EQ(t.c.GroupSlotOf(4), 1);
    EXPECT_EQ(t.c.GroupSlotOf(-1), -1);
    EXPECT_EQ(t.c.AddNode("X", 99, 0), -1);
    EXPECT_EQ(t.c.AddLeaf(nullptr, A, "A", 99), -1);
    EXPECT_EQ(t.c.GetHighestSlot(), 10);
}

TEST(ZRFieldContainer, InstancesThroughTheCacheForwardAndBackward) {
    Tree t;
    struct Step {
        int instance, start, slot;
    } steps[] = {
        {0, 0, 2},  {1, 0, 6}, {2, 0, 9}, {0, 0, 2},  // 2 -> 0 restarts from the first slot
        {2, 0, 9},  {1, 0, 6},                        // 2 -> 1 walks back from the cached slot
        {3, 0, -1}, {1, 0, 6}, {2, 1, 9}, {0, 1, 2}, {-1, 0, -1}, {0, 0, 2},
    };
    for (const Step& s : steps) EXPECT_EQ(t.c.FindInstance(A, s.instance, s.start, 0), s.slot) << s.instance;
    EXPECT_EQ(t.c.FindInstance(0, 0, 0, 0), -1);
    EXPECT_EQ(t.c.FindInstance(99, 0, 0, 0), -1);
    EXPECT_EQ(t.c.FindNext(A, 2), 6);
    EXPECT_EQ(t.c.FindNext(A, -1), 2);
    EXPECT_EQ(t.c.FindNext(A, 9), -1);
}

// Every search by instance and start slot answers as a walk over the slot table does, whether the
// instance lists answer it (no reset) or the slots are searched, in whatever order the starts come.
TEST(ZRFieldContainer, InstancesFromAnyStartAsTheSlotsHoldThem) {
    for (const int resetSlot : {0, 6, 4}) {
        Tree t;
        if (resetSlot != 0) {
            ASSERT_EQ(t.c.ResetGroup(resetSlot), 1);
        }
        const int highest = t.c.GetHighestSlot();
        auto walk = [&](int id, int wanted, int start, int includeReset) {
            if (id <= 0 || wanted < 0 || start < 0) return -1;
            int seen = 0;
            for (int s = std::max(start, 1); s <= highest; ++s) {
                ZRFieldTreeSlot* slot = t.c.GetSlot(s);
                if (slot == nullptr || (slot->IsReset() && !includeReset) || slot->GetFieldId() != id) continue;
                if (seen++ == wanted) return s;
            }
            return -1;
        };
        std::vector<int> starts;
        for (int s = 0; s <= highest + 1; ++s) starts.push_back(s);
        for (int s = highest + 1; s >= 0; --s) starts.push_back(s);
        for (int s = 0; s <= highest + 1; s += 3) starts.push_back(s);
        for (const int id : {A, B, C, D, 0, 99})
            for (const int includeReset : {0, 1})
                for (const int start : starts)
                    for (int wanted = 0; wanted < 4; ++wanted) {
                        EXPECT_EQ(t.c.FindInstance(id, wanted, start, includeReset),
                                  walk(id, wanted, start, includeReset))
                            << resetSlot << " id " << id << " wanted " << wanted << " start " << start << " reset "
                            << includeReset;
                        if (wanted == 0 && includeReset == 0 && start > 0) {
                            EXPECT_EQ(t.c.FindNext(id, start - 1), walk(id, 0, start, 0)) << resetSlot << " " << id;
                        }
                    }
    }
}

TEST(ZRFieldContainer, CurrentInstanceFollowsTheLastRead) {
    Tree t;
    EXPECT_EQ(t.c.HasCurrent(A), 0);
    EXPECT_EQ(t.c.FindCurrent(A), 2);
    t.c.GetFieldAt(t.c.FindInstance(A, 2, 0, 0));
    EXPECT_EQ(t.c.HasCurrent(A), 1);
    EXPECT_EQ(t.c.FindCurrent(A), 9);
    EXPECT_EQ(t.c.GetFieldAt(0), nullptr);  // the root has no field
    EXPECT_EQ(t.c.FindCurrent(A), 9);
    t.c.ClearCurrent();
    EXPECT_EQ(t.c.FindCurrent(A), 2);
    EXPECT_EQ(t.c.HasCurrent(0), 0);
}

TEST(ZRFieldContainer, ResetGroupHidesTheWholeGroup) {
    Tree t;
    EXPECT_EQ(t.c.ResetGroup(6), 1);  // a leaf resets its node and every leaf of it
    EXPECT_EQ(t.c.ResetGroup(99), -1);
    EXPECT_EQ(t.c.FindInstance(A, 1, 1, 0), 9);
    EXPECT_EQ(t.c.FindInstance(C, 0, 1, 0), 8);
    EXPECT_EQ(t.c.FindInstance(A, 1, 1, 1), 6);  // unless reset slots are asked for
    EXPECT_EQ(t.c.GetSlot(4)->IsReset(), 1);
    EXPECT_EQ(t.c.GetSlot(3)->IsReset(), 0);
    EXPECT_EQ(t.c.GetSlot(1)->Find(C, 0, 0), 8);  // node searches skip reset children too
}

// Searches answered from the top before a group reset skip its slots afterwards, from the first slot
// or through the cache alike.
TEST(ZRFieldContainer, ResetAfterReadsStillHidesTheGroup) {
    Tree t;
    EXPECT_EQ(t.c.FindInstance(A, 1, 0, 0), 6);
    EXPECT_EQ(t.c.FindInstance(A, 1, 1, 0), 6);
    EXPECT_EQ(t.c.FindCurrent(A), 2);
    ASSERT_EQ(t.c.ResetGroup(6), 1);
    for (int start : {0, 1}) {
        EXPECT_EQ(t.c.FindInstance(A, 1, start, 0), 9) << start;
        EXPECT_EQ(t.c.FindInstance(A, 2, start, 0), -1) << start;
        EXPECT_EQ(t.c.FindInstance(A, 2, start, 1), 9) << start;
    }
}

// The slots of one tree are kept for the next: a smaller tree after a reset shows only itself.
TEST(ZRFieldContainer, KeptSlotsShowOnlyTheNewTree) {
    Tree t;
    t.c.GetFieldAt(t.c.FindInstance(A, 2, 0, 0));
    ASSERT_EQ(t.c.ResetGroup(4), 1);
    t.c.Reset();
    EXPECT_EQ(t.c.GetHighestSlot(), 0);
    EXPECT_EQ(t.c.FindInstance(A, 0, 0, 0), -1);
    EXPECT_EQ(t.c.HasCurrent(A), 0);

    // root(0) / M(1): B(2) A(3)
    int m = t.c.AddNode("M", -1, 0);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(t.c.AddLeaf(nullptr, B, "B", m), 2);
    EXPECT_EQ(t.c.AddLeaf(nullptr, A, "A", m), 3);
    EXPECT_EQ(t.c.GetHighestSlot(), 3);
    EXPECT_STREQ(t.c.GetSlot(1)->GetName(), "M");
    EXPECT_EQ(t.c.GetSlot(1)->IsReset(), 0) << "a kept node comes back fresh";
    EXPECT_EQ(t.c.GetSlot(2)->IsReset(), 0);
    EXPECT_EQ(t.c.GetSlot(3)->GetParentSlot(), 1);
    EXPECT_EQ(static_cast<ZRFieldTreeNode*>(t.c.GetSlot(1))->GetChildCount(), 2);
    EXPECT_EQ(static_cast<ZRFieldTreeNode*>(t.c.GetSlot(0))->GetChildCount(), 1);
    for (int start : {0, 1}) {
        EXPECT_EQ(t.c.FindInstance(A, 0, start, 0), 3);
        EXPECT_EQ(t.c.FindInstance(A, 1, start, 0), -1);
        EXPECT_EQ(t.c.FindInstance(C, 0, start, 0), -1);
        EXPECT_EQ(t.c.FindInstance(D, 0, start, 0), -1);
    }
    EXPECT_EQ(t.c.FindCurrent(A), 3);
    EXPECT_EQ(t.c.GetSlot(4), nullptr);
    EXPECT_EQ(t.c.FieldIdOf("D"), D) << "names stay registered";
}

TEST(ZRFieldContainer, SearchesAroundRepeatingGroups) {
    Tree t;
    struct Case {
        const char* what;
        int result, expected;
    } cases[] = {
        {"in repeat: C beside slot 9", t.c.FindInRepeat(C, 9), 8},
        {"in repeat: C beside slot 6", t.c.FindInRepeat(C, 6), 5},
        {"in repeat without repeat ancestor searches outside repeats", t.c.FindInRepeat(A, 3), 2},
        {"in repeat without repeat ancestor: C only in repeats", t.c.FindInRepeat(C, 3), -1},
        {"in repeat of slot -1", t.c.FindInRepeat(A, -1), -1},
        {"outside repeat: B around slot 9", t.c.FindOutsideRepeat(B, 9), 3},
        {"outside repeat: D around slot 5", t.c.FindOutsideRepeat(D, 5), 10},
        {"outside repeat: C is only inside repeats", t.c.FindOutsideRepeat(C, 9), -1},
        {"outside repeat without a repeating ancestor", t.c.FindOutsideRepeat(B, 3), -1},
        {"next in group: same repetition", t.c.FindNextInGroup(C, 0, 9), 8},
        {"next in group: not in another repetition", t.c.FindNextInGroup(C, 5, 6), -1},
        {"next in group: first repetition", t.c.FindNextInGroup(C, 0, 6), 5},
        {"next in group: reference unset", t.c.FindNextInGroup(C, 5, -1), 8},
        {"next in group: reference directly under a root message", t.c.FindNextInGroup(B, 0, 2), -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

TEST(ZRFieldContainer, NameRegistry) {
    ZRFieldContainer fresh;
    EXPECT_EQ(fresh.FindInstance(A, 0, 0, 0), -1);
    EXPECT_EQ(fresh.FieldIdOf("A"), -1);
    EXPECT_EQ(fresh.GetFieldAt(0), nullptr);
    EXPECT_EQ(fresh.RegisterFieldName("A", 1), 1);
    EXPECT_EQ(fresh.RegisterFieldName("A", 1), 1);
    EXPECT_EQ(fresh.RegisterFieldName("Other", 1), 0);  // the first name stays
    EXPECT_STREQ(fresh.FieldNameOf(1), "A");
    // Ids and names that share buckets.
    EXPECT_EQ(fresh.RegisterFieldName("B", 257), 1);
    EXPECT_EQ(fresh.RegisterFieldName("", 513), 1);
    EXPECT_EQ(fresh.FieldIdOf("A"), 1);
    EXPECT_EQ(fresh.FieldIdOf("B"), 257);
    EXPECT_EQ(fresh.FieldIdOf(""), 513);
    EXPECT_EQ(fresh.FieldIdOf(nullptr), -1);
    EXPECT_EQ(fresh.FieldNameOf(2), nullptr);
}

// Names are found again by the address of the text they were read with: a buffer reused for
// another name, a longer or shorter name at that address, a name given to a second id and a
// table that grows while addresses are remembered must all answer by the text.
TEST(ZRFieldContainer, NamesAreFoundByTheirTextWhateverTheAddress) {
    ZRFieldContainer c;
    char buffer[16];
    const auto idOf = [&](const char* text) {
        std::snprintf(buffer, sizeof buffer, "%s", text);
        return c.FieldIdOf(buffer);
    };
    ASSERT_EQ(c.RegisterFieldName("F1", 11), 1);
    ASSERT_EQ(c.RegisterFieldName("F2", 12), 1);
    EXPECT_EQ(idOf("F1"), 11);
    EXPECT_EQ(idOf("F2"), 12);
    EXPECT_EQ(idOf("F1"), 11);
    EXPECT_EQ(idOf("F12"), -1);
    EXPECT_EQ(idOf("F"), -1);
    EXPECT_EQ(idOf(""), -1);
    EXPECT_EQ(idOf("F2"), 12);

    // Many more names: the table grows under remembered addresses.
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) names.push_back("N" + std::to_string(i));
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(c.RegisterFieldName(names[i].c_str(), 100 + i), 1);
        ASSERT_EQ(c.FieldIdOf(names[i / 2].c_str()), 100 + i / 2) << names[i / 2];
    }
    for (int i = 0; i < 300; ++i) EXPECT_EQ(c.FieldIdOf(names[i].c_str()), 100 + i) << names[i];
    EXPECT_EQ(idOf("F1"), 11);
    EXPECT_EQ(idOf("N299"), 399);
    EXPECT_EQ(idOf("N300"), -1);

    // A name registered again under another id is found as its latest entry, also at an address
    // that found the first one.
    const char* shared = "F1";
    EXPECT_EQ(c.FieldIdOf(shared), 11);
    ASSERT_EQ(c.RegisterFieldName("F1", 21), 1);
    EXPECT_EQ(c.FieldIdOf(shared), 21);
    EXPECT_EQ(idOf("F1"), 21);
    EXPECT_STREQ(c.FieldNameOf(11), "F1");
}

// Names are compared a word at a time: names of every length around a word's size, read at one
// address again and again with texts one byte shorter, longer or different in any byte, and texts
// that end right before an unreadable page, must all answer by the text.
TEST(ZRFieldContainer, NamesOfEveryLengthAreComparedByEveryByte) {
    ZRFieldContainer c;
    std::map<std::string, int> ids;
    for (int length = 1; length <= 26; ++length) {
        std::string name;
        for (int i = 0; i < length; ++i) name += static_cast<char>('a' + (i * 7 + length) % 26);
        ASSERT_EQ(c.RegisterFieldName(name.c_str(), length), 1);
        ids[name] = length;
    }
    const auto expected = [&](const std::string& text) {
        auto it = ids.find(text);
        return it == ids.end() ? -1 : it->second;
    };
    // A page the test can write, followed by one nobody can read.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char* const pageEnd = static_cast<char*>(mapped) + page;
    ASSERT_EQ(mprotect(pageEnd, page, PROT_NONE), 0);
    char buffer[64];
    for (const auto& [name, id] : ids) {
        const size_t size = name.size() + 1;
        const std::pair<char*, char*> places[] = {
            {buffer + 1, buffer + sizeof buffer}, {pageEnd - size, pageEnd}, {pageEnd - size - 1, pageEnd}};
        for (const auto& [at, limit] : places) {
            SCOPED_TRACE(name + " at page offset " + std::to_string(reinterpret_cast<uintptr_t>(at) % page));
            std::vector<std::string> texts{name.substr(0, name.size() - 1)};
            for (size_t i = 0; i < name.size(); ++i) {
                texts.push_back(name);
                texts.back()[i] = name[i] == 'z' ? 'a' : static_cast<char>(name[i] + 1);
            }
            if (at + size < limit) texts.push_back(name + "x");
            for (const std::string& text : texts) {
                memcpy(at, name.c_str(), size);
                ASSERT_EQ(c.FieldIdOf(at), id);
                EXPECT_EQ(c.FieldIdOf(at), id);  // found by the address now
                memcpy(at, text.c_str(), text.size() + 1);
                EXPECT_EQ(c.FieldIdOf(at), expected(text)) << text;
            }
        }
    }
    munmap(mapped, 2 * page);
}

TEST(ZRFieldContainer, ResetKeepsOnlyTheRootAndTheNames) {
    Tree t;
    t.c.FindInstance(A, 2, 0, 0);
    t.c.GetFieldAt(9);
    t.c.Reset();
    EXPECT_EQ(t.c.GetHighestSlot(), 0);
    EXPECT_EQ(t.c.FindInstance(A, 0, 0, 0), -1);
    EXPECT_EQ(t.c.FindCurrent(A), -1);
    EXPECT_EQ(t.c.FieldIdOf("D"), D);
    // A new message numbers from 1 again.
    int msg = t.c.AddNode("MSG", -1, 0);
    EXPECT_EQ(msg, 1);
    EXPECT_EQ(t.c.AddLeaf(nullptr, A, "A", msg), 2);
    EXPECT_EQ(t.c.FindInstance(A, 0, 0, 0), 2);
    EXPECT_EQ(static_cast<ZRFieldTreeNode*>(t.c.GetSlot(0))->GetChildCount(), 1);
}

// A reset moves to the next tree number and a field's list of an earlier tree reads as empty; when
// the numbers wrap, a list filled for a tree of the same number long ago must not answer.
TEST(ZRFieldContainer, ListsOfEarlierTreesAreEmptyWhenTreeNumbersWrap) {
    for (const bool wrap : {false, true}) {
        SCOPED_TRACE(wrap ? "numbers wrap" : "next number");
        ZRFieldContainer c;
        int m = c.AddNode("M", -1, 0);
        c.AddLeaf(nullptr, A, "A", m);
        c.AddLeaf(nullptr, B, "B", m);
        c.GetFieldAt(3);
        ASSERT_EQ(c.FindInstance(B, 0, 0, 0), 3);
        // The lists of A and B were filled for tree 1; the reset below makes tree 1 again.
        if (wrap) ZRFieldContainerTestPeer::SetTreeNumber(c, UINT32_MAX);
        c.Reset();
        m = c.AddNode("M", -1, 0);
        EXPECT_EQ(c.AddLeaf(nullptr, A, "A", m), 2);
        EXPECT_EQ(c.FindInstance(A, 0, 0, 0), 2);
        EXPECT_EQ(c.FindInstance(A, 1, 0, 0), -1);
        EXPECT_EQ(c.FindInstance(B, 0, 0, 0), -1);
        EXPECT_EQ(c.HasCurrent(B), 0);
        EXPECT_EQ(c.GetFieldText("B", 0, 0), nullptr);
        EXPECT_EQ(c.CountFieldTexts("B"), 0);
    }
}

// Kept leaves remember the field they held last; a tree that puts other fields at the same places
// must still show each leaf's own name, instances and current instance, and so must the next tree
// that repeats it.
TEST(ZRFieldContainer, KeptLeavesFollowTheFieldsTheyHoldNow) {
    ZRFieldContainer c;
    int m = c.AddNode("M", -1, 0);
    c.AddLeaf(nullptr, A, "A", m);
    c.AddLeaf(nullptr, B, "B", m);
    c.GetFieldAt(2);
    for (int round = 0; round < 2; ++round) {
        c.Reset();
        // M(1): B(2) A(3) A(4) C(5)
        m = c.AddNode("M", -1, 0);
        EXPECT_EQ(c.AddLeaf(nullptr, B, "B", m), 2);
        EXPECT_EQ(c.AddLeaf(nullptr, A, "other name", m), 3);
        EXPECT_EQ(c.AddLeaf(nullptr, A, "A", m), 4);
        EXPECT_EQ(c.AddLeaf(nullptr, C, "C", m), 5);
        const char* names[] = {"M", "B", "A", "A", "C"};
        for (int s = 1; s <= 5; ++s) EXPECT_STREQ(c.GetSlot(s)->GetName(), names[s - 1]) << round << " " << s;
        EXPECT_EQ(c.FindInstance(A, 1, 0, 0), 4) << round;
        EXPECT_EQ(c.FindInstance(B, 0, 1, 0), 2) << round;
        EXPECT_EQ(c.FindInstance(B, 1, 0, 0), -1) << round;
        EXPECT_EQ(c.HasCurrent(A), 0) << round;
        c.GetFieldAt(4);
        EXPECT_EQ(c.FindCurrent(A), 4) << round;
        EXPECT_EQ(c.HasCurrent(B), 0) << round;
        EXPECT_EQ(c.FindCurrent(B), 2) << round;
        EXPECT_EQ(static_cast<ZRFieldTreeNode*>(c.GetSlot(1))->GetChildCount(), 4) << round;
        EXPECT_EQ(static_cast<ZRFieldTreeNode*>(c.GetSlot(1))->GetChild(3), 5) << round;
        EXPECT_EQ(static_cast<ZRFieldTreeNode*>(c.GetSlot(1))->GetChild(4), 0) << round;
    }
}

// A tree smaller than the set of registered names is reset as well as a large one: no instance of
// an earlier tree shows in a later one.
TEST(ZRFieldContainer, ResetAfterTreesOfEverySize) {
    ZRFieldContainer c;
    struct Tree {
        std::vector<int> ids;
    } trees[] = {{{A, B, C, D}}, {{A}}, {{B, C}}, {{D, D, D, D, D, D}}, {{C}}};
    for (const Tree& tree : trees) {
        c.Reset();
        int m = c.AddNode("M", -1, 0);
        for (int id : tree.ids) c.AddLeaf(nullptr, id, "X", m);
        for (int id : {A, B, C, D}) {
            const int count = static_cast<int>(std::count(tree.ids.begin(), tree.ids.end(), id));
            EXPECT_EQ(c.FindInstance(id, count, 0, 0), -1) << id;
            if (count > 0) {
                EXPECT_EQ(c.FindInstance(id, count - 1, 1, 0), c.FindInstance(id, count - 1, 2, 0)) << id;
            }
            EXPECT_EQ(c.FindInstance(id, 0, 1, 0) != -1, count > 0) << id;
        }
    }
}

TEST(ZRFieldIter, BuildsAndMoves) {
    ZRFieldContainer c;
    ZRFieldIter it(&c);
    EXPECT_EQ(it.AddNode("TOP", 0), 1);
    EXPECT_EQ(it.AddNode("SUB", 1), 2);
    EXPECT_EQ(c.AddLeaf(nullptr, A, "A", it.GetSlot()), 3);
    EXPECT_EQ(it.Up(), 1);
    EXPECT_EQ(it.Up(), 0);
    EXPECT_EQ(it.AddNode("NEXT", 0), 3 + 1);  // a second top message hangs under the root
    EXPECT_EQ(c.GetSlot(4)->GetParentSlot(), 0);

    ZRFieldIter probe(&c);
    EXPECT_EQ(probe.Find("A", 0, 0), 3);
    EXPECT_EQ(probe.IsValid(), 1);
    EXPECT_EQ(probe.Find("A", 1, 0), -1);  // a failed search keeps the slot
    EXPECT_EQ(probe.IsValid(), 0);
    EXPECT_EQ(probe.GetSlot(), 3);
    EXPECT_EQ(probe.GetField(), nullptr);
    EXPECT_EQ(probe.FindInRepeat(A), 3);
    ZRFieldIter copy(&c);
    copy = probe;
    EXPECT_EQ(copy.GetSlot(), 3);
    probe.Reset();
    EXPECT_EQ(probe.GetSlot(), -1);
    EXPECT_EQ(probe.AddLeaf(nullptr), -1);  // not valid: nothing is added
}

// The first instance read from the instance lists leaves the iterator, the field and the current
// instance as a search from the top does, and falls back to that search once a group is reset.
TEST(ZRFieldIter, FirstFieldAsTheSearchFindsIt) {
    alignas(8) static char storage[8][8];
    auto fake = [](int k) { return reinterpret_cast<InField*>(storage[k]); };
    for (const bool reset : {false, true}) {
        ZRFieldContainer c;
        const int msg = c.AddNode("MSG", -1, 0);
        c.AddLeaf(fake(0), A, "A", msg);
        const int rep = c.AddNode("REP", msg, 1);
        c.AddLeaf(fake(1), B, "B", rep);
        c.AddLeaf(fake(2), A, "A", rep);
        c.AddLeaf(fake(3), C, "C", msg);
        if (reset) {
            EXPECT_EQ(c.ResetGroup(3), 1);  // B's group: B and the second A are hidden
        }
        for (const int id : {A, B, C, D, 0, -1}) {
            ZRFieldIter byList(&c), bySearch(&c);
            byList.Find(C, 0, 0);  // a position the reads move away from
            bySearch = byList;
            InField* listed = byList.FindFirstField(id);
            const int listedCurrent = c.HasCurrent(id) ? c.FindCurrent(id) : 0;
            c.ClearCurrent();
            bySearch.Find(id, 0, 0);
            InField* searched = bySearch.GetField();
            const int searchedCurrent = c.HasCurrent(id) ? c.FindCurrent(id) : 0;
            c.ClearCurrent();
            EXPECT_EQ(listed, searched) << reset << " " << id;
            EXPECT_EQ(byList.GetSlot(), bySearch.GetSlot()) << reset << " " << id;
            EXPECT_EQ(byList.IsValid(), bySearch.IsValid()) << reset << " " << id;
            EXPECT_EQ(listedCurrent, searchedCurrent) << reset << " " << id;
        }
        ZRFieldIter it(&c);
        EXPECT_EQ(it.FindFirstField(A), fake(0)) << reset;
        EXPECT_EQ(it.FindFirstField(B), reset ? nullptr : fake(1)) << reset;
        EXPECT_EQ(it.FindFirstField(C), fake(3)) << reset;
    }
}

TEST(ZRFieldIterStack, PushPopRingOfFifty) {
    Tree t;
    ZRFieldIterStack s(&t.c);
    EXPECT_EQ(s.Allocate(), 0);
    EXPECT_EQ(s.Allocate(), 1);
    EXPECT_EQ(s.Find(0, A, 1, 0), 6);
    EXPECT_EQ(s.Pop(), -1);  // level 0 of a stack that never had 50 levels
    EXPECT_EQ(s.GetCurrentLevel(), 0);

    // Positions moved inside Push/Pop are restored.
    s.Push();
    EXPECT_EQ(s.GetCurrentLevel(), 1);
    EXPECT_EQ(s.GetIterator(0)->GetSlot(), 6);
    s.Find(0, A, 2, 0);
    EXPECT_EQ(s.Pop(), 0);
    EXPECT_EQ(s.GetIterator(0)->GetSlot(), 6);

    // 50 levels form a ring: the 50th Push from level 0 lands on level 0 and overwrites it.
    for (int i = 0; i < 49; ++i) s.Push();
    EXPECT_EQ(s.GetCurrentLevel(), 49);
    EXPECT_EQ(s.GetLevelCount(), ZRFieldIterStack::kMaxLevels);
    s.Find(0, A, 2, 0);
    s.Push();
    EXPECT_EQ(s.GetCurrentLevel(), 0);
    EXPECT_EQ(s.GetIterator(0)->GetSlot(), 9);  // level 0's saved position is gone
    EXPECT_EQ(s.Pop(), 0);
    EXPECT_EQ(s.GetCurrentLevel(), 49);

    // Unknown iterator numbers do nothing.
    EXPECT_EQ(s.Find(7, A, 0, 0), -1);
    EXPECT_EQ(s.IsValid(7), 0);
    EXPECT_EQ(s.GetField(7), nullptr);
    s.ResetAll();
    EXPECT_EQ(s.IsValid(0), 0);
    EXPECT_EQ(s.GetIterator(0)->GetSlot(), -1);
    s.RestartAllocation();
    EXPECT_EQ(s.Allocate(), 1);
}

// The fused read of a field in a repeat's occurrence leaves the target iterator, the answer and the
// current instance as the three steps it replaces do: from a source on every leaf, on a leaf but no
// longer valid, never set, and with iterator numbers the level does not hold.
TEST(ZRFieldIterStack, FieldInRepeatAsCopySearchAndRead) {
    alignas(8) static char storage[12][8];
    auto fake = [](int k) { return reinterpret_cast<InField*>(storage[k]); };
    ZRFieldContainer c;
    // MSG(1): A(2) B(3) REP*(4)[C(5) A(6)] REP*(7)[C(8) A(9)] D(10)
    const int msg = c.AddNode("MSG", -1, 0);
    c.AddLeaf(fake(2), A, "A", msg);
    c.AddLeaf(fake(3), B, "B", msg);
    for (int r = 0; r < 2; ++r) {
        const int rep = c.AddNode("REP", msg, 1);
        c.AddLeaf(fake(5 + 3 * r), C, "C", rep);
        c.AddLeaf(fake(6 + 3 * r), A, "A", rep);
    }
    c.AddLeaf(fake(10), D, "D", msg);
    struct Leaf {
        int id, instance, slot;
    };
    const Leaf leaves[] = {{A, 0, 2}, {B, 0, 3}, {C, 0, 5}, {A, 1, 6}, {C, 1, 8}, {A, 2, 9}, {D, 0, 10}};
    ZRFieldIterStack fused(&c), steps(&c);
    for (ZRFieldIterStack* s : {&fused, &steps}) {
        s->Allocate();
        s->Allocate();
    }
    struct Pair {
        int source, target;
    };
    for (const Pair p : {Pair{0, 1}, Pair{1, 1}, Pair{7, 1}, Pair{0, 7}}) {
        for (int k = -1; k < static_cast<int>(std::size(leaves)); ++k) {
            for (const bool spoiled : {false, true}) {
                for (const int id : {A, B, C, D, 0}) {
                    for (ZRFieldIterStack* s : {&fused, &steps}) {
                        s->ResetAll();
                        s->Find(1, D, 0, 0);  // the target stands elsewhere first
                        if (k >= 0) {
                            ASSERT_EQ(s->Find(0, leaves[k].id, leaves[k].instance, 0), leaves[k].slot);
                            if (spoiled) s->Find(0, A, 5, 0);  // fails: the slot stays, not valid
                        }
                    }
                    c.ClearCurrent();
                    const std::string what = std::to_string(p.source) + ">" + std::to_string(p.target) + " from " +
                                             std::to_string(k) + (spoiled ? " spoiled" : "") + " id " +
                                             std::to_string(id);
                    InField* got = fused.FieldInRepeat(p.source, p.target, id);
                    const int gotCurrent = c.HasCurrent(id) ? c.FindCurrent(id) : 0;
                    c.ClearCurrent();
                    steps.Copy(p.source, p.target);
                    steps.FindInRepeat(p.target, id);
                    InField* want = steps.IsValid(p.target) ? steps.GetField(p.target) : nullptr;
                    const int wantCurrent = c.HasCurrent(id) ? c.FindCurrent(id) : 0;
                    EXPECT_EQ(got, want) << what;
                    EXPECT_EQ(gotCurrent, wantCurrent) << what;
                    EXPECT_EQ(fused.IsValid(p.target), steps.IsValid(p.target)) << what;
                    const ZRFieldIter* f = fused.GetIterator(p.target);
                    const ZRFieldIter* w = steps.GetIterator(p.target);
                    ASSERT_EQ(f == nullptr, w == nullptr) << what;
                    if (f != nullptr) {
                        EXPECT_EQ(f->GetSlot(), w->GetSlot()) << what;
                    }
                }
            }
        }
    }
    // In an occurrence, the field of the same repetition is read.
    fused.ResetAll();
    c.ClearCurrent();
    fused.Find(0, C, 1, 0);
    EXPECT_EQ(fused.FieldInRepeat(0, 1, A), fake(9));
    EXPECT_EQ(fused.GetIterator(1)->GetSlot(), 9);
    EXPECT_EQ(c.FindCurrent(A), 9);
}
