// The export file on disk: opening it with its header and encoding record, writing records, opening
// the input (a protected one decrypted in memory), reading records and their prefix and header, and
// the encoding record of an input.
#include <pvx26base/zrparticipantname.h>
#include <pvx26base/zrsesdbbase.h>
#include <pvx26tools/zrcrypt.h>
#include <pvx26tools/zrdate.h>
#include <pvx26tools/zrosline.h>
#include <pvx26tools/zrqelf.h>
#include <pvx26tools/zrqelffault.h>
#include <utik21/i18n.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <sstream>

#include "zrfexportfile.h"
#include "zrfmessages.h"
#include "zrfmgrie.h"
#include "toolcommon.h"

namespace {

constexpr const char* kSource = "zrfexportio";

enum : uint32_t {
    kMsgCreated = 3039,
    kMsgWrittenBy = 3040,
    kMsgUser = 3041,
    kMsgServer = 3042,
    kMsgDatabase = 3043,
    kMsgServerVersion = 3044,
    kMsgOperatingSystem = 3045,
    kMsgNoOperatingSystem = 3047,
};

constexpr int32_t kDecryptFailed = -4017;
constexpr int32_t kErrorFileExists = -4018;
constexpr int32_t kUnknownEncoding = -4500;

bool fileExists(const char* name) {
    std::ifstream probe(name);
    return probe.is_open();
}

// A run that was killed leaves its error file empty; it holds nothing to read, so it does not block
// the next run. One with records stays and stops the run.
void removeIfLeftEmpty(const char* name) {
    if (fileExists(name) && ZRFFileIsEmpty(name)) std::remove(name);
}

}  // namespace

int ZRFWriteRecord(std::stringstream& record, std::ostream* out) {
    if (out == nullptr) return 0;
    return ZRFWriteRecordAtWidth(record, *out, g_fmgrIe.GetLineWidth());
}

void ZRFMgrIe::Fail(int32_t status, bool resultLine) {
    ZRF_LOG_STATUS(kSource, status);
    if (!m_resultLog) return;
    m_resultLog->SetStatus(status, 0);
    if (resultLine) m_resultLog->LogResult(0, "", nullptr);
}

int ZRFMgrIe::OpenExportFile() {
    if (fileExists(m_fileName)) {
        Fail(ZRF_EXPORT_FILE_EXISTS, true);
        return 0;
    }
    removeIfLeftEmpty(m_errorFileName);
    if (fileExists(m_errorFileName)) {
        Fail(kErrorFileExists, true);
        return 0;
    }
    // The export is written beside the target: a run that fails leaves no file, so a corrected rerun
    // is never refused by a half-written one.
    if (m_exportFile.Begin(m_fileName) != 1) {
        ReportOpenFailure(m_fileName, std::ios::out, m_exportFile.Reason().c_str());
        return 0;
    }
    m_mainStream.open(m_exportFile.NewName(), std::ios::out | std::ios::trunc);
    if (!m_mainStream.good() || !m_mainStream.is_open()) {
        m_mainStream.close();
        m_mainStream.clear(std::ios_base::failbit);
        m_exportFile.Discard();
        ReportOpenFailure(m_fileName, std::ios::out, nullptr);
        return 0;
    }
    m_recordVersion = kZRFExportRecordVersion;
    if (!WriteExportHeader()) return 0;
    return WriteEncodingRecord(&m_mainStream);
}

int ZRFMgrIe::FinishExportFile(int success) {
    if (!m_exportFile.Active()) return 0;
    if (m_mainStream.is_open()) m_mainStream.close();
    // A write or the close that failed is no export either.
    if (success != 1 || m_mainStream.fail()) {
        m_mainStream.clear();
        m_exportFile.Discard();
        return 0;
    }
    if (m_exportFile.Commit(0) == 1) return 1;
    ReportOpenFailure(m_fileName, std::ios::out, m_exportFile.Reason().c_str());
    return 0;
}

