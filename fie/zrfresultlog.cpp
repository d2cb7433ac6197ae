// The result log of the format export/import program.
#include "zrfresultlog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "zrfmessages.h"

namespace {

// Indexed directly by record type code, so the order is fixed: slot 0 is an unused filler and code
// 22 gives "Plugin". A new name also needs the upper bound in ZRFTypeName raised.
const char* const kTypeNames[] = {
    nullptr,           "Format",           "Parse Control",        "Output Control",
    "Delimiter",       "Field",            "User-Defined Type",    "Literal",
    "Output Master",   "Default Control",  "User-Exit Control",    "Pre/Post-Fix Control",
    "Length Control",  "Math Expression Control", "Substitution Control", "Substring Control",
    "Trim Control",    "Collection Control", "Map",                "Map Link",
    "Format Group",    "Permission",       "Plugin",
};

std::string TypeName(int type) {
    char name[121];
    ZRFTypeName(type, name, static_cast<int>(sizeof name) - 1);
    // strncpy writes no terminator when a name fills all 120 bytes it may use, so the last byte is
    // set here.
    name[sizeof name - 1] = '\0';
    return name;
}

std::string HexText(const void* bytes, int length) {
    std::string text(static_cast<size_t>(2 * length + 3), '\0');
    ZRFBytesToHex(static_cast<const unsigned char*>(bytes), text.data(), length);
    // The buffer is sized for the terminator too; cutting at the first zero keeps that byte out of
    // the string.
    text.resize(std::strlen(text.c_str()));
    return text;
}

}  // namespace

// Codes outside 1 to 22 give "Huh?". A name shorter than size is padded with zeros, but one of
// size bytes or more is cut and left unterminated, so callers must terminate it themselves.
char* ZRFTypeName(const int& type, char* out, const int& size) {
    const char* name = "Huh?";
    if (type >= 1 && type <= 22) name = kTypeNames[type];
    if (out != nullptr && size > 0) std::strncpy(out, name, static_cast<size_t>(size));
    return out;
}

// Writes the high half of each byte first: the bytes 0a ff with length 2 become "0x0aff".
void ZRFBytesToHex(const unsigned char* bytes, char* out, const int& length) {
    static const char kDigits[] = "0123456789abcdef";
    out[0] = '0';
    out[1] = 'x';
    if (length <= 0) {
        out[2] = '0';
        out[3] = '\0';
        return;
    }
    char* p = out + 2;
    for (int i = 0; i < length; ++i) {
        *p++ = kDigits[bytes[i] >> 4];
        *p++ = kDigits[bytes[i] & 0x0f];
    }
    *p = '\0';
}

bool ZRFFileIsEmpty(const char* name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return true;
    char c;
    while (in.get(c)) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    }
    return true;
}

namespace {
// Must accept the same characters as ZRFFileIsEmpty. Otherwise a character that made ZRFLogFileBuf
// empty and open the file could still let the destructor remove it as blank.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
}  // namespace

void ZRFLogFileBuf::Close() {
    if (!m_file.is_open()) return;
    m_file.pubsync();
    m_file.close();
}

// The buffer sets up no put area, so single characters arrive here and take the same path as
// strings. An eof argument carries no character and is answered as success.
ZRFLogFileBuf::int_type ZRFLogFileBuf::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

// Until the file is open, blank text is only collected and reported as written, which keeps the
// stream good. Writing "\n", then "  ", then "ab" opens the file at "ab" and puts "\n  " in front
// of it. Once the file is open, blanks go straight through.
std::streamsize ZRFLogFileBuf::xsputn(const char* s, std::streamsize n) {
    if (!m_file.is_open()) {
        // A failed open is remembered and not tried again; each later write reports 0 characters.
        if (m_failed) return 0;
        if (std::all_of(s, s + n, IsBlank)) {
            m_blanks.append(s, static_cast<size_t>(n));
            return n;
        }
        // This is the point where an earlier run's log is lost, so it must stay behind the blank
        // test.
        if (m_file.open(m_name, std::ios::out | std::ios::trunc) == nullptr) {
            m_failed = true;
            return 0;
        }
        const std::streamsize blanks = static_cast<std::streamsize>(m_blanks.size());
        if (m_file.sputn(m_blanks.data(), blanks) != blanks) return 0;
        m_blanks.clear();
    }
    return m_file.sputn(s, n);
}

