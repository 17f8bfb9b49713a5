#!/usr/bin/env python3
"""Reads the folder table of the README's Development section and every
#include line of core/, ui/ and server/, and fails on an include the table
does not allow.

Each row names its folders (first column) and who may include them (third
column). A file belongs to the row of its own folder; a subfolder belongs to
its nearest row above it, except under the roots core/, ui/ and server/,
whose folders each need a row of their own. The third column is read as:
  everything                  every file
  `store/`, `ui/`, `main.cpp` that folder (and the folders inside it) or file;
                              a bare name is under the row's own root
"everything" stands alone in its cell; beside anything else it is refused, as
it would be read one way by the reader and another by the check. Every
importer is named: a range ("`net/` and above", "and after") is refused,
since it would hand a row added later everything before it. Files of one row
include each other freely, but for a row of several pages (the window's
pages: a folder per page, a file per small page in the first folder): a page
includes of the pages beside it only the shared pieces the third column names
by their path from the row's first folder without an extension (`page_note`,
`send/send`). A project header is included by its path from the source root
in double quotes: "../", "./", a path from the file's own folder and
<core/...> are refused.

Widget-free files reach no GTK, GDK or libadwaita header, directly or through
the project's headers they include: every file of a row whose role (second
column) says "no GTK", every `*_model` file wherever it is, and every file
that carries the line "// layer: widget-free" (worker code beside widgets).

usage: include_layers.py SOURCE_DIR
"""
import os
import re
import sys

TABLE_HEAD = re.compile(r'^\s*\|\s*folder\s*\|\s*role\s*\|\s*may be imported by\s*\|')
NAME = re.compile(r'`([^`]+)`')
# "and above", "and after", "and every folder after it" ...
RANGE = re.compile(r'\band\s+(?:every\s+folder\s+)?(?:above|after)\b')
EVERYTHING = re.compile(r'\beverything\b', re.IGNORECASE)
NO_GTK = re.compile(r'\bno GTK\b')
WIDGET_FREE_MARK = '// layer: widget-free'
GTK_HEADER = re.compile(r'^(?:gtk|gdk|gsk)/|^adwaita\.h$')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE = ('.cpp', '.hpp', '.h', '.cc')
ROOTS = ('core/', 'ui/', 'server/')
# Folders of the source tree a product file never includes from but that a
# path could name.
PROJECT = ROOTS + ('tests/', 'fuzz/', 'bench/', 'data/', 'idl/', 'po/')


def cells(line):
    return [c.strip() for c in line.strip().strip('|').split('|')]


def root_of(folder):
    for root in PROJECT:
        if folder.startswith(root):
            return root
    return None


class Table:
    """The README's rows in order: their folders, and who may include them."""

    def __init__(self, readme):
        self.rows = []  # (folders, importers text, root)
        self.gtk_free = []  # per row: its role says "no GTK"
        inside = False
        for line in readme.splitlines():
            if not inside:
                inside = bool(TABLE_HEAD.match(line))
                continue
            if not line.strip().startswith('|'):
                break
            row = cells(line)
            if len(row) < 3 or set(row[0]) <= set('-: '):
                continue
            names = [n for n in NAME.findall(row[0]) if n.endswith('/')]
            if not names:
                continue
            base = names[0]
            folders = [n if root_of(n) else base + n for n in names]
            self.rows.append((folders, row[2], root_of(base)))
            self.gtk_free.append(bool(NO_GTK.search(row[1])))
        self.folder_row = {}
        self.faults = []
        for index, (folders, importers, _) in enumerate(self.rows):
            for folder in folders:
                self.folder_row[folder] = index
            span = RANGE.search(importers)
            if span:
                self.faults.append(f'README: the row of {folders[0]} names its importers by a range '
                                   f'("{span.group(0)}"); name each one')
            if EVERYTHING.search(importers) and importers.strip().lower() != 'everything':
                self.faults.append(f'README: the row of {folders[0]} says "everything" beside other words; '
                                   'say it alone, or name each importer')
        self.allowed = [self._importers(i) for i in range(len(self.rows))]
        self.shared = [self._shared(i) for i in range(len(self.rows))]

    def row_of_folder(self, folder):
        """The row a folder ('ui/pages/send/') belongs to, or None."""
        if folder in self.folder_row:
            return self.folder_row[folder]
        parent = folder
        while True:
            parent = parent[:parent.rstrip('/').rfind('/') + 1]
            if not parent or parent in ROOTS:
                return None
            if parent in self.folder_row:
                return self.folder_row[parent]

    def _importers(self, index):
        """The prefixes of the paths that may include the row; None for all."""
        text = self.rows[index][1]
        root = self.rows[index][2]
        if EVERYTHING.search(text):
            return None  # alone, or a fault of the README's already
        prefixes = []
        for name in NAME.findall(text):
            if not (name.endswith('/') or name.endswith(SOURCE)):
                continue  # a file or symbol of the row itself
            prefixes.append(name if root_of(name) else root + name)
        return prefixes

    def _shared(self, index):
        """The pieces of a row of several pages that the pages beside them
        may include: paths without extension, from the row's first folder."""
        folders, text, _ = self.rows[index]
        if len(folders) < 2:
            return set()
        return {folders[0] + name for name in NAME.findall(text)
                if not (name.endswith('/') or name.endswith(SOURCE))}

    def page_of(self, row, path):
        """The page a file of a row of several pages belongs to: the row's
        folder it is in (the longest), or, in the row's first folder, its
        own name without extension."""
        folders = self.rows[row][0]
        folder = max((f for f in folders if path.startswith(f)), key=len, default=folders[0])
        if folder != folders[0]:
            return folder
        return os.path.splitext(path)[0]

    def may_include(self, path, own, target):
        """Whether the file at `path` (of row `own`) may include row `target`."""
        if own == target or self.allowed[target] is None:
            return True
        return any(path.startswith(p) for p in self.allowed[target])

    def may_share(self, path, own, target_path):
        """Whether a file of row `own` may include `target_path` of the same
        row: in a row of several pages, only its own page or a shared piece."""
        if len(self.rows[own][0]) < 2:
            return True
        if self.page_of(own, path) == self.page_of(own, target_path):
            return True
        return os.path.splitext(target_path)[0] in self.shared[own]


