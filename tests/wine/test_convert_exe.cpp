// oru-convert.exe on the real API, run as a process of its own: what it
// prints for each file, its exit status, and the BMP it writes, which must
// be what the program's own reader and writer make in this process.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "driver.h"
#include "load/load.h"
#include "out/png.h"
#include "testkit.h"
#include "tests/oracle/savepng.h"
#include "zb/zb.h"

namespace {

std::string WindowsPath(std::string path)
{
    if (!path.empty() && path[0] == '/')
        path = "Z:" + path; // Wine's drive for the Unix root
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// Names are UTF-8 in the test as in the program (compat/sysfile.h), and go
// to the system as UTF-16, so that they are the same in every code page.
std::wstring Wide(const std::string &text)
{
    std::wstring wide(text.size() + 1, L'\0');
    int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], (int)wide.size());
    wide.resize(length > 0 ? (size_t)length - 1 : 0);
    return wide;
}

std::string Utf8(const wchar_t *wide)
{
    char text[4096];
    if (WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof(text), NULL, NULL) <= 0)
        text[0] = '\0';
    return text;
}

bool MakeFolder(const std::string &path)
{
    return CreateDirectoryW(Wide(path).c_str(), NULL) != 0;
}

// A fresh folder of the test's own, as a Windows path ending without "\".
class Folder {
public:
    Folder()
    {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        for (int i = 0; path.empty() && i < 1000; i++) {
            std::string tried = Utf8(base) + "oru-conv-" + std::to_string(GetCurrentProcessId()) +
                                "-" + std::to_string(i);
            if (MakeFolder(tried))
                path = tried;
        }
    }
    ~Folder() { Remove(path); }

