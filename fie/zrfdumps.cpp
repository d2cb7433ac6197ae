// The definition dumps: after a failed create or update, the request record a field a line. Every
// record may have come from a file, so texts are read up to their first zero but never past their
// field, and byte values over their length field but never past their value field.
#include <pvx26tools/zrstring.h>
#include <utik21/usermessage.h>
#include <xrengine/namevaluepair.h>
#include <xrformats/zrfmgrplugingroup.h>

#include <cstring>
#include <ostream>

#include "zrfmessages.h"
#include "zrfresultlog.h"

namespace {

using NameOf = void (*)(const int&, ZRString&);

// Holds nothing but a reference to the stream, so several Dumpers may write to one stream in turn
// and their lines come out in call order. The stream must outlive the Dumper. Numbers go through
// operator<<, so they follow whatever base or fill flags the stream already carries.
class Dumper {
  public:
    explicit Dumper(std::ostream& out) : m_out(out) {}

    // T: label='text'
    template <size_t N>
    void text(int tabs, const char* label, const char (&field)[N]) {
        // N is deduced from the array itself, so the bound cannot drift from the declared field
        // size. A plain pointer does not match this template; pass it to textBounded with a size
        // instead.
        textBounded(tabs, label, field, N);
    }
    // Takes a pointer and a separate bound for texts that are not arrays in the record. A null
    // text still gives a line, label='', so the field stays visible in the dump. Quotes inside the
    // text are written as they are.
    void textBounded(int tabs, const char* label, const char* text, size_t size) {
        start(tabs, label);
        m_out << "='";
        // strnlen stops at the first zero or at size, whichever comes first. A char[4] filled with
        // ABCD and no closing zero prints all four characters without a read of a fifth byte.
        if (text != nullptr) m_out.write(text, static_cast<std::streamsize>(strnlen(text, size)));
        m_out << "'\n";
    }
    // N: label=number
    void number(int tabs, const char* label, long long value) {
        start(tabs, label);
        m_out << '=' << value << '\n';
    }
    // QN: label='number'
    void quotedNumber(int tabs, const char* label, long long value) {
        start(tabs, label);
        m_out << "='" << value << "'\n";
    }
    // V: label=number (word)
    void named(int tabs, const char* label, int code, NameOf nameOf) {
        // The number is printed beside the word, so a code read from a damaged record can still be
        // seen whatever nameOf makes of it.
        ZRString name;
        nameOf(code, name);
        start(tabs, label);
        m_out << '=' << code << " (" << name << ")\n";
    }
    // H: label=0x..., as many bytes as the length says and the field holds
    template <size_t N>
    void bytes(int tabs, const char* label, const unsigned char (&field)[N], long long length) {
        // Ties the template to the fixed hex buffer below: a field over 256 bytes would overrun
        // it, so such a call fails to compile. Raise both together.
        static_assert(N <= 256, "value fields hold at most 256 bytes");
        // Clamps the length to 0..N while it is still a long long, so a huge value cannot wrap
        // when narrowed to int. For a 256-byte field, -1 gives 0, 20 gives 20 and 300 gives 256.
        const int n = length <= 0 ? 0 : length > static_cast<long long>(N) ? static_cast<int>(N) : static_cast<int>(length);
        // Two digits a byte, plus three for the 0x prefix and the closing zero: 515 characters for
        // the largest field.
        char hex[2 * 256 + 3];
        // The buffer starts uninitialized, so this call must come before it is streamed, also when
        // n is 0. The 0x comes from here, since the code below writes just the equals sign.
        ZRFBytesToHex(field, hex, n);
        start(tabs, label);
        m_out << '=' << hex << '\n';
    }
    // P: label=text
    template <size_t N>
    void plain(int tabs, const char* label, const char (&field)[N]) {
        // Same bound as text(), but without quotes, so trailing blanks in the field cannot be told
        // from the end of the line.
        start(tabs, label);
        m_out << '=';
        m_out.write(field, static_cast<std::streamsize>(strnlen(field, N)));
        m_out << '\n';
    }
    // A list message on a line of its own, with its one number when given.
    void message(int index, const int* parameter, bool lineEnd = true) {
        // The index picks a text from g_ieMessageSet, so the numbers passed by the dumps must
        // match entries of that set.
        QORV::UTIK::UserMessage message(g_ieMessageSet, 0, 0, 0, static_cast<QORV::UTIK::UserMessageIndex>(index));
        // A null parameter means a message without a number; a pointer is used so that 0 and
        // negative values can still be passed as real numbers.
        if (parameter != nullptr) message.AddParameter(QORV::UTIK::UserMessageParameterForInt32(*parameter));
        message.Write(m_out, QORV::UTIK::UserMessageLocale::GetDefault());
        // With lineEnd false the line stays open and the caller must finish it, as
        // DumpParseControl does for its pair numbers.
        if (lineEnd) m_out << '\n';
    }
    // Passing the address of the by-value argument is fine because message() builds and writes the
    // text before it returns.
    void count(int index, int value) { message(index, &value); }
    void emptyLine() { m_out << '\n'; }
    void flush() { m_out.flush(); }
    // For lines that none of the forms above fits. It is the same stream, so direct writes and
    // Dumper lines keep their order.
    std::ostream& out() { return m_out; }

