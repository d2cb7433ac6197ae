#include <algorithm>
#include <memory>
#include <new>

#include "rulesmsg.h"
#include "rulestables.h"
#include "scoring.h"
#include "scoringplan.h"
#include "utik21/usermessage.h"
#include "xdo16/zrdodata.h"
#include "xrengine/rules_operation.h"
#include "xrengine/rules_rfieldlist.h"
#include "xrengine/rules_scoreboard.h"

using QORV::UTIK::UserMessageException;
using QORV::XDO::ZRDOData;
using QORV::XDO::ZRDODataFilter;

namespace {

const char* const kSource = "opereval";
// The code each compare kind reports its failure with, as the Arg evaluators pass it.
constexpr int kOwnCodes[] = {0, 0, -2077, -2079, -2081, -2080, -2082, -2078};

// A hint only: the line is wanted soon (a null address is ignored).
inline void Prefetch(const void* address) {
#if defined(__GNUC__)
    if (address) __builtin_prefetch(address, 1);
#else
    (void)address;
#endif
}

// The index of the first of the list's integer values not below the key (`count` when none is).
int FirstNotBelow(const int64_t* keys, int count, int64_t key) {
    const int64_t* base = keys;
    size_t n = static_cast<size_t>(count);
    // Halving without a branch on the compare: the step is a conditional move.
    while (n > 1) {
        const size_t half = n / 2;
        base = base[half - 1] < key ? base + half : base;
        n -= half;
    }
    return static_cast<int>(base - keys) + (*base < key ? 1 : 0);
}

// The list's search over the integer values of its arguments, given the first value not below the
// key: the index of the value equal to it, or -1 with `below` the greatest smaller index (or -1) and
// `above` the smallest greater one (or -1). Of equal values the first answers.
int PlaceKey(const int64_t* keys, int count, int64_t key, int first, int& below, int& above) {
    below = -1;
    above = -1;
    if (first < count && keys[first] == key) return first;
    below = first - 1;
    above = first < count ? first : -1;
    return -1;
}

// std::lower_bound (or upper_bound) over a short run of live argument indexes, by a scan.
int LiveBound(const int32_t* live, int count, int value, bool upper) {
    if (count > 8) {
        const int32_t* end = live + count;
        return static_cast<int>((upper ? std::upper_bound(live, end, value) : std::lower_bound(live, end, value)) -
                                live);
    }
    int i = 0;
    if (upper)
        while (i < count && live[i] <= value) ++i;
    else
        while (i < count && live[i] < value) ++i;
    return i;
}

bool Holds(int kind, int r) {
    switch (kind) {
        case OPKIND_EQ:
            return r == 0;
        case OPKIND_NE:
            return r != 0;
        case OPKIND_LT:
            return r < 0;
        case OPKIND_LE:
            return r <= 0;
        case OPKIND_GT:
            return r > 0;
        case OPKIND_GE:
            return r >= 0;
        default:
            return false;
    }
}

}  // namespace

void Operation::SetPlan(ScoringPlan* plan, const int32_t* live, int32_t liveCount, int32_t slot,
                        const int64_t* keys) {
    m_plan = plan;
    m_live = live;
    m_liveCount = liveCount;
    m_planSlot = slot;
    m_planKeys = keys;
    m_keyIndex.clear();
    ReadArgumentForms();
    m_textPlanned = m_formsAnswer && ReadsPlainField() && m_dataType != RULES_DT_INT && m_kind >= OPKIND_EQ &&
                    m_kind <= OPKIND_NE;
    // Values close together are found by one load instead of a search; the index is built here, once.
    const int count = keys && SettleArguments() ? m_arguments.Count() : 0;
    m_integerPlanned = keys && m_arguments.IsSettled() && ReadsPlainField() && m_dataType == RULES_DT_INT &&
                       m_kind >= OPKIND_EQ && m_kind <= OPKIND_NE;
    if (count < 8) return;
    const int64_t low = keys[0];
    const uint64_t span = static_cast<uint64_t>(keys[count - 1]) - static_cast<uint64_t>(low);
    if (span > 4 * static_cast<uint64_t>(count) + 256) return;
    try {
        m_keyIndex.resize(static_cast<size_t>(span) + 1);
    } catch (const std::bad_alloc&) {
        m_keyIndex.clear();
        return;
    }
    int p = 0;
    for (size_t v = 0; v <= span; ++v) {
        while (static_cast<uint64_t>(keys[p]) - static_cast<uint64_t>(low) < v) ++p;
        m_keyIndex[v] = p;
    }
    m_keyIndexLow = low;
}

