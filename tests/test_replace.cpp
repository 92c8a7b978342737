// Saving over what is already there: the writer keeps an existing file's
// protection, owner and links, goes through symbolic links, writes in place
// where no replacement can be made, refuses a folder and a read-only file
// before writing anything, brings a replacement to the disk before it
// takes the old name, and leaves nothing beside the target, even when the
// converter is killed in the middle of a save.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include "probe.h"
#endif

#include "compat/driver.h"
#include "load/load.h"
#include "testkit.h"
#include "zb/zb.h"

namespace fs = std::filesystem;

namespace {

const Bytes kOld(3000, 0x5C);

std::vector<std::string> Entries(const std::string &folder)
{
    return FolderEntries(folder);
}

std::string Joined(const std::vector<std::string> &names)
{
    std::string out;
    for (const std::string &name : names)
        out += (out.empty() ? "" : " ") + name;
    return out;
}

// The picture every case saves, and the bytes of its BMP file.
struct Saver {
    HWND window;
    Bytes expected;
    TempDir source;
    int boxesBefore = 0;

    Saver()
    {
        DriverReset();
        memset(&ZBimage, 0, sizeof ZBimage);
        window = DriverTestWindow();
        std::string path = WriteFile(source.File("p.BIN"), Picture8(20));
        EXPECT_EQ(LoadBin(window, &ZBimage, path.c_str(), 1), 1);
        std::string reference = source.File("reference.BMP");
        EXPECT_EQ(ZBsave(window, reference.c_str(), &ZBimage), 1);
        EXPECT_TRUE(ReadFile(reference, &expected));
        boxesBefore = DriverBoxCount();
    }
    ~Saver()
    {
        ZBfree(window, &ZBimage);
        ZBimage.bitCount = 0;
    }
    // The one box shown, or "" for none.
    std::string Box() const
    {
        int shown = DriverBoxCount() - boxesBefore;
        if (shown == 0)
            return "";
        return shown == 1 ? DriverBoxAt(boxesBefore)->text : "more than one box";
    }
};

#ifndef _WIN32

// ---- What the writer asks of the file system, in order ----
// The writer's calls of fsync, rename and linkat are caught at link time
// (--wrap), so the order of the flushes and the renames can be seen.

std::vector<std::string> *events;

} // namespace

extern "C" int __real_fsync(int fd);
extern "C" int __real_rename(const char *from, const char *to);

extern "C" int __wrap_fsync(int fd)
{
    struct stat status;
    if (events != NULL)
        events->push_back(fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) ? "sync folder"
                                                                             : "sync file");
    return __real_fsync(fd);
}

extern "C" int __wrap_rename(const char *from, const char *to)
{
    if (events != NULL)
        events->push_back("rename");
    return __real_rename(from, to);
}

