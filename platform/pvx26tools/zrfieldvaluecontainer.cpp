/*
 * Evaluates functions over the repeated instances of a named field: extremes, sum, average, last,
 * count, search by value and substring. The class reads its data through its own GetFieldCount and
 * GetField; the helpers above the methods gather the instances that have a value, convert them to
 * a template's type and pick or add them up. Exceptions derived from std::exception that arise on
 * the way are turned into result codes, so callers must look at the return value, and "no value"
 * is reported apart from failure.
 */
#include "pvx26tools/zrfieldvaluecontainer.h"

#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pvx26tools/zrrulesdata.h"
#include "utik21/i18n.h"

using QORV::XDO::ZRDOData;
using QORV::XDO::ZRDODataExtendedOpaque;
using QORV::XDO::ZRDODataFilter;

namespace {

bool IsTextType(int t) {
    return t == 1 || t == 2 || t == 13 || t == 17;
}

// Keeps the field's own index, because instances without a value are skipped and the position in
// the vector can then differ: with instance 0 empty, the first entry has index 1. The pointer is
// borrowed from the container.
struct Instance {
    int index;
    const ZRDOData* value;
};

// The value converted into the template's type (its own type without a template), in the value's
// code set and locale, with the template's case mode. Throws when it does not convert.
void ConvertTo(const ZRDOData& src, const ZRDOData* tmpl, ZRDOData& out) {
    out.clear(0);
    out.setCodeSet(src.getCodeSet());
    out.setLocale(src.getLocale());
    int type = tmpl ? tmpl->getDataType() : 0;
    if (type == 0 || type == src.getDataType()) {
        ZRDODataExtendedOpaque* want = nullptr;
        ZRDODataExtendedOpaque* have = nullptr;
        // Type 19 covers more than one extended type, so an equal type code is not enough for a
        // plain copy; the type names must match too. Otherwise the value goes through its text
        // form below.
        bool sameExtended = type != 19 || (tmpl->getExtendedValue(want, 2) && src.getExtendedValue(have, 2) &&
                                           std::strcmp(want->getTypeName(), have->getTypeName()) == 0);
        if (sameExtended) {
            out.setValue(src);
            if (tmpl) tmpl->isCaseSensitive() ? out.setCaseSensitive() : out.setCaseInsensitive();
            return;
        }
    }
    // Reached only with a template: without one, type is 0 and the copy above has already
    // returned. That is why tmpl is used unchecked from here on.
    std::string text;
    src.getValue(text, nullptr);
    if (type == 19) {
        ZRDODataExtendedOpaque* model = nullptr;
        if (!tmpl->getExtendedValue(model, 2)) throw std::invalid_argument("template without extended value");
        // The template only serves as a factory for an empty object of its type. The unique_ptr
        // frees that object if setValue throws; release then hands it to out.
        std::unique_ptr<ZRDODataExtendedOpaque> ext(model->createEmpty());
        ext->setCodeSet(src.getCodeSet());
        ext->setLocale(src.getLocale());
        ext->setValue(text.data(), static_cast<long>(text.size()), 0);
        out.setValue(ext.release(), 1);
    } else if (IsTextType(type)) {
        out.setValue(text.data(), static_cast<long>(text.size()), type);
    } else {
        out.setDataType(type);
        out.setValue(text.data(), static_cast<long>(text.size()), 0);
    }
    tmpl->isCaseSensitive() ? out.setCaseSensitive() : out.setCaseInsensitive();
}

// The instances that have a value; false when the field count cannot be had.
bool CollectInstances(ZRFieldValueContainer& source, char* name, std::vector<Instance>& out) {
    int count = source.GetFieldCount(name);
    if (count < 0) return false;
    for (int i = 0; i < count; ++i) {
        const ZRDOData* v = source.GetField(name, i);
        // Indexes go in ascending order, so values.back() is the last instance that has a value.
        if (v) out.push_back({i, v});
    }
    return true;
}

// Position in `values` of the first greatest (MAX) or smallest (MIN) value, compared in the template's
// type after the filter; `converted` receives that value converted.
size_t PickExtreme(const std::vector<Instance>& values, unsigned int kind, const ZRDOData* tmpl,
                   const ZRDODataFilter* filter, ZRDOData& converted) {
    // Needs at least one value; both callers return earlier when the list is empty.
    size_t best = 0;
    ConvertTo(*values[0].value, tmpl, converted);
    ZRDOData candidate;
    for (size_t i = 1; i < values.size(); ++i) {
        ConvertTo(*values[i].value, tmpl, candidate);
        int c = candidate.compare(converted, filter, 0);
        // Strict comparisons keep the earlier of equal values: for 3, 7, 7 the maximum is at
        // position 1.
        if ((kind == ZRFieldValueContainer::FN_MAX && c > 0) ||
            (kind == ZRFieldValueContainer::FN_MIN && c < 0)) {
            best = i;
            // A copy is needed, since the next round clears and refills candidate.
            converted = candidate;
        }
    }
    return best;
}

// SUM or AVG of the values in the template's type: integers, doubles or exact decimals.
bool SumValues(const std::vector<Instance>& values, bool average, const ZRDOData& tmpl, ZRDOData& out) {
    int type = tmpl.getDataType();
    uint64_t n = values.size();
    if (type == 19) {
        ZRDODataExtendedOpaque* model = nullptr;
        // Of the extended types only this class is summed here; a template of another one makes
        // the call fail.
        if (!tmpl.getExtendedValue(model, 2) || !dynamic_cast<ZRDODataExtendedRulesFloatV2*>(model))
            return false;
        std::unique_ptr<ZRDODataExtendedRulesFloatV2> sum;
        ZRDOData converted;
        for (const Instance& inst : values) {
            ConvertTo(*inst.value, &tmpl, converted);
            ZRDODataExtendedOpaque* ext = nullptr;
            converted.getExtendedValue(ext, 2);
            const auto& f = static_cast<const ZRDODataExtendedRulesFloatV2&>(*ext);
            // The first value is cloned as the starting sum, so no zero of the right type has to
            // be built. As the list is not empty, sum is set by the time divide is reached.
            if (!sum) {
                sum.reset(static_cast<ZRDODataExtendedRulesFloatV2*>(f.clone()));
            } else {
                sum->add(f);
            }
        }
        if (average) sum->divide(n);
        out.setValue(sum.release(), 1);
        return true;
    }
    // These values are read directly as doubles, without ConvertTo, and the result is stored as a
    // double for both type codes.
    if (type == 11 || type == 12) {
        double total = 0;
        for (const Instance& inst : values) {
            double d = 0;
            inst.value->getValue(d);
            total += d;
        }
        out.setValue(average ? total / static_cast<double>(n) : total);
        return true;
    }
    if (type < 5 || type > 10) return false;
    // Integers: summed in 128 bits, then fitted into the template's type.
    __int128 total = 0;
    for (const Instance& inst : values) {
        int64_t i = 0;
        // Unsigned types are read as uint64_t, because values above the int64_t maximum would not
        // fit the signed read of the other branch.
        if (inst.value->getDataType() == 8 || inst.value->getDataType() == 10 ||
            inst.value->getDataType() == 6) {
            uint64_t u = 0;
            inst.value->getValue(u);
            total += u;
        } else {
            inst.value->getValue(i);
            total += i;
        }
    }
    // Integer division drops the fraction toward zero: 3 and 4 average to 3, -3 and -4 to -3. It
    // comes before the range check, so 30000 and 30000 in an int16_t template have a valid average
    // although their sum of 60000 is refused.
    if (average) total /= static_cast<__int128>(n);
    struct Range {
        __int128 lo, hi;
    };
    // Indexed by type - 5, so the rows must stay in the order of type codes 5 to 10, the same as
    // in the switch below.
    static const Range ranges[] = {{std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()},
                                   {0, std::numeric_limits<uint16_t>::max()},
                                   {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()},
                                   {0, std::numeric_limits<uint32_t>::max()},
                                   {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()},
                                   {0, std::numeric_limits<uint64_t>::max()}};
    const Range& r = ranges[type - 5];
    if (total < r.lo || total > r.hi) return false;
    switch (type) {
        case 5:
            out.setValue(static_cast<int16_t>(total));
            break;
        case 6:
            out.setValue(static_cast<uint16_t>(total));
            break;
        case 7:
            out.setValue(static_cast<int32_t>(total));
            break;
        case 8:
            out.setValue(static_cast<uint32_t>(total));
            break;
        case 9:
            out.setValue(static_cast<int64_t>(total));
            break;
        default:
            out.setValue(static_cast<uint64_t>(total));
            break;
    }
    return true;
}

}  // namespace

