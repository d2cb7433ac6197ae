/*
 * Gives clients a three-level result tree, each level made of an element class and a list class
 * built to one pattern. A reader walks a subscription list with getFirst and getNext, takes
 * getActionList from a subscription, and goes down the same way through getOptionList to the
 * options. Each handle keeps its state behind a single m_body pointer, so a change to a shared
 * body shows through the other handles on it. Constness stops at that pointer: a const handle does
 * not make the body read-only.
 */
#pragma once
// The result lists a client reads after a rules evaluation: subscriptions holding actions holding
// options. Every class is a handle on a reference-counted body; copying a handle shares the body, and
// createOwnCopyOfData or newCopy make a private one. The classes take no lock.
#include <cstdint>
#include <string>

#include "utik21/utik21types.h"
#include "xrengine/xrengineexport.h"

class RulesOptionList;
class RulesActionList;

class XRENGINE_API RulesOption {
  public:
    RulesOption();
    RulesOption(const RulesOption& other);
    RulesOption& operator=(const RulesOption& other);
    ~RulesOption();

    // Setters store empty texts too, but answer failure for them.
    QORV::UTIK::e_SF setName(const std::string& name);
    QORV::UTIK::e_SF getName(std::string& name) const;
    QORV::UTIK::e_SF setValue(const std::string& value);
    QORV::UTIK::e_SF getValue(std::string& value) const;
    // 0 is refused (failure, id unchanged).
    QORV::UTIK::e_SF setId(int& id);
    QORV::UTIK::e_SF getId(int& id) const;
    QORV::UTIK::e_SF compareById(int id) const;

    // Not const because it works on this handle itself, while newCopy leaves this handle alone and
    // returns another one. Call it before a setter when other handles on the body must not see the
    // change.
    QORV::UTIK::e_SF createOwnCopyOfData();
    RulesOption* newCopy() const;

    // Kept for interface compatibility; they answer true for any two elements, so no ordering or
    // search may rely on them.
    [[deprecated("true for any two elements")]] bool operator==(const RulesOption&) const { return true; }
    [[deprecated("true for any two elements")]] bool operator<(const RulesOption&) const { return true; }

    // Incomplete for clients, so the body's fields can change without altering the size of the
    // handle. Copying and destruction therefore have to be defined where Body is complete.
    struct Body;

  private:
    Body* m_body;
};

class XRENGINE_API RulesOptionList {
  public:
    RulesOptionList();
    RulesOptionList(const RulesOptionList& other);
    RulesOptionList& operator=(const RulesOptionList& other);
    virtual ~RulesOptionList();

    // Clients reach these through the virtual table of an exported class, so adding, removing or
    // reordering virtual methods requires rebuilding them.
    virtual RulesOption* getNewOption();
    virtual QORV::UTIK::e_SF push_front(RulesOption* option);
    // A bare nullptr argument is ambiguous between the two insert overloads, and a derived class
    // that overrides just one of them hides the other.
    virtual QORV::UTIK::e_SF insert(RulesOptionList* list);
    virtual QORV::UTIK::e_SF insert(RulesOption* option);
    virtual QORV::UTIK::e_SF push_back(RulesOption* option);
    virtual QORV::UTIK::e_SF deleteOption(int id);
    virtual QORV::UTIK::e_SF clear();
    virtual int size();
    // getFirst and getNext take no position and the handle has no field for one, so handles
    // sharing a body cannot count on separate places in a walk. Nested walks need a private copy
    // each.
    virtual RulesOption* getFirst();
    virtual RulesOption* getNext();

    QORV::UTIK::e_SF createOwnCopyOfData();
    RulesOptionList* newCopy() const;

    struct Body;

  private:
    Body* m_body;
};

class XRENGINE_API RulesAction {
  public:
    RulesAction();
    RulesAction(const RulesAction& other);
    RulesAction& operator=(const RulesAction& other);
    ~RulesAction();

