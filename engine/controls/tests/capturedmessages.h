#pragma once
// Collects the engine messages reported on this thread while it lives.
#include <utik21/logobject.h>
#include <utik21/usermessage.h>

#include <vector>

class Messages {
  public:
    Messages() : m_capture(m_list), m_scope(m_capture) {}
    // Expected messages are not passed on to the log.
    ~Messages() { m_list.Clear(); }
    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const auto& record : m_list) codes.push_back(record.GetCode());
        return codes;
    }
    bool Has(int code) const {
        for (int c : Codes())
            if (c == code) return true;
        return false;
    }
    const QORV::UTIK::UserMessage* First(int code) const {
        for (const auto& record : m_list)
            if (record.GetCode() == code) return &record.GetMessage();
        return nullptr;
    }

  private:
    QORV::UTIK::MessageListLog m_list;
    QORV::UTIK::LogMessageCapture m_capture;
    QORV::UTIK::ScopeLogger m_scope;
};
