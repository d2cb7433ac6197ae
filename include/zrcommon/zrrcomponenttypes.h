#pragma once
// The kinds of component that the rules engine reloads and the rules manager hands to the permission
// manager. One enum for both libraries, so a program that includes both headers compiles. Each user
// refuses the values it has no use for.

enum ZRRComponentTypes : int {
    ZRR_COMPONENT_RULE = 1,
    ZRR_COMPONENT_SUBSCRIPTION = 2,
    ZRR_COMPONENT_RULEBASE = 4,
    // Formatter components whose owners the rules manager can hand over.
    ZRR_COMPONENT_FIELD = 20,
    ZRR_COMPONENT_LITERAL = 21,
    ZRR_COMPONENT_USER_DEFINED_TYPE = 22,
    ZRR_COMPONENT_INPUT_CONTROL = 24,
    ZRR_COMPONENT_OUTPUT_CONTROL = 25,
    ZRR_COMPONENT_OUTPUT_OPERATION_COLLECTION = 26,
    ZRR_COMPONENT_FORMAT = 27,
    ZRR_COMPONENT_FORMAT_COLLECTION = 28,
    ZRR_COMPONENT_FORMAT_MAP = 29,
    ZRR_COMPONENT_SUBSTITUTE = 31,
    ZRR_COMPONENT_PREFIX_OR_POSTFIX = 32,
    ZRR_COMPONENT_DEFAULT = 33,
    ZRR_COMPONENT_LENGTH = 34,
    ZRR_COMPONENT_SUBSTRING = 35,
    ZRR_COMPONENT_USER_EXIT = 36,
    ZRR_COMPONENT_MATH_EXPRESSION = 37,
    ZRR_COMPONENT_TRIM = 38,
};
