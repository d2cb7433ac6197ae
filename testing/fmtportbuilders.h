#pragma once
// Definitions made through the formatter manager for a given user's session, so that each component
// has its grant: the databases the Fmtport tests export from. Header-only: only programs that link
// the formatter manager include it.
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <xrengine/namevaluepair.h>
#include <xrformats/zrfmgr.h>
#include <zrcommon/zrctyparray.h>

namespace qorv::testing {

// A formatter-manager record zeroed, with its guard word and `name` in `field` (cut to fit).
template <class Info, size_t N>
Info namedRecord(char (Info::*field)[N], const char* name) {
    Info info;
    std::memset(static_cast<void*>(&info), 0, sizeof info);
    info.guard = ZR_RECORD_GUARD;
    std::strncpy(info.*field, name, N - 1);
    return info;
}

// Fields (name, description) in the order given; true when every one was made.
inline bool makeFields(ZRSesDBBase& session, const std::vector<std::pair<std::string, std::string>>& fields) {
    ZRFMgrDB fmgr(&session, 1);
    for (const auto& [name, description] : fields) {
        ZRFMgrFieldInfo info;
        std::memset(&info, 0, sizeof info);
        std::strncpy(info.fieldName, name.c_str(), sizeof info.fieldName - 1);
        std::strncpy(info.fieldComment, description.c_str(), sizeof info.fieldComment - 1);
        info.guard = ZR_RECORD_GUARD;
        if (fmgr.CreateField(&info) != 1) return false;
    }
    return true;
}

// FLD of the Fmtport tests: "NOTE" with a two-line description, "EMPTY" without one, "CUST_ID".
inline bool makeFld(ZRSesDBBase& session) {
    return makeFields(session, {{"NOTE", "a\r\nb"}, {"EMPTY", ""}, {"CUST_ID", "Customer id"}});
}

// A literal of the given bytes and data type.
inline bool makeLiteral(ZRSesDBBase& session, const char* name, const std::string& value, int dataType) {
    ZRFMgrDB fmgr(&session, 1);
    ZRFMgrLiteralInfo l = namedRecord(&ZRFMgrLiteralInfo::literalName, name);
    std::memcpy(l.literalValue, value.data(), value.size());
    l.literalLength = static_cast<uint16_t>(value.size());
    l.dataType = dataType;
    return fmgr.CreateLiteral(&l) == 1;
}

// A literal of text bytes.
inline bool makeTextLiteral(ZRSesDBBase& session, const char* name, const std::string& value) {
    return makeLiteral(session, name, value, 1);
}

// A default control naming a literal of the database (its value as given).
inline bool makeDefault(ZRSesDBBase& session, const char* name, const char* literal, const std::string& value) {
    ZRFMgrDB fmgr(&session, 1);
    ZRFMgrDefaultCntlInfo d = namedRecord(&ZRFMgrDefaultCntlInfo::cntlName, name);
    std::strncpy(d.litrlName, literal, sizeof d.litrlName - 1);
    std::memcpy(d.value, value.data(), value.size());
    d.valueLen = static_cast<uint16_t>(value.size());
    return fmgr.CreateDefaultCntl(&d) == 1;
}

// A pre/post-fix control adding the value of its literal at `place` (1 before, 2 after), with the null
// action given.
inline bool makeAffix(ZRSesDBBase& session, const char* name, const char* literal, const std::string& value,
                      int place, int nullAction = 0) {
    ZRFMgrDB fmgr(&session, 1);
    ZRFMgrPrePostFixCntlInfo p = namedRecord(&ZRFMgrPrePostFixCntlInfo::cntlName, name);
    std::strncpy(p.litrlName, literal, sizeof p.litrlName - 1);
    std::memcpy(p.value, value.data(), value.size());
    p.valueLen = static_cast<uint16_t>(value.size());
    p.place = place;
    p.nullActionInd = static_cast<int16_t>(nullAction);
    return fmgr.CreatePrePostFixCntl(&p) == 1;
}

// A length control of `length` characters (unit 1), padding with the one character of its literal.
inline bool makeLength(ZRSesDBBase& session, const char* name, const char* padLiteral, char pad, int length) {
    ZRFMgrDB fmgr(&session, 1);
    ZRFMgrLengthCntlInfo n = namedRecord(&ZRFMgrLengthCntlInfo::cntlName, name);
    std::strncpy(n.padLitrlName, padLiteral, sizeof n.padLitrlName - 1);
    n.padValue[0] = static_cast<unsigned char>(pad);
    n.padValueLen = 1;
    n.dataLen = length;
    n.dataLenUnits = 1;
    return fmgr.CreateLengthCntl(&n) == 1;
}

// A trim control of the one character of its literal at both ends.
inline bool makeTrim(ZRSesDBBase& session, const char* name, const char* literal, char c) {
    ZRFMgrDB fmgr(&session, 1);
    ZRFMgrTrimCntlInfo t = namedRecord(&ZRFMgrTrimCntlInfo::cntlName, name);
    std::strncpy(t.trimCharLitrlName, literal, sizeof t.trimCharLitrlName - 1);
    t.trimChar[0] = static_cast<unsigned char>(c);
    t.trimCharLen = 1;
    t.trim = 3;
    return fmgr.CreateTrimCntl(&t) == 1;
}

// LIT of the Fmtport tests: literals "L1" (text "abc"), "L0" (bytes, length 0), "PAD" (text " ") and
// "BIN" (the bytes 0x80 to 0xFF); user-defined type "U1" on "Ascii_String" checked by "chk"; user
// exit "X1" ("myExit"); defaults "D1" (L1) and "D0" ("NONE", length 0); prefix "P1" (L1, null action
// 1); length "N1" (10, unit 1, pad PAD); substring "S1" (2, 5, unit 1, pad PAD); trim "T1" (PAD, both
// ends).
inline bool makeLit(ZRSesDBBase& session) {
    ZRFMgrDB fmgr(&session, 1);
    std::string bin;
    for (int c = 0x80; c <= 0xFF; ++c) bin += static_cast<char>(c);
    if (!makeTextLiteral(session, "L1", "abc") || !makeLiteral(session, "L0", "", 0) ||
        !makeTextLiteral(session, "PAD", " ") || !makeLiteral(session, "BIN", bin, 0))
        return false;
    ZRFMgrUserDefTypeInfo u = namedRecord(&ZRFMgrUserDefTypeInfo::userDefTypeName, "U1");
    std::strcpy(u.nativeTypeName, "Ascii_String");
    std::strcpy(u.validationRoutineName, "chk");
    if (fmgr.CreateUserDefinedType(&u) != 1) return false;
    ZRFMgrUserExitCntlInfo x = namedRecord(&ZRFMgrUserExitCntlInfo::cntlName, "X1");
    std::strcpy(x.exitRoutine, "myExit");
    if (fmgr.CreateUserExitCntl(&x) != 1) return false;
    if (!makeDefault(session, "D1", "L1", "abc") || !makeDefault(session, "D0", "NONE", "") ||
        !makeAffix(session, "P1", "L1", "abc", 1, 1) || !makeLength(session, "N1", "PAD", ' ', 10))
        return false;
    ZRFMgrSubStringCntlInfo s = namedRecord(&ZRFMgrSubStringCntlInfo::cntlName, "S1");
    s.start = 2;
    s.len = 5;
    s.subStringUnits = 1;
    std::strcpy(s.padLitrlName, "PAD");
    s.padValue[0] = ' ';
    s.padValueLen = 1;
    if (fmgr.CreateSubStringCntl(&s) != 1) return false;
    return makeTrim(session, "T1", "PAD", ' ');
}

// A substitute control of the given entries (input literal, input value, output literal, output value),
// each with output value type 1; no entries makes the control without entry rows.
inline bool makeSubstitute(ZRSesDBBase& session, const char* name,
                           const std::vector<std::vector<std::string>>& entries) {
    ZRFMgrDB fmgr(&session, 1);
    ZRFMgrSubstituteCntlInfo e;
    auto fill = [&](const std::vector<std::string>& entry) {
        std::memset(&e, 0, sizeof e);
        e.guard = ZR_RECORD_GUARD;
        std::strncpy(e.cntlName, name, sizeof e.cntlName - 1);
        if (entry.size() != 4) return;
        std::strncpy(e.inputLitrlName, entry[0].c_str(), sizeof e.inputLitrlName - 1);
        std::memcpy(e.inputValue, entry[1].data(), entry[1].size());
        e.inputValueLen = static_cast<uint16_t>(entry[1].size());
        std::strncpy(e.outputLitrlName, entry[2].c_str(), sizeof e.outputLitrlName - 1);
        std::memcpy(e.outputValue, entry[3].data(), entry[3].size());
        e.outputValueLen = static_cast<uint16_t>(entry[3].size());
        e.outputValueType = 1;
    };
    fill(entries.empty() ? std::vector<std::string>{} : entries[0]);
    if (fmgr.CreateSubstituteCntl(&e) != 1) return false;
    for (size_t i = 1; i < entries.size(); ++i) {
        fill(entries[i]);
        if (fmgr.AppendEntryToSubstituteCntl(&e) != 1) return false;
    }
    return true;
}

// A math expression control of the given segments.
inline bool makeMath(ZRSesDBBase& session, const char* name, int precision, int rounding,
                     const std::vector<std::string>& segments) {
    ZRFMgrDB fmgr(&session, 1);
    ZRFMgrMathExpCntlInfo m = namedRecord(&ZRFMgrMathExpCntlInfo::cntlName, name);
    m.decimalPrecision = static_cast<uint16_t>(precision);
    m.roundingMode = static_cast<uint16_t>(rounding);
    if (fmgr.CreateMathExpCntl(&m) != 1) return false;
    for (const std::string& text : segments) {
        ZRFMgrMathExpCntlSegmentInfo segment =
            namedRecord(&ZRFMgrMathExpCntlSegmentInfo::expression, text.c_str());
        if (fmgr.AppendSegmentToMathExpCntl(name, &segment) != 1) return false;
    }
    return true;
}

// A collection of the given members (name, control type), in order.
inline bool makeCollection(ZRSesDBBase& session, const char* name,
                           const std::vector<std::pair<std::string, int>>& members) {
    ZRFMgrDB fmgr(&session, 1);
    ZRFMgrCollectionCntlInfo c = namedRecord(&ZRFMgrCollectionCntlInfo::cntlName, name);
    if (fmgr.CreateCollectionCntl(&c) != 1) return false;
    for (const auto& [member, type] : members) {
        ZRFMgrCntlInfo m = namedRecord(&ZRFMgrCntlInfo::cntlName, member.c_str());
        m.cntlType = static_cast<ZRCntlType>(type);
        if (fmgr.AddCntlToCollection(name, 0, &m) != 1) return false;
    }
    return true;
}

// A member row or a child row written straight into its table, past the formatter manager, which
// refuses one that closes a cycle or nests too deeply: as a database made without that guard holds
// them. 1 stored.
inline int storeCollectionMember(ZRSesDBBase& session, const char* collection, const char* member) {
    ZRFMgrDB fmgr(&session, 1);
    const uint32_t parent = fmgr.GetCntlId(collection, ZR_CNTL_COLLECTION);
    const uint32_t child = fmgr.GetCntlId(member, ZR_CNTL_COLLECTION);
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    return st->execute("INSERT INTO ZRF_COLL_ITEM (CNTL_ID, COLL_SEQ, CHILD_ID) "
                       "SELECT ?, COALESCE(MAX(COLL_SEQ), 0) + 1, ? FROM ZRF_COLL_ITEM WHERE CNTL_ID = ?",
                       {parent, child, parent});
}
inline int storeChildFormat(ZRSesDBBase& session, const char* format, const char* child) {
    ZRFMgrDB fmgr(&session, 1);
    const uint32_t parent = fmgr.GetFormatId(format);
    const uint32_t member = fmgr.GetFormatId(child);
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    return st->execute("INSERT INTO ZRF_COMPOUND_FMT (FMT_ID, SEQ_NUM, CMPNT_FMT_ID, OPTL_IND, REPEAT_IND, "
                       "REPEAT_TERM_ID, REPEAT_DELIM_ID, REPEAT_CNT, REPEAT_FLD_ID) "
                       "SELECT ?, COALESCE(MAX(SEQ_NUM), 0) + 1, ?, 0, 0, 0, 0, 0, 0 FROM ZRF_COMPOUND_FMT "
                       "WHERE FMT_ID = ?",
                       {parent, member, parent});
}

// An output master of field type 2 with its tag literal ("<") and field literal ("z") named as given,
// the data type and the child control given.
inline bool makeOutMstr(ZRSesDBBase& session, const char* name, int dataType, const char* tagLiteral,
                        const char* fieldLiteral, const char* child, int childType) {
    ZRFMgrDB fmgr(&session, 1);
    ZRFMgrOutMstrCntlInfo o = namedRecord(&ZRFMgrOutMstrCntlInfo::cntlName, name);
    o.fieldType = 2;
    o.dataType = static_cast<int16_t>(dataType);
    o.tagType = 1;
    std::strncpy(o.tagLitrlName, tagLiteral, sizeof o.tagLitrlName - 1);
    o.tagValue[0] = '<';
    o.tagValueLen = 1;
    std::strncpy(o.fldLitrlName, fieldLiteral, sizeof o.fldLitrlName - 1);
    o.fldValue[0] = 'z';
    o.fldValueLen = 1;
    std::strncpy(o.childCntlName, child, sizeof o.childCntlName - 1);
    o.childCntlType = static_cast<ZRCntlType>(childType);
    return fmgr.CreateOutMstrCntl(&o, 0) == 1;
}

// CTL of the Fmtport tests, on top of LIT: substitute "SUB" (IA "a" to OA "1", IB "b" to OB "2", IC "c"
// to OC "3") and "SUB0" without entries; math "M1" (2, 0, "A+B" and "a,b"); collections "C_IN" (T1,
// X1), "C_OUT" (D1, C_IN), "C_2" (D1) and "A_TOP" (C_OUT); output master "OM1" (U1, tag literal TAGL,
// field literal FLDL, child C_OUT).
inline bool makeCtl(ZRSesDBBase& session) {
    if (!makeLit(session)) return false;
    if (!makeSubstitute(session, "SUB",
                        {{"IA", "a", "OA", "1"}, {"IB", "b", "OB", "2"}, {"IC", "c", "OC", "3"}}) ||
        !makeSubstitute(session, "SUB0", {}))
        return false;
    if (!makeMath(session, "M1", 2, 0, {"A+B", "a,b"})) return false;
    if (!makeCollection(session, "C_IN", {{"T1", 12}, {"X1", 7}}) ||
        !makeCollection(session, "C_OUT", {{"D1", 3}, {"C_IN", 11}}) ||
        !makeCollection(session, "C_2", {{"D1", 3}}) || !makeCollection(session, "A_TOP", {{"C_OUT", 11}}))
        return false;
    ZRFMgrDB fmgr(&session, 1);
    const short u1 = fmgr.GetDataType("U1");
    return u1 > 1000 && makeOutMstr(session, "OM1", u1, "TAGL", "FLDL", "C_OUT", 11);
}

// A map version without mappings (version 0: the next one).
inline bool makeMap(ZRSesDBBase& session, const char* name, int version, const char* description = "") {
    ZRFMgrDB fmgr(&session, 1);
    ZRFMgrMapInfo m = namedRecord(&ZRFMgrMapInfo::mapName, name);
    m.mapVersion = version;
    std::strncpy(m.mapDescription, description, sizeof m.mapDescription - 1);
    return fmgr.CreateMap(&m) == 1;
}

// A link of a child map version to a parent map (parent version 0: its highest).
inline bool makeMapLink(ZRSesDBBase& session, const char* child, int childVersion, const char* parent,
                        int parentVersion) {
    ZRFMgrDB fmgr(&session, 1);
    ZRFMgrMapLink l = namedRecord(&ZRFMgrMapLink::childMapName, child);
    l.childMapVersion = childVersion;
    std::strncpy(l.parentMapName, parent, sizeof l.parentMapName - 1);
    l.parentMapVersion = parentVersion;
    return fmgr.CreateMapLink(&l) == 1;
}

// One field mapping of a map version: output field from input field, with access mode and subscript,
// through an output master and an operation control (empty: none).
inline bool makeMapping(ZRSesDBBase& session, const char* map, int version, const char* outField,
                        const char* inField, int accessMode, int subscript = 0, const char* master = "",
                        const char* childControl = "", int childType = 0) {
    ZRFMgrDB fmgr(&session, 1);
    ZRFMgrMapInfo m = namedRecord(&ZRFMgrMapInfo::mapName, map);
    m.mapVersion = version;
    std::strncpy(m.outFieldName, outField, sizeof m.outFieldName - 1);
    std::strncpy(m.inFieldName, inField, sizeof m.inFieldName - 1);
    m.accessMode = static_cast<int16_t>(accessMode);
    m.subscript = static_cast<int16_t>(subscript);
    std::strncpy(m.controlName, master, sizeof m.controlName - 1);
    std::strncpy(m.childCntlName, childControl, sizeof m.childCntlName - 1);
    m.childCntlType = childType;
    return fmgr.CreateFieldMapping(&m) == 1;
}

// A format group of the given member formats, in order.
inline bool makeFormatGroup(ZRSesDBBase& session, const char* name, const std::vector<std::string>& members) {
    ZRFMgrDB fmgr(&session, 1);
    ZRFMgrFormatGroupInfo g = namedRecord(&ZRFMgrFormatGroupInfo::groupName, name);
    if (fmgr.CreateFormatGroup(&g) != 1) return false;
    for (const std::string& member : members) {
        std::memset(g.formatName, 0, sizeof g.formatName);
        std::strncpy(g.formatName, member.c_str(), sizeof g.formatName - 1);
        if (fmgr.AddFormatGroupItem(&g) != 1) return false;
    }
    return true;
}

// A chain of maps "<prefix>1" .. "<prefix>count", each version 1 with one mapping (NAME from CUST_ID)
// and linked to the next; needs the fields of FMT.
inline bool makeMapChain(ZRSesDBBase& session, const std::string& prefix, int count) {
    for (int i = 1; i <= count; ++i) {
        const std::string name = prefix + std::to_string(i);
        if (!makeMap(session, name.c_str(), 1) || !makeMapping(session, name.c_str(), 1, "NAME", "CUST_ID", 1))
            return false;
    }
    for (int i = 1; i < count; ++i) {
        const std::string child = prefix + std::to_string(i);
        const std::string parent = prefix + std::to_string(i + 1);
        if (!makeMapLink(session, child.c_str(), 1, parent.c_str(), 1)) return false;
    }
    return true;
}

// MAPS of the Fmtport tests, on top of FMT: map "Q" v1 (NAME from CUST_ID through OM1, access 1); "P"
// v1 linked to Q v1 (NOTE from NAME, access 1, child control C_2); "M" v1 linked to P's highest version
// (CUST_ID from CUST_ID, access 1; EMPTY from NOTE, access 5, subscript 3) and "M" v2 (CUST_ID from
// NAME, access 2, through OMX); format groups "G" (OUT1, IN_CSV) and "G2" (IN_FIX).
inline bool makeMaps(ZRSesDBBase& session) {
    return makeMap(session, "Q", 1, "Query map") && makeMap(session, "P", 1, "Parent map") &&
           makeMap(session, "M", 1, "Main map") && makeMap(session, "M", 2, "Main map, second version") &&
           makeMapping(session, "Q", 1, "NAME", "CUST_ID", 1, 0, "OM1") &&
           makeMapping(session, "P", 1, "NOTE", "NAME", 1, 0, "", "C_2", 11) &&
           makeMapping(session, "M", 1, "CUST_ID", "CUST_ID", 1) &&
           makeMapping(session, "M", 1, "EMPTY", "NOTE", 5, 3) &&
           makeMapping(session, "M", 2, "CUST_ID", "NAME", 2, 0, "OMX") && makeMapLink(session, "P", 1, "Q", 1) &&
           makeMapLink(session, "M", 1, "P", 0) && makeFormatGroup(session, "G", {"OUT1", "IN_CSV"}) &&
           makeFormatGroup(session, "G2", {"IN_FIX"});
}

// A parse control over a cleared record with the name and the given data type, delimiters and tag
// "NONE", units 1 and year cutoff 101; `adjust` sets the rest. Pairs as (name, value).
template <class Adjust>
bool makeParseControl(ZRSesDBBase& session, const char* name, const char* dataType, Adjust&& adjust,
                      const std::vector<std::pair<std::string, std::string>>& pairs = {}) {
    ZRFMgrDB fmgr(&session, 1);
    ZRFMgrParseControlInfo p;
    std::memset(static_cast<void*>(&p), 0, sizeof p);
    p.guard = ZR_RECORD_GUARD;
    std::strncpy(p.parseName, name, sizeof p.parseName - 1);
    p.fieldType = 1;
    p.dataType = fmgr.GetDataType(dataType);
    for (char* literal : {p.regExpLiteralName, p.dataDelimiter, p.tagLiteralName, p.tagDelimiter, p.lengthDelimiter})
        std::strcpy(literal, "NONE");
    p.dataLengthUnit = p.tagLengthUnit = p.lengthLengthUnit = 1;
    p.yearCutoff = 101;
    std::vector<NameValuePair> list(pairs.size() + (pairs.empty() ? 0 : 1));
    for (size_t i = 0; i < pairs.size(); ++i) list[i].Set(pairs[i].first.c_str(), pairs[i].second.c_str());
    if (!pairs.empty()) {
        list.back().MakeNull();
        p.nameValuePairs = list.data();
    }
    adjust(p);
    return fmgr.CreateParseControl(&p, 0) == 1;
}

// The parse controls of FMT, on top of CTL: literals "COMMA" (",") and "EQ" ("="); "PC_DEL" (field
// type 1, "Ascii_String", termination 1, delimiter COMMA), "PC_FIX" (termination 2, length 8),
// "PC_TAG" (field type 2, tag literal TAGL, tag delimiter EQ), "PC_UDT" (U1), "PC_DT" (data type 30,
// "YYYYMNDD", year cutoff 0) and "PC_PAIRS" (two pairs).
inline bool makeParseControls(ZRSesDBBase& session) {
    if (!makeTextLiteral(session, "COMMA", ",") || !makeTextLiteral(session, "EQ", "=")) return false;
    auto none = [](ZRFMgrParseControlInfo&) {};
    return makeParseControl(session, "PC_DEL", "Ascii_String",
                            [](ZRFMgrParseControlInfo& p) {
                                p.dataTermination = 1;
                                std::strcpy(p.dataDelimiter, "COMMA");
                            }) &&
           makeParseControl(session, "PC_FIX", "Ascii_String",
                            [](ZRFMgrParseControlInfo& p) {
                                p.dataTermination = 2;
                                p.dataLength = 8;
                            }) &&
           makeParseControl(session, "PC_TAG", "Ascii_String",
                            [](ZRFMgrParseControlInfo& p) {
                                p.fieldType = 2;
                                p.dataTermination = 1;
                                std::strcpy(p.dataDelimiter, "COMMA");
                                p.tagType = 1;
                                p.tagTermination = 1;
                                std::strcpy(p.tagLiteralName, "TAGL");
                                p.tagValue[0] = '<';
                                p.tagLength = 1;
                                std::strcpy(p.tagDelimiter, "EQ");
                            }) &&
           makeParseControl(session, "PC_UDT", "U1", none) &&
           makeParseControl(session, "PC_DT", "Custom_DateTime",
                            [](ZRFMgrParseControlInfo& p) {
                                p.dataType = 30;
                                p.dataTermination = 2;
                                std::strcpy(p.dataAttr, "YYYYMNDD");
                                p.yearCutoff = 0;
                                p.yearCutoffSet = 1;
                            }) &&
           makeParseControl(session, "PC_PAIRS", "Ascii_String", none, {{"min", "1"}, {"max", "9"}});
}

// A flat format (input when `input`) with termination, length and delimiter literal.
inline bool makeFlatFormat(ZRSesDBBase& session, const char* name, int inputInd, int termination, int length,
                           const char* delimiter) {
    ZRFMgrDB fmgr(&session, 1);
    ZRFMgrFormatInfo f = namedRecord(&ZRFMgrFormatInfo::formatName, name);
    f.inputInd = static_cast<uint8_t>(inputInd);
    ZRFMgrFlatFormatInfo flat;
    std::memset(&flat, 0, sizeof flat);
    flat.guard = ZR_RECORD_GUARD;
    flat.decomposition = 1;
    flat.termination = termination;
    flat.length = length;
    std::strncpy(flat.delimiter, delimiter, sizeof flat.delimiter - 1);
    return fmgr.CreateFormat(&f, &flat, 0) == 1;
}

// Input fields (field, parse control) appended to a flat input format.
inline bool appendInFields(ZRSesDBBase& session, const char* format,
                           const std::vector<std::pair<std::string, std::string>>& fields) {
    ZRFMgrDB fmgr(&session, 1);
    for (const auto& [field, control] : fields) {
        ZRFMgrInFieldInfo e = namedRecord(&ZRFMgrInFieldInfo::formatName, format);
        std::strncpy(e.fieldName, field.c_str(), sizeof e.fieldName - 1);
        std::strncpy(e.controlName, control.c_str(), sizeof e.controlName - 1);
        if (fmgr.AppendFieldToInputFormat(format, &e, 0) != 1) return false;
    }
    return true;
}

struct OutField {
    std::string field, master;
    int accessMode, subscript;
    std::string input;
};

inline bool appendOutFields(ZRSesDBBase& session, const char* format, const std::vector<OutField>& fields) {
    ZRFMgrDB fmgr(&session, 1);
    for (const OutField& o : fields) {
        ZRFMgrOutFieldInfo e = namedRecord(&ZRFMgrOutFieldInfo::formatName, format);
        std::strncpy(e.fieldName, o.field.c_str(), sizeof e.fieldName - 1);
        std::strncpy(e.controlName, o.master.c_str(), sizeof e.controlName - 1);
        e.accessMode = static_cast<int16_t>(o.accessMode);
        e.subscript = static_cast<int16_t>(o.subscript);
        std::strncpy(e.inFieldName, o.input.c_str(), sizeof e.inFieldName - 1);
        if (fmgr.AppendFieldToOutputFormat(format, &e, 0) != 1) return false;
    }
    return true;
}

// FMT of the Fmtport tests, on top of FLD and CTL: field "NAME"; the parse controls above; flat input
// formats "IN_CSV" (termination 1, delimiter COMMA; CUST_ID/PC_DEL, NAME/PC_DEL) and "IN_FIX"
// (CUST_ID/PC_FIX, NAME/PC_FIX); output masters "OM2" and "OMX"; flat output format "OUT1" (CUST_ID
// via OM1 from CUST_ID, access 1; NOTE via OM2, access 5, subscript 2, from "NONE").
inline bool makeFmt(ZRSesDBBase& session) {
    if (!makeFld(session) || !makeFields(session, {{"NAME", "Name"}}) || !makeCtl(session) ||
        !makeParseControls(session))
        return false;
    if (!makeFlatFormat(session, "IN_CSV", 1, 1, 0, "COMMA") ||
        !appendInFields(session, "IN_CSV", {{"CUST_ID", "PC_DEL"}, {"NAME", "PC_DEL"}}) ||
        !makeFlatFormat(session, "IN_FIX", 1, 2, 16, "NONE") ||
        !appendInFields(session, "IN_FIX", {{"CUST_ID", "PC_FIX"}, {"NAME", "PC_FIX"}}))
        return false;
    if (!makeOutMstr(session, "OM2", 1, "TAGL", "FLDL", "C_2", 11) ||
        !makeOutMstr(session, "OMX", 1, "TAGL", "FLDL", "NONE", 0))
        return false;
    return makeFlatFormat(session, "OUT1", 0, 3, 0, "NONE") &&
           appendOutFields(session, "OUT1", {{"CUST_ID", "OM1", 1, 0, "CUST_ID"}, {"NOTE", "OM2", 5, 2, "NONE"}});
}

// One child entry of a compound format; "NONE" for no repeat delimiter or repeat field.
struct ChildFormat {
    std::string child;
    int optional = 0;
    int repeat = 0;
    int termination = 0;
    std::string delimiter = "NONE";
    int count = 0;
    std::string field = "NONE";
};

// Child entries appended to a compound format, in order.
inline bool appendChildFormats(ZRSesDBBase& session, const char* format, const std::vector<ChildFormat>& children) {
    ZRFMgrDB fmgr(&session, 1);
    for (const ChildFormat& c : children) {
        ZRFMgrRepeatFormatInfo e = namedRecord(&ZRFMgrRepeatFormatInfo::parentFormatName, format);
        std::strncpy(e.childFormatName, c.child.c_str(), sizeof e.childFormatName - 1);
        e.optionalInd = static_cast<uint8_t>(c.optional);
        e.repeatInd = static_cast<uint8_t>(c.repeat);
        e.repeatTermination = c.termination;
        std::strncpy(e.repeatDelimiter, c.delimiter.c_str(), sizeof e.repeatDelimiter - 1);
        e.repeatCount = c.count;
        std::strncpy(e.repeatFieldName, c.field.c_str(), sizeof e.repeatFieldName - 1);
        if (fmgr.AppendFormatToFormat(format, &e) != 1) return false;
    }
    return true;
}

// A compound format (input when `inputInd`) with its children in order.
inline bool makeCompoundFormat(ZRSesDBBase& session, const char* name, int inputInd,
                               const std::vector<ChildFormat>& children) {
    {
        ZRFMgrDB fmgr(&session, 1);
        ZRFMgrFormatInfo f = namedRecord(&ZRFMgrFormatInfo::formatName, name);
        f.inputInd = static_cast<uint8_t>(inputInd);
        f.compoundInd = 1;
        if (fmgr.CreateFormat(&f, nullptr, 0) != 1) return false;
    }
    return appendChildFormats(session, name, children);
}

// NEST of the Fmtport tests, on top of FMT: flat input formats "A", "D", "E", "ZA" and "ZB", each cut
// by a delimiter literal "<name>_DL" ("|") of its own and holding one field "<name>_F" through a parse
// control "PC_<name>" of its own; compound input formats "B" (D, then E repeating up to the repeat
// delimiter COMMA), "C" (A, then B optional), "ZC" (ZB) and "CA" (ZA, then ZC), made in that order.
inline bool makeNest(ZRSesDBBase& session) {
    if (!makeFmt(session)) return false;
    for (const std::string name : {"A", "D", "E", "ZA", "ZB"}) {
        const std::string field = name + "_F", control = "PC_" + name, delimiter = name + "_DL";
        if (!makeFields(session, {{field, "Field of " + name}}) ||
            !makeParseControl(session, control.c_str(), "Ascii_String",
                              [](ZRFMgrParseControlInfo& p) {
                                  p.dataTermination = 2;
                                  p.dataLength = 4;
                              }) ||
            !makeTextLiteral(session, delimiter.c_str(), "|") ||
            !makeFlatFormat(session, name.c_str(), 1, 1, 0, delimiter.c_str()) ||
            !appendInFields(session, name.c_str(), {{field, control}}))
            return false;
    }
    return makeCompoundFormat(session, "B", 1, {{"D"}, {"E", 0, 1, 1, "COMMA"}}) &&
           makeCompoundFormat(session, "C", 1, {{"A"}, {"B", 1}}) && makeCompoundFormat(session, "ZC", 1, {{"ZB"}}) &&
           makeCompoundFormat(session, "CA", 1, {{"ZA"}, {"ZC"}});
}

// The format groups of MAPS, on top of FMT: "G" (OUT1, IN_CSV) and "G2" (IN_FIX).
inline bool makeFormatGroups(ZRSesDBBase& session) {
    return makeFormatGroup(session, "G", {"OUT1", "IN_CSV"}) && makeFormatGroup(session, "G2", {"IN_FIX"});
}

}  // namespace qorv::testing
