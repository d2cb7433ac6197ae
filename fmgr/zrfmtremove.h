#pragma once
// Format removal: the inventory of what a format reaches, the storage that keeps one item per kind and
// name, and the run that deletes what nothing else uses inside one transaction. Internal to the
// library; ZRFMgrDB::RemoveFormat is the way in.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pvx26base/zrsesdbbase.h"
#include "xrformats/zrfmgr.h"

// Inventory kinds; the number orders the removal.
enum ZRFmtKind : int32_t {
    ZRFmtCompound = 0,
    ZRFmtFlat = 1,
    ZRFmtParseControl = 2,
    ZRFmtOutputMaster = 3,
    ZRFmtCollection = 4,
    ZRFmtTrim = 5,
    ZRFmtSubString = 6,
    ZRFmtSubstitute = 7,
    ZRFmtMathExp = 8,
    ZRFmtLength = 9,
    ZRFmtPrePostFix = 10,
    ZRFmtUserExit = 11,
    ZRFmtDefault = 12,
    ZRFmtDataType = 13,
    ZRFmtLiteral = 14,
    ZRFmtField = 15
};
inline constexpr int32_t kFmtKinds = 16;

// One component the format reaches.
struct ZRFmtItem {
    ZRFmtItem(std::string itemName, int32_t itemKind) : name(std::move(itemName)), kind(itemKind) {}

    std::string name;
    int32_t kind;
    uint32_t id = 0;       // set by the removal
    int32_t blocked = 0;   // non-zero: the component stays
    std::vector<ZRFmtItem*> uses;  // owned by the storage
};

class ZRFmtIterator {
  public:
    virtual ZRFmtItem* Next() = 0;
    virtual ~ZRFmtIterator() = default;
};

class ZRFmtStorage {
  public:
    // Takes ownership of `item`; returns the stored item (which may be an earlier one of the same kind
    // and name), or null for a null item or a kind out of range.
    virtual ZRFmtItem* Add(ZRFmtItem* item) = 0;
    virtual ZRFmtIterator* CreateIterator() = 0;
    virtual void Clear() = 0;
    virtual ~ZRFmtStorage() = default;
};

// Kind 0 in the order added (a name may come more than once); kinds 1 to 15 one item per name.
class ZRFmtRemStorage : public ZRFmtStorage {
  public:
    ZRFmtRemStorage() = default;
    ZRFmtRemStorage(const ZRFmtRemStorage&) = delete;
    ZRFmtRemStorage& operator=(const ZRFmtRemStorage&) = delete;

    ZRFmtItem* Add(ZRFmtItem* item) override;
    ZRFmtIterator* CreateIterator() override;
    void Clear() override;
    ~ZRFmtRemStorage() override = default;

  private:
    friend class ZRFmtRemIterator;
    std::vector<std::unique_ptr<ZRFmtItem>> m_compound;
    // std::string orders bytewise (as unsigned bytes).
    std::array<std::map<std::string, std::unique_ptr<ZRFmtItem>>, kFmtKinds> m_byName;
};

// The kind-0 list in its order, then kinds 1 to 15, each in bytewise name order. The storage must not
// change while the iterator walks it.
class ZRFmtRemIterator : public ZRFmtIterator {
  public:
    explicit ZRFmtRemIterator(const ZRFmtRemStorage& storage);
    ZRFmtItem* Next() override;

  private:
    const ZRFmtRemStorage& m_storage;
    size_t m_index = 0;
    int32_t m_kind = ZRFmtCompound;
    std::map<std::string, std::unique_ptr<ZRFmtItem>>::const_iterator m_at;
};

// Collects the components a format reaches through the manager's own reads.
class ZRFmtInventory {
  public:
    // Neither the manager, the storage nor the session is owned.
    ZRFmtInventory(ZRFMgr* manager, ZRFmtStorage* storage, ZRSesDBBase* session);
    virtual ~ZRFmtInventory() = default;
    // A new iterator over what was collected, or null with GetErrorNo set. Compound formats and
    // collections nest at most kMaxDepth deep (-2603 beyond).
    virtual ZRFmtIterator* TakeInventory(const char* formatName);
    virtual int GetErrorNo() { return m_errorNo; }

    static constexpr int kMaxDepth = 100;

  private:
    using Key = std::pair<int32_t, std::string>;
    // The stored item of a kind and name, adding it when new; null for a null storage answer.
    ZRFmtItem* store(int32_t kind, const std::string& name, bool* added);
    // Records `item` as used by `user` (never by itself).
    static void use(ZRFmtItem* user, ZRFmtItem* item);
    // A literal reference: empty names, and "NONE" unless `anyName`, add nothing.
    void literal(ZRFmtItem* user, const char* name, bool anyName = false);
    bool format(ZRFmtItem* item, int depth);
    bool fields(ZRFmtItem* item, bool input);
    bool parseControl(ZRFmtItem* user, const std::string& name);
    bool outputMaster(ZRFmtItem* user, const std::string& name);
    // An operation control of a master or a collection, by its control type.
    bool control(ZRFmtItem* user, const std::string& name, int32_t cntlType, int depth);
    bool collection(ZRFmtItem* item, int depth);
    void dataType(ZRFmtItem* user, int32_t dataTypeId);
    void readFailed() { m_errorNo = m_manager->GetErrorNo(); }

    ZRFMgr* m_manager;
    ZRFmtStorage* m_storage;
    ZRSesDBBase* m_session;
    int32_t m_errorNo = 0;
    // Components read and walked once: their stored items.
    std::map<Key, ZRFmtItem*> m_seen;
    std::set<std::string> m_walkedFormats;
    std::vector<std::string> m_collectionPath;
};

// One removal run, made and freed by RemoveFormat.
class ZRFmtRemover {
  public:
    ZRFmtRemover(ZRSesDBBase* session, ZRFMgrDB* manager);
    ~ZRFmtRemover();
    ZRFmtRemover(const ZRFmtRemover&) = delete;
    ZRFmtRemover& operator=(const ZRFmtRemover&) = delete;

    // 0 when the run can start, else -2604 (no usable session) or -2603 (no manager or statement).
    int32_t Prepare();
    // The writers' turn, then inventory and removal loop in one transaction (the caller's, when one is
    // open); the run's success flag.
    int Run(const char* formatName);
    int32_t GetErrorNo() const { return m_errorNo; }
    // Whether a delete was refused for want of the right.
    bool Refused() const { return m_refused; }

    // Where-used result of a failed statement.
    static constexpr long kCountFailed = -9999;

  private:
    uint32_t lookUp(const ZRFmtItem& item);
    long whereUsed(const ZRFmtItem& item);
    long count(const char* sql, uint32_t id, int uses);
    short remove(const ZRFmtItem& item);
    static void block(ZRFmtItem& item);
    void report(const ZRFmtItem& item, const char* text);

    int m_success = 0;
    ZRSesDBBase* m_session;
    ZRFMgrDB* m_manager;
    ZRSqlObj* m_st = nullptr;
    int32_t m_errorNo = 0;
    bool m_refused = false;
    // The collections of this inventory: their memberships in one another do not hold them.
    std::set<uint32_t> m_collectionIds;
    // Compound formats already deleted in this run (the kind-0 list may name one twice).
    std::set<std::string> m_deletedFormats;
};
