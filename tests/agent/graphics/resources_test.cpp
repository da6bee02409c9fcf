// The list icons and the idle cursor compiled into the program: every
// resource number the lobby asks for is there, with a mask that lets the
// list show through around the picture.
#include "agent/resources/cursor.h"
#include "agent/resources/icons.h"

#include <gtest/gtest.h>

namespace agent::resources {
namespace {

    TEST(IconResources, EveryBadgeIconIsSixteenSquareWithAMask)
    {
        for (size_t badge = 0; badge < BADGE_ICON_RESOURCES.size(); ++badge) {
            SCOPED_TRACE(badge);
            const IconImage* icon = LoadIconResource(BADGE_ICON_RESOURCES[badge]);
            ASSERT_NE(icon, nullptr);
            ASSERT_EQ(icon->width, ICON_SIZE);
            ASSERT_EQ(icon->height, ICON_SIZE);
            ASSERT_EQ(icon->indices.size(), 256u);
            ASSERT_EQ(icon->mask.size(), 256u);
            const auto argb = icon->ToArgb();
            int opaque = 0;
            for (size_t i = 0; i < 256; ++i) {
                EXPECT_LT(icon->indices[i], 16);
                if (icon->mask[i])
                    EXPECT_EQ(argb[i], 0u);
                else {
                    EXPECT_EQ(argb[i], 0xFF000000u | icon->colours[icon->indices[i]]);
                    ++opaque;
                }
            }
            if (badge == 0)
                EXPECT_EQ(opaque, 0); // no badge: the row shows no picture
            else {
                EXPECT_GT(opaque, 40);
                EXPECT_EQ(icon->mask[0], 1); // the corners show the list
            }
        }
        // Different badges look different.
        for (size_t a = 1; a < BADGE_ICON_RESOURCES.size(); ++a)
            for (size_t b = a + 1; b < BADGE_ICON_RESOURCES.size(); ++b)
                EXPECT_NE(LoadIconResource(BADGE_ICON_RESOURCES[a])->indices,
                    LoadIconResource(BADGE_ICON_RESOURCES[b])->indices);
        EXPECT_EQ(LoadIconResource(141), nullptr);
        EXPECT_EQ(LoadIconResource(152), nullptr);
    }

    TEST(CursorResources, IdleCursorPointsWithItsTip)
    {
        const CursorImage* cursor = LoadCursorResource(CURSOR_IDLE);
        ASSERT_NE(cursor, nullptr);
        ASSERT_EQ(cursor->width, 32);
        ASSERT_EQ(cursor->height, 32);
        ASSERT_EQ(cursor->argb.size(), 32u * 32u);
        // The hot spot is on the drawn arrow, the far corner is transparent.
        EXPECT_NE(cursor->argb[size_t(cursor->hotY) * 32 + size_t(cursor->hotX)], 0u);
        EXPECT_EQ(cursor->argb[32 * 32 - 1], 0u);
        EXPECT_EQ(LoadCursorResource(105), nullptr);
    }

} // namespace
} // namespace agent::resources
