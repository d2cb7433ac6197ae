// Field maps: the settings of an output format's fields, read from the database, written to and read
// from a text file, and applied to an output format.
#include "xrformats/fieldmap.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "fmgrinternal.h"
#include "utik21/logobject.h"
#include "xrformats/zrfmgr.h"

using namespace zr::fmgr;

namespace {

// Keeps the field settings of a format in memory and moves them between the database, a line-based
// text file and the output formats they are applied to. Both ways of reading fill a separate
// Entries list, which install puts in place only once the read got through, so a read that breaks
// off leaves the earlier map whole. Compound formats are walked recursively through their
// children, with a Walked table that ends repeats and loops. The ZRFMgrDB methods at the end
// forward to a FieldMap, and those that read, apply, load or save also carry its error number over
// to the manager.
constexpr int32_t kStreamBad = -2640;
constexpr int32_t kBadFile = -2641;
constexpr int32_t kDuplicate = -2642;
constexpr const char* kFileHeader = "FieldMap Version 1.0";
constexpr int kFirstCapacity = 20;
constexpr int kMaxDepth = 100;
constexpr long kMaxEntries = 1000000;
// A line of the file, its newline included, fits in 1,024 bytes.
constexpr std::streamsize kLineBuffer = 1024;
// What the walks know of a format: being read, or read with or without output fields.
constexpr int kWalking = 0;
constexpr int kWithFields = 1;
constexpr int kWithoutFields = 2;

// Clears the whole field and copies at most ZRFMGR_NAME_SIZE - 1 bytes, so the result is always
// terminated; null gives an empty name. The text must not lie inside the field, because the field
// is cleared first.
void copyName(char* field, const char* text) {
    std::memset(field, 0, ZRFMGR_NAME_SIZE);
    if (text != nullptr) std::strncpy(field, text, ZRFMGR_NAME_SIZE - 1);
}

void copyName(char* field, const std::string& text) {
    copyName(field, text.c_str());
}

// A whole decimal number within [low, high], else false.
bool wholeNumber(const std::string& line, long low, long high, long& value) {
    if (line.empty()) return false;
    const char* end = line.data() + line.size();
    const auto [ptr, ec] = std::from_chars(line.data(), end, value);
    // The number must use up the whole line: "12" passes, while "12x", " 12" and "+12" do not. A
    // number too large for long fails through ec. After a false answer, value may still hold a
    // number outside the range.
    return ec == std::errc() && ptr == end && value >= low && value <= high;
}

// The names of a compound format's children, in order.
std::vector<std::string> childNames(ZRFMgr& owner, const char* formatName) {
    // The list is complete before a caller goes down into a child, so the childNames call for that
    // child never starts in the middle of this walk.
    std::vector<std::string> names;
    auto child = blankRecord<ZRFMgrRepeatFormatInfo>();
    for (short ok = owner.GetFirstChildFormat(formatName, &child); ok == 1;
         ok = owner.GetNextChildFormat(&child)) {
        names.emplace_back(child.childFormatName, boundedLength(child.childFormatName, ZRFMGR_NAME_SIZE));
    }
    return names;
}

// A name the file's line format can carry: no line break or other control character.
bool writableName(const char* field) {
    for (size_t i = 0, n = boundedLength(field, ZRFMGR_NAME_SIZE); i < n; ++i) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // count as control characters.
        const unsigned char c = static_cast<unsigned char>(field[i]);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

}  // namespace

// The list owns both the array and the entries it points to. After install it is empty, and
// nothing is deleted here.
FieldMap::Entries::~Entries() {
    for (int i = 0; i < count; ++i) delete items[i];
    delete[] items;
}

// Stores a copy of the entry and answers false when memory runs out, with the entries so far still
// in place. The capacity grows 20, 40, 80 and so on.
bool FieldMap::Entries::add(const FieldMapInfo& entry) {
    if (count == capacity) {
        const int grown = capacity == 0 ? kFirstCapacity : capacity * 2;
        FieldMapInfo** bigger = new (std::nothrow) FieldMapInfo*[grown];
        if (bigger == nullptr) return false;
        // Only the pointers move to the larger array; the entries keep their addresses.
        for (int i = 0; i < count; ++i) bigger[i] = items[i];
        delete[] items;
        items = bigger;
        capacity = grown;
    }
    FieldMapInfo* copy = new (std::nothrow) FieldMapInfo(entry);
    if (copy == nullptr) return false;
    items[count++] = copy;
    return true;
}

FieldMap::FieldMap(ZRFMgr* owner) : m_owner(owner) {}

FieldMap::~FieldMap() {
    for (int i = 0; i < m_count; ++i) delete m_items[i];
    delete[] m_items;
}

// Takes over the list's array and frees the map's own entries, so pointers handed out earlier by
// GetEntry are no longer valid.
void FieldMap::install(Entries& entries) {
    for (int i = 0; i < m_count; ++i) delete m_items[i];
    delete[] m_items;
    m_items = entries.items;
    m_capacity = entries.capacity;
    m_count = entries.count;
    // Emptied so that the destructor of Entries does not free what the map now owns.
    entries.items = nullptr;
    entries.capacity = entries.count = 0;
}

// The entry stays the map's property and lasts until the next install or the map's end. An index
// out of range gives null and leaves the error number alone.
FieldMapInfo* FieldMap::GetEntry(int index) const {
    if (index < 0 || index >= m_count) return nullptr;
    return m_items[index];
}

// Duplicate field names give 0 with kDuplicate although the new map is installed; with other
// errors the earlier map and its names stay. A caller must look at the error number to tell the
// two apart.
short FieldMap::GetMap(const char* formatName, const char* mapName) {
    return oneCommit(m_owner != nullptr ? m_owner->GetSession() : nullptr, m_errorNo, [&]() -> short {
        m_errorNo = kOk;
        if (m_owner == nullptr) return refuse(m_errorNo, kReservedId);
        if (formatName == nullptr) return refuse(m_errorNo, kNotFound);
        Entries entries;
        int32_t noted = kOk;
        Walked walked;
        if (!ReadFormat(formatName, entries, noted, walked, 0)) return 0;
        copyName(m_formatName, formatName);
        copyName(m_mapName, mapName);
        install(entries);
        m_errorNo = noted;
        return noted == kOk ? 1 : 0;
    });
}

// Appends the output fields of a format, or of everything below a compound one, to entries.
// Answers 0 only for a failure that ends the whole walk; duplicates are put in noted and the walk
// goes on.
short FieldMap::ReadFormat(const char* formatName, Entries& entries, int32_t& noted, Walked& walked, int depth) {
    if (depth >= kMaxDepth) return refuse(m_errorNo, kReservedId);
    // Each format is read once: a child met again adds what it added before, which can only repeat
    // field names, and a format already being read (a loop) is a leaf.
    const auto [seen, first] = walked.try_emplace(formatName, kWalking);
    if (!first) {
        // With B listed twice under A, the second B adds no entries, but if B has output fields
        // their names would repeat, so the duplicate is noted. A format without fields, or one
        // still being read, passes silently.
        if (seen->second == kWithFields) noted = kDuplicate;
        return 1;
    }
    // The manager's messages while the format is read are captured, so a failure can name its cause.
    QORV::UTIK::MessageListLog messages;
    QORV::UTIK::LogMessageCapture capture(messages);
    QORV::UTIK::ScopeLogger scope(capture);
    auto format = blankRecord<ZRFMgrFormatInfo>();
    auto flat = blankRecord<ZRFMgrFlatFormatInfo>();
    if (!m_owner->GetFormat(formatName, &format, &flat)) {
        auto last = messages.FindLastErrorMessage();
        // The last captured error message gives the cause if there is one, else the manager's own
        // number. The code is taken before Clear empties the list that last points into.
        m_errorNo = last != messages.end() ? last->GetCode() : m_owner->GetErrorNo();
        if (m_errorNo == kOk) m_errorNo = kNotFound;  // a failed read always says so
        messages.Clear();
        return 0;
    }
    messages.Clear();
    const int before = entries.count;
    bool childFields = false;
    if (format.compoundInd != 0) {
        for (const std::string& child : childNames(*m_owner, formatName)) {
            if (!ReadFormat(child.c_str(), entries, noted, walked, depth + 1)) return 0;
            // The entry count alone would miss a child read earlier. If A holds X and C, and C
            // holds only X, then C adds no entries, yet X is marked kWithFields and so C is too. A
            // child still being read does not count.
            childFields = childFields || walked[child] == kWithFields;
        }
    } else {
        // An input format has no place in a map, and one found below a compound format ends the
        // whole walk.
        if (format.inputInd != 0) return refuse(m_errorNo, kNotFound);
        auto field = blankRecord<ZRFMgrOutFieldInfo>();
        for (short ok = m_owner->GetFirstFieldFromOutputFormat(formatName, &field); ok == 1;
             ok = m_owner->GetNextFieldFromOutputFormat(&field)) {
            FieldMapInfo entry;
            std::memset(&entry, 0, sizeof entry);
            copyText(entry.fieldName, sizeof entry.fieldName,
                     std::string_view(field.fieldName, boundedLength(field.fieldName, ZRFMGR_NAME_SIZE)));
            copyText(entry.controlName, sizeof entry.controlName,
                     std::string_view(field.controlName, boundedLength(field.controlName, ZRFMGR_NAME_SIZE)));
            copyText(entry.inFieldName, sizeof entry.inFieldName,
                     std::string_view(field.inFieldName, boundedLength(field.inFieldName, ZRFMGR_NAME_SIZE)));
            entry.accessMode = field.accessMode;
            entry.subscript = field.subscript;
            // A repeated name is only noted; its entry still goes on the list. The comparison can
            // use strcmp because copyText ends each name and cuts its trailing blanks.
            for (int i = 0; i < entries.count; ++i) {
                if (std::strcmp(entries.items[i]->fieldName, entry.fieldName) == 0) {
                    noted = kDuplicate;
                    break;
                }
            }
            entries.add(entry);
        }
    }
    walked[formatName] = childFields || entries.count > before ? kWithFields : kWithoutFields;
    return 1;
}

// Applies the entries now in memory, whether they came from GetMap or Load. The format need not be
// the one the map was read from.
short FieldMap::PutMap(const char* formatName, const char*, unsigned int flags) {
    m_errorNo = kOk;
    if (m_owner == nullptr) return refuse(m_errorNo, kReservedId);
    if (formatName == nullptr) return refuse(m_errorNo, kNotFound);
    Walked walked;
    return ApplyToFormat(formatName, flags, walked, 0);
}

// Stops at the first format that cannot be read or is an input format. Fields updated before that
// are not put back here; that is left to the transaction around the call, which ZRFMgrDB::PutMap
// provides.
short FieldMap::ApplyToFormat(const char* formatName, unsigned int flags, Walked& walked, int depth) {
    if (depth >= kMaxDepth) return refuse(m_errorNo, kReservedId);
    // A format met again (shared, or a loop) already has the map.
    if (!walked.try_emplace(formatName, kWalking).second) return 1;
    auto format = blankRecord<ZRFMgrFormatInfo>();
    auto flat = blankRecord<ZRFMgrFlatFormatInfo>();
    if (!m_owner->GetFormat(formatName, &format, &flat)) {
        // A format that cannot be read is not a place to put the map.
        m_errorNo = kNotFound;
        return 0;
    }
    if (format.compoundInd != 0) {
        for (const std::string& child : childNames(*m_owner, formatName)) {
            if (!ApplyToFormat(child.c_str(), flags, walked, depth + 1)) return 0;
        }
        return 1;
    }
    if (format.inputInd != 0) return refuse(m_errorNo, kNotFound);
    auto field = blankRecord<ZRFMgrOutFieldInfo>();
    for (short ok = m_owner->GetFirstFieldFromOutputFormat(formatName, &field); ok == 1;
         ok = m_owner->GetNextFieldFromOutputFormat(&field)) {
        const FieldMapInfo* entry = nullptr;
        // The first entry with the field's name wins, so of duplicates the later ones have no
        // effect here.
        for (int i = 0; i < m_count && entry == nullptr; ++i) {
            if (std::strncmp(m_items[i]->fieldName, field.fieldName, ZRFMGR_NAME_SIZE) == 0)
                entry = m_items[i];
        }
        // A field the map does not name keeps its settings.
        if (entry == nullptr) continue;
        // Bit 1 of flags carries the control name over and bit 2 the access mode and subscript;
        // the input field name is always set. With flags 0 the control name becomes empty and both
        // numbers -1; with flags 3 all four come from the entry.
        copyName(field.controlName, (flags & 1u) != 0 ? entry->controlName : "");
        copyName(field.inFieldName, entry->inFieldName);
        field.accessMode = (flags & 2u) != 0 ? entry->accessMode : int16_t{-1};
        field.subscript = (flags & 2u) != 0 ? entry->subscript : int16_t{-1};
        // The reads have filled the record since blankRecord set the guard word, so it is set
        // again before the record goes back.
        field.guard = ZR_RECORD_GUARD;
        m_owner->UpdateCurrentFieldInOutputFormat(&field);  // one field's refusal does not stop the rest
    }
    return 1;
}

// Writes the header, map name, format name and entry count, then five lines for each entry: two
// entries make 4 + 10 = 14 lines. Load depends on this order, the subscript before the access
// mode.
short FieldMap::Save(std::ostream& out) {
    m_errorNo = kOk;
    // A name with a line break would shift every line after it: nothing is written.
    bool writable = writableName(m_mapName) && writableName(m_formatName);
    for (int i = 0; i < m_count && writable; ++i) {
        const FieldMapInfo& e = *m_items[i];
        writable = writableName(e.fieldName) && writableName(e.controlName) && writableName(e.inFieldName);
    }
    if (!writable) return refuse(m_errorNo, kStreamBad);
    out << kFileHeader << '\n';
    if (out.bad()) return refuse(m_errorNo, kStreamBad);
    out << m_mapName << '\n' << m_formatName << '\n' << m_count << '\n';
    for (int i = 0; i < m_count; ++i) {
        const FieldMapInfo& e = *m_items[i];
        out << e.fieldName << '\n'
            << e.controlName << '\n'
            << e.inFieldName << '\n'
            << e.subscript << '\n'
            << e.accessMode << '\n';
    }
    out.flush();
    if (out.bad()) return refuse(m_errorNo, kStreamBad);
    return 1;
}

short FieldMap::Load(std::istream& in) {
    m_errorNo = kOk;
    // A stream already read to its end can be loaded again from the start. The bad bit is kept, so
    // a broken stream is still refused below.
    in.clear(in.rdstate() & ~(std::ios::eofbit | std::ios::failbit));
    in.seekg(0);
    if (!in.good()) return refuse(m_errorNo, kStreamBad);
    std::string line;
    // A line longer than the bound is a bad file: it is not read further, whatever its length.
    char buffer[kLineBuffer];
    // Reads one line into line, without its newline. It fails when nothing is left or the line
    // does not fit the buffer; a last line without a newline still counts.
    auto next = [&]() {
        in.getline(buffer, kLineBuffer);
        if (in.fail()) return false;
        // The count includes the newline unless the file ended first.
        const std::streamsize n = in.gcount() - (in.eof() ? 0 : 1);
        line.assign(buffer, static_cast<size_t>(n > 0 ? n : 0));
        return true;
    };
    auto fail = [this](int32_t error) -> short {
        m_errorNo = error;
        return 0;
    };
    if (!next()) return fail(kStreamBad);
    // The match is exact, so a trailing blank or carriage return makes it a bad file. A line that
    // cannot be read gives kStreamBad, one with the wrong content kBadFile.
    if (line != kFileHeader) return fail(kBadFile);
    std::string mapName, formatName;
    if (!next()) return fail(kStreamBad);
    mapName = line.substr(0, ZRFMGR_NAME_SIZE - 1);
    if (!next()) return fail(kStreamBad);
    formatName = line.substr(0, ZRFMGR_NAME_SIZE - 1);
    if (!next()) return fail(kStreamBad);
    long count = 0;
    // A count of 0 gives an empty map. Lines after the counted entries are not read.
    if (!wholeNumber(line, 0, kMaxEntries, count)) return fail(kBadFile);

    Entries entries;
    // The list grows with the entries actually read, so a large count over a short file ends at
    // the first missing line without reserving memory for the rest.
    for (long k = 0; k < count; ++k) {
        FieldMapInfo e;
        std::memset(&e, 0, sizeof e);
        char* names[] = {e.fieldName, e.controlName, e.inFieldName};
        for (char* name : names) {
            if (!next()) return fail(kStreamBad);
            copyName(name, line.substr(0, ZRFMGR_NAME_SIZE - 1));
        }
        long numbers[2] = {0, 0};
        for (long& number : numbers) {
            if (!next()) return fail(kStreamBad);
            // The range check makes the casts to int16_t below exact: 32767 passes and 32768 is a
            // bad file.
            if (!wholeNumber(line, INT16_MIN, INT16_MAX, number)) return fail(kBadFile);
        }
        e.subscript = static_cast<int16_t>(numbers[0]);
        e.accessMode = static_cast<int16_t>(numbers[1]);
        if (!entries.add(e)) return fail(kStreamBad);
    }
    copyName(m_mapName, mapName);
    copyName(m_formatName, formatName);
    install(entries);
    return 1;
}

// Prints one line per entry, such as FIELD(CONTROL) -> INPUT[2] 1, where 2 is the subscript and 1
// the access mode.
void FieldMap::Dump() {
    std::cout << "Format: " << m_formatName << '\n';
    std::cout << "Map: " << (m_mapName[0] == '\0' ? "<default>" : m_mapName) << '\n';
    for (int i = 0; i < m_count; ++i) {
        const FieldMapInfo& e = *m_items[i];
        std::cout << e.fieldName << "(" << e.controlName << ")"
                  << " -> " << e.inFieldName << "[" << e.subscript << "]"
                  << " " << e.accessMode << '\n';
    }
    std::cout.flush();
}

// ---- the manager's operations over a field map ----

namespace {

// A slot's result: a failed call leaves the map's error number in the manager's.
short mapResult(FieldMap* map, short result, int32_t& error) {
    // The map must not be null. Its operation has already run as an argument of this call, so
    // GetErrorNo gives that operation's error.
    error = result ? kOk : map->GetErrorNo();
    return result;
}

}  // namespace

// The map keeps a pointer to this manager and reads and updates formats through it, so the manager
// must outlive such calls. The caller gives the map back through DeleteMappingObject.
FieldMap* ZRFMgrDB::CreateMappingObject() {
    FieldMap* map = new (std::nothrow) FieldMap(this);
    m_errorNo = map == nullptr ? kDbError : kOk;
    return map;
}

// Entries got from GetMapEntry go with the map.
short ZRFMgrDB::DeleteMappingObject(FieldMap* map) {
    if (map == nullptr) return refuse(m_errorNo, kBadRecord);
    delete map;
    m_errorNo = kOk;
    return 1;
}

short ZRFMgrDB::GetMap(FieldMap* map, const char* formatName, const char* mapName) {
    return oneCommit(m_session, m_errorNo, [&]() -> short {
        if (map == nullptr) return refuse(m_errorNo, kBadRecord);
        return mapResult(map, map->GetMap(formatName, mapName), m_errorNo);
    });
}

// Runs as one change, so a compound format is updated in all its parts or, on failure, not at all.
// A single field's refusal is passed over by ApplyToFormat, but a database statement that failed
// on the way still fails the change.
short ZRFMgrDB::PutMap(FieldMap* map, const char* formatName, const char* mapName, unsigned int flags) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (map == nullptr) return refuse(m_errorNo, kBadRecord);
    return mapResult(map, map->PutMap(formatName, mapName, flags), m_errorNo);
    });
}

