// The permission manager's error object and its user messages.
#include <limits>

#include "pvx26tools/zrerror.h"
#include "utik21/logobject.h"
#include "utik21/processinit.h"
#include "utik21/usermessage.h"
#include "xrperms/zrperror.h"
#include "pvx26base/zrparticipantname.h"
#include "pvx26base/zrsesdbbase.h"
#include "xrperms/zrpcalledge.h"
#include "zrpinternal.h"

namespace {

// Keeps the number of the last permission failure and turns it into a user message. A number goes
// into one of two slots, chosen by error type; GetErrorMessage later maps it to an index of the
// message set, logs the message under a capture and reads its text back. The free functions build
// messages with fixed indexes from 44 up and send them straight to the same log object, without
// touching an error object.
const char* const kCatalogue = "ZRPermissionsDefinitionApiUserMessages.ctg";
constexpr uint32_t kMessageFlag = 256;
constexpr uint32_t kAuditFlag = 512;
constexpr QORV::UTIK::UserMessageIndex kAuditIndex = 44;
constexpr QORV::UTIK::UserMessageIndex kCallFailureIndex = 45;
constexpr int32_t kCallFailureCode = -1;  // the facade's failed step
constexpr QORV::UTIK::UserMessageIndex kNameTooLongIndex = 46;
constexpr QORV::UTIK::UserMessageIndex kNameUnheldIndex = 47;
constexpr QORV::UTIK::UserMessageIndex kGrantPassedOverIndex = 48;

QORV::UTIK::UserMessageSet g_permissionMessages("ZRPermissionsDefinitionApiUserMessages");
QORV::UTIK::ZRLogObject g_permissionLog("ZRPError", 2044);

// The message index of a number; 0 for a number without a message.
QORV::UTIK::UserMessageIndex messageIndex(int number) {
    // The index is the distance from -5000: -5001 gives 1 and -5022 gives 22.
    if (number <= -5001 && number >= -5022) return static_cast<QORV::UTIK::UserMessageIndex>(-number - 5000);
    // This range continues after a gap at 23: -5501 gives 24 and -5520 gives 43, so the mapped
    // indexes end just below kAuditIndex.
    if (number <= -5501 && number >= -5520) return static_cast<QORV::UTIK::UserMessageIndex>(-number - 5477);
    return 0;
}

}  // namespace

ZRPError::ZRPError() : m_type(ZRPErrorApi), m_dbError(ZRP_API_NO_ERROR), m_apiError(ZRP_API_NO_ERROR) {
    QORV::UTIK::UserMessageCatalogue::AddCatalogue(kCatalogue);
}

ZRPError::~ZRPError() = default;

// Reads the slot of the type set last. The other slot keeps its older number, so m_type has to be
// looked at together with it.
int ZRPError::GetErrorNo() const {
    return m_type == ZRPErrorDb ? m_dbError : m_apiError;
}

void ZRPError::SetErrorNo(char*, int, ZRPErrorTypes type, int number) {
    SetErrorNo(type, number);
}

// A reason belongs to one failure, so it is dropped with the old number. Code that fills
// m_dbReason has to do so after this call, or GetErrorMessage will not append it.
void ZRPError::SetErrorNo(ZRPErrorTypes type, int number) {
    m_dbReason.clear();
    m_type = type;
    (type == ZRPErrorDb ? m_dbError : m_apiError) = number;
}

void ZRPError::SetUserMessage(int number) {
    const QORV::UTIK::UserMessageIndex index = messageIndex(number);
    // A number outside both ranges is dropped silently: nothing is logged and the last error stays
    // as it was.
    if (index == 0) return;
    const uint32_t flagSeverity = g_permissionLog.GetFlagSeverity(kMessageFlag);
    // Before main is entered the message is built with severity 0. The test for _ZRSetError below
    // still uses the flag's own severity, so that step does not depend on g_enteredMain.
    const uint32_t severity = QORV::UTIK::g_enteredMain ? flagSeverity : 0;
    QORV::UTIK::UserMessage message(g_permissionMessages, severity, number, index);
    if ((flagSeverity & QORV::UTIK::SEVERITY_ERROR) != 0) _ZRSetError(message);
    QORV::UTIK::LogMessageFunction(g_permissionLog, kMessageFlag, __LINE__, "zrerr", message);
}

// The returned pointer is into m_text, so it holds until the next call on this object or its
// destruction.
const char* ZRPError::GetErrorMessage() {
    const int number = GetErrorNo();
    // The number may come from either slot, so the no-error value of both types is tested.
    if (number == ZRP_API_NO_ERROR || number == ZRP_DB_NO_ERROR) return "";
    QORV::UTIK::MessageListLog list(std::numeric_limits<int32_t>::max());
    QORV::UTIK::LogMessageCapture capture(list);
    // Destruction runs backwards: the scope ends first, then the capture, then the list it writes
    // to. Reordering these three would leave the capture with a dead list.
    QORV::UTIK::ScopeLogger scope(capture);
    SetUserMessage(number);
    auto last = list.FindLastErrorMessage();
    // The capture passes the message on to the log when it ends.
    m_text = last == list.end() ? "" : QORV::UTIK::GetLastErrorText(*last);
    // With text "A" and reason "B" the result is "A: B"; a number without a message text gives
    // just "B".
    if (!m_dbReason.empty()) m_text += (m_text.empty() ? "" : ": ") + m_dbReason;
    return m_text.c_str();
}

