// Reading arguments back: the plain list with operand texts, the extended list with operand parts,
// one argument, the counts, one argument as expression text and one boolean group.
#include "rulesargstest.h"

using qorv::testing::Messages;
using namespace zrrtest;

namespace {

using Codes = std::vector<int>;

// The lists are asked for by names through the key, the single reads and counts by the ids 1, 1,
// 1; both reach the rule whose eleven arguments buildArgs stores.
class RulesArgReadTest : public RulesArgsTest {
  protected:
    ZRRArg key = argKey();

    // An element as a reused array holds it: every text filled.
    static void fillTexts(ZRctypArray<ZRRArgData>& list, int count) {
        // Clear comes after the filling, so the caller gets an empty list whose elements were in
        // use before. A read that skips a field it should blank can then show "stale first" or
        // "stale second" in the result.
        for (int i = 0; i < count; ++i) {
            ZRRArgData& element = list.At(i);
            std::strcpy(element.fieldName1, "stale first");
            std::strcpy(element.fieldName2, "stale second");
        }
        list.Clear();
    }
};
QORV_DB_TEST_BACKENDS(RulesArgReadTest);

// Entry i belongs to argument i + 1, so this order has to follow the order in which buildArgs
// stores them. The three empty texts are operands the plain list can't put into words; the
// argument is still listed, with its operator and value.
const char* const kOperandTexts[] = {
    "Amount[3]",
    "Amount[*]",
    "MAX_INT(Amount[*])",
    "Amount[Item[*] STRING= 'abc']",
    "Amount[Item[*] INT> 5]",
    "Amount[MAX_INT(Item[*])]",
    "SUBSTRING(Amount,1,3)",
    "SUBSTRING(Amount[2],1,3)",
    "",  // SUBSTRING over every instance
    "",  // an aggregate over a related field
    "",  // an instance below -2
};

TEST_P(RulesArgReadTest, PlainListWritesEachOperandAsExpressionText) {
    buildArgs();
    ZRctypArray<ZRRArgData> list;
    // The list is declared outside the loop on purpose: the second pass reads into the same array
    // that the first one filled.
    for (const bool reused : {false, true}) {
        SCOPED_TRACE(reused ? "an array holding other texts" : "a new array");
        if (reused) fillTexts(list, 11);
        ZRClearError();
        Messages messages;
        // The result is 1 with no message even though three operand texts come back empty, so an
        // empty fieldName1 is an answer here and not an error.
        ASSERT_EQ(1, store().GetArgumentList(&key, &list));
        EXPECT_EQ(0, ZRGetErrorNo());
        EXPECT_TRUE(messages.Empty());
        ASSERT_EQ(11, list.Count());
        for (int i = 0; i < 11; ++i) {
            SCOPED_TRACE(i + 1);
            const ZRRArgData element = *list.Get(i);
            EXPECT_STREQ(kOperandTexts[i], element.fieldName1);
            EXPECT_STREQ("", element.fieldName2);
            // The unary plus passes a copied value. EXPECT_EQ takes its arguments by reference,
            // and this keeps it from binding to the record's member itself.
            EXPECT_EQ(kIntGt, +element.operId);
            EXPECT_EQ(2, +element.operType);
            EXPECT_STREQ("10", element.compareValue);
            EXPECT_EQ(i + 1, +element.seqNum);
            EXPECT_EQ(1, +element.argActive);
        }
    }
}

TEST_P(RulesArgReadTest, ExtendedListDescribesEachOperand) {
    buildArgs();
    ZRctypArray<ZRRArgExtData> list;
    ZRClearError();
    ASSERT_EQ(1, store().GetExtArgumentList(&key, &list));
    EXPECT_EQ(0, ZRGetErrorNo());
    ASSERT_EQ(11, list.Count());
    // Index 3 is argument 4, which the plain list writes as Amount[Item[*] STRING= 'abc']. Here
    // the same operand arrives in parts: Amount with field function 2, and that function's own
    // field, operator and value in fldFunc1.
    const ZRRArgExtData fourth = *list.Get(3);
    EXPECT_STREQ("Amount", fourth.fieldName1);
    EXPECT_EQ(-1, +fourth.instance1);
    EXPECT_EQ(2, +fourth.fldFuncId1);
    EXPECT_STREQ("Item", fourth.fldFunc1.relFldName);
    // The -2 is how [*] is stored for Item. Amount itself has -1 above, as its instance is picked
    // by the field function, while a plain Amount[3] gives 3.
    EXPECT_EQ(-2, +fourth.fldFunc1.startInst);
    EXPECT_EQ(26, +fourth.fldFunc1.funcId);
    EXPECT_EQ(kStringEq, +fourth.fldFunc1.operId);
    EXPECT_STREQ("abc", fourth.fldFunc1.compareValue);
    EXPECT_STREQ("", fourth.fldFunc1.funcParams);
    EXPECT_STREQ("STRING=", fourth.fldFunc1.operation);
    EXPECT_STREQ("", fourth.fieldName2);
    EXPECT_EQ(0, +fourth.fldFuncId2);
    // An operId of -1 marks a description that was never filled; it goes with a fldFuncId2 of 0.
    // Zero would not do as the mark for a reader who only looks at startInst, which is 0 in that
    // case too.
    EXPECT_EQ(-1, +fourth.fldFunc2.operId);
    EXPECT_STREQ("10", fourth.compareValue);
    EXPECT_EQ(4, +fourth.seqNum);
    // A function over a field of its own names the function; SUBSTRING keeps its parameters.
    EXPECT_STREQ("MAX_INT", list.Get(2)->fldFunc1.operation);
    EXPECT_STREQ("1,3", list.Get(6)->fldFunc1.funcParams);
    // Without a field function the description stays as it was before reading.
    const ZRRArgExtData first = *list.Get(0);
    EXPECT_EQ(-1, +first.fldFunc1.operId);
    EXPECT_EQ(0, +first.fldFunc1.startInst);
    EXPECT_STREQ("", first.fldFunc1.relFldName);
    EXPECT_STREQ("", first.fldFunc1.compareValue);
    EXPECT_STREQ("", first.fldFunc1.funcParams);
    EXPECT_STREQ("", first.fldFunc1.operation);
    EXPECT_STREQ("Amount", first.fieldName1);
    EXPECT_EQ(3, +first.instance1);
}

TEST_P(RulesArgReadTest, AMissingFieldFunctionFailsOnlyThePlainList) {
    buildArgs();
    // Argument 12 names field function 99, which has no row. The extended list passes the id on
    // with an unfilled description, whereas the plain list needs the row to write the operand's
    // text.
    addBuiltArgument(12, 3, 99);
    ZRctypArray<ZRRArgExtData> ext;
    ZRClearError();
    ASSERT_EQ(1, store().GetExtArgumentList(&key, &ext));
    EXPECT_EQ(0, ZRGetErrorNo());
    ASSERT_EQ(12, ext.Count());
    const ZRRArgExtData twelfth = *ext.Get(11);
    EXPECT_EQ(99, +twelfth.fldFuncId1);
    EXPECT_EQ(-1, +twelfth.fldFunc1.operId);
    EXPECT_EQ(0, +twelfth.fldFunc1.startInst);
    EXPECT_STREQ("", twelfth.fldFunc1.relFldName);
    EXPECT_STREQ("MAX_INT", ext.Get(2)->fldFunc1.operation);

    ZRctypArray<ZRRArgData> list;
    fillTexts(list, 12);
    // One operand that can't be written fails the whole plain list: the eleven good arguments are
    // dropped too, and GetLast gives -1, the value of an empty list.
    EXPECT_EQ(0, store().GetArgumentList(&key, &list));
    EXPECT_EQ(zrr::E_NO_MORE_ARGS, ZRGetErrorNo());
    EXPECT_EQ(-1, list.GetLast());

    // With the table renamed the read itself fails, so the database error and E_ARG_READ come
    // before E_NO_MORE_ARGS. The last code is the one ZRGetErrorNo keeps. The extended list below
    // still succeeds.
    ASSERT_LE(0, exec("ALTER TABLE ZRR_FLD_FUNC RENAME TO ZRR_FLD_FUNC_AWAY"));
    Messages messages;
    EXPECT_EQ(0, store().GetArgumentList(&key, &list));
    EXPECT_EQ(zrr::E_NO_MORE_ARGS, ZRGetErrorNo());
    EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_ARG_READ, zrr::E_NO_MORE_ARGS}), messages.Codes());
    EXPECT_EQ(-1, list.GetLast());
    EXPECT_EQ(1, store().GetExtArgumentList(&key, &ext));
    EXPECT_EQ(0, ZRGetErrorNo());
}

