#pragma once
// The length of a participant's name (ZR_PARTICIPANT.PARTICIPANT_NAME). A database user whose name is
// longer can own or hold nothing, so every program that stores definitions refuses such a session
// user before its first write.
#include <cstddef>
#include <cstring>

#include "pvx26base/zrsesdbbase.h"

namespace zr::db {

inline constexpr std::size_t kParticipantNameLimit = 32;

// Whether `user` is longer than a participant's name holds.
inline bool longerThanParticipant(const char* user) {
    return user != nullptr && std::strlen(user) > kParticipantNameLimit;
}

// Whether the session's user is longer than a participant's name holds.
inline bool sessionUserLongerThanParticipant(const ZRSesDBBase& session) {
    return longerThanParticipant(session.getUserName());
}

}  // namespace zr::db
