// The switcher generation's SBAppSwitcherController, with the display items and layouts it
// builds from the running applications: the home-screen card first, then one per application.
#include <memory>

#include "device/foundation/Foundation.h"
#include "device/runtime/RootObject.h"
#include "device/springboard/SpringBoard.h"
#include "device/springboard/SpringBoardState.h"
#include "host/ClassBuilder.h"
#include "host/FoundationCalls.h"

namespace device::springboard {
using namespace host::literals;

namespace {

struct DisplayItemData final : Payload {
    id identifier = nil;  // retained NSString, answered as it is
    ~DisplayItemData() override { host::send(identifier, "release"_sel); }
};

struct DisplayLayoutData final : Payload {
    id items = nil;  // retained array of display items
    ~DisplayLayoutData() override { host::send(items, "release"_sel); }
};

struct SwitcherData final : ControllerData {
    id cards = nil;  // retained: the flat display items the switcher shows now
    ~SwitcherData() override { host::send(cards, "release"_sel); }
};

id autoreleasedHostObject(const char* className, std::unique_ptr<Payload> payload) {
    id object = newHostObject(className);
    attachPayload(object, std::move(payload));
    return host::send<id>(object, "autorelease"_sel);
}

id makeDisplayLayout(const std::string& identifier) {
    auto item = std::make_unique<DisplayItemData>();
    item->identifier = host::send<id>(makeString(identifier), "retain"_sel);
    auto layout = std::make_unique<DisplayLayoutData>();
    layout->items = host::send<id>(
        makeArray({autoreleasedHostObject("SBDisplayItem", std::move(item))}), "retain"_sel);
    return autoreleasedHostObject("SBDisplayLayout", std::move(layout));
}

const std::string& identifierOf(id item) {
    return textRefOf(host::send<id>(item, "displayIdentifier"_sel));
}

id itemDisplayIdentifier(id self, SEL) {
    return payloadAs<DisplayItemData>(self)->identifier;
}
id layoutDisplayItems(id self, SEL) {
    return payloadAs<DisplayLayoutData>(self)->items;
}

id flattenLayouts(id, SEL, id layouts) {
    std::vector<id> items;
    for (id layout : elementsOf(layouts)) {
        for (id item : elementsOf(host::send<id>(layout, "displayItems"_sel)))
            items.push_back(item);
    }
    return makeArray(items);
}

void quitWithDisplayItem(id, SEL, id item) {
    const std::string& app = identifierOf(item);
    if (app == kSpringBoardBundleId || !isRunning(app)) {
        trace().record("quit-ignored",
                       {{"app", appOrNull(app)}, {"via", "display-item"}, {"index", nullptr}});
        return;
    }
    noteKillPassQuit();
    quitRunning(app, {{"via", "display-item"}, {"index", nullptr}});
}

void scrollerItemTapped(id, SEL, id, id item) {
    switchToTappedApp(identifierOf(item));
}

SwitcherData& switcherData() {
    return *payloadAs<SwitcherData>(springBoard().switcherController);
}

}  // namespace

id defineAppSwitcherController() {
    host::ClassBuilder("SBDisplayItem", "NSObject")
        .method("displayIdentifier", host::imp(itemDisplayIdentifier), "@@:")
        .finish();
    host::ClassBuilder("SBDisplayLayout", "NSObject")
        .method("displayItems", host::imp(layoutDisplayItems), "@@:")
        .finish();
    host::ClassBuilder controller("SBAppSwitcherController", "NSObject");
    addSharedSwitcherMembers(controller);
    controller
        .method("_flattenedArrayOfDisplayItemsFromDisplayLayouts:", host::imp(flattenLayouts),
                "@@:@")
        .method("_quitAppWithDisplayItem:", host::imp(quitWithDisplayItem), "v@:@")
        .method("switcherScroller:itemTapped:", host::imp(scrollerItemTapped), "v@:@@")
        .finish();
    return makeController("SBAppSwitcherController", std::make_unique<SwitcherData>());
}

void flattenDisplayItems() {
    std::vector<id> layouts{makeDisplayLayout(kSpringBoardBundleId)};
    for (const std::string& app : springBoard().running) layouts.push_back(makeDisplayLayout(app));
    id controller = springBoard().switcherController;
    id cards = host::send<id>(controller, "_flattenedArrayOfDisplayItemsFromDisplayLayouts:"_sel,
                              makeArray(layouts));
    host::replaceOwned(switcherData().cards, host::send<id>(cards, "retain"_sel));
}

void tapSwitcherCard(const std::string& bundleId) {
    for (id item : elementsOf(switcherData().cards)) {
        if (identifierOf(item) != bundleId) continue;
        host::send(springBoard().switcherController, "switcherScroller:itemTapped:"_sel,
                   switcherData().scroller, item);
        return;
    }
}

}  // namespace device::springboard
