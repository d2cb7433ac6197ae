// The C interface: opening and closing handles, the session user, and one forwarding function per
// operation of ZRFMgrDB.
#include "xrformats/zrfmgrcapi.h"

#include <new>

#include "fmgrinternal.h"
#include "zrcommon/zredge.h"

namespace {

// What a handle answers when its operation ran out of memory (as a format removal does without
// memory for its run); any other exception, a lost connection among them, is a database error.
constexpr int32_t kNoMemory = -2603;

// The session behind a DbmsSession that answers its usable check, else null.
ZRSesDBBase* usableSession(DbmsSession* session) {
    // The null test has to come first, since the usable check is a call on the session itself.
    // Folding both refusals into one null lets callers test a single condition.
    if (session == nullptr || session->isUsable() == 0) return nullptr;
    return session->getSessionInterface();
}

// One call on a live handle: body(), or the zero of its result with the handle's error number and
// the exception's text set when it throws.
template <class Body>
auto onHandle(ZRFMgrDB* h, Body body) noexcept -> decltype(body()) {
    // Drops the failure text an earlier call left through SetCallFailure, so that it cannot turn
    // up in the report of a later, unrelated error. The handle is used here without a test, so
    // each caller checks it for null before coming in; the functions made by ZRFMGR_FORWARD do so
    // too.
    h->ClearCallFailure();
    // The fallback is the value-initialised result type of body, which is 0 for the integer
    // results used here. To a C caller an exception therefore looks like an ordinary refusal, and
    // the error number on the handle tells what happened. The lambda's return type decides the
    // type of that zero, so a lambda that returns on several paths must agree on one type or state
    // it, as the forwarding ones do with int.
    return zr::guardEdge(decltype(body()){}, body, [h](zr::EdgeFailure kind, const char* text) {
        // Memory shortage alone keeps a number of its own: -2603, which chooseMessage turns into
        // index 4. Each other kind of failure becomes kDbError, and it is under kDbError that
        // GetErrorMessage adds the stored text to its report. The text is stored for both, so a
        // change of number here also changes whether the text is shown.
        h->SetCallFailure(kind == zr::EdgeFailure::OutOfMemory ? kNoMemory : zr::fmgr::kDbError, text);
    });
}

// A call without a handle to report through: its result says enough.
template <class Body>
auto quietly(Body body) noexcept -> decltype(body()) {
    // The handler does nothing, so the exception's kind and text are lost and the caller sees null
    // or 0. This suits calls that have no handle yet, and the two that read a handle's error,
    // which must not replace the error they are asked about.
    return zr::guardEdge(decltype(body()){}, body, [](zr::EdgeFailure, const char*) {});
}

}  // namespace

// The returned handle belongs to the caller, who gives it back through ZRFMgrClose. A null result
// covers both a null session and a failure while the manager was being built; with no handle there
// is no error number to tell the two apart.
ZRFMgrDB* ZR_STDCALL ZRFMgrOpen(ZRSesDBBase* session) {
    if (session == nullptr) return nullptr;
    // When the constructor throws, the new expression frees the memory before the exception gets
    // to quietly, so a half-built manager is not left behind. The lambda's result is a pointer,
    // which makes the fallback null.
    return quietly([session] { return new ZRFMgrDB(session, 0); });
}

// Does the same as ZRFMgrOpen for callers that hold a DbmsSession. The caller closes the handle in
// the same way.
ZRFMgrDB* ZR_STDCALL ZRFMgrInit(DbmsSession* session) {
    // Fetching the session has a guard of its own because it runs before ZRFMgrOpen is entered,
    // outside the guard in there. A null, unusable or throwing session ends up as a null argument,
    // which ZRFMgrOpen answers with null.
    return ZRFMgrOpen(quietly([session] { return usableSession(session); }));
}

// Works on the session and needs no manager handle. The result is 1 once the property has been
// set; 0 stands for a refused session, a refused user or an exception, with no error number to say
// which.
short ZR_STDCALL ZRFMgrSetUserID(DbmsSession* session, const char* user) {
    return quietly([session, user]() -> short {
        ZRSesDBBase* s = usableSession(session);
        // The pointer is tested before its first character is read. An empty user is refused, not
        // stored, so this function cannot be used to blank the property: the value set earlier
        // stays.
        if (s == nullptr || user == nullptr || *user == '\0') return 0;
        s->setProperty(ZR_SES_USER_ID, user);
        return 1;
    });
}

