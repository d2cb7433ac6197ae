/*
 * Lets a test run one control, or a chain of them, over stored definitions without building a real
 * output field. ControlDbTest first writes the F-C rows through the small row helpers and then
 * makes a repository over the same session, from which operators are built by control id. ApplyTo
 * puts a value and a StandInField into a fresh argument block, runs the control once and copies
 * the outcome into an Applied, which stays usable after the block is gone. Since the operators are
 * shared and unchanging, whatever varies between two applications is set in the field, the options
 * or the value.
 */
#pragma once
// Support of the field control tests: a stand-in output field offering the readers the controls use,
// the F-C definition rows (one control of every kind) and a helper that applies a control to a value.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "operator.h"
#include "repository.h"
#include "testing/dbfixture.h"
#include "testing/formatfixtures.h"
#include "testing/rows.h"
#include "utik21/i18n.h"

namespace controls_test {

using QORV::UTIK::I18NEncoding;
using QORV::UTIK::I18NEncodingContext;
using QORV::UTIK::I18NLocale;
using QORV::UTIK::I18NLocaleContext;

// An unknown name is a non-fatal failure: the test is marked failed but carries on with the null
// returned here, which the block's encoding getters replace with the default encoding.
inline const I18NEncodingContext* Encoding(const char* name) {
    const I18NEncodingContext* context = I18NEncoding::GetContext(name);
    EXPECT_NE(context, nullptr) << name;
    return context;
}

// The output field as the controls see it; every reader can be set.
class StandInField : public ZRFOutputFieldReaders {
  public:
    // Output and client start as the same encoding, so without an input field CurrentEncoding
    // gives the same answer before and after conversion. A test of real conversion has to assign
    // one of them afterwards.
    explicit StandInField(const char* encoding = "ISO-8859-1")
        : output(Encoding(encoding)), client(Encoding(encoding)) {}
    const I18NEncodingContext* GetOutputEncoding() const override { return output; }
    const I18NEncodingContext* GetClientEncoding() const override { return client; }
    const I18NLocaleContext* GetOutputLocale() const override { return locale; }
    int ControlConvertsDataType() const override { return convertsDataType; }
    bool HasInputField() const override { return hasInput; }
    const I18NEncodingContext* GetInputFieldEncoding() const override { return inputEncoding; }
    int GetInputFieldDataType() const override { return inputDataType; }
    const char* GetInputFieldName() const override { return inputName; }

