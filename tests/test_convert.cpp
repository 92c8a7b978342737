// The oru-convert program, run as a separate process on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "driver.h"
#include "load/load.h"
#include "out/png.h"
#include "testkit.h"
#include "tests/oracle/savepng.h"
#include "zb/zb.h"

namespace fs = std::filesystem;

namespace {

// Every "@" in text becomes folder.
std::string Expand(const std::string &text, const std::string &folder)
{
    // Text is taken one character at a time and the folder's own characters are not looked at
    // again, so an "@" inside the folder's name is kept. With folder "/t", "@/cat.BIN ->
    // @/cat.BMP" becomes "/t/cat.BIN -> /t/cat.BMP".
    std::string result;
    for (char c : text) {
        if (c == '@')
            result += folder;
        else
            result += c;
    }
    return result;
}

// The status stays -1 when the run could not be started or did not exit normally. An exit status
// lies between 0 and 255, so a caller comparing it with an expected one fails too and does not
// take the empty output for a real result.
struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string Slurp(const std::string &path)
{
    // The bytes go through a range into the string, so zero bytes in a picture are kept and the
    // length is the file's own.
    Bytes data;
    ReadFile(path, &data);
    return std::string(data.begin(), data.end());
}

// Runs the converter in folder with args; its output goes to files in a
// folder of its own so that it cannot mix with what the converter writes.
Outcome RunConvert(const std::string &folder, const std::vector<std::string> &args,
                   const Bytes *input = nullptr)
{
    // The path comes from the environment. The child changes into folder before execv, so a
    // relative path would be looked up from there and not from where the tests were started.
    const char *program = getenv("ORU_CONVERT");
    Outcome run;
    if (program == NULL) {
        ADD_FAILURE() << "ORU_CONVERT is not set";
        return run;
    }
    TempDir capture;
    std::string outPath = capture.File("out"), errPath = capture.File("err");
    // The pointers refer to the strings of args and to the environment's text, not to copies, so
    // args has to stay unchanged until the child has called execv.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program));
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    // execv finds the end of the arguments by this NULL.
    argv.push_back(NULL);

    // Without input no pipe is made, and the converter inherits the standard input of the test
    // program.
    int feed[2] = {-1, -1};
    if (input != nullptr && pipe(feed) != 0) {
        ADD_FAILURE() << "no pipe";
        return run;
    }
    // The arguments are built before the fork, so the child has little left to do but set up its
    // descriptors and call execv.
    pid_t child = fork();
    if (child == 0) {
        // The read end becomes descriptor 0 and both original descriptors are closed. If the child
        // kept its copy of the write end, the converter would hold its own input open and wait
        // forever for the end of it.
        if (input != nullptr &&
            (dup2(feed[0], 0) < 0 || close(feed[0]) != 0 || close(feed[1]) != 0))
            _exit(127);
        // The capture files are opened before chdir, so their paths are still taken from the
        // test's own folder. A failure leaves with _exit, which does not flush the output buffers
        // copied from the test program; status 127 is one that no test here expects.
        if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr) ||
            chdir(folder.c_str()) != 0)
            _exit(127);
        execv(program, argv.data());
        _exit(127);
    }
    if (input != nullptr) {
        // In pieces, so that the converter's reads come back short.
        close(feed[0]);
        // An input of 2500 bytes goes out as 1000, 1000 and 500. A write that fails or comes back
        // short ends the feeding, and the test then judges what the converter made of the part it
        // got.
        for (size_t at = 0; at < input->size(); at += 1000) {
            size_t n = std::min<size_t>(1000, input->size() - at);
            if (write(feed[1], input->data() + at, n) != (ssize_t)n)
                break;
        }
        // This close is what gives the converter the end of its input. It has to come before
        // waitpid, or the converter would wait for more data while the test waits for the
        // converter.
        close(feed[1]);
    }
    int wstatus = 0;
    // The test for child < 0 stands first because waitpid with -1 would wait for whatever child
    // there is. A converter killed by a signal has no exit status and is reported here as well.
    if (child < 0 || waitpid(child, &wstatus, 0) != child || !WIFEXITED(wstatus)) {
        ADD_FAILURE() << "the converter did not run to its end";
        return run;
    }
    run.status = WEXITSTATUS(wstatus);
    // The files are read once the child has ended, when its output has been flushed and nothing
    // more can be added.
    run.out = Slurp(outPath);
    run.err = Slurp(errPath);
    return run;
}

// Every file and folder under root, relative to it, sorted.
std::vector<std::string> Listing(const std::string &root)
{
    // A folder's name gets a closing "/", while a link to a folder gets none: the iterator lists
    // such a link but does not go into it. So {"in/", "in/cat.BIN"} is a folder with one file.
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root))
        names.push_back(fs::relative(entry.path(), root).string() +
                        (entry.is_directory() && !entry.is_symlink() ? "/" : ""));
    // The iterator gives names in no fixed order; sorting lets two listings be compared with ==.
    std::sort(names.begin(), names.end());
    return names;
}

Bytes Picture24()
{
    // Two rows of two pixels: six bytes of colour and two zeros that fill the row up to a multiple
    // of four, 16 bytes in all.
    Bytes raw = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    return MakeBin(2, 2, 24, raw);
}

// What the viewer's own reader and a writer of the picture held (save: the
// viewer's ZBsave or the tests' SaveReferencePng) make of bin, in this process.
Bytes Viewer(const Bytes &bin, int (*save)(HWND, const char *, ZBIMAGE *), const char *name)
{
    // The picture goes through a real file on both sides, since the viewer's reader and both
    // writers take paths.
    TempDir dir;
    std::string source = WriteFile(dir.File("p.BIN"), bin);
    std::string target = dir.File(name);
    // The driver is reset before and after, so what one call leaves in it does not reach the next
    // one or another test.
    DriverReset();
    HWND window = DriverTestWindow();
    Bytes saved;
    // The first picture after the viewer's start: the record is all zero.
    memset(&ZBimage, 0, sizeof ZBimage);
    // EXPECT and not ASSERT, here and below: gtest's ASSERT macros return without a value, and
    // this function has to return Bytes.
    EXPECT_EQ(LoadBin(window, &ZBimage, source.c_str(), 1), 1);
    EXPECT_EQ(save(window, target.c_str(), &ZBimage), 1);
    EXPECT_TRUE(ReadFile(target, &saved));
    // ZBimage is a global that the next call overwrites with zeros, so the picture is released
    // here, while the record still describes it.
    ZBfree(window, &ZBimage);
    DriverReset();
    return saved;
}

Bytes ViewerBmp(const Bytes &bin)
{
    return Viewer(bin, ZBsave, "p.BMP");
}

// The second line of every usage error.
#define kTry "Try 'oru-convert --help' for more information.\n"

// For a folder the data is ignored. A name is relative to the case's own folder and must not be
// empty, since its last character is looked at.
struct Input {
    std::string name; // ending in "/": a folder
    Bytes data;
};

// One run of the converter in a fresh folder. In args, out and err an "@" stands for that folder's
// path; the names in inputs, links and made are relative to it and are not expanded.
struct Case {
    const char *title;
    std::vector<Input> inputs;
    // What a link points at is stored as written, so the system reads a relative one from the
    // folder that holds the link.
    std::vector<std::pair<std::string, std::string>> links; // link name, what it points at
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    // With status 0 the prefix applies to out instead of err, which is how the help texts are
    // checked.
    bool errIsPrefix; // usage errors end in the whole usage text
    // A pair with the same name twice means a file that was there before and has to stay as it is.
    std::vector<std::pair<std::string, std::string>> made; // file written, input it comes from
};

