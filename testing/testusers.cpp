/*
 * Gives tests database users besides the database's own administrative session.
 * TestUsers::create() picks names, makes and grants roles on PostgreSQL, and opens a session for
 * each of two users; drop() undoes this through the administrative session, both when create()
 * fails half-way and on destruction. AccentedUser handles a single role with letters outside
 * ASCII, and TwoUserDbTest ties TestUsers to a test's set-up and tear-down. The users keep a
 * reference or pointer to the TestDatabase, which must therefore outlive them.
 */
#include "testing/testusers.h"

#include <cstdio>
#include <cstdlib>
#include <random>

#include "testing/rows.h"

namespace qorv::testing {

namespace {

// PostgreSQL roles belong to the whole server, not to one database, so names need a tag that
// differs between runs. Leading zeros keep its length at eight: 0x1f gives "0000001f". The ninth
// byte of the buffer holds the terminator.
std::string randomTag() {
    std::random_device rd;
    char buf[9];
    snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(rd()));
    return buf;
}

// Runs a statement on the database's own (administrative) session; false with the reason in *why.
bool run(ZRSesDBBase& session, const std::string& sql, std::string* why) {
    // Zero is a success, since statements about roles change no rows; only a negative result is a
    // failure.
    if (exec(session, sql.c_str()) >= 0) return true;
    if (why != nullptr) *why = sql + ": " + lastError(session);
    return false;
}

}  // namespace

// "qa", eight digits and "_" take 11 characters, which leaves 21 of the allowed 32 for the
// purpose.
std::string TestUsers::freshRoleName(const std::string& purpose) {
    const std::string name = "qa" + randomTag() + "_" + purpose;
    if (!validName(name)) std::abort();  // a test's own mistake: fail loudly, never make a long role
    return name;
}

