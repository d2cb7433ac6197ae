/*
 * Converts literals between the database struct and record text, and gives the record handler
 * frame the reads, writes, comparison and listing it calls for. The static functions hold the
 * format rules; the handler keeps the record being worked on in m_info and the stored one in
 * m_database, which ReadDatabaseCopy has to fill before CompareWithDatabase means anything.
 * Parsing goes through several fallbacks for older files and leaves a note on the damaged token
 * before it refuses a value.
 */
#include "zrfmgrliteral.h"

#include <pvx26tools/zrqelf.h>
#include <pvx26tools/zrqelffault.h>
#include <xrformats/zrfmgr.h>
#include <zrcommon/zrctyparray.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "records/zrfinlineliteral.h"
#include "zrfcomponenttype.h"
#include "zrfmessages.h"
#include "zrfmgrie.h"
#include "zrfprint.h"
#include "zrfresultlog.h"

int ZRFLiteralRecord::Write(const ZRFMgrLiteralInfo& info, std::ostream& out) {
    if (!ZREncodeQELF(out, info.literalName, ",")) return 0;
    if (!ZRFEncodeInlineValue(out, info.literalValue, info.literalLength, ",")) return 0;
    // The data type is a section of its own after the length, so a 3-byte literal of data type 1
    // ends in "3!1!". Parse looks for that last section from version 520 on.
    out << info.literalLength << "!" << info.dataType << "!";
    return out.good() ? 1 : 0;
}

int ZRFLiteralRecord::Parse(const char* name, char** cursor, int recordVersion, bool dataTypeDefault,
                            ZRFMgrLiteralInfo& info) {
    ZRFClearRecord(info);
    ZRFCopyName(info.literalName, sizeof info.literalName, name);

    int count = 0;
    // The cursor moves on with each field; the start of the value is kept so that a later refusal
    // can still point at it.
    char* start = *cursor;
    if (ZRDecodeQELF(cursor, ",", info.literalValue, kZRFRecordValueMax, &count, recordVersion < 520) ==
        nullptr) {
        if (recordVersion >= 520) ZRFNoteOverlongValue(start, ",");
        // Neither escaped bytes nor (old files) hex digits: the characters themselves.
        const char* text = ZRDecodeQELF(cursor, ",");
        if (text == nullptr) return -4004;
        const size_t length = std::strlen(text);
        if (length > static_cast<size_t>(kZRFRecordValueMax)) {
            // The overlong value may already have been noted above, with its size; a second note
            // on the same token is added only when it was not.
            if (ZRFLastOverlongValue().bytes == 0) {
                ZRFNoteBadToken(start, ZRFMessageText(ZRF_MSG_VALUE_TOO_LONG,
                                                      static_cast<int32_t>(std::min<size_t>(length, INT32_MAX)),
                                                      static_cast<int32_t>(kZRFRecordValueMax)));
            }
            return -4004;
        }
        // The failed decode may have left bytes in the buffer, and they must not follow a shorter
        // text.
        std::memset(info.literalValue, 0, sizeof info.literalValue);
        std::memcpy(info.literalValue, text, length);
        count = static_cast<int>(length);
    }
    int stated = 0;
    char* lengthAt = *cursor;
    if (ZRFDecodeNumberField(cursor, "!", stated, 0, kZRFRecordValueMax) != 0) return -4004;
    // The stated length may be shorter than the value but not longer. Five decoded bytes with a
    // stated length of 3 give a literal of 3 bytes; a stated length of 6 would take in bytes the
    // file never gave and is refused.
    if (stated > count) {
        ZRFNoteLengthPastValue(lengthAt, stated, count);
        return -4004;
    }
    info.literalLength = static_cast<uint16_t>(stated);
    if (recordVersion >= 520) {
        int dataType = 0;
        if (ZRFDecodeNumberField(cursor, "!", dataType, 0, kZRFUInt16Max) != 0) return -4004;
        info.dataType = static_cast<uint16_t>(dataType);
    } else {
        info.dataType = dataTypeDefault ? 1 : 0;
    }
    // A text is read in the file's encoding: bytes that are no character of it are damage, as in a name.
    if (ZRFMgrIsTextDataType(info.dataType)) {
        // This check has to wait for the data type, which comes last in the record, and it covers
        // the stated length, not whatever was decoded beyond it.
        std::string fault = ZRQELFTextFault(reinterpret_cast<const char*>(info.literalValue), info.literalLength);
        if (!fault.empty()) {
            ZRFNoteBadToken(start, std::move(fault));
            return -4004;
        }
    }
    return 0;
}

int ZRFLiteralRecord::Compare(ZRFResultLog& log, const ZRFMgrLiteralInfo& db, const ZRFMgrLiteralInfo& file) {
    log.ClearDifferences();
    int differences = 0;
    if (log.CompareString("literalName", db.literalName, file.literalName) != 0) ++differences;
    if (log.CompareInt("literalLength", int(db.literalLength), int(file.literalLength)) != 0) ++differences;
    if (log.CompareInt("dataTypeId", int(db.dataType), int(file.dataType)) != 0) ++differences;
    if (differences == 0) {
        // The lengths are known to be equal here, so one count serves both sides.
        const int length = db.literalLength > kZRFRecordValueMax ? kZRFRecordValueMax : db.literalLength;
        if (log.CompareBytes("literalValue", db.literalValue, file.literalValue, length) != 0) ++differences;
    }
    return differences;
}

