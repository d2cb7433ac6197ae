#pragma once
// Small value types of the engine: counted byte strings of literals and their pairs (substitution
// tables), the entries of the output format-control index and of an output group's name/value list.
#include <cstdint>

// A counted byte string; a NUL always follows the used bytes.
class NBinType {
  public:
    NBinType(int length, const char* bytes);
    NBinType(int length, int outputDataTypeId, int literalDataTypeId, const char* bytes);
    ~NBinType();
    NBinType(const NBinType&) = delete;
    NBinType& operator=(const NBinType&) = delete;

    void Assign(int length, const char* bytes);
    // A shorter string orders first; at equal lengths the first differing byte decides.
    int Compare(const NBinType& other) const;

    int GetLength() const { return length; }
    const char* GetBytes() const { return bytes; }
    int GetOutputDataTypeId() const { return outputDataTypeId; }
    int GetLiteralDataTypeId() const { return literalDataTypeId; }

  private:
    int capacity;
    int length;
    char* bytes;
    int outputDataTypeId = 0;
    int literalDataTypeId = 0;
};

// The in and out literals of one substitution; pairs order by their in member.
class NBinTypePair {
  public:
    NBinTypePair(int inLength, int inOutputDataTypeId, int inLiteralDataTypeId, const char* inBytes,
                 int outLength, int outOutputDataTypeId, int outLiteralDataTypeId, const char* outBytes);
    const NBinType& GetIn() const { return in; }
    const NBinType& GetOut() const { return out; }
    int Compare(const NBinTypePair& other) const { return in.Compare(other.in); }

  private:
    NBinType in;
    NBinType out;
};

// Base of the objects an IFmtCtrl entry may own.
class IFmtCtrlObject {
  public:
    virtual ~IFmtCtrlObject() = default;
};

// An entry of the output format-control index: a name and an object, deleted with the entry only
// when the entry owns it.
class IFmtCtrl {
  public:
    IFmtCtrl(const char* name, IFmtCtrlObject* object);
    ~IFmtCtrl();
    IFmtCtrl(const IFmtCtrl&) = delete;
    IFmtCtrl& operator=(const IFmtCtrl&) = delete;

    void SetOwnsObject(int flag) { ownsObject = flag; }
    const char* GetName() const { return name; }
    IFmtCtrlObject* GetObject() const { return object; }
    int Compare(const IFmtCtrl& other) const;

  private:
    int ownsObject = 0;
    char* name;
    IFmtCtrlObject* object;
};

// An entry of an output group's sorted name/value list.
class FieldFormat {
  public:
    FieldFormat(const char* name, const char* value);
    ~FieldFormat();
    FieldFormat(const FieldFormat&) = delete;
    FieldFormat& operator=(const FieldFormat&) = delete;

    // Replaces the value (an entry built without one gets one).
    void SetValue(const char* text);
    const char* GetName() const { return name; }
    const char* GetValue() const { return value; }
    // Byte order of the names: -1, 0 or 1.
    static int Compare(const FieldFormat& a, const FieldFormat& b);
    int Compare(const FieldFormat& other) const { return Compare(*this, other); }

  private:
    char* name;
    char* value;
};
