// The rows the factory writes, in the order the format import program writes them, as the engine
// reads them and runs them as a plug-in control; and what the library exports and needs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "controlfixture.h"
#include "operator.h"
#include "pluginfixture.h"
#include "repository.h"
#include "testing/programrunner.h"

namespace {

// Fills the plug-in tables through the public factory, so what the engine reads back is the
// factory's own output and not rows written by hand.
class EngineRowsTest : public plugins_test::PluginDbTest {
  protected:
    // P1, its template "suffix", the control instance "PLUG1" with the value "!!", through the factory
    // only.
    void WriteAsTheImportProgramDoes() {
        ZRExtensiblePluginFactory factory;
        ZRUniversalIdentity plugin = P1();
        ASSERT_TRUE(factory.createPlugin(plugin));
        // P1() already carries the id 10000, so the check after this read confirms that the stored
        // plug-in has the id the fixture assumes.
        ASSERT_TRUE(factory.retrievePlugin(plugin, 1));
        ASSERT_EQ(plugin.getL_Filler4(), 10000);
        ASSERT_TRUE(factory.createParameter(plugin, Id(), Named("suffix", 1)));
        ZRUniversalIdentity instance = Named("PLUG1", 0, 1000, 100);
        ASSERT_TRUE(factory.createInstance(plugin, instance, instance));
        // Named leaves the fourth number at 0; after the create and this read it must be 50000,
        // the first id given to a control.
        ASSERT_TRUE(factory.retrieveInstance(plugin, instance, 1));
        ASSERT_EQ(instance.getL_Filler4(), 50000);
        // The value "!!" goes in with length 2 and type 1, and is expected below as the row
        // 10000,50000,1,suffix,2,!!,1.
        ASSERT_TRUE(factory.updateInstanceParameter(plugin, instance, Named("suffix"), Id("", "!!", "", "", 0, 2, 1)));
    }
};
QORV_DB_TEST_BACKENDS(EngineRowsTest);

TEST_P(EngineRowsTest, TheEngineReadsAndRunsWhatTheFactoryWrote) {
    WriteAsTheImportProgramDoes();
    // A failed ASSERT inside the helper returns only from the helper, so the test has to stop
    // itself here.
    if (HasFatalFailure()) return;
    DbmsRepository repository(&session());
    char name[ZR_NAME_SIZE] = {}, library[ZR_NAME_SIZE] = {}, factory[ZR_NAME_SIZE] = {};
    ASSERT_TRUE(repository.GetPluginType(10000, name, library, factory));
    EXPECT_STREQ(name, "P1");
    EXPECT_STREQ(library, "zrtestplugin");
    EXPECT_STREQ(factory, "CreateTestPlugin");

    std::vector<PluginMetadataItem> items;
    ASSERT_TRUE(repository.GetPluginMetadata(10000, 50000, items));
    // A set makes the comparison independent of the order of the items. Only the instance's two
    // rows are expected: the template's row, stored under instance 0, must not show up.
    std::set<std::tuple<std::string, int, std::string>> metadata;
    for (const PluginMetadataItem& item : items) metadata.emplace(item.dataName, item.dataLength, item.dataValue);
    EXPECT_EQ(metadata, (std::set<std::tuple<std::string, int, std::string>>{{"PLUG1", 0, "NULL"}, {"suffix", 2, "!!"}}));

    EXPECT_EQ(countRows("ZRF_CNTL_DSCR", "CNTL_ID = 50000 AND CNTL_TYPE = 10000 AND CNTL_NAME = 'PLUG1'"), 1);
    // Instance 0 holds the template's row. Instance 50000 has its own row at sequence 0 and its
    // parameter at sequence 1, the template's number.
    EXPECT_EQ(DataRows(10000), plugins_test::Texts({"10000,0,1,suffix,0,NULL,0", "10000,50000,0,PLUG1,0,NULL,0",
                                                    "10000,50000,1,suffix,2,!!,1"}));

    // A map sharing the type id leaves the plug-in's type row the only one.
    ASSERT_EQ(1, qorv::testing::insertComponent(session(), 10000, "MAPX", 29));
    ASSERT_TRUE(repository.GetPluginType(10000, name, library, factory));
    EXPECT_STREQ(name, "P1");

    // Set before the create so that zrtestplugin can be found in the test directory; the last
    // argument replaces an inherited value.
    setenv("QORV_PLUGIN_PATH", ZR_TEST_PLUGIN_DIR, 1);
    Operator* control = Operator::Create(50000, &repository);
    ASSERT_NE(control, nullptr);
    controls_test::StandInField field;
    EXPECT_EQ(controls_test::ApplyTo(*control, "ABC", field).value, "ABC!!");
}

qorv::testing::ProgramResult Readelf(std::vector<std::string> args) {
    qorv::testing::ProgramSpec spec;
    spec.path = "/usr/bin/readelf";
    spec.args = std::move(args);
    return qorv::testing::RunProgram(spec);
}

// The defined dynamic symbols of a library, demangled, one a line.
std::vector<std::string> DefinedSymbols(const std::string& library) {
    const qorv::testing::ProgramResult result = Readelf({"-W", "-C", "--dyn-syms", library});
    std::vector<std::string> symbols;
    size_t start = 0;
    while (start < result.out.size()) {
        size_t end = result.out.find('\n', start);
        // The last line may lack a newline; start then passes the size and the loop ends.
        if (end == std::string::npos) end = result.out.size();
        const std::string line = result.out.substr(start, end - start);
        start = end + 1;
        // Undefined symbols, which the library merely imports, are marked UND. The headings
        // readelf prints carry no DEFAULT and drop out as well.
        if (line.find(" UND ") == std::string::npos && line.find("DEFAULT") != std::string::npos) symbols.push_back(line);
    }
    return symbols;
}

TEST(XrpluginsLibrary, ExportsItsTwoClassesAndNeedsNoOtherDeliverable) {
    const std::string library = std::string(QORV_BINARY_ROOT) + "/lib/libxrplugins.so";
    const qorv::testing::ProgramResult needed = Readelf({"-d", library});
    // Checked first because the searches below look for absence, which empty output from a failed
    // run would satisfy.
    ASSERT_EQ(needed.exitStatus, 0) << needed.startError << needed.err;
    for (const char* deliverable : {"libxrengine", "libxrrules", "libxrformats", "libxrperms", "libpermcapi",
                                    "libexitstub", "libextexits"})
        EXPECT_EQ(needed.out.find(deliverable), std::string::npos) << deliverable;

    const std::vector<std::string> symbols = DefinedSymbols(library);
    auto exported = [&](const std::string& name) {
        for (const std::string& line : symbols)
            if (line.find(name) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(exported("ZRUniversalIdentity::logErrorMessage"));
    EXPECT_TRUE(exported("ZRUniversalIdentity::ZRUniversalIdentity("));
    EXPECT_TRUE(exported("ZRExtensiblePluginFactory::createInstance"));
    EXPECT_TRUE(exported("ZRExtensiblePluginFactory::ZRExtensiblePluginFactory()"));
    // The match is a substring of the demangled line, so an exported function that merely takes
    // one of these types as a parameter fails the check too.
    for (const char* internal : {"ZRPluginObject", "ZRPluginTemplate", "ZRParameterTemplate", "ZRDBPlugin",
                                 "ZRDBInstance", "ZRDBParameter", "pluginResolveSession", "pluginExecuteSql",
                                 "pluginNextId", "zr::plugins"})
        EXPECT_FALSE(exported(internal)) << internal;
}

}  // namespace
