#pragma once
// Row builders for format definitions and the named fixtures that engine tests share:
//   F3: flat input format 10 "F3" with fields A, B, C; "ABCxy,z" parses to A "ABC", B "xy", C "z".
//   O3: flat output format 20 "O3" copying A, B, C through output control 200 "COPY"; writes "ABCxyz".
// They sit on top of the seed rows (literal 0, output control 0, control descriptors 0 to 6).
#include <cstdint>
#include <string>
#include <vector>

#include "pvx26base/pvx26base.h"

namespace qorv::testing {

// Literal ids of the named fixtures: 0 the null literal (seed), 1 ",", 2 ";".
inline constexpr int32_t kNullLiteralId = 0;
inline constexpr int32_t kCommaLiteralId = 1;
inline constexpr int32_t kSemicolonLiteralId = 2;

inline constexpr int32_t kF3FormatId = 10;
inline constexpr int32_t kO3FormatId = 20;
inline constexpr int32_t kCopyOutputControlId = 200;

// A ZRF_LITRL row with every column given: type 0 stores `value` as hexadecimal text.
int insertLiteralRow(ZRSesDBBase& s, int32_t id, int32_t dataType, int32_t length, const std::string& value);

// A ZRF_INPUT_CNTL row. Defaults: a data field of data type 1, no termination, byte units, every
// literal the null literal.
struct InputControlRow {
    int32_t id = 0;
    std::string name{};  // "" gives "IC_<id>"
    int32_t optional = 0;
    int32_t fieldType = 1;
    int32_t dataType = 1;
    int32_t dataAttr = 0;
    int32_t baseData = 0;
    int32_t yearCutoff = 101;
    int32_t dataLength = 0;
    int32_t dataTerm = 0;
    int32_t dataDelimiter = kNullLiteralId;
    int32_t tag = kNullLiteralId;
    int32_t tagType = 0;
    int32_t tagTerm = 0;
    int32_t tagDelimiter = kNullLiteralId;
    int32_t tagLength = 0;
    int32_t lengthLoc = 0;
    int32_t lengthType = 0;
    int32_t lengthTerm = 0;
    int32_t lengthLength = 0;
    int32_t lengthDelimiter = kNullLiteralId;
    int32_t decimalLoc = 0;
    std::string userParameter = " ";
    int32_t literal = kNullLiteralId;
    int32_t dataLengthUnits = 1;
    int32_t tagLengthUnits = 1;
    int32_t lengthLengthUnits = 1;

    int insert(ZRSesDBBase& s) const;
};

// A ZRF_OUT_MSTR row. Defaults: a data field of data type 1, no tag or length, no operation.
struct OutputMasterRow {
    int32_t id = 0;
    std::string name{};  // "" gives "OC_<id>"
    int32_t fieldType = 1;
    int32_t dataType = 1;
    int32_t dataAttr = 0;
    int32_t optional = 0;
    int32_t baseData = 0;
    int32_t tag = kNullLiteralId;
    int32_t tagType = 0;
    int32_t lengthType = 0;
    int32_t tagBeforeLength = 0;
    int32_t operation = 0;
    int32_t fieldValue = kNullLiteralId;
    int32_t control = 0;

    int insert(ZRSesDBBase& s) const;
};

int insertFlatFormatRow(ZRSesDBBase& s, int32_t formatId, int32_t decomposition, int32_t messageLength,
                        int32_t term, int32_t delimiter);
int insertInputFormatField(ZRSesDBBase& s, int32_t formatId, int32_t seq, int32_t fieldId,
                           int32_t inputControlId);
int insertOutputFormatField(ZRSesDBBase& s, int32_t formatId, int32_t seq, int32_t fieldId,
                            int32_t outputControlId, int32_t accessMode, int32_t subscript,
                            int32_t inputFieldId);
int insertUserType(ZRSesDBBase& s, int32_t dataTypeId, int32_t nativeTypeId, const std::string& routine);

// Maps: a ZR_CMPNT row of TYPE 29, one entry, one link to a parent.
int insertMap(ZRSesDBBase& s, int32_t id, const std::string& name, int32_t version);
int insertMapEntry(ZRSesDBBase& s, int32_t mapId, int32_t outputFieldId, int32_t inputFieldId,
                   int32_t accessMode, int32_t subscript, int32_t operationControlId,
                   int32_t outputControlId);
int insertMapLink(ZRSesDBBase& s, int32_t childMapId, int32_t seq, int32_t parentMapId,
                  int32_t parentVersion = 1);

// Literals 1 "," and 2 ";" (type 1, length 1); idempotent.
bool insertFixtureLiterals(ZRSesDBBase& s);
// Fields A, B, C with ids 1, 2, 3; idempotent.
bool insertFixtureFields(ZRSesDBBase& s);
// F3 with its literals and fields.
bool insertF3(ZRSesDBBase& s);
// O3 with its fields and output control 200 "COPY".
bool insertO3(ZRSesDBBase& s);

// O3S: flat output format 21 "O3S" over F3: A through control 201 "LEN" with an ASCII length part, B
// through control 202 "ATTR" of data type 31 (an attribute), C through "COPY"; writes "3ABCz".
inline constexpr int32_t kO3SFormatId = 21;
bool insertO3Shaped(ZRSesDBBase& s);

// T: flat input format 30 "T" with one field "T_F" (id 30) of field type 3: a four-byte tag of type 1,
// a one-byte text length, then the data; "NAME3ABC" parses to tag "NAME" and data "ABC".
inline constexpr int32_t kTFormatId = 30;
inline constexpr int32_t kTFieldId = 30;
bool insertT(ZRSesDBBase& s);

// A ZRF_COMPOUND_FMT row: component seq of compound format formatId.
int insertCompoundComponent(ZRSesDBBase& s, int32_t formatId, int32_t seq, int32_t componentFormatId,
                            int32_t optional = 0, int32_t repeat = 0);

// A component of a compound format with its repetition: REPEAT_TERM_ID, REPEAT_CNT, REPEAT_FLD_ID and
// the literal id of REPEAT_DELIM_ID.
struct ComponentRow {
    int32_t format;
    int32_t optional = 0;
    int32_t repeat = 0;
    int32_t repeatTerm = 0;
    int32_t repeatCount = 0;
    int32_t repeatField = 0;
    int32_t repeatDelimiter = kSemicolonLiteralId;
};
// A compound input or output format of that kind (COMPOUND_IND) with its components in order.
bool insertCompoundFormat(ZRSesDBBase& s, int32_t id, const std::string& name, bool input, int32_t kind,
                          const std::vector<ComponentRow>& parts);

// CP: ordinal compound input format 44 "CP" over the flat "P2" (41: A two bytes, B one byte):
// P2, the ordinal compound "CIN" (43: P2 twice), the optional flat "P5" (42: C five bytes) and P2.
// "aabccdeefggh" parses with P5 absent: its try at "ggh" fails.
inline constexpr int32_t kCPFormatId = 44;
bool insertCP(ZRSesDBBase& s);

}  // namespace qorv::testing
