// Start-up: runs once, as the library's static initialiser, when the substrate loads the library
// into SpringBoard. It picks the host generation, replaces and adds the switcher controller's
// methods, registers the notification observers, creates the enable controller and loads the
// settings. Nothing it installs is ever removed.
#include "extension/EnableController.h"
#include "extension/ExtensionState.h"
#include "extension/FrontAppTracking.h"
#include "extension/KillButtons.h"
#include "extension/KillPass.h"
#include "extension/LongPress.h"
#include "extension/PresentationHooks.h"
#include "extension/Settings.h"
#include "host/ClassBuilder.h"
#include "host/Platform.h"
#include "host/SettingsFile.h"
#include "host/TypeEncoding.h"

namespace ferrowick {
using namespace host::literals;
using host::imp;

namespace {

// One row of the installation table: a replacement saves the displaced implementation in its
// slot; an addition registers the function with its type encoding, exactly as written.
struct InstallRow {
    const char* selector;
    IMP function;
    const char* typeEncoding;  // additions only
    IMP* savedSlot;            // replacements only
};

InstallRow replace(const char* selector, IMP function, IMP* slot) {
    return {selector, function, nullptr, slot};
}
InstallRow add(const char* selector, IMP function, const char* types) {
    return {selector, function, types, nullptr};
}

constexpr auto S = Generation::switcher;
constexpr auto L = Generation::slider;

// A table of rows: what installRows walks.
struct InstallTable {
    const InstallRow* rows;
    std::size_t count;
    const InstallRow* begin() const { return rows; }
    const InstallRow* end() const { return rows + count; }
};

template <std::size_t N>
InstallTable table(const InstallRow (&rows)[N]) {
    return {rows, N};
}

// The tables are built on first use: start-up runs as a static initialiser, before the
// library's other namespace-scope objects are made.
InstallTable switcherRows() {
    static const InstallRow rows[] = {
        replace("_flattenedArrayOfDisplayItemsFromDisplayLayouts:", imp(captureDisplayItems),
                &state.flattenedArrayImp),
        replace("switcherWasPresented:", imp(switcherWasPresented<S>),
                &state.switcherWasPresentedImp),
        replace("switcherScroller:itemTapped:", imp(switcherItemTapped),
                &state.switcherItemTappedImp),
        add("killApps", imp(killAppsFromDisplayItems), "v@:"),
        add("killButtonInFrame:isLeft:", imp(killButtonInFrame<S>),
            host::methodEncoding<killButtonInFrame<S>>()),
        add("showBigButtonsInView:", imp(showBigButtonsInView<S>), "v@:@"),
        add("longPress:", imp(longPress<S>), "v@:@"),
        add("runUrlScheme:", imp(runUrlScheme<S>), "v@:@"),
        add("clearSwitcherBar:", imp(clearSwitcherBar<S>), "v@:@"),
    };
    return table(rows);
}

// The slider generation registers "v@:@@" for its button, long-press and walk methods whatever
// their real arguments, as it always has.
InstallTable sliderRows() {
    static const InstallRow rows[] = {
        replace("switcherWasPresented:", imp(switcherWasPresented<L>),
                &state.sliderWasPresentedImp),
        replace("sliderScroller:itemTapped:", imp(sliderItemTapped), &state.sliderItemTappedImp),
        add("killApps", imp(killAppsFromSlider), "v@:"),
        add("autoDismis:", imp(autoDismissSlider), "v@:@"),
        add("killButtonInFrame:isLeft:", imp(killButtonInFrame<L>), "v@:@@"),
        add("showBigButtonsInView:", imp(showBigButtonsInView<L>), "v@:@@"),
        add("longPress:", imp(longPress<L>), "v@:@@"),
        add("runUrlScheme:", imp(runUrlScheme<L>), "v@:@@"),
        add("ferrowickAppsFromSlider:applicationList:", imp(quitAppsFromSlider), "v@:@@"),
        add("clearSwitcherBar:", imp(clearSwitcherBar<L>), "v@:@@"),
    };
    return table(rows);
}

InstallTable springBoardRows() {
    static const InstallRow rows[] = {
        replace("frontDisplayDidChange", imp(frontDisplayDidChange),
                &state.frontDisplayDidChangeImp),
        replace("frontDisplayDidChange:", imp(frontDisplayDidChangeWithArgument),
                &state.frontDisplayDidChangeArgImp),
    };
    return table(rows);
}

void installRows(const char* className, InstallTable rows) {
    Class cls = host::lookUpClass(className);
    for (const InstallRow& row : rows) {
        SEL selector = sel_registerName(row.selector);
        if (row.savedSlot != nullptr) {
            MSHookMessageEx(cls, selector, row.function, row.savedSlot);
        } else {
            class_addMethod(cls, selector, row.function, row.typeEncoding);
        }
    }
}

void observe(const char* name, CFNotificationCallback handler,
             CFNotificationSuspensionBehavior behavior) {
    CFNotificationCenterAddObserver(CFNotificationCenterGetDarwinNotifyCenter(), nullptr, handler,
                                    host::string(name), nullptr, behavior);
}

void installSwitcherGeneration() {
    installRows("SBAppSwitcherController", switcherRows());
    observe(host::kSettingsChangedNotification, prefsChanged,
            CFNotificationSuspensionBehaviorDeliverImmediately);
    observe(host::kSwitchOnNotification, switchToggleOn,
            CFNotificationSuspensionBehaviorDeliverImmediately);
    host::send<id>(host::lookUpClass("FerrowickController"), "sharedInstance"_sel);
    observe(host::kSettingsChangedNotification, loadPrefsFromDomain,
            CFNotificationSuspensionBehaviorDeliverImmediately);
    loadPrefsFromDomain(nullptr, nullptr, nil, nullptr, nil);
}

void installSliderGeneration() {
    installRows("SBAppSliderController", sliderRows());
    loadPrefsFromFile(nullptr, nullptr, nil, nullptr, nil);
    observe(host::kSettingsChangedNotification, loadPrefsFromFile,
            CFNotificationSuspensionBehaviorCoalesce);
}

__attribute__((constructor)) void installExtension() {
    host::AutoreleasePool pool;
    // Another copy of this library has installed itself already: this one leaves it alone.
    if (defineEnableControllerClass() == Nil) return;
    if (host::isSwitcherGeneration()) {
        installSwitcherGeneration();
    } else {
        installSliderGeneration();
    }
    installRows("SpringBoard", springBoardRows());
}

}  // namespace

}  // namespace ferrowick
