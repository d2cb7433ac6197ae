// Output formats through the interface's container: loading, the format-control index, output field
// controls and preparation for a message.
#include "outformat.h"

#include <gtest/gtest.h>

#include <string>

#include "metadatacache.h"
#include "outputsupport.h"

namespace output_test {
namespace {

// Fixture for the tests of loaded output formats. It adds the rows of F3 and O3 to the database
// OutputTest has seeded, and the helpers below write further formats straight into the tables, so
// a format must be complete there before a test first asks for it.
class OutFormatTest : public OutputTest {
  protected:
    void SetUp() override {
        OutputTest::SetUp();
        // An ASSERT or a skip in the base SetUp leaves only that function, so its outcome is
        // checked again here; otherwise the inserts would run on a fixture that was never set up.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(insertF3(session())) << lastError(session());
        ASSERT_TRUE(insertO3(session())) << lastError(session());
    }

    // Get loads a format the container does not hold yet, so a first call can run statements. Null
    // means that Get had nothing to give or that the object is of another type. Callers keep the
    // pointer without deleting it.
    OutputFormat* Output(const char* name) {
        return dynamic_cast<OutputFormat*>(mi->GetOutputFormats().Get(mi, name, false, mi->GetRepository()));
    }

    // A flat output format whose fields use the given output control rows; field i takes input
    // field inputs[i] with access mode modes[i].
    void addFlatOutput(int32_t formatId, const std::string& name, const std::vector<OutputMasterRow>& controls,
                       const std::vector<int32_t>& modes, const std::vector<int32_t>& inputs) {
        ASSERT_EQ(insertFormat(session(), formatId, name, false), 1) << lastError(session());
        // The three lists run in parallel, and modes and inputs are indexed without a check, so
        // both need at least as many entries as controls.
        for (size_t i = 0; i < controls.size(); ++i) {
            // Formats may share a control row, as O2 does with O3's COPY, so a row already in the
            // table is used as it stands. The other values of the given row are then ignored.
            if (absent(controls[i].id)) {
                ASSERT_EQ(controls[i].insert(session()), 1) << lastError(session());
            }
            // Positions in the table count from 1 while the lists count from 0: controls[0]
            // becomes field 1.
            ASSERT_EQ(insertOutputFormatField(session(), formatId, static_cast<int32_t>(i) + 1, inputs[i],
                                              controls[i].id, modes[i], 0, inputs[i]),
                      1)
                << lastError(session());
        }
    }
    // The row count of the query is the answer: 0 rows means the id is free.
    bool absent(int32_t controlId) {
        return exec("SELECT OUTPUT_CNTL_ID FROM ZRF_OUT_MSTR WHERE OUTPUT_CNTL_ID = ?", {controlId}) == 0;
    }

    // The component ids are not checked, so a compound may name itself or a format added later;
    // the cycle test relies on that. The kind goes into COMPOUND_IND: callers pass 1 for an
    // ordinal compound and 3 for an alternative.
    void addCompoundOutput(int32_t formatId, const std::string& name, const std::vector<int32_t>& components,
                           int32_t kind = 1) {
        ASSERT_EQ(Row("ZRF_FMT")
                      .set("FMT_ID", formatId)
                      .set("FMT_NAME", name)
                      .set("INPUT_IND", 0)
                      .set("COMPOUND_IND", kind)
                      .insert(session()),
                  1);
        for (size_t i = 0; i < components.size(); ++i)
            ASSERT_EQ(insertCompoundComponent(session(), formatId, static_cast<int32_t>(i) + 1, components[i]), 1);
    }

