// The result lists handed to clients: ids, positions, sharing and private copies.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "xrengine/rules_results.h"

using QORV::UTIK::SF_FAILURE;
using QORV::UTIK::SF_SUCCESS;

namespace {

// "name:id" of each element, in list order; the read position is left at the end.
template <class L>
std::vector<std::string> Contents(L& list) {
    // Uses the list's own read position, so calling this in the middle of another walk on the same
    // list, or on a handle sharing its body, moves that walk to the end too.
    std::vector<std::string> out;
    for (auto* e = list.getFirst(); e; e = list.getNext()) {
        // Fresh for each element, so nothing carries over from the previous one when a getter
        // fails.
        std::string name;
        int id = 0;
        e->getName(name);
        e->getId(id);
        out.push_back(name + ":" + std::to_string(id));
    }
    return out;
}

using Names = std::vector<std::string>;

RulesAction Named(const char* name, int id = 0) {
    RulesAction a;
    a.setName(name);
    // 0 stands for "no id": setId() refuses 0, as TextsAndIds checks.
    if (id) a.setId(id);
    return a;
}

TEST(RulesResultElements, TextsAndIds) {
    RulesOption option;
    // Preset to a non-empty text so the check below shows that a failed getValue() empties its
    // output instead of leaving it alone.
    std::string text = "x";
    EXPECT_EQ(option.setValue(""), SF_FAILURE);
    EXPECT_EQ(option.getValue(text), SF_FAILURE);
    EXPECT_EQ(text, "");
    EXPECT_EQ(option.setName("N"), SF_SUCCESS);
    EXPECT_EQ(option.getName(text), SF_SUCCESS);
    EXPECT_EQ(text, "N");

    int id = 0;
    EXPECT_EQ(option.getId(id), SF_FAILURE);
    int zero = 0;
    int seven = 7;
    EXPECT_EQ(option.setId(seven), SF_SUCCESS);
    // A refused id must not disturb the stored one; the 7 is read back below.
    EXPECT_EQ(option.setId(zero), SF_FAILURE);
    EXPECT_EQ(option.getId(id), SF_SUCCESS);
    EXPECT_EQ(id, 7);
    // The answer is a status code, not a truth value, so callers have to compare it with
    // SF_SUCCESS.
    EXPECT_EQ(option.compareById(7), SF_SUCCESS);
    EXPECT_EQ(option.compareById(8), SF_FAILURE);
}

TEST(RulesResultElements, HandlesShareTheirBodyUntilAPrivateCopy) {
    RulesAction first = Named("A");
    // Copy construction and assignment both yield another handle on the same body, so the rename
    // through second shows in first and third.
    RulesAction second(first);
    RulesAction third;
    third = first;
    second.setName("B");
    std::string name;
    first.getName(name);
    EXPECT_EQ(name, "B");
    third.getName(name);
    EXPECT_EQ(name, "B");

    first.getOptionList()->getNewOption()->setName("O1");
    EXPECT_EQ(second.getOptionList()->size(), 1);

    // Only second moves to a body of its own; first keeps the old one, which still holds "B".
    ASSERT_EQ(second.createOwnCopyOfData(), SF_SUCCESS);
    second.setName("C");
    first.getName(name);
    EXPECT_EQ(name, "B");
    // The nested list is still shared after the private copy.
    second.getOptionList()->getNewOption();
    // The two options are O1, added before the private copy, and the unnamed one just added
    // through second.
    EXPECT_EQ(first.getOptionList()->size(), 2);

    // newCopy() hands its result to the caller to delete, and the copy already has a separate
    // body: renaming it leaves first at "B".
    std::unique_ptr<RulesAction> copy(first.newCopy());
    copy->setName("D");
    first.getName(name);
    EXPECT_EQ(name, "B");
    copy->getName(name);
    EXPECT_EQ(name, "D");

    // Self-assignment keeps the body.
    first = first;
    first.getName(name);
    EXPECT_EQ(name, "B");
}

TEST(RulesResultLists, IdsComeFromTheListsCounter) {
    RulesActionList list;
    // The 40 shows that a pushed element is renumbered in the list while the caller's object keeps
    // its own id.
    RulesAction action = Named("A", 40);
    EXPECT_EQ(list.push_back(&action), SF_SUCCESS);
    EXPECT_EQ(list.push_back(&action), SF_SUCCESS);
    EXPECT_EQ(Contents(list), (Names{"A:1", "A:2"}));
    int id = 0;
    action.getId(id);
    EXPECT_EQ(id, 40);
    // The stored elements are private copies.
    list.getFirst()->setName("Z");
    std::string name;
    action.getName(name);
    EXPECT_EQ(name, "A");

    // The front insertion draws on the same counter, so ids follow the order of adding, not the
    // position: 3 stands before 1.
    EXPECT_EQ(list.push_front(&action), SF_SUCCESS);
    EXPECT_EQ(list.push_front(nullptr), SF_FAILURE);
    EXPECT_EQ(list.push_back(nullptr), SF_FAILURE);
    EXPECT_EQ(Contents(list), (Names{"A:3", "Z:1", "A:2"}));

    EXPECT_EQ(list.clear(), SF_SUCCESS);
    EXPECT_EQ(list.size(), 0);
    // The three pushes used ids 1 to 3. Neither the refused null pushes nor clear() changes the
    // counter, so the next id is 4 and ids of cleared elements are not reused.
    RulesAction* fresh = list.getNewAction();
    ASSERT_NE(fresh, nullptr);
    fresh->getId(id);
    EXPECT_EQ(id, 4);
}

TEST(RulesResultLists, InsertingAnElementBeforeTheOneLastRead) {
    RulesAction x = Named("X");
    {
        RulesActionList list;
        EXPECT_EQ(list.insert(&x), SF_FAILURE);  // empty
        list.getNewAction()->setName("A");
        list.getNewAction()->setName("B");
        // Read position still at the end: before the last element.
        EXPECT_EQ(list.insert(&x), SF_SUCCESS);
        EXPECT_EQ(Contents(list), (Names{"A:1", "X:3", "B:2"}));
    }
    {
        RulesActionList list;
        list.getNewAction()->setName("A");
        list.getNewAction()->setName("B");
        // A is now the element last read, so X goes in front of it: X:3, A:1, B:2.
        list.getFirst();
        EXPECT_EQ(list.insert(&x), SF_SUCCESS);
        // Walks X, A, B again after the insertion; with B last read, the second X lands between A
        // and B.
        list.getFirst();
        list.getNext();
        RulesAction* b = list.getNext();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(list.insert(&x), SF_SUCCESS);
        // insert() is overloaded for an element and for a whole list, so a bare nullptr would be
        // ambiguous.
        EXPECT_EQ(list.insert(static_cast<RulesAction*>(nullptr)), SF_FAILURE);
        EXPECT_EQ(Contents(list), (Names{"X:3", "A:1", "X:4", "B:2"}));

        std::unique_ptr<RulesActionList> copy(list.newCopy());
        EXPECT_EQ(copy->insert(&x), SF_FAILURE);  // its read position is at its first element
        EXPECT_EQ(copy->size(), 4);
    }
}

TEST(RulesResultLists, InsertingAndAppendingWholeLists) {
    RulesActionList other;
    other.getNewAction()->setName("P");
    other.getNewAction()->setName("Q");

    RulesActionList actions;
    actions.getNewAction()->setName("A");
    actions.getNewAction()->setName("B");
    // Reading up to B has no effect on where this list type inserts another list; the subscription
    // list below, read in the same way, does insert before B.
    actions.getFirst();
    actions.getNext();
    EXPECT_EQ(actions.insert(&other), SF_SUCCESS);
    EXPECT_EQ(actions.insert(static_cast<RulesActionList*>(nullptr)), SF_FAILURE);
    // At the front, keeping their ids.
    EXPECT_EQ(Contents(actions), (Names{"P:1", "Q:2", "A:1", "B:2"}));
    // The inserted elements share their bodies with the other list's.
    actions.getFirst()->setName("P2");
    EXPECT_EQ(Contents(other), (Names{"P2:1", "Q:2"}));

    RulesSubscriptionList more;
    more.getNewSubscription()->setName("P");
    RulesSubscriptionList subscriptions;
    EXPECT_EQ(subscriptions.insert(&more), SF_FAILURE);  // nothing read yet
    subscriptions.getNewSubscription()->setName("A");
    subscriptions.getNewSubscription()->setName("B");
    subscriptions.getFirst();
    subscriptions.getNext();
    // Before the element last read.
    EXPECT_EQ(subscriptions.insert(&more), SF_SUCCESS);
    EXPECT_EQ(Contents(subscriptions), (Names{"A:1", "P:1", "B:2"}));
    // The append calls do not depend on the read position, which Contents() has just left at the
    // end. Ids are kept, so P:1 may occur several times in one list.
    EXPECT_EQ(subscriptions.append_front(&more), SF_SUCCESS);
    EXPECT_EQ(subscriptions.append_back(&more), SF_SUCCESS);
    EXPECT_EQ(subscriptions.append_back(nullptr), SF_FAILURE);
    EXPECT_EQ(Contents(subscriptions), (Names{"P:1", "A:1", "P:1", "B:2", "P:1"}));
    // A list inserted into itself takes a snapshot.
    EXPECT_EQ(subscriptions.append_back(&subscriptions), SF_SUCCESS);
    // Five elements plus the five of the snapshot. Walking the live list while appending to it
    // would keep finding new elements.
    EXPECT_EQ(subscriptions.size(), 10);
}

TEST(RulesResultLists, DeletingByIdAndTheReadPosition) {
    RulesOptionList list;
    for (const char* name : {"A", "B", "C"}) list.getNewOption()->setName(name);
    RulesOptionList other;
    other.getNewOption()->setName("D");  // id 1, like A
    list.insert(&other);
    EXPECT_EQ(Contents(list), (Names{"D:1", "A:1", "B:2", "C:3"}));
    // Ids can repeat after a list insertion; only the first match in list order goes, so D is
    // removed and A stays.
    EXPECT_EQ(list.deleteOption(1), SF_SUCCESS);
    EXPECT_EQ(Contents(list), (Names{"A:1", "B:2", "C:3"}));
    EXPECT_EQ(list.deleteOption(9), SF_FAILURE);

    // Deleting the element the read position designates moves it to the following one.
    list.getFirst();
    // After getFirst() has returned A, the read position designates B, id 2. Deleting B must move
    // it on to C, or getNext() would follow a removed element.
    EXPECT_EQ(list.deleteOption(2), SF_SUCCESS);
    RulesOption* next = list.getNext();
    ASSERT_NE(next, nullptr);
    std::string name;
    next->getName(name);
    EXPECT_EQ(name, "C");
    EXPECT_EQ(list.getNext(), nullptr);
    list.getFirst();
    // The position is in the middle of the list here, so clear() has to bring it to the end as
    // well.
    list.clear();
    EXPECT_EQ(list.getNext(), nullptr);
    EXPECT_EQ(list.getFirst(), nullptr);
}

TEST(RulesResultLists, ListHandlesShareElementsUntilAPrivateCopy) {
    RulesSubscriptionList list;
    RulesSubscription* s = list.getNewSubscription();
    s->setName("S");
    s->getActionList()->getNewAction()->setName("A");

    RulesSubscriptionList shared(list);
    shared.getNewSubscription()->setName("T");
    EXPECT_EQ(list.size(), 2);
    // The read position belongs to the body too.
    list.getFirst();
    // getFirst() through list consumed S, so the other handle continues with T.
    RulesSubscription* second = shared.getNext();
    ASSERT_NE(second, nullptr);

    ASSERT_EQ(shared.createOwnCopyOfData(), SF_SUCCESS);
    shared.getNewSubscription();
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(shared.size(), 3);
    int id = 0;
    // Steps over S and T to reach the element added after the private copy.
    shared.getFirst();
    shared.getNext();
    shared.getNext()->getId(id);
    EXPECT_EQ(id, 3);  // the counter was copied
    // Elements of the private list still share bodies with the original's.
    shared.getFirst()->setName("S2");
    EXPECT_EQ(Contents(list), (Names{"S2:1", "T:2"}));
}

}  // namespace
