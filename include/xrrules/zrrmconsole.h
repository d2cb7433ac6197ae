#pragma once
// The console of the imports' conflict dialogues, the texts they write, and the two builders of
// message parameters the imports and the rules import/export share.
#include <cstdint>
#include <iosfwd>
#include <string>

#include "utik21/usermessage.h"
#include "xrrules/xrrulesexport.h"

// The console pair: the standard input and output unless a test replaced them.
XRRULES_API std::istream& ZRRMConsoleIn();
XRRULES_API std::ostream& ZRRMConsoleOut();
// Test use only: replaces the console pair; a null stream restores the standard one.
XRRULES_API void ZRRMSetConsole(std::istream* in, std::ostream* out);

// What the answer "q" calls once it has rolled the session's transaction back: std::exit(0) unless a
// test replaced it. The setter returns the handler it replaced; null restores the default.
using ZRRMQuitHandler = void (*)();
XRRULES_API ZRRMQuitHandler ZRRMSetQuitHandler(ZRRMQuitHandler handler);
XRRULES_API void ZRRMQuit();

// One whole line of the console into *line (without its line end); false at the end of the input.
XRRULES_API bool ZRRMReadLine(std::string* line);

// Each adds one parameter and returns the message, so that calls chain.
XRRULES_API QORV::UTIK::UserMessage& AddStringParameter(QORV::UTIK::UserMessage& message, const char* text);
XRRULES_API QORV::UTIK::UserMessage& AddInt32Parameter(QORV::UTIK::UserMessage& message, int32_t value);

// A text of the rules manager's set (code 0, severity 0) to fill with parameters, then write.
XRRULES_API QORV::UTIK::UserMessage ZRRMText(uint16_t index);
// Writes the message in the default locale when the stream is good (no line end added).
XRRULES_API void ZRRMWriteText(std::ostream& out, const QORV::UTIK::UserMessage& message);
XRRULES_API void ZRRMWriteText(std::ostream& out, uint16_t index);
