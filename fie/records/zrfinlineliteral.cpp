/*
 * Decodes, checks and encodes the names, numbers and literal values that records carry inline, and
 * gives control handlers the steps they share for the literal a control holds. The decoders move
 * the caller's cursor past a token and answer 0 or -4004. Why a token was refused is kept in one
 * shared slot, and an overlong value in another; a later note replaces the earlier one, so a slot
 * has to be read before decoding goes on. ZRFInlineLiteral points into the caller's record, so
 * resolving a renamed literal changes that record itself.
 */
#include "zrfinlineliteral.h"

#include <pvx26tools/zrqelf.h>
#include <pvx26tools/zrqelffault.h>
#include <xrformats/zrfmgr.h>
#include <zrcommon/zrctyparray.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <vector>

#include "records/zrfmgrliteral.h"
#include "zrfexportfile.h"
#include "zrfmessages.h"
#include "zrfmgrie.h"
#include "zrfprint.h"

// The name buffer needs room for kZRFRecordNameMax bytes and the closing zero. It is emptied
// first, so a token that is missing or too long leaves an empty name.
int ZRFDecodeNameField(char** cursor, const char* separator, bool triplets, char* name) {
    name[0] = '\0';
    // Kept from before the decoding, which moves the cursor, so that a note points to where the
    // token begins.
    const char* start = cursor != nullptr ? *cursor : nullptr;
    const char* text = ZRDecodeQELF(cursor, separator);
    if (text == nullptr) return -4004;
    const size_t length = std::strlen(text);
    if (triplets) {
        // An incomplete last triplet holds no byte.
        if (length / 3 > static_cast<size_t>(kZRFRecordNameMax)) {
            ZRFNoteNameTooLong(start, length / 3);
            return -4004;
        }
        if (ZRFDecodeDecimalTriplets(name, kZRFRecordNameMax, text, static_cast<int>(length)) < 0)
            return -4004;
        return 0;
    }
    if (length > static_cast<size_t>(kZRFRecordNameMax)) {
        ZRFNoteNameTooLong(start, length);
        return -4004;
    }
    std::memcpy(name, text, length);
    name[length] = '\0';
    return 0;
}

namespace {
ZRFBadToken g_badToken;
}  // namespace

ZRFBadToken ZRFLastBadToken() { return g_badToken; }

void ZRFForgetBadToken() { g_badToken = ZRFBadToken(); }

void ZRFNoteBadToken(const char* at, std::string why) { g_badToken = {at, std::move(why)}; }

// Accepts an optional minus and digits up to the end of the text; a plus sign, a blank or an empty
// text is refused. The value is left alone on failure. The bounds have to lie within the range of
// int, since the result is cast to it.
bool ZRFParseWholeNumber(const char* text, int64_t minimum, int64_t maximum, int& value) {
    const char* p = text;
    const bool negative = *p == '-';
    if (negative) ++p;
    if (*p < '0' || *p > '9') return false;
    int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        // Tested after each digit, so the magnitude is at most 2^32 before the next multiplication
        // by 10 and cannot overflow 64 bits, however many digits follow.
        if (magnitude > int64_t{1} << 32) return false;
    }
    if (*p != '\0') return false;
    const int64_t number = negative ? -magnitude : magnitude;
    if (number < minimum || number > maximum) return false;
    value = static_cast<int>(number);
    return true;
}

