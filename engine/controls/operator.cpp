/*
 * Builds output controls from their stored definitions and runs them as chains over one value.
 * Operator::Create finds a control by repository and id, builds the class for its type and places
 * it in a shared cache; a collection's constructor calls Create for its members, so nested
 * collections are built depth first. Applying a chain passes one ZRFOutputControlDataOutArg from
 * child to child, carrying the value, a spare buffer for conversions, and marks such as
 * currentDataType and converted that tell a control what was already done. A composite's Apply
 * stops at the first child that answers other than 0 and leaves a listing in the argument's
 * stream. Composites that run external code apply under one process-wide recursive lock, while the
 * stack of collections being built belongs to the thread.
 */
#include "operator.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <string>

#include "genericoperator.h"
#include "mathexpression.h"
#include "metadatacache.h"
#include "repository.h"
#include "shortcopy.h"
#include "textcontrols.h"
#include "userexit.h"
#include "zrdebugger.h"
#include "zrengineframe.h"
#include "utik21/i18nbytes.h"

using QORV::UTIK::I18NEncoding;
using QORV::UTIK::I18NEncodingContext;
using QORV::UTIK::I18NLocaleContext;

// The operator cache: repository key -> control id -> operator. The inner caches own the operators.
MetadataCache<int32_t, Operator> g_operatorCache(true);

namespace {

const char* const kSource = "Operator";

// Held for the whole application of a chain that runs external code; re-entered by nested chains.
// Never destroyed, so a chain applied during process exit still finds it.
std::recursive_mutex& CompositeLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}
// Counts entries, not holders: a nested chain that locks again on the same thread adds one more.
std::atomic<long> g_compositeLockEntries{0};

// The stored collections this thread is building, innermost last: a collection that holds itself at
// any depth, or nests too deep, is refused instead of recursing without end.
constexpr int kMaxCollectionDepth = 32;
thread_local int t_collectionsBuilding[kMaxCollectionDepth];
thread_local int t_collectionDepth = 0;

// Scans this thread's stack only, so two threads may build the same collection at once; Create
// settles that race when it inserts into the cache.
bool IsBuilding(int controlId) {
    for (int i = 0; i < t_collectionDepth; ++i)
        if (t_collectionsBuilding[i] == controlId) return true;
    return false;
}

// Stands in for a value whose buffer was never allocated, so the conversions get a readable
// pointer together with length 0.
const unsigned char kNoBytes[1] = {0};

// The caller owns the result. Null means either an unknown type or no memory; an object that could
// not load its definition still comes back, and Create tells it by its valid member.
Operator* Build(int type, int controlId, Repository* repository) {
    switch (type) {
        case ZR_CNTL_CODE_SET_CONVERT:
            return new (std::nothrow) CodeSetConvert;
        case ZR_CNTL_DATA_TYPE_CONVERT:
            return new (std::nothrow) DataTypeConvert(controlId);
        case ZR_CNTL_SUBSTITUTE:
            return new (std::nothrow) Substitute(controlId, repository);
        case ZR_CNTL_AFFIX:
            return new (std::nothrow) Affix(controlId, repository);
        case ZR_CNTL_DEFAULT:
            return new (std::nothrow) Default(controlId, repository);
        case ZR_CNTL_LENGTH:
            return new (std::nothrow) Length(controlId, repository);
        case ZR_CNTL_SUBSTRING:
            return new (std::nothrow) Substring(controlId, repository);
        case ZR_CNTL_CASE:
            return new (std::nothrow) Case(controlId, repository);
        case ZR_CNTL_JUSTIFY:
            return new (std::nothrow) Justify(controlId, repository);
        case ZR_CNTL_COLLECTION:
            return new (std::nothrow) OperatorCollection(controlId, repository);
        case ZR_CNTL_TRIM:
            return new (std::nothrow) Trim(controlId, repository);
        case ZR_CNTL_USER_EXIT:
            return new (std::nothrow) ZRFOutCtrlUserExit(controlId, repository);
        case ZR_CNTL_MATH_EXPRESSION:
            return new (std::nothrow) MathExpression(controlId, repository);
        default:
            // Reached only for numbers without a case above, so a built-in type takes precedence
            // over the open-ended plug-in range.
            if (type >= ZR_CNTL_FIRST_PLUGIN_TYPE) return new (std::nothrow) GenericOperator(type, controlId, repository);
            return nullptr;
    }
}

}  // namespace

