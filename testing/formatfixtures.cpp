/*
 * Writes format definitions straight into the database tables, one row per call, and combines
 * these calls into small named formats for tests. The single-row functions return the result of
 * the insert, which the fixtures compare with 1. A fixture first makes sure of shared literals and
 * fields, then adds the format, its flat or compound part, the controls and the rows that tie
 * fields to controls. Each chains its steps through `ok`, so the first failure skips the later
 * ones, but rows already written are not taken back here.
 */
#include "testing/formatfixtures.h"

#include "testing/rows.h"

namespace qorv::testing {

namespace {

// An empty name is built from the id, so that rows stay distinguishable: prefix "IC_" and id 101
// give "IC_101".
std::string nameOr(const std::string& name, const char* prefix, int32_t id) {
    return name.empty() ? prefix + std::to_string(id) : name;
}

// Table and column become part of the SQL text, as names cannot be bound; only the id is a
// parameter.
bool absent(ZRSesDBBase& s, const char* table, const char* idColumn, int32_t id) {
    return countRows(s, table, (std::string(idColumn) + " = ?").c_str(), {id}) == 0;
}

}  // namespace

// The name follows from the id (id 1 gives "ZRDef_Literal_1"). The length is stored as given and
// not checked against `value`, so the caller must keep the two in step.
int insertLiteralRow(ZRSesDBBase& s, int32_t id, int32_t dataType, int32_t length, const std::string& value) {
    return Row("ZRF_LITRL")
        .set("LITRL_ID", id)
        .set("LITRL_NAME", "ZRDef_Literal_" + std::to_string(id))
        .set("LITRL_LEN", length)
        .set("LITRL_VAL", value)
        .set("DATA_TYPE_ID", dataType)
        .insert(s);
}

int InputControlRow::insert(ZRSesDBBase& s) const {
    return Row("ZRF_INPUT_CNTL")
        .set("INPUT_CNTL_ID", id)
        .set("CNTL_NAME", nameOr(name, "IC_", id))
        .set("OPTL_IND", optional)
        .set("FLD_TYPE_ID", fieldType)
        .set("DATA_TYPE_ID", dataType)
        .set("DATA_ATTR_ID", dataAttr)
        .set("BASE_DATA_ID", baseData)
        .set("YEAR_CUTOFF", yearCutoff)
        .set("DATA_LEN", dataLength)
        .set("DATA_TERM_ID", dataTerm)
        .set("DATA_DELIM_ID", dataDelimiter)
        .set("TAG_ID", tag)
        .set("TAG_TYPE_ID", tagType)
        .set("TAG_TERM_ID", tagTerm)
        .set("TAG_DELIM_ID", tagDelimiter)
        .set("TAG_LEN", tagLength)
        .set("LEN_LOC_ID", lengthLoc)
        .set("LEN_TYPE_ID", lengthType)
        .set("LEN_TERM_ID", lengthTerm)
        .set("LEN_LEN", lengthLength)
        .set("LEN_DELIM_ID", lengthDelimiter)
        .set("DECIMAL_LOC", decimalLoc)
        .set("USER_PARM_NAME", userParameter)
        .set("LITRL_ID", literal)
        .set("DATA_LEN_UNITS", dataLengthUnits)
        .set("TAG_LEN_UNITS", tagLengthUnits)
        .set("LEN_LEN_UNITS", lengthLengthUnits)
        .insert(s);
}

int OutputMasterRow::insert(ZRSesDBBase& s) const {
    return Row("ZRF_OUT_MSTR")
        .set("OUTPUT_CNTL_ID", id)
        .set("CNTL_NAME", nameOr(name, "OC_", id))
        .set("FLD_TYPE_ID", fieldType)
        .set("DATA_TYPE_ID", dataType)
        .set("DATA_ATTR_ID", dataAttr)
        .set("OPTL_IND", optional)
        .set("BASE_DATA_ID", baseData)
        .set("TAG_ID", tag)
        .set("TAG_TYPE_ID", tagType)
        .set("LEN_TYPE_ID", lengthType)
        .set("TAG_BFOR_LEN_IND", tagBeforeLength)
        .set("OPERN_ID", operation)
        .set("FLD_VAL", fieldValue)
        .set("CNTL_ID", control)
        .insert(s);
}

// Holds the flat part of a format. The fixtures here add it after insertFormat() has made the
// format under the same id.
int insertFlatFormatRow(ZRSesDBBase& s, int32_t formatId, int32_t decomposition, int32_t messageLength,
                        int32_t term, int32_t delimiter) {
    return Row("ZRF_FLAT_FMT")
        .set("FMT_ID", formatId)
        .set("DECOMPOSITION_ID", decomposition)
        .set("MSG_LEN", messageLength)
        .set("TERM_ID", term)
        .set("DELIM_ID", delimiter)
        .insert(s);
}

int insertInputFormatField(ZRSesDBBase& s, int32_t formatId, int32_t seq, int32_t fieldId,
                           int32_t inputControlId) {
    return Row("ZRF_INPUT_FMT_FLD")
        .set("FMT_ID", formatId)
        .set("SEQ_NUM", seq)
        .set("FLD_ID", fieldId)
        .set("INPUT_CNTL_ID", inputControlId)
        .insert(s);
}

// Mind the order of the neighbouring integers, which the compiler cannot check: `fieldId` is the
// output field, and the input field it is filled from comes last.
int insertOutputFormatField(ZRSesDBBase& s, int32_t formatId, int32_t seq, int32_t fieldId,
                            int32_t outputControlId, int32_t accessMode, int32_t subscript,
                            int32_t inputFieldId) {
    return Row("ZRF_OUT_FMT_FLD")
        .set("FMT_ID", formatId)
        .set("SEQ_NUM", seq)
        .set("FLD_ID", fieldId)
        .set("OUTPUT_CNTL_ID", outputControlId)
        .set("ACCESS_MODE", accessMode)
        .set("SUBSCRIPT", subscript)
        .set("IN_FLD_ID", inputFieldId)
        .insert(s);
}

int insertUserType(ZRSesDBBase& s, int32_t dataTypeId, int32_t nativeTypeId, const std::string& routine) {
    return Row("ZRF_USER_TYPE")
        .set("DATA_TYPE_ID", dataTypeId)
        .set("NTV_DATATYPE_ID", nativeTypeId)
        .set("VALIDN_ROUTINE", routine)
        .insert(s);
}

int insertMap(ZRSesDBBase& s, int32_t id, const std::string& name, int32_t version) {
    return Row("ZR_CMPNT")
        .set("NAME", name)
        .set("VERSION", version)
        .set("DESCRIPTION", " ")
        .set("ID", id)
        .set("TYPE", 29)
        .insert(s);
}

// Here the input field directly follows the output field, unlike in insertOutputFormatField(). The
// operation control comes before the output control; swapped arguments would still compile.
int insertMapEntry(ZRSesDBBase& s, int32_t mapId, int32_t outputFieldId, int32_t inputFieldId,
                   int32_t accessMode, int32_t subscript, int32_t operationControlId,
                   int32_t outputControlId) {
    return Row("ZRF_MAP_ENTRY")
        .set("MAP_ID", mapId)
        .set("OUTPUT_FLD_ID", outputFieldId)
        .set("INPUT_FLD_ID", inputFieldId)
        .set("ACCESS_MODE", accessMode)
        .set("SUBSCRIPT", subscript)
        .set("OP_CNTL_ID", operationControlId)
        .set("OUTPUT_CNTL_ID", outputControlId)
        .insert(s);
}

int insertMapLink(ZRSesDBBase& s, int32_t childMapId, int32_t seq, int32_t parentMapId,
                  int32_t parentVersion) {
    return Row("ZRF_MAP_LINK")
        .set("CHILD_MAP_ID", childMapId)
        .set("SEQ_NUM", seq)
        .set("PARENT_MAP_ID", parentMapId)
        .set("PARENT_MAP_VERSION", parentVersion)
        .insert(s);
}

// Adds only what is missing, so several fixtures can share one database. A row that already has
// the id is accepted whatever its content.
bool insertFixtureLiterals(ZRSesDBBase& s) {
    bool ok = true;
    if (absent(s, "ZRF_LITRL", "LITRL_ID", kCommaLiteralId))
        ok = insertLiteralRow(s, kCommaLiteralId, 1, 1, ",") == 1;
    // `&& ok` stands last so that the second literal is tried even when the first one failed.
    if (absent(s, "ZRF_LITRL", "LITRL_ID", kSemicolonLiteralId))
        ok = insertLiteralRow(s, kSemicolonLiteralId, 1, 1, ";") == 1 && ok;
    return ok;
}

bool insertFixtureFields(ZRSesDBBase& s) {
    bool ok = true;
    const char* names[] = {"A", "B", "C"};
    for (int32_t id = 1; id <= 3; ++id) {
        if (absent(s, "ZRF_FLD", "FLD_ID", id)) ok = insertField(s, id, names[id - 1]) == 1 && ok;
    }
    return ok;
}

// Only the literals and fields may be there already; the format and its controls are inserted
// unconditionally, so call this once per database.
bool insertF3(ZRSesDBBase& s) {
    bool ok = insertFixtureLiterals(s) && insertFixtureFields(s);
    ok = ok && insertFormat(s, kF3FormatId, "F3", true) == 1;
    ok = ok && insertFlatFormatRow(s, kF3FormatId, 1, 0, 0, kNullLiteralId) == 1;
    // A: three bytes; B: up to ","; C: the rest.
    InputControlRow a, b, c;
    a.id = 101;
    // For "ABCxy,z", control 101 takes the three bytes "ABC", 102 reads "xy" up to the comma, and
    // 103, with neither length nor delimiter, takes the remaining "z".
    a.dataLength = 3;
    b.id = 102;
    b.dataTerm = 1;
    b.dataDelimiter = kCommaLiteralId;
    c.id = 103;
    ok = ok && a.insert(s) == 1 && b.insert(s) == 1 && c.insert(s) == 1;
    for (int32_t seq = 1; seq <= 3; ++seq)
        ok = ok && insertInputFormatField(s, kF3FormatId, seq, seq, 100 + seq) == 1;
    return ok;
}

// One control serves all three fields, since it holds only how to write a value; which field is
// written comes from the format field rows.
bool insertO3(ZRSesDBBase& s) {
    bool ok = insertFixtureLiterals(s) && insertFixtureFields(s);
    ok = ok && insertFormat(s, kO3FormatId, "O3", false) == 1;
    ok = ok && insertFlatFormatRow(s, kO3FormatId, 1, 0, 0, kNullLiteralId) == 1;
    OutputMasterRow copy;
    copy.id = kCopyOutputControlId;
    copy.name = "COPY";
    ok = ok && copy.insert(s) == 1;
    for (int32_t seq = 1; seq <= 3; ++seq)
        ok = ok && insertOutputFormatField(s, kO3FormatId, seq, seq, kCopyOutputControlId, 1, 0, seq) == 1;
    return ok;
}

// Control 200 is used but not made here, so the database also needs insertO3(). With A "ABC", B
// "xy" and C "z", control 201 writes "3ABC", 202 contributes nothing to the output and 200 writes
// "z", giving "3ABCz".
bool insertO3Shaped(ZRSesDBBase& s) {
    bool ok = insertFixtureLiterals(s) && insertFixtureFields(s);
    ok = ok && insertFormat(s, kO3SFormatId, "O3S", false) == 1;
    ok = ok && insertFlatFormatRow(s, kO3SFormatId, 1, 0, 0, kNullLiteralId) == 1;
    OutputMasterRow length, attribute;
    length.id = 201;
    length.name = "LEN";
    length.lengthType = 1;
    attribute.id = 202;
    attribute.name = "ATTR";
    attribute.dataType = 31;
    ok = ok && length.insert(s) == 1 && attribute.insert(s) == 1;
    // Indexed by seq - 1: field 1 gets control 201, field 2 gets 202 and field 3 gets 200.
    const int32_t controls[] = {201, 202, kCopyOutputControlId};
    for (int32_t seq = 1; seq <= 3; ++seq)
        ok = ok && insertOutputFormatField(s, kO3SFormatId, seq, seq, controls[seq - 1], 1, 0, seq) == 1;
    return ok;
}

bool insertT(ZRSesDBBase& s) {
    bool ok = insertFixtureLiterals(s);
    ok = ok && insertField(s, kTFieldId, "T_F") == 1;
    ok = ok && insertFormat(s, kTFormatId, "T", true) == 1;
    ok = ok && insertFlatFormatRow(s, kTFormatId, 1, 0, 0, kNullLiteralId) == 1;
    // The data length stays 0 because the message carries it: in "NAME3ABC" four bytes form the
    // tag, the next byte "3" is the length, and three bytes of data follow.
    InputControlRow field;
    field.id = 3001;
    field.fieldType = 3;
    field.tagType = 1;
    field.tagLength = 4;
    field.lengthType = 1;
    field.lengthLength = 1;
    ok = ok && field.insert(s) == 1;
    return ok && insertInputFormatField(s, kTFormatId, 1, kTFieldId, field.id) == 1;
}

// For components without repetition details: the count, field and terminator are fixed at 0 and
// the delimiter is the null literal. ComponentRow defaults to the semicolon literal instead, so
// the two ways do not write equal rows.
int insertCompoundComponent(ZRSesDBBase& s, int32_t formatId, int32_t seq, int32_t componentFormatId,
                            int32_t optional, int32_t repeat) {
    return Row("ZRF_COMPOUND_FMT")
        .set("FMT_ID", formatId)
        .set("SEQ_NUM", seq)
        .set("CMPNT_FMT_ID", componentFormatId)
        .set("OPTL_IND", optional)
        .set("REPEAT_IND", repeat)
        .set("REPEAT_TERM_ID", 0)
        .set("REPEAT_DELIM_ID", kNullLiteralId)
        .set("REPEAT_CNT", 0)
        .set("REPEAT_FLD_ID", 0)
        .insert(s);
}

// insertFormat() is only told that the format is compound; the UPDATE then stores the actual kind.
// It must come second, as it needs the row to exist, and it must change exactly one row.
bool insertCompoundFormat(ZRSesDBBase& s, int32_t id, const std::string& name, bool input, int32_t kind,
                          const std::vector<ComponentRow>& parts) {
    bool ok = insertFormat(s, id, name, input, true) == 1 &&
              exec(s, "UPDATE ZRF_FMT SET COMPOUND_IND = ? WHERE FMT_ID = ?", {kind, id}) == 1;
    int32_t seq = 0;
    for (const ComponentRow& c : parts) {
        // Sequence numbers start at 1 and follow the order of `parts`. After a failure the short
        // circuit skips all remaining components.
        ok = ok && Row("ZRF_COMPOUND_FMT")
                           .set("FMT_ID", id)
                           .set("SEQ_NUM", ++seq)
                           .set("CMPNT_FMT_ID", c.format)
                           .set("OPTL_IND", c.optional)
                           .set("REPEAT_IND", c.repeat)
                           .set("REPEAT_TERM_ID", c.repeatTerm)
                           .set("REPEAT_DELIM_ID", c.repeatDelimiter)
                           .set("REPEAT_CNT", c.repeatCount)
                           .set("REPEAT_FLD_ID", c.repeatField)
                           .insert(s) == 1;
    }
    return ok;
}

// Builds from the inside out, so that each compound refers to formats already inserted. In
// "aabccdeefggh", P2 takes "aab", CIN takes "ccd" and "eef", P5 finds only three of its five bytes
// in "ggh" and counts as absent, and the last P2 takes "ggh".
bool insertCP(ZRSesDBBase& s) {
    bool ok = insertFixtureLiterals(s) && insertFixtureFields(s);
    InputControlRow two, one, five;
    two.id = 141;
    two.dataLength = 2;
    one.id = 142;
    one.dataLength = 1;
    five.id = 143;
    five.dataLength = 5;
    ok = ok && two.insert(s) == 1 && one.insert(s) == 1 && five.insert(s) == 1;
    ok = ok && insertFormat(s, 41, "P2", true) == 1 && insertFlatFormatRow(s, 41, 1, 0, 0, kNullLiteralId) == 1 &&
         insertInputFormatField(s, 41, 1, 1, 141) == 1 && insertInputFormatField(s, 41, 2, 2, 142) == 1;
    ok = ok && insertFormat(s, 42, "P5", true) == 1 && insertFlatFormatRow(s, 42, 1, 0, 0, kNullLiteralId) == 1 &&
         insertInputFormatField(s, 42, 1, 3, 143) == 1;
    ok = ok && insertCompoundFormat(s, 43, "CIN", true, 1, {{41}, {41}});
    // The second value in {42, 1} is `optional`; without it, the failed try of P5 would not be
    // allowed to pass as absent.
    ok = ok && insertCompoundFormat(s, kCPFormatId, "CP", true, 1, {{41}, {43}, {42, 1}, {41}});
    return ok;
}

}  // namespace qorv::testing
