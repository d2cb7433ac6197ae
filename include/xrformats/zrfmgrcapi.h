/*
 * Declares exported functions, under plain C names, that store, read, change and delete formats,
 * fields, controls, maps, plug-ins and format groups over a database session. Control runs from
 * ZRFMgrOpen or ZRFMgrInit, through operations that take the handle first, to ZRFMgrClose;
 * ZRFMgrSetUserID works on the session instead. Data travels in caller-owned records, const where
 * they are only input and writable where a result may come back. Lists are read either by a
 * GetFirst and GetNext pair or by one get function steered by a ZRGetOp. C linkage allows no
 * overloads, so variants such as ById, Append and Add have names of their own.
 */
#pragma once
// The flat C interface of the formatter manager. A handle is a ZRFMgrDB made by ZRFMgrOpen or
// ZRFMgrInit and destroyed by ZRFMgrClose; the session stays the caller's and must outlive the handle.
// Handles made here pass 0 as the delete mode, so every delete through them runs the owner-and-update
// permission test.
//
// Every other function calls the ZRFMgrDB operation of the same name (after "ZRFMgr") with the same
// arguments and returns its result widened to int: 1 success, 0 failure (read ZRFMgrGetErrorNo then).
// A null handle gives 0 (null for ZRFMgrGetErrorMessage) and does nothing else. Records are passed as
// the class interface takes them; see xrformats/zrfmgr.h for what each operation writes back.
//
// No exception leaves a function here. An operation that throws answers 0 (null for pointers) with
// error number -2603 when memory ran out, else -2604 (a lost connection, say), whose report then ends
// with the exception's text; ZRFMgrOpen and ZRFMgrInit answer null.
#include <cstdint>

#include "pvx26base/zrsesdbbase.h"
#include "xrformats/xrformatsexport.h"
#include "xrformats/zrfmgr.h"
#include "zrcommon/zrexport.h"

extern "C" {

// Null for a null session or when no memory can be had. A handle whose user could not be made a
// participant is still returned, with GetErrorNo -2604.
XRFORMATS_API ZRFMgrDB* ZR_STDCALL ZRFMgrOpen(ZRSesDBBase* session);
// Null for a null session, one that is not usable or one without a session interface.
XRFORMATS_API ZRFMgrDB* ZR_STDCALL ZRFMgrInit(DbmsSession* session);
// Sets the session property ZR_SES_USER_ID to the user: 1 when set, 0 for a null, unusable or
// interface-less session and for a null or empty user (nothing set then).
XRFORMATS_API short ZR_STDCALL ZRFMgrSetUserID(DbmsSession* session, const char* user);
// A null handle is ignored.
XRFORMATS_API void ZR_STDCALL ZRFMgrClose(ZRFMgrDB* handle);

// ---- Errors and component ids ----
// The id of a component of a ZRComponentHierarchy kind (a map's latest version); written through `id`
// only when found. Returns the id, 0 when there is none.
XRFORMATS_API uint32_t ZR_STDCALL ZRFMgrGetComponentId(ZRFMgrDB* h, char* name, int hierarchyId, int32_t* id);
// The text of the current error number, allocated with malloc: the caller frees it with free.
XRFORMATS_API char* ZR_STDCALL ZRFMgrGetErrorMessage(ZRFMgrDB* h);
// The result is the error number itself, not a success flag, and it can be negative, such as
// -2604. Read it right after the call that failed. A null handle gives 0 here too, so test the
// handle first: when ZRFMgrOpen answers null there is no error number to ask for.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetErrorNo(ZRFMgrDB* h);

// ---- Formats and their fields ----
// Creates with the next counter id; an output format's flat record gets decomposition 1 written.
XRFORMATS_API int ZR_STDCALL ZRFMgrCreateFormat(ZRFMgrDB* h, const ZRFMgrFormatInfo* format,
                                                const ZRFMgrFlatFormatInfo* flat);
// The name is the parent's; the child is described by a repeat record, not by a bare name. Use
// ZRFMgrAddFormatToFormat instead when the place among the children matters.
XRFORMATS_API int ZR_STDCALL ZRFMgrAppendFormatToFormat(ZRFMgrDB* h, const char* name,
                                                        const ZRFMgrRepeatFormatInfo* child);
// Takes the same record as the append, with the child's place given separately. The position is a
// signed int, so the compiler accepts a negative one; a value the class operation refuses shows
// only as a 0 result.
XRFORMATS_API int ZR_STDCALL ZRFMgrAddFormatToFormat(ZRFMgrDB* h, const char* name, int position,
                                                     const ZRFMgrRepeatFormatInfo* child);
// One call covers both the general record and the flat one. Both are the caller's storage, and
// their contents should be used only when the result is 1.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetFormat(ZRFMgrDB* h, const char* name, ZRFMgrFormatInfo* format,
                                             ZRFMgrFlatFormatInfo* flat);
