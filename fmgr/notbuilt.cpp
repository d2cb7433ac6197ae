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
short ZRFMgrDB::RemoveFormat(const char*) { return notBuiltYet(); }
short ZRFMgrDB::UpdateOutputControl(const char*, const ZRFMgrOutputControlInfo*) { return notBuiltYet(); }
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
short ZRFMgrDB::GetOutputControl(ZRGetOp, ZRFMgrOutputControlInfo*) { return notBuiltYet(); }
