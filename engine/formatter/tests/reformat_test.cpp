// Reformat end to end: output groups, flat and compound output messages, repeat counts, alternatives,
// condition fields, and the controls and nested reformats the rules ask for (through a scripted
// rules engine).
#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "msgsint.h"
#include "outmessage.h"
#include "outputsupport.h"
#include "pvx26base/zrdbopen.h"
#include "utik21/i18n.h"
#include "utik21/i18nbytes.h"
#include "xrengine/msghandles.h"
#include "xrengine/rules_results.h"
#include "xrengine/rules_rulesobj.h"
#include "xrengine/rules_vrule.h"

namespace output_test {
namespace {

// ---------------------------------------------------------------------------------------------
// A rules engine that answers what the test scripted for (application, message type).

struct ScriptedAction {
    std::string name;
    std::vector<std::pair<std::string, std::string>> options;
};
struct ScriptedSubscription {
    std::string name;
    std::vector<ScriptedAction> actions;
};

// Answers rule queries from a table the test fills. EvalFields picks the script for one key and
// rewinds the cursor, after which GetSubscription and GetOption walk that script one record at a
// time, as a caller of the record interface does. GetSubscriptionList copies the same script in
// one go and leaves the cursor alone, so both ways of reading can follow one evaluation.
class ScriptedRules : public VRule {
  public:
    // Scripts by "application/message type", for example "VELDRA_FORMATTER/F3" for fields of type
    // 11 and "VELDRA_OUTPUT_CONTROL/R16" for the type 16 control named R16. A key without an entry
    // is an evaluation that succeeds and hits nothing.
    std::map<std::string, std::vector<ScriptedSubscription>> rules;
    // Evaluations per key, counted before the hook and the scripted failure have their say, so
    // those that throw or fail count too. Tests use it to tell whether a rule-driven field was
    // reached at all.
    std::map<std::string, int> evaluations;
    // How many of the coming evaluations answer 0; one is used up per failing call, whatever its
    // key.
    int failEvaluations = 0;
    std::function<void()> onEvaluation;  // may throw, as a broken rules engine would

    int GetErrorNo() override { return 0; }
    const char* GetErrorMessage() override { return "scripted failure"; }
    int EvalTree(char*, char*, AFmtrTree*, int) override { return 0; }
    int EvalObject(char*, char*, QORV::XDO::ZRDOObject*, int) override { return 0; }
    // The order is count, hook, scripted failure, lookup. A failing or throwing call returns
    // before the cursor is touched, so the script of the evaluation before it stays current.
    int EvalFields(char* application, char* messageType, ZRFieldValueContainer*, int) override {
        const std::string key = std::string(application) + "/" + messageType;
        ++evaluations[key];
        if (onEvaluation) onEvaluation();
        if (failEvaluations > 0) {
            --failEvaluations;
            return 0;
        }
        auto it = rules.find(key);
        current = it == rules.end() ? nullptr : &it->second;
        subscription = 0;
        // One before the first action, because GetSubscription advances before it reads.
        action = -1;
        option = 0;
        return 1;
    }
    int EvalMessage(char*, char*, char*, int, char*, char*) override { return 0; }
    int Eval(char*, char*, char*, int, int) override { return 0; }
    char* GetAction() override { return nullptr; }
    // One record per subscription action, in order.
    SUBSCRIPTION* GetSubscription() override {
        if (current == nullptr) return nullptr;
        // Flattens subscriptions and their actions into one sequence and steps over subscriptions
        // that have no action. With S1 holding two actions and S2 one, the calls give S1/first,
        // S1/second, S2/first and then null. At the end the action is back at -1, which keeps
        // GetOption from indexing past the last subscription.
        for (;;) {
            if (subscription >= current->size()) return nullptr;
            const ScriptedSubscription& s = (*current)[subscription];
            if (++action < static_cast<int>(s.actions.size())) break;
            ++subscription;
            action = -1;
        }
        const ScriptedSubscription& s = (*current)[subscription];
        // The number is the subscription's place counted from 1, so two actions of one
        // subscription share it. The record borrows its texts from the script and is overwritten
        // by the next call; a caller must be done with it before then, and before the test
        // replaces the script.
        record = {static_cast<int>(subscription) + 1, s.actions[static_cast<size_t>(action)].name.c_str(),
                  s.name.c_str()};
        // Options are read for the action just handed out, so their cursor starts over with it.
        option = 0;
        return &record;
    }
    OPTIONPAIR* GetOption() override {
        if (current == nullptr || action < 0) return nullptr;
        const auto& options = (*current)[subscription].actions[static_cast<size_t>(action)].options;
        if (option >= options.size()) return nullptr;
        pair = {static_cast<int>(option) + 1, options[option].first.c_str(), options[option].second.c_str()};
        ++option;
        return &pair;
    }
    // Copies names and option texts into the caller's list. Without a script the list is left as
    // it came and the answer is still 1, since having no hits is no failure.
    int GetSubscriptionList(RulesSubscriptionList* list) override {
        if (current == nullptr) return 1;
        for (const ScriptedSubscription& s : *current) {
            RulesSubscription* added = list->getNewSubscription();
            added->setName(s.name);
            for (const ScriptedAction& a : s.actions) {
                RulesAction* action = added->getActionList()->getNewAction();
                action->setName(a.name);
                for (const auto& [name, value] : a.options) {
                    RulesOption* o = action->getOptionList()->getNewOption();
                    o->setName(name);
                    o->setValue(value);
                }
            }
        }
        return 1;
    }
    RULE* GetHitRule() override { return nullptr; }
    RULE* GetNoHitRule() override { return nullptr; }
    int Reserved19() override { return 0; }
    const char* GetTraceText() override { return nullptr; }
    int EndEvaluation() override { return 1; }
    int ReloadAll(char*, char*, int) override { return 0; }
    int ReloadComponent(char*, char*, ZRRComponentTypes, char*, int) override { return 0; }
    Formatter* GetFormatter() override { return nullptr; }

  private:
    // Points into the rules map, whose values keep their address when other keys are added. Null
    // both before the first evaluation and after one whose key has no script.
    const std::vector<ScriptedSubscription>* current = nullptr;
    size_t subscription = 0;
    int action = -1;
    size_t option = 0;
    SUBSCRIPTION record{};
    OPTIONPAIR pair{};
};

// The output is the name the group was registered under, not the flat format that holds the field:
// tests that put the field's format into a compound such as OREP or OC pass the compound's name
// here. The three options together make the action complete; one with OUTPUT_FORMAT left out is
// refused with 1015.
ScriptedAction FormatControl(const std::string& field, const std::string& control, const std::string& output) {
    return {"OutputFormatControl", {{"FIELD_NAME", field}, {"FORMAT_CONTROL", control}, {"OUTPUT_FORMAT", output}}};
}

// No map is named, so the nested format is built with its own input fields even when the enclosing
// output was registered with a map. TARGET_FORMAT comes first, which the test of carried actions
// relies on when it reads the first option back.
ScriptedAction ReformatTo(const std::string& target) {
    return {"reformat", {{"TARGET_FORMAT", target}, {"MAPPING_OBJECT_VERSION", "abc"}}};
}

// ---------------------------------------------------------------------------------------------

// Ids of the definitions below.
constexpr int32_t kCountFieldLiteral = 7;
// The text "b" that the IS_B control compares its field with. Literal ids and field ids are
// counted apart: literal 8 is this text, while field 8 is G.
constexpr int32_t kConditionLiteral = 8;

// Seeds one input format, F3, and one flat output, O3, then gives the tests short ways to add
// definitions, queue a message and read a group's bytes. In F3 field A is three bytes, B runs up
// to a comma and C is the rest, so "ABCxy,z" parses to "ABC", "xy" and "z". O3 has id 20 and
// writes the three one after the other; control 200 copies a field as it is.
class ReformatTest : public OutputTest {
  protected:
    void SetUp() override {
        OutputTest::SetUp();
        // A skip or a fatal failure inside the base SetUp ends that function alone, so it has to
        // be asked about here before the session is used.
        if (IsSkipped() || HasFatalFailure()) return;
        ZRSesDBBase& s = session();
        ASSERT_TRUE(insertF3(s)) << lastError(s);
        ASSERT_TRUE(insertO3(s)) << lastError(s);
        // F3 has no such field, so an output row that reads input 9 finds nothing. That is how the
        // tests get a field without input, and the name is what the reports show.
        ASSERT_EQ(insertField(s, 9, "ABSENT"), 1);
        // F and G are names the scripted rules can address. They are output fields without a
        // counterpart in F3, so their rows say which input they read: {7, 222, 1} writes F from A.
        ASSERT_EQ(insertField(s, 7, "F"), 1);
        ASSERT_EQ(insertField(s, 8, "G"), 1);
        ASSERT_EQ(insertLiteralRow(s, kCountFieldLiteral, 1, 1, "x"), 1);
        ASSERT_EQ(insertLiteralRow(s, kConditionLiteral, 1, 1, "b"), 1);
    }

    // Output control rows by name; the id is also the row's place in ZRF_OUT_MSTR.
    void Control(int32_t id, const std::string& name, int32_t fieldType = 1, int32_t dataType = 1,
                 int32_t optional = 0, int32_t fieldValue = kNullLiteralId) {
        OutputMasterRow row;
        row.id = id;
        row.name = name;
        row.fieldType = fieldType;
        row.dataType = dataType;
        row.optional = optional;
        row.fieldValue = fieldValue;
        ASSERT_EQ(row.insert(session()), 1) << lastError(session());
    }

    // One row of a flat output: the field written, the output control that shapes it, and the
    // input field it reads, with 0 for none.
    struct FieldRow {
        int32_t fieldId;
        int32_t control;
        int32_t input;
        // With 1 a field reads the same input in each repetition, with 4 it follows the instances
        // of a repeating input, and with 0 it reads no input, as a literal may. Rows written with
        // three values get 1.
        int32_t accessMode = 1;
    };
    // Rows are numbered from 1 in the order given, which is the order the fields are written in.
    // The definition has to be in place before a Reformat first uses the name, since definitions
    // are cached as first read.
    void FlatOutput(int32_t id, const std::string& name, const std::vector<FieldRow>& fields) {
        ASSERT_EQ(insertFormat(session(), id, name, false), 1) << lastError(session());
        int32_t seq = 0;
        for (const FieldRow& f : fields)
            ASSERT_EQ(insertOutputFormatField(session(), id, ++seq, f.fieldId, f.control, f.accessMode, 0, f.input),
                      1)
                << lastError(session());
    }

    // Kind 1 writes its parts one after another, kind 3 takes the first part that produces
    // something, and kind 2 has no output message and is refused with 1052. Within a part, the
    // second value makes it optional, the third makes it repeat, and the rest say how the
    // repetition is counted and delimited: {20, 0, 1, 31, 2} is O3 twice with a delimiter after
    // the two.
    void Compound(int32_t id, const std::string& name, int32_t kind, const std::vector<ComponentRow>& parts,
                  bool input = false) {
        ASSERT_TRUE(insertCompoundFormat(session(), id, name, input, kind, parts)) << lastError(session());
    }

    // Queues one input message and registers the output formats (a new message drops the groups).
    void Queue(const char* format, const std::string& data, std::initializer_list<const char*> outputs) {
        // AddInputMessage gets a bare pointer and Reformat runs later, when a temporary argument
        // would be gone. The member keeps the bytes in place until the next message is queued.
        buffer = data;
        formatter->AddInputMessage(Text(format), buffer.data(), static_cast<int>(buffer.size()), 1);
        // The answer is the group's index, so 0 is a success and -1 the failure. "NONE" with
        // version 0 registers the format without a map.
        for (const char* output : outputs) ASSERT_GE(formatter->AddOutputFormat(Text(output), Text("NONE"), 0), 0);
    }

    // Null for a name that is not registered, and also for one that has been removed, so tests can
    // use it for groups that may not exist.
    OutMsgGroupInterface* Group(const char* name) {
        OutMsgGroup* handle = formatter->GetOutMsgGroup(Text(name));
        return handle ? static_cast<OutMsgGroupInterface*>(handle->group) : nullptr;
    }

    // The bytes of a group's message i, "<none>" without one.
    std::string Bytes(const char* name, int i = 0) {
        OutMsgGroupInterface* group = Group(name);
        OutMsg* message = group ? group->GetMessage(i) : nullptr;
        if (message == nullptr) return "<none>";
        return std::string(message->message->GetData(), static_cast<size_t>(message->message->GetLength()));
    }

