// What stops SpringBoard: an exception that the platform would not survive (a message with no
// method, an index past the end, CFRelease of NULL). The run loop catches it around each event
// and stops the device with its text.
#pragma once

#include <stdexcept>

namespace device {

class SpringBoardCrash : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace device
