// What the export refuses, the import refuses: a collection or compound format that holds itself, or a
// chain of them longer than 100, is never stored, so the export of everything still works afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fiekit.h"
#include "testing/exportrecords.h"
#include "testing/fmtportworkspace.h"

namespace {

using fiekit::StatusLine;
using fiekit::Text;
using qorv::testing::exportRecords;
using qorv::testing::FmtportRun;

// Runs the format import on definition files that hold a loop or too deep a nesting, then exports
// everything and compares the two. Small builders write records in the export's own text form, so
// one string serves as input, as the expected refusal and as the expected export. The case table
// pairs those records with options and expected results, and the single test walks it for each
// back end. The cases run one after another against the same database, so each uses component
// names of its own.
enum Why { kHoldsItself, kTooDeep };

struct Case {
    const char* what;
    std::vector<std::string> records;  // after the encoding record and the shared base
    std::vector<std::string> options;
    std::vector<std::string> refused;  // each such record is in Fmtport.err
    Why why;
    std::vector<std::string> exported;  // records the export of everything then holds as they are
    std::vector<std::string> absent;    // record starts it holds none of
};

// The member count is written from the list, so it agrees with the members that follow.
// Collection("CA", {{"PADX", 4}}) gives F!5.0.1!17!CA,1!PADX,4!. In this table 4 goes with PADX
// and 11 with a member that is itself a collection.
std::string Collection(const std::string& name, const std::vector<std::pair<std::string, int>>& members) {
    std::string r = "F!5.0.1!17!" + name + "," + std::to_string(members.size()) + "!";
    for (const auto& [member, type] : members) r += member + "," + std::to_string(type) + "!";
    return r;
}

// Each child row repeats the parent's name before the child's, so a format that holds itself has a
// row with its own name twice, as in SELF_F,SELF_F,0,0,0,NONE,0,NONE!.
std::string Compound(const std::string& name, const std::vector<std::string>& children) {
    std::string r = "F!4.0!1!" + name + ",1,1!" + std::to_string(children.size()) + "!";
    for (const std::string& child : children) r += name + "," + child + ",0,0,0,NONE,0,NONE!";
    return r;
}

// Three padded digits give names of one length: Level('N', 7) is N007. Up to 999 the name takes
// four characters and a terminator, which fits the buffer.
std::string Level(char prefix, int i) {
    char name[8];
    std::snprintf(name, sizeof name, "%c%03d", prefix, i);
    return name;
}

// 150 collections or compound formats, each holding the one before; the first holds the base's.
std::vector<std::string> Chain(char prefix, bool collections) {
    std::vector<std::string> out;
    for (int i = 1; i <= 150; ++i) {
        // N001 holds PADX, N002 holds N001, and so on, so the number in a name is also its depth.
        // Every record comes after the one it refers to.
        const std::string inner = i == 1 ? (collections ? "PADX" : "A") : Level(prefix, i - 1);
        out.push_back(collections ? Collection(Level(prefix, i), {{inner, i == 1 ? 4 : 11}})
                                  : Compound(Level(prefix, i), {inner}));
    }
    return out;
}

// Expects from to be no larger than the list. Tail(chain, 100) drops indexes 0 to 99 and leaves
// the 50 records N101 to N150.
std::vector<std::string> Tail(std::vector<std::string> v, size_t from) { return {v.begin() + from, v.end()}; }

const std::vector<Case>& Cases() {
    // In the overwrite cases CB already holds CA when a new CA holding CB arrives, which would
    // close the loop CA, CB, CA. The first CA must then survive unchanged, so it is expected in
    // the export. In the chains index 99 is level 100, the deepest one stored, and level 101 is
    // the first refused.
    static const std::vector<Case> table = {
        {"a collection that holds itself",
         {Collection("SELF_C", {{"PADX", 4}, {"SELF_C", 11}})},
         {"-4"},
         {Collection("SELF_C", {{"PADX", 4}, {"SELF_C", 11}})},
         kHoldsItself,
         {},
         {"F!5.0.1!17!SELF_C,"}},
        {"a compound format that holds itself",
         {Compound("SELF_F", {"A", "SELF_F"})},
         {"-4"},
         {Compound("SELF_F", {"A", "SELF_F"})},
         kHoldsItself,
         {},
         {"F!4.0!1!SELF_F,"}},
        {"two collections made a cycle by an overwrite",
         {Collection("CA", {{"PADX", 4}}), Collection("CB", {{"CA", 11}}), Collection("CA", {{"CB", 11}})},
         {"-o"},
         {Collection("CA", {{"CB", 11}})},
         kHoldsItself,
         {Collection("CA", {{"PADX", 4}}), Collection("CB", {{"CA", 11}})},
         {}},
        {"two compound formats made a cycle by an overwrite",
         {Compound("FA", {"A"}), Compound("FB", {"FA"}), Compound("FA", {"FB"})},
         {"-o"},
         {Compound("FA", {"FB"})},
         kHoldsItself,
         {Compound("FA", {"A"}), Compound("FB", {"FA"})},
         {}},
        {"150 nested collections",
         Chain('N', true),
         {"-4"},
         Tail(Chain('N', true), 100),
         kTooDeep,
         {Chain('N', true)[0], Chain('N', true)[99]},
         {"F!5.0.1!17!N101,", "F!5.0.1!17!N150,"}},
        {"150 nested compound formats",
         Chain('K', false),
         {"-4"},
         Tail(Chain('K', false), 100),
         kTooDeep,
         {Chain('K', false)[0], Chain('K', false)[99]},
         {"F!4.0!1!K101,", "F!4.0!1!K150,"}},
        {"a collection that holds itself in one transaction",
         {Collection("SELF_T", {{"PADX", 4}, {"SELF_T", 11}}), Collection("AFTER_T", {{"PADX", 4}})},
         {"-4", "-T"},
         {Collection("SELF_T", {{"PADX", 4}, {"SELF_T", 11}})},
         kHoldsItself,
         {Collection("AFTER_T", {{"PADX", 4}})},
         {"F!5.0.1!17!SELF_T,"}},
    };
    return table;
}

class FmtportNestingTest : public fiekit::RunTest {};
QORV_DB_TEST_BACKENDS(FmtportNestingTest);

TEST_P(FmtportNestingTest, WhatTheExportRefusesTheImportRefuses) {
    // A flat input format "A" and a length control "PADX" for the definitions to hold; an export of
    // everything needs a format.
    const std::vector<std::string> base = {"F!5.2!23!encode_type,ISO-8859-1!", "F!5.2.1!7!PADL, ,1!1!",
                                           "F!5.2!12!PADX,20,1,PADL, ,1!", "F!4.0!1!A,1,0!1,0,1,NONE!0!"};
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        clean();
        std::string file;
        // The base goes first because the case's records refer to A and PADX.
        for (const std::string& r : base) file += r + "\n";
        for (const std::string& r : c.records) file += r + "\n";
        ws().write("in.exp", file);
        std::vector<std::string> args = {"-i", "in.exp"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const FmtportRun in = ws().run(args);
        // One refused record is enough for exit status 1, even where others in the file are
        // stored, such as AFTER_T or the first 100 levels.
        EXPECT_EQ(1, in.exitStatus) << in.out << in.err << log();
        EXPECT_TRUE(logged(-4024)) << messageLog();
        const std::string why = c.why == kHoldsItself ? Text(ZRF_MSG_HOLDS_ITSELF) : Text(ZRF_MSG_NESTED_PAST, int32_t{100});
        EXPECT_NE(std::string::npos, log().find(StatusLine(-4024, " (" + why + ")"))) << log();
        // The console's first failure says why, an overwrite's conflict before it included.
        const std::string first = Text(ZRFStatusIndex(-4024)) + " (" + why + ")";
        EXPECT_NE(std::string::npos, in.out.find(Text(ZRF_MSG_FAILED_SEE_FILES, first, "Fmtport.log", "Fmtport.err")))
            << in.out;
        const std::vector<std::string> errors = exportRecords(ws().read("Fmtport.err"));
        // Checks that the refused records are there, not that the error file holds nothing else.
        for (const std::string& r : c.refused)
            EXPECT_NE(errors.end(), std::find(errors.begin(), errors.end(), r)) << r << "\n" << ws().read("Fmtport.err");

        clean();
        // An export left by the previous case must not pass for this one's.
        std::remove(ws().file("all.exp").c_str());
        const FmtportRun out = ws().run({"-e", "all.exp"});
        // A failure here ends the whole test, as the checks below need a complete export.
        ASSERT_EQ(0, out.exitStatus) << out.out << out.err << log();
        const std::vector<std::string> all = exportRecords(ws().read("all.exp"));
        for (const std::string& r : c.exported)
            EXPECT_NE(all.end(), std::find(all.begin(), all.end(), r)) << r;
        // Only the start of a record is compared, so the name is found whatever its members are.
        // The closing comma keeps a longer name with the same beginning from matching.
        for (const std::string& start : c.absent) {
            EXPECT_EQ(all.end(), std::find_if(all.begin(), all.end(),
                                              [&](const std::string& r) { return r.rfind(start, 0) == 0; }))
                << start;
        }
    }
}


}  // namespace
