// The long-press action: a long press on a kill button runs the kill pass at once and opens the
// configured URL one second later.
#pragma once

#include "extension/Generation.h"
#include "host/Runtime.h"

namespace ferrowick {

template <Generation G>
void longPress(id self, SEL _cmd, id recognizer);
template <Generation G>
void runUrlScheme(id self, SEL _cmd, id placeholder);

}  // namespace ferrowick
