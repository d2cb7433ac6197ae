#include "pvx26tools/zrcrypt.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>
#include <utik21/logobject.h>
#include <utik21/usermessage.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "zrtoolsmessages.h"

namespace {

using QORV::UTIK::UserMessageIndex;

// Container: magic, version, key id, stream header, then per chunk a 4-byte big-endian length and the
// ciphertext. Every byte is written as two letters 'A' + nibble.
constexpr unsigned char kMagic[4] = {'Z', 'R', 'X', '1'};
constexpr unsigned char kVersion = 1;
constexpr size_t kKeyIdBytes = 8;
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kMinCipherChunk = crypto_secretstream_xchacha20poly1305_ABYTES;
constexpr size_t kMaxCipherChunk = kChunk + crypto_secretstream_xchacha20poly1305_ABYTES;
constexpr size_t kProbe = 1024;

enum Reason : UserMessageIndex {
    kNoKey = 2,
    kKeyUnreadable = 3,
    kKeyMalformed = 4,
    kNotProtected = 5,
    kOtherKey = 6,
    kDamaged = 7,
    kUnknownVersion = 8,
    kStreamFailed = 9,
};

void Report(const char* operation, Reason reason, const char* text = nullptr, const char* detail = nullptr,
            int32_t number = 0, int32_t code = 0) {
    using namespace QORV::UTIK;
    UserMessage message(ZRToolsMessageSet(), g_errorLog.GetFlagSeverity(kZRToolsErrorFlag), code, 0, reason);
    message.AddParameter(UserMessageParameterForString(operation));
    if (reason == kUnknownVersion) {
        message.AddParameter(UserMessageParameterForInt32(number));
    } else {
        if (text != nullptr) message.AddParameter(UserMessageParameterForString(text));
        if (detail != nullptr) message.AddParameter(UserMessageParameterForString(detail));
    }
    LogMessageFunction(g_errorLog, kZRToolsErrorFlag, 0, "zrcrypt.cpp", message);
}

// The key, wiped when it goes out of scope.
struct Key {
    unsigned char bytes[crypto_secretstream_xchacha20poly1305_KEYBYTES];
    Key() { std::memset(bytes, 0, sizeof bytes); }
    ~Key() { sodium_memzero(bytes, sizeof bytes); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    void id(unsigned char out[kKeyIdBytes]) const {
        unsigned char hash[crypto_generichash_BYTES];
        crypto_generichash(hash, sizeof hash, bytes, sizeof bytes, nullptr, 0);
        std::memcpy(out, hash, kKeyIdBytes);
    }
};

int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool LoadKey(const char* operation, Key& key) {
    if (sodium_init() < 0) {
        Report(operation, kNoKey, "libsodium", "");
        return false;
    }
    std::string path;
    const char* setting = std::getenv("QORV_EXPORT_KEY_FILE");
    const char* root = std::getenv("QORV_ROOT");
    bool named = setting != nullptr && *setting != '\0';
    if (named) {
        path = setting;
    } else {
        const std::string fallback = (root != nullptr && *root != '\0')
                                         ? std::string(root) + "/config/export.key"
                                         : std::string("$QORV_ROOT/config/export.key");
        if (root == nullptr || *root == '\0' || access(fallback.c_str(), F_OK) != 0) {
            Report(operation, kNoKey, fallback.c_str());
            return false;
        }
        path = fallback;
    }

    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // 64 digits, a line end, and one byte more to tell a longer file.
    unsigned char text[68];
    ssize_t length = -1;
    int error = 0;
    if (fd >= 0) {
        size_t got = 0;
        while (got < sizeof text) {
            const ssize_t n = read(fd, text + got, sizeof text - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = errno;
                break;
            }
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        if (error == 0) length = static_cast<ssize_t>(got);
        close(fd);
    } else {
        error = errno;
    }
    if (length < 0) {
        char buffer[256] = "";
        const char* said = strerror_r(error, buffer, sizeof buffer);
        Report(operation, kKeyUnreadable, path.c_str(), said, 0, error);
        return false;
    }

    size_t digits = static_cast<size_t>(length);
    if (digits > 0 && text[digits - 1] == '\n') --digits;
    if (digits > 0 && text[digits - 1] == '\r') --digits;
    bool good = digits == 2 * sizeof key.bytes;
    for (size_t i = 0; good && i < sizeof key.bytes; ++i) {
        const int hi = HexDigit(text[2 * i]);
        const int lo = HexDigit(text[2 * i + 1]);
        good = hi >= 0 && lo >= 0;
        if (good) key.bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    sodium_memzero(text, sizeof text);
    if (!good) {
        Report(operation, kKeyMalformed, path.c_str());
        return false;
    }
    return true;
}

bool IsLetter(int c) {
    return c >= 'A' && c <= 'P';
}

// Reads bytes from the letters of a protected input.
class LetterReader {
  public:
    enum State { Ok, End, NotLetters, StreamFailed, Trailing };

    explicit LetterReader(std::istream& in) : m_in(in), m_sb(in.rdbuf()) {}

    // Fills out with n bytes. Ok, or End when the letters end before (at a byte boundary, with only
    // an optional line end after them), or why not.
    State read(unsigned char* out, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const State s = next(out[i]);
            if (s != Ok) return s;
        }
        return Ok;
    }

    // End when nothing but an optional line end follows; Trailing when whole bytes do.
    State atEnd() {
        unsigned char ignored;
        const State s = next(ignored);
        return s == Ok ? Trailing : s;
    }

  private:
    State next(unsigned char& byte) {
        if (m_sb == nullptr) return StreamFailed;
        int hi = bump();
        if (hi == Eof) return m_in.bad() ? StreamFailed : End;
        if (hi == '\r') hi = bump() == '\n' ? '\n' : 0;
        if (hi == '\n') return bump() == Eof ? End : NotLetters;
        const int lo = bump();
        if (!IsLetter(hi) || !IsLetter(lo)) return NotLetters;
        byte = static_cast<unsigned char>(((hi - 'A') << 4) | (lo - 'A'));
        return Ok;
    }

    static constexpr int Eof = std::char_traits<char>::eof();
    int bump() {
        try {
            const int c = m_sb->sbumpc();
            if (c == Eof) m_in.setstate(std::ios::eofbit);
            return c;
        } catch (...) {
            m_in.setstate(std::ios::badbit);
            return Eof;
        }
    }

    std::istream& m_in;
    std::streambuf* m_sb;
};

void PutLetters(std::string& out, const unsigned char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        out.push_back(static_cast<char>('A' + (bytes[i] >> 4)));
        out.push_back(static_cast<char>('A' + (bytes[i] & 0x0F)));
    }
}

// Reads up to n bytes; false when the stream broke (not at its end).
bool ReadPlain(std::istream& in, unsigned char* buffer, size_t n, size_t& got) {
    in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(n));
    got = static_cast<size_t>(in.gcount());
    return !in.bad();
}

// The key, and streams fit to start with.
bool Prepare(const char* operation, Key& key, std::istream& in, std::ostream& out) {
    if (!LoadKey(operation, key)) return false;
    if (!in.good() || !out.good()) {
        Report(operation, kStreamFailed);
        return false;
    }
    return true;
}

}  // namespace

