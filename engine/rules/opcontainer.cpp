/*
 * Keeps the master operations with their argument rows and builds from them, on the first request,
 * one operation array per locale. The encoding, the operations and the rows have to be in place
 * before GetOperationArrayForLocale, because arrays already built are not updated. Copies of a
 * container duplicate the operations but share the rows, the stored arguments and the plan shapes;
 * a mutex guards the shared maps, and adding a row detaches the container from what it shares. The
 * first build of a locale stores its values and links, from which other containers can build the
 * same array without reading the rows again.
 */
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "rulesmsg.h"
#include "rulestext.h"
#include "scoringplan.h"
#include "utik21/logobject.h"
#include "xrengine/rules_opcontainer.h"

namespace {

const char* const kSource = "rules";

// An owned copy, or null for a missing or empty text.
char* CopyOrNull(const char* text, int32_t& length) {
    // Set before the early return, so a null result goes with length 0 whatever the variable held.
    length = 0;
    if (!text || !*text) return nullptr;
    length = static_cast<int32_t>(std::strlen(text));
    return DuplicateText(text);
}

// Copies the present operations of a master array into a new array of the same capacity.
OperationArray* CopyOperations(const OperationArray& from) {
    // Each operation keeps its index and gaps stay gaps, so an index means the same operation in
    // the master and in the copy.
    auto copy = std::make_unique<OperationArray>(from.Capacity(), true);
    for (int i = 0; i < from.Capacity(); ++i) {
        const Operation* operation = from.At(i);
        if (operation) copy->SetAt(i, new Operation(*operation));
    }
    return copy.release();
}

}  // namespace

// ---- ArgDataContainer

ArgDataContainer::ArgDataContainer(int ruleIdIn, const char* valueIn, int64_t wholePartIn,
                                   const char* decimalPartIn, int sequenceIn)
    : wholePart(wholePartIn), sequence(sequenceIn), ruleId(ruleIdIn) {
    value = CopyOrNull(valueIn, valueLength);
    decimalPart = CopyOrNull(decimalPartIn, decimalPartLength);
}

ArgDataContainer::ArgDataContainer(const ArgDataContainer& other)
    : wholePart(other.wholePart), sequence(other.sequence), ruleId(other.ruleId) {
    value = CopyOrNull(other.value, valueLength);
    decimalPart = CopyOrNull(other.decimalPart, decimalPartLength);
}

ArgDataContainer::~ArgDataContainer() {
    delete[] value;
    delete[] decimalPart;
}

// ---- OperationContainer

const OperationContainer::ArgumentCache OperationContainer::kNoArguments;

// What a locale array's arguments only read, for the arrays of the same locale built from the same
// rows: each argument's value and filter (owned here) and its links by rule id and group sequence.
struct OperationContainer::LocaleArguments {
    // From firstLink on, the shared links hold ruleCount rule ids, then groupCount pairs of rule
    // id and sequence. An entry with two rules and one group takes four numbers.
    struct Stored {
        const ArgumentValue* value;  // null: the operation's value-less argument
        int32_t firstLink;
        int32_t ruleCount;
        int32_t groupCount;
    };
    // The stored arguments of one operation, in list order after its value-less one.
    struct Slot {
        // The index of the operation in its array, followed by its range in arguments. A
        // value-less argument is included in count.
        int32_t slot;
        int32_t first;
        int32_t count;
    };

    LocaleArguments() = default;
    // The destructor deletes the values, so a copied record would delete them a second time.
    LocaleArguments(const LocaleArguments&) = delete;
    LocaleArguments& operator=(const LocaleArguments&) = delete;
    ~LocaleArguments() {
        for (const Stored& argument : arguments) {
            // Values are entered only at the end of StoreArguments, so a record given up halfway
            // holds nulls here and frees nothing that its array still owns.
            if (!argument.value) continue;
            delete argument.value->value;
            delete argument.value->filter;
            delete argument.value;
        }
    }

    // These three fields describe the container the record was made from. Another container uses
    // the record only when all three match its own.
    const QORV::UTIK::I18NEncodingContext* codeSet = nullptr;
    int masterCapacity = 0;
    int masterCount = 0;
    std::vector<Slot> slots;
    std::vector<Stored> arguments;
    std::vector<int32_t> links;
};

// Read and written by the threads of a master and its copies, each when it first builds or plans a
// locale.
struct OperationContainer::PlanShapes {
    // Guards both maps, not the objects in them: those are const, so a thread copies the shared
    // pointer under the lock and reads the object after releasing it.
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const ScoringPlanShape>, std::less<>> byLocale;
    std::map<std::string, std::shared_ptr<const LocaleArguments>, std::less<>> argumentsByLocale;
};

