#pragma once
// The rule expression language: the condition text that ZRRMgrAddExpression and
// ZRRMgrUpdateExpression take, at most 16,384 characters. This header declares nothing.
//
// Grammar (white space may stand between all symbols; "&" binds more tightly than "|"; both group
// from left to right; parentheses nest at most 256 deep):
//
//     Expr     := Term { "|" Term }
//     Term     := Factor { "&" Factor }
//     Factor   := [ "!" ] ( "(" Expr ")" | Argument )
//     Argument := Operand white-space Operator [ white-space ( Operand | Value ) ]
//
// There is no negation: a "!" before a factor is accepted and ignored, so "!A INT= 1" means
// "A INT= 1".
//
// Operators: a family name followed by a comparison, "=", ">", "<", ">=", "<=" or "<>":
//     INT, FLOAT, STRING, CSSTRING (case-sensitive), STRING_TRIM, CSSTRING_TRIM (trailing blanks
//     ignored), DATE, TIME, DATETIME                           compare a field with a value;
//     F2FINT, F2FFLOAT, F2FSTRING, F2FCSSTRING, F2FSTRING_TRIM, F2FCSSTRING_TRIM, F2FDATE, F2FTIME,
//     F2FDATETIME                                              compare a field with a second field;
//     EXIST, NOT_EXIST, EXIST_TRIM, NOT_EXIST_TRIM             test the field alone (a value after
//                                                              them is accepted and not stored).
// An operator keyword must be followed by white space or the end of the text ("A INT=1" is wrong).
//
// Values: INT digits with an optional sign, -2147483648 to 2147483647; FLOAT digits with one decimal
// point (at most 31 digits after it, no exponent); DATE "CCYYMMDD000000", TIME "00000000hhmmss",
// DATETIME "CCYYMMDDhhmmss"; any value at most 64 characters. A value or operand holding white space,
// "&", "|", "(" or ")" is written between single or double quotes (no escape: the other quote may
// stand inside); an empty quoted value is refused, use an existence operator.
//
// Operands (instances: n an occurrence, 0 or a number without leading zeros; "*" every occurrence):
//     NAME                            the field
//     NAME[n]                         occurrence n
//     NAME[*]                         every occurrence; with "=" every one must be equal, with ">" or
//                                     ">=" the least one, with "<" or "<=" the greatest one is compared
//                                     (on the right of a field comparison the other way round); "<>"
//                                     is refused
//     FUNC(NAME[*])                   an aggregate: MIN_..., MAX_..., AVG_INT, AVG_FLOAT, SUM_INT,
//                                     SUM_FLOAT, COUNT, LAST; its value type must match the operator's
//     SUBSTRING(NAME,params)          part of the field; SUBSTRING(NAME[n],params) of occurrence n
//     NAME[MIN_...(SIBLING[*])]       the field tied to the least or greatest of a sibling field
//     NAME[SIBLING[*] OPERATOR= value]  the field tied to an equal comparison on a sibling field
// Operands with parentheses or white space are quoted in an expression:
//     'MAX_INT(ITEM[*])' INT> 5      "PRICE[CODE[*] STRING= 'X']" INT> 5
// An operand written back must fit 120 characters.
//
// Example: AMOUNT INT> 100 & (CCY STRING= 'USD' | CCY STRING= 'EUR')