// A file not opened yet counts as synced, so flushing a log that has only had blanks neither fails
// nor creates anything.
int ZRFLogFileBuf::sync() {
    if (m_failed) return -1;
    return m_file.is_open() ? m_file.pubsync() : 0;
}

ZRFResultLog::ZRFResultLog(const char* logFileName) : ZRFResultLog(logFileName, false) {}

ZRFResultLog::ZRFResultLog(const char* logFileName, bool hold)
    : m_logFileName(logFileName != nullptr ? logFileName : "") {
    QORV::UTIK::UserMessageCatalogue::AddCatalogue(ZRF_CATALOGUE);
    if (!hold) {
        m_logStream.open(m_logFileName, std::ios::out | std::ios::trunc);
        m_usable = m_logStream.is_open() ? 1 : 0;
    } else {
        std::error_code ec;
        // Asked before the probe, because opening for append creates a missing file and the answer
        // would then be lost. symlink_status looks at a link itself, so a link to a missing target
        // counts as there.
        const bool there =
            std::filesystem::symlink_status(m_logFileName, ec).type() != std::filesystem::file_type::not_found;
        std::ofstream probe(m_logFileName, std::ios::out | std::ios::app);
        m_usable = probe.is_open() ? 1 : 0;
        if (m_usable == 1) {
            m_madeByTry = !there;
            m_holding = true;
            // The stream's own file stays closed; its output goes to the held text.
            m_logStream.std::ostream::rdbuf(&m_held);
        }
    }
    if (m_usable == 0) {
        ZRFWriteMessage(std::cerr, ZRF_MSG_LOG_NOT_OPENED);
        std::cerr << "\n\n" << std::flush;
    }
}

int ZRFResultLog::Settle() {
    if (!m_holding) return 1;
    // Cleared whatever the outcome, so the held text is handed over at most once.
    m_holding = false;
    // Tried again, changing nothing in it: it is emptied only when the run writes to it.
    m_usable = std::ofstream(m_logFileName, std::ios::out | std::ios::app).is_open() ? 1 : 0;
    if (m_usable == 0) {
        // Back to the stream's own file, which is closed: nothing more is written.
        m_logStream.std::ostream::rdbuf(m_logStream.rdbuf());
        ZRFWriteMessage(std::cerr, ZRF_MSG_LOG_NOT_OPENED);
        std::cerr << "\n\n" << std::flush;
        // Has to follow the buffer change, since setting a stream's buffer clears its error state.
        // With badbit set, later output to the log is discarded.
        m_logStream.setstate(std::ios::badbit);
        return 0;
    }
    m_file = std::make_unique<ZRFLogFileBuf>(m_logFileName);
    // The qualified call is needed because ofstream has its own rdbuf, which takes no argument and
    // hides the one that swaps buffers.
    m_logStream.std::ostream::rdbuf(m_file.get());
    // Goes through the new buffer, so held text of only blanks stays in memory there and the file
    // is not touched.
    m_logStream << m_held.str();
    m_logStream.flush();
    m_held.str(std::string());
    return 1;
}

// A log opened without hold was emptied at the start, so it counts as written by this run even
// before the first line.
bool ZRFResultLog::WroteFile() const {
    if (m_holding) return false;
    return m_file ? m_file->Opened() : m_logStream.is_open();
}

ZRFResultLog::~ZRFResultLog() {
    if (m_holding || m_file) {
        // What this run wrote goes when it is only blanks; a file it never wrote to is as it was, and
        // goes only when the try made it.
        const bool wrote = WroteFile();
        // Close makes Opened answer false, which is why the answer was taken before this step. The
        // flush and close put the text on disk before the file is read back below.
        if (m_file) {
            m_logStream.flush();
            m_file->Close();
        }
        // m_file and m_held are declared after m_logStream and so are destroyed before it; the
        // stream must not be left pointing at either.
        m_logStream.std::ostream::rdbuf(m_logStream.rdbuf());
        if ((wrote || m_madeByTry) && ZRFFileIsEmpty(m_logFileName.c_str())) {
            std::error_code ignored;
            std::filesystem::remove(m_logFileName, ignored);
        }
        return;
    }
    if (m_logStream.is_open()) {
        // Closed before the check, as text still in the stream's buffer would make the file look
        // empty and get it removed.
        m_logStream.close();
        // Only a log that holds nothing goes; a first empty line may stand before results.
        if (ZRFFileIsEmpty(m_logFileName.c_str())) {
            std::error_code ignored;
            std::filesystem::remove(m_logFileName, ignored);
        }
    }
}