long CompositeLockEntriesForTesting() {
    return g_compositeLockEntries.load();
}

// ---- argument blocks ----

ZRFControlData::~ZRFControlData() = default;

ZRFOutputControlDataOutArg::ZRFOutputControlDataOutArg(const ZRFByte* bytes, unsigned length,
                                                       Repository* repository, ZRExitMap* exitMap,
                                                       ZRFieldContainer* fieldContainer,
                                                       ZRFOutputFieldReaders* outputField, int outputFieldInstance,
                                                       ZRFDataType** dataTypeObject, int outputDataType,
                                                       int attributeId, int baseDataType,
                                                       const char* mappedInputText) {
    // Shares Reset so that a new block and a reused one start from the same state.
    Reset(bytes, length, repository, exitMap, fieldContainer, outputField, outputFieldInstance, dataTypeObject,
          outputDataType, attributeId, baseDataType, mappedInputText);
}

// Both buffers belong to the block, so a value that must outlive it has to be taken out with
// ReleaseValue first.
ZRFOutputControlDataOutArg::~ZRFOutputControlDataOutArg() {
    delete[] value;
    delete[] spare;
}

// Readies the block for another value while keeping the buffers already allocated. The bytes must
// not lie in the block's own value, whose first byte is zeroed before they are copied. Answers
// false when a non-zero count comes with null bytes or cannot be stored; the context has been
// replaced by then.
bool ZRFOutputControlDataOutArg::Reset(const ZRFByte* bytes, unsigned count, Repository* repo, ZRExitMap* exits,
                                       ZRFieldContainer* container, ZRFOutputFieldReaders* field, int instance,
                                       ZRFDataType** typeObject, int outType, int attribute, int baseType,
                                       const char* mappedText) {
    ResetContext(repo, exits, container, field, instance, typeObject, outType, attribute, baseType, mappedText);
    // Emptying the text does not reset the stream's error bits, hence both calls; a block whose
    // stream was not used skips them.
    if (streamUsed) {
        stream.str(std::string());
        stream.clear();
        streamUsed = false;
    }
    length = 0;
    if (value != nullptr) value[0] = 0;
    return count == 0 || SetValue(bytes, count);
}

void ZRFOutputControlDataOutArg::ResetContext(Repository* repo, ZRExitMap* exits, ZRFieldContainer* container,
                                              ZRFOutputFieldReaders* field, int instance, ZRFDataType** typeObject,
                                              int outType, int attribute, int baseType, const char* mappedText) {
    // Leaves the value, its length and the stream alone, so those must be reset separately when
    // the block is reused.
    nestingDepth = 0;
    affixBytes = 0;
    dataTypeObject = typeObject != nullptr ? *typeObject : nullptr;
    // -1 means no data type has been set yet; DataTypeConvert then reads the value as an ASCII
    // string.
    currentDataType = -1;
    outputDataType = outType;
    // A type object, when given, decides the base type, and the baseType argument counts only
    // without one.
    baseDataType = dataTypeObject != nullptr ? dataTypeObject->GetBaseId() : baseType;
    attributeId = attribute;
    converted = 0;
    valueCreated = 0;
    mappedInputText = mappedText;
    fieldLength = 0;
    // Read as a string: the bytes past its end are never looked at.
    padBytes[0] = ' ';
    padBytes[1] = '\0';
    repository = repo;
    exitMap = exits;
    outputField = field;
    outputFieldInstance = instance;
    fieldContainer = container;
    justifyMode = 0;
}

