// Feeds arbitrary bytes to the export-file readers of the tools library: the record reader and every
// field decoder on the records it returns, the protected-input test, and decryption with a fixed key.
// Built and run by scripts/fuzz (clang, -fsanitize=fuzzer,address,undefined).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "pvx26tools/zrcrypt.h"
#include "pvx26tools/zrqelf.h"
#include "utik21/logobject.h"

namespace {

// A fixed test key in a file of its own, named by the key setting.
void InstallTestKey() {
    // Under $TMPDIR: scripts/fuzz gives each run a folder it removes when the run ends.
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qelf_fuzz.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) abort();
    const std::string path = pattern + "/export.key";
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) abort();
    std::fputs("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n", f);
    std::fclose(f);
    setenv("QORV_EXPORT_KEY_FILE", path.c_str(), 1);
}

const char* const kSeparators[] = {",", "!", "\n"};

// Walks a record with one decoder form per field, chosen by the byte before.
void DecodeRecord(const char* record, uint8_t choice) {
    std::string copy(record);
    char* cursor = copy.data();
    for (int fields = 0; fields < 64; ++fields) {
        const char* separator = kSeparators[choice % 3];
        void* result = nullptr;
        switch ((choice / 3) % 6) {
            case 0:
                result = ZRDecodeQELF(&cursor, separator);
                break;
            case 1: {
                char buffer[8];
                result = ZRDecodeQELF(&cursor, separator, buffer, static_cast<int>(sizeof buffer));
                break;
            }
            case 2: {
                int value = 0;
                result = ZRDecodeQELF(&cursor, separator, &value);
                break;
            }
            case 3: {
                ZRDate date;
                result = ZRDecodeQELF(&cursor, separator, &date);
                break;
            }
            default: {
                unsigned char buffer[16];
                int count = 0;
                result = ZRDecodeQELF(&cursor, separator, buffer, &count, (choice / 3) % 6 == 5);
                break;
            }
        }
        if (result == nullptr && ZRDecodeQELF(&cursor, separator) == nullptr) break;
        choice = static_cast<uint8_t>(choice * 31 + 7);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InstallTestKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const uint8_t choice = size > 0 ? data[0] : 0;

    std::istringstream file(input);
    char* buffer = nullptr;
    int bufferSize = 0;
    while (char* record = ZRReadQELF(file, &buffer, &bufferSize, "\n")) DecodeRecord(record, choice);
    std::free(buffer);

    std::istringstream probe(input);
    if (ZRIsProtectedInput(probe)) {
        // The refusal records are expected; they are kept from the console.
        QORV::UTIK::MessageListLog list;
        QORV::UTIK::LogMessageCapture capture(list);
        QORV::UTIK::ScopeLogger scope(capture);
        std::ostringstream plain;
        ZRDecrypt(probe, plain);
        list.Clear();
    }
    return 0;
}