TEST_P(RulesArgReadTest, ArgumentsWithoutTheirRowsAreLeftOut) {
    buildArgs();
    // Argument 13 names operation 13, which has no row.
    ASSERT_EQ(1, qorv::testing::insertRulesArg(session(), 1, 1, 1, 13, 13));
    ZRctypArray<ZRRArgData> list;
    ASSERT_EQ(1, store().GetArgumentList(&key, &list));
    // Twelve argument rows exist now, but the one without an operation is skipped silently and the
    // count stays 11. Asking for that argument by number, as below, is an error with messages
    // instead.
    EXPECT_EQ(11, list.Count());
    ZRctypArray<ZRRArgExtData> ext;
    ASSERT_EQ(1, store().GetExtArgumentList(&key, &ext));
    EXPECT_EQ(11, ext.Count());
    ZRRArgData one = guarded<ZRRArgData>();
    Messages messages;
    EXPECT_EQ(0, store().ReadArgument(1, 1, 1, 13, &one));
    EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_ARG_READ}), messages.Codes());
}

TEST_P(RulesArgReadTest, ARuleWithoutArgumentsHasNoList) {
    ZRctypArray<ZRRArgData> list;
    fillTexts(list, 3);
    // fillTexts leaves the list empty, so SetLast(2) makes it look like three elements again. Only
    // then does the -1 checked after the loop prove that the call emptied it.
    list.SetLast(2);
    ZRctypArray<ZRRArgExtData> ext;
    ext.At(0);
    for (const bool extended : {false, true}) {
        Messages messages;
        EXPECT_EQ(0, extended ? store().GetExtArgumentList(&key, &ext) : store().GetArgumentList(&key, &list));
        EXPECT_EQ(Codes{zrr::E_NO_MORE_ARGS}, messages.Codes());
        EXPECT_EQ(zrr::E_NO_MORE_ARGS, ZRGetErrorNo());
    }
    EXPECT_EQ(-1, list.GetLast());
    EXPECT_EQ(-1, ext.GetLast());
    // An unknown rule ends the call before the list is touched.
    list.SetLast(1);
    // The list was set to a last index of 1 beforehand, so untouched (1) can be told from emptied
    // (-1).
    ZRRArg missing = argKey("Q");
    EXPECT_EQ(0, store().GetArgumentList(&missing, &list));
    EXPECT_EQ(zrr::E_RULE_MISSING, ZRGetErrorNo());
    EXPECT_EQ(1, list.GetLast());
}

