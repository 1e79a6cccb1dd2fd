// UIApplication: the shared application object, the status bar orientation, and URL opening
// through the handler that SpringBoard installs.
#include "device/foundation/Foundation.h"
#include "device/uikit/UIKit.h"
#include "device/uikit/ViewState.h"
#include "host/ClassBuilder.h"
#include "host/Message.h"

namespace device {
using namespace host::literals;

namespace {

constexpr long kPortrait = 1;

struct ApplicationServices {
    id shared = nil;  // retained
    long orientation = kPortrait;
    UrlHandler urlHandler;
};

ApplicationServices& services() {
    static ApplicationServices instance;
    return instance;
}

id sharedApplication(id self, SEL) {
    if (services().shared == nil) {
        services().shared = host::send<id>(host::send<id>(self, "alloc"_sel), "init"_sel);
    }
    return services().shared;
}

long applicationStatusBarOrientation(id, SEL) {
    return services().orientation;
}

// nil, and a URL that answers no text, cannot be opened.
std::string urlText(id url) {
    return textOf(host::send<id>(url, "absoluteString"_sel));
}

BOOL applicationCanOpenURL(id, SEL, id url) {
    const std::string text = urlText(url);
    const UrlHandler& handler = services().urlHandler;
    return !text.empty() && handler.canOpen && handler.canOpen(text) ? YES : NO;
}

BOOL applicationOpenURL(id, SEL, id url) {
    const std::string text = urlText(url);
    const UrlHandler& handler = services().urlHandler;
    return !text.empty() && handler.open && handler.open(text) ? YES : NO;
}

}  // namespace

void setSharedApplication(id app) {
    host::send(app, "retain"_sel);
    host::send(services().shared, "release"_sel);
    services().shared = app;
}

void setStatusBarOrientation(long orientation) {
    services().orientation = orientation;
}
long statusBarOrientation() {
    return services().orientation;
}

void setUrlHandler(UrlHandler handler) {
    services().urlHandler = std::move(handler);
}

namespace uikit {

void defineApplicationClasses() {
    host::ClassBuilder("UIApplication", "NSObject")
        .classMethod("sharedApplication", host::imp(sharedApplication), "@@:")
        .method("statusBarOrientation", host::imp(applicationStatusBarOrientation), "q@:")
        .method("canOpenURL:", host::imp(applicationCanOpenURL), "c@:@")
        .method("openURL:", host::imp(applicationOpenURL), "c@:@")
        .finish();
}

}  // namespace uikit
}  // namespace device
