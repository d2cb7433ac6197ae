// The rules import's record readers: rule items into OneRule, subscription items into the pending
// subscription, the links of a rule, and the storing of a subscription with its inventories.
#include "zrrmreaders.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>

#include "pvx26tools/zrerror.h"
#include "pvx26tools/zrqelf.h"
#include "pvx26tools/zrqelffault.h"
#include "xrrules/zrrmconsole.h"
#include "xrrules/zrrmessages.h"
#include "xrrules/zrrmie.h"
#include "zrrmiefile.h"
#include "zrrmmsg.h"
#include "zrrmperm.h"
#include "zrrmrule.h"
#include "zrrmsub.h"

namespace {

constexpr const char* kSource = "zrrmie";
constexpr int32_t kDecodingFailure = -2654;
constexpr int32_t kInvalidSubscription = -2612;
constexpr int32_t kInventoryAddFailed = -2663;
constexpr int32_t kActionAddFailed = -2664;
constexpr uint16_t kLinkNotStored = 407;

using zrrie::kNameLimit;
using zrrie::TakeField;

// The records are packed: their fields are written by copy, never through a typed pointer.
bool takeInt(char** cursor, const char* separator, void* field) {
    // The number is decoded into a local and copied as four bytes, so field must point to a
    // four-byte integer; a failed decode leaves it unchanged.
    int number = 0;
    if (ZRDecodeQELF(cursor, separator, &number) == nullptr) return false;
    const int32_t value = number;
    std::memcpy(field, &value, sizeof value);
    return true;
}

// Group, message type and item name into three name fields.
bool takeKey(char** cursor, const char* separator, char* app, char* msg, char* item) {
    // Decoding stops at the first field that fails, and the buffers after it are then not written.
    // Each buffer needs kNameLimit + 1 bytes.
    return TakeField(cursor, separator, app, kNameLimit) && TakeField(cursor, separator, msg, kNameLimit) &&
           TakeField(cursor, separator, item, kNameLimit);
}

// A date text read by its columns.
bool takeColumnsDate(char** cursor, const char* separator, void* field) {
    const char* text = ZRDecodeQELF(cursor, separator);
    ZRDate date;
    // Missing text and an unreadable date both give false, with field unchanged. field must have
    // room for a whole ZRDate.
    if (text == nullptr || ZRRMReadDateColumns(text, &date) != 1) return false;
    std::memcpy(field, &date, sizeof date);
    return true;
}

// Takes a date in the form the decoder itself reads, in contrast to takeColumnsDate. Which of the
// two applies depends on the record and the field, as kRecordForms shows.
bool takeDate(char** cursor, const char* separator, void* field) {
    ZRDate date;
    if (ZRDecodeQELF(cursor, separator, &date) == nullptr) return false;
    std::memcpy(field, &date, sizeof date);
    return true;
}

// The forms in which the readers take the fields of a record.
enum class Form { Text, Number, Date, ColumnsDate, Version };
// name is the wording for reports; CheckRecordFields passes it on in RecordDamage.
struct FieldForm {
    Form form;
    const char* name;
};
enum : uint16_t { kNoNumber = 413, kNoDate = 414, kNoVersion = 433, kNoCode = 434, kVersionNotRead = 481 };

// Digits and points, beginning with a digit ("4.1.1"): a version, whether or not one a file is read in.
bool looksLikeVersion(const char* text) {
    // Null, empty text and a leading point are refused here. "4a" fails in the loop below, while
    // the number and position of the points are not checked, so "4..1" passes.
    if (text == nullptr || *text < '0' || *text > '9') return false;
    for (const char* p = text; *p != '\0'; ++p)
        if ((*p < '0' || *p > '9') && *p != '.') return false;
    return true;
}

constexpr FieldForm kGroup{Form::Text, "group"};
constexpr FieldForm kMsg{Form::Text, "message type"};
constexpr FieldForm kRule{Form::Text, "rule"};
constexpr FieldForm kSubs{Form::Text, "subscription"};

// count tells how many of the twelve slots are in use. The longest record, 10005, fills them all,
// so a longer one needs a larger array.
struct RecordForm {
    int32_t code;
    FieldForm fields[12];
    int count;
};

// The fields of each record after its code, as the import's readers take them.
const RecordForm kRecordForms[] = {
    {10000, {{Form::Text, "encoding name"}}, 1},
    {10001, {{Form::Version, "version"}}, 1},
    {10002, {kGroup}, 1},
    {10003, {kGroup, kMsg, {Form::Text, "evaluation type"}}, 3},
    {10004,
     {kGroup, kMsg, kRule, {Form::Number, "argument count"}, {Form::Number, "OR condition"},
      {Form::Number, "subroutine id"}, {Form::Number, "active flag"}},
     7},
    {10005,
     {kGroup, kMsg, kRule, {Form::Number, "argument number"}, {Form::Text, "first operand"},
      {Form::Number, "operator id"}, {Form::Number, "operator type"}, {Form::Text, "second operand"},
      {Form::Text, "comparison value"}, {Form::Number, "active flag"}, {Form::Date, "effective date"},
      {Form::Date, "expiry date"}},
     12},
    {10007,
     {kGroup, kMsg, kRule, kSubs, {Form::Text, "comment"}, {Form::ColumnsDate, "effective date"},
      {Form::ColumnsDate, "expiry date"}, {Form::Number, "active flag"}},
     8},
    {10008, {kGroup, kMsg, kRule, kSubs, {Form::Text, "action"}, {Form::Number, "action sequence number"}}, 6},
    {10009,
     {kGroup, kMsg, kRule, kSubs, {Form::Text, "action"}, {Form::Number, "action sequence number"},
      {Form::Text, "option"}, {Form::Number, "option sequence number"}, {Form::Text, "option value"}},
     9},
    {10010,
     {kGroup, kMsg, kRule, {Form::Text, "participant"}, {Form::Text, "permission name"},
      {Form::Text, "permission value"}},
     6},
    {10011,
     {kGroup, kMsg, kRule, {Form::Text, "expression"}, {Form::ColumnsDate, "effective date"},
      {Form::Date, "expiry date"}},
     6},
    {10012,
     {kGroup, kMsg, kRule, kSubs, {Form::Text, "participant"}, {Form::Text, "permission name"},
      {Form::Text, "permission value"}},
     7},
    {10013, {kGroup, kMsg, kRule, kSubs}, 4},
};

// The raw text of the field at the cursor, for the report of a value in the wrong form.
std::string rawField(const char* cursor) {
    // Expects the start of the field and leaves the caller's cursor alone; a comma, a line feed or
    // the end of the text stops the count.
    size_t length = 0;
    while (cursor[length] != '\0' && cursor[length] != ',' && cursor[length] != '\n') ++length;
    return ZRQELFShowBytes(cursor, length);
}

std::string formFault(uint16_t index, const char* cursor) {
    auto text = ZRRMText(index);
    return AddStringParameter(text, rawField(cursor).c_str()).GetText();
}

// Why the field at the cursor cannot be read in its form; empty when it can (the cursor then behind it).
std::string takeForm(char** cursor, Form form) {
    // The start is kept because decoding moves the cursor, while a fault must show the field that
    // failed from its beginning.
    char* at = *cursor;
    switch (form) {
        case Form::Text:
            if (ZRDecodeQELF(cursor, ",") != nullptr) return {};
            return ZRQELFFieldFault(at, ",");
        case Form::ColumnsDate: {
            const char* text = ZRDecodeQELF(cursor, ",");
            if (text == nullptr) return ZRQELFFieldFault(at, ",");
            ZRDate date;
            // Text may decode and still be no date: that gets the date message, while text that
            // cannot be decoded gets the decoder's own fault.
            return ZRRMReadDateColumns(text, &date) == 1 ? std::string() : formFault(kNoDate, at);
        }
        case Form::Number: {
            int number = 0;
            if (ZRDecodeQELF(cursor, ",", &number) != nullptr) return {};
            std::string fault = ZRQELFFieldFault(at, ",");
            // The end of the record is its own fault; any other text is no number.
            return *at == '\0' ? fault : formFault(kNoNumber, at);
        }
        case Form::Version: {
            const char* text = ZRDecodeQELF(cursor, ",");
            if (text == nullptr) return ZRQELFFieldFault(at, ",");
            // A version number or an accepted version passes. Other text of digits and points gets
            // the message for a version that is not read, and whatever remains is reported as no
            // version at all.
            if (zrrie::IsVersionNumber(text) || zrrie::IsAcceptedVersion(text)) return {};
            return looksLikeVersion(text) ? zrrie::VersionNotReadFault(text) : formFault(kNoVersion, at);
        }
        case Form::Date: {
            ZRDate date;
            if (ZRDecodeQELF(cursor, ",", &date) != nullptr) return {};
            // At the end of the record the field is missing, which is a different fault from text
            // that is no date.
            return *at == '\0' ? ZRQELFFieldFault(at, ",") : formFault(kNoDate, at);
        }
    }
    return {};
}

}  // namespace

