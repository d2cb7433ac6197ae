// The operations of the families that are not built yet: each answers with -2604.
#include <fstream>

#include "xrformats/zrfmgr.h"

short ZRFMgrDB::CreateOutputControl(const ZRFMgrOutputControlInfo*, uint32_t) { return notBuiltYet(); }
short ZRFMgrDB::AppendMathExpression(const char*, const ZRFMgrMathExpressionInfo*) { return notBuiltYet(); }
short ZRFMgrDB::AddMathExpression(const char*, int, const ZRFMgrMathExpressionInfo*) { return notBuiltYet(); }
short ZRFMgrDB::AppendOutputLookupEntry(const char*, const ZRFMgrLookupEntryInfo*) { return notBuiltYet(); }
short ZRFMgrDB::AddOutputLookupEntry(const char*, int, const ZRFMgrLookupEntryInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetOutputControl(const char*, ZRFMgrOutputControlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetFirstOutputControl(ZRFMgrOutputControlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetNextOutputControl(ZRFMgrOutputControlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetFirstLookupEntry(const char*, ZRFMgrLookupEntryInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetNextLookupEntry(ZRFMgrLookupEntryInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetFirstMathExpression(const char*, ZRFMgrMathExpressionInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetNextMathExpression(ZRFMgrMathExpressionInfo*) { return notBuiltYet(); }
short ZRFMgrDB::DeleteOutputControl(const char*) { return notBuiltYet(); }
short ZRFMgrDB::DeleteSubstituteCntl(const char*) const { return notBuiltYet(); }
short ZRFMgrDB::DeletePrePostFixCntl(const char*) const { return notBuiltYet(); }
short ZRFMgrDB::DeleteDefaultCntl(const char*) const { return notBuiltYet(); }
short ZRFMgrDB::DeleteLengthCntl(const char*) const { return notBuiltYet(); }
short ZRFMgrDB::DeleteSubStringCntl(const char*) const { return notBuiltYet(); }
short ZRFMgrDB::DeleteUserExitCntl(const char*) { return notBuiltYet(); }
short ZRFMgrDB::DeleteMathExpCntl(const char*) { return notBuiltYet(); }
short ZRFMgrDB::DeleteTrimCntl(const char*) const { return notBuiltYet(); }
short ZRFMgrDB::DeleteCollectionCntl(const char*) { return notBuiltYet(); }
short ZRFMgrDB::DeleteOutMstrCntl(const char*) const { return notBuiltYet(); }
short ZRFMgrDB::RemoveFormat(const char*) { return notBuiltYet(); }
short ZRFMgrDB::UpdateOutputControl(const char*, const ZRFMgrOutputControlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::UpdateOutMstrCntl(const char*, const ZRFMgrOutMstrCntlInfo*) const { return notBuiltYet(); }
short ZRFMgrDB::UpdateCntl(uint32_t, const char*, const char*) const { return notBuiltYet(); }
short ZRFMgrDB::UpdateTrimCntl(const char*, const ZRFMgrTrimCntlInfo*) const { return notBuiltYet(); }
short ZRFMgrDB::UpdateUserExitCntl(const char*, const ZRFMgrUserExitCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::UpdatePrePostFixCntl(const char*, const ZRFMgrPrePostFixCntlInfo*) const { return notBuiltYet(); }
short ZRFMgrDB::UpdateDefaultCntl(const char*, const ZRFMgrDefaultCntlInfo*) const { return notBuiltYet(); }
short ZRFMgrDB::UpdateLengthCntl(const char*, const ZRFMgrLengthCntlInfo*) const { return notBuiltYet(); }
short ZRFMgrDB::UpdateSubStringCntl(const char*, const ZRFMgrSubStringCntlInfo*) const { return notBuiltYet(); }
short ZRFMgrDB::UpdateSubstituteCntl(const char*, const ZRFMgrSubstituteCntlInfo*) const { return notBuiltYet(); }
short ZRFMgrDB::UpdateMathExpCntl(const char*, const ZRFMgrMathExpCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::UpdateCollectionCntl(const char*, const ZRFMgrCollectionCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::UpdatePlugin(const char*, const ZRFMgrPluginInfo*) { return notBuiltYet(); }
short ZRFMgrDB::CreateOutMstrCntl(ZRFMgrOutMstrCntlInfo*, uint32_t) { return notBuiltYet(); }
short ZRFMgrDB::CreateSubstituteCntl(ZRFMgrSubstituteCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::AppendEntryToSubstituteCntl(const ZRFMgrSubstituteCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::CreateTrimCntl(ZRFMgrTrimCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::CreateUserExitCntl(ZRFMgrUserExitCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::CreateMathExpCntl(ZRFMgrMathExpCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::AppendSegmentToMathExpCntl(const char*, const ZRFMgrMathExpCntlSegmentInfo*) { return notBuiltYet(); }
short ZRFMgrDB::CreatePrePostFixCntl(ZRFMgrPrePostFixCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::CreateDefaultCntl(ZRFMgrDefaultCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::CreateLengthCntl(ZRFMgrLengthCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::CreateSubStringCntl(ZRFMgrSubStringCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::CreateCollectionCntl(ZRFMgrCollectionCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::AddCntlToCollection(const char*, int, const ZRFMgrCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetDefaultCntlName(ZRCntlType, char*) { return notBuiltYet(); }
short ZRFMgrDB::GetOutMstrCntl(ZRGetOp, ZRFMgrOutMstrCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetSubstituteCntl(ZRGetOp, ZRFMgrSubstituteCntlInfo*, int*) { return notBuiltYet(); }
short ZRFMgrDB::GetNextEntryFromSubstituteCntl(ZRFMgrSubstituteCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetTrimCntl(ZRGetOp, ZRFMgrTrimCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetUserExitCntl(ZRGetOp, ZRFMgrUserExitCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetMathExpCntl(ZRGetOp, ZRFMgrMathExpCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetSegmentFromMathExpCntl(const char*, ZRGetOp, ZRFMgrMathExpCntlSegmentInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetPrePostFixCntl(ZRGetOp, ZRFMgrPrePostFixCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetDefaultCntl(ZRGetOp, ZRFMgrDefaultCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetLengthCntl(ZRGetOp, ZRFMgrLengthCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetSubStringCntl(ZRGetOp, ZRFMgrSubStringCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetCaseCntl(ZRGetOp, ZRFMgrCaseCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetDataTypeCntl(ZRGetOp, ZRFMgrDataTypeCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetJustifyCntl(ZRGetOp, ZRFMgrJustifyCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetCollectionCntl(ZRGetOp, ZRFMgrCollectionCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetCntlFromCollection(const char*, ZRGetOp, ZRFMgrCntlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::IsRecursiveCollection(const char*, short*) { return notBuiltYet(); }
FieldMap* ZRFMgrDB::CreateMappingObject() {
    notBuiltYet();
    return nullptr;
}
short ZRFMgrDB::DeleteMappingObject(FieldMap*) { return notBuiltYet(); }
short ZRFMgrDB::GetMap(FieldMap*, const char*, const char*) { return notBuiltYet(); }
short ZRFMgrDB::PutMap(FieldMap*, const char*, const char*, unsigned int) { return notBuiltYet(); }
short ZRFMgrDB::LoadMap(FieldMap*, std::ifstream&) { return notBuiltYet(); }
short ZRFMgrDB::SaveMap(FieldMap*, std::ofstream&) { return notBuiltYet(); }
int ZRFMgrDB::GetMapSize(FieldMap*) { return static_cast<int>(notBuiltYet()); }
FieldMapInfo* ZRFMgrDB::GetMapEntry(FieldMap*, int) {
    notBuiltYet();
    return nullptr;
}
void ZRFMgrDB::DumpMap(FieldMap*) { notBuiltYet(); }
short ZRFMgrDB::CreateMap(ZRFMgrMapInfo*) { return notBuiltYet(); }
short ZRFMgrDB::UpdateMap(ZRFMgrMapInfo*, ZRFMgrMapInfo*) { return notBuiltYet(); }
short ZRFMgrDB::DeleteMap(ZRFMgrMapInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetMapInfo(ZRFMgrMapInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetPluginInfo(ZRFMgrPluginInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetPlugin(int, ZRFMgrPluginInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetFirstMap(ZRFMgrMapInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetNextMap(ZRFMgrMapInfo*) { return notBuiltYet(); }
short ZRFMgrDB::CreateFieldMapping(ZRFMgrMapInfo*) { return notBuiltYet(); }
short ZRFMgrDB::UpdateFieldMapping(ZRFMgrMapInfo*) { return notBuiltYet(); }
short ZRFMgrDB::DeleteFieldMapping(ZRFMgrMapInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetFieldMapping(ZRFMgrMapInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetFirstFieldMapping(ZRFMgrMapInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetNextFieldMapping(ZRFMgrMapInfo*) { return notBuiltYet(); }
short ZRFMgrDB::CreateMapLink(ZRFMgrMapLink*) { return notBuiltYet(); }
short ZRFMgrDB::DeleteMapLink(ZRFMgrMapLink*) { return notBuiltYet(); }
short ZRFMgrDB::GetFirstMapLink(ZRFMgrMapLink*) { return notBuiltYet(); }
short ZRFMgrDB::GetNextMapLink(ZRFMgrMapLink*) { return notBuiltYet(); }
short ZRFMgrDB::ClearAllMapLinks(ZRFMgrMapInfo*) { return notBuiltYet(); }
short ZRFMgrDB::CreatePlugin(ZRFMgrPluginInfo*) { return notBuiltYet(); }
short ZRFMgrDB::CreatePluginInstance(ZRFMgrPluginMetaDataInfo*) { return notBuiltYet(); }
short ZRFMgrDB::CreatePluginMetaData(ZRFMgrPluginMetaDataInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetFormatGroupInfo(uint32_t, ZRFMgrFormatGroupInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetFormatGroupInfo(ZRFMgrFormatGroupInfo*) { return notBuiltYet(); }
short ZRFMgrDB::CreateFormatGroup(ZRFMgrFormatGroupInfo*) { return notBuiltYet(); }
short ZRFMgrDB::DeleteFormatGroup(ZRFMgrFormatGroupInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetFirstFormatGroup(ZRFMgrFormatGroupInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetNextFormatGroup(ZRFMgrFormatGroupInfo*) { return notBuiltYet(); }
short ZRFMgrDB::AddFormatGroupItem(ZRFMgrFormatGroupInfo*) { return notBuiltYet(); }
short ZRFMgrDB::RemoveFormatGroupItem(ZRFMgrFormatGroupInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetFirstFormatGroupItem(ZRFMgrFormatGroupInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetNextFormatGroupItem(ZRFMgrFormatGroupInfo*) { return notBuiltYet(); }
short ZRFMgrDB::DeleteCntl(uint32_t) const { return notBuiltYet(); }
short ZRFMgrDB::GetOutputControl(ZRGetOp, ZRFMgrOutputControlInfo*) { return notBuiltYet(); }
uint32_t ZRFMgrDB::CreateCntl(char*, ZRCntlType) const { return static_cast<uint32_t>(notBuiltYet()); }
short ZRFMgrDB::IsRecursiveCollection(uint32_t, int*, int, short*) { return notBuiltYet(); }
