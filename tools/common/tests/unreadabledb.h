#pragma once
// Databases a program cannot read, for the tools' process tests: one without the tables, one whose
// table the program reads is gone, and (PostgreSQL) a role without rights on the tables. Each comes
// with the sessions.conf section that reaches it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "testing/dbfixture.h"
#include "testing/rows.h"
#include "testing/sessionsconf.h"

namespace qorv::testing {

enum class Unreadable {
    kNoSchema,  // an empty database: scripts/initdb never ran
    kNoTable,   // the schema without one table the program reads
    kNoRights,  // PostgreSQL: a login role that holds no right on the tables
    kNoRightOnTable,  // PostgreSQL: a login role that holds every right on the tables but one
};

// Lower case, for the database's texts, which name tables in either case.
inline std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

inline std::string unreadableName(Unreadable kind) {
    switch (kind) {
        case Unreadable::kNoSchema:
            return "no schema";
        case Unreadable::kNoTable:
            return "a table gone";
        case Unreadable::kNoRights:
            return "a role without rights";
        case Unreadable::kNoRightOnTable:
            return "a role without a right on one table";
    }
    return "?";
}

class UnreadableDatabase {
  public:
    // Null, with the reason in *whyNot, when the back end is not available or the case does not apply
    // to it (no rights on SQLite, whose file rights are no database rights). `table` is the one
    // renamed away for kNoTable, and the one the role may not touch for kNoRightOnTable; `prepare`
    // runs on the seeded database first, as its owner, and then `load` (which may run programs on it).
    static std::unique_ptr<UnreadableDatabase> create(Backend backend, Unreadable kind,
                                                      const std::string& table, std::string* whyNot,
                                                      void (*prepare)(ZRSesDBBase&) = nullptr,
                                                      const std::function<void(TestDatabase&)>& load = {}) {
        const bool role = kind == Unreadable::kNoRights || kind == Unreadable::kNoRightOnTable;
        if (role && backend != Backend::PostgreSQL) {
            *whyNot = "rights on tables are PostgreSQL's";
            return nullptr;
        }
        std::unique_ptr<UnreadableDatabase> u(new UnreadableDatabase);
        u->m_db = kind == Unreadable::kNoSchema ? TestDatabase::createEmpty(backend, whyNot)
                                                : TestDatabase::create(backend, true, whyNot);
        if (!u->m_db) return nullptr;
        ZRSesDBBase& admin = u->m_db->session();
        if (kind != Unreadable::kNoSchema && prepare != nullptr) prepare(admin);
        if (kind != Unreadable::kNoSchema && load) load(*u->m_db);
        if (kind == Unreadable::kNoTable) {
            const std::string sql = "ALTER TABLE " + table + " RENAME TO " + table + "_GONE";
            if (exec(admin, sql.c_str()) < 0) {
                *whyNot = sql + ": " + lastError(admin);
                return nullptr;
            }
        }
        if (role) {
            char tag[9];
            std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(std::random_device{}()));
            const std::string name = std::string("qa") + tag + "_norights";
            std::vector<std::string> statements = {"CREATE ROLE " + name + " LOGIN"};
            if (kind == Unreadable::kNoRightOnTable) {
                statements.push_back("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + name);
                statements.push_back("REVOKE ALL ON " + table + " FROM " + name);
            }
            for (const std::string& sql : statements) {
                if (exec(admin, sql.c_str()) < 0) {
                    *whyNot = sql + ": " + lastError(admin);
                    return nullptr;
                }
                u->m_role = name;
            }
        }
        u->m_kind = kind;
        u->m_table = table;
        return u;
    }

    // Gives the refused table back (renamed home, or the role's rights on it granted again) and
    // refuses `table` instead: one loaded database serves a table of cases. Cases kNoTable and
    // kNoRightOnTable only; false, with the reason in *whyNot, when the database would not.
    bool refuseInstead(const std::string& table, std::string* whyNot) {
        ZRSesDBBase& admin = m_db->session();
        std::vector<std::string> statements;
        if (m_kind == Unreadable::kNoTable) {
            statements = {"ALTER TABLE " + m_table + "_GONE RENAME TO " + m_table,
                          "ALTER TABLE " + table + " RENAME TO " + table + "_GONE"};
        } else if (m_kind == Unreadable::kNoRightOnTable) {
            statements = {"GRANT SELECT, INSERT, UPDATE, DELETE ON " + m_table + " TO " + m_role,
                          "REVOKE ALL ON " + table + " FROM " + m_role};
        } else {
            *whyNot = "only one table is refused in " + unreadableName(m_kind);
            return false;
        }
        for (const std::string& sql : statements) {
            if (exec(admin, sql.c_str()) < 0) {
                *whyNot = sql + ": " + lastError(admin);
                return false;
            }
        }
        m_table = table;
        return true;
    }

    ~UnreadableDatabase() {
        if (m_role.empty() || !m_db) return;
        std::unique_ptr<ZRSesDBBase> admin = m_db->openSession();
        // The database, and with it the role's rights, may still be there.
        const std::string owned = "DROP OWNED BY " + m_role;
        const std::string sql = "DROP ROLE IF EXISTS " + m_role;
        if (!admin || exec(*admin, owned.c_str()) < 0 || exec(*admin, sql.c_str()) < 0)
            ADD_FAILURE() << "cannot remove the role " << m_role;
    }

    TestDatabase& db() { return *m_db; }
    // The section `name` of a sessions.conf that reaches the database (as the role without rights).
    SessionsConfEntry entry(const std::string& name) const {
        SessionsConfEntry e;
        e.section = name;
        e.user = m_role;
        return e;
    }
    // Writes DIR/sessions.conf with the one section.
    std::string writeConf(const std::string& dir, const std::string& section) {
        return writeSessionsConf(dir, *m_db, {entry(section)});
    }

  private:
    UnreadableDatabase() = default;
    std::unique_ptr<TestDatabase> m_db;
    std::string m_role;
    Unreadable m_kind = Unreadable::kNoSchema;
    std::string m_table;
};

// The cases every tool is tried on, with the back end each needs.
struct UnreadableCase {
    Backend backend;
    Unreadable kind;
};
inline const std::vector<UnreadableCase>& unreadableCases() {
    static const std::vector<UnreadableCase> cases = {
        {Backend::SQLite, Unreadable::kNoSchema},     {Backend::PostgreSQL, Unreadable::kNoSchema},
        {Backend::SQLite, Unreadable::kNoTable},      {Backend::PostgreSQL, Unreadable::kNoTable},
        {Backend::PostgreSQL, Unreadable::kNoRights},
    };
    return cases;
}

// The cases of a table that a later statement of a run reads: the table gone, or (PostgreSQL) a role
// that may not touch it but may touch every other one.
inline const std::vector<UnreadableCase>& laterTableCases() {
    static const std::vector<UnreadableCase> cases = {
        {Backend::SQLite, Unreadable::kNoTable},
        {Backend::PostgreSQL, Unreadable::kNoTable},
        {Backend::PostgreSQL, Unreadable::kNoRightOnTable},
    };
    return cases;
}

}  // namespace qorv::testing