// What a text key needs for every argument's compare to be one of compare forms, read once with the
// plan (the arguments are settled by then): each a stored text without a filter, in a code set that
// orders by bytes, all in one code set, each case-sensitive or folding 7-bit texts (then the key too
// must be 7-bit).
void Operation::ReadArgumentForms() {
    m_formsAnswer = false;
    m_formsNeedAscii = false;
    m_formsCount = -1;
    m_formsCodeSet = nullptr;
    if (m_xdoType != QORV::XDO::ZRDO_STRING || !m_plan || !m_arguments.IsSettled()) return;
    const int count = m_arguments.Count();
    for (int i = 0; i < count; ++i) {
        const StaticValueArgument* argument = m_arguments.At(i);
        const ZRDOData::TextCompareForm* form = argument ? argument->GetPlainTextForm() : nullptr;
        if (!form || !form->text || !form->byteOrdered || !form->codeSet) return;
        if (m_formsCodeSet && form->codeSet != m_formsCodeSet) return;
        m_formsCodeSet = form->codeSet;
        if (!form->caseSensitive) {
            if (!form->asciiFold || !form->ascii) return;
            m_formsNeedAscii = true;
        }
    }
    m_formsCount = count;
    m_formsAnswer = count > 0;
}

// Whether ReadArgumentForms holds for this key: every argument's compare is then one of the forms.
[[gnu::always_inline]] inline bool Operation::FormsAnswer(const ZRDOData::TextCompareForm& key) const {
    if (!m_formsAnswer || m_formsCount != m_arguments.Count() || !key.codeSet) return false;
    if (m_formsNeedAscii && !key.ascii) return false;
    return key.codeSet == m_formsCodeSet || ZRDOData::sameCodeSet(*m_formsCodeSet, *key.codeSet);
}

int Operation::eval(CScoreBoard& scoreBoard, RFieldList& fieldList, uint64_t pass) {
    m_pass = pass;
    m_fieldList = &fieldList;
    // The usual operation under a plan: a plain field's number against stored integers, searched and
    // walked here, as ScoreRange would.
    if (m_integerPlanned && m_plan->Active() && fieldList.getFieldValueContainer() &&
        fieldList.PlainInteger(m_fieldName1, m_instance1, m_fieldSlot, m_integerKey)) {
        m_value1 = nullptr;
        m_value2 = nullptr;
        m_textKeyPass = 0;
        m_integerKeyPass = pass;
        return ScorePlannedInteger(scoreBoard) == -1 ? 0 : 1;
    }
    // The same for a text whose every compare with the arguments is one of the forms.
    if (m_textPlanned && m_plan->Active() && fieldList.getFieldValueContainer() &&
        fieldList.PlainTextForm(m_fieldName1, m_instance1, m_fieldSlot, m_textKey) && FormsAnswer(m_textKey)) {
        m_value1 = nullptr;
        m_value2 = nullptr;
        m_integerKeyPass = 0;
        m_textKeyPass = pass;
        return ScorePlannedText(scoreBoard) == -1 ? 0 : 1;
    }
    if (ReadsPlainField()) {
        // A plain field against stored values, the usual operation: the source's own value, with
        // none of the operand machinery.
        if (!fieldList.getFieldValueContainer()) return 0;
        m_value2 = nullptr;
        // An integer compare reads a text field's number straight from the text; any other value
        // (and a text that reads otherwise) is the field's value object.
        // A text compare whose every argument compares by forms reads the text's form the same way.
        m_integerKeyPass = 0;
        m_textKeyPass = 0;
        if (m_kind >= OPKIND_EQ && m_kind <= OPKIND_NE && m_dataType == RULES_DT_INT &&
            fieldList.PlainInteger(m_fieldName1, m_instance1, m_fieldSlot, m_integerKey)) {
            m_value1 = nullptr;
            m_integerKeyPass = pass;
        } else if (m_kind >= OPKIND_EQ && m_kind <= OPKIND_NE && m_formsAnswer && m_dataType != RULES_DT_INT &&
                   fieldList.PlainTextForm(m_fieldName1, m_instance1, m_fieldSlot, m_textKey) &&
                   FormsAnswer(m_textKey)) {
            m_value1 = nullptr;
            m_textKeyPass = pass;
        } else {
            m_value1 = fieldList.PlainField(m_fieldName1, m_instance1, m_fieldSlot, pass);
        }
    } else if (GetFieldValues(fieldList) <= 0) {
        return 0;
    }
    if (!m_evaluator) return 0;
    return (this->*m_evaluator)(scoreBoard) == -1 ? 0 : 1;
}

