// Field maps: versions and the latest version, names that ask for no map, unknown maps, entries
// that do not build, and output built through a map.
#include "fldmapper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "msgsint.h"
#include "outputsupport.h"

namespace output_test {
namespace {

constexpr int32_t kMapM1 = 500, kMapM2 = 501, kMapM3 = 502;
constexpr int32_t kQLiteralId = 60;
constexpr int32_t kConstantControlId = 12;
constexpr int32_t kUpperControlId = 201;
constexpr int32_t kBrokenChainId = 999;
constexpr int32_t kA = 1, kB = 2, kC = 3;

class FieldMapperTest : public OutputTest {
  protected:
    void SetUp() override {
        OutputTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ZRSesDBBase& s = session();
        ASSERT_TRUE(insertF3(s)) << lastError(s);
        ASSERT_TRUE(insertO3(s)) << lastError(s);
        // M in versions 1 to 3; version 3 reads output field B from input field C.
        ASSERT_EQ(insertMap(s, kMapM1, "M", 1), 1) << lastError(s);
        ASSERT_EQ(insertMap(s, kMapM2, "M", 2), 1);
        ASSERT_EQ(insertMap(s, kMapM3, "M", 3), 1);
        ASSERT_EQ(insertMapEntry(s, kMapM3, kB, kC, -1, -1, -1, -1), 1) << lastError(s);
        ASSERT_EQ(insertMapEntry(s, kMapM2, kB, kA, -1, -1, -1, -1), 1);
    }

    FieldMapper* Mapper(const char* name, long version) {
        return formatter->GetFieldMapper(const_cast<char*>(name), version);
    }

    // Output control 12: the constant "q", with no chain of its own.
    void AddConstantControl() {
        ASSERT_EQ(insertLiteralRow(session(), kQLiteralId, 1, 1, "q"), 1) << lastError(session());
        OutputMasterRow constant;
        constant.id = kConstantControlId;
        constant.name = "CONST_Q";
        constant.fieldType = 3;
        constant.fieldValue = kQLiteralId;
        ASSERT_EQ(constant.insert(session()), 1) << lastError(session());
    }

    // "OU": O3 whose field B has its own control 201 with the upper-case chain.
    void AddUpperCaseOutput() {
        OutputMasterRow upper;
        upper.id = kUpperControlId;
        upper.name = "UPPER_B";
        upper.control = 2;
        ASSERT_EQ(upper.insert(session()), 1) << lastError(session());
        ASSERT_EQ(insertFormat(session(), 21, "OU", false), 1);
        const int32_t controls[] = {kCopyOutputControlId, kUpperControlId, kCopyOutputControlId};
        for (int32_t seq = 1; seq <= 3; ++seq)
            ASSERT_EQ(insertOutputFormatField(session(), 21, seq, seq, controls[seq - 1], 1, 0, seq), 1);
    }

    // Parses "ABCxy,z" with F3 and builds the output format through the map; the bytes, or the
    // error text.
    std::string Reformat(const char* output, const char* map, long version) {
        formatter->Cleanup();
        buffer = "ABCxy,z";
        formatter->AddInputMessage(Text("F3"), buffer.data(), static_cast<int>(buffer.size()), 1);
        if (formatter->AddOutputFormat(Text(output), Text(map), version) < 0) return "<not registered>";
        if (formatter->Reformat(11) != 1) return std::string("<failed> ") + formatter->GetErrorMessage();
        OutMsgGroup* handle = formatter->GetOutMsgGroup(Text(output));
        OutMsg* message = handle ? static_cast<OutMsgGroupInterface*>(handle->group)->GetMessage(0) : nullptr;
        if (message == nullptr) return "<none>";
        return std::string(message->message->GetData(), static_cast<size_t>(message->message->GetLength()));
    }

    // "NAME=value" of each field of a group's parsed view i, read through the view.
    std::string ViewFields(int group, int i = 0) {
        OutMsgGroup* handle = formatter->GetOutMsgGroup(group);
        auto* g = handle ? static_cast<OutMsgGroupInterface*>(handle->group) : nullptr;
        ParsedMessage* parsed = g ? g->GetParsedMessage(i) : nullptr;
        if (parsed == nullptr) return "<none>";
        std::string text;
        for (int f = 0; f < parsed->view->GetFieldCount(); ++f) {
            AbstractParsedFieldInterface* field = parsed->view->GetField(f)->view;
            int length = 0;
            const char* data = field->GetAsciiData(length);
            if (!text.empty()) text += " ";
            text += std::string(field->GetName()) + "=" + std::string(data ? data : "", data ? length : 0);
        }
        return text;
    }

