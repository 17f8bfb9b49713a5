#!/usr/bin/env python3
"""Reads the build tree's compile commands and fails unless every unit
carries -Werror: the product's units of core/, ui/ and server/ as well as the
tests, so that a warning (a switch missing a case) stops the test build.

usage: compile_flags.py BUILD_DIR SOURCE_DIR
"""
import json
import os
import shlex
import sys


def arguments(entry):
    return entry['arguments'] if 'arguments' in entry else shlex.split(entry['command'])


def main():
    build, source = (os.path.realpath(p) for p in sys.argv[1:3])
    with open(os.path.join(build, 'compile_commands.json'), encoding='utf-8') as f:
        entries = json.load(f)
    missing, product = [], {'core': 0, 'ui': 0, 'server': 0}
    for entry in entries:
        path = os.path.realpath(os.path.join(entry['directory'], entry['file']))
        relative = os.path.relpath(path, source)
        root = relative.split(os.sep)[0]
        if root in product:
            product[root] += 1
        if '-Werror' not in arguments(entry):
            missing.append(relative)
    for path in missing:
        print(f'{path}: compiled without -Werror')
    empty = [root for root, count in product.items() if count == 0]
    for root in empty:
        print(f'{root}/: no unit in the compile commands')
    print(f'{len(entries)} units, {len(missing)} without -Werror')
    return 1 if missing or empty else 0


if __name__ == '__main__':
    sys.exit(main())
