// Format groups: create, look up, walk, members, delete, and another participant's refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fmgrkit.h"
#include "testing/testusers.h"

namespace {

// The whole record is zeroed before the names are copied, so a short name ends in a zero byte and
// two records built alike are equal byte for byte, which the memcmp in LookupsByNameAndById needs.
// The copy is cut at the field's size: a name that fills the field leaves no terminator, and
// CreateTrimsTheNameAndRefusesBadRecords uses that on purpose.
ZRFMgrFormatGroupInfo groupRecord(const std::string& group, const std::string& format = "") {
    ZRFMgrFormatGroupInfo g;
    std::memset(&g, 0, sizeof g);
    std::memcpy(g.groupName, group.data(), std::min(group.size(), sizeof g.groupName));
    std::memcpy(g.formatName, format.data(), std::min(format.size(), sizeof g.formatName));
    return g;
}

// Unlike groupRecord, this copies the name at its full length, so the name must be shorter than
// formatName. The guard is set here because the record goes straight to CreateFormat.
ZRFMgrFormatInfo formatRecord(const std::string& name, bool input) {
    ZRFMgrFormatInfo f;
    std::memset(&f, 0, sizeof f);
    std::memcpy(f.formatName, name.data(), name.size());
    f.inputInd = input ? 1 : 0;
    f.guard = ZR_RECORD_GUARD;
    return f;
}

void makeFormats(ZRFMgrDB& m) {
    for (const auto& [name, input] : std::vector<std::pair<const char*, bool>>{{"O", false}, {"I", true}}) {
        ZRFMgrFormatInfo f = formatRecord(name, input);
        ASSERT_EQ(1, m.CreateFormat(&f, nullptr, 0)) << name << " " << m.GetErrorNo();
    }
}

// Every (group, format) pair a walk hands out.
std::vector<std::pair<std::string, std::string>> walkItems(ZRFMgrDB& m, const std::string& group) {
    std::vector<std::pair<std::string, std::string>> items;
    // The record is both key and result: the group name put in here selects the group, an empty
    // one selects all groups, and every step then overwrites the record with the pair it found.
    ZRFMgrFormatGroupInfo rec = groupRecord(group);
    // Anything but 1 ends the loop, an error included, so a walk that breaks off looks like a
    // shorter list.
    for (short more = m.GetFirstFormatGroupItem(&rec); more == 1; more = m.GetNextFormatGroupItem(&rec)) {
        items.emplace_back(rec.groupName, rec.formatName);
    }
    return items;
}

}  // namespace

class FMgrGroupTest : public fmgrkit::ManagerTest {};
QORV_DB_TEST_BACKENDS(FMgrGroupTest);

TEST_P(FMgrGroupTest, CreateTrimsTheNameAndRefusesBadRecords) {
    // Create trims in the caller's own record: "  G1  " goes in, and both the record and the
    // stored row hold "G1" afterwards.
    ZRFMgrFormatGroupInfo g1 = groupRecord("  G1  ");
    ASSERT_EQ(1, mo().CreateFormatGroup(&g1));
    EXPECT_EQ(0, err());
    EXPECT_STREQ("G1", g1.groupName);
    EXPECT_EQ("G1", queryText("SELECT FMT_GRP_NAME FROM ZRF_FMT_GRP"));
    // Zero stands for no such group, so the id is asserted before the grant query builds its key
    // from it.
    const uint32_t id = mo().GetFormatGroupId("G1");
    ASSERT_NE(0u, id);
    // The grant is keyed by the group's id written as text, hence to_string. Create must leave
    // exactly one, and DeleteTakesTheRowItemsAndGrant checks with the same query that it goes away
    // again.
    EXPECT_EQ(1, queryInt("SELECT COUNT(*) FROM ZR_CMPNT_GRANT WHERE HIERARCHY_ID = 28 AND CMPNT_KEY = ?",
                          {std::to_string(id)}));
    int32_t version = 0;
    EXPECT_EQ(id, mo().GetComponentId(const_cast<char*>("G1"), ZRHierFormatGroup, version));

    // With 121 characters the name field has no room for a terminator. That is refused as too long
    // with -2607, apart from the -2601 for a missing record or name.
    ZRFMgrFormatGroupInfo unterminated = groupRecord(std::string(121, 'g'));
    EXPECT_EQ(0, mo().CreateFormatGroup(&unterminated));
    EXPECT_EQ(-2607, err());
    EXPECT_EQ(0, mo().CreateFormatGroup(nullptr));
    EXPECT_EQ(-2601, err());
    // Trimming comes before the check for an empty name, so three spaces are refused just like no
    // name at all.
    for (const char* name : {"", "   "}) {
        ZRFMgrFormatGroupInfo blank = groupRecord(name);
        EXPECT_EQ(0, mo().CreateFormatGroup(&blank)) << '"' << name << '"';
        EXPECT_EQ(-2601, err());
    }
    ZRFMgrFormatGroupInfo again = groupRecord("G1");
    EXPECT_EQ(0, mo().CreateFormatGroup(&again));
    EXPECT_EQ(-2642, err());
    // One row in total shows that none of the refused calls above, the duplicate included, left
    // anything behind.
    EXPECT_EQ(1, queryInt("SELECT COUNT(*) FROM ZRF_FMT_GRP"));
}

