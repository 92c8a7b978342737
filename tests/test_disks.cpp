/* Saving onto disks and folders that fail: a folder that cannot be written,
 * a disk that really fills up (a small tmpfs), and the converter meeting a
 * full disk at its file's header, inside its pixels and at its close. Each
 * failure shows its one report, leaves an existing target byte for byte as
 * it was, and leaves no temporary file behind. */
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "compat/driver.h"
#include "load/load.h"
#include "probe.h"
#include "testkit.h"

namespace fs = std::filesystem;

namespace {

const Bytes kOldTarget(5000, 0x5C);

std::vector<std::string> Entries(const std::string &folder)
{
    return FolderEntries(folder);
}

/* Runs the converter with args; stdout and stderr come back through pipes,
 * which no file size limit touches. limit (bytes, or -1 for none) limits
 * every file the converter writes, as a full disk would; SIGXFSZ stays
 * ignored across exec so the write fails instead of killing it. */
struct ConvertRun {
    int status = -1;
    std::string out, err;
};

ConvertRun Convert(const std::vector<std::string> &args, long limit, bool unprivileged)
{
    const char *program = getenv("ORU_CONVERT");
    ConvertRun run;
    if (program == NULL) {
        ADD_FAILURE() << "ORU_CONVERT is not set";
        return run;
    }
    /* The user nobody may not reach a build tree under a private home
     * folder (/root): the converter runs from a copy in a folder of its
     * own. */
    TempDir copyDir;
    std::string copy;
    if (unprivileged && geteuid() == 0) {
        std::error_code error;
        copy = copyDir.File("oru-convert");
        fs::copy_file(program, copy, error);
        if (!error)
            program = copy.c_str();
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program));
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(NULL);

    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        ADD_FAILURE() << "no pipe";
        return run;
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        if (unprivileged && geteuid() == 0 &&
            (setgroups(0, NULL) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(kCannotRun);
        /* An unprivileged user may still not reach the converter or the
         * libraries it loads. */
        if (access(program, X_OK) != 0)
            _exit(kCannotRun);
        if (limit >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = {(rlim_t)limit, (rlim_t)limit};
            if (setrlimit(RLIMIT_FSIZE, &small) != 0)
                _exit(126);
        }
        execv(program, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    char chunk[512];
    ssize_t got;
    while ((got = read(out[0], chunk, sizeof chunk)) > 0)
        run.out.append(chunk, (size_t)got);
    while ((got = read(err[0], chunk, sizeof chunk)) > 0)
        run.err.append(chunk, (size_t)got);
    close(out[0]);
    close(err[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

/* An 8-bit picture of width x height whose rows all differ. */
Bytes Picture(int width, int height)
{
    Bytes raw(RowSize(width, 8) * (size_t)height);
    for (size_t i = 0; i < raw.size(); i++)
        raw[i] = (uint8_t)(i * 7 % 251);
    return MakeBin(width, height, 8, raw);
}

class Disks : public ::testing::Test {
protected:
    HWND window = NULL;
    TempDir dir;

    void SetUp() override { window = ProbeStart(); }
    void TearDown() override { ProbeStart(); }

    void Hold(int width, int height)
    {
        std::string path = WriteFile(dir.File("in.BIN"), Picture(width, height));
        ASSERT_EQ(LoadBin(window, &ZBimage, path.c_str(), 1), 1);
    }
};

/* ---- A folder that cannot be written ---- */

/* A read-only folder turns a save into writing the target where it stands,
 * so it fails only when the saver may not write the target either. As
 * root, the saver is a child of the user nobody, to whom the target is
 * another user's file; as an ordinary user, who has no other user to be,
 * the saver's own file is made read-only. */
void ForbidToTheSaver(const std::string &target)
{
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    }
}

TEST_F(Disks, ReadOnlyFolderGivesTheOpenBoxAndKeepsTheFile)
{
    std::string folder = dir.File("ro");
    ASSERT_TRUE(fs::create_directory(folder));
    std::string target = WriteFile(folder + "/a.BMP", kOldTarget);
    ForbidToTheSaver(target);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    Hold(200, 100);

    for (int depthOf16 = 0; depthOf16 < 2; depthOf16++) {
        if (depthOf16) {
            std::string path = WriteFile(dir.File("in16.BIN"), MakeBin(3, 2, 16, Bytes(16, 9)));
            ASSERT_EQ(LoadBin(window, &ZBimage, path.c_str(), 1), 1);
        }
        std::string failure = InChildWithoutPrivileges([&]() -> std::string {
            int before = DriverBoxCount();
            if (ZBsave(window, target.c_str(), &ZBimage) != 0)
                return "ZBsave succeeded";
            if (DriverBoxCount() != before + 1)
                return "not exactly one box";
            std::string text = DriverBoxAt(before)->text;
            if (text != "File Not Found : at open write file [" + target + "]")
                return "box \"" + text + "\"";
            return "";
        });
        if (failure == kCannotDrop)
            GTEST_SKIP() << failure;
        EXPECT_EQ(failure, "") << (depthOf16 ? "16-bit" : "8-bit");
        Bytes now;
        ASSERT_TRUE(ReadFile(target, &now));
        EXPECT_TRUE(now == kOldTarget);
        EXPECT_EQ(Entries(folder), std::vector<std::string>{"a.BMP"});
    }
    chmod(folder.c_str(), 0755);
}

TEST_F(Disks, ConverterIntoReadOnlyFolderFailsAndKeepsTheFile)
{
    std::string folder = dir.File("ro");
    ASSERT_TRUE(fs::create_directory(folder));
    std::string input = WriteFile(dir.File("cat.BIN"), Picture(5, 3));
    std::string target = WriteFile(folder + "/cat.BMP", kOldTarget);
    ForbidToTheSaver(target);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);

    ConvertRun run = Convert({"-o", folder, input}, -1, true);
    chmod(folder.c_str(), 0755);
    if (run.status == kCannotRun)
        GTEST_SKIP() << "the converter cannot run as an unprivileged user here";

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, input + ": File Not Found : at open write file [" + target +
                           "] (Permission denied)\n");
    Bytes now;
    ASSERT_TRUE(ReadFile(target, &now));
    EXPECT_TRUE(now == kOldTarget);
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"cat.BMP"});
}

/* ---- The converter on a full disk ---- */

struct FullCase {
    const char *name;
    int width;
    int height;
    long limit;
};

/* The stdio buffer holds a few KiB: the large picture meets the limit in
 * its first write or inside its pixels, the small one only at the close. */
const FullCase kFull[] = {
    {"AtTheHeader", 200, 100, 0},
    {"InThePixels", 200, 100, 9000},
    {"AtTheClose", 3, 2, 1000},
};

class ConverterFullDisk : public ::testing::TestWithParam<FullCase> {};

TEST_P(ConverterFullDisk, FailsWithTheWriteErrorAndKeepsTheFile)
{
    const FullCase &c = GetParam();
    TempDir dir;
    std::string input = WriteFile(dir.File("cat.BIN"), Picture(c.width, c.height));
    std::string target = WriteFile(dir.File("cat.BMP"), kOldTarget);

    ConvertRun run = Convert({input}, c.limit, false);

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, input + ": File Write Error : at write file [" + target + "]\n");
    Bytes now;
    ASSERT_TRUE(ReadFile(target, &now));
    EXPECT_TRUE(now == kOldTarget);
    EXPECT_EQ(Entries(dir.path), (std::vector<std::string>{"cat.BIN", "cat.BMP"}));