  private:
    void start(int tabs, const char* label) {
        // One tab marks a field of the record itself, two a field of an entry in one of its lists.
        for (int i = 0; i < tabs; ++i) m_out << '\t';
        m_out << label;
    }
    std::ostream& m_out;
};

// The entries a dump lists: the given count, never past the entries the array holds.
template <class T>
int listed(const int& count, const ZRctypArray<T>& entries) {
    // Keeps a loop index valid for Get() even when the count is wrong: with three entries held, a
    // count of 5 lists 3, a count of 2 lists 2 and -1 lists none. The headings print the count as
    // given, so a mismatch shows as a heading that disagrees with the entries below it.
    return count < 0 ? 0 : count > entries.Count() ? entries.Count() : count;
}

}  // namespace

// Leaves no empty line at its end, so that the format dumps can let further fields follow as one
// block.
void ZRFResultLog::DumpFormatInfo(std::ostream& out, const ZRFMgrFormatInfo& info) {
    Dumper d(out);
    d.text(1, "formatName", info.formatName);
    d.named(1, "inputInd", info.inputInd, YesNoName);
    d.named(1, "compoundInd", info.compoundInd, YesNoName);
    d.flush();
}

// Closes the block with an empty line, which separates the format's fields from the field list
// that the flat format dumps print next.
void ZRFResultLog::DumpFlatFormatInfo(std::ostream& out, const ZRFMgrFlatFormatInfo& info) {
    Dumper d(out);
    d.named(1, "decomposition", info.decomposition, DecompositionName);
    d.number(1, "length", info.length);
    d.named(1, "termination", info.termination, TerminationName);
    d.text(1, "delimiter", info.delimiter);
    d.emptyLine();
    d.flush();
}

// Prints the common format fields, then the count, then each listed child entry. There is no flat
// part here, so the count follows compoundInd without an empty line between.
void ZRFResultLog::DumpCompoundFormat(const ZRFMgrFormatInfo& info, const int& count,
                                      ZRctypArray<ZRFMgrRepeatFormatInfo>& entries) {
    DumpFormatInfo(GetStream(), info);
    Dumper d(GetStream());
    // The count goes out unclamped; the clamp applies to the loop alone.
    d.count(3070, count);
    for (int i = 0; i < listed(count, entries); ++i) {
        const ZRFMgrRepeatFormatInfo& e = *entries.Get(i);
        // Entries are numbered from 1 in the dump while the array is indexed from 0, so entry 1 is
        // Get(0).
        d.count(3071, i + 1);
        d.text(2, "parentFormatName", e.parentFormatName);
        d.text(2, "childFormatName", e.childFormatName);
        d.named(2, "optionalInd", e.optionalInd, YesNoName);
        d.named(2, "repeatInd", e.repeatInd, YesNoName);
        d.named(2, "repeatTermination", e.repeatTermination, RepeatTerminationName);
        d.text(2, "repeatDelimiter", e.repeatDelimiter);
        d.number(2, "repeatCount", e.repeatCount);
        d.text(2, "repeatFieldName", e.repeatFieldName);
    }
    d.emptyLine();
    d.flush();
}

