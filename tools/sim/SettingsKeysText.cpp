#include "tools/sim/SettingsKeysText.h"

#include <algorithm>
#include <cctype>

#include "device/foundation/Foundation.h"
#include "host/FoundationCalls.h"
#include "host/Message.h"
#include "tools/sim/CommandTable.h"

namespace sim {
namespace settings = device::settings;
using namespace host::literals;

namespace {

std::string lowered(std::string_view text) {
    std::string low(text);
    for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return low;
}

std::string effectLine(const settings::SettingsKey& entry) {
    if (entry.switcher == entry.slider)
        return "a change counts " + std::string(settings::effectName(entry.switcher));
    return "a change counts on iOS 8 " + std::string(settings::effectName(entry.switcher)) +
           ", on iOS 7 " + std::string(settings::effectName(entry.slider));
}

}  // namespace

std::string settingsKeyLine(const settings::SettingsKey& entry,
                            const std::optional<std::string>& valueNow) {
    std::string value =
        valueNow ? "= " + *valueNow : "missing: reads as " + std::string(entry.missing);
    return "  " + std::string(entry.key) + " (" + std::string(settings::typeName(entry.type)) +
           ") " + value + "\n      " + std::string(entry.does) + "; " + effectLine(entry) + "\n";
}

std::string settingsKeysHelp() {
    std::string text =
        "Settings keys (prefs set KEY VALUE; a change \"after the notification\" waits for the "
        "settings pane's com.quorvale.ferrowick.prefs, which prefs sends and file does not):\n";
    for (const settings::SettingsKey& entry : settings::settingsKeys()) {
        text += "  " + std::string(entry.key) + " (" + std::string(settings::typeName(entry.type)) +
                ", missing reads as " + std::string(entry.missing) + ")\n      " +
                std::string(entry.does) + "; " + effectLine(entry) + "\n";
    }
    return text +
           "  any application's ID (boolean): true keeps it from a kill; write it with prefs keep "
           "ID\n";
}

const settings::SettingsKey* closestSettingsKey(std::string_view name) {
    const settings::SettingsKey* closest = nullptr;
    std::size_t best = name.size() / 3 + 1;
    for (const settings::SettingsKey& entry : settings::settingsKeys()) {
        if (lowered(entry.key) == lowered(name)) return &entry;
        std::size_t distance = editDistance(lowered(name), lowered(entry.key));
        if (distance < best) {
            closest = &entry;
            best = distance;
        }
    }
    return closest;
}

bool readsAsOn(const Value& value) {
    host::AutoreleasePool pool;
    id object = std::visit(
        [](const auto& held) -> id {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, bool>) return device::makeBool(held);
            if constexpr (std::is_same_v<Held, long long>) return device::makeInteger(held);
            if constexpr (std::is_same_v<Held, double>) return device::makeReal(held);
            if constexpr (std::is_same_v<Held, std::string>) return device::makeString(held);
        },
        value);
    return host::send<BOOL>(object, "boolValue"_sel) != NO;
}

}  // namespace sim
