/*
 * Holds a storage medium, a storage handler and a session number as one value, wraps that value
 * with four strings and four integers in a second class, and logs errors for it.
 * ZRUniversalIdentity keeps the storage part in its member storage and passes the storage getters
 * and setters on to it, so rules about those values belong in ZRPluginPrototypeRegistry. The rule
 * kept there is that a negative session becomes 0. Copying reads the source through its getters.
 * logErrorMessage stands apart: it uses no field of the object, just the message set and log
 * object shared by this file.
 */
#include "xrplugins/zruniversalidentity.h"

#include "utik21/logobject.h"
#include "utik21/usermessage.h"

namespace {

constexpr uint32_t kPluginLogFlag = 64;
constexpr uint32_t kErrorSeverity = 0x80000040;
// logErrorMessage passes one of these two to the log call, so the logged number tells whether a
// text came with the message: 136 with one, 138 for a null pointer.
constexpr int32_t kLineWithText = 136;
constexpr int32_t kLineWithoutText = 138;

// Both objects are set up during static initialisation, whose order between source files is not
// fixed, so logErrorMessage should not be called from another file's static constructor.
QORV::UTIK::UserMessageSet g_pluginMessages("VELDRA Plugin API message set");
QORV::UTIK::ZRLogObject g_pluginLog("PluginAPILog", 2044);

// Maps a negative session to 0 and leaves the rest alone: -5 gives 0, 0 gives 0 and 7 gives 7.
intptr_t notNegative(intptr_t session) {
    return session < 0 ? 0 : session;
}

}  // namespace

// ---- ZRPluginPrototypeRegistry ----

ZRPluginPrototypeRegistry::ZRPluginPrototypeRegistry(std::string medium, std::string handler, intptr_t session) {
    // The class's own setters: the object is not yet anything more derived.
    ZRPluginPrototypeRegistry::setStorageMedium(std::move(medium));
    ZRPluginPrototypeRegistry::setStorageHandler(std::move(handler));
    // Writes the field directly, so it has to apply the same clamp as setStorageSession; without
    // it a negative session could enter here.
    m_session = notNegative(session);
}

// The members are default-initialised first and then filled by the assignment, so a new field
// needs copying in operator= alone.
ZRPluginPrototypeRegistry::ZRPluginPrototypeRegistry(const ZRPluginPrototypeRegistry& other) {
    ZRPluginPrototypeRegistry::operator=(other);
}

// The getters return copies, which the setters then move into place, so the two objects stay
// independent. The session passes the clamp a second time, which leaves a value of 0 or above
// unchanged.
ZRPluginPrototypeRegistry& ZRPluginPrototypeRegistry::operator=(const ZRPluginPrototypeRegistry& other) {
    if (this == &other) return *this;
    setStorageMedium(other.getStorageMedium());
    setStorageHandler(other.getStorageHandler());
    setStorageSession(other.getStorageSession());
    return *this;
}

ZRPluginPrototypeRegistry::~ZRPluginPrototypeRegistry() = default;

std::string ZRPluginPrototypeRegistry::getStorageMedium() const {
    return m_medium;
}

std::string ZRPluginPrototypeRegistry::getStorageHandler() const {
    return m_handler;
}

intptr_t ZRPluginPrototypeRegistry::getStorageSession() const {
    return m_session;
}

// Taken by value and moved: a caller that passes a temporary pays for no extra copy, and one that
// passes a variable keeps it intact.
void ZRPluginPrototypeRegistry::setStorageMedium(std::string medium) {
    m_medium = std::move(medium);
}

void ZRPluginPrototypeRegistry::setStorageHandler(std::string handler) {
    m_handler = std::move(handler);
}

void ZRPluginPrototypeRegistry::setStorageSession(intptr_t session) {
    m_session = notNegative(session);
}

// ---- ZRUniversalIdentity ----

ZRUniversalIdentity::ZRUniversalIdentity(std::string medium, std::string handler, intptr_t session,
                                         std::string str1, std::string str2, std::string str3, std::string str4,
                                         int32_t l1, int32_t l2, int32_t l3, int32_t l4)
    : lFiller1(l1), lFiller2(l2), lFiller3(l3), lFiller4(l4) {
    ZRUniversalIdentity::setStorageMedium(std::move(medium));
    ZRUniversalIdentity::setStorageHandler(std::move(handler));
    // No clamp is needed at this point: the setter of the storage member applies it, so -3 is
    // stored as 0.
    storage.setStorageSession(session);
    ZRUniversalIdentity::setStr_Filler1(std::move(str1));
    ZRUniversalIdentity::setStr_Filler2(std::move(str2));
    ZRUniversalIdentity::setStr_Filler3(std::move(str3));
    ZRUniversalIdentity::setStr_Filler4(std::move(str4));
}