// Only memory and the stream are involved, so no session scope is opened.
short ZRFMgrDB::LoadMap(FieldMap* map, std::ifstream& in) {
    if (map == nullptr) return refuse(m_errorNo, kBadRecord);
    return mapResult(map, map->Load(in), m_errorNo);
}

short ZRFMgrDB::SaveMap(FieldMap* map, std::ofstream& out) {
    if (map == nullptr) return refuse(m_errorNo, kBadRecord);
    return mapResult(map, map->Save(out), m_errorNo);
}

// A 0 can mean an empty map or a null one; only the null one sets kBadRecord, and a real map
// leaves the manager's error number as it was.
int ZRFMgrDB::GetMapSize(FieldMap* map) {
    if (map == nullptr) return refuse(m_errorNo, kBadRecord);
    return map->GetSize();
}

// Null comes back for a null map, with kBadRecord, and for an index out of range, with the error
// number unchanged.
FieldMapInfo* ZRFMgrDB::GetMapEntry(FieldMap* map, int index) {
    if (map == nullptr) {
        m_errorNo = kBadRecord;
        return nullptr;
    }
    return map->GetEntry(index);
}

void ZRFMgrDB::DumpMap(FieldMap* map) {
    if (map == nullptr) {
        m_errorNo = kBadRecord;
        return;
    }
    map->Dump();
}
