#include "tests/support/SimProcess.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "tests/support/HostFiles.h"

namespace testing_support {
namespace fs = std::filesystem;

SimResult runSim(const std::vector<std::string>& arguments, const std::string& input,
                 const fs::path& program, const fs::path& folder) {
    std::string pattern = (fs::temp_directory_path() / "ferrowick-sim-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    fs::path scratch = pattern;
    std::ofstream(scratch / "in", std::ios::binary) << input;
    pid_t child = fork();
    if (child == 0) {
        int in = open((scratch / "in").c_str(), O_RDONLY);
        int out = open((scratch / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open((scratch / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
        // Under the leak checker its list of suppressions would join what the program printed.
        const char* leakOptions = getenv("LSAN_OPTIONS");
        std::string quiet = std::string(leakOptions ? leakOptions : "") + ":print_suppressions=0";
        setenv("LSAN_OPTIONS", quiet.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    SimResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileContents(scratch / "out"),
                     fileContents(scratch / "err")};
    fs::remove_all(scratch);
    return result;
}

}  // namespace testing_support
