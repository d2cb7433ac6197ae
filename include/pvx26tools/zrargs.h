#pragma once
#include <pvx26tools/pvx26toolsapi.h>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

// An integer argument.
class PVX26TOOLS_API IntArg {
  public:
    IntArg(int32_t value = 0) : m_value(value) {}
    virtual ~IntArg();
    int32_t intget() const { return m_value; }
    // Negative, 0 or positive as this value is below, equal to or above the other.
    int compare(int32_t other) const { return m_value < other ? -1 : (m_value > other ? 1 : 0); }
    int compare(const IntArg& other) const { return compare(other.m_value); }
    // The order of the system's sorted arrays.
    int Compare(const IntArg& other) const { return compare(other); }

  private:
    int32_t m_value;
};

// A text argument; a null text is taken as empty.
class PVX26TOOLS_API StringArg {
  public:
    StringArg(const char* text = nullptr);
    StringArg(const char* text, size_t length);
    virtual ~StringArg();
    const char* strget() const { return m_text.c_str(); }
    size_t length() const { return m_text.size(); }
    // Byte-wise comparison as unsigned characters: negative, 0 or positive.
    int compare(const StringArg& other) const;
    int compare(const char* text) const;
    // The order of the system's sorted arrays.
    int Compare(const StringArg& other) const { return compare(other); }

  private:
    std::string m_text;
};

// A name with its id, ordered by name.
class PVX26TOOLS_API ZRNameId {
  public:
    ZRNameId(const char* name = nullptr, int32_t id = 0);
    virtual ~ZRNameId();
    const char* getName() const { return m_name.c_str(); }
    int32_t getId() const { return m_id; }
    // Byte-wise comparison of the names as unsigned characters.
    int compare(const ZRNameId& other) const;
    int compare(const char* name) const;
    // The order of the system's sorted arrays.
    int Compare(const ZRNameId& other) const { return compare(other); }

  private:
    std::string m_name;
    int32_t m_id;
};

// Opaque persistent-storage handle; OptionSet does not use one.
class ZRADR;

// Named text options. Names are non-empty and contain neither '=' nor a line end; values
// contain no line end. Written and read as "name=value" lines in name order.
class PVX26TOOLS_API OptionSet {
  public:
    OptionSet() = default;
    OptionSet(const OptionSet&) = default;
    OptionSet& operator=(const OptionSet&) = default;
    virtual ~OptionSet();

    // Writes one "name=value" line per option; 1 on success, 0 when the stream failed.
    virtual int put(std::ostream& os);
    // Reads "name=value" lines up to the end of the stream (blank lines are skipped) and sets
    // those options; 1 on success. A malformed line or a stream error gives 0 and sets nothing.
    virtual int get(std::istream& is);
    // Writes the options to standard error, for diagnosis.
    virtual void dump();

    // Sets or replaces an option; 1 on success, 0 for a bad name or value (nothing changed).
    int setopt(const char* name, const char* value);
    // The option's value, null when it is not set. Valid until the option changes.
    const char* getopt(const char* name) const;

  protected:
    // Persistent storage is not provided: both return 0.
    virtual int store(ZRADR* adr);
    virtual int adr(ZRADR* adr);

  private:
    std::map<std::string, std::string> m_options;
};
