// The rule base registry: name caches, the index of master engines, per-thread engines with their
// private copies, and reloads whole or by subscription, applied at once or deferred.
#include <cstring>
#include <new>
#include <optional>

#include "pvx26base/zrreadsnapshot.h"
#include "pvx26base/zrsesdbbase.h"
#include "pvx26tools/zrerror.h"
#include "ruleset.h"
#include "rulesmsg.h"
#include "rulesql.h"
#include "utik21/logobject.h"
#include "xrengine/formatter.h"

namespace {

const char* const kSource = "ruleset";

// A subscription name as the tables can hold it: trailing blanks cut, something left, and no longer
// than a stored name.
bool IsSubscriptionName(const char* name) {
    if (name == nullptr) return false;
    // Only trailing blanks are left out of the count: a name of two letters and three blanks
    // counts 2, and one of blanks alone counts 0 and is refused.
    size_t length = std::strlen(name);
    while (length > 0 && name[length - 1] == ' ') --length;
    return length > 0 && length <= kRulesMaxNameLength;
}

}  // namespace

// ---- NamedList

NamedList::NamedList(const NamedList& other)
    : NSearchArray<StringArg, 1>(other.Capacity(), other.OwnsElements()), m_sortedFlag(other.m_sortedFlag) {
    for (int i = 0; i < other.Count(); ++i) {
        const auto* entry = static_cast<const NamedId*>(other.At(i));
        Append(new NamedId(entry->strget(), entry->GetId()));
    }
    // The entries went in in the source's order, so its sorted mark holds here too; setting it
    // after the appends keeps them from changing it.
    this->m_sorted = other.m_sorted;
}

NamedList::~NamedList() = default;

// Answers from a list in ascending order alone: an unsorted or descending list gives -1, as do a
// null name and a name not held.
int NamedList::Id(const char* name) const {
    if (m_sortedFlag != 1 || name == nullptr) return -1;
    int i = FindBy([name](const StringArg& element) { return element.compare(name); });
    return i < 0 ? -1 : static_cast<const NamedId*>(At(i))->GetId();
}

// Adds an entry and returns the new count, not the id, or -1 on failure. The flag drops to 0, so
// lookups by name give -1 until SortUp runs.
int NamedList::Id(const char* name, int32_t id) {
    auto* entry = new (std::nothrow) NamedId(name, id);
    if (entry == nullptr) return -1;
    if (!Append(entry)) {
        delete entry;
        return -1;
    }
    m_sortedFlag = 0;
    return Count();
}

void NamedList::SortUp() {
    Sort();
    m_sortedFlag = 1;
}

void NamedList::SortDown() {
    Sort();
    // Descending order is the ascending one mirrored in place; with an odd count the middle entry
    // stays put.
    for (int i = 0, j = Count() - 1; i < j; ++i, --j) Swap(i, j);
    m_sortedFlag = -1;
}

// ---- RComponent

RComponent::RComponent(int componentType, const char* name) : m_type(componentType) {
    // A null name is stored as an empty string, so Compare can hand m_name to strcmp.
    const size_t length = name != nullptr ? std::strlen(name) : 0;
    m_length = static_cast<int>(length);
    m_name = new char[length + 1];
    if (length > 0) std::memcpy(m_name, name, length);
    m_name[length] = '\0';
}

RComponent::RComponent(const RComponent& other) : RComponent(other.m_type, other.m_name) {}

RComponent::~RComponent() {
    delete[] m_name;
}

// Type is compared before name, so the same name under two types makes two different components.
int RComponent::Compare(const RComponent& other) const {
    if (m_type != other.m_type) return m_type - other.m_type;
    return std::strcmp(m_name, other.m_name);  // strcmp orders as unsigned bytes
}

// ---- IndexedEngine

IndexedEngine::IndexedEngine(int32_t applicationId, int32_t messageTypeId, const char* application,
                             const char* messageType, ZRSesDBBase* session,
                             const QORV::UTIK::I18NEncodingContext& codeSet)
    : IntArg(applicationId),
      messageTypeId(messageTypeId),
      m_rules(new (std::nothrow)
                  RulesObj(applicationId, messageTypeId, application, messageType, session, codeSet)) {}

