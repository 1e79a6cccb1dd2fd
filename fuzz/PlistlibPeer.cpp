#include "fuzz/PlistlibPeer.h"

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "fuzz/Failure.h"

namespace fuzz {

namespace {

class Peer {
  public:
    Peer() {
        int toPeer[2], fromPeer[2];
        if (pipe(toPeer) != 0 || pipe(fromPeer) != 0) fail("the plistlib peer: no pipe");
        signal(SIGPIPE, SIG_IGN);
        const pid_t pid = fork();
        if (pid < 0) fail("the plistlib peer: no fork");
        if (pid == 0) {
            dup2(toPeer[0], STDIN_FILENO);
            dup2(fromPeer[1], STDOUT_FILENO);
            for (int fd : {toPeer[0], toPeer[1], fromPeer[0], fromPeer[1]}) ::close(fd);
            execlp("python3", "python3", FERROWICK_PLIST_PEER, "serve",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(toPeer[0]);
        ::close(fromPeer[1]);
        requests_ = fdopen(toPeer[1], "wb");
        answers_ = fdopen(fromPeer[0], "rb");
    }

    std::string ask(std::string_view before, std::string_view after, std::string_view changes) {
        for (std::string_view part : {before, after, changes}) {
            const auto length = static_cast<std::uint32_t>(part.size());
            const unsigned char header[4] = {
                static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
                static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
            std::fwrite(header, 1, sizeof header, requests_);
            std::fwrite(part.data(), 1, part.size(), requests_);
        }
        std::fflush(requests_);
        std::string answer;
        for (int c = std::fgetc(answers_); c != EOF && c != '\n'; c = std::fgetc(answers_))
            answer += static_cast<char>(c);
        if (answer.empty()) fail("the plistlib peer gave no answer");
        return answer;
    }

  private:
    std::FILE* requests_ = nullptr;
    std::FILE* answers_ = nullptr;
};

}  // namespace

std::optional<std::string> plistlibRewriteProblem(std::string_view before, std::string_view after,
                                                  std::string_view changes) {
    static Peer peer;
    const std::string answer = peer.ask(before, after, changes);
    if (answer == "ok" || answer == "skip") return std::nullopt;
    return answer;
}

}  // namespace fuzz