namespace zrrie {

// Checks a record against kRecordForms without storing its values. True also covers the cases with
// nothing to check: a code that has no entry, or a null afterCode. On false, damage describes the
// first field at fault or, if all fields could be taken, the surplus behind them.
bool CheckRecordFields(int32_t code, float version, const char* afterCode, RecordDamage& damage) {
    const RecordForm* record = nullptr;
    for (const RecordForm& candidate : kRecordForms)
        if (candidate.code == code) record = &candidate;
    if (record == nullptr || afterCode == nullptr) return true;
    int count = record->count;
    // least is the number of fields that must be present; it drops below count where the last
    // field may be left out.
    int least = count;
    // The evaluation type of a message type is required from 4.1 on (compared as the message-type import
    // compares the version); older files may leave it out, and the import passes over it before 4.0.
    if (code == kMsgRecord && static_cast<double>(version) < 4.1) least = 2;
    char* cursor = const_cast<char*>(afterCode);
    for (int i = 0; i < count; ++i) {
        // An optional last field may be left out.
        if (i >= least && *cursor == '\0') break;
        // Noted before takeForm moves the cursor; it tells a record that stopped too soon from a
        // field with bad contents.
        const bool ended = *cursor == '\0';
        // The version text as decoded, for the refusal of a version the file cannot be read in.
        std::string version;
        bool decoded = false;
        if (record->fields[i].form == Form::Version) {
            // The version is decoded from a copy with its own cursor, so takeForm below still
            // starts at the beginning of the field.
            std::string copy(cursor);
            char* at = copy.data();
            const char* text = ZRDecodeQELF(&at, ",");
            decoded = text != nullptr;
            if (decoded) version = text;
        }
        std::string fault = takeForm(&cursor, record->fields[i].form);
        if (!fault.empty()) {
            // Only a Version field sets decoded, so this marks a version whose text could be
            // decoded but was refused; a bad field of another form leaves it false.
            damage.unsupportedVersion = decoded && !ended;
            damage.version = std::move(version);
            damage.missing = ended;
            // The code itself is field 1 and i counts from 0, so the first field after the code is
            // reported as field 2.
            damage.field = i + 2;
            damage.fieldName = record->fields[i].name;
            damage.fault = std::move(fault);
            return false;
        }
    }
    if (*cursor == '\0') return true;
    // Every field beyond the last is one more: a stray continuation has joined the next record on.
    int more = 1;
    for (const char* p = cursor; *p != '\0' && *p != '\n'; ++p)
        if (*p == ',') ++more;
    // Record 10013 has four fields after its code. If "a,b" is left over, more is 2: the first
    // surplus field is number 6, the record has 7 fields, and it should hold 5.
    damage.field = count + 2;
    damage.fieldName = "";
    damage.fault.clear();
    damage.fields = count + 1 + more;
    damage.holds = count + 1;
    return false;
}

std::string VersionNotReadFault(const std::string& version) {
    auto text = ZRRMText(kVersionNotRead);
    return AddStringParameter(text, ShownField(version).c_str()).GetText();
}

std::string ShownField(const std::string& field) {
    // A line of binary junk is shown by its start.
    constexpr size_t kShown = 64;
    // A field of 64 bytes is shown whole; one of 65 is cut to its first 64, followed by three
    // points.
    if (field.size() <= kShown) return ZRQELFShowBytes(field.data(), field.size());
    return ZRQELFShowBytes(field.data(), kShown) + "...";
}

std::string CodeFault(const char* firstField) {
    auto text = ZRRMText(kNoCode);
    // A null first field is reported as empty text.
    return AddStringParameter(text, ShownField(firstField != nullptr ? firstField : "").c_str()).GetText();
}

bool TakeField(char** cursor, const char* separator, char* out, size_t limit) {
    // Emptied first, so a failed call leaves an empty string in out and not an earlier value.
    out[0] = '\0';
    const char* value = ZRDecodeQELF(cursor, separator);
    if (value == nullptr) return false;
    const size_t length = std::strlen(value);
    // A value of exactly limit characters is accepted, so out needs limit + 1 bytes. A longer one
    // is reported and refused, not cut short.
    if (length > limit) {
        ReportOverLimit(std::string_view(value, length), limit);
        return false;
    }
    std::memcpy(out, value, length + 1);
    return true;
}

// A record kind added here also needs an entry in kRecordForms, because CheckRecordFields lets a
// code without one through unchecked.
bool IsRecordCode(int32_t code) {
    switch (code) {
        case kEncodingRecord:
        case kVersionRecord:
        case kAppRecord:
        case kMsgRecord:
        case kRuleRecord:
        case kArgumentRecord:
        case kSubsRecord:
        case kActionRecord:
        case kOptionRecord:
        case kRulePermRecord:
        case kExpressionRecord:
        case kSubsPermRecord:
        case kRuleLinkRecord:
            return true;
        default:
            return false;
    }
}

}  // namespace zrrie

