// Plug-in controls take their ids from the counter the formatter manager's controls come from.
#include <gtest/gtest.h>

#include <set>

#include "pluginfixture.h"
#include "pvx26base/zrcounter.h"
#include "zrdbobjects.h"

namespace {

using ControlIdTest = plugins_test::PluginDbTest;
QORV_DB_TEST_BACKENDS(ControlIdTest);

TEST_P(ControlIdTest, PlugInAndFormatterControlsCreatedInTurnGetDistinctIds) {
    MakeP1();
    ASSERT_EQ(1, exec("UPDATE ZRF_ID_CNTR SET SEQ_NUM = 50000 WHERE ID_TYPE = 'ZRF_CNTL_DSCR'"));
    ZRDBPlugin p1(P1());
    std::set<int32_t> ids;
    for (const char* name : {"C1", "C2", "C3"}) {
        ZRDBInstance control(Named(name, 0, 1000, 100));
        control.setParent(&p1);
        ASSERT_TRUE(control.create()) << name;
        ids.insert(control.getL_Filler4());
        // The formatter manager's draw of its next control id.
        int32_t formatter = 0;
        ASSERT_EQ(zr::db::CounterResult::Drawn, zr::db::drawControlId(session(), 0, &formatter));
        ids.insert(formatter);
    }
    EXPECT_EQ((std::set<int32_t>{50001, 50002, 50003, 50004, 50005, 50006}), ids);
    EXPECT_EQ(3, countRows("ZRF_CNTL_DSCR", "CNTL_ID > 50000 AND CNTL_TYPE = 10000"));
}

}  // namespace
