// The confined file layer against hostile roots: links and hard links to a folder outside, "..",
// a FIFO where a file belongs. Each case runs with the kernel's confinement and with the
// stepwise resolution, and the folder outside must be byte-identical afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include "device/system/FileSystem.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/HostFiles.h"

namespace {
namespace fs = std::filesystem;
using testing_support::fileContents;
using testing_support::snapshotOf;

class FileSystemTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        const testing_support::HostileScratch made = testing_support::makeHostileScratch({
            {"notes.txt", "the user's notes\n"},
            {"folder/settings.plist", "the user's file\n"},
        });
        scratch = made.scratch;
        root = made.root;
        outside = made.outside;
        files.setRoot(root);
        files.setStepwiseResolution(GetParam());
        ASSERT_TRUE(files.makeFolder("/var/mobile"));
        before = snapshotOf(outside);
    }
    void TearDown() override {
        EXPECT_EQ(snapshotOf(outside), before) << "the folder outside the root changed";
        fs::remove_all(scratch);
    }

    fs::path scratch, root, outside;
    device::FileSystem files;
    testing_support::Snapshot before;
};

TEST_P(FileSystemTest, AFolderThatLinksOutsideIsNeitherReadNorWrittenNorEntered) {
    fs::create_directory_symlink(outside / "folder", root / "var/mobile/Preferences");
    EXPECT_FALSE(files.read("/var/mobile/Preferences/settings.plist"));
    EXPECT_FALSE(files.exists("/var/mobile/Preferences/settings.plist"));
    EXPECT_FALSE(files.writeAtomically("/var/mobile/Preferences/settings.plist", "new"));
    EXPECT_FALSE(files.writeAtomically("/var/mobile/Preferences/other.plist", "new"));
    EXPECT_FALSE(files.remove("/var/mobile/Preferences/settings.plist"));
    EXPECT_FALSE(files.makeFolder("/var/mobile/Preferences/deeper"));
    EXPECT_TRUE(files.list("/var/mobile/Preferences").empty());
    EXPECT_FALSE(files.open("/var/mobile/Preferences/settings.plist"));
}

TEST_P(FileSystemTest, AFileThatLinksOutsideIsReplacedNeverWrittenThrough) {
    fs::create_symlink(outside / "notes.txt", root / "var/mobile/soft.txt");
    fs::create_hard_link(outside / "notes.txt", root / "var/mobile/hard.txt");
    EXPECT_FALSE(files.read("/var/mobile/soft.txt")) << "a link is no file of the device";
    EXPECT_FALSE(files.exists("/var/mobile/soft.txt"));
    for (const char* path : {"/var/mobile/soft.txt", "/var/mobile/hard.txt"}) {
        ASSERT_TRUE(files.writeAtomically(path, "the device's own")) << path;
        EXPECT_EQ(files.read(path), "the device's own") << path;
    }
    EXPECT_FALSE(fs::is_symlink(root / "var/mobile/soft.txt"));
    EXPECT_EQ(fs::hard_link_count(root / "var/mobile/hard.txt"), 1u);
    EXPECT_TRUE(files.remove("/var/mobile/hard.txt"));
}

TEST_P(FileSystemTest, PathsThatClimbOutOrAreNoFilesAreRefused) {
    fs::create_symlink(outside, root / "escape");
    for (const char* path : {"/../outside/notes.txt", "/var/../../outside/notes.txt",
                             "relative.txt", "", "/escape/notes.txt", "/", "/var"}) {
        EXPECT_FALSE(files.read(path)) << path;
        EXPECT_FALSE(files.writeAtomically(path, "x")) << path;
    }
    EXPECT_TRUE(files.writeAtomically("/var/./mobile/../mobile/a.txt", "inside"));
    EXPECT_EQ(fileContents(root / "var/mobile/a.txt"), "inside");
    ASSERT_EQ(mkfifo((root / "var/mobile/fifo").c_str(), 0644), 0);
    EXPECT_FALSE(files.read("/var/mobile/fifo")) << "a FIFO must neither stall nor read";
}

TEST_P(FileSystemTest, ListingGivesKindsAndStaleTemporariesAreRemovedAlone) {
    ASSERT_TRUE(files.writeAtomically("/var/mobile/settings.plist", "kept"));
    std::ofstream(root / "var/mobile/.settings.plist.ferrowick-new-a1B2c3") << "left by a writer";
    // A user's own dot files, however close to the pattern, stay.
    for (const char* name : {".settings.plist.notes", ".bashrc.backup", ".profile.old123",
                             ".settings.plist.ferrowick-new-a1B2c", ".ferrowick-new-a1B2c3",
                             ".settings.plist.ferrowick-new-a1B2_3"})
        std::ofstream(root / "var/mobile" / name) << "the user's";
    fs::create_directory_symlink(outside, root / "var/mobile/link");
    std::ofstream(outside / ".notes.txt.ferrowick-new-Zz9Yy8") << "outside the root";
    before = snapshotOf(outside);
    EXPECT_EQ(files.removeStaleTemporaries(), 1);
    std::map<std::string, device::FolderEntry::Kind> kinds;
    for (const device::FolderEntry& entry : files.list("/var/mobile"))
        kinds[entry.name] = entry.kind;
    using Kind = device::FolderEntry::Kind;
    EXPECT_EQ(kinds,
              (std::map<std::string, Kind>{{".bashrc.backup", Kind::file},
                                           {".ferrowick-new-a1B2c3", Kind::file},
                                           {".profile.old123", Kind::file},
                                           {".settings.plist.ferrowick-new-a1B2_3", Kind::file},
                                           {".settings.plist.ferrowick-new-a1B2c", Kind::file},
                                           {".settings.plist.notes", Kind::file},
                                           {"link", Kind::other},
                                           {"settings.plist", Kind::file}}));
}

INSTANTIATE_TEST_SUITE_P(Resolution, FileSystemTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "stepwise" : "kernel"; });

}  // namespace
