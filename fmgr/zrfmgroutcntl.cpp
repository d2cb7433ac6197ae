// Legacy output controls: one flat record kept as an output master whose child is a collection of the
// control's name, holding one member control per setting. Nothing is stored of its own.
#include <cstring>
#include <string>
#include <vector>

#include "xrperms/zrpermissions.h"
#include "zrfmgrcntl.h"

using namespace zr::fmgr;
using C = ZRFMgrDB::Cntl;

namespace {

// Two refusals particular to the flat view: a control built from members that one flat record
// cannot hold, and a master whose child is something other than a collection.
constexpr int32_t kNotExpressible = -2625;
constexpr int32_t kNoCollection = -2627;
// Largest default value. checkRecord lets a defaultLength of 128 pass and refuses 129, and the
// later copies of defaultLength bytes rely on that limit.
constexpr size_t kValueSize = 128;
// Taken from the field itself, so the length tests and the copies of lookup values follow the
// record if its size changes.
constexpr size_t kLookupValueSize = sizeof(ZRFMgrLookupEntryInfo::inputValue);
const char kNotApplicable[] = "Not Applicable";
const char kAddAffixes[] = "Add Prefix and Suffix";

// Two exact spellings are accepted; any other text, the empty one included, means no. flatten
// writes back only the first spelling, so a control created with the lower-case form reads back
// with capitals.
bool addsAffixesWithoutValue(const char* nullAction) {
    const std::string text = C::text(nullAction);
    return text == kAddAffixes || text == "Add prefix and suffix";
}

// Legacy field types that stand for a plain field with one operation.
bool isPlainWithOperation(int16_t fieldType) {
    // These four are stored with master field type 1. flatten recovers them from the kind of
    // member it finds: substitute gives 9, math expression 10, user exit 12, substring 15. A type
    // added here needs such a member and a branch there.
    return fieldType == 9 || fieldType == 10 || fieldType == 12 || fieldType == 15;
}

// Field types whose data length becomes a length control.
bool takesLength(int16_t t) {
    // CreateOutputControl also uses this set to decide which types have their data type checked
    // and which keep their own number in the master. Type 11 is in the set but is not a plain
    // field with an operation, so its master stores 11.
    return (t >= 1 && t <= 3) || t == 6 || t == 7 || (t >= 9 && t <= 12) || t == 15;
}

// The operation check of a create; a data type outside 1 to 30 is taken as 1 when an operation is set.
bool operationAllowed(int16_t fieldType, int16_t operation, int16_t& dataType) {
    // No operation fits every field type, and dataType is then left as it came.
    if (operation == 0) return true;
    if (fieldType == 3) return false;
    // Operations 1 to 4 belong to type 6 alone. They get no member control: CreateOutputControl
    // keeps them in the master's operationType.
    if (fieldType == 6) return operation >= 1 && operation <= 4;
    if (fieldType == 9) return operation == 8;
    // dataType is passed by reference, and the caller stores the corrected value in the master.
    // With data type 0 and operation 12 it becomes 1 and the operation is accepted. Types 3, 6 and
    // 9 have returned before this point, so theirs is not corrected.
    if (dataType < 1 || dataType > 30) {
        dataType = 1;
        return operation >= 5 && operation <= 13;
    }
    // The case conversions 12 and 13 need data type 1, 2, 4 or 27 to 30. With data type 3 the
    // upper bound is 11, so operation 12 is refused while 11 still passes.
    const bool caseConversion = dataType <= 2 || dataType == 4 || dataType >= 27;
    return operation >= 5 && operation <= (caseConversion ? 13 : 11);
}

}  // namespace

// Shared steps of the public methods below, nested in the class to reach its private state. A
// create runs checkRecord and then createMembers; a read goes through readMaster and flatten; the
// lookup and expression walks open with startWalk and close with firstOf. The bool helpers record
// the error before they return false, except membersOf and readMember, whose callers choose the
// error.
struct ZRFMgrDB::Legacy {
    // Refusals of a record that need no statement.
    static bool checkRecord(ZRFMgrDB& s, const ZRFMgrOutputControlInfo* r) {
        // The null test has to stay first, because the other two read the record.
        if (r == nullptr || r->guard != ZR_RECORD_GUARD || r->controlName[0] == '\0') {
            return C::fail(s, kBadRecord) != 0;
        }
        // Later code depends on these limits: CreateOutputControl takes strlen of the tag, and the
        // default is copied by its stated length into fixed fields.
        if (C::tooLong(r->controlName) || C::tooLong(r->tagValue) || C::tooLong(r->exitRoutine) ||
            C::tooLong(r->nullAction) || C::tooLong(r->prefix) || C::tooLong(r->suffix) ||
            C::tooLong(r->pad) || r->defaultLength > kValueSize) {
            return C::fail(s, kOutOfRange) != 0;
        }
        // The record is const, so a copy is trimmed. A name that passed the first test but is
        // empty after trimming is refused here, before anything is written.
        char name[ZRFMGR_NAME_SIZE];
        std::memcpy(name, r->controlName, sizeof name);
        trimName(name);
        if (name[0] == '\0') return C::fail(s, kBadRecord) != 0;
        if (!isValidFieldType(r->fieldType, 1)) return C::fail(s, C::kBadFieldType) != 0;
        return true;
    }

    // The master named `name`; a name longer than a record holds names none (-2607).
    static bool readMaster(ZRFMgrDB& s, const char* name, ZRFMgrOutMstrCntlInfo& m) {
        if (boundedLength(name, ZRFMGR_NAME_SIZE) == ZRFMGR_NAME_SIZE) return C::fail(s, kOutOfRange) != 0;
        // The record is blanked here, so callers may pass an uninitialized one. After the -2607
        // refusal above it is still untouched.
        m = blankRecord<ZRFMgrOutMstrCntlInfo>();
        copyText(m.cntlName, ZRFMGR_NAME_SIZE, C::text(name));
        return s.GetOutMstrCntl(ZRGetByName, &m) != 0;
    }

