#pragma once
// The last step of a rule base evaluation: the groups whose arguments reached their target
// complete (and propagate to their parents) unless their rule hit already.
#include <cstdint>

class CScoreBoard;

// Walks the reached groups in order (the cursor restarted before and after); each group whose
// completion makes its rule hit adds that rule to the hit rules. Returns the number of such rules.
int ScoreReachedGroups(CScoreBoard& scoreBoard, uint64_t pass);

// The order of work the rules' own definition gives, step by step, with none of the engine's
// shortcuts: the differential tests compare both over generated rule bases. Process-wide; off
// unless a test turns it on.
void SetLiteralRuleEvaluation(bool on);
bool LiteralRuleEvaluation();

// Whether "DEBUG_XDO_COMPARE" asked for every compare to be traced (read when the first argument
// was made).
bool TracesCompares();
