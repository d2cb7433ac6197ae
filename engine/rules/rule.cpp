/*
 * Scores rules as trees of threshold groups and stores the texts that rules and groups carry.
 * CountArgumentHit counts argument hits per group; Evaluate carries a completed group up through
 * its parents until a root scores its rule, and ScoreBooleanOperatorList tries a rule's groups in
 * turn. Counts and hits belong to a pass number, so a new pass makes old ones stale without a
 * reset sweep. Groups mirror their rule's hit, and the mirror has to be refreshed whenever the
 * rule's hit or pass changes.
 */
#include <cstring>
#include <memory>
#include <new>

#include "pvx26tools/pvx26tools.h"
#include "scoring.h"
#include "xrengine/rules_rule.h"

// ---- RuleTexts

const char* RuleTexts::Add(const char* text, size_t length) {
    constexpr size_t kBlock = 16384;
    // A text never spans blocks: one of 20000 bytes gets a block of 20001, and what was left of
    // the previous block goes unused.
    if (length + 1 > m_left) {
        const size_t size = length + 1 > kBlock ? length + 1 : kBlock;
        // Room for the pointer is made first, so nothing can throw between allocating the block
        // and moving m_next and m_left to it.
        m_blocks.reserve(m_blocks.size() + 1);
        m_blocks.push_back(std::make_unique<char[]>(size));
        m_next = m_blocks.back().get();
        m_left = size;
    }
    char* stored = m_next;
    std::memcpy(stored, text, length);
    stored[length] = '\0';
    m_next += length + 1;
    m_left -= length + 1;
    return stored;
}

// ---- RuleText

RuleText::RuleText(const char* text, size_t size, RuleTexts* texts) {
    size_t n = std::strlen(text);
    // The size counts the terminator and has to be at least 1: with size 10, a text of 12 bytes is
    // cut to 9.
    if (n >= size) n = size - 1;
    if (texts) {
        m_text = texts->Add(text, n);
        return;
    }
    m_own = std::make_unique<char[]>(n + 1);
    std::memcpy(m_own.get(), text, n);
    m_own[n] = '\0';
    m_text = m_own.get();
}

// A text held in a RuleTexts is shared by pointer, so that store has to outlive the copy too; a
// text of its own is duplicated.
RuleText::RuleText(const RuleText& other) : m_text(other.m_text) {
    if (!other.m_own) return;
    const size_t n = std::strlen(other.m_text);
    m_own = std::make_unique<char[]>(n + 1);
    std::memcpy(m_own.get(), other.m_text, n + 1);
    m_text = m_own.get();
}

// ---- BooleanOperator

BooleanOperator::BooleanOperator(const char* text, int threshold, int ruleId, int parentSequence,
                                 int sequence, RuleTexts* texts)
    : m_argumentTarget(threshold),
      m_threshold(threshold),
      m_parentSequence(parentSequence),
      m_ruleId(ruleId),
      m_sequence(sequence),
      m_text(text ? text : "", TEXT_SIZE, texts) {}

// Parent, rule and counts are left out, since those pointers lead into the source rule;
// UpdateBoolOpers links the copies.
BooleanOperator::BooleanOperator(const BooleanOperator& other)
    : m_argumentTarget(other.m_argumentTarget),
      m_threshold(other.m_threshold),
      m_parentSequence(other.m_parentSequence),
      m_ruleId(other.m_ruleId),
      m_sequence(other.m_sequence),
      m_text(other.m_text) {}

bool BooleanOperator::RuleHit(uint64_t pass) const {
    if (!m_rule) return false;
    // The literal order of work asks the rule itself, which holds the mirror to account.
    if (LiteralRuleEvaluation()) return m_rule->IsTrue(pass);
    return m_ruleHit && m_ruleHitPass == pass;
}

int BooleanOperator::CountArgumentHit(uint64_t pass) {
    if (RuleHit(pass)) return 0;
    if (m_pass != pass) {
        m_satisfied = 0;
        m_pass = pass;
        m_counter = 1;
    } else {
        ++m_counter;
    }
    // Testing for equality reports completion once per pass: a target of 3 gives 0, 0, 1, 0. A
    // target of 0 never matches, as the counter is at least 1 here.
    return m_counter == m_argumentTarget ? 1 : 0;
}

void BooleanOperator::SetRule(Rule* rule) {
    m_rule = rule;
    if (rule) MirrorRuleHit(rule->m_hit, rule->m_pass);
}

int BooleanOperator::Evaluate(int childCompleted, uint64_t pass) {
    // A completed group completes into its parent; walked as a loop, so the depth of a stored group
    // chain never reaches the stack. A group already satisfied ends the walk, which also ends cycles.
    BooleanOperator* group = this;
    for (;;) {
        if (group->m_pass != pass) {
            group->m_counter = 0;
            group->m_satisfied = 0;
            group->m_pass = pass;
        }
        if (group->m_satisfied) return 0;
        if (group->RuleHit(pass)) return 0;
        // With childCompleted 0 the group's own count is merely tested. At threshold 2, one
        // counted argument and one completed child satisfy the group, and the walk goes on to its
        // parent.
        if (childCompleted == 1) ++group->m_counter;
        if (group->m_counter < group->m_threshold) return 0;
        group->m_satisfied = 1;
        if (!group->m_parent) break;
        group = group->m_parent;
        childCompleted = 1;
    }
    if (!group->m_rule) return 0;
    group->m_rule->ScoreHit(pass);
    return 1;
}

