// The head of a rules export file: the "#" header lines, the file key, the version and the encoding.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "pvx26base/zrparticipantname.h"
#include "pvx26base/zrsesdbbase.h"
#include "pvx26tools/zrdate.h"
#include "pvx26tools/zrosline.h"
#include "pvx26tools/zrqelf.h"
#include "utik21/i18n.h"
#include "xrrules/zrrmconsole.h"
#include "xrrules/zrrmessages.h"
#include "xrrules/zrrmie.h"
#include "xrrules/zrrmvdb.h"
#include "zrrmiefile.h"

namespace {

constexpr const char* kSource = "zrrmie";
constexpr int32_t kDecodingFailure = -2654;
constexpr int32_t kVersionFailure = -2660;

enum : uint16_t {
    kCloseFailed = 390,
    kCreatedOn = 392,
    kUser = 394,
    kUnknown = 395,
    kServer = 396,
    kDatabase = 397,
    kDescription = 398,
    kNoOsLine = 401,
    kHeaderFileFailed = 406,
};

// The longest header-file line that is copied; a longer one ends the copying.
constexpr size_t kHeaderLineLimit = 120;

void reportFile(uint16_t index, const char* name) {
    auto message = ZRRMText(index);
    AddStringParameter(message, name);
    ZRRMWriteText(std::cerr, message);
    std::cerr << '\n';
    std::cerr.flush();
}

// Reads one line of at most `limit` characters into `line`; false at the end of the input, and with
// `tooLong` set when the line goes on beyond the limit (nothing further is read of it).
bool readBoundedLine(std::istream& in, std::string& line, size_t limit, bool& tooLong) {
    line.clear();
    tooLong = false;
    bool any = false;
    for (;;) {
        const int c = in.get();
        if (c == std::char_traits<char>::eof()) return any;
        any = true;
        if (c == '\n') return true;
        if (line.size() == limit) {
            tooLong = true;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
}

}  // namespace

int ZRRMIe::WriteHeader(ZRSesDBBase* session, const char* text) {
    std::ostream& out = *ieFile;
    auto endLine = [&out] {
        out << '\n';
        out.flush();
    };
    out << '#';
    ZRRMWriteText(out, kCreatedOn);
    ZRDateTime now;
    now.curDateTime();
    now.putISO(out);
    endLine();

    out << '#';
    ZRRMWriteText(out, kUser);
    // A name the encoding cannot hold is shown with its other characters escaped.
    const std::string user = session != nullptr ? zr::db::shownSessionUser(*session) : std::string();
    if (!user.empty())
        out << user;
    else
        ZRRMWriteText(out, kUnknown);
    out << ", ";
    ZRRMWriteText(out, kServer);
    const char* server = session != nullptr ? session->getProperty(ZR_SES_SERVER) : nullptr;
    if (server != nullptr) out << server;
    out << ", ";
    ZRRMWriteText(out, kDatabase);
    const char* database = session != nullptr ? session->getProperty(ZR_SES_DB_NAME) : nullptr;
    if (database != nullptr) out << database;
    endLine();

    // Read without a transaction of its own: a rollback here would end the caller's transaction.
    out << '#';
    ZRRMWriteText(out, kDescription);
    const char* description = nullptr;
    if (session != nullptr) {
        description = session->getDescription();
        if (description == nullptr && session->readServerVersion() == 1) description = session->getDescription();
    }
    if (description != nullptr) {
        std::string oneLine(description);
        for (char& c : oneLine)
            if (c == '\n') c = ':';
        out << oneLine;
    } else {
        ZRRMWriteText(out, kUnknown);
    }
    endLine();

    out << "#OS: ";
    std::string osLine;
    if (!ZRGetOSLine(osLine)) {
        out.flush();
        ZRRMWriteText(std::cerr, kNoOsLine);
        std::cerr << '\n';
        return 0;
    }
    out << osLine;
    endLine();

    if (text != nullptr && text[0] != '\0') {
        out << '#' << text;
        endLine();
    }

    if (addHeaderFile != 0) {
        std::ifstream header;
        if (headerFile[0] != '\0') header.open(headerFile, std::ios::in | std::ios::binary);
        if (!header.is_open()) {
            reportFile(kHeaderFileFailed, headerFile);
            return 0;
        }
        std::string line;
        bool tooLong = false;
        // A last line without a line end is copied like the others.
        while (readBoundedLine(header, line, kHeaderLineLimit, tooLong) && !tooLong) {
            if (line.empty()) continue;
            out << '#' << line;
            endLine();
        }
        // Reading to the end set the stream's failure flag; only the close is judged.
        header.clear();
        header.close();
        if (header.fail()) {
            reportFile(kCloseFailed, headerFile);
            return 0;
        }
    }
    return out.good() ? 1 : 0;
}

int ZRRMIe::WriteEncoding(std::iostream& out, int lineWidth) {
    const QORV::UTIK::I18NEncodingContext* context = QORV::UTIK::I18NEncoding::GetDefaultContext();
    const char* name = context != nullptr ? context->GetName() : nullptr;
    // Record 10000's readers hold 39 characters: a longer name is refused here.
    if (name == nullptr || strnlen(name, zrrie::kEncodingNameLimit + 1) > zrrie::kEncodingNameLimit) {
        ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
        return static_cast<int>(PrintError(zrrie::kEncodingRecord));
    }
    std::ostringstream record;
    if (!zrrie::StartRecord(record, zrrie::kEncodingRecord, separator) || ZREncodeQELF(record, name, lineEnd) != 1 ||
        !zrrie::WriteRecord(record, out, lineWidth)) {
        ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
        return static_cast<int>(PrintError(zrrie::kEncodingRecord));
    }
    return 1;
}

int ZRRMIe::writeHead(int width) {
    char text[128] = {};
    if (db != nullptr) statementFailures = zr::db::RefusedStatements(db->GetSession(), true);
    if (db == nullptr || db->CheckSchemaVersion(text) != 1) {
        // A version the database refused to read is no other version: its reason is the report.
        text[sizeof text - 1] = '\0';
        if (!statementFailures.any())
            ZRRPostMessage(kSource, __LINE__, kVersionFailure, {QORV::UTIK::UserMessageParameterForString(text)});
        return static_cast<int>(PrintError(zrrie::kAppRecord));
    }
    std::ostringstream key;
    std::ostringstream versionRecord;
    const bool written = ZREncodeQELF(key, zrrie::kFileKey, lineEnd) == 1 && zrrie::WriteRecord(key, *ieFile, width) &&
                         zrrie::StartRecord(versionRecord, zrrie::kVersionRecord, separator) &&
                         ZREncodeQELF(versionRecord, text, lineEnd) == 1 &&
                         zrrie::WriteRecord(versionRecord, *ieFile, width);
    if (!written) {
        ZRRPostMessage(kSource, __LINE__, kVersionFailure, {QORV::UTIK::UserMessageParameterForString(text)});
        return static_cast<int>(PrintError(zrrie::kVersionRecord));
    }
    tick(zrrie::kVersionRecord);
    version = std::strtof(text, nullptr);
    if (WriteEncoding(*ieFile, width) != 1) return 0;
    tick(zrrie::kEncodingRecord);
    return 1;
}
