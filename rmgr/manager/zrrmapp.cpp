// Application groups: their rows through the store, the walks, renames with their permission
// components, entire deletes and copies with every message type, and record 10002.
#include "zrrmapp.h"

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "pvx26tools/zrerror.h"
#include "pvx26tools/zrqelf.h"
#include "utik21/usermessage.h"
#include "xrrules/zrrcodes.h"
#include "xrrules/zrrmessages.h"
#include "xrrules/zrrmitems.h"
#include "xrrules/zrrmvdb.h"
#include "zrrmmsg.h"
#include "zrrmperm.h"
#include "zrrmtext.h"
#include "zrrmwalk.h"

namespace {

constexpr const char* kSource = "zrrmapp";
constexpr float kVersion = 5.6f;
constexpr int32_t kExportAppFailed = -2634;
constexpr int32_t kImportAppFailed = -2644;
constexpr int32_t kDeleteAppIncomplete = -2705;
// The group component of the permission records.
constexpr int kGroupKind = 3;

long fail(int32_t line, int32_t code) {
    ZRRPostMessage(kSource, line, code);
    return 0;
}

long failName(int32_t line, int32_t code, const std::string& name) {
    ZRRPostMessage(kSource, line, code, {QORV::UTIK::UserMessageParameterForString(name)});
    return 0;
}

template <size_t N>
std::string fieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N - 1));
}

template <class R>
R zeroed() {
    R record;
    zrr_items::clearRecord(record);
    return record;
}

// Copies the element at the cursor into the caller's record, whose guard stays, and moves on; at the
// end posts the walk's end code and leaves the cursor where it is.
template <class T>
long nextElement(ZRctypArray<T>& list, int32_t& cursor, T* out, int32_t endCode, int32_t line) {
    const T* element = list.Get(cursor);
    if (element == nullptr) return fail(line, endCode);
    const int32_t guard = out->guard;
    *out = *element;
    out->guard = guard;
    ++cursor;
    return 1;
}

// Runs `each` on every message type of the group, under the operation's capture: 1 when the walk
// ended normally (a group without message types included; its end code is dropped from the capture),
// 0 when a listing failed or `each` returned false.
template <class Each>
long forEachMessageType(ZRRMApp& app, const char* appName, zrr::OperationCapture& capture, Each&& each) {
    ZRRMsg key = zeroed<ZRRMsg>();
    zrr::CopyBounded(key.appName, sizeof key.appName, std::string(appName, strnlen(appName, ZRR_NAME_SIZE - 1)));
    ZRRMsgReadData item = zeroed<ZRRMsgReadData>();
    if (app.GetFirstMsg(&key, &item) == 0) {
        const int32_t last = capture.LastErrorCode();
        if (last != 0 && last != zrr::E_NO_MORE_MSGS) return 0;
        capture.DropLastError(zrr::E_NO_MORE_MSGS);
        return 1;
    }
    do {
        if (!each(item)) return 0;
    } while (app.GetNextMsg(&item) != 0);
    if (capture.LastErrorCode() != zrr::E_NO_MORE_MSGS) return 0;
    capture.DropLastError(zrr::E_NO_MORE_MSGS);
    return 1;
}

ZRRMsg messageTypeKey(const char* appName, const ZRRMsgReadData& item) {
    ZRRMsg key = zeroed<ZRRMsg>();
    std::memcpy(key.appName, appName, sizeof key.appName);
    key.appName[sizeof key.appName - 1] = '\0';
    std::memcpy(key.msgName, item.msgName, sizeof key.msgName);
    key.msgName[sizeof key.msgName - 1] = '\0';
    return key;
}

}  // namespace

long ZRRMApp::Add(const ZRRApp* key, const ZRRAppData* data) {
    return m_store->AddApp(key, data);
}

long ZRRMApp::Read(const ZRRApp* key, ZRRAppData* data) {
    return m_store->ReadApp(key, data);
}

