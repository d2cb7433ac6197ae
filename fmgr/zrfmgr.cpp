// The manager interface: catalogue registration, error texts and the substring check.
#include "xrformats/zrfmgr.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "fmgrinternal.h"
#include "utik21/logobject.h"
#include "utik21/processinit.h"
#include "utik21/usermessage.h"

namespace {

const char* const kCatalogue = "ZRFormatterDefinitionApiUserMessages.ctg";
constexpr uint32_t kMessageFlag = 256;
// The report of the session's errors never grows beyond this many characters.
constexpr size_t kReportLimit = 2001;

QORV::UTIK::UserMessageSet g_fmgrMessages("Fmgr Message Set");
QORV::UTIK::ZRLogObject g_fmgrLog("ZRFmgr", 2044);

void registerCatalogue() {
    const char* root = std::getenv("QORV_ROOT");
    // An unset and an empty QORV_ROOT are treated alike: the catalogue path then becomes
    // ./QORVCatalogues/en_US, relative to the working directory.
    std::string path = (root != nullptr && *root != '\0') ? root : ".";
    path += "/QORVCatalogues/en_US";
    QORV::UTIK::UserMessageCatalogue::AddCataloguePath(path.c_str());
    QORV::UTIK::UserMessageCatalogue::AddCatalogue(kCatalogue);
}

// -2604 after a walk's read: the same code, a text that says a read failed.
constexpr QORV::UTIK::UserMessageIndex kReadFailedIndex = 41;
constexpr QORV::UTIK::UserMessageIndex kValueRefusedIndex = 42;

struct MessageChoice {
    int32_t code;
    QORV::UTIK::UserMessageIndex index;
};

// Indexes for -2600 to -2630 are computed as -2599 - number, so -2600 gives 1, -2604 gives 5 and
// -2630 gives 31. A number without a case of its own is reported as code -9999 with index 40, so
// the original number is not in the chosen code.
MessageChoice chooseMessage(int32_t number) {
    if (number == 0) return {0, 0};
    if (number <= -2600 && number >= -2630) return {number, static_cast<QORV::UTIK::UserMessageIndex>(-2599 - number)};
    switch (number) {
        case -5017: return {number, 36};
        case -5021: return {number, 37};
        case -5022: return {number, 38};
        case -5505: return {number, 39};
        // Refusals the table of codes above leaves without a text of their own.
        case -2643: return {number, 43};
        case -2639: return {number, 44};
        default: return {-9999, 40};
    }
}

}  // namespace

QORV::UTIK::ZRLogObject& zr::fmgr::fmgrLog() { return g_fmgrLog; }

ZRMgr::~ZRMgr() { m_session = nullptr; }

ZRFMgr::ZRFMgr(ZRSesDBBase* session) : ZRMgr(session) { registerCatalogue(); }

// The failed read is looked up by the address of m_errorNo, so it is dropped here, before another
// manager can be built at the same address and be taken for the one whose read failed.
ZRFMgr::~ZRFMgr() { zr::fmgr::forgetFailedRead(&m_errorNo); }

