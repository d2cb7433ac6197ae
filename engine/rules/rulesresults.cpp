/*
 * Implements the result tree handed to users of the rules engine: subscriptions hold a list of
 * actions, and actions hold a list of options. Each element and list is a thin handle on a
 * reference-counted body; copying a handle shares the body, and createOwnCopyOfData or newCopy
 * detaches it one level deep. Setters write straight into the body without detaching, so a change
 * is seen through every handle that shares it. Each list body also carries one read position,
 * which getFirst and getNext move and the positional inserts use. The counts are plain integers,
 * so handles that share a body need a single thread or outside locking.
 */
#include <iterator>
#include <list>
#include <memory>
#include <string>

#include "rulesmsg.h"
#include "xrengine/rules_results.h"

using QORV::UTIK::e_SF;
using QORV::UTIK::SF_FAILURE;
using QORV::UTIK::SF_SUCCESS;

namespace {

const char* const kSource = "rulesresults";

// A member that may allocate: running out of memory answers failure (or null) and is reported.
#define QORV_RULES_GUARDED(failed, ...) RulesAtEdge(failed, kSource, __LINE__, [&] { __VA_ARGS__ })

e_SF Result(bool ok) {
    return ok ? SF_SUCCESS : SF_FAILURE;
}

// ---- Shared bodies

// Nested is the option's value, or the element's nested list handle (which shares its own body).
template <class Nested>
struct ElementBody {
    // A new body starts at 1 for the handle that creates it.
    uint32_t refs = 1;
    Nested nested;
    std::string name;
    int32_t id = 0;
};

// Frees the body with its last handle. Deleting an element body destroys its nested list handle,
// which in turn releases that list, so a whole subtree goes when nothing else shares it.
template <class B>
void Release(B* body) {
    if (body && --body->refs == 0) delete body;
}

template <class B>
void Assign(B*& mine, B* other) {
    // Assigning a handle to itself, or to one with the same body, changes nothing and must not
    // touch the count.
    if (mine == other) return;
    // The new body is counted before the old one is released, so it is already held when the
    // release runs destructors.
    ++other->refs;
    Release(mine);
    mine = other;
}

// A private copy of a shared element body: the texts and the id are copied, a nested list handle
// still shares its list.
template <class B>
void OwnElementCopy(B*& body) {
    // A body with a single handle is already private, so repeated calls cost nothing.
    if (body->refs <= 1) return;
    // The allocation and copy come before any count changes: if they throw, the handle still
    // refers to the shared body and its count is right.
    B* copy = new B(*body);
    // The copy constructor also copied the count of the shared body, for example 3, but the new
    // body has one handle. Without the reset it would never be freed.
    copy->refs = 1;
    --body->refs;
    body = copy;
}

// An empty text is stored and still answered with failure, so setting "" clears the field although
// the call returns SF_FAILURE.
e_SF SetText(std::string& field, const std::string& text) {
    field = text;
    return Result(!field.empty());
}

template <class B>
e_SF SetId(B* body, int& id) {
    // 0 stands for "no id", the value a fresh body has, so it is refused and the old id stays.
    if (id == 0) return SF_FAILURE;
    body->id = id;
    return SF_SUCCESS;
}

// `id` is written in either case; it becomes 0 together with the failure when none has been set.
template <class B>
e_SF GetId(const B* body, int& id) {
    id = body->id;
    return Result(id != 0);
}

// `out` is overwritten even on failure, with an empty text.
e_SF GetText(const std::string& field, std::string& out) {
    out = field;
    return Result(!out.empty());
}

// ---- Lists

template <class E>
struct ListBody {
    // Relies on `items` being declared before `pos`, since members are initialised in declaration
    // order. Copying is deleted because a copied `pos` would still point into the other body's
    // list; OwnCopy builds the copy by hand instead.
    ListBody() : pos(items.end()) {}
    ListBody(const ListBody&) = delete;
    ListBody& operator=(const ListBody&) = delete;

    uint32_t refs = 1;
    std::list<E> items;
    // The node getNext returns next, or end().
    typename std::list<E>::iterator pos;
    // The last id given out. Deleting or clearing does not lower it, so after ids 1 to 3 and a
    // clear the next element gets 4.
    int32_t counter = 0;
};

// The operations every list shares; L is the list class, E its element class.
template <class L, class E, class B>
struct ListOps {
    static e_SF GiveNextId(B& body, E& element) {
        // The addition is done unsigned, because overflow of a signed counter at its maximum would
        // be undefined behaviour.
        int id = static_cast<int32_t>(static_cast<uint32_t>(body.counter) + 1u);
        body.counter = id;
        return element.setId(id);
    }

