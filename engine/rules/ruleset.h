#pragma once
// The rules engine behind VRule: the name caches, the index of master engines per application group
// and message type, the engines themselves with their pending reloads, and each thread's engine.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "pvx26tools/zrmutex.h"
#include "pvx26tools/zrnttsoh.h"
#include "utik21/i18n.h"
#include "utik21/rcobject.h"
#include "xrengine/rules_namedlist.h"
#include "xrengine/rules_rulesobj.h"
#include "xrengine/rules_vrule.h"
#include "zrcommon/narray.h"

class RulesSql;
class ZRFieldContainer;

// One pending reload (always of one subscription, by name).
class RComponent {
  public:
    RComponent(int componentType, const char* name);
    RComponent(const RComponent& other);
    RComponent& operator=(const RComponent&) = delete;
    ~RComponent();
    // By type, then by name as unsigned bytes.
    int Compare(const RComponent& other) const;
    int GetType() const { return m_type; }
    char* GetName() const { return m_name; }

  private:
    int m_length;
    int m_type;
    char* m_name;
};

class IndexedEngine : public IntArg {
  public:
    static constexpr int kFree = 0;
    static constexpr int kHeld = 1;
    static constexpr int kPrivate = 2;

    IndexedEngine(int32_t applicationId, int32_t messageTypeId, const char* application,
                  const char* messageType, ZRSesDBBase* session,
                  const QORV::UTIK::I18NEncodingContext& codeSet);
    // A private copy of a loaded master: its pending entries, reload state 0, use state 2. Throws
    // std::bad_alloc when memory runs out.
    explicit IndexedEngine(IndexedEngine& master);
    IndexedEngine& operator=(const IndexedEngine&) = delete;
    ~IndexedEngine() override;

    int MarkReload(int componentType, const char* name);
    int Reload(int componentType, const char* name, int averageArgumentCount);
    int ApplyPendingReloads(int averageArgumentCount);

    RulesObj* GetRules() const { return m_rules; }
    int PendingCount() const { return m_pending.Count(); }

    int32_t messageTypeId;
    int reloadState = 0;
    int useState = kFree;
    // A master's stamp changes with every reload applied to it or marked on it; a copy keeps the
    // stamp of its master when it was made, and stays current while the two agree.
    uint64_t stamp = 0;
    bool isCopy = false;
    // The RuleSet's list of every engine it made.
    IndexedEngine* prev = nullptr;
    IndexedEngine* next = nullptr;

  private:
    NSearchArray<RComponent, 1> m_pending{1, true};
    RulesObj* m_rules;
};

// The engines of one message type, by application group id (the RuleSet owns the engines).
class AppIdIndex : public IntArg, public NSparseArray<IndexedEngine, 1> {
  public:
    explicit AppIdIndex(int32_t messageTypeId)
        : IntArg(messageTypeId), NSparseArray<IndexedEngine, 1>(1, false) {}
};

// What a running RuleSet did, for tests and benchmarks.
struct RuleSetCounters {
    std::atomic<uint64_t> masters{0};  // master engines made, replacements included
    std::atomic<uint64_t> copies{0};   // private copies made
    std::atomic<uint64_t> loads{0};    // whole rule bases read from the database
};

struct ThreadSlot;

// What a thread's slot and the RuleSet share, so that a thread ending after the RuleSet is gone
// touches nothing freed. It outlives the RuleSet while any thread still has a slot.
struct RuleSetShared {
    ~RuleSetShared() { delete holder; }
    ZRNTMutex mutex;
    class RuleSet* owner = nullptr;  // null once the RuleSet is destroyed; guarded by mutex
    ZRNTThreadSpecificObjectHandler<ThreadSlot*>* holder = nullptr;
};

// A thread's record of its engine in one RuleSet; made once per thread, freed at its exit.
struct ThreadSlot {
    std::shared_ptr<RuleSetShared> shared;
    IndexedEngine* engine = nullptr;
    // The RuleSet's generation when the engine was last taken under the lock; 0 for none.
    uint64_t generation = 0;
};

class RuleSet : public VRule {
  public:
    explicit RuleSet(ZRSesDBBase* session);
    ~RuleSet() override;
    RuleSet(const RuleSet&) = delete;
    RuleSet& operator=(const RuleSet&) = delete;

    int GetErrorNo() override;
    const char* GetErrorMessage() override;
    int EvalTree(char* application, char* messageType, AFmtrTree* tree, int unused) override;
    int EvalObject(char* application, char* messageType, QORV::XDO::ZRDOObject* object, int unused) override;
    int EvalFields(char* application, char* messageType, ZRFieldValueContainer* fields, int unused) override;
    int EvalMessage(char* application, char* messageType, char* data, int length, char* codeSet,
                    char* locale) override;
    int Eval(char* application, char* messageType, char* data, int length, int unused) override;
    char* GetAction() override;
    SUBSCRIPTION* GetSubscription() override;
    int GetSubscriptionList(RulesSubscriptionList* list) override;
    OPTIONPAIR* GetOption() override;
    RULE* GetHitRule() override;
    RULE* GetNoHitRule() override;
    int Reserved19() override;
    const char* GetTraceText() override;
    int EndEvaluation() override;
    int ReloadAll(char* application, char* messageType, int now) override;
    int ReloadComponent(char* application, char* messageType, ZRRComponentTypes componentType, char* name,
                        int now) override;
    Formatter* GetFormatter() override;