void zr::perm::audit(ZRSesDBBase* session, const char* operation, int32_t grantId, const std::string& target) {
    const char* user = session != nullptr ? session->getUserName() : nullptr;
    // Severity 0: the record takes the flag's class, information, so no capture counts it as an error.
    QORV::UTIK::UserMessage message(g_permissionMessages, 0, 0, kAuditIndex);
    message.AddParameter(QORV::UTIK::UserMessageParameterForString(user))
        .AddParameter(QORV::UTIK::UserMessageParameterForString(operation))
        .AddParameter(QORV::UTIK::UserMessageParameterForInt32(grantId))
        .AddParameter(QORV::UTIK::UserMessageParameterForString(target));
    QORV::UTIK::LogMessageFunction(g_permissionLog, kAuditFlag, __LINE__, "zrerr", message);
}

void zr::perm::reportNameTooLong(const char* user) {
    const uint32_t flagSeverity = g_permissionLog.GetFlagSeverity(kMessageFlag);
    // The number is shared with reportNameUnheld, so the index is given directly; messageIndex
    // would map the number to one message for both.
    QORV::UTIK::UserMessage message(g_permissionMessages, QORV::UTIK::g_enteredMain ? flagSeverity : 0,
                                    ZRP_DB_PARTICIPANT_INSERT, kNameTooLongIndex);
    message.AddParameter(QORV::UTIK::UserMessageParameterForString(user))
        .AddParameter(QORV::UTIK::UserMessageParameterForInt32(static_cast<int32_t>(zr::db::kParticipantNameLimit)))
        .AddParameter(QORV::UTIK::UserMessageParameterForInt32(static_cast<int32_t>(zr::db::kParticipantNameLimit)));
    if ((flagSeverity & QORV::UTIK::SEVERITY_ERROR) != 0) _ZRSetError(message);
    QORV::UTIK::LogMessageFunction(g_permissionLog, kMessageFlag, __LINE__, "zrerr", message);
}

void zr::perm::reportNameUnheld(const std::string& shown, const std::string& encoding) {
    const uint32_t flagSeverity = g_permissionLog.GetFlagSeverity(kMessageFlag);
    QORV::UTIK::UserMessage message(g_permissionMessages, QORV::UTIK::g_enteredMain ? flagSeverity : 0,
                                    ZRP_DB_PARTICIPANT_INSERT, kNameUnheldIndex);
    message.AddParameter(QORV::UTIK::UserMessageParameterForString(shown))
        .AddParameter(QORV::UTIK::UserMessageParameterForString(encoding));
    if ((flagSeverity & QORV::UTIK::SEVERITY_ERROR) != 0) _ZRSetError(message);
    QORV::UTIK::LogMessageFunction(g_permissionLog, kMessageFlag, __LINE__, "zrerr", message);
}

void zr::perm::reportGrantPassedOver(int32_t grantId, const std::string& kind) {
    // A warning: the walk goes on, so no capture takes it for the walk's failure.
    QORV::UTIK::UserMessage message(g_permissionMessages, QORV::UTIK::SEVERITY_WARNING | kMessageFlag,
                                    ZRP_DB_GRANT_NOT_FOUND, kGrantPassedOverIndex);
    message.AddParameter(QORV::UTIK::UserMessageParameterForInt32(grantId))
        .AddParameter(QORV::UTIK::UserMessageParameterForString(kind));
    QORV::UTIK::LogMessageFunction(g_permissionLog, kMessageFlag, __LINE__, "zrerr", message);
}

void ZRPReportCallFailure(const char* function, const char* text) noexcept {
    try {
        const uint32_t flagSeverity = g_permissionLog.GetFlagSeverity(kMessageFlag);
        QORV::UTIK::UserMessage message(g_permissionMessages, QORV::UTIK::g_enteredMain ? flagSeverity : 0,
                                        kCallFailureCode, kCallFailureIndex);
        message.AddParameter(QORV::UTIK::UserMessageParameterForString(function))
            .AddParameter(QORV::UTIK::UserMessageParameterForString(text));
        // Unlike in the other reports, the last error is set whatever severity the flag has,
        // because the caller gets no more than a failed result otherwise.
        _ZRSetError(message);
        QORV::UTIK::LogMessageFunction(g_permissionLog, kMessageFlag, __LINE__, "zrerr", message);
    } catch (...) {
        // Without memory for the report the caller still has the failed result.
    }
}
