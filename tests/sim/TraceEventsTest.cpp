// The trace as a documented interface: the one list of events and fields is what the code
// records, every event carries exactly its listed fields, docs/trace.md shows the same list, and
// the readable trace names what numbers stand for.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "device/system/TraceEvents.h"
#include "tests/support/DocumentSections.h"
#include "tests/support/HostFiles.h"
#include "tests/support/SimProcess.h"

namespace {
namespace fs = std::filesystem;

std::set<std::string> listedNames() {
    std::set<std::string> names;
    for (const device::TraceEventSpec& spec : device::traceEventSpecs())
        names.insert(std::string(spec.name));
    return names;
}

// Every event name that a record call of the device or the simulator spells out.
std::set<std::string> recordedInTheSources() {
    const std::regex call(R"re((?:record|recordButtonEvent)\(\s*"([a-z-]+)")re");
    std::set<std::string> names;
    for (const char* folder : {"device", "tools/sim"}) {
        for (const auto& entry :
             fs::recursive_directory_iterator(fs::path(FERROWICK_SOURCE_DIR) / folder)) {
            if (entry.path().extension() != ".cpp") continue;
            std::string text = testing_support::fileContents(entry.path());
            for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it)
                names.insert((*it)[1]);
        }
    }
    return names;
}

TEST(TraceEventsTest, TheListNamesExactlyTheEventsTheCodeRecords) {
    EXPECT_EQ(recordedInTheSources(), listedNames());
}

// Steps that make every kind of event at least once; the last expect fails on purpose.
constexpr const char* kEveryEvent = R"(device ios 8.4
app install com.example.mail "Mail app" scheme mail
prefs set enable true
prefs set isAction true
prefs set urlScheme "mail:inbox"
app launch com.example.mail
media play com.example.mail
media stop
orientation landscape-left
switcher show
hold kill
wait 1
switcher show
switcher tap com.example.mail
file garbage
file delete
notify com.example.ping
organiser library present
organiser prefs garbage
lock
switch off
wait 1.35
alert ok
unlock
settings open Ferrowick
settings toggle AutoHide
settings link "Kept applications"
settings keep com.example.mail on
controlcenter show
switch hold
switch apply 5
app home
app home
expect front com.example.notes
)";

TEST(TraceEventsTest, EveryEventCarriesExactlyItsListedFieldsInOrder) {
    fs::path examples = fs::path(FERROWICK_SOURCE_DIR) / "examples";
    std::vector<std::string> arguments{"run", "--json", "--out", fs::temp_directory_path().string(),
                                       "-"};
    for (const auto& entry : fs::directory_iterator(examples))
        arguments.push_back(entry.path().string());
    testing_support::SimResult result = testing_support::runSim(arguments, kEveryEvent);
    EXPECT_EQ(result.code, 1) << result.err;
    std::set<std::string> seen;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        nlohmann::ordered_json event = nlohmann::ordered_json::parse(line);
        std::string name = event["event"];
        seen.insert(name);
        const device::TraceEventSpec* spec = device::findTraceEventSpec(name);
        ASSERT_NE(spec, nullptr) << "not in the list: " << line;
        std::vector<std::string> fields;
        for (const auto& [key, value] : event.items())
            if (key != "t" && key != "event") fields.push_back(key);
        EXPECT_EQ(fields, std::vector<std::string>(spec->fields.begin(), spec->fields.end()))
            << line;
    }
    for (const char* name : {"scenario-started", "expect-failed", "orientation", "url-opened",
                             "settings-deleted", "switch-alternate", "alert-dismissed",
                             "settings-page", "settings-value", "settings-changed"})
        EXPECT_EQ(seen.count(name), 1u) << name << " was never seen";
    EXPECT_NE(
        result.out.find(
            R"("event":"expect-failed","file":"stdin","line":34,"expected":"com.example.notes","seen":"none"})"),
        std::string::npos)
        << result.out;
}

TEST(TraceEventsTest, TheDocumentListsTheSameEvents) {
    EXPECT_EQ(testing_support::documentSection("docs/trace.md", "trace events"),
              device::traceEventsMarkdown())
        << "put this between the trace-events markers of docs/trace.md:\n"
        << device::traceEventsMarkdown();
}

TEST(TraceEventsTest, ReadableValuesNameNumbersAndQuoteTexts) {
    using json = nlohmann::ordered_json;
    struct Case {
        const char* event;
        const char* field;
        json value;
        const char* reads;
    } cases[] = {
        {"button-added", "mask", 9, "flexible-left|flexible-top"},
        {"button-added", "mask", 12, "flexible-right|flexible-top"},
        {"button-added", "mask", 0, "none"},
        {"switch-applied", "state", 0, "off"},
        {"switch-applied", "state", 1, "on"},
        {"switch-applied", "state", 5, "5"},
        {"orientation", "orientation", 4, "landscape-left"},
        {"orientation", "orientation", 3, "landscape-right"},
        {"alert-dismissed", "index", 0, "0"},
        {"alert-shown", "title", "Device locked!", "\"Device locked!\""},
        {"url-opened", "pane", "", "\"\""},
        {"url-opened", "pane", nullptr, "null"},
        {"app-quit", "app", "com.example.mail", "com.example.mail"},
        {"alert-shown", "buttons", json::array({"OK", "Not now"}), "[OK,\"Not now\"]"},
        // dyld's reasons run over lines; the event stays one.
        {"library-skipped", "reason", "Did find:\n\tx: \"y\\z\"\r",
         "\"Did find:\\n\\tx: \\\"y\\\\z\\\"\\r\""},
        {"library-skipped", "reason", "one\nline", "\"one\\nline\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(device::readableFieldValue(c.event, c.field, c.value), c.reads)
            << c.event << "." << c.field;
}

}  // namespace
