/*
 * Prints indentation and banners for dumps to standard error, and renders raw bytes as bounded,
 * printable text. The string form wraps the buffer form with a fixed local buffer, so long data is
 * cut rather than allocated for.
 */
#include "zrdump.h"

#include <climits>
#include <cstdio>
#include <cstring>

void DumpIndent(int depth) {
    for (int i = 0; i < depth; ++i) fputs("  |", stderr);
}

void DumpBanner(const char* name, int numbered, int number) {
    if (name == nullptr) return;
    if (numbered != 0) {
        fprintf(stderr, "=====%s[%d]=====\n", name, number);
    } else {
        fprintf(stderr, "=====%s=====\n", name);
    }
}

void DumpEscaped(char* buffer, int size, const unsigned char* data, int length, int max) {
    static const char digits[] = "0123456789ABCDEF";
    if (buffer == nullptr || size <= 0 || length < 0 || max <= 0) return;
    if (data == nullptr || length == 0) {
        if (size >= 8) {
            memcpy(buffer, "(NULL)", 7);
        } else {
            buffer[0] = '\0';
        }
        return;
    }
    int n = length < max ? length : max;
    int p = 0;
    bool cut = false;
    for (int i = 0; i < n && !cut; ++i) {
        unsigned char c = data[i];
        if (c == '\\' || c == '"') {
            // Leaves room for the whole escape and the final zero, so an escape is written
            // complete or not at all.
            if (p < size - 2) {
                buffer[p++] = '\\';
                buffer[p++] = static_cast<char>(c);
            } else {
                cut = true;
            }
        } else if (c >= 32 && c <= 126) {
            if (p < size - 1) {
                buffer[p++] = static_cast<char>(c);
            } else {
                cut = true;
            }
        } else if (p < size - 4) {
            buffer[p++] = '\\';
            buffer[p++] = 'x';
            buffer[p++] = digits[c >> 4];
            buffer[p++] = digits[c & 0x0F];
        } else {
            cut = true;
        }
    }
    if (!cut && length <= max) {
        buffer[p] = '\0';
        return;
    }
    // "..." marks both a value longer than max and a buffer that ran out; a buffer too small for
    // it gets the empty text.
    if (size < 4) {
        buffer[0] = '\0';
        return;
    }
    // Steps back to fit the dots and their zero: with size 8 and "abcdefghij", p stops at 7, moves
    // to 4 and the result is "abcd...". This may overwrite part of an escape.
    if (p > size - 4) p = size - 4;
    memcpy(buffer + p, "...", 4);
}

std::string DumpEscapedText(const void* data, long long length) {
    char buffer[ZR_DUMP_ESCAPED_SIZE];
    buffer[0] = '\0';
    // Clamps first, since a negative length would make DumpEscaped write nothing and a huge one
    // would not fit an int.
    int n = length < 0 ? 0 : length > INT_MAX ? INT_MAX : static_cast<int>(length);
    DumpEscaped(buffer, sizeof buffer, static_cast<const unsigned char*>(data), n, ZR_DUMP_ESCAPED_SIZE);
    return buffer;
}
