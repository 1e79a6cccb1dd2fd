// The settings organiser's files, as the organiser would leave them on the device.
#include "device/foundation/Foundation.h"
#include "device/settings/DeviceFiles.h"
#include "device/settings/SettingsPane.h"
#include "device/system/FileSystem.h"
#include "device/system/RunLoop.h"
#include "device/system/Trace.h"
#include "host/Message.h"

namespace device::settings {
using namespace host::literals;

namespace {

const char* nameOf(OrganiserPreferences preferences) {
    switch (preferences) {
        case OrganiserPreferences::showTweaksTrue:
            return "true";
        case OrganiserPreferences::showTweaksFalse:
            return "false";
        case OrganiserPreferences::missingKey:
            return "missing-key";
        case OrganiserPreferences::absent:
            return "absent";
        case OrganiserPreferences::garbage:
            return "garbage";
    }
    return "";
}

// The organiser's preferences file: a dictionary with or without "ShowTweaks".
std::string preferencesBytes(OrganiserPreferences preferences) {
    std::string bytes;
    runLoop().deliver([&] {
        id dictionary = makeMutableDictionary();
        if (preferences != OrganiserPreferences::missingKey) {
            host::send(dictionary, "setObject:forKey:"_sel,
                       makeBool(preferences == OrganiserPreferences::showTweaksTrue),
                       makeString("ShowTweaks"));
        }
        bytes = serializeDictionary(dictionary, PlistFormat::xml).value_or("");
    });
    return bytes;
}

}  // namespace

void setOrganiserLibrary(bool present) {
    if (present) {
        writeDeviceFile(kOrganiserLibraryPath, "");
    } else {
        fileSystem().remove(kOrganiserLibraryPath);
    }
    trace().record("organiser-library", {{"path", kOrganiserLibraryPath}, {"present", present}});
}

void setOrganiserPreferences(OrganiserPreferences preferences) {
    switch (preferences) {
        case OrganiserPreferences::absent:
            fileSystem().remove(kOrganiserPreferencesPath);
            break;
        case OrganiserPreferences::garbage:
            writeDeviceFile(kOrganiserPreferencesPath, "no property list \x01\x02");
            break;
        default:
            writeDeviceFile(kOrganiserPreferencesPath, preferencesBytes(preferences));
    }
    trace().record("organiser-preferences",
                   {{"path", kOrganiserPreferencesPath}, {"value", nameOf(preferences)}});
}

}  // namespace device::settings
