#pragma once
// Collects the messages logged on this thread while it lives, for tests of every library: each record's
// code, index, parameters, log name, flag, source and line.
#include <utik21/logobject.h>
#include <utik21/usermessage.h>

#include <string>
#include <vector>

namespace qorv::testing {

class Messages {
  public:
    Messages() : m_capture(m_list), m_scope(m_capture) {}
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;
    // Expected messages are not passed on to the log.
    ~Messages() { m_list.Clear(); }

    size_t Count() const { return m_list.size(); }
    bool Empty() const { return m_list.empty(); }
    // The records in posting order.
    std::vector<const QORV::UTIK::LogMessage*> Records() const {
        std::vector<const QORV::UTIK::LogMessage*> records;
        for (const auto& record : m_list) records.push_back(&record);
        return records;
    }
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
    // The first record with the code, or null.
    const QORV::UTIK::LogMessage* FirstRecord(int code) const {
        for (const auto& record : m_list)
            if (record.GetCode() == code) return &record;
        return nullptr;
    }
    const QORV::UTIK::UserMessage* First(int code) const {
        const QORV::UTIK::LogMessage* record = FirstRecord(code);
        return record == nullptr ? nullptr : &record->GetMessage();
    }
    // The texts of a message's parameters, in order.
    static std::vector<std::string> Parameters(const QORV::UTIK::UserMessage& message) {
        std::vector<std::string> texts;
        for (const auto& p : message.GetParameters()) texts.push_back(p.GetString());
        return texts;
    }
    void Clear() { m_list.Clear(); }

  private:
    QORV::UTIK::MessageListLog m_list;
    QORV::UTIK::LogMessageCapture m_capture;
    QORV::UTIK::ScopeLogger m_scope;
};

}  // namespace qorv::testing
