// Formats: flat and compound message layouts, the children of compound formats, the fields of input
// and output formats, and the recursion check of compound formats.
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fmgrinternal.h"
#include "xrformats/zrfmgr.h"

using namespace zr::fmgr;

namespace {

// Formats a recursion path holds: the start and the levels below it up to the nesting limit.
constexpr int kRecursionPath = ZRFMGR_MAX_NESTING;

// The text of a 121-byte name field, never read past the field.
std::string_view nameOf(const char* field) {
    // The view points into the record and may lack a terminator when all 121 bytes are used, so
    // callers copy it into a std::string before they need a C string.
    return {field, boundedLength(field, ZRFMGR_NAME_SIZE)};
}

// "" and "NONE" (and for controls "None") name no component.
bool namesNothing(std::string_view name, bool mixedCaseNone) {
    // The comparison is exact: "none" or "NONE" with a blank after it counts as a real name and is
    // looked up.
    return name.empty() || name == "NONE" || (mixedCaseNone && name == "None");
}

// Tests for null and the empty string only; a name made of blanks passes and is left to the
// lookup.
bool emptyName(const char* name) {
    return name == nullptr || name[0] == '\0';
}

// Column 9 sorts flat formats (0) before compound ones (1), each group by name. The compound half
// fills the layout columns with 0 and takes its delimiter name from the literal row of id 0. Both
// halves join, so a flat format without its ZRF_FLAT_FMT row, or a missing literal row, drops
// formats from the walk without an error.
const char* const kFormatWalk =
    "SELECT M.FMT_NAME, M.INPUT_IND, M.COMPOUND_IND, F.DECOMPOSITION_ID, F.MSG_LEN, F.TERM_ID, L.LITRL_NAME, "
    "M.FMT_ID, 0 FROM ZRF_FMT M, ZRF_FLAT_FMT F, ZRF_LITRL L "
    "WHERE M.COMPOUND_IND = 0 AND F.FMT_ID = M.FMT_ID AND L.LITRL_ID = F.DELIM_ID "
    "UNION ALL "
    "SELECT M.FMT_NAME, M.INPUT_IND, M.COMPOUND_IND, 0, 0, 0, L.LITRL_NAME, M.FMT_ID, 1 "
    "FROM ZRF_FMT M, ZRF_LITRL L WHERE M.COMPOUND_IND <> 0 AND L.LITRL_ID = 0 "
    "ORDER BY 9, 1";

// A child without a repeat delimiter or repeat field stores id 0 there, and the joins still need a
// literal and a field row with that id. If the row of id 0 were gone, such children would vanish
// from the walk; DeleteField spares the field row for its part.
const char* const kChildWalk =
    "SELECT P.FMT_NAME, C.FMT_NAME, X.OPTL_IND, X.REPEAT_IND, X.REPEAT_TERM_ID, L.LITRL_NAME, X.REPEAT_CNT, "
    "F.FLD_NAME FROM ZRF_COMPOUND_FMT X, ZRF_FMT P, ZRF_FMT C, ZRF_LITRL L, ZRF_FLD F "
    "WHERE P.FMT_NAME = ? AND X.FMT_ID = P.FMT_ID AND C.FMT_ID = X.CMPNT_FMT_ID "
    "AND L.LITRL_ID = X.REPEAT_DELIM_ID AND F.FLD_ID = X.REPEAT_FLD_ID ORDER BY X.SEQ_NUM";

// The order of the rows is the field order of the format. A field added without a control carries
// control id 0, so it shows up only if ZRF_INPUT_CNTL has a row with id 0.
const char* const kInFieldWalk =
    "SELECT M.FMT_NAME, F.FLD_NAME, C.CNTL_NAME FROM ZRF_INPUT_FMT_FLD X, ZRF_FMT M, ZRF_FLD F, "
    "ZRF_INPUT_CNTL C "
    "WHERE M.FMT_NAME = ? AND X.FMT_ID = M.FMT_ID AND F.FLD_ID = X.FLD_ID AND C.INPUT_CNTL_ID = "
    "X.INPUT_CNTL_ID "
    "ORDER BY X.SEQ_NUM";

const char* const kOutFieldWalk =
    "SELECT M.FMT_NAME, F.FLD_NAME, C.CNTL_NAME, X.ACCESS_MODE, X.SUBSCRIPT, I.FLD_NAME, X.SEQ_NUM "
    "FROM ZRF_OUT_FMT_FLD X, ZRF_FMT M, ZRF_FLD F, ZRF_OUT_MSTR C, ZRF_FLD I "
    "WHERE M.FMT_NAME = ? AND X.FMT_ID = M.FMT_ID AND F.FLD_ID = X.FLD_ID "
    "AND C.OUTPUT_CNTL_ID = X.OUTPUT_CNTL_ID AND I.FLD_ID = X.IN_FLD_ID ORDER BY X.SEQ_NUM";

// Reduces a stored number to 0 or 1, so a 5 in the column reads as 1. The start value 0 stands if
// getData writes nothing.
uint8_t indicator(const ZRSqlColumnData& column) {
    int32_t value = 0;
    column.getData(&value);
    return value != 0 ? 1 : 0;
}

int32_t integer(const ZRSqlColumnData& column) {
    int32_t value = 0;
    column.getData(&value);
    return value;
}

// A walk request needs a record and a format name.
bool walkRequest(const void* out, const char* name, int32_t& error) {
    // Callers test this before they touch the cursor, so a bad request leaves an earlier walk
    // where it was.
    if (out != nullptr && !emptyName(name)) return true;
    error = kBadRecord;
    return false;
}

// Starts a cursor's walk over the `count` rows its query returned.
template <class C, class T, class Decode>
short startWalk(C& cursor, int count, T* out, int32_t& error, Decode&& decode) {
    // The query has already run, as an argument of the call, and its rows still sit in m_st for
    // the decoder. Nothing placed here may execute another statement on m_st.
    resetWalk(cursor.rows, cursor.status, cursor.next, 1);
    return firstOfWalk(cursor.rows, cursor.status, cursor.next, count, 0, out, error, decode);
}

}  // namespace

