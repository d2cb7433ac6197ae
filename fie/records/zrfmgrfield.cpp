// Field records.
#include "zrfmgrfield.h"

#include <cstring>
#include <string>

#include <pvx26tools/zrqelf.h>
#include <xrformats/zrfmgr.h>

#include "zrfexportfile.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

namespace {

// Longest description accepted from a file, counted in bytes after decoding.
constexpr size_t kDescriptionMax = 255;

}  // namespace

ZRFMgrField::ZRFMgrField(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                         ZRFResultLog* resultLog, const int& recordVersion)
    : ZRFRecordHandler(session, fmgr, inventory, resultLog, recordVersion, REC_FIELD) {
    ZRFClearRecord(m_info);
    ZRFClearRecord(m_database);
}

short ZRFMgrField::ReadByName(const char* name) {
    ZRFClearRecord(m_info);
    // The name is set after the clear, which would otherwise wipe the key of the read.
    ZRFCopyName(m_info.fieldName, sizeof m_info.fieldName, name);
    return m_fmgr->GetField(m_info.fieldName, &m_info);
}

short ZRFMgrField::ReadFirst() {
    ZRFClearRecord(m_info);
    return m_fmgr->GetFirstField(&m_info);
}

short ZRFMgrField::ReadNext() {
    ZRFClearRecord(m_info);
    return m_fmgr->GetNextField(&m_info);
}

int ZRFMgrField::WriteFields(std::ostream& record) {
    // A description is one line in the file: its carriage returns and line feeds become blanks.
    char description[sizeof m_info.fieldComment];
    // The blanks go into a local copy, so m_info keeps the description as it was read. Each
    // character is replaced singly: a carriage return and line feed pair becomes two blanks, and
    // the length stays the same.
    ZRFCopyName(description, sizeof description, m_info.fieldComment);
    for (char* c = description; *c != '\0'; ++c)
        if (*c == '\r' || *c == '\n') *c = ' ';
    return ZREncodeQELF(record, m_info.fieldName, ",") == 1 && ZREncodeQELF(record, description, "!") == 1 ? 1 : 0;
}

int ZRFMgrField::ParseFields(const char* name, char** cursor) {
    ZRFClearRecord(m_info);
    // A name that would not fit with its terminator refuses the record; cutting it could make it
    // match another field.
    if (std::strlen(name) >= sizeof m_info.fieldName) return ParseFailed(__LINE__);
    ZRFCopyName(m_info.fieldName, sizeof m_info.fieldName, name);
    const char* description = ZRDecodeQELF(cursor, "!");
    if (description == nullptr) return ParseFailed(__LINE__);
    const size_t length = std::strlen(description);
    if (m_recordVersion == 40) {
        // Nothing is cut: a description longer than its field refuses the record.
        if (length > kDescriptionMax) return ParseFailed(__LINE__);
        // No terminator is copied: the string ends because the record was cleared at the top of
        // this method.
        std::memcpy(m_info.fieldComment, description, length);
        return 1;
    }
    // Older records spell each byte as three digits, so 765 characters give 255 bytes and pass,
    // while 768 give 256 and are refused. Lengths of 766 and 767 also divide to 255 and are left
    // to the decoder to judge.
    if (length / 3 > kDescriptionMax) return ParseFailed(__LINE__);
    // The decoder writes straight into the record and is given the same limit; a negative result
    // means that the text could not be decoded.
    if (ZRFDecodeDecimalTriplets(m_info.fieldComment, static_cast<int>(kDescriptionMax), description,
                                 static_cast<int>(length)) < 0) {
        return ParseFailed(__LINE__);
    }
    return 1;
}

short ZRFMgrField::Create() {
    return m_fmgr->CreateField(&m_info);
}

short ZRFMgrField::ReadDatabaseCopy() {
    ZRFClearRecord(m_database);
    // The parsed name is the key, so after a Rename this looks for the new name.
    ZRFCopyName(m_database.fieldName, sizeof m_database.fieldName, m_info.fieldName);
    return m_fmgr->GetField(m_database.fieldName, &m_database);
}

int ZRFMgrField::CompareWithDatabase() {
    // Both fields are compared even when the first differs, so the log receives every difference
    // and the result is 0, 1 or 2.
    int differences = 0;
    differences += m_log->CompareString("fieldName", m_database.fieldName, m_info.fieldName) != 0;
    differences += m_log->CompareString("fieldDescription", m_database.fieldComment, m_info.fieldComment) != 0;
    return differences;
}

short ZRFMgrField::Update() {
    // The current name serves as the key and the whole parsed record as the new content.
    return m_fmgr->UpdateField(m_info.fieldName, &m_info);
}

void ZRFMgrField::Rename(const char* newName) {
    ZRFCopyName(m_info.fieldName, sizeof m_info.fieldName, newName);
}

void ZRFMgrField::PrintFields(std::ostream& out) {
    const size_t length = strnlen(m_info.fieldComment, sizeof m_info.fieldComment);
    // An empty description prints no line at all.
    if (length > 0) {
        ZRFPrintQuotedField("Description", m_info.fieldComment, static_cast<int>(length), out, 1,
                            static_cast<int>(sizeof m_info.fieldComment));
    }
}
