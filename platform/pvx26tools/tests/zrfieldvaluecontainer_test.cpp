/*
 * Checks the calculations that the container base class offers on top of a field source: maximum,
 * minimum, sum and the like, the search for an equal instance, and substrings. A small in-memory
 * source supplies the values and can be told by field name to fail or throw. A template value
 * decides the type in which instances are compared or added. Results are converted to UTF-8 text,
 * so values of different types and code sets can be compared with plain literals.
 */
#include "pvx26tools/zrfieldvaluecontainer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pvx26tools/zrrulesdata.h"
#include "utik21/i18n.h"
#include "xdo16/xdo16.h"

using QORV::UTIK::I18NEncoding;
using QORV::XDO::ZRDOData;

namespace {

// A field source over named lists of text values; instance -1 is the first instance; the field
// "BROKEN" cannot be counted; reading "THROWS" throws, and so does counting "THROWCOUNT".
class Fields : public ZRFieldValueContainer {
  public:
    // The bytes are taken as text in the given code set, 819 being ISO-8859-1. Adding to a name
    // again appends further instances.
    void Add(const std::string& name, const std::vector<std::string>& texts, int ccsid = 819) {
        for (const std::string& t : texts) {
            auto v = std::make_unique<ZRDOData>(I18NEncoding::GetContext(ccsid), nullptr);
            v->setValue(t.data(), static_cast<long>(t.size()), 2);
            m_fields[name].push_back(std::move(v));
        }
    }
    char* GetFieldAscii(char*, int) override { return nullptr; }
    // The returned value stays owned by this object; a null pointer stands for an unknown field or
    // an instance out of range.
    const ZRDOData* GetField(char* name, int instance) override {
        if (std::strcmp(name, "THROWS") == 0) throw std::runtime_error("unreadable field");
        auto it = m_fields.find(name);
        if (it == m_fields.end()) return nullptr;
        if (instance == -1) instance = 0;
        if (instance < 0 || static_cast<size_t>(instance) >= it->second.size()) return nullptr;
        return it->second[static_cast<size_t>(instance)].get();
    }
    int GetFieldCount(char* name) override {
        if (std::strcmp(name, "BROKEN") == 0) return -1;
        if (std::strcmp(name, "THROWCOUNT") == 0) throw std::runtime_error("uncountable field");
        // Counts two instances for THROWS, so that an evaluation gets past the count and meets the
        // exception while reading.
        if (std::strcmp(name, "THROWS") == 0) return 2;
        auto it = m_fields.find(name);
        return it == m_fields.end() ? 0 : static_cast<int>(it->second.size());
    }
    int SetInputLocale(const char*) override { return 1; }
    int SetInputCodeSet(const char*) override { return 1; }
    const char* GetInputLocale() override { return "en_US"; }
    const char* GetInputCodeSet() override { return "ISO-8859-1"; }

  private:
    std::map<std::string, std::vector<std::unique_ptr<ZRDOData>>> m_fields;
};

// Type 0 means that there is no value, which reads as an empty text here; anything else is
// converted to UTF-8, code set 1208.
std::string Text(const ZRDOData& v) {
    std::string s;
    if (v.getDataType() != 0) v.getValue(s, I18NEncoding::GetContext(1208));
    return s;
}

// Templates as the rules engine makes them.
struct Templates {
    ZRDOData integer, string, csString, decimal, date;
    Templates() {
        integer.setDataType(7);
        string.setDataType(2);
        // Only this text template ignores case; csString keeps the default, and the NAME cases
        // show the difference.
        string.setCaseInsensitive();
        csString.setDataType(2);
        // Values made from these two templates report type 19 in the cases below.
        decimal.setValue(new ZRDODataExtendedRulesFloatV2(), 1);
        date.setValue(new ZRDODataExtendedISODate(), 1);
    }
};

// The interface takes names as char*, though the source above only compares and looks them up, so
// literals can be passed.
char* N(const char* name) {
    return const_cast<char*>(name);
}

}  // namespace