// Starts the list again with its head lines in a fixed order: file key, version, then the encoding
// if there is one. The version is written with one decimal, so 4.1 gives "10001,4.1".
void ZRRMItemRecords::Reset() {
    m_records.clear();
    m_records.emplace_back(zrrie::kFileKey);
    char line[48];
    std::snprintf(line, sizeof line, "10001,%3.1f", static_cast<double>(m_version));
    m_records.emplace_back(line);
    if (!m_encoding.empty()) m_records.push_back(m_encoding);
    // m_head is the number of head lines: 2 without an encoding line, 3 with one.
    m_head = static_cast<int>(m_records.size());
}

// Writes the head lines and whatever was collected behind them, then resets, so the next batch
// begins with its own head lines.
void ZRRMItemRecords::Flush(std::ostream& out) {
    for (const std::string& record : m_records) out << record << '\n';
    out.flush();
    Reset();
}

int ReadRuleRecord(char** cursor, const char* separator, OneRule* rule) {
    // The reset drops what was gathered for the previous rule. That rule must be dealt with first,
    // and the arguments, permissions and expression of this one must be read after this record. A
    // field that fails returns 0 with the rule partly filled.
    rule->Reset();
    if (!takeKey(cursor, separator, rule->rule.appName, rule->rule.msgName, rule->rule.ruleName)) return 0;
    if (!takeInt(cursor, separator, &rule->ruleData.argCnt) || !takeInt(cursor, separator, &rule->ruleData.orCnd) ||
        !takeInt(cursor, separator, &rule->ruleData.subrId) || !takeInt(cursor, separator, &rule->ruleData.ruleActive))
        return 0;
    MapLegacyReservedName(rule->rule.appName);
    return 1;
}

