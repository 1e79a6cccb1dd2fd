// ferrowick-sign --identifier ID INPUT OUTPUT: signs the linked Mach-O file INPUT (arm64, armv7 or
// fat) ad hoc for iOS 7 and later and writes the result to OUTPUT. A file it refuses leaves OUTPUT
// as it was and the reason goes to standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "phone/signer/MachOSigner.h"

namespace {

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s --identifier ID INPUT OUTPUT\n", program);
    return 2;
}

std::vector<std::uint8_t> readInput(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw signer::SigningRefused("cannot be read");
    std::vector<std::uint8_t> bytes;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
        if (bytes.size() > signer::kLargestFile) break;  // signMachO names the fault
    }
    if (in.bad()) throw signer::SigningRefused("cannot be read");
    return bytes;
}

// Written beside OUTPUT and renamed over it, so that OUTPUT is never half written.
bool writeOutput(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::string temporary = path + ".signing";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out.flush()) {
            unlink(temporary.c_str());
            return false;
        }
    }
    if (chmod(temporary.c_str(), 0755) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || std::string(argv[1]) != "--identifier") return usage(argv[0]);
    const std::string identifier = argv[2], input = argv[3], output = argv[4];
    std::vector<std::uint8_t> signedFile;
    try {
        signedFile = signer::signMachO(readInput(input), identifier);
    } catch (const signer::SigningRefused& refused) {
        std::fprintf(stderr, "ferrowick-sign: %s: %s\n", input.c_str(), refused.what());
        return 1;
    }
    if (!writeOutput(output, signedFile)) {
        std::fprintf(stderr, "ferrowick-sign: %s: cannot be written\n", output.c_str());
        return 1;
    }
    return 0;
}
