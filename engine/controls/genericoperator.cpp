/*
 * Builds and runs field controls whose work is done by a plug-in object out of a shared library. A
 * GenericOperator asks the process-wide loader for its object when it is constructed; the loader
 * turns the type id into library and factory names through the repository, calls the factory,
 * fills the descriptor with the stored parameters, initialises the object and keeps it. Apply
 * passes the field's value and a view of the parsed fields to that object and copies the buffer it
 * leaves into the output argument. The destructor hands the object back, and objectsLock guards
 * the loader's lists of objects and factories.
 */
#include "genericoperator.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "repository.h"
#include "xrengine/zrparsedfields.h"
#include "zrengineframe.h"

using QORV::COMMON::Plugin;
using QORV::COMMON::PluginContext;
using QORV::COMMON::PluginFactoryFunction;
using QORV::COMMON::PluginParameter;
using QORV::COMMON::PluginParameterSet;

namespace {

const char* const kSource = "Operator";
constexpr size_t kMaxPluginNameLength = 119;

// Set once exit handlers run: from then on plug-in objects are kept, never destroyed.
std::atomic<bool> g_exiting{false};

void MarkExiting() {
    g_exiting.store(true);
}

// Creates a parameter in a set and adds it; false when either step fails.
PluginParameter* AddParameter(PluginParameterSet& set, const char* name) {
    PluginParameter* parameter = set.create(name);
    if (parameter == nullptr || set.add(parameter) != 1) return nullptr;
    return parameter;
}

}  // namespace

PluginInstanceLoader& PluginInstanceLoader::Instance() {
    // Never destroyed: the libraries it loaded and the objects it made last to the end of the process.
    static auto* loader = new PluginInstanceLoader;
    return *loader;
}

PluginFactoryFunction PluginInstanceLoader::FindFactory(const char* libraryName, const char* factoryName) {
    QORV::UTIK::SharedLibrary* library = libraries.AddName(libraryName);
    if (library == nullptr) {
        std::printf("AddName() returned null SharedLibrary* \n");
        std::fflush(stdout);
        return nullptr;
    }
    void* function = library->FindFunction(factoryName);
    // A missing symbol is not returned early: the null pointer passes through the cast, so
    // GetInstance sees a missing library and a missing factory alike as NO_FACTORY.
    if (function == nullptr) {
        std::printf("Factory Function %s not found.\n", factoryName);
        std::fflush(stdout);
    }
    return reinterpret_cast<PluginFactoryFunction>(function);
}

// A failure result leaves plugin null, since it is set only once the finished object is in the
// list; the code returned tells which step failed.
int PluginInstanceLoader::GetInstance(int typeId, int controlId, Repository* repository, Plugin*& plugin) {
    plugin = nullptr;
    if (repository == nullptr) return NO_TYPE;
    char typeName[ZR_NAME_SIZE] = {};
    char libraryName[ZR_NAME_SIZE] = {};
    char factoryName[ZR_NAME_SIZE] = {};
    if (!repository->GetPluginType(typeId, typeName, libraryName, factoryName)) return NO_TYPE;
    PluginFactoryFunction factory = FindFactory(libraryName, factoryName);
    if (factory == nullptr) return NO_FACTORY;
    {
        // Exit handlers run in the reverse order of their registration, so a handler registered after
        // a library loaded marks the exit before that library's statics go, and before the caches
        // holding the controls are destroyed.
        std::lock_guard<std::mutex> lock(objectsLock);
        // Registered once per distinct factory, not per control, so the handlers do not grow with
        // the number of controls.
        if (std::find(factoriesSeen.begin(), factoriesSeen.end(), factory) == factoriesSeen.end()) {
            factoriesSeen.push_back(factory);
            std::atexit(MarkExiting);
        }
    }
    Plugin* made = nullptr;
    if (factory(std::string(typeName), &made) == 0 || made == nullptr) return FACTORY_FAILED;
    // Dropped again when the control cannot be built.
    std::unique_ptr<Plugin> created(made);
    std::vector<PluginMetadataItem> items;
    if (!repository->GetPluginMetadata(typeId, controlId, items)) return NO_PARAMETERS;
    QORV::COMMON::PluginDescriptor& descriptor = created->descriptor();
    try {
        for (const PluginMetadataItem& item : items) {
            // The stored length is never trusted beyond the text that was read.
            const size_t stored = strnlen(item.dataValue, sizeof item.dataValue);
            // With a stored length of 10 and 4 characters of text, 4 bytes are passed; with a
            // length of 2, only 2; a negative length gives an empty value.
            const size_t length = item.dataLength <= 0 ? 0 : std::min(static_cast<size_t>(item.dataLength), stored);
            PluginParameter* parameter = descriptor.first().create(item.dataName);
            if (parameter == nullptr) return PARAMETER_FAILED;
            parameter->setBytes(item.dataValue, length, 1);
            descriptor.first().add(parameter);
        }
    } catch (const std::exception&) {
        return PARAMETER_FAILED;
    }
    // The stored parameters go to the descriptor's first set, the session to its second. Unlike a
    // stored parameter, a session that cannot be set does not fail the load.
    if (PluginParameter* session = descriptor.second().create(QORV::COMMON::PLUGIN_KEY_DATABASE_SESSION)) {
        try {
            session->setPointer(repository->GetSession(), PluginParameter::KIND_SESSION, 2);
        } catch (const std::exception&) {
            // The plug-in then runs without a session.
        }
        descriptor.second().add(session);
    }
    // Comes after both sets are filled, because the object gets its configuration here, and before
    // the lock is taken, so plug-in code does not hold up other threads' loads and releases.
    if (created->initialize(descriptor) == 0) return INIT_FAILED;
    std::lock_guard<std::mutex> lock(objectsLock);
    objects.push_back(std::move(created));
    // The raw pointer stays good while the vector grows or reorders, since only the unique_ptr
    // moves and not the object.
    plugin = objects.back().get();
    return LOADED;
}