    // Reformat asks the factory for its engine, and the factory hands out this one object each
    // time. The returned pointer therefore stays the engine in use, and scripts may be changed
    // between two calls of Reformat.
    ScriptedRules* UseScriptedRules() {
        auto* rules = new ScriptedRules;
        mi->SetRulesEngineFactory([rules](ZRSesDBBase*) -> VRule* { return rules; });
        return rules;
    }

    std::string buffer;
};
QORV_DB_TEST_BACKENDS(ReformatTest);

TEST_P(ReformatTest, PlainCopyThroughTheDefaultEngine) {
    Queue("F3", "ABCxy,z", {});
    // Registering the same format with the same map twice answers the index it already has, so
    // there is still one group afterwards.
    EXPECT_EQ(formatter->AddOutputFormat(Text("O3"), Text("NONE"), 0), 0);
    EXPECT_EQ(formatter->AddOutputFormat(Text("O3"), Text("NONE"), 0), 0);
    // The flags add up: 1 parses the input, 2 builds the field tree, 8 builds and writes the
    // bytes. 11 is all three, 1 + 2 + 8.
    ASSERT_EQ(formatter->Reformat(11), 1) << formatter->GetErrorMessage();
    // The comma ends field B in the input and belongs to no field, so six of the seven input bytes
    // come out.
    EXPECT_EQ(Bytes("O3"), "ABCxyz");
    OutMsgGroupInterface* group = Group("O3");
    ASSERT_NE(group, nullptr);
    // Indexes outside the list, negative ones included, answer null or 0 here and in the calls
    // below.
    EXPECT_EQ(group->GetMessage(1), nullptr);
    EXPECT_EQ(group->GetMessage(-1), nullptr);
    EXPECT_EQ(group->GetParsedMessageCount(), 1);
    EXPECT_EQ(group->GetParsedMessage(1), nullptr);
    EXPECT_EQ(group->FillParsedTree(nullptr, 1, 0), 0);
    EXPECT_EQ(group->CreateParsedObject(1, 0), nullptr);
    EXPECT_EQ(group->GetFieldMapper(), nullptr);

    // The view reads the built fields.
    AbstractParsedMessageInterface* view = group->GetParsedMessage(0)->view;
    int kind = 0;
    EXPECT_STREQ(view->GetName(kind), "O3");
    // Kind 1 is a flat message, whose entries are fields and not components; a compound answers 2.
    EXPECT_EQ(kind, 1);
    ASSERT_EQ(view->GetFieldCount(), 3);
    EXPECT_EQ(view->GetComponent(0), nullptr);
    EXPECT_STREQ(view->GetField(1)->view->GetName(), "B");
    int length = 0;
    EXPECT_EQ(std::string(view->GetField(1)->view->GetAsciiData(length), 2), "xy");
    // The offset counts in the output, where B starts behind the three bytes of A.
    EXPECT_EQ(view->GetField(1)->view->GetOffset(), 3);
    ASSERT_EQ(view->GetLength(), 6);
    // GetData writes as many bytes as GetLength tells and the caller provides the room. The filler
    // shows any byte that was left unwritten.
    std::string copy(6, '#');
    view->GetData(copy.data());
    EXPECT_EQ(copy, "ABCxyz");

    // The next message's fields are the pool's again, bound plainly over the parts the view had built:
    // a view reads the new values.
    Queue("F3", "PQRst,u", {});
    EXPECT_EQ(formatter->AddOutputFormat(Text("O3"), Text("NONE"), 0), 0);
    ASSERT_EQ(formatter->Reformat(11), 1) << formatter->GetErrorMessage();
    EXPECT_EQ(Bytes("O3"), "PQRstu");
    view = Group("O3")->GetParsedMessage(0)->view;
    ASSERT_EQ(view->GetFieldCount(), 3);
    const char* expected[] = {"PQR", "st", "u"};
    for (int i = 0; i < 3; ++i) {
        const char* text = view->GetField(i)->view->GetAsciiData(length);
        EXPECT_EQ(std::string(text, static_cast<size_t>(length)), expected[i]) << i;
    }
}

// A literal that reads no input is taken as it stands, without the tests a field goes through: it
// builds what the same literal read through an access mode builds, beside fields present, absent and
// made from counters, mandatory or optional.
TEST_P(ReformatTest, LiteralsTakenAsTheyStandBuildWhatTheLongWayBuilds) {
    // The literal is "x". 300 is the mandatory and 301 the optional form of the same control, so a
    // difference in how either is treated shows up.
    Control(300, "LIT", 3, 1, 0, kCountFieldLiteral);
    Control(301, "LIT_OPT", 3, 1, 1, kCountFieldLiteral);
    Control(302, "COMPUTED", 6);
    Control(303, "OPT_COPY", 1, 1, 1);
    struct Row {
        int32_t fieldId, control, input;
        bool literal;
    };
    // Covers the literal alone, between or before other fields, beside an optional field without
    // input, beside a type 6 field that reads no input, and last beside a mandatory field without
    // input. That last shape fails, and it has to fail alike both ways.
    const std::vector<std::vector<Row>> shapes = {
        {{9, 300, 0, true}},
        {{9, 301, 0, true}},
        {{9, 300, 0, true}, {1, 200, 1, false}, {9, 301, 0, true}},
        {{9, 300, 0, true}, {9, 303, 9, false}},
        {{9, 301, 0, true}, {9, 303, 9, false}},
        {{9, 300, 0, true}, {9, 302, 0, false}},
        {{9, 301, 0, true}, {9, 302, 0, false}},
        {{9, 300, 0, true}, {9, 200, 9, false}},
    };
    int32_t id = 40;
    for (size_t k = 0; k < shapes.size(); ++k) {
        std::string results[2];
        // 0 takes the literal as it stands, 1 sends it the way a field goes. Rows that are no
        // literal keep 1 in both runs, so the pair differs in nothing else.
        for (const int32_t access : {0, 1}) {
            // A new name per run, LIT41 to LIT56 for the eight shapes, so that no definition
            // cached from one run can serve the other.
            const std::string name = "LIT" + std::to_string(++id);
            std::vector<FieldRow> rows;
            for (const Row& r : shapes[k]) rows.push_back({r.fieldId, r.control, r.input, r.literal ? access : 1});
            FlatOutput(id, name, rows);
            Queue("F3", "ABCxy,z", {name.c_str()});
            const int reformatted = formatter->Reformat(11);
            // Result, error code and bytes are compared as one text, which makes shapes that fail
            // comparable as well. That is why the result of Reformat is not asserted by itself.
            results[access] = std::to_string(reformatted) + " " + std::to_string(formatter->GetErrorCode()) + " " +
                              Bytes(name.c_str());
        }
        EXPECT_EQ(results[0], results[1]) << "shape " << k;
    }
}

// Plain fields are kept as what their plans write and get their fields only when a reader asks: the
// message's bytes and length are what those fields, built the general way, give, for fitted, justified,
// trimmed and signed texts, literals and fields of no plan side by side, message after message.
TEST_P(ReformatTest, PlainRowsWriteWhatTheirFieldsBuiltInFullWrite) {
    // The characters the controls below pad with, trim or add. The fourth argument is the length,
    // so "<>" is stored with 2.
    ZRSesDBBase& s = session();
    ASSERT_EQ(insertLiteralRow(s, 51, 1, 1, "*"), 1);
    ASSERT_EQ(insertLiteralRow(s, 52, 1, 1, " "), 1);
    ASSERT_EQ(insertLiteralRow(s, 55, 1, 1, "+"), 1);
    ASSERT_EQ(insertLiteralRow(s, 56, 1, 2, "<>"), 1);
    const struct {
        int32_t id;
        const char* name;
        int32_t type;
        const char* row;
    } controls[] = {
        {501, "PAD6", 4, "INSERT INTO ZRF_LGTH (CNTL_ID, LITRL_ID, DATA_LEN, DATA_LEN_UNITS) VALUES (501, 51, 6, 1)"},
        {502, "PAD2", 4, "INSERT INTO ZRF_LGTH (CNTL_ID, LITRL_ID, DATA_LEN, DATA_LEN_UNITS) VALUES (502, 51, 2, 1)"},
        {505, "RTRIM", 12, "INSERT INTO ZRF_TRIM (CNTL_ID, TRIM_CHAR_ID, TRIM_ID) VALUES (505, 52, 2)"},
        {507, "TRIM", 12, "INSERT INTO ZRF_TRIM (CNTL_ID, TRIM_CHAR_ID, TRIM_ID) VALUES (507, 52, 3)"},
        {509, "LOWER", 6, "INSERT INTO ZRF_CASE (CNTL_ID, CASE_ID) VALUES (509, 1)"},
        {511, "SIGN", 2, "INSERT INTO ZRF_FIX (CNTL_ID, LITRL_ID, PLACE_ID, NULL_ACTION_IND) VALUES (511, 55, 1, 0)"},
        {512, "SUFFIX", 2, "INSERT INTO ZRF_FIX (CNTL_ID, LITRL_ID, PLACE_ID, NULL_ACTION_IND) VALUES (512, 56, 2, 0)"},
    };
    for (const auto& c : controls) {
        // A control is two rows: this one with its type, and a second in the table that belongs to
        // the type, which is ZRF_LGTH for 4, ZRF_TRIM for 12, ZRF_FIX for 2 and ZRF_CASE for 6.
        // Both carry the same control id.
        ASSERT_EQ(insertControl(s, c.id, c.name, c.type), 1) << c.name;
        ASSERT_EQ(exec(c.row), 1) << c.row << " " << lastError(s);
    }
    // Collections of the seeded justifications (4 right, 5 centre) with the controls above.
    const struct {
        int32_t id;
        std::vector<int32_t> items;
    } collections[] = {{520, {4, 501, 511}}, {521, {5, 502}}, {522, {505, 501, 512}}, {523, {507, 511}}};
    for (const auto& c : collections) {
        ASSERT_EQ(insertControl(s, c.id, "COLL" + std::to_string(c.id), 11), 1) << c.id;
        // COLL_SEQ counts from 1 and sets the order the children are applied in. 520, for
        // instance, is right justification, then padding to six with "*", then the "+".
        for (size_t i = 0; i < c.items.size(); ++i) {
            const std::string row = "INSERT INTO ZRF_COLL_ITEM (CNTL_ID, COLL_SEQ, CHILD_ID) VALUES (" +
                                    std::to_string(c.id) + ", " + std::to_string(i + 1) + ", " +
                                    std::to_string(c.items[i]) + ")";
            ASSERT_EQ(exec(row.c_str()), 1) << row;
        }
    }
    // Output controls over those chains (the chain is the control's own).
    const struct {
        int32_t id;
        int32_t chain;
        int32_t fieldType;
    } outputs[] = {{601, 501, 1}, {602, 520, 1}, {603, 521, 1}, {604, 522, 1}, {605, 523, 1}, {606, 509, 1},
                   {607, 502, 1}};
    for (const auto& o : outputs) {
        OutputMasterRow row;
        row.id = o.id;
        row.name = "OUT" + std::to_string(o.id);
        row.fieldType = o.fieldType;
        // Here a chain is attached to an output control. The field type stays 1 throughout, so
        // what differs between these outputs is the chain alone.
        row.control = o.chain;
        ASSERT_EQ(row.insert(s), 1) << lastError(s);
    }
    Control(300, "LIT", 3, 1, 0, kCountFieldLiteral);

    // Field A is 3 bytes, B ends at ",", C is the rest; 9 is a literal that reads nothing, 606 has no plan.
    const std::vector<std::vector<FieldRow>> shapes = {
        {{1, 601, 1}, {2, 602, 2}, {3, 603, 3}},
        {{1, 604, 1}, {9, 300, 0, 0}, {2, 605, 2}, {9, 300, 0, 0}, {3, 200, 3}},
        {{1, 606, 1}, {2, 601, 2}, {3, 606, 3}, {1, 607, 1}},
        {{9, 300, 0, 0}, {3, 604, 3}, {2, 200, 2}, {1, 605, 1}},
    };
    // Besides the plain case these bring a B longer than its pad width ("xyzabcdefgh" is 11 bytes
    // against 6), an A and a B made of blanks that trimming empties, and a C of more than twenty
    // bytes. In the last message C keeps its comma, because B ended at the first one.
    const char* messages[] = {"ABCxy,z", "A  xyzabcdefgh,  q  ", "    ,y  ", "ab  ,LONGER THAN TWENTY BYTES,end"};
    int32_t id = 60;
    for (size_t k = 0; k < shapes.size(); ++k) {
        const std::string name = "ROWS" + std::to_string(++id);
        FlatOutput(id, name, shapes[k]);
        for (const char* message : messages) {
            SCOPED_TRACE("shape " + std::to_string(k) + " of \"" + message + "\"");
            Queue("F3", message, {name.c_str()});
            ASSERT_EQ(formatter->Reformat(11), 1) << formatter->GetErrorMessage();
            // The bytes are taken before the view is asked for anything. They come from the plans,
            // while the view's calls below make the fields be built in full, so the comparison
            // sets one way of building against the other.
            const std::string bytes = Bytes(name.c_str());
            // The fields, built in full for the view, hold the same bytes and length.
            AbstractParsedMessageInterface* view = Group(name.c_str())->GetParsedMessage(0)->view;
            ASSERT_EQ(view->GetFieldCount(), static_cast<int>(shapes[k].size()));
            ASSERT_EQ(view->GetLength(), static_cast<int>(bytes.size()));
            std::string copy(bytes.size(), '#');
            view->GetData(copy.data());
            EXPECT_EQ(copy, bytes);
        }
    }
}

// Threads of one Formatter build plain fields from their own formats and plans, message after message.
TEST_P(ReformatTest, ThreadsReformatThroughOneFormatter) {
    constexpr int kThreads = 4;
    constexpr int kMessages = 40;
    // One text per thread, and a thread writes to its own alone, so no lock is needed. An empty
    // text at the end means that all its messages came out right.
    std::vector<std::string> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int m = 0; m < kMessages; ++m) {
                // Thread number and message number are part of the data, so a result that belongs
                // to another thread or to an earlier message is recognised. Thread 1 at message 7
                // sends "AB1x7,z" and must get "AB1x7z".
                std::string data = "AB" + std::to_string(t) + "x" + std::to_string(m % 10) + ",z";
                formatter->AddInputMessage(Text("F3"), data.data(), static_cast<int>(data.size()), 1);
                OutMsgGroup* group = nullptr;
                OutMsg* message = nullptr;
                // The chain stops at the first step that fails, and the assignments inside it run
                // just when the step before has succeeded. Failures are written to the thread's
                // text and judged after the join, on the main thread.
                if (formatter->AddOutputFormat(Text("O3"), Text("NONE"), 0) >= 0 && formatter->Reformat(11) == 1 &&
                    (group = formatter->GetOutMsgGroup(Text("O3"))) != nullptr &&
                    (message = group->group->GetMessage(0)) != nullptr) {
                    const std::string bytes(message->message->GetData(),
                                            static_cast<size_t>(message->message->GetLength()));
                    if (bytes != "AB" + std::to_string(t) + "x" + std::to_string(m % 10) + "z") results[t] += bytes + ";";
                } else {
                    results[t] += "failed;";
                }
            }
            // Messages and groups are kept per thread, so the call has to come from the thread
            // that used the Formatter, before it ends.
            formatter->ThreadCleanup();
        });
    }
    // The results may be read once the threads have ended; the joins give that order.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], "") << "thread " << t;
}

