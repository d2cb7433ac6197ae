#include "scoringplan.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "xrengine/rules_argument.h"
#include "xrengine/rules_operation.h"
#include "xrengine/rules_rule.h"
#include "xrengine/rules_scoreboard.h"
#include "rulestables.h"

namespace {

// A hint only: the line is wanted soon.
inline void Prefetch(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address, 1);
#else
    (void)address;
#endif
}

// What the build knows of one group.
struct GroupInfo {
    BooleanOperator* group = nullptr;
    std::vector<int32_t> entries;
    std::vector<int32_t> children;
    int32_t root = -2;  // -2 not known yet, -1 no root (a parent chain that loops)
    double cost = 0;    // the summed holding guesses of the trigger entries
    // Entries (or pairs, as -1 - pair) one of which holds whenever the group completes.
    std::vector<int32_t> trigger;
    std::vector<int32_t> second;  // for a root, a second such set apart from the first, or none
};

// Two entries that must both hold: a group that counts to 2 over exactly these two. The first (the
// less likely to hold) marks, the second is looked at then.
struct PairInfo {
    int32_t first;
    int32_t second;
    int32_t forward = -1;  // the mark it gives its unit, when its unit's first set takes it
};

// A count costs about as much as this many marks.
constexpr double kCountCost = 8;

bool IsLowerBound(int kind) {
    return kind == OPKIND_GT || kind == OPKIND_GE;
}
bool IsUpperBound(int kind) {
    return kind == OPKIND_LT || kind == OPKIND_LE;
}

}  // namespace

ScoringPlan::ScoringPlan(OperationArray& operations) : ScoringPlan(operations, Build(operations)) {
    // Built from this very array, it always fits; were it not to, no plan is made, as when memory runs out.
    if (!Resolve()) throw std::bad_alloc();
    Attach();
}

ScoringPlan::ScoringPlan(OperationArray& operations, std::shared_ptr<const Shape> shape)
    : m_operations(&operations), m_shape(std::move(shape)) {}

std::unique_ptr<ScoringPlan> ScoringPlan::Adopt(OperationArray& operations, std::shared_ptr<const Shape> shape) {
    if (!shape) return nullptr;
    std::unique_ptr<ScoringPlan> plan(new ScoringPlan(operations, std::move(shape)));
    if (!plan->Resolve()) return nullptr;
    plan->Attach();
    return plan;
}

ScoringPlan::~ScoringPlan() {
    if (!m_attached) return;
    for (const Shape::Marker& marker : m_shape->markers)
        ArgumentAt(marker.slot, marker.index)->SetPlanUnits(nullptr, nullptr, 0);
    for (Operation* operation : m_slots)
        if (operation) operation->SetPlan(nullptr, nullptr, 0, 0, nullptr);
}

size_t ScoringPlan::UnitCount() const {
    return m_shape->unitCount;
}

Argument* ScoringPlan::ArgumentAt(int32_t slot, int32_t index) const {
    Operation* operation = At(slot);
    if (index < 0) return operation->GetValueLessArgument();
    return operation->GetArgumentList().At(index);
}

bool ScoringPlan::Resolve() {
    const Shape& shape = *m_shape;
    const int capacity = m_operations->Capacity();
    if (shape.slots.size() != static_cast<size_t>(std::max(capacity, 1))) return false;
    m_slots.assign(shape.slots.size(), nullptr);
    for (int slot = 1; slot < capacity; ++slot) {
        Operation* operation = m_operations->At(slot);
        const Shape::SlotInfo& info = shape.slots[static_cast<size_t>(slot)];
        if (!operation) {
            if (info.arguments != -1) return false;
            continue;
        }
        if (info.arguments != operation->GetArgumentList().Count() ||
            info.valueLess != (operation->GetValueLessArgument() != nullptr))
            return false;
        m_slots[static_cast<size_t>(slot)] = operation;
    }
    m_groups.assign(shape.groups.size(), nullptr);
    for (size_t g = 0; g < shape.groups.size(); ++g) {
        const Shape::Group& group = shape.groups[g];
        const Shape::Entry& entry = shape.entries[static_cast<size_t>(group.firstEntry)];
        if (!At(entry.slot)) return false;
        Argument* argument = ArgumentAt(entry.slot, entry.index);
        BooleanOperator* found = argument ? argument->GetBooleanOperator(static_cast<int>(entry.link)) : nullptr;
        if (!found || found->GetArgumentTarget() != group.target) return false;
        m_groups[g] = found;
    }
    for (const Shape::Marker& marker : shape.markers)
        if (!At(marker.slot) || !ArgumentAt(marker.slot, marker.index)) return false;
    m_markedPass.assign(shape.units.size(), 0);
    m_marked.reserve(shape.units.size());
    m_counted.reserve(shape.units.size());
    m_spans.reserve(shape.markers.size());
    m_reached.reserve(shape.groups.size());
    m_places.reserve(shape.widest);
    return true;
}

