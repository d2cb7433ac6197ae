/*
 * Parses a byte range into a tree of messages and fields, following the loaded formats. A compound
 * message chooses components in turn, parses a child for each and files the result by component in
 * a tally; a flat message cuts fields, trying its quickest ways first and falling back to the
 * general one. A successful parse moves the caller's cursor, a failed one leaves it in place and
 * keeps an error code. Messages and fields are reused between parses, so a message must be emptied
 * before it serves new data.
 */
#include "inmessage.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <new>

#include "infield.h"
#include "pvx26tools/zrerror.h"
#include "zrdebugger.h"
#include "zrdump.h"
#include "zrengineframe.h"
#include "zrfieldcontainer.h"

namespace {

const char* const kSource = "inmessage";

// The cast matters: isspace is undefined for negative values, which a byte above 127 would give
// where char is signed.
bool IsSpaceByte(char c) {
    return isspace(static_cast<unsigned char>(c)) != 0;
}

// A count text read as atoi reads it: leading blanks, an optional "+", then the digits up to the
// first non-digit; no digits give 0. False for a minus sign or a value beyond int32_t.
bool DecimalCount(const char* text, int32_t& value) {
    // A null text counts as 0 and succeeds. For example " +12x" gives 12, and "-0" is refused
    // because of its sign alone.
    value = 0;
    if (text == nullptr) return true;
    const char* p = text;
    while (IsSpaceByte(*p)) ++p;
    if (*p == '-') return false;
    if (*p == '+') ++p;
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Checking after each digit keeps v far below the int64_t limit, however many digits
        // follow.
        if (v > INT32_MAX) return false;
    }
    value = static_cast<int32_t>(v);
    return true;
}

