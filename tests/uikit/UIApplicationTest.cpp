// The shared application: its orientation and URL opening through SpringBoard's handler.
#include "tests/uikit/UIKitFixture.h"

namespace uikit_test {
namespace {

using ApplicationTest = UIKitTest;

id sharedApplication() {
    return host::send<id>(objc_getClass("UIApplication"), "sharedApplication"_sel);
}

id url(const char* text) {
    return host::send<id>(objc_getClass("NSURL"), "URLWithString:"_sel, device::makeString(text));
}

TEST_F(ApplicationTest, TheSharedApplicationIsTheOneSpringBoardSets) {
    host::ClassBuilder("TestBoard", "UIApplication").finish();
    id board = newObject("TestBoard");
    device::setSharedApplication(board);
    host::send(board, "release"_sel);
    EXPECT_EQ(sharedApplication(), board);
    EXPECT_EQ(host::send<long>(sharedApplication(), "statusBarOrientation"_sel), 1L);
    device::setStatusBarOrientation(4);
    EXPECT_EQ(host::send<long>(sharedApplication(), "statusBarOrientation"_sel), 4L);
    EXPECT_EQ(device::liveObjectCount("TestBoard"), 1);  // held as the shared application
}

TEST_F(ApplicationTest, UrlsOpenThroughTheHandlerAndNilCannotBeOpened) {
    std::vector<std::string> asked;
    std::vector<std::string> opened;
    device::setUrlHandler({[&](const std::string& text) {
                               asked.push_back(text);
                               return text.rfind("prefs:", 0) == 0;
                           },
                           [&](const std::string& text) {
                               opened.push_back(text);
                               return text.rfind("prefs:", 0) == 0;
                           }});
    event([&] {
        id app = sharedApplication();
        EXPECT_TRUE(host::send<BOOL>(app, "canOpenURL:"_sel, url("prefs:root=Ferrowick")));
        EXPECT_FALSE(host::send<BOOL>(app, "canOpenURL:"_sel, url("nowhere:x")));
        EXPECT_TRUE(host::send<BOOL>(app, "openURL:"_sel, url("prefs:")));
        EXPECT_FALSE(host::send<BOOL>(app, "canOpenURL:"_sel, id{nil}));
        EXPECT_FALSE(host::send<BOOL>(app, "openURL:"_sel, id{nil}));
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"prefs:root=Ferrowick", "nowhere:x"}));
    EXPECT_EQ(opened, std::vector<std::string>{"prefs:"});
    device::setUrlHandler({});  // its captures end with this test
}

TEST_F(ApplicationTest, WithoutAHandlerNothingOpens) {
    event([&] {
        EXPECT_FALSE(
            host::send<BOOL>(sharedApplication(), "openURL:"_sel, url("http://example.com")));
    });
}

}  // namespace
}  // namespace uikit_test
