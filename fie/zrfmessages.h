#pragma once
// The tool's message set and log object, the status codes and the catalogue indexes the driver uses,
// and the one logging rule every site of the tool follows.
#include <cstdint>
#include <ostream>
#include <string>

#include <utik21/logobject.h>
#include <xrformats/zrfmgrnesting.h>
#include <utik21/usermessage.h>

// "Fmtport Message Set"; catalogue "FmtportUserMessages.ctg".
extern QORV::UTIK::UserMessageSet g_ieMessageSet;
// "Fmtport", flags 0x7FC; the tool logs under ZRF_LOG_FLAG.
extern QORV::UTIK::LogObject g_ieLog;

inline constexpr uint32_t ZRF_LOG_FLAG = 0x100;
inline constexpr const char* ZRF_CATALOGUE = "FmtportUserMessages.ctg";

// Status codes of the tool (catalogue index: -4000 - code, -4172 - code, or as ZRFStatusIndex says).
enum ZRFStatus : int32_t {
    ZRF_OK = 0,
    ZRF_EXPORT_FILE_EXISTS = -4001,
    ZRF_TRANSACTION_FAILED = -4003,
    ZRF_READ_FAILED = -4004,
    ZRF_FILE_OPEN_FAILED = -4005,
    ZRF_DIFFERS = -4006,
    ZRF_UNKNOWN_MODE = -4007,
    ZRF_NO_MEMORY_LIST = -4013,
    ZRF_CONNECT_FAILED = -4020,
    ZRF_NO_MEMORY_MANAGER = -4021,
    ZRF_BAD_COMMAND_LINE = -4026,
    ZRF_NO_SUCH_FORMAT = -4029,
    ZRF_INPUT_EMPTY = -4030,
    ZRF_NO_SUCH_COMPONENT = -4031,
    ZRF_UNKNOWN_DATA_TYPE = -4233,
    ZRF_NESTING_BROKEN = -4024,
};

