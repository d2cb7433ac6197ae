// Tracer as a process over a rule base made as an administrator makes it, the trace against the
// engine's own evaluation, and the trace object in-process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fmgr/tests/fmgrkit.h"
#include "pvx26base/zrsqlobj.h"
#include "pvx26tools/zrerror.h"
#include "ruletrace.h"
#include "testing/cataloguelint.h"
#include "testing/dbfixture.h"
#include "testing/dumptables.h"
#include "testing/programrunner.h"
#include "testing/rmgrfixtures.h"
#include "testing/rulesfixtures.h"
#include "testing/sessionsconf.h"
#include "testing/testenv.h"
#include "tools/common/tests/unreadabledb.h"
#include "utik21/i18n.h"
#include "utik21/logobject.h"
#include "utik21/usermessage.h"
#include "xrengine/formatter.h"
#include "xrengine/rules_operation.h"
#include "xrengine/rules_results.h"
#include "xrengine/rules_rfieldlist.h"
#include "xrengine/rules_rulesobj.h"
#include "xrengine/rules_vrule.h"
#include "xrformats/zrfmgrcapi.h"
#include "xrrules/zrrmgrset.h"

using qorv::testing::ProgramResult;
using qorv::testing::ProgramSpec;
using qorv::testing::RunProgram;
using qorv::testing::SessionsConfEntry;
using qorv::testing::TempDir;
using qorv::testing::writeSessionsConf;

namespace {

// Runs the Tracer executable against a rule base built through the manager interfaces, and
// compares its output, error text and exit status with text assembled from the message catalogue
// and with the engine's own evaluation. Most database tests call makeRB first and then start a
// process through spec, run or trace. Expected output is joined from header, one block per
// argument, a result line and the routing lines; Parse takes real output apart in the same order.
// A dump taken before and after many of the runs shows that tracing changed no row. Later tests
// call the trace object, its table functions and the catalogue lint in-process, and run the tool
// on databases that refuse a read.
const char* const kApp = "PAYMENTS";
const char* const kMsg = "PAYMENT";

// The shipped text of a message of the tool's set with text parameters.
std::string T(int index, const std::vector<std::string>& parameters = {}) {
    // The plain numbers passed to T in this document are catalogue indexes, cast here to the
    // enumeration. Parameters are added as strings in the given order, so their order must follow
    // the conversions of the message. A message with an integer parameter needs T82's way of
    // building it.
    QORV::UTIK::UserMessage message = qorv::tools::TracerMessage(static_cast<QORV::UTIK::UserMessageIndex>(index));
    for (const std::string& p : parameters) message.AddParameter(QORV::UTIK::UserMessageParameterForString(p));
    return message.GetText();
}

// Builds the block of an argument that compares one field with a literal. A value is quoted when
// it contains a space, so rush order is shown in quotes and 15000 is bare. The empty line at the
// end is what Parse looks for as the end of a block. EXIST, NOT_EXIST and field-to-field blocks
// have other lines, so the tests spell those out.
std::string Block(const std::string& field, const std::string& v1, const std::string& op, const std::string& v2) {
    auto value = [](const std::string& v) { return v.find(' ') != std::string::npos ? "\"" + v + "\"" : v; };
    return "FIELD NAME:  " + field + "\nVALUE 1:  " + value(v1) + "\nOPERATION:  " + op + "\nVALUE 2:  " + value(v2) +
           "\n\n";
}

// The name is also the key by which makeRB picks the rule's subscription links and by which
// expression finds its text. The active value is applied in a second step after the rule is
// created, and just for values other than 1.
struct RuleRow {
    const char* name;
    const char* text;
    int active;
};
// The order of these rows is the order in which the pair tests send rules and expect their traces
// back. DORMANT and PARKED hold an expression that the AMOUNT of 15000 satisfies, so a result of
// "not loaded" for them can come from the active flag alone and not from the values.
const RuleRow kRules[] = {
    {"HIGH_VALUE", "AMOUNT INT> 10000", 1},
    {"EURO_ZONE", "CCY STRING= 'EUR' & (CTRY STRING= 'FR' | CTRY STRING= 'IT')", 1},
    {"OVER_LIMIT", "AMOUNT F2FINT> LIMIT", 1},
    {"URGENT", "PRIO EXIST & PRIO INT>= 5", 1},
    {"NO_NOTE", "NOTE NOT_EXIST", 1},
    {"INTERNAL", "'SUBSTRING(REF,0,3)' STRING= 'INT'", 1},
    {"FR_EXACT", "CTRY CSSTRING= 'Fr'", 1},
    {"RUSH", "NOTE STRING= 'rush order'", 1},
    {"DORMANT", "AMOUNT INT> 0", 0},
    // An active flag other than 1: the engine does not load the rule.
    {"PARKED", "AMOUNT INT> 0", 9},
};

// The values follow the field order REF, CCY, AMOUNT, LIMIT, CTRY, PRIO, NOTE that makeRB appends
// to the format. The fourth message sits on the edges: 10001 is one above HIGH_VALUE's 10000,
// priority 5 equals URGENT's bound, and Fr matches FR_EXACT letter for letter. The second has an
// empty PRIO, and the fifth has 12x where the rules want an integer.
const char* const kMessages[] = {
    "P001,EUR,15000,20000,FR,7,rush order", "INT42,USD,50,100,US,,", "P003,EUR,250,100,IT,2,paid",
    "P004,GBP,10001,5000,Fr,5,",            "P005,EUR,12x,100,DE,,",
};

// Holds what the runs of one test share: the five message files, the session configuration and one
// working directory for each prepared run. The rule base is not part of the setup, because the
// tests of the command line and of a failed start do without it.
class TracerTest : public qorv::testing::TwoUserDbTest {
  protected:
    void SetUp() override {
        TwoUserDbTest::SetUp();
        // A skip or a fatal failure in the base setup returns from that function alone, so without
        // this check the lines below would go on to use a database that may not be there.
        if (IsSkipped() || HasFatalFailure()) return;
        // The expected texts are built in this process, so it has to load the catalogues itself;
        // the child process loading them would not help T.
        QORV::UTIK::UserMessageCatalogue::AddCatalogue("TracerUserMessages.ctg");
        QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRRulesDefinitionApiUserMessages.ctg");
        SessionsConfEntry entry;
        entry.section = "rules";
        entry.user = ownerName();
        if (!isPostgres()) entry.users = {otherName()};
        m_conf = writeSessionsConf(m_confDir.path().string(), db(), {entry});
        // The files are M1 to M5 in the order of kMessages, so M1 is at position 0. The accessor
        // file and the header builder both rely on this pairing when they subtract one from a
        // message number.
        for (int i = 0; i < 5; ++i) m_files.push_back(m_data.write("M" + std::to_string(i + 1), kMessages[i]));
    }

    // The input format PAYMENT through the formatter manager, the group and type, the rules from their
    // texts and the subscriptions through the rules manager.
    void makeRB() {
        // Creation runs from the parts to what names them: fields and the literal, then the parse
        // controls, the format and its field list, then application, message type, subscriptions
        // and finally the rules linked to those subscriptions. The function returns void because
        // the ASSERT macros it uses for each step can leave only such a function.
        ZRFMgrDB* f = ZRFMgrOpen(&ownerSession());
        ASSERT_NE(nullptr, f);
        // The handle is closed by the deleter when an assertion below returns early, and by the
        // explicit reset on the normal path.
        std::unique_ptr<ZRFMgrDB, decltype(&ZRFMgrClose)> formats(f, &ZRFMgrClose);
        for (const char* name : {"REF", "CCY", "AMOUNT", "LIMIT", "CTRY", "PRIO", "NOTE"}) {
            ZRFMgrFieldInfo field = fmgrkit::fieldRecord(name);
            ASSERT_EQ(1, ZRFMgrCreateField(f, &field)) << name << " " << ZRFMgrGetErrorNo(f);
        }
        ZRFMgrLiteralInfo comma = fmgrkit::literalRecord("COMMA", ",");
        ASSERT_EQ(1, ZRFMgrCreateLiteral(f, &comma)) << ZRFMgrGetErrorNo(f);
        struct Control {
            const char* name;
            int optional;
            bool delimited;
        };
        // Three controls cover the line layout. TO_COMMA needs its field, TO_COMMA_OPT accepts an
        // empty one, and TO_END_OPT has no delimiter, so the last field takes what is left. In the
        // first message that is "rush order", after the sixth comma.
        for (const Control& c : {Control{"TO_COMMA", 0, true}, Control{"TO_COMMA_OPT", 1, true},
                                 Control{"TO_END_OPT", 1, false}}) {
            ZRFMgrParseControlInfo pc = fmgrkit::parseRecord(c.name);
            pc.optionalInd = static_cast<uint8_t>(c.optional);
            if (c.delimited) {
                // The control refers to the delimiter by the name of the literal created above,
                // not by the comma character itself.
                pc.dataTermination = 1;
                cntlkit::put(pc.dataDelimiter, "COMMA");
            }
            ASSERT_EQ(1, ZRFMgrCreateParseControl(f, &pc)) << c.name << " " << ZRFMgrGetErrorNo(f);
        }
        ZRFMgrFormatInfo format = fmgrkit::formatRecord(kMsg, true);
        ZRFMgrFlatFormatInfo flat = fmgrkit::flatRecord();
        ASSERT_EQ(1, ZRFMgrCreateFormat(f, &format, &flat)) << ZRFMgrGetErrorNo(f);
        // The order of appending is the order in which the parser meets the fields, so it has to
        // match the columns of kMessages. PRIO is optional for the parse, which is why the second
        // message parses although the engine later fails on its empty value.
        for (auto [field, control] : {std::pair{"REF", "TO_COMMA"}, {"CCY", "TO_COMMA"}, {"AMOUNT", "TO_COMMA"},
                                      {"LIMIT", "TO_COMMA"}, {"CTRY", "TO_COMMA"}, {"PRIO", "TO_COMMA_OPT"},
                                      {"NOTE", "TO_END_OPT"}}) {
            ZRFMgrInFieldInfo in = fmgrkit::inField(field, control);
            ASSERT_EQ(1, ZRFMgrAppendFieldToInputFormat(f, kMsg, &in)) << field << " " << ZRFMgrGetErrorNo(f);
        }
        // Both managers work on the owner's session; the format manager is closed here, before the
        // rules manager is set up on it.
        formats.reset();

        const ZRRMgrSet mgr(&ownerSession());
        const ZRRApp app = qorv::testing::appKey(kApp);
        const ZRRAppData appData = qorv::testing::appData();
        ASSERT_EQ(1, mgr.ZRRMgrAddApp(&app, &appData)) << mgr.GetErrorNo();
        addMessageType(mgr, kMsg);
        using qorv::testing::makeSubscription;
        // The option order matters: the trace numbers options from 1 within each action, so QUEUE
        // is 1 and PRIORITY is 2 under ROUTE, and CHANNEL starts again at 1 under NOTIFY. Routing
        // repeats these names and numbers as literal text and must be changed together with this
        // call.
        ASSERT_EQ(1, makeSubscription(mgr, kApp, kMsg, "S_REVIEW",
                                      {{"ROUTE", {{"QUEUE", "Q.REVIEW"}, {"PRIORITY", "1"}}},
                                       {"NOTIFY", {{"CHANNEL", "ops desk"}}}}))
            << mgr.GetErrorNo();
        ASSERT_EQ(1, makeSubscription(mgr, kApp, kMsg, "S_ARCHIVE", {{"ROUTE", {{"QUEUE", "Q.ARCHIVE"}}}}))
            << mgr.GetErrorNo();
        ASSERT_EQ(1, makeSubscription(mgr, kApp, kMsg, "S_EURO", {{"ROUTE", {{"QUEUE", "Q.EURO"}}}}))
            << mgr.GetErrorNo();
        ASSERT_EQ(1, makeSubscription(mgr, kApp, kMsg, "S_PARKED", {{"ROUTE", {{"QUEUE", "Q.PARKED"}}}}))
            << mgr.GetErrorNo();
        // Inactive: S_ARCHIVE by 0, S_PARKED by a flag other than 1, which the engine does not load.
        for (auto [name, active] : {std::pair{"S_ARCHIVE", 0}, {"S_PARKED", 9}}) {
            // The subscriptions are created first and switched off by an update, which passes the
            // name again along with the new flag.
            const ZRRSubs key = qorv::testing::subsKey(kApp, kMsg, "", name);
            const ZRRSubsUpdate inactive = qorv::testing::subsUpdate(name, "", "", active);
            ASSERT_EQ(1, mgr.ZRRMgrUpdateSubscription(&key, &inactive)) << name << " " << mgr.GetErrorNo();
        }

        for (const RuleRow& r : kRules) {
            // HIGH_VALUE is linked to an active and an inactive subscription, so its trace must
            // list just the first. RUSH has the inactive S_PARKED alone and shows no routing on a
            // hit. HIGH_VALUE and URGENT share S_REVIEW, and the first message hits both, which
            // lets the comparison with the engine cover a subscription reached twice.
            std::vector<std::string> links;
            if (std::string(r.name) == "HIGH_VALUE") links = {"S_REVIEW", "S_ARCHIVE"};
            if (std::string(r.name) == "URGENT") links = {"S_REVIEW"};
            if (std::string(r.name) == "EURO_ZONE") links = {"S_EURO"};
            if (std::string(r.name) == "RUSH") links = {"S_PARKED"};
            ASSERT_EQ(1, qorv::testing::makeRule(mgr, kApp, kMsg, r.name, r.text, links))
                << r.name << " " << mgr.GetErrorNo() << " " << mgr.GetErrorMessage();
            // The flag is written by a separate update that repeats the rule's name. Rows with 1
            // need no update, since the rule is active as makeRule leaves it.
            if (r.active != 1) {
                const ZRRRule key = qorv::testing::ruleKey(kApp, kMsg, r.name);
                const ZRRRuleUpdate update = qorv::testing::ruleUpdate(r.name, r.active);
                ASSERT_EQ(1, mgr.ZRRMgrUpdateRule(&key, &update)) << mgr.GetErrorNo();
            }
        }
    }

