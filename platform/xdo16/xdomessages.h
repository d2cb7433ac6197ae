#pragma once
// Failures of the data-object library, thrown as user messages of the "Data Object Message Set".
#include <cstdint>
#include <initializer_list>
#include <string>

namespace QORV {
namespace XDO {

enum XdoMessageIndex : uint16_t {
    XDO_MSG_TEXT_NOT_CONVERTIBLE = 1,  // text, type
    XDO_MSG_TYPE_NOT_CONVERTIBLE = 2,  // from type, to type
    XDO_MSG_OUT_OF_RANGE = 3,          // value text, type
    XDO_MSG_UNKNOWN_TYPE = 4,          // type
    XDO_MSG_CODE_SET = 5,              // from code set, to code set
    XDO_MSG_NOT_COMPARABLE = 6,        // type, type
    XDO_MSG_EXTENDED_MISMATCH = 7,     // kind, kind
    XDO_MSG_BAD_ARGUMENT = 8,          // operation
    XDO_MSG_INVALID_VALUE = 9,         // text, kind
    XDO_MSG_FILTER_FAILED = 10
};

// Throws QORV::UTIK::UserMessageException; each parameter is a text or an int.
struct XdoParam {
    XdoParam(const char* t) : isText(true), text(t ? t : "") {}
    XdoParam(const std::string& t) : isText(true), text(t) {}
    XdoParam(int v) : isText(false), value(v) {}
    bool isText;
    std::string text;
    int value = 0;
};
[[noreturn]] void ThrowXdoMessage(XdoMessageIndex index, std::initializer_list<XdoParam> params = {});

}  // namespace XDO
}  // namespace QORV
