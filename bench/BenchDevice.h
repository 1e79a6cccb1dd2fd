// One simulated device for one measured configuration, booted in a process of its own: the
// applications installed and running, the first one in front and kept as the current
// application, the switcher showing, and a settings file of 1,000 keep entries none of which
// names a running application.
#pragma once

#include <objc/runtime.h>

#include <filesystem>
#include <string>
#include <vector>

#include "device/profile/Profile.h"
#include "host/Platform.h"

namespace bench {

using Generation = host::Generation;

const char* name(Generation generation);

inline constexpr int kKeepEntries = 1000;

// "com.bench.app00042": the prefix and the number in five digits.
std::string numbered(const char* prefix, int number);
// A settings file in XML with enable and currentApp on and a keep entry for each identifier.
std::string settingsBytes(const std::vector<std::string>& keep);

// One request that a kill pass sent to the host: the application it named, and for the
// slider the live position it gave.
struct QuitRequest {
    std::string app;
    unsigned long index = 0;
};

class BenchDevice {
  public:
    BenchDevice(Generation generation, int apps, const std::filesystem::path& root,
                device::Build build = device::Build::forLinux,
                device::CpuKind cpu = device::CpuKind::arm64);

    Generation generation() const { return generation_; }
    const std::vector<std::string>& apps() const { return apps_; }
    std::filesystem::path settingsFile() const;
    long settingsReads() const;

    // Puts every application back as running, most recent first, and (switcher generation) has
    // SpringBoard lay its cards anew; forgets the trace so far. One event, like a relaunch.
    void restoreRunning();
    // The quit requests recorded in the trace since the last restore, in order.
    std::vector<QuitRequest> recordedQuits() const;
    long quitCount() const;
    // The cards SpringBoard shows now for the requests' applications, in their order (switcher
    // generation). `holder` is the flattened array that owns them, retained for the caller.
    std::vector<id> cardsFor(const std::vector<QuitRequest>& quits, id& holder) const;

  private:
    Generation generation_;
    std::vector<std::string> apps_;
    std::vector<std::string> keep_;
};

}  // namespace bench