// ---- Rule

namespace {

const char* TrimmedName(char* name) {
    if (!name) return "NO_RULE_NAME";
    Nrtrim(name, static_cast<int>(std::strlen(name)));
    return name;
}

}  // namespace

Rule::Rule(int ruleId, int argumentCount, char* name, uint64_t pass, RuleTexts* texts)
    : m_ruleId(ruleId),
      m_argumentCount(argumentCount),
      m_pass(pass),
      m_name(TrimmedName(name), NAME_SIZE, texts),
      m_groups(1, true) {}

Rule::Rule(const Rule& other)
    : m_links(other.m_links),
      m_ruleId(other.m_ruleId),
      m_argumentCount(other.m_argumentCount),
      m_pass(0),
      m_name(other.m_name),
      m_groups(other.m_groups.Capacity() > 0 ? other.m_groups.Capacity() : 1, true) {
    for (int i = 0; i < other.m_groups.Capacity(); ++i) {
        const BooleanOperator* group = other.m_groups.At(i);
        if (!group) continue;
        BooleanOperator* copy = new (std::nothrow) BooleanOperator(*group);
        if (copy) m_groups.SetAt(i, copy);
    }
}

Rule::~Rule() = default;

int Rule::set(int ruleId, int argumentCount, uint64_t pass) {
    if (ruleId < 1 || argumentCount < 1 || pass == 0) return 0;
    m_ruleId = ruleId;
    m_argumentCount = argumentCount;
    m_pass = pass;
    // The mirrors carry the pass as well, so the new one has to reach them.
    MirrorHit();
    return 1;
}

BooleanOperator* Rule::getBooleanOperator(int sequence) {
    return m_groups.At(sequence);
}

int Rule::LinkSub(int subscriptionId) {
    try {
        m_links.push_back(subscriptionId);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

int Rule::UnlinkSub(int subscriptionId) {
    for (auto it = m_links.begin(); it != m_links.end(); ++it) {
        if (*it == subscriptionId) {
            m_links.erase(it);
            return 1;
        }
    }
    return 0;
}

int Rule::getLink(int i) const {
    return i >= 0 && i < static_cast<int>(m_links.size()) ? m_links[static_cast<size_t>(i)] : 0;
}

// Takes ownership of the group, and deletes it when no slot can take it.
int Rule::AddBooleanOperatorGroup(int sequence, BooleanOperator* group) {
    if (!group) return sequence;
    if (sequence < 0) {
        // A negative sequence number cannot address a slot.
        delete group;
        return sequence;
    }
    if (!m_groups.SetAt(sequence, group)) {
        delete group;
        return sequence;
    }
    // Group 1 triggers the linking, so it has to come after the others: added as 3, 2, 1, all
    // three are present when the loop runs.
    if (sequence == 1) {
        for (int i = 1; i < m_groups.Capacity(); ++i) {
            BooleanOperator* g = m_groups.At(i);
            if (!g) continue;
            int parentSequence = g->GetParentSequence();
            if (parentSequence >= 1 && parentSequence < m_groups.Capacity()) {
                BooleanOperator* parent = m_groups.At(parentSequence);
                if (parent) {
                    g->SetParent(parent);
                    // Arguments and completed children may fill such a parent together, so
                    // CountArgumentHit must not declare it complete; Evaluate compares its counter
                    // with the threshold instead.
                    if (parent->GetThreshold() > 1) parent->SetArgumentTarget(0);
                }
            }
            g->SetRule(this);
        }
    }
    return sequence;
}

// Rebuilds in a copied rule the links its source has, by sequence number, so that they point at
// this rule's own groups. A group without a link in the source gets none here.
void Rule::UpdateBoolOpers(Rule& source) {
    for (int i = 0; i < m_groups.Capacity(); ++i) {
        BooleanOperator* group = m_groups.At(i);
        if (!group) continue;
        BooleanOperator* sourceGroup = source.m_groups.At(i);
        if (sourceGroup && sourceGroup->GetParent())
            group->SetParent(m_groups.At(group->GetParentSequence()));
        else
            group->SetParent(nullptr);
        group->SetRule(sourceGroup && sourceGroup->GetRule() ? this : nullptr);
    }
}

void Rule::MirrorHit() {
    for (int i = 0; i < m_groups.Capacity(); ++i) {
        BooleanOperator* group = m_groups.At(i);
        if (group && group->GetRule() == this) group->MirrorRuleHit(m_hit, m_pass);
    }
}

int Rule::ScoreHit(uint64_t pass) {
    m_hit = 1;
    m_pass = pass;
    MirrorHit();
    return 1;
}

int Rule::ScoreBooleanOperatorList(uint64_t pass) {
    if (IsTrue(pass)) return 1;
    m_hit = 0;
    for (int i = 0; i < m_groups.Capacity(); ++i) {
        BooleanOperator* group = m_groups.At(i);
        if (!group) continue;
        if (group->Evaluate(0, pass) == 1) {
            m_hit = 1;
            break;
        }
    }
    // A miss is stamped with the pass too, so the groups' mirrors hold this pass's answer either
    // way.
    m_pass = pass;
    MirrorHit();
    return m_hit;
}