// Ends the handle, which must not be used afterwards. A null handle is allowed, since deleting
// null does nothing. ~ZRMgr merely drops its pointer to the session and does not delete it, while
// ~ZRFMgr also forgets a failed read noted for this handle. Texts obtained from
// ZRFMgrGetErrorMessage are separate copies, so they outlive the handle and still have to be
// freed.
void ZR_STDCALL ZRFMgrClose(ZRFMgrDB* handle) {
    delete handle;  // destructors throw nothing
}

// ---- The functions that do more than forward ----

uint32_t ZR_STDCALL ZRFMgrGetComponentId(ZRFMgrDB* h, char* name, int hierarchyId, int32_t* id) {
    // A null handle gives the same 0 as a component that was not found. Callers that need to tell
    // the two apart must check the handle themselves, because there is nowhere to store a number.
    if (h == nullptr) return 0;
    // Capturing by reference is enough here, because body runs and finishes before onHandle
    // returns, while the parameters are still alive.
    return onHandle(h, [&] {
        int32_t version = 0;  // a map's latest version
        const uint32_t found = h->GetComponentId(name, hierarchyId, version);
        // The id is written on success alone: after a 0 result the caller's variable still has its
        // old value, so the result must be tested before *id is used. A caller content with the
        // return value may pass null for id.
        if (found != 0 && id != nullptr) *id = static_cast<int32_t>(found);
        // The id comes back twice, here and in *id, so a 0 here is the failure signal and the
        // reason is then read from the handle's error number.
        return found;
    });
}

// Null does not mean that there was no error: it also comes back for a null handle, for a disabled
// message flag, when memory runs out and when building the text throws. The number from
// ZRFMgrGetErrorNo remains usable in those cases, provided the handle is live.
char* ZR_STDCALL ZRFMgrGetErrorMessage(ZRFMgrDB* h) {
    if (h == nullptr) return nullptr;
    // The text is the caller's (malloc'd), so hand it over writable for free(). Building it keeps the
    // error number and the failure text it reports.
    return quietly([h] { return const_cast<char*>(h->GetErrorMessage()); });
}

// Goes through quietly because onHandle would first clear the failure text, and a caller that asks
// for the number and then for the message would lose that part of the report. The order of the two
// calls therefore does not matter. A null handle answers 0, so a 0 is no proof of a live handle.
int ZR_STDCALL ZRFMgrGetErrorNo(ZRFMgrDB* h) {
    return h != nullptr ? quietly([h] { return h->GetErrorNo(); }) : 0;
}

// The id arrives by pointer so that a missing id can be told from the number 0. A null pointer is
// refused, while an id of 0 is passed on as a number like the others.
int ZR_STDCALL ZRFMgrGetFormatById(ZRFMgrDB* h, const uint32_t* id, ZRFMgrFormatInfo* format,
                                   ZRFMgrFlatFormatInfo* flat) {
    if (h == nullptr) return 0;
    // A missing id is refused as a missing name is (-2601).
    return onHandle(h, [&]() -> int {
        // The pointer is tested before it is read. The cast on the other branch picks the overload
        // that takes a name, whose refusal of a null name then supplies the error number, so no
        // second check is written here. Both branches must give the same kind of result, as they
        // share one conditional expression.
        return id != nullptr ? h->GetFormat(*id, format, flat)
                             : h->GetFormat(static_cast<const char*>(nullptr), format, flat);
    });
}

// Here a null pointer and a pointer to 0 end the same way, since the missing id is replaced by 0
// before the call. ZRFMgrGetFormatById differs: it sends a missing id to the overload by name.
int ZR_STDCALL ZRFMgrGetFormatGroupInfoById(ZRFMgrDB* h, const uint32_t* id, ZRFMgrFormatGroupInfo* group) {
    // The early return is needed because onHandle touches the handle before the lambda runs.
    if (h == nullptr) return 0;
    // Id 0 is refused (-2601).
    return onHandle(h, [&]() -> int { return h->GetFormatGroupInfo(id != nullptr ? *id : 0u, group); });
}

