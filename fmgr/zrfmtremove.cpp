// Format removal: takes a format out together with every component that only it uses, in one
// transaction (its own, or the caller's one), and prints what happened to each component.
#include "zrfmtremove.h"

#include <cstring>
#include <iostream>
#include <new>
#include <vector>

#include "fmgrinternal.h"
#include "utik21/logobject.h"
#include "xrengine/namevaluepair.h"
#include "xrperms/zrpermissionmgr.h"

using namespace zr::fmgr;

namespace {

// Fills in the key of a record for the manager's read-by-name calls (ZRGetByName); the other
// members stay blank until the call sets them.
template <class T>
T namedRecord(const std::string& name) {
    T r = blankRecord<T>();
    copyText(r.cntlName, sizeof r.cntlName, name);
    return r;
}

// The comparison is exact, so "None" counts as a name here. control() tests that spelling itself.
bool namesNothing(const std::string& name) { return name.empty() || name == "NONE"; }

// The inventory kind of an operation control type; -1 for a type that adds nothing.
int32_t kindOfControl(int32_t cntlType) {
    // The -1 makes control() return true without storing anything, so an unrecognised operation
    // type is passed over and does not stop the walk.
    switch (cntlType) {
        case ZR_CNTL_SUBSTITUTE: return ZRFmtSubstitute;
        case ZR_CNTL_AFFIX: return ZRFmtPrePostFix;
        case ZR_CNTL_DEFAULT: return ZRFmtDefault;
        case ZR_CNTL_LENGTH: return ZRFmtLength;
        case ZR_CNTL_SUBSTRING: return ZRFmtSubString;
        case ZR_CNTL_USER_EXIT: return ZRFmtUserExit;
        case ZR_CNTL_MATH_EXPRESSION: return ZRFmtMathExp;
        case ZR_CNTL_COLLECTION: return ZRFmtCollection;
        case ZR_CNTL_TRIM: return ZRFmtTrim;
        default: return -1;
    }
}

// The control type of an inventory kind of 4 to 12.
ZRCntlType controlOfKind(int32_t kind) {
    // The reverse of kindOfControl(), needed because the manager finds a control's id by name and
    // type together. The default branch takes in ZRFmtDefault, so a new control kind needs its own
    // case or it would be looked up as a default control.
    switch (kind) {
        case ZRFmtCollection: return ZR_CNTL_COLLECTION;
        case ZRFmtTrim: return ZR_CNTL_TRIM;
        case ZRFmtSubString: return ZR_CNTL_SUBSTRING;
        case ZRFmtSubstitute: return ZR_CNTL_SUBSTITUTE;
        case ZRFmtMathExp: return ZR_CNTL_MATH_EXPRESSION;
        case ZRFmtLength: return ZR_CNTL_LENGTH;
        case ZRFmtPrePostFix: return ZR_CNTL_AFFIX;
        case ZRFmtUserExit: return ZR_CNTL_USER_EXIT;
        default: return ZR_CNTL_DEFAULT;
    }
}

// One where-used statement: every placeholder takes the component's id.
struct UseQuery {
    const char* sql;
    // Must equal the number of question marks in sql, because count() builds exactly this many
    // parameters from the one id.
    int binds;
};

// The join to ZRF_FMT drops child rows whose parent format no longer exists, so such leftovers do
// not hold a format. Membership in a format group does hold it.
const UseQuery kFormatUses[] = {
    {"SELECT DISTINCT F.FMT_ID FROM ZRF_COMPOUND_FMT C, ZRF_FMT F WHERE C.CMPNT_FMT_ID = ? AND F.FMT_ID = C.FMT_ID",
     1},
    {"SELECT FMT_GRP_ID FROM ZRF_FMT_GRP_ITEM WHERE FMT_ID = ?", 1},
};
const UseQuery kParseControlUses[] = {
    {"SELECT X.FMT_ID FROM ZRF_INPUT_FMT_FLD X, ZRF_FMT F WHERE X.INPUT_CNTL_ID = ? AND F.FMT_ID = X.FMT_ID", 1},
};
const UseQuery kMasterUses[] = {
    {"SELECT X.FMT_ID FROM ZRF_OUT_FMT_FLD X, ZRF_FMT F WHERE X.OUTPUT_CNTL_ID = ? AND F.FMT_ID = X.FMT_ID", 1},
    {"SELECT MAP_ID FROM ZRF_MAP_ENTRY WHERE OUTPUT_CNTL_ID = ?", 1},
};
// Membership in other collections is left out on purpose: whereUsed() reads ZRF_COLL_ITEM
// separately, because a collection that goes in the same run must not count as a user.
const UseQuery kCollectionUses[] = {
    {"SELECT DISTINCT OUTPUT_CNTL_ID FROM ZRF_OUT_MSTR WHERE CNTL_ID = ?", 1},
    {"SELECT MAP_ID FROM ZRF_MAP_ENTRY WHERE OP_CNTL_ID = ?", 1},
};
// Unlike for collections, any ZRF_COLL_ITEM row counts here, so a control stays as long as one
// collection still lists it.
const UseQuery kControlUses[] = {
    {"SELECT OUTPUT_CNTL_ID FROM ZRF_OUT_MSTR WHERE CNTL_ID = ?", 1},
    {"SELECT CNTL_ID FROM ZRF_COLL_ITEM WHERE CHILD_ID = ?", 1},
    {"SELECT MAP_ID FROM ZRF_MAP_ENTRY WHERE OP_CNTL_ID = ?", 1},
};
// Both halves select the id they search for and UNION merges equal rows, so the result is one row
// if the type is used at all and none otherwise. The id is bound twice, once for each half.
const UseQuery kDataTypeUses[] = {
    {"SELECT DATA_TYPE_ID FROM ZRF_INPUT_CNTL WHERE DATA_TYPE_ID = ? "
     "UNION SELECT DATA_TYPE_ID FROM ZRF_OUT_MSTR WHERE DATA_TYPE_ID = ?",
     2},
};
// One statement for each column that can point at a literal. A new column that refers to literals
// needs an entry here, or a literal still used through it would count as unused.
const UseQuery kLiteralUses[] = {
    {"SELECT C.FMT_ID FROM ZRF_COMPOUND_FMT C, ZRF_FMT F WHERE C.REPEAT_DELIM_ID = ? AND F.FMT_ID = C.FMT_ID", 1},
    {"SELECT C.FMT_ID FROM ZRF_FLAT_FMT C, ZRF_FMT F WHERE C.DELIM_ID = ? AND F.FMT_ID = C.FMT_ID", 1},
    {"SELECT INPUT_CNTL_ID FROM ZRF_INPUT_CNTL WHERE DATA_DELIM_ID = ?", 1},
    {"SELECT INPUT_CNTL_ID FROM ZRF_INPUT_CNTL WHERE TAG_DELIM_ID = ?", 1},
    {"SELECT INPUT_CNTL_ID FROM ZRF_INPUT_CNTL WHERE TAG_ID = ?", 1},
    {"SELECT INPUT_CNTL_ID FROM ZRF_INPUT_CNTL WHERE LEN_DELIM_ID = ?", 1},
    {"SELECT OUTPUT_CNTL_ID FROM ZRF_OUT_MSTR WHERE FLD_VAL = ?", 1},
    {"SELECT OUTPUT_CNTL_ID FROM ZRF_OUT_MSTR WHERE TAG_ID = ?", 1},
    {"SELECT C.CNTL_ID FROM ZRF_DEFAULT C, ZRF_CNTL_DSCR D WHERE C.LITRL_ID = ? AND D.CNTL_ID = C.CNTL_ID", 1},
    {"SELECT C.CNTL_ID FROM ZRF_FIX C, ZRF_CNTL_DSCR D WHERE C.LITRL_ID = ? AND D.CNTL_ID = C.CNTL_ID", 1},
    {"SELECT C.CNTL_ID FROM ZRF_LGTH C, ZRF_CNTL_DSCR D WHERE C.LITRL_ID = ? AND D.CNTL_ID = C.CNTL_ID", 1},
    {"SELECT C.CNTL_ID FROM ZRF_SUBSTITUTE C, ZRF_LITRL L, ZRF_CNTL_DSCR D "
     "WHERE C.IN_LITRL_ID = ? AND L.LITRL_ID = C.IN_LITRL_ID AND D.CNTL_ID = C.CNTL_ID",
     1},
    {"SELECT C.CNTL_ID FROM ZRF_SUBSTITUTE C, ZRF_LITRL L, ZRF_CNTL_DSCR D "
     "WHERE C.OUT_LITRL_ID = ? AND L.LITRL_ID = C.OUT_LITRL_ID AND D.CNTL_ID = C.CNTL_ID",
     1},
    {"SELECT C.CNTL_ID FROM ZRF_SUBSTRING C, ZRF_CNTL_DSCR D WHERE C.PAD_CHAR_ID = ? AND D.CNTL_ID = C.CNTL_ID", 1},
    {"SELECT C.CNTL_ID FROM ZRF_TRIM C, ZRF_CNTL_DSCR D WHERE C.TRIM_CHAR_ID = ? AND D.CNTL_ID = C.CNTL_ID", 1},
    {"SELECT INPUT_CNTL_ID FROM ZRF_INPUT_CNTL WHERE LITRL_ID = ?", 1},
};
// A field can be used as an input field, an output field or the source of an output field, and on
// either side of a map entry. The last statement tests both map columns and so binds the id twice.
const UseQuery kFieldUses[] = {
    {"SELECT X.FMT_ID FROM ZRF_INPUT_FMT_FLD X, ZRF_FMT F WHERE X.FLD_ID = ? AND F.FMT_ID = X.FMT_ID", 1},
    {"SELECT X.FMT_ID FROM ZRF_OUT_FMT_FLD X, ZRF_FMT F WHERE X.FLD_ID = ? AND F.FMT_ID = X.FMT_ID", 1},
    {"SELECT X.FMT_ID FROM ZRF_OUT_FMT_FLD X, ZRF_FMT F WHERE X.IN_FLD_ID = ? AND F.FMT_ID = X.FMT_ID", 1},
    {"SELECT MAP_ID FROM ZRF_MAP_ENTRY WHERE OUTPUT_FLD_ID = ? OR INPUT_FLD_ID = ?", 2},
};

}  // namespace