// Catalogue indexes of the tool's console and log texts.
enum ZRFMessageIndex : uint32_t {
    ZRF_MSG_PLUGIN_STATUS_4306 = 135,
    ZRF_MSG_PLUGIN_STATUS_4307 = 136,
    ZRF_MSG_ASK_ACTION = 400,
    ZRF_MSG_ASK_NAME = 401,
    ZRF_MSG_NAME_TAKEN = 402,
    ZRF_MSG_ASK_AGAIN = 403,
    ZRF_MSG_USAGE = 3001,
    ZRF_MSG_REFUSED = 3002,
    ZRF_MSG_BAD_MODE_OPTION = 3003,
    ZRF_MSG_UNEXPECTED_ARGUMENT = 3004,
    ZRF_MSG_SESSION_MISSING = 3005,
    ZRF_MSG_SESSION_IS_OPTION = 3006,
    ZRF_MSG_LOCATOR_MISSING = 3007,
    ZRF_MSG_LOCATOR_IS_OPTION = 3008,
    ZRF_MSG_IMPORT_ONLY = 3009,
    ZRF_MSG_OVERWRITE_IMPORT_ONLY = 3010,
    ZRF_MSG_POLICY_CHOSEN = 3011,
    ZRF_MSG_IGNORE_IMPORT_ONLY = 3012,
    ZRF_MSG_ASK_IMPORT_ONLY = 3013,
    ZRF_MSG_FAIL_IMPORT_ONLY = 3014,
    ZRF_MSG_WIDTH_EXPORT_ONLY = 3015,
    ZRF_MSG_WIDTH_MISSING = 3016,
    ZRF_MSG_WIDTH_RANGE = 3017,
    ZRF_MSG_HEADER_EXPORT_ONLY = 3018,
    ZRF_MSG_HEADER_MISSING = 3019,
    ZRF_MSG_HEADER_FILE_EXPORT_ONLY = 3020,
    ZRF_MSG_HEADER_FILE_MISSING = 3021,
    ZRF_MSG_HEADER_FILE_UNREADABLE = 3022,
    ZRF_MSG_NAMES_EXPORT_ONLY = 3023,
    ZRF_MSG_NAMES_MISSING = 3024,
    ZRF_MSG_KIND_EXPORT_ONLY = 3025,
    ZRF_MSG_KIND_VALUES_MISSING = 3026,
    ZRF_MSG_KIND_NOT_ALLOWED = 3027,
    ZRF_MSG_CANNOT_CONNECT = 3028,
    ZRF_MSG_CANNOT_OPEN = 3029,
    ZRF_MSG_FOR_WRITING = 3030,
    ZRF_MSG_FOR_READING = 3032,
    ZRF_MSG_SEE_FILES = 3035,
    ZRF_MSG_FAILED_SEE_FILES = 3053,
    ZRF_MSG_FAILED_SEE_LOG = 3054,
    ZRF_MSG_SEE_LOG = 3055,
    ZRF_MSG_INPUT_ENDED = 3056,
    ZRF_MSG_UNANSWERED_KEPT = 3057,
    ZRF_MSG_SUCCESS = 3036,
    ZRF_MSG_CHECK_NONE_DIFFER = 3360,
    ZRF_MSG_CHECK_DIFFER = 3361,
    ZRF_MSG_CHECK_ONE_DIFFERS = 3362,
    ZRF_MSG_CHECK_NONE_HELD = 3371,
    ZRF_MSG_NOT_OWNED_NOT_OVERWRITTEN = 3372,
    ZRF_MSG_REMOVED_MEANWHILE = 3373,
    ZRF_MSG_CHECK_NONE_HELD_DIFFERS = 3390,
    ZRF_MSG_CHECK_ABSENT = 3391,
    ZRF_MSG_CHECK_ONE_ABSENT = 3392,
    ZRF_MSG_PERMISSIONS_NOT_REPLACED = 3393,
    ZRF_MSG_PROGRESS = 3037,
    ZRF_MSG_STATUS_START = 3058,
    ZRF_MSG_PERMISSION_STATUS_START = 3059,
    ZRF_MSG_LOG_NOT_OPENED = 3062,
    ZRF_MSG_OWNED_COMPONENT = 3064,
    ZRF_MSG_OWNER = 3065,
    ZRF_MSG_COMPONENT = 3066,
    ZRF_MSG_NO_STATUS_TEXT = 3067,
    ZRF_MSG_DIFFERS_HEADING = 3068,
    ZRF_MSG_FAILED_ITEM = 3235,
    ZRF_MSG_FAILED_ITEM_VERSION = 3236,
    ZRF_MSG_FAILED_ITEM_END = 3237,
    ZRF_MSG_DIFF_NUMBER_LABEL = 3240,
    ZRF_MSG_DIFF_NUMBER_BETWEEN = 3241,
    ZRF_MSG_DIFF_NUMBER_END = 3242,
    ZRF_MSG_DIFF_STRING_LABEL = 3243,
    ZRF_MSG_DIFF_STRING_BETWEEN = 3244,
    ZRF_MSG_DIFF_STRING_END = 3245,
    ZRF_MSG_STOPPED_AT_WRITE = 3270,
    ZRF_MSG_STOPPED_AT_LINE = 3271,
    ZRF_MSG_UNREAD_RECORDS = 3274,
    ZRF_MSG_UNREAD_REST = 3275,
    ZRF_MSG_NOTHING_FOLLOWS = 3276,
    ZRF_MSG_STORED_BEFORE = 3277,
    ZRF_MSG_NOTHING_STORED = 3278,
    ZRF_MSG_NOTHING_STORED_NOT_BEGUN = 3279,
    ZRF_MSG_FAILED_NO_FILES = 3272,
    ZRF_MSG_NOT_CLEAN_NO_FILES = 3273,
    ZRF_MSG_DAMAGED_TOKEN = 3260,
    ZRF_MSG_LEFT_OVER_TOKENS = 3261,
    ZRF_MSG_RECORD_ENDS_BEFORE = 3262,
    ZRF_MSG_TOKEN_REFUSED = 3263,
    ZRF_MSG_DAMAGED_LINE = 3264,
    ZRF_MSG_RECORD_AT_LINE = 3265,
    ZRF_MSG_VALUE_TOO_LONG = 3266,
    ZRF_MSG_NO_WHOLE_NUMBER = 3267,
    ZRF_MSG_NO_NUMBER_IN_RANGE = 3268,
    ZRF_MSG_OUT_OF_RANGE = 3308,
    ZRF_MSG_NAME_TOO_LONG = 3309,
    ZRF_MSG_LENGTH_PAST_VALUE = 3310,
    ZRF_MSG_KIND_NOT_OF_VERSION = 3311,
    ZRF_MSG_NOT_THE_OWN_NAME = 3312,
    ZRF_MSG_PARTICIPANT_TOO_LONG = 3380,
    ZRF_MSG_INPUT_IS_EMPTY = 3300,
    ZRF_MSG_INPUT_ONLY_COMMENTS = 3301,
    ZRF_MSG_RECORD_UNENDED = 3302,
    ZRF_MSG_RECORD_NOT_CLOSED = 3303,
    ZRF_MSG_MAP_VERSION_NAMED = 3304,
    ZRF_MSG_NO_FORMAT_EXPORT = 3305,
    ZRF_MSG_RULES_EXPORT = 3306,
    ZRF_MSG_CARRIAGE_RETURNS = 3307,
    ZRF_MSG_WAITING_FOR_IMPORT = 3290,
    ZRF_MSG_HOLDS_ITSELF = 3340,
    ZRF_MSG_NESTED_PAST = 3341,
};