long ZRRMApp::Update(const ZRRApp* key, const ZRRAppUpdate* update) {
    if (!IsValidRecord(key) || !IsValidRecord(update)) return fail(__LINE__, zrr::E_INVALID_APP);
    if (std::strncmp(key->appName, update->newAppName, ZRR_NAME_SIZE) == 0) {
        // The store refuses a new name that exists, this one included: the group need only be there.
        ZRRAppData data = zeroed<ZRRAppData>();
        return m_store->ReadApp(key, &data);
    }
    if (m_store->UpdateApp(key, update) == 0) return 0;
    ZRRMPerm perm(m_store, kVersion);
    return perm.UpdateAllComponentsName(key->appName, update->newAppName, kGroupKind);
}

long ZRRMApp::DeleteEntire(const ZRRApp* key, int skipPermission) {
    if (!IsValidRecord(key)) return fail(__LINE__, zrr::E_INVALID_APP);
    const ZRRMStatementWatch watch(m_store);
    zrr::OperationCapture capture;
    bool incomplete = false;
    const long walked = forEachMessageType(*this, key->appName, capture, [&](const ZRRMsgReadData& item) {
        const ZRRMsg msgKey = messageTypeKey(key->appName, item);
        ZRRMMsg msg(m_store, kVersion);
        // Each message type goes as far as the rights allow; the walk goes on past one that stays. A
        // refused statement ends it: every later one would be refused too.
        const long deleted = msg.DeleteEntire(&msgKey, skipPermission);
        if (deleted != 1) incomplete = true;
        return deleted != 0;
    });
    // A walk the database refused is named by its reason, not by the walk's own code.
    if (walked == 0) {
        watch.Refused(kSource, __LINE__);
        return 0;
    }
    if (incomplete) {
        if (watch.Refused(kSource, __LINE__)) return 0;
        failName(__LINE__, kDeleteAppIncomplete, fieldText(key->appName));
        return 2;
    }
    // The audit records of forced deletions stay.
    capture.DiscardErrors();
    if (m_store->DeleteApp(key) != 0) return 1;
    watch.Refused(kSource, __LINE__);
    return 0;
}

long ZRRMApp::Duplicate(const ZRRApp* source, const char* newName) {
    if (!IsValidRecord(source) || newName == nullptr || strnlen(newName, ZRR_NAME_SIZE) >= ZRR_NAME_SIZE)
        return fail(__LINE__, zrr::E_INVALID_APP);
    ZRRAppData data = zeroed<ZRRAppData>();
    if (m_store->ReadApp(source, &data) == 0) return 0;
    ZRRApp target = zeroed<ZRRApp>();
    zrr::CopyBounded(target.appName, sizeof target.appName, newName);
    // Never into a group that exists: the store refuses it with -2601.
    if (m_store->AddApp(&target, &data) == 0) return 0;
    zrr::OperationCapture capture;
    const long walked = forEachMessageType(*this, source->appName, capture, [&](const ZRRMsgReadData& item) {
        const ZRRMsg from = messageTypeKey(source->appName, item);
        const ZRRMsg to = messageTypeKey(target.appName, item);
        ZRRMMsg msg(m_store, kVersion);
        return msg.Duplicate(&from, &to) != 0;
    });
    if (walked == 0) return 0;
    capture.Discard();
    return 1;
}

// ---- walks ----

long ZRRMApp::GetFirstApp(ZRRAppReadData* data) {
    if (data == nullptr || static_cast<uint32_t>(data->guard) != ZR_RECORD_GUARD)
        return fail(__LINE__, zrr::E_INVALID_APP);
    const zrr::WalkSnapshot snapshot(m_store, kSource, __LINE__);
    if (!snapshot.ok()) return 0;
    if (m_store->GetAppList(&m_apps) == 0) {
        m_apps.Clear();
        return 0;
    }
    int32_t cursor = 0;
    if (nextElement(m_apps, cursor, data, zrr::E_NO_MORE_APPS, __LINE__) == 0) return 0;
    m_appCursor = cursor;
    return 1;
}

long ZRRMApp::GetNextApp(ZRRAppReadData* data) {
    if (data == nullptr) return fail(__LINE__, zrr::E_INVALID_APP);
    return nextElement(m_apps, m_appCursor, data, zrr::E_NO_MORE_APPS, __LINE__);
}

