// Feeds arbitrary bytes to the rules import/export engine as its export file: the inventory and the
// GUI list run over them into scratch files, every logical record is read back with each form of the
// field decoder, checking that bounded fields stay within their buffers, and each record is handed to
// the import's reader of its code, into one rule and one pending subscription held across records as
// the import holds them: every field a reader keeps is within its limit, a record a reader refuses
// adds nothing, and an option with no action before it is refused. Built and run by scripts/fuzz
// (clang, -fsanitize=fuzzer,address,undefined); seeds in fuzz/rules_file_seeds.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "pvx26tools/zrqelf.h"
#include "utik21/logobject.h"
#include "utik21/usermessage.h"
#include "rmgr/ie/tests/zrrmiemembers.h"
#include "xrrules/zrrmie.h"
#include "zrrmiefile.h"
#include "zrrmreaders.h"

namespace {

// The library's own messages go nowhere.
class DiscardLog : public QORV::UTIK::LogObject {
  public:
    DiscardLog() : LogObject("RulesFileFuzzDiscard", 0xFFFFFFFFu) {}
    bool TakeRecord(const QORV::UTIK::LogMessage&) override { return true; }
};

// The reports' console output is dropped.
class NullBuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
};

struct Setup {
    DiscardLog discard;
    QORV::UTIK::ScopeLogger quiet{discard};
    NullBuffer null;
    std::string inventory;
    std::string gui;

    Setup() {
        // Under $TMPDIR: scripts/fuzz gives each run a folder it removes when the run ends.
        const char* base = getenv("TMPDIR");
        std::string dir = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/rules_file_fuzz.XXXXXX";
        if (mkdtemp(dir.data()) == nullptr) abort();
        inventory = dir + "/inventory.txt";
        gui = dir + "/gui.txt";
        std::cerr.rdbuf(&null);
        QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesDefinitionApiUserMessages.ctg");
    }
};

void check(bool ok) {
    if (!ok) abort();
}

// Every field of one record with one decoder form.
template <class Decode>
void eachField(const char* record, Decode&& decode) {
    std::string copy(record);
    char* cursor = copy.data();
    for (int fields = 0; fields < 64 && *cursor != '\0'; ++fields) {
        char* before = cursor;
        if (!decode(&cursor)) {
            // A field that cannot be read in this form is passed over as text.
            if (ZRDecodeQELF(&cursor, ",") == nullptr) break;
        }
        check(cursor > before && cursor <= copy.data() + copy.size());
    }
}

void readRecords(const std::string& input) {
    std::stringstream in(input);
    char* buffer = nullptr;
    int size = 0;
    while (char* record = ZRReadQELF(in, &buffer, &size, "\n")) {
        check(std::strlen(record) <= kZRQELFMaxRecord + 1);
        eachField(record, [](char** cursor) {
            const char* text = ZRDecodeQELF(cursor, ",");
            if (text == nullptr) return false;
            ZRDate date;
            ZRRMReadDateColumns(text, &date);
            return true;
        });
        // The bounded sizes the readers use: names, comments and participants, evaluation types and
        // permission names.
        for (int limit : {121, 65, 40, 33, 8}) {
            eachField(record, [limit](char** cursor) {
                char field[121];
                std::memset(field, 'Z', sizeof field);
                if (ZRDecodeQELF(cursor, ",", field, limit) == nullptr) {
                    check(field[0] == '\0');
                    return false;
                }
                check(strnlen(field, static_cast<size_t>(limit)) < static_cast<size_t>(limit));
                return true;
            });
        }
        eachField(record, [](char** cursor) {
            int value = 0;
            return ZRDecodeQELF(cursor, ",", &value) != nullptr;
        });
        eachField(record, [](char** cursor) {
            ZRDate date;
            return ZRDecodeQELF(cursor, ",", &date) != nullptr;
        });
        for (bool pre52 : {false, true}) {
            eachField(record, [pre52](char** cursor) {
                unsigned char bytes[64];
                int count = -1;
                if (ZRDecodeQELF(cursor, ",", bytes, &count, pre52) == nullptr) return false;
                check(count >= 0 && count <= static_cast<int>(sizeof bytes));
                return true;
            });
        }
    }
    std::free(buffer);
}

// A kept text field ends within its buffer, which holds its limit and the terminator.
template <size_t N>
void checkField(const char (&field)[N]) {
    check(strnlen(field, N) < N);
}

void checkKey(const ZRRRule& key) {
    checkField(key.appName);
    checkField(key.msgName);
    checkField(key.ruleName);
}

void checkSubsKey(const ZRRSubs& key) {
    checkField(key.appName);
    checkField(key.msgName);
    checkField(key.ruleName);
    checkField(key.subsName);
}