    // The members of a collection in order; none is no failure.
    static bool membersOf(ZRFMgrDB& s, const char* collection, std::vector<ZRFMgrCntlInfo>& out) {
        out.clear();
        auto m = blankRecord<ZRFMgrCntlInfo>();
        // An empty collection returns true but leaves m_errorNo at kNotFound. A caller that
        // reports success must set the code itself, as C::ok does.
        if (!s.GetCntlFromCollection(collection, ZRGetFirst, &m)) return s.m_errorNo == kNotFound;
        // The first row is already in m, so it is stored before the next one is read. The loop
        // ends both at the end of the collection and on a failure; only kOk afterwards tells that
        // the list is complete.
        do out.push_back(m);
        while (s.GetCntlFromCollection(collection, ZRGetNext, &m));
        return s.m_errorNo == kOk;
    }

    // The members of a master's collection; -2627 when its child is not a collection.
    static bool collectionMembers(ZRFMgrDB& s, const ZRFMgrOutMstrCntlInfo& m,
                                  std::vector<ZRFMgrCntlInfo>& out) {
        if (m.childCntlType != ZR_CNTL_COLLECTION) return C::fail(s, kNoCollection) != 0;
        // The right side runs only when the read failed, and it replaces the reader's error with
        // kDbError. An empty collection counts as success.
        return membersOf(s, m.childCntlName, out) || C::fail(s, kDbError) != 0;
    }

    // The one math-expression member: -2625 for more than one, `missing` for none.
    static bool mathMember(ZRFMgrDB& s, const std::vector<ZRFMgrCntlInfo>& members, int32_t missing,
                           std::string& name) {
        // Counting goes on after the first match so that a second one is noticed. The caller picks
        // the code for none: the append reports kBadOperation, the read C::kBadFieldType.
        int count = 0;
        for (const ZRFMgrCntlInfo& m : members) {
            if (m.cntlType != ZR_CNTL_MATH_EXPRESSION) continue;
            if (++count == 1) name = C::text(m.cntlName);
        }
        if (count == 0) return C::fail(s, missing) != 0;
        if (count > 1) return C::fail(s, kNotExpressible) != 0;
        return true;
    }

    // The start of a lookup-entry or expression walk: the cursor emptied, then the members of the
    // collection of the master named `name`.
    template <class T>
    static bool startWalk(ZRFMgrDB& s, const char* name, const T* record, Cursor<T>& cursor,
                          std::vector<ZRFMgrCntlInfo>& members) {
        if (name == nullptr || name[0] == '\0' || record == nullptr) return C::fail(s, kBadRecord) != 0;
        // Emptied before any read, so a start that fails later leaves no rows of an earlier walk
        // behind. Bad arguments are refused one line above and leave the earlier walk as it was.
        resetWalk(cursor.rows, cursor.status, cursor.next, -1);
        ZRFMgrOutMstrCntlInfo m;
        return readMaster(s, name, m) && collectionMembers(s, m, members);
    }

    // Caches the rows of a walk from index `base` and hands out the first; none gives -2605.
    template <class T>
    static short firstOf(ZRFMgrDB& s, Cursor<T>& cursor, const std::vector<T>& rows,
                         const std::vector<int32_t>& status, int base, T* out) {
        // rows and status are read with the same index, so both vectors must have the same length.
        // The status of a row lets it be handed out together with an error of its own.
        return firstOfWalk(cursor.rows, cursor.status, cursor.next, static_cast<int>(rows.size()), base, out,
                           s.m_errorNo, [&](int row, T& record) {
                               record = rows[row];
                               return status[row];
                           });
    }

    // The error of a member that could not be read.
    static int32_t memberError(const ZRFMgrDB& s) {
        // The collection lists this member, so not finding it is reported as a missing child.
        // Passing kNotFound on would read as if the output control itself did not exist.
        return s.m_errorNo == kNotFound ? C::kNoChild : s.m_errorNo;
    }

    // A member control read by name into a zeroed record.
    template <class T>
    static bool readMember(ZRFMgrDB& s, short (ZRFMgrDB::*read)(ZRGetOp, T*), const ZRFMgrCntlInfo& member,
                           T& out) {
        // The caller's method pointer decides the kind of control; the collection row supplies
        // just the name. T must therefore have a cntlName field.
        out = blankRecord<T>();
        copyText(out.cntlName, ZRFMGR_NAME_SIZE, C::text(member.cntlName));
        return (s.*read)(ZRGetByName, &out) != 0;
    }