int ZRFMgrIe::WriteExportHeader() {
    std::ostream& out = m_mainStream;
    // Every line begins with "#", whatever the catalogue or the user's texts hold, so that no header
    // line can read as a record.
    auto line = [&out](const std::string& text) { out << ZRFHeaderTextLine(text.c_str()) << '\n'; };

    std::ostringstream stamp;
    ZRDateTime now;
    now.curDateTime();
    now.putISO(stamp);
    line(ZRFMessageText(kMsgCreated) + stamp.str());
    line(ZRFMessageText(kMsgWrittenBy, qorv::tools::BuildBanner()));

    ZRSesDBBase* session = m_dbSession;
    auto property = [session](const char* key) {
        const char* value = session != nullptr ? session->getProperty(key) : nullptr;
        return std::string(value != nullptr ? value : "");
    };
    const std::string user = session != nullptr ? zr::db::shownSessionUser(*session) : std::string();
    line(ZRFMessageText(kMsgUser) + user + ZRFMessageText(kMsgServer) +
         property(ZR_SES_SERVER) + ZRFMessageText(kMsgDatabase) + property(ZR_SES_DB_NAME));

    // The server's version is read inside a transaction that is rolled back at once; inside the
    // export's read transaction it is read there, which must stay open for the rest of the export.
    const char* version = nullptr;
    if (session != nullptr) {
        const bool own = !session->inTransaction();
        if (own) ZRFBeginTransaction(session);
        session->readServerVersion();
        if (own) ZRFRollbackTransaction(session);
        version = session->getServerVersion();
    }
    line(ZRFMessageText(kMsgServerVersion) + ZRFServerVersionText(version));

    std::string system;
    if (!ZRGetOSLine(system)) {
        ZRFStartErrorLine();
        ZRFWriteMessage(std::cerr, kMsgNoOperatingSystem);
        std::cerr << std::endl;
        return 0;
    }
    line(ZRFMessageText(kMsgOperatingSystem) + system);

    if (m_headerText != nullptr) out << ZRFHeaderTextLine(m_headerText) << '\n';
    if (m_headerFile != nullptr) {
        std::ifstream file(m_headerFile);
        if (file.is_open()) {
            char text[255];
            while (!file.eof()) {
                file.getline(text, sizeof text);
                if (file.bad()) return 0;
                out << ZRFHeaderFileLine(text) << '\n';
                // A line longer than 254 characters ends the reading of the file.
                if (file.fail()) break;
            }
        }
        out << "#\n";
    }
    out.flush();
    return out.good() ? 1 : 0;
}

int ZRFMgrIe::WriteEncodingRecord(std::ostream* out) {
    const QORV::UTIK::I18NEncodingContext* encoding = QORV::UTIK::I18NEncoding::GetDefaultContext();
    if (encoding == nullptr) {
        Fail(kUnknownEncoding, true);
        return 0;
    }
    if (out == nullptr || !out->good()) {
        Fail(ZRF_FILE_OPEN_FAILED, false);
        return 0;
    }
    std::stringstream record;
    record << "F!" << ZRFRecordVersionText(520) << '!' << REC_ENCODING << "!encode_type,";
    ZREncodeQELF(record, encoding->GetName(), "!");
    return ZRFWriteRecord(record, out);
}

std::iostream& ZRFMgrIe::InputStream() {
    if (m_protectedInput) return m_plainInput;
    return m_mainStream;
}

std::ostream& ZRFMgrIe::ErrorStream() {
    if (m_protectedInput) return m_plainErrors;
    return m_errorStream;
}

int ZRFMgrIe::OpenInputFiles() {
    m_protectedInput = false;
    m_plainInput.str(std::string());
    m_plainInput.clear();
    m_plainErrors.str(std::string());
    m_plainErrors.clear();
    if (!OpenFile(m_fileName, std::ios::in, &m_probeStream)) return 0;
    removeIfLeftEmpty(m_errorFileName);
    if (fileExists(m_errorFileName)) {
        m_probeStream.close();
        Fail(kErrorFileExists, true);
        return 0;
    }
    // The error file is created empty; the run removes it again when nothing failed.
    std::fstream created;
    if (!OpenFile(m_errorFileName, std::ios::out | std::ios::trunc, &created)) {
        m_probeStream.close();
        return 0;
    }
    created.close();

    if (m_lineBuffer == nullptr) m_lineBuffer = new (std::nothrow) char[kZRFRecordBufferSize];
    if (m_continuationBuffer == nullptr) m_continuationBuffer = new (std::nothrow) char[kZRFRecordBufferSize];
    if (m_lineBuffer == nullptr || m_continuationBuffer == nullptr) {
        m_probeStream.close();
        Fail(ZRF_NO_MEMORY_LIST, true);
        return 0;
    }
    m_lineBuffer[0] = '\0';
    m_reader.Reset(m_lineBuffer, m_continuationBuffer);

    int opened = 0;
    // An empty input is no protected one: the run refuses it as empty.
    const bool empty = m_probeStream.peek() == std::char_traits<char>::eof();
    if (empty || !ZRIsProtectedInput(m_probeStream)) {
        m_probeStream.close();
        opened = OpenFile(m_fileName, std::ios::in, &m_mainStream) &&
                 OpenFile(m_errorFileName, std::ios::out | std::ios::trunc, &m_errorStream);
    } else {
        // A protected input is read in memory: its plain text never reaches the disk, and the records
        // that fail go to a stream that is dropped at the end.
        m_protectedInput = true;
        opened = DecryptInput(m_probeStream, &m_plainInput);
        m_probeStream.close();
    }
    if (!opened) {
        // The error file made above must not stop the next run.
        m_mainStream.close();
        m_errorStream.close();
        if (ZRFFileIsEmpty(m_errorFileName)) std::remove(m_errorFileName);
    }
    return opened;
}

