#!/usr/bin/env python3
"""Runs every `console` session of the README in one shell, against the
programs of an installed prefix, and compares each reply with the README's.

In an expected reply "…" and a "<placeholder>" stand for any text, except
that a shortened id ("9c1f…") stands for the id that first appeared in its
place; commands that use the shortened id get the real one. After a
"$ cat > FILE" line, the next line is what the user types into the file.

Then the README's network settings are tried as written: its Custom
endpoint row of settings.json, pointed at a local chain, serves
`tarn-vault --decode-tx` and `tarn-mcp`, and a request's "rpc" wins over it.

usage: readme_session.py README PREFIX WORKDIR
"""
import json
import os
import re
import subprocess
import sys
import urllib.request

BASE58 = '[1-9A-HJ-NP-Za-km-z]'
# Wallet ids are hexadecimal; agent and task ids are "ag_" or "tk_" and Base58.
ID_TOKEN = re.compile(rf'(?<![0-9A-Za-z_])([0-9a-f]{{4}}|(?:ag|tk)_{BASE58}{{4}})\u2026')
PLACEHOLDER = re.compile(r'<[a-z][a-z ]*>')
TYPED_INTO = re.compile(r'^cat > (\S+)$')


def sessions(readme):
    """The console blocks: lists of (command, typed input or None, expected lines)."""
    blocks, block = [], None
    for line in readme.splitlines():
        if block is None:
            if line.strip() == '```console':
                block = []
            continue
        if line.strip() == '```':
            blocks.append(block)
            block = None
            continue
        if line.startswith('$ '):
            block.append([line[2:], None, []])
        elif not block:
            raise SystemExit(f'README: console block starts without a command: {line}')
        elif TYPED_INTO.match(block[-1][0]) and block[-1][1] is None:
            block[-1][1] = line
        else:
            block[-1][2].append(line)
    return blocks


def pattern(expected, ids):
    """A regex for one expected line; new shortened ids become named groups."""
    out, groups, at = [], {}, 0
    tokens = sorted(
        [(m.start(), m.end(), 'id', m.group(0)) for m in ID_TOKEN.finditer(expected)]
        + [(m.start(), m.end(), 'any', None) for m in PLACEHOLDER.finditer(expected)]
        + [(m.start(), m.end(), 'any', None) for m in re.finditer('\u2026', expected)])
    for start, end, kind, token in tokens:
        if start < at:
            continue  # the ellipsis that ends an id token
        out.append(re.escape(expected[at:start]))
        if kind == 'id' and token in ids:
            out.append(re.escape(ids[token]))
        elif kind == 'id' and token in groups.values():
            name = next(k for k, v in groups.items() if v == token)
            out.append(f'(?P={name})')
        elif kind == 'id':
            name = f'id{len(groups)}'
            groups[name] = token
            body = f'{token[:3]}{BASE58}+' if token[2] == '_' else '[0-9a-f]+'
            out.append(f'(?P<{name}>{body})')
        else:
            out.append('.*?')
        at = end
    out.append(re.escape(expected[at:]))
    return re.compile(''.join(out)), groups


def user_env(prefix, home):
    env = {'PATH': f'{prefix}/bin:/usr/bin:/bin', 'HOME': home, 'LANG': 'C.UTF-8'}
    for k in ('ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS'):
        if k in os.environ:
            env[k] = os.environ[k]
    return env


def run_json(args, request, env, home):
    out = subprocess.run(args, input=request, env=env, cwd=home, capture_output=True, text=True, timeout=120)
    return out.returncode, [json.loads(line) for line in out.stdout.splitlines()]