const ZRDOData* Operation::GetField1ValuePtr() const {
    if (!m_value1 && (m_integerKeyPass != 0 || m_textKeyPass != 0) &&
        (m_integerKeyPass == m_pass || m_textKeyPass == m_pass) && m_fieldList)
        m_value1 = m_fieldList->PlainField(m_fieldName1, m_instance1, m_fieldSlot, m_pass);
    return m_value1;
}

// Converts the other operand's value text into a compare value of this operation's data type.
int Operation::FetchOtherOperandCompareValue(const ZRDOData* other, const char* fieldName,
                                             ZRDOData*& compareValue, ZRDODataFilter*& compareFilter) {
    compareValue = nullptr;
    compareFilter = nullptr;
    char* text = nullptr;
    long length = 0;
    try {
        other->getValue(text, length, other->getCodeSet(), 2);
    } catch (const UserMessageException& e) {
        ZR_RULES_LOG_EXCEPTION(e, kSource);
        ZR_RULES_REPORT(-2065, kSource, fieldName);
        return 0;
    }
    std::unique_ptr<char[]> owned(text);
    if (!ConvertCompareValueToXDO(m_dataType, text, length, compareValue, compareFilter, other->getLocale(),
                                  other->getCodeSet())) {
        ZR_RULES_REPORT(-2065, kSource, fieldName);
        return 0;
    }
    return 1;
}

int Operation::GetFieldValues(RFieldList& fieldList) {
    m_value1 = nullptr;
    m_value2 = nullptr;
    std::unique_ptr<ZRDOData> temporaryValue;
    std::unique_ptr<ZRDODataFilter> temporaryFilter;
    int r = 1;

    if (!m_takeOther1) {
        r = fieldList.GetField1(m_plainField1, m_fieldName1, m_subFieldName1, m_functionKind1, m_instance1,
                                m_functionTemplate1, m_functionFilter1, m_compareValue1, m_compareFilter1,
                                m_substringStart1, m_substringLength1, m_substringPad1, m_value1);
    } else {
        r = fieldList.GetField2(m_plainField2, m_fieldName2, m_subFieldName2, m_functionKind2, m_instance2,
                                m_functionTemplate2, m_functionFilter2, m_compareValue2, m_compareFilter2,
                                m_substringStart2, m_substringLength2, m_substringPad2, m_value2);
        if (r > 0 && m_value2) {
            ZRDOData* value = nullptr;
            ZRDODataFilter* filter = nullptr;
            if (!FetchOtherOperandCompareValue(m_value2, m_fieldName2, value, filter)) return 0;
            temporaryValue.reset(value);
            temporaryFilter.reset(filter);
            r = fieldList.GetField1(m_plainField1, m_fieldName1, m_subFieldName1, m_functionKind1,
                                    m_instance1, m_functionTemplate1, m_functionFilter1, value, filter,
                                    m_substringStart1, m_substringLength1, m_substringPad1, m_value1);
        }
    }

    if (r > 0 && m_fieldToField && m_value1 && !m_takeOther1) {
        ZRDOData* compareValue = m_compareValue2;
        ZRDODataFilter* compareFilter = m_compareFilter2;
        if (m_takeOther2) {
            ZRDOData* value = nullptr;
            ZRDODataFilter* filter = nullptr;
            if (!FetchOtherOperandCompareValue(m_value1, m_fieldName1, value, filter)) return 0;
            temporaryValue.reset(value);
            temporaryFilter.reset(filter);
            compareValue = value;
            compareFilter = filter;
        }
        r = fieldList.GetField2(m_plainField2, m_fieldName2, m_subFieldName2, m_functionKind2, m_instance2,
                                m_functionTemplate2, m_functionFilter2, compareValue, compareFilter,
                                m_substringStart2, m_substringLength2, m_substringPad2, m_value2);
    }

    // Field-to-field texts compare in the operator's case mode: on the operation's own copy, as the
    // value belongs to the field source, which other evaluations may read at the same time.
    if (r > 0 && m_fieldToField && m_value1 && m_value2 && m_xdoType == QORV::XDO::ZRDO_STRING &&
        m_template && m_value1->isCaseSensitive() != m_template->isCaseSensitive()) {
        try {
            m_caseCopy = *m_value1;
        } catch (const UserMessageException& e) {
            ZR_RULES_LOG_EXCEPTION(e, kSource);
            return 0;
        }
        if (m_template->isCaseSensitive())
            m_caseCopy.setCaseSensitive();
        else
            m_caseCopy.setCaseInsensitive();
        m_value1 = &m_caseCopy;
    }
    return r;
}

