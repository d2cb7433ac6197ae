#pragma once
// Shared pieces of the formatter manager's own sources (and its tests).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pvx26base/zrchangescope.h"
#include "pvx26base/zrreadsnapshot.h"
#include "pvx26base/zrrefused.h"
#include "utik21/logobject.h"
#include "xrformats/zrfmgrnesting.h"
#include "xrformats/zrfmgrtypes.h"

class ZRSesDBBase;
namespace QORV::UTIK {
class I18NEncodingContext;
}

namespace zr::fmgr {

// The encodings a session exchanges texts in and stores them in; both null when it converts nothing.
// A text value's stored length counts its bytes as stored; a reader's, its bytes as delivered.
struct TextEncodings {
    const QORV::UTIK::I18NEncodingContext* client = nullptr;
    const QORV::UTIK::I18NEncodingContext* stored = nullptr;
    bool converting() const { return client != nullptr && stored != nullptr; }
};
TextEncodings textEncodings(const ZRSesDBBase* session);
// Every statement of the formatter manager notes its session here, so that the rows decoded after it
// are read in that session's encodings (the management libraries run on one thread each).
void noteStatementSession(const ZRSesDBBase* session);
const TextEncodings& statementTexts();
// The text in the stored encoding (toStored) or back in the client's; false when a character has no
// counterpart or the bytes are no characters. Unchanged when nothing converts.
bool convertStoredText(const TextEncodings& texts, std::string_view in, bool toStored, std::string& out);

// Whether a data type's values are text, converted between encodings (1, 2, 17, 18, 27 to 31). The
// values of every other data type but 0 are bytes kept as they are; data type 0 stores raw bytes as
// hexadecimal.
bool isTextDataType(int32_t dataType);

// A literal value as LITRL_VAL and LITRL_LEN hold it.
struct StoredValue {
    std::string stored;    // the column's bytes as stored
    std::string bound;     // what a statement binds: the text (the session converts it) or the bytes
    bool asBytes = false;  // bound as bytes, through zr::db::textFromBytes
    uint16_t length = 0;   // LITRL_LEN
};
// The stored form of a value of `length` bytes; false with the reason when the stored form cannot
// hold it exactly (too long, a zero byte in a text, a text or bytes the database's encoding refuses).
bool storedValue(const ZRSesDBBase* session, const unsigned char* value, size_t length, uint16_t dataType,
                 StoredValue* out, std::string* reason);
// Upper-case hexadecimal, as ZR_STORED_HEX gives a column's bytes.
std::string upperHex(std::string_view bytes);

// Why the value of a literal (by name; "" for an unnamed one) was refused on its way into or out of
// the database, kept for the calling thread until the literal is stored or read again.
void noteValueRefusal(const char* name, const std::string& reason);
void forgetValueRefusal(const char* name);
std::string valueRefusal(const char* name);
// The last such reason, and its end when a change begins.
const std::string& lastValueRefusal();
void forgetLastValueRefusal();

// Error numbers.
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kBadPosition = -2600;
inline constexpr int32_t kBadRecord = -2601;
inline constexpr int32_t kBadRequest = -2602;
inline constexpr int32_t kReservedId = -2603;
inline constexpr int32_t kDbError = -2604;
inline constexpr int32_t kNotFound = -2605;
inline constexpr int32_t kOutOfRange = -2607;
inline constexpr int32_t kBadDataType = -2608;
inline constexpr int32_t kBadOperation = -2609;
inline constexpr int32_t kNoDataAttr = -2606;
inline constexpr int32_t kBadDataAttr = -2610;
inline constexpr int32_t kBadDateTimeUse = -2628;
inline constexpr int32_t kBadYearCutoff = -2629;
inline constexpr int32_t kNoUpdateRight = -5021;
inline constexpr int32_t kNoDeleteRight = -5022;
inline constexpr int32_t kNoNewPermissions = -5505;
inline constexpr int32_t kInsertRefused = -2642;

// A zeroed request record with its guard word set.
template <class T>
T blankRecord() {
    T r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.guard = ZR_RECORD_GUARD;
    return r;
}

// Sets an error number and answers 0, for the refusals of an operation.
inline short refuse(int32_t& error, int32_t code) {
    error = code;
    return 0;
}

// A change's transaction: the session layer's change scope (zrchangescope.h). Outside a caller's
// transaction the change runs in one of its own, committed when the change succeeded, else rolled
// back; inside the caller's transaction it is taken back whole when it fails. Either way the writers'
// turn is held before the change reads anything, and a statement that failed during the change (a
// taken name that it refuses by itself aside) makes it fail with -2604, keeping the database's errors
// on the session for the report (a refusal that only saw a failed read is no refusal). A begin or turn
// the database refused fails with -2604 likewise.
// Begins: forgets the last failed read and value refusal of the thread.
void changeBegins(int32_t& error);
// The change's answer after the scope ended it.
short endChange(ZRSesDBBase* session, zr::db::ChangeScope& scope, short result, int32_t& error);

// Runs `change` (a callable answering 1 or 0) as one change.
template <class Change>
short inChange(ZRSesDBBase* session, int32_t& error, Change&& change) {
    changeBegins(error);
    zr::db::ChangeScope scope(session);
    if (!scope.begun()) return refuse(error, kDbError);
    short result = 0;
    try {
        result = change();
    } catch (...) {
        endChange(session, scope, 0, error);
        throw;
    }
    return endChange(session, scope, result, error);
}

// Which -2604 came from a walk's read, so that its text says a read failed: the error number of the
// object whose walk failed, kept for the calling thread until a change of that object begins or the
// object goes.
void noteFailedRead(const int32_t* error);
void forgetFailedRead(const int32_t* error);
bool failedRead(const int32_t* error);

// A read over several statements from one commit (zr::db::ReadScope): another writer's commit between
// two of them (an import that replaces a format) would make it answer for a state the database never
// had. False, with -2604 as a failed read and the database's errors kept for the report, when the
// database refused the read transaction.
bool readScopeHeld(const zr::db::ReadScope& scope, int32_t& error);

// Runs `read` under one commit when it runs `several` statements (else as it is); its zero when the
// read transaction was refused.
template <class Read>
auto oneCommitIf(bool several, ZRSesDBBase* session, int32_t& error, Read&& read) -> decltype(read()) {
    std::optional<zr::db::ReadScope> scope;
    if (several && !readScopeHeld(scope.emplace(session), error)) return decltype(read()){};
    return read();
}

template <class Read>
auto oneCommit(ZRSesDBBase* session, int32_t& error, Read&& read) -> decltype(read()) {
    return oneCommitIf(true, session, error, std::forward<Read>(read));
}

// Reads the ids one step down (the members that can hold others) or up (the holders) a nesting
// relation; false when the database failed.
using NestingStep = std::function<bool(uint32_t id, std::vector<uint32_t>& next)>;
// The verdict on a new link that puts `child` under `parent`, by the rule of xrformats/zrfmgrnesting.h:
// a cycle when the child is the parent or reaches it; too deep when the longest chain through the new
// link would be longer than the limit. A cycle already stored on the way counts as a cycle. False
// when a read failed.
bool nestingAfterLink(uint32_t parent, uint32_t child, const NestingStep& down, const NestingStep& up,
                      ZRNesting& verdict);

// The library's log object "ZRFmgr", through which error texts are made.
QORV::UTIK::ZRLogObject& fmgrLog();

// Range checks of control settings.
bool isValidCntlType(int32_t type);
bool isValidTypeCode(int16_t code);
// Mode 1: legacy output controls; mode 2: output masters.
bool isValidFieldType(int16_t fieldType, int mode);
bool isValidOperationType(int16_t operationType, int mode);
bool isValidTrim(int32_t trim);
bool isValidPlace(int32_t place);
// The table that holds a control kind's rows; null for kinds without one.
const char* defaultCntlTable(int32_t type);

// The length of a name field's text up to its terminator or `size` bytes, whichever comes first.
inline size_t boundedLength(const char* text, size_t size) {
    const void* zero = std::memchr(text, '\0', size);
    return zero == nullptr ? size : static_cast<size_t>(static_cast<const char*>(zero) - text);
}

// Turns a stored literal value (hexadecimal for data type 0, else text) back into bytes in a field of
// `size` bytes holding at most `limit`, cleared first. `length` is the stored length; a text's length
// as delivered (in the client's encoding) goes to *delivered. False, with nothing written past the
// field, for a value that does not fit or decode, or whose stored length is not its stored bytes'.
bool decodeLiteralValue(std::string_view text, int32_t length, int32_t dataType, unsigned char* out, size_t size,
                        size_t limit, int32_t* delivered);

// A name field of a record as text: up to its terminator (121 bytes at most), trailing blanks cut.
inline std::string nameText(const char* field) {
    std::string_view text(field, boundedLength(field, ZRFMGR_NAME_SIZE));
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
}

// A name field as a create stores it: leading and trailing blanks cut.
inline std::string storedName(const char* field) {
    std::string text = nameText(field);
    const size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

// Whether an update that renames `oldName` to the record's `newField` meets another component of the
// kind under that name: the re-create would fail on its unique name, so the update is refused first.
inline bool renameTaken(const char* oldName, const char* newField, const std::function<uint32_t(const char*)>& lookup) {
    const std::string newName = storedName(newField);
    return !newName.empty() && newName != storedName(oldName) && lookup(newName.c_str()) != 0;
}

// Whether a name field ends within its 121 bytes.
inline bool nameTerminated(const char* field) { return field[ZRFMGR_NAME_SIZE - 1] == '\0'; }

// Date/time data types: 27 to 29 take the default patterns 1 to 3, 30 a custom pattern.
inline constexpr short kFirstDateTimeType = 27;
inline constexpr short kCustomDateTimeType = 30;
// GetDataAttrId's answer when there is no attribute.
inline constexpr uint32_t kNoAttribute = 0xFFFFFFFFu;

// Cuts leading and trailing blanks from a zero-terminated name in place.
inline void trimName(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
    size_t start = 0;
    while (text[start] == ' ') ++start;
    if (start > 0) std::memmove(text, text + start, n - start + 1);
}

// Copies text into a field of `size` bytes (zero-filled first), cut to fit, trailing blanks removed.
inline void copyText(char* field, size_t size, std::string_view text) {
    std::memset(field, 0, size);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    const size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(field, text.data(), n);
}

// The stored text of a value: lower-case hexadecimal for raw bytes ("00" when empty).
std::string hexText(const unsigned char* bytes, size_t length);

// Where one stored literal row goes in a record: name, value field, length and data type.
struct LiteralFields {
    char* name;
    unsigned char* value;
    size_t valueSize;
    size_t valueLimit;
    void* length;  // 16-bit fields of a packed record, written through memcpy
    void* dataType;
};

// Fills the fields from a stored row. A value that does not fit or decode leaves the name and data
// type, length 0 and an empty value, and answers -2607; else 0.
int32_t decodeStored(std::string_view name, int32_t length, std::string_view text, int32_t dataType,
                     const LiteralFields& out);

}  // namespace zr::fmgr

namespace zr::fmgr {

// Caches `count` query rows at indexes base, base + 1, ... of a cursor's arrays, sized once for the
// count. decode(row, record) fills a zeroed record and answers the row's status (0 or an error number
// handed out with the row).
template <class T, class Decode>
void fillRows(ZRctypArray<T>& rows, ZRctypArray<int32_t>& status, int count, int base, Decode&& decode) {
    rows.Clear();
    status.Clear();
    rows.Reserve(count + base + 8);
    status.Reserve(count + base + 8);
    for (int i = 0; i < count; ++i) {
        T& record = rows.At(base + i);
        std::memset(static_cast<void*>(&record), 0, sizeof(T));
        status.At(base + i) = decode(i, record);
    }
}

// Copies the cached row at `index` to the caller; its status becomes the error number.
template <class T>
short handOut(ZRctypArray<T>& rows, ZRctypArray<int32_t>& status, int index, T* out, int32_t& error) {
    *out = rows.At(index);
    const int32_t* rowStatus = status.Get(index);
    error = rowStatus != nullptr ? *rowStatus : 0;
    return 1;
}

// Empties a cursor before its query; `next` as the walk's kind starts it.
template <class T>
void resetWalk(ZRctypArray<T>& rows, ZRctypArray<int32_t>& status, int32_t& next, int32_t start) {
    rows.Clear();
    status.Clear();
    next = start;
}

// The rest of a GetFirst once its query ran (`count` rows): caches the rows from index `base`, hands
// out the first and points the walk after it. No row gives 0 with -2605.
template <class T, class Decode>
short firstOfWalk(ZRctypArray<T>& rows, ZRctypArray<int32_t>& status, int32_t& next, int count, int base, T* out,
                  int32_t& error, Decode&& decode) {
    // A query that failed is the database's error, never an empty list.
    if (count < 0) {
        error = kDbError;
        noteFailedRead(&error);
        return 0;
    }
    if (count < 1) {
        error = kNotFound;
        return 0;
    }
    fillRows(rows, status, count, base, decode);
    next = base + 1;
    return handOut(rows, status, base, out, error);
}

// GetNext of a walk started at index 0: no walk or the end gives 0 with error 0.
template <class T>
short walkNext(ZRctypArray<T>& rows, ZRctypArray<int32_t>& status, int32_t& next, T* out, int32_t& error) {
    if (out == nullptr) {
        error = kBadRecord;
        return 0;
    }
    const int last = rows.GetLast() < 0 ? 0 : rows.GetLast();
    if (next < 0 || next > last || rows.GetLast() < 0) {
        error = kOk;
        return 0;
    }
    return handOut(rows, status, next++, out, error);
}

// ZRGetNext of a ZRGetOp reader: -2602 unless a ZRGetFirst started the walk; the end gives 0 with
// error 0.
template <class T>
short nextOfReader(ZRctypArray<T>& rows, ZRctypArray<int32_t>& status, int32_t& next, T* out, int32_t& error) {
    if (next < 1) {
        error = kBadRequest;
        return 0;
    }
    if (next > rows.GetLast()) {
        error = kOk;
        return 0;
    }
    return handOut(rows, status, next++, out, error);
}

}  // namespace zr::fmgr
