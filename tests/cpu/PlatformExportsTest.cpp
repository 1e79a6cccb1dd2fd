// What the phone build may import, as `help platform` and docs/platform.md list it: the machine's
// own import table, so that neither can drift from what a file binds to.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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

    std::ostringstream document;
    document << std::ifstream(std::string(FERROWICK_SOURCE_DIR) + "/docs/platform.md").rdbuf();
    const std::string text = document.str();
    const std::string begin = "<!-- platform exports: begin -->\n```\n";
    const std::string end = "```\n<!-- platform exports: end -->";
    const std::size_t from = text.find(begin), to = text.find(end);
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << "no list in the document";
    EXPECT_EQ(text.substr(from + begin.size(), to - from - begin.size()), list)
        << "put this between the markers of docs/platform.md:\n"
        << list;
}

}  // namespace