ZRFieldValueContainer::~ZRFieldValueContainer() = default;

// Returns 1 on success, which includes a field without values, where out stays cleared, and 0 on
// failure. Only SUM and AVG require a template; MAX and MIN compare the values in their own types
// without one.
int ZRFieldValueContainer::EvalFieldFunction(char* name, unsigned int kind, ZRDOData* functionTemplate,
                                             ZRDOData& out, ZRDODataFilter* filter) {
    out.clear(0);
    if (!name) return 0;
    if (kind != FN_MAX && kind != FN_MIN && kind != FN_AVG && kind != FN_SUM && kind != FN_LAST &&
        kind != FN_COUNT)
        return 0;
    // A source's own reads may throw too; the result code is the only failure report.
    try {
        // COUNT takes the field count as it is, so instances without a value are included, unlike
        // in the other functions.
        if (kind == FN_COUNT) {
            int count = GetFieldCount(name);
            if (count < 0) return 0;
            out.setValue(static_cast<int32_t>(count));
            return 1;
        }
        std::vector<Instance> values;
        if (!CollectInstances(*this, name, values)) return 0;
        if (values.empty()) return 1;  // no instance: no value, no failure
        switch (kind) {
            // LAST hands back the value unconverted; template and filter play no part.
            case FN_LAST:
                out.setCodeSet(values.back().value->getCodeSet());
                out.setLocale(values.back().value->getLocale());
                out.setValue(*values.back().value);
                return 1;
            case FN_MAX:
            case FN_MIN:
                // The winner's position is not needed here: out itself serves as the running best
                // and ends up holding the converted value.
                PickExtreme(values, kind, functionTemplate, filter, out);
                return 1;
            default:
                // Fails without a template, for a type that cannot be summed, or when an integer
                // total does not fit the template's type.
                if (!functionTemplate || !SumValues(values, kind == FN_AVG, *functionTemplate, out)) {
                    out.clear(0);
                    return 0;
                }
                return 1;
        }
    } catch (const std::exception&) {
        out.clear(0);
        return 0;
    }
}