def check_network(readme, readme_path, prefix, work):
    """The Custom endpoint row of the README, pointed at a local chain."""
    row = re.search(r'^\| a local chain or your own node \| `(\{.*\})` \|$', readme, re.M)
    if not row:
        raise SystemExit('README: no Custom endpoint row in the settings table')
    settings = json.loads(row.group(1))
    chain_script = os.path.join(os.path.dirname(os.path.abspath(readme_path)), 'tests', 'chain', 'server.mjs')
    # The chain ends when its standard input does, so it dies with this script.
    chain = subprocess.Popen(['node', chain_script, '--exit-with-stdin'], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True)
    failures = []
    try:
        m = re.search(r'listening on (http://\S+)', chain.stdout.readline())
        if not m:
            raise SystemExit('the local chain did not start')
        url = m.group(1)
        home = os.path.join(work, 'network-home')
        data = os.path.join(home, '.local', 'share', 'tarn-wallet')
        os.makedirs(data)
        settings['custom_rpc'] = url
        with open(os.path.join(data, 'settings.json'), 'w', encoding='utf-8') as f:
            json.dump(settings, f)
        env = user_env(prefix, home)
        address = '9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin'
        body = json.dumps({'jsonrpc': '2.0', 'id': 1, 'method': 'airdrop',
                           'params': {'address': address, 'lamports': 2_000_000_000}}).encode()
        with urllib.request.urlopen(urllib.request.Request(f'{url}/control', data=body), timeout=60) as r:
            signature = json.load(r)['result']['signature']

        def expect(name, got, want):
            print(f'{"ok" if got == want else "not ok"} - {name}')
            if got != want:
                failures.append(name)
                print(f'  expected {want!r}\n  got      {got!r}')

        status, replies = run_json(['tarn-vault', '--decode-tx'], json.dumps({'signature': signature}), env, home)
        expect('--decode-tx reads the endpoint of settings.json',
               (status, [r.get('kind') for r in replies]), (0, ['send']))
        settings['custom_rpc'] = 'http://127.0.0.1:9'
        with open(os.path.join(data, 'settings.json'), 'w', encoding='utf-8') as f:
            json.dump(settings, f)
        status, replies = run_json(['tarn-vault', '--decode-tx'], json.dumps({'signature': signature, 'rpc': url}), env, home)
        expect('the request\'s "rpc" wins over settings.json', (status, [r.get('kind') for r in replies]), (0, ['send']))
        settings['custom_rpc'] = url
        with open(os.path.join(data, 'settings.json'), 'w', encoding='utf-8') as f:
            json.dump(settings, f)
        calls = '\n'.join(json.dumps(m) for m in [
            {'jsonrpc': '2.0', 'id': 1, 'method': 'initialize', 'params': {
                'protocolVersion': '2025-06-18', 'capabilities': {}, 'clientInfo': {'name': 'readme', 'version': '1'}}},
            {'jsonrpc': '2.0', 'method': 'notifications/initialized'},
            {'jsonrpc': '2.0', 'id': 2, 'method': 'tools/call',
             'params': {'name': 'wallet_get_balance', 'arguments': {'address': address}}},
        ]) + '\n'
        status, replies = run_json(['tarn-mcp'], calls, env, home)
        balance = [json.loads(r['result']['content'][0]['text']).get('lamports') for r in replies if r.get('id') == 2]
        expect('tarn-mcp reads the endpoint of settings.json', (status, balance), (0, [2_000_000_000]))
    finally:
        chain.stdin.close()
        try:
            chain.wait(timeout=30)
        except subprocess.TimeoutExpired:
            chain.kill()
            chain.wait()
    return failures


def main():
    readme_path, prefix, work = sys.argv[1:4]
    with open(readme_path, encoding='utf-8') as f:
        readme = f.read()
    blocks = sessions(readme)
    if not blocks:
        raise SystemExit('README has no console session')
    home = os.path.join(work, 'home')
    os.makedirs(home)
    env = user_env(prefix, home)
    shell = subprocess.Popen(['bash', '--noprofile', '--norc'], cwd=home, env=env, text=True,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    ids, failures, count = {}, [], 0
    try:
        for block in blocks:
            for command, typed, expected in block:
                count += 1
                real, typed = (None if t is None else ID_TOKEN.sub(lambda m: ids.get(m.group(0), m.group(0)), t)
                               for t in (command, typed))
                if ID_TOKEN.search(real) or (typed and ID_TOKEN.search(typed)):
                    raise SystemExit(f'README uses an id before any reply shows it: {command}')
                out_file = os.path.join(work, f'out{count}')
                if typed is not None:
                    step = f"{{ {real}\n}} <<'TARN_TYPED'\n{typed}\nTARN_TYPED\n"
                else:
                    step = f'{{ {real}\n}} </dev/null'
                shell.stdin.write(f"{step} >'{out_file}' 2>&1\necho \"done {count}\"\n")
                shell.stdin.flush()
                if shell.stdout.readline().strip() != f'done {count}':
                    raise SystemExit(f'the shell ended at: {command}')
                with open(out_file, encoding='utf-8', errors='replace') as f:
                    actual = f.read().splitlines()
                ok = len(actual) == len(expected)
                bound = {}
                for want, got in zip(expected, actual):
                    regex, groups = pattern(want, ids | bound)
                    m = regex.fullmatch(got)
                    if not m:
                        ok = False
                        break
                    for name, token in groups.items():
                        bound[token] = m.group(name)
                if ok:
                    ids |= bound
                    print(f'ok {count} - $ {command}')
                else:
                    failures.append(command)
                    print(f'not ok {count} - $ {command}')
                    print('  README shows:\n' + ''.join(f'    {line}\n' for line in expected), end='')
                    print('  the programs printed:\n' + ''.join(f'    {line}\n' for line in actual), end='')
    finally:
        shell.stdin.close()
        try:
            shell.wait(timeout=30)
        except subprocess.TimeoutExpired:
            shell.kill()
            shell.wait()
    network = check_network(readme, readme_path, prefix, work)
    count += 3
    failures += network
    print(f'{count - len(failures)} passed, {len(failures)} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