// Makes room for count bytes and a closing zero, so the capacity must exceed count: 31 bytes fit a
// buffer of 32, 32 do not. The old contents are not carried over. With capacity 32 and count 40,
// wanted is first 41 and then 64 through doubling.
bool ZRFOutputControlDataOutArg::Grow(ZRFByte*& buffer, unsigned& bufferCapacity, unsigned count) {
    if (count < bufferCapacity) return true;
    // Here count + 1 would wrap to 0 and ask for a tiny buffer.
    if (count == UINT32_MAX) return false;
    // Round up so that a value growing a little at a time does not reallocate each time.
    unsigned wanted = std::max(count + 1, 32u);
    // The capacity is at most count here and so below wanted; the test on wanted therefore also
    // keeps the doubling from overflowing.
    if (wanted < UINT32_MAX / 2) wanted = std::max(wanted, bufferCapacity * 2);
    auto* grown = new (std::nothrow) ZRFByte[wanted];
    // The old buffer is freed only after the new one exists, so a failure leaves buffer and
    // capacity as they were.
    if (grown == nullptr) return false;
    delete[] buffer;
    buffer = grown;
    bufferCapacity = wanted;
    return true;
}

// Copies the bytes in and closes them with a zero that length does not count. A count of 0 empties
// the value and succeeds; null bytes with a non-zero count empty it too but answer false.
bool ZRFOutputControlDataOutArg::SetValue(const void* bytes, unsigned count) {
    if (count == 0 || bytes == nullptr) {
        length = 0;
        if (value != nullptr) value[0] = 0;
        return count == 0;
    }
    const auto* source = static_cast<const ZRFByte*>(bytes);
    // Tested against the whole capacity rather than the length, so a source in the unused tail of
    // the buffer is caught as well.
    const bool inside = value != nullptr && source >= value && source < value + capacity;
    if (inside || count >= capacity) {
        // Build in the spare buffer: the source may lie inside the value.
        ZRFByte* buffer = PrepareBuffer(count);
        if (buffer == nullptr) return false;
        std::memcpy(buffer, source, count);
        CommitBuffer(count);
        return true;
    }
    // Here the source is outside the buffer and count is below the capacity, so the copy cannot
    // overlap and the closing zero has its place.
    CopyShort(value, source, count);
    value[count] = 0;
    length = count;
    return true;
}

// Whatever the spare held is lost when it grows. The current value is not touched, so it can be
// read while the new one is written.
ZRFByte* ZRFOutputControlDataOutArg::GrowSpare(unsigned count) {
    return Grow(spare, spareCapacity, count) ? spare : nullptr;
}

// Takes ownership of a buffer that must come from new[], hold count + 1 bytes and be neither the
// value nor the spare, since one of those is freed here. A null buffer leaves an empty value.
void ZRFOutputControlDataOutArg::AdoptValue(ZRFByte* buffer, unsigned count) {
    if (buffer == nullptr) {
        SetValue(nullptr, 0);
        return;
    }
    // The old value's buffer is kept as the spare unless the spare is the larger one.
    if (capacity > spareCapacity) {
        // With a value buffer of 64 bytes and a spare of 32, the 32 are freed and the 64 become
        // the spare, which saves an allocation at the next conversion.
        delete[] spare;
        spare = value;
        spareCapacity = capacity;
    } else {
        delete[] value;
    }
    value = buffer;
    capacity = count + 1;  // conversions hand out one zero byte after the value
    length = count;
}

// Hands the buffer to the caller, who must free it with delete[]; it is null when nothing was ever
// stored. The block stays usable and keeps its spare.
ZRFByte* ZRFOutputControlDataOutArg::ReleaseValue(unsigned& count) {
    count = length;
    ZRFByte* released = value;
    value = nullptr;
    capacity = 0;
    length = 0;
    return released;
}

// Can only shorten. A count below the length implies a non-empty value, so the buffer exists when
// the zero is written.
void ZRFOutputControlDataOutArg::Truncate(unsigned count) {
    if (count >= length) return;
    length = count;
    value[count] = 0;
}

const I18NLocaleContext* ZRFOutputControlDataOutArg::OutputLocale() const {
    return outputField != nullptr ? outputField->GetOutputLocale() : nullptr;
}

bool ZRFOutputControlDataOutArg::ChainConvertsDataType() const {
    return outputField != nullptr && outputField->ControlConvertsDataType() != 0;
}

// ---- Operator ----

Operator::~Operator() = default;

