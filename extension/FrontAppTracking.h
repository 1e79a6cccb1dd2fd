// Front application tracking: keeps the identifier of the application most recently in front,
// which the kill pass spares while "currentApp" is on.
#pragma once

#include "host/Runtime.h"

namespace ferrowick {

void frontDisplayDidChange(id self, SEL _cmd);
void frontDisplayDidChangeWithArgument(id self, SEL _cmd, id argument);

}  // namespace ferrowick
