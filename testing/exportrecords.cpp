/*
 * Splits the text at newlines and gathers lines in `record` until one without a trailing backslash
 * completes it; an empty line makes an empty record.
 */
#include "testing/exportrecords.h"

namespace qorv::testing {

std::vector<std::string> exportRecords(const std::string& fileText) {
    std::vector<std::string> records;
    std::string record;
    bool continued = false;
    size_t at = 0;
    while (at < fileText.size()) {
        size_t end = fileText.find('\n', at);
        if (end == std::string::npos) end = fileText.size();
        std::string line = fileText.substr(at, end - at);
        at = end + 1;
        // Within a continued record a line starting with "#" is data and is kept.
        if (!continued && !line.empty() && line[0] == '#') continue;
        if (!line.empty() && line.back() == '\\') {
            line.pop_back();
            record += line;
            continued = true;
            continue;
        }
        record += line;
        continued = false;
        records.push_back(record);
        record.clear();
    }
    // A text that ends on a continued line still yields its last record.
    if (continued) records.push_back(record);
    return records;
}

}  // namespace qorv::testing