void ZRFResultLog::ResetStatus() {
    m_status = 0;
    m_statusText.clear();
    m_permissionResult = false;
}

// Drops any text given by SetStatusText, so that call must come after this one. A dbError of 0
// keeps the earlier number: after (-4019, 904), a call with (0, 0) still returns 904.
int ZRFResultLog::SetStatus(const int& status, const int& dbError) {
    m_status = status;
    m_statusText.clear();
    if (dbError != 0) m_dbError = dbError;
    return m_dbError;
}

std::string ZRFResultLog::StatusText() const {
    if (!m_statusText.empty()) return m_statusText;
    std::ostringstream text;
    // The plug-in texts carry the database error number themselves.
    if (m_status == -4306 || m_status == -4307) {
        ZRFWriteMessage(text, ZRFStatusIndex(m_status), m_dbError);
        return text.str();
    }
    ZRFWriteMessage(text, ZRFStatusIndex(m_status));
    if (ZRFStatusShowsDbError(m_status)) text << " (" << m_dbError << ")";
    return text.str();
}

void ZRFResultLog::WriteStatusLine() {
    ZRFWriteMessage(m_logStream, m_permissionResult ? ZRF_MSG_PERMISSION_STATUS_START : ZRF_MSG_STATUS_START);
    m_logStream << StatusText();
}

void ZRFResultLog::ConflictResolved() {
    m_conflictActedOn = false;
    if (!m_firstFailure.empty() && m_firstFailureStatus == -4006 && m_firstFailureLine == m_statusLines) {
        m_firstFailure.clear();
        m_firstFailureStatus = 0;
    }
}

// Only marks the conflict; the first failure keeps its text until LogStatus writes a failed line.
void ZRFResultLog::ConflictActedOn() {
    m_conflictActedOn =
        !m_firstFailure.empty() && m_firstFailureStatus == -4006 && m_firstFailureLine == m_statusLines;
}

void ZRFResultLog::LogResult(const int& type, const char* name, const ZRFInventoryItem* owner) {
    LogResult(type, name, owner, nullptr);
}

// With an owner, the name argument is not used: the first line pairs the component's type with the
// owner's name, the second gives the owner's type and version.
void ZRFResultLog::LogResult(const int& type, const char* name, const ZRFInventoryItem* owner, const char* detail) {
    if (type != 0) {
        const std::string typeName = TypeName(type);
        if (owner != nullptr) {
            ZRFWriteMessage(m_logStream, ZRF_MSG_OWNED_COMPONENT, typeName, owner->name);
            m_logStream << std::endl;
            ZRFWriteMessage(m_logStream, ZRF_MSG_OWNER, TypeName(owner->type), owner->version);
            m_logStream << std::endl;
        } else {
            ZRFWriteMessage(m_logStream, ZRF_MSG_COMPONENT, typeName, name != nullptr ? name : "");
            m_logStream << std::endl;
        }
    }
    LogStatus(detail);
}

void ZRFResultLog::LogStatus(const char* detail) {
    // Declared out here because detail may point into it until the end of the method.
    std::string damage;
    if ((detail == nullptr || *detail == '\0') && m_status != 0 && m_damageDetail) {
        damage = m_damageDetail(m_status);
        detail = damage.c_str();
    }
    WriteStatusLine();
    std::string text = StatusText();
    if (ZRFStatusIndex(m_status) != ZRF_MSG_NO_STATUS_TEXT && detail != nullptr && *detail != '\0') {
        m_logStream << " (" << detail << ")";
        text += std::string(" (") + detail + ")";
    }
    ++m_statusLines;
    if (m_status != 0) {
        m_lastFailure = text;
        m_lastFailureLine = m_statusLines;
        m_lastFailureStatus = m_status;
    }
    // The first failure normally stands once set. It is overwritten only when a conflict was acted
    // on or a unit's made-up failure is to be replaced.
    if (m_status != 0 && (m_firstFailure.empty() || m_conflictActedOn || m_replaceFirstFailure)) {
        m_firstFailure = text;
        m_firstFailureStatus = m_status;
        m_firstFailureLine = m_statusLines;
        m_replaceFirstFailure = false;
    }
    // The conflict mark lasts for one status line, successful or not, whereas
    // m_replaceFirstFailure waits for the next failure.
    m_conflictActedOn = false;
    m_logStream << std::endl << std::endl;
    m_logStream.flush();
}

