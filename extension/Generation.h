// The two host generations. Start-up picks one; the units that differ between them are
// templates over it, so each installed function is fixed to its generation.
#pragma once

#include "extension/ExtensionState.h"
#include "extension/Settings.h"
#include "host/Platform.h"
#include "host/SettingsFile.h"

namespace ferrowick {

using Generation = host::Generation;

// "enable" as the generation reads it for the switcher's buttons: the settings file in the
// switcher generation, the snapshot in the slider generation.
template <Generation G>
BOOL enableSetting() {
    if constexpr (G == Generation::switcher) {
        return host::boolValueFor(host::readSettingsFile(), host::settingsKey<"enable">());
    } else {
        return snapshotBool(host::settingsKey<"enable">());
    }
}

// Stores "enable" and "Hidebutton" as the presentation and the big buttons read them.
template <Generation G>
void readEnableAndHideButton() {
    if constexpr (G == Generation::switcher) {
        id file = host::readSettingsFile();
        state.enabled = host::boolValueFor(file, host::settingsKey<"enable">());
        state.hideButton = host::boolValueFor(file, host::settingsKey<"Hidebutton">());
    } else {
        state.enabled = snapshotBool(host::settingsKey<"enable">());
        state.hideButton = snapshotBool(host::settingsKey<"Hidebutton">());
    }
}

}  // namespace ferrowick
