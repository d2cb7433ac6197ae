#pragma once
// The formatter manager: one object, ZRFMgrDB, over a database session, that creates, reads, walks,
// changes and deletes format definitions.
//
// Results: `short` operations answer 1 for success and 0 for failure or for no more rows, with the
// error number (GetErrorNo) set; 0 is success. Virtual operations keep their fixed slot order.
//
// - A change outside a transaction runs in one of its own: committed when it succeeds, else rolled
//   back. Inside the caller's transaction it takes the writers' turn there and, when it fails (a create
//   whose permission step fails with -5505 among them, or a statement the database refused), is taken
//   back whole: the caller's transaction holds what it held before the call.
// - Records passed to creates must be writable: creates write trimmed names (leading and trailing
//   blanks cut), default names and the cut comment back into them.
// - GetErrorMessage returns text allocated with malloc; the caller frees it with free.
// - AddCntlToCollection, AddFormatToFormat and AppendFormatToFormat refuse a collection or compound
//   format that would hold itself (-2643) or make a chain longer than the nesting limit (-2639), as
//   xrformats/zrfmgrnesting.h states the rule. IsRecursiveFormat and IsRecursiveCollection answer every
//   chain that rule takes as not recursive; a stored chain longer than the limit fails them with -2639.
// - CreateParseControl and UpdateParseControl take a tag value of zero bytes only as no tag literal,
//   and refuse one whose tag literal is named (-2607, GetValueRefusal by that name) before any change.
// - CreateParseControl (and UpdateParseControl through it) writes into the record it is given despite
//   the const: field type 8 becomes 1 with its tag moved to the validation literal (tagLiteralName
//   "NONE", tagValue zeroed, tagLength 0), and field types that keep no tag get tagType,
//   tagTermination and tagLength 0.
// - Parse-control reads hand each record a new pair array in nameValuePairs (null without pairs); the
//   caller frees it with delete[].
// - Control creates write a default name, or the name of an equal unnamed control they reuse instead
//   of creating one, into the record's name.
// - UpdateOutMstrCntl deletes the master and creates it anew under its id: when the new record is
//   refused, the call answers 0 and the old master stays as it was.
// - RemoveFormat is the one operation with a transaction of its own (begin, then commit or roll
//   back) when the session has none open; in the caller's open transaction it takes the writers' turn
//   there and leaves the end to the caller, a failed run leaving nothing of itself in it. Either way it
//   reads what it removes only under the turn. It prints one status line per component on standard
//   output. A refused delete (-5022) leaves that component and what it uses, the rest is kept
//   (committed in its own transaction), and the call answers 0 with -5022.
//
// Legacy output controls (one flat record kept as a master, its own collection and member controls):
// - CreateOutputControl writes the collection and members before the master: a refusal after them
//   (a data type, operation or field type the master does not take) takes them back with the call.
//   Defaults are copied as bytes.
// - UpdateOutputControl checks the new record before it deletes the old control, then rebuilds it
//   under the same master id; the old member controls stay in the database.
// - GetOutputControl fails with -2625 when the members hold more than one flat record can say; a walk
//   (GetFirstOutputControl) fails on the first such master.
// - A control with nothing for its collection to hold gets none: the empty collection is deleted again
//   with its permission records.
//
// Plug-ins and format groups:
// - CreatePlugin refuses a library name that is not a bare file name and a factory name that is not
//   an identifier (-2607) before any statement; an insert refused after the first takes the earlier
//   rows back with the call. Type ids come from the ZR_CNTR row the plug-in manager draws from.
// - CreatePluginInstance writes the trimmed instance name, which names the descriptor, into dataName.
// - CreateFormatGroup writes the trimmed name into the record; DeleteFormatGroup deletes nothing when
//   its permission step refuses (-5022).
//
// Formats:
// - CreateFormat writes decomposition 1 into the caller's flat record of an output format: that
//   record must be writable too.
// - AddFieldTo{Input,Output}Format moves the following fields up before it inserts; an insert that
//   fails then takes the move back with the call.
// - UpdateFormat gives the format back without its fields or children: the caller adds them again.
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>

#include "pvx26base/zrsesdbbase.h"
#include "xrformats/xrformatsexport.h"
#include "xrformats/zrfmgrtypes.h"
#include "xrformats/zrfmgrplugingroup.h"

class ZRPermissions;

class XRFORMATS_API ZRMgr {
  public:
    explicit ZRMgr(ZRSesDBBase* session) : m_session(session) {}
    virtual ~ZRMgr();                             // 0
    virtual const char* GetErrorMessage() = 0;   // 1
    virtual int GetErrorNo() { return m_errorNo; }  // 2

  protected:
    ZRSesDBBase* m_session;
    // Mutable: the const operations of the control families report through it too.
    mutable int32_t m_errorNo = 0;
};

class XRFORMATS_API ZRFMgr : public ZRMgr {
  public:
    explicit ZRFMgr(ZRSesDBBase* session);
    ~ZRFMgr() override;
    // The text of the current error number; malloc'd, freed by the caller with free. Null when no
    // text could be made.
    const char* GetErrorMessage() override;
    int GetErrorNo() override { return m_errorNo; }
    ZRSesDBBase* GetSession() const { return m_session; }
    // An operation of the C interface that ended in an exception: the error number it answers with,
    // and the exception's text, which the -2604 report carries after the session's errors. The C
    // interface clears the text before each call.
    void SetCallFailure(int32_t errorNo, const char* text) noexcept;
    void ClearCallFailure() noexcept { m_callFailure.clear(); }
    // Why the value of a literal was refused (-2607) on its way into or out of the database, by the
    // literal's name ("" for an unnamed value a control carries): too long, a zero byte in a value
    // stored as text, or bytes or a text the database's or the program's encoding cannot hold. "" when
    // no value of that name was refused since it was last stored or read. A null name: the last value
    // refused on this thread since a change began.
    static std::string GetValueRefusal(const char* literalName);

