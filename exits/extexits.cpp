/*
 * Answers the lookup of one built-in exit by its exact name and carries out that exit, which puts
 * four bytes computed from the length in front of the current output value.
 */
#include "extexits.h"

#include <cstring>
#include <vector>

#include "xrengine/zrparsedfields.h"

namespace {
const char kLengthPrefixName[] = "ZRext_lengthPrefix_BE4";
}  // namespace

extern "C" void ZRGetInternalExitFuncPtrs(const char* name, ExitRoutine* routine, ExitStatusFunction* status) {
    if (name == nullptr || std::strcmp(name, kLengthPrefixName) != 0) return;
    if (routine != nullptr) *routine = LengthPrefixExit;
    if (status != nullptr) *status = nullptr;
}

ZRExitRet LengthPrefixExit(DBSes*, ZRParsedFields* fields) {
    const char* data = fields != nullptr ? fields->GetCurrOutFldData() : nullptr;
    int length = fields != nullptr ? fields->GetCurrOutFldLength() : 0;
    // Missing fields, missing data and a negative length all end as length 0; the result is then
    // the four prefix bytes alone, all zero.
    if (length < 0 || data == nullptr) length = 0;
    std::vector<char> buffer(static_cast<size_t>(length) + 4);
    const int shifts[4] = {12, 8, 4, 0};
    for (int i = 0; i < 4; ++i) buffer[static_cast<size_t>(i)] = static_cast<char>((length >> shifts[i]) & 0xff);
    if (length > 0) std::memcpy(buffer.data() + 4, data, static_cast<size_t>(length));
    ZRExitRet result;
    result.SetByteArrayValue(buffer.data(), static_cast<long>(buffer.size()));
    return result;
}
