#pragma once
// A list of names with their ids, searched by binary search once sorted ascending: the rules engine's
// caches of application group and message type names.
#include <cstdint>

#include "pvx26tools/zrargs.h"
#include "xrengine/xrengineexport.h"
#include "zrcommon/narray.h"

class XRENGINE_API NamedId : public StringArg {
  public:
    NamedId(const char* name, int32_t id) : StringArg(name), m_id(id) {}
    int32_t GetId() const { return m_id; }

  private:
    int32_t m_id;
};

class XRENGINE_API NamedList : public NSearchArray<StringArg, 1> {
  public:
    NamedList() : NSearchArray<StringArg, 1>(1, true) {}
    NamedList(const NamedList& other);
    NamedList& operator=(const NamedList&) = delete;
    ~NamedList() override;

    // The id of the first entry with this name, or -1; only a list sorted ascending is searched.
    int Id(const char* name) const;
    // Appends the name with its id, leaving the list unsorted: the new count, or -1 when it cannot
    // be stored.
    int Id(const char* name, int32_t id);
    void SortUp();
    void SortDown();
    // 1 ascending, -1 descending, 0 unsorted.
    int SortedFlag() const { return m_sortedFlag; }

  private:
    int m_sortedFlag = 0;
};