int ZRFMgrIe::DecryptInput(std::istream& in, std::ostream* out) {
    if (out == nullptr || ZRDecrypt(in, *out) < 1) {
        Fail(kDecryptFailed, true);
        return 0;
    }
    return 1;
}

int ZRFMgrIe::ReadRecord() {
    if (m_resultLog) m_resultLog->ResetStatus();
    if (m_lineBuffer == nullptr || m_continuationBuffer == nullptr) return 0;
    m_lineBuffer[0] = '\0';
    switch (m_reader.Next(InputStream())) {
        case ZRFReadResult::Record: return 1;
        case ZRFReadResult::End: return 0;
        case ZRFReadResult::Refused: break;
    }
    ZRF_LOG_STATUS(kSource, ZRF_READ_FAILED);
    if (m_resultLog) {
        m_resultLog->SetStatus(ZRF_READ_FAILED, 0);
        m_resultLog->LogStatus(m_reader.Detail().c_str());
    }
    return 0;
}

int ZRFMgrIe::CheckRecordPrefix(char** cursor) {
    const int status = ZRFDecodeRecordPrefix(cursor, m_recordVersion);
    if (status == 0) return 1;
    Fail(status, true);
    return 0;
}

int ZRFMgrIe::DecodeRecordHeader(char** cursor, ZRFInventoryItem* item) {
    if (m_resultLog) m_resultLog->ResetStatus();
    item->version = 0;
    bool resultLine = true;
    int32_t type = 0, version = 0;
    char name[kZRFNameMax + 1];
    const int status = ZRFDecodeRecordHeader(cursor, m_recordVersion, type, name, version, &resultLine);
    item->type = type;
    item->version = version;
    std::memcpy(item->name, name, std::strlen(name) + 1);
    if (status == 0) return 1;
    if (status == ZRF_READ_FAILED && m_recordCopy != nullptr && type != REC_MAP_LINK) {
        // A damaged record is reported by its kind and its name, shown as it stands when it cannot be
        // decoded.
        if (name[0] == '\0') {
            const char* token = m_recordCopy;
            for (int bangs = 0; bangs < 3 && token != nullptr; ++bangs) {
                token = std::strchr(token, '!');
                if (token != nullptr) ++token;
            }
            if (token != nullptr) {
                const std::string shown = ZRQELFShowBytes(token, std::strcspn(token, ",!"));
                ZRFCopyName(item->name, sizeof item->name, shown.c_str());
            }
        }
        ZRF_LOG_STATUS(kSource, status);
        if (m_resultLog) {
            m_resultLog->SetStatus(status, 0);
            m_resultLog->LogResult(type, item->name, nullptr);
        }
        return 0;
    }
    Fail(status, resultLine);
    return 0;
}

int ZRFMgrIe::ImportEncodingRecord(char** cursor) {
    if (m_resultLog) m_resultLog->ResetStatus();
    const char* name = ZRDecodeQELF(cursor, "!");
    if (name == nullptr || !ZRFRecordEnds(*cursor)) {
        Fail(ZRF_READ_FAILED, true);
        return 0;
    }
    using QORV::UTIK::I18NEncoding;
    const QORV::UTIK::I18NEncodingContext* encoding = I18NEncoding::GetContext(name);
    // A file whose framing the encoding would change could not have been read this far.
    if (encoding == nullptr || !ZRFFramingReadable(*encoding)) {
        Fail(kUnknownEncoding, true);
        return 0;
    }
    const QORV::UTIK::I18NEncodingContext* before = I18NEncoding::GetDefaultContext();
    I18NEncoding::SetDefaultContext(encoding);
    // The database connection exchanges texts in the new encoding too, or names read from the file
    // would be stored converted twice.
    if (m_dbSession != nullptr && m_dbSession->setClientEncodingToDefault() != 1) {
        I18NEncoding::SetDefaultContext(before);
        Fail(kUnknownEncoding, true);
        return 0;
    }
    // The session user's name reads in the new encoding, which may not hold it, or not in 32 bytes:
    // an import that cannot make that user the owner of what it stores stores nothing.
    if (m_runMode == 2 && !SessionUserCanOwn()) {
        m_userRefused = true;
        return 0;
    }
    return 1;
}