TEST(Convert, Cases)
{
    const Bytes cat = Picture8(10), dog = Picture8(100), deep = Picture24(), four = Picture4();
    // Two colours whose fourth bytes the file leaves to the record.
    const Bytes mono = MakeBin(9, 2, 1, {0x81, 0x80, 0, 0, 0x7E, 0x00, 0, 0});
    // Two folders of 150 bytes: more than the 259 bytes a saved name's
    // folder keeps.
    const std::string deepFolder = std::string(150, 'x') + "/" + std::string(150, 'y') + "/";
    // 1100 bytes are past the 1039 that the expected messages name. Such a file is not created:
    // usual Linux file systems take 255 bytes for one name, and the converter has to refuse the
    // path by its length.
    const std::string longName(1100, 'd');
    // A saved name's folder holds 259 bytes with the separator that ends it.
    const std::string folder258 = std::string(200, 'f') + "/" + std::string(57, 'g');
    // clang-format off
    const Case cases[] = {
        {"one 8-bit file, absolute path",
         {{"cat.BIN", cat}}, {}, {"@/cat.BIN"},
         0, "@/cat.BIN -> @/cat.BMP\n", "", false, {{"cat.BMP", "cat.BIN"}}},
        {"a bare name is saved in the current folder",
         {{"cat.bin", cat}}, {}, {"cat.bin"},
         0, "cat.bin -> cat.BMP\n", "", false, {{"cat.BMP", "cat.bin"}}},
        {"the base name keeps its dots, a 24-bit file",
         {{"in/a.b.BIN", deep}}, {}, {"in/a.b.BIN"},
         0, "in/a.b.BIN -> in/a.b.BMP\n", "", false, {{"in/a.b.BMP", "in/a.b.BIN"}}},
        {"-o writes into the folder given",
         {{"in/cat.BIN", cat}, {"out/", {}}}, {}, {"-o", "@/out", "in/cat.BIN"},
         0, "in/cat.BIN -> @/out/cat.BMP\n", "", false, {{"out/cat.BMP", "in/cat.BIN"}}},
        {"-o after the files, folder with a closing slash",
         {{"in/cat.BIN", cat}, {"out/", {}}}, {}, {"in/cat.BIN", "-o", "out/"},
         0, "in/cat.BIN -> out/cat.BMP\n", "", false, {{"out/cat.BMP", "in/cat.BIN"}}},
        {"-- ends the options",
         {{"-x.BIN", cat}}, {}, {"--", "-x.BIN"},
         0, "-x.BIN -> -x.BMP\n", "", false, {{"-x.BMP", "-x.BIN"}}},
        {"a missing file",
         {}, {}, {"@/none.BIN"},
         1, "", "@/none.BIN: File Not Found : at open @/none.BIN (No such file or directory)\n",
         false, {}},
        {"a folder is no file to read",
         {{"in/", {}}}, {}, {"in"},
         1, "", "in: File Not Found : at open in (Is a directory)\n", false, {}},
        {"a 4-bit file is refused",
         {{"four.BIN", four}}, {}, {"four.BIN"},
         1, "", "four.BIN: Not support type:4:four.BIN\n", false, {}},
        {"good and bad files in their order",
         {{"cat.BIN", cat}, {"four.BIN", four}, {"dog.BIN", dog}}, {},
         {"cat.BIN", "none.BIN", "four.BIN", "dog.BIN"},
         1, "cat.BIN -> cat.BMP\ndog.BIN -> dog.BMP\n",
         "none.BIN: File Not Found : at open none.BIN (No such file or directory)\n"
         "four.BIN: Not support type:4:four.BIN\n",
         false, {{"cat.BMP", "cat.BIN"}, {"dog.BMP", "dog.BIN"}}},
        {"two files with one target: the later one is refused, naming the earlier",
         {{"a/cat.BIN", cat}, {"b/cat.BIN", dog}}, {}, {"-o", ".", "a/cat.BIN", "b/cat.BIN"},
         1, "a/cat.BIN -> ./cat.BMP\n", "b/cat.BIN: not converted: ./cat.BMP was just made from a/cat.BIN\n",
         false, {{"cat.BMP", "a/cat.BIN"}}},
        {"an earlier file with the target that fails leaves it to the later one",
         {{"b/cat.BIN", dog}}, {}, {"-j", "2", "-o", ".", "a/cat.BIN", "b/cat.BIN"},
         1, "b/cat.BIN -> ./cat.BMP\n",
         "a/cat.BIN: File Not Found : at open a/cat.BIN (No such file or directory)\n", false,
         {{"cat.BMP", "b/cat.BIN"}}},
        {"-n leaves an existing target as it is and counts it",
         {{"cat.BIN", dog}, {"cat.BMP", cat}, {"dog.BIN", dog}}, {}, {"-n", "cat.BIN", "dog.BIN"},
         0, "dog.BIN -> dog.BMP\n", "oru-convert: 1 skipped: their targets exist\n", false,
         {{"cat.BMP", "cat.BMP"}, {"dog.BMP", "dog.BIN"}}},
        {"--no-clobber -q: nothing said of what is skipped",
         {{"cat.BIN", dog}, {"cat.BMP", cat}}, {}, {"--no-clobber", "-q", "cat.BIN"},
         0, "", "", false, {{"cat.BMP", "cat.BMP"}}},
        {"each file as the viewer's first picture, whatever came before",
         {{"cat.BIN", cat}, {"mono.BIN", mono}}, {}, {"cat.BIN", "mono.BIN"},
         0, "cat.BIN -> cat.BMP\nmono.BIN -> mono.BMP\n", "", false,
         {{"cat.BMP", "cat.BIN"}, {"mono.BMP", "mono.BIN"}}},
        {"the output folder does not exist",
         {{"cat.BIN", cat}}, {}, {"-o", "nowhere", "cat.BIN"},
         1, "", "oru-convert: the folder nowhere given to -o does not exist\n", false, {}},
        {"the output folder is a file",
         {{"cat.BIN", cat}}, {}, {"-o", "cat.BIN", "cat.BIN"},
         1, "", "oru-convert: the folder cat.BIN given to -o is no folder\n", false, {}},
        {"an output folder of 258 bytes",
         {{"cat.BIN", cat}, {folder258 + "/", {}}}, {}, {"-o", folder258, "cat.BIN"},
         0, "cat.BIN -> " + folder258 + "/cat.BMP\n", "", false,
         {{folder258 + "/cat.BMP", "cat.BIN"}}},
        {"an output folder of 259 bytes is too long",
         {{"cat.BIN", cat}, {folder258 + "x/", {}}}, {}, {"-o", folder258 + "x", "cat.BIN"},
         1, "", "cat.BIN: the folder name is too long for the target\n", false, {}},
        {"a folder longer than a saved name's folder may be",
         {{deepFolder + "cat.BIN", cat}}, {}, {deepFolder + "cat.BIN"},
         1, "", deepFolder + "cat.BIN: the folder name is too long for the target\n", false, {}},
        {"a path longer than the reader takes",
         {}, {}, {longName + ".BIN"},
         1, "", longName + ".BIN: the path is longer than 1039 bytes\n", false, {}},
        {"an output folder longer than a path",
         {{"cat.BIN", cat}}, {}, {"-o", longName, "cat.BIN"},
         1, "", "cat.BIN: the folder name " + longName + " is too long\n", false, {}},
        {"a file that would replace itself",
         {{"x.BMP", cat}}, {}, {"x.BMP"},
         1, "", "x.BMP: not converted: the target x.BMP is the file itself\n", false, {}},
        {"a file that would replace itself through -o",
         {{"in/x.BMP", cat}}, {}, {"-o", "@/in", "@/in/x.BMP"},
         1, "", "@/in/x.BMP: not converted: the target @/in/x.BMP is the file itself\n", false,
         {}},
        {"a target that is a link to the file itself",
         {{"cat.BIN", cat}}, {{"cat.BMP", "cat.BIN"}}, {"cat.BIN"},
         1, "", "cat.BIN: not converted: the target cat.BMP is the file itself\n", false, {}},
        {"-j 3: lines in the order of the files, of three with one target the first stays",
         {{"a/cat.BIN", cat}, {"b/cat.BIN", dog}, {"c/cat.BIN", mono}, {"deep.BIN", deep},
          {"four.BIN", four}, {"dog.BIN", dog}},
         {}, {"-j", "3", "-o", ".", "a/cat.BIN", "four.BIN", "b/cat.BIN", "none.BIN", "deep.BIN",
              "c/cat.BIN", "dog.BIN"},
         1,
         "a/cat.BIN -> ./cat.BMP\ndeep.BIN -> ./deep.BMP\ndog.BIN -> ./dog.BMP\n",
         "four.BIN: Not support type:4:four.BIN\n"
         "b/cat.BIN: not converted: ./cat.BMP was just made from a/cat.BIN\n"
         "none.BIN: File Not Found : at open none.BIN (No such file or directory)\n"
         "c/cat.BIN: not converted: ./cat.BMP was just made from a/cat.BIN\n",
         false, {{"cat.BMP", "a/cat.BIN"}, {"deep.BMP", "deep.BIN"}, {"dog.BMP", "dog.BIN"}}},
        {"-q and -j 1 change nothing of the lines",
         {{"cat.BIN", cat}}, {}, {"-q", "cat.BIN", "-j", "1"},
         0, "cat.BIN -> cat.BMP\n", "", false, {{"cat.BMP", "cat.BIN"}}},
        {"no arguments", {}, {}, {}, 2, "", "oru-convert: no FILE given\n" kTry, false, {}},
        {"-j 0",
         {{"cat.BIN", cat}}, {}, {"-j", "0", "cat.BIN"},
         2, "", "oru-convert: -j needs a number of files of 1 or more\n" kTry, false, {}},
        {"-j without a number",
         {{"cat.BIN", cat}}, {}, {"cat.BIN", "-j", "x"},
         2, "", "oru-convert: -j needs a number of files of 1 or more\n" kTry, false, {}},
        {"-o - with two files",
         {{"cat.BIN", cat}}, {}, {"-o", "-", "cat.BIN", "cat.BIN"},
         2, "", "oru-convert: -o - takes one FILE\n" kTry, false, {}},
        {"standard input twice",
         {}, {}, {"-", "-"},
         2, "", "oru-convert: standard input can be read once: - is given more than once\n" kTry,
         false, {}},
        {"an unknown option",
         {{"cat.BIN", cat}}, {}, {"-x", "cat.BIN"},
         2, "", "oru-convert: unknown option -x\n" kTry, false, {}},
        {"-o - with -r",
         {{"cat.BIN", cat}}, {}, {"-r", "-o", "-", "cat.BIN"},
         2, "", "oru-convert: -o - takes one FILE, not the files of -r\n" kTry, false, {}},
        {"-o without a folder",
         {{"cat.BIN", cat}}, {}, {"cat.BIN", "-o"},
         2, "", "oru-convert: -o needs a folder\n" kTry, false, {}},
        {"-f takes bmp or png only",
         {{"cat.BIN", cat}}, {}, {"-f", "gif", "cat.BIN"},
         2, "", "oru-convert: -f needs a format: bmp or png\n" kTry, false, {}},
        {"--png-level above 9",
         {{"cat.BIN", cat}}, {}, {"-f", "png", "--png-level", "10", "cat.BIN"},
         2, "", "oru-convert: --png-level needs a level from 0 to 9\n" kTry, false, {}},
        {"--png-level without a level",
         {{"cat.BIN", cat}}, {}, {"cat.BIN", "--png-level"},
         2, "", "oru-convert: --png-level needs a level from 0 to 9\n" kTry, false, {}},
        {"-o with an empty folder",
         {{"cat.BIN", cat}}, {}, {"-o", "", "cat.BIN"},
         2, "", "oru-convert: -o needs a folder\n" kTry, false, {}},
        {"--help", {{"cat.BIN", cat}}, {}, {"cat.BIN", "--help"}, 0, "usage: oru-convert", "", true, {}},
        {"-h", {}, {}, {"-h"}, 0, "usage: oru-convert", "", true, {}},
        {"--version", {{"cat.BIN", cat}}, {}, {"cat.BIN", "--version"},
         0, "oru-convert " ORU_VERSION "\n", "", false, {}},
    };
    // clang-format on

    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        // A new folder for each case, so that a target left by one cannot be taken for an existing
        // target in the next.
        TempDir dir;
        for (const Input &input : c.inputs) {
            fs::path path = fs::path(dir.path) / input.name;
            // For "out/" the folder itself is made, for "in/cat.BIN" the folder "in", since
            // writing a file does not create the folders above it.
            fs::create_directories(input.name.back() == '/' ? path : path.parent_path());
            if (input.name.back() != '/')
                WriteFile(path.string(), input.data);
        }
        // The links come after the inputs but do not depend on them: a link can be made whether or
        // not its target exists.
        for (const auto &link : c.links)
            fs::create_symlink(link.second, fs::path(dir.path) / link.first);
        // Taken after the inputs and links are in place, so that whatever differs later was done
        // by the converter.
        std::vector<std::string> before = Listing(dir.path);

        std::vector<std::string> args;
        for (const std::string &arg : c.args)
            args.push_back(Expand(arg, dir.path));
        Outcome run = RunConvert(dir.path, args);

        EXPECT_EQ(run.status, c.status);
        std::string out = Expand(c.out, dir.path), err = Expand(c.err, dir.path);
        // For the help texts only the beginning is fixed: "usage: oru-convert" is compared with
        // the first 18 characters of the output. Error output must be empty, as help that was
        // asked for is a result and not an error.
        if (c.errIsPrefix && c.status == 0) {
            // substr with a length past the end gives what there is, so output that is too short
            // makes the comparison fail and does not throw.
            EXPECT_EQ(run.out.substr(0, out.size()), out);
            EXPECT_EQ(run.err, "");
        } else if (c.errIsPrefix) {
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err.substr(0, err.size()), err);
        } else {
            EXPECT_EQ(run.out, out);
            EXPECT_EQ(run.err, err);
        }

        // Exactly the files expected are new (no temporary file is left),
        // and each holds what the viewer itself would save.
        std::vector<std::string> after = before;
        for (const auto &made : c.made) {
            // A target that existed before the run is already listed and must not be added twice,
            // or the listings would differ. This is so for cat.BMP in the -n cases.
            if (std::find(after.begin(), after.end(), made.first) == after.end())
                after.push_back(made.first);
            if (made.first == made.second)
                continue; // left as it was
            // The second name of the pair leads back to the input's bytes, from which the expected
            // BMP file is made. Where two inputs compete for one target, this is what says which
            // of them has to win.
            const Input *source = NULL;
            for (const Input &input : c.inputs)
                if (input.name == made.second)
                    source = &input;
            // A name in made that matches no input is a mistake in the table; stopping here keeps
            // the null pointer from being used below.
            ASSERT_NE(source, nullptr) << made.second;
            Bytes written;
            // The bytes are compared inside EXPECT_TRUE so that a failure prints the file's name
            // and not two whole pictures.
            EXPECT_TRUE(ReadFile(dir.File(made.first), &written)) << made.first;
            EXPECT_TRUE(written == ViewerBmp(source->data)) << made.first;
        }
        std::sort(after.begin(), after.end());
        // Comparing whole listings finds a missing target as well as a file too many, such as a
        // target written for a refused input.
        EXPECT_EQ(Listing(dir.path), after);

        // Inputs are never changed.
        for (const Input &input : c.inputs) {
            Bytes now;
            if (input.name.back() == '/')
                continue;
            // This also covers the targets that existed before a -n run, as they are listed among
            // the inputs: a cat.BMP that was replaced is found here.
            EXPECT_TRUE(ReadFile(dir.File(input.name), &now) && now == input.data) << input.name;
        }
    }
}

