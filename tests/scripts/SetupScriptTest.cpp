// scripts/setup.sh on machines it cannot change: it names the runtime package of the compiler
// that CMake will use and prints the whole line to run, with sudo only where there is one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/support/SimProcess.h"
#include "tools/sim/DeviceRoot.h"

namespace {
namespace fs = std::filesystem;

// A folder of commands standing in for a machine: no package installed, not root, and the
// given compiler.
class FakeMachine {
  public:
    explicit FakeMachine(const std::string& compilerVersion) {
        for (const char* tool : {"grep", "sed", "cut"})
            fs::create_symlink(fs::path("/usr/bin") / tool, bin() / tool);
        script("id", "echo 1000");
        script("dpkg-query", "exit 1");
        script("c++", "case $1 in -dumpversion) echo " + compilerVersion +
                          ";; --version) echo 'c++ (Debian) " + compilerVersion + "';; esac");
    }
    fs::path bin() const { return folder_.path(); }
    void script(const std::string& name, const std::string& body) const {
        std::ofstream(bin() / name) << "#!/bin/sh\n" << body << "\n";
        chmod((bin() / name).c_str(), 0755);
    }
    testing_support::SimResult setup(const std::string& mode = "") const {
        return testing_support::runSim(
            {"-c", "PATH=" + bin().string() + " /bin/bash scripts/setup.sh " + mode}, "",
            "/bin/bash", FERROWICK_SOURCE_DIR);
    }

  private:
    sim::DeviceRoot folder_{std::nullopt};
};

TEST(SetupScriptTest, PrintsTheWholeInstallLineForTheCompilerInUse) {
    FakeMachine machine("13");
    testing_support::SimResult result = machine.setup();
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.err.find("\n  apt-get update && apt-get install -y build-essential cmake"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(" libgtest-dev libgmock-dev libbenchmark-dev "), std::string::npos)
        << result.err;
    EXPECT_TRUE(result.err.ends_with(" libobjc-13-dev\n")) << result.err;

    machine.script("sudo", "exit 0");
    testing_support::SimResult demo = machine.setup("--demo");
    EXPECT_NE(demo.err.find("  sudo apt-get update && sudo apt-get install -y build-essential"),
              std::string::npos)
        << demo.err;
    EXPECT_EQ(demo.err.find("libgtest-dev"), std::string::npos) << "the demo needs no test library";
    EXPECT_NE(demo.err.find(" libedit-dev "), std::string::npos) << demo.err;
    EXPECT_TRUE(demo.err.ends_with(" libobjc-13-dev\n")) << demo.err;
}

}  // namespace
