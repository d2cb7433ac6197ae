/*
 * Holds a subscription as a tree: a named subscription owns numbered actions, each action owns
 * numbered name and value options, and beside them sits an ascending list of rule ids.
 * AddActionOption builds the tree row by row, finding or creating the action and passing the
 * option down to it. DiffRules relies on the order that AddRule keeps, and NextAction hands out
 * the actions one at a time for a given pass. Names are right-trimmed in the caller's buffer
 * before being copied, so callers must pass writable text.
 */
#include "subscription.h"

#include <cstring>
#include <new>

#include "pvx26tools/zrstrutil.h"
#include "rulestext.h"

namespace {

// Right-trims the text in place and copies it; length gets the copy's length plus the terminator.
char* TrimmedCopy(char* text, int& length) {
    int n = Nrtrim(text, static_cast<int>(std::strlen(text)));
    char* copy = new char[n + 1];
    std::memcpy(copy, text, static_cast<size_t>(n));
    copy[n] = '\0';
    length = n + 1;
    return copy;
}

}  // namespace

// ---- Option

Option::Option(int sequence, char* name, char* value) : m_sequence(-1) {
    // Rejected input leaves the sequence at -1 and copies no text.
    if (!name || !value || sequence < 1) return;
    m_name = TrimmedCopy(name, m_nameLength);
    m_value = TrimmedCopy(value, m_valueLength);
    m_sequence = sequence;
}

Option::Option(const Option& other)
    : m_sequence(other.m_sequence),
      m_nameLength(other.m_nameLength),
      m_valueLength(other.m_valueLength),
      m_name(DuplicateText(other.m_name)),
      m_value(DuplicateText(other.m_value)) {}

Option::~Option() {
    delete[] m_name;
    delete[] m_value;
}

int Option::Overwrite(int sequence, char* name, char* value) {
    m_sequence = sequence;
    if (!name) return 0;
    // The copy is made before the old text is freed, so if the allocation throws, the old name and
    // its length stay intact. A null value returns 0 with the sequence and name already replaced.
    char* newName = TrimmedCopy(name, m_nameLength);
    delete[] m_name;
    m_name = newName;
    if (!value) return 0;
    char* newValue = TrimmedCopy(value, m_valueLength);
    delete[] m_value;
    m_value = newValue;
    return 1;
}

// ---- SubscriptionAction

SubscriptionAction::SubscriptionAction(int sequence, char* name)
    : m_sequence(name && sequence >= 1 ? sequence : -1), m_options(1, true) {
    if (name) m_name = TrimmedCopy(name, m_nameLength);
}

SubscriptionAction::SubscriptionAction(const SubscriptionAction& other)
    : m_sequence(other.m_sequence),
      m_nameLength(other.m_nameLength),
      m_highestOption(other.m_highestOption),
      m_name(DuplicateText(other.m_name)),
      m_options(other.m_options.Capacity(), true) {
    for (int i = 0; i < other.m_options.Count(); ++i) m_options.Append(new Option(*other.m_options.At(i)));
}

SubscriptionAction::~SubscriptionAction() {
    delete[] m_name;
}

int SubscriptionAction::AddOption(int sequence, char* name, char* value) {
    // The lookup by sequence - 1 relies on options arriving as 1, 2, 3: after 1 and 2, a second 2
    // finds index 1 and overwrites it, while 3 is appended.
    if (sequence <= m_highestOption) {
        Option* present = m_options.At(sequence - 1);
        if (present) return present->Overwrite(sequence, name, value);
    } else {
        m_highestOption = sequence;
    }
    Option* option = new (std::nothrow) Option(sequence, name, value);
    if (option && !m_options.Append(option)) delete option;
    return 1;
}

// ---- Subscription

bool RuleIdArray::InsertInOrder(IntArg* id) {
    // One insertion step from the end: adding 5 to 3, 7, 9 swaps it past 9 and 7 and stops at 3.
    // Equal ids are kept, the new one last. When the append fails, the id still belongs to the
    // caller.
    if (!Append(id)) return false;
    // Rows usually arrive in order: the new id then stays where it is.
    for (int i = m_count - 1; i > 0 && m_elements[i - 1]->compare(*m_elements[i]) > 0; --i) Swap(i - 1, i);
    return true;
}