    // Rebuilds one flat record from a master and its collection's members: 0, or the error that
    // makes the read fail. `rowStatus` gets -2607 when the tag does not fit the record's field.
    static int32_t flatten(ZRFMgrDB& s, const ZRFMgrOutMstrCntlInfo& m, ZRFMgrOutputControlInfo& out,
                           int32_t& rowStatus) {
        out = blankRecord<ZRFMgrOutputControlInfo>();
        rowStatus = kOk;
        copyText(out.nullAction, ZRFMGR_NAME_SIZE, kNotApplicable);
        std::vector<ZRFMgrCntlInfo> members;
        // A child that is not a collection has no members.
        if (m.childCntlType == ZR_CNTL_COLLECTION && !membersOf(s, m.childCntlName, members)) return kDbError;

        // Counts, not flags: a second member of a kind would overwrite the first in the flat
        // record, and the test after the loop has to see that.
        int substitutes = 0, maths = 0, exits = 0, substrings = 0, justifies = 0, cases = 0, trims = 0;
        int defaults = 0, lengths = 0, prefixes = 0, suffixes = 0;
        bool operationSet = false;
        // The last member that sets an operation wins. Operation 5 with a data length is created
        // as a trim of kind 3 followed by a justify: the trim sets 11 here, then justify id 1 sets
        // 5, which is the operation the record had.
        auto setOperation = [&](int16_t op) {
            out.operationType = op;
            operationSet = true;
        };
        for (const ZRFMgrCntlInfo& member : members) {
            switch (member.cntlType) {
                case ZR_CNTL_SUBSTITUTE:
                    // The entries are not read here; GetFirstLookupEntry returns them.
                    ++substitutes;
                    setOperation(8);
                    break;
                case ZR_CNTL_AFFIX: {
                    ZRFMgrPrePostFixCntlInfo r;
                    if (!readMember(s, &ZRFMgrDB::GetPrePostFixCntl, member, r)) return memberError(s);
                    // One flat field serves both affixes, so the last affix member read decides
                    // it. createMembers gives prefix and suffix the same indicator.
                    copyText(out.nullAction, ZRFMGR_NAME_SIZE,
                             r.nullActionInd != 0 ? kAddAffixes : kNotApplicable);
                    if (r.place == 1) {
                        ++prefixes;
                        copyText(out.prefix, ZRFMGR_NAME_SIZE, C::text(r.litrlName));
                    } else if (r.place == 2) {
                        ++suffixes;
                        copyText(out.suffix, ZRFMGR_NAME_SIZE, C::text(r.litrlName));
                    }
                    break;
                }
                case ZR_CNTL_DEFAULT: {
                    ZRFMgrDefaultCntlInfo r;
                    if (!readMember(s, &ZRFMgrDB::GetDefaultCntl, member, r)) return memberError(s);
                    ++defaults;
                    // The full field is copied and the length kept apart, because a binary default
                    // may contain zero bytes.
                    std::memcpy(out.defaultValue, r.value, kValueSize);
                    out.defaultLength = r.valueLen;
                    break;
                }
                case ZR_CNTL_LENGTH: {
                    ZRFMgrLengthCntlInfo r;
                    if (!readMember(s, &ZRFMgrDB::GetLengthCntl, member, r)) return memberError(s);
                    ++lengths;
                    out.dataLength = static_cast<int16_t>(r.dataLen);
                    // A length of 0 is what createMembers adds for a justify without a data
                    // length. Its pad is not taken over, so a pad set by another member stays.
                    if (r.dataLen != 0) copyText(out.pad, ZRFMGR_NAME_SIZE, C::text(r.padLitrlName));
                    break;
                }
                case ZR_CNTL_SUBSTRING: {
                    ZRFMgrSubStringCntlInfo r;
                    if (!readMember(s, &ZRFMgrDB::GetSubStringCntl, member, r)) return memberError(s);
                    ++substrings;
                    copyText(out.pad, ZRFMGR_NAME_SIZE, C::text(r.padLitrlName));
                    out.substring_start = r.start;
                    out.substring_length = r.len;
                    break;
                }
                case ZR_CNTL_CASE: {
                    ZRFMgrCaseCntlInfo r;
                    if (!readMember(s, &ZRFMgrDB::GetCaseCntl, member, r)) return memberError(s);
                    ++cases;
                    // Case ids 1 and 2 become operations 12 and 13, the reverse of the choice
                    // between LOWER_CASE and UPPER_CASE in createMembers.
                    if (r.caseId == 1 || r.caseId == 2) setOperation(static_cast<int16_t>(11 + r.caseId));
                    break;
                }
                case ZR_CNTL_USER_EXIT: {
                    ZRFMgrUserExitCntlInfo r;
                    if (!readMember(s, &ZRFMgrDB::GetUserExitCntl, member, r)) return memberError(s);
                    ++exits;
                    copyText(out.exitRoutine, ZRFMGR_NAME_SIZE, C::text(r.exitRoutine));
                    break;
                }
                case ZR_CNTL_MATH_EXPRESSION:
                    ++maths;  // its pieces are read with GetFirstMathExpression
                    break;
                case ZR_CNTL_JUSTIFY: {
                    ZRFMgrJustifyCntlInfo r;
                    if (!readMember(s, &ZRFMgrDB::GetJustifyCntl, member, r)) return memberError(s);
                    ++justifies;
                    // Justify ids 1 to 3 become operations 5 to 7. Any other id still counts as a
                    // justify but sets no operation.
                    if (r.justifyId >= 1 && r.justifyId <= 3)
                        setOperation(static_cast<int16_t>(4 + r.justifyId));
                    break;
                }
                case ZR_CNTL_TRIM: {
                    ZRFMgrTrimCntlInfo r;
                    if (!readMember(s, &ZRFMgrDB::GetTrimCntl, member, r)) return memberError(s);
                    ++trims;
                    // Trim kinds 1 to 3 become operations 9 to 11, undoing the op - 8 of
                    // createMembers.
                    if (isValidTrim(r.trim)) setOperation(static_cast<int16_t>(8 + r.trim));
                    break;
                }
                case ZR_CNTL_DATA_TYPE_CONVERT: {
                    // The record is read just to make sure the member exists; none of its fields
                    // are used. createMembers makes no member of this type, and operationAllowed
                    // accepts no operation 14.
                    ZRFMgrDataTypeCntlInfo r;
                    if (!readMember(s, &ZRFMgrDB::GetDataTypeCntl, member, r)) return memberError(s);
                    setOperation(14);
                    break;
                }
                default:
                    break;
            }
        }
        // One flat record holds one operation and one of each setting.
        const int valueOperations = (substitutes > 0 ? 1 : 0) + substrings + exits + maths;
        // A trim beside a justify is allowed, because createMembers makes that pair for a single
        // operation. A case conversion fits with neither of them.
        if (justifies > 1 || cases > 1 || trims > 1 || (cases > 0 && justifies > 0) ||
            (cases > 0 && trims > 0 && justifies == 0) || defaults > 1 || lengths > 1 || prefixes > 1 ||
            suffixes > 1 || valueOperations > 1) {
            return kNotExpressible;
        }

        copyText(out.controlName, ZRFMGR_NAME_SIZE, C::text(m.cntlName));
        out.optionalInd = static_cast<uint8_t>(m.optionalInd & 0xFF);
        out.tagBeforeLengthInd = static_cast<uint8_t>(m.tagBeforeLengthInd & 0xFF);
        if (m.fieldType == 1) {
            // The order of these tests decides nothing: valueOperations is at most 1 here, so no
            // more than one of the four kinds is present.
            out.fieldType = substitutes > 0 ? 9 : maths > 0 ? 10 : exits > 0 ? 12 : substrings > 0 ? 15 : 1;
        } else {
            out.fieldType = m.fieldType;
        }
        out.dataType = m.dataType;
        out.tagType = m.tagType;
        // The tag is text of at most 120 bytes: a longer stored one is not copied past the field.
        if (m.tagValueLen < ZRFMGR_NAME_SIZE) {
            std::memcpy(out.tagValue, m.tagValue, m.tagValueLen);
        } else {
            // Marks this row alone and leaves its tag empty. The function still returns kOk, so a
            // walk over many controls goes on.
            rowStatus = kOutOfRange;
        }
        out.lengthType = m.lengthType;
        // Types 3 and 14 keep their value in the master, where CreateOutputControl put it, so it
        // replaces anything a default member supplied.
        if (m.fieldType == 3 || m.fieldType == 14) {
            std::memcpy(out.defaultValue, m.fldValue, kValueSize);
            out.defaultLength = m.fldValueLen;
        }
        // The master's own operation, 1 to 4 when created here, counts only if no member has set
        // one.
        if (!operationSet) out.operationType = m.operationType;
        return kOk;
    }

