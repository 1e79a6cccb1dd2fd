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
        requests_ = toPeer[1];
        answers_ = fromPeer[0];
    }

    std::string ask(std::string_view before, std::string_view after, std::string_view changes) {
        for (std::string_view part : {before, after, changes}) {
            const auto length = static_cast<std::uint32_t>(part.size());
            const char header[4] = {static_cast<char>(length >> 24),
                                    static_cast<char>(length >> 16), static_cast<char>(length >> 8),
                                    static_cast<char>(length)};
            send(std::string_view(header, sizeof header));
            send(part);
        }
        std::string answer;
        for (char c = 0; receive(c) && c != '\n';) answer += c;
        if (answer.empty()) fail("the plistlib peer gave no answer");
        return answer;
    }

  private:
    // libFuzzer's timer interrupts system calls; each is taken up again.
    void send(std::string_view bytes) const {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(requests_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail("the plistlib peer took no request");
            done += static_cast<std::size_t>(n);
        }
    }

    bool receive(char& c) const {
        for (;;) {
            const ssize_t n = ::read(answers_, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            return n == 1;
        }
    }

    int requests_ = -1;
    int answers_ = -1;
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
