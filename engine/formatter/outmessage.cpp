/*
 * Builds compound output messages from parsed input and turns them into bytes. Each component of
 * the format gives one or more occurrences, which build themselves and, when accepted, become
 * children of the message. An ordinal message takes its components in order, while an alternative
 * message stops at the first one that gives an occurrence. Generate runs the steps in their needed
 * order: build, add up the lengths, get a buffer of that size, assemble. The iterator stack of the
 * message interface is shared by all levels and decides which input an occurrence reads. Flat and
 * literal children, like pooled fields, are kept for reuse.
 */
#include "outmessage.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>

#include "infield.h"
#include "inmessage.h"
#include "msginterface.h"
#include "msgsint.h"
#include "outfield.h"
#include "outfieldctrl.h"
#include "parsedmsg.h"
#include "pvx26tools/zrerror.h"
#include "xrengine/datatypecodes.h"
#include "zrdebugger.h"
#include "zrdebugobj.h"
#include "zrdump.h"
#include "zrengineframe.h"
#include "zrfielditerstack.h"

namespace {

const char* const kSource = "outmessage";

// 14 is 8 + 4 + 2: any of these bits asks for a build, and bit 8 also asks for the bytes. Flags of
// 2 give just the length, 8 gives length and bytes, and 1 gives neither.
constexpr unsigned kBuildFlags = 14u;
constexpr unsigned kAssembleFlag = 8u;

// Runs one dump of a debug object; false when the debugger asked to stop (1072, kept as the
// message's error number and as the current error).
bool Dump(int (ZRDebugger::*dump)(ZRDebugObj*), ZRDebugObj* object, int32_t& errorCode) {
    if (object == nullptr) return true;
    if ((ZRDebugger::Instance()->*dump)(object) != 0) return true;
    // A step debugger's 0 sets no error; only an unusable stream stops the build.
    if (_ZRGetErrorNo() != 1072) return true;
    errorCode = 1072;
    return false;
}

// Lengths come back as plain numbers, so a failure inside a child shows only in the current error.
// 1038 does not count as a failure.
bool LengthSpoiled() {
    const int error = _ZRGetErrorNo();
    return error != 0 && error != 1038;
}

// Adds a child's length; false after message 1053 when the message would pass the largest length.
bool AddChildLength(int& total, int childLength) {
    if (AddOutputLength(total, childLength)) return true;
    ZR_ENGINE_REPORT(1053, kSource, "length");
    return false;
}

// 0 stands for a flat format or none. IsCompound is the only test before the cast, so the format
// must be an output format.
int FormatKind(NFormat* format) {
    if (format == nullptr || !format->IsCompound()) return 0;
    return static_cast<CompoundOutputFormat*>(format)->GetKind();
}

void DumpComponentOf(OutputMessage* child, ZROutputDebugObj* debug) {
    if (debug == nullptr) return;
    // The last two values are the optional and repeat marks during a build; here -1 is passed for
    // both. The caller takes the depth back with DecrementDepth.
    debug->SetComponent(child->GetFormatName(), child->GetKind(), FormatKind(child->GetFormat()), -1, -1);
    ZRDebugger::Instance()->DumpComponent(debug);
}

// Deletes what a sorter holds that was never handed on, then the sorter.
void Discard(std::unique_ptr<ZRFMessageSorterByVector>& sorter) {
    // The sorter does not own its messages. This must not follow DrainSorter on the same sorter,
    // since the messages then belong to the children and would be deleted twice.
    if (!sorter) return;
    for (int i = 0; i < sorter->GetCount(); ++i) delete sorter->GetMessage(i);
    sorter.reset();
}

// Two occurrences built from the same input.
bool SameInput(OutputMessage* a, OutputMessage* b) {
    // Equal field indexes are enough, so two compounds without children, both answering -1, also
    // count as the same input.
    return a->IsSameAs(b) || a->GetFieldIndex(-1) == b->GetFieldIndex(-1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Field pool

OutFieldPool::~OutFieldPool() {
    // Only fields given back are here; one still in use belongs to whoever took it.
    for (OutField* field : free) delete field;
}

// Gathers what a field needs from the interface, so that it can be read once and used for many
// fields.
OutFieldPool::Binding OutFieldPool::BindingOf(MessageInterface* mi) {
    return Binding{mi->GetRepository(), mi->GetExitMap(), mi->GetOutputEncoding(), mi->GetClientEncoding(),
                   mi->GetOutputLocaleObject()};
}

// Answers null when memory runs out, so the caller has to check.
OutField* OutFieldPool::Make(OutputFieldControl* control, OperatorCollection* collection, InField* input,
                             ZRFieldContainer* fieldContainer, const Binding& b, int32_t instance) {
    return new (std::nothrow) OutField(control, collection, input, fieldContainer, b.repository, b.exitMap,
                                       b.outputEncoding, b.clientEncoding, b.outputLocale, instance);
}

// Takes ownership in every case: when the pool cannot grow, the field is deleted, which costs only
// its reuse.
void OutFieldPool::Give(OutField* field) {
    if (field == nullptr) return;
    // Take binds every member again; only an owned control must go now.
    field->ReleaseControl();
    try {
        free.push_back(field);
    } catch (const std::bad_alloc&) {
        delete field;
    }
}

// ---------------------------------------------------------------------------------------------
// Compound messages: reuse

CompoundOutputMessage::~CompoundOutputMessage() {
    // Spares have left the list of children, so nothing else would delete them.
    for (FlatOutputMessage* child : spareFlats) delete child;
    for (LiteralOutputMessage* child : spareLiterals) delete child;
}

// Moves reusable children to the spare lists and deletes the rest, leaving the message without
// children.
void CompoundOutputMessage::Recycle() {
    const int count = children.Count();
    // Room first, so that keeping a child never fails half-way; without it the children go. A message
    // of very many occurrences keeps no more than a thread keeps of deleted flat messages.
    const size_t room = static_cast<size_t>(count < kMaxSpareChildren ? count : kMaxSpareChildren);
    try {
        // With this capacity and the size tests below, no push can reallocate, and so none can
        // throw while children are half moved.
        if (spareFlats.capacity() < room) spareFlats.reserve(room);
        if (spareLiterals.capacity() < room) spareLiterals.reserve(room);
    } catch (const std::bad_alloc&) {
        DeleteChildren();
        return;
    }
    for (int i = 0; i < count; ++i) {
        OutputMessage* child = children.At(i);
        // The exact type is compared, because a derived class put among the spares would later be
        // reused as a plain flat or literal message.
        if (typeid(*child) == typeid(FlatOutputMessage) && spareFlats.size() < room)
            spareFlats.push_back(static_cast<FlatOutputMessage*>(child));
        else if (typeid(*child) == typeid(LiteralOutputMessage) && spareLiterals.size() < room)
            spareLiterals.push_back(static_cast<LiteralOutputMessage*>(child));
        else
            delete child;
    }
    // Every pointer in the list is now a spare or deleted. Ownership is off while the list is
    // emptied so that nothing is deleted again, and on again for the next children.
    children.SetOwnsElements(false);
    children.RemoveAll();
    children.SetOwnsElements(true);
}

void CompoundOutputMessage::Reuse(NFormat* messageFormat, int32_t instance) {
    // The old children leave first, so they can serve as spares for the message about to be built.
    Recycle();
    Restart(messageFormat);
    instanceNumber = instance;
}

// Answers null only when a new literal cannot be allocated. Reuse overwrites the format and the
// byte count, so nothing of the earlier use shows.
LiteralOutputMessage* CompoundOutputMessage::TakeLiteral(NFormat* componentFormat, const char* bytes, int count) {
    if (spareLiterals.empty()) return new (std::nothrow) LiteralOutputMessage(componentFormat, bytes, count);
    LiteralOutputMessage* literal = spareLiterals.back();
    spareLiterals.pop_back();
    literal->Reuse(componentFormat, bytes, count);
    return literal;
}

// ---------------------------------------------------------------------------------------------
// Compound messages: generation, length and assembly

int CompoundOutputMessage::GetFieldIndex(int) {
    // A compound stands for the first field of its first child, whatever index was asked for; -1
    // means it has no children.
    OutputMessage* first = children.At(0);
    return first ? first->GetFieldIndex(-1) : -1;
}

int CompoundOutputMessage::HasContent() {
    for (int i = 0; i < children.Count(); ++i)
        if (children.At(i)->HasContent() == 1) return 1;
    return 0;
}

// Each child returns the offset just past its own bytes, which is where the next one starts. From
// offset 10, children of 4 and 6 bytes move it to 14 and then 20.
int CompoundOutputMessage::Assemble(char* buffer, int offset) {
    for (int i = 0; i < children.Count(); ++i) offset = children.At(i)->Assemble(buffer, offset);
    return offset;
}

int CompoundOutputMessage::GetLength() {
    // The length is worked out once. A failure is remembered as 0 in the same way, so later calls
    // do not report it again.
    if (lengthKnown) return length;
    ZROutputDebugObj* debug = ZRDebugger::Instance()->GetOutputDebugObj();
    length = 0;
    for (int i = 0; i < children.Count(); ++i) {
        OutputMessage* child = children.At(i);
        DumpComponentOf(child, debug);
        if (!AddChildLength(length, child->GetLength()) || LengthSpoiled()) {
            length = 0;
            lengthKnown = 1;
            return 0;
        }
        if (debug) debug->DecrementDepth();
    }
    lengthKnown = 1;
    return length;
}

// Builds and measures the whole message, and with bit 8 also assembles it. A return of 0 means
// that it failed or is empty.
int CompoundOutputMessage::Generate(MessageInterface* mi, OutMsgGroup* group, ZRFieldContainer* fields,
                                    char** buffer, int* lengthOut, int enclosingIterator, int controllingIterator,
                                    unsigned flags) {
    if ((flags & kBuildFlags) == 0) return *lengthOut;
    ZRDebugger* debugger = ZRDebugger::Instance();
    ZRMapDebugObj* mapDebug = debugger->GetMapDebugObj();
    if (mapDebug) mapDebug->SetFormat(GetFormatName(), GetKind(), FormatKind(format));
    if (!Dump(&ZRDebugger::DumpFormat, mapDebug, errorCode)) return 0;

    // Repeat context 0 and no component control mark this message as the outermost one.
    if (Build(mi, group, fields, 0, enclosingIterator, controllingIterator, nullptr) == 0) return 0;
    // Parts that were tried and given up during the build may leave an error behind, which
    // LengthSpoiled would take for a failure of the length.
    _ZRClearError();
    length = 0;
    ZROutputDebugObj* outDebug = debugger->GetOutputDebugObj();
    if (outDebug) outDebug->SetFormat(GetFormatName(), GetKind(), FormatKind(format));
    if (!Dump(&ZRDebugger::DumpFormat, outDebug, errorCode)) return 0;
    for (int i = 0; i < children.Count(); ++i) {
        OutputMessage* child = children.At(i);
        if (child->HasContent() != 1) continue;
        DumpComponentOf(child, outDebug);
        if (!AddChildLength(length, child->GetLength()) || LengthSpoiled()) {
            length = 0;
            break;
        }
        if (outDebug) outDebug->DecrementDepth();
    }
    if (outDebug) outDebug->DecrementDepth();
    // Later calls of GetLength return this sum and do not add up again.
    lengthKnown = 1;

    // For a length of 0 no buffer is taken and the caller's pointer is left alone.
    if ((flags & kAssembleFlag) != 0 && length != 0) {
        // The group lends the buffer of a message it kept from an earlier build.
        OutMsgGroupInterface* lender = GroupOf(group);
        char* bytes =
            lender != nullptr ? lender->TakeBytes(length) : new (std::nothrow) char[static_cast<size_t>(length)];
        if (bytes == nullptr) {
            ReportOutOfMemory("assemble the output message", kSource, __LINE__);
            *lengthOut = 0;
            return 0;
        }
        *buffer = bytes;
        int offset = 0;
        for (int i = 0; i < children.Count(); ++i) {
            // Every child writes at offset 0 of its own stretch, and its length then gives the
            // start of the next.
            children.At(i)->Assemble(bytes + offset, 0);
            offset += children.At(i)->GetLength();
        }
    }
    *lengthOut = length;
    return length;
}

// Takes ownership even when it fails, as the child is then deleted; the caller must not use it
// after a false answer.
bool CompoundOutputMessage::Append(OutputMessage* child) {
    if (children.Append(child)) return true;
    delete child;
    ReportOutOfMemory("keep an output component", kSource, __LINE__);
    return false;
}

// Without a sorter the occurrence becomes a child at once. With one it waits, filed under the
// controlling field, until DrainSorter hands it on. Add answers 0 on success.
bool CompoundOutputMessage::Keep(ZRFMessageSorter* sorter, OutputMessage* occurrence, ComponentControl* cc) {
    if (sorter == nullptr) return Append(occurrence);
    if (sorter->Add(occurrence, cc->GetFieldId()) == 0) return true;
    ReportOutOfMemory("keep an output component", kSource, __LINE__);
    return false;
}

// Hands the messages over in sorted order but does not empty the sorter, whose pointers from here
// on belong to the children.
void CompoundOutputMessage::DrainSorter(ZRFMessageSorter* sorter) {
    if (sorter == nullptr) return;
    sorter->Sort();
    for (int i = 0; i < sorter->GetCount(); ++i) Append(sorter->GetMessage(i));
}

// ---------------------------------------------------------------------------------------------
// Components: occurrences, iterators and repeat counts

OutputMessage* CompoundOutputMessage::CreateOccurrence(const ComponentStep& step, int32_t instance) {
    OutputFormat* componentFormat = step.format;
    const ComponentMetadata* m = step.m;
    OutputMessage* occurrence = nullptr;
    if (componentFormat == nullptr) return nullptr;
    const bool compound = componentFormat->IsCompound();
    const int kind = compound ? static_cast<CompoundOutputFormat*>(componentFormat)->GetKind() : 0;
    if (!compound) {
        // Only flat occurrences are taken from spares, since Recycle deletes compound children.
        if (!spareFlats.empty()) {
            FlatOutputMessage* flat = spareFlats.back();
            spareFlats.pop_back();
            flat->Reuse(componentFormat, instance);
            occurrence = flat;
        } else {
            occurrence = new (std::nothrow) FlatOutputMessage(componentFormat, instance);
        }
    } else if (kind == 1)
        occurrence = new (std::nothrow) OutputCompoundOrdinal(componentFormat, instance);
    else if (kind == 3)
        occurrence = new (std::nothrow) OutputCompoundAlternative(componentFormat, instance);
    else {
        // Tagged and random compounds have no output message.
        errorCode = 1052;
        ZR_ENGINE_REPORT(1052, kSource);
        return nullptr;
    }
    if (occurrence == nullptr) {
        ReportOutOfMemory("make an output component", kSource, __LINE__);
        return nullptr;
    }
    // Marked here for new and reused occurrences alike, from the component's metadata.
    if (m != nullptr && m->repeatInd != 0) occurrence->SetRepeating();
    if (m != nullptr && m->optionalInd != 0) occurrence->SetOptional();
    return occurrence;
}

CompoundOutputMessage::ComponentStep CompoundOutputMessage::StepOf(int component, int repeatContext) const {
    auto* compound = static_cast<CompoundOutputFormat*>(format);
    ComponentStep step;
    step.index = component;
    step.cc = compound->GetComponentControl(component);
    step.format = compound->GetComponentFormat(component);
    step.m = step.cc ? step.cc->GetMetadata() : nullptr;
    step.repeats = step.m != nullptr ? step.m->repeatInd : 0;
    // A repetition further out wins over the component's own: context 2 with repeatInd 0 gives 2,
    // while context 0 with repeatInd 1 gives 1.
    step.effectiveRepeat = repeatContext != 0 ? repeatContext : step.repeats;
    return step;
}

std::unique_ptr<ZRFMessageSorterByVector> CompoundOutputMessage::ComponentStep::NewSorter() const {
    // Only repeated alternatives are sorted; all other occurrences keep the order in which they
    // were built.
    if (repeats == 0 || FormatKind(format) != 3) return nullptr;
    return std::make_unique<ZRFMessageSorterByVector>();
}

bool CompoundOutputMessage::ChooseIterators(MessageInterface* mi, ComponentStep& step, int enclosingIterator,
                                            int givenControlling, int& controlling) {
    // Sets the two iterators the occurrences will use. False comes only from a repeating component
    // whose own iterator finds no input, and the caller then skips that component.
    ComponentControl* cc = step.cc;
    ZRFieldIterStack* stack = mi->GetIteratorStack();
    step.positioned = false;
    // A component that does not repeat itself but stands inside a repetition, with no controlling
    // iterator given, uses its own. Failing to position it is no reason to skip the component. The
    // iterator is also handed back through controlling, so a later repeating component is enclosed
    // by it.
    if (givenControlling == -1 && step.effectiveRepeat != 0 && step.repeats == 0 && cc != nullptr) {
        const int it = cc->GetControllingIterator();
        step.positioned = cc->PositionControllingField(stack, enclosingIterator, it) != -1;
        step.childEnclosing = enclosingIterator;
        step.childControlling = it;
        controlling = it;
        return true;
    }
    if (step.repeats != 0 && cc != nullptr) {
        const int it = cc->GetControllingIterator();
        // A repeating component is enclosed by the controlling iterator in force, which an earlier
        // component may have set.
        step.childEnclosing = controlling;
        step.childControlling = it;
        // Without an iterator of its own the component is still built; its repetition must then
        // end by a count or by a build result.
        if (it == -1) return true;
        if (cc->PositionControllingField(stack, controlling, it) == -1) return false;
        step.positioned = true;
        return true;
    }
    // In every other case the iterators pass down as they came, though an earlier component may
    // have changed the controlling one.
    step.childEnclosing = enclosingIterator;
    step.childControlling = controlling;
    return true;
}

int CompoundOutputMessage::BuildOccurrence(MessageInterface* mi, OutMsgGroup* group, ZRFieldContainer* fields,
                                           const ComponentStep& step, int32_t instance, OutputMessage*& occurrence) {
    // The result code alone does not tell who owns what: a non-null occurrence belongs to the
    // caller whatever the code, and a null one means there is nothing to delete.
    occurrence = CreateOccurrence(step, instance);
    if (occurrence == nullptr) return kBuildFailed;
    ZRMapDebugObj* mapDebug = ZRDebugger::Instance()->GetMapDebugObj();
    if (mapDebug) {
        mapDebug->SetComponent(step.format->GetName(), occurrence->GetKind(), FormatKind(step.format),
                               step.m ? step.m->optionalInd : 0, step.repeats);
        if (!Dump(&ZRDebugger::DumpComponent, mapDebug, errorCode)) {
            delete occurrence;
            occurrence = nullptr;
            // A code of its own, so that the callers can tell a stop by the debugger from an
            // occurrence that could not be made.
            return kOccurrenceStopped;
        }
    }
    const int r = occurrence->Build(mi, group, fields, step.effectiveRepeat, step.childEnclosing,
                                    step.childControlling, step.cc);
    if (mapDebug) mapDebug->DecrementDepth();
    return r;
}

bool CompoundOutputMessage::IsCounted(const ComponentMetadata* m) {
    if (m == nullptr) return false;
    // The tens digit says where the count comes from: 3 is a count stored in the metadata, 4 one
    // read from an input field. The units digit is used apart from it, so 31 means a stored count
    // and a delimiter at the end.
    const int tens = (m->repeatTermId / 10) % 10;
    return tens == 3 || tens == 4;
}

int CompoundOutputMessage::RepeatCount(MessageInterface* mi, const ComponentMetadata* m, bool report,
                                       int& count) {
    // Answers 1 with the count set, 0 when there is no count to go by, and -1 when the count is
    // bad. The report flag changes only whether an error is raised.
    if (m == nullptr) return 0;
    const int tens = (m->repeatTermId / 10) % 10;
    if (tens == 3) {
        count = m->repeatCount;
        // A stored count is bounded like one read from the input.
        if (count < 0 || count > kMaxRepeatCount) {
            if (report) ZR_ENGINE_REPORT(1036, kSource, count);
            return -1;
        }
        return 1;
    }
    if (tens != 4) return 0;
    InField* field = nullptr;
    // The first parsed message that has the field supplies the count; later ones are not asked.
    for (int i = 0; i < mi->GetParsedMessageCount() && field == nullptr; ++i) {
        InputMessage* input = mi->GetParsedInputMessage(i);
        if (input != nullptr) field = input->FindFieldById(m->repeatFieldId);
    }
    // A missing field is no error: the repetition then ends by its input.
    if (field == nullptr) return 0;
    const char* text = field->GetAsciiData();
    const int textLength = text ? field->GetDataLength() : 0;
    // Copied so that the digits are surely terminated for strtoll; a negative length counts as
    // empty.
    std::string value(text ? text : "", static_cast<size_t>(textLength > 0 ? textLength : 0));
    // Leading blanks, then digits; a count that cannot be real fails as a bad count.
    const char* p = value.c_str();
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
    // strtoll sets errno on overflow but does not clear it, so an older value would make a good
    // count look bad.
    errno = 0;
    char* end = nullptr;
    const long long read = std::strtoll(p, &end, 10);
    // One of the first two characters must be a digit, and a leading plus is refused. So "12" and
    // " 12" pass and "+5" fails here, while "-5" gets this far but fails for being negative.
    const bool digitFirst = value.size() > 0 && std::isdigit(static_cast<unsigned char>(value[0]));
    const bool digitSecond = value.size() > 1 && value[0] != '+' && std::isdigit(static_cast<unsigned char>(value[1]));
    const bool valid = end != p && errno == 0 && read >= 0 && read <= kMaxRepeatCount && (digitFirst || digitSecond);
    if (!valid) {
        if (report) {
            InputFieldControl* control = field->GetControl();
            const int dataType = control && control->GetMetadata() ? control->GetMetadata()->dataTypeId : 0;
            const char* typeName = codeToString(dataType);
            ZR_ENGINE_REPORT(1060, kSource, field->GetFieldName(), typeName ? typeName : "",
                             DumpEscapedText(value.data(), static_cast<long long>(value.size())));
        }
        return -1;
    }
    count = static_cast<int>(read);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Ordinal build

int OutputCompoundOrdinal::Build(MessageInterface* mi, OutMsgGroup* group, ZRFieldContainer* fields,
                                 int repeatContext, int enclosingIterator, int controllingIterator,
                                 ComponentControl*) {
    // For each component: choose iterators, build occurrences until the repetition ends, check
    // that a required component gave one, then hand over what was sorted and add the delimiter.
    auto* compound = static_cast<CompoundOutputFormat*>(format);
    ZRFieldIterStack* stack = mi->GetIteratorStack();
    int result = 1;
    // Becomes 1 once an occurrence has more than empty results; if none has, the whole message
    // answers kBuildNoInput at the end.
    int realContent = 0;
    int controlling = controllingIterator;
    for (int i = 0; i < compound->GetComponentCount(); ++i) {
        ComponentStep step = StepOf(i, repeatContext);
        ComponentControl* cc = step.cc;
        OutputFormat* componentFormat = step.format;
        const ComponentMetadata* m = step.m;
        const int repeats = step.repeats;
        if (!ChooseIterators(mi, step, enclosingIterator, controllingIterator, controlling)) continue;
        const int childEnclosing = step.childEnclosing;
        const int childControlling = step.childControlling;
        std::unique_ptr<ZRFMessageSorterByVector> sorter = step.NewSorter();
        const bool counted = repeats != 0 && IsCounted(m);
        int occurrences = 0;
        // Numbers the occurrences and is compared with the count. Occurrences that are built but
        // discarded advance it; rejected ones do not.
        int counter = 0;
        int threshold = kRepeatCheck;
        bool stopped = false;
        for (;;) {
            int count = 0;
            int hasCount = 0;
            if (counted) {
                // Tested before building: a count of 3 lets occurrences 0, 1 and 2 through and
                // stops at 3. A count of 0 builds none, so a required component then fails with
                // 1066.
                hasCount = RepeatCount(mi, m, true, count);
                if (hasCount < 0 || (hasCount == 1 && count == counter)) break;
            }
            OutputMessage* occurrence = nullptr;
            // A repeating component is numbered from 0; any other takes over the number of this
            // message.
            int r = BuildOccurrence(mi, group, fields, step, repeats != 0 ? counter : instanceNumber, occurrence);
            if (occurrence == nullptr) {
                if (r == kOccurrenceStopped) {
                    stopped = true;
                    break;
                }
                Discard(sorter);
                return 0;
            }

            if (r == kBuildRejected) {
                if (repeats == 0 || componentFormat->IsCompound()) {
                    delete occurrence;
                    break;
                }
                // A repeated flat component passes over rejected input: the iterator moves on and
                // a fresh occurrence with the same number is tried, until one is accepted or the
                // input ends.
                while (r == kBuildRejected) {
                    delete occurrence;
                    occurrence = nullptr;
                    if (cc->PositionControllingField(stack, childEnclosing, childControlling) == -1) break;
                    occurrence = new (std::nothrow) FlatOutputMessage(componentFormat, counter);
                    if (occurrence == nullptr) break;
                    r = occurrence->Build(mi, group, fields, step.effectiveRepeat, childEnclosing, childControlling,
                                          cc);
                }
                // The input or the memory has run out; occurrences kept earlier still count.
                if (occurrence == nullptr) break;
            }
            if (r == kBuildFailed) {
                delete occurrence;
                break;
            }
            // A repetition without a stored count ends at the first empty occurrence. With no
            // input it is dropped; with kBuildNothing it is kept and satisfies a required
            // component.
            if ((r == kBuildNoInput || r == kBuildNothing) && repeats != 0 && m->repeatCount == 0) {
                if (r == kBuildNoInput) {
                    delete occurrence;
                    break;
                }
                Append(occurrence);
                occurrences = 1;
                break;
            }
            if (r != kBuildNoInput && r != kBuildNothing) realContent = 1;
            ++occurrences;
            // With a step of N, the comparison is made at occurrence N + 1, then at 2N + 1 and so
            // on, which spares ordinary repetitions the cost.
            if (m != nullptr && m->repeatCount == 0 && occurrences - 1 >= threshold) {
                threshold += kRepeatCheck;
                const int last = children.Count() - 1;
                const int held = sorter ? sorter->GetCount() : 0;
                // Alternatives built again and again from the same input are endless too.
                const bool endless =
                    sorter ? (held == 0 && children.Count() == 0 && r != kBuildDiscard) ||
                                 (held > 0 && SameInput(occurrence, sorter->GetMessage(held - 1)))
                           : (last >= 0 && occurrence->IsSameAs(children.At(last)));
                if (endless || occurrences >= kMaxRepeatCount) {
                    _ZRClearError();
                    ZR_ENGINE_REPORT(1055, kSource, componentFormat->GetName());
                    Discard(sorter);
                    // This occurrence is not yet in the sorter or among the children, so it needs
                    // its own delete.
                    delete occurrence;
                    result = 0;
                    break;
                }
            }
            // A discarded occurrence that does not repeat takes the whole message with it,
            // children included. In a repetition only this one goes, and the next is tried.
            if (r == kBuildDiscard) {
                delete occurrence;
                if (repeats == 0) {
                    Discard(sorter);
                    DeleteChildren();
                    return result;
                }
            } else {
                Keep(sorter.get(), occurrence, cc);
            }
            ++counter;
            if (repeats == 0) break;
            // The iterator moves on even when there is a count, but its end stops only a
            // repetition without one. With a count of 5 and input for 3, building goes on to 5.
            if (childControlling != -1 &&
                cc->PositionControllingField(stack, childEnclosing, childControlling) == -1 && hasCount == 0)
                break;
        }
        // The debugger stopped the component before anything was built, so the error for a missing
        // component is not raised.
        if (stopped && occurrences == 0) {
            Discard(sorter);
            continue;
        }
        if (occurrences == 0) {
            Discard(sorter);
            // Only optional components may stay without an occurrence; one without metadata counts
            // as required.
            if (m == nullptr || m->optionalInd == 0) {
                ZR_ENGINE_REPORT(1066, kSource, m ? m->formatName : componentFormat->GetName());
                return 0;
            }
            continue;
        }
        DrainSorter(sorter.get());
        // A units digit of 1 asks for the delimiter, added once after the last occurrence and not
        // between them. Its length is held within 0 to 127, so 200 becomes 127 and -1 becomes 0.
        if (m != nullptr && m->repeatTermId % 10 == 1) {
            const int bytes = m->delimiterLength < 0 ? 0 : (m->delimiterLength > 127 ? 127 : m->delimiterLength);
            LiteralOutputMessage* literal = TakeLiteral(componentFormat, m->delimiter, bytes);
            if (literal == nullptr)
                ReportOutOfMemory("keep a repeat delimiter", kSource, __LINE__);
            else
                Append(literal);
        }
    }
    if (children.Count() == 0) return kBuildFailed;
    // Tells the enclosing message that the children exist but hold no real input.
    if (result == 1 && realContent == 0) return kBuildNoInput;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Alternative build

int OutputCompoundAlternative::Build(MessageInterface* mi, OutMsgGroup* group, ZRFieldContainer* fields,
                                     int repeatContext, int enclosingIterator, int controllingIterator,
                                     ComponentControl*) {
    // Tries the components in order until one yields an occurrence. Failing to build one is not
    // reported here, since a later alternative may still fit.
    auto* compound = static_cast<CompoundOutputFormat*>(format);
    ZRFieldIterStack* stack = mi->GetIteratorStack();
    int result = 0;
    int controlling = controllingIterator;
    for (int i = 0; i < compound->GetComponentCount(); ++i) {
        ComponentStep step = StepOf(i, repeatContext);
        const int repeats = step.repeats;
        // Each alternative works on a pushed level of the iterator stack, popped when it yields
        // nothing, so that its moves do not disturb the next one.
        stack->Push();
        if (!ChooseIterators(mi, step, enclosingIterator, controllingIterator, controlling)) {
            stack->Pop();
            continue;
        }
        std::unique_ptr<ZRFMessageSorterByVector> sorter = step.NewSorter();
        int occurrences = 0;
        int counter = 0;
        // Counts every turn, rejected ones included, while sinceCheck counts only those accepted
        // since the last check. Together they reveal a loop that gets nowhere.
        int attempts = 0;
        int sinceCheck = 0;
        OutputMessage* previous = nullptr;
        OutputMessage* latest = nullptr;
        const bool counted = repeats != 0 && IsCounted(step.m);
        for (;;) {
            if (counted) {
                int count = 0;
                // A bad count only ends this alternative, without a report.
                const int hasCount = RepeatCount(mi, step.m, false, count);
                if (hasCount < 0 || (hasCount == 1 && count == counter)) break;
            }
            OutputMessage* occurrence = nullptr;
            const int r = BuildOccurrence(mi, group, fields, step, repeats != 0 ? counter : instanceNumber, occurrence);
            if (occurrence == nullptr) {
                if (r == kOccurrenceStopped) break;
                Discard(sorter);
                stack->Pop();
                return 0;
            }
            // Ends this alternative only; occurrences it kept before still make it the chosen one.
            if (r == kBuildFailed) {
                delete occurrence;
                break;
            }
            if (r == kBuildRejected) {
                delete occurrence;
            } else {
                // The first empty code is held until real content replaces it with 1, which later
                // empty occurrences cannot undo.
                if ((r == kBuildNoInput || r == kBuildNothing) && result == 0) result = r;
                if (r == kBuildContent) result = 1;
                ++occurrences;
                ++sinceCheck;
                // Only a kept occurrence is compared with the next one.
                if (Keep(sorter.get(), occurrence, step.cc)) {
                    previous = latest;
                    latest = occurrence;
                }
                ++counter;
            }
            if (repeats == 0) break;
            // A repetition that never answers 0 is stopped once it goes round without new input.
            if (++attempts % kRepeatCheck == 0) {
                // Either a whole round of turns was rejected, or the last two kept occurrences
                // come from the same input.
                const bool endless = sinceCheck == 0 || (previous != nullptr && SameInput(latest, previous));
                sinceCheck = 0;
                if (endless || attempts >= kMaxRepeatCount) {
                    _ZRClearError();
                    ZR_ENGINE_REPORT(1055, kSource, step.format->GetName());
                    // The latest occurrence was already kept, so unlike in the ordinal build it
                    // goes with the sorter or the children and is not deleted by itself.
                    Discard(sorter);
                    DeleteChildren();
                    stack->Pop();
                    return 0;
                }
            }
        }
        if (occurrences > 0) {
            // The first alternative with an occurrence is final, and the remaining ones are not
            // tried.
            DrainSorter(sorter.get());
            if (step.positioned) stack->ResetGroup(step.childControlling);
            // Passes an empty code on to the enclosing message; anything else becomes 1.
            return result != 0 && result != 1 ? result : 1;
        }
        Discard(sorter);
        stack->Pop();
    }
    return result != 0 && result != 1 ? result : 0;
}

// ---------------------------------------------------------------------------------------------
// Literal messages

LiteralOutputMessage::LiteralOutputMessage(NFormat* componentFormat, const char* source, int count)
    : OutputMessage(componentFormat) {
    Reuse(componentFormat, source, count);
}

LiteralOutputMessage::~LiteralOutputMessage() = default;

// Copies the bytes, so the source need not outlive the message. Null or a count below 1 gives an
// empty literal, and more than kMaxBytes is cut to fit the fixed array.
void LiteralOutputMessage::Reuse(NFormat* componentFormat, const char* source, int count) {
    format = componentFormat;
    byteCount = 0;
    if (source == nullptr || count <= 0) return;
    byteCount = count > kMaxBytes ? kMaxBytes : count;
    std::memcpy(bytes, source, static_cast<size_t>(byteCount));
}

int LiteralOutputMessage::Assemble(char* buffer, int offset) {
    if (byteCount > 0) std::memcpy(buffer + offset, bytes, static_cast<size_t>(byteCount));
    return offset + byteCount;
}

int LiteralOutputMessage::Generate(MessageInterface*, OutMsgGroup*, ZRFieldContainer*, char** buffer,
                                   int* lengthOut, int, int, unsigned flags) {
    if ((flags & kBuildFlags) == 0) return *lengthOut;
    if ((flags & kAssembleFlag) != 0 && byteCount != 0) {
        // The caller receives a copy of its own, as the literal keeps its bytes for later use.
        // When memory runs out, the caller's buffer and length stay as they were.
        char* copy = new (std::nothrow) char[static_cast<size_t>(byteCount)];
        if (copy == nullptr) return 0;
        std::memcpy(copy, bytes, static_cast<size_t>(byteCount));
        *buffer = copy;
    }
    *lengthOut = byteCount;
    return byteCount;
}
