#include "tools/sim/booted/Clients.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "device/settings/SettingsKeys.h"
#include "device/system/Trace.h"
#include "device/system/TraceEvents.h"
#include "tools/sim/CommandTable.h"
#include "tools/sim/Runner.h"
#include "tools/sim/Scenario.h"
#include "tools/sim/Session.h"
#include "tools/sim/booted/LastDevice.h"

namespace sim {
using Json = nlohmann::ordered_json;

namespace {

// Thrown when the device does not answer: none is booted there (kNoDevice), or the one that was
// went away (kEnvironmentFault).
struct NoAnswer : std::runtime_error {
    NoAnswer(ExitCode code, const std::string& why) : std::runtime_error(why), code(code) {}
    ExitCode code;
};

NoAnswer noDevice(const std::string& why) {
    return NoAnswer(kNoDevice, why);
}

NoAnswer wentAway(const std::string& why) {
    return NoAnswer(kEnvironmentFault, why);
}

std::string addressOf(const ClientTarget& target) {
    if (target.device) {
        const std::string& given = *target.device;
        return given.find("://") == std::string::npos ? "http://" + given : given;
    }
    if (std::optional<std::string> last = lastDevice()) return *last;
    throw noDevice("no device is booted (start one with: ferrowick-sim boot)");
}

class Connection {
  public:
    explicit Connection(const ClientTarget& target)
        : address_(addressOf(target)), client_(address_) {
        client_.set_connection_timeout(2);
        client_.set_read_timeout(60);
    }

    httplib::Result post(const std::string& path, const std::string& body) {
        return checked(client_.Post(path.c_str(), body, "text/plain"));
    }
    httplib::Result get(const std::string& path) { return checked(client_.Get(path.c_str())); }
    httplib::Client& client() { return client_; }
    const std::string& address() const { return address_; }

  private:
    httplib::Result checked(httplib::Result result) {
        if (result) return result;
        const std::string why = " (" + httplib::to_string(result.error()) + ")";
        // Nothing listens there; an error past the connection is a device that has gone.
        if (result.error() == httplib::Error::Connection)
            throw noDevice("no device is booted at " + address_ + why);
        throw wentAway("the device at " + address_ + " went away" + why);
    }
    std::string address_;
    httplib::Client client_;
};

// The device's answer to a line: its output to stdout, its error to stderr, its code.
int report(const httplib::Result& result) {
    const Json answer = Json::parse(result->body, nullptr, false);
    if (!answer.is_object()) {
        std::cerr << "ferrowick-sim: the device answered " << result->status << ": " << result->body
                  << '\n';
        return kLineError;
    }
    std::cout << answer.value("output", "");
    const std::string error = answer.value("error", "");
    if (!error.empty()) std::cerr << error << '\n';
    return answer.value("code", kLineError);
}

// Runs the request; a device that does not answer gives the code that says why.
template <class Request>
int asClient(Request request) {
    try {
        return request();
    } catch (const NoAnswer& missing) {
        std::cerr << "ferrowick-sim: " << missing.what() << '\n';
        return missing.code;
    }
}

std::string standardInput() {
    std::ostringstream text;
    text << std::cin.rdbuf();
    return text.str();
}

// The value as a scenario line writes it, or a message why it is no value of the type.
std::string typedValue(const std::string& type, const std::string& value) {
    if (type == "-bool") {
        for (const char* yes : {"true", "yes", "YES", "1"})
            if (value == yes) return "true";
        for (const char* no : {"false", "no", "NO", "0"})
            if (value == no) return "false";
        throw std::invalid_argument("\"" + value + "\" is no boolean (true, false, yes, no, 1, 0)");
    }
    const Value read = valueOf(Word{value, false});
    if (type == "-int") {
        if (!std::holds_alternative<long long>(read))
            throw std::invalid_argument("\"" + value + "\" is no integer");
        return value;
    }
    if (type == "-float") {
        if (std::holds_alternative<long long>(read))
            return describe(static_cast<double>(std::get<long long>(read)));
        if (!std::holds_alternative<double>(read))
            throw std::invalid_argument("\"" + value + "\" is no number");
        return value;
    }
    if (type == "-string") return quoted(value);
    throw std::invalid_argument("\"" + type + "\" is none of -bool, -int, -float, -string");
}

// Waits until `ready` holds, for at most the time given.
bool within(std::chrono::seconds limit, const std::function<bool()>& ready) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// One server-sent event: its kind and data.
struct SentEvent {
    std::string kind;
    std::string data;
};

// Cuts the stream into events as it arrives.
class EventReader {
  public:
    template <class OnEvent>
    void feed(const char* data, std::size_t length, OnEvent onEvent) {
        buffer_.append(data, length);
        for (std::size_t end; (end = buffer_.find("\n\n")) != std::string::npos;) {
            SentEvent event;
            std::istringstream lines(buffer_.substr(0, end));
            for (std::string line; std::getline(lines, line);) {
                if (line.starts_with("event: ")) event.kind = line.substr(7);
                if (line.starts_with("data: ")) event.data = line.substr(6);
            }
            buffer_.erase(0, end + 2);
            if (!event.kind.empty()) onEvent(event);
        }
    }