// The two shared parts are written first and must stay in this order, because the empty line that
// ends the flat part is what sets off the field list.
void ZRFResultLog::DumpFlatInFormat(const ZRFMgrFormatInfo& info, const ZRFMgrFlatFormatInfo& flat, const int& count,
                                    ZRctypArray<ZRFMgrInFieldInfo>& entries) {
    DumpFormatInfo(GetStream(), info);
    DumpFlatFormatInfo(GetStream(), flat);
    Dumper d(GetStream());
    d.count(3072, count);
    for (int i = 0; i < listed(count, entries); ++i) {
        const ZRFMgrInFieldInfo& e = *entries.Get(i);
        d.count(3073, i + 1);
        d.text(2, "formatName", e.formatName);
        d.text(2, "fieldName", e.fieldName);
        d.text(2, "controlName", e.controlName);
    }
    d.emptyLine();
    d.flush();
}

// Same layout as the input dump, with its own headings and three more values an entry: access
// mode, subscript and input field name.
void ZRFResultLog::DumpFlatOutFormat(const ZRFMgrFormatInfo& info, const ZRFMgrFlatFormatInfo& flat,
                                     const int& count, ZRctypArray<ZRFMgrOutFieldInfo>& entries) {
    DumpFormatInfo(GetStream(), info);
    DumpFlatFormatInfo(GetStream(), flat);
    Dumper d(GetStream());
    d.count(3074, count);
    for (int i = 0; i < listed(count, entries); ++i) {
        const ZRFMgrOutFieldInfo& e = *entries.Get(i);
        d.count(3075, i + 1);
        d.text(2, "formatName", e.formatName);
        d.text(2, "fieldName", e.fieldName);
        d.text(2, "controlName", e.controlName);
        d.named(2, "accessMode", e.accessMode, AccessModeName);
        d.number(2, "subscript", e.subscript);
        d.text(2, "inFieldName", e.inFieldName);
    }
    d.emptyLine();
    d.flush();
}

void ZRFResultLog::DumpParseControl(const ZRFMgrParseControlInfo& info) {
    Dumper d(GetStream());
    d.text(1, "parseName", info.parseName);
    d.named(1, "optionalInd", info.optionalInd, YesNoName);
    d.named(1, "fieldType", info.fieldType, InputFieldTypeName);
    d.named(1, "dataType", info.dataType, DataTypeName);
    d.plain(1, "dataAttr", info.dataAttr);
    d.named(1, "baseDataType", info.baseDataType, DataTypeName);
    d.named(1, "dataTermination", info.dataTermination, TerminationName);
    d.number(1, "dataLength", info.dataLength);
    d.named(1, "tagType", info.tagType, DataTypeName);
    d.named(1, "tagTermination", info.tagTermination, TerminationName);
    d.number(1, "tagLength", info.tagLength);
    // tagLength serves twice: printed raw on the line above and clamped here. A length larger than
    // the field therefore shows in the number, while the bytes stop at the end of the field.
    d.bytes(1, "tagValue", info.tagValue, info.tagLength);
    d.text(1, "tagDelimiter", info.tagDelimiter);
    d.named(1, "lengthType", info.lengthType, DataTypeName);
    d.named(1, "lengthTermination", info.lengthTermination, TerminationName);
    d.number(1, "lengthLength", info.lengthLength);
    d.text(1, "lengthDelimiter", info.lengthDelimiter);
    d.number(1, "decimalLocation", info.decimalLocation);
    d.text(1, "validationParamName", info.validationParamName);
    // The pairs are optional; a null pointer skips the whole part, with no heading.
    if (info.nameValuePairs != nullptr) {
        int number = 0;
        // No count comes with the pairs: the list ends at the first entry whose name is null. An
        // array without that last entry would send the loop past its end.
        for (const NameValuePair* p = info.nameValuePairs; p->name != nullptr; ++p) {
            // One size bounds both name and value. A size of 8 lets up to 9 characters be read,
            // and 0 or a negative size lets 1, with strnlen stopping sooner at a zero.
            const size_t size = static_cast<size_t>(p->size > 0 ? p->size : 0) + 1;
            // The pair's number follows the heading directly.
            d.message(3076, nullptr, false);
            // Raised before it is printed, so the first pair is number 1. The line end here
            // completes the line that message() left open.
            d.out() << ++number << '\n';
            d.textBounded(2, "name", p->name, size);
            d.textBounded(2, "value", p->value, size);
            d.emptyLine();
        }
    }
    // Each pair already ends with an empty line, so a record with pairs closes with two and one
    // without pairs with one.
    d.emptyLine();
    d.flush();
}