// ---- storage and iterator ----

ZRFmtItem* ZRFmtRemStorage::Add(ZRFmtItem* item) {
    if (item == nullptr) return nullptr;
    // Ownership is taken before the kind is checked, so an item with a kind out of range is
    // deleted here and the caller gets nullptr. The caller must not touch its own pointer
    // afterwards, only the returned one.
    std::unique_ptr<ZRFmtItem> owned(item);
    if (item->kind < 0 || item->kind >= kFmtKinds) return nullptr;
    // Compound formats are kept in the order they were met, repeats included, so a parent stands
    // before the children found while walking it.
    if (item->kind == ZRFmtCompound) {
        m_compound.push_back(std::move(owned));
        return item;
    }
    // For a name already stored under this kind, the new item is destroyed on return and the first
    // one is handed back. All users of a component therefore link to one shared object.
    auto [at, added] = m_byName[item->kind].try_emplace(item->name, nullptr);
    if (added) at->second = std::move(owned);
    return at->second.get();
}

// The caller owns the iterator. It refers to this storage, so the storage must outlive it.
ZRFmtIterator* ZRFmtRemStorage::CreateIterator() { return new ZRFmtRemIterator(*this); }

// Destroys the items themselves, so pointers held in uses lists, by an inventory or by a running
// iterator are dead afterwards.
void ZRFmtRemStorage::Clear() {
    m_compound.clear();
    for (auto& kind : m_byName) kind.clear();
}