// 1 when the value is a text that a present value filter reduces to nothing.
int Operation::FilteredLengthIsZero(const ZRDOData& value) const {
    char* text = nullptr;
    long length = 0;
    value.getValue(text, length, value.getCodeSet(), 2);
    std::unique_ptr<char[]> owned(text);
    long filteredLength = 0;
    std::unique_ptr<char[]> filtered(
        m_valueFilter->apply(text, length, filteredLength, value.getCodeSet(), value.getLocale()));
    return filteredLength == 0 ? 1 : 0;
}

int Operation::Exist(CScoreBoard& scoreBoard) {
    if (!m_value1) return 0;
    try {
        if (m_value1->getDataType() == QORV::XDO::ZRDO_STRING) {
            if (m_value1->getDataLength() == 0) return 0;
            if (m_valueFilter && FilteredLengthIsZero(*m_value1)) return 0;
        }
    } catch (const UserMessageException& e) {
        ZR_RULES_LOG_EXCEPTION(e, kSource);
        ZR_RULES_REPORT(-2068, kSource);
        return -1;
    }
    if (!m_valueLessArgument) {
        ZR_RULES_REPORT(-2069, kSource, m_fieldName1);
        return -1;
    }
    ScoreArgument(*m_valueLessArgument, scoreBoard);
    return 1;
}

int Operation::NotExist(CScoreBoard& scoreBoard) {
    bool hit = false;
    if (!m_value1) {
        hit = true;
    } else if (m_value1->getDataType() == QORV::XDO::ZRDO_STRING) {
        try {
            hit = m_value1->getDataLength() == 0 || (m_valueFilter && FilteredLengthIsZero(*m_value1));
        } catch (const UserMessageException& e) {
            ZR_RULES_LOG_EXCEPTION(e, kSource);
            ZR_RULES_REPORT(-2068, kSource);
            return -1;
        }
    }
    if (!hit) return 0;
    if (!m_valueLessArgument) {
        ZR_RULES_REPORT(-2070, kSource, m_fieldName1);
        return -1;
    }
    ScoreArgument(*m_valueLessArgument, scoreBoard);
    return 1;
}

int Operation::FieldToField(CScoreBoard& scoreBoard, int kind, int ownCode) {
    if (!m_value1 || !m_value2) return 0;
    int result = 1;
    try {
        int r = m_xdoType == QORV::XDO::ZRDO_EXTENDED
                    ? m_value1->compare(*m_value2, m_extended, m_valueFilter, 0)
                    : m_value1->compare(*m_value2, m_xdoType, m_valueFilter, 0);
        if (Holds(kind, r)) {
            if (m_valueLessArgument)
                ScoreArgument(*m_valueLessArgument, scoreBoard);
            else
                result = -1;
        }
    } catch (const UserMessageException& e) {
        ZR_RULES_LOG_EXCEPTION(e, kSource);
        ZR_RULES_REPORT(-2068, kSource);
        result = -1;
    }
    if (result == -1) ZR_RULES_REPORT(ownCode, kSource, m_fieldName1, m_fieldName2);
    return result;
}

