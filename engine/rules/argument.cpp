/*
 * Turns the compare values of rule operations into arguments, links each argument to the rules and
 * groups a match affects, and scores those links when it is hit. A row enters through
 * Operation::AddArgument, which types its text, wraps it with an optional filter and adds it to a
 * list that must be settled before it is read. AddStoredArgument instead builds arguments that
 * refer to values owned elsewhere. CompareKey then orders a stored value against a key, and Score
 * or ScorePlanned passes a hit on to the score board. One process-wide trace switch, read by the
 * first argument made, turns off the compare shortcuts.
 */
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "pvx26tools/zrrulesdata.h"
#include "rulesmsg.h"
#include "rulestables.h"
#include "scoring.h"
#include "scoringplan.h"
#include "utik21/i18n.h"
#include "utik21/usermessage.h"
#include "xdo16/zrdodata.h"
#include "xrengine/rules_operation.h"
#include "xrengine/rules_scoreboard.h"

using QORV::UTIK::UserMessageException;
using QORV::XDO::ZRDOData;
using QORV::XDO::ZRDODataFilter;

namespace {

const char* const kSource = "argument";

// "DEBUG_XDO_COMPARE": read once, when the process makes its first argument. It writes every
// compared value (message contents included) to standard error, so it is a debugging aid only.
std::once_flag g_traceOnce;
// Set once from the environment; read by threads that never passed the once-flag themselves.
std::atomic<bool> g_traceCompares{false};
// A process-wide switch. Relaxed access is enough because no other data is published through it.
std::atomic<bool> g_literalEvaluation{false};

// The mere presence of the variable counts, so a value such as "0" also turns tracing on. Changes
// to the environment after the first argument have no effect.
void ReadTraceSwitch() {
    std::call_once(g_traceOnce, [] { g_traceCompares.store(std::getenv("DEBUG_XDO_COMPARE") != nullptr, std::memory_order_relaxed); });
}

void TraceValue(std::ostream& out, const ZRDOData& value) {
    std::string text;
    // A value that cannot be converted to text is shown as empty with length 0, so that tracing
    // does not make the compare itself fail.
    try {
        value.getValue(text, nullptr);
    } catch (const std::exception&) {
        text.clear();
    }
    if (text.empty())
        out << "Value:  EMPTY";
    else
        out << "Value: " << text;
    const QORV::UTIK::I18NEncodingContext* codeSet = value.getCodeSet();
    const QORV::UTIK::I18NLocaleContext* locale = value.getLocale();
    out << " Len: " << text.size() << " CodeSet: " << (codeSet ? codeSet->GetName() : "")
        << " Locale: " << (locale ? locale->GetName() : "") << "  CaseSensitive set to "
        << (value.isCaseSensitive() ? "TRUE" : "FALSE") << '\n';
}

bool RuleIdUsable(int ruleId, const RuleArray& rules) {
    return ruleId >= 0 && ruleId < rules.Capacity() && rules.At(ruleId) != nullptr;
}

}  // namespace

void SetLiteralRuleEvaluation(bool on) {
    g_literalEvaluation.store(on, std::memory_order_relaxed);
}

bool LiteralRuleEvaluation() {
    return g_literalEvaluation.load(std::memory_order_relaxed);
}

bool TracesCompares() {
    return g_traceCompares.load(std::memory_order_relaxed);
}

// ---- Argument

Argument::Argument() {
    // The base constructor runs before the body of a derived one, so the switch is already set
    // when StaticValueArgument calls ReadForms.
    ReadTraceSwitch();
}

Argument::~Argument() = default;

void Argument::TakeRulesOf(const Argument& other) {
    for (int i = 0; i < other.m_rules.Count(); ++i) m_rules.Append(other.m_rules.At(i));
    for (int i = 0; i < other.m_groups.Count(); ++i) m_groups.Append(other.m_groups.At(i));
    // m_firstGroup caches entry 0 for the single-group path in Score, so every method here that
    // appends to m_groups has to refresh it.
    m_firstGroup = m_groups.At(0);
}