ZRFmtRemIterator::ZRFmtRemIterator(const ZRFmtRemStorage& storage) : m_storage(storage) {}

ZRFmtItem* ZRFmtRemIterator::Next() {
    // Walks the compound list by index first, then one name map after another in rising kind
    // order. Run() deletes in this order, so changing it changes which components still count as
    // used when their turn comes.
    if (m_kind == ZRFmtCompound) {
        if (m_index < m_storage.m_compound.size()) return m_storage.m_compound[m_index++].get();
        m_kind = ZRFmtFlat;
        m_at = m_storage.m_byName[m_kind].begin();
    }
    while (m_kind < kFmtKinds) {
        if (m_at != m_storage.m_byName[m_kind].end()) return (m_at++)->second.get();
        // The check keeps m_byName from being indexed with kFmtKinds after the last map. From then
        // on each further call returns nullptr.
        if (++m_kind < kFmtKinds) m_at = m_storage.m_byName[m_kind].begin();
    }
    return nullptr;
}

// ---- inventory ----

ZRFmtInventory::ZRFmtInventory(ZRFMgr* manager, ZRFmtStorage* storage, ZRSesDBBase* session)
    : m_manager(manager), m_storage(storage), m_session(session) {}

// Gives one item for each kind and name, so a literal and a field of the same name stay apart. The
// added flag tells format() whether a flat format is new and its fields still have to be read.
ZRFmtItem* ZRFmtInventory::store(int32_t kind, const std::string& name, bool* added) {
    if (added != nullptr) *added = false;
    auto seen = m_seen.find(Key(kind, name));
    if (seen != m_seen.end()) return seen->second;
    ZRFmtItem* item = m_storage->Add(new ZRFmtItem(name, kind));
    if (item == nullptr) return nullptr;
    m_seen.emplace(Key(kind, name), item);
    if (added != nullptr) *added = true;
    return item;
}

void ZRFmtInventory::use(ZRFmtItem* user, ZRFmtItem* item) {
    // Records that user needs item, the link block() follows later. The same item may be listed
    // twice, which does no harm there because a blocked item is not queued again.
    if (user != nullptr && item != nullptr && user != item) user->uses.push_back(item);
}

// With anyName set, a literal that is really called "NONE" is recorded, as for format delimiters.
// Otherwise that name means there is no literal.
void ZRFmtInventory::literal(ZRFmtItem* user, const char* field, bool anyName) {
    const std::string name = nameText(field);
    if (name.empty() || (!anyName && name == "NONE")) return;
    use(user, store(ZRFmtLiteral, name, nullptr));
}

// Returns nullptr with the reason in m_errorNo if the top format cannot be read or a walk gives
// up. Otherwise the storage holds the format and the components reached from it, and the caller
// owns the iterator.
ZRFmtIterator* ZRFmtInventory::TakeInventory(const char* formatName) {
    m_errorNo = kOk;
    m_seen.clear();
    m_walkedFormats.clear();
    m_collectionPath.clear();
    if (m_manager == nullptr || m_storage == nullptr || formatName == nullptr) {
        m_errorNo = kBadRecord;
        return nullptr;
    }
    auto top = blankRecord<ZRFMgrFormatInfo>();
    auto cut = blankRecord<ZRFMgrFlatFormatInfo>();
    if (!m_manager->GetFormat(formatName, &top, &cut)) {
        readFailed();
        // Fills in kNotFound only if readFailed() left no error of its own, so a more exact reason
        // is kept.
        if (m_errorNo == kOk) m_errorNo = kNotFound;
        return nullptr;
    }
    const std::string name = nameText(top.formatName);
    if (top.compoundInd != 0) {
        ZRFmtItem* item = m_storage->Add(new ZRFmtItem(name, ZRFmtCompound));
        if (!format(item, 1)) return nullptr;
    } else {
        ZRFmtItem* item = store(ZRFmtFlat, name, nullptr);
        if (cut.termination == 1) literal(item, cut.delimiter, true);
        if (!fields(item, top.inputInd != 0)) return nullptr;
    }
    return m_storage->CreateIterator();
}

