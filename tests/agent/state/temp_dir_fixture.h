// A test fixture that runs each test in a fresh temporary folder (the agent
// names its files relative to the current folder) with gpd reset.
#pragma once

#include "agent/state/gpd.h"
#include "tests/support/folder_test.h"

namespace agent::test {

class TempDirTest : public test_support::FolderTest {
protected:
    void SetUp() override { agent::core::gpd.Reset(); }
};

} // namespace agent::test