// The bytes start 7, 38, 69 and go up by 31 modulo 256. As 31 is odd, the pattern repeats only
// after 256 bytes, so rows that are swapped or shifted show up in a comparison.
Bytes Plain24(int width, int height)
{
    Bytes raw(RowSize(width, 24) * height);
    for (size_t i = 0; i < raw.size(); i++)
        raw[i] = (uint8_t)(i * 31 + 7);
    return MakeBin(width, height, 24, raw);
}

TEST(Convert, StandardInputAndOutput)
{
    // The large picture has at least 200 rows of 450 bytes, 90000 in all. It takes some ninety
    // writes and exceeds the 64 KiB a Linux pipe holds by default, so the converter must read
    // while the test is still writing.
    const Bytes cat = Picture8(10), large = Plain24(150, 200), four = Picture4();
    struct {
        const char *title;
        // Empty means that nothing is piped in; the converter then reads in.BIN, which holds the
        // large picture.
        Bytes input;
        std::vector<std::string> args;
        int status;
        // The sign stands for the whole output here, not for a folder as in the cases above.
        std::string out; // "@": the viewer's BMP file of the input
        std::string err;
        std::string made; // a file the viewer's BMP file of the input is written to
    } cases[] = {
        {"a pipe to standard output", cat, {"-", "-o", "-"}, 0, "@", "", ""},
        {"a large picture in short reads", large, {"-o", "-", "-"}, 0, "@", "", ""},
        {"a refusal names standard input -",
         four,
         {"-", "-o", "-"},
         1,
         "",
         "-: Not support type:4:-\n",
         ""},
        {"a cut header",
         Bytes(cat.begin(), cat.begin() + 30),
         {"-", "-o", "-"},
         1,
         "",
         "-: Broken file (too short):-\n",
         ""},
        {"standard input to a file named stdin.BMP",
         cat,
         {"-"},
         0,
         "- -> stdin.BMP\n",
         "",
         "stdin.BMP"},
        {"a file to standard output", Bytes(), {"-o", "-", "in.BIN"}, 0, "@", "", ""},
        {"standard input into a folder",
         cat,
         {"-o", "out", "-"},
         0,
         "- -> out/stdin.BMP\n",
         "",
         "out/stdin.BMP"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        // Both out and in.BIN are made for each case, needed or not, which keeps the table free of
        // setup.
        ASSERT_EQ(mkdir(dir.File("out").c_str(), 0755), 0);
        WriteFile(dir.File("in.BIN"), large);
        // With no input the expected result is that of in.BIN, which has just been written from
        // the same large picture.
        const Bytes &picture = c.input.empty() ? large : c.input;
        Outcome run = RunConvert(dir.path, c.args, c.input.empty() ? nullptr : &c.input);
        EXPECT_EQ(run.status, c.status);
        // When the BMP file itself goes to standard output, err is expected to be empty and out to
        // hold nothing but the file, so a "->" line there would spoil the comparison.
        EXPECT_EQ(run.err, c.err);
        if (c.out == "@") {
            Bytes expected = ViewerBmp(picture);
            // A failure reports the size, as the bytes of a picture would be of no use on the
            // screen.
            EXPECT_TRUE(run.out == std::string(expected.begin(), expected.end()))
                << run.out.size() << " bytes on standard output";
        } else {
            EXPECT_EQ(run.out, c.out);
        }
        if (!c.made.empty()) {
            Bytes written;
            EXPECT_TRUE(ReadFile(dir.File(c.made), &written));
            EXPECT_TRUE(written == ViewerBmp(picture));
        }
    }
}

// What the converter (program, run in folder with args) writes to a
// terminal as its standard error, standard output going nowhere; its exit
// status in *status. When shown is given, then() runs once the terminal has
// shown it (or after a minute without it, so that the run can end and the
// test see what was shown).
std::string RunOnTerminal(const char *program, const std::string &folder,
                          const std::vector<std::string> &args, int *status,
                          const std::string &shown = "", const std::function<void()> &then = {})
{
    // As in RunConvert, the pointers refer to the strings of args, which must stay unchanged until
    // the child has called execv.
    std::vector<char *> argv = {const_cast<char *>(program)};
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(NULL);
    int terminal = -1;
    // forkpty makes the slave side of a new terminal the child's standard input, output and error;
    // terminal is the master side, where the test reads what the child shows.
    pid_t child = forkpty(&terminal, NULL, NULL, NULL);
    if (child < 0) {
        ADD_FAILURE() << "no terminal";
        return "";
    }
    if (child == 0) {
        // Only standard output is turned away, so the text read below is what went to standard
        // error, which is still a terminal for the converter.
        if (chdir(folder.c_str()) != 0 || !freopen("/dev/null", "w", stdout))
            _exit(127);
        execv(program, argv.data());
        _exit(127);
    }
    std::string seen;
    // Without shown there is nothing to wait for, and then() is not called; it would be an empty
    // function in that case.
    bool waiting = !shown.empty();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        // The check comes before poll, so text that came with the last read is acted on at once.
        // waiting is cleared first, so then() runs a single time however long the loop goes on.
        if (waiting &&
            (seen.find(shown) != std::string::npos || std::chrono::steady_clock::now() > giveUp)) {
            waiting = false;
            then();
        }
        struct pollfd ready = {terminal, POLLIN, 0};
        // While waiting, poll returns at least once a second so that the minute's limit is noticed
        // even when the converter shows nothing. Afterwards it blocks until there is text or the
        // terminal is closed.
        int polled = poll(&ready, 1, waiting ? 1000 : -1);
        // A signal that interrupts poll is no result; the loop just asks again.
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0)
            continue;
        char buffer[4096];
        ssize_t n = polled > 0 ? read(terminal, buffer, sizeof buffer) : -1;
        // On Linux a read from the master side fails once the last descriptor of the slave side is
        // closed, so an error here is the usual end of the output.
        if (n <= 0)
            break;
        // The text is collected and searched as a whole, because a read can end in the middle of
        // the words being looked for.
        seen.append(buffer, (size_t)n);
    }
    close(terminal);
    int wstatus = 0;
    // The wait comes after the output has been read to its end. A converter blocked on a full
    // terminal could not finish if the test waited first.
    if (waitpid(child, &wstatus, 0) != child || !WIFEXITED(wstatus))
        ADD_FAILURE() << "the converter did not run to its end";
    *status = WEXITSTATUS(wstatus);
    return seen;
}