void ScoringPlan::Attach() {
    const Shape& shape = *m_shape;
    for (const Shape::Marker& marker : shape.markers)
        ArgumentAt(marker.slot, marker.index)
            ->SetPlanUnits(shape.argumentUnits.data() + marker.first, shape.argumentLinks.data() + marker.first,
                           marker.count);
    for (size_t slot = 1; slot < m_slots.size(); ++slot) {
        Operation* operation = m_slots[slot];
        if (!operation) continue;
        const Shape::SlotInfo& info = shape.slots[slot];
        operation->SetPlan(this, shape.live.data() + info.liveFirst, info.liveCount, static_cast<int32_t>(slot),
                           info.keyFirst < 0 ? nullptr : shape.keys.data() + info.keyFirst);
    }
    m_attached = true;
}

std::shared_ptr<const ScoringPlan::Shape> ScoringPlan::Build(OperationArray& operations) {
    auto made = std::make_shared<Shape>();
    Shape& shape = *made;
    using Entry = Shape::Entry;
    using Run = Shape::Run;
    using Group = Shape::Group;
    using Unit = Shape::Unit;
    // The span of the integer compare values of each field: the guesses of how often a bound holds
    // take it as the span of the field's values.
    std::map<std::string, std::pair<int64_t, int64_t>> spans;
    const int capacity = operations.Capacity();
    for (int slot = 1; slot < capacity; ++slot) {
        const Operation* operation = operations.At(slot);
        if (!operation || !operation->GetFieldName()) continue;
        const ArgumentList& list = operation->GetArgumentList();
        for (int i = 0; i < list.Count(); ++i) {
            int64_t value = 0;
            if (!list.At(i)->GetPlainInteger(value)) continue;
            auto [it, added] = spans.try_emplace(operation->GetFieldName(), value, value);
            if (!added) {
                it->second.first = std::min(it->second.first, value);
                it->second.second = std::max(it->second.second, value);
            }
        }
    }

    // Every group link of every argument is an entry of its group.
    std::vector<GroupInfo> infos;
    // Beside each entry, while building: its operation and argument.
    struct EntryRef {
        Operation* operation;
        Argument* argument;
    };
    std::vector<EntryRef> refs;
    std::unordered_map<BooleanOperator*, int32_t> known;
    std::vector<double> holds;
    auto indexOf = [&](BooleanOperator* group) {
        auto [it, added] = known.try_emplace(group, static_cast<int32_t>(infos.size()));
        if (added) {
            infos.emplace_back();
            infos.back().group = group;
        }
        return it->second;
    };
    for (int slot = 1; slot < capacity; ++slot) {
        Operation* operation = operations.At(slot);
        if (!operation) continue;
        const char* field = operation->GetFieldName();
        auto span = field ? spans.find(field) : spans.end();
        const bool haveSpan = span != spans.end();
        auto add = [&](Argument* argument, int32_t index) {
            const double hold = operation->EstimateHolds(index, haveSpan, haveSpan ? span->second.first : 0,
                                                         haveSpan ? span->second.second : 0);
            for (int link = 0; link < argument->GetBooleanOperatorCount(); ++link) {
                BooleanOperator* group = argument->GetBooleanOperator(link);
                if (!group) break;
                const auto entry = static_cast<int32_t>(shape.entries.size());
                shape.entries.push_back({index, slot, static_cast<uint32_t>(link)});
                refs.push_back({operation, argument});
                holds.push_back(hold);
                infos[static_cast<size_t>(indexOf(group))].entries.push_back(entry);
            }
        };
        if (Argument* valueLess = operation->GetValueLessArgument()) add(valueLess, -1);
        const ArgumentList& list = operation->GetArgumentList();
        for (int i = 0; i < list.Count(); ++i)
            if (StaticValueArgument* argument = list.At(i)) add(argument, i);
    }

    // The share of messages on which two entries both hold: a lower and an upper bound of one field
    // (a range) hold together only where they overlap, others are taken as independent.
    auto bothHold = [&shape, &holds, &refs](int32_t a, int32_t b) {
        const Entry& x = shape.entries[static_cast<size_t>(a)];
        const Entry& y = shape.entries[static_cast<size_t>(b)];
        const double p = holds[static_cast<size_t>(a)];
        const double q = holds[static_cast<size_t>(b)];
        const Operation* xOperation = refs[static_cast<size_t>(a)].operation;
        const Operation* yOperation = refs[static_cast<size_t>(b)].operation;
        const char* xField = xOperation->GetFieldName();
        const char* yField = yOperation->GetFieldName();
        const int xKind = xOperation->GetKind();
        const int yKind = yOperation->GetKind();
        if (x.index >= 0 && y.index >= 0 && xField && yField && std::strcmp(xField, yField) == 0 &&
            xOperation->GetInstance() == yOperation->GetInstance() &&
            ((IsLowerBound(xKind) && IsUpperBound(yKind)) || (IsUpperBound(xKind) && IsLowerBound(yKind))))
            return std::max(p + q - 1, 0.0);
        return p * q;
    };

    // The parents of the counted groups, up their chains; each link is met once.
    for (size_t i = 0; i < infos.size(); ++i) {
        BooleanOperator* parent = infos[i].group->GetParent();
        if (!parent) continue;
        const int32_t p = indexOf(parent);
        infos[static_cast<size_t>(p)].children.push_back(static_cast<int32_t>(i));
    }
    // The root of each group; a chain that loops has none, and such groups never make a rule hit.
    std::vector<int32_t> path;
    std::vector<char> onPath(infos.size(), 0);
    for (size_t i = 0; i < infos.size(); ++i) {
        if (infos[i].root != -2) continue;
        path.clear();
        auto at = static_cast<int32_t>(i);
        int32_t root = -1;
        for (;;) {
            GroupInfo& info = infos[static_cast<size_t>(at)];
            if (info.root != -2) {
                root = info.root;
                break;
            }
            if (onPath[static_cast<size_t>(at)]) break;
            onPath[static_cast<size_t>(at)] = 1;
            path.push_back(at);
            BooleanOperator* parent = info.group->GetParent();
            if (!parent) {
                root = at;
                break;
            }
            at = known.at(parent);
        }
        for (int32_t g : path) {
            infos[static_cast<size_t>(g)].root = root;
            onPath[static_cast<size_t>(g)] = 0;
        }
    }

    // Each group's entries by operation slot, index and link.
    for (GroupInfo& info : infos)
        std::sort(info.entries.begin(), info.entries.end(), [&shape](int32_t a, int32_t b) {
            const Entry& x = shape.entries[static_cast<size_t>(a)];
            const Entry& y = shape.entries[static_cast<size_t>(b)];
            if (x.slot != y.slot) return x.slot < y.slot;
            if (x.index != y.index) return x.index < y.index;
            return x.link < y.link;
        });

    // Trigger entries, from the leaves up. A group of threshold h completes only when its satisfied
    // members count h; members are weighed by the most they can add in one pass: an argument its
    // links to the group, all of an operation that scores one argument (an IN-list) the most links
    // of one of them, a child group 1. When members of weight at least total - h + 1 all fail, the
    // group cannot complete, so one of them holds whenever it does: the cheapest such set is taken,
    // an argument member as itself, a child group through its own trigger entries.
    std::vector<int32_t> order;
    std::vector<int32_t> stack;
    for (size_t i = 0; i < infos.size(); ++i) {
        if (infos[i].root != static_cast<int32_t>(i)) continue;
        stack.assign(1, static_cast<int32_t>(i));
        while (!stack.empty()) {
            const int32_t g = stack.back();
            stack.pop_back();
            order.push_back(g);
            for (int32_t c : infos[static_cast<size_t>(g)].children)
                if (infos[static_cast<size_t>(c)].root >= 0) stack.push_back(c);
        }
    }
    struct Member {
        double cost;
        int64_t weight;
        int32_t child;  // -1 for entries
        size_t first;   // the member's entries in info.entries
        size_t count;
    };
    std::vector<Member> members;
    std::vector<PairInfo> pairs;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        GroupInfo& info = infos[static_cast<size_t>(*it)];
        members.clear();
        int64_t total = 0;
        for (size_t e = 0; e < info.entries.size();) {
            const Entry& head = shape.entries[static_cast<size_t>(info.entries[e])];
            const bool one =
                head.index < 0 || refs[static_cast<size_t>(info.entries[e])].operation->ScoresOneArgument();
            Member member{0, 0, -1, e, 0};
            int64_t links = 0;
            int32_t index = head.index;
            for (; e < info.entries.size(); ++e) {
                const Entry& entry = shape.entries[static_cast<size_t>(info.entries[e])];
                if (entry.slot != head.slot || (entry.index < 0) != (head.index < 0) ||
                    (!one && entry.index != head.index))
                    break;
                if (entry.index != index) {
                    member.weight = std::max(member.weight, links);
                    links = 0;
                    index = entry.index;
                }
                ++links;
                member.cost += holds[static_cast<size_t>(info.entries[e])];
                ++member.count;
            }
            member.weight = std::max(member.weight, links);
            total += member.weight;
            members.push_back(member);
        }
        for (int32_t c : info.children) {
            members.push_back({infos[static_cast<size_t>(c)].cost, 1, c, 0, 0});
            ++total;
        }
        const int threshold = info.group->GetThreshold();
        int64_t need = 0;
        if (threshold <= 0) {
            // Never reached by its arguments: only a completing child makes it complete.
            std::stable_partition(members.begin(), members.end(), [](const Member& m) { return m.child >= 0; });
            need = static_cast<int64_t>(info.children.size());
        } else {
            need = total - threshold + 1;
            std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
                return a.cost * static_cast<double>(b.weight) < b.cost * static_cast<double>(a.weight);
            });
        }
        if (need <= 0) continue;  // it can never complete
        // The cheapest set marks; a root also takes a second set from the members left, looked at
        // when the first marked its unit, and its rule is counted only when one of each held (each
        // set alone already holds whenever it completes).
        size_t m = 0;
        for (int set = 0; set < (info.root == *it && threshold > 0 ? 2 : 1); ++set) {
            std::vector<int32_t>& trigger = set == 0 ? info.trigger : info.second;
            int64_t taken = 0;
            for (; m < members.size() && taken < need; ++m) {
                const Member& member = members[m];
                if (set == 0) info.cost += member.cost;
                taken += threshold <= 0 ? 1 : member.weight;
                if (member.child < 0) {
                    for (size_t e = member.first; e < member.first + member.count; ++e)
                        trigger.push_back(info.entries[e]);
                } else {
                    const GroupInfo& child = infos[static_cast<size_t>(member.child)];
                    trigger.insert(trigger.end(), child.trigger.begin(), child.trigger.end());
                }
            }
            if (taken < need) trigger.clear();
        }
        // A child that completes only when both its two entries hold (a range) marks its parent
        // through a pair: the less likely entry marks it, and it passes the mark on when the other
        // held too, when that pays by the guesses.
        if (info.root != *it && info.children.empty() && info.entries.size() == 2 && threshold == 2 &&
            info.group->GetArgumentTarget() == 2) {
            int32_t a = info.entries[0];
            int32_t b = info.entries[1];
            if (holds[static_cast<size_t>(b)] < holds[static_cast<size_t>(a)]) std::swap(a, b);
            const double cost = bothHold(a, b) + 2 * holds[static_cast<size_t>(a)] / kCountCost;
            if (cost < info.cost) {
                info.trigger.assign(1, -1 - static_cast<int32_t>(pairs.size()));
                info.cost = cost;
                pairs.push_back({a, b});
            }
        }
    }

    // One unit per root that can make its rule hit: its counted groups.
    std::vector<std::vector<int32_t>> unitGroups;
    std::vector<int32_t> unitOf(infos.size(), -1);
    std::vector<int32_t> roots;
    for (size_t i = 0; i < infos.size(); ++i) {
        const GroupInfo& info = infos[i];
        if (info.root == static_cast<int32_t>(i) && info.group->GetRule() && !info.trigger.empty()) {
            unitOf[i] = static_cast<int32_t>(roots.size());
            roots.push_back(static_cast<int32_t>(i));
        }
    }
    unitGroups.resize(roots.size());
    for (size_t i = 0; i < infos.size(); ++i) {
        const GroupInfo& info = infos[i];
        if (info.root < 0 || info.entries.empty()) continue;
        const int32_t unit = unitOf[static_cast<size_t>(info.root)];
        if (unit >= 0) unitGroups[static_cast<size_t>(unit)].push_back(static_cast<int32_t>(i));
    }
    // The entries of a group lie together, with one run per operation.
    std::vector<Entry> entries;
    entries.reserve(shape.entries.size());
    shape.indexes.reserve(shape.entries.size());
    size_t widest = 0;
    std::vector<double> runHolds;
    std::vector<size_t> runOrder;
    std::vector<Run> runCopy;
    std::vector<size_t> pairChecks;  // the checks that end a pair: nothing joins them
    auto addCheck = [&shape](const Entry& entry, bool withNext, bool joins) {
        if (joins) {
            ++shape.checks.back().run.count;
        } else {
            const auto first = static_cast<int32_t>(shape.checkIndexes.size());
            shape.checks.push_back({{entry.slot, entry.index < 0, first, 1, 1}, withNext});
        }
        shape.checkIndexes.push_back(entry.index);
    };
    for (size_t u = 0; u < roots.size(); ++u) {
        const GroupInfo& root = infos[static_cast<size_t>(roots[u])];
        const bool first = unitGroups[u].size() == 1 && unitGroups[u][0] == roots[u] && root.children.empty() &&
                           root.group->GetThreshold() == 1 && root.group->GetArgumentTarget() == 1 &&
                           root.second.empty();
        Unit unit{static_cast<int32_t>(shape.groups.size()),
                  static_cast<int32_t>(unitGroups[u].size()),
                  first,
                  -1,
                  static_cast<int32_t>(shape.checks.size()),
                  0};
        // The second set, looked at when the first marked the unit: one of its members held. Its
        // entries go by operation, a pair's two apart and chained.
        for (int32_t item : root.second) {
            if (item >= 0) {
                const Entry& entry = shape.entries[static_cast<size_t>(item)];
                const bool joins = static_cast<int32_t>(shape.checks.size()) > unit.firstCheck &&
                                   !shape.checks.back().withNext && shape.checks.back().run.slot == entry.slot &&
                                   shape.checks.back().run.valueLess == (entry.index < 0) &&
                                   (pairChecks.empty() || pairChecks.back() != shape.checks.size() - 1);
                addCheck(entry, false, joins);
            } else {
                const PairInfo& pair = pairs[static_cast<size_t>(-1 - item)];
                addCheck(shape.entries[static_cast<size_t>(pair.first)], true, false);
                addCheck(shape.entries[static_cast<size_t>(pair.second)], false, false);
                pairChecks.push_back(shape.checks.size() - 1);
            }
        }
        for (int32_t c = unit.firstCheck; c < static_cast<int32_t>(shape.checks.size()); ++c) {
            const Run& run = shape.checks[static_cast<size_t>(c)].run;
            std::sort(shape.checkIndexes.begin() + run.first, shape.checkIndexes.begin() + run.first + run.count);
        }
        unit.checkCount = static_cast<int32_t>(shape.checks.size()) - unit.firstCheck;
        for (int32_t g : unitGroups[u]) {
            const GroupInfo& info = infos[static_cast<size_t>(g)];
            Group group{info.group->GetArgumentTarget(),
                        static_cast<int32_t>(entries.size()),
                        static_cast<int32_t>(info.entries.size()),
                        static_cast<int32_t>(shape.runs.size()),
                        0,
                        info.children.empty(),
                        0};
            runHolds.clear();
            for (int32_t e : info.entries) {
                const Entry& entry = shape.entries[static_cast<size_t>(e)];
                const auto at = static_cast<int32_t>(entries.size());
                if (group.runCount == 0 || shape.runs.back().slot != entry.slot ||
                    shape.runs.back().valueLess != (entry.index < 0)) {
                    shape.runs.push_back({entry.slot, entry.index < 0, at, 0, 0});
                    runHolds.push_back(0);
                    ++group.runCount;
                }
                ++shape.runs.back().count;
                runHolds.back() += holds[static_cast<size_t>(e)];
                entries.push_back(entry);
                shape.indexes.push_back(entry.index);
            }
            // The runs least likely to count first, so that a count that cannot reach its target
            // stops early.
            for (int32_t r = group.firstRun; r < group.firstRun + group.runCount; ++r) {
                Run& run = shape.runs[static_cast<size_t>(r)];
                run.most = run.count;
                if (run.valueLess || !operations.At(run.slot)->ScoresOneArgument()) continue;
                run.most = 0;
                for (int32_t e = run.first; e < run.first + run.count;) {
                    int32_t links = 0;
                    const int32_t index = shape.indexes[static_cast<size_t>(e)];
                    for (; e < run.first + run.count && shape.indexes[static_cast<size_t>(e)] == index; ++e) ++links;
                    run.most = std::max(run.most, links);
                }
            }
            runOrder.resize(runHolds.size());
            for (size_t r = 0; r < runOrder.size(); ++r) runOrder[r] = r;
            std::stable_sort(runOrder.begin(), runOrder.end(),
                             [&runHolds](size_t x, size_t y) { return runHolds[x] < runHolds[y]; });
            runCopy.assign(shape.runs.end() - group.runCount, shape.runs.end());
            for (size_t r = 0; r < runOrder.size(); ++r)
                shape.runs[static_cast<size_t>(group.firstRun) + r] = runCopy[runOrder[r]];
            for (int32_t r = group.firstRun; r < group.firstRun + group.runCount; ++r)
                group.most += shape.runs[static_cast<size_t>(r)].most;
            shape.groups.push_back(group);
            widest = std::max(widest, info.entries.size());
        }
        shape.units.push_back(unit);
    }

    // The units each argument marks.
    // A mark is the unit's (or pair's) number times 4 plus 3.
    struct MarkInfo {
        Argument* argument;
        int32_t mark;
        uint32_t link;
        int32_t slot;
        int32_t index;
        bool operator<(const MarkInfo& other) const {
            if (argument != other.argument) return std::less<Argument*>()(argument, other.argument);
            if (mark != other.mark) return mark < other.mark;
            return link < other.link;
        }
    };
    std::vector<MarkInfo> marks;
    auto markBy = [&](int32_t item, int32_t mark) {
        if (item < 0) {
            pairs[static_cast<size_t>(-1 - item)].forward = mark;
            return;
        }
        const Entry& entry = shape.entries[static_cast<size_t>(item)];
        marks.push_back({refs[static_cast<size_t>(item)].argument, mark, entry.link, entry.slot, entry.index});
    };
    for (size_t u = 0; u < roots.size(); ++u) {
        const GroupInfo& root = infos[static_cast<size_t>(roots[u])];
        const int32_t unit = static_cast<int32_t>(u) * 4;
        for (int32_t e : root.trigger) markBy(e, unit + 3);
    }
    // The pairs a unit's first set took follow the units; the first entry of each marks it, and the
    // second is looked at then.
    shape.unitCount = shape.units.size();
    for (const PairInfo& pair : pairs) {
        if (pair.forward < 0) continue;
        const auto number = static_cast<int32_t>(shape.units.size()) * 4;
        shape.units.push_back({0, 0, false, pair.forward >> 2, static_cast<int32_t>(shape.checks.size()), 1});
        addCheck(shape.entries[static_cast<size_t>(pair.second)], false, false);
        const Entry& first = shape.entries[static_cast<size_t>(pair.first)];
        marks.push_back({refs[static_cast<size_t>(pair.first)].argument, number + 3, first.link, first.slot,
                         first.index});
    }
    std::sort(marks.begin(), marks.end());
    shape.argumentUnits.reserve(marks.size());
    shape.argumentLinks.reserve(marks.size());
    std::vector<std::pair<Argument*, std::pair<size_t, size_t>>> runs;
    for (size_t i = 0; i < marks.size();) {
        const size_t start = shape.argumentUnits.size();
        size_t j = i;
        while (j < marks.size() && marks[j].argument == marks[i].argument) {
            // One mark per unit, with the sets of all of this argument's entries in it and the
            // first of their links.
            int32_t mark = marks[j].mark;
            uint32_t link = marks[j].link;
            for (++j; j < marks.size() && marks[j].argument == marks[i].argument && marks[j].mark / 4 == mark / 4;
                 ++j) {
                mark |= marks[j].mark;
                link = std::min(link, marks[j].link);
            }
            shape.argumentUnits.push_back(mark);
            shape.argumentLinks.push_back(link);
        }
        runs.push_back({marks[i].argument, {start, shape.argumentUnits.size() - start}});
        shape.markers.push_back({marks[i].slot, marks[i].index, static_cast<int32_t>(start),
                                 static_cast<int32_t>(shape.argumentUnits.size() - start)});
        i = j;
    }

    // The arguments an operation walks: those with rules of their own or units to mark.
    shape.slots.assign(static_cast<size_t>(std::max(capacity, 1)), Shape::SlotInfo{});
    std::sort(runs.begin(), runs.end());
    auto marksUnits = [&runs](const Argument* argument) {
        auto it = std::lower_bound(runs.begin(), runs.end(), argument,
                                   [](const std::pair<Argument*, std::pair<size_t, size_t>>& run,
                                      const Argument* a) { return run.first < a; });
        return it != runs.end() && it->first == argument;
    };
    for (int slot = 1; slot < capacity; ++slot) {
        const Operation* operation = operations.At(slot);
        if (!operation) continue;
        const ArgumentList& list = operation->GetArgumentList();
        Shape::SlotInfo& info = shape.slots[static_cast<size_t>(slot)];
        info.arguments = list.Count();
        info.valueLess = operation->GetValueLessArgument() != nullptr;
        const size_t start = shape.live.size();
        for (int i = 0; i < list.Count(); ++i) {
            const StaticValueArgument* argument = list.At(i);
            if (argument && (argument->GetRuleCount() > 0 || marksUnits(argument))) shape.live.push_back(i);
        }
        info.liveFirst = static_cast<int32_t>(start);
        info.liveCount = static_cast<int32_t>(shape.live.size() - start);
        const size_t keyStart = shape.keys.size();
        bool integers = list.Count() > 0;
        for (int i = 0; i < list.Count() && integers; ++i) {
            int64_t value = 0;
            integers = list.At(i) && list.At(i)->GetPlainInteger(value);
            shape.keys.push_back(value);
        }
        if (integers)
            info.keyFirst = static_cast<int64_t>(keyStart);
        else
            shape.keys.resize(keyStart);
    }
    shape.widest = widest;
    shape.entries.swap(entries);
    return made;
}

