// What a definition read costs through the formatter manager, beside the engine's repository reads of
// the same rows, and the manager's field cursor over 1,000 to 100,000 fields. Each case has a SQLite
// file of its own under /tmp, written through the manager before any timing. Each reports the
// statements one read runs (counted on the session); nothing is asserted.
//
// ManagerRead/50: an output format of 50 fields, each built by a master whose child is a collection of
// a default, a length and a prefix control, each with a literal of its own. One read is GetFormat, the
// output-field walk and, per field, the master by name, the collection's member walk and each member
// by name. RepositoryRead/50 reads the same rows as the engine loads them: the format id, the
// output-field metadata, the control definitions, the collection items and each control's settings.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchdb.h"
#include "fmgr/tests/cntlkit.h"
#include "pointercache.h"
#include "repository.h"
#include "xrformats/zrfmgr.h"

namespace {

using cntlkit::blank;
using cntlkit::put;

constexpr const char* kFormat = "OUT50";
constexpr int kFormatFields = 50;

std::string numbered(const char* prefix, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%06d", prefix, n);
    return name;
}

ZRFMgrLiteralInfo literal(const std::string& name, const std::string& value) {
    auto r = blank<ZRFMgrLiteralInfo>();
    put(r.literalName, name);
    r.literalLength = put(r.literalValue, value);
    r.dataType = 1;
    return r;
}

// A definitions file and a manager over it; `failure` says why a case cannot run.
struct Definitions {
    benchdb::TempDefinitions db;
    std::unique_ptr<ZRFMgrDB> manager;
    std::string failure;

