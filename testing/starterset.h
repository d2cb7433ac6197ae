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

inline bool mapping(ZRSesDBBase& session, const char* map, const char* field, const char* master) {
    ZRFMgrDB fmgr(&session, 1);
    ZRFMgrMapInfo m;
    std::memset(&m, 0, sizeof m);
    m.guard = ZR_RECORD_GUARD;
    std::strncpy(m.mapName, map, sizeof m.mapName - 1);
    m.mapVersion = 1;
    std::strncpy(m.outFieldName, field, sizeof m.outFieldName - 1);
    std::strncpy(m.inFieldName, field, sizeof m.inFieldName - 1);
    std::strcpy(m.childCntlName, "NONE");
    std::strncpy(m.controlName, master, sizeof m.controlName - 1);
    m.accessMode = 1;
    return fmgr.CreateFieldMapping(&m) == 1;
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
        {"TRIM_BLANKS",
         [&] {
             ZRFMgrTrimCntlInfo t;
             std::memset(&t, 0, sizeof t);
             t.guard = ZR_RECORD_GUARD;
             std::strcpy(t.cntlName, "TRIM_BLANKS");
             std::strcpy(t.trimCharLitrlName, "PAD");
             t.trimChar[0] = ' ';
             t.trimCharLen = 1;
             t.trim = 3;
             return fmgr.CreateTrimCntl(&t) == 1;
         }},
        {"PAD_TO_20",
         [&] {
             ZRFMgrLengthCntlInfo n;
             std::memset(&n, 0, sizeof n);
             n.guard = ZR_RECORD_GUARD;
             std::strcpy(n.cntlName, "PAD_TO_20");
             std::strcpy(n.padLitrlName, "PAD");
             n.padValue[0] = ' ';
             n.padValueLen = 1;
             n.dataLen = 20;
             n.dataLenUnits = 1;
             return fmgr.CreateLengthCntl(&n) == 1;
         }},
        {"CURRENCY_PREFIX",
         [&] {
             ZRFMgrPrePostFixCntlInfo p;
             std::memset(&p, 0, sizeof p);
             p.guard = ZR_RECORD_GUARD;
             std::strcpy(p.cntlName, "CURRENCY_PREFIX");
             std::strcpy(p.litrlName, "CURRENCY");
             std::memcpy(p.value, "EUR ", 4);
             p.valueLen = 4;
             p.place = 1;
             return fmgr.CreatePrePostFixCntl(&p) == 1;
         }},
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
// which inherits BASE_MAP's mappings through a link. Returns the step that failed, empty on success.
inline std::string makeStarterBatchAndMaps(ZRSesDBBase& session) {
    using namespace starter;
    ZRFMgrDB fmgr(&session, 1);
    auto child = [&](const char* name, bool repeating) {
        ZRFMgrRepeatFormatInfo c;
        std::memset(&c, 0, sizeof c);
        c.guard = ZR_RECORD_GUARD;
        std::strncpy(c.childFormatName, name, sizeof c.childFormatName - 1);
        std::strcpy(c.repeatDelimiter, "NONE");
        std::strcpy(c.repeatFieldName, repeating ? "LINE_COUNT" : "NONE");
        c.repeatInd = repeating ? 1 : 0;
        c.repeatTermination = repeating ? 4 : 0;
        return fmgr.AppendFormatToFormat("ORDER_BATCH", &c) == 1;
    };
    const std::vector<std::pair<const char*, std::function<bool()>>> steps = {
        {"ORDER_BATCH",
         [&] {
             ZRFMgrFormatInfo f;
             std::memset(&f, 0, sizeof f);
             f.guard = ZR_RECORD_GUARD;
             std::strcpy(f.formatName, "ORDER_BATCH");
             f.inputInd = 1;
             f.compoundInd = 1;
             return fmgr.CreateFormat(&f, nullptr, 0) == 1 && child("BATCH_HEADER", false) &&
                    child("ORDER_FIXED", true);
         }},
        {"BASE_MAP",
         [&] {
             return makeMap(session, "BASE_MAP", 0, "Order number and date, shared by the order maps") &&
                    mapping(session, "BASE_MAP", "ORDER_ID", "OM_TEXT") &&
                    mapping(session, "BASE_MAP", "ORDER_DATE", "OM_DATE");
         }},
        {"ORDER_MAP",
         [&] {
             return makeMap(session, "ORDER_MAP", 0, "An order to ORDER_OUT") &&
                    mapping(session, "ORDER_MAP", "CUSTOMER", "OM_CUSTOMER") &&
                    mapping(session, "ORDER_MAP", "AMOUNT", "OM_AMOUNT") && makeMapLink(session, "ORDER_MAP", 1, "BASE_MAP", 0);
         }},
    };
    for (const auto& [name, step] : steps)
        if (!step()) return std::string(name) + " (error " + std::to_string(fmgr.GetErrorNo()) + ")";
    return "";
}

// The format group ORDERS of the given input formats.
inline bool makeStarterGroup(ZRSesDBBase& session, const std::vector<const char*>& members) {
    ZRFMgrDB fmgr(&session, 1);
    ZRFMgrFormatGroupInfo g;
    std::memset(&g, 0, sizeof g);
    std::strcpy(g.groupName, "ORDERS");
    if (fmgr.CreateFormatGroup(&g) != 1) return false;
    for (const char* member : members) {
        std::memset(g.formatName, 0, sizeof g.formatName);
        std::strncpy(g.formatName, member, sizeof g.formatName - 1);
        if (fmgr.AddFormatGroupItem(&g) != 1) return false;
    }
    return true;
}

// The starter set: everything above and the format group ORDERS of the input formats a message
// arrives in. Returns the step that failed, empty on success.
inline std::string makeStarterSet(ZRSesDBBase& session) {
    std::string failed = makeStarterFlatSet(session);
    if (failed.empty() && !makeStarterGroup(session, {"ORDER_CSV", "ORDER_FIXED"})) failed = "ORDERS";
    return failed;
}

}  // namespace qorv::testing
