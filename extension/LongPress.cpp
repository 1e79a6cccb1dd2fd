#include "extension/LongPress.h"

#include "host/UIKitCalls.h"

namespace ferrowick {
using namespace host::literals;

namespace {

constexpr long kGestureBegan = 1;
constexpr double kUrlDelay = 1.0;

void refreshActionUrlFromSnapshot() {
    host::replaceOwned(state.actionUrl, host::copiedStringFor(state.settingsSnapshot,
                                                              host::settingsKey<"urlScheme">()));
}

}  // namespace

template <Generation G>
void longPress(id self, SEL, id recognizer) {
    if (host::send<long>(recognizer, "state"_sel) != kGestureBegan) return;
    if constexpr (G == Generation::slider) {
        state.longPressAction = snapshotBool(host::settingsKey<"isAction">());
        refreshActionUrlFromSnapshot();
    }
    if (!state.longPressAction) return;
    host::send(self, "killApps"_sel);
    id url = host::urlFromText(state.actionUrl);
    if (!host::send<BOOL>(host::sharedApplication(), "canOpenURL:"_sel, url)) return;
    host::performAfterDelay(self, "runUrlScheme:"_sel, host::placeholderAlert(), kUrlDelay);
}

template <Generation G>
void runUrlScheme(id, SEL, id placeholder) {
    if constexpr (G == Generation::slider) refreshActionUrlFromSnapshot();
    host::dismissPlaceholder(placeholder);
    host::send<BOOL>(host::sharedApplication(), "openURL:"_sel, host::urlFromText(state.actionUrl));
}

template void longPress<Generation::switcher>(id, SEL, id);
template void longPress<Generation::slider>(id, SEL, id);
template void runUrlScheme<Generation::switcher>(id, SEL, id);
template void runUrlScheme<Generation::slider>(id, SEL, id);

}  // namespace ferrowick
