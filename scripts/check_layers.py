#!/usr/bin/env python3
"""Checks that every #include stays inside the allowed module graph.

The graph below is the layering: each module may use the modules named on its
line and, through them, whatever those may use. A source or header of module A
that includes a header of module B fails the check unless B is A itself or
lies below A. The build writes which files belong to which module, and what
each module links, into build/modules/<module>.txt (see ow_module in
cmake/OrbWeave.cmake); the check also fails when a module links a module the
graph does not put below it, or when a source file of a module folder belongs
to no module. The folders show the modules: the check fails when one folder
holds the files of two library modules or a library module's files lie in two
folders (a program's main may sit beside the one library it is built on).

Usage: check_layers.py SOURCE_DIR BUILD_DIR
"""

import os
import re
import sys

# module               may use (lower modules; third-party libraries are not listed)
GRAPH = """
ow_base                -
ow_kernel              ow_base
ow_sound               ow_kernel
ow_gdi                 ow_base
ow_display             ow_gdi ow_sound ow_kernel
ow_window              ow_display ow_gdi ow_kernel ow_base
ow_dplay               ow_base

ow_wire                ow_dplay ow_kernel ow_base
ow_interface_block     -
ow_theme_files         -

ow_agent_packet_lists  ow_wire ow_kernel ow_base
ow_agent_state         ow_agent_packet_lists ow_wire ow_interface_block ow_sound ow_kernel ow_base
ow_agent_graphics      ow_agent_state ow_theme_files ow_gdi
ow_agent_resources     ow_window
ow_agent_messages      ow_agent_state
ow_agent_transport     ow_agent_state ow_dplay
ow_agent_lobby         ow_agent_transport ow_agent_messages
ow_agent_window        ow_agent_lobby ow_agent_graphics ow_agent_resources ow_window
ow_agent_session       ow_agent_window
ow_agent_lobby_ui      ow_agent_session

ow_server              ow_wire ow_dplay ow_kernel ow_base
ow_gamesim             ow_interface_block ow_wire ow_kernel ow_base
ow_ctl                 ow_kernel ow_base
ow_theme_art           ow_theme_files ow_kernel
ow_partners            ow_ctl ow_theme_art ow_interface_block ow_wire ow_kernel ow_base

orbweave               ow_agent_lobby_ui ow_display
orbweave-gamesim       ow_gamesim
orbweave-ctl           ow_ctl
orbweave-server        ow_server
orbweave-theme         ow_theme_art
orbweave-partners      ow_partners ow_kernel
"""

# Folders whose every source file must belong to a module.
MODULE_FOLDERS = ("platform", "protocol", "agent", "server", "gamesim", "app")
SOURCE_SUFFIXES = (".cpp", ".h", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def parse_graph(text):
    graph = {}
    for line in text.strip().splitlines():
        words = line.split()
        if not words:
            continue
        graph[words[0]] = [w for w in words[1:] if w != "-"]
    return graph


def below(graph, module):
    """Every module reachable from `module` through the graph."""
    seen = set()
    stack = list(graph.get(module, []))
    while stack:
        m = stack.pop()
        if m not in seen:
            seen.add(m)
            stack.extend(graph.get(m, []))
    return seen


def read_manifests(build_dir):
    owner = {}  # path -> module
    links = {}  # module -> [modules]
    folder = os.path.join(build_dir, "modules")
    for name in sorted(os.listdir(folder)):
        module = name[: -len(".txt")]
        links[module] = []
        with open(os.path.join(folder, name)) as f:
            for line in f:
                kind, _, value = line.strip().partition(" ")
                if kind in ("source", "header"):
                    owner[value] = module
                elif kind == "dep":
                    links[module].append(value)
    return owner, links


def is_library(module):
    return module.startswith("ow_")


def check_folders(owner):
    """One folder per library module, one library module per folder."""
    problems = []
    folders = {}  # folder -> {module: [paths]}
    for path, module in owner.items():
        folders.setdefault(os.path.dirname(path), {}).setdefault(module, []).append(path)
    homes = {}  # library module -> folders
    for folder, modules in sorted(folders.items()):
        libraries = sorted(m for m in modules if is_library(m))
        if len(libraries) > 1:
            shown = ", ".join(f"{m} ({os.path.basename(sorted(modules[m])[0])})" for m in libraries)
            problems.append(f"{folder}/: holds files of {len(libraries)} modules: {shown}")
        programs = sorted(m for m in modules if not is_library(m))
        if len(programs) > 1:
            problems.append(f"{folder}/: holds the mains of {len(programs)} programs: {', '.join(programs)}")
        for m in libraries:
            homes.setdefault(m, []).append(folder)
    for module, places in sorted(homes.items()):
        if len(places) > 1:
            problems.append(f"{module}: its files lie in {len(places)} folders: {', '.join(p + '/' for p in places)}")
    return problems


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    source_dir, build_dir = argv[1], argv[2]
    graph = parse_graph(GRAPH)
    owner, links = read_manifests(build_dir)
    problems = []

    for module in sorted(links):
        if module not in graph:
            problems.append(f"{module}: not in the graph of scripts/check_layers.py")
            continue
        allowed = below(graph, module)
        for dep in links[module]:
            if dep in graph and dep not in allowed:
                problems.append(f"{module} links {dep}, which is not below it")

    for top in MODULE_FOLDERS:
        for folder, _, files in os.walk(os.path.join(source_dir, top)):
            for name in files:
                path = os.path.relpath(os.path.join(folder, name), source_dir)
                if name.endswith(SOURCE_SUFFIXES) and path not in owner:
                    problems.append(f"{path}: belongs to no module (add it to its module's list)")

    problems.extend(check_folders(owner))

    for path, module in sorted(owner.items()):
        allowed = below(graph, module) | {module}
        with open(os.path.join(source_dir, path), errors="replace") as f:
            text = f.read()
        for match in INCLUDE.finditer(text):
            included = match.group(1)
            target = owner.get(included)
            if target is None or target in allowed:
                continue
            line = text.count("\n", 0, match.start()) + 1
            problems.append(
                f"{path}:{line}: includes {included} of {target}, which is not below {module}")

    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} layering problem(s); the allowed graph is in scripts/check_layers.py")
        return 1
    print(f"layers: {len(owner)} files of {len(links)} modules keep to the graph")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