int ZRFDecodeNumberField(char** cursor, const char* separator, int& value, int64_t minimum, int64_t maximum) {
    char* start = cursor != nullptr ? *cursor : nullptr;
    const char* text = ZRDecodeQELF(cursor, separator);
    if (text == nullptr) return -4004;
    if (!ZRFParseWholeNumber(text, minimum, maximum, value)) {
        // Never read as far as it goes: "8x" is no 8, nor "7" a flag's 1.
        const std::string shown = ZRQELFShowBytes(text, std::strlen(text));
        // The messages take 32-bit numbers, so wider bounds are cut to that range for display; the
        // check itself used the full ones.
        const int32_t low = static_cast<int32_t>(std::max<int64_t>(minimum, INT32_MIN));
        const int32_t high = static_cast<int32_t>(std::min<int64_t>(maximum, INT32_MAX));
        // The parser does not say why it refused. With bounds 0 and 1, "7" is a whole number out
        // of range, while "8x" is no number and gets the message that names the range.
        if (ZRFIsWholeNumberText(text))
            ZRFNoteBadToken(start, ZRFMessageText(ZRF_MSG_OUT_OF_RANGE, shown, low, high));
        else if (minimum == INT32_MIN && maximum == INT32_MAX)
            ZRFNoteBadToken(start, ZRFMessageText(ZRF_MSG_NO_WHOLE_NUMBER, shown));
        else
            ZRFNoteBadToken(start, ZRFMessageText(ZRF_MSG_NO_NUMBER_IN_RANGE, shown, low, high));
        return -4004;
    }
    return 0;
}