    // Creates a member control with an empty name (it gets a default name or reuses an equal control)
    // and appends it to the collection.
    struct Members {
        ZRFMgrDB& s;
        const char* collection;
        // Raised only after a successful append. CreateOutputControl reads it to decide whether
        // the collection is kept.
        int appended = 0;

        bool add(const char* name, ZRCntlType type) {
            auto m = blankRecord<ZRFMgrCntlInfo>();
            copyText(m.cntlName, ZRFMGR_NAME_SIZE, C::text(name));
            m.cntlType = type;
            // Position -1 appends at the end, so the order of the calls becomes the order of the
            // members.
            if (!s.AddCntlToCollection(collection, -1, &m)) return false;
            ++appended;
            return true;
        }
        template <class T>
        bool create(short (ZRFMgrDB::*make)(T*), T& record, ZRCntlType type) {
            // The control must be made first: add takes the name from the same record, which went
            // in empty and is filled by the create.
            return (s.*make)(&record) && add(record.cntlName, type);
        }
        bool trim(int32_t how) {
            auto r = blankRecord<ZRFMgrTrimCntlInfo>();
            r.trimChar[0] = ' ';
            r.trimCharLen = 1;
            r.trim = how;
            return create(&ZRFMgrDB::CreateTrimCntl, r, ZR_CNTL_TRIM);
        }
        bool length(const char* pad, const char* padValue, int32_t dataLen, int16_t units) {
            auto r = blankRecord<ZRFMgrLengthCntlInfo>();
            copyText(r.padLitrlName, ZRFMGR_NAME_SIZE, C::text(pad));
            // padValue must be zero-terminated and fit the field. The callers here pass an empty
            // string or one space; the pad is otherwise named by its literal.
            r.padValueLen = static_cast<uint16_t>(std::strlen(padValue));
            std::memcpy(r.padValue, padValue, r.padValueLen);
            r.dataLen = dataLen;
            r.dataLenUnits = units;
            return create(&ZRFMgrDB::CreateLengthCntl, r, ZR_CNTL_LENGTH);
        }
        bool affix(const ZRFMgrOutputControlInfo* c, const char* literal, int32_t place) {
            // No literal means no member, and that is a success: returning false would abort the
            // whole create.
            if (C::noneOrEmpty(literal)) return true;
            auto r = blankRecord<ZRFMgrPrePostFixCntlInfo>();
            copyText(r.litrlName, ZRFMGR_NAME_SIZE, C::text(literal));
            r.place = place;
            r.nullActionInd = addsAffixesWithoutValue(c->nullAction) ? 1 : 0;
            return create(&ZRFMgrDB::CreatePrePostFixCntl, r, ZR_CNTL_AFFIX);
        }
    };

    // The member controls of a record, in their fixed order.
    static bool createMembers(const ZRFMgrOutputControlInfo* c, Members& add) {
        const int16_t fieldType = c->fieldType;
        const int16_t op = c->operationType;
        // The default of type 3 goes into the master's fldValue instead, in CreateOutputControl.
        if (c->defaultLength > 0 && fieldType != 3) {
            // Binary defaults keep every byte.
            auto r = blankRecord<ZRFMgrDefaultCntlInfo>();
            std::memcpy(r.value, c->defaultValue, c->defaultLength);
            r.valueLen = c->defaultLength;
            if (!add.create(&ZRFMgrDB::CreateDefaultCntl, r, ZR_CNTL_DEFAULT)) return false;
        }
        // The substitute and the math expression start out empty. They have to exist already,
        // because flatten recognizes types 9 and 10 by them; AppendOutputLookupEntry and
        // AppendMathExpression fill them later.
        if (fieldType == 9) {
            auto r = blankRecord<ZRFMgrSubstituteCntlInfo>();
            if (!add.create(&ZRFMgrDB::CreateSubstituteCntl, r, ZR_CNTL_SUBSTITUTE)) return false;
        } else if (fieldType == 10) {
            auto r = blankRecord<ZRFMgrMathExpCntlInfo>();
            if (!add.create(&ZRFMgrDB::CreateMathExpCntl, r, ZR_CNTL_MATH_EXPRESSION)) return false;
        } else if (fieldType == 12) {
            auto r = blankRecord<ZRFMgrUserExitCntlInfo>();
            copyText(r.exitRoutine, ZRFMGR_NAME_SIZE, C::text(c->exitRoutine));
            if (!add.create(&ZRFMgrDB::CreateUserExitCntl, r, ZR_CNTL_USER_EXIT)) return false;
        }
        if (op >= 5 && op <= 7) {
            static const char* const kJustify[] = {"LEFT_JUSTIFY", "RIGHT_JUSTIFY", "CENTER_JUSTIFY"};
            // With a data length the text is trimmed before it is justified, and the length
            // control follows further down. Operation 6 with length 10 thus gives trim 3,
            // RIGHT_JUSTIFY and length 10. Without a data length a length control of 0 with a
            // space as pad is added right here. The trim must stay ahead of the justify, or
            // flatten would read back operation 11.
            if (c->dataLength > 0 && !add.trim(3)) return false;
            if (!add.add(kJustify[op - 5], ZR_CNTL_JUSTIFY)) return false;
            if (c->dataLength == 0 && !add.length("", " ", 0, 1)) return false;
        } else if (op >= 9 && op <= 11) {
            // Operations 9, 10 and 11 become trim kinds 1, 2 and 3.
            if (!add.trim(op - 8)) return false;
        } else if (op == 12 || op == 13) {
            if (!add.add(op == 12 ? "LOWER_CASE" : "UPPER_CASE", ZR_CNTL_CASE)) return false;
        }
        if (fieldType == 15) {
            auto r = blankRecord<ZRFMgrSubStringCntlInfo>();
            r.start = c->substring_start;
            r.len = c->substring_length;
            copyText(r.padLitrlName, ZRFMGR_NAME_SIZE, C::text(c->pad));
            if (!add.create(&ZRFMgrDB::CreateSubStringCntl, r, ZR_CNTL_SUBSTRING)) return false;
        }
        // The pad is given by literal name with an empty value. Types outside takesLength get no
        // length control even when the record carries a length.
        if (c->dataLength > 0 && takesLength(fieldType) &&
            !add.length(c->pad, "", c->dataLength, static_cast<int16_t>(c->lengthUnits))) {
            return false;
        }
        return add.affix(c, c->prefix, 1) && add.affix(c, c->suffix, 2);
    }

