// The operator framework: the factory and its caches, composites with their failure listing and
// debug steps, the two conversion controls, literal conversion, Dump and chains shared by threads.
#include "operator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "testing/capturedmessages.h"
#include "controlfixture.h"
#include "metadatacache.h"
#include "utik21/i18nbytes.h"
#include "utik21/processinit.h"
#include "zrdebugger.h"

namespace {

using namespace controls_test;
using qorv::testing::Messages;
using qorv::testing::insertControl;

using OperatorTest = ControlDbTest;
// Builds operators from stored rows and applies them, alone and in chains, to short values. The
// factory looks up a control's type, builds the operator once per repository key and hands out the
// same pointer from then on, so tests insert their rows before the first build. A chain runs its
// children in order over one data block, which carries the value, its current data type and the
// converted mark, until a child fails or a debugger ends it. Two long tests compare two routes to
// one result instead of fixed texts: byte tables against converters, and a chain after its head
// against the whole chain.
QORV_DB_TEST_BACKENDS(OperatorTest);

// The caches are nested: the outer one is keyed by repository, the inner one by control id. Null
// means that nothing has been cached for this repository yet.
bool HasInnerCache(MetadataCache<int32_t, Operator>& cache, Repository& repository) {
    return cache.FindOrNull(repository.GetRepositoryKey()) != nullptr;
}
// Same check for the cache of control types, which differs from the operator cache in its value
// type.
bool HasInnerCache(MetadataCache<int32_t, Control_t>& cache, Repository& repository) {
    return cache.FindOrNull(repository.GetRepositoryKey()) != nullptr;
}

// Types 14 and 9998 name no class, and id 9999 has no row here. Control 604 is a collection
// without items, which is allowed.
TEST_P(OperatorTest, FactoryRefusesWhatNamesNoClassAndBuildsEachControlOnce) {
    ASSERT_EQ(1, insertControl(session(), 133, "BAD14", 14));
    ASSERT_EQ(1, insertControl(session(), 134, "BAD9998", 9998));
    ASSERT_EQ(1, insertControl(session(), 604, "EMPTY", 11));

    EXPECT_EQ(Operator::Create(0, repo.get()), nullptr);
    EXPECT_EQ(Operator::Create(101, nullptr), nullptr);
    // This has to be checked before the first real build, because the calls below fill both
    // caches.
    EXPECT_FALSE(HasInnerCache(g_operatorCache, *repo)) << "no cache is touched for id 0 or no repository";
    EXPECT_FALSE(HasInnerCache(g_controlTypeCache, *repo));

    for (int id : {102, 133, 134, 9999}) {
        EXPECT_EQ(Operator::Create(id, repo.get()), nullptr) << id;
        OperatorCollection chain;
        // AddControl puts the code-set conversion in before it tries the control itself, so a
        // failed call still leaves a chain of one child. The return value, not the count, tells
        // whether the control was added.
        EXPECT_NE(chain.AddControl(id, repo.get()), 0) << id;
        EXPECT_EQ(chain.Count(), 1) << "only the code-set conversion went in";
    }

    OperatorCollection empty;
    // Id 0 stands for "no control" here and succeeds with the conversion alone, whereas the
    // factory answers null for the same id.
    EXPECT_EQ(empty.AddControl(0, repo.get()), 0);
    ASSERT_EQ(empty.Count(), 1);
    EXPECT_STREQ(empty.At(0)->GetClassName(), "CodeSetConvert");
    EXPECT_EQ(empty.At(0)->GetControlId(), ZR_CODE_SET_CONVERT_CONTROL_ID);
    EXPECT_EQ(empty.At(0), Operator::Create(ZR_CODE_SET_CONVERT_CONTROL_ID, repo.get())) << "shared, not copied";

    Operator* stored = Operator::Create(604, repo.get());
    ASSERT_NE(stored, nullptr) << "a stored collection without items is valid";
    // The cast is not checked at run time; it relies on the stored type 11 being a collection. The
    // count is 0 because the conversion comes in with a collection's first item.
    EXPECT_EQ(static_cast<CompositeOperator*>(stored)->Count(), 0);
    StandInField field;
    EXPECT_EQ(ApplyTo(*stored, "abc", field).result, 0);

    Operator* collection = Operator::Create(601, repo.get());
    ASSERT_NE(collection, nullptr);
    EXPECT_EQ(Operator::Create(601, repo.get()), collection);
    EXPECT_STREQ(collection->GetName(), "COLL_A");
    // A collection answers for its children: it converts the data type as soon as one of them
    // does.
    EXPECT_EQ(collection->CreatesValue(), 0);
    EXPECT_EQ(collection->ConvertsDataType(), 1) << "it holds a DataTypeConvert";
}

// Eight threads race to build control 101, and all must end up with one pointer whichever of them
// wins.
TEST_P(OperatorTest, ThreadsCreatingOneControlShareOneOperator) {
    // The slots exist before the threads start, so each thread writes its own element, the vector
    // does not move, and no lock is needed.
    std::vector<Operator*> got(8, nullptr);
    std::vector<std::thread> threads;
    // Each thread has its own repository over the one database, as each message interface has.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // This repository ends with the lambda while the operator is used afterwards, so the
            // operator must belong to the shared cache and not to the repository that built it.
            DbmsRepository own(&session());
            got[t] = Operator::Create(101, &own);
        });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_NE(got[0], nullptr);
    for (Operator* op : got) EXPECT_EQ(op, got[0]);
    // The cache is found through the fixture's repository, which shows that repositories over one
    // database share a key. A size of 1 means that no second operator was kept.
    PointerCache<int32_t, Operator>* inner = g_operatorCache.FindOrNull(repo->GetRepositoryKey());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->Size(), 1u);
}

