/*
 * Checks the plug-in parameter classes from single values up to a complete plug-in call. The first
 * two tests cover one parameter holding either bytes or a pointer, and a set in which a parameter
 * must be created and then added before find sees it. The last test plays the engine: it gets a
 * plug-in from a factory, fills the descriptor, calls initialize, fills a context, calls execute
 * and reads the result back from the output parameter.
 */
#include <gtest/gtest.h>
#include <lunt16ctx/lunt16ctx.h>

#include <cstring>
#include <string>

using namespace QORV::COMMON;

TEST(PluginParameterTest, BytesAreCopiedAndPointersKept) {
    PluginParameter p("zrInBuffer");
    EXPECT_EQ(p.getName(), "zrInBuffer");

    char source[] = "value";
    EXPECT_EQ(p.setBytes(source, 5, 0), 1);
    source[0] = 'X';  // the parameter holds its own copy
    const char* bytes = nullptr;
    size_t length = 0;
    ASSERT_EQ(p.getBytes(&bytes, &length), 1);
    EXPECT_EQ(std::string(bytes, length), "value");
    EXPECT_FALSE(p.isPointer());

    // Bytes taken from the parameter's own value are copied safely.
    EXPECT_EQ(p.setBytes(bytes + 1, 3, 1), 1);
    // bytes pointed into the value that setBytes has just replaced, so it must be fetched again
    // before use. Starting at offset 1, three characters of "value" give "alu".
    ASSERT_EQ(p.getBytes(&bytes, &length), 1);
    EXPECT_EQ(std::string(bytes, length), "alu");
    EXPECT_EQ(p.getFlag(), 1);

    EXPECT_EQ(p.setBytes(nullptr, 4, 0), 0);  // refused, value unchanged
    ASSERT_EQ(p.getBytes(&bytes, &length), 1);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(p.setBytes(nullptr, 0, 0), 1);  // the empty value
    // For an empty value getBytes still returns 1, with a null pointer and length 0; the return of
    // 0 is kept for null arguments and pointer parameters.
    ASSERT_EQ(p.getBytes(&bytes, &length), 1);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(p.getBytes(nullptr, &length), 0);
    EXPECT_EQ(p.getBytes(&bytes, nullptr), 0);

    int session = 0;
    EXPECT_EQ(p.setPointer(&session, PluginParameter::KIND_SESSION, 2), 1);
    EXPECT_TRUE(p.isPointer());
    EXPECT_EQ(p.getPointer(), &session);
    EXPECT_EQ(p.getKind(), 0x40);
    EXPECT_EQ(p.getFlag(), 2);
    EXPECT_EQ(p.getBytes(&bytes, &length), 0);  // a pointer is not a byte value
}