    std::string buffer;
};
QORV_DB_TEST_BACKENDS(FieldMapperTest);

TEST_P(FieldMapperTest, VersionZeroIsTheLatestAndNegativeVersionsShareIt) {
    FieldMapper* latest = Mapper("M", 0);
    ASSERT_NE(latest, nullptr) << formatter->GetErrorMessage();
    EXPECT_EQ(latest->GetMapVersion(), 3);
    EXPECT_EQ(latest->IsLatest(), 1);
    EXPECT_EQ(latest->GetEntryCount(), 1);
    EXPECT_EQ(Mapper("M", 0), latest);
    EXPECT_EQ(Mapper("M", 3), latest);
    // Negative versions are served as the latest, never as a new mapper per request.
    EXPECT_EQ(Mapper("M", -1), latest);
    EXPECT_EQ(Mapper("M", -7), latest);

    FieldMapper* second = Mapper("M", 2);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, latest);
    EXPECT_EQ(second->GetMapVersion(), 2);
    EXPECT_EQ(second->IsLatest(), 0);
    EXPECT_EQ(Mapper("M", 2), second);
    EXPECT_EQ(Mapper("M", 0), latest);
}

TEST_P(FieldMapperTest, AnOlderVersionFirstLeavesTheLatestToANewMapper) {
    FieldMapper* older = Mapper("M", 2);
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(older->IsLatest(), 0);
    FieldMapper* latest = Mapper("M", 0);
    ASSERT_NE(latest, nullptr);
    EXPECT_NE(latest, older);
    EXPECT_EQ(latest->GetMapVersion(), 3);
    EXPECT_EQ(Mapper("M", -1), latest);

    // Asked for by its number first, the highest version is the latest too.
    FieldMapperContainer container;
    FieldMapper* byNumber = container.Get(mi, "M", 3);
    ASSERT_NE(byNumber, nullptr);
    EXPECT_EQ(byNumber->IsLatest(), 1);
    EXPECT_EQ(container.Get(mi, "M", 0), byNumber);
    EXPECT_EQ(container.Count(), 1);
}

TEST_P(FieldMapperTest, NamesThatAskForNoMapReadNothing) {
    FieldMapperContainer container;
    for (const char* name : {"NONE", "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(name ? name : "(null)");
        EXPECT_EQ(statementsDuring([&] {
                      EXPECT_EQ(formatter->GetFieldMapper(const_cast<char*>(name), 0), nullptr);
                      EXPECT_EQ(container.Get(mi, name, 3), nullptr);
                  }),
                  0u);
        EXPECT_EQ(formatter->GetErrorCode(), 0);
    }
    EXPECT_EQ(container.Count(), 0);
}

TEST_P(FieldMapperTest, UnknownMapsAndVersionsGive1082) {
    Messages messages;
    for (long version : {0L, 4L}) {
        const char* name = version == 0 ? "NOSUCH" : "M";
        EXPECT_EQ(Mapper(name, version), nullptr);
        EXPECT_EQ(formatter->GetErrorCode(), 1082);
        const QORV::UTIK::UserMessage* m = messages.First(1082);
        ASSERT_NE(m, nullptr);
        messages.Clear();
        EXPECT_EQ(formatter->AddOutputFormat(Text("O3"), Text(name), version), -1);
        EXPECT_EQ(formatter->GetErrorCode(), 1082);
        m = messages.First(1082);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(Parameter(m, 0), name);
        ASSERT_EQ(m->GetParameterCount(), 2u);
        EXPECT_EQ(m->GetParameter(1).GetInt32(), version);
        messages.Clear();
    }
    EXPECT_EQ(formatter->GetOutMsgCount(), 0);
}

TEST_P(FieldMapperTest, AnEntryWhoseChainDoesNotBuildFailsTheLoadEachTime) {
    ZRSesDBBase& s = session();
    AddConstantControl();
    ASSERT_EQ(insertMap(s, 510, "BROKEN", 1), 1);
    // Entry A loads; entry B's additional chain names a control that is not stored.
    ASSERT_EQ(insertMapEntry(s, 510, kA, kA, -1, -1, -1, kConstantControlId), 1);
    ASSERT_EQ(insertMapEntry(s, 510, kB, kB, -1, -1, kBrokenChainId, -1), 1);

    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        Messages messages;
        // No mapper is kept, so every request loads again.
        EXPECT_GT(statementsDuring([&] { EXPECT_EQ(Mapper("BROKEN", 0), nullptr); }), 0u);
        const QORV::UTIK::UserMessage* m = messages.First(1077);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(Parameter(m, 0), "B");
        EXPECT_EQ(formatter->GetErrorCode(), 1082);
        // The discarded mapper left no control in the interface's index.
        EXPECT_EQ(mi->FindFormatControl("CONST_Q"), -1);
    }
    EXPECT_EQ(formatter->AddOutputFormat(Text("O3"), Text("BROKEN"), 1), -1);
}

TEST_P(FieldMapperTest, MapFieldKeepsOrReplacesTheControl) {
    AddConstantControl();
    ASSERT_EQ(insertMap(session(), 520, "SWAP", 1), 1);
    // A: the field's own control reading input field 7 with subscript 4; B: control 12.
    ASSERT_EQ(insertMapEntry(session(), 520, kA, 7, -1, 4, -1, -1), 1);
    ASSERT_EQ(insertMapEntry(session(), 520, kB, kC, 3, -1, -1, kConstantControlId), 1);
    FieldMapper* mapper = Mapper("SWAP", 1);
    ASSERT_NE(mapper, nullptr) << formatter->GetErrorMessage();

    auto own = [&](const char* name, int32_t accessMode) {
        OutputFieldControlMetadata r = Record(1);
        std::strcpy(r.fieldName, name);
        r.accessMode = accessMode;
        r.subscript = 2;
        r.inputFieldId = 1;
        return r;
    };
    const OutputFieldControlMetadata recordA = own("A", 1), recordB = own("B", 2), recordC = own("C", 1);

    OutputFieldControl a;
    ASSERT_TRUE(a.Init(&recordA, mi->GetRepository()));
    OutputFieldControl* control = &a;
    OperatorCollection* collection = nullptr;
    ASSERT_TRUE(mapper->MapField(&control, &collection));
    std::unique_ptr<OutputFieldControl> mappedA(control);
    ASSERT_NE(control, &a);
    EXPECT_EQ(control->GetMetadata()->inputFieldId, 7);
    EXPECT_EQ(control->GetMetadata()->accessMode, 1);  // the entry's -1 keeps the field's own
    EXPECT_EQ(control->GetMetadata()->subscript, 4);
    EXPECT_EQ(control->GetMetadata()->outputControlId, recordA.outputControlId);
    EXPECT_EQ(collection, nullptr);
    EXPECT_EQ(a.GetMetadata(), &recordA);  // the given control is not touched

    OutputFieldControl b;
    ASSERT_TRUE(b.Init(&recordB, mi->GetRepository()));
    control = &b;
    ASSERT_TRUE(mapper->MapField(&control, &collection));
    std::unique_ptr<OutputFieldControl> mappedB(control);
    EXPECT_EQ(control->GetMetadata()->outputControlId, kConstantControlId);
    EXPECT_EQ(control->GetMetadata()->fieldTypeId, 3);
    EXPECT_EQ(control->GetMetadata()->accessMode, 3);
    EXPECT_EQ(control->GetMetadata()->subscript, 2);
    EXPECT_EQ(collection, b.GetOperatorCollection());  // B's own chain runs first

    OutputFieldControl c;
    ASSERT_TRUE(c.Init(&recordC, mi->GetRepository()));
    control = &c;
    collection = nullptr;
    EXPECT_FALSE(mapper->MapField(&control, &collection));
    EXPECT_EQ(control, &c);
    EXPECT_EQ(collection, nullptr);

    // A map without entries maps nothing.
    ASSERT_EQ(insertMap(session(), 530, "EMPTY", 1), 1);
    FieldMapper* empty = Mapper("EMPTY", 0);
    ASSERT_NE(empty, nullptr) << formatter->GetErrorMessage();
    EXPECT_EQ(empty->GetEntryCount(), 0);
    control = &a;
    EXPECT_FALSE(empty->MapField(&control, &collection));
    EXPECT_EQ(control, &a);
}

TEST_P(FieldMapperTest, ReformatThroughAMap) {
    // B reads input field C; A and C have no entry and keep their own controls.
    EXPECT_EQ(Reformat("O3", "M", 0), "ABCzz");
    // Version 2 reads A for B.
    EXPECT_EQ(Reformat("O3", "M", 2), "ABCABCz");
    EXPECT_EQ(Reformat("O3", "NONE", 0), "ABCxyz");

    // A map control replaces B's control, and B's own chain (upper case) runs first on its value.
    AddConstantControl();
    AddUpperCaseOutput();
    EXPECT_EQ(Reformat("OU", "NONE", 0), "ABCXYz");
    ASSERT_EQ(insertMap(session(), 540, "CONST", 1), 1);
    ASSERT_EQ(insertMapEntry(session(), 540, kB, kB, -1, -1, -1, kConstantControlId), 1);
    EXPECT_EQ(Reformat("OU", "CONST", 1), "ABCQz");
    // The entry's control joined the interface's control index under its name.
    EXPECT_NE(mi->FindFormatControl("CONST_Q"), -1);
}

// One output format registered through two maps builds each group through its own map, message
// after message.
TEST_P(FieldMapperTest, GroupsOfOneFormatThroughDifferentMaps) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        formatter->Cleanup();
        buffer = round == 0 ? "ABCxy,z" : "DEFuv,w";
        formatter->AddInputMessage(Text("F3"), buffer.data(), static_cast<int>(buffer.size()), 1);
        const int latest = formatter->AddOutputFormat(Text("O3"), Text("M"), 0);
        const int older = formatter->AddOutputFormat(Text("O3"), Text("M"), 2);
        ASSERT_GE(latest, 0);
        ASSERT_GE(older, 0);
        ASSERT_EQ(formatter->Reformat(11), 1) << formatter->GetErrorMessage();
        auto bytes = [&](int index) {
            auto* group = static_cast<OutMsgGroupInterface*>(formatter->GetOutMsgGroup(index)->group);
            OutMsg* message = group->GetMessage(0);
            return message ? std::string(message->message->GetData(), message->message->GetLength()) : "<none>";
        };
        EXPECT_EQ(bytes(latest), round == 0 ? "ABCzz" : "DEFww");
        EXPECT_EQ(bytes(older), round == 0 ? "ABCABCz" : "DEFDEFw");
        // The views of both groups read their own fields after every group was built.
        EXPECT_EQ(ViewFields(latest), round == 0 ? "A=ABC B=z C=z" : "A=DEF B=w C=w");
        EXPECT_EQ(ViewFields(older), round == 0 ? "A=ABC B=ABC C=z" : "A=DEF B=DEF C=w");
    }
    EXPECT_EQ(Reformat("O3", "NONE", 0), "ABCxyz");
}

