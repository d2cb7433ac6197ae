#pragma once
// The edge of a C entry point: no exception crosses into a C caller (a lost connection throws from
// the session, and allocation can fail anywhere). The entry point catches everything, and the
// library turns what it caught into its own failure report and result.
#include <exception>
#include <new>

namespace zr {

enum class EdgeFailure { OutOfMemory, Other };

// Inside a catch handler: report(kind, text) for the exception being handled. An exception from the
// report itself is dropped: the report is best effort, the caller's result still says it failed.
template <class Report>
void reportCaughtException(Report&& report) noexcept {
    EdgeFailure kind = EdgeFailure::Other;
    const char* text = "unknown exception";
    try {
        throw;
    } catch (const std::bad_alloc&) {
        kind = EdgeFailure::OutOfMemory;
        text = "out of memory";
    } catch (const std::exception& e) {
        try {
            report(kind, e.what());
        } catch (...) {
        }
        return;
    } catch (...) {
    }
    try {
        report(kind, text);
    } catch (...) {
    }
}

// body(), or `failed` after report(kind, text) when it throws.
template <class Result, class Body, class Report>
Result guardEdge(Result failed, Body&& body, Report&& report) noexcept {
    try {
        return body();
    } catch (...) {
        reportCaughtException(report);
    }
    return failed;
}

}  // namespace zr
