#include "tests/booted/RawClient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace booted_test {

RawClient::RawClient(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
}

RawClient::~RawClient() {
    close(fd_);
}

void RawClient::send(const std::string& text) const {
    EXPECT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
}

void RawClient::halfClose() const {
    EXPECT_EQ(shutdown(fd_, SHUT_WR), 0);
}

void RawClient::reset() {
    const linger now{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    close(fd_);
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // closed by the destructor
    closed_ = true;
}

std::string RawClient::readUntil(const std::function<bool(const std::string&)>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done(text_) && !closed_ && std::chrono::steady_clock::now() < end) {
        pollfd in{fd_, POLLIN, 0};
        if (poll(&in, 1, 100) <= 0) continue;
        char buffer[65536];
        const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) closed_ = true;
        if (got > 0) text_.append(buffer, static_cast<std::size_t>(got));
    }
    return text_;
}

std::string RawClient::readUntil(const std::string& part) {
    return readUntil([&](const std::string& text) { return text.find(part) != std::string::npos; });
}

bool RawClient::closedByServer() {
    readUntil([](const std::string&) { return false; });
    return closed_;
}

}  // namespace booted_test
