// The device's model as a scenario and the command line name it: the `device` line's `model`
// word in any order with the others, the run's --model for scenarios that name none, the
// refusals of a release the model never ran and of an unknown name, and a restarted SpringBoard
// on the same model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/SimProcess.h"

namespace sim {
namespace {
using testing_support::runSim;
using testing_support::SimResult;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// `ferrowick-sim run OPTIONS -` with the scenario on standard input.
SimResult runWith(std::vector<std::string> options, const std::string& lines) {
    options.insert(options.begin(), "run");
    options.push_back("-");
    return runSim(options, lines);
}

const char* const kDefault = "iPhone 5s (iphone5s): arm64, screen 320x568 points at 2x";

TEST(DeviceModelTest, TheModelComesFromTheDeviceLineElseTheRunsOptionElseTheDefault) {
    const struct {
        std::vector<std::string> options;
        const char* lines;
        const char* state;  // the model's line of `show state`
    } cases[] = {
        {{}, "show state\n", kDefault},
        {{},
         "device ios 7.1 model iphone4\nshow state\n",
         "iPhone 4 (iphone4): armv7, screen 320x480 points at 2x"},
        {{},
         "device ios 8.0 model iphone6\nshow state\n",
         "iPhone 6 (iphone6): arm64, screen 375x667 points at 2x"},
        {{},
         "device ios 8.1 model ipadair2\nshow state\n",
         "iPad Air 2 (ipadair2): arm64, screen 768x1024 points at 2x"},
        // The screen overrides the model's, whichever comes first; the scale follows the screen.
        {{},
         "device ios 8.4 screen 414x736 without switch model ipad2\nshow state\n",
         "iPad 2 (ipad2): armv7, screen 414x736 points at 3x"},
        {{},
         "device ios 8.4 model ipadmini screen 1024x768\nshow state\n",
         "iPad mini (ipadmini): armv7, screen 1024x768 points at 1x"},
        {{"--model", "iphone5"},
         "show state\n",
         "iPhone 5 (iphone5): armv7s, screen 320x568 points at 2x"},
        {{"--model", "iphone5"},
         "device ios 7.0 screen 375x667\nshow state\n",
         "iPhone 5 (iphone5): armv7s, screen 375x667 points at 2x"},
        // The scenario's own word wins over the run's.
        {{"--model", "iphone5"},
         "device ios 8.4 model ipodtouch6\nshow state\n",
         "iPod touch (6th generation) (ipodtouch6): arm64, screen 320x568 points at 2x"},
        // SpringBoard restarts in a new process, on the same model.
        {{},
         "device ios 8.4 model iphone4s\nrespring\nshow state\n",
         "iPhone 4S (iphone4s): armv7, screen 320x480 points at 2x"},
    };
    for (const auto& c : cases) {
        const SimResult run = runWith(c.options, c.lines);
        EXPECT_EQ(run.code, 0) << c.lines << run.err;
        EXPECT_TRUE(has(run.out, std::string("\n  ") + c.state + "\n")) << c.lines << run.out;
    }
}

TEST(DeviceModelTest, AReleaseTheModelNeverRanAndAnUnknownModelAreRefused) {
    const std::string usage =
        " (usage: device ios VERSION [model NAME] [screen WxH] [without extension] [without "
        "switch])\n";
    const std::string known =
        "known: iphone4, iphone4s, iphone5, iphone5c, iphone5s, iphone6, iphone6plus, ipad2, "
        "ipad3, ipad4, ipadair, ipadair2, ipadmini, ipadmini2, ipadmini3, ipodtouch5, ipodtouch6)";
    const struct {
        std::vector<std::string> options;
        const char* lines;
        std::string said;  // the whole of standard error
    } cases[] = {
        {{},
         "device ios 8.0 model iphone4\n",
         "stdin:1: the iPhone 4 ran iOS 7.0 to 7.1, not 8.0" + usage},
        {{},
         "device ios 7.1 model iphone6\n",
         "stdin:1: the iPhone 6 ran iOS 8.0 to 8.4, not 7.1" + usage},
        {{},
         "device ios 8.0 screen 320x568 model ipadair2\n",
         "stdin:1: the iPad Air 2 ran iOS 8.1 to 8.4, not 8.0" + usage},
        {{},
         "device ios 8.4 model ipadar2\n",
         "stdin:1: no model \"ipadar2\" (did you mean ipadair2? " + known + usage},
        {{}, "device ios 8.4 model watch\n", "stdin:1: no model \"watch\" (" + known + usage},
        {{}, "device ios 8.4 model\n", "stdin:1: too few words" + usage},
        // Each screen is read where it stands, though the model goes on first.
        {{},
         "device ios 8.4 screen nanxnan model ipad2 screen 320x568\n",
         "stdin:1: the screen needs a finite size" + usage},
        {{"--model", "iphone4"},
         "device ios 8.3\n",
         "stdin:1: the iPhone 4 ran iOS 7.0 to 7.1, not 8.3" + usage},
        {{"--model", "iphone4"},
         "app launch com.a\n",
         "stdin:1: the iPhone 4 ran iOS 7.0 to 7.1, not 8.4, which a scenario without a device "
         "line boots (name another on a first line: device ios VERSION)\n"},
        {{"--model", "iphone"},
         "show state\n",
         "--model: no model \"iphone\" (did you mean iphone4? " + known +
             "\nRun with --help for more information.\n"},
    };
    for (const auto& c : cases) {
        const SimResult run = runWith(c.options, c.lines);
        EXPECT_EQ(run.code, 2) << c.lines;
        EXPECT_EQ(run.err, c.said) << c.lines;
    }
}

}  // namespace
}  // namespace sim
