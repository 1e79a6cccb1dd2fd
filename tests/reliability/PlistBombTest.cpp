// Settings files built to exhaust memory or the stack: a binary file whose arrays share
// references (a graph that expands to 2^40 values), 90,000 levels of binary arrays, 175,000
// levels of XML arrays, 100,000 nested XML dictionaries and a 2 GB sparse file. Each boots a
// device in a child limited to 1 GB of address space, which must end normally: the file reads as
// no file, the enable controller leaves it as it is, and the kill pass quits every application.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "device/settings/DeviceFiles.h"
#include "device/switchhost/SwitchHost.h"
#include "tests/reliability/ChildProcess.h"
#include "tests/support/PlistFiles.h"
#include "tests/support/SwitcherFixture.h"

namespace {
using namespace testing_support;
namespace sb = device::springboard;
namespace sw = device::switchhost;

constexpr rlim_t kAddressSpace = rlim_t{1} << 30;
constexpr std::uintmax_t kSparseBytes = std::uintmax_t{2} << 30;

struct Bomb {
    const char* name;
    std::string (*bytes)();
};

const Bomb kBombs[] = {
    {"SharedReferences", [] { return binaryArrayChain(40, 2); }},
    {"DeepBinary", [] { return binaryArrayChain(90'000, 1); }},
    {"DeepXml", [] { return xmlNesting(175'000, false); }},
    {"NestedDictionaries", [] { return xmlNesting(100'000, true); }},
    {"SparseFile", [] { return std::string(); }},
};

void require(bool holds, const std::string& what) {
    if (!holds) throw std::runtime_error(what);
}

class PlistBombTest : public SwitcherTest, public ::testing::WithParamInterface<Bomb> {};

TEST_P(PlistBombTest, TheDeviceReadsItAsNoFileInBoundedMemory) {
    const Bomb& bomb = GetParam();
    const std::string bytes = bomb.bytes();
    if (bytes.empty()) {
        writeDeviceFile(kSettingsDevicePath, "");
        std::filesystem::resize_file(hostPath(kSettingsDevicePath), kSparseBytes);
    } else {
        writeDeviceFile(kSettingsDevicePath, bytes);
    }
    reliability::ChildProcess child([this, &bytes](const std::function<void()>& ready) {
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizers reserve far more address space up front
        const rlimit limit{kAddressSpace, kAddressSpace};
        require(setrlimit(RLIMIT_AS, &limit) == 0, "no address-space limit");
#endif
        ready();
        start(Gen::switcher, {}, {"com.a", "com.b"});
        require(sw::switchState() == sw::SwitchState::off, "the file read as a dictionary");
        sb::showSwitcher();
        killFromOutside();
        require(quitSinceLastLook().size() == 2, "the kill pass spared an application");
        const std::filesystem::path file = hostPath(kSettingsDevicePath);
        require(bytes.empty() ? std::filesystem::file_size(file) == kSparseBytes
                              : device::settings::peekDeviceFile(kSettingsDevicePath) == bytes,
                "the file was replaced");
        sw::switchApply(1);
        require(std::filesystem::file_size(file) < 1024, "the on action kept the file");
    });
    EXPECT_TRUE(child.waitReady());
    const int status = child.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                : "exit " + std::to_string(WEXITSTATUS(status)));
}

INSTANTIATE_TEST_SUITE_P(Bombs, PlistBombTest, ::testing::ValuesIn(kBombs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