TEST_P(ReformatTest, BuildAgainFromTheSameParse) {
    Queue("F3", "ABCxy,z", {"O3"});
    ASSERT_EQ(formatter->Reformat(1), 1) << formatter->GetErrorMessage();
    EXPECT_EQ(formatter->GetParsedInMsgCount(), 1);
    EXPECT_EQ(Group("O3")->GetParsedMessageCount(), 0) << "flag 1 alone builds nothing";
    EXPECT_EQ(Group("O3")->GetMessageCount(), 0);

    // Flag 2 builds a parsed message but writes no bytes, which is why the counts below end at two
    // parsed messages and one written one.
    ASSERT_EQ(formatter->Reformat(3), 1);
    // Flag 8 alone works on the parse that is already there. The definitions are loaded too, so
    // the build sends no statement to the database.
    EXPECT_EQ(statementsDuring([&] { EXPECT_EQ(formatter->Reformat(8), 1); }), 0u);
    EXPECT_EQ(formatter->GetParsedInMsgCount(), 1) << "no second parse";
    EXPECT_EQ(Group("O3")->GetParsedMessageCount(), 2);
    EXPECT_EQ(Group("O3")->GetMessageCount(), 1);
    EXPECT_EQ(Bytes("O3"), "ABCxyz");
}

TEST_P(ReformatTest, GroupsOfEarlierMessagesServeTheNextOnesAsNewGroups) {
    // OM asks for a mandatory field without input and fails on every message here. Its group thus
    // carries a failure from message to message beside one that succeeds.
    FlatOutput(23, "OM", {{1, 200, 1}, {9, 200, 9}});
    Queue("F3", "ABCxy,z", {"O3", "OM"});
    {
        Messages messages;
        // 0 because one of the two groups failed; the bytes of the other are there all the same.
        EXPECT_EQ(formatter->Reformat(11), 0);
        EXPECT_TRUE(messages.Has(1001));
    }
    EXPECT_EQ(Bytes("O3"), "ABCxyz");
    EXPECT_EQ(Bytes("OM"), "<none>");

    // Longer, then shorter messages, registered in the other order; each group is what a new one is.
    for (const std::string& data : {std::string("DEFuvuvuvuvuv,wwww"), std::string("GHIq,p"), std::string("JKLst,r")}) {
        SCOPED_TRACE(data);
        buffer = data;
        formatter->AddInputMessage(Text("F3"), buffer.data(), static_cast<int>(buffer.size()), 1);
        // A new input message drops the registrations at once, before anything is registered
        // again.
        EXPECT_EQ(formatter->GetOutMsgCount(), 0);
        EXPECT_EQ(formatter->AddOutputFormat(Text("OM"), Text("NONE"), 0), 0);
        // Registered second this time, so O3 gets index 1 where it had 0. A group taken over from
        // the earlier message must not bring its old place along.
        EXPECT_EQ(formatter->AddOutputFormat(Text("O3"), Text("NONE"), 0), 1);
        EXPECT_EQ(Group("O3")->GetMessageCount(), 0);
        EXPECT_EQ(Group("O3")->GetParsedMessageCount(), 0);
        EXPECT_EQ(formatter->Reformat(11), 0);
        // The data without its first comma: "GHIq,p" has to come out as "GHIqp".
        const std::string expected = data.substr(0, data.find(',')) + data.substr(data.find(',') + 1);
        EXPECT_EQ(Bytes("O3"), expected);
        EXPECT_EQ(Bytes("OM"), "<none>");
        OutMsgGroupInterface* group = Group("O3");
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->GetMessageCount(), 1);
        EXPECT_EQ(group->GetMessage(0)->message->GetSubscriptionList(), nullptr);
        ASSERT_EQ(group->GetParsedMessageCount(), 1);
        AbstractParsedMessageInterface* view = group->GetParsedMessage(0)->view;
        ASSERT_EQ(view->GetFieldCount(), 3);
        int length = 0;
        const char* text = view->GetField(1)->view->GetAsciiData(length);
        // B reaches from byte 3 up to the comma, so for "GHIq,p" it is the single "q". A length
        // kept from the longer message before would show here.
        EXPECT_EQ(std::string(text ? text : "", static_cast<size_t>(length)), data.substr(3, data.find(',') - 3));
        ASSERT_EQ(view->GetLength(), static_cast<int>(expected.size()));
        std::string copy(expected.size(), '#');
        view->GetData(copy.data());
        EXPECT_EQ(copy, expected);
    }

    // A message that only parses builds nothing in the kept groups.
    Queue("F3", "ABCxy,z", {"O3"});
    // Parsing alone must leave the groups empty, although their storage has just held the results
    // of earlier messages.
    ASSERT_EQ(formatter->Reformat(1), 1);
    EXPECT_EQ(Group("O3")->GetParsedMessageCount(), 0);
    EXPECT_EQ(Group("O3")->GetMessageCount(), 0);
    ASSERT_EQ(formatter->Reformat(11), 1);
    EXPECT_EQ(Bytes("O3"), "ABCxyz");
}

TEST_P(ReformatTest, AttributeFieldsAreBuiltAndTakeNoRoom) {
    // A control of data type 31 makes its field an attribute: it is built and counted in the view,
    // here as the fourth, and adds nothing to the bytes.
    Control(210, "ATTR", 1, 31);
    FlatOutput(21, "O3A", {{1, 200, 1}, {2, 200, 2}, {3, 200, 3}, {1, 210, 1}});
    Queue("F3", "ABCxy,z", {"O3A"});
    ASSERT_EQ(formatter->Reformat(11), 1) << formatter->GetErrorMessage();
    EXPECT_EQ(Bytes("O3A"), "ABCxyz");
    EXPECT_EQ(Group("O3A")->GetParsedMessage(0)->view->GetFieldCount(), 4);
}

TEST_P(ReformatTest, RemovedAndRestoredGroups) {
    FlatOutput(21, "O3B", {{1, 200, 1}});
    Queue("F3", "ABCxy,z", {"O3", "O3B"});
    formatter->RemoveOutputFormat(Text("O3"));
    // The count is of active groups, while indexes keep their places: O3B is still at 1 after O3
    // at 0 was removed. A loop from 0 to the count would miss it.
    EXPECT_EQ(formatter->GetOutMsgCount(), 1);
    EXPECT_EQ(formatter->GetOutMsgGroup(0), nullptr);
    ASSERT_NE(formatter->GetOutMsgGroup(1), nullptr);
    EXPECT_STREQ(formatter->GetOutMsgGroup(1)->group->GetName(), "O3B");
    EXPECT_EQ(formatter->GetOutMsgGroup(Text("O3")), nullptr);

    formatter->RemoveOutputFormat(Text("O3B"));
    EXPECT_EQ(formatter->GetOutMsgCount(), 0);
    // With all groups removed there is nothing to build, which is an error of its own, 1042, and
    // no empty success.
    EXPECT_EQ(formatter->Reformat(11), 0);
    EXPECT_EQ(formatter->GetErrorCode(), 1042);

    EXPECT_EQ(formatter->AddOutputFormat(Text("O3"), Text("NONE"), 0), 0) << "active again at its place";
    EXPECT_EQ(formatter->GetOutMsgCount(), 1);

    formatter->RemoveOutputFormat(Text("NOPE"));
    EXPECT_EQ(formatter->GetErrorCode(), 1057);
    mi->SetOutputGroupNested(Text("NOPE"), 1);
    EXPECT_EQ(formatter->GetErrorCode(), 1057);
    formatter->RemoveOutputFormat(nullptr);
    EXPECT_EQ(formatter->GetErrorCode(), 1029);
    // An empty name is refused like a null one, with the same code.
    EXPECT_EQ(formatter->AddOutputFormat(Text(""), nullptr, 0), -1);
    EXPECT_EQ(formatter->GetErrorCode(), 1029);
    const std::string longName(121, 'N');
    EXPECT_EQ(formatter->AddOutputFormat(Text(longName.c_str()), nullptr, 0), -1);
    EXPECT_EQ(formatter->GetErrorCode(), 1084);
}

TEST_P(ReformatTest, FailingGroupsDoNotStopTheOthers) {
    Compound(22, "OK2", 2, {{20}});
    // NOPE has no definition and OK2 is of a kind without output message. The good format stands
    // last, so its bytes show that the loop went on past both failures.
    Queue("F3", "ABCxy,z", {"NOPE", "OK2", "O3"});
    Messages messages;
    EXPECT_EQ(formatter->Reformat(11), 0);
    EXPECT_TRUE(messages.Has(1004));
    EXPECT_TRUE(messages.Has(1052));
    // The error number is that of the latest failure, OK2 at index 1, while the failed index below
    // stays at the first one, NOPE at 0. The two need not speak of the same group.
    EXPECT_EQ(mi->GetErrorNumber(), 1052);
    EXPECT_EQ(mi->GetFailedMessageIndex(), 0);
    EXPECT_EQ(Bytes("O3"), "ABCxyz");
    EXPECT_EQ(Bytes("OK2"), "<none>");
}

TEST_P(ReformatTest, DatabaseErrorWhileLoadingIsTold) {
    // O3 is loaded ahead, and F3 by the Parse below, so neither needs the table once it is
    // renamed. NOPE is then the one format that has to go to the database.
    ASSERT_EQ(formatter->PreloadOutFormat(Text("O3")), 1);
    Queue("F3", "ABCxy,z", {"NOPE", "O3"});
    ASSERT_EQ(formatter->Parse(), 1);
    // With the table gone the load of NOPE ends in a database error, told as 1080, and not in the
    // answer that there is no such format.
    exec("ALTER TABLE ZRF_FMT RENAME TO ZRF_FMT_GONE");
    Messages messages;
    EXPECT_EQ(formatter->Reformat(11), 0);
    EXPECT_EQ(mi->GetErrorNumber(), 1080);
    EXPECT_EQ(mi->GetFailedMessageIndex(), 0);
    EXPECT_EQ(Bytes("O3"), "ABCxyz");
    exec("ALTER TABLE ZRF_FMT_GONE RENAME TO ZRF_FMT");
}

