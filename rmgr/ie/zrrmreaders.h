#pragma once
// The rules import's readers of rule-item records and its list of the records of the item being read.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "xrrules/xrrulesexport.h"
#include "xrrules/zrrmitems.h"

// Each reader takes the record from the cursor (just behind the record code) into the rule being read:
// 1 read, 0 not (a missing field, or a value over its limit, which is reported).
XRRULES_API int ReadRuleRecord(char** cursor, const char* separator, OneRule* rule);
XRRULES_API int ReadArgumentRecord(char** cursor, const char* separator, OneRule* rule);
XRRULES_API int ReadRulePermission(char** cursor, const char* separator, OneRule* rule);
XRRULES_API int ReadExpressionRecord(char** cursor, const char* separator, OneRule* rule);

class ZRRMVDb;

// 0 when group, message type and rule name of the two keys are equal, else 1.
int CompareRuleKeys(const char (&a)[3][ZRR_NAME_SIZE], const char (&b)[3][ZRR_NAME_SIZE]);
// The store's statistics operation; 1.
int UpdateStoreStatistics(ZRRMVDb* store);
// With a non-zero condition: the state becomes -1 and a transaction is begun (none when one is open).
int BeginIfDue(ZRRMVDb* store, int* state, int condition);
// With a non-zero condition and an open state: the state becomes 1 and the transaction is committed.
int CommitIfDue(ZRRMVDb* store, int* state, int condition);

namespace zrrie {
// What makes a record unreadable as a whole: the first field that cannot be read in its form (counted
// from 1, the record code being field 1) with the reason, or fields beyond those its kind holds.
struct RecordDamage {
    int field = 0;
    // The field's name in the record table; empty for fields beyond the last.
    const char* fieldName = "";
    // Why the field cannot be read; empty when the record holds too many fields.
    std::string fault;
    int fields = 0;
    int holds = 0;
    // The record ends before the field.
    bool missing = false;
    // The version field holds a text, but none the file can be read in: the text, as decoded.
    bool unsupportedVersion = false;
    std::string version;
};
// Checks a body record of a kind the import reads (the cursor just behind its code): every field in the
// form its reader takes it, and none beyond them (for the version given). True when it is whole, or of a
// kind not checked here; else the damage.
XRRULES_API bool CheckRecordFields(int32_t code, float version, const char* afterCode, RecordDamage& damage);

// Why a version field's text is refused when it is a version, but none a file is read in ("5", "4.1.1").
XRRULES_API std::string VersionNotReadFault(const std::string& version);

// A record code of one of the kinds the file holds, the import reads and the listings know.
XRRULES_API bool IsRecordCode(int32_t code);

// A decoded field as any console shows it, a long one by its start.
XRRULES_API std::string ShownField(const std::string& field);
// Why a first field that IsDamagedCode refuses is no record code.
XRRULES_API std::string CodeFault(const char* firstField);

// Decodes the next field whole into `out` (limit + 1 bytes): false when the record holds none, or when
// the value is longer than the limit (reported, `out` left empty). Never cut.
XRRULES_API bool TakeField(char** cursor, const char* separator, char* out, size_t limit);
}  // namespace zrrie

// The records of the item being read, as read, so that a failed item can be written to the
// error-record file as a small export file of its own.
class XRRULES_API ZRRMItemRecords {
  public:
    explicit ZRRMItemRecords(float fileVersion) : m_version(fileVersion) {}
    void Add(const char* text) { m_records.emplace_back(text); }
    // Empty but for the head: the file key, the version line of the file being read and, once the
    // file named one, its encoding record, so every run of records flushed reads in that encoding.
    void Reset();
    // The encoding record as read, for the head.
    void SetEncodingRecord(std::string record) { m_encoding = std::move(record); }
    // Every record, each with a line end, then Reset.
    void Flush(std::ostream& out);
    int Count() const { return static_cast<int>(m_records.size()); }
    // The records of the head that Reset puts first.
    int HeadCount() const { return m_head; }
    const std::vector<std::string>& Records() const { return m_records; }

  private:
    float m_version;
    std::string m_encoding;
    std::vector<std::string> m_records;
    int m_head = 0;
};