    virtual short CreateFormat(const ZRFMgrFormatInfo*, const ZRFMgrFlatFormatInfo*, uint32_t formatId) = 0;  // 3
    virtual short CreateField(const ZRFMgrFieldInfo*) = 0;
    virtual short CreateDelimiter(const ZRFMgrDelimiterInfo*) = 0;
    virtual short CreateParseControl(const ZRFMgrParseControlInfo*, uint32_t controlId) = 0;
    virtual short AddNameValuePairs(const ZRFMgrNameValuePairInfo*) = 0;
    virtual short CreateUserDefinedType(const ZRFMgrUserDefTypeInfo*) = 0;
    virtual short CreateOutputControl(const ZRFMgrOutputControlInfo*, uint32_t masterId) = 0;
    virtual short AppendFormatToFormat(const char*, const ZRFMgrRepeatFormatInfo*) = 0;  // 10
    virtual short AddFormatToFormat(const char*, int position, const ZRFMgrRepeatFormatInfo*) = 0;
    virtual short AppendFieldToInputFormat(const char*, const ZRFMgrInFieldInfo*, int) = 0;
    virtual short AddFieldToInputFormat(const char*, int position, const ZRFMgrInFieldInfo*) = 0;
    virtual short AppendFieldToOutputFormat(const char*, const ZRFMgrOutFieldInfo*, int) = 0;
    virtual short AddFieldToOutputFormat(const char*, int position, const ZRFMgrOutFieldInfo*) = 0;
    virtual short AppendMathExpression(const char*, const ZRFMgrMathExpressionInfo*) = 0;
    virtual short AddMathExpression(const char*, int position, const ZRFMgrMathExpressionInfo*) = 0;
    virtual short AppendOutputLookupEntry(const char*, const ZRFMgrLookupEntryInfo*) = 0;
    virtual short AddOutputLookupEntry(const char*, int position, const ZRFMgrLookupEntryInfo*) = 0;
    virtual short GetFormat(uint32_t formatId, ZRFMgrFormatInfo*, ZRFMgrFlatFormatInfo*) = 0;  // 20
    virtual short GetFormat(const char*, ZRFMgrFormatInfo*, ZRFMgrFlatFormatInfo*) = 0;
    virtual short GetFirstFormat(ZRFMgrFormatInfo*, ZRFMgrFlatFormatInfo*) = 0;
    virtual short GetNextFormat(ZRFMgrFormatInfo*, ZRFMgrFlatFormatInfo*) = 0;
    virtual short GetFirstChildFormat(const char*, ZRFMgrRepeatFormatInfo*) = 0;
    virtual short GetNextChildFormat(ZRFMgrRepeatFormatInfo*) = 0;
    virtual short GetFirstFieldFromInputFormat(const char*, ZRFMgrInFieldInfo*) = 0;
    virtual short GetNextFieldFromInputFormat(ZRFMgrInFieldInfo*) = 0;
    virtual short GetFirstFieldFromOutputFormat(const char*, ZRFMgrOutFieldInfo*) = 0;
    virtual short GetNextFieldFromOutputFormat(ZRFMgrOutFieldInfo*) = 0;
    virtual short UpdateCurrentFieldInOutputFormat(ZRFMgrOutFieldInfo*) = 0;  // 30
    virtual short GetDelimiter(const char*, ZRFMgrDelimiterInfo*) = 0;
    virtual short GetFirstDelimiter(ZRFMgrDelimiterInfo*) = 0;
    virtual short GetNextDelimiter(ZRFMgrDelimiterInfo*) = 0;
    virtual short GetField(uint32_t fieldId, ZRFMgrFieldInfo*) = 0;
    virtual short GetField(const char*, ZRFMgrFieldInfo*) = 0;
    virtual short GetFirstField(ZRFMgrFieldInfo*) = 0;
    virtual short GetNextField(ZRFMgrFieldInfo*) = 0;
    virtual short GetParseControl(const char*, ZRFMgrParseControlInfo*) = 0;
    virtual short GetFirstParseControl(ZRFMgrParseControlInfo*) = 0;
    virtual short GetNextParseControl(ZRFMgrParseControlInfo*) = 0;  // 40
    virtual short GetUserDefinedType(const char*, ZRFMgrUserDefTypeInfo*) = 0;
    virtual short GetFirstUserDefinedType(ZRFMgrUserDefTypeInfo*) = 0;
    virtual short GetNextUserDefinedType(ZRFMgrUserDefTypeInfo*) = 0;
    virtual short GetDataTypeName(short dataTypeId, char* buffer, const int& size) = 0;
    virtual short GetDataType(const char*) = 0;
    virtual short GetOutputControl(const char*, ZRFMgrOutputControlInfo*) = 0;
    virtual short GetFirstOutputControl(ZRFMgrOutputControlInfo*) = 0;
    virtual short GetNextOutputControl(ZRFMgrOutputControlInfo*) = 0;
    virtual short GetFirstLookupEntry(const char*, ZRFMgrLookupEntryInfo*) = 0;
    virtual short GetNextLookupEntry(ZRFMgrLookupEntryInfo*) = 0;  // 50
    virtual short GetFirstMathExpression(const char*, ZRFMgrMathExpressionInfo*) = 0;
    virtual short GetNextMathExpression(ZRFMgrMathExpressionInfo*) = 0;
    // The id of a component by name and ZRComponentHierarchy kind; `version` is the map version.
    virtual uint32_t GetComponentId(char* name, int kind, int32_t& version) = 0;
    virtual short DeleteFormat(const char*) = 0;
    virtual short DeleteFieldFromInputFormat(const char*, int position) = 0;
    virtual short DeleteFieldFromOutputFormat(const char*, int position) = 0;
    virtual short DeleteOutputControl(const char*) = 0;
    virtual short DeleteParseControl(const char*) = 0;
    virtual short DeleteField(const char*) = 0;
    virtual short DeleteDelimiter(const char*) = 0;  // 60
    virtual short DeleteLiteral(const char*) = 0;
    virtual short DeleteSubstituteCntl(const char*) const = 0;
    virtual short DeletePrePostFixCntl(const char*) const = 0;
    virtual short DeleteDefaultCntl(const char*) const = 0;
    virtual short DeleteLengthCntl(const char*) const = 0;
    virtual short DeleteSubStringCntl(const char*) const = 0;
    virtual short DeleteUserExitCntl(const char*) = 0;
    virtual short DeleteMathExpCntl(const char*) = 0;
    virtual short DeleteTrimCntl(const char*) const = 0;
    virtual short DeleteCollectionCntl(const char*) = 0;  // 70
    virtual short DeleteOutMstrCntl(const char*) const = 0;
    virtual short RemoveFormat(const char*) = 0;
    virtual short UpdateFormat(const char*, const ZRFMgrFormatInfo*, const ZRFMgrFlatFormatInfo*) = 0;
    virtual short UpdateField(const char*, const ZRFMgrFieldInfo*) = 0;
    virtual short UpdateParseControl(const char*, const ZRFMgrParseControlInfo*) = 0;
    virtual short UpdateUserDefinedType(const char*, const ZRFMgrUserDefTypeInfo*) = 0;
    virtual short UpdateOutputControl(const char*, const ZRFMgrOutputControlInfo*) = 0;
    virtual short UpdateOutMstrCntl(const char*, const ZRFMgrOutMstrCntlInfo*) const = 0;
    virtual short UpdateCntl(uint32_t controlId, const char* oldName, const char* newName) const = 0;
    virtual short UpdateTrimCntl(const char*, const ZRFMgrTrimCntlInfo*) const = 0;  // 80
    virtual short UpdateUserExitCntl(const char*, const ZRFMgrUserExitCntlInfo*) = 0;
    virtual short UpdatePrePostFixCntl(const char*, const ZRFMgrPrePostFixCntlInfo*) const = 0;
    virtual short UpdateDefaultCntl(const char*, const ZRFMgrDefaultCntlInfo*) const = 0;
    virtual short UpdateLengthCntl(const char*, const ZRFMgrLengthCntlInfo*) const = 0;
    virtual short UpdateSubStringCntl(const char*, const ZRFMgrSubStringCntlInfo*) const = 0;
    virtual short UpdateLiteral(const char*, const ZRFMgrLiteralInfo*) = 0;
    virtual short UpdateSubstituteCntl(const char*, const ZRFMgrSubstituteCntlInfo*) const = 0;
    virtual short UpdateMathExpCntl(const char*, const ZRFMgrMathExpCntlInfo*) = 0;
    virtual short UpdateCollectionCntl(const char*, const ZRFMgrCollectionCntlInfo*) = 0;
    virtual short UpdatePlugin(const char*, const ZRFMgrPluginInfo*) = 0;  // 90
    virtual short DeleteNameValuePairs(const ZRFMgrNameValuePairInfo*) = 0;
    virtual short DeleteUserDefinedType(const char*) = 0;
    virtual short CreateOutMstrCntl(ZRFMgrOutMstrCntlInfo*, uint32_t masterId) = 0;
    virtual short CreateSubstituteCntl(ZRFMgrSubstituteCntlInfo*) = 0;
    virtual short AppendEntryToSubstituteCntl(const ZRFMgrSubstituteCntlInfo*) = 0;
    virtual short CreateTrimCntl(ZRFMgrTrimCntlInfo*) = 0;
    virtual short CreateUserExitCntl(ZRFMgrUserExitCntlInfo*) = 0;
    virtual short CreateMathExpCntl(ZRFMgrMathExpCntlInfo*) = 0;
    virtual short AppendSegmentToMathExpCntl(const char*, const ZRFMgrMathExpCntlSegmentInfo*) = 0;
    virtual short CreatePrePostFixCntl(ZRFMgrPrePostFixCntlInfo*) = 0;  // 100
    virtual short CreateDefaultCntl(ZRFMgrDefaultCntlInfo*) = 0;
    virtual short CreateLengthCntl(ZRFMgrLengthCntlInfo*) = 0;
    virtual short CreateSubStringCntl(ZRFMgrSubStringCntlInfo*) = 0;
    virtual short CreateCollectionCntl(ZRFMgrCollectionCntlInfo*) = 0;
    virtual short AddCntlToCollection(const char*, int position, const ZRFMgrCntlInfo*) = 0;
    virtual short CreateLiteral(ZRFMgrLiteralInfo*) = 0;
    virtual short GetDefaultCntlName(ZRCntlType, char* buffer) = 0;
    virtual short GetOutMstrCntl(ZRGetOp, ZRFMgrOutMstrCntlInfo*) = 0;
    virtual short GetSubstituteCntl(ZRGetOp, ZRFMgrSubstituteCntlInfo*, int*) = 0;
    virtual short GetNextEntryFromSubstituteCntl(ZRFMgrSubstituteCntlInfo*) = 0;  // 110
    virtual short GetTrimCntl(ZRGetOp, ZRFMgrTrimCntlInfo*) = 0;
    virtual short GetUserExitCntl(ZRGetOp, ZRFMgrUserExitCntlInfo*) = 0;
    virtual short GetMathExpCntl(ZRGetOp, ZRFMgrMathExpCntlInfo*) = 0;
    virtual short GetSegmentFromMathExpCntl(const char*, ZRGetOp, ZRFMgrMathExpCntlSegmentInfo*) = 0;
    virtual short GetPrePostFixCntl(ZRGetOp, ZRFMgrPrePostFixCntlInfo*) = 0;
    virtual short GetDefaultCntl(ZRGetOp, ZRFMgrDefaultCntlInfo*) = 0;
    virtual short GetLengthCntl(ZRGetOp, ZRFMgrLengthCntlInfo*) = 0;
    virtual short GetSubStringCntl(ZRGetOp, ZRFMgrSubStringCntlInfo*) = 0;
    virtual short GetCaseCntl(ZRGetOp, ZRFMgrCaseCntlInfo*) = 0;
    virtual short GetDataTypeCntl(ZRGetOp, ZRFMgrDataTypeCntlInfo*) = 0;  // 120
    virtual short GetJustifyCntl(ZRGetOp, ZRFMgrJustifyCntlInfo*) = 0;
    virtual short GetCollectionCntl(ZRGetOp, ZRFMgrCollectionCntlInfo*) = 0;
    virtual short GetCntlFromCollection(const char*, ZRGetOp, ZRFMgrCntlInfo*) = 0;
    virtual short GetLiteral(ZRGetOp, ZRFMgrLiteralInfo*) = 0;
    virtual short CreateDateTimeFormatString(const char*) = 0;
    virtual short GetDateTimeFormatString(ZRGetOp, short custom, char* buffer) = 0;
    virtual short IsRecursiveFormat(const char*, short* result) = 0;
    virtual short IsRecursiveCollection(const char*, short* result) = 0;
    virtual FieldMap* CreateMappingObject() = 0;
    virtual short DeleteMappingObject(FieldMap*) = 0;  // 130
    virtual short GetMap(FieldMap*, const char* formatName, const char* mapName) = 0;
    virtual short PutMap(FieldMap*, const char* formatName, const char* mapName, unsigned int flags) = 0;
    virtual short LoadMap(FieldMap*, std::ifstream&) = 0;
    virtual short SaveMap(FieldMap*, std::ofstream&) = 0;
    virtual int GetMapSize(FieldMap*) = 0;
    virtual FieldMapInfo* GetMapEntry(FieldMap*, int index) = 0;
    virtual void DumpMap(FieldMap*) = 0;
    virtual short CreateMap(ZRFMgrMapInfo*) = 0;
    virtual short UpdateMap(ZRFMgrMapInfo* oldMap, ZRFMgrMapInfo* newMap) = 0;
    virtual short DeleteMap(ZRFMgrMapInfo*) = 0;  // 140
    virtual short GetMapInfo(ZRFMgrMapInfo*) = 0;
    virtual short GetPluginInfo(ZRFMgrPluginInfo*) = 0;
    virtual short GetPlugin(int n, ZRFMgrPluginInfo*) = 0;
    virtual short GetFirstMap(ZRFMgrMapInfo*) = 0;
    virtual short GetNextMap(ZRFMgrMapInfo*) = 0;
    virtual short CreateFieldMapping(ZRFMgrMapInfo*) = 0;
    virtual short UpdateFieldMapping(ZRFMgrMapInfo*) = 0;
    virtual short DeleteFieldMapping(ZRFMgrMapInfo*) = 0;
    virtual short GetFieldMapping(ZRFMgrMapInfo*) = 0;
    virtual short GetFirstFieldMapping(ZRFMgrMapInfo*) = 0;  // 150
    virtual short GetNextFieldMapping(ZRFMgrMapInfo*) = 0;
    virtual short CreateMapLink(ZRFMgrMapLink*) = 0;
    virtual short DeleteMapLink(ZRFMgrMapLink*) = 0;
    virtual short GetFirstMapLink(ZRFMgrMapLink*) = 0;
    virtual short GetNextMapLink(ZRFMgrMapLink*) = 0;
    virtual short ClearAllMapLinks(ZRFMgrMapInfo*) = 0;
    virtual short CreatePlugin(ZRFMgrPluginInfo*) = 0;
    virtual short CreatePluginInstance(ZRFMgrPluginMetaDataInfo*) = 0;
    virtual short CreatePluginMetaData(ZRFMgrPluginMetaDataInfo*) = 0;
    virtual short GetFormatGroupInfo(uint32_t groupId, ZRFMgrFormatGroupInfo*) = 0;  // 160
    virtual short GetFormatGroupInfo(ZRFMgrFormatGroupInfo*) = 0;
    virtual short CreateFormatGroup(ZRFMgrFormatGroupInfo*) = 0;
    virtual short DeleteFormatGroup(ZRFMgrFormatGroupInfo*) = 0;
    virtual short GetFirstFormatGroup(ZRFMgrFormatGroupInfo*) = 0;
    virtual short GetNextFormatGroup(ZRFMgrFormatGroupInfo*) = 0;
    virtual short AddFormatGroupItem(ZRFMgrFormatGroupInfo*) = 0;
    virtual short RemoveFormatGroupItem(ZRFMgrFormatGroupInfo*) = 0;
    virtual short GetFirstFormatGroupItem(ZRFMgrFormatGroupInfo*) = 0;
    virtual short GetNextFormatGroupItem(ZRFMgrFormatGroupInfo*) = 0;  // 169