// The id comes by value, so there is no missing id to handle, and 0 reaches the manager like other
// numbers. Whether the field was found shows in the result and the handle's error number.
int ZR_STDCALL ZRFMgrGetFieldById(ZRFMgrDB* h, uint32_t id, ZRFMgrFieldInfo* field) {
    // Written out by hand because the macro below forms the exported name from the method's name
    // and would produce ZRFMgrGetField. Otherwise it follows the same pattern: null test first,
    // then one guarded call whose result is widened to int.
    return h != nullptr ? onHandle(h, [&]() -> int { return h->GetField(id, field); }) : 0;
}

// ---- Plain forwarding: ZRFMgr<name>(h, ...) calls h-><name>(...), 0 for a null handle ----

#define ZRFMGR_FORWARD(name, params, args)                                          \
    int ZR_STDCALL ZRFMgr##name params {                                            \
        return h != nullptr ? onHandle(h, [&]() -> int { return h->name args; }) : 0; \
    }

// Creates draw the next counter id (explicit id 0); appends pass 0 as their last argument.
ZRFMGR_FORWARD(CreateFormat, (ZRFMgrDB * h, const ZRFMgrFormatInfo* f, const ZRFMgrFlatFormatInfo* fl),
               (f, fl, 0))
ZRFMGR_FORWARD(CreateParseControl, (ZRFMgrDB * h, const ZRFMgrParseControlInfo* c), (c, 0))
ZRFMGR_FORWARD(CreateOutputControl, (ZRFMgrDB * h, const ZRFMgrOutputControlInfo* c), (c, 0))
ZRFMGR_FORWARD(CreateOutMstrCntl, (ZRFMgrDB * h, ZRFMgrOutMstrCntlInfo* m), (m, 0))
ZRFMGR_FORWARD(AppendFieldToInputFormat, (ZRFMgrDB * h, const char* n, const ZRFMgrInFieldInfo* f), (n, f, 0))
ZRFMGR_FORWARD(AppendFieldToOutputFormat, (ZRFMgrDB * h, const char* n, const ZRFMgrOutFieldInfo* f),
               (n, f, 0))

// Formats and their fields.
ZRFMGR_FORWARD(AppendFormatToFormat, (ZRFMgrDB * h, const char* n, const ZRFMgrRepeatFormatInfo* c), (n, c))
ZRFMGR_FORWARD(AddFormatToFormat, (ZRFMgrDB * h, const char* n, int p, const ZRFMgrRepeatFormatInfo* c),
               (n, p, c))
ZRFMGR_FORWARD(GetFormat, (ZRFMgrDB * h, const char* n, ZRFMgrFormatInfo* f, ZRFMgrFlatFormatInfo* fl),
               (n, f, fl))
ZRFMGR_FORWARD(GetFirstFormat, (ZRFMgrDB * h, ZRFMgrFormatInfo* f, ZRFMgrFlatFormatInfo* fl), (f, fl))
ZRFMGR_FORWARD(GetNextFormat, (ZRFMgrDB * h, ZRFMgrFormatInfo* f, ZRFMgrFlatFormatInfo* fl), (f, fl))
ZRFMGR_FORWARD(GetFirstChildFormat, (ZRFMgrDB * h, const char* n, ZRFMgrRepeatFormatInfo* c), (n, c))
ZRFMGR_FORWARD(GetNextChildFormat, (ZRFMgrDB * h, ZRFMgrRepeatFormatInfo* c), (c))
ZRFMGR_FORWARD(UpdateFormat,
               (ZRFMgrDB * h, const char* n, const ZRFMgrFormatInfo* f, const ZRFMgrFlatFormatInfo* fl),
               (n, f, fl))
ZRFMGR_FORWARD(DeleteFormat, (ZRFMgrDB * h, const char* n), (n))
ZRFMGR_FORWARD(IsRecursiveFormat, (ZRFMgrDB * h, const char* n, short* r), (n, r))
ZRFMGR_FORWARD(AddFieldToInputFormat, (ZRFMgrDB * h, const char* n, int p, const ZRFMgrInFieldInfo* f),
               (n, p, f))