void Operator::DumpHeader(std::ostream& stream, int indent) const {
    // A negative indent is raised to 0 first, because the cast to size_t would turn it into an
    // enormous length.
    const std::string pad(static_cast<size_t>(std::max(indent, 0)), ' ');
    stream << pad << "> " << GetClassName() << "->" << name << "\n" << pad << "Control ID: " << controlId << "\n";
}

void Operator::Dump(std::ostream& stream, int indent) {
    DumpHeader(stream, indent);
}

// Any answer but 0 counts as a failure in a chain, so a class that does not override this stops
// the chain it is placed in.
int Operator::Apply(ZRFControlData*) {
    return 100;
}

// Callers must go on with the returned pointer: it is the source itself when no conversion is
// needed and the destination otherwise. destinationLength brings in the room available and takes
// out the length of the result. Null with length 0 reports a failure.
const ZRFByte* Operator::ConvertEncoding(const ZRFByte* source, unsigned sourceLength, ZRFByte* destination,
                                         unsigned& destinationLength, const I18NEncodingContext& from,
                                         const I18NEncodingContext& to, int literalDataType) const {
    if (literalDataType != 1 || from == to) {
        destinationLength = sourceLength;
        return source;
    }
    // The caller's figure is capped at the literal buffer size, so a larger destination is not
    // used beyond that.
    const unsigned capacity = std::min(destinationLength, ZR_LITERAL_BUFFER_SIZE);
    destinationLength = 0;
    if (destination == nullptr) return nullptr;
    std::memset(destination, 0, capacity);
    uint32_t converted = capacity;
    // A conversion that succeeds but yields no bytes is treated as a failure too.
    if (QORV::UTIK::I18NConvertEncoding(reinterpret_cast<const char*>(source), sourceLength, from,
                                        reinterpret_cast<char*>(destination), converted, to) != 1 ||
        converted == 0) {
        return nullptr;
    }
    destinationLength = converted;
    return destination;
}

// Returns an operator owned by the cache, shared by later callers and not to be deleted by them.
// Failures are not cached, so the next call for the same id tries again.
Operator* Operator::Create(int controlId, Repository* repository) {
    if (controlId == 0 || repository == nullptr) return nullptr;
    static const MetadataCacheSite operatorSite{"Operator Cache", "Operator Object", kSource, __LINE__};
    static const MetadataCacheSite typeSite{"OperatorType Cache", "OperatorType Cache", kSource, __LINE__};

    PointerCache<int32_t, Operator>* operators = FindInnerCache(g_operatorCache, *repository, operatorSite);
    if (Operator* cached = operators->FindOrNull(controlId)) return cached;

    PointerCache<int32_t, Control_t>* types = FindInnerCache(g_controlTypeCache, *repository, typeSite);
    const Control_t* control = types->FindOrNull(controlId);
    if (control == nullptr) {
        // A miss reads the control types itself: another thread may still be filling the cache, so
        // a cache that is merely not empty proves nothing. Ids already there are kept as they are.
        if (!repository->GetControls(*types)) return nullptr;
        control = types->FindOrNull(controlId);
        if (control == nullptr) return nullptr;
    }

    // Holds the new operator until the cache takes it, so one that is not valid is freed on the
    // way out.
    std::unique_ptr<Operator> built(Build(control->controlType, controlId, repository));
    if (!built || built->valid == 0) return nullptr;
    // Ownership is released only after the insert succeeded. If another thread inserted the same
    // id first, the object built here is destroyed and the winner's is returned, so callers share
    // one operator per id.
    if (operators->Insert(controlId, built.get())) return built.release();
    return FindAfterLostRace(*operators, controlId, operatorSite.innerName, kSource, __LINE__);
}

// ---- composites ----

CompositeOperator::~CompositeOperator() = default;

CompositeOperator& CompositeOperator::operator=(const CompositeOperator& other) {
    // Copying name onto itself would give memcpy overlapping regions.
    if (this == &other) return *this;
    std::memcpy(name, other.name, sizeof name);
    valid = other.valid;
    controlId = other.controlId;
    runsExternalCode = other.runsExternalCode;
    createsValue = other.createsValue;
    convertsDataType = other.convertsDataType;
    children = other.children;
    afterHead = other.afterHead;
    return *this;
}