// Builds a private engine with its own rule base and its own clones of the pending entries. The
// master's reloadState is not taken over; Replacement sets it when the cloned entries are to be
// applied.
IndexedEngine::IndexedEngine(IndexedEngine& master)
    : IntArg(master.intget()),
      messageTypeId(master.messageTypeId),
      useState(kPrivate),
      isCopy(true),
      m_rules(nullptr) {
    for (int i = 0; i < master.m_pending.Count(); ++i)
        m_pending.Append(new RComponent(*master.m_pending.At(i)));
    m_pending.Sort();
    // Plain new is used here, so a failed allocation reaches NewCopy as bad_alloc and is reported
    // there.
    if (master.m_rules != nullptr) m_rules = new RulesObj(*master.m_rules);
}

IndexedEngine::~IndexedEngine() {
    delete m_rules;
}

// Records a reload for later. reloadState is 0 with nothing pending, 1 for the whole rule base and
// 2 for the subscriptions listed in m_pending.
int IndexedEngine::MarkReload(int componentType, const char* name) {
    switch (componentType) {
        case RulesObj::RELOAD_ALL:
            m_pending.RemoveAll();
            // A whole reload reads every subscription again, so single entries are dropped and
            // later ones are not added while this state lasts.
            reloadState = 1;
            return 1;
        case RulesObj::RELOAD_SUBSCRIPTION: {
            if (reloadState == 1) return 1;
            RComponent key(componentType, name);
            // A subscription marked twice is kept once, so it is reloaded once.
            if (m_pending.Find(key) < 0) {
                m_pending.Append(new RComponent(key));
                m_pending.Sort();
            }
            reloadState = 2;
            return 1;
        }
        default:
            ZR_RULES_REPORT(-2052, kSource);
            return 0;
    }
}

// Reloads at once. On failure the engine may be left half changed, so callers have to discard it,
// as HoldOrDrop and Replacement do.
int IndexedEngine::Reload(int componentType, const char* name, int averageArgumentCount) {
    switch (componentType) {
        case RulesObj::RELOAD_ALL:
            m_pending.RemoveAll();
            if (m_rules == nullptr) return 0;
            m_rules->SetAverageArgumentCount(averageArgumentCount);
            reloadState = 0;
            return m_rules->ReloadRuleComponent(componentType, const_cast<char*>(name));
        case RulesObj::RELOAD_SUBSCRIPTION: {
            // The subscription is about to be read, so its own entry goes and the others wait. The
            // state stays 2 even if the list is now empty; ApplyPendingReloads then loops over
            // nothing and resets it. A pending whole reload, state 1, is left standing.
            if (reloadState == 2) {
                RComponent key(componentType, name);
                int i = m_pending.Find(key);
                if (i >= 0) {
                    m_pending.RemoveAt(i);
                    m_pending.Sort();
                }
            }
            if (m_rules == nullptr) return 0;
            return m_rules->ReloadRuleComponent(componentType, const_cast<char*>(name));
        }
        default:
            ZR_RULES_REPORT(-2052, kSource);
            return 0;
    }
}

int IndexedEngine::ApplyPendingReloads(int averageArgumentCount) {
    // The common case of every evaluation: nothing pending, nothing to capture.
    if (m_rules != nullptr && reloadState == 0) return 1;
    // Messages are captured so that the loop below can look at the code of the last error and tell
    // a missing subscription from a real failure.
    QORV::UTIK::MessageListLog captured;
    QORV::UTIK::LogMessageCapture capture(captured);
    QORV::UTIK::ScopeLogger scope(capture);
    if (m_rules == nullptr) {
        ZR_RULES_REPORT(-2043, kSource);
        return 0;
    }
    if (reloadState == 1) {
        m_rules->SetAverageArgumentCount(averageArgumentCount);
        int result = m_rules->ReloadRuleComponent(RulesObj::RELOAD_ALL, nullptr);
        // The state stays 1 on failure, so the engine still counts as not reloaded.
        if (result == 0) return 0;
        reloadState = 0;
        return result;
    }
    if (reloadState != 2) return 1;
    int result = 1;
    // With A, B and C pending and B failing with -2052, C is still reloaded; another error code at
    // B returns 0 before C and leaves the list as it was.
    for (int i = 0; i < m_pending.Count(); ++i) {
        RComponent* entry = m_pending.At(i);
        result = m_rules->ReloadRuleComponent(entry->GetType(), entry->GetName());
        if (result != 0) continue;
        auto last = captured.FindLastErrorMessage();
        // A subscription that is gone is no reason to stop the others.
        if (last != captured.end() && last->GetCode() != -2052) return 0;
    }
    m_pending.RemoveAll();
    reloadState = 0;
    return result;
}

