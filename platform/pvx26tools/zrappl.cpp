/*
 * Keeps a copy of the program's arguments for lookup by index or option name, and supplies the
 * default behaviour of an application object. Lookups return pointers into the stored copies,
 * which stay valid only until set() runs again.
 */
#include "pvx26tools/zrappl.h"

#include <cstring>

ZRCmdLine cmdLine;

void ZRCmdLine::set(int argc, char** argv) {
    m_args.clear();
    for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) m_args.emplace_back(argv[i]);
}

const char* ZRCmdLine::arg(int index) const {
    return index >= 0 && index < argc() ? m_args[static_cast<size_t>(index)].c_str() : nullptr;
}

const char* ZRCmdLine::programName() const { return m_args.empty() ? "" : m_args[0].c_str(); }

bool ZRCmdLine::present(const char* option) const {
    if (option == nullptr) return false;
    for (size_t i = 1; i < m_args.size(); ++i) {
        if (m_args[i] == option) return true;
    }
    return false;
}

const char* ZRCmdLine::value(const char* option) const {
    if (option == nullptr) return nullptr;
    for (size_t i = 1; i < m_args.size(); ++i) {
        if (m_args[i] != option) continue;
        // The first occurrence decides. A following word that begins with '-' is taken as another
        // option, so "-n -5" gives no value for "-n".
        if (i + 1 >= m_args.size() || m_args[i + 1].compare(0, 1, "-") == 0) return nullptr;
        return m_args[i + 1].c_str();
    }
    return nullptr;
}

int ZRAppl::init() { return 1; }

ZRAppl::~ZRAppl() = default;

void ZRAppl::printUsage() {
    // With usageUnique() on, a repeated call prints nothing.
    if (usageUnique() && usageDumped()) return;
    usage();
    description();
    usageDumped(1);
}

int ZRAppl::run() { return 0; }

void ZRAppl::usage() {}

void ZRAppl::description() {}
