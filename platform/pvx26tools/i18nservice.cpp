#include "pvx26tools/i18nservice.h"

#include <strings.h>
#include <unicode/ucnv.h>
#include <utik21/i18n.h>

#include <cstdint>
#include <cstring>

namespace {

using QORV::UTIK::I18NEncoding;
using QORV::UTIK::I18NEncodingContext;

int Utf8LeadLength(unsigned char b) {
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 1;  // a trail byte or a byte UTF-8 never uses
}

// The lead-byte lengths of one encoding, kept per thread for the last default seen. Contexts live to the
// end of the process, so the pointer identifies the encoding.
struct LeadTable {
    const I18NEncodingContext* context = nullptr;
    uint8_t length[256];

    void build(const I18NEncodingContext* ctx) {
        context = ctx;
        std::memset(length, 1, sizeof length);
        if (ctx == nullptr || ctx->GetMaxBytesPerChar() <= 1) return;
        if (strcasecmp(ctx->GetConverterName(), "UTF-8") == 0) {
            for (int b = 0; b < 256; ++b)
                length[b] = static_cast<uint8_t>(Utf8LeadLength(static_cast<unsigned char>(b)));
            return;
        }
        UErrorCode err = U_ZERO_ERROR;
        UConverter* conv = ucnv_open(ctx->GetConverterName(), &err);
        if (U_FAILURE(err) || conv == nullptr) {
            if (conv) ucnv_close(conv);
            return;
        }
        UBool starters[256] = {};
        err = U_ZERO_ERROR;
        ucnv_getStarters(conv, starters, &err);
        ucnv_close(conv);
        if (U_FAILURE(err)) return;
        // Beyond two bytes the first byte alone cannot tell; the text form measures those.
        for (int b = 0; b < 256; ++b) {
            if (starters[b]) length[b] = 2;
        }
    }
};

const LeadTable& CurrentLeadTable() {
    thread_local LeadTable table;
    const I18NEncodingContext* ctx = I18NEncoding::GetDefaultContext();
    if (table.context != ctx || ctx == nullptr) table.build(ctx);
    return table;
}

}  // namespace

int I18nService::CharByteCount(int firstByte) {
    return CurrentLeadTable().length[firstByte & 0xFF];
}

int I18nService::CharByteCount(const char* text, size_t available) {
    if (text == nullptr || available == 0) return 0;
    const I18NEncodingContext* ctx = I18NEncoding::GetDefaultContext();
    if (ctx == nullptr || ctx->GetMaxBytesPerChar() <= 1) return 1;
    int32_t codePoint = 0;
    size_t n = I18NEncoding(ctx).GetNextChar(text, available, codePoint);
    return n == 0 ? 1 : static_cast<int>(n);
}

const char* I18nService::I18Nstrchr(const char* text, const char* character) {
    if (text == nullptr || character == nullptr || *character == '\0') return nullptr;
    size_t at = I18NEncoding().FindString(text, std::strlen(text), character, std::strlen(character));
    return at == I18NEncoding::npos ? nullptr : text + at;
}
