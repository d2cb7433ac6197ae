// The two reports of a rules export file's contents: the inventory for people and the list for a
// graphical front end. Both read the export file from its current position and write a new file.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "pvx26tools/zrerror.h"
#include "pvx26base/zrsesdbbase.h"
#include "pvx26tools/zrqelf.h"
#include "pvx26tools/zrqelffault.h"
#include "xrrules/zrrmconsole.h"
#include "xrrules/zrrmessages.h"
#include "xrrules/zrrmie.h"
#include "xrrules/zrrmvdb.h"
#include "zrrmiefile.h"
#include "zrrmreaders.h"
#include "zrrmtext.h"

namespace {

constexpr const char* kSource = "zrrmie";
constexpr int32_t kDecodingFailure = -2654;
constexpr int32_t kVersionRefused = -2710;
constexpr int32_t kReadFailure = -2643;
constexpr int32_t kUnknownCode = -2645;

enum : uint16_t {
    kInventoryOpenFailed = 377,
    kTitle = 378,
    kVersionLine = 379,
    kMsgLine = 380,
    kRuleHeader = 381,
    kExpressionLine = 382,
    kLinkLine = 383,
    kSubsHeader = 384,
    kSubsLine = 385,
    kActionHeader = 386,
    kActionLine = 387,
    kOptionLine = 388,
    kOwnerLine = 389,
    kCloseFailed = 390,
    kGuiOpenFailed = 391,
    kRuleLine = 393,
    kDamagedField = 411,
    kTooManyFields = 412,
    kDamagedCode = 415,
    kInventoryStoppedAt = 423,
    kInventoryStoppedAtLast = 424,
    kUnreadableLine = 425,
    kListStoppedAt = 436,
    kListStoppedAtLast = 437,
    kUnknownKind = 435,
};

// What the handler of a record asks of the frame: the next record, the end of the run with result 0,
// or the same after a damaged record that the run has named (the frame then says where it stopped).
enum class After { Next, End, Damaged };

// The report's output: passes every character on to the file and remembers whether the last one
// ended a line, so that a line of the run (a damaged record, say) never continues a report line.
class ReportBuffer : public std::streambuf {
  public:
    explicit ReportBuffer(std::streambuf* file) : m_file(file) {}
    bool atLineStart() const { return m_last == '\n'; }

  protected:
    int overflow(int c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        m_last = traits_type::to_char_type(c);
        return m_file->sputc(m_last);
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        if (count > 0) m_last = text[count - 1];
        return m_file->sputn(text, count);
    }
    int sync() override { return m_file->pubsync(); }