  private:
    std::string buffer_;
};

std::string traceLine(const Json& line, bool json) {
    if (json) return line.dump();
    const double seconds = line.value("t", 0.0);
    Json fields = Json::object();
    for (const auto& [key, value] : line.items()) {
        if (key != "t" && key != "event") fields[key] = value;
    }
    return device::readableLine(std::llround(seconds * device::kNanosecondsPerSecond),
                                line.value("event", ""), fields);
}

// The flags that write a value of the key's type, as `defaults write` spells them.
std::string flagsOf(device::settings::KeyType type) {
    switch (type) {
        case device::settings::KeyType::boolean:
            return "-bool";
        case device::settings::KeyType::number:
            return "-int|-float";
        case device::settings::KeyType::string:
            break;
    }
    return "-string";
}

// A settings key takes only the flags of its type, as the settings pane stores only values of
// it; a name that is no key is left for the pane to refuse, with its hint.
void requireFlagOfKey(const std::string& key, const std::string& flag) {
    const device::settings::SettingsKey* entry = device::settings::findSettingsKey(key);
    if (entry == nullptr) return;
    const std::string flags = flagsOf(entry->type);
    std::istringstream each(flags);
    for (std::string one; std::getline(each, one, '|');)
        if (one == flag) return;
    throw std::invalid_argument(
        key + " is a " + std::string(device::settings::typeName(entry->type)) + ", and " + flag +
        " writes none: defaults write " + key + " " + flags + " VALUE");
}

// A key with a dot is an application's identifier, a keep entry, which the settings pane writes
// with its own command; any other key is the settings pane's, checked by its type.
std::string defaultsWriteLine(const std::string& key, const std::optional<std::string>& type,
                              const std::string& value) {
    const bool keepEntry = key.find('.') != std::string::npos;
    if (!type) {
        throw std::invalid_argument(
            "\"" + key + "\" is written with its type: defaults write " + key +
            (keepEntry ? " -bool true (a keep entry is a boolean)"
                       : " -bool|-int|-float|-string VALUE (help prefs lists each key's type)"));
    }
    if (!keepEntry) {
        const std::string typed = typedValue(*type, value);
        requireFlagOfKey(key, *type);
        return "prefs set " + quoted(key) + " " + typed;
    }
    if (*type != "-bool")
        throw std::invalid_argument("\"" + key + "\" is a keep entry, a boolean: defaults write " +
                                    key + " -bool true|false");
    return (typedValue(*type, value) == "true" ? "prefs keep " : "prefs unkeep ") + quoted(key);
}

// The event of the trace's table that a mistyped name most likely meant.
const device::TraceEventSpec* closestEvent(const std::string& name) {
    return closestByEdits(
        device::traceEventSpecs(), [](const device::TraceEventSpec& spec) { return spec.name; },
        [&](const device::TraceEventSpec& spec) { return editDistance(name, spec.name); });
}

// Names no event that the trace records: a stream that waits for it would show nothing, ever.
bool requireTraceEvents(const std::vector<std::string>& events) {
    for (const std::string& name : events) {
        if (device::findTraceEventSpec(name) != nullptr) continue;
        const device::TraceEventSpec* closest = closestEvent(name);
        std::cerr << "ferrowick-sim log stream: \"" << name << "\" is no event of the trace ("
                  << (closest ? "did you mean " + std::string(closest->name) + "? " : "")
                  << "docs/trace.md lists every event)\n";
        return false;
    }
    return true;
}

// A feed refused by a device that serves (a 503: it has as many followers as it takes) is the
// device's failure; anything else there is no device.
int refusedFeed(const std::string& address, const httplib::Response& response) {
    const Json answer = Json::parse(response.body, nullptr, false);
    const std::string error = answer.is_object() ? answer.value("error", "") : "";
    if (response.status == 503 && !error.empty()) {
        std::cerr << "ferrowick-sim log stream: " << error << '\n';
        return kEnvironmentFault;
    }
    std::cerr << "ferrowick-sim log stream: " << address << " is no device (it answered "
              << response.status << (error.empty() ? "" : ": " + error) << ")\n";
    return kLineError;
}

}  // namespace

int execLines(const ClientTarget& target, const std::string& lines) {
    const std::string text = lines == "-" ? standardInput() : lines;
    return asClient([&]() -> int { return report(Connection(target).post("/exec", text)); });
}

int screenshot(const ClientTarget& target, const std::string& file) {
    try {
        requirePngName(file);
    } catch (const std::invalid_argument& bad) {
        std::cerr << "ferrowick-sim screenshot: " << bad.what() << '\n';
        return kLineError;
    }
    return asClient([&]() -> int {
        httplib::Result result = Connection(target).get("/screen.png");
        if (result->status != 200) return report(result);
        std::ofstream out(file, std::ios::binary);
        out << result->body;
        if (!out.flush()) {
            std::cerr << "ferrowick-sim: cannot write " << file << '\n';
            return kLineError;
        }
        return kAllHeld;
    });
}

int defaultsRead(const ClientTarget& target, const std::optional<std::string>& key) {
    return asClient([&]() -> int {
        const Json state = Json::parse(Connection(target).get("/state")->body, nullptr, false);
        const Json settings = state.is_object() ? state.value("settings", Json::object()) : Json();
        if (!key) {
            for (const auto& [name, value] : settings.items())
                std::cout << name << " = " << value.dump() << '\n';
            return kAllHeld;
        }
        if (!settings.contains(*key)) {
            std::cerr << "ferrowick-sim: the settings file holds no " << *key << '\n';
            return kExpectationFailed;
        }
        std::cout << settings[*key].dump() << '\n';
        return kAllHeld;
    });
}

int defaultsWrite(const ClientTarget& target, const std::string& key,
                  const std::optional<std::string>& type, const std::string& value) {
    std::string line;
    try {
        // The change travels as one scenario line, which a line break would end.
        for (const auto& [what, text] : {std::pair{"key", &key}, std::pair{"value", &value}}) {
            if (text->find('\n') != std::string::npos)
                throw std::invalid_argument(std::string("the ") + what +
                                            " holds a newline, which no setting written here may");
        }
        line = defaultsWriteLine(key, type, value);
    } catch (const std::invalid_argument& bad) {
        std::cerr << "ferrowick-sim defaults write: " << bad.what() << '\n';
        return kLineError;
    }
    return execLines(target, line);
}

namespace {

// How a followed feed ended: refused (with the exit code that says so), or by the device's end,
// which its last message names ("shutdown", "erase", "restart").
struct FeedEnd {
    std::optional<int> refusedCode;
    std::string by;
};

FeedEnd followFeed(Connection& connection, const std::string& path,
                   const std::function<bool(const std::string&)>& wanted, bool json) {
    EventReader reader;
    FeedEnd end;
    // What answered, when it was no feed of a device.
    std::optional<httplib::Response> refused;
    httplib::Result result = connection.client().Get(
        path,
        [&](const httplib::Response& response) {
            if (response.status == 200 &&
                response.get_header_value("Content-Type").starts_with("text/event-stream"))
                return true;
            refused = response;
            return true;
        },
        [&](const char* data, std::size_t length) {
            if (refused) {
                refused->body.append(data, length);
                return refused->body.size() < 64 * 1024;
            }
            reader.feed(data, length, [&](const SentEvent& event) {
                const Json line = Json::parse(event.data, nullptr, false);
                if (event.kind == "ended" && line.is_object()) end.by = line.value("by", "");
                if (event.kind != "trace") return;
                if (!line.is_object() || !wanted(line.value("event", ""))) return;
                std::cout << traceLine(line, json) << std::endl;
            });
            return true;
        });
    if (refused) return FeedEnd{refusedFeed(connection.address(), *refused), ""};
    if (!result && result.error() == httplib::Error::Connection)
        throw noDevice("no device is booted at " + connection.address());
    // The feed ends cleanly when the device shuts down; a cut one means it went away.
    if (!result)
        throw wentAway("the device at " + connection.address() + " went away (" +
                       httplib::to_string(result.error()) + ")");
    return end;
}

// After an erase or a restart: the device at the address goes, then answers again once booted
// afresh.
bool bootedAgain(Connection& connection) {
    within(std::chrono::seconds(10), [&] { return !connection.client().Get("/state"); });
    return within(std::chrono::seconds(30),
                  [&] { return static_cast<bool>(connection.client().Get("/state")); });
}

}  // namespace

int logStream(const ClientTarget& target, const std::vector<std::string>& events, bool json) {
    if (!requireTraceEvents(events)) return kLineError;
    auto wanted = [&](const std::string& name) {
        return events.empty() || std::find(events.begin(), events.end(), name) != events.end();
    };
    return asClient([&]() -> int {
        Connection connection(target);
        // An erased device boots again on the same port, and a restarted SpringBoard comes up
        // there: either is followed from its first event.
        for (std::string path = "/events";; path = "/events?from=0") {
            const FeedEnd end = followFeed(connection, path, wanted, json);
            if (end.refusedCode) return *end.refusedCode;
            if (end.by != "erase" && end.by != "restart") return kAllHeld;
            std::cerr << (end.by == "erase"
                              ? "ferrowick-sim log stream: the device was erased; following it "
                                "as it boots again\n"
                              : "ferrowick-sim log stream: SpringBoard restarted; following the "
                                "new one\n");
            if (!bootedAgain(connection))
                throw wentAway("the device at " + connection.address() +
                               " did not come back after its " + end.by);
        }
    });
}

int shutdown(const ClientTarget& target) {
    return asClient([&]() -> int {
        Connection connection(target);
        const int code = report(connection.post("/shutdown", ""));
        // Done once the device no longer answers.
        within(std::chrono::seconds(10), [&] { return !connection.client().Get("/state"); });
        return code;
    });
}

namespace {
// Sends the request that ends the device process, and waits until the next one serves on the
// same address, so that the client's next request finds it.
int endAndAwaitTheNext(const ClientTarget& target, const char* client, const char* path,
                       const std::string& body) {
    return asClient([&]() -> int {
        Connection connection(target);
        const int code = report(connection.post(path, body));
        if (code != 0) return code;  // refused: the process goes on
        if (!bootedAgain(connection)) {
            std::cerr << "ferrowick-sim " << client << ": the device did not come back\n";
            return kExpectationFailed;
        }
        return code;
    });
}
}  // namespace

int erase(const ClientTarget& target) {
    return endAndAwaitTheNext(target, "erase", "/erase", "");
}

int respring(const ClientTarget& target) {
    return endAndAwaitTheNext(target, "respring", "/exec", "respring");
}

int install(const ClientTarget& target, const std::string& package) {
    const std::string file = std::filesystem::absolute(package).lexically_normal().string();
    return endAndAwaitTheNext(target, "install", "/exec", "package install " + quoted(file));
}

}  // namespace sim
