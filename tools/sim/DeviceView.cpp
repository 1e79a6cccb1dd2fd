#include "tools/sim/DeviceView.h"

#include <fstream>
#include <sstream>

#include "device/foundation/Foundation.h"
#include "device/foundation/PlistTree.h"
#include "device/springboard/SpringBoard.h"
#include "device/system/FileSystem.h"
#include "host/FoundationCalls.h"

namespace sim {

std::string numberText(double number) {
    std::ostringstream text;
    text << number;
    return text.str();
}

std::string buttonText(const device::ButtonInfo& button) {
    const CGRect& frame = button.frame;
    return button.kind + "@" + numberText(frame.origin.x) + "," + numberText(frame.origin.y) + "," +
           numberText(frame.size.width) + "x" + numberText(frame.size.height);
}

std::vector<device::ButtonInfo> switcherButtons() {
    return device::buttonsIn(device::springboard::containerView());
}

std::optional<SettingsEntries> settingsFileEntries() {
    std::optional<std::string> bytes =
        device::fileSystem().peek(kSettingsFile, device::kMaxPlistFileBytes);
    if (!bytes) return std::nullopt;
    host::AutoreleasePool pool;
    id dictionary = device::parseDictionary(*bytes, false);
    if (dictionary == nil) return std::nullopt;
    SettingsEntries entries;
    for (const auto& [key, value] : device::entriesOf(dictionary)) {
        entries.emplace_back(device::textOf(key), device::plainValueOf(value));
    }
    return entries;
}

std::string listText(const std::vector<std::string>& items) {
    if (items.empty()) return "none";
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

}  // namespace sim