// Links are looked up again by rule id and group sequence in the given rules, so this argument
// points at those objects and not at the ones of the other argument. A link that finds no
// counterpart is left out, as is a direct link to rule id 0.
void Argument::CopyRuleLists(Argument& other, RuleArray& rules) {
    for (int i = 0; i < other.m_rules.Count(); ++i) {
        Rule* rule = other.m_rules.At(i);
        if (!rule) continue;
        int ruleId = rule->getRuleId();
        if (ruleId > 0 && RuleIdUsable(ruleId, rules)) m_rules.Append(rules.At(ruleId));
    }
    for (int i = 0; i < other.m_groups.Count(); ++i) {
        BooleanOperator* group = other.m_groups.At(i);
        if (!group) continue;
        int ruleId = group->GetRuleId();
        int sequence = group->GetSequence();
        if (sequence < 0 || !RuleIdUsable(ruleId, rules)) continue;
        BooleanOperator* own = rules.At(ruleId)->getBooleanOperator(sequence);
        if (own) m_groups.Append(own);
    }
    m_firstGroup = m_groups.At(0);
}

// Sequence 0 links the rule itself, any other number the group of that number within the rule: (7,
// 0) adds rule 7, (7, 2) adds group 2 of rule 7. The result is 1 even when the id leads to no rule
// and nothing is linked.
int Argument::AddRule(int ruleId, RuleArray& rules, int averageArgumentCount, int sequence) {
    if (!RuleIdUsable(ruleId, rules)) return 1;
    if (sequence == 0) return AppendRule(ruleId, rules, averageArgumentCount);
    BooleanOperator* group = rules.At(ruleId)->getBooleanOperator(sequence);
    if (group) m_groups.Append(group);
    m_firstGroup = m_groups.At(0);
    return 1;
}

int Argument::AppendRule(int ruleId, RuleArray& rules, int /*averageArgumentCount*/) {
    if (!RuleIdUsable(ruleId, rules)) return 1;
    m_rules.Append(rules.At(ruleId));
    return 1;
}

int Argument::Score(CScoreBoard& scoreBoard, uint64_t pass) {
    m_hit = 1;
    m_hitPass = pass;
    for (int i = 0; i < m_rules.Count(); ++i) {
        Rule* rule = m_rules.At(i);
        if (!rule) continue;
        rule->ScoreHit(pass);
        scoreBoard.AddHitRule(rule);
    }
    const int groups = m_groups.Count();
    if (groups == 1) {
        // A single group is taken from the cached pointer without the loop. In both paths a group
        // goes on the board only when its count call returns exactly 1.
        if (m_firstGroup && m_firstGroup->CountArgumentHit(pass) == 1)
            scoreBoard.AddReachedGroup(m_firstGroup);
        return 1;
    }
    for (int i = 0; i < groups; ++i) {
        BooleanOperator* group = m_groups.At(i);
        if (!group) break;
        if (group->CountArgumentHit(pass) == 1) scoreBoard.AddReachedGroup(group);
    }
    return 1;
}

// Rules are scored as in Score, but the groups are not touched here. Their progress is left to the
// plan, which gets this argument's units and links together with the place of the hit.
void Argument::ScorePlanned(CScoreBoard& scoreBoard, uint64_t pass, ScoringPlan& plan, uint64_t place) {
    m_hit = 1;
    m_hitPass = pass;
    for (int i = 0; i < m_rules.Count(); ++i) {
        Rule* rule = m_rules.At(i);
        if (!rule) continue;
        rule->ScoreHit(pass);
        scoreBoard.AddHitRule(rule);
    }
    if (m_planUnitCount > 0) plan.Mark(m_planUnits, m_planLinks, m_planUnitCount, place);
}

// The pass number dates the hit, so nothing has to be reset between passes: a hit scored in pass 4
// reads as 0 in pass 5.
int Argument::IsHit(uint64_t pass) {
    return m_hitPass == pass ? m_hit : 0;
}

void Argument::ClearHit() {
    m_hit = 0;
}

int Argument::Record(int operationId, int index) {
    m_recordedOperationId = operationId;
    m_recordedIndex = index;
    return operationId;
}

void Argument::Read(int& operationId, int& index) {
    operationId = m_recordedOperationId;
    index = m_recordedIndex;
}