// Writes the control's own fields, then the math expressions, then the lookup entries. Each list
// has its own count and its own clamp, so a bad count in one does not affect the other.
void ZRFResultLog::DumpOutputControl(const ZRFMgrOutputControlInfo& info, const int& mathCount,
                                     ZRctypArray<ZRFMgrMathExpressionInfo>& math, const int& lookupCount,
                                     ZRctypArray<ZRFMgrLookupEntryInfo>& lookups) {
    Dumper d(GetStream());
    d.text(1, "controlName", info.controlName);
    d.named(1, "optionalInd", info.optionalInd, YesNoName);
    d.named(1, "tagBeforeLengthInd", info.tagBeforeLengthInd, YesNoName);
    d.named(1, "fieldType", info.fieldType, OutputFieldTypeName);
    d.named(1, "dataType", info.dataType, DataTypeName);
    d.number(1, "dataLength", info.dataLength);
    d.named(1, "tagType", info.tagType, DataTypeName);
    // Here the tag value is a char text, unlike the byte field in the parse control dump; text()
    // and bytes() accept different element types, so the wrong choice does not compile.
    d.text(1, "tagValue", info.tagValue);
    d.named(1, "lengthType", info.lengthType, DataTypeName);
    d.bytes(1, "defaultValue", info.defaultValue, info.defaultLength);
    d.number(1, "defaultLength", info.defaultLength);
    d.named(1, "operationType", info.operationType, OperationTypeName);
    d.text(1, "exitRoutine", info.exitRoutine);
    d.text(1, "nullAction", info.nullAction);
    d.text(1, "prefix", info.prefix);
    d.text(1, "suffix", info.suffix);
    d.text(1, "pad", info.pad);
    d.number(1, "substring_start", info.substring_start);
    d.number(1, "substring_length", info.substring_length);
    d.emptyLine();
    d.count(3077, mathCount);
    for (int i = 0; i < listed(mathCount, math); ++i) {
        d.count(3078, i + 1);
        // The nested dump makes its own Dumper on the same stream, so its fields land right under
        // the heading just written, and it adds the empty line after the entry.
        DumpMathExpressions(GetStream(), *math.Get(i));
    }
    d.count(3079, lookupCount);
    for (int i = 0; i < listed(lookupCount, lookups); ++i) {
        d.count(3080, i + 1);
        DumpLookupEntries(GetStream(), *lookups.Get(i));
    }
    d.emptyLine();
    d.flush();
}

// Writes at two tabs because it serves as the body of a numbered entry; the caller writes the
// heading first.
void ZRFResultLog::DumpMathExpressions(std::ostream& out, const ZRFMgrMathExpressionInfo& info) {
    Dumper d(out);
    d.text(2, "outputControlName", info.outputControlName);
    d.number(2, "decimal_precision", info.decimal_precision);
    d.named(2, "rounding_mode", info.rounding_mode, RoundingModeName);
    d.text(2, "expression", info.expression);
    d.emptyLine();
    d.flush();
}

void ZRFResultLog::DumpLookupEntries(std::ostream& out, const ZRFMgrLookupEntryInfo& info) {
    Dumper d(out);
    d.text(2, "controlName", info.controlName);
    d.bytes(2, "inputValue", info.inputValue, info.inputValueLen);
    // The raw length follows the clamped bytes. Were it 300 for a shorter field, the hex would
    // stop at the field's size and this line would still say 300.
    d.number(2, "inputValueLen", info.inputValueLen);
    d.bytes(2, "outputValue", info.outputValue, info.outputValueLen);
    d.number(2, "outputValueLen", info.outputValueLen);
    d.named(2, "outputValueType", info.outputValueType, DataTypeName);
    d.emptyLine();
    d.flush();
}