namespace {

// ---- The cases, as an unprivileged user and as root ----

// Who saves: an unprivileged user (the user nobody when the tests run as
// root), or root over a file the test gave another user.
enum Who { AS_USER, AS_ROOT };

struct SaveCase {
    const char *name;
    // Makes folder/a.BMP (and whatever goes with it) as the saver; returns
    // the path to save to.
    std::string (*setup)(const std::string &folder);
    int result;
    const char *box;     // "" for none; "open" or "write" for those boxes
    const char *written; // the path that must hold the new bytes, or "" for none
    int mode;            // the mode that file has afterwards, or -1
    const char *entries; // what folder holds afterwards
    const char *syncs;   // the flushes, in order
    Who saver = AS_USER;
    // Run by the test itself (root, where it is) after setup, for what only
    // root can make: another user's file, an attribute nobody may set.
    // Returns "" or why it could not; NULL: nothing.
    std::string (*prepare)(const std::string &path) = nullptr;
    // What else must hold after the save: "" or what went wrong.
    std::string (*check)(const std::string &path) = nullptr;
};

// What the cases of attributes need to see afterwards: the file's ACL and
// attribute user.tag as they were before the save, its group entry r--.
const char kTag[] = "user.tag";
const char kTagValue[] = "kept";
std::string aclBefore;
ino_t inodeBefore;

// The raw value of path's attribute name, or "(none)".
std::string Attribute(const std::string &path, const char *name)
{
    char value[4096];
    ssize_t length = getxattr(path.c_str(), name, value, sizeof value);
    return length < 0 ? "(none)" : std::string(value, (size_t)length);
}

// Why the cases of attributes skip on a file system without them.
const char kNoUserAttributes[] = "the file system takes no user extended attributes";

// Gives path (owned by whoever runs this) an ACL entry for the user nobody
// and the attribute user.tag; "" or what failed.
std::string GiveAclAndTag(const std::string &path)
{
    if (setxattr(path.c_str(), kTag, kTagValue, sizeof kTagValue - 1, 0) != 0)
        return errno == ENOTSUP ? kNoUserAttributes : "setxattr: " + std::string(strerror(errno));
    std::string command = "setfacl -m u:nobody:rw- '" + path + "'";
    if (system(command.c_str()) != 0)
        return "setfacl failed (is the acl package installed?)";
    aclBefore = Attribute(path, "system.posix_acl_access");
    if (aclBefore == "(none)")
        return "setfacl made no ACL";
    struct stat status;
    if (stat(path.c_str(), &status) == 0)
        inodeBefore = status.st_ino;
    return "";
}

std::string AclAndTagKept(const std::string &path)
{
    std::string why;
    if (Attribute(path, kTag) != kTagValue)
        why += "user.tag is " + Attribute(path, kTag) + "; ";
    if (Attribute(path, "system.posix_acl_access") != aclBefore)
        why += "the ACL changed; ";
    FILE *acl = popen(("getfacl -cp '" + path + "' 2>&1").c_str(), "r");
    std::string listed;
    char line[256];
    while (acl != NULL && fgets(line, sizeof line, acl) != NULL)
        listed += line;
    if (acl != NULL)
        pclose(acl);
    if (listed.find("user:nobody:rw-") == std::string::npos ||
        listed.find("group::r--") == std::string::npos)
        why += "getfacl gives " + listed + "; ";
    return why;
}

std::string OwnedByNobody(const std::string &path)
{
    if (chown(path.c_str(), kNobody, kNobody) != 0)
        return "chown: " + std::string(strerror(errno));
    return "";
}

std::string StillNobodysFile(const std::string &path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || status.st_uid != kNobody || status.st_gid != kNobody)
        return "the file changed hands";
    return "";
}