    // Deletes the master named `name` and its own collection (the members stay).
    static short remove(ZRFMgrDB& s, const char* name, bool permissionStep) {
        // Looked up before anything is deleted, because the name no longer leads to the id
        // afterwards.
        const uint32_t id = s.GetOutMstrCntlId(name);  // none: 0, and the delete goes on
        const int count = C::run(s, "SELECT CNTL_ID FROM ZRF_OUT_MSTR WHERE CNTL_NAME = ?", {name});
        if (count < 0) return C::fail(s, kNotFound);
        // Only the control's own collection goes: a child of another name stays.
        bool ownCollection = false;
        if (count > 0) {
            uint32_t child = 0;
            C::rows(s).column(0, 0).getData(&child);
            // The zero test matters: a master without a child and a name without a collection
            // would otherwise compare equal, 0 with 0, and count as an own collection.
            ownCollection = child != 0 && s.GetCntlId(name, ZR_CNTL_COLLECTION) == child;
        }
        // The collection is a component of its own: whoever may not delete it may not remove it
        // through a master of its name. Asked before anything goes.
        if (ownCollection && s.m_permissionSkip == 0 && s.m_deleteRegardless == 0) {
            if (s.mayUpdateAndOwn(ZRHierCollection, s.GetCntlId(name, ZR_CNTL_COLLECTION)) != 1) {
                return C::fail(s, s.deniedRight(kNoDeleteRight));
            }
        }
        // DeleteOutputControl asks for this step. UpdateOutputControl leaves it out: it has
        // checked the update right itself and creates the master again under the same id.
        if (permissionStep && s.deletePermissionsComponent(ZRHierOutputControl, static_cast<int>(id)) < 1) {
            return C::fail(s, s.deniedRight(kNoDeleteRight));
        }
        // Its delete step takes its grant rows along.
        if (ownCollection && !s.DeleteCollectionCntl(name)) return 0;
        // The earlier value is saved and put back, not reset to 0, since a caller may already be
        // skipping checks. It is restored before the result is tested so that a failed delete
        // restores it too; no return may come in between.
        const int32_t skip = s.m_permissionSkip;
        s.m_permissionSkip = 1;
        const short deleted = s.DeleteOutMstrCntl(name);
        s.m_permissionSkip = skip;
        if (!deleted) return C::fail(s, kNotFound);
        return C::ok(s);
    }
};

// ---- create, update, delete ----

short ZRFMgrDB::CreateOutputControl(const ZRFMgrOutputControlInfo* c, uint32_t masterId) {
    // The collection is made first, then its members, and the master last, because only then is it
    // known whether the master has a child. masterId goes on to CreateOutMstrCntl, which is how an
    // update keeps the control's id.
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (!Legacy::checkRecord(*this, c)) return 0;
    char name[ZRFMGR_NAME_SIZE];
    std::memcpy(name, c->controlName, sizeof name);
    trimName(name);
    const int16_t fieldType = c->fieldType;

    auto m = blankRecord<ZRFMgrOutMstrCntlInfo>();
    copyText(m.cntlName, ZRFMGR_NAME_SIZE, name);
    m.optionalInd = c->optionalInd;
    // The same five types appear as masterOnly in UpdateOutputControl; both lists must stay equal,
    // or the name check there would expect the wrong components. Tag, data type, length and
    // operation are not stored for them.
    if (fieldType == 4 || fieldType == 5 || fieldType == 8 || fieldType == 13 || fieldType == 14) {
        // A master alone.
        m.fieldType = fieldType;
        if (fieldType == 14) {
            std::memcpy(m.fldValue, c->defaultValue, c->defaultLength);
            m.fldValueLen = c->defaultLength;
        }
        if (!CreateOutMstrCntl(&m, masterId)) return 0;
        return C::ok(*this);
    }

    auto collection = blankRecord<ZRFMgrCollectionCntlInfo>();
    copyText(collection.cntlName, ZRFMGR_NAME_SIZE, name);
    if (!CreateCollectionCntl(&collection)) return 0;

    int16_t dataType = c->dataType;
    // A substring takes data types 1 to 4 only, and 0 stands for 1. The other types are held to
    // the general list of type codes.
    if (fieldType == 15) {
        if (dataType == 0) dataType = 1;
        if (dataType < 1 || dataType > 4) return C::fail(*this, kBadDataType);
    } else if (takesLength(fieldType) && !isValidTypeCode(dataType)) {
        return C::fail(*this, kBadDataType);
    }
    // Must run before the master's dataType is filled, since it may change the local value.
    if (!operationAllowed(fieldType, c->operationType, dataType)) return C::fail(*this, kBadOperation);

    Legacy::Members members{*this, name};
    if (!Legacy::createMembers(c, members)) return 0;

    // Types 9, 10, 12 and 15 are stored as 1; types 1, 2, 3, 6, 7 and 11 keep their number; any
    // other type becomes 0.
    m.fieldType = isPlainWithOperation(fieldType) ? 1 : takesLength(fieldType) ? fieldType : 0;
    m.dataType = dataType;
    m.tagType = c->tagType;
    m.tagValueLen = static_cast<uint16_t>(std::strlen(c->tagValue));
    std::memcpy(m.tagValue, c->tagValue, m.tagValueLen);
    m.lengthType = c->lengthType;
    m.tagBeforeLengthInd = c->tagBeforeLengthInd;
    // Other operations live in member controls, so the master holds 0 for them and flatten takes
    // the operation from the member.
    m.operationType = c->operationType >= 1 && c->operationType <= 4 ? c->operationType : 0;
    if (fieldType == 3 && c->defaultLength > 0) {
        std::memcpy(m.fldValue, c->defaultValue, c->defaultLength);
        m.fldValueLen = c->defaultLength;
    }
    // A type 1 record without default, operation, data length or affixes appends nothing. Its
    // master then gets the child NONE, and flatten reads it as a control without members.
    if (members.appended > 0) {
        copyText(m.childCntlName, ZRFMGR_NAME_SIZE, name);
        m.childCntlType = ZR_CNTL_COLLECTION;
    } else {
        // Nothing to hold: the collection goes again, with its permission records.
        if (!DeleteCollectionCntl(name)) return C::fail(*this, kReservedId);
        copyText(m.childCntlName, ZRFMGR_NAME_SIZE, "NONE");
        m.childCntlType = ZR_CNTL_NONE;
    }
    if (!CreateOutMstrCntl(&m, masterId)) return 0;
    return C::ok(*this);
    });
}

