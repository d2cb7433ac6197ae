// Actions and the options of one action.
#include "zrrmact.h"

#include <memory>

#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "xrrules/zrrmvdb.h"
#include "zrrmopt.h"

namespace {

// Carries out changes to actions and options and walks two kinds of option listing. Action changes
// go straight to the store, while each option change goes through a temporary ZRRMOpt over the
// same store. The two walks keep separate state: one holds a fetched list and a cursor, the other
// a ZRRMOpt that lives until the next first call or the destructor. Each walk has to begin with
// its first call.
constexpr const char* kSource = "zrrmact";

long fail(int32_t line, int32_t code) {
    ZRRPostMessage(kSource, line, code);
    return 0;
}

// Copies a listed option to the caller's record, which keeps its own guard word.
void give(const ZRROptionReadData& option, ZRROptionReadData* out) {
    const int32_t guard = out->guard;
    *out = option;
    out->guard = guard;
}

}  // namespace

ZRRMAct::~ZRRMAct() {
    delete m_values;
}

long ZRRMAct::AddAction(const ZRRAction* key, const ZRRActionData* data, int* actSeqNum) {
    // A local number takes the result, so actSeqNum may be null and keeps its value when the store
    // fails.
    int32_t number = 0;
    const long result = m_store->AddAction(key, data, &number);
    if (result != 0 && actSeqNum != nullptr) *actSeqNum = number;
    return result;
}

long ZRRMAct::UpdateAction(const ZRRAction* key, const ZRRActionUpdate* update, int actSeqNum) {
    return m_store->UpdateAction(key, update, actSeqNum);
}

long ZRRMAct::ResequenceAction(const ZRRAction* key, int from, int to) {
    return m_store->ResequenceAction(key, from, to);
}

long ZRRMAct::DeleteAction(const ZRRAction* key, int actSeqNum) {
    return m_store->DeleteAction(key, actSeqNum);
}

long ZRRMAct::AddOption(const ZRROption* key, const ZRROptionData* data) {
    ZRRMOpt option(m_store, 5.6f);
    return option.AddOption(key, data);
}

long ZRRMAct::UpdateOption(const ZRROption* key, const ZRROptionUpdate* update, int optSeqNum) {
    ZRRMOpt option(m_store, 5.6f);
    return option.UpdateOption(key, update, optSeqNum);
}

long ZRRMAct::ResequenceOption(const ZRROption* key, int from, int to) {
    ZRRMOpt option(m_store, 5.6f);
    return option.ResequenceOption(key, from, to);
}

long ZRRMAct::DeleteOption(const ZRROption* key, int optSeqNum) {
    ZRRMOpt option(m_store, 5.6f);
    return option.DeleteOption(key, optSeqNum);
}

long ZRRMAct::GetFirstOption(const ZRROption* key, ZRROptionReadData* data) {
    // The action family's code, as the listing of a subscription's actions and options reports it.
    if (!IsValidRecord(key) || data == nullptr || static_cast<uint32_t>(data->guard) != ZR_RECORD_GUARD)
        return fail(__LINE__, zrr::E_INVALID_ACTION);
    // Reset before the store call, so after a failed or empty listing GetNextOption reports the
    // end instead of going on in an older list.
    m_cursor = 0;
    if (!m_store->GetOptions(key, &m_options)) return 0;
    if (m_options.Get(0) == nullptr) return fail(__LINE__, zrr::E_NO_MORE_OPTIONS);
    give(*m_options.Get(0), data);
    m_cursor = 1;
    return 1;
}

long ZRRMAct::GetNextOption(ZRROptionReadData* data) {
    if (data == nullptr) return fail(__LINE__, zrr::E_INVALID_OPTION);
    // A cursor of 0 means no walk is open; otherwise it is the index of the next option and stays
    // put at the end, so further calls fail the same way.
    const ZRROptionReadData* next = m_cursor > 0 ? m_options.Get(m_cursor) : nullptr;
    if (next == nullptr) return fail(__LINE__, zrr::E_NO_MORE_OPTIONS);
    give(*next, data);
    ++m_cursor;
    return 1;
}

long ZRRMAct::GetFirstOptionValue(const char* actName, const char* optName, ZRROption* key,
                                  ZRROptionReadData* data) {
    // The earlier walk is dropped first, and the new worker is kept only after it has delivered a
    // value; after a failure m_values stays null and GetNextOptionValue reports the end.
    delete m_values;
    m_values = nullptr;
    auto values = std::make_unique<ZRRMOpt>(m_store, 5.6f);
    if (!values->GetFirstOptionValue(actName, optName, key, data)) return 0;
    m_values = values.release();
    return 1;
}

long ZRRMAct::GetNextOptionValue(ZRROption* key, ZRROptionReadData* data) {
    if (m_values == nullptr) return fail(__LINE__, zrr::E_NO_MORE_OPTIONS);
    return m_values->GetNextOptionValue(key, data);
}