// ---- references by name ----

// The id a name field of a record refers to: true with 0 for no name, false with the error number set
// for a name that is too long (-2607), not found (-2605) or found with id 0 (-2603).
bool ZRFMgrDB::referencedId(const char* name, bool mixedCaseNone, uint32_t (ZRFMgrDB::*lookupId)(const char*),
                            uint32_t& id) {
    // Cleared first, so each failure below except none leaves 0, and "no name" needs no further
    // work.
    id = 0;
    if (name[ZRFMGR_NAME_SIZE - 1] != '\0') {
        m_errorNo = kOutOfRange;
        return false;
    }
    const std::string text(nameOf(name));
    // Returns without touching the error number, so callers must go by the returned bool and not
    // by m_errorNo.
    if (namesNothing(text, mixedCaseNone)) return true;
    id = (this->*lookupId)(text.c_str());
    // The lookup returns 0 both for a missing name and for a row whose id is 0; only the error
    // number tells the two apart, so it is tested before the id.
    if (m_errorNo != kOk) return false;  // -2605 from the lookup
    // The row of id 0 stands for "no component" and is reached by an empty name or NONE, not by
    // its own stored name.
    if (id == 0) {
        m_errorNo = kReservedId;
        return false;
    }
    return true;
}

// The id of a format whose members change: 0 with -2605 when the name does not resolve, -2603 for id 0.
uint32_t ZRFMgrDB::memberFormatId(const char* name) {
    const uint32_t id = GetFormatId(name);
    // GetFormatId sets kOk when it finds the row, so any other number here belongs to this lookup
    // and not to an earlier call.
    if (m_errorNo != kOk) return 0;
    if (id == 0) m_errorNo = kReservedId;
    return id;
}

// ---- create ----

short ZRFMgrDB::CreateFormat(const ZRFMgrFormatInfo* format, const ZRFMgrFlatFormatInfo* flat,
                             uint32_t formatId) {
    // Inserts the ZRF_FMT row, sets the permissions for it and, for a flat format, adds the one
    // ZRF_FLAT_FMT row that holds its layout. Several checks come after the first insert; a 0 from
    // there reports the whole change as failed to inChange.
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (format == nullptr || format->guard != ZR_RECORD_GUARD || format->formatName[0] == '\0') {
        m_errorNo = kBadRecord;
        return 0;
    }
    if (format->formatName[ZRFMGR_NAME_SIZE - 1] != '\0') {
        m_errorNo = kOutOfRange;
        return 0;
    }
    // Trimming changes the caller's record, so the name the caller holds afterwards is the one
    // that was stored.
    char* name = const_cast<char*>(format->formatName);
    trimName(name);
    if (name[0] == '\0') {
        m_errorNo = kBadRecord;
        return 0;
    }
    // A given id is used as it is; UpdateFormat passes the old one so that references to the
    // format stay valid. With 0 a new id is drawn, and a failed draw has already set the error
    // number.
    const uint32_t id = formatId != 0 ? formatId : GetNextId("ZRF_FMT");
    if (id == 0) return 0;
    // A name that exists already inserts nothing here (the unique name), without an error: an import
    // that meets its components again goes on to compare them.
    if (run("INSERT INTO ZRF_FMT (FMT_ID, FMT_NAME, INPUT_IND, COMPOUND_IND) VALUES (?, ?, ?, ?) "
            "ON CONFLICT DO NOTHING",
            {id, name, int32_t{format->inputInd}, int32_t{format->compoundInd}}) != 1) {
        // Reached for a refused statement (-1) and for a taken name (0 rows) alike, so both return
        // 0 with kDbError.
        return static_cast<short>(DbError(__FILE__, __LINE__));
    }
    if (!permitCreate(ZRHierFormat, id)) return 0;

    // A compound format has no layout of its own and gets no ZRF_FLAT_FMT row, so a caller that
    // passes one is refused. Its children are added later through AppendFormatToFormat.
    if (format->compoundInd != 0) {
        if (flat != nullptr) {
            m_errorNo = kBadRequest;
            return 0;
        }
        m_errorNo = kOk;
        return 1;
    }
    // Without a layout the format still needs a ZRF_FLAT_FMT row: kFormatWalk joins that table,
    // and readFormat reports kDbError when the row is absent. The defaults are decomposition 1,
    // length 0, termination 0 and no delimiter.
    if (flat == nullptr) {
        if (run("INSERT INTO ZRF_FLAT_FMT (FMT_ID, DECOMPOSITION_ID, MSG_LEN, TERM_ID, DELIM_ID) "
                "VALUES (?, 1, 0, 0, 0)",
                {id}) != 1) {
            return static_cast<short>(DbError(__FILE__, __LINE__));
        }
        m_errorNo = kOk;
        return 1;
    }
    uint32_t delimiterId = 0;
    if (!referencedId(flat->delimiter, false, &ZRFMgrDB::GetDelimId, delimiterId)) return 0;
    // Output formats are always cut the one way.
    if (format->inputInd == 0 && flat->decomposition != 1)
        const_cast<ZRFMgrFlatFormatInfo*>(flat)->decomposition = 1;
    // Only input formats can fail here, because the step above has set output formats to 1. A 3 is
    // out of range for an input format, while in an output format it has become 1 in the caller's
    // record.
    if (flat->decomposition != 1 && flat->decomposition != 2) {
        m_errorNo = kOutOfRange;
        return 0;
    }
    if (run("INSERT INTO ZRF_FLAT_FMT (FMT_ID, DECOMPOSITION_ID, MSG_LEN, TERM_ID, DELIM_ID) "
            "VALUES (?, ?, ?, ?, ?)",
            {id, flat->decomposition, flat->length, flat->termination, delimiterId}) != 1) {
        return static_cast<short>(DbError(__FILE__, __LINE__));
    }
    m_errorNo = kOk;
    return 1;
    });
}

// ---- children of compound formats ----

