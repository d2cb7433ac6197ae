// The flat output message: settles each output field's control and input and builds its OutField.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <sanitizer/asan_interface.h>

#include "infield.h"
#include "msginterface.h"
#include "msgsint.h"
#include "outfield.h"
#include "outfieldctrl.h"
#include "outmessage.h"
#include "pvx26tools/zrerror.h"
#include "zrdebugger.h"
#include "zrdebugobj.h"
#include "zrengineframe.h"
#include "zrfielditerstack.h"

namespace {

const char* const kSource = "outmessage";

constexpr int32_t kAttributeDataType = 31;

// Fields that are built but take no room in the bytes: attributes, counters and the presence flag.
bool TakesNoRoom(const OutputFieldControlMetadata* record) {
    // A field without a record counts as taking room, so GetLength adds its length.
    if (record == nullptr) return false;
    return record->dataTypeId == kAttributeDataType || record->fieldTypeId == 4 || record->fieldTypeId == 5 ||
           record->fieldTypeId == 8;
}

// Null stands for a missing field, control or record alike, so callers make a single test.
const OutputFieldControlMetadata* RecordOf(const OutField* field) {
    const OutputFieldControl* control = field ? field->GetControl() : nullptr;
    return control ? control->GetMetadata() : nullptr;
}

// The controlling-iterator test is left out under an alternative parent when no parent repeats by a
// count.
bool TestsControllingIterator(ComponentControl* componentControl) {
    // With no component there is no parent to exempt the build, so the test stays on.
    if (componentControl == nullptr) return true;
    bool alternative = false;
    for (ComponentControl* parent = componentControl->GetParent(); parent != nullptr; parent = parent->GetParent()) {
        const ComponentMetadata* m = parent->GetMetadata();
        if (m == nullptr) continue;
        // The tens digit of repeatTermId decides: 135 gives 13, then 3, and 42 gives 4, so both
        // count as repeating by a count. Such a parent ends the walk at once and outweighs an
        // alternative parent (compoundInd 3) already passed. Only parents are looked at, not the
        // component itself.
        const int tens = (m->repeatTermId / 10) % 10;
        if (tens == 3 || tens == 4) return true;
        if (m->compoundInd == 3) alternative = true;
    }
    return !alternative;
}

// What a thread keeps of the flat messages it deleted: their blocks and their emptied field lists.
// The flag stays readable while the thread's objects are destroyed at its exit, after the spares.
constexpr size_t kMaxSpares = 4096;
thread_local bool t_sparesGone = false;
struct FlatSpares {
    std::vector<void*> blocks;
    std::vector<std::vector<FlatOutputMessage::Row>> fieldLists;
    ~FlatSpares() {
        t_sparesGone = true;
        for (void* block : blocks) {
            // Kept blocks were poisoned in operator delete; the poison is lifted before the memory
            // goes back to the allocator.
            ASAN_UNPOISON_MEMORY_REGION(block, sizeof(FlatOutputMessage));
            ::operator delete(block);
        }
    }
};
thread_local FlatSpares t_spares;

}  // namespace

FlatOutputMessage::FlatOutputMessage(NFormat* messageFormat, int32_t instance)
    : OutputMessage(messageFormat), instanceNumber(instance) {
    // A spare list is empty but has capacity, so the swap saves the first allocations. The flag is
    // tested before t_spares is touched, because the thread's spares may already be destroyed.
    if (!t_sparesGone && !t_spares.fieldLists.empty()) {
        fields.swap(t_spares.fieldLists.back());
        t_spares.fieldLists.pop_back();
    }
}

// The fields go back first, which leaves the list empty and only its capacity worth keeping. The
// pool that Build took from the message interface must still exist here if any row is bound to an
// OutField.
FlatOutputMessage::~FlatOutputMessage() {
    ReleaseFields();
    if (t_sparesGone || fields.capacity() == 0 || t_spares.fieldLists.size() >= kMaxSpares) return;
    // A destructor must not throw: when the spare list cannot grow, the field list is simply freed
    // with the message.
    try {
        t_spares.fieldLists.push_back(std::move(fields));
    } catch (const std::bad_alloc&) {
    }
}