int ReadArgumentRecord(char** cursor, const char* separator, OneRule* rule) {
    // The key is decoded to reach the fields behind it and is not compared with the rule; the
    // argument goes to the rule passed in.
    ZRRRule key;
    zrr_items::clearRecord(key);
    int32_t number = 0;
    if (!takeKey(cursor, separator, key.appName, key.msgName, key.ruleName) || !takeInt(cursor, separator, &number))
        return 0;
    ZRRArgData entry;
    // The argument is built in a zeroed local record, so a field that fails leaves the rule as it
    // was.
    std::memset(static_cast<void*>(&entry), 0, sizeof entry);
    if (!TakeField(cursor, separator, entry.fieldName1, kNameLimit) || !takeInt(cursor, separator, &entry.operId) ||
        !takeInt(cursor, separator, &entry.operType) ||
        !TakeField(cursor, separator, entry.fieldName2, kNameLimit) ||
        !TakeField(cursor, separator, entry.compareValue, zrrie::kCompareValueLimit) ||
        !takeInt(cursor, separator, &entry.argActive) || !takeDate(cursor, separator, &entry.argEffDtTm) ||
        !takeDate(cursor, separator, &entry.argExpirDtTm))
        return 0;
    MapLegacyReservedName(key.appName);
    // seqNum is the number given in the record, while the place in args follows the order of
    // reading: numbers 5 and 2, read in that order into an empty rule, land at indexes 0 and 1.
    entry.seqNum = number;
    entry.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    rule->args.At(rule->argCount) = entry;
    rule->oldArgs = 1;
    ++rule->argCount;
    return 1;
}

