#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "pvx26base/pvx26base.h"

namespace qorv::testing {

// Every row of the named tables as text, one line per row ("TABLE: COL=value, ..."; NULL as NULL),
// the lines of each table sorted and the tables in the order given. Two dumps compare equal exactly
// when the tables hold the same rows, so "unchanged" reads: dumpTables(after) == dumpTables(before).
std::string dumpTables(ZRSesDBBase& session, const std::vector<std::string>& tables);

// `dump` (of dumpTables) with the value of every component counter, the ID of a kind's root row in
// ZR_CMPNT (NAME ' ', VERSION 0), shown as "counter". Where ids are drawn outside the caller's
// transaction (PostgreSQL), a rolled-back change leaves such a counter ahead, as it leaves the counter
// tables; the root row itself must still be there, unchanged otherwise.
std::string maskComponentCounters(const std::string& dump);

// The tables of `lists` in their order, without the id counter tables (ZRF_ID_CNTR, ZR_CNTR) when
// `leaveOut`: where ids are drawn outside the caller's transaction (PostgreSQL), a refused or
// rolled-back create leaves a counter ahead, and ids are never reused.
std::vector<std::string> tablesWithoutCounters(std::initializer_list<std::vector<std::string>> lists,
                                               bool leaveOut = true);

// The permission tables.
extern const std::vector<std::string> kPermissionTables;
// The format tables and the component table.
extern const std::vector<std::string> kFormatTables;
// The plug-in tables, the control descriptors and the counters.
extern const std::vector<std::string> kPluginTables;
// The rules tables, their counters and the product row.
extern const std::vector<std::string> kRulesTables;

}  // namespace qorv::testing
