#pragma once
#include <pvx26tools/pvx26toolsapi.h>

#include <string>
#include <vector>

// The program's arguments. An option is present when some argument equals it exactly (same case);
// its value is the argument after it, missing when there is none or when that argument begins with "-".
class PVX26TOOLS_API ZRCmdLine {
  public:
    void set(int argc, char** argv);
    int argc() const { return static_cast<int>(m_args.size()); }
    // The argument at the index, null past the end.
    const char* arg(int index) const;
    // Argument 0, or "" when there is none.
    const char* programName() const;
    bool present(const char* option) const;
    // The value after the first occurrence of the option, or null when missing.
    const char* value(const char* option) const;

  private:
    std::vector<std::string> m_args;
};

// The process-wide command line, filled by main.
extern PVX26TOOLS_API ZRCmdLine cmdLine;

// Base of a program's application object. The virtual operations keep their historical order.
class PVX26TOOLS_API ZRAppl {
  public:
    ZRAppl() = default;
    virtual int init();
    virtual ~ZRAppl();
    // Writes usage() then description(), once only when usageUnique is set.
    virtual void printUsage();
    virtual int run();
    virtual void usage();
    virtual void description();
    virtual int argsRequired() const { return m_argsRequired; }
    virtual void argsRequired(int value) { m_argsRequired = value; }
    virtual int usageDumped() const { return m_usageDumped; }
    virtual void usageDumped(int value) { m_usageDumped = value; }
    virtual int usageUnique() const { return m_usageUnique; }
    virtual void usageUnique(int value) { m_usageUnique = value; }

    ZRAppl(const ZRAppl&) = delete;
    ZRAppl& operator=(const ZRAppl&) = delete;

  private:
    int m_argsRequired = 0;
    int m_usageDumped = 0;
    int m_usageUnique = 0;
};
