#pragma once
// The logical records of a format export file as a test reads them: continued lines joined, records
// beginning with "#" dropped, in file order.
#include <string>
#include <vector>

namespace qorv::testing {

std::vector<std::string> exportRecords(const std::string& fileText);

}  // namespace qorv::testing
