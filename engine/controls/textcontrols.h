#pragma once
// The text field controls: substitution, default, substring, affix, length, case, justification and
// trim. Each loads its definition once in its constructor (message 1077 and an invalid control when
// that fails) and edits the value of an argument block as bytes or characters of its current
// encoding. Stored literals are brought into that encoding on the applying thread's stack.
#include "operator.h"
#include "repository.h"
#include "zrcommon/narray.h"

class NBinTypePair;
// A pad character prepared for the value's encoding (textcontrols.cpp).
struct PadUnit;

// Lengths read from a definition above this are refused at load: no value needs them, and they would
// make a control ask for a huge buffer.
inline constexpr int ZR_MAX_CONTROL_LENGTH = 1 << 24;

class Substitute : public Operator {
  public:
    Substitute(int controlId, Repository* repository);
    ~Substitute() override;
    void Dump(std::ostream& stream, int indent) override;
    int Apply(ZRFControlData* data) override;
    const char* GetClassName() const override { return "Substitute"; }

  private:
    // The entry for a key: the first of equal input literals, else the first with an empty input
    // literal, else null.
    const NBinTypePair* Find(const ZRFByte* key, unsigned length) const;

    NSearchArray<NBinTypePair>* table;
};

class Default : public Operator {
  public:
    Default(int controlId, Repository* repository);
    void Dump(std::ostream& stream, int indent) override;
    int Apply(ZRFControlData* data) override;
    const char* GetClassName() const override { return "Default"; }
    int CreatesValue() const override { return 1; }

  private:
    RepositoryLiteral literal;
};

class Substring : public Operator {
  public:
    Substring(int controlId, Repository* repository);
    void Dump(std::ostream& stream, int indent) override;
    int Apply(ZRFControlData* data) override;
    const char* GetClassName() const override { return "Substring"; }

  private:
    int ApplyCharacters(ZRFOutputControlDataOutArg& out, const PadUnit& pad) const;

    RepositoryLiteral pad;
    int start = 0;  // 0-based
    int length = 0;
    int units = 1;
};

class Affix : public Operator {
  public:
    Affix(int controlId, Repository* repository);
    void Dump(std::ostream& stream, int indent) override;
    int Apply(ZRFControlData* data) override;
    const char* GetClassName() const override { return "Affix"; }
    int CreatesValue() const override { return nullAction == 1 ? 1 : 0; }
    // What the control was loaded with, for a caller that adds the affix itself.
    const RepositoryLiteral& GetLiteral() const { return literal; }
    bool GoesBefore() const { return place == 1; }
    bool AddsToEmpty() const { return nullAction == 1; }

  private:
    RepositoryLiteral literal;
    int place = 0;
    int nullAction = 0;
};

class Length : public Operator {
  public:
    Length(int controlId, Repository* repository);
    void Dump(std::ostream& stream, int indent) override;
    int Apply(ZRFControlData* data) override;
    const char* GetClassName() const override { return "Length"; }
    // What the control was loaded with, for a caller that fits a value in a one-byte encoding itself.
    const RepositoryLiteral& GetPad() const { return pad; }
    int GetDataLength() const { return dataLength; }

  private:
    int ApplyCharacters(ZRFOutputControlDataOutArg& out, int type) const;

    RepositoryLiteral pad;
    int dataLength = 0;
    int16_t units = 0;
};

class Case : public Operator {
  public:
    Case(int controlId, Repository* repository);
    void Dump(std::ostream& stream, int indent) override;
    int Apply(ZRFControlData* data) override;
    const char* GetClassName() const override { return "Case"; }

  private:
    int caseType = 0;
};

class Justify : public Operator {
  public:
    Justify(int controlId, Repository* repository);
    void Dump(std::ostream& stream, int indent) override;
    int Apply(ZRFControlData* data) override;
    const char* GetClassName() const override { return "Justify"; }
    // The justify mode the control sets (0 leaves it as it was).
    int GetMode() const { return justifyType == 0 ? 0 : justifyType == 1 || justifyType == 2 ? justifyType : 3; }

  private:
    int justifyType = 0;
};

class Trim : public Operator {
  public:
    Trim(int controlId, Repository* repository);
    void Dump(std::ostream& stream, int indent) override;
    int Apply(ZRFControlData* data) override;
    const char* GetClassName() const override { return "Trim"; }
    // What the control was loaded with, for a caller that trims a value in a one-byte encoding itself.
    const RepositoryLiteral& GetLiteral() const { return literal; }
    int GetTrimType() const { return trimType; }

  private:
    RepositoryLiteral literal;
    int trimType = 0;
};