TEST_P(FMgrGroupTest, LookupsByNameAndById) {
    // The apostrophe would end a quoted SQL string, so these lookups succeed only if the name
    // reaches the statement bound or escaped.
    ZRFMgrFormatGroupInfo g1 = groupRecord("G'1");
    ASSERT_EQ(1, mo().CreateFormatGroup(&g1));
    const uint32_t id = mo().GetFormatGroupId("G'1");

    // The lookup by name only answers whether the group exists. The "junk" format name would show
    // up in the memcmp if the call cleared or filled any field.
    ZRFMgrFormatGroupInfo byName = groupRecord("G'1", "junk");
    const ZRFMgrFormatGroupInfo copy = byName;
    EXPECT_EQ(1, mo().GetFormatGroupInfo(&byName));
    EXPECT_EQ(0, err());
    EXPECT_EQ(0, std::memcmp(&copy, &byName, sizeof copy)) << "the record is left as it is";
    // An unknown name gives 0 with error 0, so the caller needs both values to tell "not there"
    // from a refused call. DeleteFormatGroup differs: it reports -2605 for a missing group.
    ZRFMgrFormatGroupInfo unknown = groupRecord("NOPE");
    EXPECT_EQ(0, mo().GetFormatGroupInfo(&unknown));
    EXPECT_EQ(0, err());

    ZRFMgrFormatGroupInfo byId = groupRecord("");
    EXPECT_EQ(1, mo().GetFormatGroupInfo(id, &byId));
    EXPECT_STREQ("G'1", byId.groupName);
    EXPECT_EQ(0, mo().GetFormatGroupInfo(id + 100, &byId));
    EXPECT_EQ(0, err());

    ZRFMgrFormatGroupInfo empty = groupRecord("");
    // The lambdas capture by reference and run only in the loop below, so err() is read right
    // after the call it belongs to.
    const std::vector<std::pair<const char*, std::function<short()>>> refused = {
        {"by name, empty", [&] { return mo().GetFormatGroupInfo(&empty); }},
        {"by name, null", [&] { return mo().GetFormatGroupInfo(nullptr); }},
        {"by id 0", [&] { return mo().GetFormatGroupInfo(0u, &byId); }},
        {"by id, null", [&] { return mo().GetFormatGroupInfo(id, nullptr); }},
    };
    for (const auto& [what, call] : refused) {
        EXPECT_EQ(0, call()) << what;
        EXPECT_EQ(-2601, err()) << what;
    }
}