// An update is a delete followed by a create under the old id. All checks that can be made
// beforehand come first: the new record, the existence of the old control, the right to update it
// and the new name.
short ZRFMgrDB::UpdateOutputControl(const char* name, const ZRFMgrOutputControlInfo* c) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (name == nullptr || name[0] == '\0') return C::fail(*this, kBadRecord);
    // The new record is checked before the old control goes.
    if (!Legacy::checkRecord(*this, c)) return 0;
    // The id has to be fetched while the old master still exists; it is handed to the create
    // below.
    const uint32_t id = GetOutMstrCntlId(name);
    if (id == 0) return C::fail(*this, kNotFound);
    if (!permitUpdate(ZRHierOutputControl, id)) return 0;
    // The re-create makes a master of the new name and, but for the master-only types, a collection.
    const bool masterOnly = c->fieldType == 4 || c->fieldType == 5 || c->fieldType == 8 || c->fieldType == 13 ||
                            c->fieldType == 14;
    // The callback returns nonzero for a name in use. A master of that name always clashes; a
    // collection clashes only if the new record will need one of its own.
    if (renameTaken(name, c->controlName, [&](const char* n) {
            return GetOutMstrCntlId(n) != 0 ? 1u : masterOnly ? 0u : GetCntlId(n, ZR_CNTL_COLLECTION);
        }))
        return C::fail(*this, kDbError);
    if (!Legacy::remove(*this, name, false)) return 0;
    return CreateOutputControl(c, id);
    });
}

short ZRFMgrDB::DeleteOutputControl(const char* name) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (name == nullptr || name[0] == '\0') return C::fail(*this, kBadRecord);
    return Legacy::remove(*this, name, true);
    });
}

// ---- reads ----

short ZRFMgrDB::GetOutputControl(ZRGetOp op, ZRFMgrOutputControlInfo* c) {
    // First rebuilds every control and caches the results; Next just hands out cached rows, which
    // is why it is left out of the commit wrapper's condition. Changes made after First do not
    // show up in a running walk.
    return oneCommitIf(op != ZRGetNext, m_session, m_errorNo, [&]() -> short {
        if (c == nullptr) return C::fail(*this, kBadRecord);
        Cursor<ZRFMgrOutputControlInfo>& cursor = m_outputControls;
        switch (op) {
            case ZRGetByName: {
                // A read by name also empties the cached walk, so a Next after it does not carry
                // on with the old rows.
                resetWalk(cursor.rows, cursor.status, cursor.next, -1);
                ZRFMgrOutMstrCntlInfo m;
                if (!Legacy::readMaster(*this, c->controlName, m)) return 0;
                ZRFMgrOutputControlInfo out;
                int32_t rowStatus = kOk;
                const int32_t error = Legacy::flatten(*this, m, out, rowStatus);
                if (error != kOk) return C::fail(*this, error);
                if (rowStatus != kOk) {
                    // The record is cleared, name included, so the caller has to set the name
                    // again before another read. When flatten fails outright, the caller's record
                    // is left unchanged. In a walk the same tag problem is reported as the status
                    // of the row.
                    std::memset(static_cast<void*>(c), 0, sizeof *c);
                    return C::fail(*this, rowStatus);
                }
                *c = out;
                return C::ok(*this);
            }
            case ZRGetFirst: {
                resetWalk(cursor.rows, cursor.status, cursor.next, -1);
                // Every master first: the rebuilds read members between the master reads.
                std::vector<ZRFMgrOutMstrCntlInfo> masters;
                std::vector<int32_t> masterStatus;
                auto m = blankRecord<ZRFMgrOutMstrCntlInfo>();
                if (!GetOutMstrCntl(ZRGetFirst, &m)) return 0;
                do {
                    masters.push_back(m);
                    // A successful read can still leave a status for its row. It is saved now
                    // because the member reads of flatten overwrite m_errorNo.
                    masterStatus.push_back(m_errorNo);
                } while (GetOutMstrCntl(ZRGetNext, &m));
                if (m_errorNo != kOk) return 0;
                std::vector<ZRFMgrOutputControlInfo> flats(masters.size());
                std::vector<int32_t> status(masters.size());
                for (size_t i = 0; i < masters.size(); ++i) {
                    const int32_t error = Legacy::flatten(*this, masters[i], flats[i], status[i]);
                    // One control that cannot be flattened ends the whole First, and no row is
                    // cached.
                    if (error != kOk) return C::fail(*this, error);
                    // The status from the master read takes precedence over the one flatten found.
                    if (masterStatus[i] != kOk) status[i] = masterStatus[i];
                }
                return Legacy::firstOf(*this, cursor, flats, status, 1, c);
            }
            case ZRGetNext:
                return nextOfReader(cursor.rows, cursor.status, cursor.next, c, m_errorNo);
            default:
                return C::fail(*this, kBadRequest);
        }
    });
}

