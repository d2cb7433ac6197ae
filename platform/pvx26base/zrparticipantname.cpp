// How long a participant's name is, counted as the participant column counts it.
#include "pvx26base/zrparticipantname.h"

#include <cstring>
#include <string>

#include "pvx26base/zrdbopen.h"
#include "pvx26base/zrsesdbbase.h"
#include "utik21/i18n.h"

namespace zr::db {

namespace detail {
int64_t sqliteStoredLength(const ZRSesDBBase& session, const std::string& text);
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

}  // namespace zr::db
