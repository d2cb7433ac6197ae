#pragma once
// The length of a participant's name (ZR_PARTICIPANT.PARTICIPANT_NAME). A database user whose name is
// longer can own or hold nothing, so every program that stores definitions refuses such a session
// user before its first write.
#include <cstddef>
#include <string>
#include <string_view>

#include "pvx26base/pvx26baseexport.h"
#include "pvx26base/zrsesdbbase.h"

namespace zr::db {

// The characters of the participant column, and the bytes the records that carry a participant's
// name (char[33]) give it in the program's encoding.
inline constexpr std::size_t kParticipantNameLimit = 32;

// Whether `name` (in the session's client encoding) is longer than a participant holds: more than
// kParticipantNameLimit characters as the participant column counts them, or more than
// kParticipantNameLimit bytes. False for a null name.
PVX26BASE_API bool longerThanParticipant(const ZRSesDBBase& session, const char* name);

// Whether the session's user is longer than a participant's name holds.
inline bool sessionUserLongerThanParticipant(const ZRSesDBBase& session) {
    return longerThanParticipant(session, session.getUserName());
}

// A session whose client encoding cannot hold its user's name (a PostgreSQL role named in letters the
// program's or the file's encoding lacks) still reads and writes texts, but its user's name reads as ""
// and can be neither stored nor compared: a run that only reads goes on, a run that must record the
// user refuses. The name as a message shows it, the characters the encoding lacks as \uXXXX; "" while
// the name is held.
PVX26BASE_API std::string unheldSessionUser(const ZRSesDBBase& session);

// The session user as a message or an export's header shows it: its name, or the form above.
PVX26BASE_API std::string shownSessionUser(const ZRSesDBBase& session);

// The encoding the session exchanges texts in, by its ICU name.
PVX26BASE_API std::string sessionClientEncoding(const ZRSesDBBase& session);

// The statement that lists the database's login users for this session, a name a row; "" where the
// database lists none. PostgreSQL keeps the role names of the whole cluster in the bytes of the
// database each was made through, so one made through a database of another encoding, or one the
// client encoding cannot hold, would make the server refuse the whole list: there each row is the
// name's bytes in hexadecimal, which globalUserName turns into the name.
PVX26BASE_API std::string globalUserListStatement(const ZRSesDBBase& session);
// The name of one row of that list in the client encoding; false for a name that is not valid in the
// database's encoding or that the client encoding cannot hold: no user of this session's can send it,
// so a listing passes it over.
PVX26BASE_API bool globalUserName(const ZRSesDBBase& session, std::string_view row, std::string* name);

}  // namespace zr::db
