/*
 * Holds what a user exit hands back: nothing, a long, a double or an owned byte array, plus an
 * error number and an optional text. The type field tells which member of value is in use and
 * whether there are bytes to free. Assigning a new value drops the old bytes and text and sets the
 * error anew, while SetError leaves the value alone.
 */
#include "xrengine/zrexitret.h"

#include <cstring>
#include <new>
#include <utility>

#include "utik21/logobject.h"
#include "zrengineframe.h"

namespace {
// The catalogue entry of the refused error number 0 and the flag of the error log.
constexpr int kRefusedErrorIndex = 99;
constexpr uint32_t kErrorLogFlag = 4;
}  // namespace

ZRExitRet::ZRExitRet() : type(ZR_EXIT_RET_NONE), errorNumber(0), valueLength(0), errorText(nullptr), errorTextCapacity(0) {
    value.longValue = 0;
}

ZRExitRet::ZRExitRet(long number, int error) : ZRExitRet() {
    type = ZR_EXIT_RET_LONG;
    errorNumber = error;
    value.longValue = number;
    valueLength = 4;
}

ZRExitRet::ZRExitRet(double number, int error) : ZRExitRet() {
    type = ZR_EXIT_RET_DOUBLE;
    errorNumber = error;
    value.doubleValue = number;
    valueLength = 8;
}

ZRExitRet::ZRExitRet(const char* source, long length, int error) : ZRExitRet() {
    StoreBytes(source, length, error);
}

ZRExitRet::ZRExitRet(const ZRExitRet& other) : ZRExitRet() {
    type = other.type;
    errorNumber = other.errorNumber;
    valueLength = other.valueLength;
    if (type == ZR_EXIT_RET_BYTES) {
        StoreBytes(other.value.bytes, other.valueLength, other.errorNumber);
        // StoreBytes sets the number to 1 for a source without bytes, so the copied number is put
        // back.
        errorNumber = other.errorNumber;
    } else {
        value = other.value;
    }
    // A text is only ever stored with a nonzero number, so this call does not run into the refusal
    // of 0.
    if (other.errorText != nullptr) SetError(other.errorNumber, other.errorText);
}

ZRExitRet::~ZRExitRet() {
    ReleaseBytes();
    ReleaseText();
}

ZRExitRet& ZRExitRet::operator=(const ZRExitRet& other) {
    // Copy and swap: assigning a result to itself keeps its bytes.
    ZRExitRet copy(other);
    // After the swaps the old bytes and text belong to copy, whose destructor frees them.
    std::swap(type, copy.type);
    std::swap(errorNumber, copy.errorNumber);
    std::swap(value, copy.value);
    std::swap(valueLength, copy.valueLength);
    std::swap(errorText, copy.errorText);
    std::swap(errorTextCapacity, copy.errorTextCapacity);
    return *this;
}

ZRExitRet& ZRExitRet::operator=(long number) {
    ReleaseBytes();
    ReleaseText();
    type = ZR_EXIT_RET_LONG;
    errorNumber = 0;
    value.longValue = number;
    valueLength = 4;
    return *this;
}

ZRExitRet& ZRExitRet::operator=(double number) {
    ReleaseBytes();
    ReleaseText();
    type = ZR_EXIT_RET_DOUBLE;
    errorNumber = 0;
    value.doubleValue = number;
    valueLength = 8;
    return *this;
}

void ZRExitRet::SetByteArrayValue(const char* source, long length) {
    ReleaseBytes();
    ReleaseText();
    StoreBytes(source, length, 0);
}

// Overwrites value without freeing it, so callers release first. A null source, a negative length
// or a failed allocation leaves the type at bytes with a null pointer, length 0 and error 1,
// whatever error was passed. The added terminator is not counted: three bytes take a buffer of
// four, and valueLength is 3.
void ZRExitRet::StoreBytes(const char* source, long length, int error) {
    type = ZR_EXIT_RET_BYTES;
    value.bytes = nullptr;
    valueLength = 0;
    errorNumber = error;
    char* copy = source != nullptr && length >= 0 ? new (std::nothrow) char[static_cast<size_t>(length) + 1] : nullptr;
    if (copy == nullptr) {
        errorNumber = 1;
        return;
    }
    std::memcpy(copy, source, static_cast<size_t>(length));
    copy[length] = 0;
    value.bytes = copy;
    valueLength = length;
}

void ZRExitRet::SetError(int error, const char* text) {
    // Since 0 means success it is refused as an error: the attempt is logged, and number and text
    // stay as they were.
    if (error == 0) {
        ReportEngineMessage(1100, kRefusedErrorIndex, {text != nullptr ? text : ""}, &QORV::UTIK::g_errorLog,
                            kErrorLogFlag, "ZRExitRet", __LINE__);
        return;
    }
    errorNumber = error;
    if (text == nullptr) return;
    const size_t needed = std::strlen(text) + 1;
    // The buffer is kept while the text fits: "timeout" allocates 8 bytes, and a later "late"
    // needs 5 and reuses them.
    if (errorText == nullptr || needed > static_cast<size_t>(errorTextCapacity)) {
        char* buffer = needed <= 0x7fffffff ? new (std::nothrow) char[needed] : nullptr;
        if (buffer == nullptr) return;
        ReleaseText();
        errorText = buffer;
        errorTextCapacity = static_cast<int>(needed);
    }
    std::memcpy(errorText, text, needed);
}

// Decides by the current type, so it must run before type is changed.
void ZRExitRet::ReleaseBytes() {
    if (type == ZR_EXIT_RET_BYTES) delete[] value.bytes;
    value.bytes = nullptr;
    if (type == ZR_EXIT_RET_BYTES) valueLength = 0;
}

void ZRExitRet::ReleaseText() {
    delete[] errorText;
    errorText = nullptr;
    errorTextCapacity = 0;
}

ZREnumExitRetType ZRExitRet::GetRetType() const {
    return type;
}
// The value getters do not check type; callers ask GetRetType first.
long ZRExitRet::GetLongValue() const {
    return value.longValue;
}
const char* ZRExitRet::GetCharValue() const {
    return value.bytes;
}
double ZRExitRet::GetDoubleValue() const {
    return value.doubleValue;
}
long ZRExitRet::GetValueLen() const {
    return valueLength;
}
int ZRExitRet::WasSuccessful() const {
    return errorNumber == 0 ? 1 : 0;
}