// On a terminal, one line is drawn over and over and cleared before each
// message, which stands on a line of its own; -q draws none.
TEST(Convert, ProgressOnATerminalOnly)
{
    const char *program = getenv("ORU_CONVERT");
    ASSERT_NE(program, nullptr);
    TempDir dir;
    WriteFile(dir.File("a.BIN"), Plain24(300, 300));
    WriteFile(dir.File("c.BIN"), Picture8(5));
    // The run without -q gets "--" in its place. It only ends the options, so both runs have the
    // same files and the same number of arguments.
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "-q" : "no -q");
        int status = -1;
        std::string seen =
            RunOnTerminal(program, dir.path,
                          {"-j", "2", quiet ? "-q" : "--", "a.BIN", "b.BIN", "c.BIN"}, &status);
        // b.BIN was not written, so one file of three fails and the whole run counts as failed.
        EXPECT_EQ(status, 1);

        // The terminal turns the newline of the message into \r\n, which is why it ends
        // differently here than in the cases above.
        const std::string message =
            "b.BIN: File Not Found : at open b.BIN (No such file or directory)\r\n";
        if (quiet) {
            // Equality with the bare message shows that with -q no progress line was drawn and no
            // spaces were sent to clear one.
            EXPECT_EQ(seen, message);
            continue;
        }
        // How many files are done at a given moment depends on timing, so only the fixed part with
        // the total is looked for.
        EXPECT_NE(seen.find("/3 files, "), std::string::npos) << seen;
        // The \r right before the message shows that it starts in the first column and not behind
        // the progress line.
        EXPECT_NE(seen.find("\r" + message), std::string::npos) << seen;
        // Nothing of the line stays after the last message: it was never
        // drawn again, or it was cleared with spaces between two \r.
        std::string tail = seen.substr(seen.rfind('\n') + 1);
        // A tail of "\r", four spaces and "\r" has 6 characters. The search from index 4 backwards
        // finds the \r at 0, and the 6 - 0 - 2 = 4 characters between the two are checked to be
        // spaces.
        if (!tail.empty()) {
            ASSERT_EQ(tail.back(), '\r') << seen;
            size_t before = tail.rfind('\r', tail.size() - 2);
            ASSERT_NE(before, std::string::npos) << seen;
            std::string cleared = tail.substr(before + 1, tail.size() - before - 2);
            EXPECT_FALSE(cleared.empty());
            EXPECT_EQ(cleared.find_first_not_of(' '), std::string::npos) << seen;
        }
    }
}

