#pragma once
#include "xrengine/xrengineexport.h"

class ZRUserFunction;

// The client's user functions, by key, kept sorted by key (byte order). Neither the functions nor
// the key texts are owned or copied: the caller keeps both alive while the collection is in use.
// It is filled before it is handed to a Formatter and only read afterwards.
class XRENGINE_API ZRFunctionKeyPairCollection {
  public:
    struct Pair {
        ZRUserFunction* function;
        const char* key;
    };

    ZRFunctionKeyPairCollection();
    ~ZRFunctionKeyPairCollection();
    // Copies the pairs (both objects then have registries of their own).
    ZRFunctionKeyPairCollection(const ZRFunctionKeyPairCollection& other);
    ZRFunctionKeyPairCollection& operator=(const ZRFunctionKeyPairCollection& other);

    // 1 when stored; 0 when the key is null, a pair with this key and a function is present, or the
    // collection is full and cannot grow.
    int AddPair(ZRUserFunction* function, const char* key);
    // The function stored under key, or null.
    ZRUserFunction* Lookup(const char* key) const;

    int Count() const;
    int Capacity() const;

  private:
    struct Registry;
    Registry* registry;
};