// Building 610 needs 611, which needs 610 again. The factory has to notice the cycle and report
// 1077, or the build would recurse until the stack ran out.
TEST_P(OperatorTest, CollectionsThatHoldThemselvesAreRefused) {
    ASSERT_EQ(1, insertControl(session(), 610, "LOOP_A", 11));
    ASSERT_EQ(1, insertControl(session(), 611, "LOOP_B", 11));
    ASSERT_EQ(1, InsertItem(session(), 610, 611, 1));
    ASSERT_EQ(1, InsertItem(session(), 611, 610, 1));
    Messages messages;
    EXPECT_EQ(Operator::Create(610, repo.get()), nullptr);
    EXPECT_TRUE(messages.Has(1077));
}

// A failed child: every child listed once, the failing one marked, an inner listing one "+" deeper.
TEST_P(OperatorTest, FailureListsTheChainAndMarksTheFailingControl) {
    // Every control exists before the first one is built: the control types load once.
    ASSERT_EQ(1, insertControl(session(), 603, "OUTER", 11));
    ASSERT_EQ(1, InsertItem(session(), 603, 601, 1));
    Messages conversionFailures;
    StandInField field;
    ApplyOptions packed;
    // With output type 6 the data-type conversion has to turn the text into a number, and "12x" is
    // not one. The chain therefore fails at its third child.
    packed.outputDataType = 6;
    Operator* collection = Operator::Create(601, repo.get());
    ASSERT_NE(collection, nullptr);
    Applied applied = ApplyTo(*collection, "12x", field, packed);
    EXPECT_EQ(applied.result, 1);
    EXPECT_EQ(applied.stream,
              "+CodeSetConvert->\n"
              "+Substring->SUB_A\n"
              "+DataTypeConvert-> <<===== ERROR\n"
              "+Trim->TRIM_A\n");
    EXPECT_EQ(applied.value, "12x") << "a substring of a packed field leaves it";

    Operator* outer = Operator::Create(603, repo.get());
    ASSERT_NE(outer, nullptr);
    // The inner collection writes its lines while it runs, so they stand before its own line. It
    // is marked as well, since to the outer chain it is the child that failed.
    EXPECT_EQ(ApplyTo(*outer, "12x", field, packed).stream,
              "+CodeSetConvert->\n"
              "++CodeSetConvert->\n"
              "++Substring->SUB_A\n"
              "++DataTypeConvert-> <<===== ERROR\n"
              "++Trim->TRIM_A\n"
              "+OperatorCollection->COLL_A <<===== ERROR\n");
}