TEST_P(RulesArgReadTest, StoredLengthsNeverWritePastTheFields) {
    ASSERT_EQ(1, add("Amount", kStringEq, "", "AB"));
    // ARG_VAL_LEN says how long the value was with its trailing blanks, and reading pads up to it.
    // Here it claims 200 for "AB", so the padding must stop at the field's 64 characters: 2 from
    // the value and 62 blanks.
    ASSERT_EQ(1, exec("UPDATE ZRR_ARG SET ARG_VAL_LEN = 200"));
    // Amount[Item[*] STRING= 'x...'] with a stored length far past what the description holds.
    using namespace qorv::testing;
    ASSERT_EQ(1, insertRulesField(session(), 20, "Item"));
    ASSERT_EQ(1, insertRulesFieldInstance(session(), 20, 20, -2));
    ASSERT_EQ(1, insertRulesFieldFunc(session(), 20, kStringEq, 26, 20, "x"));
    ASSERT_EQ(1, exec("UPDATE ZRR_FLD_FUNC SET COMPARE_VAL_LEN = 600 WHERE FLD_FUNC_ID = 20"));
    // No WHERE is needed, as the single add above made the only operation row; the expected 1
    // confirms it.
    ASSERT_EQ(1, exec("UPDATE ZRR_OPERATION SET FLD_FUNC_ID1 = 20"));
    ZRctypArray<ZRRArgExtData> ext;
    ASSERT_EQ(1, store().GetExtArgumentList(&key, &ext));
    EXPECT_EQ("AB" + std::string(62, ' '), ext.Get(0)->compareValue);
    // The same cap for the field function's value: the stored 600 is cut to 563 characters, 1 for
    // "x" and 562 blanks.
    EXPECT_EQ("x" + std::string(562, ' '), ext.Get(0)->fldFunc1.compareValue);
    ZRctypArray<ZRRArgData> list;
    ASSERT_EQ(1, store().GetArgumentList(&key, &list));
    EXPECT_EQ("AB" + std::string(62, ' '), list.Get(0)->compareValue);
    // The operand text would not fit its field: it is left empty.
    EXPECT_STREQ("", list.Get(0)->fieldName1);
    ZRRArgData one = guarded<ZRRArgData>();
    ASSERT_EQ(1, store().ReadArgument(1, 1, 1, 1, &one));
    EXPECT_EQ("AB" + std::string(62, ' '), one.compareValue);

    // A negative length must not be taken as a size either. The value then comes back as stored,
    // with no padding.
    ASSERT_EQ(1, exec("UPDATE ZRR_ARG SET ARG_VAL_LEN = -5"));
    ASSERT_EQ(1, exec("UPDATE ZRR_FLD_FUNC SET COMPARE_VAL_LEN = -600 WHERE FLD_FUNC_ID = 20"));
    ASSERT_EQ(1, store().GetExtArgumentList(&key, &ext));
    EXPECT_STREQ("AB", ext.Get(0)->compareValue);
    EXPECT_STREQ("x", ext.Get(0)->fldFunc1.compareValue);
}

