/*
 * Gets a trace's settings from options or prompts, opens the database session once, and traces one
 * message against one rule per run. init must succeed before run, because run works on the session
 * init opened; in prompted use, prompt supplies the next set of answers for a further run on that
 * same session. run reads the message file whole, gathers the trace in memory inside one read
 * transaction, and then writes it to the output file or to standard output. A failure is kept in
 * m_exitStatus, which no later success resets.
 */
#include "ruletraceappl.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <sstream>
#include <utility>

#include <pvx26base/zrreadsnapshot.h>
#include <pvx26base/zrsesdbbase.h>
#include <utik21/logobject.h>

#include "runfiles.h"

namespace qorv::tools {
namespace {

using QORV::UTIK::UserMessageParameterForInt32;
using QORV::UTIK::UserMessageParameterForString;

// A message of the set on the error stream, followed by one line end.
void Say(QORV::UTIK::UserMessageIndex index) {
    TracerMessage(index).Write(std::cerr);
    std::cerr << '\n';
}

std::string Text(QORV::UTIK::UserMessageIndex index) { return TracerMessage(index).GetText(); }

// The system's text for an error number.
std::string Reason(int error) {
    // The GNU strerror_r returns the text, which may lie outside the buffer, so its return value
    // is used rather than the buffer.
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

// The reader's status as its message: 101 (with the file and the reason) for -2751 to 104 for -2754.
std::string StatusText(const TraceMessageFile& reader, const std::string& path) {
    // Only this status carries parameters, the path and the system's reason; the others are plain
    // texts.
    if (reader.status() == TraceMessageFile::kCannotOpen) {
        return TracerMessage(101)
            .AddParameter(UserMessageParameterForString(path.c_str()))
            .AddParameter(UserMessageParameterForString(Reason(reader.openError()).c_str()))
            .GetText();
    }
    // The statuses count down while the messages count up: -2753 gives 101 + (-2751 + 2753) = 103.
    // A new status needs its message at the matching place.
    return Text(static_cast<QORV::UTIK::UserMessageIndex>(101 + (TraceMessageFile::kCannotOpen - reader.status())));
}

std::string TooLong(const char* option, size_t limit) {
    return TracerMessage(82)
        .AddParameter(UserMessageParameterForString(option))
        .AddParameter(UserMessageParameterForInt32(static_cast<int32_t>(limit)))
        .GetText();
}

// Given includes an empty line; Ended means that input stopped before a single character was read.
enum class Answer { Given, Ended, TooLong };

// One line of standard input, without its line end, at most `limit` characters. End of input before
// any character ends the prompting as an empty answer does.
Answer ReadAnswer(std::string& text, size_t limit) {
    text.clear();
    for (;;) {
        // Kept as an int so that EOF stays distinct from a byte of value 255.
        const int c = std::getchar();
        if (c == EOF) return text.empty() ? Answer::Ended : Answer::Given;
        if (c == '\n') return Answer::Given;
        // Tested after the line end, so an answer of exactly `limit` characters still passes. On
        // TooLong the rest of the line stays unread.
        if (text.size() >= limit) return Answer::TooLong;
        text.push_back(static_cast<char>(c));
    }
}

// Copies at most 39 characters and always terminates. prompt has already held the answers to
// kCodeLimit, also 39, so nothing is cut there. An empty answer empties the field, which drops the
// previous set's code and makes the trace fill in the default's name.
void PutCode(char (&field)[kTraceNameSize], const std::string& text) {
    const size_t n = text.size() < kTraceNameSize - 1 ? text.size() : kTraceNameSize - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

}  // namespace

// For steps that are free functions, such as beginReadTransaction; the other overload takes the
// session's own methods. Both drop the step's return value, so a caller learns of trouble only
// from what follows.
void ZRRuleTraceAppl::Transact(int (*step)(ZRSesDBBase&)) {
    try {
        step(*m_session);
    } catch (const std::exception&) {
        // A lost connection: the trace reads nothing, and the next step fails the same way.
    }
}

void ZRRuleTraceAppl::Transact(int (ZRSesDBBase::*step)()) {
    try {
        (m_session->*step)();
    } catch (const std::exception&) {
        // A lost connection: the trace wrote nothing, and the next step fails the same way.
    }
}

TraceMessageFile::TraceMessageFile(const std::string& path) : m_status(kCannotOpen) {
    // Cleared first, so that a nonzero value afterwards comes from this open and not from an
    // earlier call.
    errno = 0;
    m_in.open(path, std::ios::in | std::ios::binary);
    if (m_in.is_open()) {
        m_status = kOpen;
    } else {
        // EIO stands in when the open failed without leaving a number, so the reason is never that
        // of error 0.
        m_openError = errno != 0 ? errno : EIO;
    }
}

// Gathers the file in chunks until the delimiter or the end of the file. The delimiter is not part
// of the data, and what follows it in the chunk is dropped, so a second call would not continue
// right behind it. On success the caller owns `data` and frees it with delete[]; on failure `data`
// is null and `length` 0.
int TraceMessageFile::read(int delimiter, char*& data, int& length) {
    data = nullptr;
    length = 0;
    std::string buffer;
    bool complete = false;
    char chunk[65536];
    while (!complete) {
        m_in.read(chunk, sizeof chunk);
        // The last chunk is usually short, which sets the stream's fail state although its bytes
        // are good; the count tells how many to take.
        const std::streamsize got = m_in.gcount();
        size_t take = static_cast<size_t>(got);
        if (delimiter >= 0) {
            const void* at = std::memchr(chunk, delimiter, take);
            if (at != nullptr) {
                take = static_cast<size_t>(static_cast<const char*>(at) - chunk);
                complete = true;
            }
        }
        // Checked before the append, so the buffer never exceeds kLimit; a message of exactly
        // 67108864 bytes still passes.
        if (buffer.size() + take > kLimit) {
            m_status = kCannotRead;
            return 0;
        }
        buffer.append(chunk, take);
        if (complete) break;
        // Asked before the end of file, so a read error is not taken for a complete message.
        if (m_in.bad()) {
            m_status = kCannotRead;
            return 0;
        }
        if (m_in.eof()) {
            // The end of the file completes the message only when no delimiter was asked for;
            // otherwise the delimiter is missing.
            complete = delimiter < 0;
            break;
        }
    }
    if (!complete) {
        m_status = kNoEndDelimiter;
        return 0;
    }
    // Reached for an empty file and also when the delimiter is the very first byte.
    if (buffer.empty()) {
        m_status = kNoMessage;
        return 0;
    }
    data = new (std::nothrow) char[buffer.size() + 1];
    if (data == nullptr) {
        m_status = kCannotRead;
        return 0;
    }
    std::memcpy(data, buffer.data(), buffer.size());
    data[buffer.size()] = '\0';
    // The cast cannot overflow, because kLimit is far below the largest int.
    length = static_cast<int>(buffer.size());
    return 1;
}

ZRRuleTraceAppl::ZRRuleTraceAppl(Connector& connector, std::string versionStamp)
    : m_connector(connector), m_versionStamp(std::move(versionStamp)) {
    argsRequired(1);
    usageDumped(0);
    usageUnique(0);
}

ZRRuleTraceAppl::~ZRRuleTraceAppl() {
    delete[] m_messageData;
    m_connection.close();
}

void ZRRuleTraceAppl::usage() {
    TracerMessage(50)
        .AddParameter(UserMessageParameterForString(cmdLine.programName()))
        .AddParameter(UserMessageParameterForString(m_versionStamp))
        .Write(std::cerr);
    std::cerr << '\n';
    Say(49);
}

void ZRRuleTraceAppl::description() { Say(48); }

// For wrong options: unlike failRun, it ends with the usage.
void ZRRuleTraceAppl::refuse(const std::string& text) {
    m_exitStatus = kFailed;
    m_errorText = text;
    std::cerr << m_errorText << '\n';
    printUsage();
}

// An absent option succeeds and leaves `field` as it was, so optional ones can be passed without
// asking first; the required ones are tested by the caller.
int ZRRuleTraceAppl::takeValue(const char* option, std::string& field, size_t limit) {
    const char* value = cmdLine.value(option);
    if (value == nullptr) return 1;
    if (std::strlen(value) > limit) {
        refuse(TooLong(option, limit));
        return 0;
    }
    field = value;
    return 1;
}

int ZRRuleTraceAppl::readOptions() {
    struct Required {
        const char* option;
        std::string* field;
        size_t limit;
        QORV::UTIK::UserMessageIndex missing;
    };
    const Required required[] = {
        {"-i", &m_messageFile, kFileLimit, 70},
        {"-a", &m_application, kNameLimit, 71},
        {"-m", &m_messageType, kNameLimit, 72},
        {"-r", &m_ruleName, kNameLimit, 73},
    };
    // Checked in table order, and the first missing or overlong option ends the reading, so just
    // one refusal is printed.
    for (const Required& r : required) {
        if (cmdLine.value(r.option) == nullptr) {
            refuse(Text(r.missing));
            return 0;
        }
        if (!takeValue(r.option, *r.field, r.limit)) return 0;
    }
    if (!takeValue("-s", m_entry, kEntryLimit) || !takeValue("-o", m_outputFile, kFileLimit)) return 0;
    // Here an option given without its value is refused, whereas takeValue passes over that case.
    for (auto [option, field] : {std::pair<const char*, char*>{"-E", m_encoding}, {"-L", m_locale}}) {
        if (!cmdLine.present(option)) continue;
        const char* value = cmdLine.value(option);
        if (value == nullptr) {
            refuse(Text(80));
            return 0;
        }
        if (std::strlen(value) > kCodeLimit) {
            refuse(TooLong(option, kCodeLimit));
            return 0;
        }
        // Copies the terminator too: at most 39 + 1 bytes, which exactly fills kTraceNameSize.
        std::memcpy(field, value, std::strlen(value) + 1);
    }
    m_verbose = cmdLine.present("-v") ? 1 : 0;
    // Showing the usage on request also returns 0, but leaves m_exitStatus at 0, so it does not
    // count as a failure.
    if (cmdLine.present("-?")) {
        printUsage();
        return 0;
    }
    return 1;
}

// Answers are collected locally and reach the members only when the whole set is accepted, so an
// abandoned set leaves the previous one untouched. A return of 0 is a failure only after an
// overlong answer, which sets m_exitStatus; an empty or ended answer to one of the first four
// questions just ends the prompting.
int ZRRuleTraceAppl::prompt() {
    struct Question {
        QORV::UTIK::UserMessageIndex prompt;
        const char* option;
        size_t limit;
        bool endsWhenEmpty;
    };
    // The order is fixed by the assignments after the loop, which take the answers by position;
    // move a question and its index must move too.
    const Question questions[] = {
        {81, "-i", kFileLimit, true},   {51, "-a", kNameLimit, true},  {52, "-m", kNameLimit, true},
        {53, "-r", kNameLimit, true},   {54, "-s", kEntryLimit, false}, {55, "-o", kFileLimit, false},
        {56, "-v", kAnswerLimit, false}, {78, "-E", kCodeLimit, false}, {79, "-L", kCodeLimit, false},
    };
    std::string answers[9];
    bool ended = false;
    for (size_t i = 0; i < 9; ++i) {
        const Question& q = questions[i];
        if (ended) continue;
        Say(q.prompt);
        std::string& text = answers[i];
        // Read with the general limit and then held to the question's own: a 40-character answer
        // for -E is consumed whole and refused with the limit 39.
        const Answer answer = ReadAnswer(text, kAnswerLimit);
        if (answer == Answer::TooLong || text.size() > q.limit) {
            m_exitStatus = kFailed;
            m_errorText = TooLong(q.option, q.limit);
            std::cerr << m_errorText << '\n';
            return 0;
        }
        if (answer == Answer::Ended) {
            // The rest of the set takes its defaults.
            if (q.endsWhenEmpty) return 0;
            // The remaining questions are neither shown nor read; their answers stay empty and so
            // mean the defaults.
            ended = true;
            text.clear();
            continue;
        }
        if (text.empty() && q.endsWhenEmpty) return 0;
    }
    m_messageFile = answers[0];
    m_application = answers[1];
    m_messageType = answers[2];
    m_ruleName = answers[3];
    m_entry = answers[4];
    m_outputFile = answers[5];
    m_verbose = answers[6] == "Y" || answers[6] == "y" ? 1 : 0;
    PutCode(m_encoding, answers[7]);
    PutCode(m_locale, answers[8]);
    m_interactive = 1;
    if (m_entry.empty()) m_entry = "rules";
    if (m_verbose) summary();
    return 1;
}

void ZRRuleTraceAppl::summary() {
    // Message 57 takes the output file as its sixth parameter, message 58 has just the five; the
    // parameters go in by position.
    QORV::UTIK::UserMessage message = TracerMessage(m_outputFile.empty() ? 58 : 57);
    for (const std::string* text : {&m_messageFile, &m_application, &m_messageType, &m_ruleName, &m_entry})
        message.AddParameter(UserMessageParameterForString(*text));
    if (!m_outputFile.empty()) message.AddParameter(UserMessageParameterForString(m_outputFile));
    message.Write(std::cerr);
    std::cerr << '\n';
}

int ZRRuleTraceAppl::init() {
    // With arguments the message file is probed here; after prompts it is first opened in run,
    // which reports the same failures.
    if (cmdLine.argc() > 1) {
        if (!readOptions()) return 0;
        if (m_entry.empty()) m_entry = "rules";
        if (m_verbose) summary();
        // A message file that cannot be read is said before any database is opened.
        if (!messageFileReadable()) return 0;
    } else if (!prompt()) {
        return 0;
    }

    // An output file that is the database or another file of the run is refused before the database
    // is opened.
    if (!outputAllowed()) return 0;
    // Set only after outputAllowed, which falls back to m_entry while this is empty, and not
    // changed by later prompts.
    m_sessionEntry = m_entry;
    m_connection = m_connector.connect("DefaultContext", "", m_entry);
    if (m_connection.failed()) {
        m_exitStatus = m_connection.exitCode();
        std::cerr << '\n';
        Say(60);
        std::cerr << m_connection.text() << '\n';
        return 0;
    }
    m_session = m_connection.database();
    m_connected = true;
    if (m_verbose) Say(59);
    return 1;
}

int ZRRuleTraceAppl::outputAllowed() {
    if (m_outputFile.empty()) return 1;
    // In a later prompted set m_entry may name another entry, but the files to protect are those
    // of the session really in use.
    const std::string& entry = m_sessionEntry.empty() ? m_entry : m_sessionEntry;
    const std::string refusal = RunFiles::ForSession(entry, "").Refusal(m_outputFile);
    if (refusal.empty()) return 1;
    m_errorText = TracerMessage(74)
                      .AddParameter(UserMessageParameterForString(m_outputFile.c_str()))
                      .AddParameter(UserMessageParameterForString(refusal.c_str()))
                      .GetText();
    failRun();
    return 0;
}

int ZRRuleTraceAppl::messageFileReadable() {
    std::error_code ec;
    // On Linux a directory can be opened for reading and fails only when read, so it is caught
    // before the probe. The error_code form does not throw; a missing path gives false and the
    // probe then supplies the reason.
    if (std::filesystem::is_directory(m_messageFile, ec)) {
        m_errorText = Text(104);
    } else {
        const TraceMessageFile probe(m_messageFile);
        if (probe.status() == TraceMessageFile::kOpen) return 1;
        m_errorText = StatusText(probe, m_messageFile);
    }
    failRun();
    return 0;
}

void ZRRuleTraceAppl::failRun() {
    m_exitStatus = kFailed;
    if (!m_errorText.empty()) std::cerr << m_errorText << '\n';
}

void ZRRuleTraceAppl::failRun(std::ofstream& output, bool lineOpen) {
    if (output.is_open()) {
        // When the trace stopped in the middle of a line, this ends that line first, so the
        // failure stands on a line of its own.
        std::string line = lineOpen ? "\n" : "";
        line += TracerMessage(107)
                    .AddParameter(UserMessageParameterForString(m_errorText.empty() ? Text(106) : m_errorText))
                    .GetText();
        line += '\n';
        // A file that cannot take it has already been said (message 77), or is said below.
        output.write(line.data(), static_cast<std::streamsize>(line.size()));
        output.flush();
    }
    failRun();
}

// Returns 1 when the rule was traced. An output file that could not be written does not change
// that; it shows in m_exitStatus alone.
int ZRRuleTraceAppl::run() {
    m_errorText.clear();
    std::ofstream output;
    // The session stays the first answers' for the whole process, whatever entry a later set names.
    if (!outputAllowed()) return 0;
    if (!m_outputFile.empty()) {
        errno = 0;
        // Appends, so traces of several runs follow one another. Opened before the message is
        // read, so that a failure to read it can be noted in the file as well.
        output.open(m_outputFile, std::ios::out | std::ios::app | std::ios::binary);
        if (!output.is_open()) {
            const int error = errno != 0 ? errno : EIO;
            m_errorText = TracerMessage(74)
                              .AddParameter(UserMessageParameterForString(m_outputFile.c_str()))
                              .AddParameter(UserMessageParameterForString(Reason(error).c_str()))
                              .GetText();
            failRun();
            return 0;
        }
    }
    if (m_verbose) Say(61);
    std::ostringstream trace;

    {
        std::unique_ptr<TraceMessageFile> reader(new (std::nothrow) TraceMessageFile(m_messageFile));
        if (reader == nullptr) {
            m_errorText = Text(75);
            failRun(output, false);
            return 0;
        }
        if (reader->status() != TraceMessageFile::kOpen) {
            m_errorText = StatusText(*reader, m_messageFile);
            failRun(output, false);
            return 0;
        }
        if (m_verbose) Say(62);
        // A negative delimiter reads to the end of the file.
        if (!reader->read(-1, m_messageData, m_messageLength)) {
            m_errorText = StatusText(*reader, m_messageFile);
            failRun(output, false);
            return 0;
        }
    }
    // Ownership passes from the member to this pointer, and the member is cleared so that the
    // destructor does not free the buffer again.
    std::unique_ptr<char[]> data(m_messageData);
    m_messageData = nullptr;
    if (m_verbose) {
        TracerMessage(63).AddParameter(UserMessageParameterForString(data.get())).Write(std::cerr);
        std::cerr << '\n';
    }

    std::unique_ptr<ZRVRuleTrace> ruleTrace(RuleTraceNew(m_session));
    if (ruleTrace == nullptr) {
        m_errorText = Text(76);
        failRun(output, false);
        return 0;
    }
    // The trace writes nothing, and every read of it (the rule, its arguments, the rule base the
    // engine loads) sees the same commit.
    const zr::db::RefusedStatements refusals(m_session);
    // From here to the commit or rollback there is no return; an early one would leave the
    // transaction open on a session that later runs use.
    Transact(&zr::db::beginReadTransaction);
    if (m_verbose) Say(64);

    int traced = 0;
    {
        // Collects what is logged during the trace, to find the failure's text in it. Declared
        // before the capture and the scope, so it outlives both.
        QORV::UTIK::MessageListLog messages;
        QORV::UTIK::LogMessageCapture capture(messages);
        QORV::UTIK::ScopeLogger scope(capture);
        try {
            traced = ruleTrace->Trace(m_application.c_str(), m_messageType.c_str(), m_ruleName.c_str(), data.get(),
                                      m_messageLength, trace, m_encoding, m_locale, m_verbose);
        } catch (const std::exception& e) {
            // A lost connection: the trace fails with what it gathered.
            traced = 0;
            m_errorText = e.what();
        }
        if (!traced) {
            // The last logged error is preferred, even over an exception's text; the status text
            // serves only when both are lacking.
            auto last = messages.FindLastErrorMessage();
            if (last != messages.end()) m_errorText = last->GetMessage().GetText();
            if (m_errorText.empty() && ruleTrace->GetStatus() != 0) m_errorText = ruleTrace->GetErrorText();
            // A read the database refused looks like one that found nothing: its reason tells them apart.
            if (refusals.any()) {
                m_errorText = TracerMessage(105)
                                  .AddParameter(UserMessageParameterForString(
                                      m_errorText.empty() ? Text(106) : m_errorText))
                                  .AddParameter(UserMessageParameterForString(refusals.reason()))
                                  .GetText();
            }
        }
    }
    if (traced) {
        std::ostringstream refused;
        // A trace that claims success still fails here if the connection reports a refusal. The
        // trailing line ends are removed because failRun adds its own.
        if (m_connection.databaseRefused(refused)) {
            traced = 0;
            m_errorText = refused.str();
            while (!m_errorText.empty() && m_errorText.back() == '\n') m_errorText.pop_back();
        }
    }
    if (traced) {
        if (m_verbose) Say(65);
        Transact(&ZRSesDBBase::commitTransaction);
        if (m_verbose) Say(66);
    } else {
        // Nothing was written, so this just ends the read transaction; the next run then begins a
        // new one and sees newer commits.
        Transact(&ZRSesDBBase::rollbackTransaction);
    }

    const std::string text = trace.str();
    bool written = false;
    // A failed trace is written too, as far as it got; failRun then marks it in the file as
    // incomplete.
    if (!text.empty()) {
        if (output.is_open()) {
            output.write(text.data(), static_cast<std::streamsize>(text.size()));
            output.flush();
            written = static_cast<bool>(output);
            if (!written) {
                // The trace goes to standard output instead; the file asked for lacks it.
                m_exitStatus = kFailed;
                m_errorText = Text(77);
                std::cerr << m_errorText << '\n';
            }
        }
        // Reached without an output file and also when the file did not take the whole text.
        if (!written) std::cout.write(text.data(), static_cast<std::streamsize>(text.size())).flush();
    }
    if (m_verbose && traced) Say(67);
    ruleTrace.reset();
    data.reset();
    m_messageLength = 0;
    // `written` is true only for a text that is not empty, so back() has a character to look at.
    // Must come before the close, because it adds the failure line to the file.
    if (!traced) failRun(output, written && text.back() != '\n');
    if (output.is_open()) output.close();
    return traced;
}

}  // namespace qorv::tools
