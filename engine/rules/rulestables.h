#pragma once
// The operator and field-function tables of rule operations, indexed by the ids stored in the
// rules tables (OPER_ID, FUNC_ID).

// The data type of an operator or of a field function.
enum RulesDataType {
    RULES_DT_NONE = 0,
    RULES_DT_INT = 1,
    RULES_DT_FLOAT = 2,
    RULES_DT_STRING = 3,
    RULES_DT_UNUSED = 4,
    RULES_DT_CSSTRING = 5,
    RULES_DT_DATE = 6,
    RULES_DT_TIME = 7,
    RULES_DT_DATETIME = 8,
    RULES_DT_CSSTRING_TRIM = 9,
    RULES_DT_STRING_TRIM = 10
};

// The comparison an operator makes.
enum OperationKind {
    OPKIND_EXIST = 0,
    OPKIND_NOT_EXIST = 1,
    OPKIND_EQ = 2,
    OPKIND_GT = 3,
    OPKIND_LT = 4,
    OPKIND_GE = 5,
    OPKIND_LE = 6,
    OPKIND_NE = 7
};

// What a field function computes over a field's instances.
enum FieldFunctionKind {
    FFK_NONE = 0,
    FFK_MAX = 1,
    FFK_MIN = 2,
    FFK_AVG = 3,
    FFK_COUNT = 4,
    FFK_SUM = 5,
    FFK_EQUAL_TO = 6,
    FFK_LAST = 7,
    FFK_SUBSTRING = 8
};

struct RulesOperatorEntry {
    const char* name;
    int dataType;
    int kind;
    int fieldToField;
};

struct RulesFunctionEntry {
    const char* name;
    int kind;
    int dataType;
};

inline constexpr int RULES_OPERATOR_COUNT = 136;
inline constexpr int RULES_FUNCTION_COUNT = 27;

// The entry of an operator id or function id; null outside the table, so that ids read from the
// database never index past it.
const RulesOperatorEntry* RulesOperatorAt(int operatorId);
const RulesFunctionEntry* RulesFunctionAt(int functionId);
