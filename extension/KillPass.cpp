#include "extension/KillPass.h"

#include "extension/ExtensionState.h"
#include "extension/Settings.h"
#include "host/SettingsFile.h"
#include "host/UIKitCalls.h"

namespace ferrowick {
using namespace host::literals;

namespace {

// What one pass takes once, before its walk.
struct KeepRules {
    id keepEntries;  // the settings file as read at the start of the pass, or nil
    id nowPlaying;   // the playing application's identifier, "" when nothing plays
};

id emptyIdentifier() {
    return host::constantString<"">();
}

id nowPlayingIdentifier() {
    if (state.mediaControllerClass == Nil)
        state.mediaControllerClass = host::lookUpClass("SBMediaController");
    id media = host::send<id>(state.mediaControllerClass, "sharedInstance"_sel);
    if (!host::send<BOOL>(media, "isPlaying"_sel)) return emptyIdentifier();
    return host::send<id>(host::send<id>(media, "nowPlayingApplication"_sel),
                          "bundleIdentifier"_sel);
}

BOOL sameIdentifier(id entry, id other) {
    return host::send<BOOL>(entry, "isEqualToString:"_sel, other);
}

// An entry is quit unless its keep entry is true, it is the current application, or it plays
// media while KillMusic is off. An empty identifier names no application and is never quit, so
// an entry that reaches the last rule is not "": while nothing plays (`nowPlaying` is ""), or
// with KillMusic on, that rule has nothing to compare. Inlined into each walk, which runs it
// once per application.
__attribute__((always_inline)) inline bool shouldQuit(id entry, const KeepRules& rules) {
    if (host::boolValueFor(rules.keepEntries, entry)) return false;
    if (sameIdentifier(entry, emptyIdentifier())) return false;
    if (sameIdentifier(entry, state.currentAppId)) return false;
    if (state.killMusic || rules.nowPlaying == emptyIdentifier()) return true;
    return !sameIdentifier(entry, rules.nowPlaying);
}

KeepRules takeKeepRules() {
    id nowPlaying = nowPlayingIdentifier();
    return KeepRules{host::readSettingsFile("NSMutableDictionary"), nowPlaying};
}

}  // namespace

id captureDisplayItems(id self, SEL _cmd, id displayLayouts) {
    id items = host::callImp<id>(state.flattenedArrayImp, self, _cmd, displayLayouts);
    host::replaceOwned(state.displayItems, host::send<id>(items, "copy"_sel));
    return items;
}

void killAppsFromDisplayItems(id self, SEL) {
    state.killMusic = snapshotBool(host::settingsKey<"KillMusic">());
    const KeepRules rules = takeKeepRules();
    // Each quit makes the host flatten again, which replaces the captured array: hold the one
    // being walked until the walk is over.
    id items = host::send<id>(state.displayItems, "retain"_sel);
    const auto count = host::send<unsigned long>(items, "count"_sel);
    for (unsigned long i = 0; i < count; ++i) {
        id item = host::send<id>(items, "objectAtIndex:"_sel, i);
        if (shouldQuit(host::send<id>(item, "displayIdentifier"_sel), rules)) {
            host::send(self, "_quitAppWithDisplayItem:"_sel, item);
        }
    }
    host::send(items, "release"_sel);
    if (state.autoHide) host::send(self, "forceDismissAnimated:"_sel, BOOL{YES});
}

void killAppsFromSlider(id self, SEL) {
    state.enabled = snapshotBool(host::settingsKey<"enable">());
    if (!state.enabled) return;
    id list = host::send<id>(self, "applicationList"_sel);
    host::send(self, "ferrowickAppsFromSlider:applicationList:"_sel, self, list);
    state.autoHide = snapshotBool(host::settingsKey<"AutoHide">());
    if (!state.autoHide) return;
    host::send(self, "forceDismissAnimated:"_sel, BOOL{YES});
    host::performAfterDelay(self, "autoDismis:"_sel, host::placeholderAlert(), 0.3);
}

void quitAppsFromSlider(id, SEL, id slider, id applicationList) {
    state.enabled = snapshotBool(host::settingsKey<"enable">());
    if (!state.enabled) return;
    state.killMusic = snapshotBool(host::settingsKey<"KillMusic">());
    const KeepRules rules = takeKeepRules();
    // n is the live position of the entry at hand: a quit entry leaves the live list at once.
    unsigned long n = 0;
    const auto count = host::send<unsigned long>(applicationList, "count"_sel);
    for (unsigned long i = 0; i < count; ++i) {
        id entry = host::send<id>(applicationList, "objectAtIndex:"_sel, i);
        if (n == 0) {
            n = 1;
        } else if (shouldQuit(entry, rules)) {
            host::send(slider, "_quitAppAtIndex:"_sel, n);
        } else {
            ++n;
        }
    }
}

void autoDismissSlider(id self, SEL, id placeholder) {
    host::dismissPlaceholder(placeholder);
    host::send(self, "forceDismissAnimated:"_sel, BOOL{YES});
}

}  // namespace ferrowick
