// Component identity records, the already-processed test, the conflict prompt, the existence test
// and the data type names of old export files.
#include "zrfinventory.h"

#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include <xrengine/namevaluepair.h>
#include <xrformats/zrfmgr.h>

#include "zrfmessages.h"
#include "zrfresultlog.h"

namespace {

// Copies at most size - 1 bytes and terminates; the rest of the buffer is zero.
// Bytewise (unsigned) order of two terminated names; -1, 0 or 1.
short CompareNames(const char* a, const char* b) {
    // Bringing the result down to -1, 0 or 1 matters because the return type is short: a strcmp
    // result such as 65536 would become 0 if it were merely narrowed, and two different names
    // would look equal.
    const int order = std::strcmp(a, b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// A request record of the formatter manager: zero-filled, guard word set.
template <class Info>
Info Request() {
    Info info;
    // The fill comes before the guard word, which it would otherwise erase.
    std::memset(static_cast<void*>(&info), 0, sizeof info);
    info.guard = ZR_RECORD_GUARD;
    return info;
}

// Makes a request record with one name field filled. The field is given as a member pointer, from
// which both the record type and the size N are deduced, so the copy is bounded by that very
// field: &ZRFMgrFieldInfo::fieldName yields a ZRFMgrFieldInfo.
template <class Info, size_t N>
Info Named(char (Info::*field)[N], const char* name) {
    Info info = Request<Info>();
    ZRFCopyName(info.*field, N, name);
    return info;
}

// Reads one line of standard input: at most `keep` characters are kept, the rest of the line is
// consumed; a carriage return before the line end is dropped. False at the end of the input with
// nothing read.
bool ReadConsoleLine(std::string& line, size_t keep) {
    line.clear();
    // Kept as an int so that the end-of-input value stays distinct from every byte that can be
    // read.
    int c = 0;
    bool any = false;
    while ((c = std::cin.get()) != std::char_traits<char>::eof()) {
        // Set even for a bare line end, so an empty line returns true with an empty string and
        // differs from the end of the input.
        any = true;
        if (c == '\n') break;
        // Characters beyond the limit are read but not stored; left in the stream they would be
        // taken as the next answer.
        if (line.size() < keep) line.push_back(static_cast<char>(c));
    }
    // With input "I\r\n" the line becomes "I".
    if (!line.empty() && line.back() == '\r' && line.size() <= keep) line.pop_back();
    return any;
}

}  // namespace

bool ZRFConsoleInputEnded() {
    // The flag is raised by a read that runs into the end, so this stays false until such a read
    // has been tried.
    return std::cin.eof();
}

ZRFRenamedComp::ZRFRenamedComp(const ZRFInventoryItem& original, const ZRFInventoryItem& renamed) {
    m_original.SetNameAndType(original);
    m_renamed.SetNameAndType(renamed);
}

// Orders by the original name, then puts the larger type first; the new name and the version play
// no part. Entries for two versions of one map therefore compare as equal.
short ZRFRenamedComp::Compare(const ZRFRenamedComp& other) const {
    const short byName = CompareNames(m_original.name, other.m_original.name);
    if (byName != 0) return byName;
    if (m_original.type != other.m_original.type) return m_original.type > other.m_original.type ? -1 : 1;
    return 0;
}

// Returns the list's own entry, not a copy, or null. Maps need the loop because Compare ignores
// the version: for versions 1 and 2 of the same map a search could deliver either entry.
ZRFRenamedComp* ZRFFindRenamed(ZRFRenamedList& list, const ZRFInventoryItem& item) {
    if (item.type != REC_MAP) {
        ZRFInventoryItem original;
        original.SetNameAndType(item);
        // The second item is left empty, as Compare looks at originals alone.
        return list.Search(ZRFRenamedComp(original, ZRFInventoryItem()));
    }
    for (int i = 0; i < list.Count(); ++i) {
        ZRFRenamedComp* entry = list.At(i);
        const ZRFInventoryItem& original = entry->GetOriginal();
        if (original.type == REC_MAP && original.version == item.version &&
            CompareNames(original.name, item.name) == 0)
            return entry;
    }
    return nullptr;
}

// A pair without a control name is enough as a search key, because Compare reads just the format
// name.
ZRFRFFaO::ZRFRFFaO(const char* formatName) : ZRFRFFaO(formatName, "") {}

ZRFRFFaO::ZRFRFFaO(const char* formatName, const char* controlName) {
    ZRFCopyName(m_formatName, sizeof m_formatName, formatName);
    ZRFCopyName(m_controlName, sizeof m_controlName, controlName);
}

short ZRFRFFaO::Compare(const ZRFRFFaO& other) const {
    return CompareNames(m_formatName, other.m_formatName);
}

// Tells whether an equal item is already in the run's inventory. A missing or empty list gives 0
// before the search, whose upper bound of Count() - 1 would otherwise be -1.
int ZRFMgrControl::IsProcessed() {
    if (m_inventory == nullptr || m_inventory->Count() == 0) return 0;
    const ZRFInventoryItem key(m_item);
    int below = -1;
    int above = -1;
    const int found = m_inventory->Search(key, 0, m_inventory->Count() - 1, &below, &above);
    // The search delivers a position and FirstMatch decides from it whether an equal entry exists;
    // below and above are required by the call and not used afterwards.
    return m_inventory->FirstMatch(key, found) >= 0 ? 1 : 0;
}

// Enters a copy of the current item in the inventory, so that IsProcessed finds it from then on. A
// missing list, a failed allocation and a failed insert are reported alike, as ZRF_NO_MEMORY_LIST.
int ZRFMgrControl::MarkProcessed() {
    ZRFInventoryItem* copy = new (std::nothrow) ZRFInventoryItem(m_item);
    if (m_log != nullptr) m_log->ResetStatus();
    // The order of the tests keeps InsertSorted from being called with a null copy or on a null
    // list. After success the list holds the copy; otherwise it is deleted here.
    if (copy == nullptr || m_inventory == nullptr || !m_inventory->InsertSorted(copy)) {
        delete copy;
        ZRF_LOG_STATUS("zrfmgrcontrol", ZRF_NO_MEMORY_LIST);
        if (m_log != nullptr) {
            m_log->SetStatus(ZRF_NO_MEMORY_LIST, 0);
            m_log->LogResult(m_item.type, m_item.name, nullptr);
        }
        return 0;
    }
    return 1;
}

// Returns 1 to keep the database's copy, 0 for the answer O, and 4 for a new name, which is then
// in newName; that buffer must hold 121 bytes. In the other cases newName is untouched. With
// inputEnded the caller can tell a 1 that was typed from one forced by the end of the input.
int ZRFAskConflictAction(char* newName, int type, ZRFMgrDB* db, int version, bool* inputEnded) {
    if (inputEnded != nullptr) *inputEnded = false;
    // The input has ended: no answer will come, so the database's copy stays.
    auto ended = [&] {
        if (inputEnded != nullptr) *inputEnded = true;
        return 1;
    };
    std::string answer;
    for (int tries = 1;; ++tries) {
        ZRFWriteMessage(std::cout, ZRF_MSG_ASK_ACTION);
        std::cout.flush();
        if (!ReadConsoleLine(answer, 255)) return ended();
        // Just the first letter counts, in either case, so "rename" works like "R". The unsigned
        // cast is needed because toupper is undefined for negative char values.
        const char first = answer.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(answer[0])));
        if (first == 'I') return 1;
        if (first == 'O') return 0;
        if (first == 'R') {
            ZRFInventoryItem item;
            item.type = type;
            // The version travels with the name because the existence test for a map asks for that
            // version.
            item.version = version;
            ZRFWriteMessage(std::cout, ZRF_MSG_ASK_NAME);
            std::cout.flush();
            std::string name;
            // 120 characters and a terminator fill the 121 bytes the caller provides.
            if (!ReadConsoleLine(name, 120)) return ended();
            // An empty name is no answer.
            if (!name.empty()) {
                ZRFCopyName(item.name, sizeof item.name, name.c_str());
                // A name that is taken is not returned; the question starts over from the choice
                // of action.
                if (ZRFComponentExists(db, item) != 1) {
                    ZRFCopyName(newName, 121, item.name);
                    return 4;
                }
                ZRFWriteMessage(std::cout, ZRF_MSG_NAME_TAKEN);
                std::cout << std::endl;
            }
        }
        ZRFWriteMessage(std::cout, ZRF_MSG_ASK_AGAIN);
        std::cout << std::endl;
        // An unknown letter, an empty name and a taken name each use up one try. After the fifth
        // the database's copy is kept, so the loop ends even if no usable answer comes.
        if (tries >= 5) return 1;
    }
}

