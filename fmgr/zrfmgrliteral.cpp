// Literals and delimiters: named byte values with a data type, stored as value text.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "fmgrinternal.h"
#include "pvx26base/zrdbopen.h"
#include "pvx26base/zrsesdbbase.h"
#include "utik21/i18n.h"
#include "utik21/i18nbytes.h"
#include "xrformats/zrfmgr.h"

using namespace zr::fmgr;

namespace {

constexpr uint16_t kLiteralValueSize = 128;
constexpr uint16_t kDelimiterValueLimit = 16;
const char* const kDefaultPrefix = "ZRDef_Literal_";

// The length a text value is stored with: its bytes in the database's encoding (its own length when
// it does not convert, which the database then refuses by itself).
uint16_t storedTextLength(const TextEncodings& texts, const std::string& text) {
    std::string stored;
    return static_cast<uint16_t>(convertStoredText(texts, text, true, stored) ? stored.size() : text.size());
}

// The value text of a literal record and the length it is stored with; false when the value does not
// fit its field. A text keeps its first literalLength bytes, which is the value the record describes;
// as stored, its length counts its bytes in the database's encoding, and must leave the field room
// for its end.
bool literalValueText(const TextEncodings& texts, const ZRFMgrLiteralInfo* literal, std::string* text,
                      uint16_t* storedLength) {
    if (literal->literalLength > kLiteralValueSize) return false;
    if (literal->dataType == 0) {
        *text = hexText(literal->literalValue, literal->literalLength);
        *storedLength = literal->literalLength;
        return true;
    }
    const char* value = reinterpret_cast<const char*>(literal->literalValue);
    const size_t n = boundedLength(value, kLiteralValueSize);
    if (n == kLiteralValueSize) return false;  // no terminating zero
    text->assign(value, n < literal->literalLength ? n : literal->literalLength);
    *storedLength = storedTextLength(texts, *text);
    return *storedLength < kLiteralValueSize;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns a stored value back into bytes in a value field of `size` bytes holding at most `limit`
// (cleared first); *delivered gets its length. False, with nothing written past the field, for a
// value that does not fit or does not decode.
bool decodeValue(std::string_view text, int32_t length, int32_t dataType, unsigned char* out, size_t size,
                 size_t limit, int32_t* delivered) {
    std::memset(out, 0, size);
    *delivered = length;
    if (dataType != 0 && statementTexts().converting()) {
        // The stored length counts the text's bytes as stored; delivered, the same characters take
        // the bytes of the client's encoding.
        const TextEncodings& texts = statementTexts();
        std::string stored, shown;
        if (length < 0 || text.size() >= size || !convertStoredText(texts, text, true, stored) ||
            static_cast<size_t>(length) > stored.size() ||
            !convertStoredText(texts, std::string_view(stored).substr(0, static_cast<size_t>(length)), false, shown) ||
            shown.size() > limit)
            return false;
        std::memcpy(out, text.data(), text.size());
        *delivered = static_cast<int32_t>(shown.size());
        return true;
    }
    if (length < 0 || static_cast<size_t>(length) > limit) return false;
    if (dataType == 0) {
        if (text.size() < 2 * static_cast<size_t>(length)) return false;
        for (int32_t i = 0; i < length; ++i) {
            const int high = hexDigit(text[2 * i]);
            const int low = hexDigit(text[2 * i + 1]);
            if (high < 0 || low < 0) {
                std::memset(out, 0, size);
                return false;
            }
            out[i] = static_cast<unsigned char>(high << 4 | low);
        }
        return true;
    }
    if (text.size() < static_cast<size_t>(length) || text.size() >= size) return false;
    std::memcpy(out, text.data(), text.size());
    return true;
}

// Columns: name, length, value text, data type.
int32_t decodeDelimiter(const ZRSqlRowSet& rows, int row, ZRFMgrDelimiterInfo& d) {
    return decodeStored(rows.column(row, 0).view(), rows.column(row, 1).asInt(), rows.column(row, 2).view(),
                        rows.column(row, 3).asInt(),
                        {d.delimiterName, d.delimiterValue, sizeof d.delimiterValue, kDelimiterValueLimit,
                         &d.delimiterLength, &d.dataType});
}

// Columns: name, data type, length, value text.
int32_t decodeLiteral(const ZRSqlRowSet& rows, int row, ZRFMgrLiteralInfo& l) {
    l.guard = ZR_RECORD_GUARD;
    return decodeStored(rows.column(row, 0).view(), rows.column(row, 2).asInt(), rows.column(row, 3).view(),
                        rows.column(row, 1).asInt(),
                        {l.literalName, l.literalValue, sizeof l.literalValue, kLiteralValueSize, &l.literalLength,
                         &l.dataType});
}

const char* const kSelectDelimiters = "SELECT LITRL_NAME, LITRL_LEN, LITRL_VAL, DATA_TYPE_ID FROM ZRF_LITRL";
const char* const kSelectLiterals = "SELECT LITRL_NAME, DATA_TYPE_ID, LITRL_LEN, LITRL_VAL FROM ZRF_LITRL";

}  // namespace

namespace zr::fmgr {

// The stored text of a value: lower-case hexadecimal for raw bytes ("00" when empty), else the text.
std::string hexText(const unsigned char* bytes, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    if (length == 0) return "00";
    std::string text;
    text.reserve(2 * length);
    for (size_t i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

int32_t decodeStored(std::string_view name, int32_t length, std::string_view text, int32_t dataType,
                     const LiteralFields& out) {
    copyText(out.name, ZRFMGR_NAME_SIZE, name);
    const uint16_t type = static_cast<uint16_t>(dataType);
    std::memcpy(out.dataType, &type, sizeof type);
    int32_t delivered = 0;
    const bool fits = decodeValue(text, length, dataType, out.value, out.valueSize, out.valueLimit, &delivered);
    const uint16_t stored = fits ? static_cast<uint16_t>(delivered) : 0;
    std::memcpy(out.length, &stored, sizeof stored);
    return fits ? kOk : kOutOfRange;
}

namespace {

struct NotedSession {
    const ZRSesDBBase* session = nullptr;
    std::string client, stored;
    TextEncodings texts;
};
thread_local NotedSession t_noted;

}  // namespace

TextEncodings textEncodings(const ZRSesDBBase* session) {
    TextEncodings texts;
    if (session == nullptr) return texts;
    const char* client = session->getProperty(ZR_SES_CLIENT_ENCODING);
    const char* stored = session->getProperty(ZR_SES_DB_ENCODING);
    if (client == nullptr || stored == nullptr) return texts;
    using QORV::UTIK::I18NEncoding;
    const QORV::UTIK::I18NEncodingContext* c = I18NEncoding::GetContext(client);
    const QORV::UTIK::I18NEncodingContext* d = I18NEncoding::GetContext(stored);
    if (c == nullptr || d == nullptr || *c == *d) return texts;
    texts.client = c;
    texts.stored = d;
    return texts;
}

void noteStatementSession(const ZRSesDBBase* session) {
    NotedSession& n = t_noted;
    const char* client = session != nullptr ? session->getProperty(ZR_SES_CLIENT_ENCODING) : nullptr;
    const char* stored = session != nullptr ? session->getProperty(ZR_SES_DB_ENCODING) : nullptr;
    const std::string c = client != nullptr ? client : "";
    const std::string d = stored != nullptr ? stored : "";
    if (session == n.session && c == n.client && d == n.stored) return;
    n.session = session;
    n.client = c;
    n.stored = d;
    n.texts = textEncodings(session);
}

const TextEncodings& statementTexts() {
    return t_noted.texts;
}

bool convertStoredText(const TextEncodings& texts, std::string_view in, bool toStored, std::string& out) {
    if (!texts.converting() || in.empty()) {
        out.assign(in);
        return true;
    }
    const QORV::UTIK::I18NEncodingContext& from = toStored ? *texts.client : *texts.stored;
    const QORV::UTIK::I18NEncodingContext& to = toStored ? *texts.stored : *texts.client;
    return QORV::UTIK::I18NConvertExactly(in, from, to, out);
}

}  // namespace zr::fmgr

short ZRFMgrDB::CreateLiteral(ZRFMgrLiteralInfo* literal) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (literal == nullptr || literal->guard != ZR_RECORD_GUARD) {
        m_errorNo = kBadRecord;
        return 0;
    }
    std::string value;
    uint16_t storedLength = 0;
    if (!literalValueText(textEncodings(m_session), literal, &value, &storedLength)) {
        m_errorNo = kOutOfRange;
        return 0;
    }
    // The id is drawn before the name is checked; ids are never given back.
    const uint32_t id = GetNextId("ZRF_LITRL");
    if (id == 0) return 0;
    if (literal->literalName[0] != '\0') {
        if (literal->literalName[ZRFMGR_NAME_SIZE - 1] != '\0') {
            m_errorNo = kOutOfRange;
            return 0;
        }
        trimName(literal->literalName);
    }
    if (literal->literalName[0] == '\0') {
        std::snprintf(literal->literalName, sizeof literal->literalName, "%s%u", kDefaultPrefix, id);
    }
    if (run("INSERT INTO ZRF_LITRL (LITRL_ID, LITRL_NAME, LITRL_LEN, LITRL_VAL, DATA_TYPE_ID) VALUES (?, ?, ?, ?, ?)",
            {id, literal->literalName, storedLength, value, literal->dataType}) != 1) {
        return static_cast<short>(DbError(__FILE__, __LINE__));
    }
    if (!permitCreate(ZRHierLiteral, id)) return 0;
    m_errorNo = kOk;
    return 1;
    });
}

