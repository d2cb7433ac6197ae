/*
 * Turns table contents into sorted text, so that a test can compare the database before and after
 * a step by string equality. dumpTables reads through the caller's session and so sees that
 * session's uncommitted changes too. A test picks its tables from the lists here, can drop id
 * counters with tablesWithoutCounters before the dump and can blank component counters with
 * maskComponentCounters after it. The masking relies on the exact line layout that dumpTables
 * writes.
 */
#include "testing/dumptables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "testing/rows.h"

namespace qorv::testing {

const std::vector<std::string> kPermissionTables = {"ZR_CMPNT_GRANT", "ZR_PERMISSION_LIST", "ZR_PARTICIPANT",
                                                    "ZR_CNTR"};

const std::vector<std::string> kFormatTables = {
    "ZRF_FMT",         "ZRF_FLAT_FMT",   "ZRF_COMPOUND_FMT", "ZRF_FLD",       "ZRF_INPUT_FMT_FLD",
    "ZRF_OUT_FMT_FLD", "ZRF_LITRL",      "ZRF_INPUT_CNTL",   "ZRF_NAME_VAL",  "ZRF_USER_TYPE",
    "ZRF_CODE",        "ZRF_ID_CNTR",    "ZRF_CNTL_DSCR",    "ZRF_OUT_MSTR",  "ZRF_SUBSTITUTE",
    "ZRF_FIX",         "ZRF_DEFAULT",    "ZRF_LGTH",         "ZRF_SUBSTRING", "ZRF_EXIT",
    "ZRF_MATH_EXP",    "ZRF_MATH_EXP_SEQ", "ZRF_TRIM",       "ZRF_COLL_ITEM", "ZRF_CASE",
    "ZRF_JUSTIFY",     "ZRF_DATATYPE",   "ZRF_MAP_ENTRY",    "ZRF_MAP_LINK",  "ZRF_FMT_GRP",
    "ZRF_FMT_GRP_ITEM", "ZR_CMPNT"};

const std::vector<std::string> kPluginTables = {"ZR_CMPNT", "ZR_PLUGIN", "ZR_PLUGIN_APPS", "ZR_PLUGIN_MD",
                                                "ZRF_CNTL_DSCR", "ZR_CNTR"};

const std::vector<std::string> kRulesTables = {
    "ZRR_APP",      "ZRR_MSG_MSTR",     "ZRR_MSG",      "ZRR_RULE",      "ZRR_EXP",       "ZRR_BOOLEAN",
    "ZRR_ARG",      "ZRR_OPERATION",    "ZRR_FLD",      "ZRR_FLD_INST",  "ZRR_FLD_FUNC",  "ZRR_SUBN_LIST",
    "ZRR_SUBN_MSTR", "ZRR_SUBN_ACT",    "ZRR_APP_CNTR", "ZRR_RULESET_CNTR", "ZR_PRODUCT_MSTR"};

std::string dumpTables(ZRSesDBBase& session, const std::vector<std::string>& tables) {
    std::string out;
    std::unique_ptr<ZRSqlObj> st(session.createStatement());
    for (const std::string& table : tables) {
        // A table name cannot be bound as a parameter and goes into the SQL as text, so only
        // upper-case letters, digits and underscores are let through.
        const bool plain = !table.empty() && std::all_of(table.begin(), table.end(), [](char c) {
            return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
                   c == '_';
        });
        if (!plain) {
            ADD_FAILURE() << "dumpTables: bad table name " << table;
            continue;
        }
        const std::string sql = "SELECT * FROM " + table;
        const int n = st->execute(sql.c_str());
        if (n < 0) {
            ADD_FAILURE() << "dumpTables: " << sql << ": " << lastError(session);
            out += table + ": unreadable\n";
            continue;
        }
        std::vector<std::string> lines;
        for (int r = 0; r < n; ++r) {
            std::string line = table + ":";
            for (int c = 0; c < st->colCount(); ++c) {
                std::string name = st->colName(c);
                // PostgreSQL folds unquoted names to lower case; upper case gives the same labels
                // on both back ends, and maskComponentCounters searches for upper-case ones.
                for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                const ZRSqlColumnData& value = st->column(r, c);
                // Values stand in quotes and a null does not, so a null differs from the text
                // 'NULL' and from an empty text.
                line += (c ? ", " : " ") + name + "=" +
                        (value.isNull() ? std::string("NULL") : "'" + std::string(value.view()) + "'");
            }
            lines.push_back(std::move(line));
        }
        // The SELECT has no ORDER BY, so the server may return rows in a different order each
        // time. Equal rows stay as separate lines.
        std::sort(lines.begin(), lines.end());
        for (const std::string& line : lines) out += line + "\n";
    }
    return out;
}

std::string maskComponentCounters(const std::string& dump) {
    std::string out;
    out.reserve(dump.size());
    size_t start = 0;
    while (start < dump.size()) {
        size_t end = dump.find('\n', start);
        if (end == std::string::npos) end = dump.size();
        std::string line = dump.substr(start, end - start);
        start = end + 1;
        const bool root = line.rfind("ZR_CMPNT:", 0) == 0 && line.find(" NAME=' ',") != std::string::npos &&
                          line.find(" VERSION='0',") != std::string::npos;
        // The leading space keeps a column whose name merely ends in ID from matching. In
        // "ZR_CMPNT: ID='12', ..." id is 9, the opening quote is at 13 and the closing one at 16,
        // so four characters are replaced and the line reads "ID=counter".
        const size_t id = root ? line.find(" ID='") : std::string::npos;
        if (id != std::string::npos) {
            const size_t valueEnd = line.find('\'', id + 5);
            if (valueEnd != std::string::npos) line.replace(id + 4, valueEnd + 1 - (id + 4), "counter");
        }
        out += line + "\n";
    }
    return out;
}

// A table found in two lists, such as ZR_CMPNT in the format and plug-in lists, comes out twice.
// Just the two names tested here are dropped: ZRR_APP_CNTR and ZRR_RULESET_CNTR stay in.
std::vector<std::string> tablesWithoutCounters(std::initializer_list<std::vector<std::string>> lists,
                                               bool leaveOut) {
    std::vector<std::string> tables;
    for (const std::vector<std::string>& list : lists)
        for (const std::string& t : list)
            if (!leaveOut || (t != "ZRF_ID_CNTR" && t != "ZR_CNTR")) tables.push_back(t);
    return tables;
}

}  // namespace qorv::testing