TEST(PluginParameterSetTest, CreateAddFind) {
    PluginParameterSet set;
    EXPECT_EQ(set.find("a"), nullptr);
    EXPECT_EQ(set.create(nullptr), nullptr);

    PluginParameter* a = set.create("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(set.find("a"), nullptr);  // created but not yet added
    EXPECT_EQ(set.add(a), 1);
    EXPECT_EQ(set.find("a"), a);
    EXPECT_EQ(set.add(a), 1);  // adding twice keeps one entry
    EXPECT_EQ(set.count(), 1);

    // create does not look for an existing name, so the set now owns two parameters called "a";
    // only add decides which of them find returns.
    PluginParameter* again = set.create("a");
    again->setBytes("2", 1, 0);
    EXPECT_EQ(set.add(again), 1);
    EXPECT_EQ(set.find("a"), again);  // the later one replaces the earlier
    EXPECT_EQ(set.count(), 1);
    EXPECT_EQ(a->getName(), "a");  // the replaced one is still valid

    PluginParameterSet other;
    PluginParameter* foreign = other.create("b");
    // add searches the set's own entries by address, so a parameter created by another set is
    // refused whatever its name.
    EXPECT_EQ(set.add(foreign), 0);
    EXPECT_EQ(set.add(nullptr), 0);
    EXPECT_EQ(set.find("b"), nullptr);
    EXPECT_EQ(set.find(nullptr), nullptr);
}

namespace {

// A plug-in that upper-cases its input and appends its stored suffix parameter.
class UpperPlugin : public Plugin {
  public:
    const char* name() const override { return "Upper"; }
    int initialize(PluginDescriptor& d) override {
        // m_suffix borrows the bytes held by the suffix parameter instead of copying them. That
        // parameter must outlive the calls to execute and must not be given a new value in
        // between, or the pointer dangles.
        PluginParameter* suffix = d.first().find("suffix");
        if (suffix == nullptr || suffix->getBytes(&m_suffix, &m_suffixLength) == 0) return 0;
        m_session = d.second().find(PLUGIN_KEY_DATABASE_SESSION);
        return m_session != nullptr ? 1 : 0;
    }
    int execute(PluginContext& c) override {
        PluginParameter* in = c.first().find(PLUGIN_KEY_IN_BUFFER);
        PluginParameter* out = c.first().find(PLUGIN_KEY_OUT_BUFFER);
        // The output parameter has to exist before the call, since execute only fills it. The
        // parsed fields must be present too, although their content is not read.
        if (in == nullptr || out == nullptr || c.second().find(PLUGIN_KEY_PARSED_FIELDS) == nullptr) return 0;
        const char* bytes = nullptr;
        size_t length = 0;
        if (in->getBytes(&bytes, &length) == 0) return 0;
        // An empty input comes back as a null pointer with length 0, so "" takes its place.
        std::string value(bytes != nullptr ? bytes : "", length);
        // The cast to unsigned char is needed because toupper has undefined behaviour for negative
        // values other than EOF, which a plain char may hold.
        for (char& ch : value) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        value.append(m_suffix, m_suffixLength);
        return out->setBytes(value.data(), value.size(), 0);
    }

  private:
    const char* m_suffix = nullptr;
    size_t m_suffixLength = 0;
    PluginParameter* m_session = nullptr;
};

// On failure *out is left untouched; on success the caller owns the new plug-in and has to delete
// it.
extern "C" int TestFactory(const std::string& typeName, Plugin** out) {
    if (out == nullptr || typeName != "Upper") return 0;
    *out = new UpperPlugin;
    return 1;
}

}  // namespace

TEST(PluginContextTest, EngineSideCallSequence) {
    PluginFactoryFunction factory = TestFactory;
    Plugin* plugin = nullptr;
    EXPECT_EQ(factory("Other", &plugin), 0);
    ASSERT_EQ(factory("Upper", &plugin), 1);
    ASSERT_NE(plugin, nullptr);
    EXPECT_STREQ(plugin->name(), "Upper");

    // Set-up: stored parameters in the first set, the session in the second.
    PluginDescriptor& d = plugin->descriptor();
    PluginParameter* suffix = d.first().create("suffix");
    suffix->setBytes("!", 1, 1);
    d.first().add(suffix);
    int session = 0;
    PluginParameter* s = d.second().create(PLUGIN_KEY_DATABASE_SESSION);
    s->setPointer(&session, PluginParameter::KIND_SESSION, 2);
    d.second().add(s);
    // Both add calls must come before this one: find skips parameters that were only created, and
    // initialize would then return 0.
    ASSERT_NE(plugin->initialize(d), 0);

    PluginContext c("", "", nullptr, nullptr);
    EXPECT_EQ(c.getFirstName(), "");
    EXPECT_EQ(c.getEncoding(), nullptr);
    EXPECT_EQ(c.getLocale(), nullptr);
    int controlData = 0, fields = 0;
    PluginParameter* outArg = c.first().create(PLUGIN_KEY_OUT_ARG);
    PluginParameter* in = c.first().create(PLUGIN_KEY_IN_BUFFER);
    PluginParameter* out = c.first().create(PLUGIN_KEY_OUT_BUFFER);
    PluginParameter* parsed = c.second().create(PLUGIN_KEY_PARSED_FIELDS);
    outArg->setPointer(&controlData, PluginParameter::KIND_POINTER, 0);
    parsed->setPointer(&fields, PluginParameter::KIND_POINTER, 0);
    in->setBytes("abc", 3, 0);
    c.first().add(outArg);
    c.first().add(in);
    // Added without a value, this starts out as empty bytes and receives its content from execute.
    c.first().add(out);
    c.second().add(parsed);

    // "abc" is upper-cased to "ABC" and the stored suffix "!" is appended, giving the four bytes
    // checked below.
    ASSERT_EQ(plugin->execute(c), 1);
    const char* bytes = nullptr;
    size_t length = 0;
    // Looking up by literal name, where the set-up used the PLUGIN_KEY constants, also pins the
    // text of those constants.
    ASSERT_EQ(c.first().find("zrOutBuffer")->getBytes(&bytes, &length), 1);
    EXPECT_EQ(std::string(bytes, length), "ABC!");
    EXPECT_EQ(c.first().find("zrOutArg")->getPointer(), &controlData);
    EXPECT_EQ(c.second().find("zrParsedFields")->getPointer(), &fields);
    EXPECT_EQ(c.second().find("zrOutBuffer"), nullptr);  // the two sets are separate
    delete plugin;
}