    // Public on purpose: the readers return these members as they are, so assigning one between
    // two applications changes what the next control sees.
    const I18NEncodingContext* output;
    const I18NEncodingContext* client;
    const I18NLocaleContext* locale = nullptr;
    int convertsDataType = 0;
    // While this is false, CurrentEncoding ignores inputEncoding and chooses between output and
    // client. To test a mapped input field, set this together with inputEncoding; a null
    // inputEncoding then counts as the output encoding.
    bool hasInput = false;
    const I18NEncodingContext* inputEncoding = nullptr;
    int inputDataType = 1;
    const char* inputName = nullptr;
};

// What an application left in its block.
struct Applied {
    // Starts at a value other than 0, the success code, so an Applied that was never filled cannot
    // pass for a successful application.
    int result = -1;
    std::string value;
    int currentDataType = -1;
    int converted = 0;
    int valueCreated = 0;
    int fieldLength = 0;
    int affixBytes = 0;
    std::string stream;
};

struct ApplyOptions {
    int outputDataType = 1;
    // The same start value as in the block itself, so leaving it alone changes nothing.
    int currentDataType = -1;
    const char* mappedInputText = nullptr;
    Repository* repository = nullptr;
    ZRFieldContainer* fieldContainer = nullptr;
};

// Builds a new block on each call, so no value, flag or diagnostic text carries over from an
// earlier application. It passes no exit map, and 0 for the field instance, the attribute id and
// the base data type.
inline Applied ApplyTo(Operator& control, const std::string& value, StandInField& field,
                       const ApplyOptions& options = {}) {
    // The block's constructor takes the address of a data type pointer; this null one says that
    // there is no data type object.
    ZRFDataType* noType = nullptr;
    ZRFOutputControlDataOutArg out(reinterpret_cast<const ZRFByte*>(value.data()),
                                   static_cast<unsigned>(value.size()), options.repository, nullptr, options.fieldContainer, &field,
                                   0, &noType, options.outputDataType, 0, 0, options.mappedInputText);
    // Has to follow construction, as the constructor has no argument for the current data type,
    // and has to precede Apply, which may read it.
    out.currentDataType = options.currentDataType;
    Applied applied;
    applied.result = control.Apply(&out);
    // The value pointer can be null, as it is in a block that was left empty. Passing the length
    // keeps zero bytes inside the value, which a plain C string copy would cut off.
    if (out.GetValue() != nullptr) applied.value.assign(reinterpret_cast<const char*>(out.GetValue()), out.GetLength());
    applied.currentDataType = out.currentDataType;
    applied.converted = out.converted;
    applied.valueCreated = out.valueCreated;
    applied.fieldLength = out.fieldLength;
    applied.affixBytes = out.affixBytes;
    applied.stream = out.Stream().str();
    return applied;
}

// Two upper-case digits a byte with one space between bytes. For byte E9, the high half 14 picks
// 'E' and the low half 9 picks '9'. The unsigned loop variable matters: a signed char above 7F
// would give a negative index.
inline std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char b : bytes) {
        if (!text.empty()) text += ' ';
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// ---- definition rows ----

inline int InsertSubstring(ZRSesDBBase& s, int id, int pad, int start, int length, int units) {
    return qorv::testing::Row("ZRF_SUBSTRING")
        .set("CNTL_ID", id)
        .set("PAD_CHAR_ID", pad)
        .set("SUBSTRING_START", start)
        .set("SUBSTRING_LEN", length)
        .set("SUBSTRING_UNITS", units)
        .insert(s);
}
inline int InsertLength(ZRSesDBBase& s, int id, int literal, int length, int units) {
    return qorv::testing::Row("ZRF_LGTH")
        .set("CNTL_ID", id)
        .set("LITRL_ID", literal)
        .set("DATA_LEN", length)
        .set("DATA_LEN_UNITS", units)
        .insert(s);
}
inline int InsertTrim(ZRSesDBBase& s, int id, int literal, int type) {
    return qorv::testing::Row("ZRF_TRIM").set("CNTL_ID", id).set("TRIM_CHAR_ID", literal).set("TRIM_ID", type).insert(s);
}
inline int InsertJustify(ZRSesDBBase& s, int id, int type) {
    return qorv::testing::Row("ZRF_JUSTIFY").set("CNTL_ID", id).set("JUSTIFY_ID", type).insert(s);
}
// One control may have many rows, told apart by seq; control 107 of F-C has three.
inline int InsertSubstitute(ZRSesDBBase& s, int id, int seq, int in, int out, int outputType) {
    return qorv::testing::Row("ZRF_SUBSTITUTE")
        .set("CNTL_ID", id)
        .set("SEQ_NUM", seq)
        .set("IN_LITRL_ID", in)
        .set("OUT_LITRL_ID", out)
        .set("OUTPUT_DATA_TYPE", outputType)
        .insert(s);
}
inline int InsertAffix(ZRSesDBBase& s, int id, int literal, int place, int nullAction) {
    return qorv::testing::Row("ZRF_FIX")
        .set("CNTL_ID", id)
        .set("LITRL_ID", literal)
        .set("PLACE_ID", place)
        .set("NULL_ACTION_IND", nullAction)
        .insert(s);
}
inline int InsertDefault(ZRSesDBBase& s, int id, int literal) {
    return qorv::testing::Row("ZRF_DEFAULT").set("CNTL_ID", id).set("LITRL_ID", literal).insert(s);
}
inline int InsertCase(ZRSesDBBase& s, int id, int type) {
    return qorv::testing::Row("ZRF_CASE").set("CNTL_ID", id).set("CASE_ID", type).insert(s);
}
inline int InsertItem(ZRSesDBBase& s, int collection, int child, int seq) {
    return qorv::testing::Row("ZRF_COLL_ITEM").set("CNTL_ID", collection).set("CHILD_ID", child).set("COLL_SEQ", seq).insert(s);
}

// Plug-in type rows: its component, its library and factory, and one stored parameter.
inline int InsertComponent(ZRSesDBBase& s, int id, const char* name, int type) {
    return qorv::testing::insertComponent(s, id, name, type);
}
inline int InsertPlugin(ZRSesDBBase& s, int type, const char* library, const char* factory) {
    return qorv::testing::insertPlugin(s, type, library, factory);
}
inline int InsertParameter(ZRSesDBBase& s, int type, int instance, int seq, const char* name, int length, const char* value) {
    return qorv::testing::insertPluginData(s, type, instance, seq, name, length, value);
}

// F-C: one stored control of every text kind, a data-type conversion and collection 601
// (SUB_A, DTC, TRIM_A). Literals and controls take ids from 100 up.
inline bool InsertFC(ZRSesDBBase& s) {
    using qorv::testing::insertControl;
    using qorv::testing::insertLiteralRow;
    // A braced list is evaluated left to right, so literals go in before the controls and
    // definitions that name them. Every insert runs even after one has failed, as the results are
    // looked at only afterwards. Control 107 has literal 110 as input in rows 1 and 3 with
    // different outputs, 111 and 114, so a test can tell which row a repeated input uses. Control
    // 102 has no definition row at all.
    std::vector<int> results = {
        insertLiteralRow(s, 100, 1, 1, " "),
        insertLiteralRow(s, 101, 1, 1, "*"),
        insertLiteralRow(s, 110, 1, 1, "A"),
        insertLiteralRow(s, 111, 1, 5, "Alpha"),
        insertLiteralRow(s, 112, 1, 0, ""),
        insertLiteralRow(s, 113, 1, 5, "Other"),
        insertLiteralRow(s, 114, 1, 6, "Second"),
        insertControl(s, 101, "SUB_A", 5),
        insertControl(s, 102, "BAD9", 9),
        insertControl(s, 103, "DTC", 13),
        insertControl(s, 104, "TRIM_A", 12),
        insertControl(s, 105, "LEN8", 4),
        insertControl(s, 106, "JUST_C", 10),
        insertControl(s, 107, "SUBST", 1),
        insertControl(s, 108, "AFX", 2),
        insertControl(s, 109, "DEF", 3),
        insertControl(s, 110, "UPPER", 6),
        insertControl(s, 601, "COLL_A", 11),
        InsertSubstring(s, 101, 0, 3, 5, 1),
        InsertTrim(s, 104, 100, 2),
        InsertLength(s, 105, 0, 8, 1),
        InsertJustify(s, 106, 3),
        InsertSubstitute(s, 107, 1, 110, 111, 1),
        InsertSubstitute(s, 107, 2, 112, 113, 1),
        InsertSubstitute(s, 107, 3, 110, 114, 1),
        InsertAffix(s, 108, 101, 1, 1),
        InsertDefault(s, 109, 113),
        InsertCase(s, 110, 2),
        InsertItem(s, 601, 101, 1),
        InsertItem(s, 601, 103, 2),
        InsertItem(s, 601, 104, 3),
    };
    for (int r : results)
        if (r != 1) return false;
    return true;
}

// Database tests over F-C with a repository of their own database.
class ControlDbTest : public qorv::testing::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        // A skip or a fatal failure in the base only returns from the base's own SetUp, so it has
        // to be asked for here before the session is used.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(InsertFC(session())) << qorv::testing::lastError(session());
        // Operators are cached by repository and control id, and are built on first use, so a
        // derived fixture may still add rows after this point as long as it does so before it
        // creates the operators.
        repo = std::make_unique<DbmsRepository>(&session());
    }

    // A chain as an output field control builds it: an empty collection, then each control.
    std::unique_ptr<OperatorCollection> Chain(std::initializer_list<int> ids) {
        // The first AddControl also puts the code-set conversion at the head, so Chain({101, 104})
        // holds three operators, while an empty list gives a chain with none. A control that
        // cannot be added is reported by its id and the loop goes on.
        auto chain = std::make_unique<OperatorCollection>();
        for (int id : ids) EXPECT_EQ(chain->AddControl(id, repo.get()), 0) << "control " << id;
        return chain;
    }

    std::unique_ptr<DbmsRepository> repo;
};

}  // namespace controls_test
