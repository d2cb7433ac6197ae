// Literals and delimiters: named byte values with a data type, stored as value text.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "fmgrinternal.h"
#include "pvx26base/zrdbopen.h"
#include "pvx26base/zrdialect.h"
#include "pvx26base/zrsesdbbase.h"
#include "utik21/i18n.h"
#include "utik21/i18nbytes.h"
#include "xrformats/zrfmgr.h"

using namespace zr::fmgr;

namespace {

// Converts literal values between the bytes callers use and the form the literal table stores, and
// creates, reads, updates and deletes those rows. Data type 0 is stored as hexadecimal text, text
// types are converted between the client's and the database's encoding, and other types keep their
// bytes. Writers pass through storedValue and bind its result; readers select the stored bytes as
// hexadecimal and pass through decodeStored. Decoding uses the encodings last set on the thread by
// noteStatementSession, so that call has to precede it. Reasons for refused values are kept per
// thread under the literal's name.
constexpr uint16_t kLiteralValueSize = 128;
// Delimiters are rows of the literal table with this tighter limit, applied both when one is
// created and when one is read.
constexpr uint16_t kDelimiterValueLimit = 16;
// CreateLiteral puts this before the id to name an unnamed literal, and defaultLiteralId searches
// for it by its length of 14 characters, so the prefix and the number in that query must change
// together.
const char* const kDefaultPrefix = "ZRDef_Literal_";

// Shows bytes in refusal messages: the two bytes 13 and 10 become "0x0D 0x0A". The longest piece
// is a blank, four characters and the terminator, which fits in hex.
std::string bytesText(std::string_view bytes) {
    std::string text;
    char hex[8];
    for (unsigned char c : bytes) {
        std::snprintf(hex, sizeof hex, "%s0x%02X", text.empty() ? "" : " ", c);
        text += hex;
    }
    return text;
}

// Whether bytes are a text of an encoding: they convert to another encoding and back unchanged.
bool textOf(std::string_view bytes, const QORV::UTIK::I18NEncodingContext& encoding) {
    using QORV::UTIK::I18NEncoding;
    // The detour goes through UTF-8, except when UTF-8 is the encoding under test; then UTF-16LE
    // is used, since a conversion to the same encoding would prove nothing.
    const QORV::UTIK::I18NEncodingContext* utf8 = I18NEncoding::GetContext("UTF-8");
    const QORV::UTIK::I18NEncodingContext* other =
        utf8 != nullptr && *utf8 == encoding ? I18NEncoding::GetContext("UTF-16LE") : utf8;
    std::string converted;
    // Without a second encoding to compare with, the bytes are accepted as text.
    return other == nullptr || QORV::UTIK::I18NConvertExactly(bytes, encoding, *other, converted);
}

thread_local std::string t_decodeRefusal;

// Turns a stored value (the hexadecimal of LITRL_VAL's bytes as stored) back into bytes in a value
// field of `size` bytes holding at most `limit` (cleared first); *delivered gets its length. False,
// with nothing written past the field and the reason in t_decodeRefusal, for a value that does not
// fit or does not decode.
bool decodeValue(std::string_view storedHex, int32_t length, int32_t dataType, unsigned char* out, size_t size,
                 size_t limit, int32_t* delivered) {
    std::memset(out, 0, size);
    *delivered = length;
    t_decodeRefusal.clear();
    std::string stored;
    if (!zr::db::bytesFromHex(storedHex, stored)) {
        t_decodeRefusal = "its stored value cannot be read";
        return false;
    }
    // Must stay ahead of the casts to size_t below, where a negative length would turn into a huge
    // one.
    if (length < 0) {
        t_decodeRefusal = "its stored length " + std::to_string(length) + " is not a length";
        return false;
    }
    // Raw bytes are wrapped in hexadecimal twice. The bytes 0D 0A are stored as the text "0d0a"
    // with length 2 and arrive here as "30643061"; the first decoding gave "0d0a", and this one
    // gives the two bytes. An empty value is stored as "00" with length 0, so none of its digits
    // are taken.
    if (dataType == 0) {
        // Raw bytes as lower-case hexadecimal text: two digits a byte.
        std::string bytes;
        if (stored.size() < 2 * static_cast<size_t>(length) ||
            !zr::db::bytesFromHex(std::string_view(stored).substr(0, 2 * static_cast<size_t>(length)), bytes)) {
            t_decodeRefusal = "its stored value does not hold the " + std::to_string(length) + " bytes its length gives";
            return false;
        }
        // The decoded size equals the stored length here, so *delivered needs no correction on
        // this path.
        if (bytes.size() > limit) {
            t_decodeRefusal = "its value is " + std::to_string(bytes.size()) + " bytes long, more than the " +
                              std::to_string(limit) + " bytes a value holds";
            return false;
        }
        std::memcpy(out, bytes.data(), bytes.size());
        return true;
    }
    if (static_cast<size_t>(length) > stored.size()) {
        t_decodeRefusal = "its stored length " + std::to_string(length) + " is more than the " +
                          std::to_string(stored.size()) + " bytes it holds";
        return false;
    }
    // The cut comes before the conversion because the stored length counts bytes in the database's
    // encoding, not in the client's.
    std::string shown = stored.substr(0, static_cast<size_t>(length));
    const TextEncodings& texts = statementTexts();
    if (isTextDataType(dataType) && texts.converting()) {
        // The stored length counts the text's bytes as stored; delivered, its characters take the
        // bytes of the client's encoding.
        std::string converted;
        if (!convertStoredText(texts, shown, false, converted)) {
            t_decodeRefusal = std::string("its text cannot be given in ") + texts.client->GetName() + ": " +
                              bytesText(shown) + " of " + texts.stored->GetName() + " has no counterpart there";
            return false;
        }
        shown = std::move(converted);
    }
    // Checked after the conversion, which can lengthen a text: the single byte 0xE9 of ISO-8859-1
    // becomes 0xC3 0xA9 in UTF-8, so a value within the limit as stored may exceed it as
    // delivered.
    if (shown.size() > limit) {
        t_decodeRefusal = "its value is " + std::to_string(shown.size()) + " bytes long, more than the " +
                          std::to_string(limit) + " bytes a value holds";
        return false;
    }
    std::memcpy(out, shown.data(), shown.size());
    *delivered = static_cast<int32_t>(shown.size());
    return true;
}

// The parameter marker and bound value of a stored value.
const char* valueMarker(const ZRSesDBBase* session, const StoredValue& value) {
    // Must be used with boundValue on the same StoredValue: a value marked asBytes is bound as
    // bytes and needs the database's own expression to turn them into text, while other values
    // take a plain marker.
    return value.asBytes && session != nullptr ? zr::db::textFromBytes(session->getSessionType()) : "?";
}
ZRSqlParam boundValue(const StoredValue& value) {
    return value.asBytes ? ZRSqlParam::bytes(value.bound) : ZRSqlParam(value.bound);
}

// The stored form of a literal record's value; false with -2607 and the reason noted under its name.
bool literalValue(const ZRSesDBBase* session, const ZRFMgrLiteralInfo* literal, StoredValue* value, int32_t& error) {
    // A success also forgets an earlier refusal under the same name, so valueRefusal does not
    // report a reason that no longer applies.
    std::string reason;
    if (!storedValue(session, literal->literalValue, literal->literalLength, literal->dataType, value, &reason)) {
        noteValueRefusal(literal->literalName, reason);
        error = kOutOfRange;
        return false;
    }
    forgetValueRefusal(literal->literalName);
    return true;
}

// Columns: name, length, value text, data type.
int32_t decodeDelimiter(const ZRSqlRowSet& rows, int row, ZRFMgrDelimiterInfo& d) {
    // The column numbers follow kSelectDelimiters, where the data type comes last; kSelectLiterals
    // has it second. Reordering either SELECT means changing its decoder too.
    return decodeStored(rows.column(row, 0).view(), rows.column(row, 1).asInt(), rows.column(row, 2).view(),
                        rows.column(row, 3).asInt(),
                        {d.delimiterName, d.delimiterValue, sizeof d.delimiterValue, kDelimiterValueLimit,
                         &d.delimiterLength, &d.dataType});
}

// Columns: name, data type, length, value text.
int32_t decodeLiteral(const ZRSqlRowSet& rows, int row, ZRFMgrLiteralInfo& l) {
    // CreateLiteral refuses a record without this mark, so setting it lets a record that was read
    // be passed on for creation.
    l.guard = ZR_RECORD_GUARD;
    return decodeStored(rows.column(row, 0).view(), rows.column(row, 2).asInt(), rows.column(row, 3).view(),
                        rows.column(row, 1).asInt(),
                        {l.literalName, l.literalValue, sizeof l.literalValue, kLiteralValueSize, &l.literalLength,
                         &l.dataType});
}

// Callers append their own WHERE or ORDER BY. The text has no filter on size, so it also returns
// literals too long to be delimiters.
const char* const kSelectDelimiters =
    "SELECT LITRL_NAME, LITRL_LEN, ZR_STORED_HEX(LITRL_VAL), DATA_TYPE_ID FROM ZRF_LITRL";
const char* const kSelectLiterals =
    "SELECT LITRL_NAME, DATA_TYPE_ID, LITRL_LEN, ZR_STORED_HEX(LITRL_VAL) FROM ZRF_LITRL";

}  // namespace

