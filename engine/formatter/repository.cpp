// The database repository. The queries are not built yet: every operation answers "failure" and
// leaves its out-arguments as the caller's defaults ask (ids -1, texts and lists empty).
#include "repository.h"

Repository::~Repository() = default;

DbmsRepository::DbmsRepository(ZRSesDBBase* s) : session(s) {}
DbmsRepository::~DbmsRepository() = default;

const std::string& DbmsRepository::GetRepositoryKey() {
    return key;
}
ZRSesDBBase* DbmsRepository::GetSession() {
    return session;
}

bool DbmsRepository::GetClientCodeSet(std::string& codeSet) {
    codeSet.clear();
    return false;
}
bool DbmsRepository::GetFieldId(const char*, int& fieldId) {
    fieldId = -1;
    return false;
}
int DbmsRepository::GetComponentId(const char*, long&) {
    return 0;
}
bool DbmsRepository::GetFormatId(const char*, int, int& formatId, int&) {
    formatId = -1;
    return false;
}
bool DbmsRepository::GetComponentMetadata(int, std::vector<ComponentMetadata>& components) {
    components.clear();
    return false;
}
bool DbmsRepository::GetFlatInputControlMetadata(int, FlatInputControlMetadata&) {
    return false;
}
bool DbmsRepository::GetInputFieldControlMetadata(int, std::vector<InputFieldControlMetadata>&) {
    return false;
}
bool DbmsRepository::GetDateTimeCode(int, int, char*) {
    return false;
}
bool DbmsRepository::GetInputControlNameValuePairs(int, UserTypeNameValuePairMetadataArray&) {
    return false;
}
bool DbmsRepository::GetOutputFieldControlMetadata(int, std::vector<OutputFieldControlMetadata>&) {
    return false;
}
bool DbmsRepository::GetOutputControlByName(const char*, OutputFieldControlMetadata&) {
    return false;
}
int DbmsRepository::GetMapEntryMetadata(const char*, long, std::vector<OutputFieldControlMetadata>&) {
    return 0;
}
bool DbmsRepository::GetCollectionItems(int, char*, NArray<Control_t>&) {
    return false;
}
bool DbmsRepository::GetControls(PointerCache<int, Control_t>&) {
    return false;
}
bool DbmsRepository::GetControlType(int, int&) {
    return false;
}
bool DbmsRepository::GetUserExitRoutine(int, char*, char*) {
    return false;
}
bool DbmsRepository::GetSubstituteTable(int, char*, NSearchArray<NBinTypePair>&) {
    return false;
}
bool DbmsRepository::GetDefault(int, char*, RepositoryLiteral&) {
    return false;
}
bool DbmsRepository::GetSubstring(int, char*, RepositoryLiteral&, int&, int&, int&) {
    return false;
}
bool DbmsRepository::GetAffix(int, char*, RepositoryLiteral&, int&, int&) {
    return false;
}
bool DbmsRepository::GetLength(int, char*, RepositoryLiteral&, int&, int&) {
    return false;
}
bool DbmsRepository::GetCase(int, char*, int&) {
    return false;
}
bool DbmsRepository::GetMathExpression(int, char*, int&, int&, std::string&) {
    return false;
}
bool DbmsRepository::GetJustify(int, char*, int&) {
    return false;
}
bool DbmsRepository::GetTrim(int, char*, RepositoryLiteral&, int&) {
    return false;
}
bool DbmsRepository::GetPluginType(int, char*, char*, char*) {
    return false;
}
bool DbmsRepository::GetPluginMetadata(int, int, std::vector<PluginMetadataItem>& items) {
    items.clear();
    return false;
}
bool DbmsRepository::IsSameRepository(const DbmsRepository& other) const {
    return key == other.key;
}