void PrintTo(const SaveCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string Old(const std::string &path, mode_t mode)
{
    WriteFile(path, kOld);
    chmod(path.c_str(), mode);
    return path;
}

const SaveCase kSaves[] = {
    {"NewFile", [](const std::string &f) { return f + "/a.BMP"; }, 1, "", "a.BMP", -1, "a.BMP", ""},
    {"ReadOnlyFileIsRefused", [](const std::string &f) { return Old(f + "/a.BMP", 0444); }, 0,
     "open", "", 0444, "a.BMP", ""},
    {"PrivateFileStaysPrivate", [](const std::string &f) { return Old(f + "/a.BMP", 0600); }, 1, "",
     "a.BMP", 0600, "a.BMP", "sync file,sync folder"},
    {"OddModeIsKept", [](const std::string &f) { return Old(f + "/a.BMP", 0751); }, 1, "", "a.BMP",
     0751, "a.BMP", "sync file,sync folder"},
    {"HardLinksAllSeeTheNewBytes",
     [](const std::string &f) {
         Old(f + "/a.BMP", 0640);
         link((f + "/a.BMP").c_str(), (f + "/b.BMP").c_str());
         return f + "/a.BMP";
     },
     1, "", "b.BMP", 0640, "a.BMP b.BMP", ""},
    {"SymbolicLinkIsFollowed",
     [](const std::string &f) {
         mkdir((f + "/real").c_str(), 0700);
         Old(f + "/real/x.BMP", 0640);
         symlink("real/x.BMP", (f + "/a.BMP").c_str());
         return f + "/a.BMP";
     },
     1, "", "real/x.BMP", 0640, "a.BMP real", "sync file,sync folder"},
    {"SymbolicLinkToAFullDevice",
     [](const std::string &f) {
         symlink("/dev/full", (f + "/a.BMP").c_str());
         return f + "/a.BMP";
     },
     0, "write", "", -1, "a.BMP", ""},
    {"FileInAFolderThatCannotBeWritten",
     [](const std::string &f) {
         mkdir((f + "/locked").c_str(), 0700);
         Old(f + "/locked/a.BMP", 0644);
         chmod((f + "/locked").c_str(), 0555);
         return f + "/locked/a.BMP";
     },
     1, "", "locked/a.BMP", 0644, "locked", ""},
    {"FolderOfTheName",
     [](const std::string &f) {
         mkdir((f + "/a.BMP").c_str(), 0700);
         return f + "/a.BMP";
     },
     0, "open", "", -1, "a.BMP", ""},
    // The ACL's mask (rw-) shows in the group bits, its group entry is r--.
    {"AclEntryAndAttributeAreKept", [](const std::string &f) { return Old(f + "/a.BMP", 0640); }, 1,
     "", "a.BMP", 0660, "a.BMP", "sync file,sync folder", AS_USER, GiveAclAndTag,
     [](const std::string &path) { return AclAndTagKept(path); }},
    {"AclEntryAndAttributeAreKeptByRoot",
     [](const std::string &f) { return Old(f + "/a.BMP", 0640); }, 1, "", "a.BMP", 0660, "a.BMP",
     "sync file,sync folder", AS_ROOT,
     [](const std::string &path) {
         std::string why = GiveAclAndTag(path);
         return why.empty() ? OwnedByNobody(path) : why;
     },
     [](const std::string &path) { return AclAndTagKept(path) + StillNobodysFile(path); }},
    // Root's file, writable by the group the saver is in, in a folder that
    // is not sticky: the saver could replace it, but not give the new file
    // root as its owner.
    {"AnotherUsersFileInASharedFolderIsWrittenInPlace",
     [](const std::string &f) { return f + "/a.BMP"; }, 1, "", "a.BMP", 0664, "a.BMP", "", AS_USER,
     [](const std::string &path) -> std::string {
         if (geteuid() != 0)
             return "needs root, to make a file of another user";
         Old(path, 0664);
         if (chown(path.c_str(), 0, kNobody) != 0)
             return "chown: " + std::string(strerror(errno));
         struct stat status;
         stat(path.c_str(), &status);
         inodeBefore = status.st_ino;
         return "";
     },
     [](const std::string &path) -> std::string {
         struct stat status;
         if (stat(path.c_str(), &status) != 0 || status.st_uid != 0 || status.st_gid != kNobody)
             return "the file changed hands";
         return status.st_ino == inodeBefore ? "" : "the file was replaced";
     }},
    // An attribute only root may set: a replacement by anyone else would
    // lose it.
    {"AnAttributeTheSaverCannotGiveKeepsTheFileInPlace",
     [](const std::string &f) { return Old(f + "/a.BMP", 0644); }, 1, "", "a.BMP", 0644, "a.BMP",
     "", AS_USER,
     [](const std::string &path) -> std::string {
         if (geteuid() != 0)
             return "needs root, to set an attribute of the security namespace";
         if (setxattr(path.c_str(), "security.oru", "x", 1, 0) != 0)
             return "the file system takes no attribute security.oru";
         return "";
     },
     [](const std::string &path) -> std::string {
         return Attribute(path, "security.oru") == "x" ? "" : "security.oru was lost";
     }},
    // Root opens a read-only file for writing, as a plain save and cp do.
    {"ReadOnlyFileIsReplacedByRoot", [](const std::string &f) { return Old(f + "/a.BMP", 0444); },
     1, "", "a.BMP", 0444, "a.BMP", "sync file,sync folder", AS_ROOT, OwnedByNobody,
     [](const std::string &path) { return StillNobodysFile(path); }},
};

class SaveOverTest : public testing::TestWithParam<SaveCase> {};

TEST_P(SaveOverTest, KeepsWhatMakesTheFileTheUsers)
{
    const SaveCase &c = GetParam();
    Saver saver;
    TempDir dir;
    // The folder is the unprivileged saver's own.
    std::string folder = dir.File("own");
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    chmod(dir.path.c_str(), 0755);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
    }

    if (c.saver == AS_ROOT && geteuid() != 0)
        GTEST_SKIP() << "needs root, to save as root";
    // The setup runs as the saver; what only root can make is made here.
    std::string path = folder + "/a.BMP";
    if (c.prepare != nullptr) {
        std::string prepared = InChildWithoutPrivileges([&]() {
            c.setup(folder);
            return std::string();
        });
        if (prepared == kCannotDrop)
            GTEST_SKIP() << "the tests run as root and cannot become the user nobody";
        ASSERT_EQ(prepared, "");
        std::string why = c.prepare(path);
        if (why.rfind("needs root", 0) == 0 || why == kNoUserAttributes ||
            why.find("takes no attribute") != std::string::npos)
            GTEST_SKIP() << why;
        ASSERT_EQ(why, "");
    }

    auto body = [&]() -> std::string {
        if (c.prepare == nullptr)
            path = c.setup(folder);
        struct stat before;
        bool hadFile = stat(path.c_str(), &before) == 0 && S_ISREG(before.st_mode);
        std::vector<std::string> seen;
        events = &seen;
        int result = ZBsave(saver.window, path.c_str(), &ZBimage);
        events = NULL;

        std::string why;
        if (result != c.result)
            why += "result " + std::to_string(result) + "; ";
        std::string box = saver.Box();
        std::string wanted =
            std::string(c.box) == "open"    ? "File Not Found : at open write file [" + path + "]"
            : std::string(c.box) == "write" ? "File Write Error : at write file [" + path + "]"
                                            : "";
        if (box != wanted)
            why += "box \"" + box + "\"; ";
        Bytes now;
        if (c.written[0] != '\0') {
            if (!ReadFile(folder + "/" + c.written, &now) || now != saver.expected)
                why += std::string(c.written) + " does not hold the new picture; ";
        } else if (hadFile && (!ReadFile(path, &now) || now != kOld)) {
            why += "the old file changed; ";
        }
        struct stat after;
        std::string checked = c.written[0] != '\0' ? folder + "/" + c.written : path;
        if (c.mode >= 0 &&
            (stat(checked.c_str(), &after) != 0 || (int)(after.st_mode & 07777) != c.mode))
            why += "mode " + std::to_string(after.st_mode & 07777) + "; ";
        if (std::string(c.name) == "SymbolicLinkIsFollowed" ||
            std::string(c.name) == "SymbolicLinkToAFullDevice") {
            struct stat link;
            if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
                why += "the link is gone; ";
        }
        std::string entries = Joined(Entries(folder));
        if (entries != c.entries)
            why += "the folder holds " + entries + "; ";
        if (fs::exists(folder + "/real") && Joined(Entries(folder + "/real")) != "x.BMP")
            why += "the link's folder holds " + Joined(Entries(folder + "/real")) + "; ";
        if (fs::exists(folder + "/locked") && Joined(Entries(folder + "/locked")) != "a.BMP")
            why += "the locked folder holds " + Joined(Entries(folder + "/locked")) + "; ";
        // The flushes, and where the rename falls among them: the file's
        // before it, the folder's after it.
        std::string syncs, order;
        for (const std::string &event : seen) {
            order += (order.empty() ? "" : ",") + event;
            if (event != "rename")
                syncs += (syncs.empty() ? "" : ",") + event;
        }
        if (syncs != c.syncs)
            why += "flushes: " + order + "; ";
        if (!syncs.empty() && order != "sync file,rename,sync folder")
            why += "flushes and rename out of order: " + order + "; ";
        if (c.check != nullptr)
            why += c.check(path);
        chmod((folder + "/locked").c_str(), 0755);
        return why;
    };
    std::string failure = c.saver == AS_ROOT ? body() : InChildWithoutPrivileges(body);
    if (failure == kCannotDrop)
        GTEST_SKIP() << "the tests run as root and cannot become the user nobody";
    EXPECT_EQ(failure, "");
}

