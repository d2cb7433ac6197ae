// Reformat's groups, the rule-driven output controls and nested reformats of the message interface.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <typeinfo>

#include "msginterface.h"
#include "msgsint.h"
#include "outformat.h"
#include "outmessage.h"
#include "parsedmsg.h"
#include "pvx26base/zrsesdbbase.h"
#include "pvx26tools/zrerror.h"
#include "xrengine/formatter.h"
#include "xrengine/rules_results.h"
#include "xrengine/rules_rulesobj.h"
#include "xrengine/rules_vrule.h"
#include "zrengineframe.h"

namespace {

const char* const kSource = "msginterface";

// Rule option values are kept to this many characters.
constexpr size_t kMaxOptionValue = 123;

char kFormatterApplication[] = "VELDRA_FORMATTER";
char kOutputControlApplication[] = "VELDRA_OUTPUT_CONTROL";
const char* const kFormatControlAction = "OutputFormatControl";
const char* const kReformatAction = "reformat";

// A null value becomes an empty string, which the callers treat as a missing option. strnlen stops
// after 123 characters, so a value of 200 is cut to its first 123.
std::string Cut(const char* value) {
    if (value == nullptr) return std::string();
    return std::string(value, strnlen(value, kMaxOptionValue));
}

std::string Cut(const std::string& value) {
    return value.substr(0, kMaxOptionValue);
}

// The root message of an output format; null for a compound kind without a message class.
OutputMessage* CreateRootMessage(OutputFormat* format, int32_t flatInstance) {
    // Only a flat root receives flatInstance; the compound classes are always made with 0. Callers
    // report a null result as error 1052.
    if (!format->IsCompound()) return new FlatOutputMessage(format, flatInstance);
    const int32_t kind = static_cast<CompoundOutputFormat*>(format)->GetKind();
    if (kind == 1) return new OutputCompoundOrdinal(format, 0);
    if (kind == 3) return new OutputCompoundAlternative(format, 0);
    return nullptr;
}

// The group keeps a new OutMsg over the bytes (which it takes); null when it could not be made.
OutMsg* KeepOutMsg(OutMsgGroupInterface* group, char* bytes, int length) {
    OutMsg* handle = group->MakeOutMsg(bytes, length);
    // The message count before and after AddOutMsg shows whether the group accepted the handle; if
    // it did not grow, the caller gets null rather than a handle the group does not hold.
    const int before = group->GetMessageCount();
    group->AddOutMsg(handle);
    return group->GetMessageCount() > before ? handle : nullptr;
}

// A view the group kept, taken for one build: given back to the group unless the build keeps it.
struct KeptView {
    KeptView(OutMsgGroupInterface* group, ParsedMessage* handle) : group(group), handle(handle) {}
    KeptView(const KeptView&) = delete;
    KeptView& operator=(const KeptView&) = delete;
    // Also runs with a null handle, either because the group had no view to give or because
    // Release handed it on, so GiveBackView is called with null in both cases.
    ~KeptView() { group->GiveBackView(handle); }
    // Dereferences the handle, so callers test it for null first.
    OutputMessage* Message() const { return static_cast<ParsedMessageInterface*>(handle->view)->GetOutputMessage(); }
    // Clears the handle so that the destructor does not give back a view the caller has just
    // passed to KeepView.
    ParsedMessage* Release() {
        ParsedMessage* released = handle;
        handle = nullptr;
        return released;
    }

    OutMsgGroupInterface* group;
    ParsedMessage* handle;
};

// Reports 1017 for the first field of a sorted list given two different controls; true then.
bool ReportConflict(const NSearchArray<FieldFormat, 1>& list) {
    const char *field = nullptr, *first = nullptr, *second = nullptr;
    if (!OutMsgGroupInterface::FindConflict(list, field, first, second)) return false;
    ZR_ENGINE_REPORT(1017, kSource, field, first, second);
    return true;
}

// The format as an output format, null for any other; the two output format classes are compared
// first, as this runs once per group and message.
OutputFormat* AsOutputFormat(NFormat* format) {
    if (format == nullptr) return nullptr;
    // typeid matches the exact class only, so classes derived from these two go on to the
    // dynamic_cast. The null test has to come first, since typeid of a dereferenced null pointer
    // throws.
    const std::type_info& type = typeid(*format);
    if (type == typeid(FlatOutputFormat) || type == typeid(CompoundOutputFormat))
        return static_cast<OutputFormat*>(format);
    return dynamic_cast<OutputFormat*>(format);
}

}  // namespace

