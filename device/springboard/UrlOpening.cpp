// Opening URLs for UIApplication: the installed application that handles the scheme is
// launched; while the device is locked the address waits for the unlock. The Settings
// application remembers which pane a "prefs:" address opened.
#include <cctype>

#include "device/settings/SettingsApp.h"
#include "device/springboard/SpringBoard.h"
#include "device/springboard/SpringBoardState.h"
#include "device/uikit/UIKit.h"

namespace device::springboard {

namespace {

// The scheme of "scheme:rest"; "" when the text has none.
std::string schemeOf(const std::string& url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(url[0])))
        return "";
    for (std::size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return "";
    }
    return url.substr(0, colon);
}

std::optional<std::string> handlerOf(const std::string& url) {
    const std::string scheme = schemeOf(url);
    if (scheme.empty()) return std::nullopt;
    return applicationForScheme(scheme);
}

void openNow(const std::string& url, const std::string& app, bool deferred) {
    FieldValue pane = nullptr;
    if (app == kSettingsBundleId) {
        springBoard().settingsPane = url.substr(schemeOf(url).size() + 1);
        pane = *springBoard().settingsPane;
    }
    trace().record("url-opened",
                   {{"url", url}, {"app", app}, {"pane", pane}, {"deferred", deferred}});
    launch(app);
    if (app == kSettingsBundleId) settings::showSettingsAddress(*springBoard().settingsPane);
}

bool canOpen(const std::string& url) {
    return handlerOf(url).has_value();
}

bool open(const std::string& url) {
    const std::optional<std::string> app = handlerOf(url);
    if (!app) {
        trace().record("url-unhandled", {{"url", url}});
        return false;
    }
    if (springBoard().locked) {
        springBoard().deferredUrls.push_back({url, *app});
        trace().record("url-deferred", {{"url", url}, {"app", *app}});
        return true;
    }
    openNow(url, *app, false);
    return true;
}

}  // namespace

void installUrlHandler() {
    setUrlHandler(UrlHandler{canOpen, open});
}

void openDeferredUrls() {
    const auto waiting = std::move(springBoard().deferredUrls);
    springBoard().deferredUrls.clear();
    for (const auto& [url, app] : waiting) openNow(url, app, true);
}

}  // namespace device::springboard