    /* The same run with room enough replaces the file. */
    ConvertRun good = Convert({input}, -1, false);
    EXPECT_EQ(good.status, 0) << good.err;
    ASSERT_TRUE(ReadFile(target, &now));
    EXPECT_EQ(now.size(), 54 + 1024 + RowSize(c.width, 8) * (size_t)c.height);
}

INSTANTIATE_TEST_SUITE_P(Points, ConverterFullDisk, ::testing::ValuesIn(kFull),
                         [](const ::testing::TestParamInfo<FullCase> &info) {
                             return std::string(info.param.name);
                         });

/* ---- A disk that really fills up ---- */

/* A 64 KiB tmpfs with a target file on it and only free pages of room
 * left; root only. Unmounted when the object goes away. */
class SmallDisk {
public:
    std::string folder;
    std::string skip;

    SmallDisk(const std::string &where, int freePages)
    {
        folder = where;
        if (geteuid() != 0) {
            skip = "mounting a tmpfs needs root";
            return;
        }
        if (!fs::create_directory(folder) ||
            mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
            skip = std::string("cannot mount a tmpfs: ") + strerror(errno);
            return;
        }
        mounted = true;
        WriteFile(folder + "/a.BMP", kOldTarget);
        struct statvfs disk;
        statvfs(folder.c_str(), &disk);
        long page = (long)disk.f_frsize;
        long fill = ((long)disk.f_bavail - freePages) * page;
        if (fill > 0)
            WriteFile(folder + "/filler", Bytes((size_t)fill, 0));
        statvfs(folder.c_str(), &disk);
        if ((long)disk.f_bavail != freePages)
            skip = "the tmpfs did not fill to the page";
    }

    ~SmallDisk()
    {
        if (mounted)
            umount(folder.c_str());
    }

private:
    bool mounted = false;
};

struct SmallDiskCase {
    const char *name;
    int freePages;
    int width;
    int height;
};

const SmallDiskCase kSmallDisks[] = {
    {"NoRoomForTheHeader", 0, 200, 100},
    {"RoomForPartOfThePixels", 2, 200, 100},
    {"FailsOnlyAtTheClose", 0, 3, 2},
};

