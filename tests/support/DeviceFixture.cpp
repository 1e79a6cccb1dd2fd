#include "tests/support/DeviceFixture.h"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>

#include "device/profile/Models.h"
#include "tests/support/BuildUnderTest.h"
#include "tools/sim/Artifacts.h"

namespace testing_support {
namespace fs = std::filesystem;

void DeviceTest::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "ferrowick-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    profile.root = root;
    profile.artifacts = sim::builtArtifacts();
    profile.build = buildUnderTest();
    if (const std::optional<std::string> model = modelUnderTest())
        device::applyModel(profile, *model);
}

void DeviceTest::TearDown() {
    // Whatever the test did, every library that it loaded came from the build that it booted, on
    // the model that the re-run names.
    for (device::TraceEvent event : events("library-loaded")) {
        EXPECT_EQ(event.fields["build"], device::buildName(profile.build)) << event.fields["path"];
        if (modelUnderTest()) {
            EXPECT_EQ(device::profile().model, *modelUnderTest());
        }
    }
    std::error_code error;
    fs::remove_all(root, error);
}

void DeviceTest::boot() {
    device::installDeliverables(profile);
    device::boot(profile);
}

void DeviceTest::bootSwitcher() {
    profile.ios = "8.4";
    boot();
}

void DeviceTest::bootSlider() {
    profile.ios = "7.1";
    boot();
}

fs::path DeviceTest::hostPath(const std::string& devicePath) const {
    return root / fs::path(devicePath).relative_path();
}

void DeviceTest::writeDeviceFile(const std::string& devicePath, const std::string& bytes) {
    fs::path path = hostPath(devicePath);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void DeviceTest::writeSettings(const Settings& settings, FileForm form) {
    writeDeviceFile(kSettingsDevicePath, plistBytes(settings, form));
}

std::vector<device::TraceEvent> DeviceTest::events(const std::string& name) const {
    return device::trace().named(name);
}

namespace {
plist_t nodeFor(const SettingValue& value) {
    if (const bool* b = std::get_if<bool>(&value)) return plist_new_bool(*b);
    if (const long long* i = std::get_if<long long>(&value))
        return plist_new_uint(static_cast<uint64_t>(*i));
    if (const double* d = std::get_if<double>(&value)) return plist_new_real(*d);
    return plist_new_string(std::get<std::string>(value).c_str());
}
}  // namespace

std::string plistBytes(const Settings& settings, FileForm form) {
    plist_t dict = plist_new_dict();
    for (const auto& [key, value] : settings)
        plist_dict_set_item(dict, key.c_str(), nodeFor(value));
    char* bytes = nullptr;
    uint32_t length = 0;
    if (form == FileForm::xml) {
        plist_to_xml(dict, &bytes, &length);
    } else {
        plist_to_bin(dict, &bytes, &length);
    }
    std::string text(bytes, length);
    std::free(bytes);
    plist_free(dict);
    return text;
}

}  // namespace testing_support
