// The booted device's request parser, on any bytes: it never crashes, never takes more than it
// was given, and holds its bounds. The first byte splits the rest in two, as the network may:
// reading the bytes in two pieces must give what reading them whole gives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "fuzz/Failure.h"
#include "tools/sim/booted/HttpParser.h"

namespace {

using sim::HttpLimits;

// Small bounds, so that inputs of a few hundred bytes reach every one of them.
HttpLimits smallLimits() {
    HttpLimits limits;
    limits.maxBody = 64;
    limits.maxHeaders = 4;
    limits.maxHeaderBytes = 128;
    return limits;
}

// What reading the bytes came to: the status (0 while incomplete, 200 when whole), the body and
// what was left for the next request.
struct Outcome {
    int status = 0;
    std::string body, rest;
    bool operator==(const Outcome&) const = default;
};

Outcome readBody(const sim::HttpHead& head, std::string in, const HttpLimits& limits) {
    Outcome outcome;
    sim::BodyReader reader(head, limits);
    if (const std::optional<sim::HttpRefusal> refused = reader.take(in, outcome.body)) {
        outcome.status = refused->status;
        return outcome;
    }
    if (outcome.body.size() > limits.maxBody) fuzz::fail("a body past its bound was taken");
    if (reader.whole()) outcome.status = 200;
    outcome.rest = in;
    return outcome;
}

// The bytes read as they came: the head searched on from where the first piece left it.
Outcome readInPieces(const std::string& bytes, std::size_t split, const HttpLimits& limits) {
    const std::string first = bytes.substr(0, split);
    const sim::HeadParse early = sim::parseHead(first, limits);
    std::size_t searched = 0;
    if (const auto* incomplete = std::get_if<sim::HeadIncomplete>(&early)) {
        searched = incomplete->searched;
        if (searched > first.size()) fuzz::fail("searched past the bytes given");
    } else if (const auto* refused = std::get_if<sim::HttpRefusal>(&early)) {
        return Outcome{refused->status, "", ""};
    } else {
        const auto& head = std::get<sim::HttpHead>(early);
        return readBody(head, bytes.substr(head.size), limits);
    }
    const sim::HeadParse parsed = sim::parseHead(bytes, limits, searched);
    if (const auto* refused = std::get_if<sim::HttpRefusal>(&parsed))
        return Outcome{refused->status, "", ""};
    if (std::holds_alternative<sim::HeadIncomplete>(parsed)) return Outcome{};
    const auto& head = std::get<sim::HttpHead>(parsed);
    if (head.size > bytes.size() || head.size > limits.maxHeaderBytes)
        fuzz::fail("a head larger than the bytes or its bound");
    return readBody(head, bytes.substr(head.size), limits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const HttpLimits limits = smallLimits();
    const std::size_t split = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
    if (!(readInPieces(bytes, split, limits) == readInPieces(bytes, bytes.size(), limits)))
        fuzz::fail("the bytes read in two pieces gave another request than read whole");
    return 0;
}