  private:
    std::streambuf* m_file;
    char m_last = '\n';
};

// A line of a report of the run: standard error, the log and the output file.
void sayEverywhere(const std::string& text, std::ostream* log, std::ostream* out) {
    std::cerr << text << '\n';
    std::cerr.flush();
    if (log != nullptr) {
        *log << text << '\n';
        log->flush();
    }
    if (out == nullptr) return;
    const auto* report = dynamic_cast<const ReportBuffer*>(out->rdbuf());
    if (report != nullptr && !report->atLineStart()) *out << '\n';
    *out << text << '\n';
}

// A field buffer of a limit and its terminator.
template <size_t Limit>
struct Field {
    char text[Limit + 1];
    void clear() { text[0] = '\0'; }
    const char* c_str() const { return text; }
};

// The next field of a record, as the report reads it.
enum class Take { Ok, Missing, TooLong };

// Decodes the next field into `field`: Missing when the record holds none, TooLong (reported) when the
// value exceeds the limit; the field is left empty in both cases.
template <size_t Limit>
Take takeField(char** cursor, Field<Limit>& field) {
    field.clear();
    const char* value = ZRDecodeQELF(cursor, zrrie::kSeparator);
    if (value == nullptr) return Take::Missing;
    const size_t length = std::strlen(value);
    if (length > Limit) {
        zrrie::ReportOverLimit(std::string_view(value, length), Limit);
        return Take::TooLong;
    }
    std::memcpy(field.text, value, length + 1);
    return Take::Ok;
}

// Takes the fields in order and stops at the first that is missing or too long.
template <class... Fields>
bool takeAll(char** cursor, Fields&... fields) {
    bool ok = true;
    ((ok = ok && takeField(cursor, fields) == Take::Ok), ...);
    return ok;
}

// The record as read, without its record end.
std::string_view recordText(const char* record) {
    std::string_view text(record);
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

void writeMessage(std::ostream& out, uint16_t index, std::initializer_list<const char*> parameters) {
    auto message = ZRRMText(index);
    for (const char* parameter : parameters) AddStringParameter(message, parameter);
    ZRRMWriteText(out, message);
}

void reportFile(uint16_t index, const char* name) {
    writeMessage(std::cerr, index, {name});
    std::cerr << '\n';
    std::cerr.flush();
}


// The frame both reports share: the output file, the title, the record loop and the end of the run.
// `handle` takes the output, whether the record is a comment, its code (0 for a comment), the record,
// the cursor behind its first field and the record's first line. With `log` set, a record whose first
// field cannot be read is named, and a run that stops at a damaged record says where, there, on
// standard error and, in the inventory, in its output.
template <class Handle>
int runReport(ZRRMIe& engine, std::iostream* ieFile, char** readBuffer, int* readBufferSize, const char* ieFileName,
              const char* outputName, uint16_t openFailed, bool guiTitle, std::ostream* log, Handle&& handle) {
    zrr::OperationCapture capture;
    std::ofstream file;
    if (outputName != nullptr) file.open(outputName, std::ios::out | std::ios::trunc | std::ios::binary);
    if (outputName == nullptr || !file.is_open()) {
        reportFile(openFailed, outputName != nullptr ? outputName : "");
        return 0;
    }
    ReportBuffer buffer(file.rdbuf());
    std::ostream out(&buffer);
    auto finish = [&](int result) {
        file.close();
        if (file.fail() || out.bad()) {
            reportFile(kCloseFailed, outputName);
            return 0;
        }
        return result;
    };
    // The list is read by a program: the reports go to standard error and the log only.
    std::ostream* report = guiTitle ? nullptr : &out;
    out << '\n';
    writeMessage(out, kTitle, {ieFileName});
    if (guiTitle) out << ieFileName;
    out << "\n\n";
    if (ieFile == nullptr) return finish(0);
    // The record buffer is made at its starting size on first use; the reader grows it.
    if (*readBuffer == nullptr) {
        *readBuffer = static_cast<char*>(std::malloc(static_cast<size_t>(*readBufferSize > 0 ? *readBufferSize : 0)));
        if (*readBuffer == nullptr) *readBufferSize = 0;
    }
    // Read through a line counter, so a damaged record is named by its line; the caller sees the
    // input's state as the run left it.
    zrrie::LineCountingBuffer counter(ieFile->rdbuf());
    std::istream input(&counter);
    if (!ieFile->good()) input.setstate(std::ios::failbit);
    struct StateBack {
        std::iostream* file;
        std::istream* in;
        ~StateBack() { file->setstate(in->rdstate()); }
    } back{ieFile, &input};
    // unreadFrom: the line from which the file was not read, when the reader stopped inside it.
    auto stopped = [&](long line, long unreadFrom = 0) {
        if (log == nullptr) return;
        const long next = unreadFrom != 0 ? unreadFrom : counter.Lines() + 1;
        const bool rest = unreadFrom != 0 || (input.good() && input.peek() != std::istream::traits_type::eof());
        auto message = ZRRMText(guiTitle ? (rest ? kListStoppedAt : kListStoppedAtLast)
                                         : (rest ? kInventoryStoppedAt : kInventoryStoppedAtLast));
        AddInt32Parameter(message, static_cast<int32_t>(line));
        if (rest) AddInt32Parameter(message, static_cast<int32_t>(next));
        sayEverywhere(message.GetText(), log, report);
    };
    bool readAny = false;
    // The rule or subscription being read (its code), as the import reads it: from its first record up
    // to the next group, message type or version record.
    int32_t item = 0;
    for (;;) {
        const long line = counter.Lines() + 1;
        ZRQELFReadRefusal refusal;
        char* record = ZRReadQELF(input, readBuffer, readBufferSize, zrrie::kLineEnd, &refusal);
        if (record == nullptr) {
            // The end of a file that held records is the normal end; an empty input is no rules file.
            if (input.eof()) return finish(readAny ? 1 : 0);
            ZRRPostMessage(kSource, __LINE__, kReadFailure);
            engine.PrintError(0);
            if (refusal.fault != ZRQELFReadFault::None && log != nullptr) {
                const long at = line + refusal.line - 1;
                auto message = ZRRMText(kUnreadableLine);
                AddInt32Parameter(message, static_cast<int32_t>(at));
                AddStringParameter(message, ZRQELFReadFaultText(refusal.fault).c_str());
                sayEverywhere(message.GetText(), log, report);
                const bool cut = refusal.fault == ZRQELFReadFault::ContinuedPastEnd ||
                                 refusal.fault == ZRQELFReadFault::NoLineEnd;
                stopped(at, cut ? 0 : at);
            }
            return finish(0);
        }
        readAny = true;
        char* cursor = record;
        bool comment = zrrie::IsListingComment(record);
        int32_t code = 0;
        if (!comment) {
            const char* first = ZRDecodeQELF(&cursor, zrrie::kSeparator);
            // A code with anything after its digits is damage, as the import reads it.
            if (first == nullptr || (!zrrie::IsListingComment(first) && zrrie::IsDamagedCode(first))) {
                const std::string fault =
                    first == nullptr ? ZRQELFFieldFault(record, zrrie::kSeparator) : zrrie::CodeFault(first);
                ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
                if (log != nullptr) {
                    engine.PrintError(0);
                    auto message = ZRRMText(kDamagedCode);
                    AddInt32Parameter(message, static_cast<int32_t>(line));
                    AddInt32Parameter(message, 1);
                    AddStringParameter(message, fault.c_str());
                    sayEverywhere(message.GetText(), log, report);
                    stopped(line);
                }
                return finish(0);
            }
            comment = zrrie::IsListingComment(first);
            if (!comment) {
                code = zrrie::ListingRecordCode(first);
                capture.Discard();
            }
            if (!comment && std::strcmp(first, zrrie::kFileKey) != 0) {
                // A line of an unknown kind inside an item may be a damaged part of it: the import
                // stores nothing of the item and stops there, and so the report stops.
                if (item != 0 && !zrrie::IsRecordCode(code)) {
                    ZRRPostMessage(kSource, __LINE__, kUnknownCode, {QORV::UTIK::UserMessageParameterForInt32(code)});
                    if (log != nullptr) {
                        engine.PrintError(item);
                        auto message = ZRRMText(kUnknownKind);
                        AddInt32Parameter(message, static_cast<int32_t>(line));
                        sayEverywhere(AddStringParameter(message, zrrie::ShownField(first).c_str()).GetText(), log,
                                      report);
                        stopped(line);
                    }
                    return finish(0);
                }
                if (code == zrrie::kRuleRecord || code == zrrie::kSubsRecord) {
                    item = code;
                } else if (code == zrrie::kVersionRecord || code == zrrie::kAppRecord || code == zrrie::kMsgRecord) {
                    item = 0;
                }
            }
        }
        const After after = handle(out, comment, code, record, &cursor, line);
        if (after == After::Damaged) stopped(line);
        if (after != After::Next) return finish(0);
        if (!input.good()) return finish(1);
    }
}

// The inventory's group and message-type pair, set only by message-type records.
struct CurrentPair {
    bool set = false;
    Field<zrrie::kNameLimit> app;
    Field<zrrie::kNameLimit> msg;

    bool differs(const Field<zrrie::kNameLimit>& a, const Field<zrrie::kNameLimit>& m) const {
        return !set || std::strcmp(app.text, a.text) != 0 || std::strcmp(msg.text, m.text) != 0;
    }
};

// A run ends at the first missing or over-long field of these records; the message carries the
// record's text for the records whose reports name it.
bool decodingFailure(int32_t line, const char* record, bool withText) {
    if (withText)
        ZRRPostMessage(kSource, line, kDecodingFailure,
                       {QORV::UTIK::UserMessageParameterForString(std::string(recordText(record)))});
    else
        ZRRPostMessage(kSource, line, kDecodingFailure);
    return false;
}

// Both reports refuse what the import refuses as damaged, with its words: each record is checked
// whole, in the file's version and encoding as its records give them, before anything of it is taken.
// The process's encoding is the caller's again afterwards.
class DamageCheck {
  public:
    DamageCheck(ZRRMIe& engine, std::ostream* log) : m_engine(engine), m_log(log) {}
    ~DamageCheck() {
        if (QORV::UTIK::I18NEncoding::GetDefaultContext() != m_before) QORV::UTIK::I18NEncoding::SetDefaultContext(m_before);
    }
    DamageCheck(const DamageCheck&) = delete;
    DamageCheck& operator=(const DamageCheck&) = delete;

    // Next for a whole record; else the damage is posted and said (standard error, the log and, where
    // given, the report) and the run ends there. With `shortOk` a record that ends before one of its
    // fields is read as it is.
    After check(int32_t code, const char* record, const char* cursor, long line, std::ostream* report,
                bool shortOk = false) {
        zrrie::RecordDamage damage;
        if (!zrrie::CheckRecordFields(code, m_fileVersion, cursor, damage) && !(shortOk && damage.missing))
            return damaged(code, record, line, damage, report);
        if (code == zrrie::kVersionRecord) {
            std::string copy(cursor);
            char* at = copy.data();
            const char* version = ZRDecodeQELF(&at, zrrie::kSeparator);
            // A version the import refuses ("5", "6.0") ends the list where the import would end.
            if (version != nullptr && !zrrie::IsAcceptedVersion(version)) {
                damage.unsupportedVersion = true;
                damage.version = version;
                damage.field = 2;
                damage.fieldName = "version";
                damage.fault = zrrie::VersionNotReadFault(version);
                return damaged(code, record, line, damage, report);
            }
            if (version != nullptr) m_fileVersion = std::strtof(version, nullptr);
        } else if (code == zrrie::kEncodingRecord) {
            std::string copy(cursor);
            char* at = copy.data();
            const char* name = ZRDecodeQELF(&at, zrrie::kSeparator);
            const QORV::UTIK::I18NEncodingContext* context =
                name != nullptr && zrrie::FitsLimit(name, zrrie::kEncodingNameLimit) ? zrrie::FileEncoding(name) : nullptr;
            if (context == nullptr) {
                ZRRPostMessage(kSource, __LINE__, kDecodingFailure);
                m_engine.PrintError(code);
                return After::Damaged;
            }
            QORV::UTIK::I18NEncoding::SetDefaultContext(context);
        }
        return After::Next;
    }

  private:
    After damaged(int32_t code, const char* record, long line, const zrrie::RecordDamage& damage, std::ostream* report) {
        const bool withText = code == zrrie::kAppRecord || code == zrrie::kMsgRecord || code == zrrie::kRuleRecord ||
                              code == zrrie::kExpressionRecord;
        // A version text no file is read in is refused as the import refuses it.
        if (damage.unsupportedVersion)
            ZRRPostMessage(kSource, __LINE__, kVersionRefused, {QORV::UTIK::UserMessageParameterForString(damage.version)});
        else
            decodingFailure(__LINE__, record, withText);
        m_engine.PrintError(code);
        std::string text;
        if (damage.fault.empty()) {
            auto message = ZRRMText(kTooManyFields);
            AddInt32Parameter(message, static_cast<int32_t>(line));
            AddInt32Parameter(message, damage.fields);
            AddInt32Parameter(message, code);
            text = AddInt32Parameter(message, damage.holds).GetText();
        } else {
            auto message = ZRRMText(kDamagedField);
            AddInt32Parameter(message, static_cast<int32_t>(line));
            AddInt32Parameter(message, damage.field);
            AddStringParameter(message, damage.fieldName);
            text = AddStringParameter(message, damage.fault.c_str()).GetText();
        }
        sayEverywhere(text, m_log, report);
        return After::Damaged;
    }

    ZRRMIe& m_engine;
    std::ostream* m_log;
    const QORV::UTIK::I18NEncodingContext* m_before = QORV::UTIK::I18NEncoding::GetDefaultContext();
    float m_fileVersion = 5.6f;
};

}  // namespace

int ZRRMIe::CreateInventory(const char* outputName) {
    using zrrie::kNameLimit;
    // Only what the inventory finds is reported as the database's words.
    if (db != nullptr) statementFailures = zr::db::RefusedStatements(db->GetSession(), true);
    // The file's encoding record holds for the run, as for an import: names are checked as its
    // characters.
    DamageCheck damageCheck(*this, logFile);
    CurrentPair pair;
    Field<kNameLimit> app, msg, rule, subs, action, option, value;
    Field<zrrie::kEvalTypeLimit> evalType;
    Field<zrrie::kExpressionLimit> expression;
    Field<zrrie::kCommentLimit> comment;
    Field<7> actSeq, optSeq;
    char participant[zrrie::kCommentLimit + 1];
    char permission[8];
    std::ostream* out = nullptr;
    auto header = [&](uint16_t index, bool lineEnd) {
        if (!pair.differs(app, msg)) return;
        writeMessage(*out, index, {app.c_str(), msg.c_str()});
        if (lineEnd) *out << '\n';
    };
    auto handle = [&](std::ostream& output, bool isComment, int32_t code, const char* record, char** cursor) -> bool {
        if (isComment) return true;
        out = &output;
        switch (code) {
            case zrrie::kVersionRecord: {
                const char* version = ZRDecodeQELF(cursor, zrrie::kSeparator);
                writeMessage(*out, kVersionLine, {version != nullptr ? version : ""});
                *out << '\n';
                return true;
            }
            case zrrie::kAppRecord:
                if (!takeAll(cursor, app)) return decodingFailure(__LINE__, record, true);
                return true;
            case zrrie::kMsgRecord:
                if (!takeAll(cursor, app, msg, evalType))
                    return decodingFailure(__LINE__, record, true);
                writeMessage(*out, kMsgLine, {app.c_str(), msg.c_str(), evalType.c_str()});
                *out << '\n';
                pair.set = true;
                pair.app = app;
                pair.msg = msg;
                return true;
            case zrrie::kRuleRecord:
                if (!takeAll(cursor, app, msg, rule))
                    return decodingFailure(__LINE__, record, true);
                header(kRuleHeader, false);
                writeMessage(*out, kRuleLine, {rule.c_str()});
                *out << '\n';
                return true;
            case zrrie::kExpressionRecord:
                if (!takeAll(cursor, app, msg, rule, expression))
                    return decodingFailure(__LINE__, record, true);
                header(kRuleHeader, true);
                writeMessage(*out, kExpressionLine, {expression.c_str()});
                *out << '\n';
                return true;
            case zrrie::kRuleLinkRecord:
                if (!takeAll(cursor, app, msg, rule, subs))
                    return decodingFailure(__LINE__, record, false);
                writeMessage(*out, kLinkLine, {rule.c_str(), subs.c_str()});
                return true;
            case zrrie::kRulePermRecord: {
                participant[0] = '\0';
                permission[0] = '\0';
                // Missing fields are passed over; an over-long name is reported and not taken.
                takeField(cursor, app);
                takeField(cursor, msg);
                takeField(cursor, rule);
                ZRDecodeQELF(cursor, zrrie::kSeparator, participant, static_cast<int>(sizeof participant));
                ZRDecodeQELF(cursor, zrrie::kSeparator, permission, static_cast<int>(sizeof permission));
                if (std::strcmp(permission, "Owner") == 0) {
                    writeMessage(*out, kOwnerLine, {participant});
                    *out << '\n';
                }
                return true;
            }
            case zrrie::kSubsRecord:
                if (!takeAll(cursor, app, msg, rule, subs, comment))
                    return decodingFailure(__LINE__, record, false);
                header(kSubsHeader, false);
                writeMessage(*out, kSubsLine, {subs.c_str(), comment.c_str()});
                *out << '\n';
                return true;
            case zrrie::kActionRecord:
                if (!takeAll(cursor, app, msg, rule, subs, action))
                    return decodingFailure(__LINE__, record, false);
                header(kActionHeader, false);
                writeMessage(*out, kActionLine, {action.c_str()});
                *out << '\n';
                return true;
            case zrrie::kOptionRecord:
                if (!takeAll(cursor, app, msg, rule, subs, action, actSeq, option, optSeq, value))
                    return decodingFailure(__LINE__, record, false);
                header(kActionHeader, false);
                writeMessage(*out, kOptionLine, {option.c_str(), value.c_str()});
                *out << '\n';
                return true;
            case zrrie::kSubsPermRecord: {
                char names[4][ZRR_NAME_SIZE];
                for (auto& name : names) ZRDecodeQELF(cursor, zrrie::kSeparator, name, ZRR_NAME_SIZE);
                ZRDecodeQELF(cursor, zrrie::kSeparator, participant, static_cast<int>(sizeof participant));
                ZRDecodeQELF(cursor, zrrie::kSeparator, permission, static_cast<int>(sizeof permission));
                if (std::strcmp(permission, "Owner") == 0) {
                    writeMessage(*out, kOwnerLine, {participant});
                    *out << '\n';
                }
                return true;
            }
            default:
                return true;
        }
    };
    // A record the import would refuse as damaged ends the run there, named with its line, field and why.
    auto checked = [&](std::ostream& output, bool isComment, int32_t code, const char* record, char** cursor,
                       long line) -> After {
        if (isComment) return After::Next;
        out = &output;
        const After whole = damageCheck.check(code, record, *cursor, line, out);
        if (whole != After::Next) return whole;
        if (handle(output, isComment, code, record, cursor)) return After::Next;
        // A value over its limit, reported as it was read.
        PrintError(code);
        return After::Damaged;
    };
    return runReport(*this, ieFile, &readBuffer, &readBufferSize, ieFileName, outputName, kInventoryOpenFailed, false,
                     logFile, checked);
}

int ZRRMIe::CreateGuiList(const char* outputName) {
    using zrrie::kNameLimit;
    // Only what the list finds is reported as the database's words.
    if (db != nullptr && db->GetSession() != nullptr) statementFailures = zr::db::RefusedStatements(db->GetSession(), true);
    Field<kNameLimit> app, msg, rule, subs;
    // What the import would refuse as damaged ends the list there, as it ends the inventory; the list
    // itself, read by a program, holds only records.
    DamageCheck damageCheck(*this, logFile);
    auto handle = [&](std::ostream& out, bool isComment, int32_t code, const char* record, char** cursor, long line) -> After {
        if (isComment) {
            // Copied as read, so a header line keeps every character.
            out << recordText(record) << '\n';
            return After::Next;
        }
        // A name the record ends before is left empty, and its line written all the same.
        const After whole = damageCheck.check(code, record, *cursor, line, nullptr, true);
        if (whole != After::Next) return whole;
        // Names are cleared per record: a name not taken leaves its field empty.
        switch (code) {
            case zrrie::kVersionRecord:
                ZRDecodeQELF(cursor, zrrie::kSeparator);
                return After::Next;
            case zrrie::kAppRecord:
                takeField(cursor, app);
                out << code << ',' << app.c_str() << ",0\n";
                return After::Next;
            case zrrie::kMsgRecord:
                takeField(cursor, app);
                takeField(cursor, msg);
                out << code << ',' << app.c_str() << ',' << msg.c_str() << ",0\n";
                return After::Next;
            case zrrie::kRuleRecord:
                takeField(cursor, app);
                takeField(cursor, msg);
                takeField(cursor, rule);
                out << code << ',' << app.c_str() << ',' << msg.c_str() << ',' << rule.c_str() << ",0\n";
                return After::Next;
            case zrrie::kSubsRecord:
                takeField(cursor, app);
                takeField(cursor, msg);
                takeField(cursor, rule);
                takeField(cursor, subs);
                out << code << ',' << app.c_str() << ',' << msg.c_str() << ',' << subs.c_str() << ",0\n";
                return After::Next;
            default:
                return After::Next;
        }
    };
    return runReport(*this, ieFile, &readBuffer, &readBufferSize, ieFileName, outputName, kGuiOpenFailed, true, logFile,
                     handle);
}