// Gives the field index of the chosen instance instead of its value. The two try blocks keep
// failures apart: trouble while reading the field yields INST_BAD_ARGS, trouble while converting
// or comparing yields INST_COMPARE_FAILED.
int ZRFieldValueContainer::EvalFieldFunctionInstance(char* name, unsigned int kind,
                                                     ZRDOData* functionTemplate, ZRDODataFilter* filter) {
    if (!name || (kind != FN_MAX && kind != FN_MIN && kind != FN_LAST)) return INST_BAD_ARGS;
    std::vector<Instance> values;
    try {
        if (!CollectInstances(*this, name, values)) return INST_BAD_ARGS;
    } catch (const std::exception&) {
        return INST_BAD_ARGS;
    }
    if (values.empty()) return INST_NONE;
    if (kind == FN_LAST) return values.back().index;
    try {
        ZRDOData converted;
        return values[PickExtreme(values, kind, functionTemplate, filter, converted)].index;
    } catch (const std::exception&) {
        return INST_COMPARE_FAILED;
    }
}

// Returns the index of the first instance that compares equal and copies its value to out;
// INST_NONE means that no instance matched. Instances without a value are passed over but still
// count in the index.
int ZRFieldValueContainer::GetFieldInstanceEqualTo(char* name, ZRDOData* compareValue, ZRDODataFilter* filter,
                                                   ZRDOData& out) {
    out.clear(0);
    if (!name || !compareValue) return INST_BAD_ARGS;
    try {
        int count = GetFieldCount(name);
        if (count < 0) return INST_BAD_ARGS;
        for (int i = 0; i < count; ++i) {
            const ZRDOData* v = GetField(name, i);
            if (!v) continue;
            // The inner try reports a failed comparison under its own code; the first one ends the
            // search, even if a later instance would match.
            try {
                if (compareValue->compare(*v, filter, 0) != 0) continue;
            } catch (const std::exception&) {
                return INST_COMPARE_FAILED;
            }
            out.setCodeSet(v->getCodeSet());
            out.setLocale(v->getLocale());
            out.setValue(*v);
            return i;
        }
    } catch (const std::exception&) {
        out.clear(0);
        return INST_BAD_ARGS;
    }
    return INST_NONE;
}