// Appends to children and keeps afterHead, the flat list of what follows the first child. A nested
// composite headed by the code set conversion is replaced there by its own afterHead: with
// children Convert, A and a collection of Convert, X, Y, the list is A, X, Y. That list is a copy,
// so controls added to the nested collection later do not reach it. A null child is refused, which
// lets callers pass the answer of Create directly.
bool CompositeOperator::Add(Operator* child) {
    if (child == nullptr) return false;
    // Remembers the length so that both failure exits can cut afterHead back; otherwise it would
    // name a child that children does not hold.
    const size_t planned = afterHead.size();
    if (Count() > 0) {
        auto* composite = dynamic_cast<CompositeOperator*>(child);
        try {
            if (composite != nullptr && composite->HeadedByCodeSetConvert())
                afterHead.insert(afterHead.end(), composite->afterHead.begin(), composite->afterHead.end());
            else
                afterHead.push_back(child);
        } catch (const std::bad_alloc&) {
            afterHead.resize(planned);
            return false;
        }
    }
    if (children.append(child) == 0) {
        afterHead.resize(planned);
        return false;
    }
    // These marks are set and not cleared by Add, and they pass from a nested composite to its
    // parent. An outer chain therefore takes the lock even if the external code sits several
    // levels down.
    if (child->CreatesValue() != 0) createsValue = 1;
    if (child->ConvertsDataType() != 0) convertsDataType = 1;
    if (child->RunsExternalCode()) runsExternalCode = true;
    return true;
}

void CompositeOperator::Dump(std::ostream& stream, int indent) {
    DumpHeader(stream, indent);
    for (int i = 0; i < Count(); ++i) At(i)->Dump(stream, indent + 2);
}

// Applies the children in order to the same argument and answers 0, or 1 at the first failure. The
// nesting depth must be restored on each way out, because it sets the indentation of failure
// listings.
int CompositeOperator::Apply(ZRFControlData* data) {
    ZRFOutputControlDataOutArg* out = OutArgOf(data);
    if (out == nullptr) return 1;
    ZRDebugger* debugger = ZRDebugger::Instance();
    ZROutputDebugObj* debug = debugger->GetOutputDebugObj();
    if (debug == nullptr && !runsExternalCode) {
        // The common chain: built-in controls, nothing traced, no lock.
        ++out->nestingDepth;
        int index = 0;
        for (void* item : children) {
            if (static_cast<Operator*>(item)->Apply(data) != 0) {
                // Must come before the depth is lowered, so that the lines carry this chain's own
                // number of plus signs.
                ListFailure(*out, index);
                --out->nestingDepth;
                return 1;
            }
            ++index;
        }
        --out->nestingDepth;
        return 0;
    }
    // Deferred, because a chain that is merely being traced comes this way without needing the
    // lock. Once taken, it is released by each of the returns below.
    std::unique_lock<std::recursive_mutex> lock(CompositeLock(), std::defer_lock);
    if (runsExternalCode) {
        lock.lock();
        ++g_compositeLockEntries;
    }
    ++out->nestingDepth;
    int failed = -1;
    for (int i = 0; i < Count(); ++i) {
        Operator* child = At(i);
        // Only the debug steps tell collections apart.
        const bool isCollection =
            debug != nullptr && std::strcmp(child->GetClassName(), "OperatorCollection") == 0;
        if (debug != nullptr && isCollection) {
            debug->SetCollection(child);
            // A zero answer from the debugger ends the chain here with success: this collection
            // and the children after it are not applied.
            if (debugger->DumpCollection(debug) == 0) {
                --out->nestingDepth;
                return 0;
            }
        }
        if (child->Apply(data) != 0) {
            failed = i;
            break;
        }
        // A collection was shown before it ran and now only lowers the debugger's depth again; a
        // single control is shown afterwards, when the argument holds its result.
        if (debug != nullptr) {
            if (isCollection) {
                debug->DecrementDepth();
            } else {
                debug->SetCustomDateTime(child, out);
                // As above, zero ends the chain early without counting as a failure, though this
                // child has already been applied.
                if (debugger->DumpCustomDateTime(debug) == 0) {
                    --out->nestingDepth;
                    return 0;
                }
            }
        }
    }
    if (failed >= 0) ListFailure(*out, failed);
    --out->nestingDepth;
    return failed >= 0 ? 1 : 0;
}