short ZRFMgrDB::nestingAllowed(uint32_t parentId, uint32_t childId) {
    // Copies the ids out of the result at once. The nesting check asks for many lists in turn, and
    // each query replaces the rows held by m_st. No rows is a valid, empty list; only a refused
    // query gives false.
    const auto ids = [this](const char* sql, uint32_t id, std::vector<uint32_t>& out) {
        out.clear();
        const int count = run(sql, {id});
        if (count < 0) return false;
        for (int row = 0; row < count; ++row) out.push_back(static_cast<uint32_t>(m_st->column(row, 0).asInt()));
        return true;
    };
    // A format linked to itself skips the shortcut and goes on to the nesting check even when it
    // is flat.
    if (parentId != childId) {
        // A flat child ends every chain: it holds nothing the nesting counts.
        if (run("SELECT COMPOUND_IND FROM ZRF_FMT WHERE FMT_ID = ?", {childId}) != 1)
            return static_cast<short>(DbError(__FILE__, __LINE__));
        if (integer(m_st->column(0, 0)) == 0) return 1;
    }
    // One step down: the compound children of a format, in their order. Flat children are left out
    // since they cannot hold anything.
    const NestingStep down = [&ids](uint32_t id, std::vector<uint32_t>& next) {
        return ids("SELECT C.CMPNT_FMT_ID FROM ZRF_COMPOUND_FMT C JOIN ZRF_FMT F ON F.FMT_ID = C.CMPNT_FMT_ID "
                   "WHERE C.FMT_ID = ? AND F.COMPOUND_IND <> 0 ORDER BY C.SEQ_NUM",
                   id, next);
    };
    // One step up: the compound formats that hold this one. DISTINCT matters here, because a
    // parent may list the same child twice and would otherwise come back twice.
    const NestingStep up = [&ids](uint32_t id, std::vector<uint32_t>& next) {
        return ids("SELECT DISTINCT C.FMT_ID FROM ZRF_COMPOUND_FMT C JOIN ZRF_FMT F ON F.FMT_ID = C.FMT_ID "
                   "WHERE C.CMPNT_FMT_ID = ? AND F.COMPOUND_IND <> 0 ORDER BY C.FMT_ID",
                   id, next);
    };
    ZRNesting verdict = ZRNesting::Fine;
    // False means that one of the two steps could not be read, so there is no verdict to trust; a
    // completed check gives its answer in `verdict`. The new link is not in the table yet, which
    // is why both ids are passed along.
    if (!nestingAfterLink(parentId, childId, down, up, verdict)) return static_cast<short>(DbError(__FILE__, __LINE__));
    if (verdict != ZRNesting::Fine) {
        m_errorNo = ZRNestingError(verdict);
        return 0;
    }
    return 1;
}

// Resolves both formats, the right, the delimiter, the repeat field and the nesting before it
// inserts, so a refusal up to that point has written no child row.
short ZRFMgrDB::AppendFormatToFormat(const char* name, const ZRFMgrRepeatFormatInfo* child) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (child == nullptr || child->guard != ZR_RECORD_GUARD || emptyName(name) ||
        child->childFormatName[0] == '\0') {
        m_errorNo = kBadRecord;
        return 0;
    }
    if (child->childFormatName[ZRFMGR_NAME_SIZE - 1] != '\0') {
        m_errorNo = kOutOfRange;
        return 0;
    }
    const uint32_t parentId = memberFormatId(name);
    if (parentId == 0) return 0;
    const std::string childName(nameOf(child->childFormatName));
    const uint32_t childId = memberFormatId(childName.c_str());
    if (childId == 0) return 0;
    // Only the parent's update right is asked for, as the child's own rows do not change.
    if (!permitUpdate(ZRHierFormat, parentId)) return 0;
    uint32_t delimiterId = 0, fieldId = 0;
    // An empty name or NONE gives id 0 for the delimiter and likewise for the repeat field;
    // kChildWalk joins those zeros to the rows of id 0.
    if (!referencedId(child->repeatDelimiter, false, &ZRFMgrDB::GetDelimId, delimiterId)) return 0;
    if (!referencedId(child->repeatFieldName, false, &ZRFMgrDB::GetFieldId, fieldId)) return 0;
    // Must come before the insert, since later walks down the children count on the table holding
    // neither loops nor chains that are too deep.
    if (!nestingAllowed(parentId, childId)) return 0;
    // The next number after the highest one: children 1, 2 and 3 give 4, and a format without
    // children gives 0 + 1 = 1.
    if (run("SELECT COALESCE(MAX(SEQ_NUM), 0) + 1 FROM ZRF_COMPOUND_FMT WHERE FMT_ID = ?", {parentId}) != 1) {
        return static_cast<short>(DbError(__FILE__, __LINE__));
    }
    // Read out now, because the insert below reuses m_st and replaces this result.
    const int32_t seq = integer(m_st->column(0, 0));
    if (run("INSERT INTO ZRF_COMPOUND_FMT (FMT_ID, SEQ_NUM, CMPNT_FMT_ID, OPTL_IND, REPEAT_IND, "
            "REPEAT_TERM_ID, REPEAT_DELIM_ID, REPEAT_CNT, REPEAT_FLD_ID) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {parentId, seq, childId, int32_t{child->optionalInd}, int32_t{child->repeatInd},
             child->repeatTermination, delimiterId, child->repeatCount, fieldId}) != 1) {
        return static_cast<short>(DbError(__FILE__, __LINE__));
    }
    m_errorNo = kOk;
    return 1;
    });
}

// Accepts -1 as the only position and refuses the rest with kBadPosition before the name or the
// record is looked at.
short ZRFMgrDB::AddFormatToFormat(const char* name, int position, const ZRFMgrRepeatFormatInfo* child) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    // Children are only ever appended.
    if (position != -1) {
        m_errorNo = kBadPosition;
        return 0;
    }
    return AppendFormatToFormat(name, child);
    });
}

// ---- fields of formats ----

