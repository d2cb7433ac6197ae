/*
 * Holds what a database statement takes in and gives back: typed parameters, result cells, the row
 * set and the statement object that runs SQL on a session. A statement is itself the row set it
 * fills: execute clears the old result, then hands itself to the session's runStatement. Column
 * names come first, since they fix the width of a row, and appendRow then adds one row of cells at
 * a time to a flat array. Readers reach a cell through column and convert it with asInt or a
 * getData overload, and the integer conversions share integralValue.
 */
#include "pvx26base/zrsqlobj.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pvx26base/zrchangescope.h"
#include "pvx26base/zrdialect.h"
#include "pvx26base/zrsesdbbase.h"

// ---- ZRSqlParam ----

ZRSqlParam::ZRSqlParam(const char* text) {
    // A null pointer leaves the kind at its default, while an empty string still becomes Text.
    if (text != nullptr) {
        m_kind = Kind::Text;
        m_text = text;
    }
}

ZRSqlParam::ZRSqlParam(std::string_view text) : m_kind(Kind::Text), m_text(text) {}

ZRSqlParam::ZRSqlParam(const std::string& text) : m_kind(Kind::Text), m_text(text) {}

ZRSqlParam ZRSqlParam::bytes(std::string_view bytes) {
    ZRSqlParam p;
    p.m_kind = Kind::Bytes;
    // The whole view is copied by length, so zero bytes inside the data are kept.
    p.m_text.assign(bytes);
    return p;
}

// ---- ZRSqlColumnData ----

ZRSqlColumnData ZRSqlColumnData::null() {
    return ZRSqlColumnData();
}

ZRSqlColumnData ZRSqlColumnData::integer(int64_t value) {
    ZRSqlColumnData c;
    c.m_null = false;
    c.m_integral = true;
    c.m_int = value;
    // The decimal text is stored beside the number, so the buffer forms of getData work on integer
    // cells too.
    c.m_text = std::to_string(value);
    return c;
}

ZRSqlColumnData ZRSqlColumnData::text(std::string bytes) {
    ZRSqlColumnData c;
    c.m_null = false;
    c.m_text = std::move(bytes);
    return c;
}

// Writes 0 to out before any check, so callers may cast the result even after a false return. Null
// cells, text without a leading number and numbers beyond 64 bits give false.
bool ZRSqlColumnData::integralValue(int64_t* out) const {
    *out = 0;
    if (m_null) return false;
    if (m_integral) {
        *out = m_int;
        return true;
    }
    // A text: leading blanks, an optional sign and at least one digit.
    const char* p = m_text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    // Only the digit test skips the sign; strtoll starts at p so that "-12" keeps its minus.
    const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (!std::isdigit(static_cast<unsigned char>(*digits))) return false;
    errno = 0;
    long long v = std::strtoll(p, nullptr, 10);
    if (errno == ERANGE) return false;
    *out = v;
    return true;
}

namespace {

// A value outside 32 bits is no 32-bit number: it reads as 0 rather than wrapping.
bool fitsInt32(int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX;
}

}  // namespace

int32_t ZRSqlColumnData::asInt() const {
    int64_t v;
    return integralValue(&v) && fitsInt32(v) ? static_cast<int32_t>(v) : 0;
}

int ZRSqlColumnData::getData(int16_t* out) const {
    if (out == nullptr) return 0;
    int64_t v;
    int ok = integralValue(&v) ? 1 : 0;
    *out = static_cast<int16_t>(v);
    return ok;
}

int ZRSqlColumnData::getData(uint16_t* out) const {
    if (out == nullptr) return 0;
    int64_t v;
    int ok = integralValue(&v) ? 1 : 0;
    *out = static_cast<uint16_t>(v);
    return ok;
}

int ZRSqlColumnData::getData(int32_t* out) const {
    if (out == nullptr) return 0;
    int64_t v;
    // 3000000000 parses as 64 bits but fails the range test, so the caller gets 0 in both the
    // value and the result.
    int ok = integralValue(&v) && fitsInt32(v) ? 1 : 0;
    *out = ok ? static_cast<int32_t>(v) : 0;
    return ok;
}

int ZRSqlColumnData::getData(uint32_t* out) const {
    if (out == nullptr) return 0;
    int64_t v;
    int ok = integralValue(&v) ? 1 : 0;
    *out = static_cast<uint32_t>(v);
    return ok;
}