TEST_P(FMgrGroupTest, MembersAreAddedOnceWalkedAndRemoved) {
    makeFormats(mo());
    for (const char* name : {"G1", "G2", "EMPTY"}) {
        ZRFMgrFormatGroupInfo g = groupRecord(name);
        ASSERT_EQ(1, mo().CreateFormatGroup(&g));
    }
    // The same pair is added twice. The second add is refused with -2642, as a duplicate group
    // name is, and the walks below list G1/O once.
    ZRFMgrFormatGroupInfo g1o = groupRecord("G1", "O");
    ASSERT_EQ(1, mo().AddFormatGroupItem(&g1o));
    EXPECT_EQ(0, err());
    EXPECT_EQ(0, mo().AddFormatGroupItem(&g1o));
    EXPECT_EQ(-2642, err());
    for (const auto& [group, format] :
         std::vector<std::pair<const char*, const char*>>{{"G1", "I"}, {"G2", "O"}}) {
        ZRFMgrFormatGroupInfo item = groupRecord(group, format);
        ASSERT_EQ(1, mo().AddFormatGroupItem(&item));
    }

    using Items = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ((Items{{"G1", "O"}, {"G1", "I"}, {"G2", "O"}}), walkItems(mo(), ""));
    EXPECT_EQ((Items{{"G1", "O"}, {"G1", "I"}}), walkItems(mo(), "G1"));
    ZRFMgrFormatGroupInfo rec = groupRecord("EMPTY");
    EXPECT_EQ(0, mo().GetFirstFormatGroupItem(&rec));
    EXPECT_EQ(0, err());
    EXPECT_EQ(0, mo().GetNextFormatGroupItem(&rec)) << "the failed start ended the earlier walk";

    std::vector<std::string> groups;
    for (short more = mo().GetFirstFormatGroup(&rec); more == 1; more = mo().GetNextFormatGroup(&rec)) {
        groups.emplace_back(rec.groupName);
        EXPECT_STREQ("", rec.formatName);
    }
    // EMPTY was created last but comes first, so the walk is sorted by name and not by creation.
    EXPECT_EQ((std::vector<std::string>{"EMPTY", "G1", "G2"}), groups) << "by name";
    EXPECT_EQ(0, err());

    // Removing a non-member succeeds; unknown groups and formats are not found.
    ZRFMgrFormatGroupInfo g2i = groupRecord("G2", "I");
    EXPECT_EQ(1, mo().RemoveFormatGroupItem(&g2i));
    EXPECT_EQ(0, err());
    ASSERT_EQ(1, mo().RemoveFormatGroupItem(&g1o));
    EXPECT_EQ((Items{{"G1", "I"}}), walkItems(mo(), "G1"));
    // Each pair has one name that exists and one that does not, so the group and the format are
    // each shown to be checked. An unknown name gives -2605, while the empty names further down
    // give -2601.
    for (const auto& [group, format] :
         std::vector<std::pair<const char*, const char*>>{{"NOPE", "O"}, {"G1", "NOPE"}}) {
        ZRFMgrFormatGroupInfo item = groupRecord(group, format);
        EXPECT_EQ(0, mo().AddFormatGroupItem(&item)) << group << "/" << format;
        EXPECT_EQ(-2605, err());
        EXPECT_EQ(0, mo().RemoveFormatGroupItem(&item)) << group << "/" << format;
        EXPECT_EQ(-2605, err());
    }
    for (const auto& [group, format] :
         std::vector<std::pair<const char*, const char*>>{{"", "O"}, {"G1", ""}}) {
        ZRFMgrFormatGroupInfo item = groupRecord(group, format);
        EXPECT_EQ(0, mo().AddFormatGroupItem(&item));
        EXPECT_EQ(-2601, err());
        EXPECT_EQ(0, mo().RemoveFormatGroupItem(&item));
        EXPECT_EQ(-2601, err());
    }
    EXPECT_EQ(0, mo().GetFirstFormatGroupItem(nullptr));
    EXPECT_EQ(-2601, err());
}

TEST_P(FMgrGroupTest, DeleteTakesTheRowItemsAndGrant) {
    makeFormats(mo());
    // Both groups hold the same format, so a delete that matched items by format instead of by
    // group would take KEEP's item too.
    for (const char* name : {"G1", "KEEP"}) {
        ZRFMgrFormatGroupInfo g = groupRecord(name);
        ASSERT_EQ(1, mo().CreateFormatGroup(&g));
        ZRFMgrFormatGroupInfo item = groupRecord(name, "O");
        ASSERT_EQ(1, mo().AddFormatGroupItem(&item));
    }
    // The id has to be read before the delete, because the name no longer leads to it afterwards
    // and the row checks need it.
    const uint32_t id = mo().GetFormatGroupId("G1");
    ZRFMgrFormatGroupInfo empty = groupRecord("NEW");
    ASSERT_EQ(1, mo().CreateFormatGroup(&empty));
    EXPECT_EQ(1, mo().DeleteFormatGroup(&empty)) << "a group without items";

    ZRFMgrFormatGroupInfo g1 = groupRecord("G1");
    ASSERT_EQ(1, mo().DeleteFormatGroup(&g1));
    EXPECT_EQ(0, err());
    EXPECT_EQ("KEEP", queryText("SELECT FMT_GRP_NAME FROM ZRF_FMT_GRP"));
    // No item under the old id and one in the whole table together mean that only KEEP's item is
    // left.
    EXPECT_EQ(0, queryInt("SELECT COUNT(*) FROM ZRF_FMT_GRP_ITEM WHERE FMT_GRP_ID = ?", {id}));
    EXPECT_EQ(1, queryInt("SELECT COUNT(*) FROM ZRF_FMT_GRP_ITEM"));
    EXPECT_EQ(0, queryInt("SELECT COUNT(*) FROM ZR_CMPNT_GRANT WHERE HIERARCHY_ID = 28 AND CMPNT_KEY = ?",
                          {std::to_string(id)}));
    EXPECT_EQ(0, mo().DeleteFormatGroup(&g1));
    EXPECT_EQ(-2605, err());
    ZRFMgrFormatGroupInfo blank = groupRecord("");
    EXPECT_EQ(0, mo().DeleteFormatGroup(&blank));
    EXPECT_EQ(-2601, err());
}

