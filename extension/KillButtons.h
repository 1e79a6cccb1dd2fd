// The kill buttons: the single kill button for one lower corner of the switcher, the pair of
// big buttons, and clearing every button from a view.
#pragma once

#include "extension/Generation.h"
#include "host/Geometry.h"
#include "host/Runtime.h"

namespace ferrowick {

template <Generation G>
id killButtonInFrame(id self, SEL _cmd, CGSize size, BOOL isLeft);
template <Generation G>
void showBigButtonsInView(id self, SEL _cmd, id view);
template <Generation G>
void clearSwitcherBar(id self, SEL _cmd, id view);

}  // namespace ferrowick
