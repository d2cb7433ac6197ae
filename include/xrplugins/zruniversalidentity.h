#pragma once
// The request and result record of the plug-in manager: where a definition is stored (medium, handler
// and session) and four text and four number fillers whose meaning depends on the kind of object.
#include <cstdint>
#include <string>

#include "utik21/utik21types.h"
#include "xrplugins/xrpluginsexport.h"

// The storage part of an identity. The session value is the address of the live session object the
// handler names ("ZRSesDBBase" or "DbmsSession"); a negative value is stored as 0.
class XRPLUGINS_API ZRPluginPrototypeRegistry {
  public:
    ZRPluginPrototypeRegistry(std::string medium = std::string(), std::string handler = std::string(),
                              intptr_t session = 0);
    ZRPluginPrototypeRegistry(const ZRPluginPrototypeRegistry& other);

    virtual ZRPluginPrototypeRegistry& operator=(const ZRPluginPrototypeRegistry& other);
    virtual ~ZRPluginPrototypeRegistry();
    virtual std::string getStorageMedium() const;
    virtual std::string getStorageHandler() const;
    virtual intptr_t getStorageSession() const;
    virtual void setStorageMedium(std::string medium);
    virtual void setStorageHandler(std::string handler);
    virtual void setStorageSession(intptr_t session);

  private:
    std::string m_medium;
    std::string m_handler;
    intptr_t m_session = 0;
};

class XRPLUGINS_API ZRUniversalIdentity {
  public:
    ZRUniversalIdentity(std::string medium = std::string(), std::string handler = std::string(),
                        intptr_t session = 0, std::string strFiller1 = std::string(),
                        std::string strFiller2 = std::string(), std::string strFiller3 = std::string(),
                        std::string strFiller4 = std::string(), int32_t lFiller1 = 0, int32_t lFiller2 = 0,
                        int32_t lFiller3 = 0, int32_t lFiller4 = 0);
    ZRUniversalIdentity(const ZRUniversalIdentity& other);

    virtual ZRUniversalIdentity& operator=(const ZRUniversalIdentity& other);
    virtual ~ZRUniversalIdentity();
    virtual std::string getStorageMedium() const;
    virtual std::string getStorageHandler() const;
    virtual intptr_t getStorageSession() const;
    virtual const std::string getStr_Filler1() const;
    virtual const std::string getStr_Filler2() const;
    virtual const std::string getStr_Filler3() const;
    virtual const std::string getStr_Filler4() const;
    virtual int32_t getL_Filler1() const;
    virtual int32_t getL_Filler2() const;
    virtual int32_t getL_Filler3() const;
    virtual int32_t getL_Filler4() const;
    virtual void setStorageMedium(std::string medium);
    virtual void setStorageHandler(std::string handler);
    virtual void setStorageSession(intptr_t session);
    virtual void setStr_Filler1(std::string value);
    virtual void setStr_Filler2(std::string value);
    virtual void setStr_Filler3(std::string value);
    virtual void setStr_Filler4(std::string value);
    virtual void setL_Filler1(int32_t value);
    virtual void setL_Filler2(int32_t value);
    virtual void setL_Filler3(int32_t value);
    virtual void setL_Filler4(int32_t value);

    // Logs one message of the plug-in manager ("PluginAPILog", flag 64), with `text` as its one
    // parameter when not null. Reads nothing of the record and sets no process-wide error.
    void logErrorMessage(QORV::UTIK::UserMessageIndex index, const char* text) const;

  private:
    std::string strFiller1;
    std::string strFiller2;
    std::string strFiller3;
    std::string strFiller4;
    int32_t lFiller1 = 0;
    int32_t lFiller2 = 0;
    int32_t lFiller3 = 0;
    int32_t lFiller4 = 0;
    ZRPluginPrototypeRegistry storage;
};
