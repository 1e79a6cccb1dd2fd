// The Settings application: a stack of pages over the panes of PreferenceLoader's folder.
#include "device/settings/SettingsApp.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "device/screen/SettingsLayout.h"
#include "device/settings/SettingsPane.h"
#include "device/settings/Specifiers.h"
#include "device/springboard/SpringBoard.h"
#include "device/system/RunLoop.h"
#include "device/system/TextCheck.h"
#include "device/system/Trace.h"
#include "device/uikit/UIKit.h"
#include "host/FoundationCalls.h"
#include "host/UIKitCalls.h"

namespace device::settings {
namespace sb = springboard;
using screen::SettingsRow;

namespace {

constexpr const char* kSettingsApp = "settings-app";
constexpr const char* kAppList = "applist";

struct Level {
    enum class Kind { list, pane, appList };
    Kind kind = Kind::list;
    std::string entry;  // the pane's entry label
    std::string link;   // the application list's link label
    double scroll = 0;
};

std::vector<Level>& stack() {
    static std::vector<Level> levels{Level{}};
    return levels;
}

Level& top() {
    return stack().back();
}

const char* kindName(Level::Kind kind) {
    switch (kind) {
        case Level::Kind::list:
            return "list";
        case Level::Kind::pane:
            return "pane";
        case Level::Kind::appList:
            break;
    }
    return "app-list";
}

// ---- The files behind the pages

const Pane* findPane(const std::vector<Pane>& panes, const std::string& entry) {
    for (const Pane& pane : panes)
        if (pane.entry == entry) return &pane;
    return nullptr;
}

std::optional<Pane> paneNamed(const std::string& entry) {
    const std::vector<Pane> panes = installedPanes();
    const Pane* pane = findPane(panes, entry);
    return pane ? std::optional<Pane>(*pane) : std::nullopt;
}

Pane requirePane(const std::string& entry) {
    std::optional<Pane> pane = paneNamed(entry);
    if (!pane) throw std::invalid_argument("Settings lists no entry \"" + entry + "\"");
    return std::move(*pane);
}

const Specifier* appListLink(const Pane& pane, const std::string& label) {
    for (const Specifier& item : pane.items)
        if (item.type == CellType::appList && item.label == label) return &item;
    return nullptr;
}

// ---- Values, read through the cell's domain

enum class Source { domain, fallback, none };

struct CellValue {
    std::optional<PlainValue> value;
    Source source = Source::none;
};

CellValue cellValue(const Specifier& cell, StoreReader& stores) {
    if (const std::optional<std::string> store = domainStorePath(cell.defaults)) {
        if (std::optional<PlainValue> stored = stores.value(*store, cell.key))
            return {std::move(stored), Source::domain};
    }
    if (cell.fallback) return {cell.fallback, Source::fallback};
    return {};
}

std::string shownText(const std::optional<PlainValue>& value) {
    if (!value) return "";
    return std::visit(
        [](const auto& held) -> std::string {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return held;
            } else if constexpr (std::is_same_v<T, bool>) {
                return held ? "1" : "0";
            } else {
                std::ostringstream text;
                text << held;
                return text.str();
            }
        },
        *value);
}

FieldValue fieldOf(const std::optional<PlainValue>& value) {
    if (!value) return nullptr;
    return std::visit([](const auto& held) { return FieldValue(held); }, *value);
}

void traceRead(const std::string& key, const CellValue& read) {
    static const char* const names[] = {"domain", "default", "none"};
    trace().record("settings-value", {{"key", key},
                                      {"value", fieldOf(read.value)},
                                      {"from", names[static_cast<int>(read.source)]}});
}

// Whether the list shows the application kept: its entry read as a switch reads it, or the
// list's default.
CellValue appKept(const AppListOptions& options, const std::string& bundleId, StoreReader& stores) {
    const std::optional<PlainValue> stored =
        stores.value(options.settingsPath, options.keyPrefix + bundleId);
    if (stored) return {settingIsOn(stored), Source::domain};
    return {options.defaultValue, Source::fallback};
}

// ---- The pages

using Groups = std::vector<screen::SettingsGroup>;

Groups listGroups(const std::vector<Pane>& panes) {
    auto plain = [](const char* label) {
        return SettingsRow{SettingsRow::Kind::plain, label, "", false, ""};
    };
    Groups groups{{"", {plain("Airplane Mode"), plain("Wi-Fi"), plain("Bluetooth")}, ""},
                  {"", {plain("General"), plain("Privacy")}, ""},
                  {"", {}, ""}};
    for (const Pane& pane : panes)
        groups.back().rows.push_back({SettingsRow::Kind::link, pane.entry, "", false, ""});
    return groups;
}

SettingsRow rowOf(const Specifier& item, StoreReader& stores, bool traced) {
    switch (item.type) {
        case CellType::toggle:
        case CellType::text: {
            const CellValue read = cellValue(item, stores);
            if (traced) traceRead(item.key, read);
            if (item.type == CellType::toggle)
                return {SettingsRow::Kind::toggle, item.label, item.key, settingIsOn(read.value),
                        ""};
            return {SettingsRow::Kind::text, item.label, item.key, false, shownText(read.value)};
        }
        case CellType::link:
        case CellType::appList:
            return {SettingsRow::Kind::link, item.label, "", false, ""};
        case CellType::group:
        case CellType::other:
            break;
    }
    return {SettingsRow::Kind::plain, item.label, "", false, ""};
}

// Specifiers before the first group cell form a group without a header, as in the framework.
Groups paneGroups(const Pane& pane, StoreReader& stores, bool traced) {
    Groups groups;
    for (const Specifier& item : pane.items) {
        if (item.type == CellType::group) {
            groups.push_back({item.label, {}, item.footer});
            continue;
        }
        if (groups.empty()) groups.push_back({});
        groups.back().rows.push_back(rowOf(item, stores, traced));
    }
    return groups;
}

// Each section lists the installed applications its predicate takes, by name.
Groups appListGroups(const AppListOptions& options, StoreReader& stores, bool traced) {
    std::vector<InstalledApp> apps = sb::installedApps();
    std::stable_sort(apps.begin(), apps.end(),
                     [](const InstalledApp& a, const InstalledApp& b) { return a.name < b.name; });
    Groups groups;
    for (const AppListSection& section : options.sections) {
        screen::SettingsGroup group{section.title, {}, section.footer};
        for (const InstalledApp& app : apps) {
            if (section.systemApplications &&
                *section.systemApplications != sb::isSystemApplication(app.bundleId))
                continue;
            const CellValue kept = appKept(options, app.bundleId, stores);
            if (traced) traceRead(options.keyPrefix + app.bundleId, kept);
            group.rows.push_back(
                {SettingsRow::Kind::app, app.name, app.bundleId, std::get<bool>(*kept.value), ""});
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

std::string titleOf(const Level& level, const std::vector<Pane>& panes) {
    if (level.kind == Level::Kind::list) return "Settings";
    if (level.kind == Level::Kind::appList) return level.link;
    const Pane* pane = findPane(panes, level.entry);
    return pane ? pane->title : level.entry;
}

// The page of a level, traced when it is shown, with every value it reads; a pane taken away
// since it opened shows empty. The page reads each file once, and what it read goes as soon as
// it is built, so its cost is linear in its cells.
screen::SettingsPage pageOf(const Level& level, bool traced) {
    host::AutoreleasePool pool;
    const std::vector<Pane> panes = installedPanes();
    screen::SettingsPage page{titleOf(level, panes), "", {}, level.scroll};
    if (traced)
        trace().record("settings-page", {{"title", page.title}, {"page", kindName(level.kind)}});
    if (stack().size() > 1 && &level == &stack().back())
        page.back = titleOf(stack()[stack().size() - 2], panes);
    if (level.kind == Level::Kind::list) {
        page.groups = listGroups(panes);
        return page;
    }
    const Pane* pane = findPane(panes, level.entry);
    if (!pane) return page;
    StoreReader stores;
    if (level.kind == Level::Kind::pane) {
        page.groups = paneGroups(*pane, stores, traced);
    } else if (const Specifier* link = appListLink(*pane, level.link)) {
        page.groups = appListGroups(link->appList, stores, traced);
    }
    return page;
}

void showTop() {
    pageOf(top(), true);
}

void push(Level level) {
    stack().push_back(std::move(level));
    showTop();
}

// ---- Scrolling

struct ScreenSize {
    double width;
    double height;
};

ScreenSize screenSize() {
    const bool landscape = host::isLandscape(statusBarOrientation());
    const double w = profile().screenWidth;
    const double h = profile().screenHeight;
    return landscape ? ScreenSize{h, w} : ScreenSize{w, h};
}

void clampScroll(Level& level, const screen::SettingsPage& page) {
    const ScreenSize size = screenSize();
    const double most = screen::settingsMaxScroll(page, size.width, size.height);
    level.scroll = std::clamp(level.scroll, 0.0, most);
}

// Scrolls the top page so that the row with `key` (or label) is wholly in view, as the user
// scrolls to a row before touching it.
void scrollTo(const std::string& key, const std::string& label) {
    const screen::SettingsPage page = pageOf(top(), false);
    const screen::SettingsLayout layout = screen::settingsLayout(page, screenSize().width);
    for (const screen::SettingsRowPlace& place : layout.rows) {
        const SettingsRow& row = page.groups[place.group].rows[place.row];
        if ((!key.empty() && row.key == key) || (key.empty() && row.label == label)) {
            const double bottom = screenSize().height;
            if (place.frame.y < screen::kSettingsBarBottom)
                top().scroll -= screen::kSettingsBarBottom - place.frame.y;
            else if (place.frame.y + place.frame.height > bottom)
                top().scroll += place.frame.y + place.frame.height - bottom;
            clampScroll(top(), page);
            return;
        }
    }
}

// ---- Checks made before an event

bool settingsInFront() {
    return sb::frontApp() == sb::kSettingsBundleId && !sb::switcherShowing() && !sb::deviceLocked();
}

void requireInFront() {
    if (!settingsInFront())
        throw std::logic_error("Settings is not in front: settings open brings it there");
}

Pane requireOnPane() {
    requireInFront();
    if (top().kind != Level::Kind::pane)
        throw std::logic_error("Settings shows no pane: settings open ENTRY opens one");
    return requirePane(top().entry);
}

const Specifier& requireCell(const Pane& pane, const std::string& key, CellType type) {
    for (const Specifier& item : pane.items)
        if (item.type == type && item.key == key) return item;
    const char* kind = type == CellType::toggle ? "switch" : "text";
    throw std::invalid_argument("the pane " + pane.title + " has no " + kind + " cell of \"" + key +
                                "\"");
}

std::string requireStore(const Specifier& cell) {
    std::optional<std::string> store = domainStorePath(cell.defaults);
    if (!store)
        throw std::invalid_argument("the cell of \"" + cell.key +
                                    "\" names no preferences domain (\"" + cell.defaults + "\")");
    return *store;
}

// What a keyboard can type: the number keyboard digits, a point and a minus sign; the address
// keyboard no spaces.
void requireTypeable(const Specifier& cell, const std::string& text) {
    if (std::optional<std::string> fault = textFault(text))
        throw std::invalid_argument("the text holds " + *fault);
    if (cell.keyboard == "numbers" && !std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= '0' && c <= '9') || c == '.' || c == '-';
        }))
        throw std::invalid_argument("the cell of \"" + cell.key +
                                    "\" has the number keyboard: it types digits, '.' and '-'");
    if (cell.keyboard == "URL" && text.find(' ') != std::string::npos)
        throw std::invalid_argument("the cell of \"" + cell.key +
                                    "\" has the address keyboard: it types no spaces");
}

// Where a change goes: the store, who writes it, and the notification posted after.
struct Destination {
    std::string store;
    const char* by;
    std::string notification;
};

void change(const std::string& cell, const std::string& key, const PlainValue& value,
            const Destination& to) {
    trace().record("settings-changed", {{"key", key}, {"value", fieldOf(value)}, {"cell", cell}});
    writeStoredValue(to.store, key, value, to.by, to.notification);
}

void change(const Specifier& cell, const std::string& store, const PlainValue& value) {
    change(cell.cell, cell.key, value, {store, kSettingsApp, cell.notification});
}

// The pane's entry that an address names: "root=X" or, under the organiser, "path=X".
std::string entryOfAddress(const std::string& address) {
    std::string root;
    std::string path;
    std::istringstream parts(address);
    for (std::string part; std::getline(parts, part, '&');) {
        if (part.starts_with("root=")) root = part.substr(5);
        if (part.starts_with("path=")) path = part.substr(5);
    }
    return path.empty() ? root : path;
}

}  // namespace