int ReadRulePermission(char** cursor, const char* separator, OneRule* rule) {
    ZRRRule key;
    zrr_items::clearRecord(key);
    if (!takeKey(cursor, separator, key.appName, key.msgName, key.ruleName)) return 0;
    ZRUserPermissionData row;
    std::memset(static_cast<void*>(&row), 0, sizeof row);
    if (!TakeField(cursor, separator, row.participantName, zrrie::kShortTextLimit) ||
        !TakeField(cursor, separator, row.permission.attrName, zrrie::kShortTextLimit) ||
        !TakeField(cursor, separator, row.permission.attrValue, zrrie::kShortTextLimit))
        return 0;
    MapLegacyReservedName(key.appName);
    // The row and the permission nested in it each carry a guard; the memset has zeroed both, so
    // both have to be set.
    row.guard = ZR_RECORD_GUARD;
    row.permission.guard = ZR_RECORD_GUARD;
    // permCount is the next free index before the row is added and the number of rows afterwards.
    rule->perms.At(rule->permCount) = row;
    ++rule->permCount;
    return 1;
}

int ReadExpressionRecord(char** cursor, const char* separator, OneRule* rule) {
    // Unlike arguments and permissions, the expression is decoded straight into the rule, so a
    // return of 0 can leave it partly filled.
    if (!takeKey(cursor, separator, rule->exp.appName, rule->exp.msgName, rule->exp.ruleName)) return 0;
    if (!TakeField(cursor, separator, rule->expData.expText, zrrie::kExpressionLimit)) return 0;
    // The two dates have different forms: columns for the effective date, the decoder's own for
    // the expiry date. The expression entry in kRecordForms has to agree with this.
    if (!takeColumnsDate(cursor, separator, &rule->expData.effDtTm) ||
        !takeDate(cursor, separator, &rule->expData.expirDtTm))
        return 0;
    MapLegacyReservedName(rule->exp.appName);
    return 1;
}

// Turns a link record into an entry in the rule's links. Returns 0 if a field fails or the entry
// cannot be added; a link to a subscription that was read but not stored is noted in the rule and
// still added.
int ZRRMIe::SaveSubLink(char** cursor, OneRule* rule) {
    auto linked = std::make_unique<ZRRMSubscriptionSet>();
    ZRRSubs& key = linked->subs;
    if (!takeKey(cursor, separator, key.appName, key.msgName, key.ruleName) ||
        !TakeField(cursor, separator, key.subsName, kNameLimit))
        return 0;
    // The link goes by group, message type and subscription name; the rule named in the record is
    // dropped before the search.
    key.ruleName[0] = '\0';
    MapLegacyReservedName(key.appName);
    {
        ZRRMInventoryItem probe(linked.get());
        if (probe.isOk()) {
            // A subscription stored under another name is linked by its stored name.
            const int stored = ZRRMFindInventoryItem(storedSubs, probe);
            // This overwrites key.subsName, so the link appended at the end carries the stored
            // name.
            if (stored >= 0) storedSubs.At(stored)->returnSubsName(key.subsName);
            // The linked subscription itself: read from the file and not stored, the rule cannot link it.
            ZRRMInventoryItem linkedProbe(linked.get());
            // ReadSubscription puts a subscription into readSubs, and SaveSubscription takes it
            // out when its result is not 0. One that is still there was read without being stored.
            if (stored < 0 && linkedProbe.isOk() && readSubs.Find(linkedProbe) >= 0) {
                std::ostream& out = ZRRMConsoleOut();
                auto note = ZRRMText(kLinkNotStored);
                ZRRMWriteText(out, AddStringParameter(note, key.subsName));
                out << '\n';
                rule->missingLink = 1;
                std::memcpy(rule->missingLinkName, key.subsName, sizeof rule->missingLinkName);
            }
        }
    }
    auto name = std::make_unique<StringArg>(key.subsName);
    if (!rule->links.Append(name.get())) return 0;
    // The links own the name from here on; had Append failed, the unique_ptr would have freed it.
    name.release();
    return 1;
}