bool ZRFResultLog::LastFailureSinceHolds(uint64_t since, const std::string& text) const {
    return m_lastFailureLine > since && m_lastFailure.find(text) != std::string::npos;
}

void ZRFResultLog::ReplaceFailuresSince(uint64_t since, bool lastOne) {
    const bool unitsOwn = !m_firstFailure.empty() && m_firstFailureLine > since;
    if (!lastOne) {
        m_replaceFirstFailure = m_firstFailure.empty() || unitsOwn;
        return;
    }
    if (unitsOwn) {
        m_firstFailure = m_lastFailure;
        m_firstFailureStatus = m_lastFailureStatus;
        m_firstFailureLine = m_lastFailureLine;
    }
}

ZRFUnitRefusals::ZRFUnitRefusals(const ZRSesDBBase* session, ZRFResultLog* log)
    : m_refused(session), m_log(log), m_since(log != nullptr ? log->StatusLines() : 0) {}

bool ZRFUnitRefusals::Failed(int type, const char* name, const char* source, int line) {
    if (!m_refused.any()) return false;
    if (m_log == nullptr) return true;
    const std::vector<ZRSqlError> errors = m_refused.errors();
    const std::string reason = zr::db::errorsText(errors);
    // The line of a handler that named the refusal already says it all.
    const std::string first = errors.empty() ? reason : zr::db::errorsText({errors.front()});
    // Only the first refusal's text is searched for, so a handler's line that names just that one
    // is enough to avoid a second line.
    if (m_log->LastFailureSinceHolds(m_since, first)) {
        m_log->ReplaceFailuresSince(m_since, true);
        return true;
    }
    constexpr int32_t kNotReadFromDatabase = -4019;
    ZRFLog(kNotReadFromDatabase, ZRFStatusIndex(kNotReadFromDatabase), source, line);
    // Also drops the permission wording a handler may have left set, which would otherwise start
    // this status line.
    m_log->ResetStatus();
    m_log->SetStatus(kNotReadFromDatabase, 0);
    // Must come before LogResult, which writes the failed line that uses up the flag.
    m_log->ReplaceFailuresSince(m_since, false);
    m_log->LogResult(type, name != nullptr ? name : "", nullptr, reason.c_str());
    return true;
}

void ZRFResultLog::BeginAside() {
    // Asides do not nest: a second begin is ignored, and the first EndAside ends the whole aside.
    if (m_beforeAside != nullptr) return;
    m_aside.str(std::string());
    // Read before the swap, because setting the buffer clears the state.
    m_stateBeforeAside = m_logStream.rdstate();
    m_beforeAside = static_cast<std::ostream&>(m_logStream).rdbuf(&m_aside);
    m_firstFailureBeforeAside = m_firstFailure;
    m_firstFailureStatusBeforeAside = m_firstFailureStatus;
    m_firstFailureLineBeforeAside = m_firstFailureLine;
    m_lastFailureBeforeAside = m_lastFailure;
}

void ZRFResultLog::EndAside(bool keep) {
    if (m_beforeAside == nullptr) return;
    static_cast<std::ostream&>(m_logStream).rdbuf(m_beforeAside);
    m_beforeAside = nullptr;
    // Restores the state after the buffer for the same reason, so a log that had already failed
    // stays failed and kept text is not written to it.
    m_logStream.clear(m_stateBeforeAside);
    if (keep) {
        m_logStream << m_aside.str();
        m_logStream.flush();
    } else {
        m_firstFailure = m_firstFailureBeforeAside;
        m_firstFailureStatus = m_firstFailureStatusBeforeAside;
        m_firstFailureLine = m_firstFailureLineBeforeAside;
        m_lastFailure = m_lastFailureBeforeAside;
    }
    m_aside.str(std::string());
}

