#pragma once
// Shared by the output tests: a Formatter on a fresh seeded database, its thread's interface, and
// output field records made in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "enginetestpeer.h"
#include "testing/capturedmessages.h"
#include "infield.h"
#include "msginterface.h"
#include "outfield.h"
#include "outfieldctrl.h"
#include "testing/dbfixture.h"
#include "testing/formatfixtures.h"
#include "testing/rows.h"
#include "utik21/usermessage.h"
#include "xrengine/formatter.h"

namespace output_test {

using namespace qorv::testing;

inline char* Text(const char* s) {
    return const_cast<char*>(s);
}

// An output field record with no chain (control 0), data type 1 and the name "OUT".
inline OutputFieldControlMetadata Record(int32_t fieldType, int32_t dataType = 1) {
    OutputFieldControlMetadata r;
    std::memset(&r, 0, sizeof r);
    r.fieldTypeId = fieldType;
    r.dataTypeId = dataType;
    std::strcpy(r.fieldName, "OUT");
    std::strcpy(r.controlName, "OC");
    return r;
}

inline std::string Parameter(const QORV::UTIK::UserMessage* message, size_t i) {
    return message != nullptr && i < message->GetParameterCount() ? message->GetParameter(i).GetString()
                                                                   : std::string("<none>");
}

class OutputTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRFormatEngineUserMessages.ctg"));
        ASSERT_TRUE(insertT(session())) << lastError(session());
        formatter = std::make_unique<Formatter>(&session());
        mi = EngineTestPeer::ThreadInterface(*formatter);
        ASSERT_NE(mi, nullptr);
    }

    // Parses one T message and answers its field (null when it did not parse).
    InField* ParseT(const std::string& bytes) {
        formatter->Cleanup();
        mi = EngineTestPeer::ThreadInterface(*formatter);
        std::string copy = bytes;
        formatter->AddInputMessage(Text("T"), copy.data(), static_cast<int>(copy.size()), 1);
        if (formatter->Parse() != 1) return nullptr;
        return FindInput(kTFieldId);
    }

    InField* FindInput(int32_t fieldId) {
        ZRFieldIterStack* iterators = mi->GetIteratorStack();
        const int it = mi->GetWorkingIterator();
        iterators->Find(it, fieldId, 0, 0);
        return iterators->IsValid(it) ? iterators->GetField(it) : nullptr;
    }

    // An output field over control and input as the flat message makes it.
    std::unique_ptr<OutField> Field(OutputFieldControl* control, InField* input) {
        return std::make_unique<OutField>(control, nullptr, input, mi->GetFieldContainer(), mi->GetRepository(),
                                          nullptr, mi->GetOutputEncoding(), mi->GetClientEncoding(),
                                          mi->GetOutputLocaleObject(), 0);
    }

    // The bytes the field writes.
    static std::string Written(OutField& field) {
        const int length = field.GetLength();
        std::string buffer(static_cast<size_t>(length) + 8, '#');
        const int written = field.Assemble(buffer.data(), 0);
        return buffer.substr(0, static_cast<size_t>(written));
    }

    std::unique_ptr<Formatter> formatter;
    MessageInterface* mi = nullptr;
};

}  // namespace output_test
