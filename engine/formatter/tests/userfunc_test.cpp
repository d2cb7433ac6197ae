// User functions: validation routines of user-typed fields, called after each successful parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "enginetestpeer.h"
#include "msginterface.h"
#include "testing/dbfixture.h"
#include "testing/formatfixtures.h"
#include "testing/rows.h"
#include "xrengine/formatter.h"
#include "xrengine/namevaluepair.h"
#include "xrengine/zrfunctionkeypaircollection.h"
#include "xrengine/zrparsedfields.h"
#include "xrengine/zruserfunction.h"

namespace {

using namespace qorv::testing;

// The formatter's calls take char*, so string literals have to shed their const here; nothing may
// write through the result.
char* Text(const char* s) {
    return const_cast<char*>(s);
}

// Records every call; answers `answer`; makes a context unless told not to.
class Check : public ZRUserFunction {
  public:
    // The texts are copied into strings, so a call can still be checked after the parse has moved
    // on. The session is kept only to compare its address.
    struct Call {
        int form;  // 1048..1051 as the engine records them
        std::string current;
        std::string other;
        std::vector<std::string> pairs;
        ZRSesDBBase* session;
    };
    // 1 lets the field pass; 0 makes the parse fail with error 1085.
    int answer = 1;
    bool makeContext = true;
    int contexts = 0;
    std::string parameter;
    std::vector<Call> calls;
    // Only its address is used, as a context that is not null.
    int contextValue = 0;

    // Each overload passes its own number to Record, which shows the form the engine chose: 1048
    // has pairs and context, 1049 pairs only, 1050 context only, 1051 neither.
    int Run(ZRSesDBBase* s, ZRParsedFields* f, NameValuePair* p, void*) override {
        return Record(1048, s, f, p);
    }
    int Run(ZRSesDBBase* s, ZRParsedFields* f, void*) override { return Record(1050, s, f, nullptr); }
    int Run(ZRSesDBBase* s, ZRParsedFields* f, NameValuePair* p) override { return Record(1049, s, f, p); }
    int Run(ZRSesDBBase* s, ZRParsedFields* f) override { return Record(1051, s, f, nullptr); }
    void* CreateContext(const char* p) override {
        // Counted before the answer is chosen, so requests answered with null count too.
        ++contexts;
        parameter = p ? p : "(null)";
        return makeContext ? &contextValue : nullptr;
    }

  private:
    // A null text is stored as "(null)", because a std::string cannot be built from a null pointer
    // and an empty text must stay distinguishable.
    int Record(int form, ZRSesDBBase* s, ZRParsedFields* f, NameValuePair* p) {
        Call call{form, "", "", {}, s};
        const char* current = f->GetCurrInFldAsciiData();
        call.current = current ? current : "(null)";
        const char* other = f->GetFieldAscii(Text("A"), 0);
        call.other = other ? other : "(null)";
        // The pair array ends at the entry whose name is null. The forms without pairs pass
        // nullptr and record an empty list.
        for (; p && p->name; ++p) call.pairs.push_back(std::string(p->name) + "=" + p->value);
        calls.push_back(call);
        return answer;
    }
};

class UserFunctionTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the
        // inserts would run with no usable session.
        if (IsSkipped()) return;
        ZRSesDBBase& s = session();
        ASSERT_TRUE(insertF3(s));
        ASSERT_EQ(insertField(s, 7, "U"), 1);
        // A control reaches its routine through its data type: 401 uses type 1001 and so "CHK",
        // 402 uses type 1002 and so " CHK" with its leading blank.
        ASSERT_EQ(insertUserType(s, 1001, 1, "CHK"), 1);
        ASSERT_EQ(insertUserType(s, 1002, 1, " CHK"), 1);
        // Both rows belong to control 401 and reach the routine as K1=vK1 and K2=vK2.
        for (const char* kv : {"K1", "K2"})
            ASSERT_EQ(Row("ZRF_NAME_VAL")
                          .set("INPUT_CNTL_ID", 401)
                          .set("NAME_VALUE_TYPE", "IPC_DATA_VAL")
                          .set("F_NAME", kv)
                          .set("F_VALUE", std::string("v") + kv)
                          .insert(s),
                      1);
        InputControlRow checked, blank;
        checked.id = 401;
        checked.dataType = 1001;
        // One byte per field, so each FU consumes exactly one character of the message.
        checked.dataLength = 1;
        checked.userParameter = "PARM";
        blank.id = 402;
        blank.dataType = 1002;
        blank.dataLength = 1;
        ASSERT_EQ(checked.insert(s), 1);
        ASSERT_EQ(blank.insert(s), 1);
        // FU: A then U; XU: FU repeated to the end of the data; FB: a field whose routine is blank.
        ASSERT_EQ(insertFormat(s, 50, "FU", true), 1);
        ASSERT_EQ(insertFlatFormatRow(s, 50, 1, 0, 0, 0), 1);
        ASSERT_EQ(insertInputFormatField(s, 50, 1, 7, 401), 1);
        ASSERT_EQ(insertFormat(s, 51, "XU", true, true), 1);
        // Terminator, delimiter, count and count field are all 0, so only the end of the data
        // stops the repeat: "pqr" gives three instances of FU.
        ASSERT_EQ(Row("ZRF_COMPOUND_FMT")
                      .set("FMT_ID", 51)
                      .set("SEQ_NUM", 1)
                      .set("CMPNT_FMT_ID", 50)
                      .set("OPTL_IND", 0)
                      .set("REPEAT_IND", 1)
                      .set("REPEAT_TERM_ID", 0)
                      .set("REPEAT_DELIM_ID", 0)
                      .set("REPEAT_CNT", 0)
                      .set("REPEAT_FLD_ID", 0)
                      .insert(s),
                  1);
        ASSERT_EQ(insertFormat(s, 52, "FB", true), 1);
        ASSERT_EQ(insertFlatFormatRow(s, 52, 1, 0, 0, 0), 1);
        ASSERT_EQ(insertInputFormatField(s, 52, 1, 7, 402), 1);
    }
};
QORV_DB_TEST_BACKENDS(UserFunctionTest);

