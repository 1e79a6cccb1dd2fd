// Erasing a root: its var/ goes, links are removed as links (never followed out of the root),
// the installed deliverables stay, and a tree too deep for any device is refused.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "tools/sim/booted/EraseRoot.h"

namespace sim {
namespace {
namespace fs = std::filesystem;

class EraseRootTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/ferrowick-erase-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        root = scratch / "root";
        fs::create_directories(root / "var/mobile/Library/Preferences");
        fs::create_directories(root / "Library/MobileSubstrate/DynamicLibraries");
        std::ofstream(root / "Library/MobileSubstrate/DynamicLibraries/Ferrowick.dylib") << "x";
        std::ofstream(root / "var/mobile/Library/Preferences/settings.plist") << "x";
    }
    void TearDown() override { fs::remove_all(scratch); }

    void erase() {
        device::FileSystem files;
        files.setRoot(root);
        eraseRoot(files);
    }

    // var/d/d/.../d, `levels` folders below var.
    fs::path nested(int levels) const {
        fs::path folder = root / "var";
        for (int i = 0; i < levels; ++i) folder /= "d";
        fs::create_directories(folder);
        return folder;
    }

    fs::path scratch;
    fs::path root;
};

TEST_F(EraseRootTest, RemovesVarAndNothingOutsideIt) {
    fs::create_directories(scratch / "outside");
    std::ofstream(scratch / "outside/precious") << "keep";
    fs::create_directory_symlink(scratch / "outside", root / "var/mobile/linked-folder");
    fs::create_symlink(scratch / "outside/precious", root / "var/linked-file");

    erase();

    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "var")));
    EXPECT_TRUE(fs::exists(root / "Library/MobileSubstrate/DynamicLibraries/Ferrowick.dylib"));
    EXPECT_TRUE(fs::exists(scratch / "outside/precious"));
}

TEST_F(EraseRootTest, AVarThatIsALinkGoesAsALink) {
    fs::create_directories(scratch / "outside");
    std::ofstream(scratch / "outside/precious") << "keep";
    fs::remove_all(root / "var");
    fs::create_directory_symlink(scratch / "outside", root / "var");

    erase();

    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "var")));
    EXPECT_TRUE(fs::exists(scratch / "outside/precious"));
}

// Removal keeps no stack frame per level: a tree far deeper than a device's own goes whole.
TEST_F(EraseRootTest, FoldersOfAnyDepthAreRemoved) {
    nested(600);
    erase();
    EXPECT_FALSE(fs::exists(root / "var"));
}

}  // namespace
}  // namespace sim
