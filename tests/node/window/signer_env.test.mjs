// A secret handed to the signer window in its environment is taken out of
// it as the window reads its request: with the mint sheet on screen, the
// process's environment block no longer holds the variable or its value.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { environOf } from '../environ.mjs';
import { freshHome, launch, startDisplay, stop, waitForLine, windowEnv } from './desktop.mjs';

const kMintSecret = '[9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9,9]';


test('with the mint sheet open, the environment holds no mint secret', async (t) => {
  const display = await startDisplay();
  const child = launch(windowEnv(freshHome(), display, {
    DBUS_SESSION_BUS_ADDRESS: 'disabled:',
    TARN_SIGNER: '1',
    TARN_MINT_NAME: 'Given',
    TARN_MINT_SYMBOL: 'GIVN',
    TARN_MINT_SECRET: kMintSecret,
  }));
  await waitForLine(child, /^tarn-vault: first frame$/);
  const environ = environOf(child.pid);
  await stop(child);
  if (environ === null) {
    t.skip('no process of this user can read the window\'s environment');
    return;
  }
  assert.ok(environ.includes('TARN_MINT_NAME=Given'), 'the block is the window\'s');
  assert.ok(!environ.includes('TARN_MINT_SECRET'), 'the variable is named');
  assert.ok(!environ.includes(kMintSecret), 'the secret is there');
});
