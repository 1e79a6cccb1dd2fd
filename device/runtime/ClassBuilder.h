// The device defines the platform's classes with the same builder as the deliverables.
#pragma once

#include "host/ClassBuilder.h"

namespace device {
using host::ClassBuilder;
using host::imp;
}  // namespace device