void showSettingsAddress(const std::string& address) {
    stack().assign(1, Level{});
    const std::string entry = entryOfAddress(address);
    if (!entry.empty() && paneNamed(entry)) {
        push({Level::Kind::pane, entry, "", 0});
        return;
    }
    showTop();
}

void openSettings(const std::string& entry) {
    host::AutoreleasePool pool;  // for the checks made before the event
    if (!entry.empty()) requirePane(entry);
    if (sb::deviceLocked())
        throw std::logic_error("the device is locked: unlock it to open Settings");
    runLoop().deliver([&] {
        sb::launchApp(sb::kSettingsBundleId);
        showSettingsAddress(entry.empty() ? "" : "root=" + entry);
    });
}

void settingsToggle(const std::string& key) {
    host::AutoreleasePool pool;  // for the checks made before the event
    const Pane pane = requireOnPane();
    const Specifier& cell = requireCell(pane, key, CellType::toggle);
    const std::string store = requireStore(cell);
    runLoop().deliver([&] {
        scrollTo(key, "");
        StoreReader stores;
        change(cell, store, !settingIsOn(cellValue(cell, stores).value));
    });
}

void settingsType(const std::string& key, const std::string& text) {
    host::AutoreleasePool pool;  // for the checks made before the event
    const Pane pane = requireOnPane();
    const Specifier& cell = requireCell(pane, key, CellType::text);
    const std::string store = requireStore(cell);
    requireTypeable(cell, text);
    runLoop().deliver([&] {
        scrollTo(key, "");
        change(cell, store, text);
    });
}