// Unlike operator=, this fills the members directly and does not go through the object's own
// setters. The fields are listed by hand here and in operator=, so a new one must be added to
// both.
ZRUniversalIdentity::ZRUniversalIdentity(const ZRUniversalIdentity& other) {
    storage.setStorageMedium(other.getStorageMedium());
    storage.setStorageHandler(other.getStorageHandler());
    storage.setStorageSession(other.getStorageSession());
    strFiller1 = other.getStr_Filler1();
    strFiller2 = other.getStr_Filler2();
    strFiller3 = other.getStr_Filler3();
    strFiller4 = other.getStr_Filler4();
    lFiller1 = other.getL_Filler1();
    lFiller2 = other.getL_Filler2();
    lFiller3 = other.getL_Filler3();
    lFiller4 = other.getL_Filler4();
}

ZRUniversalIdentity& ZRUniversalIdentity::operator=(const ZRUniversalIdentity& other) {
    if (this == &other) return *this;
    setStorageMedium(other.getStorageMedium());
    setStorageHandler(other.getStorageHandler());
    setStorageSession(other.getStorageSession());
    setStr_Filler1(other.getStr_Filler1());
    setStr_Filler2(other.getStr_Filler2());
    setStr_Filler3(other.getStr_Filler3());
    setStr_Filler4(other.getStr_Filler4());
    setL_Filler1(other.getL_Filler1());
    setL_Filler2(other.getL_Filler2());
    setL_Filler3(other.getL_Filler3());
    setL_Filler4(other.getL_Filler4());
    return *this;
}

ZRUniversalIdentity::~ZRUniversalIdentity() = default;

std::string ZRUniversalIdentity::getStorageMedium() const {
    return storage.getStorageMedium();
}
std::string ZRUniversalIdentity::getStorageHandler() const {
    return storage.getStorageHandler();
}
intptr_t ZRUniversalIdentity::getStorageSession() const {
    return storage.getStorageSession();
}
// The result is a const copy, so assigning it to an existing string, as the copy constructor does,
// copies once more instead of moving.
const std::string ZRUniversalIdentity::getStr_Filler1() const {
    return strFiller1;
}
const std::string ZRUniversalIdentity::getStr_Filler2() const {
    return strFiller2;
}
const std::string ZRUniversalIdentity::getStr_Filler3() const {
    return strFiller3;
}
const std::string ZRUniversalIdentity::getStr_Filler4() const {
    return strFiller4;
}
int32_t ZRUniversalIdentity::getL_Filler1() const {
    return lFiller1;
}
int32_t ZRUniversalIdentity::getL_Filler2() const {
    return lFiller2;
}
int32_t ZRUniversalIdentity::getL_Filler3() const {
    return lFiller3;
}
int32_t ZRUniversalIdentity::getL_Filler4() const {
    return lFiller4;
}
void ZRUniversalIdentity::setStorageMedium(std::string medium) {
    storage.setStorageMedium(std::move(medium));
}
void ZRUniversalIdentity::setStorageHandler(std::string handler) {
    storage.setStorageHandler(std::move(handler));
}
void ZRUniversalIdentity::setStorageSession(intptr_t session) {
    storage.setStorageSession(session);
}
void ZRUniversalIdentity::setStr_Filler1(std::string value) {
    strFiller1 = std::move(value);
}
void ZRUniversalIdentity::setStr_Filler2(std::string value) {
    strFiller2 = std::move(value);
}
void ZRUniversalIdentity::setStr_Filler3(std::string value) {
    strFiller3 = std::move(value);
}
void ZRUniversalIdentity::setStr_Filler4(std::string value) {
    strFiller4 = std::move(value);
}
void ZRUniversalIdentity::setL_Filler1(int32_t value) {
    lFiller1 = value;
}
void ZRUniversalIdentity::setL_Filler2(int32_t value) {
    lFiller2 = value;
}
void ZRUniversalIdentity::setL_Filler3(int32_t value) {
    lFiller3 = value;
}
void ZRUniversalIdentity::setL_Filler4(int32_t value) {
    lFiller4 = value;
}

// Builds a message from the shared set and the caller's index and writes it to the shared log. The
// catalogue is registered once, on the first call, because that call initialises a static local;
// its result is not checked and logging goes on either way.
void ZRUniversalIdentity::logErrorMessage(QORV::UTIK::UserMessageIndex index, const char* text) const {
    // The library brings its own texts, as the other libraries do: a program that links it adds nothing.
    static const bool catalogue = QORV::UTIK::UserMessageCatalogue::AddCatalogue("ZRPluginApiUserMessages.ctg");
    (void)catalogue;
    QORV::UTIK::UserMessage message(g_pluginMessages, kErrorSeverity, 0, 0, index);
    // A null text adds no parameter. An empty string still counts as a text: it adds an empty
    // parameter and selects kLineWithText.
    if (text != nullptr) message.AddParameter(QORV::UTIK::UserMessageParameterForString(text));
    QORV::UTIK::LogMessageFunction(g_pluginLog, kPluginLogFlag, text != nullptr ? kLineWithText : kLineWithoutText,
                                   "ZRUniversalIdentity", message);
}
