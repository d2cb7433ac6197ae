#pragma once
// A rule's condition in its two forms: the text as written and the parsed rows. Stores a text and has
// it parsed, removes both forms, reads the text back, and rebuilds the text from the rows after an
// argument was added or changed through the argument interface. No permission checks: the rule
// operations make them first.
#include <cstdint>

#include "xrrules/zrrapi.h"

class ZRRMVDb;

// Results are 1 for success and 0 for failure, with the failure posted here, in the store or in the
// parser. Nothing is rolled back: the caller's transaction decides.
class ZRRMExp {
  public:
    explicit ZRRMExp(ZRRMVDb* store, float version = 5.6f) : m_store(store), m_version(version) {}

    // Stores the text of a rule without arguments, then parses it (an empty text is stored as no text
    // and not parsed). A parse failure leaves the text rows to the caller's transaction.
    int Add(const ZRRExp* key, ZRRExpData* data);
    // The text rows and the whole parsed form; the rule, its links and its rights stay.
    int Remove(const ZRRExp* key);
    // Appends the stored text to the record's text; a rule without text leaves it as it was.
    int Read(const ZRRExp* key, ZRRExpData* data, int unused = 0);
    int DeleteText(const ZRRExp* key);
    // Stores the record's text as the rule's text rows, without parsing.
    int StoreText(const ZRRExp* key, ZRRExpData* data);
    // Appends a text rebuilt from the parsed form, one that parses back to the same rows. Fails with
    // -2621 (no arguments or an unreadable operand), -2678 (groups that do not nest), -2715 (an operand
    // or value the language cannot write) or -2611 (more than the text field holds), appending nothing
    // but for -2678 of an argument without a way to the next one, as far as the text went.
    int Rebuild(const ZRRExp* key, ZRRExpData* data);
    // The field name of one operand and the sibling field's name; no rows are read or written.
    int GetFieldNames(char* operand, char* fieldName, char* siblingName);

  private:
    bool resolve(const ZRRExp* key, int32_t* appId, int32_t* msgId, int32_t* ruleId, int32_t line);

    ZRRMVDb* m_store;
    [[maybe_unused]] float m_version;
};