// Counts the calls the chain makes to the debugger. An answer of 1 lets the chain go on, and 0
// ends it.
class StepCounter : public ZRStepDebugger {
  public:
    int StepFormat(ZRDebugObj*) override { return 1; }
    int StepComponent(ZRDebugObj*) override { return 1; }
    int StepField(ZRDebugObj*) override { return 1; }
    // The comma operator counts the call and then returns 1, so a nested collection is always
    // entered.
    int StepCollection(ZRDebugObj*) override { return ++collections, 1; }
    // In these tests this is called after each control that is not a collection, whatever its name
    // suggests, so it is where the test can end the chain.
    int StepCustomDateTime(ZRDebugObj*) override { return ++controls, controlAnswer; }
    int collections = 0;
    int controls = 0;
    int controlAnswer = 1;
};

// The nested chain is run twice, first to count the calls and then with an answer of 0 to see it
// end early.
TEST_P(OperatorTest, StepDebuggerSeesEveryChildAndCanEndTheChain) {
    ASSERT_EQ(1, insertControl(session(), 603, "OUTER", 11));
    ASSERT_EQ(1, InsertItem(session(), 603, 601, 1));
    Operator* outer = Operator::Create(603, repo.get());
    ASSERT_NE(outer, nullptr);
    StandInField field;
    StepCounter step;
    ZRDebugger* debugger = ZRDebugger::Instance();
    // The debugger is shared by the process and keeps using the local step object until Stop().
    // The checks in between are EXPECTs, because a fatal one would return from the test with the
    // debugger still attached.
    ASSERT_EQ(debugger->StartStep(ZR_DEBUG_OUTPUT, ZR_VERBOSE_LOW, step), 1);

    Applied applied = ApplyTo(*outer, "ABCDEFGHIJ", field);
    EXPECT_EQ(applied.result, 0);
    // The substring starts at 2, counted from 0, and takes five characters: CDEFG out of
    // ABCDEFGHIJ.
    EXPECT_EQ(applied.value, "CDEFG");
    EXPECT_EQ(step.collections, 1) << "before the nested collection";
    EXPECT_EQ(step.controls, 5) << "after both code-set conversions, Substring, DataTypeConvert and Trim";

    step.controls = 0;
    // Ending a chain this way is not a failure: the result stays 0, and the value is left as the
    // children run so far made it.
    step.controlAnswer = 0;
    applied = ApplyTo(*outer, "ABCDEFGHIJ", field);
    EXPECT_EQ(applied.result, 0);
    EXPECT_EQ(step.controls, 1) << "the first answer of 0 ends the chain";
    EXPECT_EQ(applied.value, "ABCDEFGHIJ") << "the substring was never applied";
    debugger->Stop();
}

// The dump shows the conversion under id 32767 although no item row names it, because the
// collection adds it by itself. The children are indented two blanks deeper than their collection.
TEST_P(OperatorTest, DumpWritesEveryOperatorAndItsParameters) {
    ASSERT_EQ(1, insertControl(session(), 602, "COLL_B", 11));
    ASSERT_EQ(1, InsertItem(session(), 602, 101, 1));
    ASSERT_EQ(1, InsertItem(session(), 602, 108, 2));
    Operator* collection = Operator::Create(602, repo.get());
    ASSERT_NE(collection, nullptr);
    std::ostringstream dump;
    collection->Dump(dump, 0);
    EXPECT_EQ(dump.str(),
              "> OperatorCollection->COLL_B\n"
              "Control ID: 602\n"
              "  > CodeSetConvert->\n"
              "  Control ID: 32767\n"
              "  > Substring->SUB_A\n"
              "  Control ID: 101\n"
              "  Pad Character Value: \n"
              "  Pad Character Value, HEX: \n"
              "  Substring Start: 2\n"
              "  Substring Length: 5\n"
              "  > Affix->AFX\n"
              "  Control ID: 108\n"
              "  Pre/Suf-fix Length: 1\n"
              "  Pre/Suf-fix Value: *\n"
              "  Pre/Suf-fix Value, HEX: 2a\n"
              "  Pre or Post: 1\n"
              "  Null Action: 1\n");
}

