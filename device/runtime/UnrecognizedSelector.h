// A message to a method that the receiver's class lacks stops SpringBoard, as on the platform,
// with the platform's report instead of the runtime's default crash.
#pragma once

namespace device {

// Installs the runtime's forwarding hook: the message throws a SpringBoardCrash that names the
// receiver's class and the selector.
void installUnrecognizedSelectorReport();

}  // namespace device