short ZRFMgrDB::GetOutputControl(const char* name, ZRFMgrOutputControlInfo* c) {
    if (name == nullptr || name[0] == '\0' || c == nullptr) return C::fail(*this, kBadRecord);
    // Checked before the copy, so a name that is too long is refused and not cut to the name of
    // another control.
    if (boundedLength(name, ZRFMGR_NAME_SIZE) == ZRFMGR_NAME_SIZE) return C::fail(*this, kOutOfRange);
    copyText(c->controlName, ZRFMGR_NAME_SIZE, name);
    return GetOutputControl(ZRGetByName, c);
}

short ZRFMgrDB::GetFirstOutputControl(ZRFMgrOutputControlInfo* c) {
    if (c == nullptr) return C::fail(*this, kBadRecord);
    return GetOutputControl(ZRGetFirst, c);
}

short ZRFMgrDB::GetNextOutputControl(ZRFMgrOutputControlInfo* c) {
    if (c == nullptr) return C::fail(*this, kBadRecord);
    return GetOutputControl(ZRGetNext, c);
}

// ---- lookup entries ----

short ZRFMgrDB::AppendOutputLookupEntry(const char* name, const ZRFMgrLookupEntryInfo* e) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    // The entry's own controlName only has to be non-empty; name alone selects the control.
    if (name == nullptr || C::noneOrEmpty(name) || e == nullptr || e->guard != ZR_RECORD_GUARD ||
        e->controlName[0] == '\0') {
        return C::fail(*this, kBadRecord);
    }
    if (e->inputValueLen > kLookupValueSize || e->outputValueLen > kLookupValueSize) {
        return C::fail(*this, kOutOfRange);
    }
    auto flat = blankRecord<ZRFMgrOutputControlInfo>();
    // The flat read is what recognizes type 9, as the master normally stores 1. It does not carry
    // the name of the child, so the master is read again below.
    if (!GetOutputControl(name, &flat)) return 0;
    if (flat.fieldType != 9) return C::fail(*this, kBadOperation);
    ZRFMgrOutMstrCntlInfo m;
    if (!Legacy::readMaster(*this, name, m)) return 0;
    std::vector<ZRFMgrCntlInfo> members;
    if (!Legacy::collectionMembers(*this, m, members)) return 0;

    auto entry = blankRecord<ZRFMgrSubstituteCntlInfo>();
    std::memcpy(entry.inputValue, e->inputValue, e->inputValueLen);
    entry.inputValueLen = e->inputValueLen;
    std::memcpy(entry.outputValue, e->outputValue, e->outputValueLen);
    entry.outputValueLen = e->outputValueLen;
    entry.outputValueType = e->outputValueType;
    for (const ZRFMgrCntlInfo& member : members) {
        if (member.cntlType != ZR_CNTL_SUBSTITUTE) continue;
        // The entry goes to the first substitute member, even if the collection holds several.
        copyText(entry.cntlName, ZRFMGR_NAME_SIZE, C::text(member.cntlName));
        if (!AppendEntryToSubstituteCntl(&entry)) return 0;
        return C::ok(*this);
    }
    // No substitute member yet: one named like the control, holding the entry.
    copyText(entry.cntlName, ZRFMGR_NAME_SIZE, name);
    if (!CreateSubstituteCntl(&entry)) return 0;
    // The collection is taken from the master, since its name may differ from that of the control.
    Legacy::Members add{*this, m.childCntlName};
    if (!add.add(entry.cntlName, ZR_CNTL_SUBSTITUTE)) return 0;
    return C::ok(*this);
    });
}

short ZRFMgrDB::AddOutputLookupEntry(const char* name, int position, const ZRFMgrLookupEntryInfo* e) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    // Only -1, the end of the list, is accepted as a position.
    if (position != -1) return C::fail(*this, kBadPosition);
    return AppendOutputLookupEntry(name, e);
    });
}

short ZRFMgrDB::GetFirstLookupEntry(const char* name, ZRFMgrLookupEntryInfo* e) {
    return oneCommit(m_session, m_errorNo, [&]() -> short {
        std::vector<ZRFMgrCntlInfo> members;
        if (!Legacy::startWalk(*this, name, e, m_lookupEntries, members)) return 0;

        std::vector<ZRFMgrLookupEntryInfo> entries;
        std::vector<int32_t> status;
        // An entry whose value does not fit is handed out without it, with -2607.
        auto take = [&](const ZRFMgrSubstituteCntlInfo& s, int32_t rowStatus) {
            auto out = blankRecord<ZRFMgrLookupEntryInfo>();
            // The row carries the name that was asked for, not that of the substitute member.
            copyText(out.controlName, ZRFMGR_NAME_SIZE, C::text(name));
            // Input and output are checked separately: if one does not fit, its length stays 0 and
            // the other is still handed out.
            if (s.inputValueLen <= kLookupValueSize) {
                std::memcpy(out.inputValue, s.inputValue, s.inputValueLen);
                out.inputValueLen = s.inputValueLen;
            } else {
                rowStatus = kOutOfRange;
            }
            if (s.outputValueLen <= kLookupValueSize) {
                std::memcpy(out.outputValue, s.outputValue, s.outputValueLen);
                out.outputValueLen = s.outputValueLen;
            } else {
                rowStatus = kOutOfRange;
            }
            out.outputValueType = s.outputValueType;
            entries.push_back(out);
            status.push_back(rowStatus);
        };
        for (const ZRFMgrCntlInfo& member : members) {
            if (member.cntlType != ZR_CNTL_SUBSTITUTE) continue;
            auto s = blankRecord<ZRFMgrSubstituteCntlInfo>();
            copyText(s.cntlName, ZRFMGR_NAME_SIZE, C::text(member.cntlName));
            int more = 0;
            if (!GetSubstituteCntl(ZRGetByName, &s, &more)) return 0;
            if (more < 0) continue;  // a control without entries
            // The read by name has already delivered the first entry. m_errorNo is taken on each
            // round before the next read replaces it.
            do take(s, m_errorNo);
            while (GetNextEntryFromSubstituteCntl(&s));
            // The inner loop also ends on a failure, and then no partial list is cached.
            if (m_errorNo != kOk) return 0;
        }
        return Legacy::firstOf(*this, m_lookupEntries, entries, status, 0, e);
    });
}

