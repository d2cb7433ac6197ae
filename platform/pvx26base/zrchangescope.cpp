#include "pvx26base/zrchangescope.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <utility>

namespace zr::db {

// One open change or caller's unit of this thread. Frames of one session and transaction nest: the
// outermost (the root) is the one that takes the whole back.
class ChangeFrame {
  public:
    ZRSesDBBase* session = nullptr;
    uint64_t transaction = 0;
    bool unit = false;
    // A root change in the caller's transaction: takes its writes back to a mark of its own.
    bool marks = false;
    bool wrote = false;
    bool spoilt = false;
    std::string mark;
    bool markRefused = false;
    std::vector<ZRSqlError> markErrors;
    ChangeFrame* parent = nullptr;
    // The frame opened before this one on the thread (any session).
    ChangeFrame* below = nullptr;
};

namespace {

// The thread's open frames, newest first. A plain pointer: a caller's unit may outlive the thread's
// objects at the process's exit.
thread_local ChangeFrame* t_top = nullptr;
std::atomic<uint64_t> g_marks{0};

// The innermost open frame of the session's open transaction.
ChangeFrame* innermost(const ZRSesDBBase& session) {
    if (t_top == nullptr || !session.inTransaction()) return nullptr;
    const uint64_t transaction = session.transactionNumber();
    for (ChangeFrame* f = t_top; f != nullptr; f = f->below) {
        if (f->session == &session && f->transaction == transaction) return f;
    }
    return nullptr;
}

void push(ChangeFrame* frame) {
    frame->parent = innermost(*frame->session);
    frame->transaction = frame->session->transactionNumber();
    frame->below = t_top;
    t_top = frame;
}

void pop(ChangeFrame* frame) {
    for (ChangeFrame** at = &t_top; *at != nullptr; at = &(*at)->below) {
        if (*at == frame) {
            *at = frame->below;
            return;
        }
    }
}

std::vector<ZRSqlError> recordedErrors(const ZRSesDBBase& session) {
    std::vector<ZRSqlError> errors;
    for (int i = 0; i < session.getErrorCount(); ++i) errors.push_back(*session.getError(i));
    return errors;
}

// A statement that reads only: it changes nothing a mark would have to take back.
bool readsOnly(const char* sql) {
    if (sql == nullptr) return true;
    while (*sql == '(' || std::isspace(static_cast<unsigned char>(*sql))) ++sql;
    for (const char* verb : {"SELECT", "VALUES", "SHOW", "EXPLAIN", "PRAGMA"}) {
        const size_t n = std::strlen(verb);
        if (strncasecmp(sql, verb, n) == 0 && !std::isalnum(static_cast<unsigned char>(sql[n])) && sql[n] != '_') {
            // PRAGMA name = value writes a setting; a bare PRAGMA name reads it.
            return std::strcmp(verb, "PRAGMA") != 0 || std::strchr(sql, '=') == nullptr;
        }
    }
    return false;
}

// Goes back to the mark and lets it go, leaving the session's recorded errors as they were.
void endMark(ZRSesDBBase& session, const std::string& mark, bool back) {
    if (!session.inTransaction()) return;
    std::vector<ZRSqlError> errors = recordedErrors(session);
    if (!back || session.rollbackToSavepoint(mark.c_str()) == 1) session.releaseSavepoint(mark.c_str());
    session.restoreErrors(std::move(errors));
}

}  // namespace

ChangeScope::ChangeScope(ZRSesDBBase* session, bool withDuplicates)
    : m_session(session), m_refused(session, withDuplicates) {
    if (session == nullptr) return;
    if (ChangeFrame* around = innermost(*session)) {
        // Part of the change or unit around it, whose transaction already holds the turn (a caller's
        // unit whose transaction does not hold it yet takes it here, before this change reads).
        if (around->unit && session->takeWritersTurn() != 1) {
            m_begun = false;
            m_failure = Failure::Begin;
            m_errors = recordedErrors(*session);
            return;
        }
    } else if (session->inTransaction()) {
        // The caller's transaction holds the writers' turn from here on, as one of our own does from
        // its begin: every id the change uses is read under it.
        if (session->takeWritersTurn() != 1) {
            m_begun = false;
            m_failure = Failure::Begin;
            m_errors = recordedErrors(*session);
            return;
        }
    } else {
        if (session->beginTransaction() != 1) {
            m_begun = false;
            m_failure = Failure::Begin;
            m_errors = recordedErrors(*session);
            return;
        }
        m_own = true;
    }
    m_refused.restart();
    m_frame = new ChangeFrame;
    m_frame->session = session;
    push(m_frame);
    m_frame->marks = !m_own && m_frame->parent == nullptr;
}

ChangeScope::~ChangeScope() {
    if (m_ended || !m_begun || m_session == nullptr) return;
    // A lost connection throws from the rollback; the transaction went with it.
    try {
        end(false);
    } catch (...) {
    }
    if (m_frame != nullptr) {
        pop(m_frame);
        delete m_frame;
        m_frame = nullptr;
    }
}

bool ChangeScope::refused() const { return m_refused.any(); }

bool ChangeScope::end(bool succeeded) {
    if (m_ended) return false;
    m_ended = true;
    if (!m_begun) return false;
    if (m_session == nullptr) return succeeded;
    ChangeFrame frame = *m_frame;
    pop(m_frame);
    delete m_frame;
    m_frame = nullptr;
    ZRSesDBBase& session = *m_session;

    bool failed = !succeeded || frame.spoilt;
    if (m_refused.any()) {
        failed = true;
        m_failure = Failure::Statement;
        m_errors = m_refused.errors();
    } else if (frame.markRefused) {
        failed = true;
        m_failure = Failure::Statement;
        m_errors = frame.markErrors;
    }

    if (frame.parent != nullptr) {
        // The change or unit around this one takes back what this one left.
        if (failed && frame.wrote && frame.parent->transaction == session.transactionNumber()) {
            frame.parent->spoilt = true;
            m_tookBack = true;
        }
        if (!m_errors.empty()) session.restoreErrors(m_errors);
        return !failed;
    }
    if (!m_own) {
        if (!frame.mark.empty()) endMark(session, frame.mark, failed);
        m_tookBack = failed && frame.wrote;
        if (!m_errors.empty()) session.restoreErrors(m_errors);
        return !failed;
    }
    if (!failed) {
        if (session.commitTransaction() == 1) return true;
        m_failure = Failure::Commit;
        m_errors = recordedErrors(session);
    }
    m_tookBack = true;
    session.rollbackTransaction();
    session.restoreErrors(m_errors);
    return false;
}

CallerUnit::CallerUnit(ZRSesDBBase* session) {
    if (session == nullptr || !session->inTransaction()) return;
    m_frame = new ChangeFrame;
    m_frame->session = session;
    m_frame->unit = true;
    push(m_frame);
}

CallerUnit::~CallerUnit() {
    if (m_frame == nullptr) return;
    pop(m_frame);
    delete m_frame;
}

bool CallerUnit::spoilt() const { return m_frame != nullptr && m_frame->spoilt; }

void CallerUnit::restart() {
    if (m_frame == nullptr) return;
    m_frame->spoilt = false;
    m_frame->wrote = false;
}

bool beforeWrite(ZRSesDBBase& session, const char* sql) {
    if (t_top == nullptr || readsOnly(sql)) return true;
    ChangeFrame* frame = innermost(session);
    if (frame == nullptr) return true;
    ChangeFrame* root = frame;
    for (ChangeFrame* f = frame; f != nullptr; f = f->parent) {
        f->wrote = true;
        root = f;
    }
    if (!root->marks || !root->mark.empty()) return true;
    if (root->markRefused) {
        session.restoreErrors(root->markErrors);
        return false;
    }
    // A name of its own: marks of changes of other sessions, or of a caller, never hide one another.
    std::string name = "zr_call_" + std::to_string(++g_marks);
    if (session.savepoint(name.c_str()) != 1) {
        root->markRefused = true;
        root->markErrors = recordedErrors(session);
        return false;
    }
    root->mark = std::move(name);
    return true;
}

}  // namespace zr::db