int ZRSqlColumnData::getData(long* out) const {
    if (out == nullptr) return 0;
    int64_t v;
    int ok = integralValue(&v) ? 1 : 0;
    *out = static_cast<long>(v);
    return ok;
}

int ZRSqlColumnData::getData(char* buffer, size_t size) const {
    if (buffer == nullptr || size == 0) return 0;
    // One byte is reserved for the terminator: "abcdef" into a buffer of 4 gives "abc", and the
    // result is still 1.
    size_t n = m_text.size() < size - 1 ? m_text.size() : size - 1;
    std::memcpy(buffer, m_text.data(), n);
    buffer[n] = '\0';
    return 1;
}

// Copies raw bytes without a terminator; the caller needs copied to know how many of them are
// valid.
int ZRSqlColumnData::getData(unsigned char* buffer, size_t size, size_t* copied) const {
    if (copied != nullptr) *copied = 0;
    if (buffer == nullptr) return 0;
    size_t n = m_text.size() < size ? m_text.size() : size;
    std::memcpy(buffer, m_text.data(), n);
    if (copied != nullptr) *copied = n;
    return 1;
}

// ---- ZRSqlRowSet ----

ZRSqlRowSet::ZRSqlRowSet() = default;
ZRSqlRowSet::~ZRSqlRowSet() = default;

const ZRSqlColumnData& ZRSqlRowSet::column(int row, int col) const {
    // Being static, the shared null cell outlives the call, so an out-of-range position can still
    // return a reference.
    static const ZRSqlColumnData kNull;
    if (row < 0 || row >= m_rows || col < 0 || col >= colCount()) return kNull;
    // Cells lie row after row: with 3 columns, row 1, column 2 is cell 1 * 3 + 2 = 5.
    return m_cells[static_cast<size_t>(row) * m_names.size() + static_cast<size_t>(col)];
}

const char* ZRSqlRowSet::colName(int col) const {
    if (col < 0 || col >= colCount()) return "";
    return m_names[static_cast<size_t>(col)].c_str();
}

int ZRSqlRowSet::colDefIndex(const char* name) const {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < m_names.size(); ++i) {
        const std::string& n = m_names[i];
        // The length test comes first, so a name that is only a prefix of a column does not match.
        // The first match wins when names repeat.
        if (n.size() == std::strlen(name) && strncasecmp(n.c_str(), name, n.size()) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void ZRSqlRowSet::clearRows() {
    m_names.clear();
    m_cells.clear();
    m_rows = 0;
}

// Drops the cells as well, because their positions depend on the number of names.
void ZRSqlRowSet::setColumnNames(std::vector<std::string> names) {
    m_names = std::move(names);
    m_cells.clear();
    m_rows = 0;
}

// Returns the first cell of the new row. The pointer holds only until the next append, as resize
// may move the array.
ZRSqlColumnData* ZRSqlRowSet::appendRow() {
    size_t start = m_cells.size();
    m_cells.resize(start + m_names.size());
    ++m_rows;
    return m_cells.data() + start;
}

// ---- ZRSqlObj ----

ZRSqlObj::ZRSqlObj(ZRSesDBBase* session) : m_session(session) {}

ZRSqlObj::~ZRSqlObj() = default;

int ZRSqlObj::execute(const char* sql) {
    return execute(sql, std::vector<ZRSqlParam>());
}

int ZRSqlObj::execute(const char* sql, const std::vector<ZRSqlParam>& params) {
    // Cleared before any early return, so a failed call never leaves the previous result readable.
    clearRows();
    if (m_session == nullptr) return -1;
    // A change that may have to be taken back gets its mark before its first write.
    if (!zr::db::beforeWrite(*m_session, sql)) return -1;
    if (sql != nullptr && std::strstr(sql, "ZR_STORED_HEX(") != nullptr) {
        // The rewritten text must stay alive until runStatement returns, as only its pointer is
        // passed on.
        const std::string rewritten = zr::db::storedBytesSql(m_session->getSessionType(), sql);
        return m_session->runStatement(rewritten.c_str(), params.data(), params.size(), *this);
    }
    return m_session->runStatement(sql, params.data(), params.size(), *this);
}