namespace zr::fmgr {

// The stored text of a value: lower-case hexadecimal for raw bytes ("00" when empty), else the text.
std::string hexText(const unsigned char* bytes, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    // An empty value and a single zero byte both give "00"; the length stored beside the text, 0
    // or 1, tells them apart.
    if (length == 0) return "00";
    std::string text;
    text.reserve(2 * length);
    for (size_t i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

// Fills name and data type even when the value is refused; the length is then 0 and the result
// kOutOfRange. The name is copied first because the refusal is noted or forgotten under the name
// as it stands in the record.
int32_t decodeStored(std::string_view name, int32_t length, std::string_view text, int32_t dataType,
                     const LiteralFields& out) {
    copyText(out.name, ZRFMGR_NAME_SIZE, name);
    const uint16_t type = static_cast<uint16_t>(dataType);
    // memcpy writes the 16-bit number through the field's address without requiring that address
    // to be aligned.
    std::memcpy(out.dataType, &type, sizeof type);
    int32_t delivered = 0;
    const bool fits = decodeValue(text, length, dataType, out.value, out.valueSize, out.valueLimit, &delivered);
    const uint16_t stored = fits ? static_cast<uint16_t>(delivered) : 0;
    std::memcpy(out.length, &stored, sizeof stored);
    if (fits)
        forgetValueRefusal(out.name);
    else
        noteValueRefusal(out.name, t_decodeRefusal);
    return fits ? kOk : kOutOfRange;
}

// Decides on both writing and reading whether a value is converted. Adding or removing a number
// here changes how rows already stored with that type are read back.
bool isTextDataType(int32_t dataType) {
    return dataType == 1 || dataType == 2 || dataType == 17 || dataType == 18 || (dataType >= 27 && dataType <= 31);
}

// Upper case, unlike hexText, because defaultLiteralId compares the result with the output of
// ZR_STORED_HEX as text.
std::string upperHex(std::string_view bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * bytes.size());
    for (unsigned char c : bytes) {
        text += kDigits[c >> 4];
        text += kDigits[c & 0x0F];
    }
    return text;
}

// Produces three things that must agree: bound is what the statement sends, stored is what the
// database will hold, and length goes to the length column. A text whose client bytes are 0xC3
// 0xA9 in UTF-8, for an ISO-8859-1 database, has two bytes bound, one byte stored and length 1. On
// false, *out may be partly filled.
bool storedValue(const ZRSesDBBase* session, const unsigned char* value, size_t length, uint16_t dataType,
                 StoredValue* out, std::string* reason) {
    *out = StoredValue();
    // For raw bytes this counts the bytes and not their digits, so a value of 128 bytes passes and
    // becomes a text of 256 digits.
    if (length > kLiteralValueSize) {
        *reason = "its value is " + std::to_string(length) + " bytes long; a literal holds at most " +
                  std::to_string(kLiteralValueSize);
        return false;
    }
    if (dataType == 0) {
        out->bound = hexText(value, length);
        out->stored = out->bound;
        out->length = static_cast<uint16_t>(length);
        return true;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(value), length);
    // The position found counts from 0 and the message from 1: in a three-byte value with the zero
    // in the middle, index 1 is reported as byte 2 of 3.
    const size_t zero = bytes.find('\0');
    if (zero != std::string_view::npos) {
        *reason = "its value holds a zero byte (byte " + std::to_string(zero + 1) + " of " + std::to_string(length) +
                  "), and a value of data type " + std::to_string(dataType) +
                  " is stored as text, which ends at its first zero byte; data type 0 holds raw bytes";
        return false;
    }
    const char* storedName = session != nullptr ? session->getProperty(ZR_SES_DB_ENCODING) : nullptr;
    if (isTextDataType(dataType)) {
        const TextEncodings texts = textEncodings(session);
        out->bound.assign(bytes);
        // This can fail only when a conversion is needed, and textEncodings then has set both
        // encodings, so the message may read their names.
        if (!convertStoredText(texts, bytes, true, out->stored)) {
            *reason = std::string("its text cannot be stored in the database's encoding ") + texts.stored->GetName() +
                      ": " + bytesText(bytes) + " of " + texts.client->GetName() + " has no counterpart there";
            return false;
        }
        // The limit is applied again to the converted text: 100 bytes of 0xE9 in ISO-8859-1 pass
        // the first check but take 200 bytes in UTF-8.
        if (out->stored.size() > kLiteralValueSize) {
            *reason = "its value takes " + std::to_string(out->stored.size()) + " bytes as stored in " +
                      (storedName != nullptr ? storedName : "the database's encoding") +
                      "; a literal holds at most " + std::to_string(kLiteralValueSize);
            return false;
        }
        out->length = static_cast<uint16_t>(out->stored.size());
        return true;
    }
    // Bytes of every other data type are kept as they are. A PostgreSQL text column holds only texts of
    // its encoding; a SQLite one holds any bytes.
    out->stored.assign(bytes);
    out->bound.assign(bytes);
    // Makes valueMarker and boundValue send the value as bytes, so it is not handled as client
    // text.
    out->asBytes = true;
    out->length = static_cast<uint16_t>(length);
    const QORV::UTIK::I18NEncodingContext* encoding =
        storedName != nullptr ? QORV::UTIK::I18NEncoding::GetContext(storedName) : nullptr;
    // The check needs an encoding that is known by name; without one the bytes are accepted as
    // they are.
    if (session != nullptr && zr::db::dialectOf(session->getSessionType()) == zr::db::Dialect::PostgreSQL &&
        encoding != nullptr && !textOf(bytes, *encoding)) {
        *reason = "its value of data type " + std::to_string(dataType) + " is kept as the bytes " + bytesText(bytes) +
                  ", which are no text of the database's encoding " + storedName +
                  "; data type 0 holds raw bytes";
        return false;
    }
    return true;
}

namespace {
// One entry per literal name, with the empty key shared by unnamed values. Being per thread, a
// reason can be read only on the thread where the value was refused.
thread_local std::map<std::string, std::string> t_refusals;
thread_local std::string t_lastRefusal;
}  // namespace

// Replaces an earlier reason under the same name and also becomes the thread's last refusal.
void noteValueRefusal(const char* name, const std::string& reason) {
    const std::string key = name != nullptr ? nameText(name) : std::string();
    t_lastRefusal = (key.empty() ? std::string("a literal value: ") : "the literal \"" + key + "\": ") + reason;
    t_refusals[key] = t_lastRefusal;
}

// Leaves t_lastRefusal alone, so the last reason stays readable after a later success under the
// same name. A name without an entry is no error.
void forgetValueRefusal(const char* name) {
    t_refusals.erase(name != nullptr ? nameText(name) : std::string());
}

// Null asks for the last refusal under whatever name; a name without a noted refusal gives an
// empty string.
std::string valueRefusal(const char* name) {
    if (name == nullptr) return t_lastRefusal;
    const auto found = t_refusals.find(name != nullptr ? nameText(name) : std::string());
    return found != t_refusals.end() ? found->second : std::string();
}

// Returns a reference to the thread's own string, which the next refusal overwrites; copy it to
// keep it.
const std::string& lastValueRefusal() { return t_lastRefusal; }
void forgetLastValueRefusal() { t_lastRefusal.clear(); }

namespace {

// Remembers for which session and encoding names the pair was worked out. The names are kept
// beside the pointer because a session's encoding can change, and a new session can lie at an old
// address.
struct NotedSession {
    const ZRSesDBBase* session = nullptr;
    std::string client, stored;
    TextEncodings texts;
};
thread_local NotedSession t_noted;

}  // namespace

// Sets both encodings or neither. Neither means that texts pass unconverted, which is the result
// for a missing session or property, an unknown encoding name, or two equal encodings.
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
    // Nothing changed since the last call, so the encoding lookups are skipped. A missing property
    // counts as an empty name in this comparison.
    if (session == n.session && c == n.client && d == n.stored) return;
    n.session = session;
    n.client = c;
    n.stored = d;
    n.texts = textEncodings(session);
}

// The reference follows the thread's noted session: a later noteStatementSession call can change
// what it shows.
const TextEncodings& statementTexts() {
    return t_noted.texts;
}

bool convertStoredText(const TextEncodings& texts, std::string_view in, bool toStored, std::string& out) {
    // Copying is the whole work when no conversion applies, and it must come before the pointers
    // are dereferenced below, since they are unset in that case.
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
    StoredValue value;
    // The value is checked before an id is drawn, so a refused value uses up no id.
    if (!literalValue(m_session, literal, &value, m_errorNo)) return 0;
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
    // Also reached when trimming has emptied a name that was given. With id 42 the literal is
    // named "ZRDef_Literal_42", and the caller's record carries that name afterwards.
    if (literal->literalName[0] == '\0') {
        std::snprintf(literal->literalName, sizeof literal->literalName, "%s%u", kDefaultPrefix, id);
    }
    const std::string insert = std::string("INSERT INTO ZRF_LITRL (LITRL_ID, LITRL_NAME, LITRL_LEN, LITRL_VAL, "
                                           "DATA_TYPE_ID) VALUES (?, ?, ?, ") +
                               valueMarker(m_session, value) + ", ?) ON CONFLICT DO NOTHING";
    // With ON CONFLICT DO NOTHING a clash with an existing row inserts nothing and counts as 0
    // rows, so it takes this failure path.
    if (run(insert.c_str(), {id, literal->literalName, value.length, boundValue(value), literal->dataType}) != 1) {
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
    // Checked here because CreateLiteral would accept up to 128 bytes; it also keeps the length
    // within the bytes copied below.
    if (delimiter->delimiterLength > kDelimiterValueLimit) {
        noteValueRefusal(delimiter->delimiterName, "its value is " + std::to_string(delimiter->delimiterLength) +
                                                       " bytes long; a delimiter holds at most " +
                                                       std::to_string(kDelimiterValueLimit));
        m_errorNo = kOutOfRange;
        return 0;
    }
    ZRFMgrLiteralInfo literal;
    std::memset(&literal, 0, sizeof literal);
    literal.guard = ZR_RECORD_GUARD;
    // The record was zeroed and its last name byte is not copied over, so the name is terminated
    // when CreateLiteral checks it.
    std::memcpy(literal.literalName, delimiter->delimiterName, ZRFMGR_NAME_SIZE - 1);
    std::memcpy(literal.literalValue, delimiter->delimiterValue, kDelimiterValueLimit);
    literal.literalLength = delimiter->delimiterLength;
    literal.dataType = delimiter->dataType;
    // CreateLiteral enters inChange again inside this one, so inChange has to allow nesting.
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
    // A value that cannot be delivered leaves the whole record zeroed, and its reason can be had
    // from valueRefusal under the name.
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
    // The walk covers the whole literal table in id order. A literal longer than 16 bytes gets
    // kOutOfRange from the decoder as its row status.
    const int count = run((std::string(kSelectDelimiters) + " ORDER BY LITRL_ID").c_str());
    return firstOfWalk(m_delimiters.rows, m_delimiters.status, m_delimiters.next, count, 0, delimiter, m_errorNo,
                       [this](int row, ZRFMgrDelimiterInfo& record) { return decodeDelimiter(*m_st, row, record); });
}

short ZRFMgrDB::GetNextDelimiter(ZRFMgrDelimiterInfo* delimiter) {
    return walkNext(m_delimiters.rows, m_delimiters.status, m_delimiters.next, delimiter, m_errorNo);
}

// Both kinds share one table, so this deletes the literal of that name whatever its size.
short ZRFMgrDB::DeleteDelimiter(const char* name) { return DeleteLiteral(name); }

short ZRFMgrDB::GetLiteral(ZRGetOp op, ZRFMgrLiteralInfo* literal) {
    if (literal == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    switch (op) {
        case ZRGetByName: {
            // A lookup by name resets the same state that the listing uses, so a listing has to be
            // started again with ZRGetFirst afterwards.
            resetWalk(m_literals.rows, m_literals.status, m_literals.next, -1);
            // The name is copied out first because the record is cleared before it is filled. The
            // bounded length also copes with a name that fills its field without a terminator.
            const std::string name(literal->literalName, boundedLength(literal->literalName, ZRFMGR_NAME_SIZE));
            const int count = run((std::string(kSelectLiterals) + " WHERE LITRL_NAME = ?").c_str(), {name});
            if (count < 1) {
                m_errorNo = count < 0 ? kDbError : kNotFound;
                return 0;
            }
            // Every row found is decoded into the same record, so the last one remains, and one
            // that cannot be decoded refuses the call.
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

// The name parameter finds the literal, while the record's literalName is the name it will have
// afterwards; the two may differ.
short ZRFMgrDB::UpdateLiteral(const char* name, const ZRFMgrLiteralInfo* literal) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (name == nullptr || literal == nullptr || literal->literalName[0] == '\0') {
        m_errorNo = kBadRecord;
        return 0;
    }
    if (literal->literalName[ZRFMGR_NAME_SIZE - 1] != '\0') {
        m_errorNo = kOutOfRange;
        return 0;
    }
    StoredValue value;
    if (!literalValue(m_session, literal, &value, m_errorNo)) return 0;
    const uint32_t id = updatableId(ZRHierLiteral, &ZRFMgrDB::GetLiteralId, name);
    if (id == 0) return 0;
    // The row is addressed by id because its name may change in this same statement. The value
    // marker may be a longer expression, but the bound values must keep the order of the markers.
    const std::string update = std::string("UPDATE ZRF_LITRL SET LITRL_NAME = ?, LITRL_LEN = ?, LITRL_VAL = ") +
                               valueMarker(m_session, value) + ", DATA_TYPE_ID = ? WHERE LITRL_ID = ?";
    return oneRowChanged(
        run(update.c_str(), {literal->literalName, value.length, boundValue(value), literal->dataType, id}));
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

// Finds a literal with a generated name by its stored form, the lowest id winning when several
// match. Text and length must both match: an empty raw value and a single zero byte are both
// stored as "00" and differ only in length 0 or 1.
uint32_t ZRFMgrDB::defaultLiteralId(const std::string& valueText, unsigned short length) {
    // A plain prefix comparison: LIKE would ignore case on SQLite and read "_" as a wildcard.
    const int count = run(
        "SELECT LITRL_ID FROM ZRF_LITRL WHERE SUBSTR(LITRL_NAME, 1, 14) = ? AND ZR_STORED_HEX(LITRL_VAL) = ? AND "
        "LITRL_LEN = ? ORDER BY LITRL_ID",
        {kDefaultPrefix, upperHex(valueText), length});
    if (count < 1) {
        m_errorNo = kNotFound;
        return 0;
    }
    uint32_t id = 0;
    m_st->column(0, 0).getData(&id);
    m_errorNo = kOk;
    return id;
}

// Takes the value text, not the raw bytes, as a zero-terminated string: for the raw bytes 0D 0A it
// is "0d0a" with length 2. The length is compared as given, so it must already count as the table
// does.
uint32_t ZRFMgrDB::GetLiteralIdFromValue(const unsigned char* text, unsigned short length) {
    if (text == nullptr) {
        m_errorNo = kBadRecord;
        return 0;
    }
    // The value text as the caller gives it, in the stored encoding.
    const std::string given(reinterpret_cast<const char*>(text));
    std::string stored;
    // A text that the database's encoding cannot express cannot be in the table either, hence
    // kNotFound.
    if (!convertStoredText(textEncodings(m_session), given, true, stored)) {
        m_errorNo = kNotFound;
        return 0;
    }
    return defaultLiteralId(stored, length);
}

uint32_t ZRFMgrDB::GetOrCreateLiteralIdFromValue(const char* name, const unsigned char* value, unsigned short length,
                                                 unsigned short dataType) {
    m_errorNo = kOk;
    // These cases mean that no literal is wanted. They return 0 with kOk, so a caller must read
    // the error number to tell them from a failure.
    if (name == nullptr || std::strcmp(name, "NONE") == 0 || (name[0] == '\0' && length == 0)) return 0;
    if (value == nullptr && length > 0) {
        m_errorNo = kBadRecord;
        return 0;
    }
    // An unnamed value is looked up by its stored form, and one that form cannot hold exactly is
    // refused at once; a named one only when the literal must be created (CreateLiteral refuses it).
    StoredValue stored;
    std::string reason;
    // Besides the unnamed values, this catches named ones over 128 bytes, which keeps the memcpy
    // below within that size.
    if ((name[0] == '\0' || length > kLiteralValueSize) &&
        !storedValue(m_session, value, length, dataType, &stored, &reason)) {
        noteValueRefusal(name, reason);
        m_errorNo = kOutOfRange;
        return 0;
    }
    // Used before and after creation. An unnamed value is found again after creation because
    // CreateLiteral gives it the default prefix that defaultLiteralId searches for.
    auto find = [&]() { return name[0] != '\0' ? GetLiteralId(name) : defaultLiteralId(stored.stored, stored.length); };

    uint32_t id = find();
    // An id of 0 with kOk means that the lookup did find a row, the reserved one, so nothing is
    // created in its place.
    if (id == 0 && m_errorNo == kOk) {
        m_errorNo = kReservedId;
        return 0;
    }
    if (id != 0) return id;
    if (length == 0) return 0;  // not found (-2605)

    ZRFMgrLiteralInfo literal;
    std::memset(&literal, 0, sizeof literal);
    literal.guard = ZR_RECORD_GUARD;
    // An empty name stays empty here, which makes CreateLiteral generate one.
    std::snprintf(literal.literalName, sizeof literal.literalName, "%s", name);
    std::memcpy(literal.literalValue, value, length);
    literal.literalLength = length;
    literal.dataType = dataType;
    if (!CreateLiteral(&literal)) return 0;
    id = find();
    if (id == 0 && m_errorNo == kOk) m_errorNo = kReservedId;
    return id;
}

// Gives other code the plain decoding without a record. It notes no refusal under a name, and
// *delivered has meaning only when the result is true.
bool zr::fmgr::decodeLiteralValue(std::string_view text, int32_t length, int32_t dataType, unsigned char* out,
                                  size_t size, size_t limit, int32_t* delivered) {
    return decodeValue(text, length, dataType, out, size, limit, delivered);
}

bool ZRFMgrIsTextDataType(int32_t dataType) { return zr::fmgr::isTextDataType(dataType); }
