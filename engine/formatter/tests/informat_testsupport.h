#pragma once
// Shared by the input-definition tests: a fresh seeded database with a repository over it, and
// builders for flat and compound input formats.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fmtcontainer.h"
#include "informat.h"
#include "repository.h"
#include "testing/dbfixture.h"
#include "testing/formatfixtures.h"
#include "testing/rows.h"

// The cases name only the columns that matter to them (designated initializers); the others keep
// the row builders' defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace informat_test {

using namespace qorv::testing;

class InputDefinitionTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        repo = std::make_unique<DbmsRepository>(&session());
        ASSERT_TRUE(insertFixtureLiterals(session()));
    }

    // A flat input format whose fields are the given controls, in order; field i gets the id
    // formatId * 100 + i + 1 and the name "<name>_<i>".
    void addFlatFormat(int32_t formatId, const std::string& name,
                       const std::vector<InputControlRow>& fields) {
        ASSERT_EQ(1, insertFormat(session(), formatId, name, true)) << lastError(session());
        ASSERT_EQ(1, insertFlatFormatRow(session(), formatId, 1, 0, 0, kNullLiteralId))
            << lastError(session());
        for (size_t i = 0; i < fields.size(); ++i) {
            const int32_t fieldId = formatId * 100 + static_cast<int32_t>(i) + 1;
            ASSERT_EQ(1, insertField(session(), fieldId, name + "_" + std::to_string(i)))
                << lastError(session());
            ASSERT_EQ(1, fields[i].insert(session())) << lastError(session());
            ASSERT_EQ(1, insertInputFormatField(session(), formatId, static_cast<int32_t>(i) + 1, fieldId,
                                                fields[i].id))
                << lastError(session());
        }
    }

    // A compound input format of the given kind listing the component format ids in order.
    void addCompoundFormat(int32_t formatId, const std::string& name, int32_t kind,
                           const std::vector<int32_t>& components) {
        ASSERT_EQ(1, Row("ZRF_FMT")
                         .set("FMT_ID", formatId)
                         .set("FMT_NAME", name)
                         .set("INPUT_IND", 1)
                         .set("COMPOUND_IND", kind)
                         .insert(session()))
            << lastError(session());
        for (size_t i = 0; i < components.size(); ++i) {
            ASSERT_EQ(1, Row("ZRF_COMPOUND_FMT")
                             .set("FMT_ID", formatId)
                             .set("SEQ_NUM", static_cast<int32_t>(i) + 1)
                             .set("CMPNT_FMT_ID", components[i])
                             .set("OPTL_IND", 0)
                             .set("REPEAT_IND", 0)
                             .set("REPEAT_TERM_ID", 0)
                             .set("REPEAT_DELIM_ID", kNullLiteralId)
                             .set("REPEAT_CNT", 0)
                             .set("REPEAT_FLD_ID", 0)
                             .insert(session()))
                << lastError(session());
        }
    }

    void addLiteral(int32_t id, int32_t dataType, const std::string& value) {
        ASSERT_EQ(1, insertLiteralRow(session(), id, dataType, static_cast<int32_t>(value.size()), value))
            << lastError(session());
    }

    std::unique_ptr<DbmsRepository> repo;
    FormatContainer inputs;
    FormatContainer outputs;
};

}  // namespace informat_test