// A composite that runs external code answers false even with the right head. Add then keeps it
// whole in its parent's afterHead, and its own Apply still takes the lock.
bool CompositeOperator::HeadedByCodeSetConvert() const {
    if (runsExternalCode || Count() == 0) return false;
    const Operator* head = At(0);
    return head->GetControlId() == ZR_CODE_SET_CONVERT_CONTROL_ID &&
           std::strcmp(head->GetClassName(), "CodeSetConvert") == 0;
}

// For a caller that has already dealt with the leading control. It applies the flat list without
// tracing, nesting depth or a failure listing, so a failure shows only in the answer.
int CompositeOperator::ApplyAfterHead(ZRFControlData* data) {
    if (OutArgOf(data) == nullptr) return 1;
    for (Operator* child : afterHead)
        if (child->Apply(data) != 0) return 1;
    return 0;
}

// Lists the children and marks the failed one, keeping what was in the stream directly above that
// line. If the second child, a collection, fails at depth 1, its own lines with two plus signs
// were written first; the result is the first child's line with one plus sign, then the saved
// lines, then the collection's line with the error mark.
void CompositeOperator::ListFailure(ZRFOutputControlDataOutArg& out, int failedIndex) {
    std::ostringstream& stream = out.Stream();
    const std::string saved = stream.str();
    // The stream is emptied because the saved text belongs in the middle of the new listing, not
    // before it.
    stream.str(std::string());
    stream.clear();
    const std::string depth(static_cast<size_t>(std::max(out.nestingDepth, 0)), '+');
    for (int i = 0; i < Count(); ++i) {
        const Operator* child = At(i);
        if (i == failedIndex) stream << saved;
        stream << depth << child->GetClassName() << "->" << child->GetName();
        if (i == failedIndex) stream << " <<===== ERROR";
        stream << "\n";
    }
}

OperatorCollection::OperatorCollection(int id, Repository* repository) : CompositeOperator(id) {
    NArray<Control_t> items;
    items.SetOwnsElements(true);
    // The checks on the stack come before the repository is read. Suppose collection 7 holds 8 and
    // 8 holds 7: building 7 creates 8, which asks for 7 again. As 7 is not in the cache yet, its
    // constructor runs a second time, finds 7 on the stack and is refused, so Add gets null and
    // neither 8 nor 7 becomes valid.
    if (repository == nullptr || IsBuilding(id) || t_collectionDepth == kMaxCollectionDepth ||
        !repository->GetCollectionItems(id, name, items)) {
        ZR_ENGINE_REPORT(1077, kSource, id == 0 ? "" : "OperatorCollection", static_cast<int32_t>(id));
        return;
    }
    // Pushed before the members are created, since Create may enter this constructor again on the
    // same thread, and popped after the loop.
    t_collectionsBuilding[t_collectionDepth++] = id;
    bool ok = true;
    for (int i = 0; ok && i < items.Count(); ++i) {
        // Done inside the loop, so a collection without items stays empty yet valid. An item with
        // id 0 adds nothing beyond this leading conversion.
        if (Count() == 0) ok = Add(Create(ZR_CODE_SET_CONVERT_CONTROL_ID, repository));
        const int child = items.At(i)->controlId;
        if (child != 0) ok = Add(Create(child, repository));
    }
    --t_collectionDepth;
    valid = ok ? 1 : 0;
}

OperatorCollection& OperatorCollection::operator=(const OperatorCollection& other) {
    CompositeOperator::operator=(other);
    return *this;
}

int OperatorCollection::AddControl(int id, Repository* repository) {
    bool first = true;
    // An empty collection gets the code set conversion first, which HeadedByCodeSetConvert relies
    // on. With id 0 nothing further is added. Zero means success here, the reverse of Add.
    if (Count() == 0) first = Add(Create(ZR_CODE_SET_CONVERT_CONTROL_ID, repository));
    if (id == 0) return first ? 0 : 1;
    return Add(Create(id, repository)) ? 0 : 1;
}