class SmallDiskTest : public Disks, public ::testing::WithParamInterface<SmallDiskCase> {};

TEST_P(SmallDiskTest, SaveFailsWithTheWriteBoxAndKeepsTheFile)
{
    const SmallDiskCase &c = GetParam();
    Hold(c.width, c.height);
    SmallDisk disk(dir.File("disk"), c.freePages);
    if (!disk.skip.empty())
        GTEST_SKIP() << disk.skip;
    std::vector<std::string> before = Entries(disk.folder);
    std::string target = disk.folder + "/a.BMP";

    ShownBegin();
    int result = ZBsave(window, target.c_str(), &ZBimage);
    Shown shown = ShownEnd();

    EXPECT_EQ(result, 0);
    ASSERT_EQ(shown.boxes.size(), 1u);
    EXPECT_EQ(shown.boxes[0], "File Write Error : at write file [" + target + "]");
    Bytes now;
    ASSERT_TRUE(ReadFile(target, &now));
    EXPECT_TRUE(now == kOldTarget);
    EXPECT_EQ(Entries(disk.folder), before);
}

INSTANTIATE_TEST_SUITE_P(Points, SmallDiskTest, ::testing::ValuesIn(kSmallDisks),
                         [](const ::testing::TestParamInfo<SmallDiskCase> &info) {
                             return std::string(info.param.name);
                         });

/* ---- The viewer's Save and Quick save ---- */

/* Drops source, saves it with Save to target (replacing the file there)
 * and then with Quick save; both must fail with the box given and leave
 * the title the load set. Returns "" or what went wrong. */
std::string SaveTwiceAndFail(const std::string &source, const std::string &target,
                             const std::string &box)
{
    std::string failure;
    std::string loadedTitle;
    int stepsRun = 0;
    RunViewer({
                  [&](HWND window) { DropPaths(window, {source}); },
                  [&](HWND window) {
                      loadedTitle = DriverWindowTitle(window);
                      DriverQueueFileAnswer(target.c_str());
                      DriverQueueOverwriteAnswer(1);
                      DriverKey(window, 'S', 1);
                  },
                  [&](HWND window) { DriverKey(window, 'E', 1); },
                  [&](HWND window) {
                      if (loadedTitle != "(1)|" + source)
                          failure += "the load gave the title \"" + loadedTitle + "\"; ";
                      if (DriverWindowTitle(window) != loadedTitle)
                          failure += std::string("the title became \"") +
                                     DriverWindowTitle(window) + "\"; ";
                      if (DriverBoxCount() != 2)
                          failure += std::to_string(DriverBoxCount()) + " boxes; ";
                      for (int i = 0; i < DriverBoxCount(); i++)
                          if (DriverBoxAt(i)->text != box)
                              failure += std::string("box \"") + DriverBoxAt(i)->text + "\"; ";
                  },
              },
              65001, &stepsRun);
    if (stepsRun != 4)
        failure += "the script stopped after " + std::to_string(stepsRun) + " steps";
    return failure;
}

TEST_F(Disks, ViewerSavesIntoAReadOnlyFolderFailAndKeepTheFile)
{
    std::string folder = dir.File("ro");
    ASSERT_TRUE(fs::create_directory(folder));
    std::string source = WriteFile(dir.File("cat.BIN"), Picture(20, 10));
    std::string target = WriteFile(folder + "/cat.BMP", kOldTarget);
    ForbidToTheSaver(target);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);

    std::string failure = InChildWithoutPrivileges([&]() {
        return SaveTwiceAndFail(source, target,
                                "File Not Found : at open write file [" + target + "]");
    });
    chmod(folder.c_str(), 0755);
    if (failure == kCannotDrop)
        GTEST_SKIP() << failure;

    EXPECT_EQ(failure, "");
    Bytes now;
    ASSERT_TRUE(ReadFile(target, &now));
    EXPECT_TRUE(now == kOldTarget);
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"cat.BMP"});
}

TEST_F(Disks, ViewerSavesOntoAFullDiskFailAndKeepTheFile)
{
    std::string source = WriteFile(dir.File("a.BIN"), Picture(200, 100));
    SmallDisk disk(dir.File("disk"), 2);
    if (!disk.skip.empty())
        GTEST_SKIP() << disk.skip;
    std::vector<std::string> before = Entries(disk.folder);
    std::string target = disk.folder + "/a.BMP";

    EXPECT_EQ(SaveTwiceAndFail(source, target, "File Write Error : at write file [" + target + "]"),
              "");

    Bytes now;
    ASSERT_TRUE(ReadFile(target, &now));
    EXPECT_TRUE(now == kOldTarget);
    EXPECT_EQ(Entries(disk.folder), before);
}

} // namespace