long ZRRMApp::GetFirstMsg(const ZRRMsg* key, ZRRMsgReadData* data) {
    if (!IsValidRecord(key) || data == nullptr || static_cast<uint32_t>(data->guard) != ZR_RECORD_GUARD)
        return fail(__LINE__, zrr::E_INVALID_MSG);
    const zrr::WalkSnapshot snapshot(m_store, kSource, __LINE__);
    if (!snapshot.ok()) return 0;
    if (m_store->GetMsgList(key->appName, &m_msgs) == 0) {
        m_msgs.Clear();
        return 0;
    }
    // The store's list leaves the group name out; the walk's records carry it.
    for (int i = 0; i <= m_msgs.GetLast(); ++i)
        std::memcpy(m_msgs.At(i).appName, key->appName, sizeof key->appName);
    int32_t cursor = 0;
    if (nextElement(m_msgs, cursor, data, zrr::E_NO_MORE_MSGS, __LINE__) == 0) return 0;
    m_msgCursor = cursor;
    return 1;
}

long ZRRMApp::GetNextMsg(ZRRMsgReadData* data) {
    if (data == nullptr) return fail(__LINE__, zrr::E_INVALID_MSG);
    return nextElement(m_msgs, m_msgCursor, data, zrr::E_NO_MORE_MSGS, __LINE__);
}

// ---- export and import ----

long ZRRMApp::Export(const ZRRApp* key, std::iostream* file, const char* separator, const char* lineEnd,
                     void (*progress)(int)) {
    if (!IsValidRecord(key)) return fail(__LINE__, zrr::E_INVALID_APP);
    const int width = m_store->GetProperty("ExportLineWidth");
    ZRRAppData data = zeroed<ZRRAppData>();
    if (m_store->ReadApp(key, &data) == 0) return 0;
    const std::string name = fieldText(key->appName);
    std::ostringstream record;
    record << 10002;
    if (record.good() && separator != nullptr) record << separator;
    // A record that cannot be written whole is a failure, the writer's included.
    if (file == nullptr || !record.good() || ZREncodeQELF(record, name.c_str(), lineEnd) == 0 || !record.good() ||
        ZRWriteQELF(record, *file, width) != 1)
        return failName(__LINE__, kExportAppFailed, name);
    if (progress != nullptr) progress(10002);
    zrr::OperationCapture capture;
    const long walked = forEachMessageType(*this, key->appName, capture, [&](const ZRRMsgReadData& item) {
        const ZRRMsg msgKey = messageTypeKey(key->appName, item);
        ZRRMMsg msg(m_store, kVersion);
        return msg.Export(&msgKey, file, separator, lineEnd, progress) != 0;
    });
    if (walked == 0) return 0;
    capture.Discard();
    return 1;
}

long ZRRMApp::Import(char** cursor, const char* separator) {
    const char* name = cursor != nullptr && *cursor != nullptr ? ZRDecodeQELF(cursor, separator) : nullptr;
    if (name == nullptr) return fail(__LINE__, kImportAppFailed);
    const size_t length = std::strlen(name);
    // Refused whole, never cut.
    if (length > zrr::kNameChars) {
        std::cerr << '\n'
                  << "String: " << name << '\n'
                  << "  Its size: " << length << " is longer than allocated size: " << zrr::kNameChars << '\n';
        return fail(__LINE__, kImportAppFailed);
    }
    ZRRApp key = zeroed<ZRRApp>();
    zrr::CopyBounded(key.appName, sizeof key.appName, name);
    MapLegacyReservedName(key.appName);
    zrr::OperationCapture capture;
    ZRRAppData data = zeroed<ZRRAppData>();
    if (m_store->AddApp(&key, &data) != 0) return 1;
    const int32_t last = capture.LastErrorCode();
    if (last == zrr::E_APP_EXISTS) {
        capture.DropLastError(zrr::E_APP_EXISTS);
        return 1;
    }
    return last == 0 ? 1 : 0;
}