  protected:
    // Checks the substring settings of a legacy output control: 1 when acceptable, else 0 with the
    // error number set.
    short ValidateInputforSubstring(const ZRFMgrOutputControlInfo* const control);

  private:
    // The -2604 report of the session's errors; per object, rebuilt at each call.
    std::string m_dbErrorReport;
    std::string m_callFailure;
};

class XRFORMATS_API ZRFMgrDB : public ZRFMgr {
  public:
    // Over a session that must outlive the object. deleteRegardless non-zero: deletes remove
    // permission records without the owner test. A failed participant commit of the session user
    // leaves the object usable with GetErrorNo -2604.
    ZRFMgrDB(ZRSesDBBase* session, int deleteRegardless);
    ~ZRFMgrDB() override;
    ZRFMgrDB(const ZRFMgrDB&) = delete;
    ZRFMgrDB& operator=(const ZRFMgrDB&) = delete;

    short CreateFormat(const ZRFMgrFormatInfo*, const ZRFMgrFlatFormatInfo*, uint32_t formatId) override;  // 3
    short CreateField(const ZRFMgrFieldInfo*) override;
    short CreateDelimiter(const ZRFMgrDelimiterInfo*) override;
    short CreateParseControl(const ZRFMgrParseControlInfo*, uint32_t controlId) override;
    short AddNameValuePairs(const ZRFMgrNameValuePairInfo*) override;
    short CreateUserDefinedType(const ZRFMgrUserDefTypeInfo*) override;
    short CreateOutputControl(const ZRFMgrOutputControlInfo*, uint32_t masterId) override;
    short AppendFormatToFormat(const char*, const ZRFMgrRepeatFormatInfo*) override;  // 10
    short AddFormatToFormat(const char*, int position, const ZRFMgrRepeatFormatInfo*) override;
    short AppendFieldToInputFormat(const char*, const ZRFMgrInFieldInfo*, int) override;
    short AddFieldToInputFormat(const char*, int position, const ZRFMgrInFieldInfo*) override;
    short AppendFieldToOutputFormat(const char*, const ZRFMgrOutFieldInfo*, int) override;
    short AddFieldToOutputFormat(const char*, int position, const ZRFMgrOutFieldInfo*) override;
    short AppendMathExpression(const char*, const ZRFMgrMathExpressionInfo*) override;
    short AddMathExpression(const char*, int position, const ZRFMgrMathExpressionInfo*) override;
    short AppendOutputLookupEntry(const char*, const ZRFMgrLookupEntryInfo*) override;
    short AddOutputLookupEntry(const char*, int position, const ZRFMgrLookupEntryInfo*) override;
    short GetFormat(uint32_t formatId, ZRFMgrFormatInfo*, ZRFMgrFlatFormatInfo*) override;  // 20
    short GetFormat(const char*, ZRFMgrFormatInfo*, ZRFMgrFlatFormatInfo*) override;
    short GetFirstFormat(ZRFMgrFormatInfo*, ZRFMgrFlatFormatInfo*) override;
    short GetNextFormat(ZRFMgrFormatInfo*, ZRFMgrFlatFormatInfo*) override;
    short GetFirstChildFormat(const char*, ZRFMgrRepeatFormatInfo*) override;
    short GetNextChildFormat(ZRFMgrRepeatFormatInfo*) override;
    short GetFirstFieldFromInputFormat(const char*, ZRFMgrInFieldInfo*) override;
    short GetNextFieldFromInputFormat(ZRFMgrInFieldInfo*) override;
    short GetFirstFieldFromOutputFormat(const char*, ZRFMgrOutFieldInfo*) override;
    short GetNextFieldFromOutputFormat(ZRFMgrOutFieldInfo*) override;
    short UpdateCurrentFieldInOutputFormat(ZRFMgrOutFieldInfo*) override;  // 30
    short GetDelimiter(const char*, ZRFMgrDelimiterInfo*) override;
    short GetFirstDelimiter(ZRFMgrDelimiterInfo*) override;
    short GetNextDelimiter(ZRFMgrDelimiterInfo*) override;
    short GetField(uint32_t fieldId, ZRFMgrFieldInfo*) override;
    short GetField(const char*, ZRFMgrFieldInfo*) override;
    short GetFirstField(ZRFMgrFieldInfo*) override;
    short GetNextField(ZRFMgrFieldInfo*) override;
    short GetParseControl(const char*, ZRFMgrParseControlInfo*) override;
    short GetFirstParseControl(ZRFMgrParseControlInfo*) override;
    short GetNextParseControl(ZRFMgrParseControlInfo*) override;  // 40
    short GetUserDefinedType(const char*, ZRFMgrUserDefTypeInfo*) override;
    short GetFirstUserDefinedType(ZRFMgrUserDefTypeInfo*) override;
    short GetNextUserDefinedType(ZRFMgrUserDefTypeInfo*) override;
    short GetDataTypeName(short dataTypeId, char* buffer, const int& size) override;
    short GetDataType(const char*) override;
    short GetOutputControl(const char*, ZRFMgrOutputControlInfo*) override;
    short GetFirstOutputControl(ZRFMgrOutputControlInfo*) override;
    short GetNextOutputControl(ZRFMgrOutputControlInfo*) override;
    short GetFirstLookupEntry(const char*, ZRFMgrLookupEntryInfo*) override;
    short GetNextLookupEntry(ZRFMgrLookupEntryInfo*) override;  // 50
    short GetFirstMathExpression(const char*, ZRFMgrMathExpressionInfo*) override;
    short GetNextMathExpression(ZRFMgrMathExpressionInfo*) override;
    uint32_t GetComponentId(char* name, int kind, int32_t& version) override;
    short DeleteFormat(const char*) override;
    short DeleteFieldFromInputFormat(const char*, int position) override;
    short DeleteFieldFromOutputFormat(const char*, int position) override;
    short DeleteOutputControl(const char*) override;
    short DeleteParseControl(const char*) override;
    short DeleteField(const char*) override;
    short DeleteDelimiter(const char*) override;  // 60
    short DeleteLiteral(const char*) override;
    short DeleteSubstituteCntl(const char*) const override;
    short DeletePrePostFixCntl(const char*) const override;
    short DeleteDefaultCntl(const char*) const override;
    short DeleteLengthCntl(const char*) const override;
    short DeleteSubStringCntl(const char*) const override;
    short DeleteUserExitCntl(const char*) override;
    short DeleteMathExpCntl(const char*) override;
    short DeleteTrimCntl(const char*) const override;
    short DeleteCollectionCntl(const char*) override;  // 70
    short DeleteOutMstrCntl(const char*) const override;
    short RemoveFormat(const char*) override;
    short UpdateFormat(const char*, const ZRFMgrFormatInfo*, const ZRFMgrFlatFormatInfo*) override;
    short UpdateField(const char*, const ZRFMgrFieldInfo*) override;
    short UpdateParseControl(const char*, const ZRFMgrParseControlInfo*) override;
    short UpdateUserDefinedType(const char*, const ZRFMgrUserDefTypeInfo*) override;
    short UpdateOutputControl(const char*, const ZRFMgrOutputControlInfo*) override;
    short UpdateOutMstrCntl(const char*, const ZRFMgrOutMstrCntlInfo*) const override;
    short UpdateCntl(uint32_t controlId, const char* oldName, const char* newName) const override;
    short UpdateTrimCntl(const char*, const ZRFMgrTrimCntlInfo*) const override;  // 80
    short UpdateUserExitCntl(const char*, const ZRFMgrUserExitCntlInfo*) override;
    short UpdatePrePostFixCntl(const char*, const ZRFMgrPrePostFixCntlInfo*) const override;
    short UpdateDefaultCntl(const char*, const ZRFMgrDefaultCntlInfo*) const override;
    short UpdateLengthCntl(const char*, const ZRFMgrLengthCntlInfo*) const override;
    short UpdateSubStringCntl(const char*, const ZRFMgrSubStringCntlInfo*) const override;
    short UpdateLiteral(const char*, const ZRFMgrLiteralInfo*) override;
    short UpdateSubstituteCntl(const char*, const ZRFMgrSubstituteCntlInfo*) const override;
    short UpdateMathExpCntl(const char*, const ZRFMgrMathExpCntlInfo*) override;
    short UpdateCollectionCntl(const char*, const ZRFMgrCollectionCntlInfo*) override;
    short UpdatePlugin(const char*, const ZRFMgrPluginInfo*) override;  // 90
    short DeleteNameValuePairs(const ZRFMgrNameValuePairInfo*) override;
    short DeleteUserDefinedType(const char*) override;
    short CreateOutMstrCntl(ZRFMgrOutMstrCntlInfo*, uint32_t masterId) override;
    short CreateSubstituteCntl(ZRFMgrSubstituteCntlInfo*) override;
    short AppendEntryToSubstituteCntl(const ZRFMgrSubstituteCntlInfo*) override;
    short CreateTrimCntl(ZRFMgrTrimCntlInfo*) override;
    short CreateUserExitCntl(ZRFMgrUserExitCntlInfo*) override;
    short CreateMathExpCntl(ZRFMgrMathExpCntlInfo*) override;
    short AppendSegmentToMathExpCntl(const char*, const ZRFMgrMathExpCntlSegmentInfo*) override;
    short CreatePrePostFixCntl(ZRFMgrPrePostFixCntlInfo*) override;  // 100
    short CreateDefaultCntl(ZRFMgrDefaultCntlInfo*) override;
    short CreateLengthCntl(ZRFMgrLengthCntlInfo*) override;
    short CreateSubStringCntl(ZRFMgrSubStringCntlInfo*) override;
    short CreateCollectionCntl(ZRFMgrCollectionCntlInfo*) override;
    short AddCntlToCollection(const char*, int position, const ZRFMgrCntlInfo*) override;
    short CreateLiteral(ZRFMgrLiteralInfo*) override;
    short GetDefaultCntlName(ZRCntlType, char* buffer) override;
    short GetOutMstrCntl(ZRGetOp, ZRFMgrOutMstrCntlInfo*) override;
    short GetSubstituteCntl(ZRGetOp, ZRFMgrSubstituteCntlInfo*, int*) override;
    short GetNextEntryFromSubstituteCntl(ZRFMgrSubstituteCntlInfo*) override;  // 110
    short GetTrimCntl(ZRGetOp, ZRFMgrTrimCntlInfo*) override;
    short GetUserExitCntl(ZRGetOp, ZRFMgrUserExitCntlInfo*) override;
    short GetMathExpCntl(ZRGetOp, ZRFMgrMathExpCntlInfo*) override;
    short GetSegmentFromMathExpCntl(const char*, ZRGetOp, ZRFMgrMathExpCntlSegmentInfo*) override;
    short GetPrePostFixCntl(ZRGetOp, ZRFMgrPrePostFixCntlInfo*) override;
    short GetDefaultCntl(ZRGetOp, ZRFMgrDefaultCntlInfo*) override;
    short GetLengthCntl(ZRGetOp, ZRFMgrLengthCntlInfo*) override;
    short GetSubStringCntl(ZRGetOp, ZRFMgrSubStringCntlInfo*) override;
    short GetCaseCntl(ZRGetOp, ZRFMgrCaseCntlInfo*) override;
    short GetDataTypeCntl(ZRGetOp, ZRFMgrDataTypeCntlInfo*) override;  // 120
    short GetJustifyCntl(ZRGetOp, ZRFMgrJustifyCntlInfo*) override;
    short GetCollectionCntl(ZRGetOp, ZRFMgrCollectionCntlInfo*) override;
    short GetCntlFromCollection(const char*, ZRGetOp, ZRFMgrCntlInfo*) override;
    short GetLiteral(ZRGetOp, ZRFMgrLiteralInfo*) override;
    short CreateDateTimeFormatString(const char*) override;
    short GetDateTimeFormatString(ZRGetOp, short custom, char* buffer) override;
    short IsRecursiveFormat(const char*, short* result) override;
    short IsRecursiveCollection(const char*, short* result) override;
    FieldMap* CreateMappingObject() override;
    short DeleteMappingObject(FieldMap*) override;  // 130
    short GetMap(FieldMap*, const char* formatName, const char* mapName) override;
    short PutMap(FieldMap*, const char* formatName, const char* mapName, unsigned int flags) override;
    short LoadMap(FieldMap*, std::ifstream&) override;
    short SaveMap(FieldMap*, std::ofstream&) override;
    int GetMapSize(FieldMap*) override;
    FieldMapInfo* GetMapEntry(FieldMap*, int index) override;
    void DumpMap(FieldMap*) override;
    short CreateMap(ZRFMgrMapInfo*) override;
    short UpdateMap(ZRFMgrMapInfo* oldMap, ZRFMgrMapInfo* newMap) override;
    short DeleteMap(ZRFMgrMapInfo*) override;  // 140
    short GetMapInfo(ZRFMgrMapInfo*) override;
    short GetPluginInfo(ZRFMgrPluginInfo*) override;
    short GetPlugin(int n, ZRFMgrPluginInfo*) override;
    short GetFirstMap(ZRFMgrMapInfo*) override;
    short GetNextMap(ZRFMgrMapInfo*) override;
    short CreateFieldMapping(ZRFMgrMapInfo*) override;
    short UpdateFieldMapping(ZRFMgrMapInfo*) override;
    short DeleteFieldMapping(ZRFMgrMapInfo*) override;
    short GetFieldMapping(ZRFMgrMapInfo*) override;
    short GetFirstFieldMapping(ZRFMgrMapInfo*) override;  // 150
    short GetNextFieldMapping(ZRFMgrMapInfo*) override;
    short CreateMapLink(ZRFMgrMapLink*) override;
    short DeleteMapLink(ZRFMgrMapLink*) override;
    short GetFirstMapLink(ZRFMgrMapLink*) override;
    short GetNextMapLink(ZRFMgrMapLink*) override;
    short ClearAllMapLinks(ZRFMgrMapInfo*) override;
    short CreatePlugin(ZRFMgrPluginInfo*) override;
    short CreatePluginInstance(ZRFMgrPluginMetaDataInfo*) override;
    short CreatePluginMetaData(ZRFMgrPluginMetaDataInfo*) override;
    short GetFormatGroupInfo(uint32_t groupId, ZRFMgrFormatGroupInfo*) override;  // 160
    short GetFormatGroupInfo(ZRFMgrFormatGroupInfo*) override;
    short CreateFormatGroup(ZRFMgrFormatGroupInfo*) override;
    short DeleteFormatGroup(ZRFMgrFormatGroupInfo*) override;
    short GetFirstFormatGroup(ZRFMgrFormatGroupInfo*) override;
    short GetNextFormatGroup(ZRFMgrFormatGroupInfo*) override;
    short AddFormatGroupItem(ZRFMgrFormatGroupInfo*) override;
    short RemoveFormatGroupItem(ZRFMgrFormatGroupInfo*) override;
    short GetFirstFormatGroupItem(ZRFMgrFormatGroupInfo*) override;
    short GetNextFormatGroupItem(ZRFMgrFormatGroupInfo*) override;  // 169