void ZRFResultLog::DumpOutMstrCntl(const ZRFMgrOutMstrCntlInfo& info) {
    Dumper d(GetStream());
    d.text(1, "cntlName", info.cntlName);
    d.named(1, "fieldType", info.fieldType, OutMstrFieldTypeName);
    d.named(1, "optionalInd", info.optionalInd, YesNoName);
    d.named(1, "dataType", info.dataType, DataTypeName);
    d.plain(1, "dataAttr", info.dataAttr);
    d.named(1, "baseDataType", info.baseDataType, DataTypeName);
    d.named(1, "tagType", info.tagType, DataTypeName);
    d.text(1, "tagLitrlName", info.tagLitrlName);
    d.bytes(1, "tagValue", info.tagValue, info.tagValueLen);
    d.number(1, "tagValueLen", info.tagValueLen);
    d.named(1, "tagBeforeLengthInd", info.tagBeforeLengthInd, YesNoName);
    d.named(1, "lengthType", info.lengthType, DataTypeName);
    d.named(1, "operationType", info.operationType, OperationTypeName);
    d.text(1, "fldLitrlName", info.fldLitrlName);
    d.bytes(1, "fldValue", info.fldValue, info.fldValueLen);
    d.number(1, "fldValueLen", info.fldValueLen);
    d.text(1, "childCntlName", info.childCntlName);
    // named() takes an int code for its lookup function, hence the cast; the number printed is the
    // underlying value of the type.
    d.named(1, "childCntlType", static_cast<int>(info.childCntlType), ControlTypeName);
    d.emptyLine();
    d.flush();
}

void ZRFResultLog::DumpCollectionCntl(const char* name, const int& count, ZRctypArray<ZRFMgrCntlInfo>& members) {
    Dumper d(GetStream());
    // The name is a bare pointer with no field size, so strlen supplies the bound and the caller
    // must pass a zero-terminated text. Null is tested first, since strlen must not get it, and
    // prints as an empty name.
    d.textBounded(1, "cntlName", name, name != nullptr ? std::strlen(name) : 0);
    d.emptyLine();
    d.count(3081, count);
    for (int i = 0; i < listed(count, members); ++i) {
        const ZRFMgrCntlInfo& m = *members.Get(i);
        d.count(3082, i + 1);
        d.text(2, "cntlName", m.cntlName);
        // Members carry just a name and a type; their own definitions are not followed, so a
        // collection inside a collection is not expanded.
        d.named(2, "cntlType", static_cast<int>(m.cntlType), ControlTypeName);
    }
    d.emptyLine();
    d.flush();
}

void ZRFResultLog::DumpDefaultCntl(const ZRFMgrDefaultCntlInfo& info) {
    Dumper d(GetStream());
    d.text(1, "cntlName", info.cntlName);
    d.text(1, "litrlName", info.litrlName);
    d.bytes(1, "value", info.value, info.valueLen);
    d.number(1, "valueLen", info.valueLen);
    d.emptyLine();
    d.flush();
}

void ZRFResultLog::DumpUserExitCntl(const ZRFMgrUserExitCntlInfo& info) {
    Dumper d(GetStream());
    d.text(1, "cntlName", info.cntlName);
    d.text(1, "exitRoutine", info.exitRoutine);
    d.emptyLine();
    d.flush();
}

void ZRFResultLog::DumpPrePostFixCntl(const ZRFMgrPrePostFixCntlInfo& info) {
    Dumper d(GetStream());
    d.text(1, "cntlName", info.cntlName);
    d.text(1, "litrlName", info.litrlName);
    d.bytes(1, "value", info.value, info.valueLen);
    d.number(1, "valueLen", info.valueLen);
    // The code for the place is printed with its word after the value, so the bytes can be read
    // together with where they go.
    d.named(1, "place", info.place, PlaceName);
    d.emptyLine();
    d.flush();
}

