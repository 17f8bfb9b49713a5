// The signer's create-wallet and view-keys sheets with accessibility on, as a
// desktop session has it, and a person with a screen reader at them
// (secret_sheet.py): everything the window sends on the session's
// accessibility bus is recorded while the secret is shown, read and the
// sheet closed. No broadcast carries a word of the phrase, the key or the
// typed password; the screen reader still reads the words when it asks.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { freshHome, launch, startBus, startDisplay, vault, windowEnv } from './desktop.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
// Shares no run of three characters with the sheets' words.
const PASSWORD = 'Qz7#vK9!mW2x';
const PHRASE = 'legal winner thank year wave sausage worth useful legal winner thank yellow';
// Only a broken run takes this long: a loaded machine under the sanitizers needs seconds.
const BOUND_MS = 120_000;

let display;
let bus;
before(async () => {
  display = await startDisplay();
  bus = await startBus();
});

function busEnv() {
  return { PATH: '/usr/bin:/bin', HOME: process.env.HOME, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: bus };
}

// Starts the session's accessibility bus (as a desktop session does) and
// records every message on it; `stop()` gives the messages, each as
// { kind, member, body }.
async function recordAccessibilityBus() {
  const asked = spawnSync('dbus-send', ['--session', '--print-reply=literal', '--dest=org.a11y.Bus', '/org/a11y/bus',
    'org.a11y.Bus.GetAddress'], { env: busEnv(), encoding: 'utf8' });
  assert.equal(asked.status, 0, asked.stderr);
  const monitor = spawn('dbus-monitor', ['--address', asked.stdout.trim()], { stdio: ['ignore', 'pipe', 'pipe'] });
  let text = '';
  monitor.stdout.on('data', (d) => { text += d.toString(); });
  // It says it became a monitor before it records anything else.
  await until(() => text.length > 0, 'the bus monitor');
  return {
    stop: async () => {
      const exited = new Promise((resolve) => monitor.once('exit', resolve));
      monitor.kill('SIGTERM');
      await exited;
      return messages(text);
    },
  };
}

function messages(text) {
  const out = [];
  for (const line of text.split('\n')) {
    const head = /^(signal|method call|method return|error) .*?(?:member=(\w+))?$/.exec(line);
    if (head) out.push({ kind: head[1], member: head[2] ?? '', body: '' });
    else if (out.length) out[out.length - 1].body += `${line}\n`;
  }
  return out;
}

async function until(condition, what) {
  const end = Date.now() + BOUND_MS;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Opens the sheet, plays the person at it and returns what they read.
async function playSheet(sheet, env, closeButton) {
  const window = launch(windowEnv(env.HOME ?? freshHome(), display, {
    DBUS_SESSION_BUS_ADDRESS: bus,
    GTK_A11Y: 'atspi',
    TARN_SIGNER: '1',
    ...env,
  }));
  const person = spawn('/usr/bin/python3', [path.join(here, 'secret_sheet.py'), sheet, PASSWORD, closeButton],
    { env: busEnv(), stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  person.stdout.on('data', (d) => { out += d; });
  person.stderr.on('data', (d) => { err += d; });
  const ended = new Promise((resolve) => person.once('close', resolve));
  await until(() => out.includes('\n') || person.exitCode !== null, 'the secret on the sheet');
  assert.ok(out.includes('\n'), `the person gave up: ${err}${window.stderrText}`);
  const read = JSON.parse(out.split('\n')[0]);
  person.stdin.end('close\n');
  assert.equal(await ended, 0, `${err}${window.stderrText}`);
  await window.exited;
  return read;
}

// The strings of every signal: what any program on the bus is sent, asked
// for or not. Answers to a program's own question are not broadcasts.
function broadcastStrings(recorded) {
  return recorded.filter((m) => m.kind === 'signal')
    .flatMap((m) => [...m.body.matchAll(/string "((?:[^"\\]|\\.)*)"/g)].map((s) => s[1]));
}

// Each word of `secret` that a broadcast carries, but for the words the
// window's own texts have too (a signal naming a button says its words).
function secretWordsSent(secret, strings, ownTexts) {
  const own = new Set(ownTexts.flatMap((t) => t.split(/[^A-Za-z0-9]+/)));
  const words = new Set(strings.flatMap((s) => s.split(/[^A-Za-z0-9]+/)));
  return secret.split(/\s+/).filter((w) => w && words.has(w) && !own.has(w));
}

// The password's runs of three characters that a broadcast carries: one key
// typed goes out as one character, the whole field as all of them.
function passwordRunsSent(strings) {
  const runs = [];
  for (let i = 0; i + 3 <= PASSWORD.length; ++i) runs.push(PASSWORD.slice(i, i + 3));
  return runs.filter((r) => strings.some((s) => s.includes(r)));
}

test('the create sheet sends no word of its new phrase or of the password on the accessibility bus', async () => {
  const recording = await recordAccessibilityBus();
  const read = await playSheet('create', { TARN_CREATE: '1' }, 'Cancel');
  const recorded = await recording.stop();

  const phrase = read.secrets[0].text;
  const strings = broadcastStrings(recorded);
  assert.deepEqual(secretWordsSent(phrase, strings, read.texts), []);
  assert.deepEqual(passwordRunsSent(strings), []);
  // The screen reader reads the phrase when it asks, under a name that is not the phrase.
  assert.deepEqual(read.secrets.map((s) => s.name), ['Recovery phrase']);
  // The check reads what it should: the answer to the screen reader's question holds the phrase.
  assert.ok(recorded.some((m) => m.kind === 'method return' && m.body.includes(phrase)));
});

test('the view-keys sheet sends no word of the phrase or the key, nor the password, on the accessibility bus', async () => {
  const home = freshHome();
  const added = spawnSync(vault, ['--add-wallet'], {
    input: JSON.stringify({ name: 'Main', password: PASSWORD, phrase: PHRASE }),
    env: { ...process.env, HOME: home },
    encoding: 'utf8',
  });
  assert.equal(added.status, 0, added.stderr);
  const recording = await recordAccessibilityBus();
  const read = await playSheet('reveal', { HOME: home, TARN_REVEAL: '1', TARN_ACTIVE_ID: JSON.parse(added.stdout).id },
    'Close');
  const recorded = await recording.stop();

  assert.equal(read.secrets[0].text, `Seed\n${PHRASE}`, 'the screen reader reads the phrase when it asks');
  const key = read.secrets[1].text;
  assert.match(key, /^Private key\n[1-9A-HJ-NP-Za-km-z]{80,90}$/);
  const strings = broadcastStrings(recorded);
  assert.deepEqual(secretWordsSent(PHRASE, strings, read.texts), []);
  assert.deepEqual(secretWordsSent(key.split('\n')[1], strings, []), []);
  assert.deepEqual(passwordRunsSent(strings), []);
  assert.deepEqual(read.secrets.map((s) => s.name), ['Recovery phrase', 'Private key']);
});