  protected:
    // The manager's own: deletes a control descriptor by id.
    virtual short DeleteCntl(uint32_t controlId) const;  // 170

  public:
    virtual uint32_t GetCodeId(const char* codeType, const char* description);
    virtual short GetOutputControl(ZRGetOp, ZRFMgrOutputControlInfo*);
    virtual uint32_t CreateCntl(char* name, ZRCntlType) const;
    virtual short IsRecursiveFormat(uint32_t formatId, int* visited, int count, short* result);
    virtual short IsRecursiveCollection(uint32_t controlId, int* visited, int count, short* result);

    // Id counters: the next id of a ZRF_ID_CNTR counter (the value after the increment), and of a
    // component type's ZR_CMPNT counter row (the value before it). 0 with -2604 on failure.
    uint32_t GetNextId(const char* counterName);
    uint32_t GetNextCmpntId(int type);
    // Runs a one-column id query. `format` must hold exactly one %s (quoted '%s' or bare), which takes
    // the name as a bound value; any other format gives -2604 and runs nothing. Exactly one row gives
    // its id with error 0; anything else 0 with -2605.
    uint32_t GetId(const char* format, const char* name);
    // Name-to-id lookups: the id with error 0, or 0 with -2605.
    uint32_t GetFormatId(const char* name);
    uint32_t GetFormatGroupId(const char* name);
    uint32_t GetFieldId(const char* name);
    uint32_t GetDelimId(const char* name);
    uint32_t GetLiteralId(const char* name);
    uint32_t GetParseControlId(const char* name);
    uint32_t GetOutMstrCntlId(const char* name);
    uint32_t GetOutMstrCntlIdAndFieldType(const char* name, short& fieldType);
    uint32_t GetCntlId(const char* name, ZRCntlType type);
    // Sets -2604 and returns 0.
    uint32_t DbError(const char* where, int line);
    // The delete step of the permission protocol: the facade's result (1 when the skip flag is set).
    // A step that answers no sets the error number deniedRight(-5022) gives.
    int deletePermissionsComponent(int hierarchyId, int componentId);
    // The right check of a delete that keeps the grant: does the user hold "Update" and "Owner"?
    int mayUpdateAndOwn(int hierarchyId, uint32_t id);
    // The error number of the last permission step that answered no: `missing` (the right is not
    // held), or -2604 when the database refused a read of the step, which proves no right missing.
    int32_t deniedRight(int32_t missing) const { return m_rightUnread ? kRightUnreadError : missing; }

