#pragma once
// The one entry point of the plug-in manager. A caller describes each request with identities: one for
// the plug-in, and as the operation needs one for an instance and one for a parameter. Only identities
// with medium "DATABASE" and handler "ZRSesDBBase" or "DbmsSession", whose session value is the
// address of a live object of that kind, reach the database.
//
// - Test the count: the counting operations return true once their checks pass, also when the count
//   is negative (a failed query).
// - One writer of definitions at a time: an operation outside a transaction runs in one of its own,
//   committed when it succeeds and else rolled back; inside the caller's transaction it takes the
//   writers' turn there and, when it fails part-way, is taken back whole (the caller's transaction
//   holds what it held before the call). A statement the database refused fails the operation and its
//   reason is logged (message 1).
// - Removing an instance leaves its parameter value rows; ids are never reused, so no later instance
//   adopts them.
#include <cstdint>

#include "xrplugins/xrpluginsexport.h"
#include "xrplugins/zruniversalidentity.h"

class XRPLUGINS_API ZRPluginFactory {
  public:
    virtual ~ZRPluginFactory();
    virtual bool createPlugin(const ZRUniversalIdentity& plugin) = 0;
    virtual bool updatePlugin(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& newValues) = 0;
    // The n-th plug-in (from 1) into `plugin`, which is overwritten even when this fails.
    virtual bool retrievePlugin(ZRUniversalIdentity& plugin, int32_t n) = 0;
    virtual bool getNumberOfPlugins(const ZRUniversalIdentity& plugin, int32_t& count) = 0;
    virtual bool removePlugin(const ZRUniversalIdentity& plugin) = 0;
    // The instance and one value row per parameter template.
    virtual bool createInstance(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& instance,
                                const ZRUniversalIdentity& parameter) = 0;
    virtual bool updateInstance(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& instance,
                                const ZRUniversalIdentity& newValues) = 0;
    virtual bool retrieveInstance(const ZRUniversalIdentity& plugin, ZRUniversalIdentity& instance, int32_t n) = 0;
    virtual bool getNumberOfInstances(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& instance,
                                      int32_t& count) = 0;
    virtual bool removeInstance(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& instance) = 0;
    // The template and a value row for every instance.
    virtual bool createParameter(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& instance,
                                 const ZRUniversalIdentity& parameter) = 0;
    virtual bool updateInstanceParameter(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& instance,
                                         const ZRUniversalIdentity& parameter,
                                         const ZRUniversalIdentity& newValues) = 0;
    virtual bool retrievePluginParameter(const ZRUniversalIdentity& plugin, ZRUniversalIdentity& parameter,
                                         int32_t n) = 0;
    virtual bool retrieveInstanceParameter(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& instance,
                                           ZRUniversalIdentity& parameter, int32_t n) = 0;
    virtual bool getNumberOfParameters(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& parameter,
                                       int32_t& count) = 0;
    virtual bool removeParameter(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& parameter) = 0;
};

class XRPLUGINS_API ZRExtensiblePluginFactory : public virtual ZRPluginFactory {
  public:
    ZRExtensiblePluginFactory();
    ZRExtensiblePluginFactory(const ZRExtensiblePluginFactory& other);
    ZRExtensiblePluginFactory& operator=(const ZRExtensiblePluginFactory& other);
    ~ZRExtensiblePluginFactory() override;

    bool createPlugin(const ZRUniversalIdentity& plugin) override;
    bool updatePlugin(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& newValues) override;
    bool retrievePlugin(ZRUniversalIdentity& plugin, int32_t n) override;
    bool getNumberOfPlugins(const ZRUniversalIdentity& plugin, int32_t& count) override;
    bool removePlugin(const ZRUniversalIdentity& plugin) override;
    bool createInstance(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& instance,
                        const ZRUniversalIdentity& parameter) override;
    bool updateInstance(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& instance,
                        const ZRUniversalIdentity& newValues) override;
    bool retrieveInstance(const ZRUniversalIdentity& plugin, ZRUniversalIdentity& instance, int32_t n) override;
    bool getNumberOfInstances(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& instance,
                              int32_t& count) override;
    bool removeInstance(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& instance) override;
    bool createParameter(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& instance,
                         const ZRUniversalIdentity& parameter) override;
    bool updateInstanceParameter(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& instance,
                                 const ZRUniversalIdentity& parameter, const ZRUniversalIdentity& newValues) override;
    bool retrievePluginParameter(const ZRUniversalIdentity& plugin, ZRUniversalIdentity& parameter,
                                 int32_t n) override;
    bool retrieveInstanceParameter(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& instance,
                                   ZRUniversalIdentity& parameter, int32_t n) override;
    bool getNumberOfParameters(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& parameter,
                               int32_t& count) override;
    bool removeParameter(const ZRUniversalIdentity& plugin, const ZRUniversalIdentity& parameter) override;
};
