#include "tests/support/SwitcherFixture.h"

#include "host/Message.h"

namespace testing_support {
using namespace host::literals;

void SwitcherTest::start(Gen wanted, const Settings& settings,
                         const std::vector<std::string>& apps) {
    generation = wanted;
    if (!settings.empty()) writeSettings(settings);
    for (const std::string& app : apps) profile.apps.push_back({app, app, {}});
    wanted == Gen::switcher ? bootSwitcher() : bootSlider();
    for (const std::string& app : apps) device::springboard::launchApp(app);
}

std::vector<device::ButtonInfo> SwitcherTest::buttons() const {
    return device::buttonsIn(device::springboard::containerView());
}

id SwitcherTest::buttonOfKind(const std::string& kind) const {
    for (const device::ButtonInfo& info : buttons()) {
        if (info.kind == kind) return info.button;
    }
    ADD_FAILURE() << "no " << kind << " button in the switcher";
    return nil;
}

void SwitcherTest::tap(const std::string& kind) {
    id button = buttonOfKind(kind);
    act([button] { device::tapButton(button); });
}

void SwitcherTest::hold(const std::string& kind) {
    id button = buttonOfKind(kind);
    act([button] { device::longPressButton(button); });
}

void SwitcherTest::killFromOutside() {
    act([] { host::send(device::springboard::switcherController(), "killApps"_sel); });
}

std::vector<std::string> SwitcherTest::quitSinceLastLook() {
    std::vector<std::string> quit;
    const auto& all = device::trace().events();
    for (; quitSeen_ < all.size(); ++quitSeen_) {
        if (all[quitSeen_].name == "app-quit") quit.push_back(all[quitSeen_].fields["app"]);
    }
    return quit;
}

std::vector<std::string> SwitcherTest::urlsOpened() const {
    std::vector<std::string> urls;
    for (const auto& event : device::trace().named("url-opened"))
        urls.push_back(event.fields["url"]);
    return urls;
}

}  // namespace testing_support
