#pragma once
// The result of a user exit: a long, a double or an owned byte array, with an error number and an
// optional error text. Exit libraries build it; the engine reads it.
#include "xrengine/xrengineexport.h"

enum ZREnumExitRetType : int { ZR_EXIT_RET_NONE = 0, ZR_EXIT_RET_LONG = 1, ZR_EXIT_RET_DOUBLE = 2, ZR_EXIT_RET_BYTES = 3 };

class XRENGINE_API ZRExitRet {
  public:
    ZRExitRet();
    ZRExitRet(long value, int errorNumber);
    ZRExitRet(double value, int errorNumber);
    // Copies length bytes; null bytes or a negative length store no value and set error number 1.
    ZRExitRet(const char* bytes, long length, int errorNumber);
    ZRExitRet(const ZRExitRet& other);
    ~ZRExitRet();

    ZRExitRet& operator=(const ZRExitRet& other);
    ZRExitRet& operator=(long value);
    ZRExitRet& operator=(double value);

    // As the byte-array constructor with error number 0; the error text is released.
    void SetByteArrayValue(const char* bytes, long length);
    // Error number 0 is refused (logged on the error log); otherwise sets it and copies a non-null text.
    void SetError(int errorNumber, const char* text);
    int GetErrorNumber() const { return errorNumber; }
    // The error text, "" when none.
    const char* GetErrorMsg() const { return errorText != nullptr ? errorText : ""; }

  private:
    // Read by the engine's user-exit control (and by tests, through a reader of their own).
    friend class ZRFOutCtrlUserExit;
    friend class ExitRetReader;
    ZREnumExitRetType GetRetType() const;
    long GetLongValue() const;
    const char* GetCharValue() const;
    double GetDoubleValue() const;
    long GetValueLen() const;
    int WasSuccessful() const;

    void ReleaseBytes();
    void ReleaseText();
    void StoreBytes(const char* bytes, long length, int error);

    ZREnumExitRetType type;
    int errorNumber;
    union {
        long longValue;
        double doubleValue;
        char* bytes;
    } value;
    long valueLength;
    char* errorText;
    int errorTextCapacity;
};
