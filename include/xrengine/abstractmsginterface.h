/*
 * Declares the abstract class through which a client drives a message engine by virtual calls.
 * Input enters as raw messages or as already parsed trees, output formats are registered by name,
 * and Parse and Reformat are the processing steps. Results are read as field values, parsed
 * messages or output groups. The class has no data members, so settings, messages and error state
 * live in the implementing engine.
 */
#pragma once
// The engine interface behind Formatter. The slot order of the operations is part of the library's
// interface: clients compiled against Formatter's header call them through Formatter::engine.
#include <iosfwd>

#include "xrengine/xrengineexport.h"
#include "xrengine/zrdebugtypes.h"

namespace QORV {
namespace XDO {
// Forward declarations are enough here because these types appear just as pointers; code that uses
// their members must include the defining headers, such as xdo16/zrdodata.h.
class ZRDOObject;
class ZRDOData;
}  // namespace XDO
}  // namespace QORV

class AFmtrTree;
class FieldMapper;
class ParsedMessage;
class OutMsgGroup;
class ZRSesDBBase;

class XRENGINE_API AbstractMessageInterface {
  public:
    // The numbers count declarations, not table entries: under the Itanium C++ ABI a virtual
    // destructor takes two entries. Being virtual, it lets an engine be deleted through a pointer
    // to this class.
    virtual ~AbstractMessageInterface();                                                    // 1
    virtual void SetUserTypeValidationOn() = 0;                                             // 2
    virtual void SetUserTypeValidationOff() = 0;                                            // 3
    virtual int UserTypeValidationIsOn() = 0;                                               // 4
    // A literal 0 picks this overload, as an exact match for int, while nullptr picks the const
    // char* one.
    virtual int SetInputCodeSet(int codeSet) = 0;                                           // 5
    virtual int SetInputCodeSet(const char* codeSet) = 0;                                   // 6
    virtual int SetInputLocale(const char* locale) = 0;                                     // 7
    virtual int SetOutputCodeSet(int codeSet) = 0;                                          // 8
    virtual int SetOutputCodeSet(const char* codeSet) = 0;                                  // 9
    virtual int SetOutputLocale(const char* locale) = 0;                                    // 10
    virtual const char* GetInputCodeSet() = 0;                                              // 11
    virtual const char* GetInputLocale() = 0;                                               // 12
    virtual const char* GetOutputCodeSet() = 0;                                             // 13
    virtual const char* GetOutputLocale() = 0;                                              // 14
    virtual void AddInputMessage(char* formatName, char* data, int length, int copy) = 0;   // 15
    virtual int AddParsedTree(AFmtrTree* tree, const char* formatName) = 0;                 // 16
    // Unlike the AFmtrTree overload this returns nothing, so the call itself gives no status. A
    // bare nullptr as first argument is ambiguous between the two.
    virtual void AddParsedTree(QORV::XDO::ZRDOObject* object, const char* formatName) = 0;  // 17
    virtual int AddOutputFormat(char* formatName, char* mapName, long mapVersion) = 0;      // 18
    virtual FieldMapper* GetFieldMapper(char* mapName, long mapVersion) = 0;                // 19
    virtual void RemoveOutputFormat(char* formatName) = 0;                                  // 20
    virtual int PreloadFormat(char* formatName, int input) = 0;                             // 21
    virtual int Parse() = 0;                                                                // 22
    // The name is a non-const char*, so standard C++ rejects a string literal here; pass a
    // writable buffer. A literal 0 selects the fieldId overload instead.
    virtual char* GetFieldAscii(char* fieldName, int instance) = 0;                         // 23
    virtual char* GetFieldAscii(int fieldId, int instance) = 0;                             // 24
    virtual char* GetFieldString(char* fieldName, int instance) = 0;                        // 25
    virtual char* GetFieldString(int fieldId, int instance) = 0;                            // 26
    // Gives the typed value rather than text. It is const, so callers can convert it with
    // getValue, which throws when the content does not convert, but cannot set it.
    virtual const QORV::XDO::ZRDOData* GetField(char* fieldName, int instance) = 0;         // 27
    virtual char* GetFieldAsciiByTag(char* tag, int instance) = 0;                          // 28
    virtual char* GetFieldStringByTag(char* tag, int instance) = 0;                         // 29
    virtual int GetFieldCount(char* fieldName) = 0;                                         // 30
    virtual int GetParsedInMsgCount() = 0;                                                  // 31
    virtual ParsedMessage* GetParsedInMsg(int index) = 0;                                   // 32
    virtual int Reformat(int flags) = 0;                                                    // 33
    virtual void ResetSession(ZRSesDBBase* session) = 0;                                    // 34
    virtual int GetOutMsgCount() = 0;                                                       // 35
    virtual OutMsgGroup* GetOutMsgGroup(int index) = 0;                                     // 36
    virtual OutMsgGroup* GetOutMsgGroup(char* formatName) = 0;                              // 37
    virtual int GetErrorCode() = 0;                                                         // 38
    virtual const char* GetErrorMessage() = 0;                                              // 39
    virtual int StartDebug(ZR_DEBUG_CATEGORY categories, ZR_VERBOSE_LEVEL level,
                           ZRStepDebugger& debugger) = 0;  // 40
    // The type of the third argument chooses between debugger and stream. Both are references, so
    // there is no null form, and an engine that keeps one needs the object to outlive that use.
    virtual int StartDebug(ZR_DEBUG_CATEGORY categories, ZR_VERBOSE_LEVEL level,
                           std::ostream& stream) = 0;  // 41
    virtual void StopDebug() = 0;                      // 42
    // This and Cleanup are not pure, so an engine may leave them out and inherit the base
    // versions. An operation inserted above would move Cleanup from 44 to 45, and clients already
    // compiled would call the wrong function.
    virtual void ThreadCleanup();                      // 43
    virtual void Cleanup();                            // 44
};
