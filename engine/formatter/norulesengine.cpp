// The rules engine this library answers until the rules engine's own factory is linked in: an engine
// that holds no rules, so every evaluation succeeds and nothing hits. The factory functions are weak,
// so the real ones replace them at link time.
#include "pvx26base/zrsesdbbase.h"
#include "pvx26tools/zrerror.h"
#include "xrengine/vrule.h"

#include <new>

namespace {

// Keeps no state and looks at no argument, so one call cannot change what a later one answers.
class NoRulesEngine : public VRule {
  public:
    // Both error getters pass on the library's shared error state, which this engine does not set;
    // an error raised elsewhere still shows after a successful evaluation.
    int GetErrorNo() override { return _ZRGetErrorNo(); }
    const char* GetErrorMessage() override { return _ZRGetErrorMessage(); }
    int EvalTree(char*, char*, AFmtrTree*, int) override { return 1; }
    int EvalObject(char*, char*, QORV::XDO::ZRDOObject*, int) override { return 1; }
    int EvalFields(char*, char*, ZRFieldValueContainer*, int) override { return 1; }
    int EvalMessage(char*, char*, char*, int, char*, char*) override { return 1; }
    int Eval(char*, char*, char*, int, int) override { return 1; }
    char* GetAction() override { return nullptr; }
    SUBSCRIPTION* GetSubscription() override { return nullptr; }
    int GetSubscriptionList(RulesSubscriptionList*) override { return 1; }
    OPTIONPAIR* GetOption() override { return nullptr; }
    RULE* GetHitRule() override { return nullptr; }
    RULE* GetNoHitRule() override { return nullptr; }
    int Reserved19() override { return 0; }
    const char* GetTraceText() override { return nullptr; }
    int EndEvaluation() override { return 1; }
    // Nothing is loaded or dropped. The answer is 2, not the 1 of the evaluations, so a caller
    // must not test both alike.
    int ReloadAll(char*, char*, int) override { return 2; }
    int ReloadComponent(char*, char*, ZRRComponentTypes, char*, int) override { return 2; }
    Formatter* GetFormatter() override { return nullptr; }
};

// Null stands for a missing session, an unconnected one and failed memory alike, since the nothrow
// new does not throw. The engine keeps no pointer to the session.
VRule* Create(ZRSesDBBase* session) {
    if (session == nullptr || !session->isConnected()) return nullptr;
    return new (std::nothrow) NoRulesEngine;
}

// Passes a null session on as null, which Create then turns down.
ZRSesDBBase* SessionOf(DbmsSession* session) {
    return session == nullptr ? nullptr : session->getSessionInterface();
}

}  // namespace

__attribute__((weak)) VRule* CreateRulesEngine(ZRSesDBBase* session, int, char*) {
    return Create(session);
}
__attribute__((weak)) VRule* CreateRulesEngine(DbmsSession* session, int, char*) {
    return Create(SessionOf(session));
}
__attribute__((weak)) VRule* CreateRulesEngine(ZRSesDBBase* session, int, char*, int) {
    return Create(session);
}
__attribute__((weak)) VRule* CreateRulesEngine(DbmsSession* session, int, char*, int) {
    return Create(SessionOf(session));
}
// Matches the plain new in Create, and null is accepted. Replace it together with the factories,
// so that an engine is deleted by the library that made it.
__attribute__((weak)) void DeleteRuleEngine(VRule* engine) {
    delete engine;
}