// Adds a field record (ZRFMgrInFieldInfo or ZRFMgrOutFieldInfo) at `position`, or after the last field
// when it is below 1. With `shift` the fields from `position` on move up first. Every name is resolved
// before the first change, so a bad name changes nothing.
short ZRFMgrDB::addFormatField(const char* name, bool input, const void* record, int position, bool shift) {
    // `input` has to match the real type behind the void pointer, as it picks the cast here and
    // again below. A null record yields guard 0, which is refused because it differs from
    // ZR_RECORD_GUARD.
    const uint32_t guard = record == nullptr ? 0
                           : input           ? static_cast<const ZRFMgrInFieldInfo*>(record)->guard
                                             : static_cast<const ZRFMgrOutFieldInfo*>(record)->guard;
    if (guard != ZR_RECORD_GUARD || emptyName(name)) {
        m_errorNo = kBadRecord;
        return 0;
    }
    const uint32_t formatId = memberFormatId(name);
    if (formatId == 0) return 0;
    if (!permitUpdate(ZRHierFormat, formatId)) return 0;

    // The values start at 0 and the input branch leaves the last three that way, since
    // ZRF_INPUT_FMT_FLD has no columns for them.
    uint32_t fieldId = 0, controlId = 0, inFieldId = 0;
    int32_t accessMode = 0, subscript = 0;
    if (input) {
        const auto* field = static_cast<const ZRFMgrInFieldInfo*>(record);
        // The first name that fails decides the error number: here the control is tried before the
        // field, for output formats the field before the control. Control names may also be
        // written "None".
        if (!referencedId(field->controlName, true, &ZRFMgrDB::GetParseControlId, controlId) ||
            !referencedId(field->fieldName, false, &ZRFMgrDB::GetFieldId, fieldId)) {
            return 0;
        }
    } else {
        const auto* field = static_cast<const ZRFMgrOutFieldInfo*>(record);
        if (!referencedId(field->fieldName, false, &ZRFMgrDB::GetFieldId, fieldId) ||
            !referencedId(field->controlName, true, &ZRFMgrDB::GetOutMstrCntlId, controlId) ||
            !referencedId(field->inFieldName, false, &ZRFMgrDB::GetFieldId, inFieldId)) {
            return 0;
        }
        accessMode = field->accessMode;
        subscript = field->subscript;
    }

    // There are three ways to a number. With `shift`, the place is freed first and then used;
    // without it, a position of 1 or more is used as given and no other field moves; below 1, the
    // field goes after the last one.
    int32_t seq = position;
    if (shift) {
        const char* sql =
            input ? "UPDATE ZRF_INPUT_FMT_FLD SET SEQ_NUM = SEQ_NUM + 1 WHERE FMT_ID = ? AND SEQ_NUM >= ?"
                  : "UPDATE ZRF_OUT_FMT_FLD SET SEQ_NUM = SEQ_NUM + 1 WHERE FMT_ID = ? AND SEQ_NUM >= ?";
        // Adding at 2 to fields 1, 2 and 3 turns 2 and 3 into 3 and 4, and the new field takes 2.
        // No row to move is fine, so only a negative count is a failure.
        if (run(sql, {formatId, position}) < 0) return static_cast<short>(DbError(__FILE__, __LINE__));
    } else if (position < 1) {
        const char* sql = input
                              ? "SELECT COALESCE(MAX(SEQ_NUM), 0) + 1 FROM ZRF_INPUT_FMT_FLD WHERE FMT_ID = ?"
                              : "SELECT COALESCE(MAX(SEQ_NUM), 0) + 1 FROM ZRF_OUT_FMT_FLD WHERE FMT_ID = ?";
        // COALESCE makes the first field of a format number 1; with fields 1 to 3 the result is 4.
        if (run(sql, {formatId}) != 1) return static_cast<short>(DbError(__FILE__, __LINE__));
        seq = integer(m_st->column(0, 0));
    }
    const int count = input ? run("INSERT INTO ZRF_INPUT_FMT_FLD (FMT_ID, SEQ_NUM, FLD_ID, INPUT_CNTL_ID) "
                                  "VALUES (?, ?, ?, ?)",
                                  {formatId, seq, fieldId, controlId})
                            : run("INSERT INTO ZRF_OUT_FMT_FLD (FMT_ID, SEQ_NUM, FLD_ID, OUTPUT_CNTL_ID, "
                                  "ACCESS_MODE, SUBSCRIPT, IN_FLD_ID) VALUES (?, ?, ?, ?, ?, ?, ?)",
                                  {formatId, seq, fieldId, controlId, accessMode, subscript, inFieldId});
    if (count != 1) return static_cast<short>(DbError(__FILE__, __LINE__));
    m_errorNo = kOk;
    return 1;
}

// Passes `position` on without a shift: below 1 the field goes to the end, otherwise it gets
// exactly that number and the caller answers for the number being free.
short ZRFMgrDB::AppendFieldToInputFormat(const char* name, const ZRFMgrInFieldInfo* field, int position) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    return addFormatField(name, true, field, position, false);
    });
}

// Any position below 1 means the end and turns the shift off; a position of 1 or more makes room
// there first. So -1 appends, and 2 pushes the old second field to 3.
short ZRFMgrDB::AddFieldToInputFormat(const char* name, int position, const ZRFMgrInFieldInfo* field) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    return addFormatField(name, true, field, position < 1 ? 0 : position, position >= 1);
    });
}

short ZRFMgrDB::AppendFieldToOutputFormat(const char* name, const ZRFMgrOutFieldInfo* field, int position) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    return addFormatField(name, false, field, position, false);
    });
}

// Follows the same position rule as AddFieldToInputFormat: below 1 appends, otherwise the later
// fields move up.
short ZRFMgrDB::AddFieldToOutputFormat(const char* name, int position, const ZRFMgrOutFieldInfo* field) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    return addFormatField(name, false, field, position < 1 ? 0 : position, position >= 1);
    });
}

