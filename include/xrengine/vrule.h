#pragma once
// The rules engine's client interface and its factory. The slot order of VRule's operations is part of
// the library's interface: clients compiled against this header call them through the table.
#include <cstdint>

#include "pvx26tools/zrargs.h"
#include "xrengine/xrengineexport.h"

namespace QORV {
namespace XDO {
class ZRDOObject;
}  // namespace XDO
}  // namespace QORV

class AFmtrTree;
class DbmsSession;
class Formatter;
class RulesSubscriptionList;
class ZRFieldValueContainer;
class ZRSesDBBase;
struct OPTIONPAIR;
struct RULE;
struct SUBSCRIPTION;

// Component types of a reload (2 one subscription by name, 4 the whole rule base); shared with the
// rules definition store, which gives the other values.
enum ZRRComponentTypes : int32_t;

class XRENGINE_API VRule : public OptionSet {
  public:
    VRule() = default;
    VRule(const VRule&) = default;
    VRule& operator=(const VRule&) = default;
    ~VRule() override = default;                                                                // 0
    // Slots 1 to 5 are OptionSet's put, get, dump, store and adr.
    virtual int GetErrorNo() = 0;                                                               // 6
    virtual const char* GetErrorMessage() = 0;                                                  // 7
    virtual int EvalTree(char* application, char* messageType, AFmtrTree* tree, int unused) = 0;  // 8
    virtual int EvalObject(char* application, char* messageType, QORV::XDO::ZRDOObject* object,
                           int unused) = 0;                                                     // 9
    virtual int EvalFields(char* application, char* messageType, ZRFieldValueContainer* fields,
                           int unused) = 0;                                                     // 10
    virtual int EvalMessage(char* application, char* messageType, char* data, int length, char* codeSet,
                            char* locale) = 0;                                                  // 11
    virtual int Eval(char* application, char* messageType, char* data, int length, int unused) = 0;  // 12
    virtual char* GetAction() = 0;                                                              // 13
    virtual SUBSCRIPTION* GetSubscription() = 0;                                                // 14
    virtual int GetSubscriptionList(RulesSubscriptionList* list) = 0;                           // 15
    virtual OPTIONPAIR* GetOption() = 0;                                                        // 16
    virtual RULE* GetHitRule() = 0;                                                             // 17
    virtual RULE* GetNoHitRule() = 0;                                                           // 18
    virtual int Reserved19() = 0;                                                               // 19
    virtual const char* GetTraceText() = 0;                                                     // 20
    virtual int EndEvaluation() = 0;                                                            // 21
    virtual int ReloadAll(char* application, char* messageType, int now) = 0;                   // 22
    virtual int ReloadComponent(char* application, char* messageType, ZRRComponentTypes componentType,
                                char* name, int now) = 0;                                       // 23
    virtual Formatter* GetFormatter() = 0;                                                      // 24
};

// The int and text arguments are not used. The caller owns the engine and frees it with
// DeleteRuleEngine.
XRENGINE_API VRule* CreateRulesEngine(ZRSesDBBase* session, int unused, char* unusedText);
XRENGINE_API VRule* CreateRulesEngine(DbmsSession* session, int unused, char* unusedText);
XRENGINE_API VRule* CreateRulesEngine(ZRSesDBBase* session, int unused, char* unusedText, int unused2);
XRENGINE_API VRule* CreateRulesEngine(DbmsSession* session, int unused, char* unusedText, int unused2);
// Null is ignored.
XRENGINE_API void DeleteRuleEngine(VRule* engine);
