#pragma once
// The field-source base class through which the rules engine reads field values.
#include "pvx26tools/pvx26toolsapi.h"

#include "xdo16/zrdodata.h"

// Slots 0 to 7 are the field reads a source supplies; slots 8 to 11 are computed on top of GetField
// (slot 2) and GetFieldCount (slot 3). Instance -1 is passed to GetField as it stands (the source's
// current instance).
class PVX26TOOLS_API ZRFieldValueContainer {
  public:
    // Function kinds of EvalFieldFunction and EvalFieldFunctionInstance.
    enum FunctionKind : unsigned int {
        FN_MAX = 1,
        FN_MIN = 2,
        FN_AVG = 3,
        FN_COUNT = 4,
        FN_SUM = 5,
        FN_LAST = 7
    };
    // Results of the instance searches.
    enum InstanceResult : int { INST_BAD_ARGS = -2, INST_NONE = -3, INST_COMPARE_FAILED = -4 };

    virtual ~ZRFieldValueContainer();
    virtual char* GetFieldAscii(char* name, int instance) = 0;
    virtual const QORV::XDO::ZRDOData* GetField(char* name, int instance) = 0;
    virtual int GetFieldCount(char* name) = 0;
    virtual int SetInputLocale(const char* locale) = 0;
    virtual int SetInputCodeSet(const char* codeSet) = 0;
    virtual const char* GetInputLocale() = 0;
    virtual const char* GetInputCodeSet() = 0;

    // The function's value over all instances into out (cleared first): MAX/MIN by compare in the
    // template's type after the filter, SUM/AVG of integers (template type 7) or exact decimals
    // (an extended decimal template), COUNT the instance count, LAST the last instance. A field
    // without instances leaves out empty. Non-zero on success, 0 on failure.
    virtual int EvalFieldFunction(char* name, unsigned int kind, QORV::XDO::ZRDOData* functionTemplate,
                                  QORV::XDO::ZRDOData& out, QORV::XDO::ZRDODataFilter* filter);
    // The instance where MAX/MIN (the first such) or LAST lies; INST_NONE without instances,
    // INST_BAD_ARGS for bad arguments or another kind, INST_COMPARE_FAILED when a compare threw.
    virtual int EvalFieldFunctionInstance(char* name, unsigned int kind,
                                          QORV::XDO::ZRDOData* functionTemplate,
                                          QORV::XDO::ZRDODataFilter* filter);
    // The first instance whose value equals the compare value (compared as the compare value's type
    // after the filter); that value is copied into out. INST_NONE, INST_BAD_ARGS, INST_COMPARE_FAILED.
    virtual int GetFieldInstanceEqualTo(char* name, QORV::XDO::ZRDOData* compareValue,
                                        QORV::XDO::ZRDODataFilter* filter, QORV::XDO::ZRDOData& out);
    // Characters start (from 0) to start + length of the instance's text into out as a text; length 0
    // takes the rest. A shorter text is padded with the pad text's first character (no padding without
    // one). A missing instance leaves out empty. Non-zero on success, 0 on failure.
    virtual int GetFieldSubString(char* name, int instance, QORV::XDO::ZRDOData& out, int start, int length,
                                  char* pad);
};
