#pragma once
// Component identity records, the run's sorted lists and the shared operations around them: the
// already-processed test of the control handlers, the conflict prompt, the existence test and the
// data type names of old export files.
#include <cstdint>
#include <cstring>
#include <ostream>

#include <permcapi/permcapi.h>  // ZRFInventoryItem and ZRMgrComponent: one layout, shared with the library
#include <zrcommon/narray.h>
#include <zrcommon/zrctyparray.h>

#include "zrfcomponenttype.h"

class ZRFMgrDB;
class ZRFResultLog;

// Copies a name into a field of `size` bytes: at most size - 1 bytes of it, the rest zeroed; null is
// the empty name.
inline void ZRFCopyName(char* out, size_t size, const char* text) {
    size_t i = 0;
    for (; text != nullptr && i + 1 < size && text[i] != '\0'; ++i) out[i] = text[i];
    for (; i < size; ++i) out[i] = '\0';
}

// Zeroes a formatter-manager record and sets its guard word.
template <class T>
void ZRFClearRecord(T& record) {
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    record.guard = ZR_RECORD_GUARD;
}

static_assert(sizeof(ZRFInventoryItem) == 132 && offsetof(ZRFInventoryItem, type) == 124 &&
                  offsetof(ZRFInventoryItem, version) == 128,
              "the item is read byte for byte by the permission C API library");
static_assert(sizeof(ZRMgrComponent) == 136 && offsetof(ZRMgrComponent, component) == 4,
              "the name follows the flag word");

// One export request of the command line: name (at most 121 characters), record type, number (the
// map version of a -k request).
using FormatterElementNameAndType = ZRFInventoryItem;

// One rename chosen at the conflict prompt: the name and type in the file, and the name (same type)
// it was created under.
class ZRFRenamedComp {
  public:
    ZRFRenamedComp() = default;
    ZRFRenamedComp(const ZRFInventoryItem& original, const ZRFInventoryItem& renamed);

    ZRFInventoryItem& GetOriginal() { return m_original; }
    ZRFInventoryItem& GetRenamed() { return m_renamed; }
    int GetRenamedVersion() const { return m_renamed.version; }
    // By the original's name ascending, then its type descending; the renamed item takes no part.
    short Compare(const ZRFRenamedComp& other) const;

  private:
    ZRFInventoryItem m_original;
    ZRFInventoryItem m_renamed;
};

// A format and the output control a rule option names for it; ordered by the format name only.
class ZRFRFFaO {
  public:
    explicit ZRFRFFaO(const char* formatName);
    ZRFRFFaO(const char* formatName, const char* controlName);

    const char* GetFormatName() const { return m_formatName; }
    const char* GetControlName() const { return m_controlName; }
    short Compare(const ZRFRFFaO& other) const;

  private:
    char m_formatName[121];
    char m_controlName[121];
};

using ZRFInventoryList = NSearchArray<ZRFInventoryItem, 50>;
using ZRFRenamedList = NSearchArray<ZRFRenamedComp, 50>;
using ZRFRuleOptionList = NSearchArray<ZRFRFFaO, 50>;

// The inventory part of the control handlers' base; the record handler frame grows it into the
// whole handler base.
class ZRFMgrControl {
  public:
    ZRFMgrControl(ZRFInventoryList* inventory, ZRFResultLog* resultLog) : m_inventory(inventory), m_log(resultLog) {}
    virtual ~ZRFMgrControl() = default;

    // The handlers' two operations, in this order; the base does nothing and answers 0.
    virtual int Export(const char* /*name*/, std::ostream* /*out*/) { return 0; }
    virtual int Import(const char* /*name*/, char** /*cursor*/) { return 0; }

    // 1 when the own item is in the inventory.
    int IsProcessed();
    // Adds a copy of the own item to the inventory; 0 (after -4013 is logged and written) when no
    // memory is left.
    int MarkProcessed();

    ZRFInventoryItem& OwnItem() { return m_item; }

  protected:
    ZRFInventoryList* m_inventory;
    ZRFResultLog* m_log;
    ZRFInventoryItem m_item;
};

// The rename chosen in this run for the item's name and type; a map's rename is of one version, so for
// a map the version must match too. Null when there is none.
ZRFRenamedComp* ZRFFindRenamed(ZRFRenamedList& list, const ZRFInventoryItem& item);

// Asks on the console what to do with a component that conflicts with the database's: 0 overwrite,
// 1 ignore, 4 create under the name written into newName (room for 121 bytes). The new name is
// tested for the type and version given. At the end of the input: 1, with *inputEnded set.
int ZRFAskConflictAction(char* newName, int type, ZRFMgrDB* db, int version = 0, bool* inputEnded = nullptr);
// True once the standard input has ended at the prompt: every answer from then on is 1 (keep).
bool ZRFConsoleInputEnded();

// 1 when the formatter manager finds the component (by type, name and, for maps, version).
int ZRFComponentExists(ZRFMgrDB* db, const ZRFInventoryItem& item);

// The current name of a data type named in a 3.x record (newName: room for 121 bytes).
void ZRFMapOldDataTypeName(const char* oldName, char* newName);

// The data type id of a name read from a file: the database's name, else the fixed aliases of old
// names ("String", "Numeric", "Decimal International", "Decimal U.S."). Returns 1 with *id set, or
// 0 when the name resolves to nothing (the caller's failure). "Not_Applicable" is id 0.
int ZRFResolveDataTypeName(ZRFMgrDB* db, const char* name, short* id);
