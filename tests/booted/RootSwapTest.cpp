// A booted device whose root's path is swapped for a link to a folder outside: erase and the
// boot that follows it act on the folder that was checked and locked, and nothing outside changes.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/booted/BootedFixture.h"
#include "tests/support/FolderSnapshot.h"

namespace booted_test {
namespace {
namespace fs = std::filesystem;

TEST_F(BootedDeviceTest, EraseAndTheNextBootStayInTheRootWhenItsPathIsSwappedForALink) {
    const fs::path victim = scratch_ / "victim";
    fs::create_directories(victim / "var/mobile");
    std::ofstream(victim / "var/mobile/precious") << "the user's";
    const testing_support::Snapshot before = testing_support::snapshotOf(victim);
    ASSERT_TRUE(boot());
    ASSERT_EQ(client({"defaults", "write", "AutoHide", "-bool", "true"}).code, 0);

    const fs::path moved = scratch_ / "root.moved";
    fs::rename(root_, moved);
    fs::create_directory_symlink(victim, root_);
    const ClientRun erased = client({"erase"});
    ASSERT_EQ(erased.code, 0) << erased.err;
    EXPECT_EQ(client({"defaults", "read", "AutoHide"}).code, 1) << "the setting was erased";
    ASSERT_EQ(client({"defaults", "write", "Left", "-bool", "true"}).code, 0);

    EXPECT_TRUE(testing_support::snapshotOf(victim) == before) << "the folder outside changed";
    EXPECT_TRUE(fs::exists(moved / "Library/MobileSubstrate/DynamicLibraries/Ferrowick.dylib"));
    EXPECT_TRUE(fs::exists(
        moved / "var/mobile/Library/Preferences/com.quorvale.ferrowickpreferences.plist"));
}

}  // namespace
}  // namespace booted_test