namespace {

void DeleteRows(OperationContainer::ArgumentCache* rows) {
    // The map holds plain pointers, so the rows are deleted one by one before the map. As the
    // deleter of the shared pointer, this runs when the last container lets go.
    for (auto& entry : *rows) delete entry.second;
    delete rows;
}

}  // namespace

OperationContainer::OperationContainer() : m_master(1, true), m_shapes(std::make_shared<PlanShapes>()) {}

OperationContainer::OperationContainer(const OperationContainer& other)
    : m_master(other.m_master.Capacity(), true),
      m_shapes(other.m_shapes),
      m_shapesKept(true),
      m_codeSetName(other.m_codeSetName),
      m_codeSet(other.m_codeSet) {
    for (int i = 0; i < other.m_master.Capacity(); ++i) {
        const Operation* operation = other.m_master.At(i);
        if (operation) m_master.SetAt(i, new Operation(*operation));
    }
    // The rows are shared, not copied, until one side adds a row. Locale arrays are not taken over
    // either: the copy builds its own on request, from the shared stored arguments where they fit.
    m_arguments = other.m_arguments;
}

OperationContainer::~OperationContainer() {
    clear();
}

void OperationContainer::SetMetaDataEncoding(const QORV::UTIK::I18NEncodingContext& codeSet) {
    m_codeSetName = codeSet.GetName();
    // The context is fetched by name, so the object passed in need not outlive the call. Without a
    // context no locale array can be built.
    m_codeSet = QORV::UTIK::I18NEncoding::GetContext(m_codeSetName.c_str());
}

int OperationContainer::SetOperationArraySize(int n) {
    // Sizes come from row counts; one the array could never index is refused like a negative one.
    if (n < 0 || n >= OperationArray::kMaxIndex) {
        ZR_RULES_REPORT(-2023, kSource);
        return 0;
    }
    const int capacity = m_master.Capacity();
    if (n <= capacity) return 1;
    return m_master.Grow(n - capacity + 1);
}

int OperationContainer::AddOperationToCache(int operationId, char* fieldName1, int operatorId, char* fieldName2,
                                            int instance1, int functionId1, char* subFieldName1,
                                            int functionOperatorId1, char* compareValue1, char* functionParams1,
                                            int instance2, int functionId2, char* subFieldName2,
                                            int functionOperatorId2, char* compareValue2,
                                            char* functionParams2) {
    // The operation reports its own failures; they are caught here to tell whether it was built.
    QORV::UTIK::MessageListLog messages;
    // Declared in this order so that the scope ends before the capture, and the capture before the
    // list it writes to.
    QORV::UTIK::LogMessageCapture capture(messages);
    QORV::UTIK::ScopeLogger scope(capture);

    std::unique_ptr<Operation> operation(new (std::nothrow) Operation(
        operationId, fieldName1, operatorId, fieldName2, instance1, functionId1, subFieldName1,
        functionOperatorId1, compareValue1, functionParams1, instance2, functionId2, subFieldName2,
        functionOperatorId2, compareValue2, functionParams2));
    if (!operation) {
        ZR_RULES_REPORT(-2056, kSource);
        return 0;
    }
    // Before the host enters main messages carry no severity, so the operation's status decides too.
    if (messages.FindLastErrorMessage() != messages.end() || !operation->Ok()) return 0;
    // The array takes over the operation only on success. Until the release below, a refused
    // operation is freed by the unique pointer.
    if (!m_master.SetAt(operationId, operation.get())) return 0;
    operation.release();
    return 1;
}

int OperationContainer::AddArgDataContainerToCache(int ruleId, int operationId, const char* value,
                                                   int64_t wholePart, const char* decimalPart, int sequence) {
    if (operationId < 0 || operationId > m_master.Capacity()) {
        ZR_RULES_REPORT(-2027, kSource);
        return 0;
    }
    // Rows still shared with another container are copied before the first change, so the other
    // one keeps its rows as they were. The new map has its deleter from the start, so a throw
    // during the copying frees the rows already made.
    if (!m_arguments || m_arguments.use_count() > 1) {
        std::shared_ptr<ArgumentCache> own(new ArgumentCache, DeleteRows);
        if (m_arguments)
            for (const auto& [id, row] : *m_arguments)
                own->emplace_hint(own->end(), id, new ArgDataContainer(*row));
        m_arguments = std::move(own);
        // Forces the replacement below, since the current shapes may belong to containers that
        // keep the old rows.
        m_shapesKept = true;
    }
    // The shapes describe arrays built from the rows as they were.
    if (m_shapesKept) {
        // Replaced, not cleared: other holders go on using the old shapes, which match their rows.
        m_shapes = std::make_shared<PlanShapes>();
        m_shapesKept = false;
    }
    m_arguments->emplace(operationId, new ArgDataContainer(ruleId, value, wholePart, decimalPart, sequence));
    return 1;
}