TEST(ZRFieldValueContainer, FieldFunctionsAndTheirInstances) {
    Fields f;
    // The 9 occurs twice, so the minimum must name the first of the equal instances, 1 and not 3.
    f.Add("AMT", {"10", "9", "100", "9"});
    f.Add("DEC", {"1.25", "2.5"});
    // Ignoring case, apple is the smallest name; by character code Banana is, since capitals come
    // before small letters. The blank after cherry shows that the trim filter serves the
    // comparison while the value comes back untrimmed.
    f.Add("NAME", {"apple", "Banana", "cherry "});
    f.Add("DAY", {"20240101", "2023-12-31", "20240215"});
    f.Add("BAD", {"1", "abc"});
    // The sum passes the largest 32-bit integer by one and must fail instead of wrapping round.
    f.Add("BIG", {"2147483647", "1"});
    Templates t;
    ZRDODataFilterRightTrim trim;
    using K = ZRFieldValueContainer;

    struct Case {
        const char* field;
        unsigned kind;
        ZRDOData* tmpl;
        ZRDODataFilterRightTrim* filter;
        int result;  // EvalFieldFunction
        int type;    // type of the value it gives
        const char* value;
        // Sum, average and count belong to no single instance and give -2. A field without
        // instances gives -3, and a value that does not convert to the template's type, such as
        // abc, gives -4.
        int instance;  // EvalFieldFunctionInstance
    } cases[] = {
        {"AMT", K::FN_MAX, &t.integer, nullptr, 1, 7, "100", 2},
        {"AMT", K::FN_MIN, &t.integer, nullptr, 1, 7, "9", 1},
        {"AMT", K::FN_MAX, &t.csString, nullptr, 1, 2, "9", 1},  // texts: "9" > "100"
        {"AMT", K::FN_MIN, &t.csString, nullptr, 1, 2, "10", 0},
        {"AMT", K::FN_SUM, &t.integer, nullptr, 1, 7, "128", -2},
        {"AMT", K::FN_AVG, &t.integer, nullptr, 1, 7, "32", -2},
        {"AMT", K::FN_COUNT, nullptr, nullptr, 1, 7, "4", -2},
        {"AMT", K::FN_LAST, nullptr, nullptr, 1, 2, "9", 3},
        {"DEC", K::FN_SUM, &t.decimal, nullptr, 1, 19, "3.75", -2},
        {"DEC", K::FN_AVG, &t.decimal, nullptr, 1, 19, "1.875", -2},
        {"DEC", K::FN_MAX, &t.decimal, nullptr, 1, 19, "2.5", 1},
        {"NAME", K::FN_MAX, &t.string, nullptr, 1, 2, "cherry ", 2},
        {"NAME", K::FN_MIN, &t.string, nullptr, 1, 2, "apple", 0},
        {"NAME", K::FN_MIN, &t.csString, nullptr, 1, 2, "Banana", 1},
        {"NAME", K::FN_MAX, &t.csString, &trim, 1, 2, "cherry ", 2},
        {"DAY", K::FN_MAX, &t.date, nullptr, 1, 19, "20240215", 2},
        {"DAY", K::FN_MIN, &t.date, nullptr, 1, 19, "20231231", 1},
        // A field without instances: no value, no failure.
        {"NONE", K::FN_MAX, &t.integer, nullptr, 1, 0, "", -3},
        {"NONE", K::FN_COUNT, nullptr, nullptr, 1, 7, "0", -2},
        // Failures.
        {"BAD", K::FN_MAX, &t.integer, nullptr, 0, 0, "", -4},
        {"BIG", K::FN_SUM, &t.integer, nullptr, 0, 0, "", -2},
        {"AMT", K::FN_SUM, nullptr, nullptr, 0, 0, "", -2},
        {"AMT", K::FN_SUM, &t.string, nullptr, 0, 0, "", -2},
        {"AMT", 6, &t.integer, nullptr, 0, 0, "", -2},
        {"BROKEN", K::FN_MAX, &t.integer, nullptr, 0, 0, "", -2},
        {"BROKEN", K::FN_COUNT, nullptr, nullptr, 0, 0, "", -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " kind " + std::to_string(c.kind));
        ZRDOData out;
        // An old value in the output must be gone afterwards, also when the call fails or finds
        // nothing.
        out.setValue("stale", 5, 2);
        EXPECT_EQ(f.EvalFieldFunction(N(c.field), c.kind, c.tmpl, out, c.filter), c.result);
        EXPECT_EQ(out.getDataType(), c.type);
        EXPECT_EQ(Text(out), c.value);
        EXPECT_EQ(f.EvalFieldFunctionInstance(N(c.field), c.kind, c.tmpl, c.filter), c.instance);
    }
    ZRDOData out;
    EXPECT_EQ(f.EvalFieldFunction(nullptr, K::FN_MAX, &t.integer, out, nullptr), 0);
    EXPECT_EQ(f.EvalFieldFunctionInstance(nullptr, K::FN_MAX, &t.integer, nullptr), K::INST_BAD_ARGS);
}