TEST_P(ReformatTest, MandatoryFieldWithoutInput) {
    FlatOutput(23, "OM", {{1, 200, 1}, {9, 200, 9}});
    Queue("F3", "ABCxy,z", {"OM"});
    Messages messages;
    EXPECT_EQ(formatter->Reformat(11), 0);
    ASSERT_TRUE(messages.Has(1001));
    EXPECT_EQ(Messages::Parameters(*messages.First(1001)), std::vector<std::string>{"ABSENT"});
    // A field that fails takes the whole message with it, including field A, which had been built
    // before.
    EXPECT_EQ(Group("OM")->GetMessageCount(), 0);
    EXPECT_EQ(Group("OM")->GetParsedMessageCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Ordinal compounds

TEST_P(ReformatTest, FixedCountWithDelimiter) {
    // Control 31 repeats by the fixed count in the next value, here 2, and puts its delimiter once
    // behind the last occurrence, not between the two.
    Compound(24, "OR2", 1, {{20, 0, 1, 31, 2}});
    Queue("F3", "ABCxy,z", {"OR2"});
    ASSERT_EQ(formatter->Reformat(11), 1) << formatter->GetErrorMessage();
    EXPECT_EQ(Bytes("OR2"), "ABCxyzABCxyz;");
    AbstractParsedMessageInterface* view = Group("OR2")->GetParsedMessage(0)->view;
    EXPECT_EQ(view->GetFieldCount(), 2) << "the delimiter is no component";
    // Two times six bytes. The view leaves the delimiter out of its length, so it is one less than
    // the 13 bytes written.
    EXPECT_EQ(view->GetLength(), 12);
    int kind = 0;
    view->GetName(kind);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(view->GetComponent(0)->view->GetFieldCount(), 3);
}

TEST_P(ReformatTest, CountsReadFromTheInput) {
    // Control 40 takes the count from the input field named last, here field 1, which is A.
    Compound(24, "ORC", 1, {{20, 0, 1, 40, 0, 1}});
    struct Case {
        const char* input;
        int result;
        // A is "05A" in the first case: the count is read up to the letter, giving 5. A leading
        // blank is accepted, a sign is not, and 0 leaves a mandatory component without an
        // occurrence, so the message fails.
        int occurrences;
    } cases[] = {{"05Axy,z", 1, 5}, {" 5Axy,z", 1, 5}, {"+5Axy,z", 0, 0}, {"-5Axy,z", 0, 0}, {"00Axy,z", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        formatter->Cleanup();
        Queue("F3", c.input, {"ORC"});
        Messages messages;
        EXPECT_EQ(formatter->Reformat(11), c.result);
        const std::string bytes = Bytes("ORC");
        if (c.occurrences > 0) {
            // One occurrence is six bytes, "05Axyz" for the first case, so five of them make 30.
            EXPECT_EQ(bytes.size(), 6u * static_cast<size_t>(c.occurrences));
        } else {
            EXPECT_EQ(bytes, "<none>");
        }
        if (c.input[0] == '+' || c.input[0] == '-') {
            ASSERT_TRUE(messages.Has(1060));
            // The first parameter of the report names the field the count was read from.
            EXPECT_EQ(Messages::Parameters(*messages.First(1060))[0], "A");
        }
    }
}

// A compound output kept from message to message builds each one as a new message would: more, then
// fewer occurrences than before, each with its own field lengths, and the delimiter after them.
TEST_P(ReformatTest, CompoundGroupsOfEarlierMessagesServeTheNextOnes) {
    // Control 41 counts from the input like 40 and adds a delimiter after the counted part. The
    // second O3 is a fixed single one behind that delimiter.
    Compound(24, "ORD", 1, {{20, 0, 1, 41, 0, 1}, {20}});
    for (const std::string data : {"03Axy,z", "01Bq,r", "05Cuvwuvw,s", "02Dk,l"}) {
        SCOPED_TRACE(data);
        // The second byte of A is the digit that counts, so "03Axy,z" asks for three occurrences
        // and "01Bq,r" for one. The sequence 3, 1, 5, 2 makes the kept message shrink and grow
        // again.
        const int count = data[1] - '0';
        const std::string one = data.substr(0, data.find(',')) + data.substr(data.find(',') + 1);
        std::string expected;
        for (int i = 0; i < count; ++i) expected += one;
        // For "01Bq,r" this gives "01Bqr;01Bqr": the counted occurrence, the delimiter and the
        // single one.
        expected += ";" + one;
        Queue("F3", data, {"ORD"});
        ASSERT_EQ(formatter->Reformat(11), 1) << formatter->GetErrorMessage();
        EXPECT_EQ(Bytes("ORD"), expected);
        ASSERT_EQ(Group("ORD")->GetParsedMessageCount(), 1);
        AbstractParsedMessageInterface* view = Group("ORD")->GetParsedMessage(0)->view;
        ASSERT_EQ(view->GetFieldCount(), count + 1);
        // The delimiter is in the bytes but in none of the components, hence one less.
        EXPECT_EQ(view->GetLength(), static_cast<int>(expected.size()) - 1);
        // Up to and including count, because the single O3 after the counted ones is a component
        // as well.
        for (int i = 0; i <= count; ++i) {
            AbstractParsedMessageInterface* component = view->GetComponent(i)->view;
            ASSERT_EQ(component->GetFieldCount(), 3);
            int length = 0;
            const char* text = component->GetField(1)->view->GetAsciiData(length);
            EXPECT_EQ(std::string(text ? text : "", static_cast<size_t>(length)), data.substr(3, data.find(',') - 3));
        }
    }
}

TEST_P(ReformatTest, CountFromTheInputIsCapped) {
    // Makes field A ten bytes long, so it can hold a count of ten digits, more than 32 bits can
    // take. It has to run before F3 is first loaded, as the definition is cached from then on.
    ASSERT_EQ(exec("UPDATE ZRF_INPUT_CNTL SET DATA_LEN = 10 WHERE INPUT_CNTL_ID = 101"), 1);
    Compound(24, "ORC", 1, {{20, 0, 1, 40, 0, 1}});
    Queue("F3", "9999999999xy,z", {"ORC"});
    Messages messages;
    EXPECT_EQ(formatter->Reformat(11), 0);
    EXPECT_TRUE(messages.Has(1060));
    EXPECT_EQ(Bytes("ORC"), "<none>");
}

TEST_P(ReformatTest, MandatoryComponentWithoutOccurrence) {
    FlatOutput(23, "OM", {{9, 200, 9}});
    // The part that yields nothing stands between two good ones. The first O3 is already built
    // when it fails, and must not come out as half a message.
    Compound(24, "OMC", 1, {{20}, {23}, {20}});
    Queue("F3", "ABCxy,z", {"OMC"});
    Messages messages;
    EXPECT_EQ(formatter->Reformat(11), 0);
    ASSERT_TRUE(messages.Has(1066));
    // The report names the component's format, not the compound.
    EXPECT_EQ(Messages::Parameters(*messages.First(1066)), std::vector<std::string>{"OM"});
    EXPECT_EQ(Bytes("OMC"), "<none>");
}

// A fixed count past the largest count read from an input is refused like a negative one, before a
// single occurrence is made.
TEST_P(ReformatTest, FixedCountsAreBounded) {
    struct Case {
        // kMaxRepeatCount + 1 is the first count that is refused, and 3 shows that the same
        // definition works within the limit.
        int32_t count;
        int result;
    } cases[] = {{2000000000, 0}, {kMaxRepeatCount + 1, 0}, {3, 1}};
    int32_t id = 24;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // A format per case, OFIX24 to OFIX26, since the count is part of the definition and
        // definitions are cached.
        const std::string name = "OFIX" + std::to_string(id);
        Compound(id, name, 1, {{20, 0, 1, 30, c.count}});
        formatter->Cleanup();
        Queue("F3", "ABCxy,z", {name.c_str()});
        Messages messages;
        EXPECT_EQ(formatter->Reformat(11), c.result);
        if (c.result == 1) {
            EXPECT_EQ(Bytes(name.c_str()), "ABCxyzABCxyzABCxyz");
        } else {
            const QORV::UTIK::UserMessage* refused = messages.First(1036);
            ASSERT_NE(refused, nullptr);
            EXPECT_EQ(refused->GetParameter(0).GetInt32(), c.count);
            EXPECT_EQ(Bytes(name.c_str()), "<none>");
        }
        ++id;
    }
}

// A repeating input: P holds one byte of A, three times.
class RepeatingInputTest : public ReformatTest {
  protected:
    void SetUp() override {
        ReformatTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // A control that takes exactly one byte. Input controls and output controls have separate
        // ids, so 301 does not clash with an output control of that number.
        InputControlRow one;
        one.id = 301;
        one.dataLength = 1;
        ASSERT_EQ(one.insert(session()), 1);
        ASSERT_EQ(insertFormat(session(), 40, "P", true), 1);
        ASSERT_EQ(insertFlatFormatRow(session(), 40, 1, 0, 0, kNullLiteralId), 1);
        ASSERT_EQ(insertInputFormatField(session(), 40, 1, 1, 301), 1);
        // RIN is an input compound of P with a fixed count of 3. "abc" therefore parses to three
        // instances of field A: "a", "b" and "c".
        Compound(41, "RIN", 1, {{40, 0, 1, 3, 3}}, true);
    }
};
QORV_DB_TEST_BACKENDS(RepeatingInputTest);

TEST_P(RepeatingInputTest, ControllingFieldFollowsTheInputInstances) {
    // Access mode 4 ties the field to the occurrence being built: the first reads "a", the second
    // "b", the third "c".
    FlatOutput(42, "OA", {{1, 200, 1, 4}});
    // The part repeats without a count. The repetition ends when the controlling field finds no
    // further instance in the input.
    Compound(43, "ROUT", 1, {{42, 0, 1}});
    Queue("RIN", "abc", {"ROUT"});
    ASSERT_EQ(formatter->Reformat(11), 1) << formatter->GetErrorMessage();
    EXPECT_EQ(Bytes("ROUT"), "abc");
}

TEST_P(RepeatingInputTest, RejectedOccurrencesAreSkipped) {
    // A type 14 control holds its message back unless the field's text is the literal, here "b".
    Control(212, "IS_B", 14, 1, 0, kConditionLiteral);
    // Both fields follow the input instances, so the condition in an occurrence tests the same
    // byte that the occurrence writes. Those of "a" and "c" are dropped and the repetition still
    // goes on to the end of the input.
    FlatOutput(42, "OB", {{1, 200, 1, 4}, {7, 212, 1, 4}});
    Compound(43, "ROUT", 1, {{42, 0, 1}});
    Queue("RIN", "abc", {"ROUT"});
    ASSERT_EQ(formatter->Reformat(11), 1) << formatter->GetErrorMessage();
    AbstractParsedMessageInterface* view = Group("ROUT") ? Group("ROUT")->GetParsedMessage(0)->view : nullptr;
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->GetFieldCount(), 1) << "only the occurrence of b";
    int length = 0;
    EXPECT_EQ(std::string(view->GetComponent(0)->view->GetField(0)->view->GetAsciiData(length), 1), "b");
}

// One Formatter reformats a run of records, its output formats and maps changing from record to
// record (flat and compound, counted, delimited and following the input's instances, failures in
// between), and writes exactly what a Formatter of its own writes for each record.
TEST_P(RepeatingInputTest, KeptGroupsBuildWhatNewOnesBuild) {
    // Two maps share the name M and are told apart by version: with 2 field B reads A, with 3 it
    // reads C. Steps can thus change what O3 writes by the version alone.
    ASSERT_EQ(insertMap(session(), 500, "M", 2), 1) << lastError(session());
    ASSERT_EQ(insertMap(session(), 501, "M", 3), 1);
    ASSERT_EQ(insertMapEntry(session(), 500, 2, 1, -1, -1, -1, -1), 1) << lastError(session());
    ASSERT_EQ(insertMapEntry(session(), 501, 2, 3, -1, -1, -1, -1), 1);
    Control(212, "IS_B", 14, 1, 0, kConditionLiteral);
    FlatOutput(23, "OM", {{1, 200, 1}, {9, 200, 9}});
    Compound(24, "OR2", 1, {{20, 0, 1, 31, 2}});
    Compound(25, "ORD", 1, {{20, 0, 1, 41, 0, 1}, {20}});
    FlatOutput(42, "OA", {{1, 200, 1, 4}});
    Compound(43, "ROUT", 1, {{42, 0, 1, 1}});
    FlatOutput(44, "OB", {{1, 200, 1, 4}, {7, 212, 1, 4}});
    Compound(45, "RB", 1, {{44, 0, 1}});
    Compound(46, "ALT", 3, {{44}, {42}});
    Compound(47, "NEST", 1, {{43}, {46, 1}, {45, 0, 1, 31, 2}});

    struct Output {
        // Nests repeating compounds and an alternative inside another compound, so that a kept
        // message has to give up inner messages of several kinds, not just flat ones.
        const char* format;
        const char* map;
        long version;
    };
    struct Step {
        const char* input;
        const char* data;
        std::vector<Output> outputs;
    };
    struct Outcome {
        int result = 0;
        int error = 0;
        std::string message;
        std::vector<std::string> groups;  // per output: its bytes, then what its view shows

        bool operator==(const Outcome&) const = default;
    };
    // Does the same for both Formatters and records all that a caller can see. The outcome is
    // plain text and numbers, so it stays valid after the groups it was read from are reused.
    auto run = [](Formatter& f, const Step& step) {
        Outcome out;
        // A copy that lives as long as the call, and with it past the Reformat that reads it.
        std::string data = step.data;
        f.AddInputMessage(Text(step.input), data.data(), static_cast<int>(data.size()), 1);
        for (const Output& o : step.outputs)
            out.groups.push_back("index " +
                                 std::to_string(f.AddOutputFormat(Text(o.format), Text(o.map), o.version)));
        out.result = f.Reformat(11);
        out.error = f.GetErrorCode();
        out.message = f.GetErrorMessage() ? f.GetErrorMessage() : "(null)";
        // Walks the view down to the fields. The dots in front of a name show the depth, so trees
        // with the same fields but another nesting give different texts. It is a std::function so
        // that it can call itself for the components.
        std::function<void(ParsedMessage*, int)> describe = [&](ParsedMessage* message, int depth) {
            int kind = 0;
            const char* name = message->view->GetName(kind);
            out.groups.push_back(std::string(static_cast<size_t>(depth), '.') + name + "/" + std::to_string(kind) +
                                 "/" + std::to_string(message->view->GetLength()));
            for (int i = 0; i < message->view->GetFieldCount(); ++i) {
                if (kind != 1) {
                    if (ParsedMessage* component = message->view->GetComponent(i)) describe(component, depth + 1);
                    continue;
                }
                ParsedField* field = message->view->GetField(i);
                int length = 0;
                const char* text = field ? field->view->GetAsciiData(length) : nullptr;
                out.groups.push_back(text ? std::string(text, static_cast<size_t>(length)) : "(null)");
            }
        };
        // Groups are looked up by format name. A format registered twice in a step, with and
        // without a map, is therefore looked up by the same name both times.
        for (const Output& o : step.outputs) {
            OutMsgGroup* handle = f.GetOutMsgGroup(Text(o.format));
            auto* group = handle ? static_cast<OutMsgGroupInterface*>(handle->group) : nullptr;
            if (group == nullptr) {
                out.groups.emplace_back("no group");
                continue;
            }
            for (int i = 0; i < group->GetMessageCount(); ++i) {
                const OutMsg* m = group->GetMessage(i);
                out.groups.emplace_back(m->message->GetData(), static_cast<size_t>(m->message->GetLength()));
            }
            for (int i = 0; i < group->GetParsedMessageCount(); ++i) describe(group->GetParsedMessage(i), 0);
        }
        return out;
    };
    // The order matters, since what a step leaves behind is what the next one could wrongly reuse.
    // Counts go from 3 to 5 to 1, O3 changes between no map and two versions of M, input formats
    // alternate, and failing steps such as OM or the count "+5A" come before good ones.
    const std::vector<Step> steps = {
        {"F3", "ABCxy,z", {{"O3", "NONE", 0}}},
        {"F3", "03Axy,z", {{"ORD", "NONE", 0}, {"O3", "M", 3}}},
        {"F3", "05Cuvwuvw,s", {{"ORD", "NONE", 0}, {"OR2", "NONE", 0}}},
        {"RIN", "abc", {{"ROUT", "NONE", 0}, {"RB", "NONE", 0}}},
        {"RIN", "bbb", {{"RB", "NONE", 0}, {"ALT", "NONE", 0}}},
        {"F3", "01Bq,r", {{"ORD", "NONE", 0}, {"O3", "M", 2}}},
        {"F3", "ABCxy,z", {{"O3", "NONE", 0}, {"OM", "NONE", 0}}},
        {"F3", "02Dk,l", {{"ORD", "M", 3}, {"O3", "M", 3}, {"O3", "NONE", 0}}},
        {"RIN", "xbz", {{"ALT", "NONE", 0}, {"ROUT", "NONE", 0}}},
        {"RIN", "abc", {{"NEST", "NONE", 0}, {"ROUT", "NONE", 0}}},
        {"RIN", "bcb", {{"NEST", "NONE", 0}}},
        {"F3", "+5Axy,z", {{"ORD", "NONE", 0}}},
        {"F3", "04Ex,yy", {{"ORD", "NONE", 0}, {"OR2", "M", 2}}},
        {"RIN", "abc", {{"ROUT", "NONE", 0}}},
        {"F3", "03Axy,z", {{"ORD", "NONE", 0}, {"O3", "M", 3}}},
    };
    // Lives through the whole run, while its counterpart is made anew for each step and so has no
    // past to carry over.
    Formatter kept(&session());
    // In the second round the first step follows the last one, and the kept Formatter has already
    // met all the formats and maps.
    for (int round = 0; round < 2; ++round) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.input) + " " + step.data);
            Formatter fresh(&session());
            const Outcome expected = run(fresh, step);
            const Outcome seen = run(kept, step);
            EXPECT_EQ(seen.result, expected.result);
            EXPECT_EQ(seen.error, expected.error);
            EXPECT_EQ(seen.message, expected.message);
            EXPECT_EQ(seen.groups, expected.groups);
        }
    }
}