// Only the first request for a locale builds an array. Later ones return the same array, linked to
// the rules passed the first time, and ignore the other arguments. A failed build is not
// remembered, so the next request tries again.
OperationArray* OperationContainer::GetOperationArrayForLocale(const QORV::UTIK::StringProxy& locale,
                                                               RuleArray& rules, int averageArgumentCount) {
    if (m_lastArray && locale.view() == m_lastLocale) return m_lastArray;
    OperationArray* array = nullptr;
    auto found = m_locales.find(locale.view());
    if (found != m_locales.end()) {
        array = found->second.Get();
    } else {
        array = CreateOperationArrayForLocale(locale, rules, averageArgumentCount);
        if (!array) return nullptr;
        m_locales.emplace(locale.str(), QORV::UTIK::AutoPointer<OperationArray>(array));
    }
    try {
        m_lastLocale.assign(locale.view());
        m_lastArray = array;
    } catch (const std::bad_alloc&) {
        // If the name could not be stored, the shortcut is switched off, as it might pair the
        // array with the wrong locale. The array itself stays in m_locales.
        m_lastArray = nullptr;
    }
    return array;
}

int OperationContainer::AddCachedArguments(Operation& operation, RuleArray& rules, int averageArgumentCount,
                                           const QORV::UTIK::I18NLocaleContext* locale) {
    auto [first, last] = GetArgumentCache().equal_range(operation.GetOperationId());
    for (auto it = first; it != last; ++it) {
        ArgDataContainer& row = *it->second;
        if (!operation.AddArgument(row.ruleId, row.value, row.wholePart, row.decimalPart, rules,
                                   averageArgumentCount, row.sequence, locale, m_codeSet.Get())) {
            ZR_RULES_REPORT(-2033, kSource);
            return 0;
        }
    }
    // Settling here makes a failure stop the build, where it can still be returned, and not
    // surface at a later compare.
    if (!operation.SettleArguments()) {
        ZR_RULES_REPORT(-2033, kSource);
        return 0;
    }
    return 1;
}

OperationArray* OperationContainer::CreateOperationArrayForLocale(const QORV::UTIK::StringProxy& locale,
                                                                  RuleArray& rules, int averageArgumentCount) {
    if (!m_codeSet) {
        ZR_RULES_REPORT(-2067, kSource);
        return nullptr;
    }
    const QORV::UTIK::I18NLocaleContext* localeContext = QORV::UTIK::I18NLocale::GetContext(locale);
    if (!localeContext) {
        ZR_RULES_REPORT(-2066, kSource);
        return nullptr;
    }
    std::shared_ptr<const LocaleArguments> stored;
    {
        // The lock covers only the lookup. The copied pointer keeps the record alive after it.
        std::lock_guard<std::mutex> lock(m_shapes->mutex);
        auto found = m_shapes->argumentsByLocale.find(locale.view());
        if (found != m_shapes->argumentsByLocale.end()) stored = found->second;
    }
    // A container that gained an operation after being copied differs in count from the record. It
    // then builds from its rows instead of matching stored slots to the wrong operations.
    if (stored && stored->codeSet == m_codeSet.Get() && stored->masterCapacity == m_master.Capacity() &&
        stored->masterCount == m_master.Count()) {
        OperationArray* built = BuildFromStored(*stored, localeContext, rules);
        // The new arguments only refer to values inside the record. Holding it here keeps them
        // alive even when the shared map is replaced after a new row.
        if (built) m_storedArguments[locale.str()] = std::move(stored);
        return built;
    }

    std::unique_ptr<OperationArray> array(CopyOperations(m_master));
    // Taken before the loop, because operations without arguments are removed on the way. It lets
    // the loop stop after the last present operation.
    const int present = array->Count();
    int visited = 0;
    for (int i = 1; i < array->Capacity() && visited < present; ++i) {
        Operation* operation = array->At(i);
        if (!operation) continue;
        ++visited;
        if (!operation->SetOperationLocaleAndCodeSet(localeContext, m_codeSet.Get())) return nullptr;
        if (!AddCachedArguments(*operation, rules, averageArgumentCount, localeContext)) return nullptr;
        // Nothing can ever match an operation without arguments.
        if (operation->GetArgumentCount() == 0) array->SetAt(i, nullptr);
    }
    try {
        StoreArguments(locale, *array, rules);
    } catch (const std::bad_alloc&) {
        // Not stored: the copies build their own.
    }
    return array.release();
}

