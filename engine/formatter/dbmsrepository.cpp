// The repository over a database session. It only reads: no transaction, no log, no message; every
// operation answers true/false (or an id) and its callers decide what a failure means.
//
// Every value that comes from outside the code (names, ids) is a bound parameter, so no name can
// change what a query does. Every query holds the session's re-entrant mutex for the whole operation.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "pointercache.h"
#include "pvx26base/pvx26base.h"
#include "pvx26base/zrdialect.h"
#include "repository.h"
#include "utik21/i18n.h"
#include "utik21/rcobject.h"
#include "xrengine/namevaluepair.h"
#include "zrfdatatypes.h"
#include "zrvaluetypes.h"

namespace {

// ---- SQL ----

constexpr const char* kClientCodeSetSql = "SELECT CLIENT_CODE_SET FROM ZR_PRODUCT_MSTR";
// The readers below address result columns by zero-based position in the select list, so a change
// in the order of a list must be matched in the method that decodes it. The question marks take
// their values from the parameter list given to Run, in order.
constexpr const char* kFieldIdSql = "SELECT FLD_ID FROM ZRF_FLD WHERE FLD_NAME = ?";
// Descending VERSION puts the newest version in row 0, the row GetComponentId reads. VERSION is
// selected as well so that the number found can be handed back to the caller.
constexpr const char* kLatestComponentIdSql =
    "SELECT ID, VERSION FROM ZR_CMPNT WHERE NAME = ? AND TYPE = 29 ORDER BY VERSION DESC";
constexpr const char* kComponentIdSql =
    "SELECT ID FROM ZR_CMPNT WHERE NAME = ? AND VERSION = ? AND TYPE = 29";
// INPUT_IND is part of the lookup, so a name shared by two formats that differ in INPUT_IND still
// gives one row, which is what GetFormatId insists on.
constexpr const char* kFormatIdSql =
    "SELECT FMT_ID, COMPOUND_IND FROM ZRF_FMT WHERE FMT_NAME = ? AND INPUT_IND = ?";
// These are inner joins: a component whose delimiter literal or format row is absent drops out of
// the result. SEQ_NUM, at column 11, serves the ordering and is not decoded; the delimiter's name
// follows it at 12.
constexpr const char* kComponentMetadataSql =
    "SELECT c.CMPNT_FMT_ID, f.COMPOUND_IND, c.OPTL_IND, c.REPEAT_IND, c.REPEAT_TERM_ID, c.REPEAT_CNT, "
    "c.REPEAT_FLD_ID, d.DATA_TYPE_ID, d.LITRL_LEN, ZR_STORED_HEX(d.LITRL_VAL), f.FMT_NAME, c.SEQ_NUM, "
    "d.LITRL_NAME FROM ZRF_COMPOUND_FMT c, ZRF_LITRL d, ZRF_FMT f WHERE c.FMT_ID = ? and c.REPEAT_DELIM_ID "
    "= d.LITRL_ID and f.FMT_ID = c.CMPNT_FMT_ID ORDER BY c.SEQ_NUM";
constexpr const char* kFlatInputControlSql =
    "SELECT DECOMPOSITION_ID, MSG_LEN, TERM_ID, DATA_TYPE_ID, LITRL_LEN, ZR_STORED_HEX(LITRL_VAL), "
    "LITRL_NAME FROM ZRF_FLAT_FMT, ZRF_LITRL WHERE ZRF_FLAT_FMT.FMT_ID = ? AND ZRF_FLAT_FMT.DELIM_ID = "
    "ZRF_LITRL.LITRL_ID";
// ZRF_LITRL is joined five times: d1 to d3 are the data, tag and length delimiters, d4 is the tag
// and d5 the literal. A field for which one of the five finds no row is absent from the result.
// The literal names stand at columns 39 to 43, after SEQ_NUM at 38.
constexpr const char* kInputFieldSql =
    "SELECT iff.FLD_ID, f.FLD_NAME, ipc.OPTL_IND, ipc.FLD_TYPE_ID, ipc.DATA_TYPE_ID, ipc.DATA_LEN, "
    "ipc.DATA_TERM_ID, ipc.DATA_LEN_UNITS, d1.DATA_TYPE_ID, d1.LITRL_LEN, ZR_STORED_HEX(d1.LITRL_VAL), "
    "ipc.TAG_TYPE_ID, d2.DATA_TYPE_ID, d2.LITRL_LEN, ZR_STORED_HEX(d2.LITRL_VAL), ipc.TAG_TERM_ID, "
    "ipc.TAG_LEN_UNITS, d3.DATA_TYPE_ID, d3.LITRL_LEN, ZR_STORED_HEX(d3.LITRL_VAL), ipc.LEN_LOC_ID, "
    "ipc.LEN_TYPE_ID, ipc.LEN_LEN, ipc.LEN_TERM_ID, ipc.LEN_LEN_UNITS, d4.DATA_TYPE_ID, d4.LITRL_LEN, "
    "ZR_STORED_HEX(d4.LITRL_VAL), d5.DATA_TYPE_ID, d5.LITRL_LEN, ZR_STORED_HEX(d5.LITRL_VAL), "
    "ipc.DECIMAL_LOC, ipc.USER_PARM_NAME, ipc.INPUT_CNTL_ID, ipc.BASE_DATA_ID, ipc.DATA_ATTR_ID, "
    "ipc.TAG_LEN, ipc.YEAR_CUTOFF, iff.SEQ_NUM, d1.LITRL_NAME, d2.LITRL_NAME, d3.LITRL_NAME, "
    "d4.LITRL_NAME, d5.LITRL_NAME FROM ZRF_INPUT_FMT_FLD iff, ZRF_FLD f, ZRF_INPUT_CNTL ipc, ZRF_LITRL d1, "
    "ZRF_LITRL d2, ZRF_LITRL d3, ZRF_LITRL d4, ZRF_LITRL d5 WHERE iff.FMT_ID = ? AND iff.FLD_ID = f.FLD_ID "
    "AND iff.INPUT_CNTL_ID = ipc.INPUT_CNTL_ID AND d1.LITRL_ID = DATA_DELIM_ID AND d2.LITRL_ID = "
    "TAG_DELIM_ID AND d3.LITRL_ID = LEN_DELIM_ID AND d4.LITRL_ID = ipc.TAG_ID AND d5.LITRL_ID = "
    "ipc.LITRL_ID ORDER BY iff.SEQ_NUM";
constexpr const char* kUserTypeSql =
    "SELECT NTV_DATATYPE_ID, VALIDN_ROUTINE FROM ZRF_USER_TYPE WHERE DATA_TYPE_ID = ?";
constexpr const char* kDefaultDateTimeCodeSql =
    "SELECT DSCR FROM ZRF_CODE WHERE CD_ID = ? AND CD_TYPE = 'ZRF_DEF_DT_TM'";
constexpr const char* kCustomDateTimeCodeSql =
    "SELECT DSCR FROM ZRF_CODE WHERE CD_ID = ? AND CD_TYPE = 'ZRF_CUST_DT_TM'";
constexpr const char* kNameValueSql =
    "SELECT F_NAME, F_VALUE FROM ZRF_NAME_VAL WHERE INPUT_CNTL_ID = ? and NAME_VALUE_TYPE = 'IPC_DATA_VAL'";
// The constant 0 at column 7 stands where kMapEntrySql has OP_CNTL_ID. That keeps the two lists
// aligned from column 0 to 25, so ReadOutputField can decode either; SEQ_NUM at 26 lies outside
// the shared part.
constexpr const char* kOutputFieldSql =
    "SELECT ZRF_OUT_FMT_FLD.FLD_ID, f.FLD_NAME, ZRF_OUT_FMT_FLD.ACCESS_MODE, ZRF_OUT_FMT_FLD.SUBSCRIPT, "
    "ZRF_OUT_FMT_FLD.IN_FLD_ID, om.OPTL_IND, om.CNTL_ID, 0, om.DATA_TYPE_ID, om.TAG_TYPE_ID, "
    "om.LEN_TYPE_ID, om.TAG_BFOR_LEN_IND, om.OUTPUT_CNTL_ID, om.CNTL_NAME, om.DATA_ATTR_ID, "
    "om.BASE_DATA_ID, om.FLD_TYPE_ID, om.OPERN_ID, l1.DATA_TYPE_ID, l1.LITRL_LEN, "
    "ZR_STORED_HEX(l1.LITRL_VAL), l2.DATA_TYPE_ID, l2.LITRL_LEN, ZR_STORED_HEX(l2.LITRL_VAL), "
    "l1.LITRL_NAME, l2.LITRL_NAME, ZRF_OUT_FMT_FLD.SEQ_NUM FROM ZRF_OUT_FMT_FLD, ZRF_FLD f, ZRF_OUT_MSTR "
    "om, ZRF_LITRL l1, ZRF_LITRL l2 WHERE ZRF_OUT_FMT_FLD.FMT_ID = ? AND ZRF_OUT_FMT_FLD.FLD_ID = f.FLD_ID "
    "AND ZRF_OUT_FMT_FLD.OUTPUT_CNTL_ID = om.OUTPUT_CNTL_ID AND l1.LITRL_ID = om.TAG_ID AND l2.LITRL_ID = "
    "om.FLD_VAL ORDER BY ZRF_OUT_FMT_FLD.SEQ_NUM";
// m2 is pinned to the row whose OUTPUT_CNTL_ID is 0, so column 2 yields 0 as the operation control
// id, and nothing comes back unless that row exists. The list has no field columns, so its
// positions differ from those ReadOutputField expects and GetOutputControlByName decodes it
// itself.
constexpr const char* kOutputControlByNameSql =
    "SELECT m1.OPTL_IND, m1.CNTL_ID, m2.OUTPUT_CNTL_ID, m1.DATA_TYPE_ID, m1.TAG_TYPE_ID, m1.LEN_TYPE_ID, "
    "m1.TAG_BFOR_LEN_IND, m1.OUTPUT_CNTL_ID, m1.CNTL_NAME, m1.DATA_ATTR_ID, m1.BASE_DATA_ID, "
    "m1.FLD_TYPE_ID, m1.OPERN_ID, LITRL.DATA_TYPE_ID, LITRL.LITRL_LEN, ZR_STORED_HEX(LITRL.LITRL_VAL), "
    "CMPR_VAL.DATA_TYPE_ID, CMPR_VAL.LITRL_LEN, ZR_STORED_HEX(CMPR_VAL.LITRL_VAL), LITRL.LITRL_NAME, "
    "CMPR_VAL.LITRL_NAME FROM ZRF_OUT_MSTR m1, ZRF_OUT_MSTR m2, ZRF_LITRL LITRL, ZRF_LITRL CMPR_VAL WHERE "
    "m1.CNTL_NAME = ? AND LITRL.LITRL_ID = m1.TAG_ID AND m2.OUTPUT_CNTL_ID = 0 AND CMPR_VAL.LITRL_ID = "
    "m1.FLD_VAL";
constexpr const char* kMapFieldsSql = "SELECT  b.OUTPUT_FLD_ID FROM  ZRF_MAP_ENTRY b WHERE  b.MAP_ID = ?";
// GetMapEntryMetadata visits parents in this order and keeps the first definition it meets for a
// field, so the sort direction decides which parent wins.
constexpr const char* kMapParentsSql =
    "SELECT  b.PARENT_MAP_ID FROM  ZRF_MAP_LINK b WHERE  b.CHILD_MAP_ID = ? ORDER BY  b.SEQ_NUM DESC";
// An entry whose OUTPUT_CNTL_ID is -1 can join master row 0, which then supplies the om columns.
// Column 12 is taken from the entry and not from om, so the decoded record still shows -1.
constexpr const char* kMapEntrySql =
    "SELECT  E.OUTPUT_FLD_ID,  f.FLD_NAME,  E.ACCESS_MODE,  E.SUBSCRIPT,  E.INPUT_FLD_ID,  om.OPTL_IND,  "
    "om.CNTL_ID,  E.OP_CNTL_ID,  om.DATA_TYPE_ID,  om.TAG_TYPE_ID,  om.LEN_TYPE_ID,  om.TAG_BFOR_LEN_IND,  "
    "E.OUTPUT_CNTL_ID,  om.CNTL_NAME,  om.DATA_ATTR_ID,  om.BASE_DATA_ID,  om.FLD_TYPE_ID,  om.OPERN_ID,  "
    "l1.DATA_TYPE_ID,  l1.LITRL_LEN,  ZR_STORED_HEX(l1.LITRL_VAL),  l2.DATA_TYPE_ID,  l2.LITRL_LEN,  "
    "ZR_STORED_HEX(l2.LITRL_VAL),  l1.LITRL_NAME,  l2.LITRL_NAME FROM  ZRF_MAP_ENTRY E,  ZRF_FLD f,  "
    "ZRF_OUT_MSTR om,  ZRF_LITRL l1,  ZRF_LITRL l2 WHERE  E.MAP_ID = ? AND  E.OUTPUT_FLD_ID = ? AND  "
    "f.FLD_ID = E.OUTPUT_FLD_ID AND (   om.OUTPUT_CNTL_ID = E.OUTPUT_CNTL_ID  OR  (E.OUTPUT_CNTL_ID = -1 "
    "AND om.OUTPUT_CNTL_ID = 0) ) AND  l1.LITRL_ID = om.TAG_ID AND  l2.LITRL_ID = om.FLD_VAL";
constexpr const char* kControlNameSql = "SELECT CNTL_NAME FROM ZRF_CNTL_DSCR WHERE ZRF_CNTL_DSCR.CNTL_ID = ?";
// Alias a confirms that the collection itself has a ZRF_CNTL_DSCR row, while b supplies the type
// of the child. A child without a row of its own there is left out.
constexpr const char* kCollectionItemsSql =
    "SELECT c.CHILD_ID, b.CNTL_TYPE, c.COLL_SEQ FROM ZRF_CNTL_DSCR a, ZRF_CNTL_DSCR b, ZRF_COLL_ITEM c WHERE "
    "a.CNTL_ID = ? AND a.CNTL_ID = c.CNTL_ID AND b.CNTL_ID = c.CHILD_ID ORDER BY c.COLL_SEQ ";
constexpr const char* kControlsSql = "SELECT CNTL_ID, CNTL_TYPE FROM ZRF_CNTL_DSCR ";
constexpr const char* kControlTypeSql = "SELECT CNTL_TYPE FROM ZRF_CNTL_DSCR WHERE ZRF_CNTL_DSCR.CNTL_ID = ?";
constexpr const char* kUserExitSql = "SELECT EXIT_ROUTINE FROM ZRF_EXIT WHERE ZRF_EXIT.CNTL_ID = ?";
constexpr const char* kSubstituteSql =
    "SELECT in_zrf_litrl.DATA_TYPE_ID, in_zrf_litrl.LITRL_LEN, ZR_STORED_HEX(in_zrf_litrl.LITRL_VAL), "
    "out_zrf_litrl.DATA_TYPE_ID, out_zrf_litrl.LITRL_LEN, ZR_STORED_HEX(out_zrf_litrl.LITRL_VAL), "
    "ZRF_SUBSTITUTE.OUTPUT_DATA_TYPE, ZRF_SUBSTITUTE.SEQ_NUM, in_zrf_litrl.LITRL_NAME, "
    "out_zrf_litrl.LITRL_NAME FROM ZRF_LITRL in_zrf_litrl, ZRF_LITRL out_zrf_litrl, ZRF_SUBSTITUTE WHERE "
    "ZRF_SUBSTITUTE.CNTL_ID = ? AND in_zrf_litrl.LITRL_ID = ZRF_SUBSTITUTE.IN_LITRL_ID AND "
    "out_zrf_litrl.LITRL_ID = ZRF_SUBSTITUTE.OUT_LITRL_ID  ORDER BY ZRF_SUBSTITUTE.SEQ_NUM ";
constexpr const char* kDefaultSql =
    "SELECT DATA_TYPE_ID, LITRL_LEN, ZR_STORED_HEX(LITRL_VAL), LITRL_NAME FROM ZRF_DEFAULT, ZRF_LITRL "
    "WHERE ZRF_DEFAULT.CNTL_ID = ? AND ZRF_LITRL.LITRL_ID = ZRF_DEFAULT.LITRL_ID ";
constexpr const char* kSubstringSql =
    "SELECT DATA_TYPE_ID, LITRL_LEN, ZR_STORED_HEX(LITRL_VAL), SUBSTRING_START, SUBSTRING_LEN, "
    "SUBSTRING_UNITS, LITRL_NAME FROM ZRF_SUBSTRING, ZRF_LITRL WHERE ZRF_SUBSTRING.CNTL_ID = ? AND "
    "ZRF_LITRL.LITRL_ID = ZRF_SUBSTRING.PAD_CHAR_ID";
constexpr const char* kAffixSql =
    "SELECT DATA_TYPE_ID, LITRL_LEN, ZR_STORED_HEX(LITRL_VAL), PLACE_ID, NULL_ACTION_IND, LITRL_NAME FROM "
    "ZRF_LITRL, ZRF_FIX WHERE ZRF_FIX.CNTL_ID = ? AND ZRF_LITRL.LITRL_ID = ZRF_FIX.LITRL_ID";
constexpr const char* kLengthSql =
    "SELECT DATA_TYPE_ID, LITRL_LEN, ZR_STORED_HEX(LITRL_VAL), DATA_LEN, DATA_LEN_UNITS, LITRL_NAME FROM "
    "ZRF_LGTH, ZRF_LITRL WHERE ZRF_LGTH.CNTL_ID = ? AND ZRF_LITRL.LITRL_ID = ZRF_LGTH.LITRL_ID ";
constexpr const char* kCaseSql = "SELECT CASE_ID FROM ZRF_CASE WHERE ZRF_CASE.CNTL_ID = ? ";
constexpr const char* kMathExpressionSql =
    "SELECT DEC_PRECISION, ROUNDING_MODE FROM ZRF_MATH_EXP WHERE ZRF_MATH_EXP.CNTL_ID = ? ";
constexpr const char* kMathExpressionLinesSql =
    "SELECT MATH_EXP, ZRF_MATH_EXP_SEQ.SEQ_NUM FROM ZRF_MATH_EXP_SEQ WHERE ZRF_MATH_EXP_SEQ.CNTL_ID = ? "
    "ORDER BY "
    "ZRF_MATH_EXP_SEQ.SEQ_NUM ";
constexpr const char* kJustifySql = "SELECT JUSTIFY_ID FROM ZRF_JUSTIFY WHERE ZRF_JUSTIFY.CNTL_ID = ? ";
// Value, length and type stand in the reverse of the order the other literal queries use, which is
// why GetTrim passes the positions {2, 1, 0, 4}.
constexpr const char* kTrimSql =
    "SELECT ZR_STORED_HEX(ZRF_LITRL.LITRL_VAL), ZRF_LITRL.LITRL_LEN, ZRF_LITRL.DATA_TYPE_ID, "
    "ZRF_TRIM.TRIM_ID, ZRF_LITRL.LITRL_NAME FROM ZRF_TRIM, ZRF_LITRL WHERE ZRF_TRIM.CNTL_ID = ? AND "
    "ZRF_LITRL.LITRL_ID = ZRF_TRIM.TRIM_CHAR_ID ";
// The plugin's id must also belong to a component row of type 1000, and that row supplies the
// name.
constexpr const char* kPluginTypeSql =
    "SELECT ZR_PLUGIN.TYPE_ID, ZR_CMPNT.NAME, ZR_PLUGIN.SHAREDLIB_NAME, ZR_PLUGIN.FACTORY_NAME FROM "
    "ZR_PLUGIN, "
    "ZR_CMPNT WHERE ZR_PLUGIN.TYPE_ID = ZR_CMPNT.ID AND ZR_CMPNT.TYPE = 1000 AND ZR_PLUGIN.TYPE_ID = ?";
constexpr const char* kPluginMetadataSql =
    "SELECT DATA_NAME, DATA_LEN, DATA_VALUE FROM ZR_PLUGIN_MD WHERE TYPE_ID = ? AND INSTANCE_ID = ?";

// The longest arithmetic expression the arithmetic control accepts.
constexpr size_t kMaxMathExpressionLength = 511;
// Parent chains deeper than this are refused: the walk is recursive. Maps met before are skipped,
// so a cycle of links ends by itself.
constexpr int kMaxMapDepth = 64;
// Control id and type of the code-set conversion the engine adds to every control table.
constexpr int kCodeSetConversionControlId = 32767;
// GetControls adds this id and type to the loaded table and GetControlType answers them without a
// query, so both have to go on using the same two constants.
constexpr int kCodeSetConversionControlType = 9999;
// The record's client code set holds at most 25 characters.
constexpr size_t kClientCodeSetSize = 26;

// ---- The process-wide client code set ----

// Read once per process, whatever database later asks. The lock guards the first fill against
// threads on other sessions and makes every read see a complete text.
struct ClientCodeSetMemo {
    std::mutex lock;
    std::string codeSet;
    // Tells a value that was read and is empty from one not read yet, which codeSet alone could
    // not.
    bool known = false;
};
ClientCodeSetMemo g_clientCodeSet;

// Copies the text while the lock is held, so the caller's string does not depend on the memo
// afterwards. When nothing has been remembered yet, codeSet is left as it was.
bool ReadClientCodeSetMemo(std::string& codeSet) {
    std::lock_guard guard(g_clientCodeSet.lock);
    if (!g_clientCodeSet.known) return false;
    codeSet = g_clientCodeSet.codeSet;
    return true;
}

// The encoding a session delivers its texts in, when it names one that is known. Stored text literals
// reach the engine in it, converted by the session from the database's encoding, so it is the code
// set they are held in; the product row can only name the encoding texts were written in.
bool DeliveredCodeSet(const ZRSesDBBase& session, std::string& codeSet) {
    // A missing property becomes an empty name and answers false, as does a name I18NEncoding does
    // not accept. codeSet is written on success only, so a caller can fall back to another source.
    const char* named = session.getProperty(ZR_SES_CLIENT_ENCODING);
    std::string name = named != nullptr ? named : "";
    if (name.empty() || !QORV::UTIK::I18NEncoding::IsValid(name.c_str())) return false;
    codeSet = std::move(name);
    return true;
}

// ---- Statements ----

// One operation's hold on the session: its mutex for the whole operation, and a statement object
// deleted on every exit.
// The encodings the session of this thread's last statement exchanges and stores texts in, both null
// when it converts nothing: a text literal's stored length counts its bytes as stored, and the rows
// read right after the statement are decoded with them.
struct TextEncodings {
    const QORV::UTIK::I18NEncodingContext* client = nullptr;
    const QORV::UTIK::I18NEncodingContext* stored = nullptr;
};
// Set by the SessionStatement constructor and read by ReadLiteral, which has no session at hand.
// Opening a statement on a session with other encodings on the same thread replaces the pair, so
// the rows of the earlier statement must be decoded before that.
thread_local TextEncodings t_texts;

void NoteTextEncodings(const ZRSesDBBase& session) {
    // Cleared first, so that the early returns below leave nothing behind from an earlier session.
    t_texts = {};
    const char* client = session.getProperty(ZR_SES_CLIENT_ENCODING);
    const char* stored = session.getProperty(ZR_SES_DB_ENCODING);
    if (client == nullptr || stored == nullptr || std::strcmp(client, stored) == 0) return;
    const QORV::UTIK::I18NEncodingContext* c = QORV::UTIK::I18NEncoding::GetContext(client);
    const QORV::UTIK::I18NEncodingContext* d = QORV::UTIK::I18NEncoding::GetContext(stored);
    // Two different names can denote one encoding. Comparing the contexts catches that case, which
    // the comparison of names above lets through, and avoids a needless conversion.
    if (c == nullptr || d == nullptr || *c == *d) return;
    t_texts = {c, d};
}

bool Convert(std::string_view in, const QORV::UTIK::I18NEncodingContext& from,
             const QORV::UTIK::I18NEncodingContext& to, std::string& out) {
    // Allows four output bytes for each input byte plus 16 spare, so 3 bytes of input get a buffer
    // of 28. n goes in as the capacity and is read back as the number of bytes written, to which
    // out is then cut. Empty input skips the conversion and succeeds with an empty text.
    out.assign(in.size() * 4 + 16, '\0');
    uint32_t n = static_cast<uint32_t>(out.size());
    if (!in.empty() &&
        QORV::UTIK::I18NConvertEncoding(in.data(), static_cast<uint32_t>(in.size()), from, out.data(), n, to) != 1)
        return false;
    out.resize(in.empty() ? 0 : n);
    return true;
}

class SessionStatement {
  public:
    // The constructor takes a reference and locks the mutex at once, so callers test Usable first.
    explicit SessionStatement(ZRSesDBBase& session)
        : m_lock(session.mutex()), m_statement(session.createStatement()) {
        // Has to happen before the first literal is decoded: ReadLiteral relies on the encodings
        // noted here.
        NoteTextEncodings(session);
    }