TEST_P(ReformatTest, EndlessIdenticalOccurrencesStop) {
    // O3 reads its input with access mode 1, so no instance ever runs out: each occurrence would
    // be the same as the one before. The build has to notice this by itself and gives up with
    // 1055, naming the repeated format.
    Compound(24, "OE", 1, {{20, 0, 1}});
    Queue("F3", "ABCxy,z", {"OE"});
    Messages messages;
    EXPECT_EQ(formatter->Reformat(11), 0);
    ASSERT_TRUE(messages.Has(1055));
    EXPECT_EQ(Messages::Parameters(*messages.First(1055)), std::vector<std::string>{"O3"});
}

// ---------------------------------------------------------------------------------------------
// Alternatives

TEST_P(ReformatTest, RepeatingAlternativeThatNeverEndsStops) {
    Compound(24, "ALTR", 3, {{20, 0, 1}});
    Queue("F3", "ABCxy,z", {"ALTR"});
    Messages messages;
    EXPECT_EQ(formatter->Reformat(11), 0);
    EXPECT_TRUE(messages.Has(1055));
}

TEST_P(ReformatTest, OrdinalOfRepeatingAlternativesThatNeverEndsStops) {
    Compound(24, "ALT1", 3, {{20}});
    // Here the alternative ends by itself, but the compound around it repeats without a count and
    // gets the same answer each time. The check has to work across the two levels.
    Compound(26, "ORA", 1, {{24, 0, 1}});
    Queue("F3", "ABCxy,z", {"ORA"});
    Messages messages;
    EXPECT_EQ(formatter->Reformat(11), 0);
    EXPECT_TRUE(messages.Has(1055));
}

TEST_P(ReformatTest, KindsWithoutOutputMessageInsideACompound) {
    // The kind is refused as a part just as it is at the top. Its failure stays within its own
    // group, and O3, registered after it, is written.
    Compound(24, "TAGGED", 2, {{20}});
    Compound(26, "HOLDS", 1, {{24}});
    Queue("F3", "ABCxy,z", {"HOLDS", "O3"});
    Messages messages;
    EXPECT_EQ(formatter->Reformat(11), 0);
    EXPECT_TRUE(messages.Has(1052));
    EXPECT_EQ(Bytes("O3"), "ABCxyz");
}

// ---------------------------------------------------------------------------------------------
// Condition fields

TEST_P(ReformatTest, MandatoryConditionFieldWithoutInput) {
    // A type 13 control asks whether its input is there. The field reads ABSENT, so the condition
    // does not hold.
    Control(214, "HAS", 13);
    FlatOutput(23, "OC13", {{9, 214, 9}});
    // The condition message is the optional part, so the compound goes on without it and writes O3
    // alone.
    Compound(24, "OCC", 1, {{23, 1}, {20}});
    Queue("F3", "ABCxy,z", {"OCC"});
    ASSERT_EQ(formatter->Reformat(11), 1) << formatter->GetErrorMessage();
    EXPECT_EQ(Bytes("OCC"), "ABCxyz") << "1038 leaves the message its bytes";

    // Alone, the condition field's message fails with 1038 naming the field.
    formatter->Cleanup();
    Queue("F3", "ABCxy,z", {"OC13"});
    Messages messages;
    EXPECT_EQ(formatter->Reformat(11), 0);
    ASSERT_TRUE(messages.Has(1038));
    EXPECT_EQ(Messages::Parameters(*messages.First(1038)), std::vector<std::string>{"ABSENT"});
    EXPECT_EQ(Bytes("OC13"), "<none>");
}

// ---------------------------------------------------------------------------------------------
// Rule-driven controls

class RuleDrivenTest : public ReformatTest {
  protected:
    void SetUp() override {
        ReformatTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The controls the scripts choose from: C1 copies the field's input, C2 writes ";"
        // whatever the input is. A field that gets C1 and one that gets C2 can be told apart in
        // the bytes.
        Control(220, "C1");
        Control(221, "C2", 3, 1, 0, kSemicolonLiteralId);
        // A type 11 field has the rules evaluated for the input format, here under
        // "VELDRA_FORMATTER/F3". The type 16 control below has them evaluated under its own name,
        // "VELDRA_OUTPUT_CONTROL/R16".
        Control(222, "BY_RULE", 11);
        Control(223, "R16", 16);
        rules = UseScriptedRules();
    }
    ScriptedRules* rules = nullptr;
};
QORV_DB_TEST_BACKENDS(RuleDrivenTest);

TEST_P(RuleDrivenTest, FirstProducingAlternativeWins) {
    FlatOutput(23, "OM", {{9, 200, 9}});
    // A type 11 field leaves a trace when it is built, because it evaluates the rules. The count
    // staying at 0 proves that the alternatives after the winner were not even tried.
    FlatOutput(25, "OLATE", {{8, 222, 2}});
    Compound(24, "ALT", 3, {{23}, {20}, {25}});
    Queue("F3", "ABCxy,z", {"ALT"});
    ASSERT_EQ(formatter->Reformat(11), 1) << formatter->GetErrorMessage();
    EXPECT_EQ(Bytes("ALT"), "ABCxyz");
    EXPECT_EQ(rules->evaluations["VELDRA_FORMATTER/F3"], 0) << "the third alternative was tried";
    AbstractParsedMessageInterface* view = Group("ALT")->GetParsedMessage(0)->view;
    ASSERT_EQ(view->GetFieldCount(), 1);
    int kind = 0;
    EXPECT_STREQ(view->GetComponent(0)->view->GetName(kind), "O3");
}

TEST_P(RuleDrivenTest, TwoControlsForOneFieldAreRefused) {
    FlatOutput(70, "O", {{7, 222, 1}});
    // Two subscriptions give the same field different controls. Neither wins: the message is
    // refused, and the report names the field and both controls.
    rules->rules["VELDRA_FORMATTER/F3"] = {{"S1", {FormatControl("F", "C1", "O")}}, {"S2", {FormatControl("F", "C2", "O")}}};
    Queue("F3", "ABCxy,z", {"O"});
    Messages messages;
    EXPECT_EQ(formatter->Reformat(11), 0);
    ASSERT_TRUE(messages.Has(1017));
    EXPECT_EQ(Messages::Parameters(*messages.First(1017)), (std::vector<std::string>{"F", "C1", "C2"}));
    EXPECT_EQ(Group("O")->GetMessageCount(), 0);

    // The same choice made twice is no conflict and counts as one.
    rules->rules["VELDRA_FORMATTER/F3"] = {{"S1", {FormatControl("F", "C1", "O")}}, {"S2", {FormatControl("F", "C1", "O")}}};
    formatter->Cleanup();
    Queue("F3", "ABCxy,z", {"O"});
    ASSERT_EQ(formatter->Reformat(11), 1) << formatter->GetErrorMessage();
    EXPECT_EQ(Bytes("O"), "ABC");
}