    QORV::UTIK::e_SF setName(const std::string& name);
    QORV::UTIK::e_SF getName(std::string& name) const;
    // The non-const reference accepts only an int variable: setId(7) does not compile, whereas
    // compareById(7) does.
    QORV::UTIK::e_SF setId(int& id);
    QORV::UTIK::e_SF getId(int& id) const;
    QORV::UTIK::e_SF compareById(int id) const;
    // The options inside the (possibly shared) body.
    RulesOptionList* getOptionList();

    // A pointer taken from getOptionList before this call may still lead into the formerly shared
    // body, so fetch the list again afterwards.
    QORV::UTIK::e_SF createOwnCopyOfData();
    RulesAction* newCopy() const;

    // An action with id 3 equals one with id 8 here; use compareById to tell elements apart.
    [[deprecated("true for any two elements")]] bool operator==(const RulesAction&) const { return true; }
    // Both a < b and b < a hold, which breaks the strict weak ordering that std::sort and std::set
    // require.
    [[deprecated("true for any two elements")]] bool operator<(const RulesAction&) const { return true; }

    struct Body;

  private:
    Body* m_body;
};

class XRENGINE_API RulesActionList {
  public:
    RulesActionList();
    RulesActionList(const RulesActionList& other);
    RulesActionList& operator=(const RulesActionList& other);
    virtual ~RulesActionList();

    virtual RulesAction* getNewAction();
    virtual QORV::UTIK::e_SF push_front(RulesAction* action);
    virtual QORV::UTIK::e_SF insert(RulesActionList* list);
    virtual QORV::UTIK::e_SF insert(RulesAction* action);
    virtual QORV::UTIK::e_SF push_back(RulesAction* action);
    virtual QORV::UTIK::e_SF deleteAction(int id);
    virtual QORV::UTIK::e_SF clear();
    virtual int size();
    virtual RulesAction* getFirst();
    virtual RulesAction* getNext();

    QORV::UTIK::e_SF createOwnCopyOfData();
    RulesActionList* newCopy() const;

    struct Body;

  private:
    Body* m_body;
};

class XRENGINE_API RulesSubscription {
  public:
    RulesSubscription();
    RulesSubscription(const RulesSubscription& other);
    RulesSubscription& operator=(const RulesSubscription& other);
    ~RulesSubscription();

    QORV::UTIK::e_SF setName(const std::string& name);
    QORV::UTIK::e_SF getName(std::string& name) const;
    QORV::UTIK::e_SF setId(int& id);
    QORV::UTIK::e_SF getId(int& id) const;
    QORV::UTIK::e_SF compareById(int id) const;
    RulesActionList* getActionList();

    QORV::UTIK::e_SF createOwnCopyOfData();
    RulesSubscription* newCopy() const;

    [[deprecated("true for any two elements")]] bool operator==(const RulesSubscription&) const {
        return true;
    }
    [[deprecated("true for any two elements")]] bool operator<(const RulesSubscription&) const {
        return true;
    }

    struct Body;

  private:
    Body* m_body;
};

class XRENGINE_API RulesSubscriptionList {
  public:
    RulesSubscriptionList();
    RulesSubscriptionList(const RulesSubscriptionList& other);
    RulesSubscriptionList& operator=(const RulesSubscriptionList& other);
    virtual ~RulesSubscriptionList();

    virtual RulesSubscription* getNewSubscription();
    virtual QORV::UTIK::e_SF push_front(RulesSubscription* subscription);
    virtual QORV::UTIK::e_SF insert(RulesSubscriptionList* list);
    virtual QORV::UTIK::e_SF insert(RulesSubscription* subscription);
    virtual QORV::UTIK::e_SF push_back(RulesSubscription* subscription);
    // Unlike push_front and push_back, which take one subscription, these two take a whole list.
    virtual QORV::UTIK::e_SF append_front(RulesSubscriptionList* list);
    virtual QORV::UTIK::e_SF append_back(RulesSubscriptionList* list);
    virtual QORV::UTIK::e_SF deleteSubscription(int id);
    virtual QORV::UTIK::e_SF clear();
    virtual int size();
    virtual RulesSubscription* getFirst();
    virtual RulesSubscription* getNext();

    QORV::UTIK::e_SF createOwnCopyOfData();
    RulesSubscriptionList* newCopy() const;

    struct Body;

  private:
    Body* m_body;
};