// The number of field definitions of a flat format, -1 for a compound one (or none): a flat message
// holding that many fields has no optional field left to add.
int32_t FlatFieldDefinitions(NFormat* format) {
    if (format == nullptr || format->IsCompound()) return -1;
    return static_cast<FlatInputFormat*>(format)->GetFieldCount();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// InputMessage

InputMessage::InputMessage(NFormat* format_) : Message(format_) {}

InputMessage::~InputMessage() = default;

// The general rule is that the body runs to the end of the data and no terminator follows. An
// empty or reversed range gives 0.
int32_t InputMessage::GetBodyLength(const char* position, const char* end, int32_t& terminatorLength) {
    terminatorLength = 0;
    return position < end ? static_cast<int32_t>(end - position) : 0;
}

void InputMessage::Dump(int, const char*, int) {}

// The number is the message's position among its siblings, -1 for none.
void FlatInputMessage::Dump(int indent, const char*, int number) {
    DumpIndent(indent);
    DumpBanner(Ordered() ? "OrderedFieldMessage" : "UnorderedFieldMessage", number >= 0 ? 1 : 0, number);
    DumpIndent(indent);
    fprintf(stderr, "Name: %s\n", GetFormatName());
    for (int32_t i = 0; i < fields.Count(); ++i) fields.At(i)->Dump(indent + 1, "Field", i);
}

void CompoundInputMessage::Dump(int indent, const char*, int number) {
    DumpIndent(indent);
    DumpBanner("CompoundInputMessage", number >= 0 ? 1 : 0, number);
    DumpIndent(indent);
    fprintf(stderr, "Name: %s\n", GetFormatName());
    for (int32_t i = 0; i < children.Count(); ++i) children.At(i)->Dump(indent + 1, nullptr, i);
}

// Code 0 needs no terminator and takes no bytes. Codes 1 and 4 want the exact delimiter, and 3 and
// 5 want at least one whitespace byte and take the whole run, so "  \nA" consumes 3. Code 2 is a
// stated length, which has no terminator to match, and ends in the default.
bool InputMessage::MatchTerminator(const char* position, const char* end, int32_t termination,
                                   const char* delimiter, int32_t delimiterLength, int32_t& consumed) {
    consumed = 0;
    switch (termination) {
        case 0:
            return true;
        case 1:
        case 4:
            if (delimiter == nullptr || delimiterLength <= 0 || end - position < delimiterLength)
                return false;
            if (memcmp(position, delimiter, delimiterLength) != 0) return false;
            consumed = delimiterLength;
            return true;
        case 3:
        case 5: {
            const char* p = position;
            while (p < end && IsSpaceByte(*p)) ++p;
            consumed = static_cast<int32_t>(p - position);
            return consumed > 0;
        }
        default:
            return false;
    }
}

// Repeat codes are numbered differently from message termination codes: 2 means whitespace here
// and is passed on as 3. Codes above 2 are counts rather than terminators, so they never match.
bool InputMessage::MatchRepeatTerminator(const char* position, const char* end, int32_t termination,
                                         const char* delimiter, int32_t delimiterLength, int32_t& consumed) {
    switch (termination) {
        case 0:
            consumed = 0;
            return true;
        case 1:
            return MatchTerminator(position, end, 1, delimiter, delimiterLength, consumed);
        case 2:
            return MatchTerminator(position, end, 3, delimiter, delimiterLength, consumed);
        default:
            consumed = 0;
            return false;
    }
}

// The error code is left alone so that the caller can still read why the parse failed.
void InputMessage::Fail() {
    start = nullptr;
    parsedLength = 0;
}

// The number is stored as well as reported, because a compound parent copies it from a required
// child that failed.
void InputMessage::Report(int32_t number, const char* text1, const char* text2) {
    errorCode = number;
    if (text1 == nullptr) {
        ZR_ENGINE_REPORT(number, kSource);
    } else if (text2 == nullptr) {
        ZR_ENGINE_REPORT(number, kSource, text1);
    } else {
        ZR_ENGINE_REPORT(number, kSource, text1, text2);
    }
}

// ---------------------------------------------------------------------------------------------
// Flat messages

FlatInputMessage::FlatInputMessage(FlatInputFormat* format_)
    : InputMessage(format_),
      flatFormat(format_),
      fieldDefinitions(format_ ? format_->GetFieldCount() : 0),
      termination(format_ ? format_->GetFlatInputControl()->GetTermination() : 0),
      slots(static_cast<size_t>(std::max(fieldDefinitions, 0))),
      ownFields(static_cast<size_t>(std::max(fieldDefinitions, 0)), nullptr) {}

// The order matters. DropField gives borrowed fields back and merely marks own fields as free, so
// the second loop can then delete each own field once.
FlatInputMessage::~FlatInputMessage() {
    for (int32_t i = 0; i < fields.Count(); ++i) DropField(fields.At(i));
    for (InField* field : ownFields) delete field;
}

// Every setting of a single use is cleared, and the setters for repeating and optional are later
// called only for nonzero values. The pool stays, since the message still belongs to it.
void InputMessage::Empty() {
    repeating = optional = fullyPresent = complete = keepGoing = 0;
    parent = nullptr;
    start = nullptr;
    errorCode = 0;
    parsedLength = 0;
}

void FlatInputMessage::Empty() {
    InputMessage::Empty();
    // The own fields are only marked free, all at once by the next generation; only borrowed
    // fields are given back one by one.
    for (int32_t i = 0; i < fields.Count() && borrowed > 0; ++i) {
        InField* field = fields.At(i);
        // Own fields carry a slot of 0 or more, borrowed ones a negative slot. The loop ends as
        // soon as the last borrowed field has been returned, so a message without any skips it
        // altogether.
        if (field->GetOwnSlot() < 0) DropField(field);
    }
    fields.RemoveAll();
    foundCount = 0;
    // Raising the generation makes every mark of the previous parse stale without touching the
    // slots. Zero is the mark of a dropped field, so it cannot serve as a generation; on wrapping,
    // the slots are cleared and counting starts again at 1, or very old marks could look current.
    if (++generation == 0) {
        std::fill(slots.begin(), slots.end(), SlotState{});
        generation = 1;
    }
}

// Each definition has one own field, made at first use and reused by later parses. Only when that
// field is already taken in the current generation is a second one borrowed from the pool or the
// heap. A null result means that no memory was available.
InField* FlatInputMessage::NewField(int32_t index, const InEncoding* encoding, const InLocale* locale,
                                    bool forExtract) {
    const auto slot = static_cast<size_t>(index);
    if (slot < ownFields.size() && slots[slot].inUse != generation) {
        InField* own = ownFields[slot];
        if (own == nullptr) {
            own = new (std::nothrow) InField(flatFormat->GetFieldControl(index), encoding, locale);
            if (own == nullptr) return nullptr;
            own->SetOwnSlot(index);
            ownFields[slot] = own;
        } else if (forExtract) {
            // The cut that follows brings its own encoding and locale, so only the place in the
            // field tree has to be reset. The other callers need the complete Reuse.
            own->SetTreeIndex(-1);
        } else {
            own->Reuse(own->GetControl(), encoding, locale);
        }
        slots[slot].inUse = generation;
        return own;
    }
    InputFieldControl* control = flatFormat->GetFieldControl(index);
    InField* field =
        pool != nullptr ? pool->TakeField(control, encoding, locale) : new (std::nothrow) InField(control, encoding, locale);
    // The count must agree with the fields handed out here, because Empty relies on it to know
    // when to stop looking for borrowed ones.
    if (field != nullptr) ++borrowed;
    return field;
}

// An own field remains allocated and its slot becomes free, as 0 differs from every generation in
// use. The comparison with ownFields confirms that the field is really the one held in that slot;
// anything else goes back to the pool, or is deleted when there is none.
void FlatInputMessage::DropField(InField* field) {
    if (field == nullptr) return;
    const int32_t slot = field->GetOwnSlot();
    if (slot >= 0 && static_cast<size_t>(slot) < ownFields.size() && ownFields[slot] == field) {
        slots[static_cast<size_t>(slot)].inUse = 0;
        return;
    }
    --borrowed;
    if (pool != nullptr)
        pool->GiveField(field);
    else
        delete field;
}

// The field was not stored, so ownership ends here and the caller must not touch it again. The
// result is false in every case, which lets Append return it directly.
bool FlatInputMessage::AppendFailed(InField* field) {
    fprintf(stderr, "Add failed %s %d\n", kSource, __LINE__);
    DropField(field);
    return false;
}

// A field without a control or metadata counts as required.
bool FlatInputMessage::IsOptionalField(int32_t index) const {
    InputFieldControl* control = flatFormat->GetFieldControl(index);
    return control && control->GetMetadata() && control->GetMetadata()->optionalInd != 0;
}

// The result is the body length without its terminator. A result of 0 can mean an empty body or a
// terminator that was not found; terminatorLength tells them apart, as it is above 0 only when one
// was found.
int32_t FlatInputMessage::GetBodyLength(const char* position, const char* end, int32_t& terminatorLength) {
    terminatorLength = 0;
    if (position >= end || flatFormat == nullptr) return 0;
    FlatInputControl* control = flatFormat->GetFlatInputControl();
    const int32_t term = control->GetTermination();
    const int64_t available = end - position;
    // With no termination the body is all that is left, and no terminator has to be checked later.
    if (term == 0) return static_cast<int32_t>(available);
    // A stated length never reaches past the data.
    if (term == 2) return static_cast<int32_t>(std::clamp<int64_t>(control->GetMessageLength(), 0, available));
    return FindBodyEnd(position, end, term, terminatorLength);
}

// Codes 4 and 5 combine a stated length with a terminator: the search begins after that many
// bytes, but the result still counts from position. With length 10 and the delimiter at offset 12
// the body is 12 bytes long.
int32_t FlatInputMessage::FindBodyEnd(const char* position, const char* end, int32_t term,
                                      int32_t& terminatorLength) {
    FlatInputControl* control = flatFormat->GetFlatInputControl();
    const int32_t messageLength = control->GetMessageLength();
    const char* delimiter = control->GetDelimiter();
    const int32_t delimiterLength = control->GetDelimiterLength();
    const int64_t available = end - position;
    const char* from = position;
    if (term == 4 || term == 5) {
        // A stated length that reaches the end of the data leaves no room for a terminator, so it
        // is handled like one that was not found.
        if (messageLength < 0 || messageLength >= available) return 0;
        from += messageLength;
    }
    if (term == 1 || term == 4) {
        if (delimiterLength <= 0) return 0;
        // Only where the delimiter's first byte stands can it start.
        for (const char* p = from; p < end; ++p) {
            // A first byte that turns out not to start the delimiter only moves the search on by
            // one. With delimiter "##" and data "a#b##c" the tries are at offsets 1 and 3; the
            // second matches, giving a body of 3 and a terminator of 2.
            p = static_cast<const char*>(std::memchr(p, delimiter[0], static_cast<size_t>(end - p)));
            if (p == nullptr) return 0;
            int32_t consumed = 0;
            if (MatchTerminator(p, end, 1, delimiter, delimiterLength, consumed)) {
                terminatorLength = consumed;
                return static_cast<int32_t>(p - position);
            }
        }
        return 0;
    }
    // The body ends at the first whitespace byte and the whole run counts as terminator: "ab  cd"
    // gives a body of 2 and a terminator of 2.
    for (const char* p = from; p < end; ++p) {
        int32_t consumed = 0;
        if ((term == 3 || term == 5) && IsSpaceByte(*p) && MatchTerminator(p, end, 3, nullptr, 0, consumed)) {
            terminatorLength = consumed;
            return static_cast<int32_t>(p - position);
        }
    }
    return 0;
}

// Inline in both parse loops: the call costs as much as the cut of a plain field. A free own field
// is taken here, as NewField takes it, without the call; its slot is marked in use with the found
// mark (nothing reads the mark during the cut), and a failed cut gives it back as DropField does.
[[gnu::always_inline]] inline bool FlatInputMessage::TryField(int32_t index, const char*& position,
                                                              const ParseRun& run, int32_t& fieldError,
                                                              int32_t& found) {
    SlotState& slot = run.slots[index];
    InField* field = run.own[index];
    if (field != nullptr && slot.inUse != run.now) {
        field->SetTreeIndex(-1);
    } else {
        field = NewField(index, run.encoding, run.locale, true);
        if (field == nullptr) return false;
    }
    const char* p = position;
    // A negative result means that the plan does not apply, not that the field is bad, so Extract
    // starts again from the untouched position.
    int result = run.planned ? field->CutAsPlanned(run.beginning, p, run.bodyEnd, run.encoding, run.locale) : -1;
    if (result < 0) {
        // Apart from p, which then stays out of memory on the planned way.
        const char* at = position;
        result = field->Extract(run.beginning, at, run.bodyEnd, run.encoding, run.locale);
        p = at;
    }
    // The position is taken over even when the field is then refused, which is why the unordered
    // loop passes in a copy.
    position = p;
    // All three must hold: the cut reported success, the field accepted its data and no error was
    // recorded. Otherwise the error goes to the caller and the field is given back.
    if (result == 1 && field->IsOk() && field->GetErrorCode() == 0) {
        fieldError = 0;
        // A borrowed field leaves the own field in use already.
        slot = SlotState{run.now, run.now};
        ++found;
        return Append(field);
    }
    fieldError = field->GetErrorCode();
    DropField(field);
    return false;
}

// The ordered loop's common case on its own, with nothing of the general cut to keep registers
// for: each field as TryField cuts it. It stops at the first field it cannot cut by its plan
// (left to TryField) or that failed: refused by its data type or not stored (then given back).
template <bool fresh>
int32_t FlatInputMessage::CutPlannedRun(int32_t i, const char*& position, const ParseRun& shared,
                                        int32_t& found, bool& failed, int32_t& fieldError) {
    const ParseRun run = shared;  // in registers, not read again after every store
    const int32_t definitions = fieldDefinitions;
    const char* p = position;
    int32_t cut = 0;
    for (; i < definitions; ++i) {
        SlotState& slot = run.slots[i];
        // A message parsed again without being emptied, such as the pending child of a random
        // compound message, still holds the fields found earlier. They are skipped; a fresh run
        // has none, so its version leaves out the test.
        if (!fresh && slot.found == run.now) continue;
        InField* field = run.own[i];
        // An own field that was never made, or is taken already, needs NewField, which TryField
        // calls.
        if (field == nullptr || (!fresh && slot.inUse == run.now)) break;
        const int result = field->CutAsPlanned(run.beginning, p, run.bodyEnd, run.encoding, run.locale);
        // The plan did not apply. Leaving before anything is marked lets TryField take the same
        // field from the same position.
        if (result < 0) break;
        field->SetTreeIndex(-1);
        // Here the plan did apply but the data was refused, so a retry is pointless. The failed
        // mark tells Parse to go straight to its handling of optional and required fields.
        if (result == 0) {
            failed = true;
            fieldError = field->GetErrorCode();
            DropField(field);
            break;
        }
        slot = SlotState{run.now, run.now};
        ++cut;
        if (!Append(field)) {
            failed = true;
            fieldError = 0;
            break;
        }
    }
    position = p;
    found += cut;
    // The index is that of the first field not cut, or fieldDefinitions when the run got through
    // them all.
    return i;
}

// Cuts leading fields from steps resolved beforehand, without asking each field how it ends. It
// returns the index of the first field left over, and the ordered loop carries on from there. With
// a single delimiter for all fields, the search value is prepared once outside the loop.
template <bool oneDelimiter>
int32_t FlatInputMessage::CutPlainRun(const char*& position, const ParseRun& run, int32_t& found, bool& failed,
                                      int32_t& fieldError) {
    const char* const end = run.bodyEnd;
    // Lengths are held as int32_t below, so a longer range is left entirely to the other ways by
    // returning index 0.
    const char* p = position;
    // As the planned cut counts: no more than INT32_MAX bytes.
    if (end - p > INT32_MAX) return 0;
    const PlainStep* const steps = plainSteps.data();
    const int32_t definitions = fieldDefinitions;
    // Held apart from the members the cuts write.
    const InEncoding* const encoding = run.encoding;
    const InLocale* const locale = run.locale;
    const char* const beginning = run.beginning;
    SlotState* const slots = run.slots;
    const uint32_t now = run.now;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(plainDelimiter);
#endif
    int32_t i = 0;
    for (; i < definitions; ++i) {
        const PlainStep& step = steps[i];
        InField* const field = step.field;
        // The steps were resolved for one encoding, so a field whose plan no longer fits it ends
        // the run before anything is changed.
        if (!field->PlannedFor(encoding)) break;
        const auto left = static_cast<int32_t>(end - p);
        int32_t length;
        const char* next;
        // With delimiter '|' and data "ab|cd|" the first field has length 2 and the next starts at
        // offset 3, past the delimiter. A fixed field moves on by its own length, and the
        // remaining kind takes everything up to the body's end.
        if (step.cut.kind == InField::PlainCut::DELIMITED) {
#if defined(__SSE2__)
            const char* hit = oneDelimiter ? FindByte(p, static_cast<size_t>(left), plainDelimiter, wanted)
                                           : FindByte(p, static_cast<size_t>(left), step.cut.delimiter);
#else
            const char* hit = FindByte(p, static_cast<size_t>(left), step.cut.delimiter);
#endif
            // A missing delimiter is not judged here. The field stays unmarked and the general cut
            // decides what it means.
            if (hit == nullptr) break;
            length = static_cast<int32_t>(hit - p);
            next = hit + 1;
        } else if (step.cut.kind == InField::PlainCut::FIXED) {
            length = step.cut.length;
            if (length > left) break;
            next = p + length;
        } else {
            length = left;
            next = end;
        }
        // The position and both marks move only after the field has taken its data, so an earlier
        // break leaves the state at the end of the previous field.
        field->TakePlainCut(beginning, p, length, next, locale);
        p = next;
        slots[i] = SlotState{now, now};
        ++found;
        if (!Append(field)) {
            failed = true;
            fieldError = 0;
            break;
        }
    }
    position = p;
    return i;
}

// Prepares the steps for CutPlainRun. The encoding is noted as tried at once, so a format that
// does not qualify is not examined again on every parse, while plainEncoding stays null until all
// steps are filled and so keeps half-made steps from being used.
void FlatInputMessage::ResolvePlainCuts(const InEncoding* encoding) {
    plainTried = encoding;
    plainEncoding = nullptr;
    const auto n = static_cast<size_t>(std::max(fieldDefinitions, 0));
    if (n == 0 || ownFields.size() != n) return;
    try {
        plainSteps.resize(n);
    } catch (const std::bad_alloc&) {
        // Running out of memory costs only the quicker way; parsing goes on without it.
        return;
    }
    plainOneDelimiter = true;
    plainDelimiter = 0;
    bool delimited = false;
    for (size_t i = 0; i < n; ++i) {
        InField* field = ownFields[i];
        InField::PlainCut& cut = plainSteps[i].cut;
        // One field without an own object or a plain cut rules out the whole message, because the
        // run expects a step for every definition.
        if (field == nullptr || !field->GetPlainCut(encoding, cut)) return;
        plainSteps[i].field = field;
        if (cut.kind != InField::PlainCut::DELIMITED) continue;
        // plainDelimiter keeps the first delimiter seen and the others are compared with it. The
        // delimiters ',' ',' ';' clear the mark, and each field then searches for its own; fixed
        // fields have no say in it.
        if (delimited && cut.delimiter != plainDelimiter) plainOneDelimiter = false;
        plainDelimiter = delimited ? plainDelimiter : cut.delimiter;
        delimited = true;
    }
    plainEncoding = encoding;
}

// Works in stages: find the body's end, cut fields, check what is missing, match the terminator,
// then publish the result. Until the last stage only the local position moves, so any return of 0
// leaves the caller's cursor where it was.
int FlatInputMessage::Parse(const char* beginning, const char*& cursor, const char* end,
                            const InEncoding* encoding, const InLocale* locale) {
    if (flatFormat == nullptr || cursor == nullptr || end < cursor) return 0;
    const char* first = cursor;
    const char* position = cursor;
    int32_t terminatorLength = 0;
    // When a terminator is required but not found the length is 0 and no terminator length is set.
    // The fields are then cut from an empty body.
    const char* bodyEnd = termination == 0 ? end : position + GetBodyLength(position, end, terminatorLength);
    int32_t remembered = 0;
    // What stays the same through the loops, held apart from the members the cuts write. Planned
    // cuts need what Extract checks of its arguments, and no parse debugger: with one started,
    // Extract shows it every field. The cursor never leaves [beginning, bodyEnd].
    const ParseRun run{beginning,
                       bodyEnd,
                       encoding,
                       locale,
                       slots.data(),
                       ownFields.data(),
                       generation,
                       !ZRDebugger::ParseDebugStarted() && locale != nullptr && beginning != nullptr &&
                           beginning <= position,
                       fields.Count() == 0 && foundCount == 0};
    const int32_t definitions = fieldDefinitions;

    int32_t found = 0;
    // Where the ordered loop starts, and how its first field went: the plain run (resolved only for
    // ordered messages) may have cut some or all of the fields.
    int32_t i = 0;
    bool failed = false;
    int32_t fieldError = 0;
    // The steps may be used only with the encoding they were resolved for. The null check is
    // needed because plainEncoding is null while nothing is resolved, and two nulls would compare
    // equal.
    if (run.planned && run.fresh && plainEncoding == encoding && encoding != nullptr)
        i = plainOneDelimiter ? CutPlainRun<true>(position, run, found, failed, fieldError)
                              : CutPlainRun<false>(position, run, found, failed, fieldError);
    if (i >= definitions && !failed) {
        // Every field cut.
    } else if (Ordered()) {
        // A failure from the plain run enters the loop with its mark set, so the first round skips
        // both cuts and only judges that field. The marks are cleared when moving on to the next
        // one.
        for (; i < definitions; ++i, failed = false, fieldError = 0) {
            if (run.planned && !failed) {
                i = run.fresh ? CutPlannedRun<true>(i, position, run, found, failed, fieldError)
                              : CutPlannedRun<false>(i, position, run, found, failed, fieldError);
                if (i >= definitions) {
                    // Every field cut by its plan: the plain cuts may be resolved for the next parse.
                    if (run.fresh && plainTried != encoding && !failed) ResolvePlainCuts(encoding);
                    break;
                }
            }
            if (!failed) {
                if (run.slots[i].found == run.now) continue;
                // After a general cut succeeds, the next round tries the planned run again, so one
                // awkward field does not slow down the rest.
                if (TryField(i, position, run, fieldError, found)) continue;
            }
            // An optional field that could not be cut is passed over. A required one ends the loop
            // unless keepGoing is set, and its error is remembered for the check of missing fields
            // below.
            if (IsOptionalField(i)) continue;
            remembered = fieldError;
            if (!keepGoing) break;
        }
    } else {
        // At each position the definitions not yet found are tried in order and the first that
        // fits is taken. With definitions A, B, C and data holding C then A, two rounds find
        // those, and a third that fits nothing ends the loop. Every successful round uses up a
        // definition, so the loop is finite.
        while (position <= bodyEnd) {
            bool extracted = false;
            for (int32_t i = 0; i < definitions && !extracted; ++i) {
                if (run.slots[i].found == run.now) continue;
                // Tries work on a copy, so a definition that does not fit cannot shift the
                // starting point of the next one.
                const char* at = position;
                int32_t fieldError = 0;
                extracted = TryField(i, at, run, fieldError, found);
                if (extracted) position = at;
            }
            if (!extracted) break;
        }
    }
    foundCount += found;

    complete = 1;
    // With every field found there is nothing missing to look for.
    for (int32_t i = foundCount < fieldDefinitions ? 0 : fieldDefinitions; i < fieldDefinitions; ++i) {
        // Only a missing required field makes the message incomplete. With keepGoing the message
        // may still succeed and leaves the verdict to its parent through IsComplete.
        if (Found(i) || IsOptionalField(i)) continue;
        complete = 0;
        if (keepGoing) continue;
        // Without a remembered error the field is simply absent, and 1008 is reported with its
        // name. Otherwise the error of the failed cut is passed on and not reported again here.
        if (remembered == 0) {
            InputFieldControl* control = flatFormat->GetFieldControl(i);
            Report(1008, control && control->GetMetadata() ? control->GetMetadata()->fieldName : "", nullptr);
        } else {
            errorCode = remembered;
        }
        Fail();
        return 0;
    }
    // A message whose fields are all optional and all absent passes the check above, but with
    // nothing stored it still counts as not found.
    if (fields.Count() == 0) {
        Fail();
        return 0;
    }

    if (terminatorLength > 0 && complete) {
        FlatInputControl* control = flatFormat->GetFlatInputControl();
        int32_t term = control->GetTermination();
        int32_t consumed = 0;
        bool delimited = term == 1 || term == 4;
        // The terminator is matched where the last field ended, not where the search found it. If
        // the body is "abc" and the fields take only "ab", the position stands on "c", nothing
        // matches and -4 is reported.
        bool matched = delimited ? MatchTerminator(position, end, 1, control->GetDelimiter(),
                                                   control->GetDelimiterLength(), consumed)
                                 : MatchTerminator(position, end, 3, nullptr, 0, consumed);
        if (!matched) {
            const std::string escaped =
                DumpEscapedText(control->GetDelimiter(), delimited ? control->GetDelimiterLength() : 0);
            Report(-4, escaped.c_str(), GetFormatName());
            Fail();
            return 0;
        }
        position += consumed;
    }

    // From here on nothing can fail, so the start, the length and the caller's cursor change
    // together. The length includes the terminator.
    start = first;
    parsedLength = static_cast<int32_t>(position - first);
    cursor = position;
    return 1;
}

void FlatInputMessage::AddToFieldTree(ZRFieldIter& iterator) {
    iterator.AddNode(GetFormatName(), repeating);
    iterator.AddLeaves(fields);
    iterator.Up();
}

// The first stored field is meant, which in an unordered message need not be the first defined. An
// empty message gives -1.
int FlatInputMessage::GetFirstFieldId() {
    InField* field = fields.At(0);
    return field ? field->GetFieldId() : -1;
}

InField* FlatInputMessage::FindFieldById(int32_t fieldId) {
    for (int32_t i = 0; i < fields.Count(); ++i)
        if (fields.At(i)->GetFieldId() == fieldId) return fields.At(i);
    return nullptr;
}

// Mode 0 adds a blank field for every definition, mode 1 only for optional ones not found, and
// other modes add nothing. New fields go to the end: when the optional field 1 of 0, 1, 2 is
// missing, the stored order becomes 0, 2, 1. The result is 1 even if memory runs out midway.
int FlatInputMessage::CreateChildren(int mode, const InEncoding* encoding, const InLocale* locale) {
    if (mode != 0 && mode != 1) return 1;
    for (int32_t i = 0; i < fieldDefinitions; ++i) {
        if (mode == 1 && (Found(i) || !IsOptionalField(i))) continue;
        InField* field = NewField(i, encoding, locale);
        if (field == nullptr) break;
        field->ClearData();
        Append(field);
    }
    return 1;
}

// ResolveRepeatCount asks the last child for this index, to read how often the following component
// repeats.
int OrderedFieldMessage::GetSpecialFieldIndex() {
    return flatFormat ? flatFormat->GetSpecialFieldIndex() : -1;
}

// ---------------------------------------------------------------------------------------------
// Compound messages

CompoundInputMessage::CompoundInputMessage(CompoundInputFormat* format_)
    : InputMessage(format_),
      compoundFormat(format_),
      componentCount(format_ ? format_->GetComponentCount() : 0) {}

CompoundInputMessage::~CompoundInputMessage() {
    for (int32_t i = 0; i < children.Count(); ++i) DisposeInputMessage(children.At(i));
    // Kept children are this message's own, emptied already: a pool being destroyed may be deleting it.
    for (InputMessage* child : keptChildren) delete child;
}

void CompoundInputMessage::Empty() {
    InputMessage::Empty();
    // Children are kept in reverse because NewChild takes from the back. Children A, B, C are kept
    // as C, B, A, so the next parse meets A first, and data with the same layout finds a fitting
    // child each time.
    for (int32_t i = children.Count() - 1; i >= 0; --i) KeepChild(children.At(i));
    children.RemoveAll();
}

void CompoundInputMessage::KeepChild(InputMessage* child) {
    if (child == nullptr) return;
    // Room is made while parsing, so keeping never allocates.
    if (pool == nullptr || child->GetPool() != pool || keptChildren.size() >= keptChildren.capacity()) {
        DisposeInputMessage(child);
        return;
    }
    // Emptying a compound child makes it keep its own children in turn, so a whole subtree stays
    // ready for use.
    child->Empty();
    keptChildren.push_back(child);
}

// False means that the child was not stored and still belongs to the caller, who has to dispose of
// it.
bool CompoundInputMessage::AppendChild(InputMessage* child) {
    if (!children.Append(child)) return false;
    // Room to keep every child for the next parse, made here because emptying must not allocate.
    if (pool != nullptr && keptChildren.capacity() < static_cast<size_t>(children.Count())) MakeRoomToKeep();
    return true;
}

void CompoundInputMessage::MakeRoomToKeep() {
    try {
        // Growing at least twofold keeps reservations rare: with 3 children and room for 2, room
        // is made for 4.
        keptChildren.reserve(std::max(static_cast<size_t>(children.Count()), 2 * keptChildren.capacity()));
    } catch (const std::bad_alloc&) {
        // The children that do not fit go back to the pool.
    }
}

// Only the child at the back is considered. If its format differs it stays where it is and a new
// message is made, so a changed layout costs reuse but not correctness.
InputMessage* CompoundInputMessage::NewChild(NFormat* format, const ComponentMetadata& meta) {
    if (keptChildren.empty() || keptChildren.back()->GetFormat() != format || format == nullptr)
        return CreateMessage(format, meta.repeatInd, meta.optionalInd, pool);
    InputMessage* child = keptChildren.back();
    keptChildren.pop_back();
    // A kept child was emptied and both flags are 0, so only nonzero settings need to be made.
    if (meta.repeatInd != 0) child->SetRepeating(1);
    if (meta.optionalInd != 0) child->SetOptional(1);
    return child;
}

InputMessage* CompoundInputMessage::CreateMessage(NFormat* format, int32_t repeatInd, int32_t optionalInd,
                                                  ParsePool* pool) {
    InputMessage* message = pool != nullptr && format != nullptr ? pool->TakeMessage(format) : nullptr;
    // A new message is kept by the pool later only when there is room for it now.
    if (message == nullptr && pool != nullptr && format != nullptr && !pool->PrepareMessage(format))
        pool = nullptr;
    if (message != nullptr) {
        // Emptied when it was given back: only the settings of this use are left to make.
    } else if (format != nullptr && format->IsCompound()) {
        auto* compound = static_cast<CompoundInputFormat*>(format);
        // Kinds 4 and 5 share the classes of 1 and 2. Their difference, components in any order,
        // is handled by ParseComponents, which reads the kind again from the format.
        switch (compound->GetKind()) {
            case 1:
            case 4:
                message = new (std::nothrow) InputCompoundOrdinal(compound);
                break;
            case 2:
            case 5:
                message = new (std::nothrow) InputCompoundTagged(compound);
                break;
            case 3:
                message = new (std::nothrow) InputCompoundAlternative(compound);
                break;
            default:
                break;
        }
    } else if (format != nullptr) {
        auto* flat = static_cast<FlatInputFormat*>(format);
        // Decomposition 1 gives ordered fields and 2 unordered ones. Any other value makes no
        // message and ends in the error below.
        switch (flat->GetFlatInputControl()->GetDecomposition()) {
            case 1:
                message = new (std::nothrow) OrderedFieldMessage(flat);
                break;
            case 2:
                message = new (std::nothrow) UnorderedFieldMessage(flat);
                break;
            default:
                break;
        }
    }
    // A null format, an unknown kind and a lack of memory all arrive here and share error 1052.
    if (message == nullptr) {
        ZR_ENGINE_REPORT(1052, kSource);
        return nullptr;
    }
    // The pool may have been set to null above. Such a message then fails the pool comparison in
    // KeepChild and is disposed of after use.
    message->SetPool(pool);
    if (repeatInd != 0) message->SetRepeating(1);
    if (optionalInd != 0) message->SetOptional(1);
    return message;
}

// Finds how often a component repeats: 0 is returned with the count set, or -1 after reporting
// 1037. A count of -1 means no fixed number, so a terminator or the data ends the repetition. A
// special field in the last child takes precedence over whatever the metadata says.
int CompoundInputMessage::ResolveRepeatCount(int32_t component, int32_t& count, int64_t remaining) {
    count = 0;
    const std::vector<ComponentMetadata>* components = compoundFormat->GetComponentMetadata();
    const ComponentMetadata* meta = components && component < static_cast<int32_t>(components->size())
                                        ? &(*components)[component]
                                        : nullptr;
    const char* text = nullptr;
    bool fromData = false;

    InputMessage* last = children.At(children.Count() - 1);
    int special = last ? last->GetSpecialFieldIndex() : -1;
    if (special >= 0) {
        auto* flat = static_cast<FlatInputMessage*>(last);
        InputFieldControl* control =
            static_cast<FlatInputFormat*>(last->GetFormat())->GetFieldControl(special);
        // The field is looked up by its control because the stored position can differ from the
        // definition index when optional fields are missing.
        for (int32_t i = 0; i < flat->GetFieldCount() && text == nullptr; ++i)
            if (flat->GetField(i)->GetControl() == control) text = flat->GetField(i)->GetAsciiData();
        fromData = true;
    } else if (meta == nullptr || meta->repeatInd == 0 || meta->repeatTermId <= 2) {
        count = -1;
        return 0;
    } else if (meta->repeatTermId == 3) {
        count = meta->repeatCount;
        if (count < 0 || count > ZR_MAX_DATA_COUNT) {
            Report(1037, nullptr, nullptr);
            return -1;
        }
        return 0;
    } else if (meta->repeatTermId == 4) {
        InField* field = nullptr;
        // The search starts with the children parsed so far in this message and then climbs
        // through its ancestors, so the count may stand in an enclosing message's earlier part.
        if (meta->repeatFieldId != 0)
            for (InputMessage* m = this; m != nullptr && field == nullptr; m = m->GetParent())
                field = m->FindFieldById(meta->repeatFieldId);
        if (field == nullptr) {
            Report(1037, nullptr, nullptr);
            return -1;
        }
        text = field->GetAsciiData();
        fromData = true;
    } else {
        // Any other code leaves the count at 0, and AtRepeatEnd then ends the component before its
        // first occurrence.
        return 0;
    }
    // A count read from the message must be a plain number the remaining data can hold.
    int32_t value = 0;
    // Every occurrence has to take at least one byte, so a count above the remaining bytes cannot
    // be met: "500" with 120 bytes left is refused. Missing text reads as 0 and gives no
    // occurrences.
    if (!fromData || !DecimalCount(text, value) || value > ZR_MAX_DATA_COUNT || value > remaining) {
        Report(1037, nullptr, nullptr);
        return -1;
    }
    count = value;
    return 0;
}

// Adds a placeholder child filled with blank content. CreateChildren with mode 0 comes back to
// this method for compound children, so the placeholder has the full structure of its format.
bool CompoundInputMessage::AddEmptyChild(int32_t component, const InEncoding* encoding,
                                         const InLocale* locale) {
    const ComponentMetadata& meta = (*compoundFormat->GetComponentMetadata())[component];
    InputMessage* child = NewChild(compoundFormat->GetComponentFormat(component), meta);
    if (child == nullptr) return false;
    child->SetParent(this);
    child->CreateChildren(0, encoding, locale);
    if (!AppendChild(child)) {
        fprintf(stderr, "Add failed %s %d\n", kSource, __LINE__);
        DisposeInputMessage(child);
        return false;
    }
    return true;
}

int CompoundInputMessage::Parse(const char* beginning, const char*& cursor, const char* end,
                                const InEncoding* encoding, const InLocale* locale) {
    size_t tagIndex = 0;
    return ParseComponents(beginning, cursor, end, encoding, locale, nullptr, tagIndex);
}

// A nested message takes over the tag positions and the index of the message around it, so both
// advance through the same list.
int CompoundInputMessage::ParseTagged(const char* beginning, const char*& cursor, const char* end,
                                      const InEncoding* encoding, const InLocale* locale,
                                      const TagPositionArray* tags, size_t& tagIndex) {
    return ParseComponents(beginning, cursor, end, encoding, locale, tags, tagIndex);
}

// Assigning overwrites the values of the previous parse and can reuse the memory already held. The
// pending entries hold owned children, so they must have been discarded before this runs again.
void CompoundInputMessage::StartTally(int32_t n) {
    tally.occurrences.assign(static_cast<size_t>(n), 0);
    tally.resolved.assign(static_cast<size_t>(n), 0);
    tally.isResolved.assign(static_cast<size_t>(n), 0);
    tally.pending.assign(static_cast<size_t>(n), nullptr);
}

void CompoundInputMessage::DiscardPending() {
    for (InputMessage*& p : tally.pending) {
        DisposeInputMessage(p);
        p = nullptr;
    }
}

// In fixed order each component gets one turn, then -1 follows. In random order the search goes
// round from next: with n = 3 and next = 2 it looks at 2, 0, 1. A component qualifies if it has
// not occurred, has part of its count left or has a pending child.
int32_t CompoundInputMessage::ChooseComponent(int32_t& next, int32_t n, bool random) const {
    if (!random) return next < n ? next++ : -1;
    const std::vector<ComponentMetadata>& components = *compoundFormat->GetComponentMetadata();
    for (int32_t k = 0; k < n; ++k) {
        const int32_t i = (next + k) % n;
        const bool countLeft = components[i].repeatInd != 0 && tally.isResolved[i] && tally.resolved[i] > 0 &&
                               tally.occurrences[i] < tally.resolved[i];
        if (tally.occurrences[i] == 0 || countLeft || tally.pending[i] != nullptr) {
            next = i + 1;
            return i;
        }
    }
    return -1;
}

// True ends the repetition, and failed then tells whether the whole parse must stop. A terminator
// is consumed when matched; a count is checked only if it is 0 or more, since -1 stands for no
// limit.
bool CompoundInputMessage::AtRepeatEnd(int32_t c, const ComponentMetadata& meta, const char*& position,
                                       const char* end, bool& failed) {
    if (meta.repeatInd == 0) return false;
    if (meta.repeatTermId == 1 || meta.repeatTermId == 2) {
        // Too few bytes for the terminator means that the data broke off inside the repetition,
        // which is reported as 1054 and not taken as a normal end.
        if (end - position < meta.delimiterLength) {
            const std::string escaped = DumpEscapedText(meta.delimiter, meta.delimiterLength);
            Report(1054, escaped.c_str(), meta.formatName);
            failed = true;
            return true;
        }
        int32_t consumed = 0;
        if (MatchRepeatTerminator(position, end, meta.repeatTermId, meta.delimiter, meta.delimiterLength,
                                  consumed)) {
            position += consumed;
            // The terminator came before any occurrence. The code is only noted here; whether it
            // matters depends on the component being required.
            if (tally.occurrences[c] == 0) errorCode = 1008;
            return true;
        }
    }
    return tally.isResolved[c] && tally.resolved[c] >= 0 && tally.occurrences[c] >= tally.resolved[c];
}

int CompoundInputMessage::ParseOccurrence(InputMessage* child, const char* beginning, const char*& at,
                                          const char* end, const InEncoding* encoding, const InLocale* locale,
                                          const TagPositionArray* tags, size_t& tagIndex) {
    if (tags != nullptr && child->GetKind() == 2)
        return static_cast<CompoundInputMessage*>(child)->ParseTagged(beginning, at, end, encoding, locale, tags,
                                                                      tagIndex);
    if (tags == nullptr) return child->Parse(beginning, at, end, encoding, locale);
    // A flat child stops at the next tag of the enclosing tagged message.
    const char* position = at;
    // Tags at or before the position are passed over, so the child's own leading tag does not cut
    // it off. With tags at offsets 0, 10 and 20 and a child starting at 0, the limit is 10.
    size_t k = tagIndex;
    while (k < tags->size() && (*tags)[k] <= position) ++k;
    const char* limit = k < tags->size() ? (*tags)[k] : end;
    const int ok = child->Parse(beginning, at, limit, encoding, locale);
    // The shared index moves only when the child ended exactly at the limit. Otherwise the search
    // begins again from the old index, which costs a few steps but skips no tag.
    if (ok && at == limit && k < tags->size()) tagIndex = k;
    return ok;
}

// Takes over the child in every case: it is stored among the children, held as pending or disposed
// of. The caller must not use it after this call, and learns from the result whether the position
// may advance.
bool CompoundInputMessage::FileOutcome(int32_t c, InputMessage* child, int ok, bool random,
                                       const InEncoding* encoding, const InLocale* locale,
                                       int32_t flatFields, int32_t& componentsFound) {
    if (ok && child->IsComplete()) {
        // componentsFound counts different components, not occurrences, so only the first
        // occurrence raises it. ParseComponents uses it to notice progress.
        if (tally.occurrences[c]++ == 0) ++componentsFound;
        const bool everyField =
            flatFields >= 0 && static_cast<FlatInputMessage*>(child)->GetFieldCount() == flatFields;
        // Missing optional content is filled with blanks. A flat child that already holds as many
        // fields as its format defines has nothing to add and skips the call.
        if (!child->IsFullyPresent() && !everyField) child->CreateChildren(1, encoding, locale);
        if (!AppendChild(child)) {
            fprintf(stderr, "Add failed %s %d\n", kSource, __LINE__);
            DisposeInputMessage(child);
        }
        return true;
    }
    if (random) {
        tally.pending[c] = child;
        return false;
    }
    // An optional component may fail without leaving an error, as its absence is allowed.
    if (!ok && (*compoundFormat->GetComponentMetadata())[c].optionalInd == 0) errorCode = child->GetErrorCode();
    DisposeInputMessage(child);
    return false;
}

// False stops the whole compound parse. True only says that this component's turn is over, so the
// tally must be asked whether anything was found.
bool CompoundInputMessage::ParseComponent(int32_t c, bool random, const char* beginning, const char*& position,
                                          const char* end, const InEncoding* encoding, const InLocale* locale,
                                          const TagPositionArray* tags, size_t& tagIndex,
                                          int32_t& componentsFound) {
    const ComponentMetadata& meta = (*compoundFormat->GetComponentMetadata())[c];
    NFormat* const componentFormat = compoundFormat->GetComponentFormat(c);
    const int32_t flatFields = FlatFieldDefinitions(componentFormat);
    ZRParseDebugObj* debug = ZRDebugger::ParseDebugStarted() ? ZRDebugger::Instance()->GetParseDebugObj() : nullptr;
    for (;;) {
        bool failed = false;
        if (AtRepeatEnd(c, meta, position, end, failed)) return !failed;

        InputMessage* child = tally.pending[c];
        // Clearing the entry moves ownership to the local pointer; otherwise DiscardPending could
        // dispose of the same child a second time.
        tally.pending[c] = nullptr;
        const bool retried = child != nullptr;
        if (child == nullptr) {
            child = NewChild(componentFormat, meta);
            if (child == nullptr) {
                errorCode = 1052;
                return false;
            }
            child->SetParent(this);
        }

        if (debug != nullptr && !DumpComponentStart(debug, c, child)) {
            DisposeInputMessage(child);
            return false;
        }
        const char* at = position;
        const int ok = tags == nullptr ? child->Parse(beginning, at, end, encoding, locale)
                                       : ParseOccurrence(child, beginning, at, end, encoding, locale, tags, tagIndex);
        if (debug != nullptr && !DumpComponentEnd(debug, ok)) {
            DisposeInputMessage(child);
            return false;
        }
        // A repeating occurrence that took no bytes ends the repetition. Without this a child that
        // accepts empty input could repeat without end when no count is given.
        if (at == position && meta.repeatInd != 0) {
            DisposeInputMessage(child);
            return true;
        }
        const bool kept = FileOutcome(c, child, ok, random, encoding, locale, flatFields, componentsFound);
        // Only a stored child moves the position, so any other outcome leaves the next try at the
        // same place.
        if (kept) position = at;
        if (meta.repeatInd == 0) return true;
        if (kept) continue;
        // A repeating component goes on: a random message retries its pending child at once, once;
        // anything else would only repeat the same try.
        if (!random || retried) {
            DisposeInputMessage(tally.pending[c]);
            tally.pending[c] = nullptr;
            return true;
        }
    }
}

// Shows the component to the parse debugger, and true means go on. When it stops, the depth is
// lowered here because DumpComponentEnd will not be called for this child.
bool CompoundInputMessage::DumpComponentStart(ZRParseDebugObj* debug, int32_t c, InputMessage* child) {
    const ComponentMetadata& meta = (*compoundFormat->GetComponentMetadata())[c];
    debug->SetComponent(meta.formatName, child->GetKind(), InputFormatSubKind(compoundFormat->GetComponentFormat(c)),
                        meta.optionalInd, meta.repeatInd);
    if (ZRDebugger::Instance()->DumpComponent(debug) != 0 || _ZRGetErrorNo() != 1072) return true;
    // Only an unusable stream stops the parse; a step debugger's 0 does not.
    debug->DecrementDepth();
    errorCode = 1072;
    return false;
}

bool CompoundInputMessage::DumpComponentEnd(ZRParseDebugObj* debug, int ok) {
    // The failure is shown only if the child did not parse. The outcome is worked out before the
    // depth is lowered, which happens on both paths to balance the start.
    const bool stop = !ok && debug->DumpParseFailed() == 0 && _ZRGetErrorNo() == 1072;
    debug->DecrementDepth();
    if (stop) errorCode = 1072;
    return !stop;
}

// Runs after the loop to judge each component and fill gaps. A missing required one makes the
// message incomplete, while optional ones get blank children, appended after those already parsed.
void CompoundInputMessage::CompleteWithPlaceholders(int32_t n, bool random, const InEncoding* encoding,
                                                    const InLocale* locale) {
    const std::vector<ComponentMetadata>& components = *compoundFormat->GetComponentMetadata();
    complete = fullyPresent = 1;
    for (int32_t c = 0; c < n; ++c) {
        const ComponentMetadata& meta = components[c];
        const int32_t target = tally.isResolved[c] && tally.resolved[c] >= 0 ? tally.resolved[c] : -1;
        if (tally.occurrences[c] != 0 && (target < 0 || tally.occurrences[c] >= target)) continue;
        if (meta.optionalInd == 0) {
            complete = 0;
            // An error noted earlier says more than the general 1008, so it is not overwritten.
            if (errorCode == 0) errorCode = 1008;
        } else if (target >= 0) {
            // Fills up to the stated count: with a target of 3 and one occurrence parsed, two
            // blank children are added.
            for (int32_t k = tally.occurrences[c]; k < target; ++k)
                if (AddEmptyChild(c, encoding, locale)) ++tally.occurrences[c];
        } else if (!random && !(meta.repeatInd != 0 && tally.occurrences[c] > 0)) {
            AddEmptyChild(c, encoding, locale);
        }
    }
}

// The common loop of all compound kinds. Each round chooses a component, settles its repeat count
// once and lets ParseComponent take what it can; afterwards gaps are filled and the outcome is
// published. After StartTally every path passes DiscardPending, so no held child is left behind.
int CompoundInputMessage::ParseComponents(const char* beginning, const char*& cursor, const char* end,
                                          const InEncoding* encoding, const InLocale* locale,
                                          const TagPositionArray* tags, size_t& tagIndex) {
    const std::vector<ComponentMetadata>* components =
        compoundFormat ? compoundFormat->GetComponentMetadata() : nullptr;
    if (components == nullptr || cursor == nullptr || end < cursor) return 0;
    // The smaller number is used because the index goes into both the metadata and the loaded
    // component formats.
    const int32_t n = std::min<int32_t>(componentCount, static_cast<int32_t>(components->size()));
    const int32_t kind = compoundFormat->GetKind();
    const bool random = kind == 4 || kind == 5;
    const bool alternative = kind == 3;
    StartTally(n);

    const char* first = cursor;
    const char* position = cursor;
    const size_t firstTag = tagIndex;
    complete = 1;
    int32_t componentsFound = 0;
    int32_t lastFound = 0;
    int32_t staleAttempts = 0;
    int32_t next = 0;
    bool failed = false;

    // The end itself is included, so a component that accepts an empty range still gets its turn.
    while (position <= end) {
        if (componentsFound == lastFound) {
            // Bounds the rounds without a new component. With n = 3, three fruitless rounds in a
            // row are allowed and the fourth ends the loop; any new component starts the count
            // again at 1.
            if (++staleAttempts > n) break;
        } else {
            lastFound = componentsFound;
            staleAttempts = 1;
        }
        if (alternative) {
            // Every alternative is tried from the same start, for the tag index as well as the
            // data.
            position = first;
            tagIndex = firstTag;
        }
        const int32_t c = ChooseComponent(next, n, random);
        if (c == -1) break;
        const ComponentMetadata& meta = (*components)[c];
        // With the data used up, the loop stops at an optional component; CompleteWithPlaceholders
        // deals with the absent ones.
        if (meta.optionalInd != 0 && position >= end) break;
        // The count is read when the component's turn comes, not at the start, because it may
        // stand in a component parsed just before. It is then fixed, so later rounds do not read
        // it again.
        if (meta.repeatInd != 0 && !tally.isResolved[c]) {
            int32_t count = 0;
            if (ResolveRepeatCount(c, count, end - position) != 0) {
                failed = true;
                break;
            }
            tally.resolved[c] = count;
            tally.isResolved[c] = 1;
        }
        if (!ParseComponent(c, random, beginning, position, end, encoding, locale, tags, tagIndex,
                            componentsFound)) {
            failed = true;
            break;
        }
        // The first alternative that occurs decides the message, and later ones are not tried.
        if (alternative && tally.occurrences[c] > 0) break;
        // In fixed order a missing required component makes anything after it meaningless, whereas
        // random order goes on with the others.
        if (!alternative && !random && meta.optionalInd == 0 && tally.occurrences[c] == 0) break;
    }
    DiscardPending();
    if (failed) {
        Fail();
        return 0;
    }

    if (alternative)
        complete = fullyPresent = componentsFound > 0 ? 1 : 0;
    else
        CompleteWithPlaceholders(n, random, encoding, locale);

    // An incomplete message is accepted only when keepGoing is set and data is left; at the end of
    // the data it fails.
    if (!complete && !(keepGoing && position < end)) {
        Fail();
        return 0;
    }
    start = first;
    parsedLength = static_cast<int32_t>(position - first);
    cursor = position;
    return 1;
}

// Finds all tag positions in the data before parsing, so that each flat child can be stopped at
// the next tag. With tags "HDR" and "LIN" and data "HDRxxLINyy" the positions are offsets 0 and 5,
// followed by the end at 10.
int InputCompoundTagged::Parse(const char* beginning, const char*& cursor, const char* end,
                               const InEncoding* encoding, const InLocale* locale) {
    if (compoundFormat == nullptr || cursor == nullptr || end < cursor) return 0;
    TagLiteralArray literals;
    compoundFormat->CollectTags(literals);
    TagPositionArray positions;
    for (const char* p = cursor; p < end;) {
        int32_t matched = 0;
        // The first literal in collection order that fits wins, not the longest one. Literals of
        // length 0 are ignored because they would match everywhere.
        for (int32_t t = 0; t < literals.Count() && matched == 0; ++t) {
            TagLiteral* tag = literals.At(t);
            if (tag->GetLength() > 0 && tag->GetLength() <= end - p &&
                memcmp(p, tag->GetBytes(), tag->GetLength()) == 0)
                matched = tag->GetLength();
        }
        if (matched > 0) {
            positions.push_back(p);
            // Jumping past the match keeps tags from overlapping.
            p += matched;
        } else {
            ++p;
        }
    }
    // The end closes the list, so the last child also finds a limit.
    positions.push_back(end);
    size_t tagIndex = 0;
    return ParseComponents(beginning, cursor, end, encoding, locale, &positions, tagIndex);
}

void CompoundInputMessage::AddToFieldTree(ZRFieldIter& iterator) {
    iterator.AddNode(GetFormatName(), repeating);
    for (int32_t i = 0; i < children.Count(); ++i) children.At(i)->AddToFieldTree(iterator);
    iterator.Up();
}

int CompoundInputMessage::GetFirstFieldId() {
    InputMessage* child = children.At(0);
    return child ? child->GetFirstFieldId() : -1;
}

// Searches depth first in stored order and returns the first hit, so with repeated components it
// is the earliest occurrence that counts.
InField* CompoundInputMessage::FindFieldById(int32_t fieldId) {
    for (int32_t i = 0; i < children.Count(); ++i)
        if (InField* field = children.At(i)->FindFieldById(fieldId)) return field;
    return nullptr;
}

// Mode 0 builds a blank child for every component, mode 1 only for optional ones. Other modes and
// a format without metadata add nothing, and the result is 1 in each case.
int CompoundInputMessage::CreateChildren(int mode, const InEncoding* encoding, const InLocale* locale) {
    if ((mode != 0 && mode != 1) || compoundFormat == nullptr ||
        compoundFormat->GetComponentMetadata() == nullptr)
        return 1;
    const std::vector<ComponentMetadata>& components = *compoundFormat->GetComponentMetadata();
    int32_t n = std::min<int32_t>(componentCount, static_cast<int32_t>(components.size()));
    for (int32_t c = 0; c < n; ++c)
        if (mode == 0 || components[c].optionalInd != 0) AddEmptyChild(c, encoding, locale);
    return 1;
}
