/*
 * Fills in request records for the manager's creates and reads, and gives database tests a manager
 * that lives as long as one test. The field, literal and delimiter builders clear the bytes and
 * set the guard themselves; the other builders start from cntlkit::blank. Records come back by
 * value, so a test holds a writable object whose address it can pass on. The fixture opens its
 * manager over the session that its base class sets up, so the base is set up first and torn down
 * last.
 */
#pragma once
// Request records and manager objects for the formatter manager's database tests.
#include <cstring>
#include <memory>
#include <string>

#include "cntlkit.h"
#include "testing/dbfixture.h"
#include "testing/dumptables.h"
#include "xrformats/zrfmgr.h"

namespace fmgrkit {

// Writable records, as the creates expect them.
inline ZRFMgrFieldInfo fieldRecord(const std::string& name, const std::string& comment = "") {
    ZRFMgrFieldInfo f;
    std::memset(&f, 0, sizeof f);
    // The name may use the full array, so a name of that size has no terminating zero. The comment
    // below stops one byte short, and the memset leaves its last byte zero.
    std::memcpy(f.fieldName, name.data(), std::min(name.size(), sizeof f.fieldName));
    std::memcpy(f.fieldComment, comment.data(), std::min(comment.size(), sizeof f.fieldComment - 1));
    f.guard = ZR_RECORD_GUARD;
    return f;
}

inline ZRFMgrLiteralInfo literalRecord(const std::string& name, const std::string& value, uint16_t dataType = 0) {
    ZRFMgrLiteralInfo l;
    std::memset(&l, 0, sizeof l);
    std::memcpy(l.literalName, name.data(), std::min(name.size(), sizeof l.literalName));
    std::memcpy(l.literalValue, value.data(), std::min(value.size(), sizeof l.literalValue));
    l.literalLength = static_cast<uint16_t>(value.size());
    l.dataType = dataType;
    l.guard = ZR_RECORD_GUARD;
    return l;
}

inline ZRFMgrDelimiterInfo delimiterRecord(const std::string& name, const std::string& value, uint16_t dataType = 0) {
    ZRFMgrDelimiterInfo d;
    std::memset(&d, 0, sizeof d);
    std::memcpy(d.delimiterName, name.data(), std::min(name.size(), sizeof d.delimiterName));
    std::memcpy(d.delimiterValue, value.data(), std::min(value.size(), sizeof d.delimiterValue));
    d.delimiterLength = static_cast<uint16_t>(value.size());
    d.dataType = dataType;
    d.guard = ZR_RECORD_GUARD;
    return d;
}

// The two flags become 1 or 0 in the record. A compound format is created without a flat record
// beside it, as the tests do by passing null.
inline ZRFMgrFormatInfo formatRecord(const std::string& name, bool input, bool compound = false) {
    auto f = cntlkit::blank<ZRFMgrFormatInfo>();
    cntlkit::put(f.formatName, name);
    f.inputInd = input ? 1 : 0;
    f.compoundInd = compound ? 1 : 0;
    return f;
}

inline ZRFMgrFlatFormatInfo flatRecord(int32_t length = 0, int32_t termination = 0,
                                       const std::string& delimiter = "NONE") {
    auto f = cntlkit::blank<ZRFMgrFlatFormatInfo>();
    f.decomposition = 1;
    f.length = length;
    f.termination = termination;
    cntlkit::put(f.delimiter, delimiter);
    return f;
}

inline ZRFMgrParseControlInfo parseRecord(const std::string& name) {
    auto c = cntlkit::blank<ZRFMgrParseControlInfo>();
    cntlkit::put(c.parseName, name);
    c.fieldType = 1;
    c.dataType = 1;
    return c;
}

inline ZRFMgrInFieldInfo inField(const std::string& field, const std::string& control) {
    auto r = cntlkit::blank<ZRFMgrInFieldInfo>();
    cntlkit::put(r.fieldName, field);
    cntlkit::put(r.controlName, control);
    return r;
}

// Takes literalLength bytes instead of stopping at a zero, so a value that fills its array or
// holds a zero byte still comes back whole.
inline std::string value(const ZRFMgrLiteralInfo& l) {
    return std::string(reinterpret_cast<const char*>(l.literalValue), l.literalLength);
}

// A DbTest with a manager over the fixture's own session.
class ManagerTest : public qorv::testing::DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be asked for
        // here before the session is used.
        if (IsSkipped()) return;
        m_manager = std::make_unique<ZRFMgrDB>(&session(), 0);
        ASSERT_EQ(0, m_manager->GetErrorNo());
    }
    void TearDown() override {
        // The manager was given a pointer to the fixture's session, so it goes before the base
        // class takes the session down.
        m_manager.reset();
        DbTest::TearDown();
    }
    ZRFMgrDB& mo() { return *m_manager; }
    int err() { return m_manager->GetErrorNo(); }
    std::string dump() {
        std::vector<std::string> tables = qorv::testing::kFormatTables;
        tables.insert(tables.end(), qorv::testing::kPermissionTables.begin(), qorv::testing::kPermissionTables.end());
        return qorv::testing::dumpTables(session(), tables);
    }
    // The same without the id counters: on PostgreSQL ids are drawn outside the caller's transaction, so
    // a rolled-back change leaves a gap there.
    std::string dumpWithoutCounters() {
        std::vector<std::string> tables;
        // Keeps the order of the two lists and leaves out three tables by name, so two dumps can
        // be compared line by line after a rollback.
        for (const auto* list : {&qorv::testing::kFormatTables, &qorv::testing::kPermissionTables}) {
            for (const std::string& t : *list) {
                if (t != "ZRF_ID_CNTR" && t != "ZR_CNTR" && t != "ZR_CMPNT") tables.push_back(t);
            }
        }
        return qorv::testing::dumpTables(session(), tables);
    }

  private:
    std::unique_ptr<ZRFMgrDB> m_manager;
};

}  // namespace fmgrkit
