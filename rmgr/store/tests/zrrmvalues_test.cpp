// Comparison values split into the forms an argument row keeps and joined back, without a statement.
#include <memory>

#include "rulesstoretest.h"

using qorv::testing::Messages;
using zrrtest::RulesStoreTest;

namespace {

using Codes = std::vector<int>;

// Written into the whole part before every split, so a row that expects 0 fails when the call
// leaves its output untouched.
constexpr int32_t kPoisonWhole = 12345;

// What one split left behind: its return value, the three stored forms, the codes posted
// meanwhile, and the integer parameters of the first E_UNKNOWN_OPER_TYPE message. The last stays
// empty when no such message was posted.
struct Split {
    int16_t result;
    std::string text;
    int32_t whole;
    std::string decimal;
    Codes codes;
    std::vector<int32_t> intParams;
};

class RulesValuesTest : public RulesStoreTest {
  protected:
    Split split(int32_t type, const std::string& value) {
        // Exactly the documented buffers on the heap, so that a longer write is seen.
        std::unique_ptr<char[]> text(new char[ZRR_TEXT64_SIZE]), decimal(new char[33]);
        // Filling with 'x' and ending with a null makes an unwritten buffer read as a long run of
        // x, which matches no expected form, while the text stays terminated for the comparison.
        std::memset(text.get(), 'x', ZRR_TEXT64_SIZE);
        std::memset(decimal.get(), 'x', 33);
        text[ZRR_TEXT64_SIZE - 1] = decimal[32] = '\0';
        int32_t whole = kPoisonWhole;
        Messages messages;
        Split out{};
        // Splitting is pure text work: a single database statement during the call fails the test,
        // and join() holds JoinNumericValue to the same rule.
        EXPECT_EQ(0u, statementsDuring([&] {
            out.result = store().SplitNumericValue(type, value.c_str(), text.get(), &whole, decimal.get());
        }));
        out.text = text.get();
        out.whole = whole;
        out.decimal = decimal.get();
        out.codes = messages.Codes();
        if (const auto* message = messages.First(zrr::E_UNKNOWN_OPER_TYPE))
            for (size_t i = 0; i < message->GetParameterCount(); ++i)
                out.intParams.push_back(message->GetParameter(i).GetInt32());
        return out;
    }
    // Rebuilds a value from the stored forms. It expects a return of 1 even for types that carry
    // no value, where the joined text is empty.
    std::string join(int32_t type, const Split& stored) {
        std::unique_ptr<char[]> value(new char[ZRR_TEXT64_SIZE]);
        std::memset(value.get(), 'x', ZRR_TEXT64_SIZE);
        EXPECT_EQ(0u, statementsDuring([&] {
            EXPECT_EQ(1, store().JoinNumericValue(type, stored.text.c_str(), stored.whole, stored.decimal.c_str(),
                                                  value.get()));
        }));
        // Keeps the whole buffer, with the bytes after the terminator, so a test can tell a
        // cleared buffer from one that merely starts with a null.
        joinedBytes.assign(value.get(), ZRR_TEXT64_SIZE);
        return value.get();
    }
    std::string joinedBytes;
};
QORV_DB_TEST_BACKENDS(RulesValuesTest);

TEST_P(RulesValuesTest, SplitAndJoinKeepEachTypesForm) {
    // One value and the forms it must take for every listed type. The joined text may differ from
    // the value: type 2 turns "-7.9" into whole -7 and gives back "-7".
    struct Row {
        std::vector<int32_t> types;
        std::string value, text;
        int32_t whole;
        std::string decimal, joined;
    };
    // For type 6 the digits after the point stay text, so "12.50" keeps its last zero. A whole
    // part of 0 cannot carry a minus, so "-0.5" is stored as 0 and "-5" and joins to "-0.5", while
    // "-3.25" keeps its sign in -3 and stores "25".
    const Row rows[] = {
        {{1, 17}, "x", " ", 0, " ", ""},
        {{2}, "-7.9", " ", -7, " ", "-7"},
        {{2}, "  12e1", " ", 120, " ", "120"},
        {{2}, "abc", " ", 0, " ", "0"},
        {{2}, "3e", " ", 3, " ", "3"},
        {{2}, "-2147483648", " ", INT32_MIN, " ", "-2147483648"},
        {{3}, "", "", 0, " ", ""},
        {{3, 4, 5, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22}, "AB  ", "AB  ", 0, " ", "AB  "},
        {{3}, std::string(64, 'v'), std::string(64, 'v'), 0, " ", std::string(64, 'v')},
        {{6}, "12.50", " ", 12, "50", "12.50"},
        {{6}, "-3.25", " ", -3, "25", "-3.25"},
        {{6}, "-0.5", " ", 0, "-5", "-0.5"},
        {{6}, "-.5", " ", 0, "-5", "-0.5"},
        {{6}, ".75", " ", 0, "75", "0.75"},
        {{6}, "4.", " ", 4, "0", "4.0"},
        {{6}, "+1.5", " ", 1, "5", "1.5"},
        {{6}, "1.2.3", " ", 1, "2.3", "1.2.3"},
        {{6}, "1." + std::string(31, '9'), " ", 1, std::string(31, '9'), "1." + std::string(31, '9')},
        // The whole part comes from the digits, never from a rounded binary number.
        {{2}, "-0.99999999999999999999", " ", 0, " ", "0"},
        {{6}, "-0.99999999999999999999", " ", 0, "-99999999999999999999", "-0.99999999999999999999"},
        {{6}, "-0.0", " ", 0, "0", "0.0"},
        {{2}, "000000000000000000000042.9", " ", 42, " ", "42"},
        {{2}, "2147483647.999999999999", " ", INT32_MAX, " ", "2147483647"},
        {{2}, "12.5e-1", " ", 1, " ", "1"},
        {{2}, "0.000042e6", " ", 42, " ", "42"},
    };
    for (const Row& row : rows) {
        for (const int32_t type : row.types) {
            SCOPED_TRACE(std::to_string(type) + " " + row.value);
            const Split stored = split(type, row.value);
            EXPECT_EQ(1, stored.result);
            EXPECT_TRUE(stored.codes.empty());
            EXPECT_EQ(row.text, stored.text);
            EXPECT_EQ(row.whole, stored.whole);
            EXPECT_EQ(row.decimal, stored.decimal);
            EXPECT_EQ(row.joined, join(type, stored));
        }
    }
}

TEST_P(RulesValuesTest, RefusedValuesLeaveTheBlankForms) {
    {
        SCOPED_TRACE("a float without a point keeps the whole part it read");
        const Split stored = split(6, "7");
        EXPECT_EQ(0, stored.result);
        EXPECT_EQ(Codes{zrr::E_CONVERSION}, stored.codes);
        EXPECT_EQ(zrr::E_CONVERSION, ZRGetErrorNo());
        EXPECT_EQ(" ", stored.text);
        EXPECT_EQ(7, stored.whole);
        EXPECT_EQ(" ", stored.decimal);
    }
    // 7 and 8 are gaps inside the accepted range 1 to 22; 0 and 23 lie just outside it.
    for (const int32_t type : {7, 8, 0, 23, -1}) {
        SCOPED_TRACE(type);
        const Split stored = split(type, "5");
        EXPECT_EQ(0, stored.result);
        EXPECT_EQ(Codes{zrr::E_UNKNOWN_OPER_TYPE}, stored.codes);
        EXPECT_EQ(std::vector<int32_t>{type}, stored.intParams);
        EXPECT_EQ(" ", stored.text);
        EXPECT_EQ(0, stored.whole);
        EXPECT_EQ(" ", stored.decimal);
        // Nothing to join for a type without values: every byte of the value is cleared.
        EXPECT_EQ("", join(type, stored));
        EXPECT_EQ(std::string(ZRR_TEXT64_SIZE, '\0'), joinedBytes);
    }
    // Type 1 has no value, so leftover forms must be ignored: "x", 3 and "4" still join to an
    // empty text.
    EXPECT_EQ("", join(1, Split{1, "x", 3, "4", {}, {}}));
    EXPECT_EQ(std::string(ZRR_TEXT64_SIZE, '\0'), joinedBytes);
}

TEST_P(RulesValuesTest, NumbersTheStoredFormsCannotHoldAreRefused) {
    // Several cases sit one step past a form accepted above: 2147483648 after INT32_MAX, 32
    // decimal digits after 31, and a text of 65 characters after 64. The whole part is not
    // checked, since its content after a refusal varies.
    const std::pair<int32_t, std::string> cases[] = {
        {2, "99999999999"},
        {2, "1e400"},
        {2, "2147483648"},
        {6, "-99999999999.5"},
        {6, "1." + std::string(32, '1')},
        {6, "1." + std::string(40, '1')},
        // A text the argument text cannot hold whole would be cut.
        {3, std::string(65, 'v')},
        {20, std::string(300, 'v')},
    };
    for (const auto& [type, value] : cases) {
        SCOPED_TRACE(std::to_string(type) + " " + value.substr(0, 20));
        const Split stored = split(type, value);
        EXPECT_EQ(0, stored.result);
        EXPECT_EQ(Codes{zrr::E_CONVERSION}, stored.codes);
        EXPECT_EQ(" ", stored.text);
        EXPECT_EQ(" ", stored.decimal);
    }
    // Far below the smallest number is still a number: its whole part is 0.
    EXPECT_EQ(0, split(2, "1e-400").whole);
    EXPECT_EQ(1, split(2, "1e-400").result);
}

TEST_P(RulesValuesTest, OnlyDecimalNumbersAreRead) {
    // Infinity, not-a-number and hexadecimal texts are no numbers of the rules language.
    EXPECT_EQ(0, split(2, "inf").whole);
    EXPECT_EQ(0, split(2, "nan").whole);
    // Reading stops at the x, so the result is the leading 0 and not 31.
    EXPECT_EQ(0, split(2, "0x1F").whole);
    const Split stored = split(6, "2.5e1");
    EXPECT_EQ(25, stored.whole);
    EXPECT_EQ("5e1", stored.decimal);
}

}  // namespace
