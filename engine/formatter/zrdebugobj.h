#pragma once
// Per-thread debug objects: the step state the engine records while it parses, maps and builds output.
#include <iosfwd>

#include "xrengine/zrdebugtypes.h"

class InField;
class OutputFieldControl;
class OutField;
class Operator;
class ZRFOutputControlDataOutArg;

class ZRDebugObj {
  public:
    enum Mode { STREAM = 1, STEP = 2 };

    ZRDebugObj(ZR_VERBOSE_LEVEL level, std::ostream& stream);
    ZRDebugObj(ZR_VERBOSE_LEVEL level, ZRStepDebugger& debugger);
    virtual ~ZRDebugObj();
    virtual int DumpFormat() = 0;
    virtual int DumpComponent() = 0;
    virtual int DumpField() = 0;
    virtual int DumpCollection() = 0;
    virtual int DumpCustomDateTime() = 0;
    virtual int GetFormatKind() { return formatKind; }
    virtual int GetComponentKind() { return componentKind; }

    void SetFormat(const char* name, int kind, int subKind);
    void SetComponent(const char* name, int kind, int subKind, int optional, int repeating);
    void IncrementDepth() { ++depth; }
    void DecrementDepth() {
        if (depth > 0) --depth;
    }
    void ResetDepth() { depth = 0; }
    void IncrementFieldCount() { ++fieldCount; }
    void ResetFieldCount() { fieldCount = 0; }

    ZR_VERBOSE_LEVEL GetVerboseLevel() const { return level; }
    int GetDepth() const { return depth; }
    int GetFieldCount() const { return fieldCount; }
    int GetMode() const { return mode; }
    const char* GetFormatName() const { return formatName; }
    int GetFormatSubKind() const { return formatSubKind; }
    const char* GetComponentName() const { return componentName; }
    int GetComponentSubKind() const { return componentSubKind; }
    int GetOptional() const { return optional; }
    int GetRepeating() const { return repeating; }

  protected:
    // Stream mode: 1 when the stream is good, else message 1072 and 0. Step mode: 1.
    int CheckStream();

    ZR_VERBOSE_LEVEL level;
    int depth = 0;
    int fieldCount = 0;
    int mode;
    std::ostream* stream = nullptr;
    ZRStepDebugger* stepDebugger = nullptr;
    char formatName[121] = {};
    int formatKind = 0;
    int formatSubKind = 0;
    char componentName[121] = {};
    int componentKind = 0;
    int componentSubKind = 0;
    int optional = 0;
    int repeating = 0;
};

// In stream mode each dump writes a readable record and answers 1, or 0 (message 1072, nothing
// written) once the stream is not good; in step mode it answers what the step debugger answers.
// The records show message contents. No lock is taken: threads started on one stream write to it
// unsynchronised, so give each thread its own stream.
class ZRParseDebugObj : public ZRDebugObj {
  public:
    using ZRDebugObj::ZRDebugObj;
    int DumpFormat() override;
    int DumpComponent() override;
    int DumpField() override;
    int DumpCollection() override { return 0; }
    int DumpCustomDateTime() override { return 0; }
    void SetField(InField* f) { field = f; }
    int DumpParseFailed();

  private:
    InField* field = nullptr;
};

class ZRMapDebugObj : public ZRDebugObj {
  public:
    using ZRDebugObj::ZRDebugObj;
    int DumpFormat() override;
    int DumpComponent() override;
    int DumpField() override;
    int DumpCollection() override { return 0; }
    int DumpCustomDateTime() override { return 0; }
    void SetField(OutputFieldControl* control, InField* input) {
        outputControl = control;
        inputField = input;
    }

  private:
    OutputFieldControl* outputControl = nullptr;
    InField* inputField = nullptr;
};

class ZROutputDebugObj : public ZRDebugObj {
  public:
    using ZRDebugObj::ZRDebugObj;
    int DumpFormat() override;
    int DumpComponent() override;
    int DumpField() override;
    int DumpCollection() override;
    int DumpCustomDateTime() override;
    void SetField(OutField* f) { field = f; }
    void SetCollection(Operator* c) { collection = c; }
    void SetCustomDateTime(Operator* c, ZRFOutputControlDataOutArg* out) {
        control = c;
        outArg = out;
    }

  private:
    int WriteField();

    OutField* field = nullptr;
    Operator* collection = nullptr;
    Operator* control = nullptr;
    ZRFOutputControlDataOutArg* outArg = nullptr;
};