// The formatter reports 1085 for both routine failures tested here. The number held by the
// interface tells them apart: 1047 when no function was found, otherwise the call form that
// answered 0.
MessageInterface* Interface(Formatter& f) {
    return EngineTestPeer::ThreadInterface(f);
}

}  // namespace

TEST_P(UserFunctionTest, RunsOncePerInstanceWithPairsAndOneContext) {
    // Declared before the registry and the formatter, so it outlives both of them while they hold
    // its address.
    Check check;
    ZRFunctionKeyPairCollection functions;
    ASSERT_EQ(functions.AddPair(&check, "CHK"), 1);
    Formatter f(&session(), &functions);
    f.SetUserTypeValidationOn();
    // F3 causes no call itself. It is queued first so that field A already holds "ABC" when the
    // routine runs for XU.
    f.AddInputMessage(Text("F3"), Text("ABCxy,z"), 7, 1);
    f.AddInputMessage(Text("XU"), Text("pqr"), 3, 1);
    ASSERT_EQ(f.Parse(), 1) << f.GetErrorMessage();
    ASSERT_EQ(check.calls.size(), 3u);
    const char* expected[] = {"p", "q", "r"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(check.calls[i].form, 1048);
        EXPECT_EQ(check.calls[i].current, expected[i]);
        EXPECT_EQ(check.calls[i].other, "ABC");  // other fields read through the view
        EXPECT_EQ(check.calls[i].pairs, (std::vector<std::string>{"K1=vK1", "K2=vK2"}));
        EXPECT_EQ(check.calls[i].session, &session());
    }
    EXPECT_EQ(check.contexts, 1);
    EXPECT_EQ(check.parameter, "PARM");

    // The next message reuses the control's function and context.
    f.AddInputMessage(Text("FU"), Text("s"), 1, 1);
    ASSERT_EQ(f.Parse(), 1);
    EXPECT_EQ(check.calls.size(), 4u);
    EXPECT_EQ(check.contexts, 1);

    // A failing answer fails the parse with the call form that answered 0.
    check.answer = 0;
    f.AddInputMessage(Text("FU"), Text("t"), 1, 1);
    EXPECT_EQ(f.Parse(), 0);
    EXPECT_EQ(f.GetErrorCode(), 1085);
    EXPECT_EQ(Interface(f)->GetErrorNumber(), 1048);

    // Validation off: nothing is called.
    check.answer = 1;
    f.SetUserTypeValidationOff();
    f.AddInputMessage(Text("FU"), Text("u"), 1, 1);
    ASSERT_EQ(f.Parse(), 1);
    // Three calls came from XU, one from "s" and one from the failing "t"; "u" adds none.
    EXPECT_EQ(check.calls.size(), 5u);
}

TEST_P(UserFunctionTest, MissingFunctionFailsAndIsLookedUpAgain) {
    Check check;
    check.makeContext = false;
    ZRFunctionKeyPairCollection functions;
    // The function is registered, but under a key that the field's type does not name, so the
    // lookup of "CHK" finds nothing.
    ASSERT_EQ(functions.AddPair(&check, "OTHER"), 1);
    Formatter f(&session(), &functions);
    f.SetUserTypeValidationOn();
    f.AddInputMessage(Text("FU"), Text("a"), 1, 1);
    EXPECT_EQ(f.Parse(), 0);
    EXPECT_EQ(f.GetErrorCode(), 1085);
    EXPECT_NE(std::string(f.GetErrorMessage()).find("CHK"), std::string::npos) << f.GetErrorMessage();
    EXPECT_EQ(Interface(f)->GetErrorNumber(), 1047);
    EXPECT_TRUE(check.calls.empty());

    // The same object may stand under a second key. The parse now succeeds on the same formatter,
    // so the earlier failed lookup was not remembered.
    ASSERT_EQ(functions.AddPair(&check, "CHK"), 1);
    EXPECT_EQ(f.Parse(), 1) << f.GetErrorMessage();
    ASSERT_EQ(check.calls.size(), 2u);  // the queued message parsed twice, one instance each time
    // A null context is asked for again at every instance; without it the pairs form is called.
    EXPECT_EQ(check.calls[0].form, 1049);
    // One request per call, whereas in the test above a single context that was not null served
    // every call.
    EXPECT_EQ(check.contexts, 2);

    // A routine name that begins with a blank names no routine.
    f.AddInputMessage(Text("FB"), Text("b"), 1, 1);
    EXPECT_EQ(f.Parse(), 1);
    // The count stays at 2 although "CHK" is registered by now: the blank is not trimmed away, and
    // the parse does not fail for a missing function either.
    EXPECT_EQ(check.calls.size(), 2u);
}
