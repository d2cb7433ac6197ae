// Math-expression and user-exit controls, and the installed case, justify and data-type controls.
#include <cstring>
#include <string>

#include "zrfmgrcntl.h"

using namespace zr::fmgr;
using C = ZRFMgrDB::Cntl;

namespace {

// The longest piece of expression text one row holds.
constexpr size_t kPieceLength = 254;
// Taken from the record's own array, so the bound used to read a piece follows that array if its
// size changes.
constexpr size_t kExpressionSize = sizeof(ZRFMgrMathExpCntlSegmentInfo::expression);

}  // namespace

// ---- math expressions ----

short ZRFMgrDB::CreateMathExpCntl(ZRFMgrMathExpCntlInfo* r) {
    // The INSERT has three placeholders but only two values are passed, so finishCreate has to
    // supply the new control's ID in front of them. No expression text is stored here: a new
    // control has its settings only, and the text arrives afterwards through
    // AppendSegmentToMathExpCntl.
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (r == nullptr || r->guard != ZR_RECORD_GUARD) return C::fail(*this, kBadRecord);
    // The length test sees the name as the caller passed it; trimming in the caller's record comes
    // after.
    if (C::tooLong(r->cntlName)) return C::fail(*this, kOutOfRange);
    trimName(r->cntlName);
    return C::finishCreate(*this, r->cntlName, ZR_CNTL_MATH_EXPRESSION, ZRHierMathExp,
                           "INSERT INTO ZRF_MATH_EXP (CNTL_ID, DEC_PRECISION, ROUNDING_MODE) VALUES (?, ?, ?)",
                           {r->decimalPrecision, r->roundingMode});
    });
}

// Adds text behind the pieces already stored, so a long expression is built by calling this in
// reading order. The rows are numbered by SEQ_NUM within the control, and
// GetSegmentFromMathExpCntl returns them in that order.
short ZRFMgrDB::AppendSegmentToMathExpCntl(const char* name, const ZRFMgrMathExpCntlSegmentInfo* piece) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (name == nullptr || name[0] == '\0' || piece == nullptr || piece->guard != ZR_RECORD_GUARD) {
        return C::fail(*this, kBadRecord);
    }
    const uint32_t id = GetCntlId(name, ZR_CNTL_MATH_EXPRESSION);
    if (id == 0) return m_errorNo == kOk ? 0 : C::fail(*this, kNotFound);
    if (!permitUpdate(ZRHierMathExp, id)) return 0;
    // An aggregate without GROUP BY yields one row even for a control that has no pieces yet. Any
    // count other than 1 is therefore a failed query, not an empty expression.
    if (C::run(*this, "SELECT MAX(SEQ_NUM) + 1 FROM ZRF_MATH_EXP_SEQ WHERE CNTL_ID = ?", {id}) != 1) {
        return C::fail(*this, kDbError);
    }
    int32_t seq = C::rows(*this).column(0, 0).asInt();
    // MAX is NULL while the control has no pieces; a result read as zero or less starts the
    // numbering at 1.
    if (seq <= 0) seq = 1;
    // A text longer than one row's piece continues in the next row.
    const std::string text(piece->expression, boundedLength(piece->expression, kExpressionSize));
    // The test at == 0 lets the body run once for an empty text, which stores one empty piece.
    // Otherwise the text is cut every 254 characters: 300 characters give rows of 254 and 46, and
    // exactly 508 give two full rows, because the third pass would start at 508 and stops.
    for (size_t at = 0; at == 0 || at < text.size(); at += kPieceLength, ++seq) {
        if (C::run(*this, "INSERT INTO ZRF_MATH_EXP_SEQ (CNTL_ID, SEQ_NUM, MATH_EXP) VALUES (?, ?, ?)",
                   {id, seq, text.substr(at, kPieceLength)}) != 1) {
            return C::fail(*this, kDbError);
        }
    }
    return C::ok(*this);
    });
}

// Returns the settings only; the expression text is read separately, piece by piece. The SQL gives
// the control type as a number, which must agree with ZR_CNTL_MATH_EXPRESSION as used by the
// create, or created controls would not be found here.
short ZRFMgrDB::GetMathExpCntl(ZRGetOp op, ZRFMgrMathExpCntlInfo* r) {
    return C::readNamed(*this, m_mathExps, op, r,
                        "SELECT D.CNTL_NAME, M.DEC_PRECISION, M.ROUNDING_MODE FROM ZRF_CNTL_DSCR D "
                        "JOIN ZRF_MATH_EXP M ON M.CNTL_ID = D.CNTL_ID WHERE D.CNTL_TYPE = 8",
                        [](const ZRSqlRowSet& rows, int row, ZRFMgrMathExpCntlInfo& out) {
                            C::nameAndGuard(rows, row, out);
                            // Column numbers follow the SELECT list, where 0 is the name, so a
                            // column added in the middle shifts these.
                            out.decimalPrecision = static_cast<decltype(out.decimalPrecision)>(rows.column(row, 1).asInt());
                            out.roundingMode = static_cast<decltype(out.roundingMode)>(rows.column(row, 2).asInt());
                            return kOk;
                        });
}

