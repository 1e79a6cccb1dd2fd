#include "tools/sim/booted/DeviceServer.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "tools/sim/booted/BootedDevice.h"

namespace sim {
using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kJson = "application/json";

void answer(httplib::Response& response, int status, const Json& body) {
    response.status = status;
    // A text of the device that is no UTF-8 (a settings file another program wrote) is
    // answered with replacement characters rather than not at all.
    response.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n", kJson);
}

void refuse(httplib::Response& response, int status, const std::string& why) {
    answer(response, status, {{"code", 2}, {"output", ""}, {"error", why}});
}

void answerOutcome(httplib::Response& response, const Outcome& outcome) {
    answer(response, outcome.code == 2 ? 400 : 200,
           {{"code", outcome.code}, {"output", outcome.output}, {"error", outcome.error}});
}

bool isLoopback(const std::string& address) {
    return address == "127.0.0.1" || address == "::1" || address == "::ffff:127.0.0.1";
}

// A page of another site may not drive the device: neither through a name that resolves to
// this machine (the Host) nor by posting from its own page (the Origin).
bool fromThisServer(const httplib::Request& request, int port) {
    const std::string ours = ":" + std::to_string(port);
    const std::string host = request.get_header_value("Host");
    if (host != "127.0.0.1" + ours && host != "localhost" + ours) return false;
    if (!request.has_header("Origin")) return true;
    const std::string origin = request.get_header_value("Origin");
    return origin == "http://127.0.0.1" + ours || origin == "http://localhost" + ours;
}

// One server-sent event: "id", "event" and "data" lines, then a blank line.
std::string eventText(const FeedMessage& message) {
    return "id: " + std::to_string(message.number) + "\nevent: " + message.kind +
           "\ndata: " + message.data + "\n\n";
}

}  // namespace

DeviceServer::DeviceServer(BootedDevice& device, const std::filesystem::path& web)
    : device_(device), server_(std::make_unique<httplib::Server>()) {
    // Clients that follow the feed each hold a thread for as long as they follow it.
    server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
    server_->set_payload_max_length(kMaxRequestBody);
    server_->set_keep_alive_timeout(1);
    server_->set_mount_point("/", web.string());
    route();
}

DeviceServer::~DeviceServer() {
    stop();
}

void DeviceServer::route() {
    httplib::Server& server = *server_;
    server.set_pre_routing_handler([this](const httplib::Request& request,
                                          httplib::Response& response) {
        if (!isLoopback(request.remote_addr)) {
            refuse(response, 403, "requests from outside 127.0.0.1 are not served");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!fromThisServer(request, port_)) {
            refuse(response, 403,
                   "requests naming another host, or sent by another site's page, are not served");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
        if (!response.body.empty()) return;
        if (response.status == 413)
            refuse(response, 413,
                   "the request body is larger than " + std::to_string(kMaxRequestBody) + " bytes");
        else if (response.status == 404)
            refuse(response, 404, "no such request: " + request.method + " " + request.path);
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr failure) {
            std::string why = "the device failed";
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                why += std::string(": ") + error.what();
            } catch (...) {
            }
            refuse(response, 503, why);
        });

    MainThreadQueue& queue = device_.queue();
    server.Post("/exec", [this, &queue](const httplib::Request& request,
                                        httplib::Response& response) {
        answerOutcome(response, queue.call<Outcome>([&] { return device_.execute(request.body); }));
    });
    server.Post("/touch", [this, &queue](const httplib::Request& request,
                                         httplib::Response& response) {
        const Json body = Json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.value("x", Json()).is_number() ||
            !body.value("y", Json()).is_number()) {
            refuse(response, 400, "a touch needs a JSON body with the numbers x and y");
            return;
        }
        const double x = body["x"].get<double>();
        const double y = body["y"].get<double>();
        const bool hold = body.value("hold", false);
        std::optional<Drag> drag;
        if (body.contains("dx") || body.contains("dy")) {
            if (!body.value("dx", Json()).is_number() || !body.value("dy", Json()).is_number()) {
                refuse(response, 400, "a drag needs the numbers dx and dy");
                return;
            }
            drag = Drag{body["dx"].get<double>(), body["dy"].get<double>()};
        }
        answerOutcome(response,
                      queue.call<Outcome>([&] { return device_.touch(x, y, hold, drag); }));
    });
    server.Get("/screen.png", [this, &queue](const httplib::Request&, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(queue.call<std::string>([&] { return device_.screenshot(); }),
                             "image/png");
    });
    server.Get("/state", [this, &queue](const httplib::Request&, httplib::Response& response) {
        answer(response, 200, queue.call<Json>([&] { return device_.snapshot(); }));
    });
    server.Post("/record/start",
                [this, &queue](const httplib::Request&, httplib::Response& response) {
                    queue.call<int>([&] { return device_.startRecording(), 0; });
                    answer(response, 200, {{"recording", true}});
                });
    server.Post(
        "/record/stop", [this, &queue](const httplib::Request&, httplib::Response& response) {
            response.set_content(queue.call<std::string>([&] { return device_.stopRecording(); }),
                                 "text/plain");
        });
    for (const auto& [path, ending] :
         {std::pair{"/shutdown", Ending::shutdown}, std::pair{"/erase", Ending::erase}}) {
        server.Post(path, [this, &queue, ending = ending](const httplib::Request&,
                                                          httplib::Response& response) {
            queue.call<int>([&] { return device_.end(ending), 0; });
            answer(response, 200, {{"code", 0}});
        });
    }
    server.Get("/events", [this](const httplib::Request& request, httplib::Response& response) {
        EventFeed& feed = device_.feed();
        auto next = std::make_shared<std::size_t>(feed.next());
        // A client that follows again goes on after the last message it had.
        const bool resumed = request.has_header("Last-Event-ID");
        if (resumed || request.has_param("from")) {
            try {
                *next = resumed ? std::stoull(request.get_header_value("Last-Event-ID")) + 1
                                : std::stoull(request.get_param_value("from"));
            } catch (const std::exception&) {
                refuse(response, 400, "from is the number of a message");
                return;
            }
        }
        response.set_header("Cache-Control", "no-store");
        response.set_chunked_content_provider(
            "text/event-stream", [&feed, next](std::size_t, httplib::DataSink& sink) {
                std::vector<FeedMessage> messages = feed.since(*next, std::chrono::seconds(1));
                if (feed.closed()) {
                    sink.done();
                    return true;
                }
                // A comment line when nothing happened, so that a client gone is noticed.
                std::string text = messages.empty() ? ": idle\n\n" : "";
                for (const FeedMessage& message : messages) text += eventText(message);
                if (!messages.empty()) *next = messages.back().number + 1;
                return sink.write(text.data(), text.size());
            });
    });
}

int DeviceServer::listen(int port) {
    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1") : port;
    if (port != 0 && !server_->bind_to_port("127.0.0.1", port)) port_ = -1;
    if (port_ <= 0)
        throw std::runtime_error("cannot serve on 127.0.0.1:" + std::to_string(port) +
                                 " (is it in use?)");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return port_;
}

void DeviceServer::stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
}

}  // namespace sim