    // The id of the literal a control refers to, by name, or for an empty name the default literal
    // holding the value; created when missing. "NONE" gives 0 with error 0.
    uint32_t GetOrCreateLiteralIdFromValue(const char* name, const unsigned char* value, unsigned short length,
                                           unsigned short dataType);
    // The first default literal whose stored value text and length are the ones given.
    uint32_t GetLiteralIdFromValue(const unsigned char* text, unsigned short length);

    // Inserts a ZRF_CODE row: 1 with error 0, else 0 with -2604.
    uint32_t AppendCodeId(uint32_t id, const char* codeType, const char* description);
    // The attribute id of a date/time data type's pattern: 1 to 3 for 27 to 29 (the default pattern
    // is written into `text`), the custom pattern's id for 30 ("NONE" or "" give 0), 0 for any other
    // type. All ones with -2606 or -2610 when there is none. Success leaves the error number alone.
    uint32_t GetDataAttrId(short dataType, char* text);
    // The pattern of an attribute id into a buffer of 121 bytes: "NONE" for 0, "" for a type that has
    // no patterns. 0 with -2610 when there is none. Success leaves the error number alone.
    int GetDataAttr(short dataType, uint32_t id, char* buffer);
    // A new array of a parse control's pairs of type "IPC_DATA_VAL" ("NONE" = control 0), ended by a
    // pair whose name is null; the caller frees it with delete[]. Null for another type, an unknown
    // control (-2605) or a control without pairs (-2605).
    NameValuePair* GetNameValuePairArray(const char* parseName, const char* type);