// The console's progress line on standard output was written to.
void ZRFProgressWritten();
// Before a line on standard error: a line end there when the progress line was written to since the
// last such line, so the error line does not land inside it on a console.
void ZRFStartErrorLine();

// The catalogue index of a status code's own text, or ZRF_MSG_NO_STATUS_TEXT when it has none.
uint32_t ZRFStatusIndex(int32_t status);
// True for the codes whose text is followed by the database error number in parentheses.
bool ZRFStatusShowsDbError(int32_t status);

// Parameters of the tool's messages: texts and 32-bit numbers, in order.
inline void ZRFAddParameters(QORV::UTIK::UserMessage&) {}
template <class... Rest>
void ZRFAddParameters(QORV::UTIK::UserMessage& m, const char* text, const Rest&... rest);
template <class... Rest>
void ZRFAddParameters(QORV::UTIK::UserMessage& m, const std::string& text, const Rest&... rest);
template <class... Rest>
void ZRFAddParameters(QORV::UTIK::UserMessage& m, int32_t value, const Rest&... rest);

template <class... Rest>
void ZRFAddParameters(QORV::UTIK::UserMessage& m, const char* text, const Rest&... rest) {
    m.AddParameter(QORV::UTIK::UserMessageParameterForString(text));
    ZRFAddParameters(m, rest...);
}
template <class... Rest>
void ZRFAddParameters(QORV::UTIK::UserMessage& m, const std::string& text, const Rest&... rest) {
    m.AddParameter(QORV::UTIK::UserMessageParameterForString(text));
    ZRFAddParameters(m, rest...);
}
template <class... Rest>
void ZRFAddParameters(QORV::UTIK::UserMessage& m, int32_t value, const Rest&... rest) {
    m.AddParameter(QORV::UTIK::UserMessageParameterForInt32(value));
    ZRFAddParameters(m, rest...);
}

// Why a collection or compound format breaks the nesting rule, for its -4024 result line: it holds
// itself, or its chain is longer than the limit; "" when it breaks nothing. The verdict comes from a
// walk of the export or from the formatter manager's error number (ZRNestingOf).
std::string ZRFNestingText(ZRNesting verdict);
ZRNesting ZRNestingOf(int32_t fmgrError);

// A text of the tool's set (severity 0, code 0) with its parameters, in the default locale.
template <class... P>
std::string ZRFMessageText(uint32_t index, const P&... params) {
    QORV::UTIK::UserMessage m(g_ieMessageSet, 0, 0, index);
    ZRFAddParameters(m, params...);
    return m.GetText();
}

// Writes a text of the tool's set to a console stream (no line end).
template <class... P>
void ZRFWriteMessage(std::ostream& out, uint32_t index, const P&... params) {
    QORV::UTIK::UserMessage m(g_ieMessageSet, 0, 0, index);
    ZRFAddParameters(m, params...);
    m.Write(out);
}

// Whether a message of the tool is logged now: before main always, after it when g_ieLog enables
// ZRF_LOG_FLAG. The severity is the log's for the flag after main, 0 before.
bool ZRFLogWanted();
uint32_t ZRFLogSeverity();
void ZRFLogBuilt(const QORV::UTIK::UserMessage& message, const char* source, int32_t line);

// Logs a tool message (code and catalogue index) through g_ieLog under ZRF_LOG_FLAG. Logging never
// changes the result log's status.
template <class... P>
void ZRFLog(int32_t code, uint32_t index, const char* source, int32_t line, const P&... params) {
    if (!ZRFLogWanted()) return;
    QORV::UTIK::UserMessage m(g_ieMessageSet, ZRFLogSeverity(), code, index);
    ZRFAddParameters(m, params...);
    ZRFLogBuilt(m, source, line);
}

// Logs a status code with its own catalogue index.
#define ZRF_LOG_STATUS(source, code, ...) \
    ZRFLog((code), ZRFStatusIndex(code), (source), __LINE__ __VA_OPT__(, ) __VA_ARGS__)