int ZREncrypt(std::istream& in, std::ostream& out) {
    static const char kOperation[] = "ZREncrypt";
    Key key;
    if (!Prepare(kOperation, key, in, out)) return 0;

    crypto_secretstream_xchacha20poly1305_state state;
    unsigned char header[crypto_secretstream_xchacha20poly1305_HEADERBYTES];
    crypto_secretstream_xchacha20poly1305_init_push(&state, header, key.bytes);
    unsigned char keyId[kKeyIdBytes];
    key.id(keyId);

    std::string letters;
    PutLetters(letters, kMagic, sizeof kMagic);
    PutLetters(letters, &kVersion, 1);
    PutLetters(letters, keyId, sizeof keyId);
    PutLetters(letters, header, sizeof header);

    std::vector<unsigned char> plain(kChunk), nextPlain(kChunk), cipher(kMaxCipherChunk);
    size_t got = 0;
    bool ok = ReadPlain(in, plain.data(), kChunk, got);
    while (ok) {
        // One chunk ahead tells which is the last.
        size_t nextGot = 0;
        if (got == kChunk) ok = ReadPlain(in, nextPlain.data(), kChunk, nextGot);
        if (!ok) break;
        const bool last = got < kChunk || nextGot == 0;
        unsigned long long cipherLength = 0;
        crypto_secretstream_xchacha20poly1305_push(
            &state, cipher.data(), &cipherLength, plain.data(), got, nullptr, 0,
            last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : 0);
        const unsigned char length[4] = {
            static_cast<unsigned char>(cipherLength >> 24), static_cast<unsigned char>(cipherLength >> 16),
            static_cast<unsigned char>(cipherLength >> 8), static_cast<unsigned char>(cipherLength)};
        PutLetters(letters, length, sizeof length);
        PutLetters(letters, cipher.data(), static_cast<size_t>(cipherLength));
        out.write(letters.data(), static_cast<std::streamsize>(letters.size()));
        letters.clear();
        if (last) break;
        plain.swap(nextPlain);
        got = nextGot;
    }
    sodium_memzero(&state, sizeof state);
    sodium_memzero(plain.data(), plain.size());
    sodium_memzero(nextPlain.data(), nextPlain.size());
    out.flush();
    if (!ok || !out.good()) {
        Report(kOperation, kStreamFailed);
        return 0;
    }
    return 1;
}