    // A copy of the element with a private body.
    static E PrivateCopy(const E& element) {
        // The copied handle shares the body at first (count at least 2), which is what makes
        // createOwnCopyOfData split it off. The id given to the list's element then leaves the
        // caller's element unchanged, though a nested list remains shared between the two.
        E copy(element);
        copy.createOwnCopyOfData();
        return copy;
    }

    // The returned pointer is owned by the list. It stays valid while other elements come and go,
    // because std::list does not move its nodes, and ends when this element is deleted or the list
    // is cleared.
    static E* GetNew(B& body) {
        body.items.emplace_back();
        E& element = body.items.back();
        return GiveNextId(body, element) == SF_SUCCESS ? &element : nullptr;
    }

    // The caller keeps its element; the list stores a copy with a new id. An id records the order
    // of adding and not the place: pushed to the front of a list with ids 1 and 2, the element
    // gets 3 and the order is 3, 1, 2.
    static e_SF PushFront(B& body, E* element) {
        if (!element) return SF_FAILURE;
        body.items.push_front(PrivateCopy(*element));
        GiveNextId(body, body.items.front());
        return SF_SUCCESS;
    }

    static e_SF PushBack(B& body, E* element) {
        if (!element) return SF_FAILURE;
        body.items.push_back(PrivateCopy(*element));
        return GiveNextId(body, body.items.back());
    }

    // Before the element last returned by getFirst/getNext.
    static e_SF InsertElement(B& body, E* element) {
        // A position at the first node, or an empty list, means that there is no element before
        // `pos` to insert in front of; std::prev would step outside the list.
        if (!element || body.pos == body.items.begin()) return SF_FAILURE;
        // `pos` is one past the element last returned. After getFirst on A, B it designates B, so
        // the new element goes before A and the next getNext still returns B.
        auto at = body.items.insert(std::prev(body.pos), PrivateCopy(*element));
        return GiveNextId(body, *at);
    }

    // The other list's elements (sharing their bodies, keeping their ids) go before `at`, in order.
    static e_SF InsertList(B& body, L* list, typename std::list<E>::iterator at) {
        // Iterating a copy leaves the read position of `list` where it was, and lets a list be
        // inserted into itself: the copy is a fixed set of handles that does not grow with the
        // target.
        std::unique_ptr<L> copy(list->newCopy());
        // `at` stays on the same node while handles are put before it, so A, B inserted at X give
        // A, B, X. Because ids are kept, the target may afterwards contain the same id twice.
        for (E* element = copy->getFirst(); element; element = copy->getNext()) body.items.insert(at, *element);
        return SF_SUCCESS;
    }

    static e_SF InsertListAtFront(B& body, L* list) {
        if (!list) return SF_FAILURE;
        return InsertList(body, list, body.items.begin());
    }

    // Uses the position rule of InsertElement: the new elements go before the one last returned,
    // and the next getNext is not affected.
    static e_SF InsertListAtPosition(B& body, L* list) {
        if (!list || body.pos == body.items.begin()) return SF_FAILURE;
        return InsertList(body, list, std::prev(body.pos));
    }

    static e_SF InsertListAtBack(B& body, L* list) {
        if (!list) return SF_FAILURE;
        return InsertList(body, list, body.items.end());
    }

    // The read position moves on when the element it designates goes.
    static e_SF Delete(B& body, int id) {
        // Removes the first match and stops; a second element with the same id, possible after a
        // list insert, needs another call.
        for (auto it = body.items.begin(); it != body.items.end(); ++it) {
            if (it->compareById(id) != SF_SUCCESS) continue;
            // Must happen before the erase, which invalidates iterators to the node. Example: with
            // ids 1, 2, 3 and 1 just returned, `pos` is at 2; deleting 2 moves it to 3, which
            // getNext then returns.
            if (body.pos == it) ++body.pos;
            body.items.erase(it);
            return SF_SUCCESS;
        }
        return SF_FAILURE;
    }

    static e_SF Clear(B& body) {
        body.items.clear();
        // `pos` may have designated one of the destroyed nodes, so it is reset; getNext answers
        // null until the list is filled and read again.
        body.pos = body.items.end();
        return SF_SUCCESS;
    }

    static E* First(B& body) {
        if (body.items.empty()) {
            body.pos = body.items.end();
            return nullptr;
        }
        // The position is already past the element being returned, so getFirst followed by getNext
        // gives the first and then the second.
        body.pos = std::next(body.items.begin());
        return &body.items.front();
    }

