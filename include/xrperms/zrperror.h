#pragma once
// The permission manager's error object: a type and the last database and API error numbers.
#include <cstdint>
#include <string>

#include "xrperms/xrpermsexport.h"

enum ZRPErrorTypes : int32_t {
    ZRPErrorDb = 1,   // database errors, -5500 (none) to -5520
    ZRPErrorApi = 2,  // argument and rights errors, -5000 (none) to -5022
};

class XRPERMS_API ZRPError {
  public:
    // Type API, both numbers "no error"; registers the message catalogue.
    ZRPError();
    ~ZRPError();
    ZRPError(const ZRPError&) = default;
    ZRPError& operator=(const ZRPError&) = default;

    // The database number for a database error, else the API number.
    int GetErrorNo() const;
    ZRPErrorTypes GetErrorType() const { return m_type; }
    // Stores the type and the number under it; the other number keeps its value. File and line are
    // not kept. The database's reason goes.
    void SetErrorNo(char* file, int line, ZRPErrorTypes type, int number);
    void SetErrorNo(ZRPErrorTypes type, int number);
    // The database's own words for the statement, begin or commit it refused during the change that set
    // the current number; GetErrorMessage gives them after the number's text.
    void SetDatabaseReason(std::string reason) { m_dbReason = std::move(reason); }
    const std::string& GetDatabaseReason() const { return m_dbReason; }

    // Logs the user message of a number (flag 256, source "zrerr"); numbers without a message log
    // nothing. Stores it as the thread's error when flag 256 counts as an error.
    void SetUserMessage(int number);
    // The text of the current number's message ("" when it has none), followed by ": " and the
    // database's reason when there is one. Valid until the object's or the thread's next call.
    const char* GetErrorMessage();

  private:
    ZRPErrorTypes m_type;
    int32_t m_dbError;
    int32_t m_apiError;
    std::string m_dbReason;
    std::string m_text;
};

// Database error numbers.
enum : int32_t {
    ZRP_DB_NO_ERROR = -5500,
    ZRP_DB_COUNTER = -5501,
    ZRP_DB_COUNTER_UPDATE = -5502,
    ZRP_DB_NODE = -5503,
    ZRP_DB_KIND = -5504,
    ZRP_DB_GRANT_INSERT = -5505,
    ZRP_DB_GRANT_NOT_FOUND = -5506,
    ZRP_DB_GRANT_DELETE = -5507,
    ZRP_DB_SESSION_USER = -5508,
    ZRP_DB_USER_UNKNOWN = -5509,
    ZRP_DB_PARTICIPANT_INSERT = -5511,
    ZRP_DB_RIGHT_INSERT = -5512,
    ZRP_DB_RIGHT_NOT_FOUND = -5513,
    ZRP_DB_LIST_READ = -5514,
    ZRP_DB_RIGHT_UPDATE = -5515,
    ZRP_DB_HOLDER_CHANGE = -5517,
    ZRP_DB_RIGHTS_DELETE = -5518,
    ZRP_DB_NO_RIGHTS = -5519,
    ZRP_DB_KEY_RENAME = -5520,
};

// API error numbers.
enum : int32_t {
    ZRP_API_NO_ERROR = -5000,
    ZRP_API_NEXT_ID = -5001,
    ZRP_API_PERMISSION = -5002,
    ZRP_API_NODE = -5003,
    ZRP_API_LEVEL = -5004,
    ZRP_API_KIND = -5005,
    ZRP_API_ADD_KEY = -5006,
    ZRP_API_PATH = -5007,
    ZRP_API_USER_ID = -5009,
    ZRP_API_ADD_USER = -5010,
    ZRP_API_ADD_RIGHT = -5011,
    ZRP_API_LOAD_RIGHT = -5012,
    ZRP_API_RIGHT_HELD = -5013,
    ZRP_API_CHANGE_USER = -5014,
    ZRP_API_DELETE_RIGHTS = -5015,
};