// Looks at the form and not the size: twenty digits pass here although ZRFParseWholeNumber refuses
// them, which makes them out of range and not malformed.
bool ZRFIsWholeNumberText(const char* text) {
    const char* p = text;
    if (*p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
    return *p == '\0';
}

void ZRFNoteNameTooLong(const char* at, size_t bytes) {
    ZRFNoteBadToken(at, ZRFMessageText(ZRF_MSG_NAME_TOO_LONG, static_cast<int32_t>(std::min<size_t>(bytes, INT32_MAX)),
                                       static_cast<int32_t>(kZRFRecordNameMax)));
}

void ZRFNoteLengthPastValue(const char* at, int stated, int bytes) {
    ZRFNoteBadToken(at, ZRFMessageText(ZRF_MSG_LENGTH_PAST_VALUE, static_cast<int32_t>(stated),
                                       static_cast<int32_t>(bytes)));
}

bool ZRFRepeatsName(const char* at, const char* repeated, const char* name, const char* kind) {
    if (std::strcmp(repeated, name) == 0) return true;
    ZRFNoteBadToken(at, ZRFMessageText(ZRF_MSG_NOT_THE_OWN_NAME, ZRQELFShowBytes(repeated, std::strlen(repeated)),
                                       std::string(kind), ZRQELFShowBytes(name, std::strlen(name))));
    return false;
}

uint16_t ZRFInlineLiteral::GetLength() const {
    uint16_t value = 0;
    // Copied as bytes, because the pointer leads into a record and need not be aligned for a
    // uint16_t.
    std::memcpy(&value, length, sizeof value);
    return value;
}

// Can be const because it writes through the pointer into the record and leaves the pointer itself
// unchanged.
void ZRFInlineLiteral::SetLength(uint16_t value) const {
    std::memcpy(length, &value, sizeof value);
}

namespace {
ZRFOverlongValue g_overlong;
}  // namespace

ZRFOverlongValue ZRFLastOverlongValue() { return g_overlong; }

void ZRFForgetOverlongValue() { g_overlong = ZRFOverlongValue(); }

// Decodes the value a second time into a larger buffer, to learn its real size after a decode into
// the record's field has failed. It works on its own copy of the cursor. A value that fails here
// too, or is within the limit, leaves no note.
void ZRFNoteOverlongValue(char* at, const char* separator, int limit) {
    static std::vector<unsigned char> scratch(1 << 16);
    char* probe = at;
    int count = 0;
    if (at != nullptr &&
        ZRDecodeQELF(&probe, separator, scratch.data(), static_cast<int>(scratch.size()), &count, false) != nullptr &&
        count > limit) {
        g_overlong = {at, count, limit};
    }
}

// Reads a value, a comma and the stated length. The length may be smaller than the number of
// decoded bytes but not larger: one zero byte with length 0 is how ZRFEncodeInlineValue writes an
// empty value. The length field is written after all checks, but the value buffer may already be
// changed when -4004 comes back.
int ZRFDecodeInlineValue(char** cursor, const char* lengthSeparator, unsigned char* value, void* length,
                         int* decoded) {
    int count = 0;
    char* start = *cursor;
    if (ZRDecodeQELF(cursor, ",", value, kZRFRecordValueMax, &count, false) == nullptr) {
        ZRFNoteOverlongValue(start, ",");
        return -4004;
    }
    int stated = 0;
    char* lengthAt = *cursor;
    if (ZRFDecodeNumberField(cursor, lengthSeparator, stated, 0, kZRFRecordValueMax) != 0) return -4004;
    if (stated > count) {
        ZRFNoteLengthPastValue(lengthAt, stated, count);
        return -4004;
    }
    const uint16_t stored = static_cast<uint16_t>(stated);
    std::memcpy(length, &stored, sizeof stored);
    if (decoded != nullptr) *decoded = count;
    return 0;
}

int ZRFEncodeInlineValue(std::ostream& out, const unsigned char* value, int length, const char* separator) {
    static const unsigned char kZero = 0;
    // An empty value still needs a token, so a single zero byte stands for it.
    if (length <= 0) return ZREncodeQELF(out, &kZero, 1, separator);
    return ZREncodeQELF(out, value, std::min(length, kZRFRecordValueMax), separator);
}

void ZRFApplyBlankRule(unsigned char* value, uint16_t length, int decoded) {
    // A lone blank with stated length 0 means an empty value and becomes the zero byte; a blank
    // with length 1 is real data and stays.
    if (length == 0 && decoded == 1 && value[0] == ' ') value[0] = 0;
}

bool ZRFNamesLiteral(const char* name) {
    return !ZRFIsNone(name);
}

void ZRFLiteralFromInline(const ZRFInlineLiteral& inl, ZRFMgrLiteralInfo& literal) {
    // Clearing the whole record first also ends the name with a zero, since the copy below never
    // fills its last byte.
    std::memset(&literal, 0, sizeof literal);
    std::strncpy(literal.literalName, inl.name, sizeof literal.literalName - 1);
    const int length = std::min<int>(inl.GetLength(), kZRFRecordValueMax);
    std::memcpy(literal.literalValue, inl.value, static_cast<size_t>(length));
    literal.literalLength = static_cast<uint16_t>(length);
    // The stored literal's own data type, so that a literal written through its control reads back
    // as the same literal.
    uint16_t dataType = 0;
    if (inl.dataType != nullptr) std::memcpy(&dataType, inl.dataType, sizeof dataType);
    literal.dataType = dataType;
    literal.guard = ZR_RECORD_GUARD;
}

int ZRFResolveRenamedLiteral(ZRFRenamedList* renamed, ZRFMgrDB* db, uint32_t notice,
                             const ZRFInlineLiteral& inl) {
    if (renamed == nullptr || renamed->Count() == 0 || !ZRFNamesLiteral(inl.name)) return 0;
    ZRFInventoryItem original;
    std::strncpy(original.name, inl.name, sizeof original.name - 1);
    original.type = REC_LITERAL;
    const ZRFRenamedComp key(original, original);
    ZRFRenamedComp* entry = renamed->Search(key);
    if (entry == nullptr) return 0;
    const char* newName = entry->GetRenamed().name;
    ZRFWriteMessage(std::cout, notice, inl.name, newName);
    std::cout << "\n\n";
    std::cout.flush();

    ZRFMgrLiteralInfo literal;
    ZRFClearRecord(literal);
    ZRFCopyName(literal.literalName, sizeof literal.literalName, newName);
    // The record is still unchanged when this fails, so on -4240 it keeps the old name and value.
    if (db == nullptr || !db->GetLiteral(ZRGetByName, &literal)) return -4240;
    std::strncpy(inl.name, newName, static_cast<size_t>(kZRFRecordNameMax));
    inl.name[kZRFRecordNameMax] = '\0';
    const int length = std::min<int>(literal.literalLength, kZRFRecordValueMax);
    // The old value may be longer than the new one; without clearing, its tail would remain behind
    // the copied bytes.
    std::memset(inl.value, 0, static_cast<size_t>(kZRFRecordValueMax));
    std::memcpy(inl.value, literal.literalValue, static_cast<size_t>(length));
    inl.SetLength(static_cast<uint16_t>(length));
    return 0;
}

int ZRFCheckFailedLiteral(ZRFInventoryList* failed, const char* name) {
    if (failed == nullptr || failed->Count() == 0 || !ZRFNamesLiteral(name)) return 0;
    ZRFInventoryItem key;
    std::strncpy(key.name, name, sizeof key.name - 1);
    key.type = REC_LITERAL;
    return failed->Find(key) >= 0 ? -4009 : 0;
}

int ZRFControlHandler::Export(const char* name, std::ostream* out) {
    if (!m_valid) return 0;
    try {
        m_log->ResetStatus();
        std::strncpy(m_item.name, name != nullptr ? name : "", sizeof m_item.name - 1);
        // Every kind says why its read failed: a run that fails names its reason in the log.
        const ZRFNameRead read(m_session);
        if (ReadByName(name != nullptr ? name : "") != 1)
            return ReadByNameFailed(read, ReadFailedCode(), FailedReadCarriesDbError());
        // From here on the item has the name as read from the database, not as the caller wrote
        // it.
        std::strncpy(m_item.name, CurrentName(), sizeof m_item.name - 1);
        if (ReadDetails() != 1) return 0;
        // Either way the literal goes out before the record that uses it. The handler's choice
        // decides whether that also happens for a control already processed: here it does, in the
        // later call it does not.
        if (LiteralBeforeInventory() && ExportDependencies(out) != 1) return 0;
        if (IsProcessed()) return 1;
        if (!LiteralBeforeInventory() && ExportDependencies(out) != 1) return 0;
        if (WriteRecord(out) != 1) return 0;
        // Marked after the write has succeeded, so a record that could not be written does not
        // count as processed.
        if (MarkProcessed() != 1) return 0;
        return ExportPermission(out);
    } catch (const std::bad_alloc&) {
        Fail(ZRF_NO_MEMORY_LIST, false, __LINE__);
        m_log->LogResult(m_item.type, m_item.name, nullptr);
        return 0;
    }
}

std::string ZRFControlHandler::ValueRefusal() {
    const ZRFInlineLiteral inl = InlineLiteral();
    // The literal's own refusal goes first; the general one is asked for when there is none.
    const std::string own = inl.name != nullptr ? ZRFMgr::GetValueRefusal(inl.name) : std::string();
    return own.empty() ? ZRFRecordHandler::ValueRefusal() : own;
}

int ZRFControlHandler::ExportDependencies(std::ostream* out) {
    return ExportLiteral(InlineLiteral(), out);
}

int ZRFControlHandler::ExportLiteral(const ZRFInlineLiteral& inl, std::ostream* out) {
    // A control without a literal has nothing to export, which counts as success.
    if (inl.name == nullptr || !ZRFNamesLiteral(inl.name)) return 1;
    ZRFMgrLiteralInfo literal;
    ZRFLiteralFromInline(inl, literal);
    ZRFMgrLiteral handler(m_session, m_fmgr, m_inventory, m_log, &literal, m_recordVersion);
    if (!handler.IsValid()) return 0;
    return handler.Export(literal.literalName, out);
}

int ZRFControlHandler::ResolveRenamed() {
    return ResolveRenamedLiteral(InlineLiteral(), LiteralNotice());
}

int ZRFControlHandler::ResolveRenamedLiteral(const ZRFInlineLiteral& inl, uint32_t notice) {
    if (inl.name == nullptr) return 1;
    const int code = ZRFResolveRenamedLiteral(g_fmgrIe.GetRenamedList(), m_fmgr, notice, inl);
    // The free functions answer 0 when all is well and the handler's methods 1, so the code is
    // translated here and any other code goes to Fail.
    return code == 0 ? 1 : Fail(code, false, __LINE__);
}

int ZRFControlHandler::CheckFailedReferences() {
    return CheckFailedLiteral(InlineLiteral().name);
}

int ZRFControlHandler::CheckFailedLiteral(const char* name) {
    if (name == nullptr) return 1;
    // The handler's inventory serves as the list of failed components here, so a control whose
    // literal is in it fails with -4009.
    const int code = ZRFCheckFailedLiteral(m_inventory, name);
    return code == 0 ? 1 : Fail(code, false, __LINE__);
}
