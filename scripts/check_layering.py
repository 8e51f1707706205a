#!/usr/bin/env python3
"""Fails when a source file includes a module that its own module may not use.

The engine's modules build on each other in one direction only:

    core <- platform
    core <- import <- pdf, image          (image knows nothing of pdf)
    core <- render
    core, platform <- stores
    core, platform, import, render, stores <- api <- bridge <- the library

The application sees only the bridge's C header and the API definition, and
its own folders build on each other in one direction only:

    util < platform < theme < bridge < services
      < controllers, portable < documents < widgets < screens < navigation < main

A folder may include its own headers and those of the folders before it;
`portable` (the application's own chart model) may use only util, platform,
the bridge's record types and the file store, and nothing before it may use
it; of Qt it includes only the core module, and no other library's headers.
The folders below widgets hold no widgets: they include no header of Qt's
Widgets module (services show no UI, documents are not widgets).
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

# The application's folders in their order: each may include the folders
# before it (app/main.cpp is "main").
APP_ORDER = ["util", "platform", "theme", "bridge", "services", "controllers", "documents", "widgets", "screens",
             "navigation", "main"]
APP_ALLOWED_FOLDERS = {folder: set(APP_ORDER[: i + 1]) for i, folder in enumerate(APP_ORDER)}
# The portable chart model sits beside the controllers: documents and what
# comes after may use it, it may use only these.
APP_ALLOWED_FOLDERS["portable"] = {"portable", "util", "platform"}
PORTABLE_ALLOWED_HEADERS = {"app/bridge/bridge_records.h", "app/bridge/wire_values.h", "app/services/file_store.h",
                            "app/services/background_task.h"}
for folder in APP_ORDER[APP_ORDER.index("documents"):]:
    APP_ALLOWED_FOLDERS[folder].add("portable")
# The folders that hold no widgets.
APP_WITHOUT_WIDGETS = {"util", "platform", "bridge", "services", "controllers", "portable", "documents"}
# Headers of Qt's Widgets module, for when its include folder is not installed.
QT_WIDGETS_HEADERS = {
    "QAbstractButton", "QApplication", "QBoxLayout", "QCheckBox", "QComboBox", "QDialog", "QFileDialog", "QFrame",
    "QGridLayout", "QHBoxLayout", "QLabel", "QLayout", "QLineEdit", "QMainWindow", "QMenu", "QMessageBox",
    "QProgressBar", "QPushButton", "QScrollArea", "QStackedWidget", "QToolButton", "QVBoxLayout", "QWidget",
}
QT_INCLUDE = re.compile(r'^\s*#\s*include\s*<(QtWidgets/)?(Q[A-Za-z]+)>', re.M)

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]((engine|app)/[^">]+)[">]', re.M)
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>', re.M)
SOURCES = (".h", ".hpp", ".c", ".cc", ".cpp")


def engine_module(path: pathlib.Path, root: pathlib.Path) -> str:
    parts = path.relative_to(root / "engine").parts
    return "library" if len(parts) == 1 else parts[0]


def app_folder(path: pathlib.PurePath) -> str:
    """The application folder of a path below app/ (main for app/main.cpp)."""
    parts = path.parts
    return "main" if len(parts) == 2 else parts[1]


def qt_widgets_headers() -> set:
    headers = set(QT_WIDGETS_HEADERS)
    for folder in pathlib.Path("/usr/include").glob("**/qt6/QtWidgets"):
        headers.update(p.name for p in folder.iterdir() if not p.suffix)
    return headers


def qt_core_headers():
    """The headers of Qt's core module, or None when Qt's headers are not found."""
    for folder in glob.glob("/usr/include/*/qt6/QtCore") + glob.glob("/usr/include/qt6/QtCore"):
        return {path.name for path in pathlib.Path(folder).iterdir()} | {"QtCore"}
    return None


def portable_system_faults(rel: pathlib.PurePath, text: str, qt_core) -> list:
    """What the portable chart model includes beyond Qt's core module and the standard library."""
    faults = []
    for match in SYSTEM_INCLUDE.finditer(text):
        target = match.group(1)
        line = text.count("\n", 0, match.start()) + 1
        if target.startswith("Q"):
            if qt_core is not None and target not in qt_core:
                faults.append(f"{rel}:{line}: the portable chart model includes <{target}>, "
                              "which is not part of Qt's core module")
        elif "/" in target or target.endswith(".h"):
            faults.append(f"{rel}:{line}: the portable chart model includes <{target}>; of other libraries it may "
                          "include only Qt's core module and the standard library")
    return faults


def app_faults(rel: pathlib.PurePath, text: str, widgets: set, qt_core) -> list:
    """What an application file includes against the folders' order."""
    faults = []
    folder = app_folder(rel)
    allowed = APP_ALLOWED_FOLDERS.get(folder)
    if allowed is None:
        return [f"{rel}: app/{folder} has no place in the application's folder order"]
    for match in INCLUDE.finditer(text):
        target = match.group(1)
        line = text.count("\n", 0, match.start()) + 1
        if target.startswith("engine/"):
            if target not in APP_ALLOWED:
                faults.append(f"{rel}:{line}: the application includes {target}; it may include only "
                              + " and ".join(sorted(APP_ALLOWED)))
            continue
        used = app_folder(pathlib.PurePosixPath(target))
        if used == folder or used in allowed or (folder == "portable" and target in PORTABLE_ALLOWED_HEADERS):
            continue
        if folder == "portable":
            faults.append(f"{rel}:{line}: app/portable includes {target}, but may use only util, platform, "
                          f"the bridge's records and the file store")
        else:
            faults.append(f"{rel}:{line}: app/{folder} includes {target}, but may build only on "
                          f"{', '.join(f for f in APP_ORDER + ['portable'] if f in allowed and f != folder)}")
    if folder == "portable":
        faults += portable_system_faults(rel, text, qt_core)
    if folder in APP_WITHOUT_WIDGETS:
        for match in QT_INCLUDE.finditer(text):
            if match.group(2) in widgets:
                line = text.count("\n", 0, match.start()) + 1
                faults.append(f"{rel}:{line}: app/{folder} includes the widget header <{match.group(2)}>; "
                              "it holds no widgets and shows no UI")
    return faults


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    widgets = qt_widgets_headers()
    qt_core = qt_core_headers()
    faults = []
    for top in ("engine", "app"):
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in SOURCES or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            rel = path.relative_to(root)
            if top == "app":
                faults += app_faults(pathlib.PurePosixPath(rel.as_posix()), text, widgets, qt_core)
                continue
            for match in INCLUDE.finditer(text):
                target = match.group(1)
                line = text.count("\n", 0, match.start()) + 1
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
