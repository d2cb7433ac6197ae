#pragma once
// Arguments of a rule operation: one compare value (or none) tied to the rules and boolean groups
// that use the operation with it, and the sorted list in which an operation keeps them.
#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "xdo16/zrdodata.h"
#include "xrengine/rules_rule.h"
#include "xrengine/xrengineexport.h"
#include "zrcommon/narray.h"

class CScoreBoard;
class ScoringPlan;
namespace QORV {
namespace XDO {
class ZRDOData;
class ZRDODataFilter;
}  // namespace XDO
}  // namespace QORV

// An argument's rules or groups: nearly always one, kept in place; more in an array of their own.
template <class T>
class ArgumentLinks {
  public:
    ArgumentLinks() {}
    ArgumentLinks(const ArgumentLinks&) = delete;
    ArgumentLinks& operator=(const ArgumentLinks&) = delete;
    ~ArgumentLinks() {
        if (m_capacity > 1) delete[] m_many;
    }

    int Count() const { return m_count; }
    T* At(int i) const { return i >= 0 && i < m_count ? Data()[i] : nullptr; }
    // Grows to 2n + 1 slots when full; false (nothing stored) when it cannot.
    bool Append(T* element) {
        if (m_count == m_capacity) {
            const int32_t capacity = 2 * m_capacity + 1;
            T** slots = new (std::nothrow) T*[static_cast<size_t>(capacity)];
            if (!slots) return false;
            std::copy(Data(), Data() + m_count, slots);
            if (m_capacity > 1) delete[] m_many;
            m_many = slots;
            m_capacity = capacity;
        }
        (m_capacity > 1 ? m_many : &m_one)[m_count++] = element;
        return true;
    }

  private:
    T* const* Data() const { return m_capacity > 1 ? m_many : &m_one; }

    union {
        T* m_one = nullptr;
        T** m_many;
    };
    int32_t m_count = 0;
    int32_t m_capacity = 1;
};

class XRENGINE_API Argument {
  public:
    Argument();
    Argument(const Argument&) = delete;
    Argument& operator=(const Argument&) = delete;

    // Rules and groups stay.
    virtual ~Argument();
    // Rebinds this argument to the rules (and their groups) of `rules` that have the ids of the
    // other argument's rules and groups; rules and groups not found are skipped.
    virtual void CopyRuleLists(Argument& other, RuleArray& rules);
    // Attaches a rule directly (sequence 0) or its boolean group of that sequence number. Rule
    // ids outside the array or naming no rule are ignored.
    virtual int AddRule(int ruleId, RuleArray& rules, int averageArgumentCount, int sequence);
    virtual int AppendRule(int ruleId, RuleArray& rules, int averageArgumentCount);
    // Marks the argument and its rules hit in this pass and counts it in its groups.
    virtual int Score(CScoreBoard& scoreBoard, uint64_t pass);
    virtual int IsHit(uint64_t pass);
    virtual void ClearHit();
    virtual int Record(int operationId, int index);
    virtual void Read(int& operationId, int& index);

    int GetRuleCount() const { return m_rules.Count(); }
    Rule* GetRule(int i) const { return m_rules.At(i); }
    int GetBooleanOperatorCount() const { return m_groups.Count(); }
    BooleanOperator* GetBooleanOperator(int i) const { return m_groups.At(i); }
    const BooleanOperator* FirstGroup() const { return m_firstGroup; }
    // Appends the other argument's rules and groups after this one's, in their order.
    void TakeRulesOf(const Argument& other);

    // Under a scoring plan: marks the argument and its rules hit and hands the plan the rules whose
    // groups this argument can complete; the groups are counted by the plan afterwards. `place` is
    // where the operation scored it: its slot times 2^32 plus its step in the operation's walk.
    void ScorePlanned(CScoreBoard& scoreBoard, uint64_t pass, ScoringPlan& plan, uint64_t place);
    // The plan's units this argument triggers, each with the first of its group links into the
    // unit (owned by the plan; null when none).
    void SetPlanUnits(const int32_t* units, const uint32_t* links, int32_t count) {
        m_planUnits = units;
        m_planLinks = links;
        m_planUnitCount = count;
    }
    int32_t GetPlanUnitCount() const { return m_planUnitCount; }

  protected:
    // Ordered without padding: a copy holds one per argument.
    uint64_t m_hitPass = 0;
    int m_hit = 0;
    int32_t m_planUnitCount = 0;
    ArgumentLinks<Rule> m_rules;
    ArgumentLinks<BooleanOperator> m_groups;
    // The first group, beside the hit flags: most arguments count in one group only.
    BooleanOperator* m_firstGroup = nullptr;
    const int32_t* m_planUnits = nullptr;
    const uint32_t* m_planLinks = nullptr;
    int m_recordedOperationId = 0;
    int m_recordedIndex = -1;
};

