// The settings pane and the other programs that change the settings file.
#include "device/settings/SettingsPane.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "device/corefoundation/DarwinNotifyCenter.h"
#include "device/foundation/PlistTree.h"
#include "device/settings/DeviceFiles.h"
#include "device/system/FileSystem.h"
#include "device/system/RunLoop.h"
#include "device/system/TextCheck.h"
#include "device/system/Trace.h"
#include "host/Message.h"

namespace device::settings {
using namespace host::literals;

namespace {

constexpr const char* kSettingsPane = "settings-pane";
constexpr const char* kOtherProgram = "other-program";

PlistFormat& chosenFormat() {
    static PlistFormat format = PlistFormat::xml;
    return format;
}

id makeValue(const SettingValue& value) {
    return std::visit(
        [](const auto& held) -> id {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, bool>) return makeBool(held);
            if constexpr (std::is_same_v<T, long long>) return makeInteger(held);
            if constexpr (std::is_same_v<T, double>) return makeReal(held);
            if constexpr (std::is_same_v<T, std::string>) return makeString(held);
        },
        value);
}

// The store's dictionary, or nil when it is absent or no readable property list (a file too
// large to be one is not read whole).
id readStore(std::string_view path) {
    const std::optional<std::string> bytes = fileSystem().peek(path, kMaxPlistFileBytes);
    return bytes ? parseDictionary(*bytes, true) : nil;
}

id readSettings() {
    return readStore(kSettingsFilePath);
}

void recordWrite(std::string_view path, const char* by, bool written, FieldValue reason) {
    trace().record("settings-written", {{"path", path},
                                        {"by", by},
                                        {"ok", written},
                                        {"garbage", false},
                                        {"reason", std::move(reason)}});
}

// A write that does not happen is noted with its reason, so that whoever asked for it hears why.
void refuseWrite(std::string_view path, const char* by, const std::string& reason) {
    fileSystem().noteWriteFailure(path, reason);
    recordWrite(path, by, false, reason);
}

void writeStore(std::string_view path, id dictionary, const char* by) {
    std::string refusal;
    const std::optional<std::string> bytes =
        serializeDictionary(dictionary, chosenFormat(), &refusal);
    if (!bytes) return refuseWrite(path, by, refusal);
    const bool written = writeDeviceFile(path, *bytes);
    recordWrite(path, by, written,
                written ? FieldValue(nullptr) : FieldValue(std::strerror(errno)));
}

void writeSettings(id dictionary, const char* by) {
    writeStore(kSettingsFilePath, dictionary, by);
}

// Reads the store, lets `change` edit its entries and writes it back. Another program replaces a
// file it cannot read; the settings pane and the Settings application leave such a file as it is
// and refuse the change, as the enable controller does: what they could not read is still the
// user's. (Where no file is, a folder say, the write itself fails and says why.)
void rewrite(std::string_view path, const std::function<void(id)>& change, const char* by) {
    id dictionary = readStore(path);
    if (dictionary == nil && std::string_view(by) != kOtherProgram && fileSystem().open(path))
        return refuseWrite(path, by, "it is no property list the device reads; left as it is");
    if (dictionary == nil) dictionary = makeMutableDictionary();
    change(dictionary);
    writeStore(path, dictionary, by);
}

void rewrite(const std::function<void(id)>& change, const char* by) {
    rewrite(kSettingsFilePath, change, by);
}

void paneChange(const std::function<void(id)>& change) {
    runLoop().deliver([&] {
        rewrite(change, kSettingsPane);
        postDarwinNotification(std::string(kSettingsChangedNotification));
    });
}

void otherProgramChange(const std::function<void(id)>& change) {
    runLoop().deliver([&] { rewrite(change, kOtherProgram); });
}

std::string checkedKey(const std::string& key) {
    if (key.empty()) throw std::invalid_argument("a setting needs a key");
    // A key is written back as it was given: one that the file cannot hold byte for byte is
    // refused rather than stored as another key.
    if (std::optional<std::string> fault = textFault(key))
        throw std::invalid_argument("the key holds " + *fault);
    return key;
}

std::function<void(id)> setting(const std::string& key, const SettingValue& value) {
    checkedKey(key);
    return [key, value](id dictionary) {
        host::send(dictionary, "setObject:forKey:"_sel, makeValue(value), makeString(key));
    };
}

std::function<void(id)> removal(const std::string& key) {
    checkedKey(key);
    return [key](id dictionary) {
        host::send(dictionary, "removeObjectForKey:"_sel, makeString(key));
    };
}

}  // namespace

void setSetting(const std::string& key, const SettingValue& value) {
    paneChange(setting(key, value));
}
void removeSetting(const std::string& key) {
    paneChange(removal(key));
}
void keepApp(const std::string& bundleId) {
    paneChange(setting(bundleId, true));
}
void unkeepApp(const std::string& bundleId) {
    paneChange(setting(bundleId, false));
}

void clearSettings() {
    runLoop().deliver([] {
        writeSettings(makeMutableDictionary(), kSettingsPane);
        postDarwinNotification(std::string(kSettingsChangedNotification));
    });
}

void fileSet(const std::string& key, const SettingValue& value) {
    otherProgramChange(setting(key, value));
}
void fileRemove(const std::string& key) {
    otherProgramChange(removal(key));
}

void fileDelete() {
    fileSystem().remove(kSettingsFilePath);
    trace().record("settings-deleted", {{"path", kSettingsFilePath}, {"by", kOtherProgram}});
}

void fileGarbage() {
    const bool written =
        writeDeviceFile(kSettingsFilePath, "this is no property list \x01\x02\x03");
    trace().record("settings-written",
                   {{"path", kSettingsFilePath},
                    {"by", kOtherProgram},
                    {"ok", written},
                    {"garbage", true},
                    {"reason", written ? FieldValue(nullptr) : FieldValue(std::strerror(errno))}});
}

void setFileFormat(PlistFormat format) {
    chosenFormat() = format;
    runLoop().deliver([] {
        if (id dictionary = readSettings()) writeSettings(dictionary, kOtherProgram);
    });
}

PlistFormat fileFormat() {
    return chosenFormat();
}

bool settingIsOn(const std::optional<SettingValue>& value) {
    if (!value) return false;
    return std::visit(
        [](const auto& held) {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::string>) {
                if (held.empty()) return false;
                const char first = held.front();
                return first == 'Y' || first == 'y' || first == 'T' || first == 't' ||
                       (first >= '1' && first <= '9');
            } else {
                return held != T{};
            }
        },
        *value);
}

std::optional<SettingValue> storedValue(std::string_view storePath, const std::string& key) {
    return StoreReader().value(storePath, key);
}

std::optional<SettingValue> StoreReader::value(std::string_view storePath, const std::string& key) {
    auto store = stores_.find(storePath);
    if (store == stores_.end()) store = stores_.emplace(storePath, readStore(storePath)).first;
    return plainValueOf(host::send<id>(store->second, "objectForKey:"_sel, makeString(key)));
}

void writeStoredValue(std::string_view storePath, const std::string& key, const SettingValue& value,
                      const char* by, const std::string& notification) {
    rewrite(storePath, setting(key, value), by);
    if (!notification.empty()) postDarwinNotification(notification);
}

std::optional<SettingValue> settingValue(const std::string& key) {
    std::optional<SettingValue> value;
    runLoop().deliver([&] {
        value = plainValueOf(host::send<id>(readSettings(), "objectForKey:"_sel, makeString(key)));
    });
    return value;
}

}  // namespace device::settings
