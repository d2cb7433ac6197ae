/*
 * Checks that export files encrypted under a key file come back byte for byte, that spoiled input
 * or a bad key is refused with a logged reason, and that a protected input is recognised without
 * being consumed. The fixture puts a key file in place and points the environment at it before a
 * test body runs, so encryption and decryption find the same key. Calls expected to fail run under
 * a message capture that turns the logged records into plain values for comparison. The probe is
 * tried on seekable strings, on a slowly fed pipe and on standard input. The last test follows the
 * whole path from probe through decryption to reading records.
 */
#include <gtest/gtest.h>
#include <pvx26tools/zrcrypt.h>
#include <pvx26tools/zrqelf.h>
#include <unistd.h>
#include <utik21/logobject.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/testenv.h"

namespace {

using qorv::testing::ScopedEnv;
using qorv::testing::TempDir;

// Written as 64 hex digits, that is 32 bytes; the key settings test cuts, extends and spoils this
// text to make malformed key files.
const std::string kKeyHex = "00112233445566778899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0";
const std::string kOtherKeyHex = "ffeeddccbbaa99887766554433221100f0e1d2c3b4a5968778695a4b3c2d1e0f";

// The reasons, as the catalogue indices of the "Tools Message Set".
enum Reason {
    kNoKey = 2,
    kKeyUnreadable = 3,
    kKeyMalformed = 4,
    kNotProtected = 5,
    kOtherKey = 6,
    kDamaged = 7,
    kUnknownVersion = 8
};

// Holds copies only, so it stays valid after the captured message list has been cleared.
struct Outcome {
    int result;
    std::vector<int> reasons;  // indices of the error records logged
    std::string logText;       // every captured record, as lines and texts
};

// Runs a call under a message capture.
Outcome Captured(const std::function<int()>& call) {
    QORV::UTIK::MessageListLog list;
    Outcome outcome{};
    {
        QORV::UTIK::LogMessageCapture capture(list);
        QORV::UTIK::ScopeLogger scope(capture);
        outcome.result = call();
        for (const QORV::UTIK::LogMessage& record : list) {
            // Only error records give a reason, so a warning or an information record does not
            // upset the checks for exactly one reason. All records still go into logText, which is
            // searched for key digits.
            if (record.IsError()) outcome.reasons.push_back(static_cast<int>(record.GetMessage().GetIndex()));
            outcome.logText += record.FormatLine() + "\n" + record.GetText() + "\n";
            outcome.logText += QORV::UTIK::GetLastErrorText(record);
            outcome.logText += "\n";
        }
        list.Clear();
    }
    return outcome;
}

// Gives each test its own directory with a key file named by QORV_EXPORT_KEY_FILE. A test that
// needs another key sets the variable again with a ScopedEnv of its own.
class ProtectedFileTest : public ::testing::Test {
  protected:
    ProtectedFileTest()
        : m_keyFile(m_dir.write("export.key", kKeyHex + "\n")), m_env("QORV_EXPORT_KEY_FILE", m_keyFile) {}

    static std::string Encrypt(const std::string& plain) {
        std::istringstream in(plain);
        std::ostringstream out;
        // EXPECT rather than ASSERT, because a gtest ASSERT needs a function returning void. After
        // a failure the caller still gets whatever was written.
        EXPECT_EQ(ZREncrypt(in, out), 1);
        return out.str();
    }

    static Outcome Decrypt(const std::string& letters, std::string& plain) {
        std::istringstream in(letters);
        std::ostringstream out;
        Outcome outcome = Captured([&] { return ZRDecrypt(in, out); });
        plain = out.str();
        return outcome;
    }

    // Expects a refusal with one reason and nothing written.
    static void ExpectRefused(const std::string& letters, std::set<int> reasons, const std::string& what) {
        // The reason is read by index below, so the ASSERT on the size has to come first. It
        // leaves only this helper: a failed case does not keep the caller's loop from trying the
        // next one, and the text in what names the case.
        std::string plain;
        const Outcome outcome = Decrypt(letters, plain);
        EXPECT_EQ(outcome.result, 0) << what;
        ASSERT_EQ(outcome.reasons.size(), 1u) << what;
        EXPECT_TRUE(reasons.count(outcome.reasons[0])) << what << ": reason " << outcome.reasons[0];
        EXPECT_EQ(plain, "") << what;
        // A message whose catalogue text is not found reads as its set name, a # and its index.
        // Finding that form here would mean the reason has no readable text in the catalogue.
        EXPECT_EQ(outcome.logText.find("Tools Message Set #"), std::string::npos) << outcome.logText;
    }

