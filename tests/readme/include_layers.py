#!/usr/bin/env python3
"""Reads the folder table of the README's Development section and every
`#include "..."` line of the sources, and fails on an include that runs up
the table: a file may include its own row's folders and those listed above
it, never one listed below. Every folder of core/ must have a row.

usage: include_layers.py SOURCE_DIR
"""
import os
import re
import sys

TABLE_HEAD = re.compile(r'^\s*\|\s*folder\s*\|\s*role\s*\|')
CELL_FOLDER = re.compile(r'`([^`]+/)`')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE = ('.cpp', '.hpp', '.h', '.cc')


def rows(readme):
    """The table's folders, each with its row's rank; a folder named without
    a root (`swap/`) belongs under the row's first folder."""
    ranks, rank, inside = {}, 0, False
    for line in readme.splitlines():
        if not inside:
            inside = bool(TABLE_HEAD.match(line))
            continue
        if not line.strip().startswith('|'):
            break
        first_cell = line.strip().strip('|').split('|')[0]
        folders = CELL_FOLDER.findall(first_cell)
        if not folders:
            continue
        rank += 1
        base = folders[0]
        for folder in folders:
            if '/' in folder[:-1] or folder in ('core/', 'ui/', 'server/', 'tests/', 'bench/', 'fuzz/', 'data/', 'idl/'):
                ranks[folder] = rank
            else:
                ranks[base + folder] = rank
    return ranks


def rank_of(path, ranks):
    """The rank of the longest folder of the table that holds `path`."""
    best = None
    for folder, rank in ranks.items():
        if path.startswith(folder) and (best is None or len(folder) > len(best[0])):
            best = (folder, rank)
    return best


def main():
    source = sys.argv[1]
    with open(os.path.join(source, 'README.md'), encoding='utf-8') as f:
        ranks = rows(f.read())
    if len(ranks) < 10:
        raise SystemExit(f'README: the folder table was not found ({len(ranks)} folders read)')
    faults, files = [], 0
    for root in ('core', 'ui', 'server'):
        for folder, _, names in os.walk(os.path.join(source, root)):
            relative_folder = os.path.relpath(folder, source) + '/'
            if root == 'core' and any(n.endswith(SOURCE) for n in names) and rank_of(relative_folder, ranks) is None:
                faults.append(f'{relative_folder}: a core folder without a row in the README\'s table')
            for name in sorted(names):
                if not name.endswith(SOURCE):
                    continue
                path = relative_folder + name
                own = rank_of(path, ranks)
                if own is None:
                    continue
                files += 1
                with open(os.path.join(source, path), encoding='utf-8') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = rank_of(m.group(1), ranks)
                        if target is not None and target[1] > own[1]:
                            faults.append(f'{path}:{number}: includes {m.group(1)} ({target[0]}), '
                                          f'listed below {own[0]}')
    for fault in faults:
        print(fault)
    print(f'{files} files read, {len(faults)} includes run up the folder table')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