    // The steps the control families share; defined and used inside the library only.
    struct Cntl;

    // Maps: a version's id by name (a version below 1 becomes the latest, written back), a record's
    // ids, a version's own mappings (output field 0: all), its ancestors and its link tree.
    uint32_t GetMapId(const char* name, int32_t& version);
    short GetMapIdsFromMapInfo(ZRFMgrMapInfo* map, MapIdInfo* ids);
    short BuildMapInfoList(uint32_t mapId, ZRctypArray<ZRFMgrMapInfo>& out, uint32_t outFieldId);
    int BuildBaseMapIdList(uint32_t mapId, ZRctypArray<uint32_t>& out);
    short BuildMapLinkList(uint32_t mapId, int32_t level, ZRctypArray<ZRFMgrMapLink>& out);
    struct MapWalk;
    // The legacy output controls' steps over masters, collections and member controls.
    struct Legacy;

  protected:
    // Runs one statement on the object's statement object: its count, or -1 without a session.
    int run(const char* sql, std::initializer_list<ZRSqlParam> params = {});

    // Permission steps of a create and an update: 1 when allowed, else 0 with -5505 or -5021.
    int permitCreate(int hierarchyId, uint32_t id);
    int permitUpdate(int hierarchyId, uint32_t id);
    // The update step by current name: the component's id once the update is allowed and the name
    // still resolves to a non-reserved id; else 0 with -5021 or -2605.
    uint32_t updatableId(int hierarchyId, uint32_t (ZRFMgrDB::*lookupId)(const char*), const char* name);
    // A change by name or id must touch exactly one row: 1 with error 0, else 0 with -2605.
    short oneRowChanged(int count);
    // The delete of a named component: the permission step for its id, then `deleteSql` with the name
    // bound (it must leave the reserved row of id 0 alone).
    short deleteByName(int hierarchyId, uint32_t id, const char* deleteSql, const char* name);

