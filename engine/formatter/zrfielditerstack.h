#pragma once
// The iterators of output building, in levels: Push saves every iterator's position on a new level
// and Pop goes back, so nested output building leaves the outer positions as they were.
#include "zrcommon/narray.h"
#include "zrfieldcontainer.h"

class ZRFieldIterStack {
  public:
    // At most this many levels; a deeper Push wraps round to level 0 and overwrites its positions.
    static constexpr int kMaxLevels = 50;

    explicit ZRFieldIterStack(ZRFieldContainer* container);
    ~ZRFieldIterStack();
    ZRFieldIterStack(const ZRFieldIterStack&) = delete;
    ZRFieldIterStack& operator=(const ZRFieldIterStack&) = delete;

    // The next iterator number of the current level (a new iterator when all are handed out); -1
    // when no iterator can be added.
    int Allocate();
    void RestartAllocation() { handedOut = 1; }

    // Operations on iterator numbers of the current level; a number the level does not hold does
    // nothing and answers 0, -1 for searches, or null.
    // The per-field steps of a build are inline: they run several times for every output field.
    void Copy(int source, int target) {
        ZRFieldIter* from = GetIterator(source);
        ZRFieldIter* to = GetIterator(target);
        if (from != nullptr && to != nullptr) *to = *from;
    }
    int IsValid(int it) const {
        ZRFieldIter* iter = GetIterator(it);
        return iter ? iter->IsValid() : 0;
    }
    InField* GetField(int it) {
        ZRFieldIter* iter = GetIterator(it);
        return iter ? iter->GetField() : nullptr;
    }
    int Find(int it, int fieldId, int instance, int scan);
    // Find, then the field the iterator stands on (null when it found none).
    InField* FindField(int it, int fieldId, int instance, int scan);
    int FindTag(int it, const char* tag, int length);
    int FindCurrent(int it, int fieldId);
    int HasCurrent(int it, int fieldId);
    int FindNext(int it, int fieldId) {
        ZRFieldIter* iter = GetIterator(it);
        return iter ? iter->FindNext(fieldId) : -1;
    }
    int FindNextInGroup(int it, int fieldId, int referenceIt);
    int FindInRepeat(int it, int fieldId);
    // Copy(source, it), FindInRepeat(it, fieldId), then the field it stands on (null when none): the
    // read of each output field in a repeat's occurrence, with the level looked up once.
    InField* FieldInRepeat(int source, int it, int fieldId);
    int FindOutsideRepeat(int it, int fieldId);
    int ResetGroup(int it);
    ZRFieldIter* GetIterator(int it) const {
        Level* level = levels.At(currentLevel);
        return level ? level->At(it) : nullptr;
    }

    int Push();
    int Pop();
    void ResetAll();
    const char* FieldNameOf(int fieldId) const {
        return container ? container->FieldNameOf(fieldId) : nullptr;
    }

    int GetCurrentLevel() const { return currentLevel; }
    int GetLevelCount() const { return levels.Count(); }

  private:
    using Level = NArray<ZRFieldIter, 20>;
    bool CopyLevel(Level* from, Level* to);

    ZRFieldContainer* container;
    NArray<Level, 1> levels{1, true};
    int currentLevel = 0;
    int handedOut = 0;
};