// A compound format: its children in order, then the compound ones among them walked in turn. Each
// compound format is walked once, so a format that contains itself, directly or not, ends the walk.
bool ZRFmtInventory::format(ZRFmtItem* item, int depth) {
    // The top format has depth 1. The set of walked formats ends cycles, but a long chain of
    // different formats would still recurse deeply, so this limit fails the whole inventory.
    if (depth > kMaxDepth) {
        m_errorNo = kReservedId;
        return false;
    }
    // Marked before its children are read, so a child that leads back here already finds it in the
    // set.
    m_walkedFormats.insert(item->name);
    // The manager keeps one cursor over children: read them all before reading further.
    std::vector<ZRFMgrRepeatFormatInfo> children;
    auto child = blankRecord<ZRFMgrRepeatFormatInfo>();
    for (short got = m_manager->GetFirstChildFormat(item->name.c_str(), &child); got == 1;
         got = m_manager->GetNextChildFormat(&child)) {
        children.push_back(child);
    }
    std::vector<ZRFmtItem*> compounds;
    std::vector<std::pair<ZRFmtItem*, bool>> flats;
    for (const ZRFMgrRepeatFormatInfo& c : children) {
        const std::string childName = nameText(c.childFormatName);
        auto info = blankRecord<ZRFMgrFormatInfo>();
        auto cut = blankRecord<ZRFMgrFlatFormatInfo>();
        if (!m_manager->GetFormat(childName.c_str(), &info, &cut)) {
            // A child that cannot be read is left out together with its repeat delimiter, and the
            // walk goes on with the next one.
            readFailed();
            continue;
        }
        if (info.compoundInd != 0) {
            ZRFmtItem* stored = m_storage->Add(new ZRFmtItem(childName, ZRFmtCompound));
            use(item, stored);
            // For a compound child only the last digit of the code counts: 21 % 10 is 1 and takes
            // the delimiter, 12 % 10 is 2 and does not. For a flat child further down the code
            // must be exactly 1, so 21 takes none there.
            if (c.repeatTermination % 10 == 1) literal(item, c.repeatDelimiter, true);
            compounds.push_back(stored);
        } else {
            bool added = false;
            ZRFmtItem* stored = store(ZRFmtFlat, childName, &added);
            use(item, stored);
            if (c.repeatTermination == 1) literal(item, c.repeatDelimiter, true);
            if (stored != nullptr && cut.termination == 1) literal(stored, cut.delimiter, true);
            // A flat format met a second time gets the new link and its repeat delimiter, but its
            // fields are not read again.
            if (added) flats.emplace_back(stored, info.inputInd != 0);
        }
    }
    for (auto& [flat, input] : flats) {
        if (!fields(flat, input)) return false;
    }
    for (ZRFmtItem* compound : compounds) {
        // Tested just before the walk and not when the list was built, because a sibling walked
        // earlier in this loop may have reached the same format meanwhile.
        if (compound == nullptr || m_walkedFormats.count(compound->name) != 0) continue;
        if (!format(compound, depth + 1)) return false;
    }
    return true;
}

bool ZRFmtInventory::fields(ZRFmtItem* item, bool input) {
    if (input) {
        // All rows are copied out first, since parseControl() makes further manager calls while
        // the rows are worked through. The output branch does the same.
        std::vector<ZRFMgrInFieldInfo> rows;
        auto row = blankRecord<ZRFMgrInFieldInfo>();
        for (short got = m_manager->GetFirstFieldFromInputFormat(item->name.c_str(), &row); got == 1;
             got = m_manager->GetNextFieldFromInputFormat(&row)) {
            rows.push_back(row);
        }
        for (const ZRFMgrInFieldInfo& f : rows) {
            const std::string field = nameText(f.fieldName);
            // A row without a real field name can still name a parse control, so only the field is
            // skipped and the control is followed.
            if (!namesNothing(field)) use(item, store(ZRFmtField, field, nullptr));
            if (!parseControl(item, nameText(f.controlName))) return false;
        }
        return true;
    }
    std::vector<ZRFMgrOutFieldInfo> rows;
    auto row = blankRecord<ZRFMgrOutFieldInfo>();
    for (short got = m_manager->GetFirstFieldFromOutputFormat(item->name.c_str(), &row); got == 1;
         got = m_manager->GetNextFieldFromOutputFormat(&row)) {
        rows.push_back(row);
    }
    for (const ZRFMgrOutFieldInfo& f : rows) {
        const std::string field = nameText(f.fieldName);
        // An empty field name drops the whole row, its output control included, whereas "NONE"
        // drops only the field and still follows the control.
        if (field.empty()) continue;
        if (field != "NONE") use(item, store(ZRFmtField, field, nullptr));
        if (!outputMaster(item, nameText(f.controlName))) return false;
        const std::string inField = nameText(f.inFieldName);
        if (!namesNothing(inField)) use(item, store(ZRFmtField, inField, nullptr));
    }
    return true;
}