// start and length count characters in the value's code set, not bytes, and start is 0-based. A
// length of 0 means up to the end, in which case nothing is padded. An instance of -1 is passed on
// to GetField; lower numbers are refused.
int ZRFieldValueContainer::GetFieldSubString(char* name, int instance, ZRDOData& out, int start, int length,
                                             char* pad) {
    out.clear(0);
    if (!name || instance < -1 || start < 0 || length < 0) return 0;
    try {
        const ZRDOData* v = GetField(name, instance);
        if (!v) return 1;  // no such instance: no value, no failure
        std::string text;
        v->getValue(text, nullptr);
        const QORV::UTIK::I18NEncodingContext* codeSet = v->getCodeSet();
        QORV::UTIK::I18NEncoding enc(codeSet);
        size_t chars = enc.StringLength(text.data(), text.size());
        size_t want = length == 0 ? QORV::UTIK::I18NEncoding::npos : static_cast<size_t>(length);
        std::string result;
        size_t found = 0;
        // A start at or beyond the end leaves result empty and found at 0, so with a pad the whole
        // length is filled.
        if (static_cast<size_t>(start) < chars) {
            size_t byteStart = 0, byteLength = 0;
            enc.Substring(text.data(), text.size(), static_cast<size_t>(start), want, byteStart, byteLength,
                          &found);
            result = text.substr(byteStart, byteLength);
        }
        // Pads by the characters still missing: "ABC" from 1 with length 5 and pad "*" finds 2
        // characters and becomes "BC***". Without a pad the shorter text is returned as it is.
        if (length > 0 && found < static_cast<size_t>(length) && pad && *pad) {
            // The pad character in the value's code set.
            std::string padChar;
            // Only the first byte of pad is used. Its converted form may take several bytes, so it
            // is kept as a string and appended whole.
            if (static_cast<unsigned char>(pad[0]) < 0x80) {
                padChar = codeSet->FromASCII(pad[0]);
            } else {
                char buf[8];
                uint32_t bufLength = sizeof buf;
                const auto* latin = QORV::UTIK::I18NEncoding::GetContext(819);
                if (latin && QORV::UTIK::I18NConvertEncoding(pad, 1, *latin, buf, bufLength, *codeSet)) {
                    padChar.assign(buf, bufLength);
                }
            }
            // A pad that could not be converted fails the call instead of giving a result that is
            // too short; out is still empty from the clear at the start.
            if (padChar.empty()) return 0;
            for (size_t i = found; i < static_cast<size_t>(length); ++i) result += padChar;
        }
        out.setCodeSet(codeSet);
        out.setLocale(v->getLocale());
        out.setValue(result.data(), static_cast<long>(result.size()), 2);
        return 1;
    } catch (const std::exception&) {
        out.clear(0);
        return 0;
    }
}