// The compare value's type decides how instances are read: 9 as an integer finds the first of two
// equal instances, while apple cannot become an integer and gives -4 instead of the -3 for not
// found.
TEST(ZRFieldValueContainer, InstanceEqualTo) {
    Fields f;
    f.Add("AMT", {"10", "9", "100", "9"});
    f.Add("NAME", {"apple", "Banana "});
    ZRDODataFilterRightTrim trim;
    auto integer = [](int32_t i) {
        ZRDOData v;
        v.setValue(i);
        return v;
    };
    auto text = [](const char* s, bool caseSensitive) {
        ZRDOData v;
        v.setValue(s, static_cast<long>(std::strlen(s)), 2);
        // Banana with its trailing blank equals banana only when case is ignored and the filter
        // trims; taking away either one gives no match.
        caseSensitive ? v.setCaseSensitive() : v.setCaseInsensitive();
        return v;
    };
    struct Case {
        const char* field;
        ZRDOData compare;
        ZRDODataFilterRightTrim* filter;
        int instance;
        const char* value;
    } cases[] = {
        {"AMT", integer(9), nullptr, 1, "9"},
        {"AMT", integer(100), nullptr, 2, "100"},
        {"AMT", text("100", true), nullptr, 2, "100"},
        {"AMT", integer(7), nullptr, -3, ""},
        {"NAME", text("banana", false), &trim, 1, "Banana "},
        {"NAME", text("banana", true), &trim, -3, ""},
        {"NAME", text("banana", false), nullptr, -3, ""},
        {"NAME", integer(1), nullptr, -4, ""},
        {"NONE", integer(1), nullptr, -3, ""},
        {"BROKEN", integer(1), nullptr, -2, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.field);
        ZRDOData out;
        EXPECT_EQ(f.GetFieldInstanceEqualTo(N(c.field), &c.compare, c.filter, out), c.instance);
        EXPECT_EQ(Text(out), c.value);
    }
    ZRDOData out;
    ZRDOData one = integer(1);
    EXPECT_EQ(f.GetFieldInstanceEqualTo(N("AMT"), nullptr, nullptr, out), -2);
    EXPECT_EQ(f.GetFieldInstanceEqualTo(nullptr, &one, nullptr, out), -2);
}

