#include "zrdebugobj.h"

#include <cstring>
#include <ostream>

#include "zrengineframe.h"

namespace {

const char* const kSource = "zrdebugobj";

void CopyName(char* to, const char* from) {
    size_t n = from ? strnlen(from, 120) : 0;
    if (n > 0) memcpy(to, from, n);
    to[n] = '\0';
}

}  // namespace

ZRDebugObj::ZRDebugObj(ZR_VERBOSE_LEVEL l, std::ostream& s) : level(l), mode(STREAM), stream(&s) {}
ZRDebugObj::ZRDebugObj(ZR_VERBOSE_LEVEL l, ZRStepDebugger& d) : level(l), mode(STEP), stepDebugger(&d) {}
ZRDebugObj::~ZRDebugObj() = default;

void ZRDebugObj::SetFormat(const char* name, int kind, int subKind) {
    CopyName(formatName, name);
    formatKind = kind;
    formatSubKind = subKind;
}

void ZRDebugObj::SetComponent(const char* name, int kind, int subKind, int opt, int rep) {
    CopyName(componentName, name);
    componentKind = kind;
    componentSubKind = subKind;
    optional = opt;
    repeating = rep;
}

int ZRDebugObj::CheckStream() {
    if (mode == STREAM && (stream == nullptr || !stream->good())) {
        ZR_ENGINE_REPORT(1072, kSource);
        return 0;
    }
    return 1;
}

int ZRParseDebugObj::DumpFormat() {
    return mode == STEP ? stepDebugger->StepFormat(this) : CheckStream();
}
int ZRParseDebugObj::DumpComponent() {
    return mode == STEP ? stepDebugger->StepComponent(this) : CheckStream();
}
int ZRParseDebugObj::DumpField() {
    return mode == STEP ? stepDebugger->StepField(this) : CheckStream();
}
int ZRParseDebugObj::DumpParseFailed() {
    return mode == STEP ? 1 : CheckStream();
}

int ZRMapDebugObj::DumpFormat() {
    return mode == STEP ? stepDebugger->StepFormat(this) : CheckStream();
}
int ZRMapDebugObj::DumpComponent() {
    return mode == STEP ? stepDebugger->StepComponent(this) : CheckStream();
}
int ZRMapDebugObj::DumpField() {
    return mode == STEP ? stepDebugger->StepField(this) : CheckStream();
}

int ZROutputDebugObj::DumpFormat() {
    return mode == STEP ? stepDebugger->StepFormat(this) : CheckStream();
}
int ZROutputDebugObj::DumpComponent() {
    return mode == STEP ? stepDebugger->StepComponent(this) : CheckStream();
}
int ZROutputDebugObj::DumpField() {
    int result = mode == STEP ? stepDebugger->StepField(this) : CheckStream();
    IncrementDepth();
    return result;
}
int ZROutputDebugObj::DumpCollection() {
    return mode == STEP ? stepDebugger->StepCollection(this) : CheckStream();
}
int ZROutputDebugObj::DumpCustomDateTime() {
    return mode == STEP ? stepDebugger->StepCustomDateTime(this) : CheckStream();
}