// Null for a missing handle, for a view of another class and for a view without an input message.
InputMessage* MessageInterface::GetParsedInputMessage(int i) const {
    ParsedMessage* handle = parsedMessages.At(i);
    auto* view = handle ? dynamic_cast<ParsedMessageInterface*>(handle->view) : nullptr;
    return view ? view->GetInputMessage() : nullptr;
}

// The first active group of that name wins; an inactive group with the same name is passed over.
// Returns -1 when there is none.
int MessageInterface::FindActiveGroupIndex(const char* name) const {
    for (int i = 0; i < outputGroups.Count(); ++i) {
        OutMsgGroupInterface* group = GroupOf(outputGroups.At(i));
        if (group->IsActive() == 1 && std::strcmp(group->GetName(), name) == 0) return i;
    }
    return -1;
}

// A miss passes -1 to At, and the callers count on a null group coming back for it.
OutMsgGroupInterface* MessageInterface::FindActiveGroup(const char* name) const {
    return GroupOf(outputGroups.At(FindActiveGroupIndex(name)));
}

OutputFormat* MessageInterface::LoadOutputGroupFormat(const char* name, int index) {
    NFormat* format = nullptr;
    // Constructed before the lookup so that it spans the statements Get runs; UnlessDatabaseFailed
    // consults it afterwards to settle the error number.
    const zr::db::RefusedStatements refused(repository->GetSession());
    try {
        format = outputFormats.Get(this, name, false, repository);
    } catch (const std::bad_alloc&) {
        // Rethrown so that lack of memory is not reported as a missing format. This handler must
        // precede the next one, because bad_alloc is itself a std::exception.
        throw;
    } catch (const std::exception&) {
        format = nullptr;  // a vanished cache entry, reported where it was found
    }
    OutputFormat* output = AsOutputFormat(format);
    if (output == nullptr) {
        errorNumber = ReportFormatNotHad(name, UnlessDatabaseFailed(refused, 1004));
        failedMessageIndex = index;
    }
    return output;
}

// Builds one group's message: loads and prepares the format, generates into a kept or new root,
// then hands the view and the bytes to the group separately. Returns false on failure, with
// exceptions reported here instead of passed on.
bool MessageInterface::BuildOutputGroup(int index, int flags) {
    OutMsgGroup* handle = outputGroups.At(index);
    OutMsgGroupInterface* group = GroupOf(handle);
    try {
        OutputFormat* format = LoadOutputGroupFormat(group->GetName(), index);
        if (format == nullptr) return false;
        iterators->RestartAllocation();
        format->ResetControllingFields(this, nullptr);
        format->Prepare(this, nullptr, group->GetFieldMapper());
        // The message is built in the one the group kept from its last build, when it has one.
        KeptView kept(group, group->TakeRootView(format, 0));
        // Exactly one source supplies the root: message stays null when the group had a view to
        // reuse. If the build is not kept, the destructors of kept and message give the view back
        // or delete the new message.
        std::unique_ptr<OutputMessage> message(kept.handle != nullptr ? nullptr : CreateRootMessage(format, 0));
        OutputMessage* root = kept.handle != nullptr ? kept.Message() : message.get();
        if (root == nullptr) {
            errorNumber = 1052;
            ZR_ENGINE_REPORT(1052, kSource);
            return false;
        }
        char* bytes = nullptr;
        int byteCount = 0;
        const int length =
            root->Generate(this, handle, &fields, &bytes, &byteCount, -1, -1, static_cast<unsigned>(flags));
        // Mask 14 covers bits 2, 4 and 8. Flags of 1 keep nothing, flags of 2 keep the view but
        // drop the bytes, and flags of 8 can keep both.
        if ((flags & 14) != 0 && _ZRGetErrorNo() == 0 && length > 0) {
            if (kept.handle != nullptr)
                group->KeepView(kept.Release());
            else
                group->AddParsedMessage(message.release());
        }
        if ((flags & 8) != 0 && length != 0 && bytes != nullptr)
            KeepOutMsg(group, bytes, length);
        else
            group->DropBytes(bytes);
        // Success is read from the error state, not from the length: a build that yields no bytes
        // and raises no error still returns true.
        return _ZRGetErrorNo() == 0;
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory("build the output message", kSource, __LINE__);
        return false;
    } catch (const std::exception& e) {
        // A vanished cache entry (logged where it was found), a failed rules engine or the like.
        ZR_ENGINE_REPORT(1079, kSource, e.what());
        return false;
    } catch (...) {
        ZR_ENGINE_REPORT(1079, kSource, "unknown exception");
        return false;
    }
}