void checkLinks(const NSearchArray<StringArg, 1>& links) {
    for (int i = 0; i < links.Count(); ++i) check(links.At(i)->length() <= zrrie::kNameLimit);
}

// Each record to the reader of its code, as the import hands them on.
void readItems(const std::string& input) {
    std::stringstream file, errors, log;
    ZRRMIe ie(nullptr, file, errors, log, nullptr, nullptr, 5.6f);
    const ZRRMSubscriptionSet& pending = ZRRMIeInspector::pendingSub(ie);
    auto rule = std::make_unique<OneRule>();
    std::stringstream in(input);
    char* buffer = nullptr;
    int size = 0;
    while (char* record = ZRReadQELF(in, &buffer, &size, "\n")) {
        char* cursor = record;
        const char* first = ZRDecodeQELF(&cursor, ",");
        if (first == nullptr) continue;
        const int32_t args = rule->argCount, perms = rule->permCount, links = rule->links.Count();
        const int32_t actions = pending.actionCount;
        ZRRMActionSet* last = actions > 0 ? pending.actions.At(actions - 1) : nullptr;
        const int32_t options = last != nullptr ? last->optionCount : 0;
        switch (zrrie::BodyRecordCode(first)) {
            case zrrie::kRuleRecord:
                if (ReadRuleRecord(&cursor, ",", rule.get()) == 1) checkKey(rule->rule);
                // Read or not, the rule starts empty.
                check(rule->argCount == 0 && rule->permCount == 0 && rule->links.Count() == 0);
                break;
            case zrrie::kArgumentRecord:
                if (ReadArgumentRecord(&cursor, ",", rule.get()) == 1) {
                    check(rule->argCount == args + 1);
                    const ZRRArgData& arg = rule->args.At(args);
                    checkField(arg.fieldName1);
                    checkField(arg.fieldName2);
                    checkField(arg.compareValue);
                } else {
                    check(rule->argCount == args);
                }
                break;
            case zrrie::kRulePermRecord:
                if (ReadRulePermission(&cursor, ",", rule.get()) == 1) {
                    check(rule->permCount == perms + 1);
                    const ZRUserPermissionData& row = rule->perms.At(perms);
                    checkField(row.participantName);
                    checkField(row.permission.attrName);
                    checkField(row.permission.attrValue);
                } else {
                    check(rule->permCount == perms);
                }
                break;
            case zrrie::kExpressionRecord:
                ReadExpressionRecord(&cursor, ",", rule.get());
                checkKey(rule->exp);
                checkField(rule->expData.expText);
                break;
            case zrrie::kSubsRecord:
                if (ZRRMIeInspector::readSubscription(ie, &cursor, rule.get()) == 1) {
                    checkSubsKey(pending.subs);
                    checkField(pending.data.comment);
                    checkField(pending.keyName);
                    check(pending.actionCount == 0);
                    check(rule->links.Count() == links + (pending.subs.ruleName[0] != '\0' ? 1 : 0));
                }
                checkLinks(rule->links);
                break;
            case zrrie::kActionRecord:
                if (ZRRMIeInspector::readAction(ie, &cursor) == 1) {
                    check(pending.actionCount == actions + 1);
                    const ZRRMActionSet* set = pending.actions.At(actions);
                    check(set != nullptr && set->optionCount == 0);
                    checkField(set->action.actName);
                    checkField(set->action.subsName);
                    checkField(set->data.actName);
                } else {
                    check(pending.actionCount == actions);
                }
                break;
            case zrrie::kOptionRecord: {
                const int read = ZRRMIeInspector::readOption(ie, &cursor);
                // Nothing to add an option to: refused, and nothing read outside the action list.
                if (last == nullptr) check(read == 0 && pending.actionCount == 0);
                if (read == 1) {
                    check(last->optionCount == options + 1);
                    ZRRMOptionSet& option = last->options.At(options);
                    checkField(option.option.optName);
                    checkField(option.data.optVal);
                    checkField(option.data.actName);
                } else if (last != nullptr) {
                    check(last->optionCount == options);
                }
                break;
            }
            case zrrie::kRuleLinkRecord:
                if (ZRRMIeInspector::saveSubLink(ie, &cursor, rule.get()) == 1) check(rule->links.Count() == links + 1);
                else check(rule->links.Count() == links);
                checkLinks(rule->links);
                checkField(rule->missingLinkName);
                break;
            default:
                break;
        }
    }
    std::free(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (bool inventory : {true, false}) {
        std::stringstream file(input), errors, log;
        ZRRMIe ie(nullptr, file, errors, log, nullptr, nullptr, 5.6f);
        ie.SetIEFile("fuzz.exp");
        if (inventory)
            ie.CreateInventory(setup.inventory.c_str());
        else
            ie.CreateGuiList(setup.gui.c_str());
        check(errors.str().empty());
    }
    readRecords(input);
    readItems(input);
    return 0;
}
