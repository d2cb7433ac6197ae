#pragma once
// The shape of every stored object of the plug-in manager: an identity holding its values, a link to
// the object it belongs to, and five operations on the store.
#include <cstdint>
#include <string>

#include "xrplugins/zruniversalidentity.h"

class ZRPluginObject {
  public:
    explicit ZRPluginObject(const ZRUniversalIdentity& identity);
    ZRPluginObject(const ZRPluginObject&) = delete;

    // Takes the source's identity, and its parent only when it has one.
    virtual ZRPluginObject& operator=(const ZRPluginObject& other);
    virtual ~ZRPluginObject();
    virtual bool create() = 0;
    virtual bool update(const ZRPluginObject& newValues) = 0;
    // The n-th object, counting from 1.
    virtual bool retrieve(int32_t n) = 0;
    // Negative on failure.
    virtual int32_t getNumberOf() = 0;
    virtual bool remove() = 0;

    // Not owned; it must outlive every call on this object that reads it.
    ZRPluginObject* setParent(ZRPluginObject* parent);
    ZRPluginObject* getParent() const { return parent; }
    ZRUniversalIdentity& getIdentity() { return identity; }
    const ZRUniversalIdentity& getIdentity() const { return identity; }

    // The fillers of the identity; the classes above read and write their values through these.
    std::string getStr_Filler1() const { return identity.getStr_Filler1(); }
    std::string getStr_Filler2() const { return identity.getStr_Filler2(); }
    std::string getStr_Filler3() const { return identity.getStr_Filler3(); }
    std::string getStr_Filler4() const { return identity.getStr_Filler4(); }
    int32_t getL_Filler1() const { return identity.getL_Filler1(); }
    int32_t getL_Filler2() const { return identity.getL_Filler2(); }
    int32_t getL_Filler3() const { return identity.getL_Filler3(); }
    int32_t getL_Filler4() const { return identity.getL_Filler4(); }
    void setStr_Filler1(std::string value) { identity.setStr_Filler1(std::move(value)); }
    void setStr_Filler2(std::string value) { identity.setStr_Filler2(std::move(value)); }
    void setStr_Filler3(std::string value) { identity.setStr_Filler3(std::move(value)); }
    void setStr_Filler4(std::string value) { identity.setStr_Filler4(std::move(value)); }
    void setL_Filler1(int32_t value) { identity.setL_Filler1(value); }
    void setL_Filler2(int32_t value) { identity.setL_Filler2(value); }
    void setL_Filler3(int32_t value) { identity.setL_Filler3(value); }
    void setL_Filler4(int32_t value) { identity.setL_Filler4(value); }

  private:
    ZRUniversalIdentity identity;
    ZRPluginObject* parent = nullptr;
};

// Plug-ins and their instances. A virtual base all the way, so a database object holds one identity
// and one parent link.
class ZRPluginTemplate : public virtual ZRPluginObject {
  public:
    explicit ZRPluginTemplate(const ZRUniversalIdentity& identity);
    virtual ZRPluginTemplate& operator=(const ZRPluginTemplate& other);
    virtual const char* getClassName() const;
    ~ZRPluginTemplate() override;
};

// Parameter templates and values.
class ZRParameterTemplate : public virtual ZRPluginObject {
  public:
    explicit ZRParameterTemplate(const ZRUniversalIdentity& identity);
    virtual ZRParameterTemplate& operator=(const ZRParameterTemplate& other);
    ~ZRParameterTemplate() override;
};
