// The switch's alternate action: opens the extension's settings pane, under the settings
// organiser's "Tweaks" group when the organiser is installed and shows it.
#pragma once

#include "host/Runtime.h"

namespace ferrowick_switch {

void applyAlternateAction(id self, SEL _cmd, id switchIdentifier);

}  // namespace ferrowick_switch
