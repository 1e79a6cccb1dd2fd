#include "extension/PresentationHooks.h"

#include "host/Geometry.h"

namespace ferrowick {
using namespace host::literals;

namespace {

id containerView(id controller) {
    return host::instanceVariableObject(controller, "_containerView");
}

template <Generation G>
IMP previousPresentation() {
    return G == Generation::switcher ? state.switcherWasPresentedImp : state.sliderWasPresentedImp;
}

template <Generation G>
void clearContainerIfEnabled(id controller) {
    state.enabled = enableSetting<G>();
    if (state.enabled) host::send(controller, "clearSwitcherBar:"_sel, containerView(controller));
}

}  // namespace

template <Generation G>
void switcherWasPresented(id self, SEL _cmd, BOOL animated) {
    host::callImp(previousPresentation<G>(), self, _cmd, animated);
    readEnableAndHideButton<G>();
    if (!state.enabled) return;
    id container = containerView(self);
    host::send(self, "clearSwitcherBar:"_sel, container);
    if (snapshotBool(host::settingsKey<"BigButtons">())) {
        host::send(self, "showBigButtonsInView:"_sel, container);
        return;
    }
    const BOOL isLeft = snapshotBool(host::settingsKey<"Left">());
    const CGSize size = host::send<CGRect>(container, "frame"_sel).size;
    id button = host::send<id>(self, "killButtonInFrame:isLeft:"_sel, size, isLeft);
    if (!state.hideButton) host::send(container, "addSubview:"_sel, button);
}

void switcherItemTapped(id self, SEL _cmd, id scroller, id item) {
    clearContainerIfEnabled<Generation::switcher>(self);
    host::callImp(state.switcherItemTappedImp, self, _cmd, scroller, item);
}

void sliderItemTapped(id self, SEL _cmd, id scroller, unsigned long index) {
    clearContainerIfEnabled<Generation::slider>(self);
    host::callImp(state.sliderItemTappedImp, self, _cmd, scroller, index);
}

template void switcherWasPresented<Generation::switcher>(id, SEL, BOOL);
template void switcherWasPresented<Generation::slider>(id, SEL, BOOL);

}  // namespace ferrowick