bool ScoringPlan::Scored(const Shape::Entry& entry, Place& place) const {
    uint32_t walk = 0;
    const Operation* operation = At(entry.slot);
    if (entry.index < 0) {
        if (!operation->GetValueLessArgument()->IsHit(m_pass)) return false;
    } else if (!operation->ScoredAt(entry.index, m_pass, walk)) {
        return false;
    }
    place.major = static_cast<uint64_t>(static_cast<uint32_t>(entry.slot)) << 32 | walk;
    place.minor = entry.link;
    return true;
}

bool ScoringPlan::Checked(const Shape::Unit& unit) const {
    const Shape& shape = *m_shape;
    // Any of the unit's checks held: a check chained to the next holds only with it.
    bool chain = true;
    for (int32_t c = unit.firstCheck; c < unit.firstCheck + unit.checkCount; ++c) {
        const Shape::Check& check = shape.checks[static_cast<size_t>(c)];
        chain = chain && Count(check.run, shape.checkIndexes.data()) > 0;
        if (check.withNext) continue;
        if (chain) return true;
        chain = true;
    }
    return false;
}

int32_t ScoringPlan::Count(const Shape::Run& run, const int32_t* indexes) const {
    const Operation* operation = At(run.slot);
    if (run.valueLess) return operation->GetValueLessArgument()->IsHit(m_pass) ? run.count : 0;
    int32_t downLow = 0;
    int32_t downHigh = -1;
    int32_t upLow = 0;
    int32_t upHigh = -1;
    if (!operation->ScoredRanges(m_pass, downLow, downHigh, upLow, upHigh)) return 0;
    const int32_t* first = indexes + run.first;
    const int32_t* last = first + run.count;
    auto within = [first, last](int32_t low, int32_t high) -> int32_t {
        if (high < low || *first > high || last[-1] < low) return 0;
        return static_cast<int32_t>(std::upper_bound(first, last, high) - std::lower_bound(first, last, low));
    };
    return within(downLow, downHigh) + within(upLow, upHigh);
}

