/*
 * Builds one-line diagnostics from a label, a source and a text, and writes them to stderr. putMsg
 * looks up a message object by skeleton name, fills it and prints the line; an unknown name prints
 * nothing and returns false.
 */
#include "pvx26tools/zrdiagmsg.h"

#include <cstdio>
#include <cstring>

using QORV::UTIK::UserMessageParameter;
using QORV::UTIK::UserMessageParameterForString;

// Returns a reference to m_text, which the next fill of the same object overwrites.
const std::string& ZRDiagMsg::fill(const char* source, const char* format,
                                   const std::vector<UserMessageParameter>& parameters) {
    m_text = m_label;
    m_text += ' ';
    m_text += source != nullptr ? source : "";
    m_text += ": ";
    m_text += QORV::UTIK::FormatMessageText(format != nullptr ? format : "", parameters);
    return m_text;
}

ZRDiagMsg* ZRDiagMsgSet::findMsg(const char* name) {
    static ZRDiagMsg critical("CRITICAL");
    static ZRDiagMsg error("ERROR");
    if (name == nullptr) return nullptr;
    if (std::strcmp(name, "CritSkel") == 0) return &critical;
    if (std::strcmp(name, "EngrSkel") == 0) return &error;
    return nullptr;
}

bool ZRUserMsg::putMsg(const char* skeleton, const char* source, const char* text) {
    ZRDiagMsg* msg = ZRDiagMsgSet::findMsg(skeleton);
    if (msg == nullptr) return false;
    // The text goes in as a parameter, so a percent sign in it is not part of the format.
    std::string line = msg->fill(source, "%s", {UserMessageParameterForString(text)});
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return true;
}