ZRFMGR_FORWARD(AddFieldToOutputFormat, (ZRFMgrDB * h, const char* n, int p, const ZRFMgrOutFieldInfo* f),
               (n, p, f))
ZRFMGR_FORWARD(GetFirstFieldFromInputFormat, (ZRFMgrDB * h, const char* n, ZRFMgrInFieldInfo* f), (n, f))
ZRFMGR_FORWARD(GetNextFieldFromInputFormat, (ZRFMgrDB * h, ZRFMgrInFieldInfo* f), (f))
ZRFMGR_FORWARD(GetFirstFieldFromOutputFormat, (ZRFMgrDB * h, const char* n, ZRFMgrOutFieldInfo* f), (n, f))
ZRFMGR_FORWARD(GetNextFieldFromOutputFormat, (ZRFMgrDB * h, ZRFMgrOutFieldInfo* f), (f))
ZRFMGR_FORWARD(DeleteFieldFromInputFormat, (ZRFMgrDB * h, const char* n, int p), (n, p))
ZRFMGR_FORWARD(DeleteFieldFromOutputFormat, (ZRFMgrDB * h, const char* n, int p), (n, p))

// Fields.
ZRFMGR_FORWARD(CreateField, (ZRFMgrDB * h, const ZRFMgrFieldInfo* f), (f))
ZRFMGR_FORWARD(GetFirstField, (ZRFMgrDB * h, ZRFMgrFieldInfo* f), (f))
ZRFMGR_FORWARD(GetNextField, (ZRFMgrDB * h, ZRFMgrFieldInfo* f), (f))
ZRFMGR_FORWARD(UpdateField, (ZRFMgrDB * h, const char* n, const ZRFMgrFieldInfo* f), (n, f))
ZRFMGR_FORWARD(DeleteField, (ZRFMgrDB * h, const char* n), (n))

// Delimiters and literals.
ZRFMGR_FORWARD(CreateDelimiter, (ZRFMgrDB * h, const ZRFMgrDelimiterInfo* d), (d))
ZRFMGR_FORWARD(GetDelimiter, (ZRFMgrDB * h, const char* n, ZRFMgrDelimiterInfo* d), (n, d))
ZRFMGR_FORWARD(GetFirstDelimiter, (ZRFMgrDB * h, ZRFMgrDelimiterInfo* d), (d))
ZRFMGR_FORWARD(GetNextDelimiter, (ZRFMgrDB * h, ZRFMgrDelimiterInfo* d), (d))
ZRFMGR_FORWARD(DeleteDelimiter, (ZRFMgrDB * h, const char* n), (n))
ZRFMGR_FORWARD(CreateLiteral, (ZRFMgrDB * h, ZRFMgrLiteralInfo* l), (l))
ZRFMGR_FORWARD(GetLiteral, (ZRFMgrDB * h, ZRGetOp op, ZRFMgrLiteralInfo* l), (op, l))
ZRFMGR_FORWARD(UpdateLiteral, (ZRFMgrDB * h, const char* n, const ZRFMgrLiteralInfo* l), (n, l))
ZRFMGR_FORWARD(DeleteLiteral, (ZRFMgrDB * h, const char* n), (n))

// Parse controls.
ZRFMGR_FORWARD(AddNameValuePairs, (ZRFMgrDB * h, const ZRFMgrNameValuePairInfo* p), (p))
ZRFMGR_FORWARD(GetParseControl, (ZRFMgrDB * h, const char* n, ZRFMgrParseControlInfo* c), (n, c))
ZRFMGR_FORWARD(GetFirstParseControl, (ZRFMgrDB * h, ZRFMgrParseControlInfo* c), (c))
ZRFMGR_FORWARD(GetNextParseControl, (ZRFMgrDB * h, ZRFMgrParseControlInfo* c), (c))
ZRFMGR_FORWARD(UpdateParseControl, (ZRFMgrDB * h, const char* n, const ZRFMgrParseControlInfo* c), (n, c))
ZRFMGR_FORWARD(DeleteParseControl, (ZRFMgrDB * h, const char* n), (n))