    static std::string Plain(size_t size) {
        std::string text(size, '\0');
        // As 131 is odd, any 256 consecutive positions take all 256 byte values, starting 7, 138,
        // 13. The text therefore holds zero bytes, line ends and bytes above 127, which a
        // text-minded copy would spoil.
        for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 131 + 7) % 256);
        return text;
    }

    // The order of these three members matters: the key file is written into m_dir, and m_env is
    // set to the path in m_keyFile. Members are initialised in order of declaration, whatever the
    // initialiser list says.
    TempDir m_dir;
    std::string m_keyFile;
    ScopedEnv m_env;
};

// Letter offsets of the container: magic 4, version 1, key id 8, stream header 24, then chunks.
constexpr size_t kVersionLetter = 2 * 4;
// Two letters stand for one byte, so byte offsets are doubled: the stream header starts at letter
// 26, the first chunk at letter 74, and a full chunk takes 131114 letters.
constexpr size_t kStreamHeaderLetter = 2 * (4 + 1 + 8);
constexpr size_t kFirstChunkLetter = 2 * (4 + 1 + 8 + 24);
constexpr size_t kChunkLetters = 2 * (4 + 65536 + 17);

// Swaps in A or B, both of the container's alphabet, so the result still passes as letters and the
// change has to be noticed by the decryption itself.
std::string ChangeLetter(std::string letters, size_t at) {
    letters[at] = letters[at] == 'A' ? 'B' : 'A';
    return letters;
}

// The sizes lie on both sides of the 65536 byte chunk border; 1 << 20 fills exactly 16 chunks, and
// 0 checks that an empty text still makes a container that decrypts.
TEST_F(ProtectedFileTest, EveryInputSizeComesBackExactly) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{1} << 20}) {
        const std::string plain = Plain(size);
        const std::string letters = Encrypt(plain);
        EXPECT_EQ(letters.find_first_not_of("ABCDEFGHIJKLMNOP"), std::string::npos);
        // One line end after the letters, of either kind, is accepted, as an editor or a transfer
        // may add it.
        for (const char* lineEnd : {"", "\n", "\r\n"}) {
            std::string back;
            const Outcome outcome = Decrypt(letters + lineEnd, back);
            EXPECT_EQ(outcome.result, 1) << size;
            EXPECT_TRUE(outcome.reasons.empty());
            // Compared inside EXPECT_TRUE, so that a failure does not print up to a megabyte of
            // binary text.
            EXPECT_TRUE(back == plain) << size;
        }
    }
}

// Equal texts under the same key must not give equal letters, or a reader of two files could tell
// that their contents match.
TEST_F(ProtectedFileTest, TwoEncryptionsDifferAndBothDecrypt) {
    const std::string first = Encrypt("10002,G1\n");
    const std::string second = Encrypt("10002,G1\n");
    EXPECT_NE(first, second);
    std::string plain;
    EXPECT_EQ(Decrypt(first, plain).result, 1);
    EXPECT_EQ(plain, "10002,G1\n");
    EXPECT_EQ(Decrypt(second, plain).result, 1);
    EXPECT_EQ(plain, "10002,G1\n");
}