TEST(Convert, PngFilesAreTheReferencePngOfThePicture)
{
    // The converter streams the rows bottom-up; the reference writer takes
    // them from the top of the surface: the files are the same bytes.
    const Bytes mono = MakeBin(9, 2, 1, {0x81, 0x80, 0, 0, 0x7E, 0x00, 0, 0});
    // One picture for each of several depths: 8, 24, 1, 24 again with an odd width, and 16 bits.
    // The last has rows of three two-byte pixels filled up from 6 to 8 bytes.
    const Bytes pictures[] = {
        Picture8(10), Picture24(), mono, PlainBin24(7, 5, 0x123456),
        MakeBin(3, 2, 16,
                {1, 0x7C, 0xE0, 0x03, 0x1F, 0, 0, 0, 0xFF, 0x7F, 0, 0x80, 0x21, 0x04, 0, 0})};
    for (const Bytes &picture : pictures) {
        TempDir dir;
        WriteFile(dir.File("p.BIN"), picture);
        Outcome run = RunConvert(dir.path, {"-f", "png", "p.BIN"});
        // Without a finished run there is no file to compare, so the test stops here and prints
        // the converter's own message.
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "p.BIN -> p.PNG\n");
        Bytes written;
        ASSERT_TRUE(ReadFile(dir.File("p.PNG"), &written));
        // A PNG file begins with a signature of 8 bytes. This check keeps two empty results from
        // passing as equal.
        EXPECT_GT(written.size(), 8u);
        EXPECT_TRUE(written == Viewer(picture, SaveReferencePng, "p.PNG"));
        // The folder must hold the input and the PNG file and nothing else, so a temporary file
        // left behind is found too.
        EXPECT_EQ(FolderEntries(dir.path), (std::vector<std::string>{"p.BIN", "p.PNG"}));
    }
}

// Each level reaches the encoder, the reference writer at the same level
// makes the same bytes, and the levels make files of different sizes.
TEST(Convert, PngLevelsAreTheReferencePngAtThatLevel)
{
    const Bytes pictures[] = {Picture8(40), PlainBin24(64, 48, 0x123456)};
    for (const Bytes &picture : pictures) {
        std::vector<size_t> sizes;
        // -1 stands for a run without the option. The fourth level has to differ from the default,
        // which is why 3 is used when the default is 9 itself.
        for (int level : {-1, 0, 1, ZBPNG_DEFAULT_LEVEL == 9 ? 3 : 9, ZBPNG_DEFAULT_LEVEL}) {
            SCOPED_TRACE(level);
            TempDir dir;
            WriteFile(dir.File("p.BIN"), picture);
            std::vector<std::string> args = {"-f", "png", "p.BIN"};
            if (level >= 0)
                args.insert(args.end(), {"--png-level", std::to_string(level)});
            Outcome run = RunConvert(dir.path, args);
            ASSERT_EQ(run.status, 0) << run.err;
            Bytes written;
            ASSERT_TRUE(ReadFile(dir.File("p.PNG"), &written));
            // The reference writer takes its level from this global, while the converter, a
            // separate process, gets it from its arguments. It is put back right after the
            // comparison so that later tests see the default.
            ZBpngLevel = level >= 0 ? level : ZBPNG_DEFAULT_LEVEL;
            EXPECT_TRUE(written == Viewer(picture, SaveReferencePng, "p.PNG"));
            ZBpngLevel = ZBPNG_DEFAULT_LEVEL;
            // Default sizes go to the end and the others to the front. With a default other than 0
            // and 1 the order becomes: the other level, level 1, level 0, then the default twice.
            // So sizes[2] below is the stored file.
            if (level == -1 || level == ZBPNG_DEFAULT_LEVEL)
                sizes.push_back(written.size());
            else
                sizes.insert(sizes.begin(), written.size());
        }
        // Stored, 1 and another level against the default given twice.
        EXPECT_EQ(sizes[3], sizes[4]);
        // Level 0 stores the data without compressing it, so its file has to be larger than that
        // of a level that compresses. Equal sizes would mean that the level did not reach the
        // encoder.
        EXPECT_GT(sizes[2], sizes[0]) << "stored against the other level";
        EXPECT_GT(sizes[2], sizes[1]) << "stored against level 1";
    }
}

TEST(Convert, AnOutputThatCannotBeWrittenIsAFailure)
{
    // As other tools do: the lines are part of the result.
    const char *program = getenv("ORU_CONVERT");
    ASSERT_NE(program, nullptr);
    TempDir dir;
    std::string in = WriteFile(dir.File("cat.BIN"), Picture8(10));
    std::string err = dir.File("err");
    // RunConvert sends standard output to a file it can read back, so this test starts the
    // converter itself to give it another output.
    pid_t child = fork();
    if (child == 0) {
        // On Linux a write to /dev/full fails with "No space left on device", as on a full disk.
        // Output may be buffered, so the error can show as late as the final flush, and the
        // converter has to notice it there too.
        if (!freopen("/dev/full", "w", stdout) || !freopen(err.c_str(), "w", stderr))
            _exit(127);
        execl(program, program, in.c_str(), (char *)NULL);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // This has to hold before WEXITSTATUS is used, which has a meaning only for a process that
    // exited normally.
    ASSERT_TRUE(WIFEXITED(status));
    // The picture itself is a good one: the status is 1 just because the line about it could not
    // be written.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(Slurp(err),
              "oru-convert: cannot write to standard output: No space left on device\n");
}