// ---- The registry of engines

void RuleSet::Register(IndexedEngine* engine) {
    // New engines go in at the head, so no walk is needed. GetEngine and ReloadNamed hold the
    // shared mutex when they get here, which guards the list and the index.
    engine->prev = nullptr;
    engine->next = m_engines;
    if (m_engines != nullptr) m_engines->prev = engine;
    m_engines = engine;
}

void RuleSet::UnlinkEngine(IndexedEngine* engine) {
    if (!engine->isCopy) {
        int32_t applicationId = engine->intget();
        AppIdIndex* apps = m_index.At(engine->messageTypeId);
        // The index slot is cleared only if it still names this engine. A master that
        // ReplaceMaster has displaced is no copy either, but its slot already belongs to the
        // successor and must be left alone.
        if (apps != nullptr && apps->At(applicationId) == engine) {
            apps->SetAt(applicationId, nullptr);
            Invalidate();  // the copies of this master are no longer current
        }
    }
    if (engine->prev != nullptr) engine->prev->next = engine->next;
    if (engine->next != nullptr) engine->next->prev = engine->prev;
    // The head moves on before the engine's own links are cleared, since next is still needed
    // here.
    if (m_engines == engine) m_engines = engine->next;
    engine->prev = nullptr;
    engine->next = nullptr;
}

void RuleSet::DestroyEngine(IndexedEngine* engine) {
    if (engine == nullptr) return;
    UnlinkEngine(engine);
    delete engine;
}

// Counts masters and private copies alike, under the mutex that guards the list.
int RuleSet::EngineCount() const {
    ZRMutexLocker lock(m_shared->mutex);
    int count = 0;
    for (const IndexedEngine* e = m_engines; e != nullptr; e = e->next) ++count;
    return count;
}

// The index has two levels, message type first and application second; a gap at either level gives
// null.
IndexedEngine* RuleSet::Master(int32_t applicationId, int32_t messageTypeId) const {
    AppIdIndex* apps = m_index.At(messageTypeId);
    return apps != nullptr ? apps->At(applicationId) : nullptr;
}

int RuleSet::AverageArgumentCount() const {
    const char* text = getopt("AVERAGE_ARGUMENT_COUNT");
    return text != nullptr ? static_cast<int>(static_cast<int8_t>(text[0])) : 0;
}

IndexedEngine* RuleSet::NewLoadedEngine(int32_t applicationId, int32_t messageTypeId, const char* application,
                                        const char* messageType) {
    IndexedEngine* engine = nullptr;
    try {
        engine =
            new IndexedEngine(applicationId, messageTypeId, application, messageType, m_session, *m_codeSet);
    } catch (const std::bad_alloc&) {
        engine = nullptr;
    }
    // The constructor allocates the rule base without throwing, so running out of memory can also
    // show as an engine without rules; both cases end here.
    if (engine == nullptr || engine->GetRules() == nullptr) {
        delete engine;
        ZR_RULES_REPORT(-2056, kSource);
        return nullptr;
    }
    engine->GetRules()->SetAverageArgumentCount(AverageArgumentCount());
    engine->reloadState = 0;
    m_counters.loads.fetch_add(1, std::memory_order_relaxed);
    // The engine joins the list after a successful load, so a failed one can simply be deleted.
    // Placing it in the index is left to the caller.
    if (!engine->GetRules()->load()) {
        delete engine;
        return nullptr;
    }
    Register(engine);
    engine->stamp = NextStamp();
    m_counters.masters.fetch_add(1, std::memory_order_relaxed);
    return engine;
}

