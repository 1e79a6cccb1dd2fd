// The extension library's one process-wide record: the in-memory settings, the cached setting
// values, the current application, the captured display items and the implementations that the
// replacements displaced. Zero-filled at load, never destroyed; it owns what it points to.
#pragma once

#include "host/Runtime.h"

namespace ferrowick {

struct ExtensionState {
    id settingsSnapshot;
    BOOL enabled;
    BOOL autoHide;
    BOOL killMusic;
    BOOL keepCurrentApp;
    BOOL longPressAction;
    BOOL hideButton;
    BOOL legacyArtwork;
    float buttonHeight;
    float buttonWidth;
    id actionUrl;
    id currentAppId;
    id displayItems;
    Class mediaControllerClass;

    IMP flattenedArrayImp;
    IMP switcherWasPresentedImp;
    IMP switcherItemTappedImp;
    IMP sliderWasPresentedImp;
    IMP sliderItemTappedImp;
    IMP frontDisplayDidChangeImp;
    IMP frontDisplayDidChangeArgImp;
};

extern ExtensionState state;

}  // namespace ferrowick