// Walks the pieces of one control, one per call. The position is kept in m_mathSegments, a member
// of this object, so callers sharing the object also share the walk.
short ZRFMgrDB::GetSegmentFromMathExpCntl(const char* name, ZRGetOp op, ZRFMgrMathExpCntlSegmentInfo* piece) {
    if (piece == nullptr) return C::fail(*this, kBadRecord);
    // Pieces have no names: only walks.
    if (op == ZRGetByName) return C::fail(*this, kBadRequest);
    // The first call picks the control and needs its name. Later calls may pass null, and the
    // parameter list below then binds an empty text instead of a null pointer.
    if (op == ZRGetFirst && name == nullptr) return C::fail(*this, kBadRecord);
    // Sorting by SEQ_NUM matters: joining the pieces in any other order would give a different
    // expression.
    return C::read(*this, m_mathSegments, op, piece,
                   "SELECT S.MATH_EXP FROM ZRF_MATH_EXP_SEQ S JOIN ZRF_MATH_EXP M ON M.CNTL_ID = S.CNTL_ID "
                   "JOIN ZRF_CNTL_DSCR D ON D.CNTL_ID = S.CNTL_ID WHERE D.CNTL_TYPE = 8 AND D.CNTL_NAME = ?",
                   {name != nullptr ? name : ""}, "", {}, "S.SEQ_NUM",
                   [](const ZRSqlRowSet& rows, int row, ZRFMgrMathExpCntlSegmentInfo& out) {
                       // The copy is limited to the size of the caller's array. Setting the guard
                       // word makes the record acceptable to AppendSegmentToMathExpCntl, which
                       // refuses a piece without it.
                       rows.column(row, 0).getData(out.expression, sizeof out.expression);
                       out.guard = ZR_RECORD_GUARD;
                       return kOk;
                   });
}

// Renames the control, drops its whole expression and then stores the new settings. After a
// successful call the control has no text, even if only the name or the precision was meant to
// change.
short ZRFMgrDB::UpdateMathExpCntl(const char* name, const ZRFMgrMathExpCntlInfo* r) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (name == nullptr || r == nullptr) return C::fail(*this, kBadRecord);
    if (C::tooLong(r->cntlName)) return C::fail(*this, kOutOfRange);
    const uint32_t id = C::updatable(*this, ZRHierMathExp, name, ZR_CNTL_MATH_EXPRESSION);
    if (id == 0) return 0;
    if (!UpdateCntl(id, name, r->cntlName)) return 0;
    // The caller appends the new expression; a control without pieces is fine.
    if (C::run(*this, "DELETE FROM ZRF_MATH_EXP_SEQ WHERE CNTL_ID = ?", {id}) < 0) return C::fail(*this, kDbError);
    // The control must have its settings row; anything but one changed row is reported as a
    // database error.
    if (C::setMathSettings(*this, id, r->decimalPrecision, r->roundingMode) != 1) {
        return C::fail(*this, kDbError);
    }
    return C::ok(*this);
    });
}

// The two statements carry different flags: false for the settings table with its one row per
// control, true for the pieces, of which a control may have none or several.
short ZRFMgrDB::DeleteMathExpCntl(const char* name) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    return C::deleteControl(*this, name, ZR_CNTL_MATH_EXPRESSION, ZRHierMathExp,
                            {{"DELETE FROM ZRF_MATH_EXP WHERE CNTL_ID = ?", false},
                             {"DELETE FROM ZRF_MATH_EXP_SEQ WHERE CNTL_ID = ?", true}});
    });
}

// ---- user exits ----

short ZRFMgrDB::CreateUserExitCntl(ZRFMgrUserExitCntlInfo* r) {
    // The exit routine is mandatory, since it is the only setting of this kind. With a control
    // name given, a new control is created even if another one already uses the same routine.
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (r == nullptr || r->guard != ZR_RECORD_GUARD || r->exitRoutine[0] == '\0') return C::fail(*this, kBadRecord);
    if (C::tooLong(r->cntlName) || C::tooLong(r->exitRoutine)) return C::fail(*this, kOutOfRange);
    trimName(r->cntlName);
    // An unnamed request first looks for a control with the same routine. The match with the
    // lowest CNTL_ID comes first, its name is put into the caller's record, and the call succeeds
    // without writing anything.
    if (r->cntlName[0] == '\0' &&
        C::reuse(*this,
                 "SELECT D.CNTL_NAME FROM ZRF_CNTL_DSCR D JOIN ZRF_EXIT E ON E.CNTL_ID = D.CNTL_ID "
                 "WHERE D.CNTL_TYPE = 7 AND E.EXIT_ROUTINE = ? ORDER BY D.CNTL_ID",
                 {r->exitRoutine}, r->cntlName)) {
        return 1;
    }
    return C::finishCreate(*this, r->cntlName, ZR_CNTL_USER_EXIT, ZRHierUserExit,
                           "INSERT INTO ZRF_EXIT (CNTL_ID, EXIT_ROUTINE) VALUES (?, ?)", {r->exitRoutine});
    });
}