    int IsUsable() const { return m_usable; }
    const RuleSetCounters& Counters() const { return m_counters; }
    // The average argument count the option gives: its first character's code as a signed byte.
    int AverageArgumentCount() const;
    // The engines alive: masters, replaced masters and private copies.
    int EngineCount() const;
    // The calling thread's engine, or null.
    IndexedEngine* ThreadEngine() const;
    // The lock around the index of engines and the threads' records (held by tests).
    ZRNTMutex& IndexLock() const { return m_shared->mutex; }
    const NamedList& ApplicationNames() const { return m_applicationNames; }
    const NamedList& MessageTypeNames() const { return m_messageTypeNames; }

    // Releases a thread's engine as its exit does: a master is freed, a private engine unlinked and
    // returned, for the caller to delete once the lock is released (else null).
    [[nodiscard]] IndexedEngine* ReleaseEngineLocked(ThreadSlot* slot);

  private:
    template <class Call>
    int EvalAtEdge(Call&& call) noexcept;
    int ParseAndEvaluate(char* application, char* messageType, char* data, int length, char* codeSet,
                         char* locale);
    int EvaluateFields(char* application, char* messageType, ZRFieldValueContainer* fields);
    int ReloadNamed(char* application, char* messageType, ZRRComponentTypes componentType, char* name, int now);
    int Evaluate(const char* application, const char* messageType, ZRFieldValueContainer* source,
                 const char* locale, ZRFieldContainer* tree = nullptr);
    template <class Parsed>
    int EvalParsed(char* application, char* messageType, Parsed* parsed);
    int Refuse(int32_t code, int line);
    int Failed();
    RulesObj* ThreadRules() const;
    ThreadSlot* Slot() const;

    int GetEngine(const char* application, const char* messageType, IndexedEngine*& engine);
    int TakeEngineLocked(const char* application, const char* messageType, IndexedEngine*& engine);
    int ResolveIds(const char* application, const char* messageType, int create, bool keepCopy,
                   int32_t& applicationId, int32_t& messageTypeId, IndexedEngine*& engine);
    int LookupIds(const char* application, const char* messageType, int32_t& applicationId,
                  int32_t& messageTypeId, int create);
    int CreateMasterEngine(int32_t applicationId, int32_t messageTypeId, const char* application,
                           const char* messageType, IndexedEngine*& engine);
    int GetThreadEngine(const char* application, const char* messageType, IndexedEngine*& engine);
    int ReloadEngine(const char* application, const char* messageType, int componentType, char* name, int now,
                     IndexedEngine*& engine);

    IndexedEngine* Master(int32_t applicationId, int32_t messageTypeId) const;
    bool IsCurrentCopy(const IndexedEngine* copy, const char* application, const char* messageType) const;
    // A new engine read from the database (not yet in the index), or null.
    IndexedEngine* NewLoadedEngine(int32_t applicationId, int32_t messageTypeId, const char* application,
                                   const char* messageType);
    IndexedEngine* NewCopy(IndexedEngine& master);
    void Register(IndexedEngine* engine);
    // Unlinks the engine from the index (when it is a master there) and the list, and frees it.
    void DestroyEngine(IndexedEngine* engine);
    // Unlinks it only: nothing else reaches it afterwards, so it can be freed outside the lock.
    void UnlinkEngine(IndexedEngine* engine);
    void ReplaceMaster(IndexedEngine* old, IndexedEngine* fresh);
    // After a reload in place: the engine is held with the result, or on failure removed and freed.
    int HoldOrDrop(IndexedEngine*& engine, int result);
    // A new master for a held one: read whole from the database, or a copy updated by the reload of
    // one subscription (or, without a name, by the copied pending reloads); null on failure.
    IndexedEngine* Replacement(IndexedEngine& master, bool whole, const char* application,
                               const char* messageType, const char* subscription);
    int Record(IndexedEngine* engine);
    void Forget();
    // After a refused reload: an engine the calling thread recorded stays held by it.
    void KeepRecorded(IndexedEngine* engine);
    uint64_t NextStamp() {
        Invalidate();
        return ++m_stampCounter;
    }
    // Under the lock, whenever an engine a thread took may have stopped being current for it: every
    // thread's next evaluation takes the lock again.
    void Invalidate() { m_generation.fetch_add(1, std::memory_order_acq_rel); }

    std::string m_defaultLocale;
    int m_usable = 0;
    ZRSesDBBase* m_session = nullptr;
    std::unique_ptr<RulesSql> m_sql;
    Formatter* m_formatter = nullptr;
    std::shared_ptr<RuleSetShared> m_shared;
    QORV::UTIK::RCPointerConst<QORV::UTIK::I18NEncodingContext> m_codeSet;
    QORV::UTIK::RCPointerConst<QORV::UTIK::I18NLocaleContext> m_locale;
    NSparseArray<AppIdIndex, 1> m_index{1, true};
    NamedList m_applicationNames;
    NamedList m_messageTypeNames;
    IndexedEngine* m_engines = nullptr;
    uint64_t m_stampCounter = 0;
    RuleSetCounters m_counters;
    // Read by every evaluation without the lock; on a line of its own, away from what the lock guards.
    alignas(64) std::atomic<uint64_t> m_generation{1};
};

// The key destructor of the thread slots: releases the exiting thread's engine.
extern "C" void ReleaseThreadEngine(void* slot);