// Looks the item up with the getter of its kind and reduces the answer to 0 or 1. The records
// filled on the way are dropped; the name, and for maps the version, decide. Without a database
// the answer is 0.
int ZRFComponentExists(ZRFMgrDB* db, const ZRFInventoryItem& item) {
    if (db == nullptr) return 0;
    const char* name = item.name;
    short found = 0;
    switch (item.type) {
        case REC_FORMAT: {
            auto format = Named(&ZRFMgrFormatInfo::formatName, name);
            // The getter fills two records, so the flat one needs its guard word too, though no
            // name is set in it.
            auto flat = Request<ZRFMgrFlatFormatInfo>();
            found = db->GetFormat(name, &format, &flat);
            break;
        }
        case REC_PARSE_CONTROL: {
            auto info = Named(&ZRFMgrParseControlInfo::parseName, name);
            found = db->GetParseControl(name, &info);
            // The getter may attach an array that has to be released here. The request starts
            // zeroed, so if none was attached the pointer is null and delete[] does nothing.
            delete[] info.nameValuePairs;
            break;
        }
        case REC_OUTPUT_CONTROL:
        // Output controls and output masters are looked up by the same call, so one name cannot be
        // told apart by type here. Delimiters and literals are paired in the same way.
        case REC_OUTPUT_MASTER: {
            auto info = Named(&ZRFMgrOutMstrCntlInfo::cntlName, name);
            found = db->GetOutMstrCntl(ZRGetByName, &info);
            break;
        }
        case REC_DELIMITER:
        case REC_LITERAL: {
            auto info = Named(&ZRFMgrLiteralInfo::literalName, name);
            found = db->GetLiteral(ZRGetByName, &info);
            break;
        }
        case REC_FIELD: {
            auto info = Named(&ZRFMgrFieldInfo::fieldName, name);
            found = db->GetField(name, &info);
            break;
        }
        case REC_USER_DEFINED_TYPE: {
            auto info = Named(&ZRFMgrUserDefTypeInfo::userDefTypeName, name);
            found = db->GetUserDefinedType(name, &info);
            break;
        }
        case REC_DEFAULT_CONTROL: {
            auto info = Named(&ZRFMgrDefaultCntlInfo::cntlName, name);
            found = db->GetDefaultCntl(ZRGetByName, &info);
            break;
        }
        case REC_USER_EXIT_CONTROL: {
            auto info = Named(&ZRFMgrUserExitCntlInfo::cntlName, name);
            found = db->GetUserExitCntl(ZRGetByName, &info);
            break;
        }
        case REC_PRE_POST_FIX_CONTROL: {
            auto info = Named(&ZRFMgrPrePostFixCntlInfo::cntlName, name);
            found = db->GetPrePostFixCntl(ZRGetByName, &info);
            break;
        }
        case REC_LENGTH_CONTROL: {
            auto info = Named(&ZRFMgrLengthCntlInfo::cntlName, name);
            found = db->GetLengthCntl(ZRGetByName, &info);
            break;
        }
        case REC_MATH_EXPRESSION_CONTROL: {
            auto info = Named(&ZRFMgrMathExpCntlInfo::cntlName, name);
            found = db->GetMathExpCntl(ZRGetByName, &info);
            break;
        }
        case REC_SUBSTITUTION_CONTROL: {
            auto info = Named(&ZRFMgrSubstituteCntlInfo::cntlName, name);
            // The call wants a place for the entry count, which the existence test has no use for.
            int entries = 0;
            found = db->GetSubstituteCntl(ZRGetByName, &info, &entries);
            break;
        }
        case REC_SUBSTRING_CONTROL: {
            auto info = Named(&ZRFMgrSubStringCntlInfo::cntlName, name);
            found = db->GetSubStringCntl(ZRGetByName, &info);
            break;
        }
        case REC_TRIM_CONTROL: {
            auto info = Named(&ZRFMgrTrimCntlInfo::cntlName, name);
            found = db->GetTrimCntl(ZRGetByName, &info);
            break;
        }
        case REC_COLLECTION_CONTROL: {
            auto info = Named(&ZRFMgrCollectionCntlInfo::cntlName, name);
            found = db->GetCollectionCntl(ZRGetByName, &info);
            break;
        }
        case REC_MAP: {
            auto info = Named(&ZRFMgrMapInfo::mapName, name);
            // Without the version the request would hold the 0 left by the zero fill and would not
            // ask for the item's own map version.
            info.mapVersion = item.version;
            found = db->GetMapInfo(&info);
            break;
        }
        case REC_FORMAT_GROUP: {
            auto info = Named(&ZRFMgrFormatGroupInfo::groupName, name);
            found = db->GetFormatGroupInfo(&info);
            break;
        }
        case REC_PLUGIN: {
            auto info = Named(&ZRFMgrPluginInfo::pluginName, name);
            found = db->GetPluginInfo(&info);
            break;
        }
        default:  // map links, permissions, the encoding record and unknown codes name no component
            return 0;
    }
    return found != 0 ? 1 : 0;
}