TEST_F(ProtectedFileTest, DamagedOrForeignInputIsRefusedWithItsReason) {
    const std::string one = Encrypt("a short rules file\n");
    const std::string two = Encrypt(Plain(65536 + 10));  // two chunks
    // Pins the offsets above to the real output: 74 letters before the chunks, 131114 for the full
    // chunk and 62 for the 10 remaining bytes, 131250 in all. If the layout changes, this stops
    // the test before the cases cut at wrong places.
    ASSERT_EQ(two.size(), kFirstChunkLetter + kChunkLetters + 2 * (4 + 10 + 17));
    const std::string secondChunk = two.substr(kFirstChunkLetter + kChunkLetters);

    std::string version2 = one;
    // The letters A to P count from 0 to 15, high half first, so AC is the byte 2.
    version2[kVersionLetter] = 'A';
    version2[kVersionLetter + 1] = 'C';
    // The final chunk comes first and the full one after it. Both are unaltered, so only their
    // order can give the damage away.
    std::string swapped =
        two.substr(0, kFirstChunkLetter) + secondChunk + two.substr(kFirstChunkLetter, kChunkLetters);

    struct Case {
        std::string what;
        std::string letters;
        std::set<int> reasons;
    };
    // The 19 byte text makes 154 letters, so position 100 lies inside its only chunk. Cutting two
    // letters leaves whole bytes and counts as damage, while cutting one leaves half a byte and
    // the input no longer counts as protected. The case with the final chunk cut ends on a chunk
    // border, so a missing end must be noticed although each chunk present is complete.
    const std::vector<Case> cases = {
        {"stream header letter changed", ChangeLetter(one, kStreamHeaderLetter + 3), {kDamaged}},
        {"chunk letter changed", ChangeLetter(one, kFirstChunkLetter + 12), {kDamaged}},
        {"last tag letter changed", ChangeLetter(one, one.size() - 1), {kDamaged}},
        {"two letters cut", one.substr(0, one.size() - 2), {kDamaged}},
        {"final chunk cut", two.substr(0, kFirstChunkLetter + kChunkLetters), {kDamaged}},
        {"chunk after the final one", one + one.substr(kFirstChunkLetter), {kDamaged}},
        {"chunks swapped", swapped, {kDamaged}},
        {"odd number of letters", one.substr(0, one.size() - 1), {kNotProtected}},
        {"a Q among them", one.substr(0, 100) + "Q" + one.substr(101), {kNotProtected}},
        {"an a among them", one.substr(0, 100) + "a" + one.substr(101), {kNotProtected}},
        {"empty", "", {kNotProtected}},
        {"plain text", "R\n10001,5.6\n", {kNotProtected}},
        {"version 2", version2, {kUnknownVersion}},
    };
    for (const Case& c : cases) ExpectRefused(c.letters, c.reasons, c.what);

    // From here on the other key is in force, while the letters in one were made with the
    // fixture's key. The key id in the container lets this be reported as another key instead of
    // as damage.
    ScopedEnv other("QORV_EXPORT_KEY_FILE", m_dir.write("other.key", kOtherKeyHex));
    ExpectRefused(one, {kOtherKey}, "made with another key");
}