// Deletes one field and closes the gap, so positions stay usable as list places for the next call.
// Both statements belong to the change opened by the caller.
short ZRFMgrDB::deleteFormatField(const char* name, bool input, int position) {
    if (emptyName(name)) {
        m_errorNo = kBadRecord;
        return 0;
    }
    if (position < 1) {
        m_errorNo = kBadPosition;
        return 0;
    }
    const uint32_t formatId = memberFormatId(name);
    if (formatId == 0) return 0;
    if (!permitUpdate(ZRHierFormat, formatId)) return 0;
    const char* remove = input ? "DELETE FROM ZRF_INPUT_FMT_FLD WHERE FMT_ID = ? AND SEQ_NUM = ?"
                               : "DELETE FROM ZRF_OUT_FMT_FLD WHERE FMT_ID = ? AND SEQ_NUM = ?";
    const int removed = run(remove, {formatId, position});
    // A refused statement and a position without a field are kept apart: -1 is kDbError, 0 rows is
    // kNotFound.
    if (removed < 0) return static_cast<short>(DbError(__FILE__, __LINE__));
    if (removed < 1) {
        m_errorNo = kNotFound;
        return 0;
    }
    const char* close =
        input ? "UPDATE ZRF_INPUT_FMT_FLD SET SEQ_NUM = SEQ_NUM - 1 WHERE FMT_ID = ? AND SEQ_NUM >= ?"
              : "UPDATE ZRF_OUT_FMT_FLD SET SEQ_NUM = SEQ_NUM - 1 WHERE FMT_ID = ? AND SEQ_NUM >= ?";
    // With fields 1 to 4, deleting 2 turns 3 and 4 into 2 and 3. Comparing with >= is enough
    // because the row at `position` is gone. Deleting the last field moves no rows, which is no
    // error.
    if (run(close, {formatId, position}) < 0) return static_cast<short>(DbError(__FILE__, __LINE__));
    m_errorNo = kOk;
    return 1;
}

short ZRFMgrDB::DeleteFieldFromInputFormat(const char* name, int position) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    return deleteFormatField(name, true, position);
    });
}

short ZRFMgrDB::DeleteFieldFromOutputFormat(const char* name, int position) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    return deleteFormatField(name, false, position);
    });
}

// ---- reads ----

short ZRFMgrDB::readFormat(const char* sql, const ZRSqlParam& key, ZRFMgrFormatInfo* format,
                           ZRFMgrFlatFormatInfo* flat) {
    // Asking for `flat` can take a second query, and both should describe the same state of the
    // format; a read without it is a single query.
    return oneCommitIf(flat != nullptr, m_session, m_errorNo, [&]() -> short {
        if (run(sql, {key}) != 1) {
            m_errorNo = kNotFound;
            return 0;
        }
        copyText(format->formatName, sizeof format->formatName, m_st->column(0, 0).view());
        format->inputInd = indicator(m_st->column(0, 1));
        format->compoundInd = indicator(m_st->column(0, 2));
        // All columns of the first result are taken before the layout query, which reuses m_st.
        const uint32_t id = static_cast<uint32_t>(integer(m_st->column(0, 3)));
        if (flat == nullptr) return 1;
        if (format->compoundInd != 0) {
            // Clears the whole record, its guard included, so a compound format never leaves the
            // caller with the layout of a format read before.
            std::memset(static_cast<void*>(flat), 0, sizeof *flat);
            return 1;
        }
        if (run("SELECT F.DECOMPOSITION_ID, F.MSG_LEN, F.TERM_ID, L.LITRL_NAME FROM ZRF_FLAT_FMT F, "
                "ZRF_LITRL L "
                "WHERE F.FMT_ID = ? AND L.LITRL_ID = F.DELIM_ID",
                {id}) != 1) {
            // The format exists at this point, so a missing layout row or delimiter literal is
            // reported as kDbError and not as kNotFound.
            return static_cast<short>(DbError(__FILE__, __LINE__));
        }
        flat->decomposition = integer(m_st->column(0, 0));
        flat->length = integer(m_st->column(0, 1));
        flat->termination = integer(m_st->column(0, 2));
        copyText(flat->delimiter, sizeof flat->delimiter, m_st->column(0, 3).view());
        return 1;  // the error number stays as it was
    });
}

