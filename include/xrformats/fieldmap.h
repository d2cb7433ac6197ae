#pragma once
// A snapshot of how the output fields of an output format are fed, kept in memory or in a text file,
// and applied to an output format. Made and driven through the manager's map-object operations.
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "xrformats/xrformatsexport.h"

class ZRFMgr;

#pragma pack(push, 1)

// One output field's settings.
struct FieldMapInfo {
    char fieldName[121];
    char controlName[121];
    int16_t accessMode;
    int16_t subscript;
    char inFieldName[121];
};

#pragma pack(pop)

class XRFORMATS_API FieldMap {
  public:
    explicit FieldMap(ZRFMgr* owner);
    ~FieldMap();
    FieldMap(const FieldMap&) = delete;
    FieldMap& operator=(const FieldMap&) = delete;

    // Reads an output format (flat, or compound through its children) into the map: 1, or 0 with
    // the error number set. Two output fields of one name give 0 with -2642, the entries installed.
    short GetMap(const char* formatName, const char* mapName);
    // Applies the entries to an output format. Flags: 1 copies the output control, 2 the access mode
    // and subscript; the input field is always copied.
    short PutMap(const char* formatName, const char* mapName, unsigned int flags);
    short Load(std::istream& in);
    short Save(std::ostream& out);
    void Dump();
    int GetSize() const { return m_count; }
    FieldMapInfo* GetEntry(int index) const;
    int32_t GetErrorNo() const { return m_errorNo; }
    const char* GetFormatName() const { return m_formatName; }
    const char* GetMapName() const { return m_mapName; }

  private:
    // An owning array of entry pointers: room for 20 at first, doubling when full.
    struct Entries {
        FieldMapInfo** items = nullptr;
        int capacity = 0;
        int count = 0;
        ~Entries();
        bool add(const FieldMapInfo& entry);
    };
    // Format name to what a walk knows of it; each walk reads a format once.
    using Walked = std::map<std::string, int>;
    short ReadFormat(const char* formatName, Entries& entries, int32_t& noted, Walked& walked, int depth);
    short ApplyToFormat(const char* formatName, unsigned int flags, Walked& walked, int depth);
    void install(Entries& entries);

    int32_t m_errorNo = 0;
    char m_formatName[121] = {};
    char m_mapName[121] = {};
    ZRFMgr* m_owner;
    FieldMapInfo** m_items = nullptr;
    int m_capacity = 0;
    int m_count = 0;
};