bool ZRFmtInventory::parseControl(ZRFmtItem* user, const std::string& name) {
    if (namesNothing(name)) return true;
    // A control already recorded has its literals and data type linked, so a further user only
    // needs a link to it.
    auto seen = m_seen.find(Key(ZRFmtParseControl, name));
    if (seen != m_seen.end()) {
        use(user, seen->second);
        return true;
    }
    auto c = blankRecord<ZRFMgrParseControlInfo>();
    const short read = m_manager->GetParseControl(name.c_str(), &c);
    // The array that comes with the record is freed here, before the result is tested, so the
    // failure path releases it as well. Nothing below uses it.
    delete[] c.nameValuePairs;
    if (!read) {
        // Without its parse control the format's reach is unknown: nothing is removed.
        readFailed();
        if (m_errorNo == kOk) m_errorNo = kNotFound;
        return false;
    }
    ZRFmtItem* item = store(ZRFmtParseControl, name, nullptr);
    use(user, item);
    // Termination codes 1 and 4 refer to a delimiter literal, 6 to 8 to a literal named in the
    // record. Data code 4 records dataDelimiter, code 7 records regExpLiteralName, and code 2
    // records that literal only if fieldType is 6. The length part has no literal case.
    const auto delimited = [](int16_t termination) { return termination == 1 || termination == 4; };
    const auto byLiteral = [](int16_t termination) { return termination >= 6 && termination <= 8; };
    if (delimited(c.dataTermination)) literal(item, c.dataDelimiter);
    if (byLiteral(c.dataTermination) || c.fieldType == 6) literal(item, c.regExpLiteralName);
    if (delimited(c.tagTermination)) literal(item, c.tagDelimiter);
    if (byLiteral(c.tagTermination)) literal(item, c.tagLiteralName);
    if (delimited(c.lengthTermination)) literal(item, c.lengthDelimiter);
    dataType(item, c.dataType);
    return true;
}

bool ZRFmtInventory::outputMaster(ZRFmtItem* user, const std::string& name) {
    if (namesNothing(name)) return true;
    auto seen = m_seen.find(Key(ZRFmtOutputMaster, name));
    if (seen != m_seen.end()) {
        use(user, seen->second);
        return true;
    }
    auto m = namedRecord<ZRFMgrOutMstrCntlInfo>(name);
    if (!m_manager->GetOutMstrCntl(ZRGetByName, &m)) {
        readFailed();  // left out: it stays
        return true;
    }
    ZRFmtItem* item = store(ZRFmtOutputMaster, name, nullptr);
    use(user, item);
    literal(item, m.tagLitrlName);
    literal(item, m.fldLitrlName);
    // Control nesting starts again at 1 for each output control. False comes back only when
    // collections are nested deeper than kMaxDepth.
    if (!control(item, nameText(m.childCntlName), m.childCntlType, 1)) return false;
    dataType(item, m.dataType);
    return true;
}

bool ZRFmtInventory::control(ZRFmtItem* user, const std::string& name, int32_t cntlType, int depth) {
    const int32_t kind = kindOfControl(cntlType);
    if (kind < 0 || namesNothing(name) || name == "None") return true;
    auto seen = m_seen.find(Key(kind, name));
    if (seen != m_seen.end()) {
        use(user, seen->second);
        return true;
    }
    // The literal a control refers to, once the control was read.
    const auto withLiteral = [&](short read, const char* literalName) {
        if (!read) {
            readFailed();  // left out: it stays
            return;
        }
        ZRFmtItem* item = store(kind, name, nullptr);
        use(user, item);
        literal(item, literalName);
    };
    switch (kind) {
        case ZRFmtCollection: {
            if (depth > kMaxDepth) {
                m_errorNo = kReservedId;
                return false;
            }
            auto c = namedRecord<ZRFMgrCollectionCntlInfo>(name);
            if (!m_manager->GetCollectionCntl(ZRGetByName, &c)) {
                readFailed();
                return true;
            }
            // Stored before its members are walked, so collections that contain each other find
            // the entry in m_seen and the recursion ends.
            ZRFmtItem* item = store(kind, name, nullptr);
            use(user, item);
            return collection(item, depth);
        }
        case ZRFmtSubstitute: {
            auto s = namedRecord<ZRFMgrSubstituteCntlInfo>(name);
            int more = 0;
            if (!m_manager->GetSubstituteCntl(ZRGetByName, &s, &more)) {
                readFailed();
                return true;
            }
            ZRFmtItem* item = store(kind, name, nullptr);
            use(user, item);
            if (more < 0) return true;  // no entries
            // The read by name already delivered the first entry, so it is recorded before the
            // next one is fetched.
            do {
                literal(item, s.inputLitrlName);
                literal(item, s.outputLitrlName);
            } while (m_manager->GetNextEntryFromSubstituteCntl(&s) == 1);
            return true;
        }
        case ZRFmtPrePostFix: {
            auto r = namedRecord<ZRFMgrPrePostFixCntlInfo>(name);
            withLiteral(m_manager->GetPrePostFixCntl(ZRGetByName, &r), r.litrlName);
            return true;
        }
        case ZRFmtDefault: {
            auto r = namedRecord<ZRFMgrDefaultCntlInfo>(name);
            withLiteral(m_manager->GetDefaultCntl(ZRGetByName, &r), r.litrlName);
            return true;
        }
        case ZRFmtLength: {
            auto r = namedRecord<ZRFMgrLengthCntlInfo>(name);
            withLiteral(m_manager->GetLengthCntl(ZRGetByName, &r), r.padLitrlName);
            return true;
        }
        case ZRFmtSubString: {
            auto r = namedRecord<ZRFMgrSubStringCntlInfo>(name);
            withLiteral(m_manager->GetSubStringCntl(ZRGetByName, &r), r.padLitrlName);
            return true;
        }
        case ZRFmtTrim: {
            auto r = namedRecord<ZRFMgrTrimCntlInfo>(name);
            withLiteral(m_manager->GetTrimCntl(ZRGetByName, &r), r.trimCharLitrlName);
            return true;
        }
        default:  // user-exit and math-expression controls use nothing
            // No record is read for these two kinds, so the name is stored without checking that
            // the control exists.
            use(user, store(kind, name, nullptr));
            return true;
    }
}

