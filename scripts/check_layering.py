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

Inside engine/pdf each folder is one library and includes only the folders
of the libraries it links, from the lowest:

    objects, content <- font_data <- fonts; objects, content <- document
    document, fonts <- interpreter; document <- legend
    interpreter, legend <- grid <- brand, assembly; interpreter <- raster
    all of them <- driver

and engine/image's folders are the recogniser's stages in their order, each
including only itself and the stages before it:

    base < decode < grid < cells < glyphs < assembly

A source file directly in engine/pdf or engine/image, outside these folders,
has no place in the order.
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
# engine/pdf's folders -> the folders of the libraries each one links
# directly; a folder may include these, what they link, and itself.
PDF_LINKS = {
    "objects": set(),
    "content": set(),
    "font_data": {"content"},
    "fonts": {"font_data", "objects"},
    "document": {"objects", "content"},
    "interpreter": {"document", "fonts", "content"},
    "legend": {"document", "content"},
    "grid": {"interpreter", "legend", "document"},
    "brand": {"grid", "document"},
    "assembly": {"grid", "legend", "document"},
    "raster": {"interpreter", "document"},
    "driver": {"assembly", "raster", "brand", "grid", "legend", "interpreter", "fonts", "document"},
}


def linked_closure(links: dict) -> dict:
    """Each folder with every folder it reaches through the links, itself included."""
    closure = {}
    for folder in links:
        reached, todo = {folder}, list(links[folder])
        while todo:
            used = todo.pop()
            if used not in reached:
                reached.add(used)
                todo += links[used]
        closure[folder] = reached
    return closure


# engine/image's stages in their order: each may include the stages before it.
IMAGE_ORDER = ["base", "decode", "grid", "cells", "glyphs", "assembly"]
# Module -> its folders -> the folders of that module its files may include.
FOLDERS_ALLOWED = {
    "pdf": linked_closure(PDF_LINKS),
    "image": {stage: set(IMAGE_ORDER[: i + 1]) for i, stage in enumerate(IMAGE_ORDER)},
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


def folder_faults(rel: pathlib.PurePath, text: str, module: str) -> list:
    """What a file of engine/pdf or engine/image includes against its module's folder order."""
    order = FOLDERS_ALLOWED[module]
    parts = rel.parts  # engine, module, folder, ..., name
    if len(parts) < 4:
        return [f"{rel}: a source directly in engine/{module} has no place in its folder order "
                f"({', '.join(order)})"]
    folder = parts[2]
    allowed = order.get(folder)
    if allowed is None:
        return [f"{rel}: engine/{module}/{folder} has no place in the folder order ({', '.join(order)})"]
    faults = []
    for match in INCLUDE.finditer(text):
        target = pathlib.PurePosixPath(match.group(1)).parts
        if len(target) < 4 or target[1] != module:
            continue
        if target[2] not in allowed:
            line = text.count("\n", 0, match.start()) + 1
            others = [f for f in order if f in allowed and f != folder]
            faults.append(f"{rel}:{line}: engine/{module}/{folder} includes {match.group(1)}, but "
                          + (f"may build only on {', '.join(others)}" if others
                             else f"may include no other folder of engine/{module}"))
    return faults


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
            if engine_module(path, root) in FOLDERS_ALLOWED:
                faults += folder_faults(pathlib.PurePosixPath(rel.as_posix()), text, engine_module(path, root))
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
