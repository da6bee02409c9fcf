// orbweave-theme: writes the default theme (pictures, sounds, face picture)
// into a run directory, the game's folder the agent runs in.
//
//   orbweave-theme <run directory> [--preview <folder>]
//   orbweave-theme --emit-resources <agent/resources folder>
// The second form rewrites the list icons and the idle cursor that are
// compiled into the agent (see resource_art.h).
#include "app/theme/resource_art.h"
#include "app/theme/theme_writer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

static int EmitResources(const std::string& folder)
{
    const std::pair<const char*, std::string> files[] = {
        { "icons_data.inc", theme::ListIconsSource() },
        { "cursor_data.inc", theme::IdleCursorSource() },
    };
    for (const auto& [name, text] : files) {
        const std::string path = folder + "/" + name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            std::fprintf(stderr, "orbweave-theme: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--emit-resources") == 0)
        return EmitResources(argv[2]);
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
        std::fprintf(stderr,
            "usage: orbweave-theme <run directory> [--preview <folder>]\n"
            "       orbweave-theme --emit-resources <agent/resources folder>\n");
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