// ---------------------------------------------------------------------------------------------

int MessageInterface::EvaluateOutputFormatControls() {
    for (int q = 0; q < GetInputMessageCount(); ++q) {
        char* formatName = const_cast<char*>(GetInputMessage(q)->GetFormatName());
        if (ruleEngine->EvalFields(kFormatterApplication, formatName, owner, 1) == 0) {
            const char* text = ruleEngine->GetErrorMessage();
            ZR_ENGINE_REPORT(1014, kSource, text ? text : "");
            return 1;
        }
        while (SUBSCRIPTION* hit = ruleEngine->GetSubscription()) {
            if (hit->actionName == nullptr || std::strcmp(hit->actionName, kFormatControlAction) != 0) {
                ZR_ENGINE_REPORT(1016, kSource);
                return 1;
            }
            // Declared inside the loop so that no option of one hit carries over to the next.
            // Within a hit, a repeated option name overwrites the earlier value.
            std::string field, control, output;
            while (OPTIONPAIR* option = ruleEngine->GetOption()) {
                if (option->optionName == nullptr) continue;
                if (std::strcmp(option->optionName, "FIELD_NAME") == 0)
                    field = Cut(option->optionValue);
                else if (std::strcmp(option->optionName, "FORMAT_CONTROL") == 0)
                    control = Cut(option->optionValue);
                else if (std::strcmp(option->optionName, "OUTPUT_FORMAT") == 0)
                    output = Cut(option->optionValue);
            }
            if (field.empty() || control.empty() || output.empty()) {
                ZR_ENGINE_REPORT(1015, kSource);
                return 1;
            }
            // A rule naming a format that has no active group is ignored without an error.
            if (OutMsgGroupInterface* group = FindActiveGroup(output.c_str()))
                group->AddFormatControl(field.c_str(), control.c_str());
        }
    }
    // Checked only after every input message has added its controls, so two messages that give one
    // field different controls are caught as well.
    return SortAndCheckControlLists(false);
}

int MessageInterface::SortAndCheckControlLists(bool reformatLists) {
    for (int i = 0; i < outputGroups.Count(); ++i) {
        OutMsgGroupInterface* group = GroupOf(outputGroups.At(i));
        if (group->IsActive() != 1) continue;
        // The sort has to come first, because ReportConflict expects a sorted list. The first
        // conflict ends the method, leaving the later groups unsorted.
        if (reformatLists)
            group->SortReformatList();
        else
            group->SortFormatControls();
        if (ReportConflict(reformatLists ? group->GetReformats() : group->GetFormatControls())) return 1;
    }
    return 0;
}

