// Drawing the picture into the client area, and fitting the window to it.
#include <gtest/gtest.h>

#include <windows.h>

#include "zb/zb.h"

namespace {

const unsigned int NEVER = 0xFFFFFFFFu; // the last-drawn size at start

// ---- The arithmetic: which path, the ratio, the drawn size, the fill ----

struct MeasureCase {
    const char *what;
    unsigned int width, height;
    long clientWidth, clientHeight;
    int mode;
    unsigned int lastWidth, lastHeight;
    int kind;
    unsigned int drawnWidth, drawnHeight;
    int fill;
};

const MeasureCase measureCases[] = {
    // The double nearest to 1/3 lies below it, so the product stays below
    // 100 in extended precision (a double product would round to 100).
    {"300x300 shrunk into 100x100", 300, 300, 100, 100, SCALE_SHRINK, NEVER, NEVER,
     ZBDRAW_STRETCH, 99, 99, 1},
    {"300x300 scaled into 100x100", 300, 300, 100, 100, SCALE_ALWAYS, NEVER, NEVER,
     ZBDRAW_STRETCH, 99, 99, 1},
    {"800x600 limited by the height", 800, 600, 640, 461, SCALE_SHRINK, NEVER, NEVER,
     ZBDRAW_STRETCH, 614, 460, 1},
    {"50x50 enlarged into 100x80", 50, 50, 100, 80, SCALE_ALWAYS, NEVER, NEVER,
     ZBDRAW_STRETCH, 80, 80, 1},
    {"50x50 fits, so shrink copies", 50, 50, 100, 80, SCALE_SHRINK, NEVER, NEVER,
     ZBDRAW_COPY, 50, 50, 1},
    {"1280x960 halved", 1280, 960, 640, 480, SCALE_SHRINK, NEVER, NEVER,
     ZBDRAW_STRETCH, 640, 480, 1},
    {"exact fit copies under shrink", 640, 480, 640, 480, SCALE_SHRINK, NEVER, NEVER,
     ZBDRAW_COPY, 640, 480, 1},
    {"ratio exactly 1.0 copies", 640, 480, 640, 480, SCALE_ALWAYS, NEVER, NEVER,
     ZBDRAW_COPY, 640, 480, 1},
    {"one side too large shrinks", 641, 10, 640, 480, SCALE_SHRINK, NEVER, NEVER,
     ZBDRAW_STRETCH, 640, 9, 1},
    {"no scaling leaves a large picture whole", 1000, 900, 100, 100, SCALE_NONE, NEVER,
     NEVER, ZBDRAW_COPY, 1000, 900, 1},
    {"zero client area shrinks to nothing", 100, 100, 0, 0, SCALE_SHRINK, NEVER, NEVER,
     ZBDRAW_STRETCH, 0, 0, 1},
    {"zero client area under always-scale", 100, 100, 0, 0, SCALE_ALWAYS, 5, 5,
     ZBDRAW_STRETCH, 0, 0, 1},
    {"unknown mode 3 draws nothing", 10, 10, 640, 480, 3, NEVER, NEVER, ZBDRAW_NOTHING, 0, 0,
     0},
    {"unknown mode -1 draws nothing", 10, 10, 640, 480, -1, NEVER, NEVER, ZBDRAW_NOTHING, 0, 0,
     0},

    // The fill: only when the new drawing is smaller than the last in
    // either direction.
    {"same picture again does not fill", 300, 300, 640, 480, SCALE_SHRINK, 300, 300,
     ZBDRAW_COPY, 300, 300, 0},
    {"narrower than the last fills", 200, 300, 640, 480, SCALE_SHRINK, 300, 300,
     ZBDRAW_COPY, 200, 300, 1},
    {"lower than the last fills", 300, 100, 640, 480, SCALE_SHRINK, 300, 300, ZBDRAW_COPY,
     300, 100, 1},
    {"larger than the last does not fill", 400, 400, 640, 480, SCALE_SHRINK, 300, 300,
     ZBDRAW_COPY, 400, 400, 0},
    {"wider but lower fills", 400, 200, 640, 480, SCALE_SHRINK, 300, 300, ZBDRAW_COPY, 400,
     200, 1},
    // 99.99... is compared, not 99: against a last drawing of 100 it fills,
    // against the same 99 x 99 drawing it does not.
    {"product below the last 100 fills", 300, 300, 100, 100, SCALE_SHRINK, 100, 100,
     ZBDRAW_STRETCH, 99, 99, 1},
    {"redrawing 99x99 does not fill", 300, 300, 100, 100, SCALE_SHRINK, 99, 99,
     ZBDRAW_STRETCH, 99, 99, 0},
};

class Measure : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(Measure, PathSizeAndFill)
{
    const MeasureCase &c = GetParam();
    ZBDRAWPLAN plan;
    ZBmeasure(c.width, c.height, c.clientWidth, c.clientHeight, c.mode, c.lastWidth,
              c.lastHeight, &plan);
    EXPECT_EQ(c.kind, plan.kind) << c.what;
    if (c.kind != ZBDRAW_NOTHING) {
        EXPECT_EQ(c.drawnWidth, plan.width) << c.what;
        EXPECT_EQ(c.drawnHeight, plan.height) << c.what;
    }
    EXPECT_EQ(c.fill, plan.fill) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, Measure, ::testing::ValuesIn(measureCases));

TEST(MeasureRatio, IsTheDoubleNearestToTheSmallerQuotient)
{
    ZBDRAWPLAN plan;

    ZBmeasure(1280, 960, 640, 480, SCALE_SHRINK, NEVER, NEVER, &plan);
    EXPECT_EQ(0.5, plan.ratio);

    ZBmeasure(800, 600, 640, 461, SCALE_SHRINK, NEVER, NEVER, &plan);
    EXPECT_EQ(461.0 / 600.0, plan.ratio);

    ZBmeasure(50, 50, 100, 80, SCALE_ALWAYS, NEVER, NEVER, &plan);
    EXPECT_EQ(1.6, plan.ratio);

    ZBmeasure(300, 300, 100, 100, SCALE_ALWAYS, NEVER, NEVER, &plan);
    EXPECT_EQ(1.0 / 3.0, plan.ratio);
    EXPECT_LT(plan.ratio * 3.0L, 1.0L);
}

} // namespace