bool ZRFmtInventory::collection(ZRFmtItem* item, int depth) {
    // One member cursor in the manager: read the members before walking any of them.
    std::vector<ZRFMgrCntlInfo> members;
    auto member = blankRecord<ZRFMgrCntlInfo>();
    for (short got = m_manager->GetCntlFromCollection(item->name.c_str(), ZRGetFirst, &member); got == 1;
         got = m_manager->GetCntlFromCollection(item->name.c_str(), ZRGetNext, &member)) {
        members.push_back(member);
    }
    for (const ZRFMgrCntlInfo& m : members) {
        const std::string name = nameText(m.cntlName);
        if (m.cntlType == ZR_CNTL_COLLECTION && name == item->name) continue;
        if (!control(item, name, m.cntlType, depth + 1)) return false;
    }
    return true;
}

void ZRFmtInventory::dataType(ZRFmtItem* user, int32_t dataTypeId) {
    // Only codes from 1000 to 32767 are looked up. The upper bound keeps the cast to short from
    // changing the value: 40000 would otherwise become -25536.
    if (dataTypeId < 1000 || dataTypeId > INT16_MAX) return;
    char name[ZRFMGR_NAME_SIZE] = {};
    const int size = ZRFMGR_NAME_SIZE;
    if (!m_manager->GetDataTypeName(static_cast<short>(dataTypeId), name, size)) {
        readFailed();  // no such code: the type stays
        return;
    }
    const std::string text = nameText(name);
    if (!text.empty()) use(user, store(ZRFmtDataType, text, nullptr));
}

// ---- removal run ----

ZRFmtRemover::ZRFmtRemover(ZRSesDBBase* session, ZRFMgrDB* manager) : m_session(session), m_manager(manager) {}

ZRFmtRemover::~ZRFmtRemover() { delete m_st; }

// Must succeed before Run(), which refuses to work without a statement. The error is returned and
// not kept in m_errorNo, so the caller has to take it from here.
int32_t ZRFmtRemover::Prepare() {
    if (m_session == nullptr || m_session->isConnected() == 0) return kDbError;
    if (m_manager == nullptr) return kReservedId;
    m_st = m_session->createStatement();
    return m_st != nullptr ? kOk : kReservedId;
}

// Returns 0 if the name has no id. Controls are looked up by name and type, because the same name
// may exist under several control types.
uint32_t ZRFmtRemover::lookUp(const ZRFmtItem& item) {
    const char* name = item.name.c_str();
    switch (item.kind) {
        case ZRFmtCompound:
        case ZRFmtFlat: return m_manager->GetFormatId(name);
        case ZRFmtParseControl: return m_manager->GetParseControlId(name);
        case ZRFmtOutputMaster: return m_manager->GetOutMstrCntlId(name);
        case ZRFmtDataType: return m_manager->GetCodeId("DATA_TYPE", name);
        case ZRFmtLiteral: return m_manager->GetLiteralId(name);
        case ZRFmtField: return m_manager->GetFieldId(name);
        default: return m_manager->GetCntlId(name, controlOfKind(item.kind));
    }
}