// ---- another participant ----

class FMgrGroupPermissionTest : public qorv::testing::TwoUserDbTest {};
QORV_DB_TEST_BACKENDS(FMgrGroupPermissionTest);

TEST_P(FMgrGroupPermissionTest, AnotherParticipantChangesNothing) {
    ZRFMgrDB owner(&ownerSession(), 0);
    makeFormats(owner);
    ZRFMgrFormatGroupInfo g1 = groupRecord("G1");
    ASSERT_EQ(1, owner.CreateFormatGroup(&g1));
    ZRFMgrFormatGroupInfo g1o = groupRecord("G1", "O");
    ASSERT_EQ(1, owner.AddFormatGroupItem(&g1o));

    ZRFMgrDB other(&otherSession(), 0);
    // Joins the permission tables and the format tables into one text, so a single comparison
    // notices a change in either.
    auto dump = [&] {
        return qorv::testing::dumpTables(session(), qorv::testing::kPermissionTables) +
               qorv::testing::dumpTables(session(), qorv::testing::kFormatTables);
    };
    const std::string before = dump();
    // G1/I is not yet a member and G1/O is, so the add and the remove would each change a row if
    // they were let through.
    ZRFMgrFormatGroupInfo g1i = groupRecord("G1", "I");
    struct Call {
        const char* what;
        std::function<short(ZRFMgrDB&)> call;
        int error;
    };
    const std::vector<Call> calls = {
        {"AddFormatGroupItem", [&](ZRFMgrDB& m) { return m.AddFormatGroupItem(&g1i); }, -5021},
        {"RemoveFormatGroupItem", [&](ZRFMgrDB& m) { return m.RemoveFormatGroupItem(&g1o); }, -5021},
        {"DeleteFormatGroup", [&](ZRFMgrDB& m) { return m.DeleteFormatGroup(&g1); }, -5022},
    };
    for (const Call& c : calls) {
        EXPECT_EQ(0, c.call(other)) << c.what;
        EXPECT_EQ(c.error, other.GetErrorNo()) << c.what;
    }
    EXPECT_EQ(before, dump()) << "a refused delete keeps the group, its items and its grant";
    // The same calls with the same records succeed for the owner, so the refusals above came from
    // who was asking and not from the data.
    for (const Call& c : calls) {
        EXPECT_EQ(1, c.call(owner)) << c.what << " " << owner.GetErrorNo();
    }
    EXPECT_EQ(0, queryInt("SELECT COUNT(*) FROM ZRF_FMT_GRP"));
    EXPECT_EQ(0, queryInt("SELECT COUNT(*) FROM ZRF_FMT_GRP_ITEM"));
}

TEST_P(FMgrGroupPermissionTest, AGroupWithoutItsGrantIsNotInserted) {
    // With the grant table renamed, the grant cannot be written while the group table is still
    // intact. The count of 0 at the end shows that the group row does not stay without its grant.
    ASSERT_LE(0, exec("ALTER TABLE ZR_CMPNT_GRANT RENAME TO ZR_CMPNT_GRANT_AWAY"));
    ZRFMgrDB owner(&ownerSession(), 0);
    ZRFMgrFormatGroupInfo g1 = groupRecord("G1");
    EXPECT_EQ(0, owner.CreateFormatGroup(&g1));
    EXPECT_EQ(-2604, owner.GetErrorNo());
    EXPECT_EQ(0, queryInt("SELECT COUNT(*) FROM ZRF_FMT_GRP"));
}