    // Cleanup comes first so that the tree holds this one message, as a further parse would
    // otherwise add to the fields already there. The seven bytes split into A "ABC", B "xy" up to
    // the comma and C "z".
    bool ParseF3() {
        formatter->Cleanup();
        formatter->AddInputMessage(Text("F3"), Text("ABCxy,z"), 7, 1);
        return formatter->Parse() == 1;
    }
};
QORV_DB_TEST_BACKENDS(OutFormatTest);

// A format that loaded is answered from memory with no statement at all, while a failure is not
// remembered: the next call asks the database again, so a format added meanwhile can be found.
TEST_P(OutFormatTest, PreloadLoadsOutputFormatsOnceAndRetriesUnknownOnes) {
    EXPECT_EQ(formatter->PreloadOutFormat(Text("O3")), 1) << formatter->GetErrorMessage();
    auto* o3 = dynamic_cast<FlatOutputFormat*>(Output("O3"));
    ASSERT_NE(o3, nullptr);
    EXPECT_EQ(o3->IsCompound(), 0);
    EXPECT_EQ(o3->FieldsReady(), 1);
    ASSERT_EQ(o3->GetFieldCount(), 3);
    EXPECT_STREQ(o3->GetOwnControl(2)->GetMetadata()->fieldName, "C");
    // The control points at the cached record instead of holding its own copy, which is why
    // setters have to copy before they write.
    EXPECT_TRUE(o3->GetOwnControl(0)->SharesMetadata());
    // No map has been applied, so the control in effect is the format's own.
    EXPECT_EQ(o3->GetEffectiveControl(1), o3->GetOwnControl(1));
    EXPECT_EQ(statementsDuring([&] { EXPECT_EQ(formatter->PreloadOutFormat(Text("O3")), 1); }), 0u);

    EXPECT_EQ(formatter->PreloadOutFormat(Text("NOPE")), 0);
    EXPECT_EQ(formatter->GetErrorCode(), 1032);
    EXPECT_GE(statementsDuring([&] { EXPECT_EQ(formatter->PreloadOutFormat(Text("NOPE")), 0); }), 1u);

    // This format has a name row but no field rows, which counts as not loadable: the answer is
    // null and not a format with zero fields.
    ASSERT_EQ(insertFormat(session(), 21, "EMPTY_OUT", false), 1);
    EXPECT_EQ(Output("EMPTY_OUT"), nullptr);
    EXPECT_GE(statementsDuring([&] { EXPECT_EQ(Output("EMPTY_OUT"), nullptr); }), 2u)
        << "a format without fields is read again";
}

TEST_P(OutFormatTest, TheControlIndexKeepsTheFirstControlOfEachName) {
    OutputMasterRow other{.id = 201, .name = "OTHER"};
    OutputMasterRow copy{.id = kCopyOutputControlId, .name = "COPY"};
    addFlatOutput(22, "O2", {copy, other}, {1, 1}, {1, 2});
    // The order matters: O3 has to be loaded before O2, because both use the name COPY and the
    // index keeps the control that came first.
    ASSERT_NE(Output("O3"), nullptr);
    auto* o2 = dynamic_cast<FlatOutputFormat*>(Output("O2"));
    ASSERT_NE(o2, nullptr);
    auto* o3 = dynamic_cast<FlatOutputFormat*>(Output("O3"));

    // Five field controls are loaded, three of O3 and two of O2, but they bear just two names,
    // COPY and OTHER, so the index has two entries.
    EXPECT_EQ(mi->GetFormatControlCount(), 2);
    const int copyAt = mi->FindFormatControl("COPY");
    ASSERT_NE(copyAt, -1);
    EXPECT_EQ(mi->GetFormatControl(copyAt), o3->GetOwnControl(0)) << "the first loaded keeps the name";
    EXPECT_EQ(mi->GetFormatControl(mi->FindFormatControl("OTHER")), o2->GetOwnControl(1));
    EXPECT_EQ(mi->FindFormatControl("NONE"), -1);
    EXPECT_EQ(mi->FindFormatControl(nullptr), -1);
    // Position 7 lies past the two entries; the answer is null, not a read beyond the end.
    EXPECT_EQ(mi->GetFormatControl(7), nullptr);

    // Three entries of one name: the first position answers.
    OutputFieldControl extra[3];
    // Unlike loading a format, adding directly does not drop a name that is already there, so
    // three DUP entries arise. They point at locals, which the interface must not own.
    for (auto& control : extra) mi->AddFormatControl("DUP", &control);
    mi->AddFormatControl("AAA", &extra[0]);
    mi->AddFormatControl("ZZZ", &extra[0]);
    // The order is now AAA 0, COPY 1, DUP 2 to 4, OTHER 5, ZZZ 6. Positions mean something only
    // after this sort, as the entries were added in another order.
    mi->SortFormatControls();
    const int dup = mi->FindFormatControl("DUP");
    ASSERT_GT(dup, 0);
    EXPECT_EQ(mi->FindFormatControl("AAA"), 0);
    for (int i = dup; i < dup + 3; ++i) EXPECT_NE(mi->GetFormatControl(i), nullptr);
    // The entry before the first DUP is COPY. Had the search stopped at the second or third DUP,
    // another DUP would stand here.
    EXPECT_EQ(mi->GetFormatControl(dup - 1), mi->GetFormatControl(mi->FindFormatControl("COPY")));

    // An owned entry deletes its control with the interface.
    const int other201 = mi->FindFormatControl("OTHER");
    // The copy must come from the heap, since the interface deletes an owned control; the locals
    // above could not be handed over like this.
    auto* owned = new OutputFieldControl(*mi->GetFormatControl(other201));
    mi->AddFormatControl("OWNED", owned);
    // Ownership is given by position, so the sort has to come before the lookup: a later sort
    // could move the entry, though here OWNED simply lands between OTHER and ZZZ.
    mi->SortFormatControls();
    mi->OwnFormatControl(mi->FindFormatControl("OWNED"));
    EXPECT_EQ(mi->GetFormatControl(mi->FindFormatControl("OWNED")), owned);
    // The extra entries must not outlive their controls.
    formatter.reset();
}

TEST_P(OutFormatTest, WithoutControlDescriptorsEveryFieldFailsToLoad) {
    // The rows go before O3 is first loaded; a format already in the container would be answered
    // without reading them.
    ASSERT_GE(exec("DELETE FROM ZRF_CNTL_DSCR"), 0);
    Messages messages;
    EXPECT_EQ(formatter->PreloadOutFormat(Text("O3")), 0);
    // First gives the earliest message with this code, which is the one for O3's first field, A.
    const QORV::UTIK::UserMessage* message = messages.First(1077);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(Parameter(message, 0), "A");
}

TEST_P(OutFormatTest, CompoundFormatsLoadTheirComponentsAndRefuseCycles) {
    addCompoundOutput(50, "OC", {kO3FormatId, kO3FormatId});
    auto* compound = dynamic_cast<CompoundOutputFormat*>(Output("OC"));
    ASSERT_NE(compound, nullptr);
    EXPECT_EQ(compound->IsCompound(), 1);
    ASSERT_EQ(compound->GetComponentCount(), 2);
    // The container holds one object per format, so both positions give the same pointer and a
    // change to it shows at both.
    EXPECT_EQ(compound->GetComponentFormat(0), compound->GetComponentFormat(1));
    EXPECT_STREQ(compound->GetComponentFormat(0)->GetName(), "O3");

    // The first component is loadable and the cycle shows only at the second, where 51 names the
    // format being loaded. One bad component is enough to refuse the compound.
    addCompoundOutput(51, "SELF", {kO3FormatId, 51});
    EXPECT_EQ(Output("SELF"), nullptr);
    // Both halves of the loop are written before the first lookup. LOOP_A needs 53, which needs 52
    // again, so the load has to notice a format that is still under way, not just one naming
    // itself.
    addCompoundOutput(52, "LOOP_A", {53});
    addCompoundOutput(53, "LOOP_B", {52});
    EXPECT_EQ(Output("LOOP_A"), nullptr);

    ASSERT_EQ(insertFormat(session(), 54, "O_FIRST", false), 1);
    ASSERT_EQ(insertOutputFormatField(session(), 54, 1, 1, kCopyOutputControlId, 1, 0, 1), 1);
    ASSERT_EQ(insertFormat(session(), 56, "O_NO_FIELDS", false), 1);
    addCompoundOutput(55, "HALF", {54, 56});
    // New entries are appended, so the count taken now is also the position of the next one. HALF
    // fails on its second component, yet O_FIRST, loaded on the way, stays in the container and is
    // the one entry added.
    const int before = mi->GetOutputFormats().Count();
    EXPECT_EQ(Output("HALF"), nullptr);
    EXPECT_EQ(mi->GetOutputFormats().Count(), before + 1);
    EXPECT_NE(mi->GetOutputFormats().At(before), nullptr);
    EXPECT_STREQ(mi->GetOutputFormats().At(before)->GetName(), "O_FIRST");
}

TEST_P(OutFormatTest, ControlsLoadedByNameComeFromTheCache) {
    // Two separate controls ask for one name: the first goes to the database, the second takes the
    // same record from the cache.
    OutputFieldControl first, second;
    uint64_t statements = statementsDuring([&] { EXPECT_TRUE(first.LoadByName("COPY", mi->GetRepository())); });
    EXPECT_GE(statements, 1u);
    statements = statementsDuring([&] { EXPECT_TRUE(second.LoadByName("COPY", mi->GetRepository())); });
    EXPECT_EQ(statements, 0u);
    EXPECT_EQ(first.GetMetadata(), second.GetMetadata());
    EXPECT_STREQ(first.GetMetadata()->controlName, "COPY");
    // The record was reached by control name and not through a format's field, so it has no field
    // name and its field id is 0.
    EXPECT_STREQ(first.GetMetadata()->fieldName, "");
    EXPECT_EQ(first.GetMetadata()->fieldId, 0);
    OutputFieldControl missing;
    EXPECT_FALSE(missing.LoadByName("NO_SUCH_CONTROL", mi->GetRepository()));
    EXPECT_FALSE(missing.LoadByName(nullptr, mi->GetRepository()));
    EXPECT_STREQ(first.GetDataTypeName(), "Ascii_String");
}

// Copy on write: controls share the cached record until one of them is changed. The first setter
// gives that control a private record, and later setters work on it, so other controls and later
// loads still see the cached values.
TEST_P(OutFormatTest, SettersCopyASharedRecordFirst) {
    auto* o3 = dynamic_cast<FlatOutputFormat*>(Output("O3"));
    ASSERT_NE(o3, nullptr);
    OutputFieldControl* own = o3->GetOwnControl(0);
    const OutputFieldControlMetadata* cached = own->GetMetadata();
    OutputFieldControl copy(*own);
    EXPECT_EQ(copy.GetMetadata(), cached);
    // The name is longer than the record keeps: of 200 characters the first 120 remain.
    copy.SetFieldName(std::string(200, 'N').c_str());
    copy.SetAccessMode(4);
    EXPECT_NE(copy.GetMetadata(), cached);
    EXPECT_FALSE(copy.SharesMetadata());
    EXPECT_EQ(std::string(copy.GetMetadata()->fieldName), std::string(120, 'N'));
    EXPECT_STREQ(cached->fieldName, "A");
    EXPECT_EQ(cached->accessMode, 1);
    EXPECT_STREQ(o3->GetOwnControl(0)->GetMetadata()->fieldName, "A");

    // A private record has to be duplicated, not shared; otherwise a setter on one control would
    // show in the other.
    OutputFieldControl second(copy);
    EXPECT_NE(second.GetMetadata(), copy.GetMetadata()) << "a private record is copied";
    EXPECT_EQ(second.GetMetadata()->accessMode, 4);
    // A control that was never loaded has no record to copy, so the setter leaves it without one.
    OutputFieldControl none;
    none.SetFieldName("X");
    EXPECT_EQ(none.GetMetadata(), nullptr);
}

// Each field's plain plan is resolved from the controls of the format's last load and from its map: a
// field with a map entry's collection runs the chain.
TEST_P(OutFormatTest, PlainPlansFollowTheLoadedControlsAndTheMap) {
    auto* o3 = dynamic_cast<FlatOutputFormat*>(Output("O3"));
    ASSERT_NE(o3, nullptr);
    ASSERT_EQ(o3->GetFieldCount(), 3);
    // A null map asks for the plans of the format's own controls.
    const PlainFieldPlan* own = o3->GetPlainPlans(nullptr);
    ASSERT_NE(own, nullptr);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(own[i].kind, PlainFieldPlan::TEXT) << i;

    struct CollectionForB : OutputFieldMapping {
        OutputFieldControl entry;
        // False leaves the field with its own control. For B the mapper hands over a new control
        // and the collection of its member entry, so the mapper has to live as long as the format
        // uses this map.
        bool MapField(OutputFieldControl** control, OperatorCollection** collection) override {
            if (std::string((*control)->GetMetadata()->fieldName) != "B") return false;
            *control = new OutputFieldControl(**control);
            *collection = entry.GetOperatorCollection();
            return true;
        }
    } mapper;
    OutputFieldControlMetadata record = Record(1);
    ASSERT_TRUE(mapper.entry.Init(&record, mi->GetRepository()));
    o3->Prepare(mi, nullptr, &mapper);
    const PlainFieldPlan* mapped = o3->GetPlainPlans(o3->GetMapping(&mapper));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped[0].kind, PlainFieldPlan::TEXT);
    // The choice is made field by field: B, which got a collection, has no plain plan, while its
    // neighbours keep theirs.
    EXPECT_EQ(mapped[1].kind, PlainFieldPlan::NONE);
    EXPECT_EQ(mapped[2].kind, PlainFieldPlan::TEXT);

