#include "tools/sim/booted/DeviceServer.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tools/sim/ExitCodes.h"
#include "tools/sim/booted/BootedDevice.h"

namespace sim {
using Json = nlohmann::ordered_json;

namespace {

HttpResponse jsonResponse(int status, const Json& body) {
    // A text of the device that is no UTF-8 (a settings file another program wrote) is
    // answered with replacement characters rather than not at all.
    return HttpResponse{status,
                        "application/json",
                        {},
                        body.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"};
}

HttpResponse refusal(int status, const std::string& why) {
    return jsonResponse(status, {{"code", kLineError}, {"output", ""}, {"error", why}});
}

HttpResponse outcomeResponse(const Outcome& outcome) {
    return jsonResponse(
        outcome.code == kLineError ? 400 : 200,
        {{"code", outcome.code}, {"output", outcome.output}, {"error", outcome.error}});
}

// A page of another site may not drive the device: neither through a name that resolves to
// this machine (the Host) nor by posting from its own page (the Origin).
bool fromThisServer(const HttpRequest& request, int port) {
    const std::string ours = ":" + std::to_string(port);
    const std::string host = request.header("host").value_or("");
    if (host != "127.0.0.1" + ours && host != "localhost" + ours) return false;
    const std::optional<std::string> origin = request.header("origin");
    return !origin || *origin == "http://127.0.0.1" + ours || *origin == "http://localhost" + ours;
}

std::string contentTypeOf(const std::filesystem::path& file) {
    const std::string ending = file.extension().string();
    if (ending == ".html") return "text/html; charset=utf-8";
    if (ending == ".css") return "text/css; charset=utf-8";
    if (ending == ".js") return "text/javascript; charset=utf-8";
    if (ending == ".png") return "image/png";
    return "application/octet-stream";
}

// The page's files, read once: the files of the folder itself, nothing below or beside it.
std::map<std::string, HttpResponse> pageFiles(const std::filesystem::path& web) {
    std::map<std::string, HttpResponse> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(web, error)) {
        if (!entry.is_regular_file(error)) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        files["/" + entry.path().filename().string()] =
            HttpResponse{200, contentTypeOf(entry.path()), {}, text.str()};
    }
    if (files.count("/index.html")) files["/"] = files["/index.html"];
    return files;
}

// One server-sent event: "id", "event" and "data" lines, then a blank line.
std::string eventText(const FeedMessage& message) {
    return "id: " + std::to_string(message.number) + "\nevent: " + message.kind +
           "\ndata: " + message.data + "\n\n";
}

// A client following the feed: it costs no thread, only its place in the feed.
class Follower : public HttpStream {
  public:
    Follower(const EventFeed& feed, std::size_t next) : feed_(feed), next_(next) {}

    std::optional<std::string> more(bool idle) override {
        // A feed that closed is over once its follower has had what it kept.
        const bool closed = feed_.closed();
        const std::vector<FeedMessage> messages = feed_.since(next_, kBatch);
        if (messages.empty() && closed) return std::nullopt;
        // A comment line when nothing happened, so that a client gone is noticed.
        if (messages.empty()) return idle ? ": idle\n\n" : "";
        std::string text;
        for (const FeedMessage& message : messages) text += eventText(message);
        next_ = messages.back().number + 1;
        return text;
    }