// The id is read through its pointer.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetFormatById(ZRFMgrDB* h, const uint32_t* id, ZRFMgrFormatInfo* format,
                                                 ZRFMgrFlatFormatInfo* flat);
// Starts a walk that ZRFMgrGetNextFormat continues. Neither call takes a name or an index, so the
// place reached must be held in the handle or the records: keep to one handle and leave the
// records unchanged between calls.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetFirstFormat(ZRFMgrDB* h, ZRFMgrFormatInfo* format,
                                                  ZRFMgrFlatFormatInfo* flat);
// A 0 ends the loop but does not prove that the list is complete, because an operation that throws
// answers 0 as well. Three formats followed by a 0 and error number -2604 is a walk cut short, not
// a list of three.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetNextFormat(ZRFMgrDB* h, ZRFMgrFormatInfo* format,
                                                 ZRFMgrFlatFormatInfo* flat);
// The parent is named only in this first call; ZRFMgrGetNextChildFormat relies on it.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetFirstChildFormat(ZRFMgrDB* h, const char* name,
                                                       ZRFMgrRepeatFormatInfo* child);
// With no parent name to go by, this must follow ZRFMgrGetFirstChildFormat on the same handle. To
// go down a tree of formats, collect all children of one parent first and descend afterwards, so
// that no step depends on two child walks being open at once.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetNextChildFormat(ZRFMgrDB* h, ZRFMgrRepeatFormatInfo* child);
// The name picks the stored format and the records carry the new values. Filling them with
// ZRFMgrGetFormat first and then editing them keeps the values that are not meant to change.
XRFORMATS_API int ZR_STDCALL ZRFMgrUpdateFormat(ZRFMgrDB* h, const char* name, const ZRFMgrFormatInfo* format,
                                                const ZRFMgrFlatFormatInfo* flat);
// A separate operation from ZRFMgrRemoveFormat, which has its own transaction and so follows a
// different calling rule.
XRFORMATS_API int ZR_STDCALL ZRFMgrDeleteFormat(ZRFMgrDB* h, const char* name);
// Two answers come back: the int tells whether the test succeeded, the short behind result tells
// what it found. A returned 0 must not be taken as "not recursive"; with a null handle, for
// instance, result is not written at all.
XRFORMATS_API int ZR_STDCALL ZRFMgrIsRecursiveFormat(ZRFMgrDB* h, const char* name, short* result);
// Input and output formats use separate field records and separate functions, so the caller has to
// know which kind the named format is before choosing one.
XRFORMATS_API int ZR_STDCALL ZRFMgrAppendFieldToInputFormat(ZRFMgrDB* h, const char* name,
                                                            const ZRFMgrInFieldInfo* field);
XRFORMATS_API int ZR_STDCALL ZRFMgrAddFieldToInputFormat(ZRFMgrDB* h, const char* name, int position,
                                                         const ZRFMgrInFieldInfo* field);
XRFORMATS_API int ZR_STDCALL ZRFMgrAppendFieldToOutputFormat(ZRFMgrDB* h, const char* name,
                                                             const ZRFMgrOutFieldInfo* field);
