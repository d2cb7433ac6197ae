#pragma once
// Steps shared by the output masters and the operation-control families.
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "fmgrinternal.h"
#include "xrformats/zrfmgr.h"

// An internal header of the library's own sources.
using namespace zr::fmgr;

struct ZRFMgrDB::Cntl {
    static constexpr int32_t kNoDataAttr = -2606;  // also: no master row deleted
    static constexpr int32_t kNoAttrId = -2610;
    static constexpr int32_t kBadFieldType = -2611;
    static constexpr int32_t kBadCntlType = -2612;
    static constexpr int32_t kNoChild = -2613;
    static constexpr int32_t kBadTrim = -2614;
    static constexpr int32_t kBadPlace = -2615;
    static constexpr int32_t kNoTag = -2619;
    static constexpr int32_t kNoFieldValue = -2620;
    static constexpr int32_t kNoTrimLiteral = -2622;
    static constexpr int32_t kNoAffixLiteral = -2623;
    static constexpr int32_t kNoDefaultLiteral = -2624;
    static constexpr int32_t kBadStart = -2626;
    static constexpr size_t kValueSize = 128;
    // Ids a recursion path holds: the start and the levels below it up to the nesting limit.
    static constexpr int kPathSize = ZRFMGR_MAX_NESTING;

    static ZRFMgrDB& self(const ZRFMgrDB& s) { return const_cast<ZRFMgrDB&>(s); }
    static short fail(const ZRFMgrDB& s, int32_t code) {
        s.m_errorNo = code;
        return 0;
    }
    static short ok(const ZRFMgrDB& s) {
        s.m_errorNo = kOk;
        return 1;
    }

    static int run(ZRFMgrDB& s, const std::string& sql, const std::vector<ZRSqlParam>& params = {}) {
        noteStatementSession(s.m_session);
        return s.m_st == nullptr ? -1 : s.m_st->execute(sql.c_str(), params);
    }
    static const ZRSqlRowSet& rows(ZRFMgrDB& s) { return *s.m_st; }

    // A name field's text (never read past its 121 bytes) and the byte-120 rule.
    static std::string text(const char* field) { return std::string(field, boundedLength(field, ZRFMGR_NAME_SIZE)); }
    static bool tooLong(const char* field) { return field[ZRFMGR_NAME_SIZE - 1] != '\0'; }
    static bool noneOrEmpty(const char* name) { return name[0] == '\0' || std::strcmp(name, "NONE") == 0; }

    // A literal reference of a record.
    struct LitRef {
        const char* name;
        const unsigned char* value;
        uint16_t length;
        uint16_t dataType;
    };
    // Refusals that come before any statement: an over-long name or value.
    static bool badRef(const LitRef& r) { return tooLong(r.name) || r.length > kValueSize; }
    static bool noLiteral(const LitRef& r) { return noneOrEmpty(r.name) && r.length == 0; }
    // The literal id a reference resolves to (0 for none); false with the error number on failure.
    static bool resolve(ZRFMgrDB& s, const LitRef& r, uint32_t* id) {
        *id = s.GetOrCreateLiteralIdFromValue(r.name, r.value, r.length, r.dataType);
        return s.m_errorNo == kOk;
    }
    // The stored value an unnamed reference is searched by, and its stored length: as the reference's
    // data type stores it when asText, else hexadecimal ("00" when empty). False (-2607, the reason
    // noted) for a value the stored form cannot hold: nothing holds it, and the create refuses it too.
    static bool searchValue(const ZRFMgrDB& s, const LitRef& r, bool asText, std::string* stored, uint16_t* length) {
        if (r.length == 0 || !asText) {
            *stored = r.length == 0 ? "00" : hexText(r.value, r.length);
            *length = r.length;
            return true;
        }
        StoredValue value;
        std::string reason;
        if (!storedValue(s.m_session, r.value, r.length, r.dataType, &value, &reason)) {
            noteValueRefusal(r.name, reason);
            return fail(s, kOutOfRange) != 0;
        }
        *stored = value.stored;
        *length = value.length;
        return true;
    }
    // The literal condition of a reuse search: by name when one other than "NONE" is given, else by
    // the stored value and its length (the one byte 0x00 and no value both read "00"). "" when the
    // value cannot be stored (the error number set).
    static std::string literalMatch(const ZRFMgrDB& s, const LitRef& r, bool asText, std::vector<ZRSqlParam>& params) {
        if (!noneOrEmpty(r.name)) {
            params.emplace_back(r.name);
            return "L.LITRL_NAME = ?";
        }
        std::string stored;
        uint16_t length = 0;
        if (!searchValue(s, r, asText, &stored, &length)) return "";
        params.emplace_back(upperHex(stored));
        params.emplace_back(length);
        return "ZR_STORED_HEX(L.LITRL_VAL) = ? AND L.LITRL_LEN = ?";
    }
    // Runs a reuse search (first column: a control name); a hit goes into `name` with error 0.
    static bool reuse(ZRFMgrDB& s, const std::string& sql, const std::vector<ZRSqlParam>& params, char* name) {
        if (run(s, sql, params) < 1) return false;
        copyText(name, ZRFMGR_NAME_SIZE, rows(s).column(0, 0).view());
        s.m_errorNo = kOk;
        return true;
    }