short ZRFMgrDB::GetFormat(uint32_t formatId, ZRFMgrFormatInfo* format, ZRFMgrFlatFormatInfo* flat) {
    if (format == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    // Both GetFormat queries must list name, input, compound and id in this order, because
    // readFormat reads them by position.
    return readFormat("SELECT FMT_NAME, INPUT_IND, COMPOUND_IND, FMT_ID FROM ZRF_FMT WHERE FMT_ID = ?",
                      formatId, format, flat);
}

short ZRFMgrDB::GetFormat(const char* name, ZRFMgrFormatInfo* format, ZRFMgrFlatFormatInfo* flat) {
    if (format == nullptr || emptyName(name)) {
        m_errorNo = kBadRecord;
        return 0;
    }
    return readFormat("SELECT FMT_NAME, INPUT_IND, COMPOUND_IND, FMT_ID FROM ZRF_FMT WHERE FMT_NAME = ?",
                      name, format, flat);
}

// Runs kFormatWalk and splits every row in two: the format goes into m_formats.rows, its layout
// into m_formatFlats under the same row index. The layouts are kept even if `flat` is null, since
// a later GetNextFormat may ask for them.
short ZRFMgrDB::GetFirstFormat(ZRFMgrFormatInfo* format, ZRFMgrFlatFormatInfo* flat) {
    if (format == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    resetWalk(m_formats.rows, m_formats.status, m_formats.next, 1);
    // Emptied together with the cursor, so that no layout of an earlier walk stands beside a new
    // format.
    m_formatFlats.Clear();
    const int count = run(kFormatWalk);
    if (count > 0) m_formatFlats.Reserve(count + 8);
    const short found =
        firstOfWalk(m_formats.rows, m_formats.status, m_formats.next, count, 0, format, m_errorNo,
                    [this](int row, ZRFMgrFormatInfo& record) {
                        copyText(record.formatName, sizeof record.formatName, m_st->column(row, 0).view());
                        record.inputInd = indicator(m_st->column(row, 1));
                        record.compoundInd = indicator(m_st->column(row, 2));
                        record.guard = ZR_RECORD_GUARD;
                        ZRFMgrFlatFormatInfo& cut = m_formatFlats.At(row);
                        std::memset(static_cast<void*>(&cut), 0, sizeof cut);
                        cut.decomposition = integer(m_st->column(row, 3));
                        cut.length = integer(m_st->column(row, 4));
                        cut.termination = integer(m_st->column(row, 5));
                        copyText(cut.delimiter, sizeof cut.delimiter, m_st->column(row, 6).view());
                        cut.guard = ZR_RECORD_GUARD;
                        return kOk;
                    });
    // The caller's layout is written only when a first record was handed out; with no formats or a
    // failed query it keeps its old content.
    if (found == 1 && flat != nullptr) *flat = m_formatFlats.At(0);
    return found;
}

short ZRFMgrDB::GetNextFormat(ZRFMgrFormatInfo* format, ZRFMgrFlatFormatInfo* flat) {
    // Taken before walkNext moves the cursor on. After GetFirstFormat `next` is 1, so this call
    // hands out format 1 and must pair it with layout 1.
    const int index = m_formats.next;
    const short found = walkNext(m_formats.rows, m_formats.status, m_formats.next, format, m_errorNo);
    if (found == 1 && flat != nullptr) *flat = m_formatFlats.At(index);
    return found;
}

short ZRFMgrDB::GetFirstChildFormat(const char* name, ZRFMgrRepeatFormatInfo* child) {
    if (!walkRequest(child, name, m_errorNo)) return 0;
    // The decoder reads by column number, so its order has to follow the select list of
    // kChildWalk.
    return startWalk(
        m_childFormats, run(kChildWalk, {name}), child, m_errorNo,
        [this](int row, ZRFMgrRepeatFormatInfo& record) {
            copyText(record.parentFormatName, sizeof record.parentFormatName, m_st->column(row, 0).view());
            copyText(record.childFormatName, sizeof record.childFormatName, m_st->column(row, 1).view());
            record.optionalInd = indicator(m_st->column(row, 2));
            record.repeatInd = indicator(m_st->column(row, 3));
            record.repeatTermination = integer(m_st->column(row, 4));
            copyText(record.repeatDelimiter, sizeof record.repeatDelimiter, m_st->column(row, 5).view());
            record.repeatCount = integer(m_st->column(row, 6));
            copyText(record.repeatFieldName, sizeof record.repeatFieldName, m_st->column(row, 7).view());
            record.guard = ZR_RECORD_GUARD;
            return kOk;
        });
}

short ZRFMgrDB::GetNextChildFormat(ZRFMgrRepeatFormatInfo* child) {
    return walkNext(m_childFormats.rows, m_childFormats.status, m_childFormats.next, child, m_errorNo);
}

short ZRFMgrDB::GetFirstFieldFromInputFormat(const char* name, ZRFMgrInFieldInfo* field) {
    if (!walkRequest(field, name, m_errorNo)) return 0;
    // Names come back as text, not ids, so a record from this walk can be passed to the add
    // functions again.
    return startWalk(m_inFields, run(kInFieldWalk, {name}), field, m_errorNo,
                     [this](int row, ZRFMgrInFieldInfo& record) {
                         copyText(record.formatName, sizeof record.formatName, m_st->column(row, 0).view());
                         copyText(record.fieldName, sizeof record.fieldName, m_st->column(row, 1).view());
                         copyText(record.controlName, sizeof record.controlName, m_st->column(row, 2).view());
                         record.guard = ZR_RECORD_GUARD;
                         return kOk;
                     });
}

short ZRFMgrDB::GetNextFieldFromInputFormat(ZRFMgrInFieldInfo* field) {
    return walkNext(m_inFields.rows, m_inFields.status, m_inFields.next, field, m_errorNo);
}

short ZRFMgrDB::GetFirstFieldFromOutputFormat(const char* name, ZRFMgrOutFieldInfo* field) {
    if (!walkRequest(field, name, m_errorNo)) return 0;
    // Emptied before the query, as UpdateCurrentFieldInOutputFormat relies on these numbers and
    // must not find those of an earlier walk.
    m_outFieldSeqs.Clear();
    const int count = run(kOutFieldWalk, {name});
    if (count > 0) m_outFieldSeqs.Reserve(count + 8);
    return startWalk(m_outFields, count, field, m_errorNo, [this](int row, ZRFMgrOutFieldInfo& record) {
        copyText(record.formatName, sizeof record.formatName, m_st->column(row, 0).view());
        copyText(record.fieldName, sizeof record.fieldName, m_st->column(row, 1).view());
        copyText(record.controlName, sizeof record.controlName, m_st->column(row, 2).view());
        int16_t accessMode = 0, subscript = 0;  // the record's fields are unaligned
        m_st->column(row, 3).getData(&accessMode);
        m_st->column(row, 4).getData(&subscript);
        record.accessMode = accessMode;
        record.subscript = subscript;
        copyText(record.inFieldName, sizeof record.inFieldName, m_st->column(row, 5).view());
        record.guard = ZR_RECORD_GUARD;
        // Stored under the row index of the record, so the field the walk stands on can later be
        // found by its SEQ_NUM.
        m_outFieldSeqs.At(row) = integer(m_st->column(row, 6));
        return kOk;
    });
}

short ZRFMgrDB::GetNextFieldFromOutputFormat(ZRFMgrOutFieldInfo* field) {
    return walkNext(m_outFields.rows, m_outFields.status, m_outFields.next, field, m_errorNo);
}

// ---- changes ----

short ZRFMgrDB::UpdateCurrentFieldInOutputFormat(ZRFMgrOutFieldInfo* field) {
    // Changes the row that the output-field walk handed out last, found by the format name in
    // `field` and the kept SEQ_NUM. The walk's own copy of the record is not refreshed.
    return inChange(m_session, m_errorNo, [&]() -> short {
    m_errorNo = kOk;
    if (field == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    // The row the output-field walk handed out last.
    const int current = m_outFields.next - 1;
    const int32_t* seq = m_outFieldSeqs.Get(current);
    // Refuses three states: no walk begun, a walk that has run past its last record, and a row
    // without a kept number. After the first record `next` is 1, so the current row is 0.
    if (m_outFields.next < 1 || current > m_outFields.rows.GetLast() || seq == nullptr) {
        m_errorNo = kNotFound;
        return 0;
    }
    const std::string formatName(nameOf(field->formatName));
    // The format comes from the record and the sequence number from the walk, so formatName has to
    // stay as the walk filled it in; another name would aim at a different format.
    const uint32_t formatId = GetFormatId(formatName.c_str());
    if (!permitUpdate(ZRHierFormat, formatId)) return 0;

    // A control or input field named but not found changes nothing.
    const std::string controlName(nameOf(field->controlName));
    uint32_t controlId = 0, inFieldId = 0;
    if (!referencedId(field->controlName, true, &ZRFMgrDB::GetOutMstrCntlId, controlId) ||
        !referencedId(field->inFieldName, false, &ZRFMgrDB::GetFieldId, inFieldId)) {
        // Here a control or field that resolves to the reserved row is reported as not found,
        // unlike in the add functions.
        if (m_errorNo == kReservedId) m_errorNo = kNotFound;
        return 0;
    }
    std::string sql = "UPDATE ZRF_OUT_FMT_FLD SET ";
    std::vector<ZRSqlParam> params;
    // An empty control name leaves the stored control as it is, while NONE is not empty and writes
    // control id 0.
    if (!controlName.empty()) {
        sql += "OUTPUT_CNTL_ID = ?, ";
        params.emplace_back(controlId);
    }
    // The two values are written as a pair: if either is negative, both columns keep what they
    // hold.
    if (field->accessMode >= 0 && field->subscript >= 0) {
        sql += "ACCESS_MODE = ?, SUBSCRIPT = ?, ";
        params.emplace_back(int32_t{field->accessMode});
        params.emplace_back(int32_t{field->subscript});
    }
    sql += "IN_FLD_ID = ? WHERE FMT_ID = ? AND SEQ_NUM = ?";
    // The values must follow the order of the markers. With a control, access mode 2 and subscript
    // 3 the list is control id, 2, 3, input field id, format id, sequence number. The input field
    // is written each time, so an empty name sets it to 0.
    params.emplace_back(inFieldId);
    params.emplace_back(formatId);
    params.emplace_back(*seq);
    // Executed directly on m_st because run takes an initializer list and the number of values
    // varies here; the null test gives the same -1 that run would.
    const int count = m_st != nullptr ? m_st->execute(sql.c_str(), params) : -1;
    if (count < 1) {
        m_errorNo = kNotFound;
        return 0;
    }
    m_errorNo = kOk;
    return 1;
    });
}

// Runs the permission step first, then removes the ZRF_FMT row and the rows that belong to this
// format according to its kind.
short ZRFMgrDB::DeleteFormat(const char* name) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (emptyName(name)) {
        m_errorNo = kBadRecord;
        return 0;
    }
    const uint32_t permissionId = GetFormatId(name);
    // An unknown name arrives as id 0 and is judged by the permission step before the query below
    // can report it missing. While UpdateFormat has m_permissionSkip set, the step returns 1 at
    // once.
    if (deletePermissionsComponent(ZRHierFormat, static_cast<int>(permissionId)) < 1) {
        m_errorNo = deniedRight(kNoDeleteRight);
        return 0;
    }
    if (run("SELECT FMT_ID, INPUT_IND, COMPOUND_IND FROM ZRF_FMT WHERE FMT_NAME = ?", {name}) != 1) {
        m_errorNo = kNotFound;
        return 0;
    }
    // The kind of the format is read before its row goes, because it decides which tables hold the
    // rest; the next statement also replaces this result.
    const uint32_t id = static_cast<uint32_t>(integer(m_st->column(0, 0)));
    const bool input = indicator(m_st->column(0, 1)) != 0;
    const bool compound = indicator(m_st->column(0, 2)) != 0;
    if (run("DELETE FROM ZRF_FMT WHERE FMT_ID = ?", {id}) < 1) {
        m_errorNo = kNotFound;
        return 0;
    }
    // Rows of other formats that name this one as a child stay: removal with an inventory finds them.
    if (compound) {
        // A compound format may have no children, so 0 rows is accepted.
        if (run("DELETE FROM ZRF_COMPOUND_FMT WHERE FMT_ID = ?", {id}) < 0)
            return static_cast<short>(DbError(__FILE__, __LINE__));
    } else {
        // CreateFormat gives each flat format a layout row, so finding none is a failure here; the
        // field rows below may well be absent.
        if (run("DELETE FROM ZRF_FLAT_FMT WHERE FMT_ID = ?", {id}) < 1) {
            m_errorNo = kNotFound;
            return 0;
        }
        const char* fields = input ? "DELETE FROM ZRF_INPUT_FMT_FLD WHERE FMT_ID = ?"
                                   : "DELETE FROM ZRF_OUT_FMT_FLD WHERE FMT_ID = ?";
        if (run(fields, {id}) < 0) return static_cast<short>(DbError(__FILE__, __LINE__));
    }
    m_errorNo = kOk;
    return 1;
    });
}