OperationArray* OperationContainer::BuildFromStored(const LocaleArguments& stored,
                                                    const QORV::UTIK::I18NLocaleContext* locale, RuleArray& rules) {
    std::unique_ptr<OperationArray> array(CopyOperations(m_master));
    size_t next = 0;
    for (int i = 1; i < array->Capacity(); ++i) {
        Operation* operation = array->At(i);
        if (!operation) continue;
        if (!operation->SetOperationLocaleAndCodeSet(locale, m_codeSet.Get())) return nullptr;
        // Slots were recorded in ascending order, so one index follows along and advances only on
        // a match. With operations 2, 3 and 5 and slots for 2 and 5, index 3 meets the slot for 5,
        // is cleared, and the slot still waits when 5 comes.
        if (next >= stored.slots.size() || stored.slots[next].slot != i) {
            // It had no arguments.
            array->SetAt(i, nullptr);
            continue;
        }
        const LocaleArguments::Slot& slot = stored.slots[next++];
        for (int32_t a = slot.first; a < slot.first + slot.count; ++a) {
            const LocaleArguments::Stored& argument = stored.arguments[static_cast<size_t>(a)];
            if (!operation->AddStoredArgument(argument.value, stored.links.data() + argument.firstLink,
                                              argument.ruleCount, argument.groupCount, rules)) {
                ZR_RULES_REPORT(-2033, kSource);
                return nullptr;
            }
        }
    }
    return array.release();
}

void OperationContainer::StoreArguments(const QORV::UTIK::StringProxy& locale, OperationArray& array,
                                        RuleArray& rules) {
    // Works in two phases. First all links are collected and checked without changing the array,
    // so each early return leaves it owning its values. Only then does ownership of the values
    // move into the record.
    auto made = std::make_shared<LocaleArguments>();
    made->codeSet = m_codeSet.Get();
    made->masterCapacity = m_master.Capacity();
    made->masterCount = m_master.Count();
    // The links by number, each checked to lead back to its rule or group; any other leaves the
    // locale unstored.
    auto link = [&](const Argument& argument) {
        LocaleArguments::Stored entry{nullptr, static_cast<int32_t>(made->links.size()),
                                      argument.GetRuleCount(), argument.GetBooleanOperatorCount()};
        for (int r = 0; r < entry.ruleCount; ++r) {
            const Rule* rule = argument.GetRule(r);
            const int id = rule ? rule->getRuleId() : -1;
            // A rebuild knows only the number, so the number must lead to this very rule.
            if (id < 0 || id >= rules.Capacity() || rules.At(id) != rule) return false;
            made->links.push_back(id);
        }
        for (int g = 0; g < entry.groupCount; ++g) {
            BooleanOperator* group = argument.GetBooleanOperator(g);
            const int id = group ? group->GetRuleId() : -1;
            const int sequence = group ? group->GetSequence() : 0;
            // Sequence 0 is refused because AddRule reads it as a link to the rule itself, which
            // would turn the group into a plain rule on rebuilding.
            if (id < 0 || id >= rules.Capacity() || !rules.At(id) || sequence == 0 ||
                rules.At(id)->getBooleanOperator(sequence) != group)
                return false;
            made->links.push_back(id);
            made->links.push_back(sequence);
        }
        made->arguments.push_back(entry);
        return true;
    };
    for (int i = 1; i < array.Capacity(); ++i) {
        Operation* operation = array.At(i);
        if (!operation) continue;
        LocaleArguments::Slot slot{i, static_cast<int32_t>(made->arguments.size()), 0};
        if (const Argument* valueLess = operation->GetValueLessArgument())
            if (!link(*valueLess)) return;
        const ArgumentList& list = operation->GetArgumentList();
        for (int a = 0; a < list.Count(); ++a) {
            const StaticValueArgument* argument = list.At(a);
            if (!argument || argument->GetMode() != StaticValueArgument::ADOPTED || !argument->GetValue()) return;
            // The value is taken below, once every link is known.
            if (!link(*argument)) return;
        }
        slot.count = static_cast<int32_t>(made->arguments.size()) - slot.first;
        made->slots.push_back(slot);
    }
    std::string name = locale.str();
    // Inserted while the arguments still own their values, so a throw here moves nothing. From now
    // on this container holds the record its own array is about to refer to.
    m_storedArguments[name] = made;
    // Nothing throws from here on: the arguments refer to the values the record now owns.
    for (const LocaleArguments::Slot& slot : made->slots) {
        const ArgumentList& list = array.At(slot.slot)->GetArgumentList();
        const bool valueLess = array.At(slot.slot)->GetValueLessArgument() != nullptr;
        for (int a = 0; a < list.Count(); ++a) {
            // The value-less argument, if there is one, was entered first, so list positions shift
            // by one: with slot.first 3, list entry 0 belongs to entry 4, otherwise to entry 3.
            LocaleArguments::Stored& entry = made->arguments[static_cast<size_t>(slot.first + (valueLess ? 1 : 0) + a)];
            entry.value = list.At(a)->ReleaseValue();
        }
    }
    std::lock_guard<std::mutex> lock(m_shapes->mutex);
    // If another thread stored this locale first, its record stays in the map, and this array goes
    // on using its own through m_storedArguments.
    m_shapes->argumentsByLocale.try_emplace(std::move(name), std::move(made));
    m_shapesKept = true;
}