// What an argument with a compare value only reads: the value, its filter, and what compares read
// of them once. The arguments of a rule base's copies built from the same rows refer to one.
struct ArgumentValue {
    QORV::XDO::ZRDOData* value = nullptr;
    QORV::XDO::ZRDODataFilter* filter = nullptr;
    // The value of a stored integer without a filter (and without compare tracing).
    int64_t integer = 0;
    // A stored text without a filter (and without compare tracing): its compare form.
    QORV::XDO::ZRDOData::TextCompareForm textForm;
    bool plainInteger = false;
    bool plainText = false;
};

class XRENGINE_API StaticValueArgument : public Argument {
  public:
    // Ownership modes: 0 refers to value and filter, 1 adopted them, 2 made its own copies.
    enum { REFERS = 0, ADOPTED = 1, COPIED = 2 };

    // Throws std::bad_alloc.
    StaticValueArgument(QORV::XDO::ZRDOData* value, QORV::XDO::ZRDODataFilter* filter, int mode);
    // Refers to a value kept elsewhere (mode 0), alive as long as this argument.
    explicit StaticValueArgument(const ArgumentValue& value);
    // Copies value and filter (mode 2); the rule lists start empty and the argument is not hit.
    // When the copy fails the value is null; check GetValue(). Throws std::bad_alloc.
    StaticValueArgument(const StaticValueArgument& other);
    ~StaticValueArgument() override;

    const QORV::XDO::ZRDOData* GetValue() const { return m_stored->value; }
    // Hands over the value this argument owns, filter and forms with it (null when it owns none): the
    // caller deletes them, and keeps them alive as long as the argument, which refers to them from now on.
    const ArgumentValue* ReleaseValue();
    const QORV::XDO::ZRDODataFilter* GetFilter() const { return m_stored->filter; }
    int GetMode() const { return m_mode; }
    // The compare form of a stored text without a filter, as CompareKey reads it; null for any other.
    const QORV::XDO::ZRDOData::TextCompareForm* GetPlainTextForm() const {
        return m_stored->plainText ? &m_stored->textForm : nullptr;
    }
    // The value of a stored integer without a filter, as compares read it; false for any other.
    bool GetPlainInteger(int64_t& value) const {
        value = m_stored->integer;
        return m_stored->plainInteger;
    }

    // The compare of this argument's value with the key, under this argument's filter: below 0,
    // 0 or above 0. Throws what the data-object library throws. `searching` selects the trace form.
    // With "DEBUG_XDO_COMPARE" set when the process makes its first argument, every compare writes
    // both values to standard error: a debugging aid only, since field values are message content.
    int CompareKey(const QORV::XDO::ZRDOData& key, bool searching = true) const;
    // The same compare, given what the caller read of the key once: when the key is an integer
    // (`keyIsInteger`, of value `keyInteger`) and this argument a stored integer without a filter,
    // the two numbers compare here, without the call.
    int CompareKey(const QORV::XDO::ZRDOData& key, bool keyIsInteger, int64_t keyInteger) const {
        if (keyIsInteger && m_stored->plainInteger)
            return m_stored->integer < keyInteger ? -1 : (m_stored->integer > keyInteger ? 1 : 0);
        return CompareKey(key, true);
    }
    // The same compare, given also the key's text compare form when it is a text (else null): a
    // stored text without a filter then compares by the data-object library's byte compare where
    // that gives the full compare's answer.
    int CompareKey(const QORV::XDO::ZRDOData& key, bool keyIsInteger, int64_t keyInteger,
                   const QORV::XDO::ZRDOData::TextCompareForm* keyText) const {
        int r = 0;
        if (keyText && m_stored->plainText &&
            QORV::XDO::ZRDOData::compareTextForms(m_stored->textForm, *keyText, r))
            return r;
        return CompareKey(key, keyIsInteger, keyInteger);
    }

  private:
    // Reads the forms of a value this argument made the holder of.
    static void ReadForms(ArgumentValue& stored);

    const ArgumentValue* m_stored;
    int m_mode;
    // Whether m_stored is this argument's own (deleted with it).
    bool m_ownsStored;
};

// A list of owned-or-not element pointers kept in ascending order.
template <class T, int N>
class SortedList {
  public:
    SortedList() : m_capacity(N > 0 ? N : 1) { m_slots = new T*[m_capacity](); }
    SortedList(const SortedList&) = delete;
    SortedList& operator=(const SortedList&) = delete;
    virtual ~SortedList() {
        if (m_owns)
            for (int i = 0; i < m_count; ++i) delete m_slots[i];
        delete[] m_slots;
    }