// A format whose load fails leaves none of its controls in the interface's control index: a later
// field of type 11 given a control of the same name loads that control by name.
TEST_P(RuleDrivenTest, AFailedLoadLeavesNoControlInTheIndex) {
    Control(230, "CA");
    OutputMasterRow broken;
    broken.id = 231;
    broken.name = "BROKEN";
    broken.control = 999;  // no such control descriptor
    ASSERT_EQ(broken.insert(session()), 1) << lastError(session());
    // CA loads well before BROKEN stops the format, so at the time of the failure the format has a
    // control to take back.
    FlatOutput(73, "BAD", {{1, 230, 1}, {2, 231, 2}});
    FlatOutput(70, "O", {{7, 222, 1}});
    rules->rules["VELDRA_FORMATTER/F3"] = {{"S1", {FormatControl("F", "CA", "O")}}};
    Queue("F3", "ABCxy,z", {"BAD", "O"});
    Messages messages;
    EXPECT_EQ(formatter->Reformat(11), 0);
    EXPECT_TRUE(messages.Has(1004));
    // Index 0 is BAD. O after it must find CA by loading it from the database under its name, and
    // not through an entry left by the failed format.
    EXPECT_EQ(mi->GetFailedMessageIndex(), 0);
    EXPECT_EQ(Bytes("O"), "ABC");
}

TEST_P(RuleDrivenTest, IncompleteOrUnknownActions) {
    FlatOutput(70, "O", {{7, 222, 1}});
    struct Case {
        ScriptedAction action;
        int code;
    } cases[] = {{{"OutputFormatControl", {{"FIELD_NAME", "F"}, {"FORMAT_CONTROL", "C1"}}}, 1015},
                 {{"somethingElse", {}}, 1016}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The first subscription is complete and would do by itself. The faulty action behind it
        // still fails the message, so actions are checked beyond the first match.
        rules->rules["VELDRA_FORMATTER/F3"] = {{"S1", {FormatControl("F", "C1", "O")}}, {"S2", {c.action}}};
        formatter->Cleanup();
        Queue("F3", "ABCxy,z", {"O"});
        Messages messages;
        EXPECT_EQ(formatter->Reformat(11), 0);
        EXPECT_TRUE(messages.Has(c.code));
    }
}

TEST_P(RuleDrivenTest, OptionValuesAreCut) {
    FlatOutput(70, "O", {{7, 222, 1}});
    rules->rules["VELDRA_FORMATTER/F3"] = {{"S1", {FormatControl("F", std::string(200, 'Q'), "O")}}};
    Queue("F3", "ABCxy,z", {"O"});
    Messages messages;
    EXPECT_EQ(formatter->Reformat(11), 0);
    ASSERT_TRUE(messages.Has(1013));
    // Of the 200 characters 123 are kept, and the shortened name is the one that is looked up and
    // reported.
    EXPECT_EQ(Messages::Parameters(*messages.First(1013)), std::vector<std::string>{std::string(123, 'Q')});
}

TEST_P(RuleDrivenTest, OutputControlFieldsUseTheReformatListOnlyWhenRepeating) {
    // G comes first on purpose: its type 11 control has the format-control list filled before F,
    // of type 16, is built and may look into it.
    FlatOutput(70, "O", {{8, 222, 2}, {7, 223, 1}});
    Compound(71, "OREP", 1, {{70, 0, 1, 30, 1}});
    rules->rules["VELDRA_FORMATTER/F3"] = {{"S1", {FormatControl("G", "C1", "O"), FormatControl("F", "C1", "O")}}};
    // The two lists disagree about F, C1 in one and C2 in the other, so the bytes tell which one
    // was used: "ABC" for C1, ";" for C2.
    rules->rules["VELDRA_OUTPUT_CONTROL/R16"] = {{"S2", {FormatControl("F", "C2", "O")}}};
    Queue("F3", "ABCxy,z", {"O"});
    ASSERT_EQ(formatter->Reformat(11), 1) << formatter->GetErrorMessage();
    EXPECT_EQ(Bytes("O"), "xyABC") << "outside a repetition: the format-control list";

    // The rules now name OREP, the registered output, although the fields still sit in O. Control
    // 30 with a count of 1 makes O a repeating part without changing how often it is written.
    rules->rules["VELDRA_FORMATTER/F3"] = {
        {"S1", {FormatControl("G", "C1", "OREP"), FormatControl("F", "C1", "OREP")}}};
    rules->rules["VELDRA_OUTPUT_CONTROL/R16"] = {{"S2", {FormatControl("F", "C2", "OREP")}}};
    formatter->Cleanup();
    Queue("F3", "ABCxy,z", {"OREP"});
    ASSERT_EQ(formatter->Reformat(11), 1) << formatter->GetErrorMessage();
    EXPECT_EQ(Bytes("OREP"), "xy;") << "inside a repetition: the reformat list";
}

TEST_P(RuleDrivenTest, ReformatActionsBuildNestedGroups) {
    FlatOutput(70, "O", {{7, 223, 1}});
    FlatOutput(72, "TGT", {{1, 200, 1}});
    // Three actions in one subscription. The first reformat is performed; the two behind it, a
    // second reformat and a format control, are not, and travel on with the nested message for
    // whoever handles it next.
    rules->rules["VELDRA_OUTPUT_CONTROL/R16"] = {
        {"S1", {ReformatTo("TGT"), ReformatTo("TGT2"), FormatControl("F", "C1", "O")}}};
    Queue("F3", "ABCxy,z", {"O"});
    // The result is left unchecked, as the test looks at the nested group and not at what becomes
    // of O.
    formatter->Reformat(11);
    OutMsgGroupInterface* target = Group("TGT");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->IsNested(), 1);
    ASSERT_EQ(target->GetMessageCount(), 1);
    EXPECT_EQ(Bytes("TGT"), "ABC");
    EXPECT_EQ(target->GetParsedMessageCount(), 1);
    EXPECT_EQ(Group("TGT2"), nullptr) << "the second reformat of a subscription is not performed";

    RulesSubscriptionList* carried = target->GetMessage(0)->message->GetSubscriptionList();
    ASSERT_NE(carried, nullptr);
    ASSERT_EQ(carried->size(), 1);
    RulesActionList* actions = carried->getFirst()->getActionList();
    // What is left of the subscription once the performed action is taken out: the reformat to
    // TGT2 first, then the format control.
    ASSERT_EQ(actions->size(), 2);
    std::string name;
    actions->getFirst()->getName(name);
    EXPECT_EQ(name, "reformat");
    std::string option;
    actions->getFirst()->getOptionList()->getFirst()->getValue(option);
    EXPECT_EQ(option, "TGT2");

    // A nested group is built on demand only.
    const int evaluations = rules->evaluations["VELDRA_OUTPUT_CONTROL/R16"];
    formatter->Reformat(11);
    EXPECT_EQ(rules->evaluations["VELDRA_OUTPUT_CONTROL/R16"], evaluations + 1);
    // One more message, made by the nested reformat of the second run. Had Reformat also built TGT
    // as a group of its own, there would be three.
    EXPECT_EQ(target->GetMessageCount(), 2);
}

// A nested reformat of a format that the enclosing build has already used through a map, built
// without one: the enclosing message keeps its mapped fields.
TEST_P(RuleDrivenTest, NestedReformatOfAFormatTheEnclosingBuildMaps) {
    ASSERT_EQ(insertMap(session(), 500, "M", 1), 1) << lastError(session());
    ASSERT_EQ(insertMapEntry(session(), 500, 2, 3, -1, -1, -1, -1), 1) << lastError(session());  // B reads C
    // G (type 11) has the rules evaluated; F (type 16) asks for the nested reformat and is then given C1.
    FlatOutput(70, "O16", {{8, 222, 2}, {7, 223, 1}});
    // O3 is built first, with the map, and O16 then asks for a nested O3 without one. Both use the
    // same loaded format while the enclosing message is still being built.
    Compound(71, "OC", 1, {{20}, {70}});
    rules->rules["VELDRA_FORMATTER/F3"] = {{"S1", {FormatControl("F", "C1", "OC")}}};
    rules->rules["VELDRA_OUTPUT_CONTROL/R16"] = {{"S2", {ReformatTo("O3")}}};
    buffer = "ABCxy,z";
    formatter->AddInputMessage(Text("F3"), buffer.data(), static_cast<int>(buffer.size()), 1);
    ASSERT_GE(formatter->AddOutputFormat(Text("OC"), Text("M"), 1), 0) << formatter->GetErrorMessage();
    ASSERT_EQ(formatter->Reformat(11), 1) << formatter->GetErrorMessage();
    // The mapped O3 gives "ABC", then "z" for B read from C, then "z" for C. O16 adds "xy" for G
    // and "ABC" for F. In the nested O3 B has its own input again, which gives "ABCxyz".
    EXPECT_EQ(Bytes("OC"), "ABCzzxyABC");
    EXPECT_EQ(Bytes("O3"), "ABCxyz");
    AbstractParsedMessageInterface* view = Group("OC")->GetParsedMessage(0)->view;
    ASSERT_EQ(view->GetFieldCount(), 2);
    // The view is read after the nested build is over, so a B that had been bound anew to its
    // unmapped input would show "x" here.
    AbstractParsedMessageInterface* mapped = view->GetComponent(0)->view;
    ASSERT_EQ(mapped->GetFieldCount(), 3);
    EXPECT_STREQ(mapped->GetField(1)->view->GetName(), "B");
    int length = 0;
    EXPECT_EQ(std::string(mapped->GetField(1)->view->GetAsciiData(length), 1), "z");
}

TEST_P(RuleDrivenTest, SelfNestingStopsAtItsDepthLimit) {
    Control(224, "RSELF", 16);
    FlatOutput(70, "O", {{7, 223, 1}});
    // TGT holds a field whose rules ask for TGT again, so each nested build starts the next one.
    FlatOutput(72, "TGT", {{7, 224, 1}});
    rules->rules["VELDRA_OUTPUT_CONTROL/R16"] = {{"S1", {ReformatTo("TGT")}}};
    rules->rules["VELDRA_OUTPUT_CONTROL/RSELF"] = {{"S1", {ReformatTo("TGT")}}};
    Queue("F3", "ABCxy,z", {"O"});
    formatter->Reformat(11);
    // One evaluation for each level that was entered, up to the limit. The refusal at the bottom
    // fails the levels above it in turn, which is why TGT ends without a message.
    EXPECT_EQ(rules->evaluations["VELDRA_OUTPUT_CONTROL/RSELF"], MessageInterface::kMaxNestedReformats);
    ASSERT_NE(Group("TGT"), nullptr);
    EXPECT_EQ(Group("TGT")->GetMessageCount(), 0);
}

TEST_P(RuleDrivenTest, FailedEvaluationsAreTold) {
    FlatOutput(70, "O", {{7, 222, 1}});
    // Just the next evaluation fails. The text of the engine's GetErrorMessage comes back as the
    // parameter of report 1014.
    rules->failEvaluations = 1;
    Queue("F3", "ABCxy,z", {"O"});
    Messages messages;
    EXPECT_EQ(formatter->Reformat(11), 0);
    ASSERT_TRUE(messages.Has(1014));
    EXPECT_EQ(Messages::Parameters(*messages.First(1014)), std::vector<std::string>{"scripted failure"});
}

