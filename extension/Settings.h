// The two settings loads, each an observer of the settings-changed notification.
#pragma once

#include "host/Platform.h"

namespace ferrowick {

// Switcher generation: the snapshot becomes a copy of the whole preferences domain, and the
// cached AutoHide, legacy, isAction and urlScheme values are refreshed from it.
void loadPrefsFromDomain(CFNotificationCenterRef, void*, CFStringRef, const void*, CFDictionaryRef);

// Slider generation: the snapshot becomes a fresh read of the settings file; nothing else changes.
void loadPrefsFromFile(CFNotificationCenterRef, void*, CFStringRef, const void*, CFDictionaryRef);

// The snapshot's value of `key` as a boolean; NO when the snapshot or the key is missing.
BOOL snapshotBool(id key);

}  // namespace ferrowick
