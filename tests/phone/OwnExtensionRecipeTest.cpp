// The phone build's document shows how to load an extension of one's own on the device: its
// recipe, run as written from a folder whose build/ is this build, compiles, links and signs a
// library that the device's loader takes and whose constructor runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "tests/phone/Command.h"
#include "tests/support/DocumentSections.h"

namespace phone_tests {
namespace {

namespace fs = std::filesystem;

// The recipe's one shell block.
std::string recipe() {
    const std::vector<testing_support::FencedBlock> blocks = testing_support::fencedBlocks(
        testing_support::documentSection("docs/phone-build.md", "own extension"));
    return blocks.size() == 1 && blocks.front().info == "sh" ? blocks.front().text : "";
}

TEST(PhoneOwnExtension, TheDocumentedRecipeLoadsALibraryWhoseConstructorRuns) {
    const std::string script = recipe();
    ASSERT_FALSE(script.empty()) << "docs/phone-build.md's recipe is not one sh block";
    char pattern[] = "/tmp/ferrowick-recipe-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path scratch = pattern;
    fs::create_directory_symlink(fs::path(FERROWICK_SIM_PATH).parent_path().parent_path(),
                                 scratch / "build");
    std::ofstream(scratch / "recipe.sh") << script;

    const CommandResult result = run("cd " + scratch.string() + " && sh -eu recipe.sh");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("notification  name=com.example.hello.loaded"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("library-loaded  path=/Library/MobileSubstrate/DynamicLibraries/"
                                 "Hello.dylib  build=phone"),
              std::string::npos)
        << result.output;
    fs::remove_all(scratch);
}

}  // namespace
}  // namespace phone_tests