// A group through a map built before a group of the same format without one: the first group's
// view still reads its mapped fields.
TEST_P(FieldMapperTest, GroupsOfOneFormatWithAndWithoutAMap) {
    buffer = "ABCxy,z";
    formatter->AddInputMessage(Text("F3"), buffer.data(), static_cast<int>(buffer.size()), 1);
    const int mapped = formatter->AddOutputFormat(Text("O3"), Text("M"), 0);
    const int plain = formatter->AddOutputFormat(Text("O3"), Text("NONE"), 0);
    ASSERT_GE(mapped, 0) << formatter->GetErrorMessage();
    ASSERT_GE(plain, 0);
    ASSERT_NE(mapped, plain);
    ASSERT_EQ(formatter->Reformat(11), 1) << formatter->GetErrorMessage();
    auto bytes = [&](int index) {
        OutMsg* message = static_cast<OutMsgGroupInterface*>(formatter->GetOutMsgGroup(index)->group)->GetMessage(0);
        return message ? std::string(message->message->GetData(), message->message->GetLength()) : "<none>";
    };
    EXPECT_EQ(bytes(mapped), "ABCzz");
    EXPECT_EQ(bytes(plain), "ABCxyz");
    EXPECT_EQ(ViewFields(mapped), "A=ABC B=z C=z");
    EXPECT_EQ(ViewFields(plain), "A=ABC B=xy C=z");
    // Again from the same parse: each group keeps both of its messages readable.
    ASSERT_EQ(formatter->Reformat(11), 1) << formatter->GetErrorMessage();
    EXPECT_EQ(ViewFields(mapped, 0), "A=ABC B=z C=z");
    EXPECT_EQ(ViewFields(mapped, 1), "A=ABC B=z C=z");
    EXPECT_EQ(ViewFields(plain, 0), "A=ABC B=xy C=z");
}

