// The clients of a booted device hear why a settings write did not happen: a write that fails
// exits 3 with the file and the system's reason, and a value that no scenario line can carry
// is refused before it is sent.
#include <gtest/gtest.h>

#include "tests/booted/BootedFixture.h"

namespace booted_test {
namespace {
namespace fs = std::filesystem;

TEST_F(BootedDeviceTest, AFailedSettingsWriteExitsThreeWithTheFileAndTheReason) {
    ASSERT_TRUE(boot());
    const fs::path settings =
        root_ / "var/mobile/Library/Preferences/com.quorvale.ferrowickpreferences.plist";
    fs::remove(settings);
    fs::create_directory(settings);
    const std::string said = "cannot write " + settings.string() + ": Is a directory";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"defaults", "write", "AutoHide", "-bool", "true"},
          std::vector<std::string>{"exec", "prefs set Left true"}}) {
        const ClientRun run = client(args);
        EXPECT_EQ(run.code, 3) << run.err;
        EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
    }
    fs::remove(settings);
    EXPECT_EQ(client({"defaults", "write", "AutoHide", "-bool", "true"}).code, 0);
    EXPECT_EQ(client({"defaults", "read", "AutoHide"}).out, "true\n");
}

TEST_F(BootedDeviceTest, ANewlineInADefaultsWriteIsNamedAsWhatIsWrong) {
    ASSERT_TRUE(boot());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"defaults", "write", "urlScheme", "-string", "a\nb"},
          std::vector<std::string>{"defaults", "write", "url\nScheme", "-string", "ab"}}) {
        const ClientRun run = client(args);
        EXPECT_EQ(run.code, 2) << run.err;
        EXPECT_NE(run.err.find("holds a newline"), std::string::npos) << run.err;
    }
    EXPECT_EQ(client({"defaults", "read", "urlScheme"}).code, 1) << "nothing was written";
}

}  // namespace
}  // namespace booted_test
