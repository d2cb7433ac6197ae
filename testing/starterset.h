#pragma once
// The starter definitions a newcomer loads first (examples/starter.exp is their export): orders read
// as fixed-length records, as comma-separated records and as batches of fixed-length orders behind a
// header, written out through output masters and maps. Made through the formatter manager, so every
// component has its grant. Header-only: only programs that link the formatter manager include it.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "testing/fmtportbuilders.h"

namespace qorv::testing {

namespace starter {

// A parse control ended by its length (`delimiter` empty) or by the delimiter literal; data type 30
// (custom date/time) takes the year-month-day pattern.
inline bool parseControl(ZRSesDBBase& session, const char* name, int dataType, int length,
                         const char* delimiter = "") {
    const char* typeName = dataType == 2 ? "Ascii_Numeric" : "Ascii_String";
    return makeParseControl(session, name, typeName, [&](ZRFMgrParseControlInfo& p) {
        p.dataType = static_cast<int16_t>(dataType);
        if (delimiter[0] == '\0') {
            p.dataTermination = 2;
            p.dataLength = length;
        } else {
            p.dataTermination = 1;
            std::strncpy(p.dataDelimiter, delimiter, sizeof p.dataDelimiter - 1);
        }
        if (dataType == 30) {
            std::strcpy(p.dataAttr, "YYYYMNDD");
            p.yearCutoff = 0;
            p.yearCutoffSet = 1;
        }
    });
}

// An output master of a plain data field (no tag, no length) formatting Ascii_String, with the
// child operation control given (none when `childType` is 0).
inline bool outMaster(ZRSesDBBase& session, const char* name, const char* child, int childType) {
    ZRFMgrDB fmgr(&session, 1);
    ZRFMgrOutMstrCntlInfo o;
    std::memset(&o, 0, sizeof o);
    o.guard = ZR_RECORD_GUARD;
    std::strncpy(o.cntlName, name, sizeof o.cntlName - 1);
    o.fieldType = 1;
    o.dataType = 1;
    std::strcpy(o.tagLitrlName, "NONE");
    std::strcpy(o.fldLitrlName, "NONE");
    std::strncpy(o.childCntlName, child, sizeof o.childCntlName - 1);
    o.childCntlType = static_cast<ZRCntlType>(childType);
    return fmgr.CreateOutMstrCntl(&o, 0) == 1;
}

}  // namespace starter

// Fields ORDER_ID, CUSTOMER, AMOUNT and ORDER_DATE of an order, BATCH_ID and LINE_COUNT of a batch
// header; flat input formats ORDER_FIXED (8 + 20 + 10 + 8 bytes), ORDER_CSV (the same fields ended by
// the literal COMMA, but for the date at the end: a date/time pattern is cut by its length) and
// BATCH_HEADER; the flat output format ORDER_OUT, whose masters use a
// default, a prefix, and a collection of a trim and a length control padding with the literal PAD.
// Returns the name of the step that failed, empty when every one succeeded.
inline std::string makeStarterFlatSet(ZRSesDBBase& session) {
    using namespace starter;
    ZRFMgrDB fmgr(&session, 1);
    const std::vector<std::pair<const char*, std::function<bool()>>> steps = {
        {"fields",
         [&] {
             return makeFields(session, {{"ORDER_ID", "Order number, 8 digits"},
                                         {"CUSTOMER", "Customer name, 20 characters"},
                                         {"AMOUNT", "Amount in cents, 10 digits"},
                                         {"ORDER_DATE", "Order date, year month day"},
                                         {"BATCH_ID", "Batch number, 6 digits"},
                                         {"LINE_COUNT", "Number of orders in the batch, 4 digits"}});
         }},
        {"literals",
         [&] {
             return makeTextLiteral(session, "COMMA", ",") && makeTextLiteral(session, "PAD", " ") &&
                    makeTextLiteral(session, "NO_DATE", "00000000") && makeTextLiteral(session, "CURRENCY", "EUR ");
         }},
        // Input: the fixed-length record, the comma-separated record and the batch header.
        {"parse controls",
         [&] {
             return parseControl(session, "FIX_ID_8", 2, 8) && parseControl(session, "FIX_TEXT_20", 1, 20) &&
                    parseControl(session, "FIX_NUM_10", 2, 10) && parseControl(session, "FIX_DATE_8", 30, 8) &&
                    parseControl(session, "FIX_NUM_6", 2, 6) && parseControl(session, "FIX_NUM_4", 2, 4) &&
                    parseControl(session, "CSV_TEXT", 1, 0, "COMMA") &&
                    parseControl(session, "CSV_NUMBER", 2, 0, "COMMA");
         }},
        {"ORDER_FIXED",
         [&] {
             return makeFlatFormat(session, "ORDER_FIXED", 1, 2, 46, "NONE") &&
                    appendInFields(session, "ORDER_FIXED",
                                   {{"ORDER_ID", "FIX_ID_8"}, {"CUSTOMER", "FIX_TEXT_20"}, {"AMOUNT", "FIX_NUM_10"},
                                    {"ORDER_DATE", "FIX_DATE_8"}});
         }},
        {"ORDER_CSV",
         [&] {
             return makeFlatFormat(session, "ORDER_CSV", 1, 0, 0, "NONE") &&
                    appendInFields(session, "ORDER_CSV",
                                   {{"ORDER_ID", "CSV_NUMBER"}, {"CUSTOMER", "CSV_TEXT"}, {"AMOUNT", "CSV_NUMBER"},
                                    {"ORDER_DATE", "FIX_DATE_8"}});
         }},
        {"BATCH_HEADER",
         [&] {
             return makeFlatFormat(session, "BATCH_HEADER", 1, 2, 10, "NONE") &&
                    appendInFields(session, "BATCH_HEADER", {{"BATCH_ID", "FIX_NUM_6"}, {"LINE_COUNT", "FIX_NUM_4"}});
         }},
        // Output: the customer trimmed and padded to 20 characters, the amount behind its currency,
        // the date defaulted when the input has none.
        {"TRIM_BLANKS", [&] { return makeTrim(session, "TRIM_BLANKS", "PAD", ' '); }},
        {"PAD_TO_20", [&] { return makeLength(session, "PAD_TO_20", "PAD", ' ', 20); }},
        {"CURRENCY_PREFIX", [&] { return makeAffix(session, "CURRENCY_PREFIX", "CURRENCY", "EUR ", 1); }},
        {"DATE_DEFAULT", [&] { return makeDefault(session, "DATE_DEFAULT", "NO_DATE", "00000000"); }},
        {"CUSTOMER_20",
         [&] {
             return makeCollection(session, "CUSTOMER_20",
                                   {{"TRIM_BLANKS", ZR_CNTL_TRIM}, {"PAD_TO_20", ZR_CNTL_LENGTH}});
         }},
        {"output masters",
         [&] {
             return outMaster(session, "OM_TEXT", "NONE", ZR_CNTL_NONE) &&
                    outMaster(session, "OM_CUSTOMER", "CUSTOMER_20", ZR_CNTL_COLLECTION) &&
                    outMaster(session, "OM_AMOUNT", "CURRENCY_PREFIX", ZR_CNTL_AFFIX) &&
                    outMaster(session, "OM_DATE", "DATE_DEFAULT", ZR_CNTL_DEFAULT);
         }},
        {"ORDER_OUT",
         [&] {
             return makeFlatFormat(session, "ORDER_OUT", 0, 0, 0, "NONE") &&
                    appendOutFields(session, "ORDER_OUT",
                                    {{"ORDER_ID", "OM_TEXT", 1, 0, "ORDER_ID"},
                                     {"CUSTOMER", "OM_CUSTOMER", 1, 0, "CUSTOMER"},
                                     {"AMOUNT", "OM_AMOUNT", 1, 0, "AMOUNT"},
                                     {"ORDER_DATE", "OM_DATE", 1, 0, "ORDER_DATE"}});
         }},
    };
    for (const auto& [name, step] : steps)
        if (!step()) return std::string(name) + " (error " + std::to_string(fmgr.GetErrorNo()) + ")";
    return "";
}

// The compound input format ORDER_BATCH (BATCH_HEADER, then ORDER_FIXED as many times as the header's
// LINE_COUNT says) and the maps BASE_MAP (ORDER_ID and ORDER_DATE) and ORDER_MAP (CUSTOMER and AMOUNT),
// which inherits BASE_MAP's mappings through a link.
inline std::string makeStarterBatchAndMaps(ZRSesDBBase& session) {
    ChildFormat header{"BATCH_HEADER"};
    ChildFormat lines{"ORDER_FIXED"};
    lines.repeat = 1;
    lines.termination = 4;
    lines.field = "LINE_COUNT";
    if (!makeCompoundFormat(session, "ORDER_BATCH", 1, {header, lines})) return "ORDER_BATCH";
    if (!makeMap(session, "BASE_MAP", 0, "Order number and date, shared by the order maps") ||
        !makeMapping(session, "BASE_MAP", 1, "ORDER_ID", "ORDER_ID", 1, 0, "OM_TEXT", "NONE") ||
        !makeMapping(session, "BASE_MAP", 1, "ORDER_DATE", "ORDER_DATE", 1, 0, "OM_DATE", "NONE"))
        return "BASE_MAP";
    if (!makeMap(session, "ORDER_MAP", 0, "An order to ORDER_OUT") ||
        !makeMapping(session, "ORDER_MAP", 1, "CUSTOMER", "CUSTOMER", 1, 0, "OM_CUSTOMER", "NONE") ||
        !makeMapping(session, "ORDER_MAP", 1, "AMOUNT", "AMOUNT", 1, 0, "OM_AMOUNT", "NONE") ||
        !makeMapLink(session, "ORDER_MAP", 1, "BASE_MAP", 0))
        return "ORDER_MAP";
    return "";
}

// The starter set: the flat formats, the batch, the maps and the format group ORDERS of the three
// input formats a message arrives in. Returns the step that failed, empty on success.
inline std::string makeStarterSet(ZRSesDBBase& session) {
    std::string failed = makeStarterFlatSet(session);
    if (failed.empty()) failed = makeStarterBatchAndMaps(session);
    if (failed.empty() && !makeFormatGroup(session, "ORDERS", {"ORDER_BATCH", "ORDER_CSV", "ORDER_FIXED"}))
        failed = "ORDERS";
    return failed;
}

}  // namespace qorv::testing