IndexedEngine* RuleSet::NewCopy(IndexedEngine& master) {
    IndexedEngine* copy = nullptr;
    try {
        copy = new IndexedEngine(master);
    } catch (const std::bad_alloc&) {
        copy = nullptr;
    }
    if (copy == nullptr || copy->GetRules() == nullptr) {
        delete copy;
        ZR_RULES_REPORT(-2056, kSource);
        return nullptr;
    }
    // Sharing the master's stamp is what marks the copy as current; IsCurrentCopy compares the
    // two, and a new stamp on the master makes the copy stale.
    copy->stamp = master.stamp;
    Register(copy);
    m_counters.copies.fetch_add(1, std::memory_order_relaxed);
    return copy;
}

// Makes the engine the calling thread's own, creating the thread's slot on first use. A previous
// engine in the slot is overwritten, not released, so ResolveIds lets go of it beforehand.
int RuleSet::Record(IndexedEngine* engine) {
    ThreadSlot* slot = m_shared->holder->Get();
    if (slot == nullptr) {
        slot = new (std::nothrow) ThreadSlot;
        // The slot shares ownership of the mutex and thread key, so they are still there when the
        // thread ends after the RuleSet is gone.
        if (slot != nullptr) slot->shared = m_shared;
        if (slot == nullptr || m_shared->holder->Set(slot) != 0) {
            delete slot;
            ZR_RULES_REPORT(-2047, kSource);
            return 0;
        }
    }
    slot->engine = engine;
    return 1;
}

void RuleSet::KeepRecorded(IndexedEngine* engine) {
    // ResolveIds has set the thread's own engine free; a request refused after that has to hold it
    // again, or another thread could take it while this one still has it recorded.
    if (ThreadEngine() == engine) engine->useState = IndexedEngine::kHeld;
}

// Clears the thread's pointer alone; the engine is neither freed nor unlinked, which stays with
// the caller.
void RuleSet::Forget() {
    ThreadSlot* slot = Slot();
    if (slot != nullptr) slot->engine = nullptr;
}

// Lets go of the thread's engine with the shared mutex held. A private engine is unlinked and
// returned for the caller to delete after unlocking; a master stays loaded and becomes free for
// the next thread.
IndexedEngine* RuleSet::ReleaseEngineLocked(ThreadSlot* slot) {
    IndexedEngine* engine = slot->engine;
    slot->engine = nullptr;
    slot->generation = 0;
    if (engine == nullptr) return nullptr;
    if (engine->useState == IndexedEngine::kPrivate) {
        UnlinkEngine(engine);
        return engine;
    }
    engine->useState = IndexedEngine::kFree;
    return nullptr;
}

void ReleaseThreadEngine(void* value) {
    auto* slot = static_cast<ThreadSlot*>(value);
    if (slot == nullptr) return;
    // This local reference keeps the mutex alive until the lock is released and the slot, perhaps
    // the last other owner, is deleted.
    std::shared_ptr<RuleSetShared> shared = slot->shared;
    IndexedEngine* unlinked = nullptr;
    {
        ZRMutexLocker lock(shared->mutex);
        // The owner is null once the RuleSet is gone; the engine pointer in the slot is then not
        // touched.
        if (shared->owner != nullptr) unlinked = shared->owner->ReleaseEngineLocked(slot);
    }
    // A private engine is the thread's own: freed without holding up the other threads.
    delete unlinked;
    delete slot;
    // The last slot of a destroyed RuleSet takes the shared part, and its thread key, with it.
}

// Puts a new master in place of one another thread is still evaluating. The old one cannot be
// deleted here, so it turns private and leaves the index. Its index row exists, since a master is
// found through it.
void RuleSet::ReplaceMaster(IndexedEngine* old, IndexedEngine* fresh) {
    Invalidate();
    AppIdIndex* apps = m_index.At(old->messageTypeId);
    apps->SetAt(old->intget(), fresh);
    old->useState = IndexedEngine::kPrivate;  // its holder frees it at its next release
    fresh->useState = IndexedEngine::kHeld;
}