short ZRFMgrDB::CreateDelimiter(const ZRFMgrDelimiterInfo* delimiter) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (delimiter == nullptr || delimiter->guard != ZR_RECORD_GUARD || delimiter->delimiterName[0] == '\0') {
        m_errorNo = kBadRecord;
        return 0;
    }
    if (delimiter->delimiterLength > kDelimiterValueLimit) {
        m_errorNo = kOutOfRange;
        return 0;
    }
    ZRFMgrLiteralInfo literal;
    std::memset(&literal, 0, sizeof literal);
    literal.guard = ZR_RECORD_GUARD;
    std::memcpy(literal.literalName, delimiter->delimiterName, ZRFMGR_NAME_SIZE - 1);
    std::memcpy(literal.literalValue, delimiter->delimiterValue, kDelimiterValueLimit);
    literal.literalLength = delimiter->delimiterLength;
    literal.dataType = delimiter->dataType;
    const short result = CreateLiteral(&literal);
    if (result == 1) {
        // The caller's record carries the name as stored.
        char* name = const_cast<char*>(delimiter->delimiterName);
        std::memcpy(name, literal.literalName, ZRFMGR_NAME_SIZE);
    }
    return result;
    });
}

short ZRFMgrDB::GetDelimiter(const char* name, ZRFMgrDelimiterInfo* delimiter) {
    if (name == nullptr || name[0] == '\0' || delimiter == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    if (run((std::string(kSelectDelimiters) + " WHERE LITRL_NAME = ?").c_str(), {name}) != 1) {
        m_errorNo = kNotFound;
        return 0;
    }
    if (decodeDelimiter(*m_st, 0, *delimiter) != kOk) {
        std::memset(delimiter, 0, sizeof *delimiter);
        m_errorNo = kOutOfRange;
        return 0;
    }
    return 1;  // the error number stays as it was
}

short ZRFMgrDB::GetFirstDelimiter(ZRFMgrDelimiterInfo* delimiter) {
    if (delimiter == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    resetWalk(m_delimiters.rows, m_delimiters.status, m_delimiters.next, 1);
    const int count = run((std::string(kSelectDelimiters) + " ORDER BY LITRL_ID").c_str());
    return firstOfWalk(m_delimiters.rows, m_delimiters.status, m_delimiters.next, count, 0, delimiter, m_errorNo,
                       [this](int row, ZRFMgrDelimiterInfo& record) { return decodeDelimiter(*m_st, row, record); });
}

short ZRFMgrDB::GetNextDelimiter(ZRFMgrDelimiterInfo* delimiter) {
    return walkNext(m_delimiters.rows, m_delimiters.status, m_delimiters.next, delimiter, m_errorNo);
}

short ZRFMgrDB::DeleteDelimiter(const char* name) { return DeleteLiteral(name); }

short ZRFMgrDB::GetLiteral(ZRGetOp op, ZRFMgrLiteralInfo* literal) {
    if (literal == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    switch (op) {
        case ZRGetByName: {
            resetWalk(m_literals.rows, m_literals.status, m_literals.next, -1);
            const std::string name(literal->literalName, boundedLength(literal->literalName, ZRFMGR_NAME_SIZE));
            const int count = run((std::string(kSelectLiterals) + " WHERE LITRL_NAME = ?").c_str(), {name});
            if (count < 1) {
                m_errorNo = count < 0 ? kDbError : kNotFound;
                return 0;
            }
            for (int row = 0; row < count; ++row) {
                std::memset(literal, 0, sizeof *literal);
                if (decodeLiteral(*m_st, row, *literal) != kOk) {
                    std::memset(literal, 0, sizeof *literal);
                    m_errorNo = kOutOfRange;
                    return 0;
                }
            }
            m_errorNo = kOk;
            return 1;
        }
        case ZRGetFirst: {
            resetWalk(m_literals.rows, m_literals.status, m_literals.next, -1);
            const int count = run((std::string(kSelectLiterals) + " ORDER BY LITRL_NAME").c_str());
            // Cached from index 1; index 0 stays unused.
            return firstOfWalk(
                m_literals.rows, m_literals.status, m_literals.next, count, 1, literal, m_errorNo,
                [this](int row, ZRFMgrLiteralInfo& record) { return decodeLiteral(*m_st, row, record); });
        }
        case ZRGetNext:
            return nextOfReader(m_literals.rows, m_literals.status, m_literals.next, literal, m_errorNo);
        default:
            m_errorNo = kBadRequest;
            return 0;
    }
}

short ZRFMgrDB::UpdateLiteral(const char* name, const ZRFMgrLiteralInfo* literal) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (name == nullptr || literal == nullptr || literal->literalName[0] == '\0') {
        m_errorNo = kBadRecord;
        return 0;
    }
    std::string value;
    uint16_t storedLength = 0;
    if (literal->literalName[ZRFMGR_NAME_SIZE - 1] != '\0' ||
        !literalValueText(textEncodings(m_session), literal, &value, &storedLength)) {
        m_errorNo = kOutOfRange;
        return 0;
    }
    const uint32_t id = updatableId(ZRHierLiteral, &ZRFMgrDB::GetLiteralId, name);
    if (id == 0) return 0;
    return oneRowChanged(
        run("UPDATE ZRF_LITRL SET LITRL_NAME = ?, LITRL_LEN = ?, LITRL_VAL = ?, DATA_TYPE_ID = ? WHERE LITRL_ID = ?",
            {literal->literalName, storedLength, value, literal->dataType, id}));
    });
}