// Only a result of 1 counts as deleted. For any other value Run() asks the manager's error number
// whether the right was lacking or the delete failed.
short ZRFmtRemover::remove(const ZRFmtItem& item) {
    const char* name = item.name.c_str();
    switch (item.kind) {
        case ZRFmtCompound:
        case ZRFmtFlat: return m_manager->DeleteFormat(name);
        case ZRFmtParseControl: return m_manager->DeleteParseControl(name);
        case ZRFmtOutputMaster: return m_manager->DeleteOutMstrCntl(name);
        case ZRFmtCollection: return m_manager->DeleteCollectionCntl(name);
        case ZRFmtTrim: return m_manager->DeleteTrimCntl(name);
        case ZRFmtSubString: return m_manager->DeleteSubStringCntl(name);
        case ZRFmtSubstitute: return m_manager->DeleteSubstituteCntl(name);
        case ZRFmtMathExp: return m_manager->DeleteMathExpCntl(name);
        case ZRFmtLength: return m_manager->DeleteLengthCntl(name);
        case ZRFmtPrePostFix: return m_manager->DeletePrePostFixCntl(name);
        case ZRFmtUserExit: return m_manager->DeleteUserExitCntl(name);
        case ZRFmtDefault: return m_manager->DeleteDefaultCntl(name);
        case ZRFmtDataType: return m_manager->DeleteUserDefinedType(name);
        case ZRFmtLiteral: return m_manager->DeleteLiteral(name);
        case ZRFmtField: return m_manager->DeleteField(name);
        default: return 0;
    }
}

// Returns the number of rows the query gave, not a counted value from the database. The rows stay
// in m_st, and whereUsed() reads them from there for collections.
long ZRFmtRemover::count(const char* sql, uint32_t id, int uses) {
    m_session->prepare();
    const std::vector<ZRSqlParam> params(static_cast<size_t>(uses), ZRSqlParam(id));
    const int rows = m_st->execute(sql, params);
    if (rows < 0) {
        m_errorNo = kDbError;
        return kCountFailed;
    }
    m_errorNo = kOk;
    return rows;
}

long ZRFmtRemover::whereUsed(const ZRFmtItem& item) {
    const auto first = [&](const auto& queries) -> long {
        for (const UseQuery& q : queries) {
            const long n = count(q.sql, item.id, q.binds);
            // Stops at the first statement that finds a user or fails, since kCountFailed is
            // passed on the same way. The result says whether the item is used, not how often in
            // total.
            if (n != 0) return n;
        }
        return 0;
    };
    switch (item.kind) {
        case ZRFmtCompound:
        case ZRFmtFlat: return first(kFormatUses);
        case ZRFmtParseControl: return first(kParseControlUses);
        case ZRFmtOutputMaster: return first(kMasterUses);
        case ZRFmtCollection: {
            const long n = first(kCollectionUses);
            if (n != 0) return n;
            // Memberships in collections that go with this format do not hold it.
            if (count("SELECT CNTL_ID FROM ZRF_COLL_ITEM WHERE CHILD_ID = ?", item.id, 1) == kCountFailed) {
                return kCountFailed;
            }
            long outside = 0;
            for (int row = 0; row < m_st->rowCount(); ++row) {
                uint32_t holder = 0;
                m_st->column(row, 0).getData(&holder);
                // Two collections that contain each other could otherwise never go, as each would
                // hold the other. With holders 7 and 9 and only 7 in m_collectionIds, the result
                // is 1 and the collection stays.
                if (m_collectionIds.count(holder) == 0) ++outside;
            }
            return outside;
        }
        case ZRFmtTrim:
        case ZRFmtSubString:
        case ZRFmtSubstitute:
        case ZRFmtMathExp:
        case ZRFmtLength:
        case ZRFmtPrePostFix:
        case ZRFmtUserExit:
        case ZRFmtDefault: return first(kControlUses);
        case ZRFmtDataType: return first(kDataTypeUses);
        case ZRFmtLiteral: return first(kLiteralUses);
        case ZRFmtField: return first(kFieldUses);
        // An unknown kind is treated as a failed count, which makes the whole run fail instead of
        // deleting something unchecked.
        default: return kCountFailed;
    }
}

void ZRFmtRemover::block(ZRFmtItem& item) {
    // Iterative: collections may use one another.
    std::vector<ZRFmtItem*> pending{&item};
    // Whatever a kept item needs, directly or through others, must stay too. The flag is set when
    // an item is queued, so each one is handled once even if the links form a circle.
    item.blocked = 1;
    while (!pending.empty()) {
        ZRFmtItem* next = pending.back();
        pending.pop_back();
        for (ZRFmtItem* used : next->uses) {
            if (used->blocked != 0) continue;
            used->blocked = 1;
            pending.push_back(used);
        }
    }
}

void ZRFmtRemover::report(const ZRFmtItem& item, const char* text) { std::cout << item.name << text << '\n'; }

