// The resources that windres put into oru-load.exe, read back through the
// system's own resource calls: names, language 1033, and the Japanese texts
// as UTF-16 (a script read in the wrong code page gives other characters);
// the icon's images, the manifest and the version information of both
// programs, and the version information of the setup program.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "version.h" // the project's version (cmake/windows.cmake)

namespace {

const WORD ENGLISH_US = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// oru-load.exe as ORU_LOAD names it, or the file of another name beside it,
// as a Windows path.
std::string ProgramPath(const char *name = "oru-load.exe")
{
    const char *path = getenv("ORU_LOAD");
    if (path == NULL)
        return "";
    std::string windows = path;
    if (!windows.empty() && windows[0] == '/')
        windows = "Z:" + windows; // Wine's drive for the Unix root
    for (char &c : windows)
        if (c == '/')
            c = '\\';
    size_t folder = windows.rfind('\\');
    return windows.substr(0, folder + 1) + name;
}

class Resources : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string path = ProgramPath();
        ASSERT_FALSE(path.empty()) << "ORU_LOAD names oru-load.exe";
        module = LoadLibraryExA(path.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr) << path;
    }

    void TearDown() override
    {
        if (module != NULL)
            FreeLibrary(module);
    }

    // The resource's bytes, looked up under language 1033 only.
    std::vector<unsigned char> Bytes(LPCSTR type, const char *name)
    {
        HRSRC found = FindResourceExA(module, type, name, ENGLISH_US);
        if (found == NULL)
            return {};
        HGLOBAL loaded = LoadResource(module, found);
        const unsigned char *p = (const unsigned char *)LockResource(loaded);
        return std::vector<unsigned char>(p, p + SizeofResource(module, found));
    }

    HMODULE module = NULL;
};

std::vector<WORD> Languages;

BOOL CALLBACK AddLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR)
{
    Languages.push_back(language);
    return TRUE;
}

std::wstring MenuText(HMENU menu, UINT position)
{
    wchar_t text[128];
    int length = GetMenuStringW(menu, position, text, 128, MF_BYPOSITION);
    return std::wstring(text, length > 0 ? (size_t)length : 0);
}

TEST_F(Resources, EachOneIsEnglishUsOnlyAndFoundInAnyCase)
{
    struct Case {
        LPCSTR type;
        const char *name, *asked;
    };
    const Case cases[] = {
        {RT_MENU, "FIRSTMENU", "FirstMenu"},
        {RT_DIALOG, "ABOUTBOX", "AboutBox"},
        {RT_GROUP_ICON, "FIRSTICO", "FirstIco"},
    };
    for (const Case &c : cases) {
        Languages.clear();
        EnumResourceLanguagesA(module, c.type, c.name, AddLanguage, 0);
        EXPECT_EQ(Languages, std::vector<WORD>{1033}) << c.name;
        EXPECT_NE(FindResourceA(module, c.asked, c.type), nullptr) << c.asked;
    }
}

