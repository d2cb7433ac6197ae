#include <cstring>
#include <new>

#include "pvx26tools/pvx26tools.h"
#include "scoring.h"
#include "xrengine/rules_rule.h"

namespace {

void CopyBounded(char* out, size_t size, const char* text) {
    size_t n = std::strlen(text);
    if (n >= size) n = size - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

// ---- BooleanOperator

BooleanOperator::BooleanOperator(const char* text, int threshold, int ruleId, int parentSequence,
                                 int sequence)
    : m_argumentTarget(threshold),
      m_threshold(threshold),
      m_parentSequence(parentSequence),
      m_ruleId(ruleId),
      m_sequence(sequence) {
    CopyBounded(m_text, sizeof m_text, text ? text : "");
}

BooleanOperator::BooleanOperator(const BooleanOperator& other)
    : m_argumentTarget(other.m_argumentTarget),
      m_threshold(other.m_threshold),
      m_parentSequence(other.m_parentSequence),
      m_ruleId(other.m_ruleId),
      m_sequence(other.m_sequence) {
    std::memcpy(m_text, other.m_text, sizeof m_text);
}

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

Rule::Rule(int ruleId, int argumentCount, char* name, uint64_t pass)
    : m_links(1, true), m_ruleId(ruleId), m_argumentCount(argumentCount), m_pass(pass), m_groups(1, true) {
    if (name) {
        Nrtrim(name, static_cast<int>(std::strlen(name)));
        CopyBounded(m_name, sizeof m_name, name);
    } else {
        CopyBounded(m_name, sizeof m_name, "NO_RULE_NAME");
    }
}

Rule::Rule(const Rule& other)
    : m_links(other.m_links.Capacity() > 0 ? other.m_links.Capacity() : 1, true),
      m_ruleId(other.m_ruleId),
      m_argumentCount(other.m_argumentCount),
      m_pass(0),
      m_groups(other.m_groups.Capacity() > 0 ? other.m_groups.Capacity() : 1, true) {
    std::memcpy(m_name, other.m_name, sizeof m_name);
    for (int i = 0; i < other.m_links.Count(); ++i) {
        const int* cell = other.m_links.At(i);
        if (!cell) continue;
        int* copy = new (std::nothrow) int(*cell);
        if (copy) m_links.Append(copy);
    }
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
    MirrorHit();
    return 1;
}

BooleanOperator* Rule::getBooleanOperator(int sequence) {
    return m_groups.At(sequence);
}

int Rule::LinkSub(int subscriptionId) {
    int* cell = new (std::nothrow) int(subscriptionId);
    if (!cell) return 0;
    if (!m_links.Append(cell)) {
        delete cell;
        return 0;
    }
    return m_links.Count() > 0 ? 1 : 0;
}

int Rule::UnlinkSub(int subscriptionId) {
    for (int i = 0; i < m_links.Count(); ++i) {
        const int* cell = m_links.At(i);
        if (cell && *cell == subscriptionId) {
            m_links.RemoveAt(i);
            return 1;
        }
    }
    return 0;
}

int Rule::getLink(int i) const {
    const int* cell = m_links.At(i);
    return cell ? *cell : 0;
}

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
    if (sequence == 1) {
        for (int i = 1; i < m_groups.Capacity(); ++i) {
            BooleanOperator* g = m_groups.At(i);
            if (!g) continue;
            int parentSequence = g->GetParentSequence();
            if (parentSequence >= 1 && parentSequence < m_groups.Capacity()) {
                BooleanOperator* parent = m_groups.At(parentSequence);
                if (parent) {
                    g->SetParent(parent);
                    if (parent->GetThreshold() > 1) parent->SetArgumentTarget(0);
                }
            }
            g->SetRule(this);
        }
    }
    return sequence;
}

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
    m_pass = pass;
    MirrorHit();
    return m_hit;
}