// Replaces a name that begins with an old prefix by the whole new name and drops what followed:
// "Ascii String, fixed" becomes "String". Other names are copied unchanged and null becomes an
// empty name. The target must hold 121 bytes.
void ZRFMapOldDataTypeName(const char* oldName, char* newName) {
    static const struct {
        const char* prefix;
        const char* name;
    } kOldNames[] = {
        {"Ascii String", "String"},
        {"Ascii Numeric", "Numeric"},
        {"Decimal, International", "Decimal International"},
        {"Decimal, U.S.", "Decimal U.S."},
    };
    const char* text = oldName != nullptr ? oldName : "";
    for (const auto& entry : kOldNames) {
        // Case counts in the comparison. No prefix in the table begins another, so the order of
        // the entries does not affect the result.
        if (std::strncmp(text, entry.prefix, std::strlen(entry.prefix)) == 0) {
            ZRFCopyName(newName, 121, entry.name);
            return;
        }
    }
    ZRFCopyName(newName, 121, text);
}

// Asks the database first and falls back on the fixed table if that lookup ends in an error. The
// table's names are those ZRFMapOldDataTypeName produces, so "Decimal, U.S." becomes "Decimal
// U.S." there and can resolve to 18 here. On a return of 0 the id is left as it was.
int ZRFResolveDataTypeName(ZRFMgrDB* db, const char* name, short* id) {
    static const struct {
        const char* name;
        short id;
    } kAliases[] = {
        {"String", 1},
        {"Numeric", 2},
        {"Decimal International", 17},
        {"Decimal U.S.", 18},
    };
    if (db == nullptr || name == nullptr || id == nullptr) return 0;
    const short found = db->GetDataType(name);
    // An id of 0 is accepted when the database reports no error; the error number is what
    // separates it from a failed lookup.
    if (found != 0 || db->GetErrorNo() == 0) {
        *id = found;
        return 1;
    }
    for (const auto& alias : kAliases) {
        // The whole name must match here, not just its beginning, so old names have to be
        // converted before this call.
        if (std::strcmp(name, alias.name) == 0) {
            *id = alias.id;
            return 1;
        }
    }
    return 0;
}
