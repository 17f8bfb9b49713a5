#!/usr/bin/env python3
"""The layer check on scratch copies of the tree: each case changes one thing
(an include line, a new folder, a README row) and the check must name the
file or folder it changed, while the untouched copy passes.

usage: include_layers_test.py SOURCE_DIR
"""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import include_layers  # noqa: E402

SOURCE = None

# (case, file to change, line it gains, README row it loses, or its new text, or a part of it replaced,
#  where the fault is)
CASES = [
    ('ui/base includes the server', 'ui/base/env.cpp', '#include "server/admin.hpp"', None, 'ui/base/env.cpp:'),
    ('ui/cli includes the shell', 'ui/cli/cli.cpp', '#include "ui/shell/window.hpp"', None, 'ui/cli/cli.cpp:'),
    # The command line and the asset tool stand after the window's folders in
    # the table, and may include none of them.
    ('cli includes a page', 'ui/cli/cli.cpp', '#include "ui/pages/swap/swap.hpp"', None, 'ui/cli/cli.cpp:'),
    ('cli includes a dialog', 'ui/cli/cli.cpp', '#include "ui/dialogs/kit.hpp"', None, 'ui/cli/cli.cpp:'),
    ('cli includes the session', 'ui/cli/cli.cpp', '#include "ui/session/ctx.hpp"', None, 'ui/cli/cli.cpp:'),
    ('cli includes the GObject plumbing', 'ui/cli/cli.cpp', '#include "ui/base/gobject.hpp"', None,
     'ui/cli/cli.cpp:'),
    ('the asset tool includes a page', 'ui/assets/draw_assets.cpp', '#include "ui/pages/swap/swap.hpp"', None,
     'ui/assets/draw_assets.cpp:'),
    ('the program\'s entry includes a page', 'ui/main.cpp', '#include "ui/pages/swap/swap.hpp"', None,
     'ui/main.cpp:'),
    ('a row that names its importers by a range', None, None,
     ('| `ui/cli/` |', '| `ui/cli/` | the JSON command line | `main.cpp` and after |'), 'README: the row of ui/cli/'),
    ('ui/pages includes the tool server', 'ui/pages/lock.cpp', '#include "core/mcp/mcp.hpp"', None,
     'ui/pages/lock.cpp:'),
    ('a core folder includes a later one', 'core/keys/mnemonic.cpp', '#include "core/store/store.hpp"', None,
     'core/keys/mnemonic.cpp:'),
    ('a path up from the folder', 'core/model/bytes.cpp', '#include "../tx/tx.hpp"', None, 'core/model/bytes.cpp:'),
    ('a path from the folder into a later row', 'ui/pages/lock.cpp', '#include "signer/plans/request.hpp"', None,
     'ui/pages/lock.cpp:'),
    ('a project header in angle brackets', 'core/model/bytes.cpp', '#include <core/tx/tx.hpp>', None,
     'core/model/bytes.cpp:'),
    ('a ui folder without its row', 'ui/assets/draw_assets.cpp', '#include "core/model/bytes.hpp"',
     '| `ui/assets/` |', 'ui/assets/'),
    ('a new ui folder', 'ui/extra/extra.cpp', '#include "core/model/bytes.hpp"', None, 'ui/extra/'),
    ('a new server folder', 'server/extra/extra.cpp', '#include "core/model/bytes.hpp"', None, 'server/extra/'),
    ('a new core folder', 'core/extra/extra.cpp', '#include "core/model/bytes.hpp"', None, 'core/extra/'),
    # The signer's folders, from the bottom: plans, review, runs, sheet.
    ('the signer\'s plans include its sheet', 'ui/pages/signer/plans/request.cpp',
     '#include "ui/pages/signer/sheet/confirm.hpp"', None, 'ui/pages/signer/plans/request.cpp:'),
    ('the signer\'s plans include its runs', 'ui/pages/signer/plans/mint_plan.cpp',
     '#include "ui/pages/signer/runs/runs.hpp"', None, 'ui/pages/signer/plans/mint_plan.cpp:'),
    ('the signer\'s review includes its runs', 'ui/pages/signer/review/send_review.cpp',
     '#include "ui/pages/signer/runs/runs.hpp"', None, 'ui/pages/signer/review/send_review.cpp:'),
    ('the signer\'s runs include its sheet', 'ui/pages/signer/runs/swap.cpp',
     '#include "ui/pages/signer/sheet/confirm.hpp"', None, 'ui/pages/signer/runs/swap.cpp:'),
    # Where the README says no GTK: a row's role, and every *_model file.
    ('the command line includes GTK', 'ui/cli/cli.cpp', '#include <gtk/gtk.h>', None, 'ui/cli/cli.cpp:'),
    ('a page\'s model includes libadwaita', 'ui/pages/swap/swap_model.cpp', '#include <adwaita.h>', None,
     'ui/pages/swap/swap_model.cpp:'),
    ('a model header includes GDK', 'ui/dialogs/unlock_model.hpp', '#include <gdk/gdk.h>', None,
     'ui/dialogs/unlock_model.hpp:'),
    ('a page\'s model reaches GTK through a header', 'ui/pages/swap/swap_model.cpp', '#include "ui/base/task.hpp"',
     None, 'ui/pages/swap/swap_model.cpp:'),
    ('a signer plan includes GTK', 'ui/pages/signer/plans/request.cpp', '#include <gtk/gtk.h>', None,
     'ui/pages/signer/plans/request.cpp:'),
    ('a signer run reaches GTK through a header', 'ui/pages/signer/runs/swap.cpp', '#include "ui/session/ctx.hpp"',
     None, 'ui/pages/signer/runs/swap.cpp:'),
    ('"everything" beside other words', None, None,
     ('| `core/model/` |', '| `core/model/` | errors | everything but `ui/` |'), 'README: the row of core/model/'),
    # Worker code beside widgets is widget-free by its mark, wherever it lives.
    ('a marked page piece includes GTK', 'ui/pages/page_note.cpp', '#include <gtk/gtk.h>', None,
     'ui/pages/page_note.cpp:'),
    ('the signer sheet\'s noting includes libadwaita', 'ui/pages/signer/sheet/noting.hpp', '#include <adwaita.h>', None,
     'ui/pages/signer/sheet/noting.hpp:'),
    ('the start-up settle reaches GTK through a header', 'ui/shell/startup_settle.cpp', '#include "ui/base/task.hpp"',
     None, 'ui/shell/startup_settle.cpp:'),
    ('the unlocked wallets reach GTK through the context', 'ui/session/unlocked.hpp', '#include "ui/session/ctx.hpp"',
     None, 'ui/session/unlocked.hpp:'),
    ('the endpoints include GDK', 'ui/session/endpoints.cpp', '#include <gdk/gdk.h>', None,
     'ui/session/endpoints.cpp:'),
    ('a page with GTK given the mark', 'ui/pages/lock.cpp', '// layer: widget-free', None, 'ui/pages/lock.cpp:'),
    # A page includes of the pages beside it only the pieces its row names.
    ('a page includes another page\'s widgets', 'ui/pages/swap/swap.cpp', '#include "ui/pages/staking/staking.hpp"',
     None, 'ui/pages/swap/swap.cpp:'),
    ('a page\'s model includes another page\'s model', 'ui/pages/send/send_model.cpp',
     '#include "ui/pages/staking/staking_model.hpp"', None, 'ui/pages/send/send_model.cpp:'),
    ('a small page includes another', 'ui/pages/lock.cpp', '#include "ui/pages/wallets.hpp"', None,
     'ui/pages/lock.cpp:'),
    ('the pages\' row no longer names the Send page\'s views', None, None,
     ('| `ui/pages/`,', ' and `send/send` (the Send page\'s views, which the dashboard opens)', ''),
     'ui/pages/dashboard.cpp:'),
]


