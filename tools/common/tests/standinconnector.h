#pragma once
// A formatter manager connector for the runs of the tools' tests that answers as the situation needs:
// no session, a session that is not usable, a failure to connect, or a real session on which no
// formatter manager opens.
#include <memory>
#include <string>
#include <utility>

#include "fmgrconnector.h"

namespace qorv::testing {

class StandInConnector : public qorv::tools::FormatterManagerConnector {
  public:
    enum Answer { kNoSession, kUnusable, kThrows, kNoManager };
    // kThrows fails with the exit status and reason given.
    StandInConnector(Answer answer, int failureStatus, std::string failure)
        : m_answer(answer), m_failureStatus(failureStatus), m_failure(std::move(failure)) {}

    qorv::tools::Connection connect(const std::string& context, const std::string& locator,
                                    const std::string& entry) override {
        m_entry = entry;
        switch (m_answer) {
            case kNoSession:
                return qorv::tools::Connection::FromContext(nullptr, nullptr);
            case kUnusable:
                return qorv::tools::Connection::FromSession(std::make_unique<DbmsSession>(nullptr));
            case kThrows:
                return qorv::tools::Connection::Failure(m_failureStatus, m_failure);
            case kNoManager:
                break;
        }
        return FormatterManagerConnector::connect(context, locator, entry);
    }
    ZRFMgrDB* openFormatterManager(ZRSesDBBase* session) override {
        m_opened = session;
        return nullptr;
    }
    const std::string& entry() const { return m_entry; }
    ZRSesDBBase* opened() const { return m_opened; }

  private:
    Answer m_answer;
    int m_failureStatus;
    std::string m_failure;
    std::string m_entry;
    ZRSesDBBase* m_opened = nullptr;
};

}  // namespace qorv::testing
