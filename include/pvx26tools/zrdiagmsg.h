#pragma once
#include <pvx26tools/pvx26toolsapi.h>
#include <utik21/usermessage.h>

#include <string>
#include <vector>

// A diagnostic skeleton: "<label> <source>: <text>", the text filled from a format by the message
// filler (never printf, so a "%s" inside a parameter stays as it is). The texts are built in: an
// operator's command never receives a catalogue fallback.
class PVX26TOOLS_API ZRDiagMsg {
  public:
    explicit ZRDiagMsg(const char* label) : m_label(label) {}
    // Fills the skeleton and returns its text, valid until the next fill.
    const std::string& fill(const char* source, const char* format,
                            const std::vector<QORV::UTIK::UserMessageParameter>& parameters = {});
    const std::string& text() const { return m_text; }

  private:
    std::string m_label;
    std::string m_text;
};

class PVX26TOOLS_API ZRDiagMsgSet {
  public:
    // "CritSkel" or "EngrSkel"; null for any other name.
    static ZRDiagMsg* findMsg(const char* name);
};

class PVX26TOOLS_API ZRUserMsg {
  public:
    // Writes the skeleton's line for the source and text (taken as it is), and a line end, to
    // standard error. False for an unknown skeleton.
    static bool putMsg(const char* skeleton, const char* source, const char* text);
};