int ZRRMIe::ReadSubscription(char** cursor, OneRule* rule) {
    // Drops the previous subscription with its actions, so that one has to be saved before the
    // next subscription record is read.
    pendingSub.Reset();
    ZRRSubs& key = pendingSub.subs;
    ZRRSubsData& data = pendingSub.data;
    if (!takeKey(cursor, separator, key.appName, key.msgName, key.ruleName) ||
        !TakeField(cursor, separator, key.subsName, kNameLimit))
        return 0;
    // Decoded without TakeField, which would fail the whole record for an over-long comment.
    const char* comment = ZRDecodeQELF(cursor, separator);
    if (comment == nullptr) return 0;
    // An over-long comment is reported and left out; the record is read on.
    if (zrrie::FitsLimit(comment, zrrie::kCommentLimit)) std::memcpy(data.comment, comment, std::strlen(comment) + 1);
    // The active flag is the last field of the record and is therefore decoded up to lineEnd
    // instead of the separator.
    if (!takeColumnsDate(cursor, separator, &data.effDtTm) || !takeColumnsDate(cursor, separator, &data.expirDtTm) ||
        !takeInt(cursor, lineEnd, &data.subsActive))
        return 0;
    MapLegacyReservedName(key.appName);
    // The inventory item is a copy taken before any action has been read, so it stands for the
    // subscription's names and data alone. If it cannot be added, that is posted, the item is
    // freed and reading goes on.
    auto item = std::make_unique<ZRRMInventoryItem>(&pendingSub);
    if (!item->isOk() || !readSubs.InsertSorted(item.get()))
        ZRRPostMessage(kSource, __LINE__, kInventoryAddFailed);
    else
        item.release();
    // Keeps the name as read from the file. When subs.subsName is later replaced by a stored name,
    // keyName stays, and copies made from this set can still be matched by renamedAs.
    std::memcpy(pendingSub.keyName, key.subsName, sizeof pendingSub.keyName);
    // A subscription record without a rule name stands on its own and gives the rule no link.
    if (key.ruleName[0] != '\0') {
        auto name = std::make_unique<StringArg>(key.subsName);
        if (rule->links.Append(name.get())) name.release();
    }
    return 1;
}

int ZRRMIe::ReadAction(char** cursor) {
    auto set = std::make_unique<ZRRMActionSet>();
    ZRRAction& action = set->action;
    // If a field fails, the unique_ptr frees the action and pendingSub is left as it was.
    if (!takeKey(cursor, separator, action.appName, action.msgName, action.ruleName) ||
        !TakeField(cursor, separator, action.subsName, kNameLimit) ||
        !TakeField(cursor, separator, action.actName, kNameLimit) ||
        !takeInt(cursor, separator, &set->data.actSeqNum)) {
        ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
        return 0;
    }
    MapLegacyReservedName(action.appName);
    std::memcpy(set->data.actName, action.actName, sizeof set->data.actName);
    if (!pendingSub.actions.Append(set.get())) {
        ZRRPostMessage(kSource, __LINE__, kActionAddFailed);
        return 0;
    }
    set.release();
    // Raised after Append has succeeded, since ReadOption takes the action at actionCount - 1 as
    // the one its options belong to.
    ++pendingSub.actionCount;
    return 1;
}

int ZRRMIe::ReadOption(char** cursor) {
    // An option belongs to the action read last; with none read there is nothing to add it to.
    ZRRMActionSet* set = pendingSub.actionCount > 0 ? pendingSub.actions.At(pendingSub.actionCount - 1) : nullptr;
    if (set == nullptr) {
        ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
        return 0;
    }
    // The option is built in a local record and copied in at the end, so a field that fails leaves
    // the action's options and their count unchanged.
    ZRRMOptionSet record;
    zrr_items::clearRecord(record.option);
    zrr_items::clearRecord(record.data);
    ZRROption& option = record.option;
    ZRROptionReadData& data = record.data;
    if (!takeKey(cursor, separator, option.appName, option.msgName, option.ruleName) ||
        !TakeField(cursor, separator, option.subsName, kNameLimit) ||
        !TakeField(cursor, separator, option.actName, kNameLimit) || !takeInt(cursor, separator, &option.actSeqNum) ||
        !TakeField(cursor, separator, option.optName, kNameLimit) || !takeInt(cursor, separator, &data.optSeqNum) ||
        !TakeField(cursor, separator, data.optVal, kNameLimit)) {
        ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
        return 0;
    }
    MapLegacyReservedName(option.appName);
    // The data part repeats the action name, option name and action sequence number of the key, so
    // they are filled from it here.
    std::memcpy(data.actName, option.actName, sizeof data.actName);
    std::memcpy(data.optName, option.optName, sizeof data.optName);
    data.actSeqNum = option.actSeqNum;
    // Room is secured before At is used: an array that cannot grow hands out its spare record, and
    // the option would be counted without being held.
    if (set->options.Reserve(set->optionCount + 1) == 0) {
        ZRRPostMessage(kSource, __LINE__, kActionAddFailed);
        return 0;
    }
    set->options.At(set->optionCount) = record;
    ++set->optionCount;
    return 1;
}

