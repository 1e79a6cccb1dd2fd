// A fresh device for each test: a temporary device root with both deliverables installed, a
// settings file written before boot when the test asks for one, and the boot itself.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "device/Device.h"
#include "device/foundation/PlainValue.h"
#include "device/system/Trace.h"
#include "host/SettingsFile.h"

namespace testing_support {

using SettingValue = device::PlainValue;
using Settings = std::vector<std::pair<std::string, SettingValue>>;
enum class FileForm { xml, binary };

inline constexpr const char* kSettingsDevicePath = host::kSettingsPath;

class DeviceTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Boots iOS 8.4 (switcher generation) or 7.1 (slider generation) unless the profile was set.
    void bootSwitcher();
    void bootSlider();
    void boot();

    // Writes a device file, creating its folders; usable before and after boot.
    void writeDeviceFile(const std::string& devicePath, const std::string& bytes);
    void writeSettings(const Settings& settings, FileForm form = FileForm::xml);
    std::filesystem::path hostPath(const std::string& devicePath) const;

    std::vector<device::TraceEvent> events(const std::string& name) const;

    device::Profile profile;
    std::filesystem::path root;
};

// The serialized property list of `settings`, with libplist.
std::string plistBytes(const Settings& settings, FileForm form);

}  // namespace testing_support