// Evaluates the rules of one output control and performs their actions: a format control fills a
// group's reformat list, a reformat builds a nested message at once. Returns 0 when all went well
// or no rule hit, and 1 on any failure.
int MessageInterface::EvaluateOutputControls(const char* controlName, int instanceNumber, int enclosingIterator,
                                             int controllingIterator) {
    for (int i = 0; i < outputGroups.Count(); ++i) {
        OutMsgGroupInterface* group = GroupOf(outputGroups.At(i));
        // Entries left from an earlier control would otherwise be checked for conflicts against
        // the new ones.
        if (group->IsActive() == 1) group->ClearReformatList();
    }
    auto reportRules = [this]() {
        const char* text = ruleEngine->GetErrorMessage();
        ZR_ENGINE_REPORT(1014, kSource, text ? text : "");
        return 1;
    };
    if (ruleEngine->EvalFields(kOutputControlApplication, const_cast<char*>(controlName), owner, 1) == 0)
        return reportRules();
    RulesSubscriptionList list;
    if (ruleEngine->GetSubscriptionList(&list) == 0) return reportRules();
    if (list.size() == 0) return 0;

    int ok = 1;
    bool added = false;
    for (RulesSubscription* subscription = list.getFirst(); subscription != nullptr; subscription = list.getNext()) {
        RulesActionList* actions = subscription->getActionList();
        if (actions == nullptr) {
            ZR_ENGINE_REPORT(1016, kSource);
            ok = 0;
            break;
        }
        for (RulesAction* action = actions->getFirst(); action != nullptr; action = actions->getNext()) {
            std::string actionName;
            action->getName(actionName);
            // Options are fetched only for the two known actions, which keeps the errors apart: an
            // unknown action reports 1016, a known one without options 1015.
            RulesOptionList* options =
                actionName == kFormatControlAction || actionName == kReformatAction ? action->getOptionList() : nullptr;
            if (actionName != kFormatControlAction && actionName != kReformatAction) {
                ZR_ENGINE_REPORT(1016, kSource);
                ok = 0;
                // Leaves the action loop only: later subscriptions are still worked through, and
                // ok stays 0 so that the method finally returns 1.
                break;
            }
            if (options == nullptr) {
                ZR_ENGINE_REPORT(1015, kSource);
                ok = 0;
                break;
            }
            std::string field, control, output, target, mapName, version;
            for (RulesOption* option = options->getFirst(); option != nullptr; option = options->getNext()) {
                std::string name, value;
                option->getName(name);
                option->getValue(value);
                value = Cut(value);
                if (name == "FIELD_NAME") field = value;
                else if (name == "FORMAT_CONTROL") control = value;
                else if (name == "OUTPUT_FORMAT") output = value;
                else if (name == "TARGET_FORMAT") target = value;
                else if (name == "MAPPING_OBJECT_NAME") mapName = value;
                else if (name == "MAPPING_OBJECT_VERSION") version = value;
                // "INPUT_FORMAT" is read by the rules and not used here.
            }
            if (actionName == kFormatControlAction) {
                if (field.empty() || control.empty() || output.empty()) {
                    ZR_ENGINE_REPORT(1015, kSource);
                    ok = 0;
                    break;
                }
                // Without an active group for the output the entry is dropped and added stays
                // false, so it causes no sorting by itself.
                if (OutMsgGroupInterface* group = FindActiveGroup(output.c_str())) {
                    group->SetReformatEntry(field.c_str(), control.c_str());
                    added = true;
                }
                continue;
            }
            // A reformat requires just the target; the map name and version may be empty.
            if (target.empty()) {
                ZR_ENGINE_REPORT(1015, kSource);
                ok = 0;
                break;
            }
            // Not a number, or absent: 0, the latest version of the map.
            const long mapVersion = std::atoi(version.c_str());
            OutMsg* nested = NestedReformat(target.c_str(), mapName.c_str(), mapVersion, instanceNumber,
                                            enclosingIterator, controllingIterator);
            if (nested == nullptr) {
                ok = 0;
                break;
            }
            int actionId = 0;
            action->getId(actionId);
            // The id is read before the action is removed, and the removal comes before the copy,
            // so the nested message does not carry the reformat that made it. The loop is left
            // below without calling getNext on the changed list.
            actions->deleteAction(actionId);
            // The nested message carries a copy of the subscription with its remaining actions.
            auto carried = std::make_unique<RulesSubscriptionList>();
            // Ownership passes to the nested message only when the push succeeds; otherwise the
            // unique_ptr frees the list and the message gets none.
            if (carried->push_front(subscription) == QORV::UTIK::SF_SUCCESS)
                nested->message->SetSubscriptionList(carried.release());
            // The actions after a reformat are not performed.
            break;
        }
    }
    if (ok == 0) return 1;
    // With nothing added there is nothing to sort. After a failure this is not reached, so entries
    // already added stay unsorted.
    return added ? SortAndCheckControlLists(true) : 0;
}

