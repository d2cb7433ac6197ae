#pragma once
// The order of work of an evaluation over one operation array, worked out once per array.
//
// Counting every group member as its argument scores makes a member that nearly always holds (a <>,
// a wide range) count its group on every message, so the work grows with the rule base even when
// the hits do not. Under a plan, an argument only marks the rules ("units": a root group with the
// groups below it) for which it is one of a few chosen members, enough that the root cannot
// complete unless one of them held; after the operations the plan counts the groups of the marked
// units from what each operation scored, and hands the scoreboard the groups that reached their
// target in the order the counting would have reached them. Completion and propagation then run
// as before, so the results are the same.
#include <cstdint>
#include <vector>

#include "xrengine/rules_opcontainer.h"

class Argument;
class BooleanOperator;
class CScoreBoard;
class Operation;

class ScoringPlan {
  public:
    // Builds the plan of the array and attaches it to the array's operations and arguments.
    explicit ScoringPlan(OperationArray& operations);
    ScoringPlan(const ScoringPlan&) = delete;
    ScoringPlan& operator=(const ScoringPlan&) = delete;
    // Detaches from the operations and arguments (which must still exist).
    ~ScoringPlan();

    const OperationArray* GetOperations() const { return m_operations; }
    // Off: the operations count groups as they score (the literal order of work).
    void SetActive(bool active) { m_active = active; }
    bool Active() const { return m_active; }

    // Starts an evaluation: no unit marked.
    void Begin(uint64_t pass) {
        m_pass = pass;
        m_spans.clear();
        m_marked.clear();
    }
    // Marks units, one argument's list at once, taken up after the operations: each mark is a
    // unit's (or pair's) number times 4 plus 3, with the argument's first link into the unit;
    // `place` is where the argument was scored.
    void Mark(const int32_t* marks, const uint32_t* links, int32_t count, uint64_t place) {
        m_spans.push_back({marks, links, count, place});
    }
    // After the operations: lists the units marked whose second set held, counts their groups and
    // appends those that reached their target to the scoreboard's reached groups, in the order of
    // counting.
    void Finish(CScoreBoard& scoreBoard);

    // For tests: the number of units, and how many of them the last evaluation marked.
    size_t UnitCount() const { return m_unitCount; }
    size_t MarkedCount() const { return m_marked.size(); }

  private:
    // A counted member of a group: one group link of an argument.
    struct Entry {
        Operation* operation;
        Argument* argument;  // for a value-less argument
        int32_t index;       // in the operation's sorted list; -1 for the value-less argument
        int32_t slot;        // the operation's slot: the order in which operations run
        uint32_t link;       // the place of the group among the argument's group links
    };
    // The entries of a group on one operation, by index in its list.
    struct Run {
        const Operation* operation;
        Argument* valueLess;  // the operation's value-less argument, when the entries are its
        int32_t first;
        int32_t count;
        int32_t most;  // the most it can add to a count: one argument's links when one scores
    };
    struct Group {
        BooleanOperator* group;
        int32_t target;
        int32_t firstEntry;
        int32_t entryCount;
        int32_t firstRun;
        int32_t runCount;
        // Without child groups its count matters only when it reaches its target, so the count
        // stops once the runs left cannot bring it there (the runs come most selective first).
        bool mayStop;
        int32_t most;  // the most its runs can count
    };
    struct Unit {
        int32_t firstGroup;
        int32_t groupCount;
        uint64_t markedPass;
        // One group of threshold 1 without child groups: reached at its first count, which is the
        // first mark of the unit, so it needs no count.
        bool first;
        // A pair (two members that must both hold, as the bounds of a range): not a unit of its own;
        // once marked and its check held, it marks this unit.
        int32_t forward;
        // Members of which one must have held before the unit is counted (its second set), looked
        // at when it is marked.
        int32_t firstCheck;
        int32_t checkCount;
    };
    // A member looked at on demand; chained to the next, both must have held.
    struct Check {
        Run run;  // its indexes in m_checkIndexes
        bool withNext;
    };
    // The marks of one scored argument.
    struct Span {
        const int32_t* marks;
        const uint32_t* links;
        int32_t count;
        uint64_t place;
    };
    // Where a count happened in the counting order: operation slot and walk, then group link.
    struct Place {
        uint64_t major;
        uint32_t minor;
        bool operator<(const Place& other) const {
            return major != other.major ? major < other.major : minor < other.minor;
        }
    };

    void Build();
    bool Scored(const Entry& entry, Place& place) const;
    int32_t Count(const Run& run, const int32_t* indexes) const;
    bool Checked(const Unit& unit) const;
    // Takes a unit (or pair) marked by an argument at `place`, once per evaluation: when its check
    // holds, a unit is listed and a pair takes its unit in turn.
    void Take(int32_t number, uint64_t place, uint32_t link);

    OperationArray* m_operations;
    bool m_active = true;
    uint64_t m_pass = 0;
    std::vector<Entry> m_entries;  // each group's together, by operation slot and index
    std::vector<int32_t> m_indexes;  // the entries' indexes, for the searches of a count
    std::vector<Run> m_runs;
    std::vector<Group> m_groups;
    std::vector<Check> m_checks;
    std::vector<int32_t> m_checkIndexes;
    std::vector<Unit> m_units;  // the units, then the pairs
    size_t m_unitCount = 0;
    std::vector<Span> m_spans;
    std::vector<int32_t> m_marked;   // the units taken: marked, and their check held
    std::vector<int32_t> m_counted;  // those of them that need a count
    std::vector<int32_t> m_argumentUnits;  // the units of each argument, one run per argument
    std::vector<uint32_t> m_argumentLinks;  // beside them, the first group link into the unit
    std::vector<int32_t> m_live;           // the live argument indexes of each operation, one run each
    std::vector<int64_t> m_keys;           // the values of each all-integer operation, one run each
    std::vector<Argument*> m_attached;
    std::vector<std::pair<Place, BooleanOperator*>> m_reached;
    std::vector<Place> m_places;
};