// Replaces the definition by deleting the format and creating it again under the same id, so
// compound formats that hold it still point to it. The delete also takes its field or child rows,
// and nothing here puts them back; callers have to add them again.
short ZRFMgrDB::UpdateFormat(const char* name, const ZRFMgrFormatInfo* format,
                             const ZRFMgrFlatFormatInfo* flat) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    // What the re-create would refuse is refused before the old definition goes.
    if (emptyName(name) || format == nullptr || format->guard != ZR_RECORD_GUARD ||
        format->formatName[0] == '\0') {
        m_errorNo = kBadRecord;
        return 0;
    }
    // Mirrors the range rule of CreateFormat: the decomposition matters only for flat input
    // formats, since output formats are set to 1 there.
    if (format->formatName[ZRFMGR_NAME_SIZE - 1] != '\0' ||
        (flat != nullptr && format->compoundInd == 0 && format->inputInd != 0 && flat->decomposition != 1 &&
         flat->decomposition != 2)) {
        m_errorNo = kOutOfRange;
        return 0;
    }
    if (format->compoundInd != 0 && flat != nullptr) {
        m_errorNo = kBadRequest;
        return 0;
    }
    if (!permitUpdate(ZRHierFormat, GetFormatId(name))) return 0;
    // Looked up again after the permission step, so that an unknown name ends as kNotFound once
    // the right has been granted.
    const uint32_t id = GetFormatId(name);
    if (id == 0) {
        m_errorNo = kNotFound;
        return 0;
    }
    // A new name that another format holds has to be caught here: CreateFormat would insert
    // nothing for it, and by then the old definition would be deleted.
    if (renameTaken(name, format->formatName, [this](const char* n) { return GetFormatId(n); }))
        return refuse(m_errorNo, kDbError);
    // Resolved only to see that the delimiter exists; the id is dropped, and CreateFormat looks it
    // up again.
    uint32_t delimiterId = 0;
    if (flat != nullptr && !referencedId(flat->delimiter, false, &ZRFMgrDB::GetDelimId, delimiterId))
        return 0;

    // Makes the delete leave the permission records alone. The flag is cleared before the result
    // is looked at, so a failed delete does not let later deletes pass without a check.
    m_permissionSkip = 1;
    const short deleted = DeleteFormat(name);
    m_permissionSkip = 0;
    if (deleted != 1) return 0;
    // The old permission records stay and serve the re-created format.
    return CreateFormat(format, flat, id);
    });
}