TEST(Convert, SavedFileIsTheBmpOfThePicture)
{
    // Read back without the viewer's code: the headers, the colour table and
    // the rows bottom-up.
    TempDir dir;
    WriteFile(dir.File("cat.BIN"), Picture8(10));
    Outcome run = RunConvert(dir.path, {"cat.BIN"});
    ASSERT_EQ(run.status, 0) << run.err;

    Bytes bmp;
    ASSERT_TRUE(ReadFile(dir.File("cat.BMP"), &bmp));
    // 14 + 40 bytes of headers, a colour table of 256 entries of four bytes, and three rows of
    // five pixels, each filled up to 8 bytes: 54 + 1024 + 24 = 1102.
    ASSERT_EQ(bmp.size(), 54u + 1024u + 3u * 8u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    // The file header repeats the size of the whole file.
    EXPECT_EQ(GetLe32(&bmp[2]), bmp.size());
    // The pixels start behind the headers and the colour table: 54 + 1024 = 1078.
    EXPECT_EQ(GetLe32(&bmp[10]), 1078u);
    EXPECT_EQ(GetLe32(&bmp[14]), 40u);
    EXPECT_EQ(GetLe32(&bmp[18]), 5u);
    // A positive height means that the rows are stored from the bottom up, which the row checks
    // below rely on.
    EXPECT_EQ(GetLe32(&bmp[22]), 3u);
    EXPECT_EQ(GetLe16(&bmp[28]), 8u);
    EXPECT_EQ(GetLe32(&bmp[30]), 0u);
    // Colour 200 lies at 54 + 4 * 200 = 854, stored as blue, green, red. Its red is 200 * 7 =
    // 1400, which is 120 in one byte.
    const uint8_t entry200[] = {200, 55, (uint8_t)(200 * 7)};
    EXPECT_TRUE(std::equal(entry200, entry200 + 3, &bmp[54 + 4 * 200]));
    const uint8_t bottom[] = {9, 9, 9, 13, 14};
    const uint8_t top[] = {42, 43, 44, 45, 46};
    // The bottom row comes first, at 1078. The top row is the third one, 2 * 8 = 16 bytes further
    // on, so an upside-down picture fails both checks.
    EXPECT_TRUE(std::equal(bottom, bottom + 5, &bmp[1078]));
    EXPECT_TRUE(std::equal(top, top + 5, &bmp[1078 + 16]));
}

// The lines of text, sorted: a walk gives a folder's files in the order the
// folder lists them.
std::vector<std::string> SortedLines(const std::string &text)
{
    // "b\na\n" gives "a" and "b": the final newline does not start another, empty line. A last
    // line without a newline is kept, and empty text gives no lines, so the size of the result can
    // be used as a count.
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A tree with pictures by their names, twins that make one target, a link
// to a picture and links to folders.
void MakeTree(const std::string &root, const Bytes &a, const Bytes &b)
{
    // Creates pics and sub as well, so the files below can be written without further folders.
    fs::create_directories(root + "/pics/sub/deep");
    WriteFile(root + "/pics/a.BIN", a);
    WriteFile(root + "/pics/x.BIN", a);
    WriteFile(root + "/pics/x.bin", b);
    // The content is a good picture but the name is not that of one, so a walk that picked files
    // by content would convert one too many.
    WriteFile(root + "/pics/note.txt", a);
    WriteFile(root + "/pics/sub/c.bin", b);
    // The three spellings .BIN, .bin and .Bin in this tree show that the case of the ending does
    // not matter to a walk.
    WriteFile(root + "/pics/sub/deep/d.Bin", a);
    fs::create_symlink("a.BIN", root + "/pics/link.bin");
    // This link leads back to pics. A walk that followed it would go round in circles and convert
    // the same files again under longer names.
    fs::create_symlink("..", root + "/pics/sub/up");
    fs::create_symlink("pics", root + "/named");
}

TEST(Convert, RecursiveWalksMirrorTheTree)
{
    const Bytes a = Picture8(10), b = Picture24();
    // Each case walks the same tree; prefix and root are what the expected lines put before the
    // targets and the inputs.
    struct {
        const char *title;
        std::vector<std::string> args;
        std::string prefix; // of the targets
        std::string root;   // of the inputs
    } cases[] = {
        {"mirrored under -o, by the folder's name",
         {"-r", "-j", "3", "-o", "out", "pics"},
         "out/pics/",
         "pics/"},
        {"beside each file", {"--recursive", "pics/"}, "pics/", "pics/"},
        {"a link to a folder named on the command line is followed",
         {"-r", "-o", "out", "named"},
         "out/named/",
         "named/"},
        {"the folder . into -o itself", {"-r", "-j", "2", "-o", "../out", "."}, "../out/", "./"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        MakeTree(dir.path, a, b);
        fs::create_directory(dir.File("out"));
        // For the folder "." the converter runs inside pics, and out is then beside it, reached as
        // "../out".
        bool inside = c.root == "./";
        Outcome run = RunConvert(inside ? dir.File("pics") : dir.path, c.args);
        const std::string &p = c.prefix, &r = c.root;
        // Each of these walks refuses one of the twins x.BIN and x.bin, so the status is 1
        // although the rest is converted.
        EXPECT_EQ(run.status, 1);
        // Five files of the seven names in the tree's pictures and notes: note.txt is passed over
        // in silence and x.bin is refused with a message.
        std::vector<std::string> expected = {
            r + "a.BIN -> " + p + "a.BMP", r + "link.bin -> " + p + "link.BMP",
            r + "sub/c.bin -> " + p + "sub/c.BMP", r + "sub/deep/d.Bin -> " + p + "sub/deep/d.BMP",
            r + "x.BIN -> " + p + "x.BMP"};
        std::sort(expected.begin(), expected.end());
        // The lines are compared sorted because the order of a walk depends on how the file system
        // lists the folder.
        EXPECT_EQ(SortedLines(run.out), expected);
        EXPECT_EQ(run.err,
                  r + "x.bin: not converted: " + p + "x.BMP is made from " + r + "x.BIN\n");
        // The targets as the test reaches them from its own folder: "../out/" as seen from inside
        // pics is out/ here.
        std::string base = inside ? dir.File("out/") : dir.File(p.substr(0, p.size()));
        if (p == "pics/")
            base = dir.File("pics/");
        // These four are made from inputs that hold picture a. For x that also shows the winner of
        // the twins: x.bin holds picture b.
        for (const char *name : {"a", "link", "x", "sub/deep/d"}) {
            Bytes written;
            EXPECT_TRUE(ReadFile(base + name + ".BMP", &written) && written == ViewerBmp(a))
                << name;
        }
        Bytes written;
        EXPECT_TRUE(ReadFile(base + "sub/c.BMP", &written) && written == ViewerBmp(b));
        // Only what the pictures need: no folder for the link upwards.
        if (p != r) {
            EXPECT_FALSE(fs::exists(base + "sub/up"));
        }
    }
}

TEST(Convert, RecursiveWalksThatShareATreeNeverReplaceATarget)
{
    TempDir dir;
    MakeTree(dir.path, Picture8(3), Picture8(4));
    // The folder out does not exist yet. The one expected message shows that the run is refused as
    // a whole, without a line for each file.
    Outcome run = RunConvert(dir.path, {"-r", "-q", "-o", "out", "pics"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "oru-convert: the folder out given to -o does not exist\n");
    fs::create_directory(dir.File("out"));
    // Both walks mirror into out/pics: the second one's targets were just
    // made by the first.
    run = RunConvert(dir.path, {"-r", "-j", "2", "-q", "-o", "out", "pics", "named/../pics"});
    EXPECT_EQ(run.status, 1);
    // The first walk refuses its own x.bin with "is made from"; what the second walk refuses is
    // worded "was just made from", because those targets come from an earlier argument.
    std::vector<std::string> errors = {
        "pics/x.bin: not converted: out/pics/x.BMP is made from pics/x.BIN"};
    for (const char *name :
         {"a.BIN", "link.bin", "x.BIN", "x.bin", "sub/c.bin", "sub/deep/d.Bin"}) {
        // Cuts the ending of four characters, as in "sub/c.bin" to "sub/c", which gives the
        // target's name without .BMP.
        std::string base = std::string(name).substr(0, strlen(name) - 4);
        // Both x.BIN and x.bin of the second walk collide with the target that the first walk made
        // from x.BIN, so both messages name that file.
        std::string from = std::string("pics/") + (base == "x" ? "x.BIN" : name);
        errors.push_back("named/../pics/" + std::string(name) + ": not converted: out/pics/" +
                         base + ".BMP was just made from " + from);
    }
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(SortedLines(run.err), errors);
    // The five conversions of the first walk; the second walk adds none.
    EXPECT_EQ(SortedLines(run.out).size(), 5u);
    // A file named besides the walk that holds it.
    run = RunConvert(dir.path, {"-r", "-q", "pics", "pics/sub/c.bin"});
    EXPECT_EQ(run.status, 1);
    // The walk also reports x.bin, so the message is looked for within the output and not compared
    // with the whole of it.
    EXPECT_NE(run.err.find("pics/sub/c.bin: not converted: pics/sub/c.BMP was just made from "
                           "pics/sub/c.bin\n"),
              std::string::npos)
        << run.err;
    // Two folders apart: nothing in common.
    run = RunConvert(dir.path, {"-r", "-q", "-o", "out", "pics/sub", "pics/sub/deep"});
    // A walk's targets go under the last part of its folder's name: out/sub for one and out/deep
    // for the other. d.Bin is converted twice, to out/sub/deep/d.BMP and out/deep/d.BMP, without a
    // clash.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(dir.File("out/sub/deep/d.BMP")) &&
                fs::exists(dir.File("out/deep/d.BMP")));
}

// A batch stopped by SIGINT and started again with -n converts what is
// left and leaves what was saved; no temporary file is ever left.
TEST(Convert, NoClobberResumesAnInterruptedBatch)
{
    const char *program = getenv("ORU_CONVERT");
    ASSERT_NE(program, nullptr);
    TempDir dir;
    // Enough files that the batch is still running when the signal comes, shortly after the first
    // line of output.
    const int count = 300;
    for (int i = 0; i < count / 100; i++)
        fs::create_directories(dir.File("in/" + std::to_string(i)));
    // p0 to p99 go into in/0, p100 to p199 into in/1 and the rest into in/2. The height runs from
    // 200 to 206 with the number, so a file saved under a neighbour's name is noticed.
    for (int i = 0; i < count; i++)
        WriteFile(dir.File("in/" + std::to_string(i / 100) + "/p" + std::to_string(i) + ".BIN"),
                  Plain24(300, 200 + i % 7));
    fs::create_directory(dir.File("out"));
    int lines[2];
    ASSERT_EQ(pipe(lines), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (dup2(lines[1], 1) < 0 || chdir(dir.path.c_str()) != 0)
            _exit(127);
        execl(program, program, "-r", "-j", "2", "-o", "out", "in", (char *)NULL);
        _exit(127);
    }
    // With the test's copy of the write end closed, the read below returns at once if the
    // converter ends without a line, and does not hang.
    close(lines[1]);
    char first;
    // The first byte of output serves as the sign that a file has been saved, which the check of
    // saved > 0 below relies on.
    ASSERT_EQ(read(lines[0], &first, 1), 1);
    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The read end stays open until the converter is gone. Closed earlier, a further line could
    // end the converter with SIGPIPE instead of SIGINT.
    close(lines[0]);
    // The converter has to die of the signal itself and not exit with a number, so that whoever
    // started it can see that it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    size_t saved = 0;
    // Adds 1 for each name that is not a folder.
    for (const std::string &name : Listing(dir.File("out")))
        saved += name.back() != '/';
    EXPECT_GT(saved, 0u);
    // If the whole batch was done before the signal, there is nothing left to resume and the rest
    // of the test would show nothing.
    EXPECT_LT(saved, (size_t)count) << "the batch ended before the signal";

    Outcome run = RunConvert(dir.path, {"-r", "-n", "-j", "2", "-o", "out", "in"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The number skipped has to match the files found after the interruption, so a temporary file
    // left among them would make this fail as well.
    EXPECT_EQ(run.err, "oru-convert: " + std::to_string(saved) + " skipped: their targets exist\n");
    // What was saved and what is converted now add up to the 300 files, with none done twice or
    // left out.
    EXPECT_EQ(SortedLines(run.out).size(), count - saved);
    std::vector<std::string> names = Listing(dir.File("out"));
    size_t files = 0;
    for (const std::string &name : names) {
        if (name.back() == '/')
            continue;
        files++;
        EXPECT_EQ(name.find("~oru"), std::string::npos) << name;
        // Reads the picture's number back from the name: "in/1/p117.BMP" gives 117, and 117 % 7 =
        // 5 a height of 205.
        int i = atoi(name.c_str() + name.find('p') + 1);
        Bytes written;
        // This goes over files from before and after the interruption alike, so one that was cut
        // off half-way and then skipped by -n would be found.
        EXPECT_TRUE(ReadFile(dir.File("out/" + name), &written) &&
                    written == ViewerBmp(Plain24(300, 200 + i % 7)))
            << name;
    }
    EXPECT_EQ(files, (size_t)count);
}

// Named pipes, devices and a process substitution's /dev/fd stream as
// standard input does; what cannot be read says why.
TEST(Convert, AnyReadablePathStreams)
{
    const Bytes cat = Picture8(10);
    Bytes expected = ViewerBmp(cat);
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.File("fifo.BIN").c_str(), 0644), 0);
    int feed[2];
    ASSERT_EQ(pipe(feed), 0);
    // The writer is a process of its own because opening the named pipe blocks until the converter
    // reads it, and the test is then busy running the converter.
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // The named pipe is opened when the converter has opened it too;
        // the pipe behind /dev/fd is written at once.
        close(feed[0]);
        ssize_t a = write(feed[1], cat.data(), cat.size());
        close(feed[1]);
        FILE *fifo = fopen(dir.File("fifo.BIN").c_str(), "wb");
        size_t b = fifo != NULL ? fwrite(cat.data(), 1, cat.size(), fifo) : 0;
        _exit(a == (ssize_t)cat.size() && fifo != NULL && b == cat.size() && fclose(fifo) == 0 ? 0
                                                                                               : 1);
    }
    // If the test kept this end, the converter would inherit it and reading /dev/fd would not come
    // to an end.
    close(feed[1]);
    // The read end stays open across fork and execv, so the converter finds it under the same
    // number. For descriptor 5 the path is /dev/fd/5 and the target 5.BMP.
    std::string fdPath = "/dev/fd/" + std::to_string(feed[0]);
    Outcome run = RunConvert(dir.path, {"-j", "1", "-o", ".", fdPath, "fifo.BIN", "/dev/null"});
    close(feed[0]);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    // Status 0 means that the writer got both pictures out in full, so a difference below is not
    // due to the feeding.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              fdPath + " -> ./" + std::to_string(feed[0]) + ".BMP\nfifo.BIN -> ./fifo.BMP\n");
    // /dev/null can be opened but gives no bytes, so it fails as a file that is too short and not
    // as one that is missing.
    EXPECT_EQ(run.err, "/dev/null: Broken file (too short):/dev/null\n");
    for (std::string name : {std::to_string(feed[0]) + ".BMP", std::string("fifo.BMP")}) {
        Bytes written;
        EXPECT_TRUE(ReadFile(dir.File(name), &written) && written == expected) << name;
    }

    // The rest of the test needs a file that cannot be opened, and file modes do not stop root.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads a file of mode 000";
    WriteFile(dir.File("locked.BIN"), cat);
    ASSERT_EQ(chmod(dir.File("locked.BIN").c_str(), 0), 0);
    run = RunConvert(dir.path, {"locked.BIN"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "locked.BIN: File Not Found : at open locked.BIN (Permission denied)\n");
}

// From a pipe the data is kept for the PNG file's order, in a temporary
// file past 16 MiB: the same bytes as from the file.
TEST(Convert, PngFromAPipeIsThePngFromTheFile)
{
    // 4300 * 4000 = 17,200,000 bytes, more than 16 MiB (16,777,216). The 24-bit picture, with 2300
    // rows of 7500 bytes, is past that as well. A width of 4300 is a multiple of four, so the
    // 8-bit rows need no filling.
    Bytes rle8(4300 * 4000);
    // The multiplication scatters the values so that neighbouring pixels have little in common;
    // the remainder keeps them from 0 to 249.
    for (size_t i = 0; i < rle8.size(); i++)
        rle8[i] = (uint8_t)((i * 2654435761u) >> 13) % 250;
    const Bytes pictures[] = {Plain24(2500, 2300), MakeBin(4300, 4000, 8, rle8)};
    for (const Bytes &picture : pictures) {
        TempDir dir;
        WriteFile(dir.File("p.BIN"), picture);
        Outcome fromFile = RunConvert(dir.path, {"-f", "png", "-o", "-", "p.BIN"});
        Outcome fromPipe = RunConvert(dir.path, {"-f", "png", "-o", "-", "-"}, &picture);
        EXPECT_EQ(fromFile.status, 0) << fromFile.err;
        EXPECT_EQ(fromPipe.status, 0) << fromPipe.err;
        // Keeps two outputs that are equally empty from passing the comparison.
        EXPECT_GT(fromFile.out.size(), 1000u);
        EXPECT_TRUE(fromFile.out == fromPipe.out);
    }
}

// The header's resolution becomes the PNG file's pHYs (one set stands for
// both); the BMP file keeps the viewer's 0.
TEST(Convert, PngKeepsTheFilesResolution)
{
    // 2835 is 0x0B13 and 3780 is 0x0EC4, which pHYs holds with the high byte first, followed by a
    // 1 for the metre as unit. The strings are given with their length because they contain zero
    // bytes.
    struct {
        uint32_t x, y;
        std::string phys; // the chunk's data, "" for none
    } cases[] = {
        {2835, 3780, std::string("\0\0\x0b\x13\0\0\x0e\xc4\x01", 9)},
        {0, 2835, std::string("\0\0\x0b\x13\0\0\x0b\x13\x01", 9)},
        {0, 0, ""},
        {0xFFFFFFFFu, 0, ""}, // negative: none
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        Bytes bin = Picture8(10);
        // Overwrites the two resolution fields at 24 and 28, low byte first: 2835 becomes 0x13,
        // 0x0B, 0, 0.
        for (int i = 0; i < 4; i++) {
            bin[24 + i] = (uint8_t)(c.x >> (8 * i));
            bin[28 + i] = (uint8_t)(c.y >> (8 * i));
        }
        TempDir dir;
        WriteFile(dir.File("p.BIN"), bin);
        Outcome png = RunConvert(dir.path, {"-f", "png", "-o", "-", "p.BIN"});
        Outcome bmp = RunConvert(dir.path, {"-o", "-", "p.BIN"});
        EXPECT_EQ(png.status, 0);
        size_t at = png.out.find("pHYs");
        if (c.phys.empty()) {
            EXPECT_EQ(at, std::string::npos);
        } else {
            ASSERT_NE(at, std::string::npos);
            // The four bytes before a chunk's type hold the length of its data, 9 for pHYs.
            EXPECT_EQ(png.out.substr(at - 4, 4), std::string("\0\0\0\x09", 4));
            EXPECT_EQ(png.out.substr(at + 4, 9), c.phys);
            // Before the pixels, as PNG asks.
            EXPECT_LT(at, png.out.find("IDAT"));
        }
        // The two resolution fields of a BMP file are at 38 and 42, four bytes each.
        EXPECT_EQ(bmp.out.substr(38, 8), std::string(8, '\0'));
    }
}

// A picture of many pieces, compressed on the converter's threads, is the
// same file as on one thread (the reference writer here), and holds the
// BMP file's pixels.
TEST(Convert, PngOfManyPiecesIsTheSameOnAnyNumberOfThreads)
{
    Bytes rle8(2000 * 800);
    // Of every 21 bytes the first 7 are scattered values and the other 14 take i / 1000, which
    // stays the same for a thousand bytes. The encoder thus meets both data that is hard to
    // compress and data that repeats.
    for (size_t i = 0; i < rle8.size(); i++)
        rle8[i] = (uint8_t)(i / 7 % 3 == 0 ? (i * 2654435761u) >> 24 : i / 1000) % 250;
    const Bytes pictures[] = {Plain24(1000, 800), MakeBin(2000, 800, 8, rle8)};
    for (const Bytes &picture : pictures) {
        TempDir dir;
        WriteFile(dir.File("p.BIN"), picture);
        Outcome png = RunConvert(dir.path, {"-j", "1", "-f", "png", "-o", "-", "p.BIN"});
        EXPECT_EQ(png.status, 0) << png.err;
        Bytes viewer = Viewer(picture, SaveReferencePng, "p.PNG");
        EXPECT_TRUE(png.out == std::string(viewer.begin(), viewer.end()));
        // More than one IDAT: the pieces.
        EXPECT_NE(png.out.find("IDAT"), png.out.rfind("IDAT"));
        // Both files are written out so that a program independent of the converter and the
        // reference writer can decode them.
        WriteFile(dir.File("p.PNG"), Bytes(png.out.begin(), png.out.end()));
        WriteFile(dir.File("p.BMP"), ViewerBmp(picture));
        std::string convert = "/usr/bin/convert ";
        // Turns each picture into bare 8-bit RGB bytes without a header, so that a PNG and a BMP
        // file of the same picture give identical files.
        ASSERT_EQ(
            system((convert + dir.File("p.PNG") + " -depth 8 rgb:" + dir.File("a.rgb")).c_str()),
            0);
        ASSERT_EQ(
            system((convert + dir.File("p.BMP") + " -depth 8 rgb:" + dir.File("b.rgb")).c_str()),
            0);
        EXPECT_TRUE(Slurp(dir.File("a.rgb")) == Slurp(dir.File("b.rgb")));
    }
}

// With -r the progress line counts the files of the whole walk, which a
// thread of its own counts meanwhile ("+" until it is done).
TEST(Convert, ProgressCountsTheWholeWalk)
{
    const char *program = getenv("ORU_CONVERT");
    ASSERT_NE(program, nullptr);
    TempDir dir;
    fs::create_directories(dir.File("pics/sub"));
    const Bytes picture = Plain24(30, 30);
    // Even numbers go into pics and odd ones into pics/sub, 15 each, so a count that stays in the
    // top folder comes out too low.
    for (int i = 0; i < 30; i++)
        WriteFile(dir.File((i % 2 ? "pics/sub/" : "pics/") + std::to_string(i) + ".BIN"), picture);
    // The last file is a named pipe, which the converter waits on until it
    // has a writer: the line is drawn meanwhile, however slowly the count
    // goes beside the conversions, and the pipe is given its picture once
    // the whole count is shown.
    ASSERT_EQ(mkfifo(dir.File("last.BIN").c_str(), 0600), 0);
    int status = -1;
    // 30 files of the walk and last.BIN make 31. The words are searched with the text behind them,
    // so "/31+" of an unfinished count does not match.
    std::string seen = RunOnTerminal(program, dir.path, {"-r", "-j", "2", "pics", "last.BIN"},
                                     &status, "/31 files, ", [&] {
                                         // Opening for writing waits until the converter has
                                         // opened the pipe for reading, so the picture cannot be
                                         // lost.
                                         FILE *pipe = fopen(dir.File("last.BIN").c_str(), "wb");
                                         ASSERT_NE(pipe, nullptr);
                                         fwrite(picture.data(), 1, picture.size(), pipe);
                                         // Closing gives the converter the end of the file; only
                                         // then can it finish the picture and the run.
                                         fclose(pipe);
                                     });
    EXPECT_EQ(status, 0);
    // Counted whole, the total has no "+", and it is never more.
    EXPECT_NE(seen.find("/31 files, "), std::string::npos) << seen;
    // The walk saves its .BMP files into the folders being counted, and they must not raise the
    // total.
    EXPECT_EQ(seen.find("/32"), std::string::npos) << seen;
    EXPECT_TRUE(fs::exists(dir.File("last.BMP")));
}

} // namespace