    std::string path;

private:
    static void Remove(const std::string &folder)
    {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(Wide(folder + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                std::string name = Utf8(found.cFileName);
                if (name == "." || name == "..")
                    continue;
                std::string inside = folder + "\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    Remove(inside);
                else
                    DeleteFileW(Wide(inside).c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(Wide(folder).c_str());
    }
};

bool Put(const std::string &path, const Bytes &data)
{
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL done = WriteFile(file, data.data(), (DWORD)data.size(), &written, NULL);
    CloseHandle(file);
    return done && written == data.size();
}

bool Get(const std::string &path, Bytes *data)
{
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, NULL,
                              OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD size = GetFileSize(file, NULL), got = 0;
    data->assign(size, 0);
    BOOL done = size == 0 || ReadFile(file, data->data(), size, &got, NULL);
    CloseHandle(file);
    return done && got == size;
}

bool Exists(const std::string &path)
{
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The converter's lines end the Windows way, since the C library writes
// standard output and error in text mode.
std::string Crlf(const std::string &text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

struct Outcome {
    DWORD status = 0xFFFFFFFF;
    std::string out, err;
};

HANDLE Capture(const std::string &path)
{
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), NULL, TRUE};
    return CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       0, NULL);
}

// A converter under way, with the files its output goes to.
struct Started {
    HANDLE process = NULL;
    Folder capture;
    std::string outPath, errPath;
};

// Starts the converter in folder; its output goes to a folder of its own.
// Standard input is the file input names, when given. false when it could
// not be started.
bool StartConvert(Started *started, const std::string &folder, const std::vector<std::string> &args,
                  const std::string &input = "")
{
    const char *program = getenv("ORU_CONVERT");
    if (program == NULL) {
        ADD_FAILURE() << "ORU_CONVERT names oru-convert.exe";
        return false;
    }
    std::string exe = WindowsPath(program);
    std::string line = "\"" + exe + "\"";
    for (const std::string &arg : args) {
        // Backslashes before the closing quote are doubled, or the quote
        // would be taken for a part of the argument; no byte of a UTF-8
        // character is one.
        size_t trailing = 0;
        for (const char *p = arg.c_str(); *p != '\0'; p++)
            trailing = *p == '\\' ? trailing + 1 : 0;
        line += " \"" + arg + std::string(trailing, '\\') + "\"";
    }

    started->outPath = started->capture.path + "\\out";
    started->errPath = started->capture.path + "\\err";
    HANDLE out = Capture(started->outPath), err = Capture(started->errPath);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (!input.empty()) {
        SECURITY_ATTRIBUTES inherit = {sizeof(inherit), NULL, TRUE};
        in = CreateFileW(Wide(input).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                         OPEN_EXISTING, 0, NULL);
    }
    STARTUPINFOW start;
    memset(&start, 0, sizeof(start));
    start.cb = sizeof(start);
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in;
    start.hStdOutput = out;
    start.hStdError = err;
    PROCESS_INFORMATION process;
    std::wstring wideLine = Wide(line);
    std::vector<wchar_t> writable(wideLine.begin(), wideLine.end());
    writable.push_back(L'\0');
    BOOL done = CreateProcessW(Wide(exe).c_str(), writable.data(), NULL, NULL, TRUE, 0, NULL,
                               Wide(folder).c_str(), &start, &process);
    CloseHandle(out);
    CloseHandle(err);
    if (!input.empty())
        CloseHandle(in);
    if (!done) {
        ADD_FAILURE() << "cannot start " << exe << ": error " << GetLastError();
        return false;
    }
    CloseHandle(process.hThread);
    started->process = process.hProcess;
    return true;
}

// Waits for the converter and takes what it printed.
Outcome FinishConvert(Started *started)
{
    Outcome run;
    if (started->process == NULL)
        return run;
    // Bounded, so that a converter stuck in a box cannot hang the run.
    EXPECT_EQ(WaitForSingleObject(started->process, 60000), WAIT_OBJECT_0);
    GetExitCodeProcess(started->process, &run.status);
    CloseHandle(started->process);
    started->process = NULL;
    Bytes text;
    if (Get(started->outPath, &text))
        run.out.assign(text.begin(), text.end());
    if (Get(started->errPath, &text))
        run.err.assign(text.begin(), text.end());
    return run;
}

Outcome RunConvert(const std::string &folder, const std::vector<std::string> &args,
                   const std::string &input = "")
{
    Started started;
    if (!StartConvert(&started, folder, args, input))
        return Outcome();
    return FinishConvert(&started);
}

// What the program's reader and a writer (save: ZBsave, or the tests'
// reference PNG writer SaveReferencePng) make of bin in this process.
Bytes InProcess(const Bytes &bin, int (*save)(HWND, const char *, ZBIMAGE *), const char *name)
{
    Folder dir;
    std::string source = dir.path + "\\p.BIN", target = dir.path + "\\" + name;
    Bytes saved;
    EXPECT_TRUE(Put(source, bin));
    DriverReset();
    HWND window = DriverTestWindow();
    EXPECT_EQ(LoadBin(window, &ZBimage, source.c_str(), 1), 1);
    EXPECT_EQ(save(window, target.c_str(), &ZBimage), 1);
    EXPECT_TRUE(Get(target, &saved));
    ZBfree(window, &ZBimage);
    memset(&ZBimage, 0, sizeof(ZBimage));
    DriverReset();
    return saved;
}

Bytes InProcessBmp(const Bytes &bin)
{
    return InProcess(bin, ZBsave, "p.BMP");
}

TEST(ConvertExe, SavesBesideTheFileAndPrintsTheNames)
{
    ASSERT_EQ(GetACP(), 932u);
    const Bytes cat = Picture8(10);
    const Bytes expected = InProcessBmp(cat);
    ASSERT_GT(expected.size(), 1078u);
    struct Case {
        const char *folder; // made inside the test's folder
        const char *arg;    // "@" stands for the test's folder
        const char *out;
        const char *made;
    };
    const Case cases[] = {
        {"", "@\\cat.BIN", "@\\cat.BIN -> @\\cat.BMP\n", "cat.BMP"},
        {"", "cat.BIN", "cat.BIN -> cat.BMP\n", "cat.BMP"},
        {"in", "in\\cat.BIN", "in\\cat.BIN -> in\\cat.BMP\n", "in\\cat.BMP"},
        {"in", "in/cat.BIN", "in/cat.BIN -> in/cat.BMP\n", "in\\cat.BMP"},
        // 表 ends in the byte of a backslash in code page 932.
        {u8"表", u8"@\\表\\cat.BIN", u8"@\\表\\cat.BIN -> @\\表\\cat.BMP\n", u8"表\\cat.BMP"},
        {u8"表", u8"表\\cat.BIN", u8"表\\cat.BIN -> 表\\cat.BMP\n", u8"表\\cat.BMP"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arg);
        Folder dir;
        std::string inside = dir.path;
        if (c.folder[0] != '\0') {
            inside += std::string("\\") + c.folder;
            ASSERT_TRUE(MakeFolder(inside));
        }
        ASSERT_TRUE(Put(inside + "\\cat.BIN", cat));
        auto expand = [&](const char *text) {
            std::string out;
            for (const char *p = text; *p != '\0'; p++)
                out += *p == '@' ? dir.path : std::string(1, *p);
            return out;
        };
        Outcome run = RunConvert(dir.path, {expand(c.arg)});
        EXPECT_EQ(run.status, 0u);
        EXPECT_EQ(run.out, Crlf(expand(c.out)));
        EXPECT_EQ(run.err, "");
        Bytes written;
        EXPECT_TRUE(Get(dir.path + "\\" + c.made, &written));
        EXPECT_TRUE(written == expected);
    }
}

TEST(ConvertExe, ReplacesAnOlderBmpOfTheSameName)
{
    // The target exists but is another file: it is replaced, not taken for
    // the input itself.
    Folder dir;
    const Bytes cat = Picture8(10);
    ASSERT_TRUE(Put(dir.path + "\\cat.BIN", cat));
    ASSERT_TRUE(Put(dir.path + "\\cat.BMP", Bytes(10, 'x')));
    Outcome run = RunConvert(dir.path, {"cat.BIN"});
    EXPECT_EQ(run.status, 0u) << run.err;
    EXPECT_EQ(run.out, Crlf("cat.BIN -> cat.BMP\n"));
    Bytes written;
    EXPECT_TRUE(Get(dir.path + "\\cat.BMP", &written));
    EXPECT_TRUE(written == InProcessBmp(cat));
}

TEST(ConvertExe, TheOutputFolderAndTheNameAreJoinedWithABackslash)
{
    Folder dir;
    const Bytes cat = Picture8(10);
    ASSERT_TRUE(Put(dir.path + "\\cat.BIN", cat));
    ASSERT_TRUE(MakeFolder(dir.path + "\\out"));
    ASSERT_TRUE(MakeFolder(dir.path + u8"\\表"));
    struct Case {
        std::string folder;
        std::string target;
    };
    // 表 ends in the byte of a backslash in code page 932.
    // clang-format off
    const Case cases[] = {
        {dir.path + "\\out", dir.path + "\\out\\cat.BMP"},
        {dir.path + "\\out\\", dir.path + "\\out\\cat.BMP"},
        {u8"表", u8"表\\cat.BMP"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        Outcome run = RunConvert(dir.path, {"-o", c.folder, "cat.BIN"});
        EXPECT_EQ(run.status, 0u) << run.err;
        EXPECT_EQ(run.out, Crlf("cat.BIN -> " + c.target + "\n"));
        Bytes written;
        EXPECT_TRUE(Get(c.target[1] == ':' ? c.target : dir.path + "\\" + c.target, &written));
        EXPECT_TRUE(written == InProcessBmp(cat));
    }
}

TEST(ConvertExe, PngFilesAreTheProgramsPngOfThePicture)
{
    // Through the Windows Imaging Component's encoder in both.
    const Bytes pictures[] = {Picture8(10), PlainBin24(7, 5, 0x123456)};
    for (const Bytes &picture : pictures) {
        Folder dir;
        ASSERT_TRUE(Put(dir.path + "\\p.BIN", picture));
        Outcome run = RunConvert(dir.path, {"-f", "png", "p.BIN"});
        EXPECT_EQ(run.status, 0u) << run.err;
        EXPECT_EQ(run.out, Crlf("p.BIN -> p.PNG\n"));
        Bytes written;
        EXPECT_TRUE(Get(dir.path + "\\p.PNG", &written));
        EXPECT_GT(written.size(), 8u);
        EXPECT_TRUE(written == InProcess(picture, SaveReferencePng, "p.PNG"));
    }
}

// Run in the Japanese, German and American code pages (932, 1252, 1252):
// a name is the file it names, whether the code page can write it or not,
// and one that names no file is reported with its own characters. ä.BIN
// beside a.BIN is the case the narrow command line gets wrong.
TEST(Names, EveryNameIsTheFileItNames)
{
    const Bytes plain = Picture8(10);
    const Bytes other = Picture8(12);
    const std::vector<std::string> names = {u8"ä.BIN", u8"한.BIN", u8"😀.BIN",
                                            u8"表示 with blanks.BIN", u8"ä 한\\ü.BIN"};
    const Bytes expected = InProcessBmp(other);
    ASSERT_NE(expected, InProcessBmp(plain));
    // Out of the assertions: their texts of the code are in code page 932.
    const std::string folder = u8"\\ä 한", u = u8"\\ä 한\\u.", missing = u8"😀 ö.BIN";
    const std::string missingText =
        missing + ": File Not Found : at open " + missing + " (No such file or directory)\n";
    Folder dir;
    ASSERT_TRUE(MakeFolder(dir.path + folder));
    ASSERT_TRUE(Put(dir.path + "\\a.BIN", plain));
    ASSERT_TRUE(Put(dir.path + u + "BIN", plain));
    std::string out;
    for (const std::string &name : names) {
        ASSERT_TRUE(Put(dir.path + "\\" + name, other)) << name;
        std::string bmp = name.substr(0, name.size() - 4) + ".BMP";
        out += name + " -> " + bmp + "\n";
    }

    Outcome run = RunConvert(dir.path, names);
    EXPECT_EQ(run.status, 0u);
    EXPECT_EQ(run.out, Crlf(out));
    EXPECT_EQ(run.err, "");
    for (const std::string &name : names) {
        Bytes written;
        std::string bmp = name.substr(0, name.size() - 4) + ".BMP";
        EXPECT_TRUE(Get(dir.path + "\\" + bmp, &written) && written == expected) << bmp;
    }
    EXPECT_FALSE(Exists(dir.path + "\\a.BMP"));
    EXPECT_FALSE(Exists(dir.path + u + "BMP"));

    run = RunConvert(dir.path, {missing});
    EXPECT_EQ(run.status, 1u);
    EXPECT_EQ(run.err, Crlf(missingText));
}

// A walk takes the names it finds as they are, in every code page, and
// mirrors them under -o.
TEST(Names, AWalkKeepsEveryName)
{
    const Bytes picture = Picture8(10);
    const Bytes expected = InProcessBmp(picture);
    // Out of the assertions, whose texts of the code are in code page 932.
    const std::string top = u8"ä 한", sub = top + u8"\\sub😀";
    const std::string first = top + u8"\\表示.", second = sub + u8"\\한 y.";
    Folder dir;
    ASSERT_TRUE(MakeFolder(dir.path + "\\" + top));
    ASSERT_TRUE(MakeFolder(dir.path + "\\" + sub));
    ASSERT_TRUE(MakeFolder(dir.path + "\\out"));
    ASSERT_TRUE(Put(dir.path + "\\" + first + "BIN", picture));
    ASSERT_TRUE(Put(dir.path + "\\" + second + "bin", picture));

    Outcome run = RunConvert(dir.path, {"-r", "-o", "out", top});
    EXPECT_EQ(run.status, 0u) << run.err;
    EXPECT_EQ(run.err, "");
    Bytes written;
    EXPECT_TRUE(Get(dir.path + "\\out\\" + first + "BMP", &written) && written == expected);
    EXPECT_TRUE(Get(dir.path + "\\out\\" + second + "BMP", &written) && written == expected);

    run = RunConvert(dir.path, {"-r", "-n", "-o", "out", top});
    EXPECT_EQ(run.status, 0u);
    EXPECT_EQ(run.err, Crlf("oru-convert: 2 skipped: their targets exist\n"));
}

TEST(ConvertExe, FailuresGoToStandardErrorWithTheFile)
{
    struct Case {
        const char *title;
        const char *name;
        Bytes data; // empty: the file is not made
        std::string err;
    };
    const Case cases[] = {
        {"missing",
         "none.BIN",
         {},
         "none.BIN: File Not Found : at open none.BIN (No such file or directory)\n"},
        {"4-bit", "four.BIN", Picture4(), "four.BIN: Not support type:4:four.BIN\n"},
        {"itself", "x.BMP", Picture8(10),
         "x.BMP: not converted: the target x.BMP is the file itself\n"},
        {"itself in another case", "y.bmp", Picture8(10),
         "y.bmp: not converted: the target y.BMP is the file itself\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        Folder dir;
        if (!c.data.empty()) {
            ASSERT_TRUE(Put(dir.path + "\\" + c.name, c.data));
        }
        Outcome run = RunConvert(dir.path, {c.name});
        EXPECT_EQ(run.status, 1u);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, Crlf(c.err));
        // The input is unchanged, and nothing else is left in the folder.
        Bytes now;
        if (!c.data.empty()) {
            EXPECT_TRUE(Get(dir.path + "\\" + c.name, &now) && now == c.data);
        }
        EXPECT_FALSE(Exists(dir.path + "\\none.BMP"));
        EXPECT_FALSE(Exists(dir.path + "\\four.BMP"));
    }
}

// The picture's bytes pass both ways untouched: its colour table holds the
// bytes of a line end and of the text mode's end of file.
TEST(ConvertExe, StandardInputAndOutputAreBinary)
{
    Folder dir;
    const Bytes cat = Picture8(10);
    ASSERT_TRUE(Put(dir.path + "\\cat.BIN", cat));
    const Bytes expected = InProcessBmp(cat);
    Outcome run = RunConvert(dir.path, {"-", "-o", "-"}, dir.path + "\\cat.BIN");
    EXPECT_EQ(run.status, 0u) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out == std::string(expected.begin(), expected.end())) << run.out.size();

    Outcome named = RunConvert(dir.path, {"-"}, dir.path + "\\cat.BIN");
    EXPECT_EQ(named.status, 0u) << named.err;
    EXPECT_EQ(named.out, Crlf("- -> stdin.BMP\n"));
    Bytes written;
    EXPECT_TRUE(Get(dir.path + "\\stdin.BMP", &written));
    EXPECT_TRUE(written == expected);
}

// Threads convert the files; the lines come in the order of the arguments
// and of the files with one target, names that differ in case only
// included, the first one stays and the later ones are refused.
TEST(ConvertExe, ManyFilesAtOnceInTheirOrder)
{
    Folder dir;
    const Bytes cat = Picture8(10), dog = Picture8(100), last = Picture8(30);
    ASSERT_TRUE(MakeFolder(dir.path + "\\a"));
    ASSERT_TRUE(MakeFolder(dir.path + "\\b"));
    ASSERT_TRUE(Put(dir.path + "\\a\\cat.BIN", cat));
    ASSERT_TRUE(Put(dir.path + "\\b\\cat.BIN", dog));
    ASSERT_TRUE(Put(dir.path + "\\cat.BIN", last));
    ASSERT_TRUE(Put(dir.path + "\\dog.BIN", dog));
    ASSERT_TRUE(Put(dir.path + "\\four.BIN", Picture4()));
    ASSERT_TRUE(Put(dir.path + "\\CAT.bin", last));
    Outcome run = RunConvert(dir.path, {"-j", "3", "-o", ".", "a\\cat.BIN", "four.BIN",
                                        "b\\cat.BIN", "dog.BIN", "none.BIN", "CAT.bin"});
    EXPECT_EQ(run.status, 1u);
    EXPECT_EQ(run.out, Crlf("a\\cat.BIN -> .\\cat.BMP\ndog.BIN -> .\\dog.BMP\n"));
    EXPECT_EQ(run.err,
              Crlf("four.BIN: Not support type:4:four.BIN\n"
                   "b\\cat.BIN: not converted: .\\cat.BMP was just made from a\\cat.BIN\n"
                   "none.BIN: File Not Found : at open none.BIN (No such file or directory)\n"
                   "CAT.bin: not converted: .\\CAT.BMP was just made from a\\cat.BIN\n"));
    Bytes written;
    EXPECT_TRUE(Get(dir.path + "\\cat.BMP", &written));
    EXPECT_TRUE(written == InProcessBmp(cat));
    EXPECT_TRUE(Get(dir.path + "\\dog.BMP", &written));
    EXPECT_TRUE(written == InProcessBmp(dog));
}

// Eight converters write one target at once, over an old file and where
// there is none: each succeeds, as on Linux, the target is whole one of
// their pictures, and nothing else is left in the folder.
TEST(ConvertExe, EightConvertersWritingOneTarget)
{
    const int count = 8;
    Folder dir;
    std::vector<Bytes> expected;
    ASSERT_TRUE(MakeFolder(dir.path + "\\out"));
    for (int i = 0; i < count; i++) {
        std::string folder = dir.path + "\\s" + std::to_string(i);
        ASSERT_TRUE(MakeFolder(folder));
        Bytes picture = Picture8((uint8_t)(10 + i));
        ASSERT_TRUE(Put(folder + "\\p.BIN", picture));
        expected.push_back(InProcessBmp(picture));
    }
    for (int round = 0; round < 4; round++) {
        SCOPED_TRACE(round);
        std::string target = dir.path + "\\out\\p.BMP";
        DeleteFileW(Wide(target).c_str());
        if (round % 2 == 1) {
            ASSERT_TRUE(Put(target, Bytes(100, 'x')));
        }
        std::vector<Started> runs(count);
        for (int i = 0; i < count; i++)
            StartConvert(&runs[i], dir.path, {"-o", "out", "s" + std::to_string(i) + "\\p.BIN"});
        for (int i = 0; i < count; i++) {
            Outcome run = FinishConvert(&runs[i]);
            EXPECT_EQ(run.status, 0u) << i;
            EXPECT_EQ(run.out, Crlf("s" + std::to_string(i) + "\\p.BIN -> out\\p.BMP\n")) << i;
            EXPECT_EQ(run.err, "") << i;
        }
        Bytes written;
        EXPECT_TRUE(Get(target, &written));
        bool whole = false;
        for (const Bytes &one : expected)
            whole = whole || written == one;
        EXPECT_TRUE(whole);
        std::vector<std::string> left;
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(Wide(dir.path + "\\out\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                std::string name = Utf8(found.cFileName);
                if (name != "." && name != "..")
                    left.push_back(name);
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        EXPECT_EQ(left, std::vector<std::string>{"p.BMP"});
    }
}

TEST(ConvertExe, UsageErrorsExitWithTwo)
{
    Folder dir;
    Outcome none = RunConvert(dir.path, {});
    EXPECT_EQ(none.status, 2u);
    EXPECT_EQ(none.err, Crlf("oru-convert: no FILE given\n"
                             "Try 'oru-convert --help' for more information.\n"));
    Outcome help = RunConvert(dir.path, {"--help"});
    EXPECT_EQ(help.status, 0u);
    EXPECT_EQ(help.out.rfind("usage: oru-convert", 0), 0u) << help.out;
}

// -r mirrors a folder's tree under -o, making the folders it needs.
TEST(ConvertExe, RecursiveMirrorsTheTree)
{
    Folder dir;
    const Bytes cat = Picture8(10), dog = Picture8(100);
    ASSERT_TRUE(CreateDirectoryA((dir.path + "\\pics").c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryA((dir.path + "\\pics\\sub").c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryA((dir.path + "\\out").c_str(), NULL));
    ASSERT_TRUE(Put(dir.path + "\\pics\\a.BIN", cat));
    ASSERT_TRUE(Put(dir.path + "\\pics\\note.txt", cat));
    ASSERT_TRUE(Put(dir.path + "\\pics\\sub\\b.bin", dog));
    Outcome run = RunConvert(dir.path, {"-r", "-o", "out", "pics"});
    EXPECT_EQ(run.status, 0u) << run.err;
    EXPECT_EQ(run.err, "");
    Bytes written;
    EXPECT_TRUE(Get(dir.path + "\\out\\pics\\a.BMP", &written) && written == InProcessBmp(cat));
    EXPECT_TRUE(Get(dir.path + "\\out\\pics\\sub\\b.BMP", &written) &&
                written == InProcessBmp(dog));
    EXPECT_FALSE(Exists(dir.path + "\\out\\pics\\note.BMP"));
    // Again with -n: nothing to do, the targets counted as skipped.
    run = RunConvert(dir.path, {"-r", "-n", "-o", "out", "pics"});
    EXPECT_EQ(run.status, 0u);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, Crlf("oru-convert: 2 skipped: their targets exist\n"));
}

} // namespace