TEST_P(RulesArgReadTest, OneArgumentCountsAndGroups) {
    buildArgs();
    ZRRArgData one = guarded<ZRRArgData>();
    // ReadArgument leaves seqNum alone, and the 42 shows it. It also gives the bare field name for
    // argument 4, where the plain list gives the full text with its subscript.
    one.seqNum = 42;
    ASSERT_EQ(1, store().ReadArgument(1, 1, 1, 4, &one));
    EXPECT_STREQ("Amount", one.fieldName1);
    EXPECT_STREQ("", one.fieldName2);
    const int32_t operId = one.operId, seqNum = one.seqNum;
    EXPECT_EQ(kIntGt, operId);
    EXPECT_EQ(42, seqNum);
    EXPECT_STREQ("10", one.compareValue);

    EXPECT_EQ(11, store().CountArguments(1, 1, 1));
    {
        Messages messages;
        // Having no groups is a normal answer, 0 without a message. The count at the end of this
        // test also returns 0, but with messages, so the result alone doesn't tell a caller that
        // the read failed.
        EXPECT_EQ(0, store().CountBooleans(1, 1, 1));
        EXPECT_TRUE(messages.Empty());
    }
    ASSERT_EQ(1, qorv::testing::insertRulesBoolean(session(), 1, 1, 1, 1, "&", 2, 0));
    EXPECT_EQ(1, store().CountBooleans(1, 1, 1));
    // Both start at values the stored row doesn't hold, so '&' and 0 can only come from the call.
    char oper = 'x';
    int32_t parent = -1;
    ASSERT_EQ(1, store().ReadBoolean(1, 1, 1, 1, &oper, &parent));
    EXPECT_EQ('&', oper);
    EXPECT_EQ(0, parent);
    {
        Messages messages;
        EXPECT_EQ(0, store().ReadBoolean(1, 1, 1, 7, &oper, &parent));
        EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_ARG_READ}), messages.Codes());
    }
    ASSERT_LE(0, exec("ALTER TABLE ZRR_ARG RENAME TO ZRR_ARG_AWAY"));
    Messages messages;
    EXPECT_EQ(0, store().CountArguments(1, 1, 1));
    EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_ARG_READ}), messages.Codes());
}