short ZRFMgrDB::DeleteLiteral(const char* name) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (name == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    // The reserved row of id 0 is never deleted.
    return deleteByName(ZRHierLiteral, GetLiteralId(name),
                        "DELETE FROM ZRF_LITRL WHERE LITRL_NAME = ? AND LITRL_ID <> 0", name);
    });
}

uint32_t ZRFMgrDB::defaultLiteralId(const std::string& valueText, unsigned short length) {
    // A plain prefix comparison: LIKE would ignore case on SQLite and read "_" as a wildcard.
    const int count = run(
        "SELECT LITRL_ID FROM ZRF_LITRL WHERE SUBSTR(LITRL_NAME, 1, 14) = ? AND LITRL_VAL = ? AND LITRL_LEN = ? "
        "ORDER BY LITRL_ID",
        {kDefaultPrefix, valueText, length});
    if (count < 1) {
        m_errorNo = kNotFound;
        return 0;
    }
    uint32_t id = 0;
    m_st->column(0, 0).getData(&id);
    m_errorNo = kOk;
    return id;
}

uint32_t ZRFMgrDB::GetLiteralIdFromValue(const unsigned char* text, unsigned short length) {
    if (text == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    return defaultLiteralId(reinterpret_cast<const char*>(text), length);
}

uint32_t ZRFMgrDB::GetOrCreateLiteralIdFromValue(const char* name, const unsigned char* value, unsigned short length,
                                                 unsigned short dataType) {
    m_errorNo = kOk;
    if (name == nullptr || std::strcmp(name, "NONE") == 0 || (name[0] == '\0' && length == 0)) return 0;
    if (length > kLiteralValueSize) {
        m_errorNo = kOutOfRange;
        return 0;
    }
    if (value == nullptr && length > 0) {
        m_errorNo = kBadRecord;
        return 0;
    }
    // Text values end at their first zero byte.
    const std::string text = dataType == 0
                                 ? hexText(value, length)
                                 : std::string(reinterpret_cast<const char*>(value),
                                               boundedLength(reinterpret_cast<const char*>(value), length));
    const uint16_t storedLength = dataType == 0 ? length : storedTextLength(textEncodings(m_session), text);
    auto find = [&]() { return name[0] != '\0' ? GetLiteralId(name) : defaultLiteralId(text, storedLength); };

    uint32_t id = find();
    if (id == 0 && m_errorNo == kOk) {
        m_errorNo = kReservedId;
        return 0;
    }
    if (id != 0) return id;
    if (length == 0) return 0;  // not found (-2605)

    ZRFMgrLiteralInfo literal;
    std::memset(&literal, 0, sizeof literal);
    literal.guard = ZR_RECORD_GUARD;
    std::snprintf(literal.literalName, sizeof literal.literalName, "%s", name);
    std::memcpy(literal.literalValue, value, length);
    literal.literalLength = length;
    literal.dataType = dataType;
    if (!CreateLiteral(&literal)) return 0;
    id = find();
    if (id == 0 && m_errorNo == kOk) m_errorNo = kReservedId;
    return id;
}

bool zr::fmgr::decodeLiteralValue(std::string_view text, int32_t length, int32_t dataType, unsigned char* out,
                                  size_t size, size_t limit, int32_t* delivered) {
    return decodeValue(text, length, dataType, out, size, limit, delivered);
}