int RuleSet::HoldOrDrop(IndexedEngine*& engine, int result) {
    if (result != 0) {
        engine->useState = IndexedEngine::kHeld;
        return result;
    }
    // The next evaluation of the pair reads it again from the database.
    Forget();
    // The thread's slot was cleared first, so it never points at a freed engine. Destroying a
    // master also empties its index slot, which makes the next request load anew.
    DestroyEngine(engine);
    engine = nullptr;
    return 0;
}

// Builds a new master beside the one in use: read whole from the database, or copied from the old
// one with one subscription or the pending ones reloaded. The caller puts it in the index; on
// failure the old master is untouched.
IndexedEngine* RuleSet::Replacement(IndexedEngine& master, bool whole, const char* application,
                                    const char* messageType, const char* subscription) {
    if (whole) return NewLoadedEngine(master.intget(), master.messageTypeId, application, messageType);
    IndexedEngine* fresh = NewCopy(master);
    if (fresh == nullptr) return nullptr;
    int updated = 0;
    if (subscription != nullptr) {
        updated = fresh->Reload(RulesObj::RELOAD_SUBSCRIPTION, subscription, AverageArgumentCount());
    } else {
        // ApplyPendingReloads does nothing unless the state says subscriptions are waiting.
        fresh->reloadState = 2;  // the copied pending list
        updated = fresh->ApplyPendingReloads(AverageArgumentCount());
    }
    if (!updated) {
        // The engine is still marked as a copy here, so destroying it leaves the index and its
        // master alone.
        DestroyEngine(fresh);
        return nullptr;
    }
    fresh->reloadState = 0;
    // From here on it counts as a master, so UnlinkEngine will look after its index slot. The new
    // stamp makes copies of the old master stale.
    fresh->isCopy = false;
    fresh->stamp = NextStamp();
    m_counters.masters.fetch_add(1, std::memory_order_relaxed);
    return fresh;
}

// ---- Getting the calling thread's engine

int RuleSet::GetEngine(const char* application, const char* messageType, IndexedEngine*& engine) {
    // The engine this thread took last time serves again without the lock while nothing was
    // reloaded, replaced or removed since: no other thread evaluates it or changes what this reads.
    ThreadSlot* slot = Slot();
    // The acquire load is the only check against other threads on this path, so each change that
    // makes a recorded engine unfit has to go through Invalidate.
    if (slot != nullptr && slot->engine != nullptr &&
        slot->generation == m_generation.load(std::memory_order_acquire)) {
        const RulesObj* rules = slot->engine->GetRules();
        int32_t applicationId = 0;
        int32_t messageTypeId = 0;
        // The thread may now ask for another application or message type, so the pair is compared
        // before the engine is reused.
        if (rules != nullptr && rules->IsSameAppMsg(application, messageType, applicationId, messageTypeId)) {
            engine = slot->engine;
            return 1;
        }
    }
    ZRMutexLocker lock(m_shared->mutex);
    int result = TakeEngineLocked(application, messageType, engine);
    // The slot is read again because Record may just have created it. The generation is also read
    // after the call, as replacing a master changes it, and a value taken earlier would force the
    // lock next time.
    slot = Slot();
    if (slot != nullptr)
        slot->generation =
            result != 0 && slot->engine == engine ? m_generation.load(std::memory_order_relaxed) : 0;
    return result;
}

// Resolves the pair, then makes the engine usable by this thread alone. ResolveIds returns a
// current private copy, a free master recorded for this thread, or a master held by another;
// GetThreadEngine deals with the last two.
int RuleSet::TakeEngineLocked(const char* application, const char* messageType, IndexedEngine*& engine) {
    int32_t applicationId = -1;
    int32_t messageTypeId = -1;
    if (!ResolveIds(application, messageType, 1, true, applicationId, messageTypeId, engine) ||
        engine == nullptr)
        return 0;
    if (engine->useState == IndexedEngine::kPrivate) return 1;  // the thread's copy, still current
    return GetThreadEngine(application, messageType, engine);
}

