#pragma once
// Plug-in field controls: a control whose type is a plug-in type id (10000 and above) hands the value
// to a plug-in object from a library of the installation. Libraries are loaded by bare name from the
// configured plug-in directories only, and kept loaded. Each control builds its own plug-in object,
// initialised with the control's stored parameters. The loader owns every object it hands out; the
// control gives it back when it is destroyed (a cache that drops it, a lost insert race), and the
// object goes then. Once the process exits none is destroyed any more, so no plug-in code runs then
// (a plug-in library's own statics may already be gone), whichever copy of the engine and whichever
// cache holds the control. Applications run under the composite lock, so one object never executes on
// two threads at once.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lunt16ctx/plugin.h"
#include "operator.h"
#include "utik21/sharedlibrary.h"

class PluginInstanceLoader {
  public:
    // Loader results.
    enum : int {
        LOADED = 0,
        NO_TYPE = 100,
        NO_FACTORY = 300,
        FACTORY_FAILED = 400,
        INIT_FAILED = 500,
        NO_PARAMETERS = 600,
        PARAMETER_FAILED = 666
    };

    static PluginInstanceLoader& Instance();
    // A new, initialised plug-in object for the control, owned by the loader; LOADED or the failure's
    // result.
    int GetInstance(int typeId, int controlId, Repository* repository, QORV::COMMON::Plugin*& plugin);
    // The factory of a library, or null (a line on standard output says why).
    QORV::COMMON::PluginFactoryFunction FindFactory(const char* libraryName, const char* factoryName);
    // Destroys an object GetInstance handed out, unless the process is exiting.
    void Release(QORV::COMMON::Plugin* plugin);

  private:
    QORV::UTIK::SharedLibraryManager libraries;
    std::mutex objectsLock;
    std::vector<std::unique_ptr<QORV::COMMON::Plugin>> objects;
    std::vector<QORV::COMMON::PluginFactoryFunction> factoriesSeen;
};

class GenericOperator : public Operator {
  public:
    GenericOperator(int typeId, int controlId, Repository* repository);
    ~GenericOperator() override;
    int Apply(ZRFControlData* data) override;
    const char* GetClassName() const override { return "GenericOperator"; }
    int LoadResult() const { return loadResult; }

  private:
    int typeId;
    int instanceId;
    QORV::COMMON::Plugin* plugin = nullptr;  // the loader's
    int loadResult = 0;
};