    ZRSqlObj* m_st = nullptr;
    ZRPermissions* m_permissions = nullptr;
    int32_t m_deleteRegardless = 0;
    int32_t m_permissionSkip = 0;

  private:
    static constexpr int32_t kRightUnreadError = -2604;
    // The last permission step met a statement the database refused.
    bool m_rightUnread = false;

    // The rows of a kind's last walk and the index of the next one to hand out.
    template <class T>
    struct Cursor {
        ZRctypArray<T> rows;
        ZRctypArray<int32_t> status;  // per row: 0, or the error number handed out with it
        int32_t next = -1;
    };

    // A cached ZRF_USER_TYPE row, and a cached pattern text.
    struct UserTypeRow {
        uint32_t id;
        uint32_t nativeId;
        char routine[121];
    };
    struct PatternRow {
        char text[121];
    };
    // The name of a "DATA_TYPE" code by id into a field of 121 bytes: false with -2605 when missing.
    bool dataTypeName(uint32_t id, char* name);
    // A cached user-type row with its names into the caller's record.
    short userTypeOf(const UserTypeRow& row, ZRFMgrUserDefTypeInfo* type);
    // Gives a parse control handed out by a walk a new array of its pairs; the error number stays.
    short withPairs(ZRFMgrParseControlInfo* control);
    // Formats and their members.
    bool referencedId(const char* name, bool mixedCaseNone, uint32_t (ZRFMgrDB::*lookupId)(const char*),
                      uint32_t& id);
    uint32_t memberFormatId(const char* name);
    // 1 when compound format `childId` may go into `parentId`, else 0 with the error number set.
    short nestingAllowed(uint32_t parentId, uint32_t childId);
    short addFormatField(const char* name, bool input, const void* record, int position, bool shift);
    short deleteFormatField(const char* name, bool input, int position);
    short readFormat(const char* sql, const ZRSqlParam& key, ZRFMgrFormatInfo* format, ZRFMgrFlatFormatInfo* flat);
    Cursor<ZRFMgrFormatInfo> m_formats;
    ZRctypArray<ZRFMgrFlatFormatInfo> m_formatFlats;
    Cursor<ZRFMgrRepeatFormatInfo> m_childFormats;
    Cursor<ZRFMgrInFieldInfo> m_inFields;
    Cursor<ZRFMgrOutFieldInfo> m_outFields;
    ZRctypArray<int32_t> m_outFieldSeqs;