bool RuleSet::IsCurrentCopy(const IndexedEngine* copy, const char* application,
                            const char* messageType) const {
    // Only copies qualify. A deferred reload gives the master a new stamp at once, so its copies
    // go stale when the reload is marked, not when it is applied.
    if (!copy->isCopy || copy->GetRules() == nullptr) return false;
    int32_t applicationId = 0;
    int32_t messageTypeId = 0;
    if (!copy->GetRules()->IsSameAppMsg(application, messageType, applicationId, messageTypeId)) return false;
    const IndexedEngine* master = Master(applicationId, messageTypeId);
    return master != nullptr && master->stamp == copy->stamp;
}

// Finds the engine of a pair and lets go of what the thread held before. A result of 1 with a null
// engine means, with create 0, that nothing is loaded for the pair. An engine returned as held
// belongs to another thread, because this thread's own has been set free by then.
int RuleSet::ResolveIds(const char* application, const char* messageType, int create, bool keepCopy,
                        int32_t& applicationId, int32_t& messageTypeId, IndexedEngine*& engine) {
    applicationId = -1;
    messageTypeId = -1;
    ThreadSlot* slot = Slot();
    engine = slot != nullptr ? slot->engine : nullptr;
    if (engine != nullptr && engine->useState == IndexedEngine::kPrivate) {
        // A copy made while another thread held the master serves this thread's next evaluations
        // of the pair while that master is current and unreloaded, so copies are made once.
        if (keepCopy && IsCurrentCopy(engine, application, messageType)) return 1;
        // The slot is emptied before the engine is destroyed, so no pointer to freed memory stays
        // behind.
        slot->engine = nullptr;
        DestroyEngine(engine);
        engine = nullptr;
    }
    if (engine != nullptr) {
        RulesObj* rules = engine->GetRules();
        if (rules != nullptr && rules->IsSameAppMsg(application, messageType, applicationId, messageTypeId)) {
            // Free but still recorded: the caller can now tell it from a master held elsewhere,
            // and holds it again when done.
            engine->useState = IndexedEngine::kFree;
            return 1;
        }
        slot->engine = nullptr;
        engine->useState = IndexedEngine::kFree;
        engine = nullptr;
        applicationId = -1;
        messageTypeId = -1;
    }
    // Ids read from the database and the rule base they name come from one commit.
    std::optional<zr::db::ReadSnapshot> snapshot;
    if (create != 0 && (m_applicationNames.Id(application) < 0 || m_messageTypeNames.Id(messageType) < 0))
        snapshot.emplace(m_session);
    // With create 0 names missing from the caches are not looked up, so the ids can still be -1
    // after success.
    if (!LookupIds(application, messageType, applicationId, messageTypeId, create)) return 0;
    if (applicationId < 0 || messageTypeId < 0) return create == 0 ? 1 : 0;

    IndexedEngine* master = Master(applicationId, messageTypeId);
    if (master != nullptr && master->useState == IndexedEngine::kHeld) {
        engine = master;
        return 1;
    }
    if (master == nullptr) {
        if (create == 0) return 1;
        if (!CreateMasterEngine(applicationId, messageTypeId, application, messageType, master)) return 0;
    }
    // Recording ties the free or new master to this thread, so that the end of the evaluation
    // releases it.
    if (!Record(master)) return 0;
    engine = master;
    return 1;
}

int RuleSet::LookupIds(const char* application, const char* messageType, int32_t& applicationId,
                       int32_t& messageTypeId, int create) {
    if (!m_usable) return 0;
    applicationId = m_applicationNames.Id(application);
    messageTypeId = m_messageTypeNames.Id(messageType);
    if (applicationId >= 0 && messageTypeId >= 0) return 1;
    // Without create the answer comes from the caches alone; the database is not asked and an
    // unknown name leaves its id at -1.
    if (create == 0) return 1;
    int32_t foundApplication = -1;
    int32_t foundMessageType = -1;
    int32_t error = 0;
    {
        // The session mutex is taken while the shared mutex is held. Code that needs both has to
        // keep this order, or two threads could block each other.
        ZRMutexLocker lock(m_session->mutex());
        if (!m_sql->GetAppMsgIds(application, messageType, foundApplication, foundMessageType, error))
            return 0;
    }
    // An id already cached is kept, and only the missing name is added from the result.
    if (applicationId < 0) {
        applicationId = foundApplication;
        m_applicationNames.Id(application, applicationId);
        // Adding an entry clears the sorted flag, and an unsorted list answers -1 to every lookup,
        // so it is sorted again at once.
        m_applicationNames.SortUp();
    }
    if (messageTypeId < 0) {
        messageTypeId = foundMessageType;
        m_messageTypeNames.Id(messageType, messageTypeId);
        m_messageTypeNames.SortUp();
    }
    return 1;
}