// Whatever is thrown while a message is built stops at the engine's edge: Reformat answers 0 with an
// out-of-memory or a general failure report that keeps the thrown text, and the next one builds.
TEST_P(RuleDrivenTest, ExceptionsStopAtTheEngineEdge) {
    FlatOutput(70, "O", {{7, 222, 1}});
    struct Case {
        const char* name;
        std::function<void()> thrower;
        int code;
        const char* text;
    } cases[] = {
        {"runtime_error", [] { throw std::runtime_error("connection to the server was lost"); }, 1079,
         "connection to the server was lost"},
        {"int", [] { throw 7; }, 1079, ""},
        {"bad_alloc", [] { throw std::bad_alloc(); }, 1045, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hook runs inside EvalFields, so the exception starts deep in the build of a field
        // and has to pass all of it on its way out.
        rules->onEvaluation = c.thrower;
        formatter->Cleanup();
        Queue("F3", "ABCxy,z", {"O"});
        Messages messages;
        // Neither of the values Reformat answers in these tests, so a call that ended without
        // assigning would not pass for a 0.
        int result = -1;
        EXPECT_NO_THROW(result = formatter->Reformat(11));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(formatter->GetErrorCode(), c.code);
        EXPECT_NE(std::string(formatter->GetErrorMessage()).find(c.text), std::string::npos)
            << formatter->GetErrorMessage();
        EXPECT_TRUE(messages.Has(c.code));
    }
    // The same Formatter goes on after the three exceptions. The rules have no script now, and F,
    // given no control by them, copies its input.
    rules->onEvaluation = nullptr;
    formatter->Cleanup();
    Queue("F3", "ABCxy,z", {"O"});
    ASSERT_EQ(formatter->Reformat(11), 1) << formatter->GetErrorMessage();
    EXPECT_EQ(Bytes("O"), "ABC");
}

TEST_P(ReformatTest, EngineCreationIsRetried) {
    int calls = 0;
    mi->SetRulesEngineFactory([&calls](ZRSesDBBase*) -> VRule* {
        ++calls;
        // Null means that no engine could be made. The failure, 1011, is not remembered: the
        // second Reformat asks the factory again, which the count of 2 shows.
        return nullptr;
    });
    Queue("F3", "ABCxy,z", {"O3"});
    EXPECT_EQ(formatter->Reformat(11), 0);
    EXPECT_EQ(formatter->GetErrorCode(), 1011);
    EXPECT_EQ(formatter->Reformat(11), 0);
    EXPECT_EQ(calls, 2);
    mi->SetRulesEngineFactory([](ZRSesDBBase* s) { return CreateRulesEngine(s, 1, nullptr); });
    // The queued message has survived both failures, so it is reformatted now without being added
    // again.
    EXPECT_EQ(formatter->Reformat(11), 1);
    EXPECT_EQ(Bytes("O3"), "ABCxyz");
}

// ---------------------------------------------------------------------------------------------
// Text literals across process encodings

// The process encoding for a scope, as SYSTEM_ENCODING_OVERRIDE makes it at start: sessions opened
// in the scope exchange their texts in it.
class ProcessEncoding {
  public:
    // The encoding in force is saved before anything is changed. An unknown name is reported as a
    // failure and leaves the default as it was, so the destructor has nothing wrong to restore.
    explicit ProcessEncoding(const char* name) : old(QORV::UTIK::I18NEncoding::GetDefaultContext()) {
        const QORV::UTIK::I18NEncodingContext* context = QORV::UTIK::I18NEncoding::GetContext(name);
        EXPECT_NE(context, nullptr) << name;
        if (context != nullptr) QORV::UTIK::I18NEncoding::SetDefaultContext(context);
    }
    ~ProcessEncoding() { QORV::UTIK::I18NEncoding::SetDefaultContext(old); }
    // A copy would set the saved encoding a second time, possibly after another scope had begun.
    ProcessEncoding(const ProcessEncoding&) = delete;
    ProcessEncoding& operator=(const ProcessEncoding&) = delete;

  private:
    const QORV::UTIK::I18NEncodingContext* old;
};

// ISO-8859-1 text in another encoding.
std::string FromLatin1(const std::string& text, const char* encoding) {
    // Converts exactly or not at all. "\xE9" stays one byte in ISO-8859-1 and becomes the two
    // bytes C3 A9 in UTF-8. If an encoding is unknown or a character has no counterpart, the
    // marker text comes back and the comparison it is used in fails visibly.
    std::string out;
    const QORV::UTIK::I18NEncodingContext* latin = QORV::UTIK::I18NEncoding::GetContext("ISO-8859-1");
    const QORV::UTIK::I18NEncodingContext* to = QORV::UTIK::I18NEncoding::GetContext(encoding);
    if (latin == nullptr || to == nullptr || !QORV::UTIK::I18NConvertExactly(text, *latin, *to, out))
        return "<no conversion>";
    return out;
}

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that bytes from 80 up shift to an index between 0 and 15: E9 gives "E9 ". The
    // blank after each byte also separates the dump from the words that follow it in the failure
    // text.
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
        out += ' ';
    }
    return out;
}

// A text literal as its maker writes it: in the session's encoding, its length the bytes the
// database stores.
int InsertTextLiteral(ZRSesDBBase& s, int32_t id, const std::string& latin1) {
    const char* client = s.getProperty(ZR_SES_CLIENT_ENCODING);
    const char* stored = s.getProperty(ZR_SES_DB_ENCODING);
    // Two conversions of one text: the value goes out in the session's encoding, the length is
    // counted in the stored one. For "é" sent as one byte to a UTF-8 database the length is 2.
    const std::string value = FromLatin1(latin1, client != nullptr ? client : "");
    const std::string bytes = FromLatin1(latin1, stored != nullptr ? stored : "");
    return insertLiteralRow(s, id, 1, static_cast<int32_t>(bytes.size()), value);
}

// Literal "é" (60) in every place a field control or an input field takes a text literal.
//   Input "LATIN": A three bytes, B up to an "é", C the rest; "ABCxyézéé" gives "ABC", "xy", "zéé".
//   Input "PLAIN": the same up to a "," (63); "ABCxy,zéé" gives the same fields.
//   One output format per use, each of one field: "é" after A; B padded with "é" to four characters;
//   "é" for an absent field; trailing "é" trimmed from C; the literal field "é"; C "zéé" replaced by
//   "é!".
struct LiteralUse {
    const char* format;
    int32_t fieldId;
    int32_t input;
    int32_t fieldType;
    // 0 where the use has no control row, as with the literal field, whose text hangs on the
    // output control itself.
    int32_t controlType;
    // The placeholder takes the id of the control, which is worked out when the row is inserted.
    const char* controlRow;
    // Converted to the encoding of the output message before it is compared.
    const char* expected;  // ISO-8859-1
};
const LiteralUse kLiteralUses[] = {
    {"E_AFFIX", 21, 1, 1, 2,
     "INSERT INTO ZRF_FIX (CNTL_ID, LITRL_ID, PLACE_ID, NULL_ACTION_IND) VALUES (?, 60, 2, 0)", "ABC\xE9"},
    {"E_PAD", 22, 2, 1, 4,
     "INSERT INTO ZRF_LGTH (CNTL_ID, LITRL_ID, DATA_LEN, DATA_LEN_UNITS) VALUES (?, 60, 4, 0)", "xy\xE9\xE9"},
    {"E_DEFAULT", 23, 9, 1, 3, "INSERT INTO ZRF_DEFAULT (CNTL_ID, LITRL_ID) VALUES (?, 60)", "\xE9"},
    {"E_TRIM", 24, 3, 1, 12, "INSERT INTO ZRF_TRIM (CNTL_ID, TRIM_CHAR_ID, TRIM_ID) VALUES (?, 60, 2)", "z"},
    {"E_LITERAL", 25, 0, 3, 0, nullptr, "\xE9"},
    {"E_SUBSTITUTE", 26, 3, 1, 1,
     "INSERT INTO ZRF_SUBSTITUTE (CNTL_ID, SEQ_NUM, IN_LITRL_ID, OUT_LITRL_ID, OUTPUT_DATA_TYPE) VALUES (?, "
     "1, 61, 62, 1)",
     "\xE9!"},
};

bool DefineLiteralUses(ZRSesDBBase& s) {
    // Everything is chained with &&, so the first insert that fails stops the ones after it, and
    // the session's last error is still the one that tells why.
    bool ok = InsertTextLiteral(s, 60, "\xE9") == 1 && InsertTextLiteral(s, 61, "z\xE9\xE9") == 1 &&
              InsertTextLiteral(s, 62, "\xE9!") == 1 && InsertTextLiteral(s, 63, ",") == 1;
    for (int32_t id = 1; id <= 3; ++id)
        ok = ok && insertField(s, id, std::string(1, static_cast<char>('A' + id - 1))) == 1;
    ok = ok && insertField(s, 9, "ABSENT") == 1;
    // One input control per way a field ends: after three bytes, at the literal "é", at the comma,
    // or with the message. The comma's control is a copy of b with another id and delimiter, so it
    // ends its field in the same manner.
    InputControlRow a, b, comma, c;
    a.id = 101;
    a.dataLength = 3;
    b.id = 102;
    b.dataTerm = 1;
    b.dataDelimiter = 60;
    comma = b;
    comma.id = 104;
    comma.dataDelimiter = 63;
    c.id = 103;
    ok = ok && a.insert(s) == 1 && b.insert(s) == 1 && comma.insert(s) == 1 && c.insert(s) == 1;
    const struct {
        int32_t id;
        const char* name;
        int32_t b;
    } inputs[] = {{49, "PLAIN", 104}, {50, "LATIN", 102}};
    for (const auto& in : inputs) {
        ok = ok && insertFormat(s, in.id, in.name, true) == 1 &&
             insertFlatFormatRow(s, in.id, 1, 0, 0, kNullLiteralId) == 1 &&
             insertInputFormatField(s, in.id, 1, 1, 101) == 1 &&
             insertInputFormatField(s, in.id, 2, 2, in.b) == 1 &&
             insertInputFormatField(s, in.id, 3, 3, 103) == 1;
    }
    int32_t id = 50;
    for (const LiteralUse& use : kLiteralUses) {
        // Output formats take the ids from 51 on, behind the two inputs 49 and 50. Their controls
        // get the same number plus 600, so E_AFFIX is format 51 with control 651.
        ++id;
        OutputMasterRow control;
        control.id = 600 + id;
        control.fieldType = use.fieldType;
        // Input 9 is the absent field, which a mandatory control would insist on.
        control.optional = use.input == 9 ? 1 : 0;
        if (use.controlRow != nullptr) {
            control.control = 600 + id;
            ok = ok &&
                 insertControl(s, control.control, std::string(use.format) + "_CNTL", use.controlType) == 1 &&
                 qorv::testing::exec(s, use.controlRow, {ZRSqlParam(control.control)}) == 1;
        } else {
            control.fieldValue = 60;
        }
        ok = ok && control.insert(s) == 1 && insertField(s, use.fieldId, use.format) == 1 &&
             insertFormat(s, id, use.format, false) == 1 &&
             insertFlatFormatRow(s, id, 1, 0, 0, kNullLiteralId) == 1 &&
             insertOutputFormatField(s, id, 1, use.fieldId, control.id, use.fieldType == 3 ? 0 : 1, 0,
                                     use.input) == 1;
    }
    return ok;
}

// The bytes of the first message of an output group, "<none>" without one.
std::string FirstMessage(Formatter& f, const char* format) {
    // Like the fixture's Bytes, but for a Formatter handed in, since the test below works with one
    // of its own on its own database.
    OutMsgGroup* handle = f.GetOutMsgGroup(Text(format));
    auto* group = handle != nullptr ? static_cast<OutMsgGroupInterface*>(handle->group) : nullptr;
    OutMsg* message = group != nullptr ? group->GetMessage(0) : nullptr;
    if (message == nullptr) return "<none>";
    return std::string(message->message->GetData(), static_cast<size_t>(message->message->GetLength()));
}