INSTANTIATE_TEST_SUITE_P(Targets, SaveOverTest, testing::ValuesIn(kSaves),
                         [](const testing::TestParamInfo<SaveCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(SaveOver, AnotherUsersFileInAStickyFolderIsWrittenInPlace)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to make a file that belongs to another user";
    Saver saver;
    TempDir dir;
    std::string folder = dir.File("shared");
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    chmod(dir.path.c_str(), 0755);
    std::string path = Old(folder + "/a.BMP", 0666);

    std::string failure = InChildWithoutPrivileges([&]() -> std::string {
        if (ZBsave(saver.window, path.c_str(), &ZBimage) != 1)
            return "not saved: " + saver.Box();
        Bytes now;
        if (!ReadFile(path, &now) || now != saver.expected)
            return "the file does not hold the new picture";
        return Joined(Entries(folder)) == "a.BMP" ? ""
                                                  : "the folder holds " + Joined(Entries(folder));
    });
    if (failure == kCannotDrop)
        GTEST_SKIP() << "the tests run as root and cannot become the user nobody";
    EXPECT_EQ(failure, "");
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u) << "the file changed hands";
}

TEST(SaveOver, ReplacedFileKeepsItsOwnerAndGroupWhereTheSaverMaySetThem)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to save over a file of another user";
    Saver saver;
    TempDir dir;
    std::string path = Old(dir.File("a.BMP"), 0640);
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);

    ASSERT_EQ(ZBsave(saver.window, path.c_str(), &ZBimage), 1) << saver.Box();

    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kNobody);
    EXPECT_EQ(status.st_gid, kNobody);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    Bytes now;
    ASSERT_TRUE(ReadFile(path, &now));
    EXPECT_EQ(now, saver.expected);
}