    // Loaded again, the format resolves its plans from the new controls.
    ASSERT_TRUE(o3->Load(mi, mi->GetRepository()));
    // Both plan pointers are fetched anew, since the load replaced the controls they were resolved
    // from. Prepare is not called again: the mapper's plans have to follow the load by themselves.
    own = o3->GetPlainPlans(nullptr);
    ASSERT_NE(own, nullptr);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(own[i].kind, PlainFieldPlan::TEXT) << i;
    mapped = o3->GetPlainPlans(o3->GetMapping(&mapper));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped[1].kind, PlainFieldPlan::NONE);
}

// F3's fields 1..3 are present; field 4 ("D") is never in the input.
class PrepareTest : public OutFormatTest {
  protected:
    void SetUp() override {
        OutFormatTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // D gets a definition but no place in F3, so a format can take input field 4 and find it
        // absent.
        ASSERT_EQ(insertField(session(), 4, "D"), 1);
        ASSERT_TRUE(ParseF3()) << formatter->GetErrorMessage();
    }

    // The field a compound's single flat component chose, with the component under an alternative
    // when alternative is set.
    int32_t Controlling(const std::string& name, const std::vector<int32_t>& modes,
                        const std::vector<int32_t>& optional, const std::vector<int32_t>& inputs) {
        // Each call uses new ids: the first takes rows 300 and up, the next 310 and up. A reused
        // id would keep the earlier row and its optional flag. The step of 10 limits a call to ten
        // fields.
        std::vector<OutputMasterRow> rows;
        for (size_t i = 0; i < modes.size(); ++i)
            rows.push_back(OutputMasterRow{.id = 300 + static_cast<int32_t>(rows.size()) + nextRow,
                                           .optional = optional[i]});
        nextRow += 10;
        addFlatOutput(nextFormat, name, rows, modes, inputs);
        auto* flat = dynamic_cast<FlatOutputFormat*>(Output(name.c_str()));
        EXPECT_NE(flat, nullptr);
        ++nextFormat;
        // The value -2 keeps a format that did not load apart from -1, which means that no field
        // was chosen. The format number has already moved on, so the next call does not collide.
        if (flat == nullptr) return -2;
        ComponentControl component;
        flat->Prepare(mi, &component, nullptr);
        EXPECT_EQ(flat->GetPreparedComponentControl(), &component);
        return component.GetFieldId();
    }
    int32_t nextFormat = 60;
    int32_t nextRow = 0;
};
QORV_DB_TEST_BACKENDS(PrepareTest);