// User-defined types, data types and date/time patterns.
ZRFMGR_FORWARD(CreateUserDefinedType, (ZRFMgrDB * h, const ZRFMgrUserDefTypeInfo* t), (t))
ZRFMGR_FORWARD(GetUserDefinedType, (ZRFMgrDB * h, const char* n, ZRFMgrUserDefTypeInfo* t), (n, t))
ZRFMGR_FORWARD(GetFirstUserDefinedType, (ZRFMgrDB * h, ZRFMgrUserDefTypeInfo* t), (t))
ZRFMGR_FORWARD(GetNextUserDefinedType, (ZRFMgrDB * h, ZRFMgrUserDefTypeInfo* t), (t))
ZRFMGR_FORWARD(UpdateUserDefinedType, (ZRFMgrDB * h, const char* n, const ZRFMgrUserDefTypeInfo* t), (n, t))
ZRFMGR_FORWARD(DeleteUserDefinedType, (ZRFMgrDB * h, const char* n), (n))
ZRFMGR_FORWARD(GetDataType, (ZRFMgrDB * h, const char* n), (n))
ZRFMGR_FORWARD(GetDateTimeFormatString, (ZRFMgrDB * h, ZRGetOp op, short custom, char* b), (op, custom, b))

// Output masters.
ZRFMGR_FORWARD(GetOutMstrCntl, (ZRFMgrDB * h, ZRGetOp op, ZRFMgrOutMstrCntlInfo* m), (op, m))
ZRFMGR_FORWARD(UpdateOutMstrCntl, (ZRFMgrDB * h, const char* n, const ZRFMgrOutMstrCntlInfo* m), (n, m))
ZRFMGR_FORWARD(DeleteOutMstrCntl, (ZRFMgrDB * h, const char* n), (n))
ZRFMGR_FORWARD(GetDefaultCntlName, (ZRFMgrDB * h, ZRCntlType t, char* b), (t, b))

// Value controls.
ZRFMGR_FORWARD(CreateSubstituteCntl, (ZRFMgrDB * h, ZRFMgrSubstituteCntlInfo* c), (c))
ZRFMGR_FORWARD(AppendEntryToSubstituteCntl, (ZRFMgrDB * h, const ZRFMgrSubstituteCntlInfo* c), (c))
ZRFMGR_FORWARD(GetSubstituteCntl, (ZRFMgrDB * h, ZRGetOp op, ZRFMgrSubstituteCntlInfo* c, int* count),
               (op, c, count))