    // The last steps of a create: the descriptor, the kind's row (`insertSql`, its first marker the
    // new id) and the permission step.
    static short finishCreate(ZRFMgrDB& s, char* name, ZRCntlType kind, int hierarchyId, const char* insertSql,
                              std::vector<ZRSqlParam> params) {
        const uint32_t id = s.CreateCntl(name, kind);
        if (id == 0) return 0;
        params.insert(params.begin(), ZRSqlParam(id));
        if (run(s, insertSql, params) != 1) return fail(s, kDbError);
        if (!s.permitCreate(hierarchyId, id)) return 0;
        return ok(s);
    }

    // The update step by current name: the control's id once the update is allowed, else 0.
    static uint32_t updatable(ZRFMgrDB& s, int hierarchyId, const char* name, ZRCntlType kind) {
        if (name == nullptr) return fail(s, kBadRecord);
        if (!s.permitUpdate(hierarchyId, s.GetCntlId(name, kind))) return 0;
        const uint32_t id = s.GetCntlId(name, kind);
        if (id == 0) s.m_errorNo = kNotFound;
        return id;
    }

    // Deletes a control: its descriptor, then its rows (each statement's one marker: the id). A
    // statement marked `emptyOk` may delete nothing; the others must delete a row.
    struct RowDelete {
        const char* sql;
        bool emptyOk;
    };
    static short deleteControl(ZRFMgrDB& s, const char* name, ZRCntlType kind, int hierarchyId,
                               std::initializer_list<RowDelete> rowDeletes) {
        if (name == nullptr) return fail(s, kBadRecord);
        const uint32_t id = s.GetCntlId(name, kind);
        if (id == 0) return fail(s, kNotFound);
        if (s.deletePermissionsComponent(hierarchyId, static_cast<int>(id)) < 1)
            return fail(s, s.deniedRight(kNoDeleteRight));
        if (!s.DeleteCntl(id)) return fail(s, kDbError);
        for (const RowDelete& d : rowDeletes) {
            const int count = run(s, d.sql, {id});
            if (count < 0 || (!d.emptyOk && count < 1)) return fail(s, kDbError);
        }
        return ok(s);
    }

    // A literal reference from four columns (name, data type, length, value text) into a record.
    static int32_t decodeRef(const ZRSqlRowSet& r, int row, int col, char* name, unsigned char* value, void* length,
                             void* dataType) {
        return decodeStored(r.column(row, col).view(), r.column(row, col + 2).asInt(), r.column(row, col + 3).view(),
                            r.column(row, col + 1).asInt(), {name, value, kValueSize, kValueSize, length, dataType});
    }