void ZRFResultLog::DumpLengthCntl(const ZRFMgrLengthCntlInfo& info) {
    Dumper d(GetStream());
    d.text(1, "cntlName", info.cntlName);
    d.text(1, "padLitrlName", info.padLitrlName);
    d.bytes(1, "padValue", info.padValue, info.padValueLen);
    d.number(1, "padValueLen", info.padValueLen);
    d.number(1, "dataLen", info.dataLen);
    d.emptyLine();
    d.flush();
}

// The segments are listed in array order under their count, each with its expression text alone;
// precision and rounding stand once above, as they belong to the whole control.
void ZRFResultLog::DumpMathExpCntl(const ZRFMgrMathExpCntlInfo& info, const int& count,
                                   ZRctypArray<ZRFMgrMathExpCntlSegmentInfo>& segments) {
    Dumper d(GetStream());
    d.text(1, "cntlName", info.cntlName);
    d.number(1, "decimalPrecision", info.decimalPrecision);
    d.named(1, "roundingMode", info.roundingMode, RoundingModeName);
    d.count(3083, count);
    for (int i = 0; i < listed(count, segments); ++i) {
        d.count(3084, i + 1);
        d.text(2, "expression", segments.Get(i)->expression);
    }
    d.emptyLine();
    d.flush();
}

// There is no record above the entries: each one repeats the control name, and no count is
// printed. With no entries, or a negative count, the dump is a single empty line.
void ZRFResultLog::DumpSubstituteCntl(const int& count, ZRctypArray<ZRFMgrSubstituteCntlInfo>& entries) {
    Dumper d(GetStream());
    for (int i = 0; i < listed(count, entries); ++i) {
        const ZRFMgrSubstituteCntlInfo& e = *entries.Get(i);
        d.count(3085, i + 1);
        d.text(2, "cntlName", e.cntlName);
        d.text(2, "inputLitrlName", e.inputLitrlName);
        d.bytes(2, "inputValue", e.inputValue, e.inputValueLen);
        d.number(2, "inputValueLen", e.inputValueLen);
        d.text(2, "outputLitrlName", e.outputLitrlName);
        d.bytes(2, "outputValue", e.outputValue, e.outputValueLen);
        d.number(2, "outputValueLen", e.outputValueLen);
        d.named(2, "outputValueType", e.outputValueType, DataTypeName);
    }
    d.emptyLine();
    d.flush();
}

void ZRFResultLog::DumpSubStringCntl(const ZRFMgrSubStringCntlInfo& info) {
    Dumper d(GetStream());
    d.text(1, "cntlName", info.cntlName);
    // Start and length are printed as stored, with no range check, so that an unusable value can
    // be read from the dump.
    d.number(1, "start", info.start);
    d.number(1, "len", info.len);
    d.text(1, "padLitrlName", info.padLitrlName);
    d.bytes(1, "padValue", info.padValue, info.padValueLen);
    d.number(1, "padValueLen", info.padValueLen);
    d.emptyLine();
    d.flush();
}

void ZRFResultLog::DumpTrimCntl(const ZRFMgrTrimCntlInfo& info) {
    Dumper d(GetStream());
    d.text(1, "cntlName", info.cntlName);
    d.text(1, "trimCharLitrlName", info.trimCharLitrlName);
    d.bytes(1, "trimChar", info.trimChar, info.trimCharLen);
    d.number(1, "trimCharLen", info.trimCharLen);
    d.named(1, "trim", info.trim, TrimTypeName);
    d.emptyLine();
    d.flush();
}

void ZRFResultLog::DumpLiteral(const ZRFMgrLiteralInfo& info) {
    Dumper d(GetStream());
    d.text(1, "literalName", info.literalName);
    d.bytes(1, "literalValue", info.literalValue, info.literalLength);
    d.number(1, "literalLength", info.literalLength);
    d.emptyLine();
    d.flush();
}

void ZRFResultLog::DumpDelimiter(const ZRFMgrDelimiterInfo& info) {
    Dumper d(GetStream());
    d.text(1, "delimiterName", info.delimiterName);
    d.bytes(1, "delimiterValue", info.delimiterValue, info.delimiterLength);
    d.number(1, "delimiterLength", info.delimiterLength);
    d.emptyLine();
    d.flush();
}