TEST_F(Resources, MenuBarAndPopupsHoldTheTextsAndNumbers)
{
    std::vector<unsigned char> bytes = Bytes(RT_MENU, "FIRSTMENU");
    ASSERT_FALSE(bytes.empty());
    HMENU bar = LoadMenuIndirectW(bytes.data());
    ASSERT_NE(bar, nullptr);

    ASSERT_EQ(GetMenuItemCount(bar), 4);
    EXPECT_EQ(MenuText(bar, 0), L" File(&F)");
    EXPECT_EQ(MenuText(bar, 1), L" Option(&O)");
    EXPECT_EQ(MenuText(bar, 2), L"セーブ(&S)");
    EXPECT_EQ(MenuText(bar, 3), L"簡易セーブ(&E)");
    EXPECT_EQ(GetMenuItemID(bar, 2), 300u);
    EXPECT_EQ(GetMenuItemID(bar, 3), 400u);

    struct Item {
        UINT id;
        const wchar_t *text; // NULL for a separator
    };
    // clang-format off
    const Item option[] = {
        {200, L"画像と窓サイズを同期(&1)"}, {0, NULL}, {205, L"大きければ縮小(&2)"},
        {206, L"常に拡縮(&3)"}, {207, L"無拡縮(&4)"},
    };
    // clang-format on
    HMENU popup = GetSubMenu(bar, 1);
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(GetMenuItemCount(popup), 5);
    for (UINT i = 0; i < 5; i++) {
        EXPECT_EQ(GetMenuItemID(popup, i), option[i].id) << i;
        UINT state = GetMenuState(popup, i, MF_BYPOSITION);
        if (option[i].text == NULL) {
            EXPECT_TRUE(state & MF_SEPARATOR) << i;
        } else {
            EXPECT_EQ(MenuText(popup, i), option[i].text) << i;
            EXPECT_EQ(state & (MF_CHECKED | MF_GRAYED | MF_DISABLED), 0u) << i;
        }
    }

    // The File popup: Load first, Quit last after a separator.
    HMENU file = GetSubMenu(bar, 0);
    ASSERT_NE(file, nullptr);
    int count = GetMenuItemCount(file);
    ASSERT_GE(count, 3);
    EXPECT_EQ(GetMenuItemID(file, 0), 104u);
    EXPECT_EQ(MenuText(file, 0), L"Load File(&L)");
    EXPECT_TRUE(GetMenuState(file, count - 2, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_EQ(GetMenuItemID(file, count - 1), 101u);
    EXPECT_EQ(MenuText(file, count - 1), L"Quit(&Q)");
    DestroyMenu(bar);
}

// The template's words, read as the dialog manager reads them.
struct Reader {
    const unsigned char *p;
    WORD Word()
    {
        WORD w = (WORD)(p[0] | (p[1] << 8));
        p += 2;
        return w;
    }
    DWORD Dword()
    {
        DWORD low = Word();
        return low | ((DWORD)Word() << 16);
    }
    std::wstring Text()
    {
        std::wstring out;
        for (WORD w = Word(); w != 0; w = Word())
            out += (wchar_t)w;
        return out;
    }
};

TEST_F(Resources, AboutBoxTemplate)
{
    std::vector<unsigned char> bytes = Bytes(RT_DIALOG, "ABOUTBOX");
    ASSERT_GE(bytes.size(), 18u);
    Reader r{bytes.data()};
    EXPECT_EQ(r.Dword(), 0x00C80080u); // DS_MODALFRAME | WS_CAPTION | WS_SYSMENU
    EXPECT_EQ(r.Dword(), 0u);
    EXPECT_EQ(r.Word(), 1); // one control
    EXPECT_EQ((short)r.Word(), 22);
    EXPECT_EQ((short)r.Word(), 17);
    EXPECT_EQ((short)r.Word(), 144);
    EXPECT_EQ((short)r.Word(), 75);
    EXPECT_EQ(r.Word(), 0); // no menu
    EXPECT_EQ(r.Word(), 0); // the default class
    EXPECT_EQ(r.Text(), L"このプログラムについて");

    // The control starts on a 4-byte boundary.
    while ((r.p - bytes.data()) % 4 != 0)
        r.p++;
    EXPECT_EQ(r.Dword(), 0x50030001u);
    EXPECT_EQ(r.Dword(), 0u);
    EXPECT_EQ((short)r.Word(), 53);
    EXPECT_EQ((short)r.Word(), 59);
    EXPECT_EQ((short)r.Word(), 32);
    EXPECT_EQ((short)r.Word(), 14);
    EXPECT_EQ(r.Word(), IDOK);
    EXPECT_EQ(r.Word(), 0xFFFF); // a predefined class:
    EXPECT_EQ(r.Word(), 0x0080); // the button
    EXPECT_EQ(r.Text(), L"了解");
}

// Every size Windows asks for, in 32-bit colour: the bitmaps with an alpha
// channel, the 256-pixel image as PNG; and the system makes an icon of
// each. The converter carries the same icon.
TEST_F(Resources, IconHoldsEverySizeIn32BitColour)
{
    const unsigned sizes[] = {16, 20, 24, 32, 40, 48, 64, 256};
    for (const char *program : {"oru-load.exe", "oru-convert.exe"}) {
        SCOPED_TRACE(program);
        HMODULE file = module;
        if (strcmp(program, "oru-load.exe") != 0) {
            file = LoadLibraryExA(ProgramPath(program).c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
            ASSERT_NE(file, nullptr);
        }
        HRSRC group = FindResourceExA(file, RT_GROUP_ICON, "FIRSTICO", ENGLISH_US);
        ASSERT_NE(group, nullptr);
        const unsigned char *p = (const unsigned char *)LockResource(LoadResource(file, group));
        ASSERT_EQ(SizeofResource(file, group), 6u + 14u * 8u);
        Reader r{p};
        EXPECT_EQ(r.Word(), 0);
        EXPECT_EQ(r.Word(), 1); // an icon
        ASSERT_EQ(r.Word(), 8); // eight images
        for (unsigned i = 0; i < 8; i++) {
            const unsigned char *entry = p + 6 + 14 * i;
            unsigned side = entry[0] == 0 ? 256 : entry[0];
            EXPECT_EQ(side, sizes[i]) << i;
            EXPECT_EQ(entry[1], entry[0]) << i;
            EXPECT_EQ(entry[6] | (entry[7] << 8), 32) << side; // bits per pixel
            WORD id = (WORD)(entry[12] | (entry[13] << 8));
            HRSRC image = FindResourceA(file, MAKEINTRESOURCEA(id), RT_ICON);
            ASSERT_NE(image, nullptr) << side;
            PBYTE bits = (PBYTE)LockResource(LoadResource(file, image));
            DWORD bytes = SizeofResource(file, image);
            if (side == 256) {
                ASSERT_GE(bytes, 8u);
                EXPECT_EQ(memcmp(bits, "\x89PNG\r\n\x1a\n", 8), 0);
            } else {
                const BITMAPINFOHEADER *header = (const BITMAPINFOHEADER *)bits;
                EXPECT_EQ(header->biWidth, (LONG)side);
                EXPECT_EQ(header->biHeight, (LONG)side * 2);
                EXPECT_EQ(header->biBitCount, 32);
                EXPECT_EQ(bytes, 40 + side * side * 4 + (side + 31) / 32 * 4 * side) << side;
            }
            HICON icon =
                CreateIconFromResourceEx(bits, bytes, TRUE, 0x00030000, (int)side, (int)side, 0);
            EXPECT_NE(icon, nullptr) << side;
            ICONINFO info;
            BITMAP colour;
            if (icon != NULL && GetIconInfo(icon, &info)) {
                ASSERT_NE(GetObjectA(info.hbmColor, sizeof(colour), &colour), 0);
                EXPECT_EQ(colour.bmWidth, (LONG)side);
                DeleteObject(info.hbmColor);
                DeleteObject(info.hbmMask);
            }
            if (icon != NULL)
                DestroyIcon(icon);
        }
        if (file != module)
            FreeLibrary(file);
    }
}

// ---- The manifest and the version information of each program ----

std::string ResourceText(HMODULE file, LPCSTR type, LPCSTR name)
{
    HRSRC found = FindResourceA(file, name, type);
    if (found == NULL)
        return "";
    const char *p = (const char *)LockResource(LoadResource(file, found));
    return std::string(p, SizeofResource(file, found));
}

const char *const PROGRAMS[] = {"oru-load.exe", "oru-convert.exe"};

TEST(Manifest, EachProgramHasOneTheSystemReads)
{
    const char *const parts[] = {
        // Drawn 1:1 at each monitor's DPI (the second form of the
        // awareness), else at the system's.
        "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>",
        "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
        "PerMonitorV2, System</dpiAwareness>",
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
        "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>", // 7
        "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>", // 8
        "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>", // 8.1
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>", // 10 and 11
        "<requestedExecutionLevel level=\"asInvoker\"",
    };
    char version[64];
    wsprintfA(version, "version=\"%d.%d.%d.%d\"", ORU_VERSION_MAJOR, ORU_VERSION_MINOR,
              ORU_VERSION_PATCH, ORU_VERSION_TWEAK);
    for (const char *program : PROGRAMS) {
        SCOPED_TRACE(program);
        std::string path = ProgramPath(program);
        HMODULE file = LoadLibraryExA(path.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(file, nullptr);
        Languages.clear();
        EnumResourceLanguagesA(file, RT_MANIFEST, MAKEINTRESOURCEA(1), AddLanguage, 0);
        EXPECT_EQ(Languages.size(), 1u);
        std::string manifest = ResourceText(file, RT_MANIFEST, MAKEINTRESOURCEA(1));
        FreeLibrary(file);
        for (const char *part : parts)
            EXPECT_NE(manifest.find(part), std::string::npos) << part;
        EXPECT_NE(manifest.find(std::string("name=\"OruLoad\" ") + version), std::string::npos)
            << version;

        // The system's own reading of it: an activation context, and the
        // DPI setting as the loader sees it.
        std::wstring wide(path.begin(), path.end());
        ACTCTXW context;
        memset(&context, 0, sizeof(context));
        context.cbSize = sizeof(context);
        context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        context.lpSource = wide.c_str();
        context.lpResourceName = MAKEINTRESOURCEW(1);
        HANDLE made = CreateActCtxW(&context);
        ASSERT_NE(made, INVALID_HANDLE_VALUE) << GetLastError();
        WCHAR setting[16] = L"";
        SIZE_T written = 0;
        EXPECT_TRUE(QueryActCtxSettingsW(0, made, NULL, L"dpiAware", setting, 16, &written));
        EXPECT_EQ(std::wstring(setting), L"true");
        WCHAR awareness[32] = L"";
        EXPECT_TRUE(QueryActCtxSettingsW(0, made,
                                         L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                         L"dpiAwareness", awareness, 32, &written));
        EXPECT_EQ(std::wstring(awareness), L"PerMonitorV2, System");
        ReleaseActCtx(made);
    }
}

// The values of a file's version information as the system reads them.
struct VersionInfo {
    std::vector<unsigned char> block;
    bool Read(const std::string &path)
    {
        DWORD unused = 0;
        DWORD size = GetFileVersionInfoSizeA(path.c_str(), &unused);
        if (size == 0)
            return false;
        block.assign(size, 0);
        return GetFileVersionInfoA(path.c_str(), 0, size, block.data()) != 0;
    }
    const VS_FIXEDFILEINFO *Fixed()
    {
        void *value = NULL;
        UINT length = 0;
        if (!VerQueryValueA(block.data(), "\\", &value, &length) ||
            length < sizeof(VS_FIXEDFILEINFO))
            return NULL;
        return (const VS_FIXEDFILEINFO *)value;
    }
    std::string Text(const char *name)
    {
        std::string key = std::string("\\StringFileInfo\\040904B0\\") + name;
        void *value = NULL;
        UINT length = 0;
        if (!VerQueryValueA(block.data(), key.c_str(), &value, &length) || value == NULL)
            return "(none)";
        return std::string((const char *)value);
    }
};

void ExpectTheProjectsVersion(const std::string &path, const char *original)
{
    SCOPED_TRACE(path);
    VersionInfo info;
    ASSERT_TRUE(info.Read(path)) << GetLastError();
    const VS_FIXEDFILEINFO *fixed = info.Fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, (DWORD)MAKELONG(ORU_VERSION_MINOR, ORU_VERSION_MAJOR));
    EXPECT_EQ(fixed->dwFileVersionLS, (DWORD)MAKELONG(ORU_VERSION_TWEAK, ORU_VERSION_PATCH));
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(info.Text("FileVersion"), ORU_VERSION_TEXT);
    EXPECT_EQ(info.Text("ProductVersion"), ORU_VERSION_TEXT);
    EXPECT_EQ(info.Text("ProductName"), "Oru-load");
    EXPECT_EQ(info.Text("CompanyName"), ORU_PUBLISHER);
    EXPECT_EQ(info.Text("LegalCopyright"), "Copyright (C) " ORU_PUBLISHER);
    EXPECT_NE(info.Text("FileDescription"), "(none)");
    if (original != NULL) {
        EXPECT_EQ(info.Text("OriginalFilename"), original);
    }
}

TEST(Version, EachProgramCarriesTheProjectsVersion)
{
    for (const char *program : PROGRAMS)
        ExpectTheProjectsVersion(ProgramPath(program), program);
}

// The setup program beside the programs, or the files ORU_SETUP_FILES
// names (separated by ';': the installer test gives the uninstaller too).
TEST(Version, SetupAndUninstallerCarryTheProjectsVersion)
{
    std::vector<std::string> files;
    const char *named = getenv("ORU_SETUP_FILES");
    if (named != NULL) {
        std::string list = named;
        size_t start = 0;
        while (start <= list.size()) {
            size_t end = list.find(';', start);
            if (end == std::string::npos)
                end = list.size();
            if (end > start)
                files.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    } else {
        char setup[64];
        wsprintfA(setup, "oru-load-%s-setup.exe", ORU_VERSION_TEXT);
        std::string path = ProgramPath(setup);
        if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
            GTEST_SKIP() << "no setup program (makensis is not installed)";
        files.push_back(path);
    }
    ASSERT_FALSE(files.empty());
    for (const std::string &file : files)
        ExpectTheProjectsVersion(file, NULL);
}

} // namespace