// ---- conversions ----

int DataTypeConvert::Apply(ZRFControlData* data) {
    ZRFOutputControlDataOutArg* out = OutArgOf(data);
    if (out == nullptr) return 1;
    // Makes a second conversion in the same chain harmless: the first one sets currentDataType to
    // the output type.
    if (out->currentDataType == out->outputDataType) return 0;
    // An unset type counts as ASCII text, so plain text bound for an ASCII string field is only
    // marked and its bytes stay put.
    const int source = out->currentDataType == -1 ? ZRF_DT_ASCII_STRING : out->currentDataType;
    if (source == out->outputDataType) {
        out->currentDataType = out->outputDataType;
        return 0;
    }
    // The type object must match the type the value has now, as it is the one that converts from
    // there to the output type.
    if (GetBaseDataType(source, &out->dataTypeObject) != 1 || out->dataTypeObject == nullptr) return 1;
    ZRFByte* converted = nullptr;
    unsigned long convertedLength = 0;
    const ZRFByte* bytes = out->GetValue() != nullptr ? out->GetValue() : kNoBytes;
    if (out->dataTypeObject->ConvertFrom(out->outputDataType, bytes, out->GetLength(), &converted, &convertedLength,
                                         out->baseDataType, out->attributeId, 1, 0) != 1) {
        // A failed conversion may still have handed out a buffer; deleting null is harmless.
        delete[] converted;
        return 1;
    }
    // AdoptValue stores the length plus one as a 32-bit capacity, so 4294967295 would wrap to 0.
    if (convertedLength > UINT32_MAX - 1) {
        delete[] converted;
        return 1;
    }
    // The buffer now belongs to the argument and must not be freed here.
    out->AdoptValue(converted, static_cast<unsigned>(convertedLength));
    out->currentDataType = out->outputDataType;
    return 0;
}

// Tells in advance whether Apply would return without changing either the value or the converted
// mark. Without an input field the answer for text is false, because Apply then goes on at least
// to set the mark.
bool CodeSetConvert::LeavesAsIs(const ZRFOutputControlDataOutArg& out) {
    if (IsTextDataType(out.outputDataType) == 0) return true;
    if (out.outputField == nullptr || !out.outputField->HasInputField()) return false;
    return LeavesAsIs(out.outputDataType, out.outputField->GetInputFieldDataType(), out.CurrentEncoding(),
                      out.OutputEncoding());
}

bool CodeSetConvert::LeavesAsIs(int outputDataType, int inputDataType, const I18NEncodingContext& from,
                                const I18NEncodingContext& to) {
    if (IsTextDataType(outputDataType) == 0) return true;
    // A range test, so it depends on the packed and zoned types being numbered side by side. Such
    // input is text in the default encoding, whatever encoding its field names.
    if (inputDataType >= ZRF_DT_IBM_PACKED && inputDataType <= ZRF_DT_IBM_SIGNED_ZONED) return false;
    return &from == &to || from == to;
}

// True for packed or zoned input whose text would come out byte for byte the same. For a non-empty
// value within its length limit, Apply then does nothing but set converted.
bool CodeSetConvert::OnlyMarksConverted(const ZRFOutputControlDataOutArg& out) {
    if (out.outputField == nullptr || !out.outputField->HasInputField()) return false;
    return OnlyMarksConverted(out.outputDataType, out.outputField->GetInputFieldDataType(), out.OutputEncoding());
}

bool CodeSetConvert::OnlyMarksConverted(int outputDataType, int inputType, const I18NEncodingContext& to) {
    if (inputType < ZRF_DT_IBM_PACKED || inputType > ZRF_DT_IBM_SIGNED_ZONED || IsTextDataType(outputDataType) == 0)
        return false;
    const I18NEncodingContext& from = *I18NEncoding::GetDefaultContext();
    // Contexts are interned: the answer for the last pair this thread asked about is kept.
    struct Pair {
        const I18NEncodingContext* from = nullptr;
        const I18NEncodingContext* to = nullptr;
        bool same = false;
    };
    // Holds one pair per thread, so no lock is needed, but a thread alternating between two pairs
    // repeats the test each time. The initial null pointers match no real context, which forces
    // the first test.
    thread_local Pair pair;
    if (&from != pair.from || &to != pair.to) {
        char every[256];
        for (int b = 0; b < 256; ++b) every[b] = static_cast<char>(b);
        // Every byte value at once: true only when the pair maps each byte to itself.
        pair.same = QORV::UTIK::I18NConvertsToItself(every, sizeof every, from, to);
        pair.from = &from;
        pair.to = &to;
    }
    return pair.same;
}