TEST_P(PrepareTest, TheControllingFieldIsTheFirstPresentMandatoryIteratingField) {
    // The lists are modes, optional flags and input fields. Here field 4 is mandatory but absent,
    // so optional field 2 is taken. Modes 2, 4 and 8 iterate in these cases, 1 and 3 do not.
    EXPECT_EQ(Controlling("P1", {4, 2}, {0, 1}, {4, 2}), 2) << "absent mandatory, present optional";
    EXPECT_EQ(Controlling("P2", {4, 8}, {0, 0}, {1, 3}), 1) << "two mandatory: the first";
    EXPECT_EQ(Controlling("P3", {2, 2}, {1, 1}, {1, 3}), 3) << "optional only: the last";
    EXPECT_EQ(Controlling("P4", {1, 3}, {0, 0}, {1, 2}), -1) << "no iterating mode";
    EXPECT_EQ(Controlling("P5", {4}, {0}, {4}), -1) << "nothing present";
}

// The iterating fields are found once per map: prepared again, and through a map that makes another
// field iterate, the format hands on the field a full look gives.
TEST_P(PrepareTest, EachMapKeepsItsOwnIteratingFields) {
    // On its own the format iterates over field 2 alone, as field 1 has mode 1.
    addFlatOutput(75, "MAPPED", {OutputMasterRow{.id = 395}, OutputMasterRow{.id = 396}}, {1, 4}, {1, 2});
    auto* flat = dynamic_cast<FlatOutputFormat*>(Output("MAPPED"));
    ASSERT_NE(flat, nullptr);
    struct FirstIterates : OutputFieldMapping {
        // The control is copied before its mode is set, so the format's own control keeps mode 1.
        // With the map both fields iterate and the first, field 1, wins.
        bool MapField(OutputFieldControl** control, OperatorCollection**) override {
            if ((*control)->GetMetadata()->inputFieldId != 1) return false;
            *control = new OutputFieldControl(**control);
            (*control)->SetAccessMode(4);
            return true;
        }
    } mapper;
    // The steps go back to each map after the other has been used, so fields remembered for the
    // wrong map would show in the third or fourth step.
    const struct {
        OutputFieldMapping* mapper;
        int32_t field;
    } steps[] = {{nullptr, 2}, {&mapper, 1}, {nullptr, 2}, {&mapper, 1}};
    for (const auto& step : steps) {
        ComponentControl component;
        flat->Prepare(mi, &component, step.mapper);
        EXPECT_EQ(component.GetFieldId(), step.field) << (step.mapper ? "mapped" : "own");
    }
}