int ZRDecrypt(std::istream& in, std::ostream& out) {
    static const char kOperation[] = "ZRDecrypt";
    Key key;
    if (!Prepare(kOperation, key, in, out)) return 0;

    LetterReader reader(in);
    // Why the letters stopped, as the reason reported.
    auto fail = [&](LetterReader::State s) {
        if (s == LetterReader::StreamFailed) {
            Report(kOperation, kStreamFailed);
        } else if (s == LetterReader::NotLetters) {
            Report(kOperation, kNotProtected);
        } else {
            Report(kOperation, kDamaged);
        }
        return 0;
    };

    unsigned char magic[sizeof kMagic];
    LetterReader::State s = reader.read(magic, sizeof magic);
    if (s == LetterReader::End) s = LetterReader::NotLetters;  // empty or too short to be ours
    if (s != LetterReader::Ok) return fail(s);
    if (std::memcmp(magic, kMagic, sizeof magic) != 0) return fail(LetterReader::NotLetters);
    unsigned char version = 0;
    if ((s = reader.read(&version, 1)) != LetterReader::Ok) return fail(s);
    if (version != kVersion) {
        Report(kOperation, kUnknownVersion, nullptr, nullptr, version);
        return 0;
    }
    unsigned char keyId[kKeyIdBytes], expected[kKeyIdBytes];
    if ((s = reader.read(keyId, sizeof keyId)) != LetterReader::Ok) return fail(s);
    key.id(expected);
    if (sodium_memcmp(keyId, expected, sizeof keyId) != 0) {
        Report(kOperation, kOtherKey);
        return 0;
    }
    unsigned char header[crypto_secretstream_xchacha20poly1305_HEADERBYTES];
    if ((s = reader.read(header, sizeof header)) != LetterReader::Ok) return fail(s);
    crypto_secretstream_xchacha20poly1305_state state;
    if (crypto_secretstream_xchacha20poly1305_init_pull(&state, header, key.bytes) != 0) {
        return fail(LetterReader::End);
    }

    std::string plain;
    std::vector<unsigned char> cipher(kMaxCipherChunk), chunk(kChunk);
    auto wipe = [&]() {
        sodium_memzero(&state, sizeof state);
        sodium_memzero(plain.data(), plain.size());
        sodium_memzero(chunk.data(), chunk.size());
    };
    for (;;) {
        unsigned char length[4];
        if ((s = reader.read(length, sizeof length)) != LetterReader::Ok) {
            wipe();
            return fail(s);
        }
        const size_t cipherLength = (size_t{length[0]} << 24) | (size_t{length[1]} << 16) |
                                    (size_t{length[2]} << 8) | size_t{length[3]};
        if (cipherLength < kMinCipherChunk || cipherLength > kMaxCipherChunk) {
            wipe();
            return fail(LetterReader::End);
        }
        if ((s = reader.read(cipher.data(), cipherLength)) != LetterReader::Ok) {
            wipe();
            return fail(s);
        }
        unsigned long long plainLength = 0;
        unsigned char tag = 0;
        if (crypto_secretstream_xchacha20poly1305_pull(&state, chunk.data(), &plainLength, &tag,
                                                       cipher.data(), cipherLength, nullptr, 0) != 0) {
            wipe();
            return fail(LetterReader::End);
        }
        plain.append(reinterpret_cast<const char*>(chunk.data()), static_cast<size_t>(plainLength));
        if (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) break;
    }
    // Nothing may follow the last chunk but a line end.
    s = reader.atEnd();
    if (s != LetterReader::End) {
        wipe();
        return fail(s == LetterReader::Trailing ? LetterReader::End : s);
    }
    out.write(plain.data(), static_cast<std::streamsize>(plain.size()));
    out.flush();
    wipe();
    if (!out.good()) {
        Report(kOperation, kStreamFailed);
        return 0;
    }
    return 1;
}

