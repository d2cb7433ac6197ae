// Single options and the database-wide option-value listing.
#include "zrrmopt.h"

#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "xrrules/zrrmvdb.h"
#include "zrrmwalk.h"

namespace {

constexpr const char* kSource = "zrrmopt";

// Posts the code under this file's source name and hands back 0, so a method can report and leave
// in one return statement.
long fail(int32_t line, int32_t code) {
    ZRRPostMessage(kSource, line, code);
    return 0;
}

// Callers must set the guard word before the call; a null pointer and a record without
// ZR_RECORD_GUARD are refused alike.
bool guarded(const ZRROption* key) {
    return key != nullptr && static_cast<uint32_t>(key->guard) == ZR_RECORD_GUARD;
}

bool guarded(const ZRROptionReadData* data) {
    return data != nullptr && static_cast<uint32_t>(data->guard) == ZR_RECORD_GUARD;
}

// Copies a listed pair to the caller's records; they keep their own guard words.
void give(const ZRROption& key, const ZRROptionReadData& data, ZRROption* keyOut,
          ZRROptionReadData* dataOut) {
    // The assignments below overwrite the whole records, guard words included, so both words are
    // saved first and put back afterwards.
    const int32_t keyGuard = keyOut->guard;
    const int32_t dataGuard = dataOut->guard;
    *keyOut = key;
    *dataOut = data;
    keyOut->guard = keyGuard;
    dataOut->guard = dataGuard;
}

}  // namespace

long ZRRMOpt::AddOption(const ZRROption* key, const ZRROptionData* data) {
    return m_store->AddOption(key, data);
}

long ZRRMOpt::UpdateOption(const ZRROption* key, const ZRROptionUpdate* update, int optSeqNum) {
    return m_store->UpdateOption(key, update, optSeqNum);
}

long ZRRMOpt::ResequenceOption(const ZRROption* key, int from, int to) {
    return m_store->ResequenceOption(key, from, to);
}

long ZRRMOpt::DeleteOption(const ZRROption* key, int optSeqNum) {
    return m_store->DeleteOption(key, optSeqNum);
}

long ZRRMOpt::GetFirstOptionValue(const char* actName, const char* optName, ZRROption* key,
                                  ZRROptionReadData* data) {
    if (actName == nullptr || optName == nullptr || !guarded(key) || !guarded(data))
        return fail(__LINE__, zrr::E_INVALID_OPTION);
    // Reset before anything can fail, so after a failed start GetNextOptionValue finds cursor 0
    // and reports the end instead of handing out pairs of an earlier listing.
    m_cursor = 0;
    const zrr::WalkSnapshot snapshot(m_store, kSource, __LINE__);
    if (!snapshot.ok()) return 0;
    if (!m_store->GetOptionValueList(actName, optName, &m_keys, &m_values)) return 0;
    if (m_keys.Get(0) == nullptr || m_values.Get(0) == nullptr) return fail(__LINE__, zrr::E_NO_MORE_OPTIONS);
    give(*m_keys.Get(0), *m_values.Get(0), key, data);
    m_cursor = 1;
    return 1;
}

long ZRRMOpt::GetNextOptionValue(ZRROption* key, ZRROptionReadData* data) {
    if (key == nullptr || data == nullptr) return fail(__LINE__, zrr::E_INVALID_OPTION);
    // Keys and values are parallel arrays read at the same index. With three pairs, the first call
    // gives index 0, the next two give 1 and 2, and the one after finds null at 3 and posts
    // E_NO_MORE_OPTIONS; the cursor then stays at 3.
    const ZRROption* nextKey = m_cursor > 0 ? m_keys.Get(m_cursor) : nullptr;
    const ZRROptionReadData* nextData = m_cursor > 0 ? m_values.Get(m_cursor) : nullptr;
    if (nextKey == nullptr || nextData == nullptr) return fail(__LINE__, zrr::E_NO_MORE_OPTIONS);
    give(*nextKey, *nextData, key, data);
    ++m_cursor;
    return 1;
}
