// What the phone build may import, as `help platform` and docs/phone-build.md list it: the
// machine's own import table, so that neither can drift from what a file binds to.
#include <gtest/gtest.h>

#include "tests/support/DocumentSections.h"
#include "tools/sim/CommandTable.h"
#include "tools/sim/PlatformHelp.h"

namespace {

TEST(PlatformExportsTest, TheListIsWhatAFileBindsToAndTheDocumentHoldsIt) {
    const std::string list = sim::platformExportsList();
    // What the shipped files import, among others; nothing of the Linux build's own.
    for (const char* symbol :
         {"/usr/lib/libobjc.A.dylib\n", " _objc_msgSend ", " _MSHookMessageEx\n",
          " _kCFCoreFoundationVersionNumber", " dyld_stub_binder\n"})
        EXPECT_NE(list.find(symbol), std::string::npos) << symbol << " in\n" << list;
    EXPECT_EQ(list.find("objc_msg_lookup"), std::string::npos) << list;
    EXPECT_NE(sim::helpText("platform").find(list), std::string::npos);
    EXPECT_EQ(testing_support::documentSection("docs/phone-build.md", "platform exports"),
              "```\n" + list + "```\n")
        << "put this between the platform-exports markers of docs/phone-build.md:\n"
        << list;
}

}  // namespace
