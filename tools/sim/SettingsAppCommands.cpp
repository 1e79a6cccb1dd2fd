// Commands for the Settings application: opening it, the cells of a pane, the application list.
#include "device/settings/SettingsApp.h"
#include "device/settings/Specifiers.h"
#include "host/FoundationCalls.h"
#include "tools/sim/CommandTable.h"
#include "tools/sim/Session.h"

namespace sim {
namespace settings = device::settings;

namespace {

// An entry that Settings does not list is refused with the closest one it does list.
void requireListedEntry(const Arguments& arguments, const std::string& entry) {
    host::AutoreleasePool pool;  // for the panes' files, read to check
    const std::vector<settings::Pane> panes = settings::installedPanes();
    for (const settings::Pane& pane : panes)
        if (pane.entry == entry) return;
    const settings::Pane* closest = closestByEdits(
        panes, [](const settings::Pane& pane) -> const std::string& { return pane.entry; },
        [&](const settings::Pane& pane) { return editDistance(entry, pane.entry); });
    throw LineError(arguments.command().file, arguments.command().line,
                    "Settings lists no entry \"" + entry + "\"",
                    (closest ? "did you mean " + closest->entry + "? " : std::string()) +
                        "settings open with no entry shows the first page, which lists them");
}

void open(Session&, const Arguments& arguments) {
    arguments.requireCount(0, 1);
    const std::string entry = arguments.size() == 1 ? arguments.text(0) : std::string();
    if (!entry.empty()) requireListedEntry(arguments, entry);
    settings::openSettings(entry);
}

void toggle(Session&, const Arguments& arguments) {
    arguments.requireCount(1, 1);
    settings::settingsToggle(arguments.text(0));
}

void type(Session&, const Arguments& arguments) {
    arguments.requireCount(2, 2);
    settings::settingsType(arguments.text(0), arguments.text(1));
}

void link(Session&, const Arguments& arguments) {
    arguments.requireCount(1, 1);
    settings::settingsLink(arguments.text(0));
}

void keep(Session&, const Arguments& arguments) {
    arguments.requireCount(2, 2);
    const bool on = arguments.choice(1, {"on", "off"}) == 0;
    settings::settingsKeep(arguments.text(0), on);
}

void back(Session&, const Arguments& arguments) {
    arguments.requireCount(0, 0);
    settings::settingsBack();
}

void scroll(Session&, const Arguments& arguments) {
    arguments.requireCount(1, 1);
    settings::settingsScroll(arguments.choice(0, {"down", "up"}) == 0 ? 1 : -1);
}

// The title of the page Settings shows, or none when it is not in front.
void expectPage(Session&, const Arguments& arguments) {
    arguments.requireCount(1, 1);
    const std::optional<device::screen::SettingsPage> page = settings::settingsPage();
    const std::string seen = page ? page->title : "none";
    const std::string expected =
        arguments.word(0).quoted || arguments.text(0) != "none" ? arguments.text(0) : "none";
    if (seen != expected) throw ExpectationFailed(arguments.command(), expected, seen);
}

}  // namespace

std::vector<CommandSpec> settingsAppCommands() {
    return {
        {"settings open", "settings open [ENTRY]",
         "brings Settings to the front: its first page, or the pane of that entry (Ferrowick)",
         open},
        {"settings toggle", "settings toggle KEY",
         "turns the pane's switch of KEY over: the domain written, then its notification", toggle},
        {"settings type", "settings type KEY TEXT",
         "types TEXT into the pane's text cell of KEY, as its keyboard allows", type},
        {"settings link", "settings link LABEL",
         "opens a link of the page: an entry of the first page, or the pane's application list",
         link},
        {"settings keep", "settings keep ID on|off",
         "the application list's switch of that application (on keeps it)", keep},
        {"settings back", "settings back", "the navigation bar's back button", back},
        {"settings scroll", "settings scroll down|up", "scrolls the page by about a screen",
         scroll},
        {"expect settings", "expect settings TITLE|none",
         "the title of the page Settings shows in front", expectPage},
    };
}

}  // namespace sim