TEST_P(RulesArgReadTest, ArgumentTextQuotesAsAskedAndStaysWithinItsBuffer) {
    struct Row {
        const char* field;
        int32_t operId;
        const char* field2;
        const char* value;
        int32_t quoteWhenNeeded;
        const char* text;
    };
    // With quoteWhenNeeded 0, names and string values are quoted; with 1 only those that need it,
    // such as "a b" or "x|y". Integers stay bare either way. A name holding a double quote gets
    // single quotes. A second field is written only for a field-to-field operator: "B" is dropped
    // after INT>, while "Limit" takes the place of the value after F2FINT>.
    const Row rows[] = {
        {"Amount", kIntGt, "", "10", 0, "\"Amount\" INT> 10"},
        {"Amount", kIntGt, "", "10", 1, "Amount INT> 10"},
        {"Amount", kStringEq, "", "abc", 0, "\"Amount\" STRING= \"abc\""},
        {"Amount", kStringEq, "", "a b", 1, "Amount STRING= \"a b\""},
        {"Amount", kCSStringTrimEq, "", "x|y", 1, "Amount CSSTRING_TRIM= \"x|y\""},
        {"Net Amt", kIntGt, "", "10", 1, "\"Net Amt\" INT> 10"},
        {"Am\"t", kIntGt, "", "10", 0, "'Am\"t' INT> 10"},
        {"Amount", kIntGt, "B", "10", 0, "\"Amount\" INT> 10"},
        {"Amount", kF2FIntGt, "Limit", "", 0, "\"Amount\" F2FINT> \"Limit\""},
        {"Amount", kIntGt, "", "10", 1, "Amount INT> 10"},
    };
    for (const Row& row : rows) ASSERT_EQ(1, add(row.field, row.operId, row.field2, row.value)) << row.field;
    // Only argument 3 gets a change time and action. The first two digits of the time give century
    // 20, the eleventh and twelfth minute 30.
    ASSERT_LE(0, exec("UPDATE ZRR_ARG SET DT_TM_CHG = '20261214153000', CHG_ACT = 7 WHERE SEQ_NUM = 3"));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const int32_t seq = static_cast<int32_t>(i) + 1;
        SCOPED_TRACE(rows[i].text);
        ZRRExpData exp = guarded<ZRRExpData>();
        exp.chgAct = -1;
        // The call appends to what the buffer holds, so it has to start as an empty string. Its
        // size is 560 characters and a terminator.
        char text[561] = "";
        int32_t group = -1;
        ASSERT_EQ(1, store().GetArgumentsWithBooleans(1, 1, 1, seq, &exp, text, &group, rows[i].quoteWhenNeeded));
        EXPECT_STREQ(rows[i].text, text);
        EXPECT_EQ(1, group);
        const int32_t chgAct = exp.chgAct;
        if (seq == 3) {
            EXPECT_EQ(7, chgAct);
            EXPECT_EQ(20, exp.dtTmChg.century);
            EXPECT_EQ(30, exp.dtTmChg.minute);
        } else {
            EXPECT_NE(-1, chgAct);
        }
    }
    // A text holding 550 characters takes ten more and no further.
    std::unique_ptr<char[]> text(new char[561]);
    std::memset(text.get(), 'p', 550);
    text[550] = '\0';
    ZRRExpData exp = guarded<ZRRExpData>();
    int32_t group = 0;
    ASSERT_EQ(1, store().GetArgumentsWithBooleans(1, 1, 1, 1, &exp, text.get(), &group, 0));
    // The ten that fit are the quoted name (8), a blank and the "I" of INT>. The cut is not an
    // error: the call returns 1, and so does the next one, which finds no room at all.
    EXPECT_EQ(std::string(550, 'p') + "\"Amount\" I", text.get());
    ASSERT_EQ(1, store().GetArgumentsWithBooleans(1, 1, 1, 1, &exp, text.get(), &group, 0));
    EXPECT_EQ(560u, std::strlen(text.get()));

    Messages messages;
    char empty[561] = "";
    EXPECT_EQ(0, store().GetArgumentsWithBooleans(1, 1, 1, 99, &exp, empty, &group, 0));
    EXPECT_EQ((Codes{zrr::E_DB_ERROR, zrr::E_ARG_READ}), messages.Codes());
    EXPECT_STREQ("", empty);
}

}  // namespace