  private:
    static constexpr std::size_t kBatch = 512;
    const EventFeed& feed_;
    std::size_t next_;
};

// A whole number of decimal digits, or nothing.
std::optional<std::size_t> messageNumber(const std::string& text) {
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(text);
}

HttpLimits deviceLimits() {
    HttpLimits limits;
    limits.maxBody = kMaxRequestBody;
    return limits;
}

}  // namespace

DeviceServer::DeviceServer(BootedDevice& device, const std::filesystem::path& web)
    : device_(device), files_(pageFiles(web)), server_(deviceLimits(), refusal) {
    // No other site may show the page in a frame of its own.
    server_.addHeader("X-Frame-Options", "DENY");
    server_.addHeader("Content-Security-Policy", "frame-ancestors 'none'");
    server_.handle([this](const HttpRequest& request, const HttpReply& reply) {
        if (!fromThisServer(request, port_))
            return reply.send(refusal(
                403,
                "requests naming another host, or sent by another site's page, are not served"));
        route(request, reply);
    });
    device_.feed().onChange([this] { server_.wake(); });
    addRoutes();
}

DeviceServer::~DeviceServer() {
    server_.stop();
    device_.feed().onChange(nullptr);
}

void DeviceServer::onMainThread(const HttpReply& reply, std::function<HttpResponse()> work) {
    device_.queue().post([reply, work = std::move(work)] {
        if (reply.clientGone()) return;
        try {
            reply.send(work());
        } catch (const std::exception& failure) {
            reply.send(refusal(503, std::string("the device failed: ") + failure.what()));
        }
    });
}

void DeviceServer::addRoutes() {
    BootedDevice& device = device_;
    auto onMain = [this](std::function<HttpResponse()> work) {
        return
            [this, work](const HttpRequest&, const HttpReply& reply) { onMainThread(reply, work); };
    };
    routes_["/exec"]["POST"] = [this](const HttpRequest& request, const HttpReply& reply) {
        onMainThread(reply, [&device = device_, lines = request.body] {
            return outcomeResponse(device.execute(lines));
        });
    };
    routes_["/touch"]["POST"] = [this](const HttpRequest& request, const HttpReply& reply) {
        touch(request, reply);
    };
    routes_["/events"]["GET"] = [this](const HttpRequest& request, const HttpReply& reply) {
        follow(request, reply);
    };
    routes_["/screen.png"]["GET"] = onMain([&device] {
        return HttpResponse{200, "image/png", {{"Cache-Control", "no-store"}}, device.screenshot()};
    });
    routes_["/state"]["GET"] = onMain([&device] { return jsonResponse(200, device.snapshot()); });
    routes_["/record/start"]["POST"] = onMain([&device] {
        device.startRecording();
        return jsonResponse(200, {{"recording", true}});
    });
    routes_["/record/stop"]["POST"] = onMain([&device] {
        return HttpResponse{200, "text/plain", {}, device.stopRecording()};
    });
    // A shutdown is heard on this thread: it ends the device even while the main thread is busy.
    routes_["/shutdown"]["POST"] = [&device](const HttpRequest&, const HttpReply& reply) {
        device.askToShutDown();
        reply.send(jsonResponse(200, {{"code", kAllHeld}}));
    };
    routes_["/erase"]["POST"] = onMain([&device] {
        device.end(Ending::erase);
        return jsonResponse(200, {{"code", kAllHeld}});
    });
    for (const auto& [path, file] : files_) {
        routes_[path]["GET"] = [&file = file](const HttpRequest&, const HttpReply& reply) {
            reply.send(file);
        };
    }
}

// A path served for other methods is answered 405, naming those it is served for.
void DeviceServer::route(const HttpRequest& request, const HttpReply& reply) {
    const auto path = routes_.find(request.path);
    if (path == routes_.end())
        return reply.send(refusal(404, "no such request: " + request.method + " " + request.path));
    const auto served = path->second.find(request.method);
    if (served != path->second.end()) return served->second(request, reply);
    std::string allowed;
    for (const auto& [method, unused] : path->second)
        allowed += (allowed.empty() ? "" : ", ") + method;
    HttpResponse response =
        refusal(405, request.path + " is served for " + allowed + ", not " + request.method);
    response.headers.emplace_back("Allow", allowed);
    reply.send(std::move(response));
}

void DeviceServer::touch(const HttpRequest& request, const HttpReply& reply) {
    const Json body = Json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.value("x", Json()).is_number() ||
        !body.value("y", Json()).is_number() || !body.value("hold", Json(false)).is_boolean())
        return reply.send(refusal(
            400, "a touch needs a JSON body with the numbers x and y, and hold true or false"));
    const double x = body["x"].get<double>();
    const double y = body["y"].get<double>();
    const bool hold = body.value("hold", false);
    std::optional<Drag> drag;
    if (body.contains("dx") || body.contains("dy")) {
        if (!body.value("dx", Json()).is_number() || !body.value("dy", Json()).is_number())
            return reply.send(refusal(400, "a drag needs the numbers dx and dy"));
        drag = Drag{body["dx"].get<double>(), body["dy"].get<double>()};
    }
    BootedDevice& device = device_;
    onMainThread(reply, [&device, x, y, hold, drag] {
        return outcomeResponse(device.touch(x, y, hold, drag));
    });
}

void DeviceServer::follow(const HttpRequest& request, const HttpReply& reply) {
    EventFeed& feed = device_.feed();
    std::size_t next = feed.next();
    // A client that follows again goes on after the last message it had; one whose last
    // message is none the feed gave goes on from the oldest kept one.
    if (const std::optional<std::string> last = request.header("last-event-id")) {
        const std::optional<std::size_t> number = messageNumber(*last);
        next = number && *number < next ? *number + 1 : 0;
    } else if (const auto from = request.query.find("from"); from != request.query.end()) {
        const std::optional<std::size_t> number = messageNumber(from->second);
        if (!number) return reply.send(refusal(400, "from is the number of a message, 0 or more"));
        next = *number;
    }
    reply.stream(HttpResponse{200, "text/event-stream", {{"Cache-Control", "no-store"}}, ""},
                 std::make_unique<Follower>(feed, next));
}

int DeviceServer::listen(int port) {
    port_ = server_.listen(port);
    return port_;
}

}  // namespace sim
