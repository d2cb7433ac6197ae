/*
 * Gives each failure a fixed negative number and turns that number into the index of its catalogue
 * message. The constants stand in two groups, with the expression language's codes after the
 * general ones, but both groups draw on one number range. kAllCodes repeats them as an array that
 * a check can walk, and MessageIndex computes the index by arithmetic, with one exception. A new
 * code therefore needs an unused value, an entry in kAllCodes and a catalogue message at the index
 * MessageIndex yields. The header holds only compile-time constants and one constexpr function, so
 * there is no state and no initialisation order to respect.
 */
#pragma once
// The codes the rules definition store and the rules manager post, with the catalogue index of each.
#include <cstdint>

namespace zrr {

// The highest value in the table, and so the lowest message index: -(-2501) - 2400 = 101. The
// values are plain int32_t constants, not an enum, so the compiler does not notice when two names
// are given the same number.
inline constexpr int32_t E_DB_ERROR = -2501;
inline constexpr int32_t E_CNTR_INSERT = -2502;
inline constexpr int32_t E_CNTR_UPDATE = -2503;
inline constexpr int32_t E_CNTR_INST_INSERT = -2504;
inline constexpr int32_t E_CNTR_INST_UPDATE = -2505;
inline constexpr int32_t E_APP_INSERT = -2506;
// The numbering has gaps: -2507 is not used, so this code has index 108 right after 106. Each
// value is written out rather than counted up, so adding or removing a constant leaves the others
// and their message indexes unchanged.
inline constexpr int32_t E_MSG_INSERT = -2508;
inline constexpr int32_t E_RULE_INSERT = -2509;
inline constexpr int32_t E_RULE_UPDATE = -2510;
inline constexpr int32_t E_OPERATION_INSERT = -2511;
inline constexpr int32_t E_ARG_INSERT = -2512;
inline constexpr int32_t E_OPERATION_UPDATE = -2513;
inline constexpr int32_t E_SUBS_LIST_INSERT = -2514;
inline constexpr int32_t E_SUBS_MSTR_INSERT = -2515;
inline constexpr int32_t E_ACTION_INSERT = -2516;
inline constexpr int32_t E_APP_READ = -2517;
inline constexpr int32_t E_MSG_READ = -2518;
inline constexpr int32_t E_RULE_READ = -2519;
inline constexpr int32_t E_SUBS_LIST_READ = -2520;
inline constexpr int32_t E_SUBS_MSTR_READ = -2521;
inline constexpr int32_t E_SUBS_ACTION_READ = -2522;
inline constexpr int32_t E_OPERATOR_READ = -2524;
inline constexpr int32_t E_OPERATOR_TYPE_READ = -2525;
inline constexpr int32_t E_ARG_READ = -2526;
inline constexpr int32_t E_CNTR_READ = -2527;
inline constexpr int32_t E_CNTR_INST_READ = -2528;
inline constexpr int32_t E_UNREFERENCED_OPERATIONS = -2530;
inline constexpr int32_t E_ARG_UPDATE = -2531;
inline constexpr int32_t E_SUBS_MULTI_READ = -2532;
inline constexpr int32_t E_OPTION_DELETE = -2534;
// Easily confused with E_ACTIONS_RESEQUENCE (-2553), whose name differs by one letter. The two
// have separate messages, 135 here and 153 there, and a mix-up compiles without complaint.
inline constexpr int32_t E_ACTION_RESEQUENCE = -2535;
inline constexpr int32_t E_OPTION_RESEQUENCE = -2536;
inline constexpr int32_t E_OPERATION_DECREMENT = -2541;
inline constexpr int32_t E_RULE_DELETE = -2542;
inline constexpr int32_t E_ARGS_DELETE = -2543;
inline constexpr int32_t E_ACTIONS_DELETE = -2545;
inline constexpr int32_t E_SUBS_DELETE = -2546;
// Distinct from the singular E_OPTION_RESEQUENCE (-2536): this one has index 147, the singular
// 136.
inline constexpr int32_t E_OPTIONS_RESEQUENCE = -2547;
inline constexpr int32_t E_OPTION_INSERT = -2548;
inline constexpr int32_t E_MAX_ACTION = -2549;
inline constexpr int32_t E_MAX_OPTION = -2550;
inline constexpr int32_t E_ACTION_MOVE = -2551;
inline constexpr int32_t E_OPTION_MOVE = -2552;
inline constexpr int32_t E_ACTIONS_RESEQUENCE = -2553;
inline constexpr int32_t E_ACTION_UPDATE = -2554;
inline constexpr int32_t E_OPTION_UPDATE = -2555;
inline constexpr int32_t E_SUBS_UPDATE = -2556;
inline constexpr int32_t E_OPTION_READ = -2557;
inline constexpr int32_t E_MAX_ARG = -2558;
inline constexpr int32_t E_APP_UPDATE = -2559;
inline constexpr int32_t E_FIELD_RENAME = -2561;
inline constexpr int32_t E_MAX_BOOLEAN = -2562;
inline constexpr int32_t E_BOOLEAN_INSERT = -2563;
inline constexpr int32_t E_BOOLEAN_UPDATE = -2564;
inline constexpr int32_t E_APP_DELETE = -2565;
inline constexpr int32_t E_MSG_DELETE = -2566;
inline constexpr int32_t E_FIELD_FUNC_UPDATE = -2567;
inline constexpr int32_t E_FIELD_INST_UPDATE = -2568;
inline constexpr int32_t E_FIELD_UPDATE = -2569;
// The numbers jump here from -2569 to -2600, so the message indexes go from 169 to 200.
inline constexpr int32_t E_INVALID_APP = -2600;
inline constexpr int32_t E_APP_EXISTS = -2601;
inline constexpr int32_t E_APP_MISSING = -2602;
inline constexpr int32_t E_INVALID_MSG = -2603;
inline constexpr int32_t E_MSG_EXISTS = -2604;
inline constexpr int32_t E_MSG_MISSING = -2605;
// Index 207; -2606 is left out, so the rule codes do not follow directly on the message codes,
// which end at -2605.
inline constexpr int32_t E_INVALID_RULE = -2607;
inline constexpr int32_t E_RULE_EXISTS = -2608;
inline constexpr int32_t E_RULE_MISSING = -2609;
inline constexpr int32_t E_INVALID_OPERATOR = -2610;
inline constexpr int32_t E_INVALID_ARG = -2611;
inline constexpr int32_t E_INVALID_SUBS = -2612;
inline constexpr int32_t E_SUBS_EXISTS = -2613;
inline constexpr int32_t E_SUBS_MISSING = -2614;
// The run of invalid, exists and missing seen for applications, messages, rules and subscriptions
// stops here. Actions have no "exists" code, so the value after this one already means missing.
// Code must use the names and not reach a neighbouring code by adding an offset.
inline constexpr int32_t E_INVALID_ACTION = -2615;
inline constexpr int32_t E_ACTION_MISSING = -2616;
inline constexpr int32_t E_INVALID_OPTION = -2617;
inline constexpr int32_t E_CONVERSION = -2618;
inline constexpr int32_t E_NO_MORE_ACTIONS = -2619;
inline constexpr int32_t E_NO_MORE_OPERATORS = -2620;
inline constexpr int32_t E_NO_MORE_ARGS = -2621;
inline constexpr int32_t E_INVALID_OBJECT = -2622;
inline constexpr int32_t E_NOT_IMPLEMENTED = -2623;
inline constexpr int32_t E_ARG_MISSING = -2624;
inline constexpr int32_t E_OPERATION_MISSING = -2625;
inline constexpr int32_t E_UNKNOWN_OPER_TYPE = -2626;
inline constexpr int32_t E_NO_MORE_SUBS = -2627;
inline constexpr int32_t E_NO_MORE_RULES = -2628;
inline constexpr int32_t E_ACTION_ID_MISSING = -2629;
inline constexpr int32_t E_OPTION_ID_MISSING = -2630;
inline constexpr int32_t E_MSG_ID_CORRUPTED = -2632;
inline constexpr int32_t E_NO_MORE_OPTIONS = -2633;
inline constexpr int32_t E_NO_MORE_MSGS = -2641;
inline constexpr int32_t E_NO_MORE_APPS = -2642;
// Index 256, after a gap that starts below -2642.
inline constexpr int32_t E_NO_READ_PERMISSION = -2656;
inline constexpr int32_t E_NO_UPDATE_PERMISSION = -2657;
inline constexpr int32_t E_PERMISSION_LIST = -2658;
inline constexpr int32_t E_NO_MORE_PERMISSIONS = -2659;
inline constexpr int32_t E_SUBS_IN_RULE_SET = -2662;
// The range from -2663 to -2679 is skipped in this group because the expression codes further down
// take most of it, from -2665 to -2678. A number that looks free here may be in use there, so
// compare a new value with both groups.
inline constexpr int32_t E_ARG_INACTIVE = -2680;
inline constexpr int32_t E_USE_UPDATE_EXPRESSION = -2681;
inline constexpr int32_t E_SUBS_IN_USE = -2685;
inline constexpr int32_t E_INVALID_COMPONENT_TYPE = -2686;
inline constexpr int32_t E_INVALID_COMPONENT = -2687;
inline constexpr int32_t E_INVALID_CHANGE_OWNER = -2688;
inline constexpr int32_t E_INVALID_COMPONENT_OWNER = -2689;
// Not the same as E_SUBS_LIST_INSERT (-2514) or E_SUBS_LIST_READ (-2520): those have indexes 114
// and 120, this one 290.
inline constexpr int32_t E_SUBS_LIST = -2690;
inline constexpr int32_t E_RULE_LIST = -2691;
inline constexpr int32_t E_PERMISSION_IMPORT = -2692;
inline constexpr int32_t E_PUTQUEUE_FORMAT = -2694;
inline constexpr int32_t E_REFORMAT_OPTION = -2698;
inline constexpr int32_t E_SUBS_LINK_MISSING = -2707;
inline constexpr int32_t E_INVALID_INSTANCE = -2717;
inline constexpr int32_t E_SIBLING_FUNCTION = -2719;
inline constexpr int32_t E_INVALID_FUNCTION_GROUP = -2720;
inline constexpr int32_t E_RULE_SET_MOVE = -2725;
// The lowest value in the table and the one code that does not follow the index rule. The
// arithmetic would give 339, but MessageIndex returns 409 for it, so changing this number does not
// move its message.
inline constexpr int32_t E_EVAL_TYPE_CONFLICT = -2739;

// The rule expression language: value checks, operands and the expression parser.
inline constexpr int32_t E_INVALID_FIELD_NAME = -2665;
// Index 266. The codes for the single date and time parts start at 268, because -2667 is not used,
// and run without a gap from the year to the second at 273.
inline constexpr int32_t E_INVALID_DATE_FORMAT = -2666;
inline constexpr int32_t E_INVALID_YEAR = -2668;
inline constexpr int32_t E_INVALID_MONTH = -2669;
inline constexpr int32_t E_INVALID_DAY = -2670;
inline constexpr int32_t E_INVALID_HOUR = -2671;
inline constexpr int32_t E_INVALID_MINUTE = -2672;
inline constexpr int32_t E_INVALID_SECOND = -2673;
inline constexpr int32_t E_UNBALANCED_QUOTES = -2674;
// Separate from E_INVALID_OPERATOR (-2610) in the first group: index 275 here, 210 there.
inline constexpr int32_t E_INVALID_RULES_OPERATOR = -2675;
inline constexpr int32_t E_MISSING_RULES_OPERATOR = -2676;
inline constexpr int32_t E_MISSING_COMPARE_VALUE = -2677;
inline constexpr int32_t E_UNBALANCED_PARENTHESES = -2678;
// From here on the values fill small holes in the first group: -2682 and -2683 lie between
// E_USE_UPDATE_EXPRESSION (-2681) and E_SUBS_IN_USE (-2685).
inline constexpr int32_t E_TRAILING_CHARACTERS = -2682;
inline constexpr int32_t E_MISSING_OPERAND = -2683;
inline constexpr int32_t E_EMPTY_STRING_COMPARE = -2693;
// Index 299; the next code crosses to 300. The six value codes from here to -2704 are consecutive
// and lie between E_REFORMAT_OPTION (-2698) and E_SUBS_LINK_MISSING (-2707).
inline constexpr int32_t E_INVALID_INT_VALUE = -2699;
inline constexpr int32_t E_INT_VALUE_RANGE = -2700;
inline constexpr int32_t E_INVALID_FLOAT_VALUE = -2701;
inline constexpr int32_t E_FLOAT_NEEDS_DECIMAL = -2702;
inline constexpr int32_t E_FLOAT_VALUE_RANGE = -2703;
inline constexpr int32_t E_VALUE_TOO_LONG = -2704;
inline constexpr int32_t E_ARG_PARSE = -2714;
// Index 315, not to be mixed up with the general E_INVALID_ARG (-2611), which has index 211.
inline constexpr int32_t E_INVALID_ARG_SYNTAX = -2715;
inline constexpr int32_t E_FIELD_FUNC_ADD = -2716;
inline constexpr int32_t E_FUNCTION_MISSING_FIELD = -2718;
inline constexpr int32_t E_DATA_TYPE_MISMATCH = -2721;
// Its near namesake E_SIBLING_FUNCTION (-2719) is in the first group; the indexes are 322 here and
// 319 there.
inline constexpr int32_t E_SIBLING_OPERATION = -2722;
inline constexpr int32_t E_INVALID_FIELD_FUNCTION = -2723;
inline constexpr int32_t E_ALL_INSTANCES_COMPARE = -2724;
// An operand whose full text passes the 120 characters an argument record holds: the operand, the limit.
inline constexpr int32_t E_OPERAND_TOO_LONG = -2728;
// A statement the database refused during a change: the database's own text.
inline constexpr int32_t E_DB_REFUSED = -2729;

// Every code above, for the catalogue check.
inline constexpr int32_t kAllCodes[] = {
    E_DB_ERROR,
    E_CNTR_INSERT,
    E_CNTR_UPDATE,
    E_CNTR_INST_INSERT,
    E_CNTR_INST_UPDATE,
    E_APP_INSERT,
    E_MSG_INSERT,
    E_RULE_INSERT,
    E_RULE_UPDATE,
    E_OPERATION_INSERT,
    E_ARG_INSERT,
    E_OPERATION_UPDATE,
    E_SUBS_LIST_INSERT,
    E_SUBS_MSTR_INSERT,
    E_ACTION_INSERT,
    E_APP_READ,
    E_MSG_READ,
    E_RULE_READ,
    E_SUBS_LIST_READ,
    E_SUBS_MSTR_READ,
    E_SUBS_ACTION_READ,
    E_OPERATOR_READ,
    E_OPERATOR_TYPE_READ,
    E_ARG_READ,
    E_CNTR_READ,
    E_CNTR_INST_READ,
    E_UNREFERENCED_OPERATIONS,
    E_ARG_UPDATE,
    E_SUBS_MULTI_READ,
    E_OPTION_DELETE,
    E_ACTION_RESEQUENCE,
    E_OPTION_RESEQUENCE,
    E_OPERATION_DECREMENT,
    E_RULE_DELETE,
    E_ARGS_DELETE,
    E_ACTIONS_DELETE,
    E_SUBS_DELETE,
    E_OPTIONS_RESEQUENCE,
    E_OPTION_INSERT,
    E_MAX_ACTION,
    E_MAX_OPTION,
    E_ACTION_MOVE,
    E_OPTION_MOVE,
    E_ACTIONS_RESEQUENCE,
    E_ACTION_UPDATE,
    E_OPTION_UPDATE,
    E_SUBS_UPDATE,
    E_OPTION_READ,
    E_MAX_ARG,
    E_APP_UPDATE,
    E_FIELD_RENAME,
    E_MAX_BOOLEAN,
    E_BOOLEAN_INSERT,
    E_BOOLEAN_UPDATE,
    E_APP_DELETE,
    E_MSG_DELETE,
    E_FIELD_FUNC_UPDATE,
    E_FIELD_INST_UPDATE,
    E_FIELD_UPDATE,
    E_INVALID_APP,
    E_APP_EXISTS,
    E_APP_MISSING,
    E_INVALID_MSG,
    E_MSG_EXISTS,
    E_MSG_MISSING,
    E_INVALID_RULE,
    E_RULE_EXISTS,
    E_RULE_MISSING,
    E_INVALID_OPERATOR,
    E_INVALID_ARG,
    E_INVALID_SUBS,
    E_SUBS_EXISTS,
    E_SUBS_MISSING,
    E_INVALID_ACTION,
    E_ACTION_MISSING,
    E_INVALID_OPTION,
    E_CONVERSION,
    E_NO_MORE_ACTIONS,
    E_NO_MORE_OPERATORS,
    E_NO_MORE_ARGS,
    E_INVALID_OBJECT,
    E_NOT_IMPLEMENTED,
    E_ARG_MISSING,
    E_OPERATION_MISSING,
    E_UNKNOWN_OPER_TYPE,
    E_NO_MORE_SUBS,
    E_NO_MORE_RULES,
    E_ACTION_ID_MISSING,
    E_OPTION_ID_MISSING,
    E_MSG_ID_CORRUPTED,
    E_NO_MORE_OPTIONS,
    E_NO_MORE_MSGS,
    E_NO_MORE_APPS,
    E_NO_READ_PERMISSION,
    E_NO_UPDATE_PERMISSION,
    E_PERMISSION_LIST,
    E_NO_MORE_PERMISSIONS,
    E_SUBS_IN_RULE_SET,
    E_ARG_INACTIVE,
    E_USE_UPDATE_EXPRESSION,
    E_SUBS_IN_USE,
    E_INVALID_COMPONENT_TYPE,
    E_INVALID_COMPONENT,
    E_INVALID_CHANGE_OWNER,
    E_INVALID_COMPONENT_OWNER,
    E_SUBS_LIST,
    E_RULE_LIST,
    E_PERMISSION_IMPORT,
    E_PUTQUEUE_FORMAT,
    E_REFORMAT_OPTION,
    E_SUBS_LINK_MISSING,
    E_INVALID_INSTANCE,
    E_SIBLING_FUNCTION,
    E_INVALID_FUNCTION_GROUP,
    E_RULE_SET_MOVE,
    E_EVAL_TYPE_CONFLICT,
    E_INVALID_FIELD_NAME,
    E_INVALID_DATE_FORMAT,
    E_INVALID_YEAR,
    E_INVALID_MONTH,
    E_INVALID_DAY,
    E_INVALID_HOUR,
    E_INVALID_MINUTE,
    E_INVALID_SECOND,
    E_UNBALANCED_QUOTES,
    E_INVALID_RULES_OPERATOR,
    E_MISSING_RULES_OPERATOR,
    E_MISSING_COMPARE_VALUE,
    E_UNBALANCED_PARENTHESES,
    E_TRAILING_CHARACTERS,
    E_MISSING_OPERAND,
    E_EMPTY_STRING_COMPARE,
    E_INVALID_INT_VALUE,
    E_INT_VALUE_RANGE,
    E_INVALID_FLOAT_VALUE,
    E_FLOAT_NEEDS_DECIMAL,
    E_FLOAT_VALUE_RANGE,
    E_VALUE_TOO_LONG,
    E_ARG_PARSE,
    E_INVALID_ARG_SYNTAX,
    E_FIELD_FUNC_ADD,
    E_FUNCTION_MISSING_FIELD,
    E_DATA_TYPE_MISMATCH,
    E_SIBLING_OPERATION,
    E_INVALID_FIELD_FUNCTION,
    E_ALL_INSTANCES_COMPARE,
    E_OPERAND_TOO_LONG,
    E_DB_REFUSED,
};

// The message index of a code: its magnitude less 2400; the evaluation-type conflict has its own.
constexpr int32_t MessageIndex(int32_t code) {
    // For example, E_INVALID_APP gives 2600 - 2400 = 200. The special index 409 cannot clash with
    // a computed one, since the largest index computed for a listed code is 329, from
    // E_DB_REFUSED. The argument is not checked against kAllCodes: an unlisted number still yields
    // a result, and 0 gives -2400, so pass only codes from this table. The smallest int32_t must
    // not be passed, as its negation overflows.
    return code == E_EVAL_TYPE_CONFLICT ? 409 : -code - 2400;
}

}  // namespace zrr