// The inner join returns a control only if it has both its descriptor and its ZRF_EXIT row.
short ZRFMgrDB::GetUserExitCntl(ZRGetOp op, ZRFMgrUserExitCntlInfo* r) {
    return C::readNamed(*this, m_userExits, op, r,
                        "SELECT D.CNTL_NAME, E.EXIT_ROUTINE FROM ZRF_CNTL_DSCR D "
                        "JOIN ZRF_EXIT E ON E.CNTL_ID = D.CNTL_ID WHERE D.CNTL_TYPE = 7",
                        [](const ZRSqlRowSet& rows, int row, ZRFMgrUserExitCntlInfo& out) {
                            C::nameAndGuard(rows, row, out);
                            copyText(out.exitRoutine, sizeof out.exitRoutine, rows.column(row, 1).view());
                            return kOk;
                        });
}

// The control is found by name, while the record carries the new name and the new routine. Names
// are checked before updatable is asked, and the rename comes before the change of the routine.
short ZRFMgrDB::UpdateUserExitCntl(const char* name, const ZRFMgrUserExitCntlInfo* r) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (name == nullptr || r == nullptr) return C::fail(*this, kBadRecord);
    if (C::tooLong(r->cntlName) || C::tooLong(r->exitRoutine)) return C::fail(*this, kOutOfRange);
    const uint32_t id = C::updatable(*this, ZRHierUserExit, name, ZR_CNTL_USER_EXIT);
    if (id == 0) return 0;
    if (!UpdateCntl(id, name, r->cntlName)) return 0;
    // No changed row means that the control has a descriptor but no ZRF_EXIT row, which is treated
    // as an error rather than repaired by an insert.
    if (C::run(*this, "UPDATE ZRF_EXIT SET EXIT_ROUTINE = ? WHERE CNTL_ID = ?", {r->exitRoutine, id}) < 1) {
        return C::fail(*this, kDbError);
    }
    return C::ok(*this);
    });
}

short ZRFMgrDB::DeleteUserExitCntl(const char* name) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    return C::deleteControl(*this, name, ZR_CNTL_USER_EXIT, ZRHierUserExit, {{"DELETE FROM ZRF_EXIT WHERE CNTL_ID = ?", false}});
    });
}

// ---- installed controls, read only ----

short ZRFMgrDB::GetCaseCntl(ZRGetOp op, ZRFMgrCaseCntlInfo* r) {
    // D.CNTL_ID is passed as the last argument here and in the two reads below, while the reads of
    // the kinds that can be created leave that argument to its default.
    return C::readNamed(*this, m_cases, op, r,
                        "SELECT D.CNTL_NAME, K.CASE_ID FROM ZRF_CNTL_DSCR D JOIN ZRF_CASE K ON K.CNTL_ID = D.CNTL_ID "
                        "WHERE D.CNTL_TYPE = 6",
                        [](const ZRSqlRowSet& rows, int row, ZRFMgrCaseCntlInfo& out) {
                            C::nameAndGuard(rows, row, out);
                            out.caseId = static_cast<decltype(out.caseId)>(rows.column(row, 1).asInt());
                            return kOk;
                        },
                        "D.CNTL_ID");
}

short ZRFMgrDB::GetJustifyCntl(ZRGetOp op, ZRFMgrJustifyCntlInfo* r) {
    return C::readNamed(*this, m_justifies, op, r,
                        "SELECT D.CNTL_NAME, K.JUSTIFY_ID FROM ZRF_CNTL_DSCR D "
                        "JOIN ZRF_JUSTIFY K ON K.CNTL_ID = D.CNTL_ID WHERE D.CNTL_TYPE = 10",
                        [](const ZRSqlRowSet& rows, int row, ZRFMgrJustifyCntlInfo& out) {
                            C::nameAndGuard(rows, row, out);
                            out.justifyId = static_cast<decltype(out.justifyId)>(rows.column(row, 1).asInt());
                            return kOk;
                        },
                        "D.CNTL_ID");
}

// This kind needs no join: the descriptor holds all that is returned, so the name and the guard
// word are the only fields filled.
short ZRFMgrDB::GetDataTypeCntl(ZRGetOp op, ZRFMgrDataTypeCntlInfo* r) {
    return C::readNamed(*this, m_dataTypeCntls, op, r, "SELECT D.CNTL_NAME FROM ZRF_CNTL_DSCR D WHERE D.CNTL_TYPE = 13",
                        [](const ZRSqlRowSet& rows, int row, ZRFMgrDataTypeCntlInfo& out) {
                            C::nameAndGuard(rows, row, out);
                            return kOk;
                        },
                        "D.CNTL_ID");
}