ZRFMGR_FORWARD(GetNextEntryFromSubstituteCntl, (ZRFMgrDB * h, ZRFMgrSubstituteCntlInfo* c), (c))
ZRFMGR_FORWARD(UpdateSubstituteCntl, (ZRFMgrDB * h, const char* n, const ZRFMgrSubstituteCntlInfo* c), (n, c))
ZRFMGR_FORWARD(DeleteSubstituteCntl, (ZRFMgrDB * h, const char* n), (n))
ZRFMGR_FORWARD(CreateDefaultCntl, (ZRFMgrDB * h, ZRFMgrDefaultCntlInfo* c), (c))
ZRFMGR_FORWARD(GetDefaultCntl, (ZRFMgrDB * h, ZRGetOp op, ZRFMgrDefaultCntlInfo* c), (op, c))
ZRFMGR_FORWARD(UpdateDefaultCntl, (ZRFMgrDB * h, const char* n, const ZRFMgrDefaultCntlInfo* c), (n, c))
ZRFMGR_FORWARD(DeleteDefaultCntl, (ZRFMgrDB * h, const char* n), (n))
ZRFMGR_FORWARD(CreatePrePostFixCntl, (ZRFMgrDB * h, ZRFMgrPrePostFixCntlInfo* c), (c))
ZRFMGR_FORWARD(GetPrePostFixCntl, (ZRFMgrDB * h, ZRGetOp op, ZRFMgrPrePostFixCntlInfo* c), (op, c))
ZRFMGR_FORWARD(UpdatePrePostFixCntl, (ZRFMgrDB * h, const char* n, const ZRFMgrPrePostFixCntlInfo* c), (n, c))
ZRFMGR_FORWARD(DeletePrePostFixCntl, (ZRFMgrDB * h, const char* n), (n))
ZRFMGR_FORWARD(CreateLengthCntl, (ZRFMgrDB * h, ZRFMgrLengthCntlInfo* c), (c))
ZRFMGR_FORWARD(GetLengthCntl, (ZRFMgrDB * h, ZRGetOp op, ZRFMgrLengthCntlInfo* c), (op, c))
ZRFMGR_FORWARD(UpdateLengthCntl, (ZRFMgrDB * h, const char* n, const ZRFMgrLengthCntlInfo* c), (n, c))
ZRFMGR_FORWARD(DeleteLengthCntl, (ZRFMgrDB * h, const char* n), (n))
ZRFMGR_FORWARD(CreateSubStringCntl, (ZRFMgrDB * h, ZRFMgrSubStringCntlInfo* c), (c))
ZRFMGR_FORWARD(GetSubStringCntl, (ZRFMgrDB * h, ZRGetOp op, ZRFMgrSubStringCntlInfo* c), (op, c))
ZRFMGR_FORWARD(UpdateSubStringCntl, (ZRFMgrDB * h, const char* n, const ZRFMgrSubStringCntlInfo* c), (n, c))
ZRFMGR_FORWARD(DeleteSubStringCntl, (ZRFMgrDB * h, const char* n), (n))
ZRFMGR_FORWARD(CreateTrimCntl, (ZRFMgrDB * h, ZRFMgrTrimCntlInfo* c), (c))
ZRFMGR_FORWARD(GetTrimCntl, (ZRFMgrDB * h, ZRGetOp op, ZRFMgrTrimCntlInfo* c), (op, c))
ZRFMGR_FORWARD(UpdateTrimCntl, (ZRFMgrDB * h, const char* n, const ZRFMgrTrimCntlInfo* c), (n, c))
ZRFMGR_FORWARD(DeleteTrimCntl, (ZRFMgrDB * h, const char* n), (n))

// Expression, exit and read-only controls.
ZRFMGR_FORWARD(CreateMathExpCntl, (ZRFMgrDB * h, ZRFMgrMathExpCntlInfo* c), (c))
ZRFMGR_FORWARD(AppendSegmentToMathExpCntl,
               (ZRFMgrDB * h, const char* n, const ZRFMgrMathExpCntlSegmentInfo* s), (n, s))
ZRFMGR_FORWARD(GetMathExpCntl, (ZRFMgrDB * h, ZRGetOp op, ZRFMgrMathExpCntlInfo* c), (op, c))
ZRFMGR_FORWARD(GetSegmentFromMathExpCntl,
               (ZRFMgrDB * h, const char* n, ZRGetOp op, ZRFMgrMathExpCntlSegmentInfo* s), (n, op, s))
ZRFMGR_FORWARD(UpdateMathExpCntl, (ZRFMgrDB * h, const char* n, const ZRFMgrMathExpCntlInfo* c), (n, c))
ZRFMGR_FORWARD(DeleteMathExpCntl, (ZRFMgrDB * h, const char* n), (n))
ZRFMGR_FORWARD(CreateUserExitCntl, (ZRFMgrDB * h, ZRFMgrUserExitCntlInfo* c), (c))
ZRFMGR_FORWARD(GetUserExitCntl, (ZRFMgrDB * h, ZRGetOp op, ZRFMgrUserExitCntlInfo* c), (op, c))
ZRFMGR_FORWARD(UpdateUserExitCntl, (ZRFMgrDB * h, const char* n, const ZRFMgrUserExitCntlInfo* c), (n, c))
ZRFMGR_FORWARD(DeleteUserExitCntl, (ZRFMgrDB * h, const char* n), (n))
ZRFMGR_FORWARD(GetCaseCntl, (ZRFMgrDB * h, ZRGetOp op, ZRFMgrCaseCntlInfo* c), (op, c))
ZRFMGR_FORWARD(GetDataTypeCntl, (ZRFMgrDB * h, ZRGetOp op, ZRFMgrDataTypeCntlInfo* c), (op, c))
ZRFMGR_FORWARD(GetJustifyCntl, (ZRFMgrDB * h, ZRGetOp op, ZRFMgrJustifyCntlInfo* c), (op, c))