TEST_P(PrepareTest, TopLevelAndAlternativesHandTheFieldOn) {
    OutputMasterRow row{.id = 390};
    addFlatOutput(70, "FLAT", {row}, {4}, {1});
    auto* flat = dynamic_cast<FlatOutputFormat*>(Output("FLAT"));
    ASSERT_NE(flat, nullptr);
    // A format prepared at the top level has no component control to hand its field to, and must
    // not keep one from elsewhere.
    flat->Prepare(mi, nullptr, nullptr);
    EXPECT_EQ(flat->GetPreparedComponentControl(), nullptr);

    // FLAT inside an alternative inside an ordinal compound.
    addCompoundOutput(71, "ALT", {70}, 3);
    addCompoundOutput(72, "TOP", {71}, 1);
    auto* top = dynamic_cast<CompoundOutputFormat*>(Output("TOP"));
    ASSERT_NE(top, nullptr);
    ComponentControl root;
    // The reset comes before Prepare so that each level starts without a field; values left from
    // another message would otherwise look like a choice.
    top->ResetControllingFields(mi, &root);
    top->Prepare(mi, &root, nullptr);
    ComponentControl* alternativeControl = top->GetComponentControl(0);
    auto* alternative = dynamic_cast<CompoundOutputFormat*>(top->GetComponentFormat(0));
    ASSERT_NE(alternative, nullptr);
    ComponentControl* flatControl = alternative->GetComponentControl(0);
    EXPECT_EQ(flatControl->GetParent(), alternativeControl);
    EXPECT_EQ(alternativeControl->GetParent(), &root);
    // FLAT chooses field 1 and hands it up. The alternative starts no iterator of its own but
    // passes the field to its parent, so the root ends with field 1 too.
    EXPECT_EQ(flatControl->GetFieldId(), 1);
    EXPECT_EQ(alternativeControl->GetIteratorId(), -1) << "an alternative passes the field on";
    EXPECT_EQ(root.GetFieldId(), 1);

    // A reset at the top reaches down through the alternative to FLAT's control, where both ids
    // are -1 again.
    top->ResetControllingFields(mi, &root);
    EXPECT_EQ(flatControl->GetIteratorId(), -1);
    EXPECT_EQ(flatControl->GetFieldId(), -1);
}

}  // namespace
}  // namespace output_test