    short readField(const char* sql, const ZRSqlParam& key, ZRFMgrFieldInfo* field);
    uint32_t lookup(const char* sql, std::initializer_list<ZRSqlParam> params, short* second = nullptr);
    uint32_t defaultLiteralId(const std::string& valueText, unsigned short length);

    Cursor<ZRFMgrFieldInfo> m_fields;
    Cursor<ZRFMgrDelimiterInfo> m_delimiters;
    Cursor<ZRFMgrLiteralInfo> m_literals;
    Cursor<UserTypeRow> m_userTypes;
    Cursor<PatternRow> m_patterns;
    Cursor<ZRFMgrParseControlInfo> m_parseControls;

    // Output masters and operation controls.
    Cursor<ZRFMgrOutMstrCntlInfo> m_masters;
    Cursor<ZRFMgrSubstituteCntlInfo> m_substitutes;
    Cursor<ZRFMgrSubstituteCntlInfo> m_substituteEntries;
    Cursor<ZRFMgrPrePostFixCntlInfo> m_prePostFixes;
    Cursor<ZRFMgrDefaultCntlInfo> m_defaults;
    Cursor<ZRFMgrLengthCntlInfo> m_lengths;
    Cursor<ZRFMgrSubStringCntlInfo> m_subStrings;
    Cursor<ZRFMgrTrimCntlInfo> m_trims;
    Cursor<ZRFMgrMathExpCntlInfo> m_mathExps;
    Cursor<ZRFMgrMathExpCntlSegmentInfo> m_mathSegments;
    Cursor<ZRFMgrUserExitCntlInfo> m_userExits;
    Cursor<ZRFMgrCaseCntlInfo> m_cases;
    Cursor<ZRFMgrJustifyCntlInfo> m_justifies;
    Cursor<ZRFMgrDataTypeCntlInfo> m_dataTypeCntls;
    Cursor<ZRFMgrCollectionCntlInfo> m_collections;
    Cursor<ZRFMgrCntlInfo> m_members;

    // Maps, field mappings and map links.
    Cursor<ZRFMgrMapInfo> m_maps;
    Cursor<ZRFMgrMapInfo> m_mappings;
    Cursor<ZRFMgrMapLink> m_mapLinks;
    // The part of a plug-in read after its ZR_CMPNT row filled the type id.
    short readPluginRest(ZRFMgrPluginInfo* info);
    // Format groups and their items. groupItemIds resolves an item record's group and format once
    // the group's update step allowed it; false with the error number set otherwise.
    bool groupItemIds(const ZRFMgrFormatGroupInfo* item, uint32_t& groupId, uint32_t& formatId);
    Cursor<ZRFMgrFormatGroupInfo> m_groups;
    Cursor<ZRFMgrFormatGroupInfo> m_groupItems;
    // Legacy output controls, their lookup entries and expression pieces.
    Cursor<ZRFMgrOutputControlInfo> m_outputControls;
    Cursor<ZRFMgrLookupEntryInfo> m_lookupEntries;
    Cursor<ZRFMgrMathExpressionInfo> m_mathExpressions;
};

// Whether the values of a data type are text, converted between encodings; the values of every other
// data type are bytes kept as they are.
XRFORMATS_API bool ZRFMgrIsTextDataType(int32_t dataType);