XRFORMATS_API int ZR_STDCALL ZRFMgrAddFieldToOutputFormat(ZRFMgrDB* h, const char* name, int position,
                                                          const ZRFMgrOutFieldInfo* field);
// Names the format for the whole walk. If the same record is passed again to the next call, copy
// out what is needed first, since it is filled anew.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetFirstFieldFromInputFormat(ZRFMgrDB* h, const char* name,
                                                                ZRFMgrInFieldInfo* field);
// Continues the walk begun by ZRFMgrGetFirstFieldFromInputFormat and has no meaning without it, as
// no format is named here.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetNextFieldFromInputFormat(ZRFMgrDB* h, ZRFMgrInFieldInfo* field);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetFirstFieldFromOutputFormat(ZRFMgrDB* h, const char* name,
                                                                 ZRFMgrOutFieldInfo* field);
// Belongs with ZRFMgrGetFirstFieldFromOutputFormat, not with the input walk.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetNextFieldFromOutputFormat(ZRFMgrDB* h, ZRFMgrOutFieldInfo* field);
// The field is picked by position, not by its name. When removing several, go from the highest
// position down: to drop 2 and 5, delete 5 first, and 2 still means the same field even if later
// fields move up.
XRFORMATS_API int ZR_STDCALL ZRFMgrDeleteFieldFromInputFormat(ZRFMgrDB* h, const char* name, int position);
// The same high-to-low order applies to output fields when more than one is removed.
XRFORMATS_API int ZR_STDCALL ZRFMgrDeleteFieldFromOutputFormat(ZRFMgrDB* h, const char* name, int position);

// ---- Fields ----
XRFORMATS_API int ZR_STDCALL ZRFMgrCreateField(ZRFMgrDB* h, const ZRFMgrFieldInfo* field);
// The id is passed by value.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetFieldById(ZRFMgrDB* h, uint32_t id, ZRFMgrFieldInfo* field);
// Fields are read by id or by this walk; neither way takes a field name.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetFirstField(ZRFMgrDB* h, ZRFMgrFieldInfo* field);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetNextField(ZRFMgrDB* h, ZRFMgrFieldInfo* field);
// The name argument selects the stored field, apart from whatever the record holds.
XRFORMATS_API int ZR_STDCALL ZRFMgrUpdateField(ZRFMgrDB* h, const char* name, const ZRFMgrFieldInfo* field);
XRFORMATS_API int ZR_STDCALL ZRFMgrDeleteField(ZRFMgrDB* h, const char* name);

// ---- Delimiters and literals ----
XRFORMATS_API int ZR_STDCALL ZRFMgrCreateDelimiter(ZRFMgrDB* h, const ZRFMgrDelimiterInfo* delimiter);
// The name is input only, and the writable record receives the result.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetDelimiter(ZRFMgrDB* h, const char* name,
                                                ZRFMgrDelimiterInfo* delimiter);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetFirstDelimiter(ZRFMgrDB* h, ZRFMgrDelimiterInfo* delimiter);
// Tell the end of the list from a failure by the error number, as for formats.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetNextDelimiter(ZRFMgrDB* h, ZRFMgrDelimiterInfo* delimiter);
// Delimiters have no update function here, so changing one through this interface means deleting
// it and creating it again.
XRFORMATS_API int ZR_STDCALL ZRFMgrDeleteDelimiter(ZRFMgrDB* h, const char* name);
// The record is not const, unlike the one for a delimiter, so the operation may write into it: do
// not pass shared or read-only data.
XRFORMATS_API int ZR_STDCALL ZRFMgrCreateLiteral(ZRFMgrDB* h, ZRFMgrLiteralInfo* literal);
// The ZRGetOp stands in for separate get, first and next functions. There is no name argument, so
// a name to look up can only travel in the record, which is also where the result is written. Set
// the record up again before a new lookup.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetLiteral(ZRFMgrDB* h, ZRGetOp op, ZRFMgrLiteralInfo* literal);
XRFORMATS_API int ZR_STDCALL ZRFMgrUpdateLiteral(ZRFMgrDB* h, const char* name,
                                                 const ZRFMgrLiteralInfo* literal);
