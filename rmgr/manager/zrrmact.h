#pragma once
// The worker of actions and of the options of one action.
#include "xrrules/zrrapi.h"
#include "zrcommon/zrctyparray.h"

class ZRRMVDb;
class ZRRMOpt;

// Results are 1 for success and 0 for failure; the store checks the records of the changes.
class ZRRMAct {
  public:
    explicit ZRRMAct(ZRRMVDb* store, float version = 5.6f) : m_store(store), m_version(version) {}
    virtual ~ZRRMAct();
    ZRRMAct(const ZRRMAct&) = delete;
    ZRRMAct& operator=(const ZRRMAct&) = delete;

    long AddAction(const ZRRAction* key, const ZRRActionData* data, int* actSeqNum);
    long UpdateAction(const ZRRAction* key, const ZRRActionUpdate* update, int actSeqNum);
    long ResequenceAction(const ZRRAction* key, int from, int to);
    long DeleteAction(const ZRRAction* key, int actSeqNum);
    long AddOption(const ZRROption* key, const ZRROptionData* data);
    long UpdateOption(const ZRROption* key, const ZRROptionUpdate* update, int optSeqNum);
    long ResequenceOption(const ZRROption* key, int from, int to);
    long DeleteOption(const ZRROption* key, int optSeqNum);

    // The options of the key's action, or of every action of the subscription for action number 0.
    long GetFirstOption(const ZRROption* key, ZRROptionReadData* data);
    long GetNextOption(ZRROptionReadData* data);
    // The database-wide option-value listing, kept in a value worker made anew by every first call.
    long GetFirstOptionValue(const char* actName, const char* optName, ZRROption* key,
                             ZRROptionReadData* data);
    long GetNextOptionValue(ZRROption* key, ZRROptionReadData* data);

  private:
    ZRRMVDb* m_store;
    float m_version;
    ZRctypArray<ZRROptionReadData> m_options;
    int m_cursor = 0;
    ZRRMOpt* m_values = nullptr;
};