long ZRRMIe::SaveSubscription(ZRRMSubscriptionSet* set, std::ostream& conflicts) {
    const ZRRSubs& key = set->subs;
    // Group, message type and subscription name are required. The rule name may be empty, as for a
    // subscription that stands on its own.
    if (key.appName[0] == '\0' || key.msgName[0] == '\0' || key.subsName[0] == '\0') {
        ZRRPostMessage(kSource, __LINE__, kInvalidSubscription);
        skipThisSub = 1;
        return 0;
    }
    // A statement the database refused is the cause of a failure, not what a later step said of it
    // (a subscription not there, or already there).
    const ZRRMStatementWatch watch(db);
    ZRRMSub subscriptions(db, version);
    subscriptions.SetOverwrite(overwrite);
    subscriptions.SetSkipDuplicate(skipDuplicate);
    subscriptions.SetInteractive(interactive);
    subscriptions.SetReportConflicts(reportConflicts);
    long result = 0;
    // The float is widened before the comparison: 3.2 as a float is slightly above 3.2 as a
    // double, so a 3.2 file takes the branch with the inventory. Older versions go to Import
    // without it.
    if (static_cast<double>(version) < 3.2) {
        result = subscriptions.Import(set, progress, conflicts);
    } else {
        ZRRMInventoryItem probe(set);
        // Two copies are needed because the item's comparisons can write a stored name into the
        // item they are given; full keeps the name as read for fullCompare, whatever the search
        // does to probe.
        ZRRMInventoryItem full(set);
        // Without a rule name there is nothing to link, and an empty inventory has nothing to
        // find; found is then -1 and the subscription goes to Import. So does one found by name
        // whose contents differ.
        const int found = probe.isOk() && key.ruleName[0] != '\0' && storedSubs.Count() > 0
                              ? ZRRMFindInventoryItem(storedSubs, probe)
                              : -1;
        if (!probe.isOk()) {
            ZRRPostMessage(kSource, __LINE__, kActionAddFailed);
        } else if (found >= 0 && full.isOk() && storedSubs.At(found)->fullCompare(full) == 0) {
            // Imported before, under this name or another: the rule is linked to the stored one.
            storedSubs.At(found)->returnSubsName(set->subs.subsName);
            ZRRMRule rules(db, version);
            result = rules.AddSubscription(&set->subs, &set->data, 0) == 1 ? 1 : 0;
        } else {
            result = subscriptions.Import(set, progress, conflicts);
            if (result == 1) {
                // Taken from the set after Import, so the item carries the name the set has by
                // then. From here on the same subscription under another rule can be linked
                // without a second import.
                auto item = std::make_unique<ZRRMInventoryItem>(set);
                if (!item->isOk() || !storedSubs.InsertSorted(item.get())) {
                    ZRRPostMessage(kSource, __LINE__, kInventoryAddFailed);
                    result = 0;
                } else {
                    item.release();
                }
            }
        }
    }
    if (result == 0) watch.Refused(kSource, __LINE__);
    // A result of 1 leaves skipThisSub alone and takes the subscription out of readSubs. A result
    // of 0 sets the flag and leaves it there, where SaveSubLink finds it. Any other value sets the
    // flag and still takes it out.
    if (result != 1) skipThisSub = 1;
    if (result != 0) {
        ZRRMInventoryItem probe(set);
        const int found = readSubs.Find(probe);
        if (found >= 0) readSubs.RemoveAt(found);
    }
    return result;
}