inline void ScoringPlan::Take(int32_t number, uint64_t place, uint32_t link) {
    const Shape& shape = *m_shape;
    for (;;) {
        uint64_t& markedPass = m_markedPass[static_cast<size_t>(number)];
        if (markedPass == m_pass) return;
        markedPass = m_pass;
        const Shape::Unit& unit = shape.units[static_cast<size_t>(number)];
        // Its check gives the same answer to every later mark of this evaluation.
        if (unit.checkCount > 0 && !Checked(unit)) return;
        // A pair takes its unit, which is never one reached at its first mark (it has a child group).
        if (unit.forward >= 0) {
            number = unit.forward;
            continue;
        }
        m_marked.push_back(number);
        if (!unit.first) {
            m_counted.push_back(number);
            return;
        }
        // Reached at this, its first count.
        BooleanOperator* group = m_groups[static_cast<size_t>(unit.firstGroup)];
        group->SetCount(m_pass, 1);
        m_reached.emplace_back(Place{place, link}, group);
        return;
    }
}

void ScoringPlan::Finish(CScoreBoard& scoreBoard) {
    const Shape& shape = *m_shape;
    m_reached.clear();
    m_counted.clear();
    // The marks in the order the arguments were scored; the units they touch are asked of the
    // memory a few marks ahead, as on a large base each is a cache miss.
    constexpr int32_t kAhead = 8;
    for (const Span& span : m_spans) {
        for (int32_t i = 0; i < span.count; ++i) {
            if (i + kAhead < span.count) Prefetch(&m_markedPass[static_cast<size_t>(span.marks[i + kAhead] >> 2)]);
            Take(span.marks[i] >> 2, span.place, span.links[i]);
        }
    }
    for (int32_t u : m_counted) {
        const Shape::Unit& unit = shape.units[static_cast<size_t>(u)];
        for (int32_t g = unit.firstGroup; g < unit.firstGroup + unit.groupCount; ++g) {
            const Shape::Group& group = shape.groups[static_cast<size_t>(g)];
            int32_t count = 0;
            int32_t left = group.most;  // the most the runs left can add
            for (int32_t r = group.firstRun; r < group.firstRun + group.runCount; ++r) {
                if (group.mayStop && count + left < group.target) break;
                const Shape::Run& run = shape.runs[static_cast<size_t>(r)];
                count += Count(run, shape.indexes.data());
                left -= run.most;
            }
            BooleanOperator* counted = m_groups[static_cast<size_t>(g)];
            counted->SetCount(m_pass, count);
            if (group.target < 1 || count < group.target) continue;
            // The group reached its target at its target-th count.
            m_places.clear();
            Place place{};
            for (int32_t e = group.firstEntry; e < group.firstEntry + group.entryCount; ++e)
                if (Scored(shape.entries[static_cast<size_t>(e)], place)) m_places.push_back(place);
            auto nth = m_places.begin() + (group.target - 1);
            std::nth_element(m_places.begin(), nth, m_places.end());
            m_reached.emplace_back(*nth, counted);
        }
    }
    std::sort(m_reached.begin(), m_reached.end(),
              [](const std::pair<Place, BooleanOperator*>& a, const std::pair<Place, BooleanOperator*>& b) {
                  return a.first < b.first;
              });
    for (const auto& [place, group] : m_reached) scoreBoard.AddReachedGroup(group);
}
