#pragma once
#include <memory>
#include <string>

#include "pvx26base/pvx26base.h"
#include "testing/dbfixture.h"

namespace qorv::testing {

// Two real database users of a test database, each with a session of its own, and a third name that
// is no user. SQLite: the names "qa_owner", "qa_other" and "qa_nobody"; each user's session knows both
// users (its temporary ZR_DB_USERS). PostgreSQL: two LOGIN roles with fresh names ("qa" + 8 hex
// digits + "_owner"/"_other"), granted the table rights of the public schema, removed on destruction
// with what they own in this database. The users' sessions close before the users go.
class TestUsers {
  public:
    // Null with the reason in *why when the users cannot be made or cannot log in.
    static std::unique_ptr<TestUsers> create(TestDatabase& db, std::string* why);
    ~TestUsers();
    TestUsers(const TestUsers&) = delete;
    TestUsers& operator=(const TestUsers&) = delete;

    const std::string& ownerName() const { return m_owner; }
    const std::string& otherName() const { return m_other; }
    // Neither a database user nor a participant.
    const std::string& nobodyName() const { return m_nobody; }
    ZRSesDBBase& owner() { return *m_ownerSession; }
    ZRSesDBBase& other() { return *m_otherSession; }

    // True for a name the kit may put into a role statement: [a-z0-9_], 1 to 32 characters.
    static bool validName(const std::string& name);
    // A new role name of a fixed length whatever the process id or database: "qa" + 8 hex digits +
    // "_" + `purpose` (at most 21 characters of [a-z0-9_]), so it always fits a participant.
    static std::string freshRoleName(const std::string& purpose);

  private:
    explicit TestUsers(TestDatabase& db) : m_db(db) {}
    void drop();

    TestDatabase& m_db;
    std::string m_owner, m_other, m_nobody;
    bool m_rolesMade = false;
    std::unique_ptr<ZRSesDBBase> m_ownerSession, m_otherSession;
};

// Ten "\xE9" (e acute) as ISO-8859-1 and as UTF-8 bytes: the letters of a user name outside ASCII.
void tenAccentedLetters(std::string* latin, std::string* utf8);

// A user named with ten letters outside ASCII and a fresh tag ("_" + 8 hex digits), as this
// (ISO-8859-1) process and as a UTF-8 program give the name. On PostgreSQL make() creates a LOGIN role
// of that name through the database's session, dropped when this goes: close its sessions first.
class AccentedUser {
  public:
    AccentedUser();
    ~AccentedUser();
    AccentedUser(const AccentedUser&) = delete;
    AccentedUser& operator=(const AccentedUser&) = delete;

    // Nothing on SQLite; false with the reason in *why when the role cannot be made.
    bool make(TestDatabase& db, std::string* why);

    std::string latin, utf8;

  private:
    TestDatabase* m_roleOf = nullptr;
};

// A DbTest with two users: made in SetUp, removed in TearDown before the database goes. When
// QORV_TEST_PG is set but the server refuses the roles or their logins, the cases fail with that
// reason.
class TwoUserDbTest : public DbTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    TestUsers& users() { return *m_users; }
    ZRSesDBBase& ownerSession() { return m_users->owner(); }
    ZRSesDBBase& otherSession() { return m_users->other(); }
    const std::string& ownerName() const { return m_users->ownerName(); }
    const std::string& otherName() const { return m_users->otherName(); }
    const std::string& nobodyName() const { return m_users->nobodyName(); }

  private:
    std::unique_ptr<TestUsers> m_users;
};

}  // namespace qorv::testing
