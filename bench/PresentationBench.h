// The switcher's presentation (its reads of the settings file and the buttons it builds) and a
// settings reload after the settings-changed notification, on a bench device.
#pragma once

#include "bench/BenchDevice.h"

namespace bench {

// Registers "presentation" and "reload"; each reports the settings-file reads it makes as
// the counter "reads".
void registerPresentationAndReload(BenchDevice& device);

}  // namespace bench