Subscription::Subscription(int id, char* name) : m_id(name && id >= 1 ? id : -1), m_actions(1, true) {
    if (m_id >= 1) {
        int length = 0;
        m_name = TrimmedCopy(name, length);
    }
}

Subscription::Subscription(const Subscription& other)
    : m_id(other.m_id),
      m_highestAction(other.m_highestAction),
      m_name(DuplicateText(other.m_name)),
      m_actions(other.m_actions.Capacity(), true) {
    for (int i = 0; i < other.m_actions.Count(); ++i)
        m_actions.Append(new SubscriptionAction(*other.m_actions.At(i)));
    // A plain append is enough, as the source ids are already in order.
    for (int i = 0; i < other.m_ruleIds.Count(); ++i) m_ruleIds.Append(new IntArg(*other.m_ruleIds.At(i)));
}

Subscription::~Subscription() {
    delete[] m_name;
}

int Subscription::AddActionOption(int actionSequence, char* actionName, int optionSequence, char* optionName,
                                  char* optionValue) {
    // A subscription built with a null name or an id below 1 has id -1 and takes no actions.
    if (m_id < 1) return 0;
    SubscriptionAction* action = nullptr;
    if (actionSequence > m_highestAction)
        m_highestAction = actionSequence;
    else
        action = m_actions.At(actionSequence - 1);
    if (!action) {
        action = new (std::nothrow) SubscriptionAction(actionSequence, actionName);
        if (!action) return 0;
        if (!m_actions.Append(action)) {
            delete action;
            return 0;
        }
    }
    // For an action already present, actionName is ignored and only the option is added or
    // overwritten.
    return action->AddOption(optionSequence, optionName, optionValue);
}

int Subscription::AddRule(int ruleId) {
    IntArg* id = new (std::nothrow) IntArg(ruleId);
    if (!id) return 0;
    if (!m_ruleIds.InsertInOrder(id)) {
        delete id;
        return 0;
    }
    return 1;
}

int Subscription::CompareName(char* name) const {
    const char* given = "";
    if (name) {
        Nrtrim(name, static_cast<int>(std::strlen(name)));
        given = name;
    }
    int c = std::strcmp(m_name ? m_name : "", given);  // strcmp compares as unsigned char
    // strcmp promises only a sign, so the result is narrowed to -1, 0 or 1.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Merges two lists that must both be ascending. Old 1, 3, 5 against new 1, 4, 5, 6 gives removed 3
// and added 4, 6. The results receive the same IntArg objects as the sources, not copies.
int Subscription::DiffRules(const NArray<IntArg, 1>& oldIds, NArray<IntArg, 1>& removed,
                            NArray<IntArg, 1>& added) {
    int o = 0;
    int n = 0;
    while (o < oldIds.Count() && n < m_ruleIds.Count()) {
        IntArg* oldId = oldIds.At(o);
        IntArg* newId = m_ruleIds.At(n);
        int c = newId->compare(oldId->intget());
        if (c == 0) {
            ++o;
            ++n;
        } else if (c > 0) {
            removed.Append(oldId);
            ++o;
        } else {
            added.Append(newId);
            ++n;
        }
    }
    for (; o < oldIds.Count(); ++o) removed.Append(oldIds.At(o));
    for (; n < m_ruleIds.Count(); ++n) added.Append(m_ruleIds.At(n));
    return 1;
}

SubscriptionAction* Subscription::NextAction(uint64_t pass) {
    // A pass value other than the last one restarts the walk. The count is taken here, so actions
    // appended during a pass are not visited until another begins.
    if (pass != m_walkPass) {
        m_walkPass = pass;
        m_walkNext = 0;
        m_walkCount = m_actions.Count();
    }
    while (m_walkNext < m_walkCount) {
        SubscriptionAction* action = m_actions.At(m_walkNext++);
        if (action) return action;
    }
    return nullptr;
}