    bool Valid() const { return static_cast<bool>(m_statement); }
    ZRSqlObj& operator*() const { return *m_statement; }
    ZRSqlObj* operator->() const { return m_statement.Get(); }

    // Runs a query; its row count, negative on error.
    int Run(const char* sql, std::initializer_list<ZRSqlParam> params) {
        // A statement that could not be created counts as a failed query. Row-count tests in the
        // callers such as != 1 or < 1 therefore cover both cases, and they come before the
        // statement is dereferenced for its rows.
        return m_statement ? m_statement->execute(sql, params) : -1;
    }

  private:
    // Declared ahead of m_statement on purpose of order: members are built in declaration order
    // and destroyed in reverse, so the statement is both created and deleted while the mutex is
    // held. Swapping the two would move that work outside the lock.
    ZRMutexLocker m_lock;
    QORV::UTIK::AutoPointer<ZRSqlObj> m_statement;
};

int32_t Int(const ZRSqlRowSet& rows, int row, int col) {
    return rows.column(row, col).asInt();
}

// Copies a text column into a fixed field of `size` bytes (size - 1 characters and a NUL); longer
// values are cut.
void CopyText(const ZRSqlRowSet& rows, int row, int col, char* out, size_t size) {
    // size must be at least 1, since size - 1 is unsigned and would wrap at 0. With a size of 4,
    // "ABCDE" is stored as "ABC" and a NUL.
    std::string_view text = rows.column(row, col).view();
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Where a literal's columns are in a row.
struct LiteralColumns {
    // Zero-based positions chosen by the caller to fit its query. The name column is consulted
    // just when a literal is too long for its buffer.
    int type, length, value, name;
};

// A literal read from a row: its data type id and byte length (the bytes went to the caller's buffer).
struct LiteralRead {
    // When false, the output buffer has not been written, although the type and length are still
    // reported.
    bool ok;
    int32_t dataTypeId;
    int32_t length;
};

// Reads one literal of a row into `out` (`size` bytes, NUL included). Type 0 stores hexadecimal
// text; any other type stores the bytes themselves. A stored length that the value cannot hold
// refuses the definition; so does a literal longer than the buffer, which is noted by its name.
LiteralRead ReadLiteral(const ZRSqlRowSet& rows, int row, LiteralColumns cols, char* out, size_t size) {
    // Type and length are taken first, so they reach the caller even if the value is refused
    // further down. A negative length is refused before it can be turned into a huge unsigned
    // size.
    LiteralRead read{false, Int(rows, row, cols.type), Int(rows, row, cols.length)};
    if (read.length < 0) return read;
    // The column comes as the hexadecimal of its bytes as stored, past the session's conversion.
    std::string stored;
    // This first decoding undoes the hexadecimal form the query gives the column. For type 0 the
    // result is itself hexadecimal text and is decoded a second time below.
    if (!zr::db::bytesFromHex(rows.column(row, cols.value).view(), stored)) return read;
    std::string_view bytes;
    std::string decoded;
    // Here the length counts decoded bytes, two digits each. Length 2 with the stored text "0D0A"
    // takes 4 digits and gives the bytes 0D and 0A; with the stored text "0D" just one byte
    // results, which differs from 2, so the literal is refused.
    if (read.dataTypeId == 0) {
        if (!zr::db::bytesFromHex(std::string_view(stored).substr(0, 2 * static_cast<size_t>(read.length)),
                                  decoded) ||
            decoded.size() != static_cast<size_t>(read.length))
            return read;
        bytes = decoded;
    } else if (static_cast<size_t>(read.length) > stored.size()) {
        return read;
    } else if (t_texts.client != nullptr && IsTextDataType(read.dataTypeId) != 0) {
        // As stored, the length counts the text's bytes in the database's encoding; delivered, its
        // characters take the bytes of the session's. Only text is converted.
        if (!Convert(std::string_view(stored).substr(0, static_cast<size_t>(read.length)), *t_texts.stored,
                     *t_texts.client, decoded))
            return read;
        bytes = decoded;
    } else {
        // Reached for values that are not text, and for text when the session converts nothing.
        // The bytes are used as stored, cut to the declared length.
        bytes = std::string_view(stored).substr(0, static_cast<size_t>(read.length));
    }
    // From here on the length counts delivered bytes. An e with an acute accent stored in ISO
    // 8859-1 has length 1 and becomes 2 when the session delivers UTF-8.
    read.length = static_cast<int32_t>(bytes.size());
    // Equality is refused too, because the NUL needs a place: a buffer of 8 takes at most 7 bytes.
    // A literal is refused here and not cut, unlike the names copied by CopyText.
    if (bytes.size() >= size) {
        NoteRefusedLiteral(rows.column(row, cols.name).view(), read.length);
        return read;
    }
    std::memcpy(out, bytes.data(), bytes.size());
    out[bytes.size()] = '\0';
    read.ok = true;
    return read;
}

// Variant for callers that keep a whole RepositoryLiteral. Type and length are set even when the
// literal is refused, while its bytes are then left as they were, so the result counts just when
// this returns true.
bool ReadLiteral(const ZRSqlRowSet& rows, int row, LiteralColumns cols, RepositoryLiteral& literal) {
    LiteralRead read = ReadLiteral(rows, row, cols, literal.bytes, sizeof literal.bytes);
    literal.dataTypeId = read.dataTypeId;
    literal.length = read.length;
    return read.ok;
}

// Fills an output field record from a row in the column order of the output field query.
bool ReadOutputField(const ZRSqlRowSet& rows, int row, OutputFieldControlMetadata& record) {
    // Clears the record first, so the fixed character fields carry no leftover bytes behind their
    // NUL.
    std::memset(&record, 0, sizeof record);
    record.fieldId = Int(rows, row, 0);
    CopyText(rows, row, 1, record.fieldName, sizeof record.fieldName);
    record.accessMode = Int(rows, row, 2);
    record.subscript = Int(rows, row, 3);
    record.inputFieldId = Int(rows, row, 4);
    record.optionalInd = Int(rows, row, 5);
    record.controlId = Int(rows, row, 6);
    record.operationControlId = Int(rows, row, 7);
    record.dataTypeId = Int(rows, row, 8);
    record.tagTypeId = Int(rows, row, 9);
    record.lengthTypeId = Int(rows, row, 10);
    record.tagBeforeLengthInd = Int(rows, row, 11);
    record.outputControlId = Int(rows, row, 12);
    CopyText(rows, row, 13, record.controlName, sizeof record.controlName);
    record.dataAttrId = Int(rows, row, 14);
    record.baseDataId = Int(rows, row, 15);
    record.fieldTypeId = Int(rows, row, 16);
    record.operationId = Int(rows, row, 17);
    // The positions are type, length, value and name. A refused tag does not stop the rest of the
    // decoding; the verdict on both literals is given at the end, and after false the record is to
    // be discarded.
    const LiteralRead tag = ReadLiteral(rows, row, {18, 19, 20, 24}, record.tag, sizeof record.tag);
    record.tagDataTypeId = tag.dataTypeId;
    record.tagLength = tag.length;
    const LiteralRead value = ReadLiteral(rows, row, {21, 22, 23, 25}, record.value, sizeof record.value);
    record.valueDataTypeId = value.dataTypeId;
    record.valueLength = value.length;
    return tag.ok && value.ok;
}

// The guard the repository operations run before they lock or query. The null test has to come
// first because the mutex is reached through the session.
bool Usable(ZRSesDBBase* session) {
    return session != nullptr && session->mutex().isValid();
}

// The native data type and validation routine of a user type, on a statement of its own (the field
// query's statement still holds its rows).
bool ReadUserType(ZRSesDBBase& session, int userTypeId, int32_t& nativeTypeId, char* validationRoutine) {
    // The caller already holds the session's mutex through its own statement, so this nested
    // statement depends on that mutex being re-entrant. validationRoutine must have room for
    // ZR_NAME_SIZE bytes.
    SessionStatement st(session);
    if (st.Run(kUserTypeSql, {userTypeId}) != 1) return false;
    nativeTypeId = Int(*st, 0, 0);
    CopyText(*st, 0, 1, validationRoutine, ZR_NAME_SIZE);
    return true;
}

// The name query that opens every control-definition operation: exactly one ZRF_CNTL_DSCR row.
bool ReadControlName(SessionStatement& st, int controlId, char* name) {
    // name is written before the caller runs its second query on the same statement. It must hold
    // ZR_NAME_SIZE bytes, and it may already be filled when the operation as a whole answers
    // false.
    if (name == nullptr || st.Run(kControlNameSql, {controlId}) != 1) return false;
    CopyText(*st, 0, 0, name, ZR_NAME_SIZE);
    return true;
}

}  // namespace

namespace {
thread_local RefusedLiteral t_refused{};
thread_local bool t_refusedNoted = false;
}  // namespace

// Keeps one note for each thread, so a later refusal replaces an earlier one. Within this code
// ReadLiteral calls it just for a literal that does not fit its buffer; a malformed value or an
// impossible length leaves no note.
void NoteRefusedLiteral(std::string_view name, int32_t length) {
    const size_t n = std::min(name.size(), sizeof t_refused.name - 1);
    std::memcpy(t_refused.name, name.data(), n);
    t_refused.name[n] = '\0';
    t_refused.length = length;
    t_refusedNoted = true;
}

// Drops the flag and leaves the old text in place, which LastRefusedLiteral then no longer shows.
// Call it before an operation whose refusals are to be told from earlier ones, since reading a
// literal does not clear the note.
void ForgetRefusedLiteral() {
    t_refusedNoted = false;
}

// The pointer refers to this thread's own storage: the next refusal on the thread overwrites what
// it points to, and it must not be freed or kept beyond the life of the thread.
const RefusedLiteral* LastRefusedLiteral() {
    return t_refusedNoted ? &t_refused : nullptr;
}

// Test hook: forget the client code set so a test can read it again from its own database.
void ResetClientCodeSetMemoForTesting() {
    std::lock_guard guard(g_clientCodeSet.lock);
    g_clientCodeSet.codeSet.clear();
    g_clientCodeSet.known = false;
}

// The array is owned by this object. It must come from new[], as it does in
// GetInputControlNameValuePairs.
UserTypeNameValuePairMetadataArray::~UserTypeNameValuePairMetadataArray() {
    delete[] pairs;
}

DbmsRepository::DbmsRepository(ZRSesDBBase* s) : session(s) {}
DbmsRepository::~DbmsRepository() = default;

// Builds the key on first use and returns the cached one afterwards, so a later change in the
// session's properties does not show. Without a session the key stays empty and is tried again on
// the next call.
const std::string& DbmsRepository::GetRepositoryKey() {
    if (!key.empty() || session == nullptr) return key;
    auto text = [](const char* value) { return std::string(value ? value : ""); };
    const std::string type = text(session->getSessionType());
    // The parts are type, server, user and, for types other than ZRSesOra8, the database name.
    // Type T, server S, user U and database D give "T:S:U:D"; a part the session reports as null
    // leaves its place empty, as in "T::U:D".
    std::string built =
        type + ":" + text(session->getProperty(ZR_SES_SERVER)) + ":" + text(session->getUserName());
    if (type != "ZRSesOra8") built += ":" + text(session->getProperty(ZR_SES_DB_NAME));
    key = std::move(built);
    return key;
}

ZRSesDBBase* DbmsRepository::GetSession() {
    return session;
}

// Tries three sources in turn: the encoding the session delivers in, the process-wide memo, then
// the product row. The session's own answer is not put in the memo, since it holds for that
// session alone.
bool DbmsRepository::GetClientCodeSet(std::string& codeSet) {
    codeSet.clear();
    if (!Usable(session)) return false;
    // Only a session that names no encoding of its own leaves the product row to say.
    if (DeliveredCodeSet(*session, codeSet)) return true;
    if (ReadClientCodeSetMemo(codeSet)) return true;
    SessionStatement st(*session);
    // Anything but a single product row is a failure. The memo is then left unfilled, so the next
    // call queries again.
    if (st.Run(kClientCodeSetSql, {}) != 1) return false;
    std::string read(st->column(0, 0).view());
    // Taken while the session's mutex is held. The memo lock must stay the inner one: taking a
    // session mutex while holding it could deadlock with this path.
    std::lock_guard guard(g_clientCodeSet.lock);
    // Another session may have filled the memo meanwhile; the first value read stays.
    if (!g_clientCodeSet.known) {
        g_clientCodeSet.codeSet = std::move(read);
        g_clientCodeSet.known = true;
    }
    codeSet = g_clientCodeSet.codeSet;
    return true;
}

// The name must match exactly one row, so a duplicate fails just like an unknown name. fieldId is
// -1 after a failure.
bool DbmsRepository::GetFieldId(const char* fieldName, int& fieldId) {
    fieldId = -1;
    if (fieldName == nullptr || !Usable(session)) return false;
    SessionStatement st(*session);
    if (st.Run(kFieldIdSql, {fieldName}) != 1) return false;
    fieldId = Int(*st, 0, 0);
    return true;
}

// Returns 0 when nothing is found. version works both ways: below 1 it asks for the newest version
// and receives the number found, while from 1 up it selects that version and stays unchanged.
int DbmsRepository::GetComponentId(const char* name, long& version) {
    if (name == nullptr || !Usable(session)) return 0;
    SessionStatement st(*session);
    if (version < 1) {
        if (st.Run(kLatestComponentIdSql, {name}) < 1) return 0;
        version = Int(*st, 0, 1);
    } else if (st.Run(kComponentIdSql, {name, version}) < 1) {
        return 0;
    }
    return Int(*st, 0, 0);
}

// After a failure formatId is -1, but compoundInd keeps whatever the caller had in it.
bool DbmsRepository::GetFormatId(const char* formatName, int input, int& formatId, int& compoundInd) {
    formatId = -1;
    if (formatName == nullptr || !Usable(session)) return false;
    SessionStatement st(*session);
    if (st.Run(kFormatIdSql, {formatName, input}) != 1) return false;
    formatId = Int(*st, 0, 0);
    compoundInd = Int(*st, 0, 1);
    return true;
}

// The vector is either complete or empty: it is cleared at the start and again when a delimiter is
// refused. A format without components answers false, just as a failed query does.
bool DbmsRepository::GetComponentMetadata(int formatId, std::vector<ComponentMetadata>& components) {
    components.clear();
    if (!Usable(session)) return false;
    SessionStatement st(*session);
    const int rows = st.Run(kComponentMetadataSql, {formatId});
    if (rows < 1) return false;
    for (int r = 0; r < rows; ++r) {
        ComponentMetadata c{};
        c.componentFormatId = Int(*st, r, 0);
        c.compoundInd = Int(*st, r, 1);
        c.optionalInd = Int(*st, r, 2);
        c.repeatInd = Int(*st, r, 3);
        c.repeatTermId = Int(*st, r, 4);
        c.repeatCount = Int(*st, r, 5);
        c.repeatFieldId = Int(*st, r, 6);
        // Types 7 to 9 and 12 are the delimiter's columns in the query; the format name at 10 and
        // SEQ_NUM at 11 stand between its value and its name.
        const LiteralRead delimiter = ReadLiteral(*st, r, {7, 8, 9, 12}, c.delimiter, sizeof c.delimiter);
        if (!delimiter.ok) {
            components.clear();
            return false;
        }
        c.delimiterDataTypeId = delimiter.dataTypeId;
        c.delimiterLength = delimiter.length;
        CopyText(*st, r, 10, c.formatName, sizeof c.formatName);
        components.push_back(c);
    }
    return true;
}

bool DbmsRepository::GetFlatInputControlMetadata(int formatId, FlatInputControlMetadata& control) {
    if (!Usable(session)) return false;
    SessionStatement st(*session);
    if (st.Run(kFlatInputControlSql, {formatId}) != 1) return false;
    // Decoded aside so a refused literal leaves the caller's record untouched.
    FlatInputControlMetadata read{};
    // The literal follows the three control columns here, so it starts at column 3 and its name is
    // column 6.
    const LiteralRead delimiter = ReadLiteral(*st, 0, {3, 4, 5, 6}, read.delimiter, sizeof read.delimiter);
    if (!delimiter.ok) return false;
    read.delimiterLength = delimiter.length;
    read.decompositionId = Int(*st, 0, 0);
    read.messageLength = Int(*st, 0, 1);
    read.termId = Int(*st, 0, 2);
    control = read;
    return true;
}

// Appends to fields without clearing them first, in SEQ_NUM order. Rows decoded before a refused
// literal or a failed user type lookup stay in the vector, so a caller has to discard it after
// false.
bool DbmsRepository::GetInputFieldControlMetadata(int formatId,
                                                  std::vector<InputFieldControlMetadata>& fields) {
    if (!Usable(session)) return false;
    SessionStatement st(*session);
    const int rows = st.Run(kInputFieldSql, {formatId});
    if (rows < 1) return false;
    std::string codeSet;
    // No query is made for the code set here. If neither the session nor the memo has one, the
    // records carry an empty clientCodeSet; a caller that needs it filled calls GetClientCodeSet
    // beforehand.
    if (!DeliveredCodeSet(*session, codeSet)) ReadClientCodeSetMemo(codeSet);
    for (int r = 0; r < rows; ++r) {
        InputFieldControlMetadata f;
        std::memset(&f, 0, sizeof f);
        // Copies at most 25 characters. The NUL behind them comes from the memset above, so
        // clearing the record must stay ahead of this copy.
        const size_t n = std::min(codeSet.size(), kClientCodeSetSize - 1);
        std::memcpy(f.clientCodeSet, codeSet.data(), n);
        f.fieldId = Int(*st, r, 0);
        CopyText(*st, r, 1, f.fieldName, sizeof f.fieldName);
        f.optionalInd = Int(*st, r, 2);
        f.fieldTypeId = Int(*st, r, 3);
        f.dataTypeId = Int(*st, r, 4);
        f.dataLength = Int(*st, r, 5);
        f.dataTermId = Int(*st, r, 6);
        f.dataLengthUnits = Int(*st, r, 7);
        const LiteralRead dataDelimiter =
            ReadLiteral(*st, r, {8, 9, 10, 39}, f.dataDelimiter, sizeof f.dataDelimiter);
        f.dataDelimiterDataTypeId = dataDelimiter.dataTypeId;
        f.dataDelimiterLength = dataDelimiter.length;
        f.tagTypeId = Int(*st, r, 11);
        const LiteralRead tagDelimiter =
            ReadLiteral(*st, r, {12, 13, 14, 40}, f.tagDelimiter, sizeof f.tagDelimiter);
        f.tagDelimiterDataTypeId = tagDelimiter.dataTypeId;
        f.tagDelimiterLength = tagDelimiter.length;
        f.tagTermId = Int(*st, r, 15);
        f.tagLengthUnits = Int(*st, r, 16);
        const LiteralRead lengthDelimiter =
            ReadLiteral(*st, r, {17, 18, 19, 41}, f.lengthDelimiter, sizeof f.lengthDelimiter);
        f.lengthDelimiterDataTypeId = lengthDelimiter.dataTypeId;
        f.lengthDelimiterLength = lengthDelimiter.length;
        f.lengthLocId = Int(*st, r, 20);
        f.lengthTypeId = Int(*st, r, 21);
        f.lengthLength = Int(*st, r, 22);
        f.lengthTermId = Int(*st, r, 23);
        f.lengthLengthUnits = Int(*st, r, 24);
        const LiteralRead tag = ReadLiteral(*st, r, {25, 26, 27, 42}, f.tag, sizeof f.tag);
        f.tagDataTypeId = tag.dataTypeId;
        f.tagLengthBytes = tag.length;
        const LiteralRead literal = ReadLiteral(*st, r, {28, 29, 30, 43}, f.literal, sizeof f.literal);
        f.literalDataTypeId = literal.dataTypeId;
        f.literalLength = literal.length;
        // Checked after the five literals have been read. When several are too long, the note
        // LastRefusedLiteral shows is therefore that of the last one read.
        if (!dataDelimiter.ok || !tagDelimiter.ok || !lengthDelimiter.ok || !tag.ok || !literal.ok)
            return false;
        f.decimalLoc = Int(*st, r, 31);
        CopyText(*st, r, 32, f.userParameterName, sizeof f.userParameterName);
        f.inputControlId = Int(*st, r, 33);
        f.baseDataId = Int(*st, r, 34);
        f.dataAttrId = Int(*st, r, 35);
        f.tagLength = Int(*st, r, 36);
        f.yearCutoff = Int(*st, r, 37);
        // Ids above 1000 are user types. For 1005 the record keeps 1005 in userDataTypeId and
        // dataTypeId is replaced by the native type from ZRF_USER_TYPE; for 1000 and below
        // dataTypeId stays and userDataTypeId remains 0.
        if (f.dataTypeId > 1000) {
            f.userDataTypeId = f.dataTypeId;
            int32_t nativeTypeId = 0;
            if (!ReadUserType(*session, f.userDataTypeId, nativeTypeId, f.validationRoutine)) return false;
            f.dataTypeId = nativeTypeId;
        }
        fields.push_back(f);
    }
    return true;
}

// text must hold ZR_NAME_SIZE bytes. It is left untouched unless exactly one code row matches.
bool DbmsRepository::GetDateTimeCode(int codeId, int dataTypeId, char* text) {
    if (text == nullptr || !Usable(session)) return false;
    // 27, 28 and 29 are the positions of the default date-time, time and date types in the table
    // of codeToString. Other types, 30 among them, are looked up under the custom code type.
    const bool builtIn = dataTypeId == 27 || dataTypeId == 28 || dataTypeId == 29;
    SessionStatement st(*session);
    if (st.Run(builtIn ? kDefaultDateTimeCodeSql : kCustomDateTimeCodeSql, {codeId}) != 1) return false;
    CopyText(*st, 0, 0, text, ZR_NAME_SIZE);
    return true;
}

// A control without pairs is a success and leaves the passed object as it was, so the caller
// should hand in an empty one.
bool DbmsRepository::GetInputControlNameValuePairs(int inputControlId,
                                                   UserTypeNameValuePairMetadataArray& pairs) {
    if (!Usable(session)) return false;
    SessionStatement st(*session);
    const int rows = st.Run(kNameValueSql, {inputControlId});
    if (rows < 1) return true;
    // One element more than the rows: the last is made null as an end mark for readers that walk
    // the array, and count leaves it out. Two rows give three elements and a count of 2.
    NameValuePair* array = new NameValuePair[rows + 1];
    for (int r = 0; r < rows; ++r) array[r].Set(st->column(r, 0).data(), st->column(r, 1).data());
    array[rows].MakeNull();
    // The old array is released after the new one has been filled, so a second call on the same
    // object does not leak.
    delete[] pairs.pairs;
    pairs.pairs = array;
    pairs.count = rows;
    return true;
}

// Appends in SEQ_NUM order without clearing first. A refused literal ends the reading with false
// while the earlier rows stay in the vector. A format without output fields is a failure as well.
bool DbmsRepository::GetOutputFieldControlMetadata(int formatId,
                                                   std::vector<OutputFieldControlMetadata>& fields) {
    if (!Usable(session)) return false;
    SessionStatement st(*session);
    const int rows = st.Run(kOutputFieldSql, {formatId});
    if (rows < 1) return false;
    for (int r = 0; r < rows; ++r) {
        OutputFieldControlMetadata f;
        if (!ReadOutputField(*st, r, f)) return false;
        fields.push_back(f);
    }
    return true;
}

// Accepts one or more matches and uses the first row. The query sets no order, so the name should
// be unique for the result to be definite. The fields that describe a format's field, such as
// fieldId and fieldName, stay 0 in the result.
bool DbmsRepository::GetOutputControlByName(const char* controlName, OutputFieldControlMetadata& control) {
    if (controlName == nullptr || !Usable(session)) return false;
    SessionStatement st(*session);
    if (st.Run(kOutputControlByNameSql, {controlName}) < 1) return false;
    OutputFieldControlMetadata c;
    std::memset(&c, 0, sizeof c);
    c.optionalInd = Int(*st, 0, 0);
    c.controlId = Int(*st, 0, 1);
    c.operationControlId = Int(*st, 0, 2);
    c.dataTypeId = Int(*st, 0, 3);
    c.tagTypeId = Int(*st, 0, 4);
    c.lengthTypeId = Int(*st, 0, 5);
    c.tagBeforeLengthInd = Int(*st, 0, 6);
    c.outputControlId = Int(*st, 0, 7);
    CopyText(*st, 0, 8, c.controlName, sizeof c.controlName);
    c.dataAttrId = Int(*st, 0, 9);
    c.baseDataId = Int(*st, 0, 10);
    c.fieldTypeId = Int(*st, 0, 11);
    c.operationId = Int(*st, 0, 12);
    const LiteralRead tag = ReadLiteral(*st, 0, {13, 14, 15, 19}, c.tag, sizeof c.tag);
    const LiteralRead value = ReadLiteral(*st, 0, {16, 17, 18, 20}, c.value, sizeof c.value);
    if (!tag.ok || !value.ok) return false;
    c.tagDataTypeId = tag.dataTypeId;
    c.tagLength = tag.length;
    c.valueDataTypeId = value.dataTypeId;
    c.valueLength = value.length;
    // Assigned once both literals have been accepted, so a failure leaves the caller's record as
    // it was.
    control = c;
    return true;
}

// Returns 1 on success and 0 on failure. mapVersion is a copy, so with a value below 1 the newest
// version is used but its number does not reach the caller. Entries are appended, and some may
// already be there when a later one fails.
int DbmsRepository::GetMapEntryMetadata(const char* mapName, long mapVersion,
                                        std::vector<OutputFieldControlMetadata>& entries) {
    if (mapName == nullptr || !Usable(session)) return 0;
    // Spans the id lookup and the walk, so that no other thread uses the session between them.
    // GetComponentId and the statement lock the same mutex again, which works because it is
    // re-entrant.
    ZRMutexLocker lock(session->mutex());
    const int mapId = GetComponentId(mapName, mapVersion);
    if (mapId == 0) return 0;

    // Output field id -> the map that defines it. The map's own entries win over its parents', a
    // parent with a higher SEQ_NUM over a lower one, and each map is read once.
    std::set<int> visited;
    std::map<int, int> definingMap;
    SessionStatement st(*session);
    if (!st.Valid()) return 0;
    // Walks the map and then its parents depth first, on the one statement. The lambda receives
    // itself as self because it cannot otherwise name itself. False means a failed query or a
    // chain deeper than 64, and it ends the whole walk.
    auto collect = [&](auto& self, int map, int depth) -> bool {
        if (depth > kMaxMapDepth) return false;
        visited.insert(map);
        const int fieldRows = st.Run(kMapFieldsSql, {map});
        if (fieldRows < 0) return false;
        // emplace keeps an existing entry, so the first map to define a field wins. If A has
        // fields 1 and 2, its first parent P has 2 and 3, and its second parent Q has 3 and 4, the
        // result is 1 and 2 from A, 3 from P and 4 from Q.
        for (int r = 0; r < fieldRows; ++r) definingMap.emplace(Int(*st, r, 0), map);
        const int parentRows = st.Run(kMapParentsSql, {map});
        if (parentRows < 0) return false;
        // The ids are copied out before the recursion, because the nested calls run new queries on
        // the same statement and its rows are then no longer those of this map.
        std::vector<int> parents;
        for (int r = 0; r < parentRows; ++r) parents.push_back(Int(*st, r, 0));
        for (int parent : parents) {
            // visited is tested right before the descent, since an earlier sibling may have
            // reached this parent already. Depth first also means that the ancestors of one parent
            // win over the next parent.
            if (visited.count(parent) == 0 && !self(self, parent, depth + 1)) return false;
        }
        return true;
    };
    if (!collect(collect, mapId, 0)) return 0;

    // Runs in ascending field id, the order of std::map, so entries do not follow the sequence of
    // the stored map. A field must give exactly one joined row, otherwise the whole operation
    // fails.
    for (const auto& [fieldId, map] : definingMap) {
        if (st.Run(kMapEntrySql, {map, fieldId}) != 1) return 0;
        OutputFieldControlMetadata entry;
        if (!ReadOutputField(*st, 0, entry)) return 0;
        // An operation control id of -1 on the entry overrides the operation the joined master row
        // brought along.
        if (entry.operationControlId == -1) entry.operationId = -1;
        entries.push_back(entry);
    }
    return 1;
}

bool DbmsRepository::GetCollectionItems(int controlId, char* name, NArray<Control_t>& items) {
    if (!Usable(session)) return false;
    SessionStatement st(*session);
    if (!ReadControlName(st, controlId, name)) return false;
    // A stored collection without items is a valid, empty collection: only a failed query fails.
    const int rows = st.Run(kCollectionItemsSql, {controlId});
    if (rows < 0) return false;
    for (int r = 0; r < rows; ++r) {
        // The item belongs to this method until Append accepts it; after a refusal it has to be
        // deleted here. Items appended before that stay in the array even though the call answers
        // false.
        auto* item = new Control_t{Int(*st, r, 0), Int(*st, r, 1)};
        if (!items.Append(item)) {
            delete item;
            return false;
        }
    }
    return true;
}

// An empty control table is a failure, so the code-set conversion control is not delivered on its
// own.
bool DbmsRepository::GetControls(PointerCache<int, Control_t>& controls) {
    if (!Usable(session)) return false;
    SessionStatement st(*session);
    const int rows = st.Run(kControlsSql, {});
    if (rows < 1) return false;
    auto insert = [&controls](int id, int type) {
        auto* control = new Control_t{id, type};
        // Insert answers false when it does not take the object, which is then freed here. The
        // load goes on with the next row.
        if (!controls.Insert(id, control)) delete control;
    };
    for (int r = 0; r < rows; ++r) insert(Int(*st, r, 0), Int(*st, r, 1));
    insert(kCodeSetConversionControlId, kCodeSetConversionControlType);
    return true;
}

bool DbmsRepository::GetControlType(int controlId, int& controlType) {
    if (!Usable(session)) return false;
    // Answered before the statement is opened, with the same type GetControls puts in its table,
    // so both ways of asking agree.
    if (controlId == kCodeSetConversionControlId) {
        controlType = kCodeSetConversionControlType;
        return true;
    }
    SessionStatement st(*session);
    if (st.Run(kControlTypeSql, {controlId}) != 1) return false;
    controlType = Int(*st, 0, 0);
    return true;
}

// Both name and routine must hold ZR_NAME_SIZE bytes. The exit query runs only after the name was
// found, and a control without exactly one exit row is a failure.
bool DbmsRepository::GetUserExitRoutine(int controlId, char* name, char* routine) {
    if (routine == nullptr || !Usable(session)) return false;
    SessionStatement st(*session);
    if (!ReadControlName(st, controlId, name) || st.Run(kUserExitSql, {controlId}) != 1) return false;
    CopyText(*st, 0, 0, routine, ZR_NAME_SIZE);
    return true;
}

// Builds one pair per substitution row and sorts the table at the end. If a literal or an Append
// is refused, the table keeps the pairs added so far, unsorted, and must not be searched.
bool DbmsRepository::GetSubstituteTable(int controlId, char* name, NSearchArray<NBinTypePair>& table) {
    if (!Usable(session)) return false;
    SessionStatement st(*session);
    if (!ReadControlName(st, controlId, name)) return false;
    const int rows = st.Run(kSubstituteSql, {controlId});
    for (int r = 0; r < rows; ++r) {
        RepositoryLiteral in, out;
        if (!ReadLiteral(*st, r, {0, 1, 2, 8}, in) || !ReadLiteral(*st, r, {3, 4, 5, 9}, out)) return false;
        // Column 6 is OUTPUT_DATA_TYPE, passed in addition to the out literal's own type; the in
        // side gets 0 in that place. Column 7, SEQ_NUM, serves the row order.
        auto* pair = new NBinTypePair(in.length, 0, in.dataTypeId, in.bytes, out.length, Int(*st, r, 6),
                                      out.dataTypeId, out.bytes);
        if (!table.Append(pair)) {
            delete pair;
            return false;
        }
    }
    // The Substitute control searches the table by its in literals; among equal ones the first row in
    // SEQ_NUM order must stay first, so the sort is stable.
    table.StableSort();
    return true;
}

// The control must have exactly one default row. A literal that is refused makes the whole call
// fail, with its type and length already set.
bool DbmsRepository::GetDefault(int controlId, char* name, RepositoryLiteral& literal) {
    if (!Usable(session)) return false;
    SessionStatement st(*session);
    if (!ReadControlName(st, controlId, name) || st.Run(kDefaultSql, {controlId}) != 1) return false;
    return ReadLiteral(*st, 0, {0, 1, 2, 3}, literal);
}

// start, length and units are written after the pad literal has been accepted, so they keep their
// old values when the call fails. The pad's name is column 6 because those three columns stand in
// front of it.
bool DbmsRepository::GetSubstring(int controlId, char* name, RepositoryLiteral& pad, int& start, int& length,
                                  int& units) {
    if (!Usable(session)) return false;
    SessionStatement st(*session);
    if (!ReadControlName(st, controlId, name) || st.Run(kSubstringSql, {controlId}) != 1) return false;
    if (!ReadLiteral(*st, 0, {0, 1, 2, 6}, pad)) return false;
    start = Int(*st, 0, 3);
    length = Int(*st, 0, 4);
    units = Int(*st, 0, 5);
    return true;
}

// Follows the same two steps as the other control definitions: the name row first, then exactly
// one definition row. placeId and nullActionInd are set only if the literal was accepted.
bool DbmsRepository::GetAffix(int controlId, char* name, RepositoryLiteral& affix, int& placeId,
                              int& nullActionInd) {
    if (!Usable(session)) return false;
    SessionStatement st(*session);
    if (!ReadControlName(st, controlId, name) || st.Run(kAffixSql, {controlId}) != 1) return false;
    if (!ReadLiteral(*st, 0, {0, 1, 2, 5}, affix)) return false;
    placeId = Int(*st, 0, 3);
    nullActionInd = Int(*st, 0, 4);
    return true;
}

// The literal pads the data up to dataLength, which is counted in the units given by
// dataLengthUnits. Both numbers stay unchanged if the literal is refused.
bool DbmsRepository::GetLength(int controlId, char* name, RepositoryLiteral& pad, int& dataLength,
                               int& dataLengthUnits) {
    if (!Usable(session)) return false;
    SessionStatement st(*session);
    if (!ReadControlName(st, controlId, name) || st.Run(kLengthSql, {controlId}) != 1) return false;
    if (!ReadLiteral(*st, 0, {0, 1, 2, 5}, pad)) return false;
    dataLength = Int(*st, 0, 3);
    dataLengthUnits = Int(*st, 0, 4);
    return true;
}

bool DbmsRepository::GetCase(int controlId, char* name, int& caseId) {
    if (!Usable(session)) return false;
    SessionStatement st(*session);
    if (!ReadControlName(st, controlId, name) || st.Run(kCaseSql, {controlId}) != 1) return false;
    caseId = Int(*st, 0, 0);
    return true;
}

// Reads the settings row first and then the text, which is stored in pieces. precision and
// roundingMode may be set already when a too long text makes the call fail; expression is not
// touched in that case.
bool DbmsRepository::GetMathExpression(int controlId, char* name, int& precision, int& roundingMode,
                                       std::string& expression) {
    if (!Usable(session)) return false;
    SessionStatement st(*session);
    if (!ReadControlName(st, controlId, name) || st.Run(kMathExpressionSql, {controlId}) != 1) return false;
    precision = Int(*st, 0, 0);
    roundingMode = Int(*st, 0, 1);
    const int rows = st.Run(kMathExpressionLinesSql, {controlId});
    std::string joined;
    // The pieces are joined in SEQ_NUM order with nothing between them, so "A+" and "B*2" become
    // "A+B*2". A blank needed at a seam has to be stored in one of the pieces.
    for (int r = 0; r < rows; ++r) joined += st->column(r, 0).view();
    // The arithmetic control works in a buffer of this size; a longer text is refused, never cut.
    if (joined.size() > kMaxMathExpressionLength) return false;
    // A joined text of 511 characters is accepted and one of 512 is refused, so a NUL still fits
    // behind the longest one in 512 bytes.
    expression = std::move(joined);
    return true;
}

bool DbmsRepository::GetJustify(int controlId, char* name, int& justifyId) {
    if (!Usable(session)) return false;
    SessionStatement st(*session);
    if (!ReadControlName(st, controlId, name) || st.Run(kJustifySql, {controlId}) != 1) return false;
    justifyId = Int(*st, 0, 0);
    return true;
}

// trimId is set after the trim literal has been accepted.
bool DbmsRepository::GetTrim(int controlId, char* name, RepositoryLiteral& trim, int& trimId) {
    if (!Usable(session)) return false;
    SessionStatement st(*session);
    if (!ReadControlName(st, controlId, name) || st.Run(kTrimSql, {controlId}) != 1) return false;
    if (!ReadLiteral(*st, 0, {2, 1, 0, 4}, trim)) return false;
    trimId = Int(*st, 0, 3);
    return true;
}

// The three buffers must each hold ZR_NAME_SIZE bytes; longer stored names are cut to fit. Column
// 0 repeats the type id that was asked for and is skipped.
bool DbmsRepository::GetPluginType(int typeId, char* typeName, char* libraryName, char* factoryName) {
    if (typeName == nullptr || libraryName == nullptr || factoryName == nullptr || !Usable(session))
        return false;
    SessionStatement st(*session);
    if (st.Run(kPluginTypeSql, {typeId}) != 1) return false;
    CopyText(*st, 0, 1, typeName, ZR_NAME_SIZE);
    CopyText(*st, 0, 2, libraryName, ZR_NAME_SIZE);
    CopyText(*st, 0, 3, factoryName, ZR_NAME_SIZE);
    return true;
}

// The vector is emptied at the start, even when the session turns out not to be usable. An
// instance without metadata gives false and an empty vector. Rows come in no fixed order, as the
// query does not sort them.
bool DbmsRepository::GetPluginMetadata(int typeId, int instanceId, std::vector<PluginMetadataItem>& items) {
    items.clear();
    if (!Usable(session)) return false;
    SessionStatement st(*session);
    const int rows = st.Run(kPluginMetadataSql, {typeId, instanceId});
    for (int r = 0; r < rows; ++r) {
        PluginMetadataItem item;
        std::memset(&item, 0, sizeof item);
        CopyText(*st, r, 0, item.dataName, sizeof item.dataName);
        item.dataLength = Int(*st, r, 1);
        // A value longer than the field is cut, while dataLength keeps the stored number, so the
        // two need not agree.
        CopyText(*st, r, 2, item.dataValue, sizeof item.dataValue);
        items.push_back(item);
    }
    return rows > 0;
}

// Compares the cached keys as they stand and does not build them, so GetRepositoryKey has to be
// called on both objects beforehand.
bool DbmsRepository::IsSameRepository(const DbmsRepository& other) const {
    return key == other.key;
}