    T* At(int i) const { return i >= 0 && i < m_count ? m_slots[i] : nullptr; }
    int Count() const { return m_count; }
    int Capacity() const { return m_capacity; }
    void SetOwnsElements(int owns) { m_owns = owns; }
    int OwnsElements() const { return m_owns; }
    int AllowsEqual() const { return m_allowEqual; }
    // Appends at the end; for copying a list that is already in order.
    void AppendInOrder(T* element) { InsertAt(m_count, element); }

  protected:
    // Full lists grow to 2n + 1 slots.
    void GrowIfFull() {
        if (m_count < m_capacity) return;
        int capacity = 2 * m_capacity + 1;
        T** slots = new T*[capacity]();
        for (int i = 0; i < m_count; ++i) slots[i] = m_slots[i];
        delete[] m_slots;
        m_slots = slots;
        m_capacity = capacity;
    }
    void InsertAt(int index, T* element) {
        GrowIfFull();
        for (int i = m_count; i > index; --i) m_slots[i] = m_slots[i - 1];
        m_slots[index] = element;
        ++m_count;
    }

    T** m_slots;
    int m_capacity;
    int m_count = 0;
    int m_owns = 0;
    int m_allowEqual = 0;
};

// A sorted list searched by key K. T provides CompareKey(const K&, bool searching) and a value K.
template <class T, class K, int N>
class NSearchableList : public SortedList<T, N> {
  public:
    // Binary search over [low, high]: the index of an element equal to the key, or -1 with below
    // the greatest smaller index (or -1) and above the smallest greater index (or -1).
    int Search(const K& key, int low, int high, int& below, int& above) const {
        return SearchWith([&key](const T& element) { return element.CompareKey(key, true); }, low, high,
                          below, above);
    }
    // The same search with the compare of an element with the key given as a function.
    template <class Compare>
    int SearchWith(Compare compare, int low, int high, int& below, int& above) const {
        below = -1;
        above = -1;
        if (low < 0) low = 0;
        if (high >= this->m_count) high = this->m_count - 1;
        const int highBound = high;
        while (low <= high) {
            int middle = low + (high - low) / 2;
            int c = compare(*this->m_slots[middle]);
            if (c == 0) return middle;
            if (c < 0)
                low = middle + 1;
            else
                high = middle - 1;
        }
        below = high;
        above = low > highBound ? -1 : low;
        return -1;
    }

    // Appends an element. One greater than the last keeps the list in order (rows usually arrive
    // ascending: one compare each); any other leaves the list to Settle. When a compare throws the
    // element was not taken and the caller still owns it.
    void Add(T* element) {
        const bool inOrder = m_settled && (this->m_count == 0 || Greater(*element, *this->m_slots[this->m_count - 1]));
        this->InsertAt(this->m_count, element);
        if (!inOrder) m_settled = false;
    }

    bool IsSettled() const { return m_settled; }

    // Sorts what Add left out of order, once and stably, so rows of equal value keep their order.
    // Unless equal elements are allowed, a later element equal to an earlier one hands its rules to
    // that one (the first row wins) and is destroyed. When a compare throws, the list stays as it
    // was and the exception goes on.
    void Settle() {
        if (m_settled) return;
        std::vector<T*> order(this->m_slots, this->m_slots + this->m_count);
        std::stable_sort(order.begin(), order.end(),
                         [](const T* a, const T* b) { return a->CompareKey(*b->GetValue(), false) < 0; });
        std::vector<T*> kept;
        kept.reserve(order.size());
        for (T* element : order)
            if (this->m_allowEqual || kept.empty() || kept.back()->CompareKey(*element->GetValue(), false) != 0)
                kept.push_back(element);
        // Nothing throws from here on.
        T* first = nullptr;
        size_t next = 0;
        for (T* element : order) {
            if (next < kept.size() && element == kept[next]) {
                first = kept[next++];
                continue;
            }
            first->TakeRulesOf(*element);
            delete element;
        }
        std::copy(kept.begin(), kept.end(), this->m_slots);
        this->m_count = static_cast<int>(kept.size());
        m_settled = true;
    }

  private:
    static bool Greater(const T& a, const T& b) { return a.CompareKey(*b.GetValue(), false) > 0; }

    bool m_settled = true;
};

// The argument list of an operation.
using ArgumentList = NSearchableList<StaticValueArgument, QORV::XDO::ZRDOData, 1>;
