#include "rulebaseloader.h"

// No database reader is linked in yet: a rule base then loads only through an injected loader.
RuleBaseLoader* CreateRuleBaseLoader(ZRSesDBBase*, int32_t, int32_t) {
    return nullptr;
}
