/* What the writers' tests start from: a fresh driver and window, an empty
 * record and title, a folder of their own; at the end no armed allocation
 * failure is left, the record is released and the layer has nothing to
 * complain of. */
#ifndef ORU_WRITER_FIXTURE_H
#define ORU_WRITER_FIXTURE_H

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "compat/driver.h"
#include "out/file.h"
#include "testkit.h"
#include "zb/zb.h"

class WriterTest : public ::testing::Test {
protected:
    HWND window = NULL;
    TempDir dir;

    void SetUp() override
    {
        DriverReset();
        window = DriverTestWindow();
        memset(&ZBimage, 0, sizeof ZBimage);
        memset(titleText, 0, sizeof titleText);
    }

    void TearDown() override
    {
        DriverFailMallocAt(0);
        ZBfree(window, &ZBimage);
        ZBimage.bitCount = 0;
        EXPECT_EQ(DriverComplaintCount(), 0);
    }

    /* A write that failed: its one box and its title, the old file at path
     * whole, and nothing beside it in the folder. */
    void ExpectWriteFailedKeeping(const std::string &path, const Bytes &old, const char *name)
    {
        ASSERT_EQ(DriverBoxCount(), 1);
        EXPECT_EQ(std::string(DriverBoxAt(0)->text),
                  "File Write Error : at write file [" + path + "]");
        EXPECT_EQ(std::string(titleText), "write file [" + path + "]");
        Bytes file;
        ASSERT_TRUE(ReadFile(path, &file));
        EXPECT_EQ(file, old);
        EXPECT_EQ(FolderEntries(dir.path), std::vector<std::string>{name});
    }
};

#endif