short ZRFMgrDB::GetNextLookupEntry(ZRFMgrLookupEntryInfo* e) {
    // Works on the cached rows alone; GetFirstLookupEntry must have filled them.
    Cursor<ZRFMgrLookupEntryInfo>& cursor = m_lookupEntries;
    return walkNext(cursor.rows, cursor.status, cursor.next, e, m_errorNo);
}

// ---- math expressions ----

short ZRFMgrDB::AppendMathExpression(const char* name, const ZRFMgrMathExpressionInfo* x) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (name == nullptr || C::noneOrEmpty(name) || x == nullptr || x->guard != ZR_RECORD_GUARD) {
        return C::fail(*this, kBadRecord);
    }
    ZRFMgrOutMstrCntlInfo m;
    if (!Legacy::readMaster(*this, name, m)) return 0;
    // Two rights are needed, one for the output control here and one for the math member below.
    if (!permitUpdate(ZRHierOutputControl, GetOutMstrCntlId(name))) return 0;
    std::vector<ZRFMgrCntlInfo> members;
    if (!Legacy::collectionMembers(*this, m, members)) return 0;
    std::string mathName;
    if (!Legacy::mathMember(*this, members, kBadOperation, mathName)) return 0;
    auto math = blankRecord<ZRFMgrMathExpCntlInfo>();
    copyText(math.cntlName, ZRFMGR_NAME_SIZE, mathName);
    // Read for its current precision and rounding, which decide whether the new expression may set
    // them.
    if (!GetMathExpCntl(ZRGetByName, &math)) return 0;
    // The member may be shared with controls of other owners: its own right decides what is written.
    const uint32_t mathId = GetCntlId(mathName.c_str(), ZR_CNTL_MATH_EXPRESSION);
    if (!permitUpdate(ZRHierMathExp, mathId)) return 0;
    // The first expression sets the precision and rounding; later ones keep them.
    if (math.decimalPrecision == 0 && math.roundingMode == 0 &&
        C::setMathSettings(*this, mathId, x->decimal_precision, x->rounding_mode) != 1) {
        return C::fail(*this, kDbError);
    }
    auto piece = blankRecord<ZRFMgrMathExpCntlSegmentInfo>();
    // The field is copied whole by its size, so no terminator is needed.
    std::memcpy(piece.expression, x->expression, sizeof piece.expression);
    if (!AppendSegmentToMathExpCntl(mathName.c_str(), &piece)) return 0;
    return C::ok(*this);
    });
}

short ZRFMgrDB::AddMathExpression(const char* name, int position, const ZRFMgrMathExpressionInfo* x) {
    return inChange(m_session, m_errorNo, [&]() -> short {
    if (position != -1) return C::fail(*this, kBadPosition);
    return AppendMathExpression(name, x);
    });
}

short ZRFMgrDB::GetFirstMathExpression(const char* name, ZRFMgrMathExpressionInfo* x) {
    return oneCommit(m_session, m_errorNo, [&]() -> short {
        std::vector<ZRFMgrCntlInfo> members;
        if (!Legacy::startWalk(*this, name, x, m_mathExpressions, members)) return 0;
        std::string mathName;
        if (!Legacy::mathMember(*this, members, C::kBadFieldType, mathName)) return 0;
        auto math = blankRecord<ZRFMgrMathExpCntlInfo>();
        copyText(math.cntlName, ZRFMGR_NAME_SIZE, mathName);
        if (!GetMathExpCntl(ZRGetByName, &math)) return 0;

        std::vector<ZRFMgrMathExpressionInfo> pieces;
        auto piece = blankRecord<ZRFMgrMathExpCntlSegmentInfo>();
        if (!GetSegmentFromMathExpCntl(mathName.c_str(), ZRGetFirst, &piece)) return 0;  // none: -2605
        do {
            auto out = blankRecord<ZRFMgrMathExpressionInfo>();
            copyText(out.outputControlName, ZRFMGR_NAME_SIZE, C::text(name));
            // Precision and rounding belong to the whole math control, so each piece repeats the
            // same two values.
            out.decimal_precision = math.decimalPrecision;
            out.rounding_mode = math.roundingMode;
            std::memcpy(out.expression, piece.expression, sizeof out.expression);
            pieces.push_back(out);
        } while (GetSegmentFromMathExpCntl(mathName.c_str(), ZRGetNext, &piece));
        // The loop stops at the last piece or on a failure; the cache is filled only when all
        // pieces were read.
        if (m_errorNo != kOk) return 0;
        return Legacy::firstOf(*this, m_mathExpressions, pieces, std::vector<int32_t>(pieces.size(), kOk), 0,
                               x);
    });
}

short ZRFMgrDB::GetNextMathExpression(ZRFMgrMathExpressionInfo* x) {
    Cursor<ZRFMgrMathExpressionInfo>& cursor = m_mathExpressions;
    return walkNext(cursor.rows, cursor.status, cursor.next, x, m_errorNo);
}
