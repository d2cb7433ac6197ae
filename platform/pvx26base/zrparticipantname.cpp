// How long a participant's name is, counted as the participant column counts it.
#include "pvx26base/zrparticipantname.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "pvx26base/zrdbopen.h"
#include "pvx26base/zrdialect.h"
#include "pvx26base/zrsesdbbase.h"
#include "utik21/i18n.h"
#include "utik21/i18nbytes.h"

namespace zr::db {

namespace detail {
// Asked only for SQLite sessions; the names of other sessions are counted by characters() below.
int64_t sqliteStoredLength(const ZRSesDBBase& session, const std::string& text);

// `utf8` in the encoding `to` as far as it holds it, each other character as \uXXXX (\UXXXXXXXX past
// the basic plane), so a message in that encoding can show it.
std::string shownIn(const std::string& utf8, const QORV::UTIK::I18NEncodingContext& to) {
    const QORV::UTIK::I18NEncodingContext* from = QORV::UTIK::I18NEncoding::GetContext("UTF-8");
    if (from == nullptr) return utf8;
    const QORV::UTIK::I18NEncoding chars(*from);
    std::string shown;
    for (size_t pos = 0; pos < utf8.size();) {
        int32_t codePoint = 0;
        size_t n = chars.GetNextChar(utf8.data() + pos, utf8.size() - pos, codePoint);
        // A length of 0 would leave pos where it is and the loop would never end, so one byte is
        // stepped over.
        if (n == 0) n = 1;
        std::string held;
        // Characters are converted one at a time, so one that `to` lacks costs only itself and not
        // the rest of the text.
        if (QORV::UTIK::I18NConvertExactly(std::string_view(utf8).substr(pos, n), *from, to, held)) {
            shown += held;
        } else {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, codePoint > 0xFFFF ? "\\U%08X" : "\\u%04X",
                          static_cast<unsigned>(codePoint));
            shown += escaped;
        }
        pos += n;
    }
    return shown;
}
}  // namespace detail

namespace {

// Characters of `text` in the encoding named by ICU name `encoding` (the process default when
// unknown), as PostgreSQL's varchar counts them once the server has the text.
int64_t characters(const std::string& text, const std::string& encoding) {
    const QORV::UTIK::I18NEncodingContext* context = QORV::UTIK::I18NEncoding::GetContext(encoding.c_str());
    if (context == nullptr) context = QORV::UTIK::I18NEncoding::GetDefaultContext();
    if (context == nullptr) return static_cast<int64_t>(text.size());
    const QORV::UTIK::I18NEncoding chars(*context);
    int64_t count = 0;
    // The count goes up once per step, whatever the step's width: in UTF-8 the three bytes of "aé"
    // give 2.
    for (size_t pos = 0; pos < text.size(); ++count) {
        int32_t codePoint = 0;
        const size_t n = chars.GetNextChar(text.data() + pos, text.size() - pos, codePoint);
        pos += n == 0 ? 1 : n;
    }
    return count;
}

}  // namespace

bool longerThanParticipant(const ZRSesDBBase& session, const char* name) {
    if (name == nullptr) return false;
    const std::string text(name);
    if (text.size() > kParticipantNameLimit) return true;
    const char* type = session.getSessionType();
    int64_t length = -1;
    if (type != nullptr && std::strcmp(type, ZR_SES_TYPE_SQLITE) == 0) {
        length = detail::sqliteStoredLength(session, text);
    } else {
        const char* encoding = session.getProperty(ZR_SES_CLIENT_ENCODING);
        length = characters(text, encoding != nullptr ? encoding : "");
    }
    // A text the database cannot hold in its encoding fails its statement, which names the character.
    return length > static_cast<int64_t>(kParticipantNameLimit);
}

// Empty when the property is not set, which shownSessionUser takes as the sign to use the plain
// user name.
std::string unheldSessionUser(const ZRSesDBBase& session) {
    const char* shown = session.getProperty(ZR_SES_USER_UNHELD);
    return shown != nullptr ? shown : "";
}

std::string shownSessionUser(const ZRSesDBBase& session) {
    std::string shown = unheldSessionUser(session);
    if (!shown.empty()) return shown;
    const char* user = session.getUserName();
    return user != nullptr ? user : "";
}

// An unset and an empty property both fall to the process default, as an unknown encoding does in
// characters(); the result is empty when there is no default either.
std::string sessionClientEncoding(const ZRSesDBBase& session) {
    const char* encoding = session.getProperty(ZR_SES_CLIENT_ENCODING);
    if (encoding != nullptr && *encoding != '\0') return encoding;
    const QORV::UTIK::I18NEncodingContext* context = QORV::UTIK::I18NEncoding::GetDefaultContext();
    return context != nullptr ? context->GetName() : "";
}

namespace {
// globalUserListStatement and globalUserName must agree on this: with only one of them on the hex
// form, digits would pass for names, or a plain name would reach std::stoi, which throws on text
// that is not a number.
bool listsBytes(const ZRSesDBBase& session) {
    const char* type = session.getSessionType();
    return type != nullptr && std::strcmp(type, ZR_SES_TYPE_PGSQL) == 0;
}
}  // namespace

// On PostgreSQL the query is wrapped so that each name travels as hex digits and the server need
// not convert it to the client encoding. The wrapped query must yield a column rolname, and the
// rows are sorted by the hex text.
std::string globalUserListStatement(const ZRSesDBBase& session) {
    const std::string list = globalUserListQuery(session.getSessionType());
    if (list.empty() || !listsBytes(session)) return list;
    return "SELECT encode(CAST(CAST(u.rolname AS TEXT) AS BYTEA), 'hex') FROM (" + list + ") u ORDER BY 1";
}

// Expects a row of globalUserListStatement run on the same type of session. False comes only from
// a failed exact conversion. With a UTF-8 database and a Latin-1 client, the row c3a9 becomes the
// bytes C3 A9 and then the single byte E9.
bool globalUserName(const ZRSesDBBase& session, std::string_view row, std::string* name) {
    if (!listsBytes(session)) {
        name->assign(row);
        return true;
    }
    std::string bytes;
    // Two digits make one byte, so 4a6f gives "Jo"; the bound i + 1 leaves out an odd last digit.
    for (size_t i = 0; i + 1 < row.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(row.substr(i, 2)), nullptr, 16)));
    const char* stored = session.getProperty(ZR_SES_DB_ENCODING);
    const QORV::UTIK::I18NEncodingContext* from =
        stored != nullptr && *stored != '\0' ? QORV::UTIK::I18NEncoding::GetContext(stored) : nullptr;
    const QORV::UTIK::I18NEncodingContext* to =
        QORV::UTIK::I18NEncoding::GetContext(sessionClientEncoding(session).c_str());
    // Unless both encodings are known, the stored bytes are handed over unconverted and still
    // reported as success.
    if (from == nullptr || to == nullptr) {
        *name = std::move(bytes);
        return true;
    }
    return QORV::UTIK::I18NConvertExactly(bytes, *from, *to, *name);
}

}  // namespace zr::db
