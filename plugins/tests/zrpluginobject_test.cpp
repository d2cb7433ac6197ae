// The object classes: one identity and one parent link shared through the virtual bases, and the
// parent rule of assignment.
#include "zrpluginobject.h"

#include <gtest/gtest.h>

#include "zrdbobjects.h"

namespace {

// A plain stored object that touches no database.
class Bare : public virtual ZRPluginTemplate {
  public:
    // ZRPluginObject is a virtual base, so the most derived class constructs it. Without naming it
    // here, the identity given to ZRPluginTemplate alone would not reach it.
    explicit Bare(const ZRUniversalIdentity& id) : ZRPluginObject(id), ZRPluginTemplate(id) {}
    // The operations exist only to make the class concrete; they report failure because nothing is
    // stored.
    bool create() override { return false; }
    bool update(const ZRPluginObject&) override { return false; }
    bool retrieve(int32_t) override { return false; }
    int32_t getNumberOf() override { return 0; }
    bool remove() override { return false; }
};

TEST(ZRPluginObject, ParentLinksAndAssignment) {
    const ZRUniversalIdentity empty;
    Bare p(empty), q(empty);
    Bare target(ZRUniversalIdentity("", "", 0, "target"));
    EXPECT_EQ(target.getParent(), nullptr);
    EXPECT_EQ(target.setParent(&p), &p);
    EXPECT_EQ(target.getParent(), &p);

    // A source without parent leaves the target's; its identity is taken all the same.
    Bare orphan(ZRUniversalIdentity("", "", 0, "orphan"));
    // The cast picks the assignment of ZRPluginObject; the next one goes through ZRPluginTemplate,
    // since both have to follow the same parent rule.
    static_cast<ZRPluginObject&>(target) = orphan;
    EXPECT_EQ(target.getParent(), &p);
    EXPECT_EQ(target.getStr_Filler1(), "orphan");

    Bare child(ZRUniversalIdentity("", "", 0, "child"));
    child.setParent(&q);
    static_cast<ZRPluginTemplate&>(target) = child;
    // This source has a parent, so q replaces p.
    EXPECT_EQ(target.getParent(), &q);
    EXPECT_EQ(target.getStr_Filler1(), "child");
}

TEST(ZRPluginObject, DatabaseObjectsShareOneIdentityThroughTheirBases) {
    // Each field has its own value, so two fields swapped on the way through the constructors
    // would show.
    const ZRUniversalIdentity id("M", "H", 0, "a", "b", "c", "d", 1, 2, 3, 4);
    ZRDBPlugin plugin(id);
    ZRDBInstance instance(id);
    EXPECT_STREQ(plugin.getClassName(), "ZRPluginTemplate");
    EXPECT_STREQ(instance.getClassName(), "ZRPluginTemplate");

    ZRPluginTemplate& asTemplate = plugin;
    EXPECT_EQ(asTemplate.getStr_Filler1(), "a");
    EXPECT_EQ(asTemplate.getStr_Filler2(), "b");
    EXPECT_EQ(asTemplate.getStr_Filler3(), "c");
    EXPECT_EQ(asTemplate.getStr_Filler4(), "d");
    EXPECT_EQ(asTemplate.getL_Filler1(), 1);
    EXPECT_EQ(asTemplate.getL_Filler2(), 2);
    EXPECT_EQ(asTemplate.getL_Filler3(), 3);
    EXPECT_EQ(asTemplate.getL_Filler4(), 4);
    EXPECT_EQ(plugin.getIdentity().getStorageMedium(), "M");

    ZRDBParameter parameter(id);
    ZRParameterTemplate& parameterTemplate = parameter;
    // Written through one base and read through two other paths. If a base held its own copy of
    // the identity, one of them would still answer 1.
    parameterTemplate.setL_Filler1(42);
    EXPECT_EQ(parameter.getIdentity().getL_Filler1(), 42);
    EXPECT_EQ(static_cast<ZRPluginObject&>(parameter).getL_Filler1(), 42);
}

}  // namespace