void PluginInstanceLoader::Release(Plugin* plugin) {
    if (plugin == nullptr || g_exiting.load()) return;
    std::unique_ptr<Plugin> released;
    {
        std::lock_guard<std::mutex> lock(objectsLock);
        auto it = std::find_if(objects.begin(), objects.end(),
                               [plugin](const std::unique_ptr<Plugin>& object) { return object.get() == plugin; });
        if (it == objects.end()) return;
        // The last entry fills the gap, so the order of the list is not kept. Moving the object
        // out first also covers the case where it is the last entry: the slot is then null when it
        // is assigned to itself.
        released = std::move(*it);
        *it = std::move(objects.back());
        objects.pop_back();
    }
    // Plug-in code runs outside the loader's lock.
}

GenericOperator::GenericOperator(int type, int id, Repository* repository)
    : Operator(id), typeId(type), instanceId(id) {
    runsExternalCode = true;
    valid = 1;
    loadResult = PluginInstanceLoader::Instance().GetInstance(typeId, instanceId, repository, plugin);
    // A failed load still leaves a constructed control, marked invalid and with a null plugin, for
    // which Apply returns 1 and Release does nothing.
    if (loadResult != PluginInstanceLoader::LOADED) {
        valid = 0;
        ZR_ENGINE_REPORT(1077, kSource, "GenericOperator", static_cast<int32_t>(id));
        return;
    }
    const char* pluginName = plugin->name();
    if (pluginName != nullptr) std::snprintf(name, kMaxPluginNameLength + 1, "%s", pluginName);
}

GenericOperator::~GenericOperator() {
    PluginInstanceLoader::Instance().Release(plugin);
}

int GenericOperator::Apply(ZRFControlData* data) {
    ZRFOutputControlDataOutArg* out = OutArgOf(data);
    if (out == nullptr || plugin == nullptr) return 1;
    ZRFOutputFieldReaders* field = out->outputField;
    // The view is on this stack frame and is lent by address, so a plug-in may use it only until
    // execute returns.
    ZRParsedFields view(out->fieldContainer, field != nullptr ? field->GetInputField() : nullptr,
                        field != nullptr ? field->GetOutputField() : nullptr,
                        reinterpret_cast<const char*>(out->GetValue()), static_cast<int>(out->GetLength()),
                        out->outputDataType, "GenericOperator::Apply");
    if (out->valueCreated == 0) out->valueCreated = CreatesValue();
    try {
        PluginContext context(std::string(), std::string(), nullptr, nullptr);
        PluginParameter* outArg = AddParameter(context.first(), QORV::COMMON::PLUGIN_KEY_OUT_ARG);
        PluginParameter* inBuffer = AddParameter(context.first(), QORV::COMMON::PLUGIN_KEY_IN_BUFFER);
        PluginParameter* outBuffer = AddParameter(context.first(), QORV::COMMON::PLUGIN_KEY_OUT_BUFFER);
        PluginParameter* fields = AddParameter(context.second(), QORV::COMMON::PLUGIN_KEY_PARSED_FIELDS);
        if (outArg == nullptr || inBuffer == nullptr || outBuffer == nullptr || fields == nullptr) return 1;
        outArg->setPointer(data, PluginParameter::KIND_POINTER, 0);
        fields->setPointer(&view, PluginParameter::KIND_POINTER, 0);
        inBuffer->setBytes(out->GetValue(), out->GetValue() != nullptr ? out->GetLength() : 0, 0);
        // Only 1 counts as success here, whereas initialize fails only on 0.
        if (plugin->execute(context) != 1) return 1;
        PluginParameter* result = context.first().find(QORV::COMMON::PLUGIN_KEY_OUT_BUFFER);
        if (result == nullptr) return 1;
        const char* bytes = nullptr;
        size_t length = 0;
        // The length is narrowed to unsigned below; without the limit 0x100000000 bytes would turn
        // into 0.
        if (result->getBytes(&bytes, &length) != 1 || length > 0xfffffffeu) return 1;
        return out->SetValue(bytes, static_cast<unsigned>(length)) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}
