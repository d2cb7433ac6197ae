// The installed schema and seed rows, read back from each back end's catalogue.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pvx26base/zrdbopen.h"
#include "testing/dbfixture.h"
#include "testing/testenv.h"

using qorv::testing::Backend;
using qorv::testing::TestDatabase;

namespace {

// "TABLE: COL type, COL type, ... | pk COL, COL" per table, in column order.
using Catalogue = std::map<std::string, std::string>;

// " | uk A, B | uk C" for the unique indexes of a table, sorted (their order in the catalogue is not
// their order in the list).
std::string uniqueText(std::vector<std::string> uks) {
    std::sort(uks.begin(), uks.end());
    std::string text;
    for (const std::string& uk : uks) text += " | uk " + uk;
    return text;
}

// The column list of a CREATE UNIQUE INDEX text, upper-cased: "A, B".
std::string indexColumns(const std::string& definition) {
    // Takes the last pair of parentheses, so "CREATE UNIQUE INDEX X ON T (a, b)" gives "A, B". A
    // text without such a pair gives "?", which equals no listed key, so the comparison fails
    // visibly instead of dropping the index.
    const size_t open = definition.rfind('('), close = definition.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return "?";
    std::string cols;
    // The spaces are kept as they stand. The comparison is one of plain text, so the list and the
    // index definition must both separate columns with a comma and one blank.
    for (char c : definition.substr(open + 1, close - open - 1)) {
        cols.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return cols;
}

// What tables.list says.
Catalogue fromTableList() {
    // If the file cannot be opened, the loop below never runs and the catalogue comes back empty;
    // the test that uses it catches this by asserting the number of tables first.
    std::ifstream in(std::string(QORV_SOURCE_ROOT) + "/schema/tables.list");
    Catalogue cat;
    std::string line, table, cols, pk;
    std::vector<std::string> uks;
    // A table's columns and keys are spread over several lines, so its entry can be stored only
    // when the next table starts or the list ends. The empty name before the first table keeps
    // that first call from storing anything.
    auto flush = [&] {
        if (!table.empty()) cat[table] = cols + " | pk " + pk + uniqueText(uks);
        cols.clear();
        pk.clear();
        uks.clear();
    };
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        // Blank lines leave the first word empty. Plain indexes are skipped because fromDatabase
        // reads back only unique ones, so listing them here would make the two sides differ.
        if (first.empty() || first[0] == '#' || first == "ix") continue;
        if (first == "table") {
            flush();
            table = second;
        } else if (first == "pk" || first == "uk") {
            // The stream has already taken the first column with its comma, and the rest of the
            // line keeps its leading blank: "pk A, B" gives "A," and " B", joined as "A, B". With
            // a single column the rest is empty. A uk line adds a new element to the list, while a
            // pk line fills the one key.
            std::string rest;
            std::getline(words, rest);
            (first == "pk" ? pk : uks.emplace_back()) = second + rest;
        } else {
            std::string type = second == "I"   ? "integer"
                               : second == "S" ? "varchar(14)"
                                               : "varchar(" + second.substr(1) + ")";
            cols += (cols.empty() ? "" : ", ") + first + " " + type;
        }
    }
    // The last table has no table line after it to trigger its storing.
    flush();
    return cat;
}

// Brings SQLite's declared types, such as INTEGER, to the spelling fromTableList uses. The cast
// matters because the character functions are undefined for negative char values.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Undoes PostgreSQL's folding of unquoted names to lower case, so that its tables and columns
// compare equal to the upper-case names of the list.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Builds the same text per table as fromTableList, down to separators and letter case, because the
// test compares the two as strings. A change to the format of one function has to be made in the
// other and in both branches here.
Catalogue fromDatabase(ZRSesDBBase& s, bool postgres) {
    Catalogue cat;
    std::unique_ptr<ZRSqlObj> tables(s.createStatement());
    // A second statement object is needed: the table names are still being read from the first
    // one's result while the queries for each table run.
    std::unique_ptr<ZRSqlObj> st(s.createStatement());
    if (!postgres) {
        int n = tables->execute("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
        for (int t = 0; t < n; ++t) {
            std::string name = tables->column(t, 0).data();
            int c = st->execute("SELECT name, type, pk FROM pragma_table_info(?) ORDER BY cid", {name});
            std::string cols;
            // SQLite reports 0 for a column outside the primary key and otherwise its position in
            // the key, counted from 1. Keyed by that position, the map yields the key's own order:
            // if B is first and A second, the text is "B, A", even when A comes first in the
            // table.
            std::map<int, std::string> pk;
            for (int i = 0; i < c; ++i) {
                cols += (cols.empty() ? "" : ", ") + std::string(st->column(i, 0).data()) + " " +
                        lower(st->column(i, 1).data());
                if (st->column(i, 2).asInt() > 0) pk[st->column(i, 2).asInt()] = st->column(i, 0).data();
            }
            std::string pks;
            for (const auto& [k, v] : pk) pks += (pks.empty() ? "" : ", ") + v;
            // Unique indexes other than the primary key's automatic one.
            int u = st->execute(
                "SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql LIKE "
                "'CREATE UNIQUE INDEX%'",
                {name});
            // The index SQLite makes by itself for a primary key has no SQL text, so the LIKE
            // condition above passes it over. What remains was made by an explicit statement.
            std::vector<std::string> uks;
            for (int i = 0; i < u; ++i) uks.push_back(indexColumns(st->column(i, 0).data()));
            cat[name] = cols + " | pk " + pks + uniqueText(uks);
        }
        return cat;
    }
    // The tables are looked up in the schema "public", so an installation into another schema
    // would show up here as an empty catalogue. The order of the rows does not matter to the
    // result, since the map sorts by name.
    int n = tables->execute(
        "SELECT table_name FROM information_schema.tables WHERE table_schema = 'public' ORDER BY table_name");
    for (int t = 0; t < n; ++t) {
        std::string name = tables->column(t, 0).data();
        int c = st->execute(
            "SELECT column_name, data_type, character_maximum_length FROM information_schema.columns "
            "WHERE table_schema = 'public' AND table_name = ? ORDER BY ordinal_position",
            {name});
        std::string cols;
        for (int i = 0; i < c; ++i) {
            // PostgreSQL gives the type name and its length in separate columns: "character
            // varying" with 32 becomes varchar(32). For integer columns the name already has the
            // wanted form, and the length is not read.
            std::string type = st->column(i, 1).data();
            if (type == "character varying") type = "varchar(" + std::string(st->column(i, 2).data()) + ")";
            cols += (cols.empty() ? "" : ", ") + upper(st->column(i, 0).data()) + " " + type;
        }
        // The constraint is matched by schema as well as by name, and the rows are sorted by
        // position within the key, which can differ from the order of the columns in the table.
        int p = st->execute(
            "SELECT k.column_name FROM information_schema.table_constraints c JOIN "
            "information_schema.key_column_usage k ON k.constraint_name = c.constraint_name AND "
            "k.table_schema = c.table_schema WHERE c.table_schema = 'public' AND c.table_name = ? AND "
            "c.constraint_type = 'PRIMARY KEY' ORDER BY k.ordinal_position",
            {name});
        std::string pks;
        for (int i = 0; i < p; ++i) pks += (pks.empty() ? "" : ", ") + upper(st->column(i, 0).data());
        // A primary key's index also reads "CREATE UNIQUE INDEX" in this view, so it has to be
        // left out by its default name ending in _pkey. The doubled backslash reaches the server
        // as one and makes the underscore a literal character instead of a wildcard.
        int u = st->execute(
            "SELECT indexdef FROM pg_indexes WHERE schemaname = 'public' AND tablename = ? AND indexdef LIKE "
            "'CREATE UNIQUE INDEX%' AND indexname NOT LIKE '%\\_pkey'",
            {name});
        std::vector<std::string> uks;
        for (int i = 0; i < u; ++i) uks.push_back(indexColumns(st->column(i, 0).data()));
        // The name is stored in upper case but had to stay in lower case for the queries above, as
        // the catalogue holds it that way.
        cat[upper(name)] = cols + " | pk " + pks + uniqueText(uks);
    }
    return cat;
}

}  // namespace

using SchemaTest = qorv::testing::DbTest;
QORV_DB_TEST_BACKENDS(SchemaTest);

// Extra tables are found by the equal sizes, missing ones by the lookup of each listed name. Both
// are needed, since the loop walks the expected side and would not notice a table that only the
// database has.
TEST_P(SchemaTest, CatalogueHoldsExactlyTheListedTables) {
    Catalogue expected = fromTableList();
    // Guards the rest against an unreadable list, which would give 0 tables. Adding a table to
    // tables.list means raising this number too.
    ASSERT_EQ(60u, expected.size());
    Catalogue actual = fromDatabase(session(), isPostgres());
    EXPECT_EQ(expected.size(), actual.size());
    for (const auto& [table, columns] : expected) {
        auto it = actual.find(table);
        // Stops at a missing table because the iterator is read on the next line. A difference in
        // columns or keys is only recorded, so that one run reports all tables that differ.
        ASSERT_NE(actual.end(), it) << table << " missing";
        EXPECT_EQ(columns, it->second) << table;
    }
}

// Picks single rows and relations between tables; the full contents of the reference tables are
// compared in ReferenceRowsAreComplete. A changed seed row may therefore have to be changed in
// both tests.
TEST_P(SchemaTest, SeedRowsArePresent) {
    EXPECT_EQ("5.6", queryText("SELECT NAME_VER FROM ZR_PRODUCT_MSTR"));
    EXPECT_EQ(1, countRows("ZR_PRODUCT_MSTR", "FLAG_CURR_VER = 1"));
    EXPECT_EQ(1, countRows("ZR_NODE_MSTR", "ATTR_NAME = 'ZRDatabaseName'"));

    // Formatter kinds 20 to 38 (no 23, no 30) and the five rules kinds.
    EXPECT_EQ(17, countRows("ZR_HIERARCHY", "HIERARCHY_ID BETWEEN 20 AND 38"));
    // The range from 20 to 38 spans 19 ids, and 17 of them are used. This check pins down which
    // two are free.
    EXPECT_EQ(0, countRows("ZR_HIERARCHY", "HIERARCHY_ID IN (23, 30)"));
    struct {
        int id;
        const char* name;
    } kinds[] = {{20, "Field"},      {22, "User Defined Type"}, {26, "Output Operation Collection"},
                 {29, "Format Map"}, {32, "PrefixorPostfix"},   {38, "Trim"}};
    for (const auto& k : kinds) {
        EXPECT_EQ(k.name, queryText("SELECT CMPNT_TYPE FROM ZR_HIERARCHY WHERE HIERARCHY_ID = ?", {k.id}));
    }
    // Here the rules kinds need only lie outside the formatter range. Their exact ids, 1 to 5, are
    // fixed in the full comparison of the next test.
    for (const char* rulesKind : {"Node", "ApplicationGroup", "MessageType", "Rule", "Subscription"}) {
        EXPECT_EQ(1, countRows("ZR_HIERARCHY", "CMPNT_TYPE = ? AND (HIERARCHY_ID < 20 OR HIERARCHY_ID > 38)",
                               {rulesKind}))
            << rulesKind;
    }

    // Code rows.
    EXPECT_EQ(32, countRows("ZRF_CODE", "CD_TYPE = 'DATA_TYPE' AND CD_ID BETWEEN 0 AND 31"));
    EXPECT_EQ("Default_Time",
              queryText("SELECT DSCR FROM ZRF_CODE WHERE CD_TYPE = 'DATA_TYPE' AND CD_ID = 28"));
    EXPECT_EQ("Attribute", queryText("SELECT DSCR FROM ZRF_CODE WHERE CD_TYPE = 'DATA_TYPE' AND CD_ID = 31"));
    EXPECT_EQ("HHMMSS", queryText("SELECT DSCR FROM ZRF_CODE WHERE CD_TYPE = 'ZRF_DEF_DT_TM' AND CD_ID = 2"));
    EXPECT_EQ(3, countRows("ZRF_CODE", "CD_TYPE = 'ZRF_DEF_DT_TM'"));

    // Counters.
    for (const char* c : {"ZRF_FMT", "ZRF_FLD", "ZRF_LITRL", "ZRF_INPUT_CNTL", "ZRF_USER_TYPE",
                          "ZRF_OUT_MSTR", "ZRF_CNTL_DSCR", "ZRF_FMT_GRP"}) {
        EXPECT_EQ(1, countRows("ZRF_ID_CNTR", "ID_TYPE = ?", {c})) << c;
    }
    EXPECT_EQ(1000, queryInt("SELECT SEQ_NUM FROM ZRF_ID_CNTR WHERE ID_TYPE = 'ZRF_USER_TYPE'"));
    // The seeded control ids end at 6 while the counter stands at 100. A counter at or below a
    // seeded id could lead to that id being given out a second time.
    EXPECT_GT(queryInt("SELECT SEQ_NUM FROM ZRF_ID_CNTR WHERE ID_TYPE = 'ZRF_CNTL_DSCR'"),
              queryInt("SELECT MAX(CNTL_ID) FROM ZRF_CNTL_DSCR"));
    EXPECT_EQ(1, countRows("ZR_CMPNT", "TYPE = 29 AND VERSION = 0 AND ID = 1"));

    // Reserved id-0 rows; the literal's "00" keeps its text form (text affinity on SQLite).
    std::unique_ptr<ZRSqlObj> st(session().createStatement());
    // Exactly one row must come back before its columns are read below.
    ASSERT_EQ(1,
              st->execute(
                  "SELECT LITRL_NAME, LITRL_LEN, LITRL_VAL, DATA_TYPE_ID FROM ZRF_LITRL WHERE LITRL_ID = 0"));
    EXPECT_STREQ("NONE", st->column(0, 0).data());
    EXPECT_EQ(0, st->column(0, 1).asInt());
    EXPECT_STREQ("00", st->column(0, 2).data());
    // A column with numeric affinity would have turned "00" into the number 0 and lost a digit.
    // Checking the text alone does not show how the value is stored, so the kind of the value is
    // asked as well.
    EXPECT_FALSE(st->column(0, 2).isIntegral());
    // Each entry holds a table name together with its condition and is appended as a whole after
    // FROM.
    for (const char* t : {"ZRF_FLD WHERE FLD_ID = 0", "ZRF_INPUT_CNTL WHERE INPUT_CNTL_ID = 0",
                          "ZRF_OUT_MSTR WHERE OUTPUT_CNTL_ID = 0", "ZRR_FLD WHERE FLD_ID = 0",
                          "ZRR_FLD_INST WHERE FLD_INST_ID = 0", "ZRR_FLD_FUNC WHERE FLD_FUNC_ID = 0"}) {
        EXPECT_EQ(1, queryInt((std::string("SELECT COUNT(*) FROM ") + t).c_str())) << t;
    }
    // The name is one blank, not an empty text, and code that compares it has to expect that.
    EXPECT_EQ(" ", queryText("SELECT FLD_NAME FROM ZRR_FLD WHERE FLD_ID = 0"));
    EXPECT_EQ(6, countRows("ZRF_CNTL_DSCR", "CNTL_ID BETWEEN 0 AND 5"));
    // The name of a control and its case code lie in different tables that share the control id,
    // so the join checks both the seeded codes and the link between them.
    EXPECT_EQ(2, queryInt("SELECT c.CASE_ID FROM ZRF_CASE c, ZRF_CNTL_DSCR d WHERE d.CNTL_ID = c.CNTL_ID AND "
                          "d.CNTL_NAME = 'UPPER_CASE' AND d.CNTL_TYPE = 6"));
    EXPECT_EQ(
        3, queryInt("SELECT j.JUSTIFY_ID FROM ZRF_JUSTIFY j, ZRF_CNTL_DSCR d WHERE d.CNTL_ID = j.CNTL_ID AND "
                    "d.CNTL_NAME = 'CENTER_JUSTIFY' AND d.CNTL_TYPE = 10"));
    EXPECT_EQ(1,
              queryInt("SELECT COUNT(*) FROM ZRF_DATATYPE t, ZRF_CNTL_DSCR d WHERE d.CNTL_ID = t.CNTL_ID AND "
                       "d.CNTL_TYPE = 13"));

    // The operator catalogue: ids 0 to 135, empty keywords unsupported, type groups by family.
    EXPECT_EQ(136, countRows("ZRR_OPERATOR", "OPER_ID BETWEEN 0 AND 135"));
    // The unsupported ids are 14 to 17, 30 to 33 and 40 to 55: 4 + 4 + 16 = 24.
    EXPECT_EQ(24, countRows("ZRR_OPERATOR", "SUPPORTED = 0"));
    // The groups are the ones OperatorTypeGroup returns for the same ids: 7 closes the range 2 to
    // 7 of group 2, and 135 closes the last range with group 22. The ranges in the code and the
    // seed rows are separate copies and have to be changed together.
    struct {
        int id;
        const char* symbol;
        int type;
    } ops[] = {{0, "NOT_EXIST", 1},         {7, "INT<>", 2},
               {34, "FLOAT=", 6},           {56, "CSSTRING=", 9},
               {104, "NOT_EXIST_TRIM", 17}, {111, "STRING_TRIM<>", 18},
               {135, "F2FFLOAT<>", 22}};
    for (const auto& o : ops) {
        ASSERT_EQ(1,
                  st->execute("SELECT OPER_SYMBOL, OPER_TYPE, SUPPORTED FROM ZRR_OPERATOR WHERE OPER_ID = ?",
                              {o.id}));
        EXPECT_STREQ(o.symbol, st->column(0, 0).data());
        EXPECT_EQ(o.type, st->column(0, 1).asInt());
        EXPECT_EQ(1, st->column(0, 2).asInt());
    }
    // An id without an operator has group 0, the same answer the lookup function gives for it.
    EXPECT_EQ(0, queryInt("SELECT OPER_TYPE FROM ZRR_OPERATOR WHERE OPER_ID = 14"));
}

// Every seed row of the reference tables, compared whole.
TEST_P(SchemaTest, ReferenceRowsAreComplete) {
    // Turns each row into one text with its columns joined by "|", so that a whole table can be
    // compared with a list of strings. The comparison depends on the order of rows, so a query
    // that can return several needs an ORDER BY.
    auto rows = [&](const char* sql) {
        std::unique_ptr<ZRSqlObj> st(session().createStatement());
        int n = st->execute(sql);
        // A failed query returns a negative count. It is recorded here with the database's
        // message, and the loop then runs zero times and gives an empty list. An ASSERT could not
        // be used, because it returns without a value and this function must return one.
        EXPECT_GE(n, 0) << qorv::testing::lastError(session());
        std::vector<std::string> out;
        for (int r = 0; r < n; ++r) {
            std::string line;
            for (int c = 0; c < st->colCount(); ++c)
                line += (c ? "|" : "") + std::string(st->column(r, c).data());
            out.push_back(line);
        }
        return out;
    };

    EXPECT_EQ(std::vector<std::string>{"5.6|ISO-8859-1|1"},
              rows("SELECT NAME_VER, CLIENT_CODE_SET, FLAG_CURR_VER FROM ZR_PRODUCT_MSTR"));
    std::vector<std::string> node = rows("SELECT ATTR_NAME, ATTR_VAL FROM ZR_NODE_MSTR");
    // Makes sure that the element read on the next line exists.
    ASSERT_EQ(1u, node.size());
    EXPECT_EQ("ZRDatabaseName|QORVDefinitions", node[0]);

    std::vector<std::string> kinds =
        rows("SELECT HIERARCHY_ID, CMPNT_TYPE FROM ZR_HIERARCHY ORDER BY HIERARCHY_ID");
    EXPECT_EQ((std::vector<std::string>{"1|Node",
                                        "2|ApplicationGroup",
                                        "3|MessageType",
                                        "4|Rule",
                                        "5|Subscription",
                                        "20|Field",
                                        "21|Literal",
                                        "22|User Defined Type",
                                        "24|Input Control",
                                        "25|Output Control",
                                        "26|Output Operation Collection",
                                        "27|Format",
                                        "28|Format Collection",
                                        "29|Format Map",
                                        "31|Substitute",
                                        "32|PrefixorPostfix",
                                        "33|Default",
                                        "34|Length",
                                        "35|Substring",
                                        "36|UserExit",
                                        "37|MathExpression",
                                        "38|Trim"}),
              kinds);

    // The data type names are the engine's code names without "DATA_TYPE_".
    const char* const types[] = {"Not_Applicable",
                                 "Ascii_String",
                                 "Ascii_Numeric",
                                 "Binary_Data",
                                 "EBCDIC_Data",
                                 "IBM_Packed_Integer",
                                 "IBM_Signed_Packed_Integer",
                                 "IBM_Zoned_Integer",
                                 "IBM_Signed_Zoned_Integer",
                                 "Big_Endian2",
                                 "Big_Swap_Endian2",
                                 "Big_Endian4",
                                 "Big_Swap_Endian4",
                                 "Little_Endian2",
                                 "Little_Swap_Endian2",
                                 "Little_Endian4",
                                 "Little_Swap_Endian4",
                                 "Decimal_International",
                                 "Decimal_US",
                                 "Unsigned_Big_Endian2",
                                 "Unsigned_Big_Swap_Endian2",
                                 "Unsigned_Big_Endian4",
                                 "Unsigned_Big_Swap_Endian4",
                                 "Unsigned_Little_Endian2",
                                 "Unsigned_Little_Swap_Endian2",
                                 "Unsigned_Little_Endian4",
                                 "Unsigned_Little_Swap_Endian4",
                                 "Default_DateTime",
                                 "Default_Time",
                                 "Default_Date",
                                 "Custom_DateTime",
                                 "Attribute"};
    std::vector<std::string> expectedTypes;
    // The position of a name in the array is its code id, giving "0|Not_Applicable" up to
    // "31|Attribute". Inserting a name in the middle would shift the ids of all that follow.
    for (int i = 0; i < 32; ++i) expectedTypes.push_back(std::to_string(i) + "|" + types[i]);
    EXPECT_EQ(expectedTypes,
              rows("SELECT CD_ID, DSCR FROM ZRF_CODE WHERE CD_TYPE = 'DATA_TYPE' ORDER BY CD_ID"));
    EXPECT_EQ((std::vector<std::string>{"1|YYYYMNDDHHMMSS", "2|HHMMSS", "3|YYYYMNDD"}),
              rows("SELECT CD_ID, DSCR FROM ZRF_CODE WHERE CD_TYPE = 'ZRF_DEF_DT_TM' ORDER BY CD_ID"));

    EXPECT_EQ(
        (std::vector<std::string>{"0|NONE|0", "1|LOWER_CASE|6", "2|UPPER_CASE|6", "3|LEFT_JUSTIFY|10",
                                  "4|RIGHT_JUSTIFY|10", "5|CENTER_JUSTIFY|10", "6|DATA_TYPE_CONVERSION|13"}),
        rows("SELECT CNTL_ID, CNTL_NAME, CNTL_TYPE FROM ZRF_CNTL_DSCR ORDER BY CNTL_ID"));
    EXPECT_EQ(
        (std::vector<std::string>{"ZRF_CNTL_DSCR|100", "ZRF_FLD|0", "ZRF_FMT|0", "ZRF_FMT_GRP|0",
                                  "ZRF_INPUT_CNTL|0", "ZRF_LITRL|0", "ZRF_OUT_MSTR|0", "ZRF_USER_TYPE|1000"}),
        rows("SELECT ID_TYPE, SEQ_NUM FROM ZRF_ID_CNTR ORDER BY ID_TYPE"));
    // There is no condition in the query, so the comparison also proves that the reserved row is
    // the table's only one after installation.
    EXPECT_EQ(std::vector<std::string>{"0|0|-1|0"},
              rows("SELECT FLD_INST_ID, FLD_ID, INSTANCE, REF_CNT FROM ZRR_FLD_INST"));
    // Selecting all columns without naming them also pins their number and order: eight values, of
    // which the fifth and the last are single blanks.
    EXPECT_EQ(std::vector<std::string>{"0|0|0|0| |0|0| "}, rows("SELECT * FROM ZRR_FLD_FUNC"));

    // The operator catalogue: families of six comparisons, fixed ids, empty ids one blank and unsupported.
    std::vector<std::string> ops(136);
    // The list is indexed by operator id and so matches rows sorted by id. All 136 places get
    // filled: 24 empty ids, 4 existence operators and 18 families of 6, which makes 24 + 4 + 108.
    // A place left out would stay an empty text and fail the comparison.
    for (int id : {14, 15, 16, 17, 30, 31, 32, 33}) ops[id] = std::to_string(id) + "| |0|0";
    for (int id = 40; id <= 55; ++id) ops[id] = std::to_string(id) + "| |0|0";
    // Writes the expected row of a supported operator; the final 1 is its SUPPORTED column.
    auto single = [&](int id, const char* keyword, int group) {
        ops[id] = std::to_string(id) + "|" + keyword + "|" + std::to_string(group) + "|1";
    };
    single(0, "NOT_EXIST", 1);
    single(1, "EXIST", 1);
    single(104, "NOT_EXIST_TRIM", 17);
    single(105, "EXIST_TRIM", 17);
    const struct {
        int first;
        const char* family;
        int group;
    } families[] = {{2, "INT", 2},
                    {8, "STRING", 3},
                    {18, "F2FINT", 4},
                    {24, "F2FSTRING", 5},
                    {34, "FLOAT", 6},
                    {56, "CSSTRING", 9},
                    {62, "F2FCSSTRING", 10},
                    {68, "DATE", 11},
                    {74, "F2FDATE", 12},
                    {80, "TIME", 13},
                    {86, "F2FTIME", 14},
                    {92, "DATETIME", 15},
                    {98, "F2FDATETIME", 16},
                    {106, "STRING_TRIM", 18},
                    {112, "F2FSTRING_TRIM", 19},
                    {118, "CSSTRING_TRIM", 20},
                    {124, "F2FCSSTRING_TRIM", 21},
                    {130, "F2FFLOAT", 22}};
    // The order of the signs is part of the id scheme, because an operator's id is the first id of
    // its family plus the position of its sign. INT starts at 2 and "<>" has position 5, so
    // "INT<>" is id 7.
    const char* const signs[] = {"=", ">", "<", ">=", "<=", "<>"};
    for (const auto& f : families) {
        for (int k = 0; k < 6; ++k) single(f.first + k, (std::string(f.family) + signs[k]).c_str(), f.group);
    }
    EXPECT_EQ(ops,
              rows("SELECT OPER_ID, OPER_SYMBOL, OPER_TYPE, SUPPORTED FROM ZRR_OPERATOR ORDER BY OPER_ID"));

    // ZRF_CODE takes an insert without a column list (its three columns in order).
    EXPECT_EQ(1, exec("INSERT INTO ZRF_CODE VALUES (1001, 'ZRF_CUST_DT_TM', 'YYMMDD')"));
}

// The fixture's database already has the schema, so this call is the second installation. Seed
// rows inserted again without a check would either raise the counts or make the call fail on a
// duplicate key.
TEST_P(SchemaTest, InstallingAgainChangesNothing) {
    int32_t rows = queryInt("SELECT COUNT(*) FROM ZRR_OPERATOR") + queryInt("SELECT COUNT(*) FROM ZRF_CODE");
    std::string error;
    ASSERT_EQ(1, zr::db::installSchema(session(), &error)) << error;
    EXPECT_EQ(rows,
              queryInt("SELECT COUNT(*) FROM ZRR_OPERATOR") + queryInt("SELECT COUNT(*) FROM ZRF_CODE"));
    EXPECT_EQ(1, countRows("ZR_PRODUCT_MSTR"));
}

// A SQLite file records the encoding it was made in; one made before files kept the record gets it from
// scripts/initdb, in the encoding of that run, and from then on every session converts its texts.
TEST_P(SchemaTest, ASQLiteFileRecordsItsEncodingWhenMade) {
    if (isPostgres()) {
        // On PostgreSQL the table exists but stays empty, and the session still has to report an
        // encoding.
        EXPECT_EQ(0, countRows("ZR_DB_ENCODING")) << "the server encoding needs no record";
        EXPECT_STRNE("", session().getProperty(ZR_SES_DB_ENCODING));
        return;
    }
    EXPECT_EQ("ISO-8859-1", queryText("SELECT ENCODING_NAME FROM ZR_DB_ENCODING"));
    EXPECT_STREQ("ISO-8859-1", session().getProperty(ZR_SES_DB_ENCODING));

    qorv::testing::TempDir dir;
    const std::string file = dir.file("old.sqlite");
    {
        // The session lives only inside this block, so the file is closed before the next one
        // opens it. The same holds for the blocks below, and the external program also finds the
        // file closed.
        zr::db::SQLiteOptions options;
        options.create = true;
        options.install = true;
        std::unique_ptr<ZRSesDBBase> s = zr::db::openSQLite(file, options);
        ASSERT_TRUE(s);
        // As a file filled under UTF-8 before the record existed: UTF-8 bytes, no record.
        ASSERT_EQ(1, qorv::testing::exec(*s, "DELETE FROM ZR_DB_ENCODING"));
        // The bytes C3 89 are the UTF-8 form of one accented letter. This session works in
        // ISO-8859-1, where they count as two characters, so they go into the file as they are.
        ASSERT_EQ(1, qorv::testing::exec(*s, "INSERT INTO ZRF_FLD (FLD_ID, FLD_NAME, FLD_COMMENT) VALUES (7, ?, ' ')",
                                         {ZRSqlParam("CAF\xC3\x89")}));
    }
    {
        // Without the record a session takes its own encoding, as before.
        std::unique_ptr<ZRSesDBBase> s = zr::db::openSQLite(file);
        ASSERT_TRUE(s);
        EXPECT_STREQ("ISO-8859-1", s->getProperty(ZR_SES_DB_ENCODING));
    }
    // The single quotes keep paths with blanks together in the shell. QORV_INITDB hands the script
    // the program from the build tree, and the output is discarded because only the exit status
    // counts here.
    const std::string initdb = "QORV_INITDB='" QORV_BINARY_ROOT "/bin/qorvinitdb' '" QORV_SOURCE_ROOT
                               "/scripts/initdb' sqlite '" + file + "' >/dev/null";
    // The assignment in front of the command holds for this one run, so the record is made with
    // UTF-8 as its encoding.
    ASSERT_EQ(0, std::system(("SYSTEM_ENCODING_OVERRIDE=UTF-8 " + initdb).c_str()));
    // This run goes without the override. If it replaced the record with its own encoding, the
    // check for UTF-8 below would fail.
    ASSERT_EQ(0, std::system(initdb.c_str()));  // a record once made stays
    {
        std::unique_ptr<ZRSesDBBase> s = zr::db::openSQLite(file);
        ASSERT_TRUE(s);
        EXPECT_STREQ("UTF-8", s->getProperty(ZR_SES_DB_ENCODING));
        EXPECT_STREQ("ISO-8859-1", s->getProperty(ZR_SES_CLIENT_ENCODING));
        // The file's encoding and the client's now differ, so texts are converted on reading: the
        // stored bytes C3 89 come back as the single byte C9.
        EXPECT_EQ("CAF\xC9", qorv::testing::queryText(*s, "SELECT FLD_NAME FROM ZRF_FLD WHERE FLD_ID = 7"));
        // Parameters go through the opposite conversion. C9 has to become C3 89 before the
        // comparison, otherwise the stored name would not be found.
        EXPECT_EQ(1, qorv::testing::queryInt(*s, "SELECT COUNT(*) FROM ZRF_FLD WHERE FLD_NAME = ?",
                                             {ZRSqlParam("CAF\xC9")}));
        // Done last in this block, since no session can open the file after it.
        ASSERT_EQ(1, qorv::testing::exec(*s, "UPDATE ZR_DB_ENCODING SET ENCODING_NAME = 'NO-SUCH-CODE'"));
    }
    // A record that names no known encoding: the file is not opened, and the reason names it.
    zr::db::OpenError err;
    // The default options are passed only to reach the third argument. A null result is the
    // failure, and the error object then carries its kind and text.
    EXPECT_FALSE(zr::db::openSQLite(file, {}, &err));
    EXPECT_EQ(3, err.kind);
    EXPECT_NE(std::string::npos, err.text.find("NO-SUCH-CODE")) << err.text;
}

TEST_P(SchemaTest, InitdbScriptInstallsOnceAndIsIdempotent) {
    std::string why;
    std::unique_ptr<TestDatabase> empty = TestDatabase::createEmpty(GetParam(), &why);
    ASSERT_TRUE(empty) << why;
    // Asking an empty database for its schema must answer no and, as the next line checks, leave
    // no error behind in the session.
    EXPECT_FALSE(zr::db::schemaInstalled(empty->session()));
    EXPECT_EQ(0, empty->session().getErrorCount());
    // The installation runs in another process, so the test's own connection is given up first.
    empty->closeSession();
    // For SQLite a path that does not exist yet is used, so the program has to create the file
    // itself. For PostgreSQL the empty database made above is the target.
    std::string target = GetParam() == Backend::SQLite ? empty->location() + ".new" : empty->location();
    qorv::testing::TempDir dir;
    const std::string said = dir.file("said.txt");
    // The redirection starts the output file afresh with each run, so what is read from it
    // afterwards belongs to the latest run alone.
    std::string cmd =
        "QORV_INITDB='" QORV_BINARY_ROOT "/bin/qorvinitdb' '" QORV_SOURCE_ROOT "/scripts/initdb' " +
        std::string(GetParam() == Backend::SQLite ? "sqlite" : "postgresql") + " '" + target + "' >'" + said + "'";
    // Gives the first line only, which is enough for a run that prints one message. The later
    // checks need the full output and use another reader.
    const auto saying = [&said] {
        std::ifstream in(said);
        std::string line;
        std::getline(in, line);
        return line;
    };
    // The program prints the file path for SQLite but the name of the database for PostgreSQL, not
    // the connection text it was called with.
    const std::string shown = GetParam() == Backend::SQLite ? target : empty->name();
    ASSERT_EQ(0, std::system(cmd.c_str()));
    EXPECT_EQ("schema and seed rows installed in " + shown, saying());
    // Twice: no failure, no second set of seed rows, and it says that nothing was changed.
    ASSERT_EQ(0, std::system(cmd.c_str()));
    EXPECT_EQ("the database " + shown + " already held the schema and seed rows; nothing was changed", saying());
    std::unique_ptr<ZRSesDBBase> s =
        GetParam() == Backend::SQLite ? zr::db::openSQLite(target) : zr::db::openPostgres(target);
    ASSERT_TRUE(s);
    EXPECT_TRUE(zr::db::schemaInstalled(*s));
    EXPECT_EQ(1, qorv::testing::countRows(*s, "ZR_PRODUCT_MSTR"));
    EXPECT_EQ(136, qorv::testing::countRows(*s, "ZRR_OPERATOR"));
    // The 32 data types and the 3 default date and time codes. A second set of seed rows would
    // show here as a higher number.
    EXPECT_EQ(35, qorv::testing::countRows(*s, "ZRF_CODE"));

    // An installed database that lost tables gets them back empty, and is told which and that their
    // rows are not restored.
    const auto everything = [&said] {
        std::ifstream in(said);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // A case names the tables to drop and the line that must then follow the usual first line of
    // output.
    struct Lost {
        std::vector<const char*> tables;
        std::string second;
    };
    // The two cases cover the singular and the plural wording. The table names have to stand in
    // the order in which the program reports them.
    const Lost lost[] = {
        {{"ZRR_RULE"},
         "the database lacked the table ZRR_RULE: it was made anew, empty; any rows it held are not restored "
         "(restore them from a backup of the database)"},
        {{"ZRR_RULE", "ZRR_OPERATOR"},
         "the database lacked the tables ZRR_RULE, ZRR_OPERATOR: they were made anew, empty; any rows they held "
         "are not restored (restore them from a backup of the database)"},
    };
    for (const Lost& l : lost) {
        for (const char* table : l.tables) {
            // Dropping a table reports no affected row, so a result of 0 counts as success and
            // only a negative one as failure. The second case can drop ZRR_RULE again because the
            // first one had it made anew.
            ASSERT_LE(0, qorv::testing::exec(*s, (std::string("DROP TABLE ") + table).c_str())) << table;
        }
        // The session must be closed before the program runs, as an open one could hold locks on
        // the database. It is opened again below for the checks and for the next round.
        s.reset();
        ASSERT_EQ(0, std::system(cmd.c_str()));
        // A dropped table changes the state that qorvinitdb compares before and after, so it
        // prints the installed line and not the one about nothing being changed. The line about
        // lost tables comes second.
        EXPECT_EQ("schema and seed rows installed in " + shown + "\n" + l.second + "\n", everything());
        s = GetParam() == Backend::SQLite ? zr::db::openSQLite(target) : zr::db::openPostgres(target);
        ASSERT_TRUE(s);
        // Only ZRR_RULE is counted, the table that both cases drop.
        EXPECT_EQ(0, qorv::testing::countRows(*s, "ZRR_RULE"));
    }
    // Once whole again, nothing more is said.
    s.reset();
    // The previous run has completed the schema, so the states before and after agree and the
    // output must be that single line.
    ASSERT_EQ(0, std::system(cmd.c_str()));
    EXPECT_EQ("the database " + shown + " already held the schema and seed rows; nothing was changed\n",
              everything());

    // Usage errors.
    EXPECT_NE(0, std::system("'" QORV_SOURCE_ROOT "/scripts/initdb' oracle x 2>/dev/null"));
}

// SQLite refuses what PostgreSQL's column types refuse: every listed column carries its CHECK.
TEST_P(SchemaTest, SQLiteColumnsCheckWidthsAndRanges) {
    if (isPostgres()) GTEST_SKIP() << "PostgreSQL's column types enforce widths and ranges";
    // Reads the list directly instead of through fromTableList, because the checks need each
    // column and its type code separately and not the joined text.
    std::ifstream in(std::string(QORV_SOURCE_ROOT) + "/schema/tables.list");
    std::string line, table, ddl;
    int checked = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        if (first == "table") {
            table = second;
            // The statement that created the table is fetched once and searched for every column
            // line that follows, up to the next table line.
            ddl = queryText("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", {table});
            continue;
        }
        // A column line is recognised by its second word: I, S, or a V followed by the width.
        bool column = !first.empty() && first[0] != '#' &&
                      (second == "I" || second == "S" || second.rfind('V', 0) == 0);
        if (!column) continue;  // comments, keys and indexes
        // Builds the exact text to look for. A column A of type V32 must carry "CHECK (length(A)
        // <= 32)", and an integer column the limits of 32 bits, which SQLite does not enforce by
        // itself.
        std::string check = second == "I"
                                ? "CHECK (" + first + " BETWEEN -2147483648 AND 2147483647)"
                                : "CHECK (length(" + first +
                                      ") <= " + (second == "S" ? std::string("14") : second.substr(1)) + ")";
        // The blank before the name keeps a short name from matching the end of a longer one: " ID
        // INTEGER" is not found in " FLD_ID INTEGER".
        EXPECT_NE(std::string::npos, ddl.find(" " + first + " " + (second == "I" ? "INTEGER" : "VARCHAR")))
            << table << "." << first;
        // The check has to end its line, with a comma or, for the last entry of the table, without
        // one. This rules out a match with a longer condition that merely begins the same way.
        bool found =
            ddl.find(check + ",\n") != std::string::npos || ddl.find(check + "\n") != std::string::npos;
        EXPECT_TRUE(found) << table << "." << first << ": " << check;
        ++checked;
    }
    // Without this the test would pass even if the list could not be read or no line were taken
    // for a column.
    EXPECT_GT(checked, 300);
}

TEST_P(SchemaTest, StatedWidthsOfReadBackNames) {
    // These widths are written out here, apart from the list. The catalogue test would accept a
    // width changed in both the list and the database, while this one would not.
    Catalogue actual = fromDatabase(session(), isPostgres());
    EXPECT_NE(std::string::npos, actual["ZR_NODE_MSTR"].find("ATTR_VAL varchar(32)"));
    // Asking for a missing table adds an empty text to the map, so the search finds nothing and
    // the check fails in the normal way. The one search text also fixes that the two columns are
    // neighbours.
    EXPECT_NE(std::string::npos, actual["ZR_PLUGIN"].find("SHAREDLIB_NAME varchar(32), FACTORY_NAME varchar(32)"));
    EXPECT_NE(std::string::npos, actual["ZR_PARTICIPANT"].find("PARTICIPANT_NAME varchar(32)"));
}

TEST_P(SchemaTest, UniqueIndexesRefuseASecondRowWithTheSameKey) {
    // A case inserts two rows into one table. The first must go in, the second must be refused.
    struct Case {
        const char* table;
        const char* columns;
        std::vector<ZRSqlParam> first, second;
    };
    // Where the ids differ, as 9001 and 9002 for the same name, the id alone cannot be the reason
    // for the refusal. ZRF_CODE appears twice to try both of its keys: the same id and type with
    // another text, then the same type and text with another id.
    const std::vector<Case> cases = {
        {"ZRF_FMT", "FMT_ID, FMT_NAME", {9001, "F"}, {9002, "F"}},
        {"ZRF_FLD", "FLD_ID, FLD_NAME", {9001, "F"}, {9002, "F"}},
        {"ZRF_LITRL", "LITRL_ID, LITRL_NAME", {9001, "L"}, {9002, "L"}},
        {"ZRF_INPUT_CNTL", "INPUT_CNTL_ID, CNTL_NAME", {9001, "C"}, {9002, "C"}},
        {"ZRF_OUT_MSTR", "OUTPUT_CNTL_ID, CNTL_NAME", {9001, "O"}, {9002, "O"}},
        {"ZRF_CNTL_DSCR", "CNTL_ID, CNTL_NAME, CNTL_TYPE", {9001, "D", 3}, {9002, "D", 3}},
        {"ZRF_CODE", "CD_ID, CD_TYPE, DSCR", {9001, "T", "A"}, {9001, "T", "B"}},
        {"ZRF_CODE", "CD_ID, CD_TYPE, DSCR", {9002, "U", "A"}, {9003, "U", "A"}},
        {"ZRF_FMT_GRP", "FMT_GRP_ID, FMT_GRP_NAME", {9001, "G"}, {9002, "G"}},
        {"ZRF_FMT_GRP_ITEM", "FMT_GRP_ID, FMT_ID", {9001, 5}, {9001, 5}},
        {"ZR_CMPNT", "NAME, VERSION, ID, TYPE", {"M", 1, 9001, 29}, {"M", 1, 9002, 29}},
        {"ZR_PARTICIPANT", "PARTICIPANT_ID, PARTICIPANT_NAME", {9001, "p"}, {9002, "p"}},
        // One link per child, parent and parent version, whatever its place in the child's list.
        {"ZRF_MAP_LINK", "CHILD_MAP_ID, SEQ_NUM, PARENT_MAP_ID, PARENT_MAP_VERSION", {9001, 1, 9002, 0},
         {9001, 2, 9002, 0}},
    };
    std::unique_ptr<ZRSqlObj> st(session().createStatement());
    for (const Case& c : cases) {
        // One placeholder per column, for two, three or four columns. A case with five would need
        // another branch, since it would get four marks.
        const std::string marks = c.first.size() == 2 ? "?, ?" : c.first.size() == 3 ? "?, ?, ?" : "?, ?, ?, ?";
        const std::string sql = std::string("INSERT INTO ") + c.table + " (" + c.columns + ") VALUES (" + marks + ")";
        ASSERT_EQ(1, st->execute(sql.c_str(), c.first)) << c.table << ": " << qorv::testing::lastError(session());
        // Counted after the first row is in, so that an unchanged number later shows that the
        // refused row left nothing behind.
        const int32_t rows = countRows(c.table);
        EXPECT_LT(st->execute(sql.c_str(), c.second), 0) << c.table << " " << c.columns;
        // Asked directly after the refused insert, because it judges by the error the session
        // holds, and the count below runs another statement in that session.
        EXPECT_TRUE(zr::db::isDuplicateKeyError(session())) << c.table;
        EXPECT_EQ(rows, countRows(c.table)) << c.table;
    }
    // The key is the whole column list: the same control name under another type is another control.
    EXPECT_EQ(1, exec("INSERT INTO ZRF_CNTL_DSCR (CNTL_ID, CNTL_NAME, CNTL_TYPE) VALUES (9003, 'D', 4)"));
}

TEST_P(SchemaTest, InstallOverDuplicateNamesFailsNamingTheIndex) {
    // A database made before the names were unique.
    ASSERT_GE(exec("DROP INDEX ZRF_FLD_UK1"), 0);
    // The index has to be dropped first, or the second of these two rows would be refused.
    ASSERT_EQ(1, qorv::testing::insertField(session(), 9001, "SAME"));
    ASSERT_EQ(1, qorv::testing::insertField(session(), 9002, "SAME"));
    std::string error;
    // The installation reports failure with 0 and names the index in the error text, which tells
    // an operator where the duplicates are.
    EXPECT_EQ(0, zr::db::installSchema(session(), &error));
    EXPECT_NE(std::string::npos, error.find("ZRF_FLD_UK1")) << error;
    // Both rows are still there: a failed installation does not settle the conflict by deleting
    // data.
    EXPECT_EQ(2, countRows("ZRF_FLD", "FLD_NAME = ?", {"SAME"}));
}

TEST_P(SchemaTest, InstallOverDuplicateMapLinksFailsNamingTheKeyThenAddsIt) {
    // A database made before a link was unique: the same link stored twice.
    ASSERT_GE(exec("DROP INDEX ZRF_MAP_LINK_UK1"), 0);
    // Only the place in the child's list is left open, so each run of this statement stores the
    // same link at a different place.
    const char* link = "INSERT INTO ZRF_MAP_LINK (CHILD_MAP_ID, SEQ_NUM, PARENT_MAP_ID, PARENT_MAP_VERSION) "
                       "VALUES (9001, ?, 9002, 0)";
    ASSERT_EQ(1, exec(link, {1}));
    ASSERT_EQ(1, exec(link, {2}));
    std::string error;
    // The index cannot be built over two equal links, so the installation fails, and the next
    // lines check that it names the key and keeps both rows.
    EXPECT_EQ(0, zr::db::installSchema(session(), &error));
    EXPECT_NE(std::string::npos, error.find("ZRF_MAP_LINK_UK1")) << error;
    EXPECT_EQ(2, countRows("ZRF_MAP_LINK", "CHILD_MAP_ID = 9001"));

    // With the duplicate gone, installing again adds the key.
    ASSERT_EQ(1, exec("DELETE FROM ZRF_MAP_LINK WHERE SEQ_NUM = 2"));
    // This shows that a failed installation can be repeated in the same session once the data is
    // in order.
    ASSERT_EQ(1, zr::db::installSchema(session(), &error)) << error;
    // A third place in the list does not make it a new link. The refusal proves that the key is
    // really back, not just that the installation reported success.
    EXPECT_LT(exec(link, {3}), 0);
    EXPECT_TRUE(zr::db::isDuplicateKeyError(session()));
    // Of the three inserts, the first row remains, the second was deleted and the third was
    // refused.
    EXPECT_EQ(1, countRows("ZRF_MAP_LINK", "CHILD_MAP_ID = 9001"));
}
