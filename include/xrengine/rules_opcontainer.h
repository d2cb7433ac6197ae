#pragma once
// The operations of one rule base: a master array indexed by operation id, the argument rows as
// loaded, and one ready-to-evaluate copy of the operations per locale, built on first use.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "utik21/i18n.h"
#include "utik21/rcobject.h"
#include "xrengine/rules_operation.h"
#include "xrengine/rules_rule.h"
#include "xrengine/xrengineexport.h"
#include "zrcommon/narray.h"

using OperationArray = NSparseArray<Operation, 1>;

// One argument row as loaded. Empty texts are kept as null with length 0.
class ScoringPlan;
struct ScoringPlanShape;

class XRENGINE_API ArgDataContainer {
  public:
    ArgDataContainer(int ruleId, const char* value, int64_t wholePart, const char* decimalPart, int sequence);
    ArgDataContainer(const ArgDataContainer& other);
    ArgDataContainer& operator=(const ArgDataContainer&) = delete;
    ~ArgDataContainer();

    char* value = nullptr;
    char* decimalPart = nullptr;
    int32_t valueLength = 0;
    int32_t decimalPartLength = 0;
    int64_t wholePart;
    int32_t sequence;
    int32_t ruleId;
};

class XRENGINE_API OperationContainer {
  public:
    using LocaleArrays = std::map<std::string, QORV::UTIK::AutoPointer<OperationArray>, std::less<>>;
    using ArgumentCache = std::multimap<int32_t, ArgDataContainer*>;

    OperationContainer();
    // Operations are copied, the argument rows (read only once loaded) and the code set shared;
    // locale arrays are not copied, each copy builds its own.
    OperationContainer(const OperationContainer& other);
    OperationContainer& operator=(const OperationContainer&) = delete;
    ~OperationContainer();

    // Takes the code set registered under the context's name (none when there is no such code set).
    void SetMetaDataEncoding(const QORV::UTIK::I18NEncodingContext& codeSet);
    // 0 with -2023 for a negative (or unstorable) size; 1 when it fits; otherwise the master array
    // grows to n + 2 slots and the result is the number of slots added less one.
    int SetOperationArraySize(int n);
    // Builds the operation of one operations row and stores it at its id: 1, or 0 when it could not
    // be built (its own messages are reported) or stored.
    int AddOperationToCache(int operationId, char* fieldName1, int operatorId, char* fieldName2, int instance1,
                            int functionId1, char* subFieldName1, int functionOperatorId1, char* compareValue1,
                            char* functionParams1, int instance2, int functionId2, char* subFieldName2,
                            int functionOperatorId2, char* compareValue2, char* functionParams2);
    // Caches one argument row under its operation id, after earlier rows of that id; 0 with -2027
    // for an id outside the master array.
    int AddArgDataContainerToCache(int ruleId, int operationId, const char* value, int64_t wholePart,
                                   const char* decimalPart, int sequence);
    // The operations of a locale (the name as given), built on first use and kept; null on failure,
    // with nothing kept.
    OperationArray* GetOperationArrayForLocale(const QORV::UTIK::StringProxy& locale, RuleArray& rules,
                                               int averageArgumentCount);
    // Points the arguments of every locale array at the rules of `rules`, after those of the source's
    // first locale array.
    void CopyArgRuleLists(OperationContainer& source, RuleArray& rules);
    // Back to the loading state: no locale arrays, no argument rows, no operations. The code set stays.
    void clear();
    // A scoring plan of a locale array of this container. A copy's arrays are built from the same rows
    // as its master's, so the plan's read-only shape, kept with the rows by the first container that
    // planned the locale, serves the same locale of all of them. Throws std::bad_alloc.
    std::unique_ptr<ScoringPlan> NewPlan(OperationArray& array);

    const OperationArray& GetMasterArray() const { return m_master; }
    const ArgumentCache& GetArgumentCache() const { return m_arguments ? *m_arguments : kNoArguments; }
    const LocaleArrays& GetLocaleArrays() const { return m_locales; }
    const QORV::UTIK::I18NEncodingContext* GetCodeSet() const { return m_codeSet.Get(); }

  private:
    const std::string* LocaleOf(const OperationArray& array) const;
    OperationArray* CreateOperationArrayForLocale(const QORV::UTIK::StringProxy& locale, RuleArray& rules,
                                                  int averageArgumentCount);
    int AddCachedArguments(Operation& operation, RuleArray& rules, int averageArgumentCount,
                           const QORV::UTIK::I18NLocaleContext* locale);

    LocaleArrays m_locales;
    // The locale asked for last and its array: an engine is nearly always asked for one locale.
    std::string m_lastLocale;
    OperationArray* m_lastArray = nullptr;
    OperationArray m_master;
    // The argument rows, shared with the copies; null for none. A container that adds rows to a list
    // it shares first takes a list of its own, so what a copy reads never changes.
    std::shared_ptr<ArgumentCache> m_arguments;
    static const ArgumentCache kNoArguments;
    // The plan shapes by locale, shared as the rows are; a container that starts rows of its own, or
    // adds rows after a shape was kept, starts shapes of its own too.
    struct PlanShapes;
    std::shared_ptr<PlanShapes> m_shapes;
    // The arguments of a locale, built by the first container that built the locale from these rows
    // and kept with the shapes: the arrays of the others take their values from it.
    struct LocaleArguments;
    OperationArray* BuildFromStored(const LocaleArguments& stored, const QORV::UTIK::I18NLocaleContext* locale,
                                    RuleArray& rules);
    void StoreArguments(const QORV::UTIK::StringProxy& locale, OperationArray& array, RuleArray& rules);
    // The stored arguments whose values this container's locale arrays refer to.
    std::map<std::string, std::shared_ptr<const LocaleArguments>, std::less<>> m_storedArguments;
    bool m_shapesKept = false;
    std::string m_codeSetName;
    QORV::UTIK::RCPointerConst<QORV::UTIK::I18NEncodingContext> m_codeSet;
};