    // A ZRGetOp reader. `select` ends in a WHERE clause; by name adds `byName` with its values, a walk
    // orders by `order`. decode(rows, row, record) fills a zeroed record and answers its status. The
    // query runs on `st` when given (readers whose decoding runs statements of its own).
    template <class T, class Decode>
    static short read(ZRFMgrDB& s, Cursor<T>& c, ZRGetOp op, T* record, const std::string& select,
                      const std::vector<ZRSqlParam>& params, const std::string& byName,
                      const std::vector<ZRSqlParam>& byNameParams, const char* order, Decode decode,
                      ZRSqlObj* st = nullptr) {
        if (record == nullptr) return fail(s, kBadRecord);
        if (st == nullptr) st = s.m_st;
        noteStatementSession(s.m_session);
        switch (op) {
            case ZRGetByName: {
                resetWalk(c.rows, c.status, c.next, -1);
                std::vector<ZRSqlParam> all = params;
                all.insert(all.end(), byNameParams.begin(), byNameParams.end());
                const int count = st == nullptr ? -1 : st->execute((select + " AND " + byName).c_str(), all);
                if (count < 1) return fail(s, count < 0 && st != nullptr ? kDbError : kNotFound);
                for (int row = 0; row < count; ++row) {
                    std::memset(static_cast<void*>(record), 0, sizeof(T));
                    const int32_t status = decode(*st, row, *record);
                    if (status != kOk) {
                        std::memset(static_cast<void*>(record), 0, sizeof(T));
                        return fail(s, status);
                    }
                }
                return ok(s);
            }
            case ZRGetFirst: {
                resetWalk(c.rows, c.status, c.next, -1);
                const int count =
                    st == nullptr ? -1 : st->execute((select + " ORDER BY " + order).c_str(), params);
                return firstOfWalk(c.rows, c.status, c.next, count, 1, record, s.m_errorNo,
                                   [&](int row, T& r) { return decode(*st, row, r); });
            }
            case ZRGetNext:
                return nextOfReader(c.rows, c.status, c.next, record, s.m_errorNo);
            default:
                return fail(s, kBadRequest);
        }
    }

    // The reader of a kind whose rows are named controls: by name restricts to the record's name.
    template <class T, class Decode>
    // Walks go by name, so an export lists the same controls alike in every database; the installed
    // controls keep the order they were installed in.
    static short readNamed(ZRFMgrDB& s, Cursor<T>& c, ZRGetOp op, T* record, const std::string& select,
                           Decode decode, const char* order = "D.CNTL_NAME") {
        std::vector<ZRSqlParam> byName;
        if (record != nullptr) byName.emplace_back(text(record->cntlName));
        return read(s, c, op, record, select, {}, "D.CNTL_NAME = ?", byName, order, decode);
    }

    // A name from column 0 and the guard word: the start of every control record read.
    template <class T>
    static void nameAndGuard(const ZRSqlRowSet& r, int row, T& record) {
        copyText(record.cntlName, ZRFMGR_NAME_SIZE, r.column(row, 0).view());
        record.guard = ZR_RECORD_GUARD;
    }

    // Sets a math-expression control's precision and rounding mode: the statement's count.
    static int setMathSettings(ZRFMgrDB& s, uint32_t id, uint16_t precision, uint16_t rounding) {
        return run(s, "UPDATE ZRF_MATH_EXP SET DEC_PRECISION = ?, ROUNDING_MODE = ? WHERE CNTL_ID = ?",
                   {precision, rounding, id});
    }

    // A statement object of its own, for queries whose rows must outlive the object's statements.
    static std::unique_ptr<ZRSqlObj> statement(ZRFMgrDB& s) {
        return std::unique_ptr<ZRSqlObj>(s.m_session != nullptr ? s.m_session->createStatement() : nullptr);
    }

};
