#include "device/uikit/UIKit.h"

#include "device/uikit/ViewState.h"

namespace device {

void defineUIKitClasses() {
    uikit::defineViewClasses();
    uikit::defineGestureRecognizerClasses();
    uikit::defineControlClasses();
    uikit::defineButtonClasses();
    uikit::defineImageClasses();
    uikit::defineAlertViewClasses();
    uikit::defineApplicationClasses();
}

}  // namespace device
