/*
 * Edits an output field by calling a routine of the installation that is looked up by name. The
 * constructor loads the name; Apply then takes the formatter lock and lets CallExit find the
 * routine, invoke it on a view of the field and pass its result to TakeResult, which writes it
 * back as the new value. A status function has the last word. Zero means success and 1 failure
 * throughout, with most failures reported through the engine's messages.
 */
#include "userexit.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <ostream>
#include <string>

#include "pvx26tools/zrstrutil.h"
#include "repository.h"
#include "xrengine/zrexitret.h"
#include "xrengine/zrparsedfields.h"
#include "zrengineframe.h"
#include "zrexitmap.h"

namespace {
const char* const kSource = "Operator";
}  // namespace

ZRFOutCtrlUserExit::ZRFOutCtrlUserExit(int id, Repository* repository) : Operator(id) {
    // Set ahead of the load check, so it also holds for a control whose definition could not be
    // read.
    runsExternalCode = true;
    char routine[ZR_NAME_SIZE] = {};
    const bool loaded = repository != nullptr && repository->GetUserExitRoutine(id, name, routine);
    if (!loaded) {
        ZR_ENGINE_REPORT(1077, kSource, "ZRFOutCtrlUserExit", static_cast<int32_t>(id));
        return;
    }
    std::snprintf(routineName, sizeof routineName, "%s", routine);
    valid = 1;
}

void ZRFOutCtrlUserExit::Dump(std::ostream& stream, int indent) {
    DumpHeader(stream, indent);
    stream << std::string(static_cast<size_t>(std::max(indent, 0)), ' ') << "Exit Routine Name: " << routineName
           << "\n";
}

// A nonzero error number wins over whatever value came with it: the message is reported and the
// field's value is not touched.
int ZRFOutCtrlUserExit::TakeResult(const ZRExitRet& result, const char* routine, ZRFOutputControlDataOutArg& out) {
    if (result.GetErrorNumber() != 0) {
        ZR_ENGINE_REPORT(1023, kSource, routine, static_cast<int32_t>(result.GetErrorNumber()), result.GetErrorMsg());
        return 1;
    }
    switch (result.GetRetType()) {
        case ZR_EXIT_RET_LONG: {
            char text[32];
            ltostr(result.GetLongValue(), text);
            return out.SetValue(text, static_cast<unsigned>(std::char_traits<char>::length(text))) ? 0 : 1;
        }
        case ZR_EXIT_RET_DOUBLE: {
            // Sized for the longest "%lf" text of a double.
            const int needed = std::snprintf(nullptr, 0, "%lf", result.GetDoubleValue());
            if (needed < 0) return 1;
            // One byte more than the text, for the terminator snprintf writes: 2.5 gives
            // "2.500000", so needed is 8, the buffer 9, and only the 8 characters go to the field.
            std::string text(static_cast<size_t>(needed) + 1, '\0');
            std::snprintf(text.data(), text.size(), "%lf", result.GetDoubleValue());
            return out.SetValue(text.data(), static_cast<unsigned>(needed)) ? 0 : 1;
        }
        case ZR_EXIT_RET_BYTES: {
            const long length = result.GetValueLen();
            // Checked before the cast to unsigned, which would otherwise cut a 64-bit length:
            // 4294967301 would become 5.
            if (length < 0 || length > 0xfffffffeL) return 1;
            return out.SetValue(result.GetCharValue(), static_cast<unsigned>(length)) ? 0 : 1;
        }
        default:
            // An unknown type leaves the value and is not a failure.
            ZR_ENGINE_REPORT(1086, kSource);
            return 0;
    }
}

int ZRFOutCtrlUserExit::Apply(ZRFControlData* data) {
    ZRFOutputControlDataOutArg* out = OutArgOf(data);
    if (out == nullptr) return 1;
    // A mark that is already nonzero is kept.
    if (out->valueCreated == 0) out->valueCreated = CreatesValue();
    if (routineName[0] == '\0') {
        ZR_ENGINE_REPORT(1081, kSource);
        return 1;
    }
    // Entered whether or not the host has entered main.
    struct Held {
        // The lock is tied to scope because the routine may throw. It is declared outside the try,
        // so the catch handlers still report under it, and each way out releases it.
        Held() { g_formatterLock.Enter(); }
        ~Held() { g_formatterLock.Leave(); }
    } held;
    // The installation's code runs from here on: whatever it throws fails the field, never the caller.
    try {
        return CallExit(out);
    } catch (const std::exception& e) {
        ZR_ENGINE_REPORT(1023, kSource, routineName, static_cast<int32_t>(-1), e.what());
    } catch (...) {
        ZR_ENGINE_REPORT(1023, kSource, routineName, static_cast<int32_t>(-1), "unknown exception");
    }
    return 1;
}

int ZRFOutCtrlUserExit::CallExit(ZRFOutputControlDataOutArg* out) {
    ZRExitFuncNamePtrPair* pair = nullptr;
    // Must live outside the lookup block: pair may point into it until the function returns.
    std::optional<ZRExitFuncNamePtrPair> unmapped;  // a block without exit map remembers nothing
    if (out->exitMap == nullptr || out->exitMap->Find(routineName, pair) == 0) {
        ExitRoutine routine = nullptr;
        ExitStatusFunction status = nullptr;
        ZRGetUserExitFuncPtrs(routineName, &routine, &status);
        if (routine != nullptr) {
            // Only a routine that was found is added, so a missing name is looked up again on the
            // next call.
            pair = out->exitMap != nullptr ? out->exitMap->Add(routineName, routine, status)
                                           : &unmapped.emplace(routineName, routine, status);
        }
    }
    if (pair == nullptr) {
        const std::string quoted = "'" + std::string(routineName) + "'";
        ZR_ENGINE_REPORT(1025, kSource, quoted.c_str());
        return 1;
    }
    ZRFOutputFieldReaders* field = out->outputField;
    ZRParsedFields view(out->fieldContainer, field != nullptr ? field->GetInputField() : nullptr,
                        field != nullptr ? field->GetOutputField() : nullptr,
                        reinterpret_cast<const char*>(out->GetValue()), static_cast<int>(out->GetLength()),
                        out->outputDataType, routineName);
    ZRSesDBBase* session = out->repository != nullptr ? out->repository->GetSession() : nullptr;
    const ZRExitRet result = pair->Invoke(session, &view);
    if (TakeResult(result, routineName, *out) != 0) return 1;
    if (result.GetRetType() < ZR_EXIT_RET_LONG || result.GetRetType() > ZR_EXIT_RET_BYTES) return 0;
    // Asked after the new value is stored, so a nonzero status fails the field with its value
    // already replaced.
    const int status = pair->CallStatusFunction();
    if (status != 0) {
        ZR_ENGINE_REPORT(1024, kSource, routineName, static_cast<int32_t>(status));
        return 1;
    }
    return 0;
}
