// orbweave-theme: writes the default theme (pictures, sounds, face picture)
// into a run directory, the game's folder the agent runs in.
//
//   orbweave-theme <run directory> [--preview <folder>]
#include "app/theme/theme_writer.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    theme::WriteOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--preview") == 0 && i + 1 < argc)
            options.previewDirectory = argv[++i];
        else if (argv[i][0] != '-' && options.runDirectory.empty())
            options.runDirectory = argv[i];
        else {
            options.runDirectory.clear();
            break;
        }
    }
    if (options.runDirectory.empty()) {
        std::fprintf(stderr, "usage: orbweave-theme <run directory> [--preview <folder>]\n");
        return 2;
    }
    std::string error;
    if (theme::WriteTheme(options, error) != 0) {
        std::fprintf(stderr, "orbweave-theme: %s\n", error.c_str());
        return 1;
    }
    std::printf("default theme written to %s\n", options.runDirectory.c_str());
    return 0;
}