void* FlatOutputMessage::operator new(size_t size) {
    // Both forms of new go through the nothrow one, so both draw on the spare blocks; only the
    // report of failure differs.
    void* block = operator new(size, std::nothrow);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void* FlatOutputMessage::operator new(size_t size, const std::nothrow_t&) noexcept {
    // A request of another size, as from a larger derived class, must not receive a spare block
    // and goes to the global allocator.
    if (size == sizeof(FlatOutputMessage) && !t_sparesGone && !t_spares.blocks.empty()) {
        void* block = t_spares.blocks.back();
        t_spares.blocks.pop_back();
        ASAN_UNPOISON_MEMORY_REGION(block, sizeof(FlatOutputMessage));
        return block;
    }
    return ::operator new(size, std::nothrow);
}

void FlatOutputMessage::operator delete(void* block, size_t size) noexcept {
    if (block == nullptr) return;
    // Only blocks of this class's own size are handed out again; a kept block stays poisoned, so a
    // use after delete is still caught by the address sanitizer.
    if (size == sizeof(FlatOutputMessage) && !t_sparesGone && t_spares.blocks.size() < kMaxSpares) {
        try {
            // The block is recorded before it is poisoned. If recording throws, it is still
            // unpoisoned and falls through to the ordinary delete.
            t_spares.blocks.push_back(block);
            ASAN_POISON_MEMORY_REGION(block, sizeof(FlatOutputMessage));
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    ::operator delete(block);
}

void FlatOutputMessage::Reuse(NFormat* messageFormat, int32_t instance) {
    // This must come before the pool pointer is cleared, since the bound fields are returned
    // through it. Build sets the pool again.
    ReleaseFields();
    Restart(messageFormat);
    instanceNumber = instance;
    pool = nullptr;
    content = 1;
}

// Empties the list but keeps its capacity. boundFields counts the rows that hold an OutField and
// loopedFields those that GetLength must visit one by one; both have to return to zero together
// with the list.
void FlatOutputMessage::ReleaseFields() {
    plainTotal = 0;
    loopedFields = 0;
    // With no bound field, the rows hold nothing to give back and the walk over them is skipped.
    if (boundFields == 0) {
        fields.clear();
        return;
    }
    boundFields = 0;
    if (pool != nullptr) {
        pool->GiveFieldsOf(fields);
    } else {
        // Rows still in plain form have a null field, which delete ignores.
        for (Row& row : fields) delete row.field;
    }
    fields.clear();
}

// Binds a plain row on demand, even on a const message. The row keeps its plan, so GetLength and
// Assemble go on using its piece and loopedFields stays as it is. The returned field still belongs
// to the message and goes away with ReleaseFields. An index out of range gives null.
OutField* FlatOutputMessage::GetField(int i) const {
    if (i < 0 || i >= GetFieldCount()) return nullptr;
    Row& row = fields[static_cast<size_t>(i)];
    if (row.field == nullptr) {
        // A plain row gets its field, bound as the build would have bound it.
        row.field = pool->TakePlain(*row.plan, row.control, row.input, rowContainer, rowBinding, row.instance);
        // The row's field stays null after a failure, so a later call tries again.
        if (row.field == nullptr) {
            ReportOutOfMemory("keep an output field", kSource, __LINE__);
            return nullptr;
        }
        // Without this count ReleaseFields would take its short way out and never give the field
        // back.
        ++boundFields;
    }
    // A reader may ask for any part of the field: a plain one is built in full first.
    row.field->BuildInFull();
    return row.field;
}

// Returns the tree index of the input, not the position of the row. Rows without an input are
// skipped, -1 as fieldId accepts the first row that has one, and -1 comes back when nothing
// matches.
int FlatOutputMessage::GetFieldIndex(int fieldId) {
    for (const Row& row : fields) {
        InField* input = row.field != nullptr ? row.field->GetInputField() : row.input;
        if (input == nullptr) continue;
        if (fieldId == -1 || input->GetFieldId() == fieldId) return input->GetTreeIndex();
    }
    return -1;
}

// Gives the same five parts whether or not a row is bound yet, so a plain row and one already
// fetched through GetField still compare equal. Plain rows share one container and binding, kept
// once for the message.
FlatOutputMessage::Identity FlatOutputMessage::IdentityOf(size_t i) const {
    const Row& row = fields[i];
    if (const OutField* f = row.field)
        return {f->GetFieldContainer(), f->GetControl(), f->GetRepository(), f->GetExitMap(), f->GetInputField()};
    return {rowContainer, row.control, rowBinding.repository, rowBinding.exitMap, row.input};
}

int FlatOutputMessage::IsSameAs(OutputMessage* other) {
    // The class name test is what permits the static_cast below.
    if (other == nullptr || std::strcmp(other->GetClassName(), GetClassName()) != 0) return 0;
    auto* flat = static_cast<FlatOutputMessage*>(other);
    if (flat->fields.size() != fields.size()) return 0;
    // Rows are compared by position, so the same fields in another order make a different message.
    // Two messages without rows are the same.
    for (size_t i = 0; i < fields.size(); ++i)
        if (!(IdentityOf(i) == flat->IdentityOf(i))) return 0;
    return 1;
}

int FlatOutputMessage::GetLength() {
    // The result is worked out once. A failure is kept too, as length 0 with lengthKnown set, so
    // later calls return 0 without trying again.
    if (lengthKnown) return length;
    if (content == 0) return 0;
    // The error number is read after each looped field below; an error left over from earlier work
    // would otherwise turn the length into 0.
    _ZRClearError();
    length = 0;
    // loopedFields is 0 only when each row is in plain form, and plainTotal then stands for the
    // whole sum.
    if (loopedFields == 0) {
        // Plain rows only: they take room and report nothing.
        if (!AddOutputLength(length, plainTotal)) {
            ZR_ENGINE_REPORT(1053, kSource, "length");
            length = 0;
        }
        lengthKnown = 1;
        return length;
    }
    for (const Row& row : fields) {
        // A plain row or field takes room and reports nothing.
        if (row.plan != nullptr) {
            if (AddOutputLength(length, row.piece.total)) continue;
            ZR_ENGINE_REPORT(1053, kSource, "length");
            length = 0;
            break;
        }
        OutField* field = row.field;
        if (field->IsPlain()) {
            if (AddOutputLength(length, field->PlainTotal())) continue;
            ZR_ENGINE_REPORT(1053, kSource, "length");
            length = 0;
            break;
        }
        // The length is asked for even when the field takes no room, because the call can raise an
        // error that the test below must see.
        const int fieldLength = field->GetLength();
        if (!TakesNoRoom(RecordOf(field)) && !AddOutputLength(length, fieldLength)) {
            ZR_ENGINE_REPORT(1053, kSource, "length");
            length = 0;
            break;
        }
        const int error = _ZRGetErrorNo();
        // Error 1038, the number Build reports for an unmet condition, does not spoil the length;
        // another error sets it to 0 and ends the sum.
        if (error != 0 && error != 1038) {
            length = 0;
            break;
        }
    }
    lengthKnown = 1;
    return length;
}

// Writes the rows in order and returns the offset after the last byte: a start at 10 with pieces
// of 5 and 3 bytes returns 18. Nothing here checks the buffer's end, so the caller must provide
// GetLength() bytes from the starting offset.
int FlatOutputMessage::Assemble(char* buffer, int offset) {
    if (content == 0) return offset;
    for (const Row& row : fields) {
        if (row.plan != nullptr) {
            offset += row.piece.Write(*row.plan, buffer + offset);
            continue;
        }
        OutField* field = row.field;
        if (field->IsPlain()) {
            offset += field->AssemblePlain(buffer + offset);
            continue;
        }
        const OutputFieldControlMetadata* record = RecordOf(field);
        // Attributes write nothing. Counters and presence flags are still asked to assemble,
        // although GetLength reserved no room for them.
        if (record != nullptr && record->dataTypeId == kAttributeDataType) continue;
        offset += field->Assemble(buffer, offset);
    }
    return offset;
}

int FlatOutputMessage::Generate(MessageInterface* mi, OutMsgGroup* group, ZRFieldContainer* fieldContainer,
                                char** buffer, int* lengthOut, int enclosingIterator, int controllingIterator,
                                unsigned flags) {
    // The bits 2, 4 and 8 ask for a build and only 8 also asks for the bytes: flags 1 returns at
    // once with the length untouched, flags 2 builds and measures, flags 8 builds, measures and
    // writes.
    if ((flags & 14u) == 0) return *lengthOut;
    ZRDebugger* debugger = ZRDebugger::Instance();
    if (ZRMapDebugObj* mapDebug = debugger->GetMapDebugObj()) {
        mapDebug->SetFormat(GetFormatName(), 1, 0);
        // A dump that returns 0 stops the work only together with error 1072; other failures of
        // the debugger are passed over.
        if (debugger->DumpFormat(mapDebug) == 0 && _ZRGetErrorNo() == 1072) {
            errorCode = 1072;
            return 0;
        }
    }
    // Only kBuildFailed ends the work here; the other results are left to the content test on the
    // next line.
    if (Build(mi, group, fieldContainer, 0, enclosingIterator, controllingIterator, nullptr) == kBuildFailed) return 0;
    if (HasContent() == 0) return 0;
    if (ZROutputDebugObj* outDebug = debugger->GetOutputDebugObj()) {
        outDebug->SetFormat(GetFormatName(), 1, 0);
        if (debugger->DumpFormat(outDebug) == 0 && _ZRGetErrorNo() == 1072) {
            errorCode = 1072;
            return 0;
        }
    }
    const int total = GetLength();
    // An empty message leaves the caller's buffer pointer as it was; only the length is set to 0.
    if ((flags & 8u) != 0 && total != 0) {
        // The group lends the buffer of a message it kept from an earlier build.
        OutMsgGroupInterface* lender = GroupOf(group);
        char* bytes =
            lender != nullptr ? lender->TakeBytes(total) : new (std::nothrow) char[static_cast<size_t>(total)];
        // On this way out neither the buffer pointer nor the length of the caller has been
        // changed.
        if (bytes == nullptr) {
            ReportOutOfMemory("assemble the output message", kSource, __LINE__);
            return 0;
        }
        Assemble(bytes, 0);
        *buffer = bytes;
    }
    *lengthOut = total;
    return total;
}

OutField* OutFieldPool::MakePlain(const PlainFieldPlan& plan, OutputFieldControl* control, InField* input,
                                  ZRFieldContainer* fieldContainer, const Binding& b, int32_t instance) {
    // A plain field is an ordinary one made without a mapped collection that then takes its plan;
    // null from Make is passed on.
    OutField* field = Make(control, nullptr, input, fieldContainer, b, instance);
    if (field != nullptr) field->TakePlan(plan);
    return field;
}

// ---------------------------------------------------------------------------------------------

InField* FlatOutputMessage::ResolveInputField(MessageInterface* mi, int controlling, OutputFieldControl* control) {
    // Finds the input by moving the working iterator, so its earlier position is lost. With a
    // controlling iterator, most modes search from that iterator's position; without one (-1),
    // several take the first instance from the top.
    const OutputFieldControlMetadata* record = control ? control->GetMetadata() : nullptr;
    if (record == nullptr) return nullptr;
    ZRFieldIterStack* stack = mi->GetIteratorStack();
    const int w = mi->GetWorkingIterator();
    const int f = record->inputFieldId;
    auto take = [&]() -> InField* { return stack->IsValid(w) ? stack->GetField(w) : nullptr; };
    // The first instance from the top, which the instance lists give without a search.
    auto first = [&]() -> InField* {
        ZRFieldIter* iter = stack->GetIterator(w);
        return iter != nullptr ? iter->FindFirstField(f) : nullptr;
    };

    // A tag decides alone: the access mode and the input field id are not looked at.
    if (record->tagLength != 0) {
        stack->FindTag(w, record->tag, record->tagLength);
        return take();
    }
    switch (record->accessMode) {
        case 1:
            // Under a controlling iterator the repeat is searched first and the rest only if that
            // fails. The failed search leaves the working iterator invalid, so it is copied from
            // the controlling one again before the second search.
            if (controlling != -1) {
                stack->Copy(controlling, w);
                stack->FindInRepeat(w, f);
                if (stack->IsValid(w)) return take();
                stack->Copy(controlling, w);
                stack->FindOutsideRepeat(w, f);
                return take();
            }
            return first();
        case 2:
        case 4:
        case 8:
        case 9:
            // These modes stay inside the controlling repeat; unlike mode 1 they do not look
            // outside it when nothing is found.
            if (controlling != -1) return stack->FieldInRepeat(controlling, w, f);
            return first();
        case 3:
            stack->FindCurrent(w, f);
            return take();
        case 5:
            return stack->FindField(w, f, record->subscript, 1);
        case 6: {
            // Whether a current instance exists is asked before FindCurrent. If there was none,
            // the one FindCurrent arrives at is the answer; if there was one, the search steps on
            // to the next.
            const int had = stack->HasCurrent(w, f);
            stack->FindCurrent(w, f);
            if (had) stack->FindNext(w, f);
            return take();
        }
        case 7:
            if (controlling != -1) {
                stack->Copy(controlling, w);
                stack->FindOutsideRepeat(w, f);
                return take();
            }
            stack->Find(w, f, 0, 0);
            take();
            stack->FindCurrent(w, f);
            return take();
        default:
            // An unlisted mode has no input. Mode 0 ends here, the one ApplyReformatControl sets
            // when the chosen control is not an output control.
            return nullptr;
    }
}

namespace {

// The control of that name from the interface's index, loaded by name when the index lacks it; null
// after 1013 or 1019.
OutputFieldControl* IndexedControl(MessageInterface* mi, const char* name) {
    int j = mi->FindFormatControl(name);
    if (j == -1) {
        auto control = std::make_unique<OutputFieldControl>();
        if (!control->LoadByName(name, mi->GetRepository())) {
            ZR_ENGINE_REPORT(1013, kSource, name);
            return nullptr;
        }
        mi->AddFormatControl(name, control.get());
        mi->SortFormatControls();
        // Sorting moves the entries, so the position is looked up again; comparing the pointers
        // makes sure that it is this control the name leads to.
        j = mi->FindFormatControl(name);
        if (j == -1 || mi->GetFormatControl(j) != control.get()) {
            ZR_ENGINE_REPORT(1019, kSource, name);
            return nullptr;
        }
        // The interface owns the control from here, so the unique_ptr must let go of it.
        mi->OwnFormatControl(j);
        control.release();
    }
    return mi->GetFormatControl(j);
}

}  // namespace

OutputFieldControl* FlatOutputMessage::ApplyFormatControl(MessageInterface* mi, OutMsgGroup* group,
                                                          OutputFieldControl* control) {
    // The rules run once and the flag then holds them off. A failed evaluation leaves the flag
    // unset, so the next field of this kind tries again.
    if (mi->GetFormatControlsEvaluated() == 0) {
        if (mi->EvaluateOutputFormatControls() != 0) return nullptr;
        mi->SetFormatControlsEvaluated(1);
    }
    const OutputFieldControlMetadata* own = control->GetMetadata();
    OutMsgGroupInterface* lists = GroupOf(group);
    const int index = lists ? lists->FindFormatControl(own->fieldName) : -1;
    // The same pointer returned means nothing was replaced. Build compares pointers to learn
    // whether it has received a copy that it must own.
    if (index == -1) return control;
    OutputFieldControl* indexed = IndexedControl(mi, lists->GetFormatControlName(index));
    if (indexed == nullptr) return nullptr;
    // The indexed control is shared by name, so it is copied before it is changed. The chain comes
    // from the indexed control; field identity, input, access mode and subscript come from the
    // format's own record.
    auto* copy = new (std::nothrow) OutputFieldControl(*indexed);
    if (copy == nullptr) return nullptr;
    copy->SetFieldId(own->fieldId);
    copy->SetInFieldId(own->inputFieldId);
    copy->SetFieldName(own->fieldName);
    copy->SetAccessMode(own->accessMode);
    copy->SetSubscript(own->subscript);
    return copy;
}

OutputFieldControl* FlatOutputMessage::ApplyReformatControl(MessageInterface* mi, OutMsgGroup* group,
                                                            OutputFieldControl* control, int repeatContext,
                                                            int enclosing, int controlling) {
    const OutputFieldControlMetadata* own = control->GetMetadata();
    // The evaluation stands first in the condition so that it runs outside a repeat too, where
    // only its result goes unused. Inside a repeat a result of 0 selects the reformat list;
    // otherwise the format control list is searched.
    const bool useReformatList =
        mi->EvaluateOutputControls(own->controlName, instanceNumber, enclosing, controlling) == 0 &&
        repeatContext != 0;
    OutMsgGroupInterface* lists = GroupOf(group);
    if (lists == nullptr) return control;
    // The index is checked before any name is read.
    const int index = useReformatList ? lists->FindReformatEntry(own->fieldName)
                                      : lists->FindFormatControl(own->fieldName);
    if (index == -1) return control;
    const char* name = useReformatList ? lists->GetReformatControlName(index) : lists->GetFormatControlName(index);
    OutputFieldControl* indexed = IndexedControl(mi, name);
    if (indexed == nullptr) return nullptr;
    auto* copy = new (std::nothrow) OutputFieldControl(*indexed);
    if (copy == nullptr) return nullptr;
    copy->SetFieldId(own->fieldId);
    copy->SetFieldName(own->fieldName);
    const OutputFieldControlMetadata* chosen = indexed->GetMetadata();
    // A control with an output control id reads the field's own input. Without one the copy gets
    // no input and field type 16, which makes Build drop the whole message.
    if (chosen != nullptr && chosen->outputControlId != 0) {
        copy->SetInFieldId(own->inputFieldId);
        copy->SetAccessMode(own->accessMode);
    } else {
        copy->SetInFieldId(0);
        copy->SetAccessMode(0);
        copy->SetFieldTypeId(16);
    }
    copy->SetSubscript(own->subscript);
    return copy;
}

namespace {

// A plain row stores no binding of its own, so it may only be kept while all five parts equal
// those the message holds for its rows.
bool SameBinding(const OutFieldPool::Binding& a, const OutFieldPool::Binding& b) {
    return a.repository == b.repository && a.exitMap == b.exitMap && a.outputEncoding == b.outputEncoding &&
           a.clientEncoding == b.clientEncoding && a.outputLocale == b.outputLocale;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool FlatOutputMessage::KeepPlainField(const PlainFieldPlan& plan, OutputFieldControl* control, InField* input,
                                       ZRFieldContainer* fieldContainer, const OutFieldPool::Binding& binding) {
    OutField* field = pool->TakePlain(plan, control, input, fieldContainer, binding, instanceNumber);
    if (field == nullptr) {
        ReportOutOfMemory("keep an output field", kSource, __LINE__);
        return false;
    }
    // The row has no plan although its field is plain: GetLength and Assemble recognise it through
    // IsPlain. It therefore counts as looped, which keeps GetLength from relying on plainTotal
    // alone.
    fields.push_back(Row{field, nullptr, nullptr, nullptr, 0, {}});
    ++boundFields;
    ++loopedFields;
    return true;
}

// Adds this format's fields to whatever rows the message already has. Each field takes one of
// three ways: plain text read from the top, a literal that reads nothing, or the full route with
// its presence tests. A later build with another container or binding cannot use the shared rows
// and keeps its plain fields differently.
int FlatOutputMessage::Build(MessageInterface* mi, OutMsgGroup* group, ZRFieldContainer* fieldContainer,
                             int repeatContext, int enclosingIterator, int controllingIterator,
                             ComponentControl* componentControl) {
    auto* flat = static_cast<FlatOutputFormat*>(format);
    // Kept in the message because GetField and ReleaseFields need the same pool after the build.
    pool = &mi->GetOutFieldPool();
    // allAbsent falls once a field outside type 3 has an input or is mandatory; hasInput rises
    // with the first input found; other notes an optional or value-making field kept before that;
    // conditionFailed remembers an unmet condition while the loop goes on.
    int allAbsent = 1, hasInput = 0, other = 0, conditionFailed = 0;
    const int count = flat->GetFieldCount();
    if (count <= 0) return kBuildNothing;
    ZRDebugger* debugger = ZRDebugger::Instance();
    ZRMapDebugObj* mapDebug = debugger->GetMapDebugObj();
    ZRFieldIterStack* stack = mi->GetIteratorStack();
    const bool testControlling = controllingIterator != -1 && TestsControllingIterator(componentControl);
    // The fields as the group's own map gives them: a nested build of the same format through
    // another map (or none) prepares the format again while this message is built.
    OutMsgGroupInterface* groupInterface = GroupOf(group);
    const FlatOutputFormat::MappedFields* mapping =
        flat->GetMapping(groupInterface != nullptr ? groupInterface->GetFieldMapper() : nullptr);
    OutFieldPool::Binding binding = OutFieldPool::BindingOf(mi);
    // Plain fields write their bytes without running their chains, unless the build is traced.
    const PlainFieldPlan* plans =
        mapDebug == nullptr && debugger->GetOutputDebugObj() == nullptr ? flat->GetPlainPlans(mapping) : nullptr;
    // The encodings plain fields are tested between (the defaults for none), as the binding gives them.
    const QORV::UTIK::I18NEncodingContext* plainTo = nullptr;
    const QORV::UTIK::I18NEncodingContext* plainClient = nullptr;
    // Has to run again whenever binding is replaced, or the plans would be tested against the old
    // encodings.
    auto encodingsOf = [&] {
        const QORV::UTIK::I18NEncodingContext* fallback = QORV::UTIK::I18NEncoding::GetDefaultContext();
        plainTo = binding.outputEncoding != nullptr ? binding.outputEncoding : fallback;
        plainClient = binding.clientEncoding != nullptr ? binding.clientEncoding : fallback;
    };
    if (plans != nullptr) encodingsOf();
    // Plain fields are kept as rows while they would be bound as the message's first rows were.
    if (fields.empty()) {
        // Only the first build into an empty message sets these; the rows already kept depend on
        // them, so later builds must not change them.
        rowContainer = fieldContainer;
        rowBinding = binding;
    }
    bool rows = rowContainer == fieldContainer && SameBinding(rowBinding, binding);
    // Most fields read the first instance of their input from the top: the working iterator goes there
    // straight.
    ZRFieldIter* working = stack->GetIterator(mi->GetWorkingIterator());
    // Room for every field at once rather than growing field by field.
    try {
        // Counts the rows of earlier builds too: 3 rows present and 5 fields ask for room for 8.
        // Each field adds at most one row, so the list does not grow inside the loop.
        fields.reserve(fields.size() + static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory("keep the output fields", kSource, __LINE__);
        content = 0;
        return kBuildFailed;
    }

    // Plain texts read from the top: a field whose input has data (which the plan needs) passes every
    // test below as it stands.
    const bool direct = plans != nullptr && controllingIterator == -1;
    for (int i = 0; i < count; ++i) {
        OutputFieldControl* control = flat->GetEffectiveControl(i, mapping);
        if (direct && plans[i].direct && control != nullptr && working != nullptr) {
            InField* input = working->FindFirstField(plans[i].inputFieldId);
            int32_t length = 0;
            const char* text = input != nullptr ? input->PeekAsciiData(length) : nullptr;
            // If the text does not fit the plan, the field takes the full route below and its
            // input is looked up again.
            if (OutField::PlanFitsText(plans[i], control, input, text, length, plainTo, plainClient)) {
                if (!KeepPlainText(plans[i], control, input, text, length, rows, fieldContainer, binding)) {
                    content = 0;
                    return kBuildFailed;
                }
                // The full route would leave the same marks for a field with data.
                allAbsent = 0;
                hasInput = 1;
                continue;
            }
        } else if (plans != nullptr && plans[i].readsNothing && control != nullptr &&
                   OutField::PlanFits(plans[i], control, nullptr, plainTo, plainClient)) {
            // A literal passes every test below as it stands; it only counts toward a build of
            // nothing but optional or value-making fields.
            if (!KeepPlain(plans[i], control, nullptr, rows, fieldContainer, binding)) {
                content = 0;
                return kBuildFailed;
            }
            if (hasInput == 0 && other == 0 && plans[i].optionalOrCreates) other = 1;
            continue;
        }
        OperatorCollection* collection = flat->GetMappedCollection(i, mapping);
        if (control == nullptr || control->GetMetadata() == nullptr) {
            content = 0;
            return kBuildFailed;
        }
        // Read before a control is replaced: the type in the format's own record decides which
        // rules run and how a missing input is judged.
        const int ownType = control->GetMetadata()->fieldTypeId;
        std::unique_ptr<OutputFieldControl> replacement;
        if (ownType == 11 || ownType == 16) {
            OutputFieldControl* chosen =
                ownType == 11 ? ApplyFormatControl(mi, group, control)
                              : ApplyReformatControl(mi, group, control, repeatContext, enclosingIterator,
                                                     controllingIterator);
            if (chosen == nullptr) {
                content = 0;
                return kBuildFailed;
            }
            // Rules ran: the interface may be bound differently now.
            binding = OutFieldPool::BindingOf(mi);
            // This can only turn from true to false: once the binding has differed, the remaining
            // fields of this build stay off the shared rows.
            rows = rows && SameBinding(rowBinding, binding);
            if (plans != nullptr) encodingsOf();
            working = stack->GetIterator(mi->GetWorkingIterator());
            if (chosen != control) {
                // Holds the copy through each early return and continue below, until an OutField
                // takes it over.
                replacement.reset(chosen);
                control = chosen;
            }
        }
        const OutputFieldControlMetadata* record = control->GetMetadata();
        const int fieldType = record->fieldTypeId;
        // A type 16 field keeps that type for the missing test even when its replacement has
        // another, so a missing input does not fail it.
        const int presenceType = ownType == 16 ? 16 : fieldType;
        const int createsValue =
            collection != nullptr && collection->CreatesValue() == 1 ? 1 : control->CreatesValue();
        const int isOptional = record->optionalInd;

        const int access = record->accessMode;
        // Takes the shortcut only where ResolveInputField would also return the first instance
        // from the top: no controlling iterator, no tag and one of these modes.
        InField* input = controllingIterator == -1 && record->tagLength == 0 && working != nullptr &&
                                 (access == 1 || access == 2 || access == 4 || access == 8 || access == 9)
                             ? working->FindFirstField(record->inputFieldId)
                             : ResolveInputField(mi, controllingIterator, control);
        if (presenceType != 3 && (input != nullptr || isOptional == 0)) allAbsent = 0;
        // An input of length 0 is no data for a mandatory field, yet for an optional one it still
        // counts as found and is kept.
        const bool hasData = input != nullptr && input->GetDataLength() != 0;
        const bool neverMissing = presenceType == 3 || presenceType == 6 || presenceType == 7 || presenceType == 16;
        if (isOptional == 0 && !hasData && createsValue == 0 && !neverMissing) {
            // A missing input gives 1038 for the condition types 13 and 14 and 1001 for the
            // others. parsedLength records the position of the failing field, so a failure at the
            // third field leaves 2.
            errorCode = presenceType == 13 || presenceType == 14 ? 1038 : 1001;
            ZR_ENGINE_REPORT(errorCode, kSource, record->fieldName);
            parsedLength = i;
            content = 0;
            return kBuildFailed;
        }
        // An optional field with no input and no value of its own leaves no row; it is reported as
        // 1078 and the build goes on.
        if (isOptional != 0 && input == nullptr && createsValue == 0 && presenceType != 3 && presenceType != 6 &&
            presenceType != 7) {
            ZR_ENGINE_REPORT(1078, kSource, "none", record->fieldName);
            continue;
        }
        if (input != nullptr) {
            hasInput = 1;
            if (mapDebug) {
                mapDebug->SetField(control, input);
                if (debugger->DumpField(mapDebug) == 0 && _ZRGetErrorNo() == 1072) {
                    errorCode = 1072;
                    return kBuildFailed;
                }
            }
        }
        if ((fieldType == 13 || fieldType == 14) && !control->MatchesCondition(input)) {
            ZR_ENGINE_REPORT(1038, kSource);
            // The loop does not stop here: later fields are still tested and may turn the result
            // into a failure or a discard.
            conditionFailed = 1;
            content = 0;
        }
        // Tests the type after replacement. Type 16 remains when no control was listed for the
        // field or the chosen one was not an output control; rows from earlier builds into this
        // message go as well.
        if (fieldType == 16) {
            ReleaseFields();
            return kBuildDiscard;
        }
        // The subscript becomes the instance number of this field and of those after it, until
        // another field of mode 5 changes it.
        if (record->accessMode == 5) instanceNumber = record->subscript;
        // The input is dropped only after it was counted and its condition tested, so the field is
        // still built, but without a value to read.
        if (testControlling && !stack->IsValid(controllingIterator) && record->accessMode != 6) input = nullptr;

        // Plan i belongs to the format's own control, so a replaced control or a mapped collection
        // needs a full field.
        const bool plain = plans != nullptr && !replacement && collection == nullptr &&
                           OutField::PlanFits(plans[i], control, input, plainTo, plainClient);
        if (plain) {
            if (!KeepPlain(plans[i], control, input, rows, fieldContainer, binding)) {
                content = 0;
                return kBuildFailed;
            }
            if (hasInput == 0 && other == 0 && (createsValue != 0 || isOptional != 0)) other = 1;
            continue;
        }
        OutField* field = pool->Take(control, collection, input, fieldContainer, binding, instanceNumber);
        bool kept = false;
        if (field != nullptr) {
            try {
                fields.push_back(Row{field, nullptr, nullptr, nullptr, 0, {}});
                ++boundFields;
                ++loopedFields;
                kept = true;
            } catch (const std::bad_alloc&) {
                // The field did not reach the list, so ReleaseFields would not find it; it goes
                // back to the pool here.
                pool->Give(field);
            }
        }
        if (!kept) {
            ReportOutOfMemory("keep an output field", kSource, __LINE__);
            content = 0;
            return kBuildFailed;
        }
        if (replacement) {
            // The copy changes owner only once its field is in the list. Before that the
            // unique_ptr frees it on failure; afterwards the field does, and both must never own
            // it together.
            replacement.release();
            field->SetOwnsControl(1);
        }
        if (hasInput == 0 && other == 0 && (createsValue != 0 || isOptional != 0)) other = 1;
    }
    // The order of these tests matters. A mandatory field that makes its own value without an
    // input clears allAbsent and sets other, which gives kBuildNoInput. A failed condition counts
    // only when some field had an input.
    if (allAbsent == 1) return kBuildNothing;
    if (hasInput == 0) return other == 1 ? kBuildNoInput : kBuildFailed;
    return conditionFailed == 1 ? kBuildRejected : kBuildContent;
}
