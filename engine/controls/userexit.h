#pragma once
// The user exit control: replaces the output value by the result of a routine of the installation's
// user-exit library, found by name and remembered in the applying message interface's exit map.
// Every call, from look-up to status check, holds the formatter lock, so one exit runs at a time.
#include "operator.h"

class ZRExitRet;

class ZRFOutCtrlUserExit : public Operator {
  public:
    ZRFOutCtrlUserExit(int controlId, Repository* repository);
    void Dump(std::ostream& stream, int indent) override;
    int Apply(ZRFControlData* data) override;
    const char* GetClassName() const override { return "ZRFOutCtrlUserExit"; }
    int CreatesValue() const override { return 1; }

    // Puts an exit's result into the value: 0, or 1 after its message.
    static int TakeResult(const ZRExitRet& result, const char* routineName, ZRFOutputControlDataOutArg& out);

  private:
    // Looks the routine up, calls it and takes its result, under the formatter lock Apply holds.
    int CallExit(ZRFOutputControlDataOutArg* out);

    char routineName[512] = {};
};
