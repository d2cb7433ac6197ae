#pragma once
// One argument of a rule: the check of its comparison value by the operator's data type, and the
// argument and field-name operations that reach the store after it.
#include <cstdint>

#include "xrrules/zrrapi.h"

class ZRRMVDb;

class ZRRMArg {
  public:
    explicit ZRRMArg(ZRRMVDb* store, float version = 5.6f) : m_store(store), m_version(version) {}

    // The value is checked before the store writes anything.
    int Add(const ZRRArg* key, ZRRArgData* data);
    int Update(const ZRRArg* key, ZRRArgUpdate* update, int32_t seqNum);
    // An argument of an older export file: an inactive one is dropped (1), the value's trailing blanks
    // are cut and the old untrimmed string and existence operators become their trimmed successors, in
    // the record itself.
    int Import(const ZRRArg* key, ZRRArgData* data);
    int UpdateFieldName(const char* oldName, const char* newName);
    // The store's answer: 1 no rule uses the field, 0 one does, negative a database error; 0 with
    // -2665 for a missing name.
    int CanDeleteField(const char* fieldName);

    // 1 when the value suits the operator; otherwise the code is posted with the value as parameter.
    static int ValidateValue(int32_t operId, const char* value);
    static int ValidateInt(int32_t operId, const char* value);
    static int ValidateFloat(int32_t operId, const char* value);
    static int ValidateDateTime(int32_t operId, const char* value);

    // The current id of an operator id of an older export file.
    static int32_t ImportedOperatorId(int32_t operId);

  private:
    ZRRMVDb* m_store;
    [[maybe_unused]] float m_version;
};