int RuleSet::CreateMasterEngine(int32_t applicationId, int32_t messageTypeId, const char* application,
                                const char* messageType, IndexedEngine*& engine) {
    engine = nullptr;
    // An id the index cannot hold is refused before anything is allocated.
    if (applicationId < 0 || applicationId >= AppIdIndex::kMaxIndex || messageTypeId < 0 ||
        messageTypeId >= NSparseArray<AppIdIndex, 1>::kMaxIndex) {
        ZR_RULES_REPORT(-2056, kSource);
        return 0;
    }
    AppIdIndex* apps = m_index.At(messageTypeId);
    if (apps == nullptr) {
        apps = new (std::nothrow) AppIdIndex(messageTypeId);
        // The index takes the new row over only when SetAt succeeds; otherwise it is still ours to
        // delete.
        if (apps == nullptr || !m_index.SetAt(messageTypeId, apps)) {
            delete apps;
            ZR_RULES_REPORT(-2056, kSource);
            return 0;
        }
    }
    IndexedEngine* fresh = NewLoadedEngine(applicationId, messageTypeId, application, messageType);
    if (fresh == nullptr) return 0;
    if (!apps->SetAt(applicationId, fresh)) {
        // The engine is already in the list, so it has to be unlinked as well as deleted; the
        // index slot does not name it and stays as it is.
        DestroyEngine(fresh);
        ZR_RULES_REPORT(-2056, kSource);
        return 0;
    }
    engine = fresh;
    return 1;
}

int RuleSet::GetThreadEngine(const char* application, const char* messageType, IndexedEngine*& engine) {
    // A free master is taken over here: pending reloads are applied in place, since no other
    // thread is using it, and it is then held.
    if (engine->useState != IndexedEngine::kHeld) {
        const int pending = engine->reloadState;
        if (pending == 1) m_counters.loads.fetch_add(1, std::memory_order_relaxed);
        // The option is read only when a reload needs it.
        int result = pending == 0 && engine->GetRules() != nullptr
                         ? 1
                         : engine->ApplyPendingReloads(AverageArgumentCount());
        // Copies made before the reload carry the old stamp and must not pass as current.
        if (pending != 0) engine->stamp = NextStamp();
        return HoldOrDrop(engine, result);
    }
    IndexedEngine* master = engine;
    if (master->reloadState == 0) {
        // Another thread is evaluating the master, so this one works on a copy. If thread A holds
        // the master and B asks for the pair, B gets a copy with the same stamp and keeps it for
        // later calls until that stamp changes.
        IndexedEngine* copy = NewCopy(*master);
        if (copy == nullptr) return 0;
        if (!Record(copy)) {
            // An engine in no thread's slot would never be released, so the copy cannot be kept.
            DestroyEngine(copy);
            return 0;
        }
        engine = copy;
        return 1;
    }
    // The master is in use and due for a reload, so it cannot be changed in place. Its holder
    // finishes on the old rules while this thread and later ones get the replacement.
    IndexedEngine* fresh = Replacement(*master, master->reloadState == 1, application, messageType, nullptr);
    if (fresh == nullptr) return 0;
    ReplaceMaster(master, fresh);
    engine = fresh;
    return Record(fresh);
}

// ---- Reloads and the end of an evaluation

int RuleSet::ReloadAll(char* application, char* messageType, int now) {
    return ReloadComponent(application, messageType, ZRR_COMPONENT_RULEBASE, messageType, now);
}

int RuleSet::ReloadComponent(char* application, char* messageType, ZRRComponentTypes componentType,
                             char* name, int now) {
    return RulesAtEdge(0, kSource, __LINE__,
                       [&] { return ReloadNamed(application, messageType, componentType, name, now); });
}