XRFORMATS_API int ZR_STDCALL ZRFMgrDeleteLiteral(ZRFMgrDB* h, const char* name);

// ---- Parse controls ----
// Creates with the next counter id.
XRFORMATS_API int ZR_STDCALL ZRFMgrCreateParseControl(ZRFMgrDB* h, const ZRFMgrParseControlInfo* control);
// No control name is passed separately, so the record itself has to say which parse control the
// pairs belong to.
XRFORMATS_API int ZR_STDCALL ZRFMgrAddNameValuePairs(ZRFMgrDB* h, const ZRFMgrNameValuePairInfo* pairs);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetParseControl(ZRFMgrDB* h, const char* name,
                                                   ZRFMgrParseControlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetFirstParseControl(ZRFMgrDB* h, ZRFMgrParseControlInfo* control);
// Depends on an earlier ZRFMgrGetFirstParseControl on the same handle.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetNextParseControl(ZRFMgrDB* h, ZRFMgrParseControlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrUpdateParseControl(ZRFMgrDB* h, const char* name,
                                                      const ZRFMgrParseControlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrDeleteParseControl(ZRFMgrDB* h, const char* name);

// ---- User-defined types, data types and date/time patterns ----
XRFORMATS_API int ZR_STDCALL ZRFMgrCreateUserDefinedType(ZRFMgrDB* h, const ZRFMgrUserDefTypeInfo* type);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetUserDefinedType(ZRFMgrDB* h, const char* name,
                                                      ZRFMgrUserDefTypeInfo* type);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetFirstUserDefinedType(ZRFMgrDB* h, ZRFMgrUserDefTypeInfo* type);
// Keep the handle and record of the first call until this one answers 0.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetNextUserDefinedType(ZRFMgrDB* h, ZRFMgrUserDefTypeInfo* type);
XRFORMATS_API int ZR_STDCALL ZRFMgrUpdateUserDefinedType(ZRFMgrDB* h, const char* name,
                                                         const ZRFMgrUserDefTypeInfo* type);
XRFORMATS_API int ZR_STDCALL ZRFMgrDeleteUserDefinedType(ZRFMgrDB* h, const char* name);
// No record or buffer is filled; the returned int is the whole answer, and a null handle gives 0
// there too.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetDataType(ZRFMgrDB* h, const char* name);
// The pattern text uses the caller's buffer. Its size is not an argument, so the caller must
// provide enough room before calling.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetDateTimeFormatString(ZRFMgrDB* h, ZRGetOp op, short custom,
                                                           char* buffer);

// ---- Output masters ----
// Creates with the next counter id.
XRFORMATS_API int ZR_STDCALL ZRFMgrCreateOutMstrCntl(ZRFMgrDB* h, ZRFMgrOutMstrCntlInfo* master);
// Works like ZRFMgrGetLiteral: the op chooses the kind of get, and the record serves both as input
// and as result.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetOutMstrCntl(ZRFMgrDB* h, ZRGetOp op, ZRFMgrOutMstrCntlInfo* master);
XRFORMATS_API int ZR_STDCALL ZRFMgrUpdateOutMstrCntl(ZRFMgrDB* h, const char* name,
                                                     const ZRFMgrOutMstrCntlInfo* master);
XRFORMATS_API int ZR_STDCALL ZRFMgrDeleteOutMstrCntl(ZRFMgrDB* h, const char* name);
// The buffer's size is not passed here either, so room for the longest control name is the
// caller's duty.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetDefaultCntlName(ZRFMgrDB* h, ZRCntlType type, char* buffer);

// ---- Value controls ----
XRFORMATS_API int ZR_STDCALL ZRFMgrCreateSubstituteCntl(ZRFMgrDB* h, ZRFMgrSubstituteCntlInfo* control);
// An entry is passed in the same record type as the control, and no name argument exists, so the
// control it belongs to must be identified inside the record.
XRFORMATS_API int ZR_STDCALL ZRFMgrAppendEntryToSubstituteCntl(ZRFMgrDB* h,
                                                               const ZRFMgrSubstituteCntlInfo* entry);
