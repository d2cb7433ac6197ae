// The field tree's reads of field values, tags and user functions: everything that asks the parsed
// input fields themselves.
#include <cstring>

#include "zrfieldcontainer.h"

// Until input fields exist no leaf is built from one and no field answers.
int ZRFieldContainer::AddLeaf(InField*, int) {
    return -1;
}
int ZRFieldContainer::FindTag(const char*, int, int, int) {
    return -1;
}
const QORV::XDO::ZRDOData* ZRFieldContainer::GetFieldValue(const char*, int) {
    return nullptr;
}
const char* ZRFieldContainer::GetFieldText(const char*, int, int) {
    return nullptr;
}
const char* ZRFieldContainer::GetFieldTextById(int, int, int) {
    return nullptr;
}
const char* ZRFieldContainer::GetFieldTextByTag(const char*, int) {
    return nullptr;
}