    // Adds a message type to the application without any format. The engine looks for an input
    // format of the same name, so a test can make a type with a missing format, as NOFORMAT is, or
    // supply a matching format itself.
    void addMessageType(const ZRRMgrSet& mgr, const char* name) {
        const ZRRMsg key = qorv::testing::msgKey(kApp, name);
        const ZRRMsgData data = qorv::testing::msgData();
        ASSERT_EQ(1, mgr.ZRRMgrAddMsg(&key, &data)) << name << " " << mgr.GetErrorNo();
    }

    // Prepares a run without starting it, so that a test can replace the environment or add
    // standard input first. Assigning a new list to env drops the configuration set here, while
    // push_back keeps it.
    ProgramSpec spec(const std::vector<std::string>& args) {
        ProgramSpec s;
        s.path = TRACER_PATH;
        s.args = args;
        s.env = {{"QORV_SESSION_CONFIG", m_conf}};
        // A directory of its own for each prepared run means that a file found there, such as the
        // message log, was left by that run and not by an earlier one.
        m_cwds.push_back(std::make_unique<TempDir>());
        s.cwd = m_cwds.back()->path().string();
        return s;
    }
    ProgramResult run(const std::vector<std::string>& args) { return RunProgram(spec(args)); }
    // Message numbers count from 1. The extra options go after the four required ones, so a test
    // passes just what it adds, for example -v or -o with a path.
    ProgramResult trace(int message, const std::string& rule, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"-i", file(message), "-a", kApp, "-m", kMsg, "-r", rule};
        args.insert(args.end(), more.begin(), more.end());
        return run(args);
    }
    // The number must be from 1 to 5: it is turned into a position by subtracting one, and the
    // index is not checked. file(1) is the first entry.
    const std::string& file(int message) const { return m_files[static_cast<size_t>(message - 1)]; }
    // This is the directory of the latest spec call, not of a chosen run, and at least one spec
    // call must have come before it.
    std::string cwd() const { return m_cwds.back()->path().string(); }

    // Every rules, format and permission row.
    std::string dump() {
        // The three table lists are joined so that one string comparison covers rules, formats and
        // permissions. A test has to take its first dump after its own additional rules and rows
        // are in place, or those would show up as a difference.
        std::vector<std::string> tables = qorv::testing::kFormatTables;
        tables.insert(tables.end(), qorv::testing::kRulesTables.begin(), qorv::testing::kRulesTables.end());
        tables.insert(tables.end(), qorv::testing::kPermissionTables.begin(), qorv::testing::kPermissionTables.end());
        return qorv::testing::dumpTables(session(), tables);
    }
    std::string expression(const std::string& rule) {
        // A name outside kRules gives an empty text. Tests that add their own rules, such as
        // CHECK_SUM, therefore build message 42 themselves instead of calling header.
        for (const RuleRow& r : kRules)
            if (rule == r.name) return r.text;
        return "";
    }
    // Message 42 takes application, message type, rule, expression and message text in this order.
    // The result is compared byte for byte and its length is used to cut the header off, so
    // nothing may be trimmed from it.
    std::string header(int message, const std::string& rule) {
        return T(42, {kApp, kMsg, rule, expression(rule), kMessages[message - 1]});
    }

    // Protected, as the test bodies are members of derived classes and write their own input and
    // output files here. The configuration lives in another directory and is reached through the
    // read-only accessor.
    TempDir m_data;
    const std::string& conf() const { return m_conf; }

  private:
    TempDir m_confDir;
    std::string m_conf;
    std::vector<std::string> m_files;
    // Held through pointers, so the directory objects stay in place while the vector grows, and
    // they live until the fixture ends. A test can look into a directory after its process has
    // finished.
    std::vector<std::unique_ptr<TempDir>> m_cwds;
};
QORV_DB_TEST_BACKENDS(TracerTest);

// The routing lines of a subscription as the trace writes them.
std::string Routing(const std::string& subscription) {
    // The text is written out by hand and not read from the database, so it checks the tool's
    // format independently. An unexpected name gives a question mark, which makes a comparison
    // fail where an empty string could pass for "no routing".
    if (subscription == "S_REVIEW")
        return T(43, {"S_REVIEW"}) + "\n" + T(44, {"ROUTE"}) + "\n\t\t\t1 : QUEUE - Q.REVIEW\n\t\t\t2 : PRIORITY - 1\n" +
               T(44, {"NOTIFY"}) + "\n\t\t\t1 : CHANNEL - ops desk\n";
    if (subscription == "S_EURO") return T(43, {"S_EURO"}) + "\n" + T(44, {"ROUTE"}) + "\n\t\t\t1 : QUEUE - Q.EURO\n";
    return "?";
}