namespace {

// A stream that cannot seek reads through this buffer once it was probed: the bytes the probe looked
// at are handed out again, then the rest of the source. The stream owns it (see AttachReadAhead).
class ReadAheadBuf : public std::streambuf {
  public:
    ReadAheadBuf(std::streambuf* source, const std::ios_base* owner, std::unique_ptr<ReadAheadBuf> retired)
        : m_source(source), m_owner(owner), m_retired(std::move(retired)) {}
    const std::ios_base* owner() const { return m_owner; }
    // The bytes read ahead and not yet taken by the reader.
    const char* ahead() const { return gptr(); }
    size_t available() const { return static_cast<size_t>(egptr() - gptr()); }

    // Reads once more from the source behind what is ahead, keeping room for at least n bytes ahead.
    // The count read, 0 at the source's end, -1 when the source broke.
    long readMore(size_t n) {
        const size_t have = available();
        if (m_buffer.size() < std::max(n, kChunk) || gptr() != m_buffer.data()) {
            std::vector<char> kept(std::max({n, kChunk, have + 1}));
            std::copy(gptr(), egptr(), kept.data());
            m_buffer.swap(kept);
            setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + have);
        }
        bool ok = true;
        const size_t got = readSome(m_buffer.data() + have, m_buffer.size() - have, ok);
        setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + have + got);
        return ok ? static_cast<long>(got) : -1;
    }

  protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (m_buffer.size() < kChunk) m_buffer.resize(kChunk);
        bool ok = true;
        const size_t got = readSome(m_buffer.data(), m_buffer.size(), ok);
        setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + got);
        return got > 0 ? traits_type::to_int_type(*gptr()) : traits_type::eof();
    }
    std::streamsize showmanyc() override { return m_source->in_avail(); }
    int sync() override { return m_source->pubsync(); }

  private:
    static constexpr size_t kChunk = 8192;

    // Waits for one byte, then takes no more than the source holds at once, so a pipe gives what has
    // arrived instead of blocking for a whole chunk. A throwing source counts as broken.
    size_t readSome(char* into, size_t room, bool& ok) {
        try {
            if (traits_type::eq_int_type(m_source->sgetc(), traits_type::eof())) return 0;
            const std::streamsize ready = m_source->in_avail();
            const size_t want = ready > 1 ? std::min(room, static_cast<size_t>(ready)) : 1;
            const std::streamsize got = m_source->sgetn(into, static_cast<std::streamsize>(want));
            return got > 0 ? static_cast<size_t>(got) : 0;
        } catch (...) {
            ok = false;
            return 0;
        }
    }

    std::streambuf* m_source;
    const std::ios_base* m_owner;
    // An earlier read-ahead of the stream that the caller replaced; kept as long as this one.
    std::unique_ptr<ReadAheadBuf> m_retired;
    std::vector<char> m_buffer;
};

