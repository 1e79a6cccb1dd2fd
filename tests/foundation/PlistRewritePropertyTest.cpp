// For every settings file that the device reads, among many that Python's plistlib writes at
// random (every kind of value at its edges, nested, containers shared by reference, XML in UTF-8
// with and without a byte-order mark and in UTF-16 in either order), the device's rewrite in
// either form reads back as the same tree, and plistlib reads the rewrite as the same dictionary.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <string>

#include "device/foundation/Foundation.h"
#include "device/foundation/PlistTree.h"
#include "host/FoundationCalls.h"
#include "tests/support/HostFiles.h"
#include "tests/support/PlistFiles.h"
#include "tests/support/SwitcherFixture.h"

namespace foundation_tests {
namespace {
using namespace testing_support;
using device::PlistNode;

bool sameReal(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) ||
           std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Equal in every value and type, each entry in its place.
bool sameTree(const PlistNode& a, const PlistNode& b) {
    if (a.kind != b.kind || a.unsignedInteger != b.unsignedInteger || a.integer != b.integer ||
        !sameReal(a.real, b.real) || a.bytes != b.bytes || a.keys != b.keys ||
        a.children.size() != b.children.size())
        return false;
    for (std::size_t i = 0; i < a.children.size(); ++i) {
        if (!sameTree(a.children[i], b.children[i])) return false;
    }
    return true;
}

constexpr int kFiles = 400;

TEST_F(SwitcherTest, EveryFileTheDeviceReadsReadsBackEqualOnceRewritten) {
    start(Gen::switcher, {}, {});
    const std::filesystem::path folder =
        root.parent_path() / (root.filename().string() + "-random");
    std::filesystem::create_directories(folder);
    ASSERT_EQ(
        askPlistPeer("random 2026 " + std::to_string(kFiles) + " " + quotedPath(folder), "", folder)
            .first,
        0);
    for (int number = 0; number < kFiles; ++number) {
        SCOPED_TRACE(number);
        const std::string stem = (folder / std::to_string(number)).string();
        const std::string bytes = fileContents(stem + ".plist");
        const std::optional<PlistNode> read = device::parsedPlistTree(bytes);
        ASSERT_TRUE(read) << "the device reads no file that plistlib wrote";
        for (device::PlistFormat form : {device::PlistFormat::binary, device::PlistFormat::xml}) {
            host::AutoreleasePool pool;
            std::string refusal;
            const std::optional<std::string> rewritten =
                device::serializeDictionary(device::parseDictionary(bytes, true), form, &refusal);
            ASSERT_TRUE(rewritten) << refusal;
            const std::optional<PlistNode> again = device::parsedPlistTree(*rewritten);
            ASSERT_TRUE(again) << "the device reads no file that it wrote";
            EXPECT_TRUE(sameTree(*read, *again));
            std::ofstream(stem + (form == device::PlistFormat::xml ? ".rewritten" : ".b.rewritten"),
                          std::ios::binary)
                << *rewritten;
        }
    }
    const auto [status, said] = askPlistPeer("unchanged " + quotedPath(folder), "", folder);
    EXPECT_EQ(status, 0) << said;
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace foundation_tests
