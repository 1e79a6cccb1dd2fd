// What a button shows and carries, as tests, the trace and the simulator describe it.
#include "device/uikit/ButtonInspection.h"

#include <string_view>

#include "device/system/Trace.h"
#include "device/uikit/UIKit.h"
#include "device/uikit/ViewState.h"
#include "host/Message.h"
#include "host/UIKitCalls.h"

namespace device {
using namespace host::literals;

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool carriesLongPress(id button) {
    Class longPress = objc_getClass("UILongPressGestureRecognizer");
    for (id recognizer : uikit::viewState(button).gestureRecognizers) {
        if (host::send<BOOL>(recognizer, "isKindOfClass:"_sel, longPress)) return true;
    }
    return false;
}

std::string normalImagePath(id button) {
    return imagePathOf(host::send<id>(button, "imageForState:"_sel, host::kUIControlStateNormal));
}

std::string kindOfImage(std::string_view path) {
    if (endsWith(path, "/Kill-Badge.png") || endsWith(path, "/Legacy-Kill-Badge.png"))
        return "kill";
    if (endsWith(path, "/Kill-Left.png") || endsWith(path, "/Legacy-Kill-Left.png"))
        return "big-left";
    if (endsWith(path, "/Kill-Right.png") || endsWith(path, "/Legacy-Kill-Right.png"))
        return "big-right";
    return "other";
}

}  // namespace

std::string buttonKind(id button) {
    return kindOfImage(normalImagePath(button));
}

ButtonInfo describeButton(id button) {
    const std::string image = normalImagePath(button);
    return ButtonInfo{button,
                      kindOfImage(image),
                      host::send<CGRect>(button, "frame"_sel),
                      host::send<unsigned long>(button, "autoresizingMask"_sel),
                      image,
                      carriesLongPress(button)};
}

std::vector<ButtonInfo> buttonsIn(id view) {
    std::vector<ButtonInfo> buttons;
    if (view == nil) return buttons;
    for (id child : uikit::viewState(view).subviews) {
        if (uikit::isButton(child)) buttons.push_back(describeButton(child));
    }
    return buttons;
}

namespace uikit {

bool isButton(id view) {
    return host::send<BOOL>(view, "isKindOfClass:"_sel, objc_getClass("UIButton"));
}

void recordButtonEvent(const char* name, id button) {
    const ButtonInfo info = describeButton(button);
    const CGRect& f = info.frame;
    trace().record(name,
                   {{"kind", info.kind},
                    {"frame", {f.origin.x, f.origin.y, f.size.width, f.size.height}},
                    {"mask", info.mask},
                    {"image", info.image.empty() ? FieldValue(nullptr) : FieldValue(info.image)},
                    {"longPress", info.longPress}});
}

}  // namespace uikit
}  // namespace device