// Built-in chains need no lock: threads apply one shared collection and one substitution at once,
// with and without the host's main mark, and the composite lock is never taken.
TEST_P(OperatorTest, ThreadsApplySharedChainsWithoutTheCompositeLock) {
    Operator* collection = Operator::Create(601, repo.get());
    Operator* substitute = Operator::Create(107, repo.get());
    ASSERT_NE(collection, nullptr);
    ASSERT_NE(substitute, nullptr);
    // The counter runs for the whole process, so it is compared with its value before the threads
    // instead of with 0.
    const long entriesBefore = CompositeLockEntriesForTesting();
    for (bool enteredMain : {false, true}) {
        // The mark is a global: it is set before the threads start and put back after they are
        // joined, so it does not change while they run.
        const bool saved = QORV::UTIK::g_enteredMain;
        QORV::UTIK::g_enteredMain = enteredMain;
        // Wrong results are counted across the threads and reported once, instead of up to 16000
        // separate failures in a round.
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                // The operators are shared, but each thread has its own field and values, so what
                // changes during a call must not live in the operator.
                StandInField field;
                const std::string value = std::string(1, static_cast<char>('A' + t)) + "BCDEFGHIJ";
                const std::string expected = value.substr(2, 5);
                // Even threads look up "A" and expect "Alpha"; odd ones use "Z", which falls to
                // the default "Other". A result leaking from one thread to another would show.
                const std::string key = t % 2 == 0 ? "A" : "Z";
                const std::string substituted = t % 2 == 0 ? "Alpha" : "Other";
                for (int i = 0; i < 1000; ++i) {
                    if (ApplyTo(*collection, value, field).value != expected) ++wrong;
                    if (ApplyTo(*substitute, key, field).value != substituted) ++wrong;
                }
            });
        }
        for (auto& thread : threads) thread.join();
        QORV::UTIK::g_enteredMain = saved;
        EXPECT_EQ(wrong.load(), 0) << "entered main: " << enteredMain;
    }
    EXPECT_EQ(CompositeLockEntriesForTesting(), entriesBefore);
}

// ---- without a database ----

TEST(ConversionControls, DataTypeConvertRecordsOrConverts) {
    StandInField field;
    DataTypeConvert convert(6);
    Applied applied = ApplyTo(convert, "42", field);
    EXPECT_EQ(applied.result, 0);
    EXPECT_EQ(applied.value, "42") << "type -1 into 1 only records the type";
    EXPECT_EQ(applied.currentDataType, 1);

    ApplyOptions packed;
    packed.outputDataType = 6;
    applied = ApplyTo(convert, "42", field, packed);
    EXPECT_EQ(applied.result, 0);
    // In packed decimal each half byte holds a digit and the last one the sign: 0, 4, 2 and C for
    // plus make the two bytes 04 2C.
    EXPECT_EQ(Hex(applied.value), "04 2C");
    EXPECT_EQ(applied.currentDataType, 6);

    applied = ApplyTo(convert, "4x", field, packed);
    EXPECT_EQ(applied.result, 1);
    EXPECT_EQ(applied.value, "4x") << "a failed conversion leaves the value";
}