    static E* Next(B& body) {
        // At the end the position stays put, so further calls keep answering null until getFirst
        // starts again.
        if (body.pos == body.items.end()) return nullptr;
        E* element = &*body.pos;
        ++body.pos;
        return element;
    }

    // A private body holding handles that share the element bodies; read position at the first.
    static void OwnCopy(B*& body) {
        if (body->refs <= 1) return;
        // Held by a unique_ptr until it is complete: if copying the items throws, the new body is
        // freed and the shared one keeps its count.
        auto copy = std::make_unique<B>();
        copy->items = body->items;
        copy->counter = body->counter;
        // The old position belongs to the other list and cannot be carried over. After the split
        // getNext returns the first element, and a positional insert fails until something has
        // been read.
        copy->pos = copy->items.begin();
        --body->refs;
        body = copy.release();
    }
};

}  // namespace

// The bodies nest by value through handles: a list body holds element handles, and an element body
// holds the handle of the list below it. They must be complete before the macros below create or
// destroy them.
struct RulesOption::Body : ElementBody<std::string> {};
struct RulesAction::Body : ElementBody<RulesOptionList> {};
struct RulesSubscription::Body : ElementBody<RulesActionList> {};
struct RulesOptionList::Body : ListBody<RulesOption> {};
struct RulesActionList::Body : ListBody<RulesAction> {};
struct RulesSubscriptionList::Body : ListBody<RulesSubscription> {};

// ---- Elements

#define QORV_RULES_ELEMENT_COMMON(E)                                        \
    E::E() : m_body(new Body) {}                                            \
    E::E(const E& other) : m_body(other.m_body) {                           \
        ++m_body->refs;                                                     \
    }                                                                       \
    E& E::operator=(const E& other) {                                       \
        Assign(m_body, other.m_body);                                       \
        return *this;                                                       \
    }                                                                       \
    E::~E() {                                                               \
        Release(m_body);                                                    \
    }                                                                       \
    e_SF E::setName(const std::string& name) {                              \
        return QORV_RULES_GUARDED(SF_FAILURE, return SetText(m_body->name, name);); \
    }                                                                       \
    e_SF E::getName(std::string& name) const {                              \
        return QORV_RULES_GUARDED(SF_FAILURE, return GetText(m_body->name, name);); \
    }                                                                       \
    e_SF E::setId(int& id) {                                                \
        return SetId(m_body, id);                                           \
    }                                                                       \
    e_SF E::getId(int& id) const {                                          \
        return GetId(m_body, id);                                           \
    }                                                                       \
    e_SF E::compareById(int id) const {                                     \
        return Result(m_body->id == id);                                    \
    }                                                                       \
    e_SF E::createOwnCopyOfData() {                                         \
        return QORV_RULES_GUARDED(SF_FAILURE, OwnElementCopy(m_body); return SF_SUCCESS;); \
    }                                                                       \
    E* E::newCopy() const {                                                 \
        return QORV_RULES_GUARDED(static_cast<E*>(nullptr), auto copy = std::make_unique<E>(*this); \
                                  if (copy->createOwnCopyOfData() != SF_SUCCESS) return static_cast<E*>(nullptr); \
                                  return copy.release();); \
    }

// In each expansion newCopy first shares the body and then splits it off, and the caller owns the
// result. Its nested list is still the same list, so elements added there appear in the original
// too.
QORV_RULES_ELEMENT_COMMON(RulesOption)
QORV_RULES_ELEMENT_COMMON(RulesAction)
QORV_RULES_ELEMENT_COMMON(RulesSubscription)

e_SF RulesOption::setValue(const std::string& value) {
    // An option has no list below it, so its value occupies the nested slot and follows the rules
    // of SetText: an empty value is stored and answered with failure.
    return QORV_RULES_GUARDED(SF_FAILURE, return SetText(m_body->nested, value););
}

e_SF RulesOption::getValue(std::string& value) const {
    return QORV_RULES_GUARDED(SF_FAILURE, return GetText(m_body->nested, value););
}

// Points into the body, so the list must not be deleted by the caller and is reached by all
// handles that share this action. The pointer ends with the body.
RulesOptionList* RulesAction::getOptionList() {
    return &m_body->nested;
}

// As with getOptionList, the pointer is borrowed from the body and edits through it show in each
// handle on this subscription.
RulesActionList* RulesSubscription::getActionList() {
    return &m_body->nested;
}

// ---- Lists