// ---- Killed in the middle ----

// A 24-bit picture of about 18 MB, so that a save takes long enough to be
// killed inside; its pixels differ from one picture number to the other.
Bytes LargePicture(uint8_t tone)
{
    const int width = 3000, height = 2000;
    Bytes raw(RowSize(width, 24) * height);
    for (size_t i = 0; i < raw.size(); i++)
        raw[i] = (uint8_t)(i * 7 + tone);
    return MakeBin(width, height, 24, raw);
}

// Runs the converter on in and kills it after delayUs microseconds with
// signal; returns how it ended (-1 when it could not be started).
int ConvertAndKill(const std::string &in, long delayUs, int signal)
{
    const char *program = getenv("ORU_CONVERT");
    if (program == NULL)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(program, program, in.c_str(), (char *)NULL);
        _exit(127);
    }
    if (delayUs >= 0) {
        struct timespec wait = {delayUs / 1000000, (delayUs % 1000000) * 1000};
        nanosleep(&wait, NULL);
        kill(child, signal);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(SaveOver, KilledConverterLeavesTheOldFileOrTheNewOneAndNothingBeside)
{
    TempDir dir;
    std::string in = WriteFile(dir.File("big.BIN"), LargePicture(1));
    std::string target = dir.File("big.BMP");

    // One whole conversion gives the new bytes and how long a save takes.
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    ASSERT_EQ(ConvertAndKill(in, -1, 0), 0);
    clock_gettime(CLOCK_MONOTONIC, &end);
    long took = (end.tv_sec - start.tv_sec) * 1000000 + (end.tv_nsec - start.tv_nsec) / 1000;
    Bytes fresh;
    ASSERT_TRUE(ReadFile(target, &fresh));
    const Bytes old(fresh.size() / 2, 0x33);

    const int signals[] = {SIGKILL, SIGKILL, SIGKILL, SIGINT, SIGTERM, SIGHUP};
    int replaced = 0;
    int leftByKill = 0;
    for (int i = 0; i < 24; i++) {
        WriteFile(target, old);
        long delay = took * (i + 1) / 24;
        int signal = signals[i % 6];
        SCOPED_TRACE(testing::Message() << "signal " << signal << " after " << delay << " us");
        ConvertAndKill(in, delay, signal);
        Bytes now;
        ASSERT_TRUE(ReadFile(target, &now));
        ASSERT_TRUE(now == old || now == fresh) << "a target of " << now.size() << " bytes";
        replaced += now == fresh;
        // SIGKILL between the naming of the new file and its rename leaves
        // it whole under its temporary name; nothing else is ever left.
        std::vector<std::string> entries = Entries(dir.path);
        for (const std::string &name : entries) {
            if (name == "big.BIN" || name == "big.BMP")
                continue;
            Bytes temp;
            ASSERT_EQ(signal, SIGKILL) << name << " left";
            ASSERT_EQ(name.rfind("~oru", 0), 0u) << name << " left";
            ASSERT_TRUE(ReadFile(dir.File(name), &temp) && temp == fresh)
                << name << " left with " << temp.size() << " bytes";
            unlink(dir.File(name).c_str());
            leftByKill++;
        }
    }
    // The kills fell on both sides of the rename.
    EXPECT_LT(replaced, 24);
    RecordProperty("WholeTemporaryFilesLeftByTwelveKills", leftByKill);
    printf("SIGKILL left a whole temporary file %d times in 12 kills\n", leftByKill);
}

#else

// ---- Windows: attributes ----

TEST(SaveOver, ReadOnlyFileIsRefusedAndKept)
{
    Saver saver;
    TempDir dir;
    std::string path = WriteFile(dir.File("a.BMP"), kOld);
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));

    EXPECT_EQ(ZBsave(saver.window, path.c_str(), &ZBimage), 0);

    EXPECT_EQ(saver.Box(), "File Not Found : at open write file [" + path + "]");
    Bytes now;
    ASSERT_TRUE(ReadFile(path, &now));
    EXPECT_EQ(now, kOld);
    EXPECT_EQ(Joined(Entries(dir.path)), "a.BMP");
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(SaveOver, ReplacedFileKeepsItsAttributes)
{
    Saver saver;
    TempDir dir;
    std::string path = WriteFile(dir.File("a.BMP"), kOld);
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));

    ASSERT_EQ(ZBsave(saver.window, path.c_str(), &ZBimage), 1) << saver.Box();

    DWORD attributes = GetFileAttributesA(path.c_str());
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    Bytes now;
    ASSERT_TRUE(ReadFile(path, &now));
    EXPECT_EQ(now, saver.expected);
    EXPECT_EQ(Joined(Entries(dir.path)), "a.BMP");
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Another program (a viewer, an editor) holds the file open, sharing reading
// and writing but not deletion: no replacement can take the name, and the
// complete new bytes are copied into the file where it stands.
TEST(SaveOver, FileHeldOpenWithoutDeleteSharingIsWrittenInPlace)
{
    Saver saver;
    TempDir dir;
    std::string path = WriteFile(dir.File("a.BMP"), kOld);
    HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, 0, NULL);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The file cannot be renamed over while it is held so.
    std::string other = WriteFile(dir.File("b.BMP"), kOld);
    EXPECT_FALSE(MoveFileExA(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
    DeleteFileA(other.c_str());

    EXPECT_EQ(ZBsave(saver.window, path.c_str(), &ZBimage), 1);

    EXPECT_EQ(saver.Box(), "");
    // What the other program reads now is the new picture, whole.
    Bytes seen(saver.expected.size() + 100);
    DWORD got = 0;
    SetFilePointer(held, 0, NULL, FILE_BEGIN);
    ASSERT_TRUE(ReadFile(held, seen.data(), (DWORD)seen.size(), &got, NULL));
    seen.resize(got);
    EXPECT_EQ(seen, saver.expected);
    CloseHandle(held);
    EXPECT_EQ(Joined(Entries(dir.path)), "a.BMP");
}

TEST(SaveOver, FolderOfTheNameIsRefusedBeforeWriting)
{
    Saver saver;
    TempDir dir;
    std::string path = dir.File("a.BMP");
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), NULL));

    EXPECT_EQ(ZBsave(saver.window, path.c_str(), &ZBimage), 0);

    EXPECT_EQ(saver.Box(), "File Not Found : at open write file [" + path + "]");
    EXPECT_EQ(Joined(Entries(dir.path)), "a.BMP");
}

#endif

} // namespace
