#pragma once
// One queued raw input message.
#include <cstddef>
#include <cstdint>
#include <cstring>

class InMsg {
  public:
    // With copy non-zero the bytes are copied into an owned block; otherwise the caller's bytes are
    // used in place and must outlive the parse. The name holds at most 120 characters.
    InMsg(const char* formatName, const char* data, int32_t length, int copy);
    ~InMsg();
    // Makes a kept message a fresh one as the constructor does; a copy reuses the kept block when
    // the bytes fit.
    void Assign(const char* formatName, const char* data, int32_t length, int copy);
    // The same with the name's length known (at most 120).
    void Assign(const char* name, size_t nameLength, const char* bytes, int32_t len, int copy) {
        length = len < 0 ? 0 : len;
        if (nameLength > 0) memcpy(formatName, name, nameLength);
        formatName[nameLength] = '\0';
        formatNameLength = nameLength;
        data = nullptr;
        ownsCopy = false;
        if (copy != 0)
            AssignCopy(bytes);
        else
            data = bytes ? bytes : "";
    }
    InMsg(const InMsg&) = delete;
    InMsg& operator=(const InMsg&) = delete;

    // False when the copy of the bytes could not be allocated.
    bool IsValid() const { return data != nullptr; }
    int32_t GetLength() const { return length; }
    const char* GetFormatName() const { return formatName; }
    size_t GetFormatNameLength() const { return formatNameLength; }
    const char* GetData() const { return data; }
    bool OwnsCopy() const { return ownsCopy; }

  private:
    // Copies the bytes into the kept block (made or grown as needed); data stays null without memory.
    void AssignCopy(const char* bytes);

    int32_t length;
    char formatName[121];
    size_t formatNameLength = 0;
    const char* data;
    bool ownsCopy;
    char* block = nullptr;  // the copy of the bytes, kept across Assign
    size_t blockSize = 0;
};
