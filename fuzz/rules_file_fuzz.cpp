// Feeds arbitrary bytes to the rules import/export engine as its export file: the inventory and the
// GUI list run over them into scratch files, and every logical record is read back with each form of
// the field decoder, checking that bounded fields stay within their buffers. Built and run by
// scripts/fuzz (clang, -fsanitize=fuzzer,address,undefined); seeds in fuzz/rules_file_seeds.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "pvx26tools/zrqelf.h"
#include "utik21/logobject.h"
#include "utik21/usermessage.h"
#include "xrrules/zrrmie.h"
#include "zrrmiefile.h"

namespace {

// The library's own messages go nowhere.
class DiscardLog : public QORV::UTIK::LogObject {
  public:
    DiscardLog() : LogObject("RulesFileFuzzDiscard", 0xFFFFFFFFu) {}
    bool TakeRecord(const QORV::UTIK::LogMessage&) override { return true; }
};

// The reports' console output is dropped.
class NullBuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
};

struct Setup {
    DiscardLog discard;
    QORV::UTIK::ScopeLogger quiet{discard};
    NullBuffer null;
    std::string inventory;
    std::string gui;

    Setup() {
        // Under $TMPDIR: scripts/fuzz gives each run a folder it removes when the run ends.
        const char* base = getenv("TMPDIR");
        std::string dir = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/rules_file_fuzz.XXXXXX";
        if (mkdtemp(dir.data()) == nullptr) abort();
        inventory = dir + "/inventory.txt";
        gui = dir + "/gui.txt";
        std::cerr.rdbuf(&null);
        QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesDefinitionApiUserMessages.ctg");
    }
};

void check(bool ok) {
    if (!ok) abort();
}

// Every field of one record with one decoder form.
template <class Decode>
void eachField(const char* record, Decode&& decode) {
    std::string copy(record);
    char* cursor = copy.data();
    for (int fields = 0; fields < 64 && *cursor != '\0'; ++fields) {
        char* before = cursor;
        if (!decode(&cursor)) {
            // A field that cannot be read in this form is passed over as text.
            if (ZRDecodeQELF(&cursor, ",") == nullptr) break;
        }
        check(cursor > before && cursor <= copy.data() + copy.size());
    }
}

void readRecords(const std::string& input) {
    std::stringstream in(input);
    char* buffer = nullptr;
    int size = 0;
    while (char* record = ZRReadQELF(in, &buffer, &size, "\n")) {
        check(std::strlen(record) <= kZRQELFMaxRecord + 1);
        eachField(record, [](char** cursor) {
            const char* text = ZRDecodeQELF(cursor, ",");
            if (text == nullptr) return false;
            ZRDate date;
            ZRRMReadDateColumns(text, &date);
            return true;
        });
        // The bounded sizes the readers use: names, comments and participants, evaluation types and
        // permission names.
        for (int limit : {121, 65, 40, 33, 8}) {
            eachField(record, [limit](char** cursor) {
                char field[121];
                std::memset(field, 'Z', sizeof field);
                if (ZRDecodeQELF(cursor, ",", field, limit) == nullptr) {
                    check(field[0] == '\0');
                    return false;
                }
                check(strnlen(field, static_cast<size_t>(limit)) < static_cast<size_t>(limit));
                return true;
            });
        }
        eachField(record, [](char** cursor) {
            int value = 0;
            return ZRDecodeQELF(cursor, ",", &value) != nullptr;
        });
        eachField(record, [](char** cursor) {
            ZRDate date;
            return ZRDecodeQELF(cursor, ",", &date) != nullptr;
        });
        for (bool pre52 : {false, true}) {
            eachField(record, [pre52](char** cursor) {
                unsigned char bytes[64];
                int count = -1;
                if (ZRDecodeQELF(cursor, ",", bytes, &count, pre52) == nullptr) return false;
                check(count >= 0 && count <= static_cast<int>(sizeof bytes));
                return true;
            });
        }
    }
    std::free(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (bool inventory : {true, false}) {
        std::stringstream file(input), errors, log;
        ZRRMIe ie(nullptr, file, errors, log, nullptr, nullptr, 5.6f);
        ie.SetIEFile("fuzz.exp");
        if (inventory)
            ie.CreateInventory(setup.inventory.c_str());
        else
            ie.CreateGuiList(setup.gui.c_str());
        check(errors.str().empty());
    }
    readRecords(input);
    return 0;
}
