#!/usr/bin/env python3
"""Fails when a source file includes a module that its own module may not use.

The engine's modules build on each other in one direction only:

    core <- platform
    core <- import <- pdf, image          (image knows nothing of pdf)
    core <- render
    core, platform <- stores
    core, platform, import, render, stores <- api <- bridge <- the library

The application sees only the bridge's C header and the API definition. Its
portable chart model (app/portable) is kept free of the engine, the bridge
client and the widgets: it includes only Qt's core module, the standard
library, app/util, the bridge's record classes and itself.
Usage: check_layering.py <source root>
"""
import glob
import pathlib
import re
import sys

# Module -> the engine modules its files may include (itself included).
ALLOWED = {
    "core": {"core"},
    "platform": {"platform", "core"},
    "import": {"import", "core"},
    "pdf": {"pdf", "import", "core"},
    "image": {"image", "import", "core"},
    "render": {"render", "core"},
    "stores": {"stores", "platform", "core"},
    "api": {"api", "stores", "render", "import", "platform", "core"},
    "bridge": {"bridge", "api", "stores", "render", "import", "platform", "core"},
    # engine/*.cpp: the shared library itself, which installs the importers.
    "library": {"bridge", "api", "stores", "render", "pdf", "image", "import", "platform", "core"},
}
# The only engine headers the application may include.
APP_ALLOWED = {"engine/bridge/velmorin_native.h", "engine/api/api_table.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]((engine|app)/[^">]+)[">]', re.M)
ANY_INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)

# What the portable chart model may include of the application.
PORTABLE_APP_PREFIXES = ("app/portable/", "app/util/")
PORTABLE_APP_FILES = {"app/bridge/bridge_records.h"}


def qt_core_headers():
    """The headers of Qt's core module, or None when Qt's headers are not found."""
    for folder in glob.glob("/usr/include/*/qt6/QtCore") + glob.glob("/usr/include/qt6/QtCore"):
        return {path.name for path in pathlib.Path(folder).iterdir()} | {"QtCore"}
    return None


def portable_faults(path, rel, text, qt_core):
    faults = []
    for match in ANY_INCLUDE.finditer(text):
        bracket, target = match.groups()
        line = text.count("\n", 0, match.start()) + 1
        if bracket == '"':
            if not (target.startswith(PORTABLE_APP_PREFIXES) or target in PORTABLE_APP_FILES):
                faults.append(f"{rel}:{line}: the portable chart model includes {target}; it may include only "
                              "Qt's core module, the standard library, app/util, "
                              "app/bridge/bridge_records.h and app/portable")
        elif target.startswith("Q"):
            if qt_core is not None and target not in qt_core:
                faults.append(f"{rel}:{line}: the portable chart model includes <{target}>, "
                              "which is not part of Qt's core module")
        elif "/" in target or target.endswith(".h"):
            faults.append(f"{rel}:{line}: the portable chart model includes <{target}>; it may include only "
                          "Qt's core module and the standard library")
    return faults
SOURCES = (".h", ".hpp", ".c", ".cc", ".cpp")


def engine_module(path: pathlib.Path, root: pathlib.Path) -> str:
    parts = path.relative_to(root / "engine").parts
    return "library" if len(parts) == 1 else parts[0]


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    qt_core = qt_core_headers()
    faults = []
    for top in ("engine", "app"):
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in SOURCES or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            rel = path.relative_to(root)
            if rel.parts[:2] == ("app", "portable"):
                faults.extend(portable_faults(path, rel, text, qt_core))
            for match in INCLUDE.finditer(text):
                target = match.group(1)
                line = text.count("\n", 0, match.start()) + 1
                if top == "app":
                    if target.startswith("engine/") and target not in APP_ALLOWED:
                        faults.append(f"{rel}:{line}: the application includes {target}; it may include only "
                                      + " and ".join(sorted(APP_ALLOWED)))
                    continue
                if target.startswith("app/"):
                    faults.append(f"{rel}:{line}: the engine includes the application's {target}")
                    continue
                module = engine_module(path, root)
                target_parts = pathlib.PurePosixPath(target).parts
                # A header directly under engine/ belongs to the library itself.
                used = "library" if len(target_parts) == 2 else target_parts[1]
                allowed = ALLOWED.get(module)
                if used == module:
                    continue
                if allowed is None:
                    faults.append(f"{rel}:{line}: module engine/{module} has no place in the module order")
                elif used not in allowed:
                    faults.append(f"{rel}:{line}: engine/{module} includes {target}, "
                                  f"but may build only on {', '.join(sorted(allowed))}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"layering: {len(faults)} include(s) against the module order")
        return 1
    print("layering: every include follows the module order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