// The source encoding depends on the field: the client's when no input field is mapped, the input
// field's own when one is, and the default encoding when the mapped input is packed. The output is
// ISO-8859-1 unless the field is built with another name.
TEST(ConversionControls, CodeSetConvertFollowsTheValueEncoding) {
    CodeSetConvert convert;
    StandInField field;
    ApplyOptions packed;
    packed.outputDataType = 6;
    Applied applied = ApplyTo(convert, "\xC3\xA9", field, packed);
    EXPECT_EQ(applied.value, "\xC3\xA9");
    EXPECT_EQ(applied.converted, 0) << "a type that is not text is left alone";

    // The two UTF-8 bytes C3 A9 are one character, which ISO-8859-1 writes as the single byte E9.
    field.client = Encoding("UTF-8");
    applied = ApplyTo(convert, "\xC3\xA9", field);
    EXPECT_EQ(applied.result, 0);
    EXPECT_EQ(Hex(applied.value), "E9");
    EXPECT_EQ(applied.converted, 1);

    StandInField same;
    applied = ApplyTo(convert, "abc", same);
    EXPECT_EQ(applied.value, "abc");
    EXPECT_EQ(applied.converted, 1) << "without a mapped input field the value is converted onto itself";

    // This differs from the case above only in the mapped field. The bytes are the same either
    // way, but the converted mark is not, and later steps can see it.
    same.hasInput = true;
    same.inputEncoding = Encoding("ISO-8859-1");
    EXPECT_EQ(ApplyTo(convert, "abc", same).converted, 0) << "a mapped field in the output encoding stays";

    // Had the client's ISO-8859-1 been used here, the two bytes would have been read as two
    // characters and grown to C3 83 C2 A9.
    StandInField noEncoding("UTF-8");
    noEncoding.client = Encoding("ISO-8859-1");
    noEncoding.hasInput = true;
    applied = ApplyTo(convert, "\xC3\xA9", noEncoding);
    EXPECT_EQ(Hex(applied.value), "C3 A9")
        << "a mapped field without an encoding is taken as in the output encoding";
    EXPECT_EQ(applied.converted, 0);

    // Text of packed input is in the default encoding, whatever the input field's own encoding.
    StandInField fromPacked("UTF-8");
    fromPacked.hasInput = true;
    // UTF-16BE is a decoy: a lone E9 is half a code unit there and could not convert. The result
    // C3 A9 shows that the default encoding was used instead.
    fromPacked.inputEncoding = Encoding("UTF-16BE");
    fromPacked.inputDataType = 5;
    applied = ApplyTo(convert, "\xE9", fromPacked);
    EXPECT_EQ(Hex(applied.value), "C3 A9");
    EXPECT_EQ(applied.converted, 1);

    // C3 opens a two-byte UTF-8 sequence, and nothing follows it. The conversion must fail and
    // leave the value as it was.
    StandInField bad("UTF-8");
    bad.client = Encoding("UTF-8");
    bad.output = Encoding("ISO-8859-1");
    applied = ApplyTo(convert, "\xC3", bad);
    EXPECT_EQ(applied.result, 1) << "an invalid value does not convert";
    EXPECT_EQ(applied.value, "\xC3");
}