def scratch_copy(into):
    for folder in ('core', 'ui', 'server'):
        shutil.copytree(os.path.join(SOURCE, folder), os.path.join(into, folder))
    shutil.copy(os.path.join(SOURCE, 'README.md'), into)


class IncludeLayers(unittest.TestCase):
    def test_the_copy_as_it_is_passes(self):
        with tempfile.TemporaryDirectory() as tree:
            scratch_copy(tree)
            self.assertEqual(include_layers.check(tree), [])

    def test_each_forbidden_include_is_named(self):
        for case, path, line, row_change, where in CASES:
            with self.subTest(case), tempfile.TemporaryDirectory() as tree:
                scratch_copy(tree)
                if path:
                    target = os.path.join(tree, path)
                    os.makedirs(os.path.dirname(target), exist_ok=True)
                    with open(target, 'a', encoding='utf-8') as f:
                        f.write('\n' + line + '\n')
                if row_change:
                    change = row_change if isinstance(row_change, tuple) else (row_change,)
                    row = change[0]
                    readme = os.path.join(tree, 'README.md')
                    with open(readme, encoding='utf-8') as f:
                        lines = f.read().splitlines(keepends=True)
                    kept = [x for x in lines if not x.strip().startswith(row)]
                    self.assertEqual(len(kept), len(lines) - 1, f'README row {row}')
                    if len(change) == 2:
                        kept = [change[1] + '\n' if x.strip().startswith(row) else x for x in lines]
                    elif len(change) == 3:
                        self.assertTrue(any(change[1] in x for x in lines if x.strip().startswith(row)), change[1])
                        kept = [x.replace(change[1], change[2]) if x.strip().startswith(row) else x for x in lines]
                    with open(readme, 'w', encoding='utf-8') as f:
                        f.writelines(kept)
                faults = include_layers.check(tree)
                self.assertEqual(len(faults), 1, faults)
                self.assertTrue(faults[0].startswith(where), faults)


if __name__ == '__main__':
    SOURCE = sys.argv.pop(1)
    unittest.main()