int Operation::F2FEq(CScoreBoard& s) {
    return FieldToField(s, OPKIND_EQ, -2071);
}
int Operation::F2FNe(CScoreBoard& s) {
    return FieldToField(s, OPKIND_NE, -2072);
}
int Operation::F2FLt(CScoreBoard& s) {
    return FieldToField(s, OPKIND_LT, -2073);
}
int Operation::F2FLe(CScoreBoard& s) {
    return FieldToField(s, OPKIND_LE, -2074);
}
int Operation::F2FGt(CScoreBoard& s) {
    return FieldToField(s, OPKIND_GT, -2075);
}
int Operation::F2FGe(CScoreBoard& s) {
    return FieldToField(s, OPKIND_GE, -2076);
}

bool Operation::Planned() const {
    return m_plan && m_plan->Active();
}

void Operation::ScoreArgument(Argument& argument, CScoreBoard& scoreBoard) {
    if (Planned())
        argument.ScorePlanned(scoreBoard, m_pass, *m_plan, static_cast<uint64_t>(static_cast<uint32_t>(m_planSlot)) << 32);
    else
        argument.Score(scoreBoard, m_pass);
}

bool Operation::ScoresOneArgument() const {
    return m_kind == OPKIND_EQ && !m_fieldToField && !m_arguments.AllowsEqual();
}

double Operation::EstimateHolds(int index, bool haveSpan, int64_t low, int64_t high) const {
    if (index < 0) {
        switch (m_kind) {
            case OPKIND_EXIST:
            case OPKIND_NE:
                return 0.9;
            case OPKIND_NOT_EXIST:
            case OPKIND_EQ:
                return 0.1;
            default:
                return 0.5;
        }
    }
    const int count = m_arguments.Count();
    const StaticValueArgument* argument = m_arguments.At(index);
    int64_t value = 0;
    double share = 0.5;
    if (haveSpan && argument && argument->GetPlainInteger(value)) {
        // The field's values taken as spread evenly over the span of its compare values.
        const double width = static_cast<double>(high - low) + 1;
        const double v = static_cast<double>(value);
        const double lo = static_cast<double>(low);
        const double hi = static_cast<double>(high);
        switch (m_kind) {
            case OPKIND_EQ: share = 1 / width; break;
            case OPKIND_NE: share = 1 - 1 / width; break;
            case OPKIND_LT: share = (v - lo) / width; break;
            case OPKIND_LE: share = (v - lo + 1) / width; break;
            case OPKIND_GT: share = (hi - v) / width; break;
            case OPKIND_GE: share = (hi - v + 1) / width; break;
            default: break;
        }
        return std::clamp(share, 0.5 / width, 1.0);
    }
    // Otherwise by the argument's rank among the operation's compare values.
    const double n = static_cast<double>(count) + 1;
    const double rank = static_cast<double>(index) + 1;
    switch (m_kind) {
        case OPKIND_EQ: share = 1 / n; break;
        case OPKIND_NE: share = 1 - 1 / n; break;
        case OPKIND_LT:
        case OPKIND_LE: share = rank / n; break;
        case OPKIND_GT:
        case OPKIND_GE: share = (n - rank) / n; break;
        default: break;
    }
    return share;
}

// The index of the plan's value equal to the key (the first of equal ones), or -1 with `below` and
// `above` as PlaceKey gives them.
[[gnu::always_inline]] inline int Operation::FindInPlanKeys(int count, int64_t keyInteger, int& below, int& above) const {
    const int64_t* keys = m_planKeys;
    int first = 0;
    if (m_keyIndex.empty()) {
        first = FirstNotBelow(keys, count, keyInteger);
    } else if (keyInteger >= m_keyIndexLow) {
        const uint64_t offset = static_cast<uint64_t>(keyInteger) - static_cast<uint64_t>(m_keyIndexLow);
        first = offset < m_keyIndex.size() ? m_keyIndex[static_cast<size_t>(offset)] : count;
    }
    return PlaceKey(keys, count, keyInteger, first, below, above);
}

