#pragma once
// One active rule of a rule base, with its subscription links and its boolean groups, and the
// boolean group itself. Per-evaluation state (hit flags, counters) is stamped with the pass of the
// evaluation instead of being cleared, so a new pass sees stale state as empty.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "xrengine/xrengineexport.h"
#include "zrcommon/narray.h"

class Rule;

// The names and group texts of one rule base, written once while it loads and only read after: a
// rule base and its private copies hold them together, so a copy does not repeat them.
class XRENGINE_API RuleTexts {
  public:
    RuleTexts() = default;
    RuleTexts(const RuleTexts&) = delete;
    RuleTexts& operator=(const RuleTexts&) = delete;
    // A stored copy of the first `length` bytes, ended by a NUL; it stays where it is while the
    // store lives. Throws std::bad_alloc.
    const char* Add(const char* text, size_t length);

  private:
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_next = nullptr;
    size_t m_left = 0;
};

// A bounded text of a rule or group: in its rule base's shared texts, or owned when made alone.
class XRENGINE_API RuleText {
  public:
    // Copies at most `size` - 1 bytes. Throws std::bad_alloc.
    RuleText(const char* text, size_t size, RuleTexts* texts);
    // A stored text is shared, an owned one copied.
    RuleText(const RuleText& other);
    RuleText& operator=(const RuleText&) = delete;
    const char* Get() const { return m_text; }

  private:
    const char* m_text;
    std::unique_ptr<char[]> m_own;
};

// One boolean group of a rule: it completes when `threshold` of its members (arguments and child
// groups) are satisfied in one pass. The operator text is kept but never read by evaluation.
class BooleanOperator {
  public:
    static constexpr int TEXT_SIZE = 36;

    // The text is copied with a bound (longer texts are cut to 35 characters), into `texts` when
    // given. Throws std::bad_alloc.
    BooleanOperator(const char* text, int threshold, int ruleId, int parentSequence, int sequence,
                    RuleTexts* texts = nullptr);
    // Copies the definition; parent, rule and the per-pass state start empty.
    BooleanOperator(const BooleanOperator& other);
    BooleanOperator& operator=(const BooleanOperator&) = delete;

    // Counts one more satisfied argument in this pass unless the rule has hit already; 1 when
    // the count now equals the argument target.
    int CountArgumentHit(uint64_t pass);
    // Completes the group when its count reaches the threshold (a completed child adds one) and
    // propagates to the parent; a completed root makes the rule hit. 1 when this call made the
    // rule hit.
    int Evaluate(int childCompleted, uint64_t pass);

    const char* GetText() const { return m_text.Get(); }
    BooleanOperator* GetParent() const { return m_parent; }
    void SetParent(BooleanOperator* parent) { m_parent = parent; }
    int GetParentSequence() const { return m_parentSequence; }
    int GetThreshold() const { return m_threshold; }
    int GetArgumentTarget() const { return m_argumentTarget; }
    void SetArgumentTarget(int target) { m_argumentTarget = target; }
    int GetCounter(uint64_t pass) const { return m_pass == pass ? m_counter : 0; }
    int GetRuleId() const { return m_ruleId; }
    Rule* GetRule() const { return m_rule; }
    // Also takes the rule's hit state for this pass.
    void SetRule(Rule* rule);
    int IsSatisfied(uint64_t pass) const { return m_pass == pass ? m_satisfied : 0; }
    // Takes, for this pass, the number of its arguments that held, counted all at once (not
    // satisfied yet).
    void SetCount(uint64_t pass, int counter) {
        m_pass = pass;
        m_counter = counter;
        m_satisfied = 0;
    }
    int GetSequence() const { return m_sequence; }

    // The rule's hit state as its rule last set it (IsTrue reads it without reaching the rule).
    void MirrorRuleHit(int hit, uint64_t pass) {
        m_ruleHit = hit;
        m_ruleHitPass = pass;
    }

  private:
    bool RuleHit(uint64_t pass) const;

    // What a count reads first, together: most counts touch nothing else.
    uint64_t m_pass = 0;
    int m_counter = 0;
    int m_argumentTarget;
    Rule* m_rule = nullptr;
    uint64_t m_ruleHitPass = 0;
    int m_ruleHit = 0;
    int m_satisfied = 0;
    BooleanOperator* m_parent = nullptr;
    int m_threshold;
    int m_parentSequence;
    int m_ruleId;
    int m_sequence;
    RuleText m_text;
};

class XRENGINE_API Rule {
  public:
    static constexpr int NAME_SIZE = 124;

    // The name is right-trimmed in place and copied with a bound, into `texts` when given; null
    // gives "NO_RULE_NAME". Throws std::bad_alloc.
    Rule(int ruleId, int argumentCount, char* name, uint64_t pass, RuleTexts* texts = nullptr);
    // Copies links, id, argument count, name and groups; hit flag and pass start at 0. The
    // groups' parent and rule links are rebuilt by UpdateBoolOpers.
    Rule(const Rule& other);
    Rule& operator=(const Rule&) = delete;
    ~Rule();

    int getRuleId() const { return m_ruleId; }
    const char* getname() const { return m_name.Get(); }
    int getArgumentCount() const { return m_argumentCount; }
    // 0 when the id or the argument count is below 1 or the pass is 0; else 1.
    int set(int ruleId, int argumentCount, uint64_t pass);

    BooleanOperator* getBooleanOperator(int sequence);
    int getBooleanOperatorCount() const { return m_groups.Count(); }

    int LinkSub(int subscriptionId);
    int UnlinkSub(int subscriptionId);
    int getLinkCount() const { return static_cast<int>(m_links.size()); }
    // The subscription id of link i, or 0 outside the links.
    int getLink(int i) const;

    // Takes ownership of the group; a negative sequence number is refused (the group is freed).
    // At sequence number 1 the parent and rule links of all groups are built. Returns the
    // sequence number.
    int AddBooleanOperatorGroup(int sequence, BooleanOperator* group);
    void UpdateBoolOpers(Rule& source);

    int ScoreHit(uint64_t pass);
    int ScoreBooleanOperatorList(uint64_t pass);
    int IsTrue(uint64_t pass) const { return m_pass == pass && m_hit ? 1 : 0; }

  private:
    friend class BooleanOperator;
    // Gives the hit state to the groups, which read it at every count.
    void MirrorHit();

    std::vector<int> m_links;
    int m_ruleId;
    int m_argumentCount;
    int m_hit = 0;
    uint64_t m_pass;
    RuleText m_name;
    NSparseArray<BooleanOperator, 1> m_groups;
};

// The rules of a rule base, indexed by rule id.
using RuleArray = NSparseArray<Rule, 1>;