// ---- recursion ----

short ZRFMgrDB::IsRecursiveFormat(const char* name, short* result) {
    // The return value says whether the question could be answered, `result` holds the answer: 1
    // with *result 1 is a loop, 1 with *result 0 is none, and 0 means the error number tells why.
    return oneCommit(m_session, m_errorNo, [&]() -> short {
        if (result == nullptr) {
            m_errorNo = kBadRecord;
            return 0;
        }
        *result = 0;
        if (emptyName(name) || std::string_view(name) == "NONE") {
            m_errorNo = kBadRecord;
            return 0;
        }
        const uint32_t id = GetFormatId(name);
        if (id == 0) {
            m_errorNo = kNotFound;
            return 0;
        }
        // Has exactly kRecursionPath places, the room the walk below counts on.
        int path[kRecursionPath] = {};
        if (IsRecursiveFormat(id, path, 0, result) != 1) return 0;
        m_errorNo = kOk;
        return 1;
    });
}

// Depth first: `path` holds the `length` format ids above `formatId` and room for kRecursionPath. A
// format whose children were all walked without meeting the path again is not walked a second time
// (nothing below it can reach a format above it), so shared children cost one walk each.
short ZRFMgrDB::IsRecursiveFormat(uint32_t formatId, int* path, int length, short* result) {
    if (path == nullptr || result == nullptr || length < 0) {
        m_errorNo = kBadRecord;
        return 0;
    }
    // Lives for one outer call only, so changes to the formats between two calls are seen.
    std::set<int> clean;
    // The lambda gets itself as its first argument because it cannot call itself by name. `above`
    // is the number of ids on the path before this one.
    const auto walk = [&](const auto& self, uint32_t id, int above) -> short {
        if (m_session == nullptr) {
            m_errorNo = kDbError;
            return 0;
        }
        // This test also guards the array: the write to path[above] below is in range only while
        // `above` is less than kRecursionPath.
        if (above >= kRecursionPath) {
            // Past the nesting limit: a flat format ends its chain there, a compound one makes the
            // chain one the manager never takes.
            const int count = run("SELECT COMPOUND_IND FROM ZRF_FMT WHERE FMT_ID = ?", {id});
            if (count < 0) {
                m_errorNo = kDbError;
                return 0;
            }
            // A format id without a row gives count 0 and ends the chain like a flat format.
            if (count > 0 && integer(m_st->column(0, 0)) != 0) {
                m_errorNo = ZRFMGR_NESTING_TOO_DEEP;
                return 0;
            }
            return 1;
        }
        // Overwrites what an earlier sibling left at this level. Deeper entries may be stale,
        // which does no harm because only the first `depth` are compared.
        path[above] = static_cast<int>(id);
        const int depth = above + 1;
        // A statement object of this level: the inner levels run their own queries.
        std::unique_ptr<ZRSqlObj> st(m_session->createStatement());
        const int count = st->execute(
            "SELECT CMPNT_FMT_ID FROM ZRF_COMPOUND_FMT WHERE FMT_ID = ? ORDER BY SEQ_NUM", {id});
        if (count < 0) {
            m_errorNo = kDbError;
            return 0;
        }
        for (int row = 0; row < count; ++row) {
            int child = 0;
            st->column(row, 0).getData(&child);
            // If 5 holds 7 and 7 holds 5, the path is 5, 7 when child 5 is met, and it equals
            // path[0]. A format that holds itself is found at once, as its own id is already on
            // the path.
            for (int i = 0; i < depth; ++i) {
                if (path[i] == child) {
                    *result = 1;
                    return 1;
                }
            }
            // If 5 holds 7 and 8 and both hold 9, then 9 is walked below 7 and skipped below 8. It
            // must come after the path test, which has to see each child.
            if (clean.count(child) != 0) continue;
            if (self(self, static_cast<uint32_t>(child), depth) != 1) return 0;
            // A loop found further down ends all levels at once, before any format on the way is
            // marked as clean.
            if (*result != 0) return 1;
        }
        // Marked only after all children came back without a loop; marking on entry would vouch
        // for a format still being walked.
        clean.insert(static_cast<int>(id));
        return 1;
    };
    // Starts at `length`, so ids the caller has already put on the path count as formats above
    // this one.
    return walk(walk, formatId, length);
}