TEST_F(ProtectedFileTest, KeySettingsAndTheirFailuresNeverShowTheKey) {
    TempDir root;
    // The root moves for the key; its catalogue goes with it, so the messages still read.
    std::ifstream catalogue(std::string(QORV_SOURCE_ROOT) + "/QORVCatalogues/en_US/ZRToolsUserMessages.ctg");
    // Without this copy the messages would fall back to set name and index, and the checks for
    // "Tools Message Set #" below would fail.
    root.write("QORVCatalogues/en_US/ZRToolsUserMessages.ctg",
               std::string(std::istreambuf_iterator<char>(catalogue), std::istreambuf_iterator<char>()));
    ScopedEnv rootEnv("QORV_ROOT", root.path().string());
    // Made while the fixture's variable is still in force, so these letters need kKeyHex. A case
    // that decrypts them therefore also proves which key was picked.
    const std::string letters = Encrypt("text");
    struct Case {
        std::string what;
        std::optional<std::string> setting;  // the variable, nullopt: unset
        std::optional<std::string> rootKey;  // $QORV_ROOT/config/export.key
        int result;
        // Compared only when result is 0; the successful cases put 0 here.
        int reason;
    };
    // The bytes of kKeyHex in binary form. The length is given because the first byte is zero, and
    // a string built from the bare literal would end there and be empty.
    const std::string rawKey =
        std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16) +
        std::string("\x0f\x1e\x2d\x3c\x4b\x5a\x69\x78\x87\x96\xa5\xb4\xc3\xd2\xe1\xf0", 16);
    // In "the variable wins" the default place holds the other key, so the decryption succeeds
    // only if the variable's file is used. One line end after the digits is accepted, LF or CRLF,
    // but a second one makes the key malformed.
    const std::vector<Case> cases = {
        {"no key anywhere", std::nullopt, std::nullopt, 0, kNoKey},
        {"the default place", std::nullopt, kKeyHex, 1, 0},
        {"the variable wins", m_keyFile, kOtherKeyHex, 1, 0},
        {"missing file", root.file("missing.key"), std::nullopt, 0, kKeyUnreadable},
        {"a directory", root.path().string(), std::nullopt, 0, kKeyUnreadable},
        {"63 digits", root.write("k63", kKeyHex.substr(0, 63)), std::nullopt, 0, kKeyMalformed},
        {"65 digits", root.write("k65", kKeyHex + "0"), std::nullopt, 0, kKeyMalformed},
        {"a non-hex character", root.write("kx", "x" + kKeyHex.substr(1)), std::nullopt, 0, kKeyMalformed},
        {"32 raw bytes", root.write("kraw", rawKey), std::nullopt, 0, kKeyMalformed},
        {"two line ends", root.write("k2", kKeyHex + "\n\n"), std::nullopt, 0, kKeyMalformed},
        {"a CRLF line end", root.write("kcr", kKeyHex + "\r\n"), std::nullopt, 1, 0},
        {"no line end", root.write("kn", kKeyHex), std::nullopt, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Takes away the default key of the case before, which would otherwise answer for a case
        // that expects none.
        std::filesystem::remove_all(root.path() / "config");
        if (c.rootKey) root.write("config/export.key", *c.rootKey + "\n");
        ScopedEnv setting("QORV_EXPORT_KEY_FILE", c.setting);

        std::string plain;
        const Outcome decrypted = Decrypt(letters, plain);
        EXPECT_EQ(decrypted.result, c.result);
        std::istringstream in("text");
        std::ostringstream out;
        const Outcome encrypted = Captured([&] { return ZREncrypt(in, out); });
        EXPECT_EQ(encrypted.result, c.result);
        // Both directions read the key the same way, so a bad setting must give the same single
        // reason for each.
        for (const Outcome* o : {&decrypted, &encrypted}) {
            if (c.result == 0) {
                ASSERT_EQ(o->reasons.size(), 1u);
                EXPECT_EQ(o->reasons[0], c.reason);
                EXPECT_EQ(o->logText.find("Tools Message Set #"), std::string::npos) << o->logText;
            }
            // The two shortened forms matter because the files k63 and kx do not hold the whole
            // key: a message quoting their content would slip past a search for all 64 digits.
            for (const std::string& hex : {kKeyHex, kOtherKeyHex, kKeyHex.substr(0, 63), kKeyHex.substr(1)}) {
                EXPECT_EQ(o->logText.find(hex), std::string::npos);
            }
        }
        // The system's own reason must reach the log, so that a wrong path can be told from a
        // directory given by mistake.
        if (c.reason == kKeyUnreadable) {
            EXPECT_TRUE(decrypted.logText.find("No such file") != std::string::npos ||
                        decrypted.logText.find("directory") != std::string::npos)
                << decrypted.logText;
        }
    }
}

// An input and the answer expected from ZRIsProtectedInput, shared by the seekable and the pipe
// test.
struct ProbeCase {
    std::string input;
    bool isProtected;
};

// The answer is true as long as no character among the first 1024 lies outside A to P. A # at
// position 1024 is therefore not seen, while an a or a 7 at position 1000 is. Short and even empty
// inputs count as protected; an empty one is then refused by ZRDecrypt with kNotProtected.
std::vector<ProbeCase> ProbeCases() {
    const std::string letters(1024, 'P');
    return {
        {letters + "#anything\n", true},
        {letters.substr(0, 1023), true},
        {"", true},
        {"#", false},
        {"F!5.2!", false},
        {"R\n", false},
        {letters.substr(0, 1000) + "a" + letters.substr(0, 23), false},
        {letters.substr(0, 1000) + "7" + letters.substr(0, 23), false},
        {"ABCDEFGHIJKLMNOPQ", false},
    };
}