void ZRFResultLog::DumpUserDefType(const ZRFMgrUserDefTypeInfo& info) {
    Dumper d(GetStream());
    d.text(1, "userDefTypeName", info.userDefTypeName);
    d.text(1, "nativeTypeName", info.nativeTypeName);
    d.text(1, "validationRoutineName", info.validationRoutineName);
    d.emptyLine();
    d.flush();
}

// The mappings themselves are not passed in; their number is printed as the caller gives it.
void ZRFResultLog::DumpMap(const ZRFMgrMapInfo& info, const int& mappings) {
    Dumper d(GetStream());
    d.text(1, "mapName", info.mapName);
    // Versions are numbers in the record but appear in quotes in the dump, so they need
    // quotedNumber rather than number.
    d.quotedNumber(1, "mapVersion", info.mapVersion);
    d.text(1, "mapDescription", info.mapDescription);
    d.number(1, "# of mappings", mappings);
    d.emptyLine();
    d.flush();
}

void ZRFResultLog::DumpPlugin(const ZRFMgrPluginInfo& info) {
    Dumper d(GetStream());
    d.text(1, "pluginName", info.pluginName);
    d.quotedNumber(1, "pluginVersion", info.pluginVersion);
    d.text(1, "pluginDescription", info.pluginDescription);
    d.text(1, "pluginLibraryName", info.pluginLibraryName);
    d.text(1, "pluginFactoryName", info.pluginFactoryName);
    d.quotedNumber(1, "pluginAppId", info.pluginAppId);
    d.quotedNumber(1, "pluginSubAppId", info.pluginSubAppId);
    // Unlike the version and the two application ids, the type id is printed without quotes.
    d.number(1, "pluginTypeId", info.pluginTypeId);
    d.emptyLine();
    d.flush();
}

void ZRFResultLog::DumpMapLink(const ZRFMgrMapLink& info) {
    Dumper d(GetStream());
    d.text(1, "childMapName", info.childMapName);
    d.quotedNumber(1, "childMapVersion", info.childMapVersion);
    d.text(1, "parentMapName", info.parentMapName);
    d.quotedNumber(1, "parentMapVersion", info.parentMapVersion);
    d.emptyLine();
    d.flush();
}

// Both pointers may be null: a null group name prints as empty and null members leave the list
// out. The group name is streamed as a C string, so it must be zero-terminated.
void ZRFResultLog::DumpFormatGroup(const char* groupName, NArray<CZRFMgrFormatGroupInfo, 50>* members,
                                   int failedIndex) {
    Dumper d(GetStream());
    std::ostream& out = d.out();
    out << "\tgroupName = '" << (groupName != nullptr ? groupName : "") << "'\n";
    if (members != nullptr) {
        // The list's own Count() is the limit here, so no separate count needs clamping.
        for (int i = 0; i < members->Count(); ++i) {
            const CZRFMgrFormatGroupInfo* m = members->At(i);
            // Members are shown by their array index, from 0, whereas the numbered entries of the
            // other dumps start at 1. A null member still takes its line, with an empty name, so
            // the later indexes stay right.
            out << "\t\tformatName[" << i << "] = '" << (m != nullptr ? m->GetFormatName() : "") << "'\n";
        }
    }
    // -1 stands for no failed member and prints nothing. Any other value, 0 included, is printed
    // as passed, without adding 1.
    if (failedIndex != -1) d.count(3086, failedIndex);
    d.emptyLine();
    d.flush();
}

// Writes straight to the stream, with blanks around the equals sign and no empty line at the end,
// so its layout differs from the Dumper lines. Type and version appear as bare values, without a
// word beside them.
void ZRFResultLog::DumpPermission(const ZRFInventoryItem& item) {
    std::ostream& out = GetStream();
    out << "\tComponentName = '";
    // sizeof gives the field's size only while name is an array in the item; changed to a pointer,
    // it would give the pointer's size and cut the text.
    out.write(item.name, static_cast<std::streamsize>(strnlen(item.name, sizeof item.name)));
    out << "'\n";
    out << "\tComponentType = " << item.type << '\n';
    out << "\tComponentVersion = " << item.version << '\n';
    out.flush();
}