// ---- StaticValueArgument

StaticValueArgument::StaticValueArgument(ZRDOData* value, ZRDODataFilter* filter, int mode)
    : m_mode(mode), m_ownsStored(true) {
    // The record itself is owned in each mode, while the mode decides in the destructor about
    // value and filter. ReadForms has to come after both are set because it tests them.
    auto stored = new ArgumentValue;
    stored->value = value;
    stored->filter = filter;
    ReadForms(*stored);
    m_stored = stored;
}

// The record belongs to someone else and must outlive this argument. Its compare forms were worked
// out when it was made, so ReadForms is not run again.
StaticValueArgument::StaticValueArgument(const ArgumentValue& value)
    : m_stored(&value), m_mode(REFERS), m_ownsStored(false) {}

StaticValueArgument::StaticValueArgument(const StaticValueArgument& other)
    : Argument(), m_mode(COPIED), m_ownsStored(true) {
    // Value and filter are duplicated, but the base starts fresh: rule links, group links and hit
    // state are not taken over and have to be added by the caller.
    auto stored = std::make_unique<ArgumentValue>();
    if (other.GetValue()) stored->value = new (std::nothrow) ZRDOData(*other.GetValue());
    if (other.GetFilter()) stored->filter = other.GetFilter()->clone();
    ReadForms(*stored);
    m_stored = stored.release();
}

// Works out once per value whether later compares may take a shortcut. A filter or active tracing
// rules out both forms, since those compares must go through the general path. An integer value of
// 42 without a filter sets plainInteger and stores 42.
void StaticValueArgument::ReadForms(ArgumentValue& stored) {
    const ZRDOData* value = stored.value;
    // The conditions of the integer shortcut in CompareKey, which gives the same answer.
    stored.plainInteger = value && !stored.filter && !g_traceCompares.load(std::memory_order_relaxed) && value->getDataType() == QORV::XDO::ZRDO_INT;
    if (stored.plainInteger) value->getValue(stored.integer);
    // The same for the text shortcut; a form that leans on the process defaults is not kept.
    stored.plainText = value && !stored.filter && !g_traceCompares.load(std::memory_order_relaxed) && value->getTextCompareForm(stored.textForm) &&
                       stored.textForm.text && stored.textForm.lasting;
}

StaticValueArgument::~StaticValueArgument() {
    if (!m_ownsStored) return;
    // Only these two modes own the value and the filter. With any other mode just the record is
    // deleted.
    if (m_mode == ADOPTED || m_mode == COPIED) {
        delete m_stored->value;
        delete m_stored->filter;
    }
    delete m_stored;
}

// Hands the record with its value and filter to the caller, while this argument goes on comparing
// through it. The new owner must therefore keep it alive as long as the argument. A second call
// returns null, because ownership is already gone.
const ArgumentValue* StaticValueArgument::ReleaseValue() {
    if (!m_ownsStored || (m_mode != ADOPTED && m_mode != COPIED)) return nullptr;
    m_ownsStored = false;
    m_mode = REFERS;
    return m_stored;
}