void OperationContainer::CopyArgRuleLists(OperationContainer& source, RuleArray& rules) {
    // A fresh copy has no locale arrays yet, and the source's may be growing on its holder's thread.
    if (m_locales.empty()) return;
    // A single source array, the first in map order, supplies the rule links for all locale arrays
    // of this container.
    OperationArray* from = source.m_locales.empty() ? nullptr : source.m_locales.begin()->second.Get();
    for (auto& [name, array] : m_locales) {
        for (int i = 1; i < array->Capacity(); ++i) {
            Operation* operation = array->At(i);
            if (!operation) continue;
            Operation* sourceOperation = from ? from->At(i) : nullptr;
            if (sourceOperation) operation->CopyArgumentRuleLists(*sourceOperation, rules);
        }
    }
}

void OperationContainer::clear() {
    // The shortcut points into m_locales, and the arguments of those arrays refer to values in
    // m_storedArguments. Clearing in this order leaves no pointer to something already deleted.
    m_lastArray = nullptr;
    m_locales.clear();
    m_storedArguments.clear();
    // The rows and shapes go with their last holder.
    m_arguments.reset();
    // A new object is made instead of emptying the old one, which copies of this container may
    // still be using.
    m_shapes = std::make_shared<PlanShapes>();
    m_shapesKept = false;
    m_master.RemoveAll();
}

const std::string* OperationContainer::LocaleOf(const OperationArray& array) const {
    // The array is recognized by its address, so an equal array held by another container is not
    // found. The returned name is the map's own key and lasts as long as that entry.
    for (const auto& [name, held] : m_locales)
        if (held.Get() == &array) return &name;
    return nullptr;
}

std::unique_ptr<ScoringPlan> OperationContainer::NewPlan(OperationArray& array) {
    const std::string* locale = LocaleOf(array);
    // An array this container does not hold gets a plan that is neither taken from the shared
    // shapes nor added to them.
    if (!locale) return std::make_unique<ScoringPlan>(array);
    std::shared_ptr<const ScoringPlanShape> kept;
    {
        std::lock_guard<std::mutex> lock(m_shapes->mutex);
        auto found = m_shapes->byLocale.find(*locale);
        if (found != m_shapes->byLocale.end()) kept = found->second;
    }
    if (kept) {
        if (std::unique_ptr<ScoringPlan> plan = ScoringPlan::Adopt(array, kept)) return plan;
        // An array not built as the kept one's: a plan of its own, not kept.
        return std::make_unique<ScoringPlan>(array);
    }
    // Built outside the lock; when another thread kept a shape meanwhile, that one is taken instead.
    auto plan = std::make_unique<ScoringPlan>(array);
    {
        std::lock_guard<std::mutex> lock(m_shapes->mutex);
        // try_emplace returns the entry that is in the map afterwards, so kept is the shape of
        // whichever thread came first.
        kept = m_shapes->byLocale.try_emplace(*locale, plan->GetShape()).first->second;
        // Marks the shapes as filled, so that the next added row replaces them.
        m_shapesKept = true;
    }
    if (kept == plan->GetShape()) return plan;
    // The plan built here lost to another thread's shape. It is dropped before a plan with the
    // kept shape is set up on the same array.
    plan.reset();
    if (std::unique_ptr<ScoringPlan> adopted = ScoringPlan::Adopt(array, kept)) return adopted;
    return std::make_unique<ScoringPlan>(array);
}
