#pragma once
// The worker of single options and of the database-wide listing of option values.
#include "xrrules/zrrapi.h"
#include "zrcommon/zrctyparray.h"

class ZRRMVDb;

// Results are 1 for success and 0 for failure.
class ZRRMOpt {
  public:
    explicit ZRRMOpt(ZRRMVDb* store, float version = 5.6f) : m_store(store), m_version(version) {}
    virtual ~ZRRMOpt() = default;
    ZRRMOpt(const ZRRMOpt&) = delete;
    ZRRMOpt& operator=(const ZRRMOpt&) = delete;

    long AddOption(const ZRROption* key, const ZRROptionData* data);
    long UpdateOption(const ZRROption* key, const ZRROptionUpdate* update, int optSeqNum);
    long ResequenceOption(const ZRROption* key, int from, int to);
    long DeleteOption(const ZRROption* key, int optSeqNum);

    // Every option of that action and option name in the database, by value, action and option number.
    // It makes no permission check: the format tool looks up the "reformat" targets of every
    // subscription through it.
    long GetFirstOptionValue(const char* actName, const char* optName, ZRROption* key,
                             ZRROptionReadData* data);
    long GetNextOptionValue(ZRROption* key, ZRROptionReadData* data);

  private:
    ZRRMVDb* m_store;
    float m_version;
    ZRctypArray<ZRROption> m_keys;
    ZRctypArray<ZRROptionReadData> m_values;
    int m_cursor = 0;
};