// Collections.
ZRFMGR_FORWARD(CreateCollectionCntl, (ZRFMgrDB * h, ZRFMgrCollectionCntlInfo* c), (c))
ZRFMGR_FORWARD(AddCntlToCollection, (ZRFMgrDB * h, const char* n, int p, const ZRFMgrCntlInfo* m), (n, p, m))
ZRFMGR_FORWARD(GetCollectionCntl, (ZRFMgrDB * h, ZRGetOp op, ZRFMgrCollectionCntlInfo* c), (op, c))
ZRFMGR_FORWARD(GetCntlFromCollection, (ZRFMgrDB * h, const char* n, ZRGetOp op, ZRFMgrCntlInfo* m),
               (n, op, m))
ZRFMGR_FORWARD(UpdateCollectionCntl, (ZRFMgrDB * h, const char* n, const ZRFMgrCollectionCntlInfo* c), (n, c))
ZRFMGR_FORWARD(DeleteCollectionCntl, (ZRFMgrDB * h, const char* n), (n))
ZRFMGR_FORWARD(IsRecursiveCollection, (ZRFMgrDB * h, const char* n, short* r), (n, r))

// Legacy output controls.
ZRFMGR_FORWARD(AppendMathExpression, (ZRFMgrDB * h, const char* n, const ZRFMgrMathExpressionInfo* e), (n, e))
ZRFMGR_FORWARD(AddMathExpression, (ZRFMgrDB * h, const char* n, int p, const ZRFMgrMathExpressionInfo* e),
               (n, p, e))
ZRFMGR_FORWARD(AppendOutputLookupEntry, (ZRFMgrDB * h, const char* n, const ZRFMgrLookupEntryInfo* e), (n, e))
ZRFMGR_FORWARD(AddOutputLookupEntry, (ZRFMgrDB * h, const char* n, int p, const ZRFMgrLookupEntryInfo* e),
               (n, p, e))
ZRFMGR_FORWARD(GetOutputControl, (ZRFMgrDB * h, const char* n, ZRFMgrOutputControlInfo* c), (n, c))
ZRFMGR_FORWARD(GetFirstOutputControl, (ZRFMgrDB * h, ZRFMgrOutputControlInfo* c), (c))
ZRFMGR_FORWARD(GetNextOutputControl, (ZRFMgrDB * h, ZRFMgrOutputControlInfo* c), (c))
ZRFMGR_FORWARD(GetFirstLookupEntry, (ZRFMgrDB * h, const char* n, ZRFMgrLookupEntryInfo* e), (n, e))
ZRFMGR_FORWARD(GetNextLookupEntry, (ZRFMgrDB * h, ZRFMgrLookupEntryInfo* e), (e))
ZRFMGR_FORWARD(GetFirstMathExpression, (ZRFMgrDB * h, const char* n, ZRFMgrMathExpressionInfo* e), (n, e))
ZRFMGR_FORWARD(GetNextMathExpression, (ZRFMgrDB * h, ZRFMgrMathExpressionInfo* e), (e))
ZRFMGR_FORWARD(UpdateOutputControl, (ZRFMgrDB * h, const char* n, const ZRFMgrOutputControlInfo* c), (n, c))
ZRFMGR_FORWARD(DeleteOutputControl, (ZRFMgrDB * h, const char* n), (n))