int ReadAheadSlot() {
    static const int slot = std::ios_base::xalloc();
    return slot;
}

// The stream owns its read-ahead through a word slot and frees it when it is destroyed. A stream that
// copies another's format (copyfmt) gets the slot's value, never the ownership.
void OnReadAheadEvent(std::ios_base::event event, std::ios_base& stream, int slot) {
    void*& word = stream.pword(slot);
    if (event == std::ios_base::copyfmt_event) {
        auto* self = dynamic_cast<std::ios*>(&stream);
        auto* own = self != nullptr ? dynamic_cast<ReadAheadBuf*>(self->rdbuf()) : nullptr;
        word = own != nullptr && own->owner() == &stream ? own : nullptr;
        return;
    }
    if (event != std::ios_base::erase_event || word == nullptr) return;
    // Erased while the stream lives (a copyfmt onto it): it still reads through the buffer. In the
    // stream's destructor its dynamic type is no longer a stream.
    if (dynamic_cast<std::ios*>(&stream) != nullptr) return;
    delete static_cast<ReadAheadBuf*>(word);
    word = nullptr;
}

// The read-ahead the stream reads through, put in place on its first probe.
ReadAheadBuf* AttachReadAhead(std::istream& in) {
    if (auto* existing = dynamic_cast<ReadAheadBuf*>(in.rdbuf()); existing != nullptr && existing->owner() == &in) {
        return existing;
    }
    const int slot = ReadAheadSlot();
    in.pword(slot);
    if (in.bad()) return nullptr;  // no room for the slot
    if (in.iword(slot) == 0) {
        in.register_callback(OnReadAheadEvent, slot);
        in.iword(slot) = 1;
    }
    void*& word = in.pword(slot);
    auto* buffer =
        new ReadAheadBuf(in.rdbuf(), &in, std::unique_ptr<ReadAheadBuf>(static_cast<ReadAheadBuf*>(word)));
    word = buffer;
    const std::ios_base::iostate state = in.rdstate();
    in.rdbuf(buffer);
    in.clear(state);
    return buffer;
}

}  // namespace

bool ZRIsProtectedInput(std::istream& in) {
    if (!in.good()) return false;
    const std::istream::pos_type start = in.tellg();
    if (start == std::istream::pos_type(-1)) {
        // A pipe or a terminal: read ahead, stopping at the first character that is not a letter.
        ReadAheadBuf* ahead = AttachReadAhead(in);
        if (ahead == nullptr) return false;
        size_t checked = 0;
        while (true) {
            const size_t seen = std::min(ahead->available(), kProbe);
            for (; checked < seen; ++checked) {
                if (!IsLetter(static_cast<unsigned char>(ahead->ahead()[checked]))) return false;
            }
            if (checked == kProbe) return true;
            const long got = ahead->readMore(kProbe);
            if (got < 0) {
                in.setstate(std::ios::badbit);
                return false;
            }
            if (got == 0) return true;  // ended before any other character
        }
    }
    bool isProtected = true;
    for (size_t i = 0; i < kProbe; ++i) {
        const int c = in.get();
        if (c == std::char_traits<char>::eof()) break;
        if (!IsLetter(c)) {
            isProtected = false;
            break;
        }
    }
    in.clear();
    in.seekg(start);
    return isProtected;
}