// Names go into statements unquoted, where PostgreSQL folds capitals to lower case, so a name with
// capitals would not be found again under its own spelling. The plain range checks do not depend
// on the locale.
bool TestUsers::validName(const std::string& name) {
    if (name.empty() || name.size() > 32) return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

// The caller must pass a valid why, as failures here write through it directly.
std::unique_ptr<TestUsers> TestUsers::create(TestDatabase& db, std::string* why) {
    std::unique_ptr<TestUsers> users(new TestUsers(db));
    if (db.backend() == Backend::SQLite) {
        users->m_owner = "qa_owner";
        users->m_other = "qa_other";
        users->m_nobody = "qa_nobody";
        // Both sessions open the same location. Each is opened under its own user's name and lists
        // the other, so the options are reused with the names swapped.
        zr::db::SQLiteOptions options;
        options.user = users->m_owner;
        options.users = {users->m_other};
        users->m_ownerSession = zr::db::openSQLite(db.location(), options);
        options.user = users->m_other;
        options.users = {users->m_owner};
        users->m_otherSession = zr::db::openSQLite(db.location(), options);
    } else {
        const std::string tag = "qa" + randomTag();
        users->m_owner = tag + "_owner";
        users->m_other = tag + "_other";
        users->m_nobody = tag + "_nobody";
        for (const std::string* name : {&users->m_owner, &users->m_other}) {
            if (!validName(*name)) {
                *why = "refused role name " + *name;
                return nullptr;
            }
        }
        ZRSesDBBase& admin = db.session();
        for (const std::string* name : {&users->m_owner, &users->m_other}) {
            if (!run(admin, "CREATE ROLE " + *name + " LOGIN", why)) {
                // If the first role fails, nothing was made and drop() sends no statements. If the
                // second fails, the first role already exists and has to be removed.
                users->drop();
                *why = "the server refuses the test roles: " + *why;
                return nullptr;
            }
            // Set before the grant, so that a failing grant also removes the role.
            users->m_rolesMade = true;
            // In PostgreSQL this covers only the tables that exist now; tables created later carry
            // no such rights.
            if (!run(admin, "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + *name,
                     why)) {
                users->drop();
                return nullptr;
            }
        }
        for (auto [name, session] : {std::pair{&users->m_owner, &users->m_ownerSession},
                                     std::pair{&users->m_other, &users->m_otherSession}}) {
            zr::db::PostgresOptions options;
            options.user = *name;
            zr::db::OpenError error;
            *session = zr::db::openPostgres(db.location(), options, &error);
            if (!*session) {
                // The other user's session may already be open, and drop() closes it before
                // removing the roles. It leaves the names alone, so the message can still use
                // *name.
                users->drop();
                *why = "the test role " + *name + " cannot log in: " + error.text;
                return nullptr;
            }
        }
    }
    if (!users->m_ownerSession || !users->m_otherSession) {
        *why = "cannot open the users' sessions on " + db.name();
        return nullptr;
    }
    return users;
}

void TestUsers::drop() {
    m_ownerSession.reset();
    m_otherSession.reset();
    if (!m_rolesMade) return;
    // Cleared first, so the destructor does not repeat the removal after create() has already
    // called drop().
    m_rolesMade = false;
    if (!validName(m_owner) || !validName(m_other)) return;
    ZRSesDBBase& admin = m_db.session();
    const std::string both = m_owner + ", " + m_other;
    // DROP OWNED fails for a role that was never made; then each role goes alone.
    if (!run(admin, "DROP OWNED BY " + both, nullptr)) {
        for (const std::string* name : {&m_owner, &m_other}) {
            run(admin, "DROP OWNED BY " + *name, nullptr);
        }
    }
    std::string why;
    // PostgreSQL refuses to drop a role that still owns objects or holds rights, which is why DROP
    // OWNED comes first. Its failures are ignored above because anything left over makes this
    // statement fail and be reported.
    if (!run(admin, "DROP ROLE IF EXISTS " + both, &why)) ADD_FAILURE() << "cannot remove the test roles: " << why;
}

TestUsers::~TestUsers() {
    drop();
}

void tenAccentedLetters(std::string* latin, std::string* utf8) {
    latin->clear();
    utf8->clear();
    for (int i = 0; i < 10; ++i) {
        *latin += "\xE9";
        *utf8 += "\xC3\xA9";
    }
}

AccentedUser::AccentedUser() {
    tenAccentedLetters(&latin, &utf8);
    // Both forms get the same tag of 9 characters, so the one name is 10 + 9 = 19 bytes in latin
    // and 20 + 9 = 29 in utf8.
    const std::string tag = "_" + randomTag();
    latin += tag;
    utf8 += tag;
}

bool AccentedUser::make(TestDatabase& db, std::string* why) {
    if (db.backend() != Backend::PostgreSQL) return true;
    // The session's client encoding hands the server the name's characters.
    if (!run(db.session(), "CREATE ROLE \"" + latin + "\" LOGIN", why)) return false;
    // Set only once the role exists; the destructor takes a null pointer to mean that there is
    // nothing to drop.
    m_roleOf = &db;
    return true;
}

AccentedUser::~AccentedUser() {
    if (m_roleOf == nullptr) return;
    std::string why;
    if (!run(m_roleOf->session(), "DROP ROLE \"" + latin + "\"", &why)) ADD_FAILURE() << "cannot remove the test role: " << why;
}

void TwoUserDbTest::SetUp() {
    DbTest::SetUp();
    // A skip or fatal failure in the base's SetUp only returns from that function, so it must be
    // checked here before db() is used.
    if (IsSkipped() || HasFatalFailure()) return;
    std::string why;
    m_users = TestUsers::create(db(), &why);
    if (!m_users) FAIL() << why;
}

void TwoUserDbTest::TearDown() {
    // Removing the roles runs statements on the database's session, so it must happen before the
    // base tears the database down. After a SetUp that stopped early the pointer is null and this
    // does nothing.
    m_users.reset();
    DbTest::TearDown();
}

}  // namespace qorv::testing
