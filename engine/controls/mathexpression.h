#pragma once
// The arithmetic expression control: replaces the output value by the result of a stored expression
// over decimal literals and the numeric values of parsed input fields, written with a stored number
// of decimals. The expression is parsed anew on every application; the operator keeps no state of
// its own while it evaluates, so one object serves every thread.
#include <cstdint>
#include <string>

#include "operator.h"

class InField;

// Error flags of one evaluation (their union is reported).
enum MathFlag : uint32_t {
    MATH_EMPTY_OR_UNTERMINATED = 0x0001,
    MATH_OPERAND_EXPECTED = 0x0002,
    MATH_CLOSE_EXPECTED = 0x0004,
    MATH_OUT_OF_RANGE = 0x0008,
    MATH_FIELD_WITHOUT_VALUE = 0x0020,
    MATH_DIVISION_BY_ZERO = 0x0040,
    MATH_RANGE_OR_DOMAIN = 0x0080,
    MATH_NOT_FINITE = 0x0100,
    MATH_NOT_A_NUMBER = 0x0200,
    MATH_NO_CONTAINER = 0x0400,
    MATH_TEXT_LEFT = 0x0800,
    MATH_UNKNOWN_NAME = 0x1000
};

// A number during evaluation: a 64-bit integer (kind 1) or a double (kind 2).
class MathValue {
  public:
    MathValue() = default;
    explicit MathValue(int64_t integer) : integer(integer) {}
    static MathValue Real(double value) {
        MathValue v;
        v.kind = 2;
        v.real = value;
        return v;
    }

    bool IsInteger() const { return kind == 1; }
    int64_t Integer() const { return integer; }
    double AsDouble() const { return kind == 1 ? static_cast<double>(integer) : real; }

    // The left operand is changed in place. Each sets the status (0 fine, 1 division by zero,
    // 2 range or domain error, 4 result not finite) and ORs it into the thread's status. An integer
    // result that does not fit 64 bits answers false and leaves the integer 0.
    bool Add(const MathValue& right);
    bool Subtract(const MathValue& right);
    bool Multiply(const MathValue& right);
    bool Divide(const MathValue& right);
    int Status() const { return status; }

  private:
    template <typename IntegerOp, typename RealOp>
    bool Apply(const MathValue& right, IntegerOp integerOp, RealOp realOp);
    void Finish(int operationStatus);

    int kind = 1;
    int64_t integer = 0;
    double real = 0;
    int status = 0;
};

// Looks up the text of a field instance for the evaluator; null when it has no value.
using MathFieldLookup = const char* (*)(void* context, const char* name, int instance);

// One evaluation, on the caller's stack.
class MathEvaluator {
  public:
    // Evaluates text into result. fields/context give field values (lookup null: no field container);
    // mappedFieldName names the mapped input field (null: none), whose value is currentValue.
    // Returns the error flags, 0 on success.
    uint32_t Evaluate(const char* text, MathValue& result, MathFieldLookup lookup, void* context, int instance,
                      const char* mappedFieldName, const char* currentValue);

  private:
    MathValue Expression();
    MathValue Term();
    MathValue Factor();
    bool Operand(MathValue& value);
    MathValue Number();
    MathValue FieldValue(const std::string& name);
    void Operate(MathValue& left, char op, const MathValue& right);
    char Peek() const { return cursor < text.size() ? text[cursor] : '\0'; }

    std::string text;
    size_t cursor = 0;
    uint32_t flags = 0;
    std::string mappedName;
    const char* currentValue = nullptr;
    MathFieldLookup lookup = nullptr;
    void* context = nullptr;
    int instance = 0;
};

// The result as text with precision decimals; roundingMode 0 rounds half up, any other cuts.
std::string FormatMathResult(const MathValue& value, int roundingMode, int precision);

// Removes blanks outside quotes; false for a quote that is never closed.
bool RemoveMathBlanks(const char* text, std::string& stripped);

class MathExpression : public Operator {
  public:
    MathExpression(int controlId, Repository* repository);
    // A control over a definition already known (valid when the values are usable).
    MathExpression(int controlId, int precision, int roundingMode, const char* expression);
    void Dump(std::ostream& stream, int indent) override;
    int Apply(ZRFControlData* data) override;
    const char* GetClassName() const override { return "MathExpression"; }
    int CreatesValue() const override { return 1; }

    // Precisions above this are refused at load: no decimal value needs more digits.
    static constexpr int kMaxPrecision = 100;

  private:
    int precision = 0;
    int roundingMode = 0;
    std::string expression;
};