int CodeSetConvert::Apply(ZRFControlData* data) {
    ZRFOutputControlDataOutArg* out = OutArgOf(data);
    if (out == nullptr) return 1;
    if (IsTextDataType(out->outputDataType) == 0) return 0;
    // The encodings as CurrentEncoding and OutputEncoding give them, each field asked once.
    const ZRFOutputFieldReaders* field = out->outputField;
    const I18NEncodingContext* output = field != nullptr ? field->GetOutputEncoding() : nullptr;
    const I18NEncodingContext& to = output != nullptr ? *output : *I18NEncoding::GetDefaultContext();
    const bool hasInput = field != nullptr && field->HasInputField();
    // Starts as the output encoding and is replaced only while converted is 0. After a conversion
    // both sides are therefore equal, and ordinary input from a field returns early instead of
    // being converted twice.
    const I18NEncodingContext* current = &to;
    int inputType = 0;
    if (hasInput) {
        inputType = field->GetInputFieldDataType();
        if (out->converted == 0) {
            const I18NEncodingContext* input = field->GetInputFieldEncoding();
            if (input != nullptr) current = input;
        }
    } else if (out->converted == 0) {
        // Without an input field the value is taken to be in the client's encoding until it has
        // been converted.
        current = &out->ClientEncoding();
    }
    const I18NEncodingContext& from = *current;
    const bool packedOrZoned = hasInput && inputType >= ZRF_DT_IBM_PACKED && inputType <= ZRF_DT_IBM_SIGNED_ZONED;
    // Contexts are interned: the same pointer is the same encoding, without comparing names.
    if ((&from == &to || from == to) && hasInput && !packedOrZoned) return 0;

    const char* bytes = reinterpret_cast<const char*>(out->GetValue() != nullptr ? out->GetValue() : kNoBytes);
    const unsigned length = out->GetLength();
    // Packed and zoned input was turned into text in the platform's default encoding.
    const I18NEncodingContext& source = packedOrZoned ? *I18NEncoding::GetDefaultContext() : from;
    // Bytes that would convert to themselves stay where they are (a value too long for the buffer
    // below is refused there, as before).
    if (length > 0 && length <= UINT32_MAX / 16 && QORV::UTIK::I18NConvertsToItself(bytes, length, source, to)) {
        // The mark is needed even though no byte moved: a later control must treat the value as
        // being in the output encoding.
        out->converted = 1;
        return 0;
    }
    size_t size = I18NEncoding(to).CalcBufferSize(I18NEncoding(from).StringLength(bytes, length));
    // The estimate is raised to the present length if it is smaller, so the buffer can hold at
    // least as many bytes as the source.
    size = std::max<size_t>(size, length);
    // The size is passed on as 32 bits, and one more byte is needed for the closing zero.
    if (size >= UINT32_MAX) return 1;
    // The new text is built apart from the value, because bytes still points into the value while
    // the conversion reads it.
    ZRFByte* buffer = out->PrepareBuffer(static_cast<unsigned>(size));
    if (buffer == nullptr) return 1;
    std::memset(buffer, 0, size + 1);
    // Goes in as the room available and comes back as the number of bytes written.
    uint32_t convertedLength = static_cast<uint32_t>(size);
    if (QORV::UTIK::I18NConvertEncoding(bytes, length, source, reinterpret_cast<char*>(buffer), convertedLength,
                                        to) != 1) {
        // Leaving before the commit keeps the old value current and converted unset by this call.
        return 1;
    }
    out->CommitBuffer(convertedLength);
    out->converted = 1;
    return 0;
}