// Returns 1 when the run itself went through, even if components, or the format itself, were kept
// because something else uses them. A failed count or delete ends the run with 0.
int ZRFmtRemover::Run(const char* formatName) {
    m_success = 0;
    m_errorNo = kOk;
    if (m_st == nullptr) {
        m_errorNo = kReservedId;
        return 0;
    }
    // The writers' turn comes before the first read of what goes: a removal that waited for another
    // writer reads what that one left, and a format it removed meanwhile is not found. A read of the
    // inventory that failed would leave things out: the removal fails instead.
    changeBegins(m_errorNo);
    zr::db::ChangeScope change(m_session);
    if (!change.begun()) {
        m_errorNo = kDbError;
        return 0;
    }
    ZRFmtRemStorage storage;
    ZRFmtInventory inventory(m_manager, &storage, m_session);
    std::unique_ptr<ZRFmtIterator> items;
    // A missing format leaves items empty and m_success at 0, so control still reaches endChange()
    // below and the open change is ended there.
    if (m_manager->GetFormatId(formatName) == 0) {
        m_errorNo = kNotFound;
    } else {
        items.reset(inventory.TakeInventory(formatName));
        if (!items) m_errorNo = inventory.GetErrorNo() != kOk ? inventory.GetErrorNo() : kNotFound;
    }
    if (items) {
        // Resolved before anything goes: a deleted collection has no id left.
        std::unique_ptr<ZRFmtIterator> all(storage.CreateIterator());
        // Uses an iterator of its own, so that items still stands at the first component when the
        // removal loop starts.
        for (ZRFmtItem* item = all->Next(); item != nullptr; item = all->Next()) {
            if (item->kind != ZRFmtCollection) continue;
            const uint32_t id = lookUp(*item);
            if (id != 0) m_collectionIds.insert(id);
        }
        m_success = 1;
    }
    for (ZRFmtItem* item = items ? items->Next() : nullptr; m_success != 0 && item != nullptr; item = items->Next()) {
        if (item->blocked != 0) {
            report(*item, " is blocked");
            continue;
        }
        // The kind-0 list names a format once per place it was met; the first one went already.
        if (item->kind == ZRFmtCompound && m_deletedFormats.count(item->name) != 0) {
            report(*item, " is deleted ");
            continue;
        }
        item->id = lookUp(*item);
        // Counted when the item's turn comes, inside the same transaction, so rows deleted earlier
        // in this run no longer show up as uses.
        const long uses = whereUsed(*item);
        if (uses == kCountFailed) {
            report(*item, " has bad used in count ");
            m_success = 0;
        } else if (uses != 0) {
            block(*item);
            report(*item, " has invalid used in count ");
        } else if (remove(*item) == 1) {
            // Only a real deletion is noted. A format that was held at one place is tried again if
            // it comes up later in the list.
            if (item->kind == ZRFmtCompound) m_deletedFormats.insert(item->name);
            report(*item, " is deleted ");
        } else if (m_manager->GetErrorNo() == kNoDeleteRight) {
            // A lacking right does not fail the run: m_success stays 1 and the loop goes on with
            // components that are not blocked. RemoveFormat() reports it to the caller through
            // Refused().
            m_refused = true;
            block(*item);
            report(*item, " cannot be deleted by the current user");
        } else {
            // Falls back to kDbError if the manager gave no number, so a failed delete does not
            // end with kOk as its error.
            m_errorNo = m_manager->GetErrorNo() != kOk ? m_manager->GetErrorNo() : kDbError;
            report(*item, " was not deleted");
            m_success = 0;
        }
    }
    // In a caller's transaction a failed run leaves nothing of itself, as its own rollback would.
    m_success = endChange(m_session, change, static_cast<short>(m_success), m_errorNo);
    // The report lines end in a plain newline, so they are pushed out together once the outcome is
    // settled.
    std::cout.flush();
    return m_success;
}

// ---- the manager's entry ----

short ZRFMgrDB::RemoveFormat(const char* formatName) {
    if (formatName == nullptr || formatName[0] == '\0') return refuse(m_errorNo, kBadRecord);
    if (m_session == nullptr) return refuse(m_errorNo, kDbError);
    // A statement the database refused anywhere in the call is a database error too.
    const zr::db::RefusedStatements refused(m_session);
    // The work sits in a lambda so that the remover, its statement and the log capture are gone
    // before the refused statements are looked at, whichever return was taken.
    const short removed = [&]() -> short {
    std::unique_ptr<ZRFmtRemover> remover(new (std::nothrow) ZRFmtRemover(m_session, this));
    if (!remover) return refuse(m_errorNo, kReservedId);

    // Error messages logged underneath during the call decide its error number.
    QORV::UTIK::MessageListLog messages;
    // The list is declared before the capture that writes to it and the capture before the scope
    // that uses it, so they are taken down in the safe reverse order.
    QORV::UTIK::LogMessageCapture capture(messages);
    QORV::UTIK::ScopeLogger scope(capture);
    int succeeded = 0;
    const int32_t prepared = remover->Prepare();
    if (prepared != kOk) {
        m_errorNo = prepared;
    } else {
        succeeded = remover->Run(formatName);
        if (succeeded == 0 && remover->GetErrorNo() != kOk) {
            m_errorNo = remover->GetErrorNo();
        } else if (remover->Refused()) {
            m_errorNo = kNoDeleteRight;
        }
    }
    auto last = messages.FindLastErrorMessage();
    // The last logged error overrides the number chosen above, and it turns a run that succeeded
    // into a result of 0.
    if (last != messages.end()) m_errorNo = last->GetCode();
    return succeeded != 0 && !remover->Refused() && m_errorNo == kOk ? 1 : 0;
    }();
    // Refused statements matter only when the call failed: a successful removal is returned as it
    // is. On failure kDbError replaces the number found inside the lambda.
    if (removed != 0 || !refused.any()) return removed;
    refused.restoreErrors(*m_session);
    return refuse(m_errorNo, kDbError);
}
