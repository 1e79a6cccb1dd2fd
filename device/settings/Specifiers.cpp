// The settings panes of PreferenceLoader's folder, read into specifiers.
#include "device/settings/Specifiers.h"

#include <algorithm>
#include <map>

#include "device/foundation/Foundation.h"
#include "device/foundation/PlistTree.h"
#include "device/system/FileSystem.h"

namespace device::settings {

namespace {

// A dictionary's entries by key; values that are no dictionary give none.
class Dictionary {
  public:
    explicit Dictionary(id dictionary) {
        for (const auto& [key, value] : entriesOf(dictionary)) entries_[textOf(key)] = value;
    }
    id object(const std::string& key) const {
        auto found = entries_.find(key);
        return found == entries_.end() ? nil : found->second;
    }
    std::optional<PlainValue> plain(const std::string& key) const {
        return plainValueOf(object(key));
    }
    // A string's text; "" for a missing key or a value of another kind.
    std::string text(const std::string& key) const {
        id value = object(key);
        return isString(value) ? textOf(value) : std::string();
    }
    // A boolean or a number as the Preferences framework takes it (boolValue); false else.
    bool flag(const std::string& key) const {
        const std::optional<PlainValue> value = plain(key);
        if (!value) return false;
        if (const bool* on = std::get_if<bool>(&*value)) return *on;
        if (const long long* number = std::get_if<long long>(&*value)) return *number != 0;
        if (const double* number = std::get_if<double>(&*value)) return *number != 0;
        return false;
    }

  private:
    std::map<std::string, id> entries_;
};

// "isSystemApplication = TRUE" and "= FALSE", the predicates that tell the phone's own
// applications from the user's; another predicate lists nothing, as no application matches.
std::optional<bool> systemPredicate(const std::string& predicate, bool* understood) {
    std::string squeezed;
    for (char c : predicate)
        if (c != ' ') squeezed += c;
    *understood = true;
    if (squeezed.empty()) return std::nullopt;
    for (const char* yes : {"isSystemApplication=TRUE", "isSystemApplication=YES"})
        if (squeezed == yes) return true;
    for (const char* no : {"isSystemApplication=FALSE", "isSystemApplication=NO"})
        if (squeezed == no) return false;
    *understood = false;
    return std::nullopt;
}

AppListOptions appListOptions(const Dictionary& item) {
    AppListOptions options;
    options.settingsPath = item.text("ALSettingsPath");
    options.keyPrefix = item.text("ALSettingsKeyPrefix");
    options.notification = item.text("ALChangeNotification");
    options.defaultValue = item.flag("ALSettingsDefaultValue");
    for (id descriptor : elementsOf(item.object("ALSectionDescriptors"))) {
        const Dictionary section(descriptor);
        bool understood = true;
        const std::optional<bool> system = systemPredicate(section.text("predicate"), &understood);
        if (!understood) continue;
        options.sections.push_back({section.text("title"), section.text("footer-title"), system});
    }
    return options;
}

CellType typeOf(const std::string& cell, const Dictionary& item) {
    if (cell == "PSGroupCell") return CellType::group;
    if (cell == "PSSwitchCell") return CellType::toggle;
    if (cell == "PSEditTextCell" || cell == "PSSecureEditTextCell") return CellType::text;
    if (cell == "PSLinkCell")
        return item.text("bundle") == "AppList" && item.flag("isController") ? CellType::appList
                                                                             : CellType::link;
    return CellType::other;
}

Specifier specifierOf(id dictionary) {
    const Dictionary item(dictionary);
    Specifier specifier;
    specifier.cell = item.text("cell");
    specifier.type = typeOf(specifier.cell, item);
    specifier.label = item.text("label");
    specifier.key = item.text("key");
    specifier.defaults = item.text("defaults");
    specifier.fallback = item.plain("default");
    specifier.notification = item.text("PostNotification");
    specifier.footer = item.text("footerText");
    specifier.keyboard = item.text("keyboard");
    specifier.autoCaps = item.text("autoCaps");
    if (specifier.type == CellType::appList) specifier.appList = appListOptions(item);
    return specifier;
}

std::optional<Pane> paneOf(const std::string& path) {
    const std::optional<std::string> bytes = fileSystem().peek(path, kMaxPlistFileBytes);
    if (!bytes) return std::nullopt;
    const Dictionary root(parseDictionary(*bytes, false));
    const Dictionary entry(root.object("entry"));
    Pane pane{path, entry.text("label"), root.text("title"), {}};
    if (pane.entry.empty()) return std::nullopt;
    if (pane.title.empty()) pane.title = pane.entry;
    for (id item : elementsOf(root.object("items"))) pane.items.push_back(specifierOf(item));
    return pane;
}

}  // namespace

std::vector<Pane> installedPanes() {
    std::vector<FolderEntry> files = fileSystem().list(kPreferenceLoaderFolder);
    std::sort(files.begin(), files.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    std::vector<Pane> panes;
    for (const FolderEntry& file : files) {
        if (file.kind != FolderEntry::Kind::file || !file.name.ends_with(".plist")) continue;
        if (auto pane = paneOf(std::string(kPreferenceLoaderFolder) + "/" + file.name))
            panes.push_back(std::move(*pane));
    }
    return panes;
}

std::optional<std::string> domainStorePath(const std::string& domain) {
    if (domain.empty() || domain.front() == '.') return std::nullopt;
    for (char c : domain) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!allowed) return std::nullopt;
    }
    return preferencesStorePath(domain);
}

}  // namespace device::settings
