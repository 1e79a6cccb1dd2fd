// Fuzz target: any bytes as the settings organiser's preferences file, with the organiser's
// library present, then the switch's alternate action, which reads the file twice and opens the
// settings pane under the organiser's group or at the top level. Where the file decides the
// choice plainly (no dictionary, no "ShowTweaks", a boolean or an integer there, or a value that
// is no boolean, number or text), the address opened is checked.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "device/foundation/PlistTree.h"
#include "device/settings/SettingsPane.h"
#include "device/switchhost/SwitchHost.h"
#include "device/system/RunLoop.h"
#include "device/system/Trace.h"
#include "fuzz/FuzzDevice.h"
#include "fuzz/NulTexts.h"
#include "fuzz/XmlIntegers.h"
#include "tests/peer/Libplist.h"

namespace {

constexpr const char* kGroupAddress = "prefs:root=Tweaks&path=Ferrowick";
constexpr const char* kTopLevelAddress = "prefs:root=Ferrowick";

// The address for a "ShowTweaks" value; nullopt where its boolean value is a reading of text or
// of a real, or where the device keeps no such value at all.
std::optional<std::string> addressForValue(plist_t value) {
    switch (plist_get_node_type(value)) {
        case PLIST_BOOLEAN: {
            uint8_t flag = 0;
            plist_get_bool_val(value, &flag);
            return flag ? kGroupAddress : kTopLevelAddress;
        }
        case PLIST_UINT: {
            uint64_t number = 0;
            plist_get_uint_val(value, &number);
            return number != 0 ? kGroupAddress : kTopLevelAddress;
        }
        case PLIST_ARRAY:
        case PLIST_DICT:
        case PLIST_DATA:
        case PLIST_DATE:
            return kTopLevelAddress;
        default:
            return std::nullopt;
    }
}

std::optional<std::string> expectedAddress(std::string_view bytes) {
    // libplist cannot give a key holding a NUL byte, reads some XML integers otherwise than the
    // platform, and expands shared references without bound: such a file is not judged, and one
    // that the device refuses reads as none.
    if (fuzz::mayHoldTextWithNul(bytes) || fuzz::holdsIntegerLibplistMayMisread(bytes))
        return std::nullopt;
    const bool deviceReads = device::parsedPlistTree(bytes).has_value();
    peer::Plist root = deviceReads ? peer::parsedPlist(bytes) : nullptr;
    // libplist refuses some binary files that the device reads as plistlib does (an object in
    // the header, say): no expectation then.
    if (deviceReads && !root) return std::nullopt;
    const std::map<std::string, plist_t> entries = peer::entriesOf(root.get());
    auto showTweaks = entries.find("ShowTweaks");
    return showTweaks == entries.end() ? kGroupAddress : addressForValue(showTweaks->second);
}

void checkOpened(std::string_view input) {
    const auto opened = device::trace().named("url-opened");
    if (opened.size() != 1)
        fuzz::fail("the alternate action opened " + std::to_string(opened.size()) + " addresses");
    const std::string address = opened.front().fields.value("url", "");
    if (address != kGroupAddress && address != kTopLevelAddress)
        fuzz::fail("the alternate action opened " + address);
    const std::optional<std::string> expected = expectedAddress(input);
    if (expected && address != *expected)
        fuzz::fail("opened " + address + " where " + *expected + " was due");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::bootFuzzDevice(fuzz::Generation::switcher);
    device::runLoop().deliver([] { device::settings::setOrganiserLibrary(true); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    fuzz::replaceDeviceFile(device::settings::kOrganiserPreferencesPath, input);
    device::switchhost::switchHold();
    fuzz::requireSpringBoardRunning("the switch's alternate action");
    checkOpened(input);
    fuzz::resetFuzzDevice();
    return 0;
}