// Every control behind the code-set conversion, over pairs of encodings, input and output data types,
// writes with the byte tables exactly what it writes through the converters alone: bytes a pair
// cannot map and bytes it refuses included.
TEST_P(OperatorTest, ChainsWriteTheConvertersBytesOverEveryEncodingPair) {
    const char* const encodings[] = {"ISO-8859-1", "UTF-8", "IBM037", "windows-1252"};
    const std::vector<std::string> values = {"  Alpha beta  ", "A",      std::string("\x80\x81\x8D\x9D\xA4\xE9\xFF", 7),
                                             "caf\xC3\xA9",     "\xC1\xC2\x40\xF1", "12345", ""};
    // Id 0 gives a chain of the code-set conversion alone, and 601 adds a nested collection.
    const int controls[] = {0, 101, 103, 104, 105, 106, 107, 108, 109, 110, 601};
    const int inputTypes[] = {0, 1, 4, 5, 6, 7, 8, 11};
    const int outputTypes[] = {1, 2, 4};
    // Switches the byte tables for the length of a scope. The switch is global, and the destructor
    // turns the tables on whatever the state was before, so scopes must not be nested.
    struct Tables {
        explicit Tables(bool on) { QORV::UTIK::I18NSetByteTablesForTesting(on); }
        ~Tables() { QORV::UTIK::I18NSetByteTablesForTesting(true); }
    };
    int compared = 0;
    for (int control : controls) {
        // One chain serves all the combinations below, so state left in an operator by one value
        // would show up as a difference in a later one.
        std::unique_ptr<OperatorCollection> chain = Chain({control});
        for (const char* from : encodings) {
            for (const char* to : encodings) {
                for (int inputType : inputTypes) {
                    StandInField field(to);
                    field.client = Encoding(from);
                    // In this list 0 is no data type but stands for "no mapped input field"; the
                    // type is then set to 1, plain text.
                    field.hasInput = inputType != 0;
                    field.inputEncoding = Encoding(from);
                    field.inputDataType = inputType == 0 ? 1 : inputType;
                    for (int outputType : outputTypes) {
                        ApplyOptions options;
                        options.outputDataType = outputType;
                        options.repository = repo.get();
                        for (const std::string& value : values) {
                            Applied converters;
                            {
                                // The block ends before the second run, so the converters work
                                // here and the tables are on again for the comparison.
                                Tables off(false);
                                converters = ApplyTo(*chain, value, field, options);
                            }
                            const Applied tables = ApplyTo(*chain, value, field, options);
                            // Thousands of combinations share these checks, so the text names the
                            // one that failed, with the value in hex because it may not be
                            // printable.
                            const std::string where = "control " + std::to_string(control) + " " + from + "->" + to +
                                                      " input type " + std::to_string(inputType) + " output type " +
                                                      std::to_string(outputType) + " value " + Hex(value);
                            EXPECT_EQ(tables.result, converters.result) << where;
                            EXPECT_EQ(Hex(tables.value), Hex(converters.value)) << where;
                            EXPECT_EQ(tables.currentDataType, converters.currentDataType) << where;
                            EXPECT_EQ(tables.converted, converters.converted) << where;
                            EXPECT_EQ(tables.valueCreated, converters.valueCreated) << where;
                            EXPECT_EQ(tables.fieldLength, converters.fieldLength) << where;
                            EXPECT_EQ(tables.affixBytes, converters.affixBytes) << where;
                            // The streams are compared too, so a chain that fails must fail at the
                            // same child on both routes.
                            EXPECT_EQ(tables.stream, converters.stream) << where;
                            ++compared;
                        }
                    }
                }
            }
        }
    }
    // Controls, encoding pairs, input types, output types and values multiply to 29568. A loop
    // that was cut short would otherwise pass unnoticed.
    EXPECT_EQ(compared, 11 * 16 * 8 * 3 * 7);
}

