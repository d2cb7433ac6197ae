/*
 * Keeps numbered field iterators in levels for nested output building. Each operation looks its
 * number up on the current level and passes the call to the iterator found there, so one number
 * stands for different iterators before and after a Push. Push copies the positions onto the next
 * level and makes that one current; Pop only moves the current level back. Levels and iterators
 * stay allocated after a Pop, and a later Push overwrites their positions.
 */
#include "zrfielditerstack.h"

#include <new>

ZRFieldIterStack::ZRFieldIterStack(ZRFieldContainer* container_) : container(container_) {
    Level* first = new (std::nothrow) Level(20, true);
    if (first != nullptr && !levels.Append(first)) delete first;
}

ZRFieldIterStack::~ZRFieldIterStack() = default;

int ZRFieldIterStack::Allocate() {
    Level* level = levels.At(currentLevel);
    if (level == nullptr) return -1;
    // Iterators the level already holds are given out again before a new one is made. After
    // RestartAllocation sets the counter to 1, the next calls answer 1, 2 and so on, leaving
    // iterator 0 to its holder. The counter is shared by all levels.
    if (handedOut >= level->Count()) {
        ZRFieldIter* iter = new (std::nothrow) ZRFieldIter(container);
        if (iter == nullptr || !level->Append(iter)) {
            delete iter;
            return -1;
        }
    }
    return handedOut++;
}

int ZRFieldIterStack::Find(int it, int fieldId, int instance, int scan) {
    ZRFieldIter* iter = GetIterator(it);
    return iter ? iter->Find(fieldId, instance, scan) : -1;
}

InField* ZRFieldIterStack::FindField(int it, int fieldId, int instance, int scan) {
    ZRFieldIter* iter = GetIterator(it);
    if (iter == nullptr) return nullptr;
    // A failed search clears the valid flag but leaves the old slot, so validity is tested before
    // the field is read.
    iter->Find(fieldId, instance, scan);
    return iter->IsValid() ? iter->GetField() : nullptr;
}

int ZRFieldIterStack::FindTag(int it, const char* tag, int length) {
    ZRFieldIter* iter = GetIterator(it);
    return iter ? iter->FindTag(tag, length) : -1;
}

int ZRFieldIterStack::FindCurrent(int it, int fieldId) {
    ZRFieldIter* iter = GetIterator(it);
    return iter ? iter->FindCurrent(fieldId) : -1;
}

int ZRFieldIterStack::HasCurrent(int it, int fieldId) {
    ZRFieldIter* iter = GetIterator(it);
    return iter ? iter->HasCurrent(fieldId) : 0;
}

int ZRFieldIterStack::FindNextInGroup(int it, int fieldId, int referenceIt) {
    ZRFieldIter* iter = GetIterator(it);
    ZRFieldIter* reference = GetIterator(referenceIt);
    return iter && reference ? iter->FindNextInGroup(fieldId, *reference) : -1;
}

int ZRFieldIterStack::FindInRepeat(int it, int fieldId) {
    ZRFieldIter* iter = GetIterator(it);
    return iter ? iter->FindInRepeat(fieldId) : -1;
}

InField* ZRFieldIterStack::FieldInRepeat(int source, int it, int fieldId) {
    Level* level = levels.At(currentLevel);
    ZRFieldIter* to = level ? level->At(it) : nullptr;
    if (to == nullptr) return nullptr;
    // When the level has no source iterator, the search starts from the target's own position.
    if (const ZRFieldIter* from = level->At(source)) *to = *from;
    to->FindInRepeat(fieldId);
    return to->GetField();
}

int ZRFieldIterStack::FindOutsideRepeat(int it, int fieldId) {
    ZRFieldIter* iter = GetIterator(it);
    return iter ? iter->FindOutsideRepeat(fieldId) : -1;
}

int ZRFieldIterStack::ResetGroup(int it) {
    ZRFieldIter* iter = GetIterator(it);
    return iter ? iter->ResetGroup() : -1;
}

bool ZRFieldIterStack::CopyLevel(Level* from, Level* to) {
    for (int i = 0; i < from->Count(); ++i) {
        // Fills the target up so that numbers match: with 3 iterators here and 1 there, two are
        // created. Surplus iterators in the target keep their old positions.
        ZRFieldIter* target = to->At(i);
        if (target == nullptr) {
            target = new (std::nothrow) ZRFieldIter(container);
            if (target == nullptr || !to->Append(target)) {
                delete target;
                return false;
            }
        }
        *target = *from->At(i);
    }
    return true;
}

int ZRFieldIterStack::Push() {
    Level* from = levels.At(currentLevel);
    if (from == nullptr) return 0;
    int next = currentLevel + 1;
    if (next >= levels.Count()) {
        if (levels.Count() < kMaxLevels) {
            Level* level = new (std::nothrow) Level(20, true);
            if (level == nullptr || !levels.Append(level)) {
                delete level;
                return 0;
            }
            CopyLevel(from, level);
            currentLevel = next;
            return 0;
        }
        // The levels form a ring: the deepest Push reuses level 0.
        next = 0;
    }
    CopyLevel(from, levels.At(next));
    currentLevel = next;
    return 0;
}

int ZRFieldIterStack::Pop() {
    if (currentLevel > 0) {
        --currentLevel;
        return 0;
    }
    // Undoes the wrap of Push: once all 50 levels exist, level 49 comes before level 0. With fewer
    // levels there is nothing to go back to, and the current level stays at 0.
    if (levels.Count() == kMaxLevels) {
        currentLevel = kMaxLevels - 1;
        return 0;
    }
    return -1;
}

// Clears positions on every level, not just the current one; the iterators, the current level and
// the allocation counter stay.
void ZRFieldIterStack::ResetAll() {
    for (int l = 0; l < levels.Count(); ++l) {
        Level* level = levels.At(l);
        for (int i = 0; i < level->Count(); ++i) level->At(i)->Reset();
    }
}