#define QORV_RULES_LIST_COMMON(L, E, NEW, DELETE)                           \
    using L##Ops = ListOps<L, E, L::Body>;                                  \
    L::L() : m_body(new Body) {}                                            \
    L::L(const L& other) : m_body(other.m_body) {                           \
        ++m_body->refs;                                                     \
    }                                                                       \
    L& L::operator=(const L& other) {                                       \
        Assign(m_body, other.m_body);                                       \
        return *this;                                                       \
    }                                                                       \
    L::~L() {                                                               \
        Release(m_body);                                                    \
    }                                                                       \
    E* L::NEW() {                                                           \
        return QORV_RULES_GUARDED(static_cast<E*>(nullptr), return L##Ops::GetNew(*m_body);); \
    }                                                                       \
    e_SF L::push_front(E* element) {                                        \
        return QORV_RULES_GUARDED(SF_FAILURE, return L##Ops::PushFront(*m_body, element);); \
    }                                                                       \
    e_SF L::insert(E* element) {                                            \
        return QORV_RULES_GUARDED(SF_FAILURE, return L##Ops::InsertElement(*m_body, element);); \
    }                                                                       \
    e_SF L::push_back(E* element) {                                         \
        return QORV_RULES_GUARDED(SF_FAILURE, return L##Ops::PushBack(*m_body, element);); \
    }                                                                       \
    e_SF L::DELETE(int id) {                                                \
        return L##Ops::Delete(*m_body, id);                                 \
    }                                                                       \
    e_SF L::clear() {                                                       \
        return L##Ops::Clear(*m_body);                                      \
    }                                                                       \
    int L::size() {                                                         \
        return static_cast<int>(m_body->items.size());                      \
    }                                                                       \
    E* L::getFirst() {                                                      \
        return L##Ops::First(*m_body);                                      \
    }                                                                       \
    E* L::getNext() {                                                       \
        return L##Ops::Next(*m_body);                                       \
    }                                                                       \
    e_SF L::createOwnCopyOfData() {                                         \
        return QORV_RULES_GUARDED(SF_FAILURE, L##Ops::OwnCopy(m_body); return SF_SUCCESS;); \
    }                                                                       \
    L* L::newCopy() const {                                                 \
        return QORV_RULES_GUARDED(static_cast<L*>(nullptr), auto copy = std::make_unique<L>(*this); \
                                  if (copy->createOwnCopyOfData() != SF_SUCCESS) return static_cast<L*>(nullptr); \
                                  return copy.release();); \
    }

// The last two arguments name the methods that create and delete an element. Copying a list handle
// shares the read position too, so two handles on one body advance each other's iteration; newCopy
// gives an independent one.
QORV_RULES_LIST_COMMON(RulesOptionList, RulesOption, getNewOption, deleteOption)
QORV_RULES_LIST_COMMON(RulesActionList, RulesAction, getNewAction, deleteAction)
QORV_RULES_LIST_COMMON(RulesSubscriptionList, RulesSubscription, getNewSubscription, deleteSubscription)

// Option and action lists take another list's elements at the front; the subscription list takes
// them at its read position.
e_SF RulesOptionList::insert(RulesOptionList* list) {
    // The read position plays no part here, so this works before any getFirst; the elements keep
    // their ids and share their bodies with the source list.
    return QORV_RULES_GUARDED(SF_FAILURE, return RulesOptionListOps::InsertListAtFront(*m_body, list););
}

e_SF RulesActionList::insert(RulesActionList* list) {
    return QORV_RULES_GUARDED(SF_FAILURE, return RulesActionListOps::InsertListAtFront(*m_body, list););
}

// Needs an element already returned by getFirst or getNext on a freshly split list, and fails on
// an empty one; append_front and append_back have no such condition.
e_SF RulesSubscriptionList::insert(RulesSubscriptionList* list) {
    return QORV_RULES_GUARDED(SF_FAILURE, return RulesSubscriptionListOps::InsertListAtPosition(*m_body, list););
}

e_SF RulesSubscriptionList::append_front(RulesSubscriptionList* list) {
    return QORV_RULES_GUARDED(SF_FAILURE, return RulesSubscriptionListOps::InsertListAtFront(*m_body, list););
}

// The end of the list is a fixed insertion point, so an empty target works as well and receives
// the elements in source order.
e_SF RulesSubscriptionList::append_back(RulesSubscriptionList* list) {
    return QORV_RULES_GUARDED(SF_FAILURE, return RulesSubscriptionListOps::InsertListAtBack(*m_body, list););
}