// A chain run after its head, where the head leaves the value as it is or only marks it converted, ends
// as the whole chain does: nested collections at any depth, each control kind, values that fit, pad,
// cut, create or fail.
TEST_P(OperatorTest, ChainsAfterTheirHeadEndAsTheWholeChain) {
    ASSERT_EQ(1, insertControl(session(), 602, "COLL_B", 11));
    ASSERT_EQ(1, insertControl(session(), 603, "COLL_C", 11));
    ASSERT_EQ(1, insertControl(session(), 111, "RJUST", 10));
    ASSERT_EQ(1, insertControl(session(), 112, "CUT", 5));
    ASSERT_EQ(1, InsertJustify(session(), 111, 2));
    ASSERT_EQ(1, InsertSubstring(session(), 112, 101, 10, 12, 1));
    // COLL_B: right justification, a padded cut and the data-type conversion; COLL_C holds COLL_B and
    // COLL_A between other controls.
    for (auto [collection, child, seq] : {std::tuple{602, 111, 1}, {602, 112, 2}, {602, 103, 3}, {603, 108, 1},
                                          {603, 602, 2}, {603, 601, 3}, {603, 105, 4}})
        ASSERT_EQ(1, InsertItem(session(), collection, child, seq));
    // The lists cover single collections, two collections in a row, and mixes with plain controls.
    // Each is built with AddControl, which puts the conversion in front.
    const std::vector<std::vector<int>> chains = {{602}, {603}, {601, 602}, {106, 105}, {108, 107, 110},
                                                  {109},  {104, 101}, {602, 603, 106}};
    const std::vector<std::string> values = {"  Alpha beta  ", "A", "", "12345", "abcdefghijklmnopqrstuvwxyz",
                                             "abcdefghijk", std::string("\xC1\xE9 x", 4)};
    int compared = 0;
    for (const std::vector<int>& ids : chains) {
        auto chain = std::make_unique<OperatorCollection>();
        for (int id : ids) ASSERT_EQ(chain->AddControl(id, repo.get()), 0) << id;
        // ApplyAfterHead leaves out the first child, so it is right only for a chain that starts
        // with the code-set conversion.
        ASSERT_TRUE(chain->HeadedByCodeSetConvert());
        for (const char* encoding : {"ISO-8859-1", "UTF-8", "IBM037", "windows-1252"}) {
            // Input text (1) in the output encoding; packed and zoned input (5-8) whose text is made in
            // the default encoding, where only a pair mapping every byte to itself is run after the head.
            for (int inputType : {1, 5, 6, 7, 8}) {
                StandInField field(encoding);
                field.hasInput = true;
                // For packed and zoned input the encoding is set to IBM037 to show that it plays
                // no part: such text is made in the default encoding.
                field.inputEncoding = inputType == 1 ? field.output : Encoding("IBM037");
                field.inputDataType = inputType;
                for (int outputType : {1, 2, 4}) {
                    for (const std::string& value : values) {
                        ApplyOptions options;
                        options.outputDataType = outputType;
                        options.repository = repo.get();
                        // The whole chain runs on a data block of its own and gives the reference.
                        // The block below starts again from the untouched value with the same
                        // field and options.
                        const Applied whole = ApplyTo(*chain, value, field, options);
                        ZRFDataType* noType = nullptr;
                        ZRFOutputControlDataOutArg out(reinterpret_cast<const ZRFByte*>(value.data()),
                                                       static_cast<unsigned>(value.size()), repo.get(), nullptr,
                                                       nullptr, &field, 0, &noType, outputType, 0, 0, nullptr);
                        // True when the head has work to do: the text comes from packed or zoned
                        // input and the output is text or raw. Output type 4 is left alone by the
                        // head, and input text is already in the output encoding.
                        const bool packed = inputType != 1 && outputType != 4;
                        const bool identity = *I18NEncoding::GetDefaultContext() == *field.output;
                        // The two shortcuts exclude each other. Either the head leaves the block
                        // as it is, or, when the default and output encodings are the same, it
                        // changes nothing but the mark.
                        EXPECT_EQ(CodeSetConvert::LeavesAsIs(out), !packed);
                        EXPECT_EQ(CodeSetConvert::OnlyMarksConverted(out), packed && identity) << encoding;
                        // Here the head really converts bytes, so it must not be left out, and
                        // there is nothing to compare.
                        if (packed && !identity) continue;
                        // The caller has to set the mark that the head would have set; otherwise
                        // later children and the check of converted below would see a different
                        // block.
                        if (packed) out.converted = 1;
                        const int result = chain->ApplyAfterHead(&out);
                        std::string where = std::string(encoding) + " input " + std::to_string(inputType) + " type " +
                                            std::to_string(outputType) + " " + Hex(value) + " chain";
                        for (int id : ids) where += " " + std::to_string(id);
                        EXPECT_EQ(result, whole.result) << where;
                        if (result != 0) continue;  // the caller starts over under Apply for the listing
                        // An empty result is turned into an empty string without touching the
                        // pointer, which need not be valid at length 0.
                        const std::string after =
                            out.GetLength() > 0
                                ? std::string(reinterpret_cast<const char*>(out.GetValue()), out.GetLength())
                                : std::string();
                        EXPECT_EQ(Hex(after), Hex(whole.value)) << where;
                        EXPECT_EQ(out.currentDataType, whole.currentDataType) << where;
                        EXPECT_EQ(out.converted, whole.converted) << where;
                        EXPECT_EQ(out.valueCreated, whole.valueCreated) << where;
                        EXPECT_EQ(out.fieldLength, whole.fieldLength) << where;
                        EXPECT_EQ(out.affixBytes, whole.affixBytes) << where;
                        ++compared;
                    }
                }
            }
        }
    }
    // Combinations that need the head or that fail are skipped, so the total is not fixed. This
    // guards against a run in which nothing was compared.
    EXPECT_GT(compared, 0);
}

