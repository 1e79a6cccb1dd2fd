// What Control Center shows of a switch: its title and its glyph, both found in the switch's
// bundle. The bundle is the one that the data source names (`bundleForSwitchIdentifier:`), or by
// default the bundle of the data source's class, as a switch host finds it.
#pragma once

#include <objc/runtime.h>

#include <optional>
#include <string>

namespace device::switchhost {

struct SwitchAppearance {
    std::optional<std::string> title;  // nothing: the bundle names none
    std::optional<std::string> glyph;  // the device path of the glyph image; nothing: none found
};

SwitchAppearance appearanceOf(id dataSource, const std::string& identifier);

}  // namespace device::switchhost
