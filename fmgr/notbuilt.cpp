// The operations of the families that are not built yet: each answers with -2604.
#include <fstream>

#include "xrformats/zrfmgr.h"

// The parameters carry no names because nothing reads them: no pointer is followed and no record
// is looked at, so a null argument gets the same answer as a filled one.
short ZRFMgrDB::CreateOutputControl(const ZRFMgrOutputControlInfo*, uint32_t) { return notBuiltYet(); }
short ZRFMgrDB::AppendMathExpression(const char*, const ZRFMgrMathExpressionInfo*) { return notBuiltYet(); }
short ZRFMgrDB::AddMathExpression(const char*, int, const ZRFMgrMathExpressionInfo*) { return notBuiltYet(); }
short ZRFMgrDB::AppendOutputLookupEntry(const char*, const ZRFMgrLookupEntryInfo*) { return notBuiltYet(); }
short ZRFMgrDB::AddOutputLookupEntry(const char*, int, const ZRFMgrLookupEntryInfo*) { return notBuiltYet(); }
// The caller's record is not written, so after this call it holds whatever the caller had put
// there.
short ZRFMgrDB::GetOutputControl(const char*, ZRFMgrOutputControlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetFirstOutputControl(ZRFMgrOutputControlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetNextOutputControl(ZRFMgrOutputControlInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetFirstLookupEntry(const char*, ZRFMgrLookupEntryInfo*) { return notBuiltYet(); }
// No walk position is kept, so this answers the same whether or not the matching GetFirst call
// came before it.
short ZRFMgrDB::GetNextLookupEntry(ZRFMgrLookupEntryInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetFirstMathExpression(const char*, ZRFMgrMathExpressionInfo*) { return notBuiltYet(); }
short ZRFMgrDB::GetNextMathExpression(ZRFMgrMathExpressionInfo*) { return notBuiltYet(); }
short ZRFMgrDB::DeleteOutputControl(const char*) { return notBuiltYet(); }
short ZRFMgrDB::UpdateOutputControl(const char*, const ZRFMgrOutputControlInfo*) { return notBuiltYet(); }
// Chosen over the other GetOutputControl when the first argument is a ZRGetOp instead of a name.
short ZRFMgrDB::GetOutputControl(ZRGetOp, ZRFMgrOutputControlInfo*) { return notBuiltYet(); }