// Gets the text by logging the message while a capture is in scope, then taking the last error
// message out of the captured list. The result is a malloc'd copy, or null when the message flag
// is off, nothing was captured or the copy found no memory.
const char* ZRFMgr::GetErrorMessage() {
    QORV::UTIK::MessageListLog list(std::numeric_limits<int32_t>::max());
    QORV::UTIK::LogMessageCapture capture(list);
    QORV::UTIK::ScopeLogger scope(capture);

    uint32_t severity = 0;
    if (QORV::UTIK::g_enteredMain) {
        if (!g_fmgrLog.IsEnabled(kMessageFlag)) return nullptr;
        severity = g_fmgrLog.GetFlagSeverity(kMessageFlag);
    }
    MessageChoice choice = chooseMessage(m_errorNo);
    // The later choice wins: a failed read replaces the index picked from the number, and a value
    // refusal replaces both. The code stays as chooseMessage gave it.
    if (zr::fmgr::failedRead(&m_errorNo)) choice.index = kReadFailedIndex;
    const std::string refusal = m_errorNo == zr::fmgr::kOutOfRange ? zr::fmgr::lastValueRefusal() : std::string();
    if (!refusal.empty()) choice.index = kValueRefusedIndex;
    QORV::UTIK::UserMessage message(g_fmgrMessages, severity, choice.code, 0, choice.index);
    if (!refusal.empty()) message.AddParameter(QORV::UTIK::UserMessageParameterForString(refusal));
    if (m_errorNo == zr::fmgr::kDbError) {
        m_dbErrorReport = "database error(s) detected\n";
        const int count = m_session != nullptr ? m_session->getErrorCount() : 0;
        for (int i = 0; i < count; ++i) {
            const ZRSqlError* error = m_session->getError(i);
            if (error == nullptr) continue;
            std::string line = std::to_string(error->code) + ": " + error->text + "\n";
            // A line that does not fit ends the loop instead of being cut, so the report holds
            // whole lines. At 1990 characters, a line of 12 would make 2002 and is left out.
            if (m_dbErrorReport.size() + line.size() > kReportLimit) break;
            m_dbErrorReport += line;
        }
        // The extra 1 counts the line break added with the text.
        if (!m_callFailure.empty() && m_dbErrorReport.size() + m_callFailure.size() + 1 <= kReportLimit)
            m_dbErrorReport += m_callFailure + "\n";
        message.AddParameter(QORV::UTIK::UserMessageParameterForString(m_dbErrorReport));
    }
    QORV::UTIK::LogMessageFunction(g_fmgrLog, kMessageFlag, __LINE__, "zrfmgr", message);

    auto last = list.FindLastErrorMessage();
    if (last == list.end()) return nullptr;
    const std::string text = last->GetMessage().GetText(QORV::UTIK::UserMessageLocale::GetDefault());
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

std::string ZRFMgr::GetValueRefusal(const char* literalName) { return zr::fmgr::valueRefusal(literalName); }

void ZRFMgr::SetCallFailure(int32_t errorNo, const char* text) noexcept {
    // The number is set before the text is copied, because the copy may itself throw when memory
    // is short.
    m_errorNo = errorNo;
    try {
        m_callFailure = text != nullptr ? text : "";
    } catch (...) {
        m_callFailure.clear();  // the number alone then
    }
}

// Returns 1 for a control that passes and for one whose field type is not 15. A 0 comes with the
// reason in m_errorNo; a 1 leaves m_errorNo as it was.
short ZRFMgr::ValidateInputforSubstring(const ZRFMgrOutputControlInfo* const control) {
    if (control == nullptr) {
        m_errorNo = zr::fmgr::kBadRecord;
        return 0;
    }
    if (control->fieldType != 15) return 1;
    if (control->pad[0] == '\0') {
        m_errorNo = zr::fmgr::kBadRecord;
        return 0;
    }
    // The start counts from 1, so a start of 0 is refused, as is a length of 0.
    if (control->substring_start < 1 || control->substring_length < 1) {
        m_errorNo = zr::fmgr::kOutOfRange;
        return 0;
    }
    const int16_t dataType = control->dataType;
    const int16_t operation = control->operationType;
    if (dataType < 1 || dataType > 4) {
        m_errorNo = zr::fmgr::kBadDataType;
        return 0;
    }
    // Data types 3 and 4 take operation 0 alone, while 1 and 2 refuse 1 to 4 and 8. Operation 5
    // therefore passes with data type 1 and is refused with data type 3.
    const bool refused = (dataType == 3 || dataType == 4)
                             ? operation != 0
                             : (operation >= 1 && operation <= 4) || operation == 8;
    if (refused) {
        m_errorNo = zr::fmgr::kBadOperation;
        return 0;
    }
    return 1;
}
