#pragma once
// A generated format export file: `formats` flat input formats of `fields` fields each (at most 99),
// one parse control per field position, one delimiter literal, and a permission record naming `user`
// as updater and owner after every component. Lines are cut at 80 characters as the program cuts them.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pvx26tools/zrqelf.h"

namespace fmtportgen {

constexpr int kWidth = 80;

// One logical record through the export encoding, cut into lines.
inline void writeRecord(std::ostream& out, const std::string& head, const std::vector<std::string>& fields) {
    std::ostringstream record;
    record << head;
    for (size_t i = 0; i < fields.size(); ++i) ZREncodeQELF(record, fields[i].c_str(), i + 1 < fields.size() ? "," : "!");
    ZRWriteQELF(record, out, kWidth);
}

inline void writePermission(std::ostream& out, const std::string& name, int type, const std::string& user) {
    std::ostringstream record;
    record << "F!5.0.1!21!";
    ZREncodeQELF(record, name.c_str(), ",");
    record << "0," << type << "!" << user << ",UO!";
    ZRWriteQELF(record, out, kWidth);
}

inline std::string number(int value, int digits) {
    std::string text = std::to_string(value);
    return std::string(digits > static_cast<int>(text.size()) ? digits - text.size() : 0, '0') + text;
}

// Writes the file; returns the number of logical records.
inline int generate(const std::filesystem::path& file, int formats, int fields, const std::string& user) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    int records = 0;
    out << "F!5.2!23!encode_type,ISO-8859-1!\n";
    ++records;
    for (int f = 1; f <= formats; ++f) {
        for (int i = 1; i <= fields; ++i) {
            const std::string name = "F" + number(f, 4) + "_" + number(i, 2);
            writeRecord(out, "F!4.0!5!", {name, "Field " + std::to_string(i) + " of format " + std::to_string(f)});
            writePermission(out, name, 5, user);
            records += 2;
        }
    }
    out << "F!5.2.1!7!DELIM,|,1!1!\n";
    writePermission(out, "DELIM", 7, user);
    records += 2;
    for (int i = 1; i <= fields; ++i) {
        const std::string name = "P" + number(i, 2);
        out << "F!5.2!2!" << name << ",0,1,Ascii_String,0,,1,NONE,DELIM,0,1,0,0,0,1,NONE,\\x00,NONE,0,0,0,1,NONE,0,101,!0!\n";
        writePermission(out, name, 2, user);
        records += 2;
    }
    for (int f = 1; f <= formats; ++f) {
        const std::string name = "FMT" + number(f, 4);
        std::ostringstream record;
        record << "F!4.0!1!" << name << ",1,0!1,0,0,NONE!" << fields << "!";
        for (int i = 1; i <= fields; ++i)
            record << name << ",F" << number(f, 4) << "_" << number(i, 2) << ",P" << number(i, 2) << "!";
        ZRWriteQELF(record, out, kWidth);
        writePermission(out, name, 1, user);
        records += 2;
    }
    return records;
}

}  // namespace fmtportgen
