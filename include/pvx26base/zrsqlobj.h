#pragma once
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "pvx26base/pvx26baseexport.h"

class ZRSesDBBase;

// One bound parameter of a statement: NULL, an integer, a text or bytes. Placeholders are written "?"
// in the SQL text on every back end; values never become part of the statement's text. Texts are
// converted between the client's and the database's encodings; bytes never are (bind them where the
// statement takes bytes: see zr::db::textFromBytes).
class PVX26BASE_API ZRSqlParam {
  public:
    enum class Kind { Null, Int, Text, Bytes };

    ZRSqlParam() = default;
    ZRSqlParam(std::nullptr_t) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) ZRSqlParam(T value)
        : m_kind(Kind::Int), m_int(static_cast<int64_t>(value)) {}
    // A null pointer binds NULL.
    ZRSqlParam(const char* text);
    ZRSqlParam(std::string_view text);
    ZRSqlParam(const std::string& text);
    static ZRSqlParam bytes(std::string_view bytes);

    Kind kind() const { return m_kind; }
    int64_t intValue() const { return m_int; }
    // The text, or the bytes of a Bytes parameter.
    const std::string& text() const { return m_text; }

  private:
    Kind m_kind = Kind::Null;
    int64_t m_int = 0;
    std::string m_text;
};

// One column value of a materialised row. Every value keeps its text (the column's bytes) and, when
// it is integral, its integer; so an integer read of a text column parses it and a text read of an
// integer column gives its decimal form. NULL reads as "" (length 1) and 0.
class PVX26BASE_API ZRSqlColumnData {
  public:
    ZRSqlColumnData() = default;
    static ZRSqlColumnData null();
    static ZRSqlColumnData integer(int64_t value);
    static ZRSqlColumnData text(std::string bytes);

    bool isNull() const { return m_null; }
    bool isIntegral() const { return m_integral; }
    // The column's bytes, always followed by a NUL.
    const char* data() const { return m_text.c_str(); }
    // Byte length including the terminating zero.
    int length() const { return static_cast<int>(m_text.size()) + 1; }
    std::string_view view() const { return m_text; }
    // The value as a 32-bit integer; 0 when it is no number or lies outside 32 bits (never wrapped).
    int32_t asInt() const;

    // Integer reads: 1 when the column holds (or its text starts with) a number, else 0 and 0 stored.
    // The 32-bit signed read also answers 0 (0 stored) for a number outside 32 bits.
    int getData(int16_t* out) const;
    int getData(uint16_t* out) const;
    int getData(int32_t* out) const;
    int getData(uint32_t* out) const;
    int getData(long* out) const;
    // Text read into a buffer of `size` bytes: cut to size - 1 bytes and NUL-terminated. 0 for a
    // null buffer or size 0.
    int getData(char* buffer, size_t size) const;
    // Byte read: copies at most `size` bytes, *copied (may be null) receives the count.
    int getData(unsigned char* buffer, size_t size, size_t* copied) const;

  private:
    bool integralValue(int64_t* out) const;

    bool m_null = true;
    bool m_integral = false;
    int64_t m_int = 0;
    std::string m_text;
};

// The rows of the last query of a statement object, materialised.
class PVX26BASE_API ZRSqlRowSet {
  public:
    ZRSqlRowSet();
    virtual ~ZRSqlRowSet();

    int rowCount() const { return m_rows; }
    int colCount() const { return static_cast<int>(m_names.size()); }
    // Row and column from 0; an index out of range gives a NULL column, never a crash.
    const ZRSqlColumnData& column(int row, int col) const;
    // "" for an index out of range.
    const char* colName(int col) const;
    // Index of a column by name, compared without regard to case (PostgreSQL folds names to lower
    // case); -1 when absent or for a null name.
    int colDefIndex(const char* name) const;

    // Filled by the session back ends.
    void clearRows();
    void setColumnNames(std::vector<std::string> names);
    ZRSqlColumnData* appendRow();

  private:
    std::vector<std::string> m_names;
    std::vector<ZRSqlColumnData> m_cells;
    int m_rows = 0;
};

// A statement object of a session. `execute` runs exactly one statement and materialises every row,
// so any number of statement objects can live on one session and no cursor stays open. Result: rows
// returned by a query, rows changed otherwise, 0 for none, negative on failure (the session then holds
// the errors). The rows stay readable until the next `execute` on the same object.
class PVX26BASE_API ZRSqlObj : public ZRSqlRowSet {
  public:
    explicit ZRSqlObj(ZRSesDBBase* session);
    ~ZRSqlObj() override;
    ZRSqlObj(const ZRSqlObj&) = delete;
    ZRSqlObj& operator=(const ZRSqlObj&) = delete;

    virtual int execute(const char* sql);
    // Every value from outside the code goes through this overload.
    virtual int execute(const char* sql, const std::vector<ZRSqlParam>& params);
    int execute(const char* sql, std::initializer_list<ZRSqlParam> params) {
        return execute(sql, std::vector<ZRSqlParam>(params));
    }

    ZRSesDBBase* getSession() const { return m_session; }

  private:
    ZRSesDBBase* m_session;
};