std::string TrimRight(std::string text) {
    // For "AB  " the last non-blank is at 1 and erasing starts at 2. For blanks alone the search
    // gives npos, and npos plus one wraps to 0, so the whole text goes. Tabs and line ends count
    // as text and stay.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// What the engine itself makes of one message.
struct EngineView {
    // False until the evaluation succeeds. While it is false the sets below are empty and just the
    // error text is filled, so a caller must look here before it reads a verdict.
    bool ok = false;
    std::string error;
    // A rule that is in neither set was not loaded by the engine. The tests turn the three cases
    // into a result message: 47 for a hit, 46 for a no-hit, 45 for a rule in neither set.
    std::set<std::string> hits;
    std::set<std::string> noHits;
    // One text per subscription the evaluation routes to, in the trace's form.
    std::set<std::string> routing;
};

// Evaluates one message in this process and copies the outcome out, since the engine and its lists
// end with this function. The evaluation covers the whole message type at once, so one call gives
// the verdict for each rule of the table.
EngineView Evaluate(ZRSesDBBase& session, const std::string& message) {
    EngineView view;
    // The engine comes from a factory function and goes back through its counterpart, so the
    // pointer carries that function as its deleter and also covers the early returns.
    std::unique_ptr<VRule, void (*)(VRule*)> engine(CreateRulesEngine(&session, 0, nullptr), &DeleteRuleEngine);
    EXPECT_NE(nullptr, engine);
    if (!engine) return view;
    // The engine takes a writable buffer, so the message is copied. The added NUL ends the buffer
    // but is not counted: the length passed below is that of the message.
    std::vector<char> data(message.begin(), message.end());
    data.push_back('\0');
    // These are arrays because the interface takes pointers to writable characters. The encoding
    // and locale are the names that the trace uses by default, so both sides read the message the
    // same way.
    char encoding[] = "ISO-8859-1";
    char locale[] = "en_US";
    char app[] = "PAYMENTS";
    char msg[] = "PAYMENT";
    view.ok = engine->EvalMessage(app, msg, data.data(), static_cast<int>(message.size()), encoding, locale) != 0;
    if (!view.ok) {
        view.error = engine->GetErrorMessage();
        return view;
    }
    // Each call hands out the next rule until it gives null, so these loops read the results once.
    // The names are trimmed because they may be padded with blanks, and they are later looked up
    // by the plain names of kRules.
    for (RULE* r = engine->GetHitRule(); r != nullptr; r = engine->GetHitRule()) view.hits.insert(TrimRight(r->ruleName));
    for (RULE* r = engine->GetNoHitRule(); r != nullptr; r = engine->GetNoHitRule())
        view.noHits.insert(TrimRight(r->ruleName));
    RulesSubscriptionList list;
    engine->GetSubscriptionList(&list);
    // The three levels, subscription, action and option, are read with the same first and next
    // pattern. The option number is the engine's own, not a counter here, so a wrong number in the
    // trace would show up as a difference.
    for (RulesSubscription* s = list.getFirst(); s != nullptr; s = list.getNext()) {
        std::string name;
        s->getName(name);
        std::string text = T(43, {name}) + "\n";
        RulesActionList* actions = s->getActionList();
        for (RulesAction* a = actions->getFirst(); a != nullptr; a = actions->getNext()) {
            std::string action;
            a->getName(action);
            text += T(44, {action}) + "\n";
            RulesOptionList* options = a->getOptionList();
            for (RulesOption* o = options->getFirst(); o != nullptr; o = options->getNext()) {
                int id = 0;
                std::string option, value;
                o->getId(id);
                o->getName(option);
                o->getValue(value);
                text += "\t\t\t" + std::to_string(id) + " : " + option + " - " + value + "\n";
            }
        }
        // A set keeps one copy of equal texts, and the order in which the engine lists
        // subscriptions does not matter for the comparison.
        view.routing.insert(text);
    }
    return view;
}

// A trace's standard output taken apart: the argument blocks (label to shown text, quotes removed),
// the result line and the routing lines.
struct ParsedTrace {
    // One map per argument in printed order, with labels such as VALUE 1 as keys. A field-to-field
    // block has the additional key FIELD NAME 2, which is distinct from FIELD NAME.
    std::vector<std::map<std::string, std::string>> blocks;
    std::string result;
    std::string routing;
};

ParsedTrace Parse(const std::string& out, const std::string& header) {
    ParsedTrace parsed;
    // The header is compared by its full text, because it contains the message and the expression
    // and could not be told from the blocks by a pattern. On a mismatch the failure is recorded
    // and the empty result returned; callers check the number of blocks before they index them.
    if (out.compare(0, header.size(), header) != 0) {
        ADD_FAILURE() << "no header in:\n" << out;
        return parsed;
    }
    std::string rest = out.substr(header.size());
    // The label with its colon and two blanks is 13 characters long. The result line does not
    // begin with it, so the loop ends after the last block. It also ends at once when a trace
    // holds no block.
    while (rest.compare(0, 13, "FIELD NAME:  ") == 0) {
        const size_t end = rest.find("\n\n");
        // One character more than the position of the empty line is taken, so the last line of the
        // block keeps its line end.
        std::istringstream block(rest.substr(0, end + 1));
        std::map<std::string, std::string> fields;
        for (std::string line; std::getline(block, line);) {
            // The colon with two blanks separates label and value. In "VALUE 1:  15000" it is at
            // 7, so the label is the first seven characters and the value starts at 10. An empty
            // value leaves nothing after the blanks and is stored as an empty string.
            const size_t colon = line.find(":  ");
            std::string value = line.substr(colon + 3);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            fields[line.substr(0, colon)] = value;
        }
        parsed.blocks.push_back(fields);
        // Two is the length of the two line ends that close a block, so the next round starts at
        // the following label or at the result line.
        rest = rest.substr(end + 2);
    }
    // Without a line end the rest is taken as the result. When the engine could not evaluate the
    // message nothing follows the blocks, so the result becomes the empty string that the tests
    // expect there.
    const size_t eol = rest.find('\n');
    if (eol != std::string::npos) {
        parsed.result = rest.substr(0, eol);
        parsed.routing = rest.substr(eol + 1);
    } else {
        parsed.result = rest;
    }
    return parsed;
}

// The engine's operation of each argument of a rule, built from the engine's own 18-column row, and
// the trace's, built from the extended argument record, in stored order.
struct OperationPair {
    // The two operations come from different reads of the same stored argument. Keeping them side
    // by side lets a test run the same fetch on both and compare the values, while the operator id
    // tells whether the second operand is a field.
    std::unique_ptr<Operation> engine;
    std::unique_ptr<Operation> trace;
    int32_t operType = 0;
};

// The columns are read by position in Operations: 0 to 4 hold the operation, its operator, the two
// field names and the first instance, 5 to 10 the first function, 11 the second instance and 12 to
// 17 the second function. A change in the column list has to be carried over there. The inner
// joins give no row when a function row is missing, and the fixed ids 1 tie the query to the first
// application and message type.
const char* const kEngineOperationRow =
    "SELECT OP.OPERN_ID, FLD1.FLD_NAME, OP.OPER_ID, FLD2.FLD_NAME, FI1.INSTANCE,"
    " FLDF1.FUNC_ID, FLD11.FLD_NAME, FLDF1.OPER_ID, FLDF1.COMPARE_VAL, FLDF1.COMPARE_VAL_LEN, FLDF1.FUNC_PARAMS,"
    " FI2.INSTANCE, FLDF2.FUNC_ID, FLD21.FLD_NAME, FLDF2.OPER_ID, FLDF2.COMPARE_VAL, FLDF2.COMPARE_VAL_LEN,"
    " FLDF2.FUNC_PARAMS"
    " FROM ZRR_OPERATION OP"
    " INNER JOIN ZRR_FLD_INST FI1 ON FI1.FLD_INST_ID = OP.FLD_INST_ID1"
    " INNER JOIN ZRR_FLD FLD1 ON FLD1.FLD_ID = FI1.FLD_ID"
    " INNER JOIN ZRR_FLD_INST FI2 ON FI2.FLD_INST_ID = OP.FLD_INST_ID2"
    " INNER JOIN ZRR_FLD FLD2 ON FLD2.FLD_ID = FI2.FLD_ID"
    " INNER JOIN ZRR_FLD_FUNC FLDF1 ON FLDF1.FLD_FUNC_ID = OP.FLD_FUNC_ID1"
    " INNER JOIN ZRR_FLD_INST FI11 ON FI11.FLD_INST_ID = FLDF1.FLD_INST_ID"
    " INNER JOIN ZRR_FLD FLD11 ON FLD11.FLD_ID = FI11.FLD_ID"
    " INNER JOIN ZRR_FLD_FUNC FLDF2 ON FLDF2.FLD_FUNC_ID = OP.FLD_FUNC_ID2"
    " INNER JOIN ZRR_FLD_INST FI21 ON FI21.FLD_INST_ID = FLDF2.FLD_INST_ID"
    " INNER JOIN ZRR_FLD FLD21 ON FLD21.FLD_ID = FI21.FLD_ID"
    " WHERE OP.APP_ID = 1 AND OP.MSG_ID = 1 AND OP.OPERN_ID = ?";

// A compare value back at its stored length, as the engine restores it.
std::string Restored(std::string text, int32_t length) {
    // A text that already has the stored length is kept. Otherwise trailing blanks are dropped and
    // the length is filled up again: "EUR  " with length 3 becomes "EUR", and "AB" with length 4
    // becomes "AB" and two blanks. A trimmed text that is still longer is not cut.
    if (static_cast<int32_t>(text.size()) != length) {
        text = TrimRight(text);
        if (static_cast<size_t>(length) > text.size()) text.resize(static_cast<size_t>(length), ' ');
    }
    return text;
}

// Reads the arguments of a rule along two paths and joins them by position. The ids come from SQL
// in sequence order and the records from the manager's first and next calls, so the i-th id and
// the i-th record must describe the same argument.
std::vector<OperationPair> Operations(ZRSesDBBase& session, const ZRRMgrSet& mgr, const std::string& rule) {
    std::vector<OperationPair> pairs;
    std::unique_ptr<ZRSqlObj> ids(session.createStatement());
    const int count = ids->execute(
        "SELECT A.OPERN_ID FROM ZRR_ARG A INNER JOIN ZRR_RULE R ON R.APP_ID = A.APP_ID AND R.MSG_ID = A.MSG_ID AND"
        " R.RULE_ID = A.RULE_ID WHERE R.RULE_NAME = ? ORDER BY A.SEQ_NUM",
        {rule});
    ZRRArg key = qorv::testing::argKey(kApp, kMsg, rule);
    auto record = std::make_unique<ZRRArgExtData>();
    std::memset(record.get(), 0, sizeof(ZRRArgExtData));
    // The guard has to be set after the memset, which would otherwise clear it. The record is
    // filled again by each read of the loop.
    record->guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    const auto* locale = QORV::UTIK::I18NLocale::GetContext("en_US");
    const auto* encoding = QORV::UTIK::I18NEncoding::GetContext("ISO-8859-1");
    for (int i = 0; i < count; ++i) {
        // Just the first read takes the key; the later ones go on from where the manager stands.
        // Another extended argument read on the same manager inside this loop would disturb that
        // position.
        const int read = i == 0 ? mgr.ZRRMgrGetFirstExtArgument(&key, record.get())
                                : mgr.ZRRMgrGetNextExtArgument(record.get());
        EXPECT_EQ(1, read) << rule << " " << i;
        OperationPair pair;
        std::unique_ptr<ZRSqlObj> row(session.createStatement());
        EXPECT_EQ(1, row->execute(kEngineOperationRow, {ids->column(i, 0).asInt()}));
        auto text = [&](int col) { return std::string(row->column(0, col).view()); };
        auto number = [&](int col) { return row->column(0, col).asInt(); };
        // The Operation constructor takes writable pointers, so the column texts are copied into
        // named strings that live through the call. The compare values then pass through Restored,
        // since a database may give them back with other trailing blanks than were stored.
        std::string field1 = text(1), field2 = text(3), sub1 = text(6), sub2 = text(13), params1 = text(10),
                    params2 = text(17);
        std::string compare1 = Restored(text(8), number(9)), compare2 = Restored(text(15), number(16));
        pair.engine.reset(new Operation(number(0), field1.data(), number(2), field2.data(), number(4), number(5),
                                        sub1.data(), number(7), compare1.data(), params1.data(), number(11),
                                        number(12), sub2.data(), number(14), compare2.data(), params2.data()));
        pair.trace = qorv::tools::NewTraceOperation(*record);
        pair.operType = record->operType;
        EXPECT_TRUE(pair.engine->Ok());
        EXPECT_TRUE(pair.trace != nullptr && pair.trace->Ok());
        // The missing operation has been recorded as a failure above. Leaving the pair out keeps
        // the later code free of null checks, and the caller stops on the recorded failure before
        // it uses the list.
        if (!pair.trace) continue;
        // Both operations get the same locale and encoding, so a difference in the fetched values
        // cannot come from different conversion settings.
        pair.engine->SetOperationLocaleAndCodeSet(locale, encoding);
        pair.trace->SetOperationLocaleAndCodeSet(locale, encoding);
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

std::string ValueText(const QORV::XDO::ZRDOData* value) {
    std::string text;
    // A missing value and an empty one both give an empty text, which is also how an empty value
    // looks in a printed block.
    if (value != nullptr) value->getValue(text, nullptr);
    return text;
}

bool FieldToField(int32_t operType) {
    // The ids are operators whose second operand is a field. In the expressions of kRules just 19,
    // F2FINT>, belongs to them; a rule with another field-to-field operator would need its id in
    // this list to have its second value checked.
    for (int32_t t : {4, 5, 10, 12, 14, 16, 19, 21, 22})
        if (operType == t) return true;
    return false;
}

TEST_P(TracerTest, TheTraceTextIsThePartsByteForByte) {
    makeRB();
    const std::string before = dump();
    // The second message is evaluated here first, so the engine's own error text can serve as the
    // expected standard error of the two cases that use that message.
    const EngineView m2 = Evaluate(session(), kMessages[1]);
    ASSERT_FALSE(m2.ok) << "M2's empty PRIO";
    // A trace with a result line did its job; one the engine could not evaluate did not.
    struct Case {
        int message;
        std::string rule;
        std::string out;
        std::string err;
        int status;
    };
    const std::string hit = T(47) + "\n";
    // The cases hold what follows the header, which is added in the loop. In the third message 250
    // is above the limit of 100, so OVER_LIMIT hits. For EURO_ZONE the block for FR is printed
    // although IT is the country that matches: the trace shows each argument, not just those that
    // decide the verdict.
    const Case cases[] = {
        {1, "HIGH_VALUE", Block("AMOUNT", "15000", "INT>", "10000") + hit + Routing("S_REVIEW"), "", 0},
        {3, "OVER_LIMIT",
         "FIELD NAME:  AMOUNT\nVALUE 1:  250\nOPERATION:  F2FINT>\nVALUE 2:  100\nFIELD NAME 2:  LIMIT\n\n" + hit, "",
         0},
        {3, "EURO_ZONE",
         Block("CCY", "EUR", "STRING=", "EUR") + Block("CTRY", "IT", "STRING=", "FR") +
             Block("CTRY", "IT", "STRING=", "IT") + hit + Routing("S_EURO"),
         "", 0},
        {1, "URGENT",
         "FIELD NAME:  PRIO\nVALUE 1:  7\nOPERATION:  EXIST\n\n" + Block("PRIO", "7", "INT>=", "5") + hit +
             Routing("S_REVIEW"),
         "", 0},
        // Its one subscription, S_PARKED, is not active: nothing is listed.
        {1, "RUSH", Block("NOTE", "rush order", "STRING=", "rush order") + hit, "", 0},
        // The engine cannot evaluate M2 (its empty PRIO is no integer for URGENT): no result line.
        {2, "INTERNAL", Block("SUBSTRING(REF,0,3)", "INT", "STRING=", "INT"), m2.error + "\n", 1},
        {2, "URGENT",
         "FIELD NAME:  PRIO\nVALUE 1:  \nOPERATION:  EXIST\n\nFIELD NAME:  PRIO\nVALUE 1:  \nOPERATION:  INT>=\n"
         "VALUE 2:  5\n\n",
         m2.error + "\n", 1},
        {1, "NO_NOTE", "FIELD NAME:  NOTE\nVALUE 1:  \"rush order\"\nOPERATION:  NOT_EXIST\n\n" + T(46) + "\n", "", 0},
        {1, "DORMANT", Block("AMOUNT", "15000", "INT>", "0") + T(45) + "\n", "", 0},
        // Its values satisfy its expression, but the engine never loaded it.
        {1, "PARKED", Block("AMOUNT", "15000", "INT>", "0") + T(45) + "\n", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("M" + std::to_string(c.message) + " " + c.rule);
        ProgramResult r = trace(c.message, c.rule);
        EXPECT_EQ(c.status, r.exitStatus);
        EXPECT_EQ(header(c.message, c.rule) + c.out, r.out);
        EXPECT_EQ(c.err, r.err);
    }
    EXPECT_EQ(before, dump());
}

// Every message against every rule: the verdict, the values and the routing are the engine's.
TEST_P(TracerTest, TheTraceAgreesWithTheEngine) {
    makeRB();
    const std::string before = dump();
    // The operations are read once per rule and used again for each message, since a fetch
    // replaces the values of the one before.
    const ZRRMgrSet mgr(&ownerSession());
    std::map<std::string, std::vector<OperationPair>> operations;
    for (const RuleRow& r : kRules) operations[r.name] = Operations(session(), mgr, r.name);
    // Operations records its problems without stopping, and a shortened list would make the
    // comparisons below miss arguments. This ends the test before any process is started.
    ASSERT_FALSE(HasFailure());

    for (int m = 1; m <= 5; ++m) {
        const EngineView view = Evaluate(session(), kMessages[m - 1]);
        // A second parse of the message in this process gives both operations the same field
        // values to fetch from. The message is copied because the formatter takes a writable
        // pointer.
        Formatter parsed(&session());
        std::string data = kMessages[m - 1];
        parsed.AddInputMessage(const_cast<char*>(kMsg), data.data(), static_cast<int>(data.size()), 1);
        ASSERT_EQ(1, parsed.Parse());
        RFieldList fields;
        fields.setFieldValueContainer(&parsed);
        std::set<std::string> tracedRouting;
        for (const RuleRow& rule : kRules) {
            SCOPED_TRACE("M" + std::to_string(m) + " " + rule.name);
            ProgramResult r = trace(m, rule.name);
            // Evaluation succeeds or fails for a whole message, not for one rule. An empty PRIO
            // breaks URGENT, yet the traces of the other rules on that message end with status 1
            // as well.
            EXPECT_EQ(view.ok ? 0 : 1, r.exitStatus);
            const ParsedTrace t = Parse(r.out, header(m, rule.name));
            if (!view.ok) {
                EXPECT_EQ("", t.result);
                EXPECT_EQ(view.error + "\n", r.err);
            } else {
                const int expected = view.hits.count(rule.name) ? 47 : view.noHits.count(rule.name) ? 46 : 45;
                EXPECT_EQ(T(expected), t.result);
                EXPECT_EQ("", r.err);
                // Routing is collected from hit rules alone, as the engine also routes just for
                // those. The set removes the copy that arises when two rules print the same
                // routing.
                if (expected == 47) tracedRouting.insert(t.routing);
            }
            // The values: both operations fetch alike, and the block shows what they fetched.
            size_t shown = 0;
            for (OperationPair& pair : operations[rule.name]) {
                // The engine's values are turned into text before the second operation fetches, so
                // each comparison uses text of its own and does not depend on what the next fetch
                // does to shared data.
                const int engineResult = pair.engine->GetFieldValues(fields);
                const std::string engine1 = ValueText(pair.engine->GetField1ValuePtr());
                const std::string engine2 = ValueText(pair.engine->GetField2ValuePtr());
                const int traceResult = pair.trace->GetFieldValues(fields);
                EXPECT_EQ(engineResult, traceResult);
                EXPECT_EQ(engine1, ValueText(pair.trace->GetField1ValuePtr()));
                EXPECT_EQ(engine2, ValueText(pair.trace->GetField2ValuePtr()));
                // The tool prints no block for an argument whose values cannot be fetched and
                // stops there, so the comparison stops too. The count of blocks checked so far is
                // then compared with the number printed.
                if (traceResult <= 0) break;
                // This must be fatal, because the lines below index the list with this position.
                ASSERT_LT(shown, t.blocks.size());
                EXPECT_EQ(engine1, t.blocks[shown].at("VALUE 1"));
                // The second value is compared just for field-to-field operators. An EXIST block
                // has no VALUE 2 line, and at would throw for the missing label.
                if (FieldToField(pair.operType)) {
                    EXPECT_EQ(engine2, t.blocks[shown].at("VALUE 2"));
                }
                ++shown;
            }
            EXPECT_EQ(shown, t.blocks.size());
        }
        // The routing: every subscription of every hit rule, as the engine's results hold them.
        const std::string mark = T(43, {""});
        // One rule can print several subscriptions, while the engine's view holds one text for
        // each. The output is cut where a line starts with message 43, whose text with an empty
        // name serves as the mark, so the name has to be the last thing on that line. The exchange
        // stores the finished piece and starts an empty one.
        std::set<std::string> traced;
        for (const std::string& routing : tracedRouting) {
            std::istringstream in(routing);
            std::string one;
            for (std::string line; std::getline(in, line);) {
                if (line.compare(0, mark.size(), mark) == 0 && !one.empty()) traced.insert(std::exchange(one, ""));
                one += line + "\n";
            }
            if (!one.empty()) traced.insert(one);
        }
        // For a message the engine could not evaluate both sets are empty, so this also holds
        // there.
        EXPECT_EQ(view.routing, traced) << "M" << m;
    }
    EXPECT_EQ(before, dump());
}




// Joins texts with a line end after each one. The order of the arguments is part of the
// expectation, since standard error is compared as one string.
std::string Lines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Verbose progress follows the run's and the trace's steps; the payload is printed, never logged.
TEST_P(TracerTest, VerboseProgressFollowsTheStepsAndNeverLogsThePayload) {
    makeRB();
    // The option changes standard error alone: the expected standard output is the same as for a
    // run without it.
    ProgramResult r = trace(1, "HIGH_VALUE", {"-v"});
    EXPECT_EQ(0, r.exitStatus);
    EXPECT_EQ(header(1, "HIGH_VALUE") + Block("AMOUNT", "15000", "INT>", "10000") + T(47) + "\n" + Routing("S_REVIEW"),
              r.out);
    // HIGH_VALUE's subscriptions in listing order: S_ARCHIVE (inactive, its options not read), then
    // S_REVIEW with its three options.
    EXPECT_EQ(Lines({T(58, {file(1), kApp, kMsg, "HIGH_VALUE", "rules"}), T(59), T(61), T(62), T(63, {kMessages[0]}),
                     T(64), T(21, {kApp, kMsg, "HIGH_VALUE"}), T(22), T(23), T(24), T(25), T(27), T(38), T(40), T(41),
                     T(28), T(32), T(35), T(33), T(34), T(34), T(31), T(65), T(66), T(67)}),
              r.err);
    // The message log is made by its first record: a run that logs nothing leaves none.
    std::ifstream log(cwd() + "/QORVMessageLog.nml", std::ios::binary);
    std::stringstream logged;
    if (log) logged << log.rdbuf();
    for (const std::string& piece : {std::string(kMessages[0]), std::string("rush order"), std::string("P001")})
        EXPECT_EQ(std::string::npos, logged.str().find(piece)) << piece;
}

// A failing trace still writes what it gathered, then the error on standard error; the tool exits 1.
TEST_P(TracerTest, FailuresEndTheTraceWithTheirMessage) {
    makeRB();
    const ZRRMgrSet mgr(&ownerSession());
    // A rule without arguments: the manager's "no more arguments".
    ASSERT_EQ(1, qorv::testing::makeRule(mgr, kApp, kMsg, "NOARGS", ""));
    // The expected error text is taken from the manager itself, so the test checks that the tool
    // passes it on and does not depend on its wording.
    std::string noMore;
    {
        ZRRArg key = qorv::testing::argKey(kApp, kMsg, "NOARGS");
        auto record = std::make_unique<ZRRArgExtData>();
        std::memset(record.get(), 0, sizeof(ZRRArgExtData));
        record->guard = static_cast<int32_t>(ZR_RECORD_GUARD);
        // The error is cleared first, so that the number and text read after the call belong to
        // this call and not to an earlier one.
        ZRClearError();
        ASSERT_EQ(0, mgr.ZRRMgrGetFirstExtArgument(&key, record.get()));
        ASSERT_EQ(-2621, mgr.GetErrorNo());
        noMore = mgr.GetErrorMessage();
    }
    // A message type whose input format does not exist, with a rule of its own.
    addMessageType(mgr, "NOFORMAT");
    ASSERT_EQ(1, qorv::testing::makeRule(mgr, kApp, "NOFORMAT", "R", "AMOUNT INT> 1"));
    std::string noFormat;
    {
        // The log must be declared before the capture that writes to it, and the capture before
        // the scope that installs it, so they are undone in the opposite order. Messages logged
        // inside this block go to the list and can be searched.
        QORV::UTIK::MessageListLog messages;
        QORV::UTIK::LogMessageCapture capture(messages);
        QORV::UTIK::ScopeLogger scope(capture);
        Formatter formatter(&session());
        std::string data = kMessages[0];
        formatter.AddInputMessage(const_cast<char*>("NOFORMAT"), data.data(), static_cast<int>(data.size()), 1);
        // The formatter may already report the missing format when the message is added. The parse
        // is attempted just when it did not, and in both cases the last logged error is the one
        // wanted.
        if (formatter.GetErrorCode() == 0) formatter.Parse();
        auto last = messages.FindLastErrorMessage();
        ASSERT_NE(messages.end(), last);
        noFormat = last->GetMessage().GetText();
        messages.Clear();
    }
    // A message type whose input format has a delimiter longer than the field controls use.
    {
        std::unique_ptr<ZRFMgrDB, decltype(&ZRFMgrClose)> formats(ZRFMgrOpen(&ownerSession()), &ZRFMgrClose);
        ASSERT_NE(nullptr, formats.get());
        // The delimiter is 128 bytes, one more than the 127 that field controls use, so it can be
        // stored but the format cannot be loaded.
        ZRFMgrLiteralInfo delimiter = fmgrkit::literalRecord("ORDER_DELIM", std::string(128, ';'), 1);
        ASSERT_EQ(1, ZRFMgrCreateLiteral(formats.get(), &delimiter)) << ZRFMgrGetErrorNo(formats.get());
        ZRFMgrFormatInfo format = fmgrkit::formatRecord("ORDER_CSV", true);
        ZRFMgrFlatFormatInfo flat = fmgrkit::flatRecord(0, 1, "ORDER_DELIM");
        ASSERT_EQ(1, ZRFMgrCreateFormat(formats.get(), &format, &flat)) << ZRFMgrGetErrorNo(formats.get());
        ZRFMgrInFieldInfo in = fmgrkit::inField("AMOUNT", "TO_END_OPT");
        ASSERT_EQ(1, ZRFMgrAppendFieldToInputFormat(formats.get(), "ORDER_CSV", &in))
            << ZRFMgrGetErrorNo(formats.get());
    }
    addMessageType(mgr, "ORDER_CSV");
    ASSERT_EQ(1, qorv::testing::makeRule(mgr, kApp, "ORDER_CSV", "R", "AMOUNT INT> 1"));
    const std::string longLiteral =
        "Format ORDER_CSV could not be loaded: literal ORDER_DELIM holds 128 bytes, and "
        "field controls use at most 127 bytes of a literal\n";
    // The second argument's fetch fails: "paid" is no number.
    ASSERT_EQ(1, qorv::testing::makeRule(mgr, kApp, kMsg, "CHECK_SUM", "AMOUNT INT> 0 & 'SUM_INT(NOTE[*])' INT> 5"))
        << mgr.GetErrorNo();
    // Whether the engine evaluates the third message with CHECK_SUM present decides the expected
    // result line, error text and exit status. They are derived from this view, so the case
    // follows the engine whichever way it decides.
    const EngineView m3 = Evaluate(session(), kMessages[2]);
    const std::string checkSumResult =
        m3.ok ? T(m3.hits.count("CHECK_SUM") ? 47 : m3.noHits.count("CHECK_SUM") ? 46 : 45) + "\n" : "";
    const std::string checkSumError = m3.ok ? "" : m3.error + "\n";
    // Taken after the last rule, message type and format of this test have been added, so a later
    // difference can come just from the traces.
    const std::string before = dump();

    const std::string empty = m_data.write("empty", "");
    const std::string dir = m_data.path().string();
    const std::string unknown = "\n" + T(80) + "\n\n";
    const std::string refusedName = "an encoding (-E) or locale (-L) must name a known encoding or locale\n";
    // A refused run ends with 1 in nearly each row, so the status has that default and is given
    // where it may differ.
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
        int status = 1;
    };
    // A missing file gives message 101 with the system's reason, while a directory and /dev/zero
    // both give 104. The rows that fail before the header expect no standard output. CHECK_SUM
    // fails at its second argument, so its header and the block for 250 are still printed.
    const Case cases[] = {
        {{"-i", file(1), "-a", kApp, "-m", kMsg, "-r", "NOARGS"}, "", noMore + "\n"},
        {{"-i", empty, "-a", kApp, "-m", kMsg, "-r", "HIGH_VALUE"}, "", T(102) + "\n"},
        {{"-i", dir + "/missing", "-a", kApp, "-m", kMsg, "-r", "HIGH_VALUE"},
         "",
         T(101, {dir + "/missing", "No such file or directory"}) + "\n"},
        {{"-i", dir, "-a", kApp, "-m", kMsg, "-r", "HIGH_VALUE"}, "", T(104) + "\n"},
        {{"-i", "/dev/zero", "-a", kApp, "-m", kMsg, "-r", "HIGH_VALUE"}, "", T(104) + "\n"},
        {{"-i", file(1), "-a", kApp, "-m", "NOFORMAT", "-r", "R"}, "", noFormat + "\n"},
        {{"-i", file(1), "-a", kApp, "-m", "ORDER_CSV", "-r", "R"}, "", longLiteral},
        {{"-i", file(3), "-a", kApp, "-m", kMsg, "-r", "CHECK_SUM"},
         T(42, {kApp, kMsg, "CHECK_SUM", "AMOUNT INT> 0 & 'SUM_INT(NOTE[*])' INT> 5", kMessages[2]}) +
             Block("AMOUNT", "250", "INT>", "0") + checkSumResult,
         checkSumError, m3.ok ? 0 : 1},
        // The refusal stays in the trace and is on standard error too, where scripts look.
        {{"-i", file(1), "-a", kApp, "-m", kMsg, "-r", "HIGH_VALUE", "-L", "qq_QQ"}, unknown, refusedName},
        {{"-i", file(1), "-a", kApp, "-m", kMsg, "-r", "HIGH_VALUE", "-E", "no-such-set"},
         unknown,
         refusedName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ProgramResult r = run(c.args);
        EXPECT_EQ(c.status, r.exitStatus);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
    }
    EXPECT_EQ(before, dump());
}

// OTHER's rule that the public may not read: the expression cannot be read, and the refusal is said.
TEST_P(TracerTest, ARuleTheUserMayNotReadIsNotListed) {
    makeRB();
    // The second user has to be made a participant before it can add a rule of its own to the
    // owner's application and message type.
    ASSERT_EQ(1, qorv::testing::makeParticipant(otherSession()));
    const ZRRMgrSet other(&otherSession());
    ASSERT_EQ(1, qorv::testing::makeRule(other, kApp, kMsg, "SECRET", "CTRY STRING= 'XX'")) << other.GetErrorNo();
    ZRRRule key = qorv::testing::ruleKey(kApp, kMsg, "SECRET");
    // The permission change addresses a rule through this component and its key, which must stay
    // alive until the call below.
    ZRRComponent component{0, 1, &key};
    ZRPermissionData deny;
    std::memset(&deny, 0, sizeof deny);
    qorv::testing::fillName(deny.attrName, "Read");
    qorv::testing::fillName(deny.attrValue, "DenyAll");
    deny.guard = static_cast<int32_t>(ZR_RECORD_GUARD);
    ASSERT_EQ(1, other.ZRRMgrUpdatePublicPerm(&component, &deny)) << other.GetErrorNo();
    // The owner's read is tried in this process to learn the exact refusal text. The log capture
    // keeps the expected error out of this test's own output, and the text is copied before the
    // captured list is cleared.
    std::string refusal;
    {
        const ZRRMgrSet owner(&ownerSession());
        const ZRRExp exp = qorv::testing::expKey(kApp, kMsg, "SECRET");
        auto data = qorv::testing::expData();
        QORV::UTIK::MessageListLog quiet;
        QORV::UTIK::LogMessageCapture capture(quiet);
        QORV::UTIK::ScopeLogger scope(capture);
        ZRClearError();
        ASSERT_EQ(0, owner.ZRRMgrReadExpression(&exp, data.get()));
        ASSERT_EQ(-2656, owner.GetErrorNo());
        refusal = owner.GetErrorMessage();
        quiet.Clear();
    }
    const std::string before = dump();
    ProgramResult r = trace(1, "SECRET");
    EXPECT_EQ(1, r.exitStatus);
    // The header is still written when the expression cannot be read: message 69 stands where the
    // expression would be. No block follows it.
    EXPECT_EQ(T(42, {kApp, kMsg, "SECRET", T(69), kMessages[0]}), r.out);
    EXPECT_EQ(refusal + "\n", r.err);
    EXPECT_EQ(before, dump());
}

// The output file: appended to, refused when it cannot be opened, replaced by standard output when it
// cannot be written.
TEST_P(TracerTest, TheOutputFile) {
    makeRB();
    const std::string text = header(1, "HIGH_VALUE") + Block("AMOUNT", "15000", "INT>", "10000") + T(47) + "\n" +
                             Routing("S_REVIEW");
    // The file starts with a line of its own, so the comparison shows that the trace is added
    // after it and does not replace it.
    const std::string existing = m_data.write("out.txt", "old content\n");
    ProgramResult r = trace(1, "HIGH_VALUE", {"-o", existing});
    EXPECT_EQ(0, r.exitStatus);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("", r.err);
    std::ifstream in(existing, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ("old content\n" + text, content.str());

    // Verbose names the output file in its summary.
    r = trace(1, "HIGH_VALUE", {"-o", existing, "-v"});
    EXPECT_EQ(0, r.exitStatus);
    EXPECT_EQ("", r.out);
    // Just the beginning of standard error is compared. The steps after the summary are covered by
    // the test of verbose progress.
    EXPECT_EQ(0u, r.err.find(T(57, {file(1), kApp, kMsg, "HIGH_VALUE", "rules", existing}) + "\n")) << r.err;

    // The path goes below a regular file, so opening it fails whatever rights the user has, and
    // the system's reason is known in advance.
    r = trace(1, "HIGH_VALUE", {"-o", existing + "/below"});
    EXPECT_EQ(1, r.exitStatus);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(T(74, {existing + "/below", "Not a directory"}) + "\n", r.err);

    // Written to standard output instead: the file asked for lacks it.
    r = trace(1, "HIGH_VALUE", {"-o", "/dev/full"});
    // The device can be opened but refuses what is written to it. This run therefore gets past the
    // check that the case above fails and reaches the write at the end, when the trace is already
    // complete.
    EXPECT_EQ(1, r.exitStatus);
    EXPECT_EQ(text, r.out);
    EXPECT_EQ(T(77) + "\n", r.err);

    // A run that fails ends the file with its failure, on a line of its own, whether or not it gathered
    // a trace first: the file never reads like a good trace. Standard output keeps the trace alone.
    const std::string empty = m_data.write("empty", "");
    struct Failed {
        std::vector<std::string> args;
        std::string trace;
        std::string failure;
    };
    const Failed failures[] = {
        {{"-i", file(1), "-a", kApp, "-m", kMsg, "-r", "NO_SUCH_RULE"},
         T(42, {kApp, kMsg, "NO_SUCH_RULE", T(69), kMessages[0]}), ""},
        {{"-i", empty, "-a", kApp, "-m", kMsg, "-r", "HIGH_VALUE"}, "", T(102)},
    };
    for (const Failed& f : failures) {
        SCOPED_TRACE(f.args[1] + " " + f.args[7]);
        // The file is written anew for each case, so what the first failure appended cannot appear
        // in the second comparison.
        const std::string out = m_data.write("failed.txt", "old content\n");
        std::vector<std::string> args = f.args;
        args.insert(args.end(), {"-o", out});
        r = run(args);
        EXPECT_EQ(1, r.exitStatus);
        EXPECT_EQ("", r.out);
        // The first line of standard error is the failure the user sees. For the unknown rule its
        // wording is not fixed here, which the empty text in the table stands for; it is still
        // required to appear in the file through message 107.
        const std::string said = r.err.substr(0, r.err.find('\n'));
        if (!f.failure.empty()) {
            EXPECT_EQ(f.failure, said);
        }
        std::ifstream failed(out, std::ios::binary);
        std::stringstream written;
        written << failed.rdbuf();
        EXPECT_EQ("old content\n" + f.trace + T(107, {said}) + "\n", written.str());
    }
}

// The output file is never the database (however named), a companion of it, the sessions.conf, the
// password file it names or the key file: message 74 names the file it would land on, nothing is
// traced, and those files stay as they were.
TEST_P(TracerTest, TheOutputFileIsNoFileOfTheRun) {
    makeRB();
    const std::string key = m_data.write("export.key", std::string(64, 'a') + "\n");
    struct Naming {
        std::string name;
        std::string what;
    };
    // On PostgreSQL the entry names libpq's password file too.
    TempDir secrets;
    // Starts as the fixture's configuration and is replaced on PostgreSQL by one whose entry names
    // a password file, because that file then becomes one that the output must not land on.
    std::string sessions = conf();
    std::vector<Naming> namings = {{key, "the key file"}};
    std::vector<std::string> watched = {key};
    if (isPostgres()) {
        SessionsConfEntry entry;
        entry.section = "rules";
        entry.user = ownerName();
        entry.passfile = secrets.write("pgpass", "*:*:*:*:unused\n");
        // The password file is limited to its owner, since libpq ignores one that others can read.
        std::filesystem::permissions(entry.passfile,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        sessions = writeSessionsConf(secrets.path().string(), db(), {entry});
        namings.push_back({entry.passfile, "the password file"});
        watched.push_back(entry.passfile);
    }
    namings.insert(namings.begin(), {sessions, "the configuration"});
    watched.push_back(sessions);
    if (!isPostgres()) {
        const std::filesystem::path file = db().location();
        // The directory x must exist for a path through x and back up to resolve. Together with
        // the symbolic and the hard link this gives names that differ as text but lead to the same
        // file, which a comparison of names alone would miss.
        std::filesystem::create_directory(file.parent_path() / "x");
        std::filesystem::create_symlink(file, m_data.file("db.link"));
        std::filesystem::create_hard_link(file, file.parent_path() / "hard.sqlite");
        const std::vector<Naming> database = {
            {file.string(), "the database"},
            {(file.parent_path() / "x" / ".." / file.filename()).string(), "the database"},
            {m_data.file("db.link"), "the database"},
            {(file.parent_path() / "hard.sqlite").string(), "the database"},
            {file.string() + "-wal", "a companion of the database"},
            {file.string() + "-shm", "a companion of the database"},
        };
        namings.insert(namings.begin(), database.begin(), database.end());
        watched.push_back(file.string());
    }
    // A file that does not exist is read as an empty text, so a watched file that vanished would
    // differ from its earlier content as long as that was not empty.
    auto read = [](const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // The contents are read after the last file has been prepared. The whole list is compared
    // after each run, so damage to a file other than the one named is noticed too.
    std::vector<std::string> before;
    for (const std::string& name : watched) before.push_back(read(name));
    for (const Naming& n : namings) {
        SCOPED_TRACE(n.name);
        ProgramSpec s = spec({"-i", file(1), "-a", kApp, "-m", kMsg, "-r", "HIGH_VALUE", "-o", n.name});
        // The key file variable is set for each run, because the tool can refuse the key file just
        // when it is told which one it is.
        s.env = {{"QORV_SESSION_CONFIG", sessions}, {"QORV_EXPORT_KEY_FILE", key}};
        const ProgramResult r = RunProgram(s);
        EXPECT_EQ(1, r.exitStatus);
        EXPECT_EQ("", r.out);
        // The expected text stops at the opening quote. What follows is the file the name leads
        // to, which for a link or a path with dots differs from the name that was given.
        const std::string refused = T(74, {n.name, "it is another file of this run: " + n.what + " \""});
        EXPECT_EQ(0u, r.err.rfind(refused, 0)) << r.err;
        for (size_t i = 0; i < watched.size(); ++i) EXPECT_EQ(before[i], read(watched[i])) << watched[i];
    }
}

// A rule whose operation names a field-function row that does not exist: the engine never loaded
// that operation, so the trace shows no values for it.
TEST_P(TracerTest, AnOperandWithoutItsFunctionRowFailsItsArgument) {
    makeRB();
    const ZRRMgrSet mgr(&ownerSession());
    ASSERT_EQ(1, qorv::testing::makeRule(mgr, kApp, kMsg, "BROKEN", "LIMIT INT< 1"));
    // Exactly one row must change, which holds since BROKEN has a single argument. The id 999 has
    // no row in the function table, so a join on it finds nothing.
    ASSERT_EQ(1, exec("UPDATE ZRR_OPERATION SET FLD_FUNC_ID1 = 999 WHERE OPERN_ID = (SELECT A.OPERN_ID FROM ZRR_ARG A"
                      " INNER JOIN ZRR_RULE R ON R.RULE_ID = A.RULE_ID WHERE R.RULE_NAME = 'BROKEN')"));
    ProgramResult r = trace(1, "BROKEN");
    EXPECT_EQ(1, r.exitStatus);
    EXPECT_EQ("", r.out);
}

// The start: a configuration that cannot be used, and a message log that cannot be opened.
TEST_P(TracerTest, AFailedStart) {
    SessionsConfEntry bad;
    bad.section = "rules";
    bad.driver = "nosuchdriver";
    bad.database = m_data.file("none.db");
    // The configuration is written from the bad entry alone, without the fixture's database, so
    // its unknown driver decides the outcome.
    const std::string conf = writeSessionsConf(m_data.path().string(), {bad});
    ProgramSpec s = spec({"-i", file(1), "-a", kApp, "-m", kMsg, "-r", "HIGH_VALUE"});
    s.env = {{"QORV_SESSION_CONFIG", conf}};
    ProgramResult r = RunProgram(s);
    EXPECT_EQ(78, r.exitStatus);
    EXPECT_EQ("", r.out);
    const std::string start = "\n" + T(60) + "\n";
    ASSERT_EQ(start, r.err.substr(0, start.size()));
    // Beyond the start message and its line end there must be more text, the reason. Its wording
    // is left open.
    EXPECT_GT(r.err.size(), start.size() + 1);

    // A directory cannot be made below a regular file, so the log cannot be opened there. The
    // variable is added to the environment, which keeps the fixture's valid configuration and
    // leaves the log as the one thing that fails.
    const std::string regular = m_data.write("regular", "x");
    s = spec({"-i", file(1), "-a", kApp, "-m", kMsg, "-r", "HIGH_VALUE"});
    s.env.push_back({"QORV_LOG_DIR", regular + "/logs"});
    r = RunProgram(s);
    EXPECT_EQ(73, r.exitStatus);
    EXPECT_EQ("", r.out);
    EXPECT_NE("", r.err);
}

// A message file that cannot be read is said before the session is opened: no database appears.
TEST_P(TracerTest, AMessageFileThatCannotBeReadOpensNoDatabase) {
    TempDir conf;
    SessionsConfEntry fresh;
    fresh.section = "rules";
    fresh.driver = "sqlite";
    fresh.database = conf.file("fresh.sqlite");
    // With this flag, opening the session would create the database file. Its absence after the
    // run therefore shows that the message file was checked first.
    fresh.create = true;
    const std::string confFile = writeSessionsConf(conf.path().string(), {fresh});
    const std::string missing = m_data.file("missing");
    const std::string dir = m_data.path().string();
    const struct {
        std::string file;
        std::string err;
    } cases[] = {
        {missing, T(101, {missing, "No such file or directory"}) + "\n"},
        {dir, T(104) + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ProgramSpec s = spec({"-i", c.file, "-a", kApp, "-m", kMsg, "-r", "HIGH_VALUE"});
        s.env = {{"QORV_SESSION_CONFIG", confFile}};
        const ProgramResult r = RunProgram(s);
        EXPECT_EQ(1, r.exitStatus);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(c.err, r.err);
        EXPECT_FALSE(std::filesystem::exists(fresh.database));
    }
}

// Message 82 takes a number as its second parameter, which T cannot pass, so it is built here. The
// limit is the longest accepted length: 255 for -i means that 256 characters are refused.
std::string T82(const std::string& option, int32_t limit) {
    return qorv::tools::TracerMessage(82)
        .AddParameter(QORV::UTIK::UserMessageParameterForString(option))
        .AddParameter(QORV::UTIK::UserMessageParameterForInt32(limit))
        .GetText();
}

// Refused command lines: the message and the usage on standard error, nothing traced, exit 1. -? is
// read after the required options: with them it gives the usage and 0, alone it is refused as a
// command line without -i.
TEST_P(TracerTest, TheCommandLine) {
    ProgramResult version = run({"--version"});
    ASSERT_EQ(0, version.exitStatus);
    // The first line of the version output is used again below, because the usage text contains
    // the same stamp after the program's path.
    const std::string stamp = version.out.substr(0, version.out.find('\n'));
    EXPECT_EQ("Tracer (VELDRA) 5.6", stamp);
    const std::string usage = qorv::tools::TracerMessage(50)
                                  .AddParameter(QORV::UTIK::UserMessageParameterForString(TRACER_PATH))
                                  .AddParameter(QORV::UTIK::UserMessageParameterForString(stamp))
                                  .GetText() +
                              "\n" + T(49) + "\n" + T(48) + "\n";
    // The shortest complete command line. None of its names exists, which does no harm as the
    // refusals come before anything is looked up.
    const std::vector<std::string> all = {"-i", "f", "-a", "G", "-m", "T", "-r", "R"};
    auto with = [&all](std::vector<std::string> more) {
        std::vector<std::string> args = all;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    struct Case {
        std::vector<std::string> args;
        std::string err;
        int status = 1;
    };
    // The four rows that lack one required option fix which message belongs to which option. The
    // length rows use one character more than each limit, such as 121 for 120. An option that ends
    // the command line without its value is refused like one followed by another option.
    const Case cases[] = {
        {{"-a", "G", "-m", "T", "-r", "R"}, T(70) + "\n" + usage},
        {{"-i", "f", "-m", "T", "-r", "R"}, T(71) + "\n" + usage},
        {{"-i", "f", "-a", "G", "-r", "R"}, T(72) + "\n" + usage},
        {{"-i", "f", "-a", "G", "-m", "T"}, T(73) + "\n" + usage},
        {with({"-E"}), T(80) + "\n" + usage},
        {with({"-L", "-v"}), T(80) + "\n" + usage},
        {{"-?"}, T(70) + "\n" + usage},
        {with({"-?"}), usage, 0},
        {{"-i", std::string(256, 'f'), "-a", "G", "-m", "T", "-r", "R"}, T82("-i", 255) + "\n" + usage},
        {{"-i", "f", "-a", std::string(121, 'G'), "-m", "T", "-r", "R"}, T82("-a", 120) + "\n" + usage},
        {with({"-s", std::string(33, 's')}), T82("-s", 32) + "\n" + usage},
        {with({"-E", std::string(40, 'e')}), T82("-E", 39) + "\n" + usage},
        // -s without its value is ignored: the entry stays "rules", and -v is read as verbose. The missing
        // message file ends the run before the session is opened.
        {with({"-s", "-v"}), Lines({T(58, {"f", "G", "T", "R", "rules"}), T(101, {"f", "No such file or directory"})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ProgramResult r = run(c.args);
        EXPECT_EQ(c.status, r.exitStatus);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(c.err, r.err);
    }
    for (const char* option : {"--help", "--version"}) {
        ProgramResult r = run({option});
        EXPECT_EQ(0, r.exitStatus);
        EXPECT_NE("", r.out);
        EXPECT_EQ("", r.err);
        // The process ran in a fresh directory, so an empty one shows that these options leave no
        // log or other file behind.
        EXPECT_TRUE(std::filesystem::is_empty(cwd())) << option;
        // The outputs it refuses, the password file among them.
        if (std::string(option) == "--help") {
            EXPECT_NE(std::string::npos, r.out.find("the password file\nlibpq reads"));
        }
    }
}

// Answers for one set of prompts.
std::string Answers(const std::string& file, const std::string& rule, const std::string& entry = "",
                    const std::string& verbose = "n") {
    // Gives nine lines, one for each prompt: file, application, message type, rule, entry, an
    // empty answer, the verbose answer and two more empty ones. The count matters, because one
    // line too few or too many would shift the answers of a following set.
    return file + "\n" + kApp + "\n" + kMsg + "\n" + rule + "\n" + entry + "\n\n" + verbose + "\n\n\n";
}

TEST_P(TracerTest, InteractiveMode) {
    makeRB();
    // The prompts are expected on standard error, so standard output holds nothing but the traces
    // and can be compared as before.
    const std::string prompts = Lines({T(81), T(51), T(52), T(53), T(54), T(55), T(56), T(78), T(79)});
    // --help names the nine questions in the order the tool asks them.
    {
        std::string help = run({"--help"}).out;
        // The help text is wrapped, and a question may be split over two lines. Turning line ends
        // into blanks lets it be found as one piece.
        std::replace(help.begin(), help.end(), '\n', ' ');
        size_t at = 0;
        int number = 1;
        for (int index : {81, 51, 52, 53, 54, 55, 56, 78, 79}) {
            // A prompt is cut at its first colon or bracket, trimmed and given a small first
            // letter, which leaves the wording that the help uses after the question's number.
            std::string question = T(index).substr(0, T(index).find_first_of(":("));
            while (!question.empty() && question.back() == ' ') question.pop_back();
            question[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(question[0])));
            // Each search starts where the last question was found, so a question that is present
            // but in the wrong place is reported as missing.
            const size_t found = help.find(std::to_string(number++) + " " + question, at);
            EXPECT_NE(std::string::npos, found) << question << "\n" << help;
            if (found != std::string::npos) at = found;
        }
    }
    const std::string text = header(1, "HIGH_VALUE") + Block("AMOUNT", "15000", "INT>", "10000") + T(47) + "\n" +
                             Routing("S_REVIEW");
    ProgramSpec s = spec({});
    s.input = Answers(file(1), "HIGH_VALUE", "", "y");
    ProgramResult r = RunProgram(s);
    EXPECT_EQ(0, r.exitStatus);
    EXPECT_EQ(text, r.out);
    // After the first set the tool asks its first question again and meets the end of the input
    // there, which is why prompt 81 closes the expected text.
    EXPECT_EQ(prompts +
                  Lines({T(58, {file(1), kApp, kMsg, "HIGH_VALUE", "rules"}), T(59), T(61), T(62),
                         T(63, {kMessages[0]}), T(64), T(21, {kApp, kMsg, "HIGH_VALUE"}), T(22), T(23), T(24), T(25),
                         T(27), T(38), T(40), T(41), T(28), T(32), T(35), T(33), T(34), T(34), T(31), T(65), T(66),
                         T(67), T(81)}),
              r.err);

    // The end of input at one of the first four prompts ends the tool; at a later one the rest takes
    // its defaults.
    struct Case {
        std::string input;
        std::string out;
        std::string err;
        int status = 0;
    };
    // Answers the first four prompts and no more. Input that ends at the fifth prompt still gives
    // a full trace, and the tool then asks for the next file once more before it ends.
    const std::string set = file(1) + "\nPAYMENTS\nPAYMENT\nHIGH_VALUE\n";
    // Worked out before the runs, since the last case needs the engine's error text between the
    // prompts of the second set and the final one.
    const std::string m2Error = Evaluate(session(), kMessages[1]).error + "\n";
    const Case cases[] = {
        {"", "", Lines({T(81)})},
        {file(1) + "\n", "", Lines({T(81), T(51)})},
        {file(1) + "\nPAYMENTS\nPAYMENT\n", "", Lines({T(81), T(51), T(52), T(53)})},
        {set, text, Lines({T(81), T(51), T(52), T(53), T(54), T(81)})},
        {set + "\n\nn\n\n", text, prompts + Lines({T(81)})},
        {std::string(5000, 'f') + "\n", "", Lines({T(81), T82("-i", 255)}), 1},
        // One trace of the run failed: the run did not do all it was asked.
        {Answers(file(1), "HIGH_VALUE") + Answers(file(2), "URGENT"),
         text + header(2, "URGENT") + "FIELD NAME:  PRIO\nVALUE 1:  \nOPERATION:  EXIST\n\nFIELD NAME:  PRIO\nVALUE 1:  \nOPERATION:  INT>=\n"
                "VALUE 2:  5\n\n",
         prompts + prompts + m2Error + Lines({T(81)}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 200));
        s = spec({});
        s.input = c.input;
        r = RunProgram(s);
        EXPECT_EQ(c.status, r.exitStatus);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
    }

    // The session of the first set is kept: a second set naming another entry still traces RB.
    SessionsConfEntry rules;
    rules.section = "rules";
    rules.user = ownerName();
    if (!isPostgres()) rules.users = {otherName()};
    SessionsConfEntry other;
    other.section = "other";
    other.driver = "sqlite";
    other.database = m_data.file("other.db");
    other.create = true;
    s = spec({});
    s.env = {{"QORV_SESSION_CONFIG", writeSessionsConf(m_data.path().string(), db(), {rules, other})}};
    // The second set names an entry whose database is new and has no rules. Getting the same trace
    // twice is possible just when the tool goes on with the session of the first set.
    s.input = Answers(file(1), "HIGH_VALUE") + Answers(file(1), "HIGH_VALUE", "other");
    r = RunProgram(s);
    EXPECT_EQ(0, r.exitStatus);
    EXPECT_EQ(text + text, r.out);
    EXPECT_EQ(prompts + prompts + Lines({T(81)}), r.err);
}

// Fifty traces in one process give the engine's verdicts, as one process per trace does; the run fails
// as the traces of the messages the engine cannot evaluate do.
TEST_P(TracerTest, OneInteractiveRunTracesEveryPair) {
    makeRB();
    // The input follows the order of messages and then rules, and the check below walks the output
    // in the same order. Each answer set turns verbose off.
    std::string input;
    for (int m = 1; m <= 5; ++m)
        for (const RuleRow& rule : kRules) input += Answers(file(m), rule.name);
    ProgramSpec s = spec({});
    s.input = input;
    ProgramResult r = RunProgram(s);
    bool unevaluated = false;
    for (int m = 1; m <= 5; ++m) unevaluated = unevaluated || !Evaluate(session(), kMessages[m - 1]).ok;
    // The expected exit status of 1 depends on at least one message that the engine cannot
    // evaluate. This guards that assumption in case the messages are changed.
    ASSERT_TRUE(unevaluated) << "M2's empty PRIO";
    EXPECT_EQ(1, r.exitStatus);
    std::string rest = r.out;
    for (int m = 1; m <= 5; ++m) {
        const EngineView view = Evaluate(session(), kMessages[m - 1]);
        for (const RuleRow& rule : kRules) {
            SCOPED_TRACE("M" + std::to_string(m) + " " + rule.name);
            const std::string own = header(m, rule.name);
            // What is left of the output must begin with the header of the current pair. A missing
            // or additional piece of the trace before would make this fail at the right place.
            ASSERT_EQ(0u, rest.find(own));
            // The next trace is found by the first 20 characters of message 42. The search starts
            // behind the current header, which begins with the same characters. The last trace has
            // no successor; npos then takes the whole rest.
            const size_t next = rest.find(T(42, {""}).substr(0, 20), own.size());
            const ParsedTrace t = Parse(rest.substr(0, next), own);
            rest = next == std::string::npos ? "" : rest.substr(next);
            if (!view.ok) {
                EXPECT_EQ("", t.result);
            } else {
                EXPECT_EQ(T(view.hits.count(rule.name) ? 47 : view.noHits.count(rule.name) ? 46 : 45), t.result);
            }
        }
    }
    EXPECT_EQ("", rest);
}

// The trace in-process: the default names are written into the caller's buffers and used by the
// evaluation; an operator outside the table gives its status and no block.
TEST_P(TracerTest, TheTraceObjectInProcess) {
    makeRB();
    std::unique_ptr<qorv::tools::ZRVRuleTrace> trace(qorv::tools::RuleTraceNew(&ownerSession()));
    ASSERT_NE(nullptr, trace);
    const std::string data = kMessages[0];
    // Empty names ask for the defaults, so the buffers start zeroed. They have the size the trace
    // expects, because it writes the names it chose back into them.
    char encoding[qorv::tools::kTraceNameSize] = {};
    char locale[qorv::tools::kTraceNameSize] = {};
    std::ostringstream out;
    EXPECT_EQ(1, trace->Trace(kApp, kMsg, "HIGH_VALUE", data.c_str(), static_cast<int>(data.size()), out, encoding,
                              locale, 0));
    EXPECT_STREQ("ISO-8859-1", encoding);
    EXPECT_STREQ("en_US", locale);
    EXPECT_EQ(0, trace->GetStatus());
    EXPECT_EQ(header(1, "HIGH_VALUE") + Block("AMOUNT", "15000", "INT>", "10000") + T(47) + "\n" + Routing("S_REVIEW"),
              out.str());

    // The default encoding is shared by the whole process, so the old one is kept and put back
    // right after the call. The check between them does not return early, so a failing trace
    // cannot skip the restoring.
    const auto* iso = QORV::UTIK::I18NEncoding::GetDefaultContext();
    ASSERT_TRUE(QORV::UTIK::I18NEncoding::SetDefaultContext(QORV::UTIK::I18NEncoding::GetContext("UTF-8")));
    // The first call filled this buffer with a name, which would now be used instead of the
    // default. It is emptied so that the new default is asked for.
    encoding[0] = '\0';
    std::ostringstream utf8;
    EXPECT_EQ(1, trace->Trace(kApp, kMsg, "HIGH_VALUE", data.c_str(), static_cast<int>(data.size()), utf8, encoding,
                              locale, 0));
    QORV::UTIK::I18NEncoding::SetDefaultContext(iso);
    EXPECT_STREQ("UTF-8", encoding);

    const ZRRMgrSet mgr(&ownerSession());
    ASSERT_EQ(1, qorv::testing::makeRule(mgr, kApp, kMsg, "OFF_TABLE", "LIMIT INT< 2"));
    // Operator rows the store joins, with ids outside the language's table.
    for (int32_t operId : {136, -1}) {
        SCOPED_TRACE(operId);
        // The operator row is added so that the join on operators finds the id and the argument
        // can be read. The refusal then comes from the lookup in the language's table and not from
        // a missing row.
        ASSERT_EQ(1, exec("INSERT INTO ZRR_OPERATOR (OPER_ID, OPER_SYMBOL, OPER_TYPE, SUPPORTED) VALUES (?, 'X', 2, 1)",
                          {operId}));
        // The same argument is pointed at each id in turn: first 136, one above the highest id
        // tested as valid, then -1.
        ASSERT_EQ(1, exec("UPDATE ZRR_OPERATION SET OPER_ID = ? WHERE OPERN_ID = (SELECT A.OPERN_ID FROM ZRR_ARG A"
                          " INNER JOIN ZRR_RULE R ON R.RULE_ID = A.RULE_ID WHERE R.RULE_NAME = 'OFF_TABLE')",
                          {operId}));
        std::ostringstream off;
        EXPECT_EQ(0, trace->Trace(kApp, kMsg, "OFF_TABLE", data.c_str(), static_cast<int>(data.size()), off, encoding,
                                  locale, 0));
        EXPECT_EQ(-2711, trace->GetStatus());
        EXPECT_EQ("", off.str());
    }
}

// A message of exactly 4,096 bytes is shown whole and read no further (AddressSanitizer watches).
TEST_P(TracerTest, MessageBytesOfAPageAndWithANul) {
    makeRB();
    std::string message = "P009,EUR,15000,20000,FR,7,";
    // The beginning is 26 bytes long, so 4,070 letters fill it up to 4,096. They all belong to
    // NOTE, which leaves AMOUNT and the result as in the other traces.
    message += std::string(4096 - message.size(), 'n');
    const std::string page = m_data.write("page", message);
    ProgramResult r = run({"-i", page, "-a", kApp, "-m", kMsg, "-r", "HIGH_VALUE"});
    EXPECT_EQ(0, r.exitStatus);
    EXPECT_EQ(T(42, {kApp, kMsg, "HIGH_VALUE", expression("HIGH_VALUE"), message}) +
                  Block("AMOUNT", "15000", "INT>", "10000") + T(47) + "\n" + Routing("S_REVIEW"),
              r.out);
    EXPECT_EQ("", r.err);

    // A NUL in the message: the engine gets every byte, the header shows the bytes before it.
    const std::string withNul = m_data.write("nul", std::string("P010,EUR,15000,20000,FR,7,ab\0cd", 32));
    // The file was written with an explicit length of 32, because a string made from the literal
    // alone would end at the first NUL. That NUL comes after 28 bytes, and those are what the
    // header shows.
    r = run({"-i", withNul, "-a", kApp, "-m", kMsg, "-r", "HIGH_VALUE"});
    EXPECT_EQ(0, r.exitStatus);
    EXPECT_EQ(T(42, {kApp, kMsg, "HIGH_VALUE", expression("HIGH_VALUE"), "P010,EUR,15000,20000,FR,7,ab"}) +
                  Block("AMOUNT", "15000", "INT>", "10000") + T(47) + "\n" + Routing("S_REVIEW"),
              r.out);
    EXPECT_EQ("", r.err);
}

TEST(TracerSeam, ATraceNeedsASessionAndStatusesHaveTheirTexts) {
    QORV::UTIK::UserMessageCatalogue::AddCatalogue("TracerUserMessages.ctg");
    // A trace cannot be made without a session: the factory gives null, so a caller has to check
    // the result before it uses it.
    EXPECT_EQ(nullptr, qorv::tools::RuleTraceNew(nullptr));
    EXPECT_EQ("Unknown error", qorv::tools::TraceStatusText(0));
    // The text index is -2701 minus the status: -2701 gives 0 and -2717 gives 16. By the same sum
    // -2722 would give 21, which is a progress message, so the range has to be limited and other
    // values get the fixed text.
    EXPECT_EQ(T(0), qorv::tools::TraceStatusText(-2701));
    EXPECT_EQ(T(16), qorv::tools::TraceStatusText(-2717));
    EXPECT_EQ("Unknown error", qorv::tools::TraceStatusText(-2007));
    EXPECT_EQ("Unknown error", qorv::tools::TraceStatusText(-2722));
}

TEST(TracerSeam, TheOperationLineShowsTheSharedTablesKeyword) {
    struct Case {
        int32_t id;
        const char* keyword;
    };
    // The ids are taken from different parts of the table. Id 14 lies inside it but has no
    // keyword: it gives an empty text, and its line ends after the label. Null is kept for ids
    // outside the table, as the two checks after the loop show.
    for (const Case& c : {Case{3, "INT>"}, Case{19, "F2FINT>"}, Case{56, "CSSTRING="}, Case{62, "F2FCSSTRING="},
                          Case{105, "EXIST_TRIM"}, Case{135, "F2FFLOAT<>"}, Case{14, ""}}) {
        SCOPED_TRACE(c.id);
        ASSERT_NE(nullptr, qorv::tools::TraceOperatorKeyword(c.id));
        qorv::tools::TraceArgument a;
        a.fieldName1 = "F";
        a.value1 = "v";
        a.keyword = qorv::tools::TraceOperatorKeyword(c.id);
        // With this operator id and no second value set, the block consists of three lines, which
        // keeps the expected text down to the keyword under test.
        a.operType = 1;
        std::ostringstream out;
        qorv::tools::WriteArgumentBlock(out, a);
        EXPECT_EQ("FIELD NAME:  F\nVALUE 1:  v\nOPERATION:  " + std::string(c.keyword) + "\n\n", out.str());
    }
    EXPECT_EQ(nullptr, qorv::tools::TraceOperatorKeyword(136));
    EXPECT_EQ(nullptr, qorv::tools::TraceOperatorKeyword(-1));
}

TEST(TracerSeam, TheCatalogueLintKnowsTheSet) {
    const std::string shipped = std::string(QORV_SOURCE_ROOT) + "/QORVCatalogues/en_US/TracerUserMessages.ctg";
    // The shipped catalogue must pass first. Otherwise an issue found in the changed copy below
    // could not be traced to the change.
    EXPECT_EQ("", qorv::testing::FormatIssues(qorv::testing::LintCatalogues({shipped})));
    std::ifstream in(shipped);
    ASSERT_TRUE(in);
    std::string text, line;
    int changed = 0;
    while (std::getline(in, line)) {
        if (line.rfind("42 ", 0) == 0) {
            // Removes the last %s of message 42, which leaves four conversions where the code
            // passes five parameters.
            line.replace(line.rfind("%s"), 2, "");
            ++changed;
        }
        text += line + "\n";
    }
    // Shows that the message was found, and found once. Without this a renumbered catalogue would
    // be linted unchanged.
    ASSERT_EQ(1, changed);
    TempDir dir;
    // The copy keeps the shipped file's name in a directory of its own, so that the lint treats it
    // as the tool's set.
    const auto issues = qorv::testing::LintCatalogues({dir.write("TracerUserMessages.ctg", text)});
    ASSERT_EQ(1u, issues.size()) << qorv::testing::FormatIssues(issues);
    EXPECT_NE(std::string::npos, issues[0].what.find("4 conversions for 5")) << issues[0].what;
}

}  // namespace

namespace {

// The rule R of G/T (A INT> 1) with its message type's format T, made as the database's owner.
void MakeRuleR(ZRSesDBBase& session) {
    // Takes just a session and returns nothing, the form in which the table of the unreadable
    // databases below stores its builders. Application, message type and rule are added in that
    // order, each one naming the one before.
    const ZRRMgrSet mgr(&session);
    const ZRRApp app = qorv::testing::appKey("G");
    const ZRRAppData appData = qorv::testing::appData();
    ASSERT_EQ(1, mgr.ZRRMgrAddApp(&app, &appData)) << mgr.GetErrorNo();
    const ZRRMsg msg = qorv::testing::msgKey("G", "T");
    const ZRRMsgData msgData = qorv::testing::msgData();
    ASSERT_EQ(1, mgr.ZRRMgrAddMsg(&msg, &msgData)) << mgr.GetErrorNo();
    ASSERT_EQ(1, qorv::testing::makeRule(mgr, "G", "T", "R", "A INT> 1")) << mgr.GetErrorNo();
}

// R, and the input format T of its message type: field A, a custom date/time read as YYYYMNDD, whose
// pattern the format's load reads from the code table.
void MakeRuleRWithDatedFormat(ZRSesDBBase& session) {
    MakeRuleR(session);
    std::unique_ptr<ZRFMgrDB, decltype(&ZRFMgrClose)> formats(ZRFMgrOpen(&session), &ZRFMgrClose);
    ASSERT_NE(nullptr, formats.get());
    ZRFMgrFieldInfo field = fmgrkit::fieldRecord("A");
    ASSERT_EQ(1, ZRFMgrCreateField(formats.get(), &field)) << ZRFMgrGetErrorNo(formats.get());
    // The pattern is stored by a direct call on the manager object, so this function opens and
    // commits the transaction around it. It must be stored before the parse control that names it.
    ASSERT_EQ(1, session.beginTransaction());
    ASSERT_EQ(1, formats->CreateDateTimeFormatString("YYYYMNDD"));
    ASSERT_EQ(1, session.commitTransaction());
    ZRFMgrParseControlInfo dated = fmgrkit::parseRecord("DATED");
    // The data type makes the control read a date and time, and the attribute names the pattern
    // stored above. That is what leads the load of the format to the code table.
    dated.dataType = 30;
    cntlkit::put(dated.dataAttr, "YYYYMNDD");
    ASSERT_EQ(1, ZRFMgrCreateParseControl(formats.get(), &dated)) << ZRFMgrGetErrorNo(formats.get());
    ZRFMgrFormatInfo format = fmgrkit::formatRecord("T", true);
    ZRFMgrFlatFormatInfo flat = fmgrkit::flatRecord();
    ASSERT_EQ(1, ZRFMgrCreateFormat(formats.get(), &format, &flat)) << ZRFMgrGetErrorNo(formats.get());
    ZRFMgrInFieldInfo in = fmgrkit::inField("A", "DATED");
    ASSERT_EQ(1, ZRFMgrAppendFieldToInputFormat(formats.get(), "T", &in)) << ZRFMgrGetErrorNo(formats.get());
}

std::string Lower(std::string text) {
    // The cast is needed because tolower is undefined for negative values, which a plain char can
    // have for letters outside ASCII.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// A database the tool cannot read: without the schema it says so at the connection; a read the
// database refuses is said on standard error with the database's reason, and "trace written" is never
// said of a trace that could not be made. The run fails: 69 without the schema, else 1.
TEST(TracerUnreadableTest, ARefusedReadIsSaidOnStandardErrorWithTheDatabasesReason) {
    using qorv::testing::Unreadable;
    // This test does not use the fixture, so it loads the catalogue for its expected texts itself.
    QORV::UTIK::UserMessageCatalogue::AddCatalogue("TracerUserMessages.ctg");
    // The checks below require that this text is absent. If the message were missing or reworded
    // they would pass without showing anything, so the wording is fixed here first.
    ASSERT_EQ("trace written", T(67));
    TempDir data;
    const std::string message = data.write("m", "1");
    // The table of the rule's expression, read first; the code table that the load of the format T
    // reads for its date/time field, read after the expression.
    struct Row {
        const char* table;
        const std::vector<qorv::testing::UnreadableCase>& cases;
        void (*make)(ZRSesDBBase&);
        std::string out;
        std::string said;  // what precedes the database's reason
    };
    // The two tables are read at different stages. A refused read of the expression still leaves a
    // header with message 69 in its place, while a refused read of the code table stops the run
    // during the parse and leaves no trace text.
    const Row rows[] = {
        {"ZRR_EXP", qorv::testing::unreadableCases(), &MakeRuleR, T(42, {"G", "T", "R", T(69), "1"}), ""},
        // The message is parsed before the header is written: nothing is.
        {"ZRF_CODE", qorv::testing::laterTableCases(), &MakeRuleRWithDatedFormat, "",
         "Format T could not be read from the database"},
    };
    for (const Row& row : rows) {
        for (const qorv::testing::UnreadableCase& c : row.cases) {
            SCOPED_TRACE(std::string(row.table) + ", " + qorv::testing::backendName(c.backend) + ", " +
                         qorv::testing::unreadableName(c.kind));
            std::string why;
            auto u = qorv::testing::UnreadableDatabase::create(c.backend, c.kind, row.table, &why, row.make);
            // Not each backend and kind of refusal can be set up everywhere. Such a case is
            // reported and passed over, so the others still run.
            if (!u) {
                std::cout << "skipped: " << why << "\n";
                continue;
            }
            // To standard output, then into a file.
            for (const bool toFile : {false, true}) {
                SCOPED_TRACE(toFile ? "-o" : "standard output");
                TempDir dir;
                ProgramSpec spec;
                spec.path = TRACER_PATH;
                // Verbose is on so that the closing progress line would appear after a good trace;
                // without it, its absence would prove nothing.
                spec.args = {"-i", message, "-a", "G", "-m", "T", "-r", "R", "-v"};
                const std::string out = (dir.path() / "t.txt").string();
                if (toFile) spec.args.insert(spec.args.end(), {"-o", out});
                spec.env = {{"QORV_SESSION_CONFIG", u->writeConf(dir.path().string(), "rules")}};
                spec.cwd = dir.path().string();
                const ProgramResult r = RunProgram(spec);
                EXPECT_EQ(c.kind == Unreadable::kNoSchema ? 69 : 1, r.exitStatus) << r.err;
                EXPECT_EQ(std::string::npos, r.err.find(T(67))) << r.err;
                if (c.kind == Unreadable::kNoSchema) {
                    EXPECT_EQ("", r.out);
                    EXPECT_NE(std::string::npos, r.err.find(T(60) + "\n")) << r.err;
                    EXPECT_NE(std::string::npos, r.err.find("the database has no schema: run scripts/initdb"))
                        << r.err;
                    // No session, no run: no file either.
                    EXPECT_FALSE(std::filesystem::exists(out));
                    continue;
                }
                const std::string refused = row.said + ": the database refused a read: ";
                const size_t at = r.err.find(refused);
                ASSERT_NE(std::string::npos, at) << r.err;
                // The failure may follow progress lines, so its line is cut out: from behind the
                // line end before it, or from 0 when it is the first, up to the next line end. The
                // file must then hold exactly this line inside message 107.
                const size_t line = r.err.rfind('\n', at) == std::string::npos ? 0 : r.err.rfind('\n', at) + 1;
                const std::string failure = r.err.substr(line, r.err.find('\n', at) - line);
                // What it gathered is still written; in the file, the failure follows on a line of its own.
                if (toFile) {
                    EXPECT_EQ("", r.out);
                    std::ifstream in(out, std::ios::binary);
                    std::stringstream written;
                    written << in.rdbuf();
                    EXPECT_EQ(row.out + T(107, {failure}) + "\n", written.str());
                } else {
                    EXPECT_EQ(row.out, r.out);
                }
                // A refused read must not be reported as a format that does not exist, which would
                // send the user looking for the wrong cause.
                EXPECT_EQ(std::string::npos, r.err.find("Input format T does not exist")) << r.err;
                // The database's reason is checked by what can be relied on: missing rights are
                // called "permission denied", and the other kinds name the table. Both sides are
                // made lower case, because databases write table names in different cases.
                EXPECT_NE(std::string::npos,
                          Lower(failure).find(c.kind == Unreadable::kNoRights || c.kind == Unreadable::kNoRightOnTable
                                                  ? "permission denied"
                                                  : Lower(row.table)))
                    << r.err;
            }
        }
    }
}
