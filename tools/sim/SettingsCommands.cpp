// Commands for the settings: the settings pane (which notifies the extension), another program
// changing the settings file behind its back, and the settings organiser's files.
#include "device/settings/SettingsPane.h"
#include "device/system/RunLoop.h"
#include "tools/sim/CommandTable.h"
#include "tools/sim/Session.h"
#include "tools/sim/SettingsKeysText.h"

namespace sim {
namespace settings = device::settings;

namespace {

// Runs the change as one event of the device, so that its notification is delivered after it.
template <class Change>
void asEvent(Change change) {
    device::runLoop().deliver(change);
}

// The settings pane offers the keys of the table only, each with a value of its type; an
// application is kept with its own command. Another program may write anything, so `file set`
// stores the value as the line reads it.
Value settingsPaneValue(const Arguments& arguments) {
    const std::string& key = arguments.text(0);
    const settings::SettingsKey* entry = settings::findSettingsKey(key);
    if (entry == nullptr) {
        const settings::SettingsKey* closest = closestSettingsKey(key);
        std::string guess = closest ? "did you mean " + std::string(closest->key) + "? " : "";
        throw LineError(arguments.command().file, arguments.command().line,
                        "\"" + key + "\" is no settings key",
                        guess + "help prefs lists every key; prefs keep ID keeps an application");
    }
    const std::string& text = arguments.text(1);
    if (std::optional<Value> typed = settings::typedValue(*entry, text)) return *typed;
    throw LineError(arguments.command().file, arguments.command().line,
                    key + " is a " + std::string(settings::typeName(entry->type)) + ", and \"" +
                        text + "\" is none",
                    "it takes " + std::string(settings::acceptedValues(entry->type)));
}

enum class KeyCheck { settingsKeys, anyKey };

CommandSpec keyValueCommand(std::string name, std::string help, KeyCheck check,
                            void (*write)(const std::string&, const settings::SettingValue&)) {
    return CommandSpec{name, name + " KEY VALUE", std::move(help),
                       [write, check](Session&, const Arguments& arguments) {
                           arguments.requireCount(2, 2);
                           std::string key = arguments.text(0);
                           Value value = check == KeyCheck::settingsKeys
                                             ? settingsPaneValue(arguments)
                                             : arguments.value(1);
                           asEvent([&] { write(key, value); });
                       }};
}

CommandSpec oneWordCommand(std::string name, std::string word, std::string help,
                           void (*write)(const std::string&)) {
    return CommandSpec{name, name + " " + word, std::move(help),
                       [write](Session&, const Arguments& arguments) {
                           arguments.requireCount(1, 1);
                           std::string text = arguments.text(0);
                           asEvent([&] { write(text); });
                       }};
}

CommandSpec plainCommand(std::string name, std::string help, void (*write)()) {
    return CommandSpec{name, name, std::move(help), [write](Session&, const Arguments& arguments) {
                           arguments.requireCount(0, 0);
                           asEvent(write);
                       }};
}

void setFormat(Session&, const Arguments& arguments) {
    arguments.requireCount(1, 1);
    auto format = arguments.choice(0, {"xml", "binary"}) == 0 ? device::PlistFormat::xml
                                                              : device::PlistFormat::binary;
    asEvent([format] { settings::setFileFormat(format); });
}

void setOrganiserLibrary(Session&, const Arguments& arguments) {
    arguments.requireCount(1, 1);
    bool present = arguments.choice(0, {"present", "absent"}) == 0;
    asEvent([present] { settings::setOrganiserLibrary(present); });
}

void setOrganiserPreferences(Session&, const Arguments& arguments) {
    arguments.requireCount(1, 1);
    using Preferences = settings::OrganiserPreferences;
    static const Preferences kinds[] = {Preferences::showTweaksTrue, Preferences::showTweaksFalse,
                                        Preferences::missingKey, Preferences::absent,
                                        Preferences::garbage};
    Preferences chosen =
        kinds[arguments.choice(0, {"true", "false", "missing-key", "absent", "garbage"})];
    asEvent([chosen] { settings::setOrganiserPreferences(chosen); });
}

}  // namespace

std::vector<CommandSpec> settingsCommands() {
    const std::string notifies = ", then posts com.quorvale.ferrowick.prefs";
    const std::string silently = " (another program: no notification)";
    return {
        keyValueCommand("prefs set",
                        "the settings pane sets a key (help prefs lists them)" + notifies,
                        KeyCheck::settingsKeys, settings::setSetting),
        oneWordCommand("prefs remove", "KEY", "the settings pane removes a key" + notifies,
                       settings::removeSetting),
        oneWordCommand("prefs keep", "ID",
                       "the settings pane keeps an application (its entry true)" + notifies,
                       settings::keepApp),
        oneWordCommand("prefs unkeep", "ID",
                       "the settings pane stops keeping it (its entry false)" + notifies,
                       settings::unkeepApp),
        plainCommand("prefs clear", "the settings pane empties the settings" + notifies,
                     settings::clearSettings),
        keyValueCommand("file set", "sets any key in the settings file" + silently,
                        KeyCheck::anyKey, settings::fileSet),
        oneWordCommand("file remove", "KEY", "removes a key from the settings file" + silently,
                       settings::fileRemove),
        plainCommand("file delete", "deletes the settings file" + silently, settings::fileDelete),
        plainCommand("file garbage", "writes bytes that are no property list" + silently,
                     settings::fileGarbage),
        {"file format", "file format xml|binary",
         "the form in which the settings file is written from now on", setFormat},
        {"organiser library", "organiser library present|absent",
         "the settings organiser's library file", setOrganiserLibrary},
        {"organiser prefs", "organiser prefs true|false|missing-key|absent|garbage",
         "the settings organiser's preferences file and its ShowTweaks entry",
         setOrganiserPreferences},
    };
}

}  // namespace sim
