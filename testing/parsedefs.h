#pragma once
// Input format definitions shared by the parse benchmark and the parse fuzz target, written
// straight into a seeded database with bound statements:
//   FIX12  (flat)     12 fixed-length fields, 200 bytes;
//   MIX50  (flat)     50 fields: fixed, delimited by "," and tagged with "T:", 1,000 bytes;
//   REP100 (compound) a 4-byte header, then an item (3 fixed bytes, then up to ",") repeated to the end;
//   TAGGED (compound) parts that start with the one-byte tags "x" and "y", in any order;
//   COUNTED (compound) a count up to ";", then that many 2-byte items.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pvx26base/zrsesdbbase.h"
#include "pvx26base/zrsqlobj.h"

namespace parsedefs {

inline bool Exec(ZRSesDBBase& s, const char* sql, std::vector<ZRSqlParam> params) {
    std::unique_ptr<ZRSqlObj> st(s.createStatement());
    return st && st->execute(sql, params) >= 0;
}

inline bool Literal(ZRSesDBBase& s, int32_t id, const std::string& value) {
    return Exec(s,
                "INSERT INTO ZRF_LITRL (LITRL_ID, LITRL_NAME, LITRL_LEN, LITRL_VAL, DATA_TYPE_ID) VALUES (?, "
                "?, ?, ?, 1)",
                {id, "L" + std::to_string(id), static_cast<int32_t>(value.size()), value});
}

// A flat format (compound 0) is ordered and takes the whole message unless said otherwise.
inline bool Format(ZRSesDBBase& s, int32_t id, const char* name, int32_t compound, int32_t decomposition = 1,
                   int32_t termination = 0, int32_t messageLength = 0, int32_t delimiter = 0) {
    return Exec(s, "INSERT INTO ZRF_FMT (FMT_ID, FMT_NAME, INPUT_IND, COMPOUND_IND) VALUES (?, ?, 1, ?)",
                {id, name, compound}) &&
           (compound != 0 || Exec(s,
                                  "INSERT INTO ZRF_FLAT_FMT (FMT_ID, DECOMPOSITION_ID, MSG_LEN, TERM_ID, "
                                  "DELIM_ID) VALUES (?, ?, ?, ?, ?)",
                                  {id, decomposition, messageLength, termination, delimiter}));
}

struct FieldDef {
    int32_t fieldType = 1;  // 1 data, 2 tag and data, 6 literal
    int32_t dataLength = 0;
    int32_t dataTerm = 0;   // 0 fixed, 1 delimited
    int32_t delimiter = 0;  // literal id
    int32_t tag = 0;        // literal id
    int32_t tagLength = 0;
    int32_t literal = 0;  // literal id of a literal field (or of the data pattern)
    int32_t optional = 0;
    int32_t dataType = 1;
    int32_t units = 1;  // of data, tag and length parts: 1 bytes, 2 characters
    int32_t tagTerm = 0;
    int32_t tagDelimiter = 0;
    int32_t lengthType = 0;
    int32_t lengthTerm = 0;
    int32_t lengthLength = 0;
    int32_t lengthDelimiter = 0;
};

// One field (and its control, both numbered `id`) at position seq of flat format `format`.
inline bool Field(ZRSesDBBase& s, int32_t format, int32_t seq, int32_t id, const FieldDef& d) {
    return Exec(s, "INSERT INTO ZRF_FLD (FLD_ID, FLD_NAME, FLD_COMMENT) VALUES (?, ?, ' ')",
                {id, "F" + std::to_string(id)}) &&
           Exec(s,
                "INSERT INTO ZRF_INPUT_CNTL (INPUT_CNTL_ID, CNTL_NAME, OPTL_IND, FLD_TYPE_ID, DATA_TYPE_ID, "
                "DATA_ATTR_ID, BASE_DATA_ID, YEAR_CUTOFF, DATA_LEN, DATA_TERM_ID, DATA_DELIM_ID, TAG_ID, "
                "TAG_TYPE_ID, TAG_TERM_ID, TAG_DELIM_ID, TAG_LEN, LEN_LOC_ID, LEN_TYPE_ID, LEN_TERM_ID, "
                "LEN_LEN, "
                "LEN_DELIM_ID, DECIMAL_LOC, USER_PARM_NAME, LITRL_ID, DATA_LEN_UNITS, TAG_LEN_UNITS, "
                "LEN_LEN_UNITS) VALUES (?, ?, ?, ?, ?, 0, 0, 101, ?, ?, ?, ?, 1, ?, ?, ?, 0, ?, ?, ?, ?, 0, "
                "' ', ?, ?, ?, ?)",
                {id,
                 "C" + std::to_string(id),
                 d.optional,
                 d.fieldType,
                 d.dataType,
                 d.dataLength,
                 d.dataTerm,
                 d.delimiter,
                 d.tag,
                 d.tagTerm,
                 d.tagDelimiter,
                 d.tagLength,
                 d.lengthType,
                 d.lengthTerm,
                 d.lengthLength,
                 d.lengthDelimiter,
                 d.literal,
                 d.units,
                 d.units,
                 d.units}) &&
           Exec(s,
                "INSERT INTO ZRF_INPUT_FMT_FLD (FMT_ID, SEQ_NUM, FLD_ID, INPUT_CNTL_ID) VALUES (?, ?, ?, ?)",
                {format, seq, id, id});
}

struct Part {
    int32_t format;
    int32_t repeat = 0;
    int32_t repeatTerm = 0;
    int32_t repeatField = 0;
    int32_t optional = 0;
    int32_t repeatCount = 0;
};

inline bool Component(ZRSesDBBase& s, int32_t format, int32_t seq, const Part& p) {
    return Exec(
        s,
        "INSERT INTO ZRF_COMPOUND_FMT (FMT_ID, SEQ_NUM, CMPNT_FMT_ID, OPTL_IND, REPEAT_IND, "
        "REPEAT_TERM_ID, REPEAT_DELIM_ID, REPEAT_CNT, REPEAT_FLD_ID) VALUES (?, ?, ?, ?, ?, ?, 2, ?, ?)",
        {format, seq, p.format, p.optional, p.repeat, p.repeatTerm, p.repeatCount, p.repeatField});
}

// Writes every definition; false when a statement fails.
inline bool Install(ZRSesDBBase& s) {
    bool ok = Literal(s, 1, ",") && Literal(s, 2, ";") && Literal(s, 3, "T:") && Literal(s, 4, "x") &&
              Literal(s, 5, "y");
    // FIX12: 11 fields of 17 bytes and one of 13.
    ok = ok && Format(s, 10, "FIX12", 0);
    for (int32_t i = 0; i < 12 && ok; ++i) ok = Field(s, 10, i + 1, 100 + i, {1, i < 11 ? 17 : 13});
    // MIX50: fixed 20, delimited (18 bytes and ","), tagged ("T:" and 18 bytes), in turn.
    ok = ok && Format(s, 11, "MIX50", 0);
    for (int32_t i = 0; i < 50 && ok; ++i) {
        FieldDef d;
        if (i % 3 == 0) {
            d.dataLength = 20;
        } else if (i % 3 == 1) {
            d.dataTerm = 1;
            d.delimiter = 1;
        } else {
            d.fieldType = 2;
            d.tag = 3;
            d.tagLength = 2;
            d.dataLength = 18;
        }
        ok = Field(s, 11, i + 1, 200 + i, d);
    }
    // REP100 = HDR, ITEM repeated while it parses.
    ok = ok && Format(s, 12, "HDR", 0) && Field(s, 12, 1, 300, {1, 4});
    ok = ok && Format(s, 13, "ITEM", 0) && Field(s, 13, 1, 301, {1, 3}) && Field(s, 13, 2, 302, {1, 0, 1, 1});
    ok = ok && Format(s, 14, "REP100", 1) && Component(s, 14, 1, {12}) && Component(s, 14, 2, {13, 1, 0});
    // TAGGED: random tagged parts "x" + 1 byte and "y" + up to ",".
    ok = ok && Format(s, 15, "PX", 0) && Field(s, 15, 1, 310, {6, 0, 0, 0, 0, 0, 4}) &&
         Field(s, 15, 2, 311, {1, 1});
    ok = ok && Format(s, 16, "PY", 0) && Field(s, 16, 1, 312, {6, 0, 0, 0, 0, 0, 5}) &&
         Field(s, 16, 2, 313, {1, 0, 1, 1});
    ok = ok && Format(s, 17, "TAGGED", 5) && Component(s, 17, 1, {15, 1, 0, 0, 1}) &&
         Component(s, 17, 2, {16, 1, 0, 0, 1});
    // COUNTED: the count up to ";" in field 320, then that many 2-byte items.
    ok = ok && Format(s, 18, "CNT", 0) && Field(s, 18, 1, 320, {1, 0, 1, 2});
    ok = ok && Format(s, 19, "PAIR", 0) && Field(s, 19, 1, 321, {1, 2});
    ok = ok && Format(s, 20, "COUNTED", 1) && Component(s, 20, 1, {18}) &&
         Component(s, 20, 2, {19, 1, 4, 320});
    return ok;
}

// The record layouts the parse benchmark compares with hand-written programs:
//   EBC40  (flat) 1,000 bytes: 23 EBCDIC texts (40 bytes, the last 42), 10 packed decimals of 5 bytes and
//                 7 big-endian 4-byte integers, interleaved;
//   PIPE20 (flat) 20 fields each ended by "|".
inline constexpr int kEbcdicKinds[40] = {0, 0, 1, 0, 2, 0, 1, 0, 0, 1, 0, 2, 0, 1, 0, 0, 1, 0, 2, 0,
                                         1, 0, 0, 1, 0, 2, 0, 1, 0, 0, 1, 0, 2, 0, 0, 2, 0, 1, 2, 0};

inline bool InstallLayouts(ZRSesDBBase& s) {
    bool ok = Literal(s, 11, "|");
    ok = ok && Format(s, 30, "EBC40", 0);
    int32_t texts = 0;
    for (int32_t i = 0; i < 40 && ok; ++i) {
        FieldDef d;
        if (kEbcdicKinds[i] == 0) {
            d.dataType = 4;
            d.dataLength = ++texts == 23 ? 42 : 40;
        } else if (kEbcdicKinds[i] == 1) {
            d.dataType = 5;
            d.dataLength = 5;
        } else {
            d.dataType = 11;
            d.dataLength = 4;
        }
        ok = Field(s, 30, i + 1, 500 + i, d);
    }
    ok = ok && Format(s, 31, "PIPE20", 0);
    for (int32_t i = 0; i < 20 && ok; ++i) ok = Field(s, 31, i + 1, 600 + i, {1, 0, 1, 11});
    return ok;
}

// More shapes for the fuzz target, beyond what the benchmark times:
//   KINDS   (flat)     every termination and field type, parts counted in characters;
//   UNORD   (flat)     unordered pattern and tagged fields, the body ended by ";";
//   ALT     (compound) KINDS or UNORD;
//   HEADREP (compound) a count field of field type 5, then that many PAIRs;
//   NEST    (compound) ALT, then an optional TAGGED, then up to three optional REP100s.
inline bool InstallMore(ZRSesDBBase& s) {
    bool ok = Literal(s, 6, "[0-9]+") && Literal(s, 7, "[a-z]+") && Literal(s, 8, "[A-Z]") &&
              Literal(s, 9, "=") && Literal(s, 10, "(");
    FieldDef chars{.dataLength = 2, .dataTerm = 2, .units = 2};
    FieldDef white{.dataTerm = 3, .optional = 1, .units = 2};
    FieldDef countThenComma{.dataLength = 1, .dataTerm = 4, .delimiter = 1, .optional = 1, .units = 2};
    FieldDef countThenWhite{.dataLength = 1, .dataTerm = 5, .optional = 1, .units = 2};
    FieldDef digits{.dataTerm = 7, .delimiter = 1, .literal = 6, .optional = 1};
    FieldDef letters{.dataTerm = 8, .literal = 7, .optional = 1};
    FieldDef lengthFirst{.fieldType = 4, .optional = 1, .units = 2, .lengthType = 1, .lengthLength = 2};
    FieldDef tagLengthData{.fieldType = 3,
                           .tagLength = 1,
                           .optional = 1,
                           .lengthType = 1,
                           .lengthTerm = 1,
                           .lengthDelimiter = 1};
    FieldDef lengthTagData{
        .fieldType = 7, .tag = 8, .optional = 1, .tagTerm = 6, .lengthType = 1, .lengthLength = 1};
    FieldDef tagged{.fieldType = 2, .dataTerm = 1, .delimiter = 1, .tag = 3, .tagTerm = 1, .tagDelimiter = 9};
    FieldDef binary{.dataTerm = 1, .delimiter = 1, .optional = 1, .dataType = 11};
    FieldDef numeric{.dataTerm = 1, .delimiter = 1, .optional = 1, .dataType = 2};
    FieldDef literal{.fieldType = 6, .dataTerm = 3, .literal = 10, .optional = 1};
    ok = ok && Format(s, 21, "KINDS", 0);
    int32_t seq = 0;
    for (const FieldDef* d :
         {&chars, &white, &countThenComma, &countThenWhite, &digits, &letters, &lengthFirst, &tagLengthData,
          &lengthTagData, &tagged, &binary, &numeric, &literal}) {
        ++seq;
        ok = ok && Field(s, 21, seq, 400 + seq, *d);
    }
    ok = ok && Format(s, 22, "UNORD", 0, 2, 1, 0, 2);
    seq = 0;
    for (const FieldDef* d : {&digits, &letters, &tagged}) {
        ++seq;
        ok = ok && Field(s, 22, seq, 420 + seq, *d);
    }
    ok = ok && Format(s, 23, "ALT", 3) && Component(s, 23, 1, {21}) && Component(s, 23, 2, {22});
    ok = ok && Format(s, 24, "HEAD5", 0) &&
         Field(s, 24, 1, 430, {.fieldType = 5, .dataTerm = 1, .delimiter = 2});
    ok = ok && Format(s, 25, "HEADREP", 1) && Component(s, 25, 1, {24}) && Component(s, 25, 2, {19, 1, 0});
    ok = ok && Format(s, 26, "NEST", 1) && Component(s, 26, 1, {23}) &&
         Component(s, 26, 2, {17, 0, 0, 0, 1}) && Component(s, 26, 3, {14, 1, 3, 0, 1, 3});
    return ok;
}

}  // namespace parsedefs
