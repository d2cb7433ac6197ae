/*
 * Turns a numeric data type code into its symbolic name, as text a person can read. The code
 * itself is the index into one static table, so the position of an entry is its meaning and
 * reordering entries changes what codes print. The returned pointers refer to string literals,
 * which the caller must not free.
 */
#include "xrengine/datatypecodes.h"

const char* codeToString(int code) {
    static const char* const names[] = {
        "DATA_TYPE_Not_Applicable",
        "DATA_TYPE_Ascii_String",
        "DATA_TYPE_Ascii_Numeric",
        "DATA_TYPE_Binary_Data",
        "DATA_TYPE_EBCDIC_Data",
        "DATA_TYPE_IBM_Packed_Integer",
        "DATA_TYPE_IBM_Signed_Packed_Integer",
        "DATA_TYPE_IBM_Zoned_Integer",
        "DATA_TYPE_IBM_Signed_Zoned_Integer",
        "DATA_TYPE_Big_Endian2",
        "DATA_TYPE_Big_Swap_Endian2",
        "DATA_TYPE_Big_Endian4",
        "DATA_TYPE_Big_Swap_Endian4",
        "DATA_TYPE_Little_Endian2",
        "DATA_TYPE_Little_Swap_Endian2",
        "DATA_TYPE_Little_Endian4",
        "DATA_TYPE_Little_Swap_Endian4",
        "DATA_TYPE_Decimal_International",
        "DATA_TYPE_Decimal_US",
        "DATA_TYPE_Unsigned_Big_Endian2",
        "DATA_TYPE_Unsigned_Big_Swap_Endian2",
        "DATA_TYPE_Unsigned_Big_Endian4",
        "DATA_TYPE_Unsigned_Big_Swap_Endian4",
        "DATA_TYPE_Unsigned_Little_Endian2",
        "DATA_TYPE_Unsigned_Little_Swap_Endian2",
        "DATA_TYPE_Unsigned_Little_Endian4",
        "DATA_TYPE_Unsigned_Little_Swap_Endian4",
        "DATA_TYPE_Default_DateTime",
        "DATA_TYPE_Default_Time",
        "DATA_TYPE_Default_Date",
        "DATA_TYPE_Custom_DateTime",
        "DATA_TYPE_Attribute",
    };
    // With 32 entries, 31 gives DATA_TYPE_Attribute, while 32 and -1 give the fallback text.
    if (code < 0 || code >= static_cast<int>(sizeof(names) / sizeof(names[0]))) return "Unknown code";
    return names[code];
}