// The search of ScoreRange over field 1's value: the first and (in `last`) the last index of the
// arguments equal to the key, -1 for none, with `below` and `above` as PlaceKey gives them. Throws
// what the compares throw.
int Operation::SearchKey(int count, bool planned, bool textInteger, int& below, int& above, int& last) {
    // Integer arguments read a text field as a number at every compare; reading it once gives
    // every compare the same answer. A text that is no such number keeps the compares (and
    // their failure) as they are, and traced compares show the field's own text.
    const bool literal = !textInteger && LiteralRuleEvaluation();
    const ZRDOData* key = m_value1;
    // Only a text or bytes value reads as a compare number; any other is compared as it is.
    const int valueType = textInteger ? static_cast<int>(QORV::XDO::ZRDO_STRING) : m_value1->getDataType();
    const bool text = valueType == QORV::XDO::ZRDO_BYTES || valueType == QORV::XDO::ZRDO_STRING ||
                      valueType == QORV::XDO::ZRDO_STRING_FORM || valueType == QORV::XDO::ZRDO_WSTRING;
    if (textInteger) {
        // The number as the value's reading gives it, for the compares that take the value.
        m_numberKey.setValue(m_integerKey);
        key = &m_numberKey;
    } else if (text && m_dataType == RULES_DT_INT && !literal && !TracesCompares()) {
        // The operations of a plain field share its number through the evaluation's field list.
        if (m_plainField1 && m_fieldList) {
            if (const ZRDOData* number =
                    m_fieldList->CompareNumber(*m_value1, m_fieldName1, m_instance1, m_pass, m_fieldSlot))
                key = number;
        } else if (m_value1->getCompareNumber(m_numberKey)) {
            key = &m_numberKey;
        }
    }
    // An integer key is read once; stored integers then compare with it without a call.
    int64_t keyInteger = textInteger ? m_integerKey : 0;
    const bool keyIsInteger =
        textInteger ||
        (!literal && (key->getDataType() == QORV::XDO::ZRDO_INT || key->getDataType() == QORV::XDO::ZRDO_LONG));
    if (keyIsInteger && !textInteger) key->getValue(keyInteger);
    // A text key is read once for the byte compares of stored texts; the literal path and traced
    // compares take the full compare every time.
    ZRDOData::TextCompareForm keyTextForm;
    const ZRDOData::TextCompareForm* keyText =
        !textInteger && text && m_xdoType == QORV::XDO::ZRDO_STRING && !literal && !TracesCompares() &&
                key->getTextCompareForm(keyTextForm)
            ? &keyTextForm
            : nullptr;
    auto compare = [key, keyIsInteger, keyInteger, keyText](const StaticValueArgument& argument) {
        return argument.CompareKey(*key, keyIsInteger, keyInteger, keyText);
    };
    // The plan keeps the values of an all-integer list side by side: the same search, without
    // reaching every argument it passes.
    const int64_t* keys = planned && keyIsInteger ? m_planKeys : nullptr;
    int found = -1;
    if (keys) {
        found = FindInPlanKeys(count, keyInteger, below, above);
    } else {
        found = m_arguments.SearchWith(compare, 0, count - 1, below, above);
    }
    int first = found;
    last = found;
    if (found >= 0 && m_arguments.AllowsEqual()) {
        while (first > 0 && compare(*m_arguments.At(first - 1)) == 0) --first;
        while (last < count - 1 && compare(*m_arguments.At(last + 1)) == 0) ++last;
    }
    return first;
}

// The arguments that hold for the search's answer (`first` to `last` equal to the key, -1 for none,
// else `below` and `above` around it) are recorded for the plan and scored; the count scored.
[[gnu::always_inline]] inline int Operation::ScoreFound(CScoreBoard& scoreBoard, int kind, int count, bool planned,
                                                        int first, int last, int below, int above) {
    const int found = first;
    // The arguments that hold: indexes `down` to 0, walked downward, then `up` to `upEnd`.
    int down = -1;
    int up = -1;
    int upEnd = count - 1;
    switch (kind) {
        case OPKIND_EQ:
            if (found >= 0) {
                up = first;
                upEnd = last;
            }
            break;
        case OPKIND_NE:
            down = found >= 0 ? first - 1 : below;
            up = found >= 0 ? first + 1 : above;
            break;
        case OPKIND_GT:
            down = found >= 0 ? first - 1 : below;
            break;
        case OPKIND_GE:
            down = found >= 0 ? last : below;
            break;
        case OPKIND_LT:
            up = found >= 0 ? last + 1 : above;
            break;
        case OPKIND_LE:
            up = found >= 0 ? first : above;
            break;
        default:
            break;
    }
    if (up < 0 || up >= count) {
        up = 0;
        upEnd = -1;
    }
    m_rangePass = m_pass;
    m_downLow = 0;
    m_downHigh = down;
    m_upLow = up;
    m_upHigh = upEnd;
    if (down < 0 && up > upEnd) return 0;
    return WalkFound(scoreBoard, planned, down, up, upEnd);
}

