#pragma once
// Copies of the few bytes most field values hold, without a library call.
#include <cstddef>
#include <cstdint>
#include <cstring>

// The first and last n bytes of a run of n to 2n bytes: two overlapping fixed-size moves.
template <size_t n>
inline void CopyEnds(char* to, const char* from, size_t length) {
    char head[n], tail[n];
    std::memcpy(head, from, n);
    std::memcpy(tail, from + length - n, n);
    std::memcpy(to, head, n);
    std::memcpy(to + length - n, tail, n);
}

// Field texts are mostly a few bytes long: copied without a library call up to 32 bytes.
inline void CopyShort(char* to, const char* from, size_t length) {
    if (length > 32) {
        std::memcpy(to, from, length);
    } else if (length > 16) {
        CopyEnds<16>(to, from, length);
    } else if (length >= 8) {
        CopyEnds<8>(to, from, length);
    } else if (length >= 4) {
        CopyEnds<4>(to, from, length);
    } else if (length > 0) {
        to[0] = from[0];
        to[length / 2] = from[length / 2];
        to[length - 1] = from[length - 1];
    }
}

inline void CopyShort(unsigned char* to, const unsigned char* from, size_t length) {
    CopyShort(reinterpret_cast<char*>(to), reinterpret_cast<const char*>(from), length);
}

// n copies of one byte, without a library call up to 16.
inline void FillShort(char* to, char byte, size_t n) {
    if (n > 16) {
        std::memset(to, byte, n);
    } else if (n >= 8) {
        uint64_t word;
        std::memset(&word, byte, sizeof word);
        std::memcpy(to, &word, 8);
        std::memcpy(to + n - 8, &word, 8);
    } else if (n >= 4) {
        uint32_t word;
        std::memset(&word, byte, sizeof word);
        std::memcpy(to, &word, 4);
        std::memcpy(to + n - 4, &word, 4);
    } else {
        for (size_t i = 0; i < n; ++i) to[i] = byte;
    }
}
