#include "extension/KillButtons.h"

#include <initializer_list>

#include "host/UIKitCalls.h"

namespace ferrowick {
using namespace host::literals;

namespace {

constexpr unsigned long kStayBottomLeft = 12;  // flexible top and right margins
constexpr unsigned long kStayBottomRight = 9;  // flexible top and left margins
constexpr CGFloat kKillWidth = 29, kKillHeight = 31, kBigSide = 40;

enum class Artwork { badge, left, right };

id artworkPath(Artwork artwork) {
    if (state.legacyArtwork) {
        switch (artwork) {
            case Artwork::badge:
                return host::constantString<
                    "/System/Library/CoreServices/SpringBoard.app/Legacy-Kill-Badge.png">();
            case Artwork::left:
                return host::constantString<
                    "/System/Library/CoreServices/SpringBoard.app/Legacy-Kill-Left.png">();
            case Artwork::right:
                return host::constantString<
                    "/System/Library/CoreServices/SpringBoard.app/Legacy-Kill-Right.png">();
        }
    }
    switch (artwork) {
        case Artwork::badge:
            return host::constantString<
                "/System/Library/CoreServices/SpringBoard.app/Kill-Badge.png">();
        case Artwork::left:
            return host::constantString<
                "/System/Library/CoreServices/SpringBoard.app/Kill-Left.png">();
        case Artwork::right:
            return host::constantString<
                "/System/Library/CoreServices/SpringBoard.app/Kill-Right.png">();
    }
    return nil;
}

// Asked anew for every button.
bool isLandscape() {
    return host::isLandscape(
        host::send<long>(host::sharedApplication(), "statusBarOrientation"_sel));
}

id newCustomButton() {
    return host::send<id>(host::lookUpClass("UIButton"), "buttonWithType:"_sel,
                          host::kUIButtonTypeCustom);
}

void attachLongPressIfOn(id button, id controller) {
    if (!state.longPressAction) return;
    id recognizer = host::send<id>(host::lookUpClass("UILongPressGestureRecognizer"), "alloc"_sel);
    recognizer =
        host::send<id>(recognizer, "initWithTarget:action:"_sel, controller, "longPress:"_sel);
    host::send(button, "addGestureRecognizer:"_sel, recognizer);
    host::send(recognizer, "release"_sel);
}

void setArtwork(id button, Artwork artwork) {
    id image = host::send<id>(host::lookUpClass("UIImage"), "imageWithContentsOfFile:"_sel,
                              artworkPath(artwork));
    host::send(button, "setImage:forState:"_sel, image, host::kUIControlStateNormal);
}

void addKillAction(id button, id controller) {
    host::send(button, "addTarget:action:forControlEvents:"_sel, controller, "killApps"_sel,
               host::kUIControlEventTouchUpInside);
}

template <Generation G>
void refreshLongPressSetting() {
    if constexpr (G == Generation::slider)
        state.longPressAction = snapshotBool(host::settingsKey<"isAction">());
}

template <Generation G>
void refreshArtworkSetting() {
    if constexpr (G == Generation::slider)
        state.legacyArtwork = snapshotBool(host::settingsKey<"legacy">());
}

// A container of size W x H as its buttons are laid: W across and H down, or in landscape the
// other way round.
CGSize layingSize(CGSize size) {
    return isLandscape() ? CGSize{size.height, size.width} : size;
}

CGRect killButtonFrame(CGSize size, bool isLeft) {
    const CGSize laid = layingSize(size);
    const CGFloat offsetX = state.buttonWidth;
    const CGFloat offsetY = state.buttonHeight;
    const CGFloat x = isLeft ? offsetX : laid.width - kKillWidth - offsetX;
    return CGRectMake(x, laid.height - kKillHeight - offsetY, kKillWidth, kKillHeight);
}

CGRect bigButtonFrame(CGSize size, bool isLeft) {
    const CGSize laid = layingSize(size);
    return CGRectMake(isLeft ? 0 : laid.width - kBigSide, laid.height - kBigSide, kBigSide,
                      kBigSide);
}

}  // namespace

template <Generation G>
id killButtonInFrame(id self, SEL, CGSize size, BOOL isLeft) {
    id button = newCustomButton();
    refreshLongPressSetting<G>();
    id file = host::readSettingsFile();
    state.buttonHeight = host::floatValueFor(file, host::settingsKey<"btnHeight">());
    state.buttonWidth = host::floatValueFor(file, host::settingsKey<"btnWidth">());
    attachLongPressIfOn(button, self);
    host::send(button, "setAutoresizingMask:"_sel, isLeft ? kStayBottomLeft : kStayBottomRight);
    refreshArtworkSetting<G>();
    setArtwork(button, Artwork::badge);
    host::send(button, "setFrame:"_sel, killButtonFrame(size, isLeft));
    addKillAction(button, self);
    return button;
}

template <Generation G>
void showBigButtonsInView(id self, SEL, id view) {
    readEnableAndHideButton<G>();
    if (!state.enabled) return;
    const CGSize size = host::send<CGRect>(view, "frame"_sel).size;
    for (bool isLeft : {true, false}) {
        id button = newCustomButton();
        if (isLeft) refreshLongPressSetting<G>();
        attachLongPressIfOn(button, self);
        host::send(button, "setAutoresizingMask:"_sel, isLeft ? kStayBottomLeft : kStayBottomRight);
        if (isLeft) refreshArtworkSetting<G>();
        setArtwork(button, isLeft ? Artwork::left : Artwork::right);
        host::send(button, "setFrame:"_sel, bigButtonFrame(size, isLeft));
        addKillAction(button, self);
        if (!state.hideButton) host::send(view, "addSubview:"_sel, button);
    }
}

template <Generation G>
void clearSwitcherBar(id, SEL, id view) {
    state.enabled = enableSetting<G>();
    if (!state.enabled) return;
    // Walk the snapshot that -subviews gives, so that the removals do not disturb the walk.
    id subviews = host::send<id>(view, "subviews"_sel);
    const auto count = host::send<unsigned long>(subviews, "count"_sel);
    Class buttonClass = host::lookUpClass("UIButton");
    for (unsigned long i = 0; i < count; ++i) {
        id subview = host::send<id>(subviews, "objectAtIndex:"_sel, i);
        if (host::send<BOOL>(subview, "isKindOfClass:"_sel, buttonClass)) {
            host::send(subview, "removeFromSuperview"_sel);
        }
    }
}

template id killButtonInFrame<Generation::switcher>(id, SEL, CGSize, BOOL);
template id killButtonInFrame<Generation::slider>(id, SEL, CGSize, BOOL);
template void showBigButtonsInView<Generation::switcher>(id, SEL, id);
template void showBigButtonsInView<Generation::slider>(id, SEL, id);
template void clearSwitcherBar<Generation::switcher>(id, SEL, id);
template void clearSwitcherBar<Generation::slider>(id, SEL, id);

}  // namespace ferrowick