// The sign places the stored value relative to the key: value 5 against key 9 gives -1. The
// searching flag affects only the layout of the trace output, not the result.
int StaticValueArgument::CompareKey(const ZRDOData& key, bool searching) const {
    const ZRDOData* const value = m_stored->value;
    const ZRDODataFilter* const filter = m_stored->filter;
    // Two stored integers compare by value, as the general compare does once it has typed both; it
    // is most of the compares of an evaluation, so it skips the typing.
    if (!filter && !g_traceCompares.load(std::memory_order_relaxed) && value->getDataType() == QORV::XDO::ZRDO_INT &&
        (key.getDataType() == QORV::XDO::ZRDO_INT || key.getDataType() == QORV::XDO::ZRDO_LONG)) {
        int64_t a = 0;
        int64_t b = 0;
        value->getValue(a);
        key.getValue(b);
        // Comparing avoids the overflow that subtracting two distant 64-bit numbers could cause.
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    int r = value->compare(key, filter, 0);
    if (g_traceCompares.load(std::memory_order_relaxed)) {
        if (searching) std::cerr << " --------\n";
        TraceValue(std::cerr, *value);
        TraceValue(std::cerr, key);
        std::cerr << (searching ? " Compare returned: " : "Compare returned: ") << r << '\n';
        if (searching) std::cerr << " --------\n";
    }
    return r;
}

// ---- Operation: argument rows

int Operation::GetArgumentCount() const {
    // With a value-less argument the count is 1 and the list is not consulted, since AddArgument
    // then sends all rows to that one argument.
    if (m_valueLessArgument) return 1;
    SettleArguments();
    return m_arguments.Count();
}

const ArgumentList& Operation::GetArgumentList() const {
    SettleArguments();
    return m_arguments;
}

// It is const because the getters call it, yet the first call still changes the list. Once the
// list is settled, further calls return 1 at once.
int Operation::SettleArguments() const {
    if (m_arguments.IsSettled()) return 1;
    try {
        m_arguments.Settle();
    } catch (const UserMessageException& e) {
        ZR_RULES_LOG_EXCEPTION(e, kSource);
        ZR_RULES_REPORT(-2063, kSource);
        return 0;
    }
    return 1;
}

int Operation::AddArgument(int ruleId, char* valueText, int64_t wholePart, char* decimalPart,
                           RuleArray& rules, int averageArgumentCount, int sequence,
                           const QORV::UTIK::I18NLocaleContext* locale,
                           const QORV::UTIK::I18NEncodingContext* codeSet) {
    if (!m_status) {
        ZR_RULES_REPORT(-2034, kSource);
        return 0;
    }
    // For these operations the value of the row is ignored. All their rows share one value-less
    // argument, made by the first row, which collects the links of each.
    if (m_fieldToField || m_operatorId == 0 || m_operatorId == 1 || m_operatorId == 104 ||
        m_operatorId == 105) {
        if (!m_valueLessArgument) {
            m_valueLessArgument = new (std::nothrow) Argument();
            if (!m_valueLessArgument) {
                ZR_RULES_REPORT(-2033, kSource);
                return 0;
            }
        }
        m_valueLessArgument->AddRule(ruleId, rules, averageArgumentCount, sequence);
        return 1;
    }

    const char* text = valueText ? valueText : "";
    const long textLength = static_cast<long>(std::char_traits<char>::length(text));
    std::unique_ptr<ZRDOData> value;
    std::unique_ptr<ZRDODataFilter> filter;
    try {
        switch (m_dataType) {
            case RULES_DT_INT:
                // The casts below keep the low 32 bits of the whole part, so 4294967301 is stored
                // as 5 and -1 stays -1.
                value = std::make_unique<ZRDOData>(codeSet, locale);
                // The whole-number part decides; the stored text is not read.
                value->setValue(
                    static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wholePart))));
                break;
            case RULES_DT_FLOAT: {
                auto number = std::make_unique<ZRDODataExtendedRulesFloatV2>(codeSet, locale);
                number->setValue(wholePart, decimalPart ? decimalPart : "", 2);
                // The wrapper is made before number is released, so if this allocation throws,
                // number still has an owner.
                value = std::make_unique<ZRDOData>(codeSet, locale);
                value->setValue(number.release(), 1);
                break;
            }
            case RULES_DT_STRING:
            case RULES_DT_STRING_TRIM:
            case RULES_DT_CSSTRING:
            case RULES_DT_CSSTRING_TRIM:
                // Trim types keep the text as stored; their filter trims at compare time. Stored
                // texts are in the process's default encoding, as every stored rules text is, and
                // are converted into the operation's code set like its compare values.
                value = std::make_unique<ZRDOData>(codeSet, locale);
                {
                    ZRDOData stored(nullptr, locale);
                    stored.setValue(text, textLength, 2);
                    value->setValue(stored);
                }
                if (m_dataType == RULES_DT_CSSTRING || m_dataType == RULES_DT_CSSTRING_TRIM)
                    value->setCaseSensitive();
                else
                    value->setCaseInsensitive();
                break;
            case RULES_DT_DATE:
            case RULES_DT_TIME:
            case RULES_DT_DATETIME: {
                std::unique_ptr<QORV::XDO::ZRDODataExtendedOpaque> point;
                if (m_dataType == RULES_DT_DATE)
                    point = std::make_unique<ZRDODataExtendedISODate>(codeSet, locale);
                else if (m_dataType == RULES_DT_TIME)
                    point = std::make_unique<ZRDODataExtendedISOTime>(codeSet, locale);
                else
                    point = std::make_unique<ZRDODataExtendedISODateTime>(codeSet, locale);
                point->setValue(text, textLength, 2);
                value = std::make_unique<ZRDOData>(codeSet, locale);
                value->setValue(point.release(), 1);
                break;
            }
            default:
                ZR_RULES_REPORT(-2057, kSource);
                return 0;
        }
        // Each argument gets its own clone, because an adopting argument deletes its filter when
        // it is destroyed.
        if (m_valueFilter) filter.reset(m_valueFilter->clone());
    } catch (const UserMessageException& e) {
        ZR_RULES_LOG_EXCEPTION(e, kSource);
        ZR_RULES_REPORT(-2063, kSource);
        return 0;
    }

    StaticValueArgument* argument =
        new (std::nothrow) StaticValueArgument(value.get(), filter.get(), StaticValueArgument::ADOPTED);
    if (!argument) {
        ZR_RULES_REPORT(-2033, kSource);
        return 0;
    }
    // Ownership is given up only now that the argument exists. Released earlier, both objects
    // would leak on a failed allocation; not released at all, they would be deleted twice.
    value.release();
    filter.release();

    // The row keeps its own argument until the list is settled: an equal earlier one then takes
    // its rules.
    try {
        m_arguments.Add(argument);
    } catch (const UserMessageException& e) {
        // Deleting the argument also frees the value and the filter it adopted.
        delete argument;
        ZR_RULES_LOG_EXCEPTION(e, kSource);
        ZR_RULES_REPORT(-2063, kSource);
        return 0;
    }
    argument->AddRule(ruleId, rules, averageArgumentCount, sequence);
    return 1;
}

