#pragma once
// The rule trace: parses one message with the engine, lists every argument of one rule with the
// values the engine compares, and gives the engine's own verdict with the rule's routing.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include <utik21/usermessage.h>

class Operation;
class ZRSesDBBase;
struct ZRRArgExtData;

namespace qorv::tools {

// The tool's message set; every message it prints belongs to it.
extern const QORV::UTIK::UserMessageSet kTracerSet;

// A message of the set with text parameters.
QORV::UTIK::UserMessage TracerMessage(QORV::UTIK::UserMessageIndex index);

// The widths of the encoding and locale buffers the trace writes default names into.
inline constexpr size_t kTraceNameSize = 40;

// The operator keyword of an id, null outside the operator table.
const char* TraceOperatorKeyword(int32_t operId);

// One argument as the trace shows it.
struct TraceArgument {
    std::string fieldName1;
    std::string value1;
    std::string keyword;
    int32_t operType = 0;
    std::string value2;
    std::string fieldName2;
    std::string compareValue;
};

// The argument's block: field, value, operation, and by the operator's type the compare value, or the
// second field's value and name, or nothing more; then an empty line.
void WriteArgumentBlock(std::ostream& out, const TraceArgument& argument);

// The engine operation of an argument, paired with the record as the engine builds it from the stored
// operation row; null when an operand names a function row the store could not read (or no memory).
std::unique_ptr<Operation> NewTraceOperation(const ZRRArgExtData& argument);

// The trace object. The virtual operations keep their historical order.
class ZRVRuleTrace {
  public:
    virtual ~ZRVRuleTrace();
    // 1 on success, 0 on failure. `encoding` and `locale` are buffers of kTraceNameSize bytes; when
    // empty, the default's name is written into them.
    virtual int Trace(const char* application, const char* messageType, const char* ruleName, const char* data,
                      int length, std::ostream& out, char* encoding, char* locale, int verbose) = 0;
    // The text of the status between -2721 and -2701; "Unknown error" otherwise.
    virtual const char* GetErrorText() = 0;
    virtual int GetStatus() = 0;
};

// The text of a status: message -2701 - status for -2721 to -2701, else "Unknown error".
std::string TraceStatusText(int status);

// Null for a null session.
ZRVRuleTrace* RuleTraceNew(ZRSesDBBase* session);

}  // namespace qorv::tools