TEST(ZRIsProtectedInput, ReadsTheFirst1024CharactersAndGoesBack) {
    const std::string letters(1024, 'P');
    for (const ProbeCase& c : ProbeCases()) {
        std::istringstream in(c.input);
        EXPECT_EQ(ZRIsProtectedInput(in), c.isProtected) << c.input.substr(0, 20);
        // The inputs shorter than 1024 characters make the probe meet the end of the stream. That
        // state must be cleared again, or the caller's next read would fail at once.
        EXPECT_TRUE(in.good());
        EXPECT_EQ(in.tellg(), std::streampos(0));
        std::string again((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(again, c.input);
    }
    // From the middle of a stream, it goes back to that place.
    std::istringstream in("#\n" + letters);
    in.seekg(2);
    EXPECT_TRUE(ZRIsProtectedInput(in));
    EXPECT_EQ(in.tellg(), std::streampos(2));
}

// A pipe fed in pieces of 100 bytes by a thread, read as a stream that cannot seek. With keepOpen the
// writing end stays open after the bytes until finish() (or a minute, so that a reader waiting for the
// end cannot hang the test).
class PipeInput {
  public:
    PipeInput(std::string bytes, bool keepOpen) {
        int fds[2];
        if (pipe(fds) != 0) return;
        // Opening the descriptor's path gives the stream a descriptor of its own, so the one from
        // pipe() can be closed right after. The order matters, since the path exists only while
        // fds[0] is open.
        m_stream.open("/proc/self/fd/" + std::to_string(fds[0]), std::ios::binary);
        close(fds[0]);
        // Started in the constructor's body, when the mutex, the condition and the flags declared
        // after m_writer already exist. The thread uses them through this, so the object must stay
        // where it is until finish() has joined it.
        m_writer = std::thread([this, bytes = std::move(bytes), keepOpen, fd = fds[1]] {
            // With a pause after each piece, 1024 characters arrive in 11 writes, so the probe has
            // to go on after short reads. The inputs used here fit a pipe's buffer, so the writer
            // does not wait for a reader.
            for (size_t at = 0; at < bytes.size(); at += 100) {
                const std::string piece = bytes.substr(at, 100);
                if (write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (keepOpen) {
                std::unique_lock<std::mutex> lock(m_lock);
                // wait_for gives the value of m_finish at the end, so false means that the minute
                // ran out first.
                m_closedEarly = !m_done.wait_for(lock, std::chrono::minutes(1), [this] { return m_finish; });
            }
            close(fd);
        });
    }
    // The join has to happen before the members go, since the thread uses them, and while m_stream
    // still holds the reading end open for the writer.
    ~PipeInput() { finish(); }
    std::istream& stream() { return m_stream; }
    // Closes the writing end; true when it had to be closed before finish() was called.
    bool finish() {
        {
            // Set under the lock, so that the writer cannot miss the notification between testing
            // m_finish and going to sleep.
            std::lock_guard<std::mutex> lock(m_lock);
            m_finish = true;
        }
        m_done.notify_all();
        // Calling finish() again is harmless: the thread is joined once, and after the join
        // m_closedEarly can be read without the lock.
        if (m_writer.joinable()) m_writer.join();
        return m_closedEarly;
    }

  private:
    std::ifstream m_stream;
    std::thread m_writer;
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_finish = false;
    bool m_closedEarly = false;
};

// Reads to the end of the input, so on a pipe it returns only once the writing end is closed.
std::string Rest(std::istream& in) {
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ZRIsProtectedInput, ReadsAheadOnAStreamThatCannotSeek) {
    for (const ProbeCase& c : ProbeCases()) {
        SCOPED_TRACE(c.input.substr(0, 20));
        PipeInput pipe(c.input, false);
        std::istream& in = pipe.stream();
        ASSERT_TRUE(in.good());
        // Makes sure that the stream really cannot seek; otherwise this would only repeat the test
        // on string streams.
        ASSERT_EQ(in.tellg(), std::streampos(-1));
        EXPECT_EQ(ZRIsProtectedInput(in), c.isProtected);
        EXPECT_TRUE(in.good());
        // Asked again, nothing was taken.
        EXPECT_EQ(ZRIsProtectedInput(in), c.isProtected);
        EXPECT_EQ(Rest(in), c.input);
        EXPECT_FALSE(pipe.finish());
    }
}

// A probe that waited for the end of the input would block until the writer's minute is over, and
// finish() would then return true. A foreign character must settle the answer when it arrives, and
// 1024 letters must settle it without a further one.
TEST(ZRIsProtectedInput, OnAPipeReadsNoFurtherThanItNeeds) {
    const std::string letters(1024, 'K');
    // The writer keeps its end open: the answer comes without the end of the input.
    const ProbeCase cases[] = {
        {"#plain\n", false},
        {"ABC#", false},
        {letters.substr(0, 600) + "x", false},
        {letters, true},
        {letters + "MORE", true},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 20));
        PipeInput pipe(c.input, true);
        EXPECT_EQ(ZRIsProtectedInput(pipe.stream()), c.isProtected);
        // Must come before Rest, which would wait for the end of the input while the writer holds
        // it open.
        EXPECT_FALSE(pipe.finish());
        EXPECT_EQ(Rest(pipe.stream()), c.input);
    }
}

TEST_F(ProtectedFileTest, AProtectedFileOnStandardInputIsRecognised) {
    const std::string plain = "# Format export\nF!5.2!1!A,\n";
    const std::string letters = Encrypt(plain);
    // The 27 bytes make 170 letters. feed writes the whole text before anybody reads, so a text
    // larger than the pipe's buffer would block it for good.
    ASSERT_LT(letters.size(), 4096u);  // fits a pipe at once
    const int saved = dup(0);
    ASSERT_GE(saved, 0);
    // Standard input from a pipe holding the text; the pipe's end is standard input's end.
    auto feed = [](const std::string& text) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        // Closed before anything is read; while a writing end is open, a reader of the pipe would
        // not see the end of the input.
        close(fds[1]);
        ASSERT_EQ(dup2(fds[0], 0), 0);
        close(fds[0]);
        // The end-of-file state left by earlier reading would make the next read fail although the
        // descriptor now has new data.
        clearerr(stdin);
        std::cin.clear();
    };
    // A destructor puts standard input back, because a failing ASSERT returns from the middle of
    // the test and later tests in the process need the original.
    struct Restore {
        int saved;
        ~Restore() {
            dup2(saved, 0);
            close(saved);
            clearerr(stdin);
            std::cin.clear();
        }
    } restore{saved};

    feed(letters);
    ASSERT_EQ(std::cin.tellg(), std::streampos(-1));
    EXPECT_TRUE(ZRIsProtectedInput(std::cin));
    std::ostringstream out;
    EXPECT_EQ(ZRDecrypt(std::cin, out), 1);
    EXPECT_EQ(out.str(), plain);

    // Works because the decryption has read the first pipe to its end, so no old letters are left
    // in front of the new text.
    feed(plain);
    EXPECT_FALSE(ZRIsProtectedInput(std::cin));
    EXPECT_EQ(Rest(std::cin), plain);
}

TEST_F(ProtectedFileTest, AProtectedRulesFileIsReadFromMemoryAlone) {
    const std::string rules =
        "# Rules export\nR\n10001,5.6\n10000,ISO-8859-1\n10002,G\\x2C1\n10003,G,M,VELDRA_FORMATTER\n";
    const std::string letters = Encrypt(rules);

    // Full paths of a directory's entries, taken before and after the decryption, so that a file
    // left behind shows up as a new name.
    auto listing = [](const std::filesystem::path& dir) {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.insert(entry.path().string());
        return names;
    };
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    const auto cwdBefore = listing(std::filesystem::current_path());
    const auto tempBefore = listing(temp);

    std::istringstream file(letters);
    ASSERT_TRUE(ZRIsProtectedInput(file));
    std::stringstream plain;
    ASSERT_EQ(ZRDecrypt(file, plain), 1);
    std::vector<std::string> records;
    // ZRReadQELF gets the same buffer and size on each call, so a record is copied into the vector
    // before the next call may overwrite it. The buffer is released once with free after the loop.
    char* buffer = nullptr;
    int size = 0;
    while (char* record = ZRReadQELF(plain, &buffer, &size, "\n")) records.emplace_back(record);
    std::free(buffer);
    EXPECT_TRUE(plain.eof());
    // Records keep their line end, and the escape \x2C is still undecoded at this stage.
    const std::vector<std::string> expected = {"# Rules export\n", "R\n",
                                               "10001,5.6\n",      "10000,ISO-8859-1\n",
                                               "10002,G\\x2C1\n",  "10003,G,M,VELDRA_FORMATTER\n"};
    EXPECT_EQ(records, expected);

    // Other programs may use the temporary directory meanwhile; nothing of ours may be there.
    for (const std::string& name : listing(temp)) {
        // A new name counts against the test only when it contains this process's id; the working
        // directory is held to an exact match instead.
        if (tempBefore.count(name)) continue;
        EXPECT_EQ(name.find(std::to_string(getpid())), std::string::npos) << name;
    }
    EXPECT_EQ(listing(std::filesystem::current_path()), cwdBefore);
}

}  // namespace