void ZRFResultLog::WriteBracketed(const char* text, int tabs) {
    for (int i = 0; i < tabs; ++i) m_logStream << '\t';
    m_logStream << '[' << (text != nullptr ? text : "") << ']' << std::endl;
    m_logStream.flush();
}

// Lines pile up in m_differences across fields until ClearDifferences is called.
void ZRFResultLog::AppendDifference(const char* label, uint32_t first, const std::string& dbValue,
                                    uint32_t between, const std::string& fileValue, uint32_t last) {
    m_differences += '\t';
    m_differences += label != nullptr ? label : "";
    m_differences += ZRFMessageText(first);
    m_differences += dbValue;
    m_differences += ZRFMessageText(between);
    m_differences += fileValue;
    m_differences += ZRFMessageText(last);
}

int ZRFResultLog::CompareInt(const char* label, const int& dbValue, const int& fileValue) {
    if (dbValue == fileValue) return 0;
    AppendDifference(label, ZRF_MSG_DIFF_NUMBER_LABEL, std::to_string(dbValue), ZRF_MSG_DIFF_NUMBER_BETWEEN,
                     std::to_string(fileValue), ZRF_MSG_DIFF_NUMBER_END);
    // Widened before subtracting: 2000000000 against -2000000000 gives 4000000000, which is
    // answered as INT32_MAX.
    const int64_t difference = static_cast<int64_t>(dbValue) - fileValue;
    // Callers only test against 0; keep the sign where the difference does not fit.
    if (difference > INT32_MAX) return INT32_MAX;
    if (difference < INT32_MIN) return INT32_MIN;
    return static_cast<int>(difference);
}

// Null is treated as an empty string on either side. The comparison is case-sensitive, "NONE"
// included.
int ZRFResultLog::CompareString(const char* label, const char* dbValue, const char* fileValue) {
    const char* a = dbValue != nullptr ? dbValue : "";
    const char* b = fileValue != nullptr ? fileValue : "";
    const int order = std::strcmp(a, b);
    if (order == 0) return 0;
    if ((*a == '\0' && std::strcmp(b, "NONE") == 0) || (*b == '\0' && std::strcmp(a, "NONE") == 0)) return 0;
    AppendDifference(label, ZRF_MSG_DIFF_STRING_LABEL, a, ZRF_MSG_DIFF_STRING_BETWEEN, b, ZRF_MSG_DIFF_STRING_END);
    return order < 0 ? -1 : 1;
}

// A length of 0 or less is equal without either pointer being read. The sign follows the first
// differing byte, taken as unsigned.
int ZRFResultLog::CompareBytes(const char* label, const void* dbValue, const void* fileValue, const int& length) {
    if (length <= 0) return 0;
    const int order = std::memcmp(dbValue, fileValue, static_cast<size_t>(length));
    if (order == 0) return 0;
    AppendDifference(label, ZRF_MSG_DIFF_NUMBER_LABEL, HexText(dbValue, length), ZRF_MSG_DIFF_NUMBER_BETWEEN,
                     HexText(fileValue, length), ZRF_MSG_DIFF_NUMBER_END);
    return order < 0 ? -1 : 1;
}

// The status line shows the current status, so it must be set beforehand. The console gets only
// the heading, and the difference text is not cleared here.
void ZRFResultLog::LogDifferences(const ZRFInventoryItem& item) {
    ++m_differing;
    std::cerr << std::endl;
    ZRFWriteMessage(std::cerr, ZRF_MSG_DIFFERS_HEADING, TypeName(item.type), item.name);
    std::cerr << std::endl;
    LogResult(item.type, item.name, nullptr);
    m_logStream << m_differences << std::endl;
    m_logStream.flush();
}

void ZRFResultLog::PrintDifferences() {
    std::cout << m_differences << std::endl;
}

void ZRFResultLog::ReportFailedItem(const ZRFInventoryItem& item) {
    ZRFStartErrorLine();
    ZRFWriteMessage(std::cerr, ZRF_MSG_FAILED_ITEM, TypeName(item.type), item.name);
    // Version 0 is left out of the line.
    if (item.version != 0) ZRFWriteMessage(std::cerr, ZRF_MSG_FAILED_ITEM_VERSION, item.version);
    ZRFWriteMessage(std::cerr, ZRF_MSG_FAILED_ITEM_END);
    std::cerr << std::endl;
}