// A null value stands for the value-less argument. Otherwise the new argument only refers to the
// value, whose owner must outlive this operation, and calls must come in the order of the list the
// values were recorded from.
int Operation::AddStoredArgument(const ArgumentValue* value, const int32_t* links, int32_t ruleCount,
                                 int32_t groupCount, RuleArray& rules) {
    if (!m_status) {
        ZR_RULES_REPORT(-2034, kSource);
        return 0;
    }
    Argument* argument = nullptr;
    if (!value) {
        if (!m_valueLessArgument) m_valueLessArgument = new (std::nothrow) Argument();
        argument = m_valueLessArgument;
    } else {
        std::unique_ptr<StaticValueArgument> stored(
            new (std::nothrow) StaticValueArgument(*value));
        if (stored) {
            try {
                m_arguments.AppendInOrder(stored.get());
                argument = stored.release();
            } catch (const std::bad_alloc&) {
            }
        }
    }
    if (!argument) {
        ZR_RULES_REPORT(-2033, kSource);
        return 0;
    }
    for (int32_t i = 0; i < ruleCount; ++i) argument->AddRule(links[i], rules, 0, 0);
    // After the rule ids the links hold pairs of rule id and sequence. With links 4, 9, 7, 2, a
    // ruleCount of 2 and a groupCount of 1, this adds rules 4 and 9 and group 2 of rule 7.
    for (int32_t i = 0; i < groupCount; ++i)
        argument->AddRule(links[ruleCount + 2 * i], rules, 0, links[ruleCount + 2 * i + 1]);
    return 1;
}

void Operation::CopyArgumentRuleLists(Operation& source, RuleArray& rules) {
    // Arguments are paired by position, which means something only once both lists are settled,
    // and only when both operations were built from equal rows.
    SettleArguments();
    source.SettleArguments();
    for (int i = 0; i < m_arguments.Count(); ++i) {
        StaticValueArgument* own = m_arguments.At(i);
        StaticValueArgument* from = source.m_arguments.At(i);
        if (!own || !from) continue;
        from->Record(m_operationId, i);
        own->CopyRuleLists(*from, rules);
    }
}
