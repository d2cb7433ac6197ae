/*
 * Keeps formats loaded by name and links the components of a compound format to the iterator that
 * drives their repetition. A lookup the inline compare in Get cannot answer goes to Find, which
 * scans the array and then loads from the repository within one snapshot. A compound input format
 * gets this container for its own load, so nested lookups share the loading set that stops cycles
 * and bounds depth. ComponentControl objects form a chain through their parents, along which an
 * iterator and its field id are handed up or looked up.
 */
#include "fmtcontainer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "informat.h"
#include "pvx26base/zrreadsnapshot.h"
#include "msginterface.h"
#include "zrfielditerstack.h"

namespace {

constexpr int32_t kInitialCapacity = 20;
// Compound formats nested deeper than this fail their load, as map chains do: loading and parsing
// recurse once per level.
constexpr size_t kMaxCompoundDepth = 64;

// Removes a name from the loading set however the load ends (a vanished cache entry throws).
class LoadingMark {
  public:
    // The set is held by reference and must outlive the mark; the name is copied because the
    // destructor needs it for the erase.
    LoadingMark(std::set<std::string>& names, const std::string& name) : names(names), name(name) {
        names.insert(name);
    }
    ~LoadingMark() { names.erase(name); }
    LoadingMark(const LoadingMark&) = delete;
    LoadingMark& operator=(const LoadingMark&) = delete;

  private:
    std::set<std::string>& names;
    std::string name;
};

}  // namespace

FormatContainer::FormatContainer() : capacity(kInitialCapacity) {
    formats = new NFormat*[capacity]();
}

FormatContainer::~FormatContainer() {
    // Formats are deleted whatever their reference count, so a pointer from a lookup must not be
    // used once the container is gone.
    if (ownsElements) {
        for (int32_t i = 0; i < count; ++i) delete formats[i];
    }
    delete[] formats;
}

NFormat* FormatContainer::At(int32_t index) const {
    return (index < 0 || index >= count) ? nullptr : formats[index];
}

// On false the array is unchanged and the caller still owns the format.
bool FormatContainer::Append(NFormat* format) {
    if (count == capacity) {
        // Keeps the doubling inside int32_t: starting from 20, the last growth goes from 167772160
        // to 335544320, and the next one is refused.
        if (capacity > (1 << 28)) return false;
        NFormat** grown = new (std::nothrow) NFormat*[capacity * 2]();
        if (grown == nullptr) return false;
        std::memcpy(grown, formats, sizeof(NFormat*) * count);
        delete[] formats;
        formats = grown;
        capacity *= 2;
    }
    formats[count++] = format;
    return true;
}

NFormat* FormatContainer::Get(MessageInterface* messageInterface, const char* name, bool isInput,
                              Repository* repository) {
    if (name == nullptr) return nullptr;
    // Measuring stops at 121 characters, enough for Find to refuse the name without reading the
    // rest.
    return Get(messageInterface, name, strnlen(name, ZR_FORMAT_NAME_MAX + 1), isInput, repository);
}

NFormat* FormatContainer::Find(MessageInterface* messageInterface, const char* name, size_t nameLength,
                               bool isInput, Repository* repository) {
    if (name == nullptr || repository == nullptr) return nullptr;
    // The name array of a format holds 120 characters; a longer name could never compare equal.
    if (nameLength > static_cast<size_t>(ZR_FORMAT_NAME_MAX)) {
        ForgetRefusedLiteral();
        return nullptr;
    }

    // Only names are compared, not isInput, so one container must serve one direction.
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(formats[i]->GetName(), name) == 0) {
            formats[i]->AddRef();
            last = formats[i];
            lastLength = nameLength;
            return formats[i];
        }
    }
    // A literal refused from here on is this load's.
    ForgetRefusedLiteral();
    if (loading.count(name) != 0) return nullptr;

    int formatId = -1;
    int kind = 0;
    std::unique_ptr<NFormat> format;
    {
        // The format and what it uses from one commit (a nested component joins its parent's).
        zr::db::ReadSnapshot snapshot(repository->GetSession());
        if (!repository->GetFormatId(name, isInput ? 1 : 0, formatId, kind)) return nullptr;
        // The set holds the enclosing names, so a compound format inside 64 others is refused
        // while a flat one there still loads.
        if (kind != 0 && loading.size() >= kMaxCompoundDepth) return nullptr;
        LoadingMark mark(loading, name);
        if (isInput) {
            if (kind != 0) {
                auto compound = std::make_unique<CompoundInputFormat>(name, formatId, kind);
                if (compound->Load(this, repository)) format = std::move(compound);
            } else {
                auto flat = std::make_unique<FlatInputFormat>(name, formatId);
                if (flat->Load(repository)) format = std::move(flat);
            }
        } else {
            format.reset(LoadOutputFormat(*this, messageInterface, name, formatId, kind, repository));
        }
    }
    if (!format) return nullptr;

    // Append gets a plain pointer, so when it fails the unique_ptr still frees the format;
    // ownership moves only with the release below.
    if (!Append(format.get())) {
        std::fprintf(stderr, "Add failed %s %d\n", "fmtcontainer", 108);
        return nullptr;
    }
    NFormat* added = format.release();
    // Registering after the append keeps the controls of a format that was not kept out of the
    // index.
    if (!isInput) RegisterOutputFormatControls(messageInterface, added);
    added->AddRef();
    last = added;
    lastLength = nameLength;
    return added;
}

// Each parent asked fills its own ids first, so copying from the nearest one is enough. If the
// grandparent holds iterator 4 for field 17, the parent copies both, then this control copies them
// from the parent. Later calls return the kept id until Reset.
int32_t ComponentControl::GetControllingIterator() {
    if (iteratorId != -1) return iteratorId;
    if (Repeats()) return -1;
    for (ComponentControl* p = parent; p != nullptr; p = p->parent) {
        int32_t found = p->GetControllingIterator();
        if (found != -1) {
            iteratorId = found;
            fieldId = p->fieldId;
            return iteratorId;
        }
    }
    return -1;
}

int ComponentControl::SetControllingField(MessageInterface* messageInterface, int32_t controllingFieldId,
                                          int32_t iterator) {
    if (iteratorId != -1) return 0;
    if (metadata != nullptr && metadata->compoundInd == 3) {
        if (parent != nullptr) parent->SetControllingField(messageInterface, controllingFieldId, iterator);
        return 0;
    }
    if (iterator == -1) {
        ZRFieldIterStack* iterators = messageInterface ? messageInterface->GetIteratorStack() : nullptr;
        iterator = iterators ? iterators->Allocate() : -1;
        if (iterator == -1) return 0;
    }
    iteratorId = iterator;
    fieldId = controllingFieldId;
    // The iterator, possibly just allocated, is shared up the chain; the first repeating parent
    // takes it too and stops the climb, as does one that already has an iterator.
    if (!Repeats() && parent != nullptr)
        parent->SetControllingField(messageInterface, controllingFieldId, iterator);
    return 1;
}

int ComponentControl::PositionControllingField(ZRFieldIterStack* iterators, int32_t parentIterator,
                                               int32_t iterator) {
    if (iterator == -1 || iterators == nullptr) return -1;
    int slot = parentIterator != -1 ? iterators->FindNextInGroup(iterator, fieldId, parentIterator)
                                    : iterators->FindNext(iterator, fieldId);
    return slot == -1 ? -1 : 0;
}

Message::~Message() = default;