void settingsLink(const std::string& label) {
    host::AutoreleasePool pool;  // for the checks made before the event
    requireInFront();
    const Level here = top();
    if (here.kind == Level::Kind::list) {
        requirePane(label);
        runLoop().deliver([&] {
            scrollTo("", label);
            push({Level::Kind::pane, label, "", 0});
        });
        return;
    }
    if (here.kind == Level::Kind::appList)
        throw std::invalid_argument("the application list has no links");
    const Pane pane = requirePane(here.entry);
    const Specifier* link = appListLink(pane, label);
    if (link == nullptr)
        throw std::invalid_argument("the pane " + pane.title + " has no link \"" + label +
                                    "\" to the application list");
    runLoop().deliver([&] {
        scrollTo("", label);
        push({Level::Kind::appList, here.entry, label, 0});
    });
}

void settingsKeep(const std::string& bundleId, bool keep) {
    host::AutoreleasePool pool;  // for the checks made before the event
    requireInFront();
    if (top().kind != Level::Kind::appList)
        throw std::logic_error(
            "Settings shows no application list: settings link LABEL opens it from its pane");
    const Pane pane = requirePane(top().entry);
    const Specifier* link = appListLink(pane, top().link);
    if (link == nullptr)
        throw std::logic_error("the application list's link is gone from its pane");
    const AppListOptions options = link->appList;
    if (!options.settingsPath.starts_with('/'))
        throw std::invalid_argument("the application list's ALSettingsPath is no absolute path");
    bool listed = false;
    for (const screen::SettingsGroup& group : pageOf(top(), false).groups)
        for (const SettingsRow& row : group.rows) listed |= row.key == bundleId;
    if (!listed) throw std::invalid_argument("the application list shows no \"" + bundleId + "\"");
    runLoop().deliver([&] {
        scrollTo(bundleId, "");
        change("ALSwitchCell", options.keyPrefix + bundleId, keep,
               {options.settingsPath, kAppList, options.notification});
    });
}

void settingsBack() {
    requireInFront();
    if (stack().size() == 1) throw std::logic_error("Settings shows its first page: no way back");
    runLoop().deliver([] {
        stack().pop_back();
        showTop();
    });
}

void settingsScroll(int screens) {
    requireInFront();
    runLoop().deliver([screens] {
        top().scroll += screens * (screenSize().height - screen::kSettingsBarBottom) * 0.8;
        clampScroll(top(), pageOf(top(), false));
    });
}

std::optional<screen::SettingsPage> settingsPage() {
    host::AutoreleasePool pool;  // for the checks made before the event
    if (!settingsInFront()) return std::nullopt;
    screen::SettingsPage page = pageOf(top(), false);
    clampScroll(top(), page);
    page.scroll = top().scroll;
    return page;
}

}  // namespace device::settings