int RuleSet::ReloadNamed(char* application, char* messageType, ZRRComponentTypes componentType, char* name,
                         int now) {
    if (!m_usable) return 0;
    _ZRClearError();
    // A subscription no table can hold is refused before anything is marked: a pending entry of it
    // would fail every later evaluation of the pair.
    if (componentType == ZRR_COMPONENT_SUBSCRIPTION && !IsSubscriptionName(name)) {
        ZR_RULES_REPORT(-2052, kSource);
        return 0;
    }
    ZRMutexLocker lock(m_shared->mutex);
    // Raised before the engine is looked up, so threads on the lock-free path of GetEngine come to
    // the mutex and see the reload.
    Invalidate();
    int32_t applicationId = -1;
    int32_t messageTypeId = -1;
    IndexedEngine* engine = nullptr;
    // The flag now doubles as create: a deferred reload neither asks the database for names nor
    // loads an engine. A private copy is never kept here, since the reload concerns the master.
    if (!ResolveIds(application, messageType, now, false, applicationId, messageTypeId, engine)) return 0;
    // The result 2 tells that a deferred reload found no engine for the pair; there is nothing to
    // mark, and the first request will read the current data.
    if (engine == nullptr) return now == 0 ? 2 : 0;
    return ReloadEngine(application, messageType, componentType, name, now, engine);
}

int RuleSet::ReloadEngine(const char* application, const char* messageType, int componentType, char* name,
                          int now, IndexedEngine*& engine) {
    const int average = AverageArgumentCount();
    if (componentType != RulesObj::RELOAD_ALL && componentType != RulesObj::RELOAD_SUBSCRIPTION) {
        // Refused before anything changes: the engine stays as it was.
        ZR_RULES_REPORT(-2052, kSource);
        KeepRecorded(engine);
        return 0;
    }
    // A deferred reload only leaves a mark. The new stamp makes existing copies stale, and
    // GetThreadEngine applies the mark when the pair is next asked for.
    if (now == 0) {
        if (!engine->MarkReload(componentType, name)) return 0;
        engine->stamp = NextStamp();
        // ResolveIds left this thread's engine free but recorded, so it is held again; a master
        // held by another thread is already in this state.
        engine->useState = IndexedEngine::kHeld;
        return 1;
    }
    // Not held means no other thread is using it, so it is reloaded in place and dropped if that
    // fails.
    if (engine->useState != IndexedEngine::kHeld) {
        if (componentType == RulesObj::RELOAD_ALL) m_counters.loads.fetch_add(1, std::memory_order_relaxed);
        int result = engine->Reload(componentType, name, average);
        engine->stamp = NextStamp();
        return HoldOrDrop(engine, result);
    }
    IndexedEngine* master = engine;
    IndexedEngine* fresh =
        Replacement(*master, componentType == RulesObj::RELOAD_ALL, application, messageType, name);
    if (fresh == nullptr) return 0;
    // Recording comes before the index changes, so a failure here can discard the new engine and
    // leave the old master serving.
    if (!Record(fresh)) {
        DestroyEngine(fresh);
        return 0;
    }
    ReplaceMaster(master, fresh);
    engine = fresh;
    return 1;
}

// Ends the thread's use of its engine: a master becomes free and stays loaded, a private copy is
// freed. Until this is called a master stays held, and other threads asking for the same pair work
// on copies.
int RuleSet::EndEvaluation() {
    return RulesAtEdge(0, kSource, __LINE__, [&] {
        if (!m_usable) return 0;
        ThreadSlot* slot = Slot();
        if (slot != nullptr && slot->engine != nullptr) {
            IndexedEngine* unlinked = nullptr;
            {
                ZRMutexLocker lock(m_shared->mutex);
                unlinked = ReleaseEngineLocked(slot);
            }
            // Freed after the mutex is released, so taking down a whole rule base does not hold up
            // other threads. With a master this is null and nothing happens.
            delete unlinked;
        }
        if (m_formatter != nullptr && m_formatter->engine != nullptr) m_formatter->engine->ThreadCleanup();
        return 1;
    });
}
