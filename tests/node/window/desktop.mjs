// A private X server and session bus for starting the wallet window as a
// child process, and the children themselves, all stopped when the test ends.
import { after } from 'node:test';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const vault = path.join(process.env.TARN_BINARY_DIR, 'ui', 'tarn-vault');
const children = [];
const folders = [];

after(async () => {
  for (const child of children.reverse()) await stop(child);
  for (const f of folders) fs.rmSync(f, { recursive: true, force: true });
});

export async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await exited;
  clearTimeout(timer);
}

function track(child) {
  children.push(child);
  child.stderrText = '';
  child.stderr?.on('data', (d) => {
    child.stderrText += d.toString();
  });
  return child;
}

// Only a broken program takes this long to show a line.
const kLineBoundMs = 60000;

// Resolves with the first line on the stream that matches; rejects when the
// process ends first or the bound passes, so the children still get stopped.
function firstLine(child, stream, pattern) {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`no line ${pattern} after ${kLineBoundMs} ms: ${text}`)),
      kLineBoundMs);
    const onData = (d) => {
      text += d.toString();
      const line = text.split('\n').find((l) => pattern.test(l));
      if (line !== undefined) {
        stream.off('data', onData);
        clearTimeout(timer);
        resolve(line);
      }
    };
    stream.on('data', onData);
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`exited (${code}) before ${pattern}: ${text}`));
    });
  });
}

export async function startDisplay() {
  const xvfb = track(spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  }));
  const line = await firstLine(xvfb, xvfb.stdio[3], /^\d+$/);
  return `:${line.trim()}`;
}

export async function startBus() {
  // The services it starts (the accessibility bus among them) put their
  // sockets in a runtime folder of this bus alone, not one that every test
  // run of this user shares.
  const runtime = fs.mkdtempSync(path.join(os.tmpdir(), 'tarn-bus-'));
  folders.push(runtime);
  const bus = track(spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, XDG_RUNTIME_DIR: runtime },
  }));
  return (await firstLine(bus, bus.stdout, /^unix:/)).trim();
}

export function freshHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tarn-window-'));
  folders.push(home);
  return home;
}

// The environment of a window started against `home` on `display`.
export function windowEnv(home, display, extra = {}) {
  const env = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    DISPLAY: display,
    GSK_RENDERER: 'cairo',
    GTK_A11Y: 'none',
    TARN_TRACE_FIRST_FRAME: '1',
    ...extra,
  };
  for (const k of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'TARN_DATA_DIR']) {
    if (process.env[k] && !(k in extra)) env[k] = process.env[k];
  }
  return env;
}

export function launch(env, args = []) {
  const child = track(spawn(vault, args, { env, stdio: ['ignore', 'ignore', 'pipe'] }));
  child.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return child;
}

// Resolves with the matching stderr line of a launched window.
export function waitForLine(child, pattern) {
  const done = child.stderrText.split('\n').find((l) => pattern.test(l));
  if (done !== undefined) return Promise.resolve(done);
  return firstLine(child, child.stderr, pattern);
}
