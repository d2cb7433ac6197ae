// Parses one fixed-length starter order with the installed engine, on the definitions database given
// (the starter formats loaded), and prints its fields as NAME=value lines.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <pvx26base/zrdbopen.h>
#include <xrengine/formatter.h>

// Opens the database, feeds a single record to a Formatter and reads the fields back by name. The
// exit status tells the outcomes apart: 2 for a wrong argument count, 1 when the database does not
// open or the record does not parse, 0 otherwise. The Formatter works on the raw session pointer,
// so it lives in an inner block and is gone before the session is released.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: consumer DATABASE_FILE\n");
        return 2;
    }
    zr::db::OpenError error;
    std::unique_ptr<ZRSesDBBase> session = zr::db::openSQLite(argv[1], {}, &error);
    if (!session) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], error.text.c_str());
        return 1;
    }
    int status = 0;
    {
        Formatter formatter(session.get());
        char format[] = "ORDER_FIXED";
        // ORDER_ID (8), CUSTOMER (20), AMOUNT (10), ORDER_DATE (8).
        std::string order = "00004711ACME TRADING        000001250020261216";
        // The length handed over is 8 + 20 + 10 + 8 = 46 bytes; the name is padded with blanks to
        // its full 20.
        formatter.AddInputMessage(format, order.data(), static_cast<int>(order.size()), 1);
        if (formatter.Parse() == 0) {
            std::fprintf(stderr, "the order did not parse: %s\n", formatter.GetErrorMessage());
            status = 1;
        } else {
            for (const char* field : {"ORDER_ID", "CUSTOMER", "AMOUNT", "ORDER_DATE"}) {
                char name[32];
                std::strncpy(name, field, sizeof name - 1);
                name[sizeof name - 1] = '\0';
                const char* value = formatter.GetFieldString(name, 0);
                std::printf("%s=%s\n", field, value != nullptr ? value : "(none)");
            }
        }
    }
    return status;
}
