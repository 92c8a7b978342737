/* What the GTK backend makes of the program's texts: menu mnemonics and the
 * patterns of the open and save dialogs. No display is needed. */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "gtkbackend.h"

namespace {

struct LabelCase {
    const char *win32;
    const char *gtk;
};

TEST(GtkTexts, MnemonicsBecomeGtkMnemonics)
{
    const LabelCase cases[] = {
        {" File(&F)", " File(_F)"},                /* the leading blank stays */
        {"セーブ(&S)", "セーブ(_S)"},              /* after double-byte text */
        {"Fish && Chips(&C)", "Fish & Chips(_C)"}, /* "&&" is a plain "&" */
        {"snake_case(&N)", "snake__case(_N)"},     /* a plain "_" is not one */
        {"dangling&", "dangling"},                 /* nothing follows: no mnemonic */
        {"", ""},
    };
    for (const LabelCase &c : cases) {
        char *label = GtkMnemonicLabel(c.win32);
        EXPECT_STREQ(label, c.gtk) << c.win32;
        g_free(label);
    }
}

bool Matches(GtkFileFilter *filter, const char *name)
{
    GtkFileFilterInfo info = {};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    return gtk_file_filter_filter(filter, &info) != FALSE;
}

struct FilterCase {
    const char *patterns;
    const char *name;
    bool matches;
};

TEST(GtkTexts, DialogPatternsMatchRegardlessOfCase)
{
    // clang-format off
    const FilterCase cases[] = {
        {"*.BIN", "cat.BIN", true},
        {"*.BIN", "cat.bin", true},
        {"*.BIN", "Cat.Bin", true},
        {"*.BIN", "cat.BMP", false},
        {"*.BIN", "cat.BIN.txt", false},
        {"*.BIN", "BIN", false},
        {"*.*", "README", true}, /* the platform's "all files" */
        {"*.*", "a.b.c", true},
        {"*.BMP;*.DIB", "x.dib", true},
        {"*.BMP;*.DIB", "x.bmp", true},
        {"*.BMP;*.DIB", "x.png", false},
    };
    // clang-format on
    for (const FilterCase &c : cases) {
        GtkFileFilter *filter = GtkFilterFrom("name", c.patterns);
        g_object_ref_sink(filter);
        EXPECT_EQ(Matches(filter, c.name), c.matches) << c.patterns << " on " << c.name;
        g_object_unref(filter);
    }
}

TEST(GtkTexts, AFilterIsNamedByItsDescription)
{
    GtkFileFilter *filter = GtkFilterFrom("すべてのファイル", "*.*");
    g_object_ref_sink(filter);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "すべてのファイル");
    g_object_unref(filter);
}

} // namespace
