// ferrowick-artwork OUTDIR: draws the six button images into OUTDIR and the switch's glyph into
// OUTDIR/Ferrowick.bundle.
#include <cstdio>
#include <string>

#include "tools/artwork/Artwork.h"

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]).empty() || argv[1][0] == '-') {
        std::fprintf(
            stderr,
            "usage: %s OUTDIR\n  draws the button images and the switch's glyph (%zu PNG files) "
            "into OUTDIR\n",
            argv[0], artwork::allImages().size());
        return 2;
    }
    std::string error;
    if (!artwork::writeAll(argv[1], &error)) {
        std::fprintf(stderr, "ferrowick-artwork: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
