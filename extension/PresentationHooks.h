// The switcher's presentation and item-tap hooks: the kill buttons appear whenever the switcher
// is presented and go when an item is tapped.
#pragma once

#include "extension/Generation.h"
#include "host/Runtime.h"

namespace ferrowick {

template <Generation G>
void switcherWasPresented(id self, SEL _cmd, BOOL animated);
void switcherItemTapped(id self, SEL _cmd, id scroller, id item);
void sliderItemTapped(id self, SEL _cmd, id scroller, unsigned long index);

}  // namespace ferrowick