// Adds an output group for the target, generates its message with the caller's iterators and marks
// the group nested. Returns the kept message, or null when the depth limit is reached, the group
// or format cannot be used, or no bytes were kept.
OutMsg* MessageInterface::NestedReformat(const char* targetFormat, const char* mapName, long mapVersion,
                                         int instanceNumber, int enclosingIterator, int controllingIterator) {
    // A target whose rules ask for itself would nest without end.
    if (nestedReformats >= kMaxNestedReformats) return nullptr;
    char* target = const_cast<char*>(targetFormat);
    const int index = AddOutputFormat(target, const_cast<char*>(mapName), mapVersion);
    if (index < 0) return nullptr;
    OutMsgGroup* handle = outputGroups.At(index);
    OutMsgGroupInterface* group = GroupOf(handle);
    if (group->IsActive() != 1) {
        // Undoes AddOutputFormat, as do the other early exits below, so that a failed attempt
        // leaves no group behind.
        RemoveOutputFormat(target);
        return nullptr;
    }
    OutputFormat* format = LoadOutputGroupFormat(targetFormat, index);
    if (format == nullptr) {
        RemoveOutputFormat(target);
        return nullptr;
    }
    // Only instance 0 resets the controlling fields; later instances go on with what the earlier
    // ones left in them.
    if (instanceNumber == 0) format->ResetControllingFields(this, nullptr);
    format->Prepare(this, nullptr, group->GetFieldMapper());
    KeptView kept(group, group->TakeRootView(format, instanceNumber));
    std::unique_ptr<OutputMessage> message(kept.handle != nullptr ? nullptr
                                                                  : CreateRootMessage(format, instanceNumber));
    OutputMessage* root = kept.handle != nullptr ? kept.Message() : message.get();
    if (root == nullptr) {
        errorNumber = 1052;
        ZR_ENGINE_REPORT(1052, kSource);
        RemoveOutputFormat(target);
        return nullptr;
    }
    char* bytes = nullptr;
    int byteCount = 0;
    iterators->Push();
    // Push and this count are undone on both the normal and the exception path. A missed decrement
    // would use up the nesting limit for good and make later reformats return null.
    ++nestedReformats;
    int length = 0;
    try {
        length = root->Generate(this, handle, &fields, &bytes, &byteCount, enclosingIterator,
                                controllingIterator, 15);
    } catch (...) {
        --nestedReformats;
        iterators->Pop();
        // The bytes have no other owner at this point. A reused view needs no handling here, as
        // kept gives it back while the exception unwinds.
        group->DropBytes(bytes);
        throw;
    }
    --nestedReformats;
    iterators->Pop();
    OutMsg* result = nullptr;
    // Unlike BuildOutputGroup, this tests the bytes and not the error number. The view is kept
    // even if KeepOutMsg returned null.
    if (length != 0 && bytes != nullptr) {
        result = KeepOutMsg(group, bytes, length);
        if (kept.handle != nullptr)
            group->KeepView(kept.Release());
        else
            group->AddParsedMessage(message.release());
    } else {
        group->DropBytes(bytes);
    }
    SetOutputGroupNested(target, 1);
    // Errors raised while generating a message that was nevertheless kept are cleared, so a later
    // test of the error number, like the one ending BuildOutputGroup, does not count them.
    if (result != nullptr) _ZRClearError();
    return result;
}