TEST(LiteralConversion, RefusesWhatDoesNotFitAndWritesNothingPastTheBuffer) {
    // ConvertEncoding uses what it is passed, so an operator of any kind will do for the call.
    DataTypeConvert anyOperator(1);
    const I18NEncodingContext& latin1 = *Encoding("ISO-8859-1");
    const I18NEncodingContext& utf8 = *Encoding("UTF-8");
    // Each E9 becomes two bytes in UTF-8, so this literal needs 200 bytes, more than the literal
    // buffer holds.
    const std::string literal(100, '\xE9');
    ZRFByte buffer[160];
    // The array is larger than the size passed in, and its tail is filled with a byte that the
    // conversion would not produce. A write past the limit therefore shows up in the loop below.
    std::memset(buffer, 0xBE, sizeof buffer);
    // The length goes in as the room in the buffer and comes back as the length of the result, so
    // it has to be set again before each call.
    unsigned length = ZR_LITERAL_BUFFER_SIZE;
    EXPECT_EQ(anyOperator.ConvertEncoding(reinterpret_cast<const ZRFByte*>(literal.data()), 100, buffer, length, latin1,
                                          utf8, 1),
              nullptr);
    for (size_t i = ZR_LITERAL_BUFFER_SIZE; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xBE) << i;

    const ZRFByte source[] = {0xE9, 0x41};
    length = ZR_LITERAL_BUFFER_SIZE;
    const ZRFByte* converted = anyOperator.ConvertEncoding(source, 2, buffer, length, latin1, utf8, 1);
    // Three kinds of pointer can come back: the buffer after a conversion, the source when nothing
    // had to be converted, and null on failure or for an empty literal. A caller must use the
    // returned pointer and not assume the buffer.
    ASSERT_EQ(converted, buffer);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(converted), length), "\xC3\xA9\x41");

    length = ZR_LITERAL_BUFFER_SIZE;
    // With type 2 the bytes are not converted; the source itself is returned, so it must live as
    // long as the result is used.
    EXPECT_EQ(anyOperator.ConvertEncoding(source, 2, buffer, length, latin1, utf8, 2), source) << "raw bytes stay";
    EXPECT_EQ(length, 2u);
    length = ZR_LITERAL_BUFFER_SIZE;
    EXPECT_EQ(anyOperator.ConvertEncoding(source, 0, buffer, length, latin1, utf8, 1), nullptr)
        << "an empty result is null";
}

// The block reused from value to value keeps its buffers and starts each value clean.
TEST(ControlDataBlock, ResetStartsOverAndKeepsBuffers) {
    StandInField field;
    ZRFDataType* noType = nullptr;
    ZRFOutputControlDataOutArg out(reinterpret_cast<const ZRFByte*>("abcdef"), 6, nullptr, nullptr, nullptr, &field,
                                   0, &noType, 1, 0, 0, nullptr);
    out.currentDataType = 5;
    out.justifyMode = 2;
    out.Stream() << "text";
    // The address is kept to show that the shorter second value reuses the same memory instead of
    // a new allocation.
    const ZRFByte* buffer = out.GetValue();
    ASSERT_TRUE(out.Reset(reinterpret_cast<const ZRFByte*>("xy"), 2, nullptr, nullptr, nullptr, &field, 0, &noType,
                          4, 0, 0, "in"));
    EXPECT_EQ(out.GetValue(), buffer);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetValue()), out.GetLength()), "xy");
    // Index 2 held the "c" of "abcdef". It must now be the terminator, or code that reads the
    // value as a C string would run on into the old text.
    EXPECT_EQ(out.GetValue()[2], 0);
    EXPECT_EQ(out.currentDataType, -1);
    EXPECT_EQ(out.justifyMode, 0);
    EXPECT_EQ(out.outputDataType, 4);
    EXPECT_EQ(out.Stream().str(), "");
    // Source and target overlap here, so SetValue must not clear or release its buffer before it
    // has taken the new bytes.
    ASSERT_TRUE(out.SetValue(out.GetValue() + 1, 1)) << "a copy from inside the value";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetValue()), out.GetLength()), "y");
}

}  // namespace
