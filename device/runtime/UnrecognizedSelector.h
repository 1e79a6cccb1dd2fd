// A message to a method that the receiver's class lacks stops SpringBoard, as on the platform,
// with the platform's report instead of the runtime's default crash.
#pragma once

#include <stdexcept>
#include <string>

namespace device {

// Thrown out of the message that had no method; the device stops SpringBoard with its text.
class SpringBoardCrash : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

void installUnrecognizedSelectorReport();

}  // namespace device