// ScoreFound's walk over the arguments that hold: indexes `down` to 0, then `up` to `upEnd`.
int Operation::WalkFound(CScoreBoard& scoreBoard, bool planned, int down, int up, int upEnd) {
    int scored = 0;
    if (planned) {
        // Under a plan only the arguments with something to score are walked, in the same order.
        const uint64_t slotPlace = static_cast<uint64_t>(static_cast<uint32_t>(m_planSlot)) << 32;
        auto scorePlanned = [&](int position, int step, uint32_t walk) {
            if (position + 8 * step >= 0 && position + 8 * step < m_liveCount)
                Prefetch(m_arguments.At(m_live[position + 8 * step]));
            m_arguments.At(m_live[position])->ScorePlanned(scoreBoard, m_pass, *m_plan, slotPlace | walk);
        };
        scored = (down + 1) + (upEnd - up + 1);
        // The live arguments at or below `down`, downward; then those from `up` to `upEnd`.
        const int top = down >= 0 ? LiveBound(m_live, m_liveCount, down, true) : 0;
        // The step of each in the walk, as ScoredAt gives it.
        for (int p = top - 1; p >= 0; --p) scorePlanned(p, -1, static_cast<uint32_t>(down - m_live[p]));
        if (up <= upEnd)
            for (int p = LiveBound(m_live, m_liveCount, up, false); p < m_liveCount && m_live[p] <= upEnd; ++p)
                scorePlanned(p, 1, static_cast<uint32_t>(down + 1 + m_live[p] - up));
    } else {
        // A walk of step -1 or 1 asks the memory ahead for the arguments and the groups it will
        // count: on a large base every argument and group is a cache miss, and the walk is known
        // in advance.
        auto score = [&](int i, int step) {
            if (const StaticValueArgument* ahead = m_arguments.At(i + 8 * step)) Prefetch(ahead);
            if (const StaticValueArgument* near = m_arguments.At(i + 4 * step)) Prefetch(near->FirstGroup());
            StaticValueArgument* argument = m_arguments.At(i);
            if (!argument) return;
            argument->Score(scoreBoard, m_pass);
            ++scored;
        };
        for (int i = down; i >= 0; --i) score(i, -1);
        for (int i = up; i <= upEnd; ++i) score(i, 1);
    }
    return scored;
}

// ScoreRange's search for a plain field's number over the plan's values, kept apart from the
// general set-up: no compare can fail on the way to the walk.
int Operation::ScorePlannedInteger(CScoreBoard& scoreBoard) {
    if (!m_arguments.IsSettled() && !SettleArguments()) return 0;
    const int count = m_arguments.Count();
    if (count == 0) return 0;
    int below = -1;
    int above = -1;
    int first = FindInPlanKeys(count, m_integerKey, below, above);
    int last = first;
    if (first >= 0 && m_arguments.AllowsEqual()) {
        while (first > 0 && m_planKeys[first - 1] == m_integerKey) --first;
        while (last < count - 1 && m_planKeys[last + 1] == m_integerKey) ++last;
    }
    try {
        return ScoreFound(scoreBoard, m_kind, count, true, first, last, below, above) > 0 ? 1 : 0;
    } catch (const UserMessageException& e) {
        ZR_RULES_LOG_EXCEPTION(e, kSource);
        ZR_RULES_REPORT(-2068, kSource);
        ZR_RULES_REPORT(kOwnCodes[m_kind], kSource, m_fieldName1);
        return -1;
    }
}