TEST(ZRFieldValueContainer, SubStringsInCharactersWithPadding) {
    Fields f;
    f.Add("WORD", {"HELLO", "WORLD"});
    // The literal is split because b and c are hex digits and would otherwise be read as part of
    // the escape before them.
    f.Add("UTF",
          {"\xC3\xA4"
           "bc"},
          1208);
    f.Add("EBC", {"\xC1\xC2"}, 37);  // "AB"
    // Positions count characters from 0: in the UTF field the first character takes two bytes, yet
    // start 0 and length 2 give it together with the b. From start 3, HELLO leaves LO and is
    // padded with 8 blanks to length 10, or not at all without a pad. The pad \xE9 is one
    // ISO-8859-1 byte and arrives as a two-byte UTF-8 character. A missing instance succeeds
    // without a value, whereas a negative start or length is a failure.
    struct Case {
        const char* field;
        int instance, start, length;
        const char* pad;
        int result;
        const char* value;
    } cases[] = {
        {"WORD", 0, 0, 2, " ", 1, "HE"},
        {"WORD", 0, 3, 10, " ", 1, "LO        "},
        {"WORD", 0, 3, 10, nullptr, 1, "LO"},
        {"WORD", 0, 1, 0, " ", 1, "ELLO"},  // length 0: the rest
        {"WORD", 0, 7, 3, "*", 1, "***"},
        {"WORD", 1, 0, 3, " ", 1, "WOR"},
        {"WORD", -1, 0, 1, " ", 1, "H"},  // the current instance
        {"UTF", 0, 0, 2, " ", 1,
         "\xC3\xA4"
         "b"},
        {"UTF", 0, 1, 4, "\xE9", 1, "bc\xC3\xA9\xC3\xA9"},
        {"EBC", 0, 1, 3, "*", 1, "B**"},
        {"WORD", 5, 0, 1, " ", 1, ""},  // no such instance: no value
        {"WORD", 0, -1, 1, " ", 0, ""},
        {"WORD", 0, 0, -1, " ", 0, ""},
        {"WORD", -2, 0, 1, " ", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.start) + "," + std::to_string(c.length));
        ZRDOData out;
        EXPECT_EQ(
            f.GetFieldSubString(N(c.field), c.instance, out, c.start, c.length, const_cast<char*>(c.pad)),
            c.result);
        EXPECT_EQ(Text(out), c.value);
    }
    ZRDOData out;
    EXPECT_EQ(f.GetFieldSubString(N("EBC"), 0, out, 0, 1, const_cast<char*>(" ")), 1);
    // The pad is therefore converted to the field's code set, not the field to the pad's.
    EXPECT_EQ(out.getCodeSet(), I18NEncoding::GetContext(37));  // stays in the field's code set
    EXPECT_EQ(f.GetFieldSubString(nullptr, 0, out, 0, 1, nullptr), 0);
}

TEST(ZRFieldValueContainer, ExceptionsOfTheSourceBecomeFailureResults) {
    Fields f;
    Templates t;
    ZRDOData one;
    one.setValue(int32_t{1});
    using K = ZRFieldValueContainer;
    for (const char* name : {"THROWS", "THROWCOUNT"}) {
        SCOPED_TRACE(name);
        for (unsigned kind : {K::FN_MAX, K::FN_MIN, K::FN_SUM, K::FN_AVG, K::FN_LAST, K::FN_COUNT}) {
            ZRDOData out;
            // Counting THROWS reads no instance, so it succeeds; the other combinations run into
            // an exception, which must come back as 0 and not leave the call.
            int expected = kind == K::FN_COUNT && std::strcmp(name, "THROWS") == 0 ? 1 : 0;
            EXPECT_EQ(f.EvalFieldFunction(N(name), kind, &t.integer, out, nullptr), expected) << kind;
            // The instance is asked for only with the kinds that pick one: maximum, minimum and
            // last.
            if (kind != K::FN_COUNT && kind != K::FN_SUM && kind != K::FN_AVG) {
                EXPECT_EQ(f.EvalFieldFunctionInstance(N(name), kind, &t.integer, nullptr), K::INST_BAD_ARGS);
            }
        }
        ZRDOData out;
        EXPECT_EQ(f.GetFieldInstanceEqualTo(N(name), &one, nullptr, out), K::INST_BAD_ARGS);
        EXPECT_EQ(out.getDataType(), 0);
    }
    // Substrings read the field directly, so the exception comes from the read itself; the output
    // must be left without a value.
    ZRDOData out;
    EXPECT_EQ(f.GetFieldSubString(N("THROWS"), 0, out, 0, 1, N(" ")), 0);
    EXPECT_EQ(out.getDataType(), 0);
}