// Besides the control, this reports the number of entries through entryCount, which lets a caller
// reserve storage before reading them. Use the count only after a result of 1.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetSubstituteCntl(ZRFMgrDB* h, ZRGetOp op,
                                                     ZRFMgrSubstituteCntlInfo* control, int* entryCount);
// Call it after ZRFMgrGetSubstituteCntl on the same handle; nothing in the arguments names the
// control apart from the record.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetNextEntryFromSubstituteCntl(ZRFMgrDB* h,
                                                                  ZRFMgrSubstituteCntlInfo* entry);
// The name tells which control to change, while entries are added by the separate append function.
XRFORMATS_API int ZR_STDCALL ZRFMgrUpdateSubstituteCntl(ZRFMgrDB* h, const char* name,
                                                        const ZRFMgrSubstituteCntlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrDeleteSubstituteCntl(ZRFMgrDB* h, const char* name);
XRFORMATS_API int ZR_STDCALL ZRFMgrCreateDefaultCntl(ZRFMgrDB* h, ZRFMgrDefaultCntlInfo* control);
// Because the record is both input and output, a loop that steps with the op should not clear or
// edit it between calls.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetDefaultCntl(ZRFMgrDB* h, ZRGetOp op, ZRFMgrDefaultCntlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrUpdateDefaultCntl(ZRFMgrDB* h, const char* name,
                                                     const ZRFMgrDefaultCntlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrDeleteDefaultCntl(ZRFMgrDB* h, const char* name);
XRFORMATS_API int ZR_STDCALL ZRFMgrCreatePrePostFixCntl(ZRFMgrDB* h, ZRFMgrPrePostFixCntlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetPrePostFixCntl(ZRFMgrDB* h, ZRGetOp op,
                                                     ZRFMgrPrePostFixCntlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrUpdatePrePostFixCntl(ZRFMgrDB* h, const char* name,
                                                        const ZRFMgrPrePostFixCntlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrDeletePrePostFixCntl(ZRFMgrDB* h, const char* name);
XRFORMATS_API int ZR_STDCALL ZRFMgrCreateLengthCntl(ZRFMgrDB* h, ZRFMgrLengthCntlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetLengthCntl(ZRFMgrDB* h, ZRGetOp op, ZRFMgrLengthCntlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrUpdateLengthCntl(ZRFMgrDB* h, const char* name,
                                                    const ZRFMgrLengthCntlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrDeleteLengthCntl(ZRFMgrDB* h, const char* name);
XRFORMATS_API int ZR_STDCALL ZRFMgrCreateSubStringCntl(ZRFMgrDB* h, ZRFMgrSubStringCntlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetSubStringCntl(ZRFMgrDB* h, ZRGetOp op,
                                                    ZRFMgrSubStringCntlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrUpdateSubStringCntl(ZRFMgrDB* h, const char* name,
                                                       const ZRFMgrSubStringCntlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrDeleteSubStringCntl(ZRFMgrDB* h, const char* name);
XRFORMATS_API int ZR_STDCALL ZRFMgrCreateTrimCntl(ZRFMgrDB* h, ZRFMgrTrimCntlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetTrimCntl(ZRFMgrDB* h, ZRGetOp op, ZRFMgrTrimCntlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrUpdateTrimCntl(ZRFMgrDB* h, const char* name,
                                                  const ZRFMgrTrimCntlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrDeleteTrimCntl(ZRFMgrDB* h, const char* name);

// ---- Expression, exit and read-only controls ----
XRFORMATS_API int ZR_STDCALL ZRFMgrCreateMathExpCntl(ZRFMgrDB* h, ZRFMgrMathExpCntlInfo* control);
// Segments are stored one call at a time, in order, and can only be added at the end: for an
// expression of three segments, create the control and then append three times from first to last.
XRFORMATS_API int ZR_STDCALL ZRFMgrAppendSegmentToMathExpCntl(ZRFMgrDB* h, const char* name,
                                                              const ZRFMgrMathExpCntlSegmentInfo* segment);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetMathExpCntl(ZRFMgrDB* h, ZRGetOp op, ZRFMgrMathExpCntlInfo* control);
// Unlike the older walks, the control's name is given on each call together with the op, so the
// caller keeps it for the whole loop.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetSegmentFromMathExpCntl(ZRFMgrDB* h, const char* name, ZRGetOp op,
                                                             ZRFMgrMathExpCntlSegmentInfo* segment);
// Takes the control's record only; segments have their own record type and are not part of this
// call.
XRFORMATS_API int ZR_STDCALL ZRFMgrUpdateMathExpCntl(ZRFMgrDB* h, const char* name,
                                                     const ZRFMgrMathExpCntlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrDeleteMathExpCntl(ZRFMgrDB* h, const char* name);
XRFORMATS_API int ZR_STDCALL ZRFMgrCreateUserExitCntl(ZRFMgrDB* h, ZRFMgrUserExitCntlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetUserExitCntl(ZRFMgrDB* h, ZRGetOp op, ZRFMgrUserExitCntlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrUpdateUserExitCntl(ZRFMgrDB* h, const char* name,
                                                      const ZRFMgrUserExitCntlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrDeleteUserExitCntl(ZRFMgrDB* h, const char* name);
// This kind and the next two have a get function but none to create, update or delete, so callers
// can only choose among the existing ones.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetCaseCntl(ZRFMgrDB* h, ZRGetOp op, ZRFMgrCaseCntlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetDataTypeCntl(ZRFMgrDB* h, ZRGetOp op, ZRFMgrDataTypeCntlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetJustifyCntl(ZRFMgrDB* h, ZRGetOp op, ZRFMgrJustifyCntlInfo* control);

// ---- Collections ----
XRFORMATS_API int ZR_STDCALL ZRFMgrCreateCollectionCntl(ZRFMgrDB* h, ZRFMgrCollectionCntlInfo* collection);
// A member needs an explicit position, as collections have no append variant. The name is the
// collection's; the member is described by its own record.
XRFORMATS_API int ZR_STDCALL ZRFMgrAddCntlToCollection(ZRFMgrDB* h, const char* name, int position,
                                                       const ZRFMgrCntlInfo* member);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetCollectionCntl(ZRFMgrDB* h, ZRGetOp op,
                                                     ZRFMgrCollectionCntlInfo* collection);
// Reads members by collection name and op, separately from ZRFMgrGetCollectionCntl, which fills
// only the collection's record.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetCntlFromCollection(ZRFMgrDB* h, const char* name, ZRGetOp op,
                                                         ZRFMgrCntlInfo* member);
XRFORMATS_API int ZR_STDCALL ZRFMgrUpdateCollectionCntl(ZRFMgrDB* h, const char* name,
                                                        const ZRFMgrCollectionCntlInfo* collection);
XRFORMATS_API int ZR_STDCALL ZRFMgrDeleteCollectionCntl(ZRFMgrDB* h, const char* name);
// As with formats, look at the short behind result only when the call returned 1; a 0 means that
// the question was not answered.
XRFORMATS_API int ZR_STDCALL ZRFMgrIsRecursiveCollection(ZRFMgrDB* h, const char* name, short* result);

// ---- Legacy output controls ----
// Creates with the next counter id.
XRFORMATS_API int ZR_STDCALL ZRFMgrCreateOutputControl(ZRFMgrDB* h, const ZRFMgrOutputControlInfo* control);
// Math pieces and lookup entries are two separate lists kept under an output control's name, each
// with its own append, add and walk functions.
XRFORMATS_API int ZR_STDCALL ZRFMgrAppendMathExpression(ZRFMgrDB* h, const char* name,
                                                        const ZRFMgrMathExpressionInfo* piece);
XRFORMATS_API int ZR_STDCALL ZRFMgrAddMathExpression(ZRFMgrDB* h, const char* name, int position,
                                                     const ZRFMgrMathExpressionInfo* piece);
XRFORMATS_API int ZR_STDCALL ZRFMgrAppendOutputLookupEntry(ZRFMgrDB* h, const char* name,
                                                           const ZRFMgrLookupEntryInfo* entry);
// To insert at a given place, pass the position here; to build a list from the start, appending in
// order needs no positions.
XRFORMATS_API int ZR_STDCALL ZRFMgrAddOutputLookupEntry(ZRFMgrDB* h, const char* name, int position,
                                                        const ZRFMgrLookupEntryInfo* entry);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetOutputControl(ZRFMgrDB* h, const char* name,
                                                    ZRFMgrOutputControlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetFirstOutputControl(ZRFMgrDB* h, ZRFMgrOutputControlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetNextOutputControl(ZRFMgrDB* h, ZRFMgrOutputControlInfo* control);
// Names the output control once for the lookup walk; the next call takes only the record.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetFirstLookupEntry(ZRFMgrDB* h, const char* name,
                                                       ZRFMgrLookupEntryInfo* entry);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetNextLookupEntry(ZRFMgrDB* h, ZRFMgrLookupEntryInfo* entry);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetFirstMathExpression(ZRFMgrDB* h, const char* name,
                                                          ZRFMgrMathExpressionInfo* piece);
// Must follow ZRFMgrGetFirstMathExpression, not the lookup walk, which has its own next function.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetNextMathExpression(ZRFMgrDB* h, ZRFMgrMathExpressionInfo* piece);
XRFORMATS_API int ZR_STDCALL ZRFMgrUpdateOutputControl(ZRFMgrDB* h, const char* name,
                                                       const ZRFMgrOutputControlInfo* control);
XRFORMATS_API int ZR_STDCALL ZRFMgrDeleteOutputControl(ZRFMgrDB* h, const char* name);

// ---- Maps, field mappings and map links ----
XRFORMATS_API int ZR_STDCALL ZRFMgrCreateMap(ZRFMgrDB* h, ZRFMgrMapInfo* map);
// Here a record, not a name, identifies what is changed: the old map selects and the new map gives
// the values. Neither is const, so pass two separate writable records.
XRFORMATS_API int ZR_STDCALL ZRFMgrUpdateMap(ZRFMgrDB* h, ZRFMgrMapInfo* oldMap, ZRFMgrMapInfo* newMap);
XRFORMATS_API int ZR_STDCALL ZRFMgrDeleteMap(ZRFMgrDB* h, ZRFMgrMapInfo* map);
// Maps are passed without a name argument, so the key fields must be set in the record before the
// call.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetMapInfo(ZRFMgrDB* h, ZRFMgrMapInfo* map);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetFirstMap(ZRFMgrDB* h, ZRFMgrMapInfo* map);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetNextMap(ZRFMgrDB* h, ZRFMgrMapInfo* map);
// Field mappings share the ZRFMgrMapInfo type with maps. The compiler cannot tell the two uses
// apart, so take care that the function matches what the record was filled for.
XRFORMATS_API int ZR_STDCALL ZRFMgrCreateFieldMapping(ZRFMgrDB* h, ZRFMgrMapInfo* mapping);
XRFORMATS_API int ZR_STDCALL ZRFMgrUpdateFieldMapping(ZRFMgrDB* h, ZRFMgrMapInfo* mapping);
XRFORMATS_API int ZR_STDCALL ZRFMgrDeleteFieldMapping(ZRFMgrDB* h, ZRFMgrMapInfo* mapping);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetFieldMapping(ZRFMgrDB* h, ZRFMgrMapInfo* mapping);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetFirstFieldMapping(ZRFMgrDB* h, ZRFMgrMapInfo* mapping);
// Use a record of its own for this walk if maps are being walked as well, because both walks take
// the same type.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetNextFieldMapping(ZRFMgrDB* h, ZRFMgrMapInfo* mapping);
XRFORMATS_API int ZR_STDCALL ZRFMgrCreateMapLink(ZRFMgrDB* h, ZRFMgrMapLink* link);
// Links can be created, deleted and walked but not updated; changing one means deleting it and
// creating the new one.
XRFORMATS_API int ZR_STDCALL ZRFMgrDeleteMapLink(ZRFMgrDB* h, ZRFMgrMapLink* link);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetFirstMapLink(ZRFMgrDB* h, ZRFMgrMapLink* link);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetNextMapLink(ZRFMgrDB* h, ZRFMgrMapLink* link);

// ---- Plug-in definitions ----
XRFORMATS_API int ZR_STDCALL ZRFMgrCreatePlugin(ZRFMgrDB* h, ZRFMgrPluginInfo* plugin);
// Shares its record type with ZRFMgrCreatePluginMetaData, so the function called, not the type,
// decides what is created.
XRFORMATS_API int ZR_STDCALL ZRFMgrCreatePluginInstance(ZRFMgrDB* h, ZRFMgrPluginMetaDataInfo* instance);
XRFORMATS_API int ZR_STDCALL ZRFMgrCreatePluginMetaData(ZRFMgrDB* h, ZRFMgrPluginMetaDataInfo* metaData);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetPluginInfo(ZRFMgrDB* h, ZRFMgrPluginInfo* plugin);
// Selects by the number n, where ZRFMgrGetPluginInfo has only the record to go by.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetPlugin(ZRFMgrDB* h, int n, ZRFMgrPluginInfo* plugin);
XRFORMATS_API int ZR_STDCALL ZRFMgrUpdatePlugin(ZRFMgrDB* h, const char* name,
                                                const ZRFMgrPluginInfo* plugin);

// ---- Format groups ----
XRFORMATS_API int ZR_STDCALL ZRFMgrGetFormatGroupInfo(ZRFMgrDB* h, ZRFMgrFormatGroupInfo* group);
// The id is read through its pointer.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetFormatGroupInfoById(ZRFMgrDB* h, const uint32_t* id,
                                                          ZRFMgrFormatGroupInfo* group);
XRFORMATS_API int ZR_STDCALL ZRFMgrCreateFormatGroup(ZRFMgrDB* h, ZRFMgrFormatGroupInfo* group);
// The group is identified by the record, not by a name argument as in most deletes above.
XRFORMATS_API int ZR_STDCALL ZRFMgrDeleteFormatGroup(ZRFMgrDB* h, ZRFMgrFormatGroupInfo* group);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetFirstFormatGroup(ZRFMgrDB* h, ZRFMgrFormatGroupInfo* group);
XRFORMATS_API int ZR_STDCALL ZRFMgrGetNextFormatGroup(ZRFMgrDB* h, ZRFMgrFormatGroupInfo* group);
// Groups and their items use one record type, so the record must say both which group is meant and
// which item is added.
XRFORMATS_API int ZR_STDCALL ZRFMgrAddFormatGroupItem(ZRFMgrDB* h, ZRFMgrFormatGroupInfo* item);
XRFORMATS_API int ZR_STDCALL ZRFMgrRemoveFormatGroupItem(ZRFMgrDB* h, ZRFMgrFormatGroupInfo* item);
// Since no group is passed separately, set it in the record before starting the item walk.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetFirstFormatGroupItem(ZRFMgrDB* h, ZRFMgrFormatGroupInfo* item);
// For nested loops over groups and their items, use one record for the groups and another for the
// items, so that the inner loop does not overwrite the outer one's data.
XRFORMATS_API int ZR_STDCALL ZRFMgrGetNextFormatGroupItem(ZRFMgrDB* h, ZRFMgrFormatGroupInfo* item);

// ---- Format removal ----
// Runs in a transaction of its own: call it outside any transaction.
XRFORMATS_API int ZR_STDCALL ZRFMgrRemoveFormat(ZRFMgrDB* h, const char* name);

}  // extern "C"