TEST_P(FieldMapperTest, RegisteringAgainThroughTheSameMapperReusesTheGroup) {
    buffer = "ABCxy,z";
    formatter->AddInputMessage(Text("F3"), buffer.data(), static_cast<int>(buffer.size()), 1);
    const int first = formatter->AddOutputFormat(Text("O3"), Text("M"), 0);
    ASSERT_GE(first, 0) << formatter->GetErrorMessage();
    EXPECT_EQ(formatter->AddOutputFormat(Text("O3"), Text("M"), 0), first);
    EXPECT_EQ(formatter->AddOutputFormat(Text("O3"), Text("M"), 3), first);
    EXPECT_EQ(formatter->AddOutputFormat(Text("O3"), Text("M"), -1), first);
    const int older = formatter->AddOutputFormat(Text("O3"), Text("M"), 2);
    EXPECT_NE(older, first);
    EXPECT_EQ(formatter->AddOutputFormat(Text("O3"), Text("M"), 2), older);
    EXPECT_EQ(formatter->GetOutMsgCount(), 2);
    OutMsgGroup* handle = formatter->GetOutMsgGroup(first);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(static_cast<OutMsgGroupInterface*>(handle->group)->GetFieldMapper(), Mapper("M", 0));
}

}  // namespace
}  // namespace output_test
