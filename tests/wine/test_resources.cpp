// The resources that windres put into oru-load.exe, read back through the
// system's own resource calls: names, language 1033, and the Japanese texts
// as UTF-16 (a script read in the wrong code page gives other characters).
#include <gtest/gtest.h>

#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

const WORD ENGLISH_US = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

std::string ProgramPath()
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
    return windows;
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
    const Item option[] = {
        {200, L"画像と窓サイズを同期(&1)"}, {0, NULL}, {205, L"大きければ縮小(&2)"},
        {206, L"常に拡縮(&3)"}, {207, L"無拡縮(&4)"},
    };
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

TEST_F(Resources, IconIsOne32By32ImageOf16Colours)
{
    std::vector<unsigned char> bytes = Bytes(RT_GROUP_ICON, "FIRSTICO");
    ASSERT_EQ(bytes.size(), 6u + 14u); // the header and one entry
    Reader r{bytes.data()};
    EXPECT_EQ(r.Word(), 0);
    EXPECT_EQ(r.Word(), 1); // an icon
    EXPECT_EQ(r.Word(), 1); // one image
    EXPECT_EQ(bytes[6], 32);
    EXPECT_EQ(bytes[7], 32);
    EXPECT_EQ(bytes[8], 16);
    r.p = bytes.data() + 12;
    EXPECT_EQ(r.Word(), 4); // bits per pixel
}

} // namespace
