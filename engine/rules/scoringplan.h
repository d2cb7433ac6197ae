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
#include <memory>
#include <utility>
#include <vector>

#include "xrengine/rules_opcontainer.h"

class Argument;
class BooleanOperator;
class CScoreBoard;
class Operation;

// What a plan only reads once built, linked to the array's operations, arguments and groups by slot,
// index in the argument list and group link: the plans of a rule base's private copies, whose arrays
// are built alike from the same rows, share it.
struct ScoringPlanShape {
    // A counted member of a group: one group link of an argument.
    struct Entry {
        int32_t index;  // in the operation's sorted list; -1 for the value-less argument
        int32_t slot;   // the operation's slot: the order in which operations run
        uint32_t link;  // the place of the group among the argument's group links
    };
    // The entries of a group on one operation, by index in its list.
    struct Run {
        int32_t slot;
        bool valueLess;  // the entries are the operation's value-less argument's
        int32_t first;
        int32_t count;
        int32_t most;  // the most it can add to a count: one argument's links when one scores
    };
    struct Group {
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
        Run run;  // its indexes in checkIndexes
        bool withNext;
    };
    // The units an argument marks: its run of argumentUnits and argumentLinks.
    struct Marker {
        int32_t slot;
        int32_t index;  // -1 for the value-less argument
        int32_t first;
        int32_t count;
    };

    std::vector<Entry> entries;  // each group's together, by operation slot and index
    std::vector<int32_t> indexes;  // the entries' indexes, for the searches of a count
    std::vector<Run> runs;
    std::vector<Group> groups;
    std::vector<Check> checks;
    std::vector<int32_t> checkIndexes;
    std::vector<Unit> units;  // the units, then the pairs
    size_t unitCount = 0;
    std::vector<int32_t> argumentUnits;  // the units of each argument, one run per argument
    std::vector<uint32_t> argumentLinks;  // beside them, the first group link into the unit
    std::vector<Marker> markers;
    std::vector<int32_t> live;  // the live argument indexes of each operation, one run each
    std::vector<int64_t> keys;  // the values of each all-integer operation, one run each
    // By slot: the operation's list length (-1 without an operation), whether it has a value-less
    // argument, its live run and its first key (-1: not all integers).
    struct SlotInfo {
        int32_t arguments = -1;
        bool valueLess = false;
        int32_t liveFirst = 0;
        int32_t liveCount = 0;
        int64_t keyFirst = -1;
    };
    std::vector<SlotInfo> slots;
    size_t widest = 0;
};

class ScoringPlan {
  public:
    using Shape = ScoringPlanShape;

    // Builds the plan of the array and attaches it to the array's operations and arguments. Throws
    // std::bad_alloc.
    explicit ScoringPlan(OperationArray& operations);
    // The plan of an array with the given shape, or null when the array is not built as the one the
    // shape was made from. Throws std::bad_alloc.
    static std::unique_ptr<ScoringPlan> Adopt(OperationArray& operations, std::shared_ptr<const Shape> shape);
    ScoringPlan(const ScoringPlan&) = delete;
    ScoringPlan& operator=(const ScoringPlan&) = delete;
    // Detaches from the operations and arguments (which must still exist).
    ~ScoringPlan();

    const OperationArray* GetOperations() const { return m_operations; }
    const std::shared_ptr<const Shape>& GetShape() const { return m_shape; }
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
    size_t UnitCount() const;
    size_t MarkedCount() const { return m_marked.size(); }

  private:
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

    ScoringPlan(OperationArray& operations, std::shared_ptr<const Shape> shape);
    static std::shared_ptr<const Shape> Build(OperationArray& operations);
    // Finds this array's operations and groups for the shape; false when the array differs from it.
    bool Resolve();
    void Attach();
    Operation* At(int32_t slot) const { return m_slots[static_cast<size_t>(slot)]; }
    Argument* ArgumentAt(int32_t slot, int32_t index) const;
    bool Scored(const Shape::Entry& entry, Place& place) const;
    int32_t Count(const Shape::Run& run, const int32_t* indexes) const;
    bool Checked(const Shape::Unit& unit) const;
    // Takes a unit (or pair) marked by an argument at `place`, once per evaluation: when its check
    // holds, a unit is listed and a pair takes its unit in turn.
    void Take(int32_t number, uint64_t place, uint32_t link);

    OperationArray* m_operations;
    std::shared_ptr<const Shape> m_shape;
    bool m_active = true;
    bool m_attached = false;
    uint64_t m_pass = 0;
    // This array's own: the operation of each slot, the group of each of the shape's groups, and
    // the pass in which each unit was last marked.
    std::vector<Operation*> m_slots;
    std::vector<BooleanOperator*> m_groups;
    std::vector<uint64_t> m_markedPass;
    std::vector<Span> m_spans;
    std::vector<int32_t> m_marked;   // the units taken: marked, and their check held
    std::vector<int32_t> m_counted;  // those of them that need a count
    std::vector<std::pair<Place, BooleanOperator*>> m_reached;
    std::vector<Place> m_places;
};