    explicit Definitions(const char* tag) : db(tag) {
        if (db.session() == nullptr) {
            failure = "the definitions file could not be made";
            return;
        }
        manager = std::make_unique<ZRFMgrDB>(db.session(), 0);
        if (manager->GetErrorNo() != 0) failure = "the manager could not be made";
    }
    ZRSesDBBase& session() { return *db.session(); }
    // Runs `write` in one transaction; keeps it only when every step succeeded.
    template <class Write>
    void inTransaction(const char* what, Write write) {
        if (!failure.empty()) return;
        session().beginTransaction();
        if (write()) {
            session().commitTransaction();
            return;
        }
        session().rollbackTransaction();
        failure = std::string(what) + " failed with " + std::to_string(manager->GetErrorNo());
    }
};

// Field n of the output format: its master, collection, three controls and three literals.
bool addOutputField(ZRFMgrDB& mo, int n) {
    const std::string suffix = numbered("", n);
    auto dl = literal("LD" + suffix, "D" + suffix);
    auto pl = literal("LP" + suffix, " ");
    auto xl = literal("LX" + suffix, "<");
    auto d = cntlkit::deflt("DEF" + suffix, "LD" + suffix, "");
    auto l = cntlkit::length("LEN" + suffix, "LP" + suffix, "", 10);
    auto x = cntlkit::affix("PFX" + suffix, "LX" + suffix, "", 1);
    auto c = cntlkit::collection("COL" + suffix);
    if (!mo.CreateLiteral(&dl) || !mo.CreateLiteral(&pl) || !mo.CreateLiteral(&xl) || !mo.CreateDefaultCntl(&d) ||
        !mo.CreateLengthCntl(&l) || !mo.CreatePrePostFixCntl(&x) || !mo.CreateCollectionCntl(&c))
        return false;
    for (auto [name, type] : {std::pair{d.cntlName, ZR_CNTL_DEFAULT}, std::pair{l.cntlName, ZR_CNTL_LENGTH},
                              std::pair{x.cntlName, ZR_CNTL_AFFIX}}) {
        auto m = cntlkit::member(name, type);
        if (!mo.AddCntlToCollection(c.cntlName, -1, &m)) return false;
    }
    auto master = cntlkit::master("MST" + suffix);
    put(master.childCntlName, c.cntlName);
    master.childCntlType = ZR_CNTL_COLLECTION;
    auto field = blank<ZRFMgrFieldInfo>();
    put(field.fieldName, "FLD" + suffix);
    if (!mo.CreateOutMstrCntl(&master, 0) || !mo.CreateField(&field)) return false;
    auto member = blank<ZRFMgrOutFieldInfo>();
    put(member.fieldName, field.fieldName);
    put(member.controlName, master.cntlName);
    return mo.AppendFieldToOutputFormat(kFormat, &member, 0) == 1;
}

// The definitions of ManagerRead and RepositoryRead, made once per process.
Definitions& formatDefinitions() {
    static std::unique_ptr<Definitions> defs;
    if (defs != nullptr) return *defs;
    defs = std::make_unique<Definitions>("fmgr_bench_out");
    defs->inTransaction("writing the output format", [&mo = *defs->manager] {
        auto format = blank<ZRFMgrFormatInfo>();
        put(format.formatName, kFormat);
        auto flat = blank<ZRFMgrFlatFormatInfo>();
        flat.decomposition = 1;
        put(flat.delimiter, "NONE");
        if (!mo.CreateFormat(&format, &flat, 0)) return false;
        for (int n = 1; n <= kFormatFields; ++n)
            if (!addOutputField(mo, n)) return false;
        return true;
    });
    return *defs;
}

// One read of the whole format through the manager; the controls read, or -1 when a read failed.
int readThroughManager(ZRFMgrDB& mo) {
    auto format = blank<ZRFMgrFormatInfo>();
    auto flat = blank<ZRFMgrFlatFormatInfo>();
    if (!mo.GetFormat(kFormat, &format, &flat)) return -1;
    int controls = 0;
    auto field = blank<ZRFMgrOutFieldInfo>();
    for (short f = mo.GetFirstFieldFromOutputFormat(kFormat, &field); f == 1;
         f = mo.GetNextFieldFromOutputFormat(&field)) {
        auto master = blank<ZRFMgrOutMstrCntlInfo>();
        put(master.cntlName, field.controlName);
        if (!mo.GetOutMstrCntl(ZRGetByName, &master)) return -1;
        auto member = blank<ZRFMgrCntlInfo>();
        for (short m = mo.GetCntlFromCollection(master.childCntlName, ZRGetFirst, &member); m == 1;
             m = mo.GetCntlFromCollection(master.childCntlName, ZRGetNext, &member)) {
            short read = 0;
            switch (member.cntlType) {
                case ZR_CNTL_DEFAULT: {
                    auto r = blank<ZRFMgrDefaultCntlInfo>();
                    put(r.cntlName, member.cntlName);
                    read = mo.GetDefaultCntl(ZRGetByName, &r);
                    break;
                }
                case ZR_CNTL_LENGTH: {
                    auto r = blank<ZRFMgrLengthCntlInfo>();
                    put(r.cntlName, member.cntlName);
                    read = mo.GetLengthCntl(ZRGetByName, &r);
                    break;
                }
                case ZR_CNTL_AFFIX: {
                    auto r = blank<ZRFMgrPrePostFixCntlInfo>();
                    put(r.cntlName, member.cntlName);
                    read = mo.GetPrePostFixCntl(ZRGetByName, &r);
                    break;
                }
                default:
                    break;
            }
            if (read != 1) return -1;
            ++controls;
        }
    }
    return controls;
}

// The same rows as the engine reads them through its repository; the controls read, or -1.
int readThroughRepository(DbmsRepository& repository) {
    int formatId = 0, compound = 0;
    std::vector<OutputFieldControlMetadata> fields;
    PointerCache<int, Control_t> types(true);
    if (!repository.GetFormatId(kFormat, 0, formatId, compound) ||
        !repository.GetOutputFieldControlMetadata(formatId, fields) || !repository.GetControls(types))
        return -1;
    int controls = 0;
    char name[ZR_NAME_SIZE];
    for (const OutputFieldControlMetadata& field : fields) {
        NArray<Control_t> items;
        items.SetOwnsElements(true);
        if (!repository.GetCollectionItems(field.controlId, name, items)) return -1;
        for (int i = 0; i < items.Count(); ++i) {
            const Control_t* control = types.FindOrNull(items.At(i)->controlId);
            if (control == nullptr) return -1;
            RepositoryLiteral value;
            int a = 0, b = 0;
            bool read = false;
            switch (control->controlType) {
                case ZR_CNTL_DEFAULT:
                    read = repository.GetDefault(control->controlId, name, value);
                    break;
                case ZR_CNTL_LENGTH:
                    read = repository.GetLength(control->controlId, name, value, a, b);
                    break;
                case ZR_CNTL_AFFIX:
                    read = repository.GetAffix(control->controlId, name, value, a, b);
                    break;
                default:
                    break;
            }
            if (!read) return -1;
            ++controls;
        }
    }
    return controls;
}

// Times `read`, after one untimed read has shown it finds all 150 controls.
template <class Read>
void timeDefinitionRead(benchmark::State& state, Read read) {
    Definitions& defs = formatDefinitions();
    if (!defs.failure.empty()) {
        state.SkipWithError(defs.failure.c_str());
        return;
    }
    if (read() != 3 * kFormatFields) {
        state.SkipWithError("the read did not find every control of the format");
        return;
    }
    const uint64_t before = defs.session().statementCount();
    for (auto _ : state) benchmark::DoNotOptimize(read());
    state.counters["stmts/read"] = static_cast<double>(defs.session().statementCount() - before) /
                                   static_cast<double>(state.iterations());
}

void ManagerRead(benchmark::State& state) {
    ZRFMgrDB* mo = formatDefinitions().manager.get();
    timeDefinitionRead(state, [mo] { return readThroughManager(*mo); });
}
BENCHMARK(ManagerRead)->Arg(kFormatFields)->Unit(benchmark::kMicrosecond);

void RepositoryRead(benchmark::State& state) {
    DbmsRepository repository(formatDefinitions().db.session());
    timeDefinitionRead(state, [&repository] { return readThroughRepository(repository); });
}
BENCHMARK(RepositoryRead)->Arg(kFormatFields)->Unit(benchmark::kMicrosecond);

// N fields made through the manager in one transaction, once per size.
Definitions& fieldDefinitions(int count) {
    static std::map<int, std::unique_ptr<Definitions>> sets;
    std::unique_ptr<Definitions>& defs = sets[count];
    if (defs != nullptr) return *defs;
    defs = std::make_unique<Definitions>("fmgr_bench_fields");
    defs->inTransaction("writing the fields", [&mo = *defs->manager, count] {
        for (int n = 1; n <= count; ++n) {
            auto field = blank<ZRFMgrFieldInfo>();
            put(field.fieldName, numbered("F", n));
            if (!mo.CreateField(&field)) return false;
        }
        return true;
    });
    return *defs;
}

// GetFirstField, then GetNextField until the end; the fields met.
int walkFields(ZRFMgrDB& mo) {
    auto field = blank<ZRFMgrFieldInfo>();
    int met = 0;
    for (short f = mo.GetFirstField(&field); f == 1; f = mo.GetNextField(&field)) ++met;
    return met;
}

void CursorWalk(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Definitions& defs = fieldDefinitions(count);
    if (!defs.failure.empty()) {
        state.SkipWithError(defs.failure.c_str());
        return;
    }
    // The reserved field of id 0 may be walked as well.
    if (walkFields(*defs.manager) < count) {
        state.SkipWithError("the walk did not meet every field");
        return;
    }
    const uint64_t before = defs.session().statementCount();
    for (auto _ : state) benchmark::DoNotOptimize(walkFields(*defs.manager));
    state.counters["stmts/read"] = static_cast<double>(defs.session().statementCount() - before) /
                                   static_cast<double>(state.iterations());
    state.SetComplexityN(count);
}
BENCHMARK(CursorWalk)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