// Maps, field mappings and map links.
ZRFMGR_FORWARD(CreateMap, (ZRFMgrDB * h, ZRFMgrMapInfo* m), (m))
ZRFMGR_FORWARD(UpdateMap, (ZRFMgrDB * h, ZRFMgrMapInfo* oldMap, ZRFMgrMapInfo* newMap), (oldMap, newMap))
ZRFMGR_FORWARD(DeleteMap, (ZRFMgrDB * h, ZRFMgrMapInfo* m), (m))
ZRFMGR_FORWARD(GetMapInfo, (ZRFMgrDB * h, ZRFMgrMapInfo* m), (m))
ZRFMGR_FORWARD(GetFirstMap, (ZRFMgrDB * h, ZRFMgrMapInfo* m), (m))
ZRFMGR_FORWARD(GetNextMap, (ZRFMgrDB * h, ZRFMgrMapInfo* m), (m))
ZRFMGR_FORWARD(CreateFieldMapping, (ZRFMgrDB * h, ZRFMgrMapInfo* m), (m))
ZRFMGR_FORWARD(UpdateFieldMapping, (ZRFMgrDB * h, ZRFMgrMapInfo* m), (m))
ZRFMGR_FORWARD(DeleteFieldMapping, (ZRFMgrDB * h, ZRFMgrMapInfo* m), (m))
ZRFMGR_FORWARD(GetFieldMapping, (ZRFMgrDB * h, ZRFMgrMapInfo* m), (m))
ZRFMGR_FORWARD(GetFirstFieldMapping, (ZRFMgrDB * h, ZRFMgrMapInfo* m), (m))
ZRFMGR_FORWARD(GetNextFieldMapping, (ZRFMgrDB * h, ZRFMgrMapInfo* m), (m))
ZRFMGR_FORWARD(CreateMapLink, (ZRFMgrDB * h, ZRFMgrMapLink* l), (l))
ZRFMGR_FORWARD(DeleteMapLink, (ZRFMgrDB * h, ZRFMgrMapLink* l), (l))
ZRFMGR_FORWARD(GetFirstMapLink, (ZRFMgrDB * h, ZRFMgrMapLink* l), (l))
ZRFMGR_FORWARD(GetNextMapLink, (ZRFMgrDB * h, ZRFMgrMapLink* l), (l))

// Plug-in definitions.
ZRFMGR_FORWARD(CreatePlugin, (ZRFMgrDB * h, ZRFMgrPluginInfo* p), (p))
ZRFMGR_FORWARD(CreatePluginInstance, (ZRFMgrDB * h, ZRFMgrPluginMetaDataInfo* p), (p))
ZRFMGR_FORWARD(CreatePluginMetaData, (ZRFMgrDB * h, ZRFMgrPluginMetaDataInfo* p), (p))
ZRFMGR_FORWARD(GetPluginInfo, (ZRFMgrDB * h, ZRFMgrPluginInfo* p), (p))
ZRFMGR_FORWARD(GetPlugin, (ZRFMgrDB * h, int n, ZRFMgrPluginInfo* p), (n, p))
ZRFMGR_FORWARD(UpdatePlugin, (ZRFMgrDB * h, const char* n, const ZRFMgrPluginInfo* p), (n, p))

// Format groups.
ZRFMGR_FORWARD(GetFormatGroupInfo, (ZRFMgrDB * h, ZRFMgrFormatGroupInfo* g), (g))
ZRFMGR_FORWARD(CreateFormatGroup, (ZRFMgrDB * h, ZRFMgrFormatGroupInfo* g), (g))
ZRFMGR_FORWARD(DeleteFormatGroup, (ZRFMgrDB * h, ZRFMgrFormatGroupInfo* g), (g))
ZRFMGR_FORWARD(GetFirstFormatGroup, (ZRFMgrDB * h, ZRFMgrFormatGroupInfo* g), (g))
ZRFMGR_FORWARD(GetNextFormatGroup, (ZRFMgrDB * h, ZRFMgrFormatGroupInfo* g), (g))
ZRFMGR_FORWARD(AddFormatGroupItem, (ZRFMgrDB * h, ZRFMgrFormatGroupInfo* g), (g))
ZRFMGR_FORWARD(RemoveFormatGroupItem, (ZRFMgrDB * h, ZRFMgrFormatGroupInfo* g), (g))
ZRFMGR_FORWARD(GetFirstFormatGroupItem, (ZRFMgrDB * h, ZRFMgrFormatGroupInfo* g), (g))
ZRFMGR_FORWARD(GetNextFormatGroupItem, (ZRFMgrDB * h, ZRFMgrFormatGroupInfo* g), (g))

// Format removal.
ZRFMGR_FORWARD(RemoveFormat, (ZRFMgrDB * h, const char* n), (n))

#undef ZRFMGR_FORWARD
