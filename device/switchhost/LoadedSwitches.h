// The switches the host has loaded, shared by its loader and its panel.
#pragma once

#include <objc/runtime.h>

#include <string>
#include <vector>

namespace device::switchhost {

struct LoadedSwitch {
    std::string identifier;
    std::string bundlePath;  // device path of the bundle folder
    id dataSource;           // the principal class's instance, owned by the host
};

std::vector<LoadedSwitch>& loadedSwitchList();

}  // namespace device::switchhost