// A text literal is held in the encoding its session delivers texts in, whatever the product row
// names: "é" defined under either process encoding and used under either, on SQLite files that store
// either (PostgreSQL stores UTF-8), reaches input and output messages of either encoding as "é".
TEST_P(ReformatTest, TextLiteralsKeepTheirCharacterAcrossProcessEncodings) {
    const char* const encodings[] = {"ISO-8859-1", "UTF-8"};
    struct Message {
        const char* format;
        const char* in;
        const char* out;
    };
    // Two input formats in two input and two output encodings make eight messages for each pair of
    // maker and user, and each of them is written through all six uses.
    std::vector<Message> messages;
    for (const char* format : {"PLAIN", "LATIN"})
        for (const char* in : encodings)
            for (const char* out : encodings) messages.push_back({format, in, out});

    for (const char* maker : encodings) {
        for (const char* user : encodings) {
            SCOPED_TRACE(std::string("defined under ") + maker + ", used under " + user);
            // A database of its own for each pair: definitions are cached as first read.
            std::unique_ptr<TestDatabase> db;
            {
                // In force before the database is created, because a session takes on the encoding
                // when it is opened. The scope ends with that session closed and the former
                // encoding back.
                ProcessEncoding made(maker);
                std::string why;
                db = TestDatabase::createEmpty(GetParam(), &why);
                ASSERT_TRUE(db) << why;
                ASSERT_EQ(zr::db::installSchema(db->session(), &why), 1) << why;
                ASSERT_TRUE(DefineLiteralUses(db->session())) << lastError(db->session());
                db->closeSession();
            }
            // Set before the new session is opened, so that the literals are delivered in the
            // user's encoding, which may differ from the one they were defined under.
            ProcessEncoding used(user);
            std::unique_ptr<ZRSesDBBase> s = db->openSession();
            ASSERT_TRUE(s);
            auto f = std::make_unique<Formatter>(s.get());
            for (const Message& m : messages) {
                SCOPED_TRACE(std::string(m.format) + " input in " + m.in + ", output in " + m.out);
                ASSERT_EQ(f->SetInputCodeSet(m.in), 1);
                ASSERT_EQ(f->SetOutputCodeSet(m.out), 1);
                // The delimiter is part of the text that gets converted below. In a UTF-8 message
                // the "é" that ends B is therefore two bytes, and the literal has to match both.
                const char* delimiter = std::string(m.format) == "PLAIN" ? "," : "\xE9";
                std::string data = FromLatin1(std::string("ABCxy") + delimiter + "z\xE9\xE9", m.in);
                f->AddInputMessage(Text(m.format), data.data(), static_cast<int>(data.size()), 1);
                for (const LiteralUse& use : kLiteralUses)
                    ASSERT_GE(f->AddOutputFormat(Text(use.format), Text("NONE"), 0), 0) << use.format;
                EXPECT_EQ(f->Reformat(11), 1) << f->GetErrorMessage();
                for (const LiteralUse& use : kLiteralUses) {
                    const std::string written = FirstMessage(*f, use.format);
                    const std::string expected = FromLatin1(use.expected, m.out);
                    EXPECT_EQ(written, expected)
                        << use.format << ": " << Hex(written) << "instead of " << Hex(expected);
                }
            }
            // The Formatter works on the session, so it goes first, and both go before the
            // database that was opened for them.
            f.reset();
            s.reset();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Groups and the sorter without a database

class Keyed : public FlatOutputMessage {
  public:
    explicit Keyed(int key) : FlatOutputMessage(nullptr, 0), key(key) {}
    // Answers the key for whichever field the sorter asks about, so the order can be tested
    // without fields or input.
    int GetFieldIndex(int) override { return key; }
    int key;
};

TEST(OutputGroupTest, SorterHandsOutInInputOrder) {
    Keyed a(7), b(3), c(-1);
    ZRFMessageSorterByVector sorter;
    // Added in the order 7, 3, -1 and expected back as -1, 3, 7: a message whose field has no
    // place in the input sorts to the front.
    for (Keyed* m : {&a, &b, &c}) EXPECT_EQ(sorter.Add(m, 5), 0);
    sorter.Sort();
    ASSERT_EQ(sorter.GetCount(), 3);
    EXPECT_EQ(sorter.GetMessage(0), &c);
    EXPECT_EQ(sorter.GetMessage(1), &b);
    EXPECT_EQ(sorter.GetMessage(2), &a);
}

TEST(OutputGroupTest, AFlatMessageMadeWhereOthersWereDeletedStartsAsNew) {
    // Leaves used blocks behind, one from a larger derived class and one from a plain flat
    // message, for the messages below to be placed on.
    delete new Keyed(4);
    delete new (std::nothrow) FlatOutputMessage(nullptr, 2);
    // Two rounds, so the second message may stand where the first was deleted. Its instance number
    // must be its own, and the other values those of a message just made.
    for (int instance : {5, 6}) {
        auto* message = new (std::nothrow) FlatOutputMessage(nullptr, instance);
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->GetInstanceNumber(), instance);
        EXPECT_EQ(message->GetFieldCount(), 0);
        EXPECT_EQ(message->HasContent(), 1);
        EXPECT_EQ(message->GetStopPosition(), 0);
        // No field is chosen with -1, and the answer is -1 as well, not a read before the first
        // field.
        EXPECT_EQ(message->GetFieldIndex(-1), -1);
        delete message;
    }
}

// A deleted flat message's block is kept for the next one; under the address sanitizer it stays
// poisoned while kept, so a read through a stale pointer is still reported.
TEST(OutputGroupTest, AKeptFlatMessageBlockIsPoisonedUntilReused) {
#if defined(__SANITIZE_ADDRESS__)
    auto* message = new (std::nothrow) FlatOutputMessage(nullptr, 1);
    ASSERT_NE(message, nullptr);
    // The address is kept apart from the object, to be asked about after the delete without
    // touching the memory itself.
    void* block = message;
    delete message;
    EXPECT_NE(__asan_address_is_poisoned(block), 0);
    // The last byte is checked as well as the first, so the whole block is covered and not just
    // its head.
    EXPECT_NE(__asan_address_is_poisoned(static_cast<char*>(block) + sizeof(FlatOutputMessage) - 1), 0);
    auto* again = new (std::nothrow) FlatOutputMessage(nullptr, 2);
    ASSERT_EQ(static_cast<void*>(again), block);
    // Null here means that no byte of the region is poisoned: the block has been opened in full
    // before the constructor writes to it.
    EXPECT_EQ(__asan_region_is_poisoned(block, sizeof(FlatOutputMessage)), nullptr);
    EXPECT_EQ(again->GetInstanceNumber(), 2);
    delete again;
    // A larger block of a derived class goes back to the heap, never to the next flat message.
    struct Larger : FlatOutputMessage {
        // The added payload makes this class larger than the blocks that are kept, so its block
        // does not fit in among them.
        Larger() : FlatOutputMessage(nullptr, 0) {}
        char payload[64] = {};
    };
    FlatOutputMessage* derived = new Larger;
    void* derivedBlock = derived;
    // Deleted through a pointer to the base class. The size that counts is still that of the
    // derived object.
    delete derived;
    auto* next = new (std::nothrow) FlatOutputMessage(nullptr, 3);
    EXPECT_NE(static_cast<void*>(next), derivedBlock);
    delete next;
#else
    GTEST_SKIP() << "built without the address sanitizer";
#endif
}

TEST(OutputGroupTest, LengthsAreSummedIn64Bits) {
    struct Case {
        // A refused part leaves the total as it was, which the column after checks. The part of 1
        // << 40 would be 0 if it were cut to 32 bits and would then pass as nothing added; a
        // negative part is refused too.
        int total;
        int64_t part;
        bool added;
        int after;
    } cases[] = {
        {0, 0, true, 0},
        {INT32_MAX - 1, 1, true, INT32_MAX},
        {INT32_MAX, 0, true, INT32_MAX},
        {INT32_MAX, 1, false, INT32_MAX},
        {INT32_MAX - 5, INT32_MAX, false, INT32_MAX - 5},
        {1, int64_t{1} << 40, false, 1},
        {7, -1, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " + " + std::to_string(c.part));
        // A copy, as the sum is written back into the argument.
        int total = c.total;
        EXPECT_EQ(AddOutputLength(total, c.part), c.added);
        EXPECT_EQ(total, c.after);
    }
}

// Components of given lengths, measured but never assembled.
class Sized : public OutputMessage {
  public:
    explicit Sized(int n) : OutputMessage(nullptr), n(n) {}
    // Reports a failure when it is called, because the lengths here are refused or only measured
    // and no byte may be written.
    int Assemble(char*, int offset) override {
        ADD_FAILURE() << "assembled";
        return offset;
    }
    int Generate(MessageInterface*, OutMsgGroup*, ZRFieldContainer*, char**, int*, int, int, unsigned) override {
        return n;
    }
    int GetLength() override { return n; }
    int GetKind() override { return 1; }
    int HasContent() override { return 1; }
    int Build(MessageInterface*, OutMsgGroup*, ZRFieldContainer*, int, int, int, ComponentControl*) override {
        return 1;
    }
    int n;
};
class Components : public CompoundOutputMessage {
  public:
    explicit Components(std::vector<int> lengths) : CompoundOutputMessage(nullptr, 0), lengths(std::move(lengths)) {}
    int Build(MessageInterface*, OutMsgGroup*, ZRFieldContainer*, int, int, int, ComponentControl*) override {
        // The parts are made during Build, so a compound has no length until it has been built.
        for (int n : lengths) Append(new Sized(n));
        return 1;
    }
    std::vector<int> lengths;
};

TEST(OutputGroupTest, AMessagePastTheLargestLengthIsRefusedBeforeItIsAssembled) {
    struct Case {
        std::vector<int> lengths;
        // The first case lands exactly on the largest length and is allowed; INT32_MAX / 2 + 1
        // taken twice is one more and is refused. Three times 1500000000 is 4500000000, which
        // wraps to the harmless looking 205032704 in 32 bits, so a check for a negative sum would
        // not catch it.
        int expected;
    } cases[] = {
        {{INT32_MAX - 10, 10}, INT32_MAX},
        {{INT32_MAX / 2 + 1, INT32_MAX / 2 + 1}, 0},
        {{1500000000, 1500000000, 1500000000}, 0},
        {{INT32_MAX, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // 2 builds and measures, 8 would also write. For a refused length both must answer 0 and
        // leave the buffer pointer null.
        for (unsigned flags : {2u, 8u}) {
            if (flags == 8u && c.expected != 0) continue;  // no buffer of 2 GiB in a test
            Messages messages;
            Components message(c.lengths);
            char* bytes = nullptr;
            int length = -1;
            EXPECT_EQ(message.Generate(nullptr, nullptr, nullptr, &bytes, &length, -1, -1, flags), c.expected);
            EXPECT_EQ(bytes, nullptr);
            EXPECT_EQ(message.GetLength(), c.expected);
            if (c.expected == 0) {
                const QORV::UTIK::UserMessage* refused = messages.First(1053);
                ASSERT_NE(refused, nullptr);
                EXPECT_EQ(refused->GetParameter(0).GetString(), "length");
            }
        }
        // Measured alone, without a build first.
        Components measured(c.lengths);
        // Build is called by hand here, without Generate around it, so that GetLength has to do
        // the adding and the refusing itself.
        measured.Build(nullptr, nullptr, nullptr, 0, -1, -1, nullptr);
        Messages messages;
        EXPECT_EQ(measured.GetLength(), c.expected);
    }
}

TEST(OutputGroupTest, ControlListsOfAGroup) {
    OutMsgGroupInterface group("G", nullptr);
    group.SetReformatEntry("A", "X");
    group.SetReformatEntry("B", "Z");
    // The reformat list holds one control per field, so this replaces "X" and the count stays at
    // 2.
    group.SetReformatEntry("A", "Y");
    // Entries are looked up in the sorted list, and the index found is a place in that order. A
    // new entry calls for another sort before the next search.
    group.SortReformatList();
    ASSERT_EQ(group.GetReformatCount(), 2);
    const int a = group.FindReformatEntry("A");
    ASSERT_EQ(a, 0);
    EXPECT_STREQ(group.GetReformatControlName(a), "Y");
    EXPECT_EQ(group.FindReformatEntry("C"), -1);
    group.ClearReformatList();
    EXPECT_EQ(group.GetReformatCount(), 0);

    group.AddFormatControl("A", "X");
    group.AddFormatControl("B", "Y");
    // The format-control list keeps repeated entries, unlike the reformat list. Sorted, the three
    // stand as A, A, B, which puts B at index 2.
    group.AddFormatControl("A", "X");
    group.SortFormatControls();
    EXPECT_EQ(group.FindFormatControl("A"), 0);
    EXPECT_STREQ(group.GetFormatControlField(2), "B");
    const char *field = nullptr, *first = nullptr, *second = nullptr;
    // Two equal entries for A agree with each other and are no conflict. Sorting beforehand brings
    // the entries of one field together.
    EXPECT_FALSE(OutMsgGroupInterface::FindConflict(group.GetFormatControls(), field, first, second));
    // Now A has both "W" and "X", and the field is named as the one in conflict.
    group.AddFormatControl("A", "W");
    group.SortFormatControls();
    ASSERT_TRUE(OutMsgGroupInterface::FindConflict(group.GetFormatControls(), field, first, second));
    EXPECT_STREQ(field, "A");
}

TEST(OutputGroupTest, MessagesKeepTheirSubscriptionLists) {
    OutMsgGroupInterface group("G", nullptr);
    // A null message is ignored and does not take a place in the group.
    group.AddOutMsg(nullptr);
    EXPECT_EQ(group.GetMessageCount(), 0);
    // Three characters without an end mark, so the length given along with them is what tells
    // where they stop.
    auto* bytes = new char[3]{'a', 'b', 'c'};
    auto* message = new OutMsg(new OutMsgInterface(bytes, 3));
    auto* list = new RulesSubscriptionList;
    // Set before the message goes into the group, and expected back as the same object, not as a
    // copy.
    message->message->SetSubscriptionList(list);
    group.AddOutMsg(message);
    ASSERT_EQ(group.GetMessageCount(), 1);
    EXPECT_EQ(group.GetMessage(0)->message->GetSubscriptionList(), list);
    EXPECT_EQ(group.GetMessage(0)->message->GetLength(), 3);
}

}  // namespace
}  // namespace output_test
