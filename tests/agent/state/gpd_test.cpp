// Reset puts every member of gpd back to its start value.
#include "agent/state/gpd.h"

#include <gtest/gtest.h>

using agent::core::gpd;

namespace {

// Moves a sample of members off their start values, including array elements and one notice slot,
// then checks Reset restores each of them.
TEST(Gpd, ResetRestoresStartValues)
{
    gpd.m_bAutoConnect = 0;
    gpd.m_bShowSystemMessages = 0;
    gpd.m_bPlaySounds = 0;
    gpd.m_nNetState = 6;
    gpd.m_nLastNetState = 6;
    gpd.m_bShown = 1;
    gpd.m_nLeft = 5;
    gpd.m_nTop = 5;
    // The height is not changed beforehand, but it is still checked after Reset, at 66.
    gpd.m_nWidth = 1;
    gpd.m_nSingleColumnWidth = 1;
    gpd.m_nColumnWidths[1] = 1;
    gpd.m_dwIndicators[3] = 1;
    // The slot's flag, first text byte and timer must all come back to zero.
    gpd.m_notices[7].inUse = 1;
    gpd.m_notices[7].text[0] = 'x';
    gpd.m_notices[7].remainingMs = 250;
    gpd.m_bRunning = 1;
    gpd.m_bIsDPRunning = 1;
    gpd.m_nUsers = 9;

    gpd.Reset();

    // Start values: auto-connect, system messages and sounds on; net states, position, indicators
    // and counts zero; a 66 by 66 window; single column 292 and columns 125, 137 and 58.
    EXPECT_EQ(gpd.m_bAutoConnect.load(), 1);
    EXPECT_EQ(gpd.m_bShowSystemMessages.load(), 1);
    EXPECT_EQ(gpd.m_bPlaySounds.load(), 1);
    EXPECT_EQ(gpd.m_nNetState.load(), 0u);
    EXPECT_EQ(gpd.m_nLastNetState.load(), 0u);
    EXPECT_EQ(gpd.m_bShown.load(), 0);
    EXPECT_EQ(gpd.m_nLeft.load(), 0);
    EXPECT_EQ(gpd.m_nTop.load(), 0);
    EXPECT_EQ(gpd.m_nWidth.load(), 66);
    EXPECT_EQ(gpd.m_nHeight.load(), 66);
    EXPECT_EQ(gpd.m_nSingleColumnWidth.load(), 292);
    EXPECT_EQ(gpd.m_nColumnWidths[0].load(), 125);
    EXPECT_EQ(gpd.m_nColumnWidths[1].load(), 137);
    EXPECT_EQ(gpd.m_nColumnWidths[2].load(), 58);
    EXPECT_EQ(gpd.m_dwIndicators[3].load(), 0u);
    EXPECT_EQ(gpd.m_notices[7].inUse, 0u);
    EXPECT_EQ(gpd.m_notices[7].text[0], '\0');
    EXPECT_EQ(gpd.m_notices[7].remainingMs, 0u);
    EXPECT_EQ(gpd.m_bRunning.load(), 0);
    EXPECT_EQ(gpd.m_bIsDPRunning.load(), 0);
    EXPECT_EQ(gpd.m_nUsers.load(), 0);
}

} // namespace
