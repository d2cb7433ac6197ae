#pragma once
#include <cstdint>

#include "xrengine/xrengineexport.h"

// A name and a value text of at most `size` characters each (120 by default). Arrays of pairs end
// with one pair made null by MakeNull; readers stop at the first pair whose name is null.
struct XRENGINE_API NameValuePair {
    char* name;
    char* value;
    int32_t size;

    NameValuePair();
    explicit NameValuePair(int size);
    NameValuePair(const NameValuePair& other);
    NameValuePair& operator=(const NameValuePair& other);
    ~NameValuePair();

    // Copies at most size characters of each text (null copies as the empty text); a buffer
    // already freed by MakeNull is skipped.
    void Set(const char* name, const char* value);
    // Frees both texts and leaves both pointers null.
    void MakeNull();
};