// ScoreRange's search for a text key by forms, kept apart as ScorePlannedInteger is. FormsAnswer
// held for the key, so each compare is the byte compare compareTextForms would make.
int Operation::ScorePlannedText(CScoreBoard& scoreBoard) {
    if (!m_arguments.IsSettled() && !SettleArguments()) return 0;
    const int count = m_arguments.Count();
    if (count == 0) return 0;
    const ZRDOData::TextCompareForm& key = m_textKey;
    auto compare = [&key](const StaticValueArgument& argument) {
        const ZRDOData::TextCompareForm& form = *argument.GetPlainTextForm();
        return ZRDOData::compareTextBytes(form.data, form.size, key.data, key.size, !form.caseSensitive);
    };
    int below = -1;
    int above = -1;
    int first = m_arguments.SearchWith(compare, 0, count - 1, below, above);
    int last = first;
    if (first >= 0 && m_arguments.AllowsEqual()) {
        while (first > 0 && compare(*m_arguments.At(first - 1)) == 0) --first;
        while (last < count - 1 && compare(*m_arguments.At(last + 1)) == 0) ++last;
    }
    try {
        return ScoreFound(scoreBoard, m_kind, count, true, first, last, below, above) > 0 ? 1 : 0;
    } catch (const UserMessageException& e) {
        ZR_RULES_LOG_EXCEPTION(e, kSource);
        ZR_RULES_REPORT(-2068, kSource);
        ZR_RULES_REPORT(kOwnCodes[m_kind], kSource, m_fieldName1);
        return -1;
    }
}

// One binary search, then the arguments whose condition holds are scored walking outward from
// the search position.
int Operation::ScoreRange(CScoreBoard& scoreBoard, int kind, int ownCode) {
    // The list is settled once; the tests are written out, as the members are exported calls.
    if (!m_arguments.IsSettled() && !SettleArguments()) return 0;
    const int count = m_arguments.Count();
    // The key read from the field's text by the field list, for this evaluation.
    const bool textInteger = m_integerKeyPass == m_pass && m_integerKeyPass != 0;
    const bool textForm = m_textKeyPass == m_pass && m_textKeyPass != 0;
    if ((!m_value1 && !textInteger && !textForm) || count == 0) return 0;
    int scored = 0;
    const bool planned = m_plan && m_plan->Active();
    try {
        int below = -1;
        int above = -1;
        int first = -1;
        int last = -1;
        if (textInteger && planned && m_planKeys) {
            // The field's number against the plan's values of an all-integer list: every compare is
            // one of two integers, so the search and the run of equal values need no argument.
            first = last = FindInPlanKeys(count, m_integerKey, below, above);
            if (first >= 0 && m_arguments.AllowsEqual()) {
                while (first > 0 && m_planKeys[first - 1] == m_integerKey) --first;
                while (last < count - 1 && m_planKeys[last + 1] == m_integerKey) ++last;
            }
        } else if (textForm) {
            // Every compare is one of the forms (FormsAnswer).
            const ZRDOData::TextCompareForm& key = m_textKey;
            auto compare = [&key](const StaticValueArgument& argument) {
                int r = 0;
                ZRDOData::compareTextForms(*argument.GetPlainTextForm(), key, r);
                return r;
            };
            first = last = m_arguments.SearchWith(compare, 0, count - 1, below, above);
            if (first >= 0 && m_arguments.AllowsEqual()) {
                while (first > 0 && compare(*m_arguments.At(first - 1)) == 0) --first;
                while (last < count - 1 && compare(*m_arguments.At(last + 1)) == 0) ++last;
            }
        } else {
            first = SearchKey(count, planned, textInteger, below, above, last);
        }
        scored = ScoreFound(scoreBoard, kind, count, planned, first, last, below, above);
    } catch (const UserMessageException& e) {
        ZR_RULES_LOG_EXCEPTION(e, kSource);
        ZR_RULES_REPORT(-2068, kSource);
        ZR_RULES_REPORT(ownCode, kSource, m_fieldName1);
        return -1;
    }
    return scored > 0 ? 1 : 0;
}

int Operation::ArgEq(CScoreBoard& s) {
    return ScoreRange(s, OPKIND_EQ, -2077);
}
int Operation::ArgNe(CScoreBoard& s) {
    return ScoreRange(s, OPKIND_NE, -2078);
}
int Operation::ArgGt(CScoreBoard& s) {
    return ScoreRange(s, OPKIND_GT, -2079);
}
int Operation::ArgGe(CScoreBoard& s) {
    return ScoreRange(s, OPKIND_GE, -2080);
}
int Operation::ArgLt(CScoreBoard& s) {
    return ScoreRange(s, OPKIND_LT, -2081);
}
int Operation::ArgLe(CScoreBoard& s) {
    return ScoreRange(s, OPKIND_LE, -2082);
}