def includes(text):
    for number, line in enumerate(text.splitlines(), 1):
        m = INCLUDE.match(line)
        if m:
            yield number, m.group(1) == '<', m.group(2)


def project_header(source, target):
    """Whether an include names a file of the tree by its path from the root."""
    return root_of(target) is not None or os.path.exists(os.path.join(source, target))


def marked_widget_free(text):
    return text is not None and any(line.strip() == WIDGET_FREE_MARK for line in text.splitlines())


class GtkReach:
    """The GTK header a file reaches through the project's headers it includes."""

    def __init__(self, source):
        self.source = source
        self.memo = {}
        self.texts = {}

    def text(self, path):
        """The text of a file of the tree; None when it cannot be read."""
        if path not in self.texts:
            try:
                with open(os.path.join(self.source, path), encoding='utf-8') as f:
                    self.texts[path] = f.read()
            except OSError:
                self.texts[path] = None
        return self.texts[path]

    def first(self, path, visiting=()):
        """(GTK header, the headers passed on the way) or None."""
        if path in self.memo:
            return self.memo[path]
        if path in visiting:
            return None
        found = None
        text = self.text(path)
        if text is None:
            return None
        for _, _, target in includes(text):
            if GTK_HEADER.match(target):
                found = (target, [])
                break
            if project_header(self.source, target):
                deeper = self.first(target, visiting + (path,))
                if deeper:
                    found = (deeper[0], [target] + deeper[1])
                    break
        self.memo[path] = found
        return found


def gtk_free(reach, table, own, path):
    stem = os.path.splitext(os.path.basename(path))[0]
    return table.gtk_free[own] or stem.endswith('_model') or marked_widget_free(reach.text(path))


def gtk_faults(source, table, own, path, text, reach, faulted):
    """A widget-free file's first include that reaches GTK, but on a line
    already at fault and through a header that is widget-free too (its own
    fault names it)."""
    if not gtk_free(reach, table, own, path):
        return []
    kept = 'the README keeps' if table.gtk_free[own] or path.rsplit('.', 1)[0].endswith('_model') else 'its mark keeps'
    for number, _, target in includes(text):
        where = f'{path}:{number}: includes {target}'
        if number in faulted:
            continue
        if GTK_HEADER.match(target):
            return [f'{where}, a GTK header, in a file {kept} free of GTK']
        if project_header(source, target):
            row = table.row_of_folder(target[:target.rfind('/') + 1])
            if row is not None and gtk_free(reach, table, row, target):
                continue
            deeper = reach.first(target)
            if deeper:
                way = ' → '.join(deeper[1] + [deeper[0]])
                return [f'{where}, which reaches GTK ({way}), in a file {kept} free of GTK']
    return []


def include_faults(source, table, own, path, relative_folder, text):
    """The includes of one file that break the table or the path rules."""
    faults = []
    for number, angle, target in includes(text):
        where = f'{path}:{number}: includes {target}'
        parts = target.split('/')
        project = project_header(source, target)
        if '..' in parts or '.' in parts:
            faults.append(f'{where}, a relative path; name it from the source root')
            continue
        if not angle and not project and os.path.exists(os.path.join(source, relative_folder, target)):
            faults.append(f'{where}, a path from its own folder; name it from the source root')
            continue
        if not project:
            continue  # a system or library header
        if angle:
            faults.append(f'{where} in angle brackets; the project\'s headers go in double quotes')
            continue
        target_folder = target[:target.rfind('/') + 1]
        row = table.row_of_folder(target_folder)
        if row is None:
            faults.append(f'{where}, whose folder has no row in the README\'s table')
        elif not table.may_include(path, own, row):
            faults.append(f'{where}, which {table.rows[own][0][0]} may not import '
                          f'(the row of {table.rows[row][0][0]})')
        elif own == row and not table.may_share(path, own, target):
            faults.append(f'{where}, another page\'s file that the row of {table.rows[own][0][0]} '
                          'does not name as shared')
    return faults


def check(source):
    """The faults of the tree at `source`: a list of lines, empty when sound."""
    with open(os.path.join(source, 'README.md'), encoding='utf-8') as f:
        table = Table(f.read())
    if len(table.rows) < 10:
        return [f'README: the folder table was not found ({len(table.rows)} rows read)']
    faults = list(table.faults)
    reach = GtkReach(source)
    for root in ROOTS:
        for folder, subfolders, names in os.walk(os.path.join(source, root)):
            subfolders.sort()
            relative_folder = os.path.relpath(folder, source) + '/'
            sources = sorted(n for n in names if n.endswith(SOURCE))
            if not sources:
                continue
            own = table.row_of_folder(relative_folder)
            if own is None:
                faults.append(f'{relative_folder}: a folder without a row in the README\'s table')
                continue
            for name in sources:
                path = relative_folder + name
                with open(os.path.join(source, path), encoding='utf-8') as f:
                    text = f.read()
                found = include_faults(source, table, own, path, relative_folder, text)
                faulted = {int(f.split(':')[1]) for f in found}
                faults += found
                faults += gtk_faults(source, table, own, path, text, reach, faulted)
    return faults


def main():
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    print(f'{len(faults)} includes the README\'s folder table does not allow')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