void ZRFLiteralRecord::List(const ZRFMgrLiteralInfo& info, std::ostream& out) {
    ZRFPrintIntField("Length", info.literalLength, out, 1);
    ZRFPrintQuotedField("Value", info.literalValue, info.literalLength, out, 1, kZRFRecordValueMax);
    ZRFPrintIntField("DataTypeID", info.dataType, out, 1);
}

ZRFMgrLiteral::ZRFMgrLiteral(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                             ZRFResultLog* resultLog, const int& recordVersion)
    : ZRFRecordHandler(session, fmgr, inventory, resultLog, recordVersion, REC_LITERAL) {
    ZRFClearRecord(m_info);
    ZRFClearRecord(m_database);
}

ZRFMgrLiteral::ZRFMgrLiteral(ZRSesDBBase* session, ZRFMgrDB* fmgr, ZRFInventoryList* inventory,
                             ZRFResultLog* resultLog, const ZRFMgrLiteralInfo* literal,
                             const int& recordVersion)
    : ZRFMgrLiteral(session, fmgr, inventory, resultLog, recordVersion) {
    // The delegated constructor has already cleared m_info, so the bytes behind a short value stay
    // as the clearing left them. This flag then keeps ReadByName from replacing the literal with
    // the database's.
    m_readByName = false;
    // The length sizes the copy below and is therefore tested first.
    if (literal == nullptr || literal->literalLength > kZRFRecordValueMax) {
        m_valid = 0;
        return;
    }
    ZRFCopyName(m_info.literalName, sizeof m_info.literalName, literal->literalName);
    std::memcpy(m_info.literalValue, literal->literalValue, literal->literalLength);
    m_info.literalLength = literal->literalLength;
    m_info.dataType = literal->dataType;
}

short ZRFMgrLiteral::ReadByName(const char* name) {
    // A literal handed over by its control is written as it was given.
    if (!m_readByName) return 1;
    ZRFClearRecord(m_info);
    ZRFCopyName(m_info.literalName, sizeof m_info.literalName, name);
    return m_fmgr->GetLiteral(ZRGetByName, &m_info) ? 1 : 0;
}

short ZRFMgrLiteral::ReadFirst() {
    ZRFClearRecord(m_info);
    return m_fmgr->GetLiteral(ZRGetFirst, &m_info) ? 1 : 0;
}

short ZRFMgrLiteral::ReadNext() {
    // The record is cleared before the call, so the place in the walk is kept by the formatter
    // manager and not by m_info.
    ZRFClearRecord(m_info);
    return m_fmgr->GetLiteral(ZRGetNext, &m_info) ? 1 : 0;
}

int ZRFMgrLiteral::WriteFields(std::ostream& record) {
    return ZRFLiteralRecord::Write(m_info, record);
}

int ZRFMgrLiteral::ParseFields(const char* name, char** cursor) {
    // The flag matters for records before 5.2 alone: they name no data type and get 1 or 0 by it.
    if (ZRFLiteralRecord::Parse(name, cursor, m_recordVersion, g_fmgrIe.m_literalDataTypeFlag != 0, m_info) !=
        0)
        return ParseFailed(__LINE__);
    return 1;
}

void ZRFMgrLiteral::Dump() {
    m_log->DumpLiteral(m_info);
}

short ZRFMgrLiteral::Create() {
    return m_fmgr->CreateLiteral(&m_info) ? 1 : 0;
}

short ZRFMgrLiteral::ReadDatabaseCopy() {
    ZRFClearRecord(m_database);
    // The key is the name now in m_info, so a call after Rename looks up the new name.
    ZRFCopyName(m_database.literalName, sizeof m_database.literalName, m_info.literalName);
    return m_fmgr->GetLiteral(ZRGetByName, &m_database) ? 1 : 0;
}

int ZRFMgrLiteral::CompareWithDatabase() {
    return ZRFLiteralRecord::Compare(*m_log, m_database, m_info);
}

short ZRFMgrLiteral::Update() {
    return m_fmgr->UpdateLiteral(m_info.literalName, &m_info) ? 1 : 0;
}

void ZRFMgrLiteral::Rename(const char* newName) {
    ZRFCopyName(m_info.literalName, sizeof m_info.literalName, newName);
}

void ZRFMgrLiteral::PrintFields(std::ostream& out) {
    ZRFLiteralRecord::List(m_info, out);
}

std::string ZRFMgrLiteral::ValueRefusal() {
    // A refusal the formatter manager holds for this literal's name goes before the frame's
    // general one.
    const std::string own = ZRFMgr::GetValueRefusal(m_info.literalName);
    return own.empty() ? ZRFRecordHandler::ValueRefusal() : own;
}
