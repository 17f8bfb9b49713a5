#!/usr/bin/env bash
# cmake --install of the build tree into a fresh prefix gives working programs:
# the programs, catalogs, udev rules and licence files in place (the data
# folder has its own check), and an agent task allowed through
# the installed tarn-mcp opens the installed tarn-vault, found beside tarn-mcp
# with nothing on PATH and no TARN_VAULT_BIN.
#   tests/install/installed_tree.sh <build dir> <source dir>
set -euo pipefail
build=${1:?usage: installed_tree.sh <build dir> <source dir>}
src=${2:?usage: installed_tree.sh <build dir> <source dir>}
work=$(mktemp -d)
prefix=$work/prefix

# Wallets started by the tool server run in their own session: end every one
# that came from this prefix, also when a check fails.
cleanup() {
  for exe in /proc/[0-9]*/exe; do
    pid=${exe#/proc/}
    pid=${pid%/exe}
    case "$(readlink "$exe" 2>/dev/null)" in
      "$prefix"/bin/* | "$work"/alone/*) kill -9 "$pid" 2>/dev/null || true ;;
    esac
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/tarn-vault bin/tarn-mcp share/locale/de/LC_MESSAGES/tarn-vault.mo \
         lib/udev/rules.d/70-tarn-wallet.rules share/doc/tarn-wallet/LICENSE \
         share/doc/tarn-wallet/THIRD-PARTY-NOTICES; do
  [ -f "$prefix/$f" ] || fail "cmake --install left out $f"
done
for f in bin/tarn-vault bin/tarn-mcp; do
  [ -x "$prefix/$f" ] || fail "$f is not executable"
done
cmp -s "$src/LICENSE" "$prefix/share/doc/tarn-wallet/LICENSE" || fail "LICENSE differs"

home=$work/home
mkdir -p "$home" "$work/cwd"
# A user's environment: nothing of the build on PATH, no TARN_ variable.
user() {
  (cd "$work/cwd" && env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 \
     ${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS} ${UBSAN_OPTIONS:+UBSAN_OPTIONS=$UBSAN_OPTIONS} \
     ${TARN_AGENT_KEY:+TARN_AGENT_KEY=$TARN_AGENT_KEY} "$@")
}
field() { python3 -c 'import json,sys; v=json.load(sys.stdin)
for k in sys.argv[1:]: v=v[k]
print(v)' "$@"; }

phrase="abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"
added=$(printf '{"name":"Main","password":"correct horse","phrase":"%s"}' "$phrase" |
        user "$prefix/bin/tarn-vault" --add-wallet) || fail "--add-wallet: $added"
address=$(field address <<<"$added")
[ "$address" = HAgk14JpMQLgt6rVgv7cBQFJWFto5Dqxi472uT3DKpqk ] || fail "--add-wallet gave $added"
# No chain is needed to queue a send; an endpoint nobody listens on shows that.
printf '{"cluster":"Custom","custom_rpc":"http://127.0.0.1:9"}' > "$home/.local/share/tarn-wallet/settings.json"

created=$(user "$prefix/bin/tarn-mcp" admin create bot "$address" 1 10) || fail "admin create: $created"
agent=$(field agent id <<<"$created")
TARN_AGENT_KEY=$(field key <<<"$created")
user "$prefix/bin/tarn-mcp" admin set-level "$agent" wallet_send_sol allowed >/dev/null

# One send through the protocol; prints the tool's text and its error flag.
send() {
  local server=$1
  printf '%s\n' \
    '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"install-check","version":"1"}}}' \
    '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
    '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"wallet_send_sol","arguments":{"to":"9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin","amount":"0.01"}}}' |
    user "$server" | python3 -c 'import json,sys
for line in sys.stdin:
    m = json.loads(line)
    if m.get("id") == 2:
        r = m["result"]
        print(json.dumps({"error": r.get("isError", False), "text": r["content"][0]["text"]}))'
}
export TARN_AGENT_KEY

reply=$(send "$prefix/bin/tarn-mcp")
[ "$(field error <<<"$reply")" = False ] || fail "the send failed: $reply"
status=$(field text <<<"$reply" | field status)
[ "$status" = opened ] || fail "the task was not opened: $reply"

# The same tool server alone in a folder finds no wallet program: it was the
# installed tarn-vault beside it that opened the task above.
if [ -e /usr/bin/tarn-vault ]; then
  echo "skipped the check without a wallet program: /usr/bin/tarn-vault exists"
else
  mkdir -p "$work/alone"
  cp "$prefix/bin/tarn-mcp" "$work/alone/tarn-mcp"
  reply=$(send "$work/alone/tarn-mcp")
  [ "$(field error <<<"$reply")" = True ] || fail "a lone tarn-mcp opened a task: $reply"
  [ "$(field text <<<"$reply")" = "tarn-vault is not installed — cannot confirm a write" ] || fail "lone tarn-mcp: $reply"
fi
echo "installed tree: ok"
