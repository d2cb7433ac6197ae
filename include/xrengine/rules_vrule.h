#pragma once
// The client's door to the rules engine: one abstract interface, the factory that makes the engine
// over a database session, and its release. The virtual operations are declared in slot order.
#include "pvx26tools/zrargs.h"
#include "xrengine/xrengineexport.h"
#include "zrcommon/zrrcomponenttypes.h"

class AFmtrTree;
class DbmsSession;
class Formatter;
class RulesSubscriptionList;
class ZRFieldValueContainer;
class ZRSesDBBase;
struct OPTIONPAIR;
struct RULE;
struct SUBSCRIPTION;

namespace QORV {
namespace XDO {
class ZRDOObject;
}  // namespace XDO
}  // namespace QORV

class XRENGINE_API VRule : public OptionSet {
  public:
    VRule() = default;
    VRule(const VRule& other) = default;
    ~VRule() override;

    virtual int GetErrorNo() = 0;
    virtual const char* GetErrorMessage() = 0;
    virtual int EvalTree(char* application, char* messageType, AFmtrTree* tree, int unused) = 0;
    virtual int EvalObject(char* application, char* messageType, QORV::XDO::ZRDOObject* object,
                           int unused) = 0;
    virtual int EvalFields(char* application, char* messageType, ZRFieldValueContainer* fields,
                           int unused) = 0;
    virtual int EvalMessage(char* application, char* messageType, char* data, int length, char* codeSet,
                            char* locale) = 0;
    virtual int Eval(char* application, char* messageType, char* data, int length, int unused) = 0;
    virtual char* GetAction() = 0;
    virtual SUBSCRIPTION* GetSubscription() = 0;
    virtual int GetSubscriptionList(RulesSubscriptionList* list) = 0;
    virtual OPTIONPAIR* GetOption() = 0;
    virtual RULE* GetHitRule() = 0;
    virtual RULE* GetNoHitRule() = 0;
    virtual int Reserved19() = 0;
    virtual const char* GetTraceText() = 0;
    virtual int EndEvaluation() = 0;
    virtual int ReloadAll(char* application, char* messageType, int now) = 0;
    virtual int ReloadComponent(char* application, char* messageType, ZRRComponentTypes componentType,
                                char* name, int now) = 0;
    virtual Formatter* GetFormatter() = 0;
};

// The int and text arguments are not used. Null for a null or disconnected session, or when the
// engine cannot be allocated; an engine whose set-up failed is returned and answers 0 or null.
XRENGINE_API VRule* CreateRulesEngine(ZRSesDBBase* session, int unused, char* unusedText);
XRENGINE_API VRule* CreateRulesEngine(DbmsSession* session, int unused, char* unusedText);
XRENGINE_API VRule* CreateRulesEngine(ZRSesDBBase* session, int unused, char* unusedText, int unused2);
XRENGINE_API VRule* CreateRulesEngine(DbmsSession* session, int unused, char* unusedText, int unused2);
// Null is ignored.
XRENGINE_API void DeleteRuleEngine(VRule* engine);
