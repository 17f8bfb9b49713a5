// Token instructions built and signed by tarn_core, run by a real Solana
// runtime (litesvm) with the SPL Token and Token-2022 programs; the results
// are read back with @solana/spl-token.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Keypair, PublicKey } from '@solana/web3.js';
import {
  ExtensionType, TOKEN_2022_PROGRAM_ID, TOKEN_PROGRAM_ID, getAssociatedTokenAddressSync, getExtensionData,
  getInterestBearingMintConfigState, getMintCloseAuthority, getPermanentDelegate, getTransferFeeAmount,
  getTransferFeeConfig, getDefaultAccountState, getMetadataPointerState, unpackAccount, unpackMint, AccountState,
} from '@solana/spl-token';
import { unpack as unpackMetadata } from '@solana/spl-token-metadata';
import { address, getTransactionDecoder } from '@solana/kit';
import { FailedTransactionMetadata } from 'litesvm';
import { assertSucceeded, b64, chain, run1, secret } from './tool.mjs';

const SOL = 1_000_000_000n;
const T22 = TOKEN_2022_PROGRAM_ID.toBase58();
const TOKEN = TOKEN_PROGRAM_ID.toBase58();
const pk = (k) => (typeof k === 'string' ? k : (k.publicKey ?? k).toBase58());
const addr = (k) => address(pk(k));

// Builds and signs one legacy transaction (signers in slot order) and runs it.
function trySend(svm, payer, instructions, signers = [payer]) {
  svm.expireBlockhash();
  const r = run1({ op: 'tx', fee_payer: pk(payer), blockhash: svm.latestBlockhash(), instructions, signers: signers.map(secret) });
  return svm.sendTransaction(getTransactionDecoder().decode(Buffer.from(r.wire, 'base64')));
}

function send(svm, payer, instructions, signers) {
  assertSucceeded(trySend(svm, payer, instructions, signers));
}

// Runs a transaction that the runtime must refuse, for the reason given.
function sendFails(svm, payer, instructions, signers, reason) {
  const res = trySend(svm, payer, instructions, signers);
  assert.ok(res instanceof FailedTransactionMetadata, 'the transaction was refused');
  assert.match(`${res.toString()}\n${res.meta().logs().join('\n')}`, reason);
}

function accountInfo(svm, k) {
  const a = svm.getAccount(addr(k));
  assert.ok(a?.exists, `account ${pk(k)} exists`);
  return { data: Buffer.from(a.data), owner: new PublicKey(a.programAddress), lamports: Number(a.lamports), executable: false };
}
const mintOf = (svm, mint, program) => unpackMint(new PublicKey(pk(mint)), accountInfo(svm, mint), new PublicKey(program));
const tokenAccount = (svm, account, program) => unpackAccount(new PublicKey(pk(account)), accountInfo(svm, account), new PublicKey(program));
const ata = (owner, mint, program) => getAssociatedTokenAddressSync(new PublicKey(pk(mint)), new PublicKey(pk(owner)), false, new PublicKey(program)).toBase58();
const mintSpace = (extensions, meta = { name: '', symbol: '', uri: '', additional: [] }) => run1({ op: 'mint_space', extensions, ...meta });

// A Token-2022 mint as the token studio makes it: the account funded for its
// size with metadata, the metadata pointer naming the mint, the chosen
// extensions, the mint itself, then its metadata.
function studioMint(svm, payer, extensions, meta, { lamportsFor } = {}) {
  const mint = Keypair.generate();
  const m = pk(mint);
  const p = pk(payer);
  const { create, rent } = mintSpace(extensions, meta);
  const lamports = svm.minimumBalanceForRentExemption(BigInt(lamportsFor ?? rent));
  const ixs = [
    { kind: 'create_account', funder: p, new_account: m, lamports: lamports.toString(), space: create, owner: T22 },
    { kind: 'metadata_pointer', mint: m, authority: p, metadata: m },
  ];
  if (extensions.transfer_fee) ixs.push({ kind: 'transfer_fee_config', mint: m, config_authority: p, withdraw_authority: p, basis_points: 100, maximum_fee: 1000000 });
  if (extensions.close_authority) ixs.push({ kind: 'mint_close_authority', mint: m, close_authority: p });
  if (extensions.permanent_delegate) ixs.push({ kind: 'permanent_delegate', mint: m, delegate: p });
  if (extensions.non_transferable) ixs.push({ kind: 'non_transferable', mint: m });
  if (extensions.default_frozen) ixs.push({ kind: 'default_account_state', mint: m, state: 2 });
  if (extensions.interest_bearing) ixs.push({ kind: 'interest_bearing', mint: m, rate_authority: p, rate: 500 });
  ixs.push({ kind: 'initialize_mint2', mint: m, decimals: 6, mint_authority: p, freeze_authority: p, program: T22 });
  ixs.push({ kind: 'token_metadata_initialize', mint: m, update_authority: p, mint_authority: p, name: meta.name, symbol: meta.symbol, uri: meta.uri });
  for (const [key, value] of meta.additional) {
    ixs.push({ kind: 'token_metadata_update_field', mint: m, update_authority: p, field: 3, key, value });
  }
  return { mint, ixs, create, rent };
}

// An associated token account, thawed when the mint freezes new accounts.
function openAccount(svm, payer, owner, mint, program, thaw) {
  const account = ata(owner, mint, program);
  const ixs = [{ kind: 'ata_idempotent', payer: pk(payer), owner: pk(owner), mint: pk(mint), program }];
  if (thaw) ixs.push({ kind: 'thaw', account, mint: pk(mint), authority: pk(payer), program });
  send(svm, payer, ixs);
  return account;
}

const ALL_BUT_NON_TRANSFERABLE = { transfer_fee: true, close_authority: true, permanent_delegate: true, default_frozen: true, interest_bearing: true };

test('Token-2022 mint with its extensions and metadata: created, minted, transferred with a fee, harvested', () => {
  const { svm, payer } = chain();
  const meta = { name: 'Tarn Test Token', symbol: 'TTT', uri: 'https://example.org/ttt.json', additional: [['website', 'https://example.org']] };
  const { mint, ixs, rent } = studioMint(svm, payer, ALL_BUT_NON_TRANSFERABLE, meta);
  send(svm, payer, ixs, [payer, mint]);

  const info = accountInfo(svm, mint);
  assert.equal(info.data.length, rent, 'the metadata grew the account to the rent space');
  assert.equal(BigInt(info.lamports), svm.minimumBalanceForRentExemption(BigInt(rent)));
  const state = mintOf(svm, mint, T22);
  assert.equal(state.decimals, 6);
  assert.equal(state.mintAuthority.toBase58(), pk(payer));
  assert.equal(state.freezeAuthority.toBase58(), pk(payer));
  assert.equal(getMetadataPointerState(state).metadataAddress.toBase58(), pk(mint));
  assert.equal(getTransferFeeConfig(state).newerTransferFee.transferFeeBasisPoints, 100);
  assert.equal(getMintCloseAuthority(state).closeAuthority.toBase58(), pk(payer));
  assert.equal(getPermanentDelegate(state).delegate.toBase58(), pk(payer));
  assert.equal(getDefaultAccountState(state).state, AccountState.Frozen);
  assert.equal(getInterestBearingMintConfigState(state).currentRate, 500);
  const stored = unpackMetadata(getExtensionData(ExtensionType.TokenMetadata, state.tlvData));
  assert.deepEqual([stored.name, stored.symbol, stored.uri, stored.additionalMetadata], [meta.name, meta.symbol, meta.uri, meta.additional]);
  assert.equal(stored.updateAuthority.toBase58(), pk(payer));

  const receiver = Keypair.generate();
  const from = openAccount(svm, payer, payer, mint, T22, true);
  const to = openAccount(svm, payer, receiver, mint, T22, true);
  assert.equal(tokenAccount(svm, to, T22).isFrozen, false, 'thawed');
  send(svm, payer, [{ kind: 'mint_to_checked', mint: pk(mint), destination: from, authority: pk(payer), amount: '1000000000', decimals: 6, program: T22 }]);
  send(svm, payer, [{ kind: 'transfer_checked', source: from, mint: pk(mint), destination: to, owner: pk(payer), amount: '10000000', decimals: 6, program: T22 }]);
  assert.equal(tokenAccount(svm, from, T22).amount, 990000000n);
  assert.equal(tokenAccount(svm, to, T22).amount, 9900000n, '1% withheld');

  // Our reader of the withheld fee against spl-token's, before and after the harvest.
  const withheld = () => run1({ op: 'withheld', data: b64(accountInfo(svm, to).data) }).amount;
  assert.equal(withheld(), '100000');
  assert.equal(getTransferFeeAmount(tokenAccount(svm, to, T22)).withheldAmount, 100000n);
  send(svm, payer, [{ kind: 'harvest', mint: pk(mint), source: to, program: T22 }]);
  assert.equal(withheld(), '0');
  assert.equal(getTransferFeeConfig(mintOf(svm, mint, T22)).withheldAmount, 100000n);

  // Giving up the metadata authority leaves the metadata without one.
  send(svm, payer, [{ kind: 'token_metadata_update_authority', mint: pk(mint), authority: pk(payer) }]);
  const frozenMeta = unpackMetadata(getExtensionData(ExtensionType.TokenMetadata, mintOf(svm, mint, T22).tlvData));
  assert.equal(frozenMeta.updateAuthority, undefined);
  sendFails(svm, payer, [{ kind: 'token_metadata_update_field', mint: pk(mint), update_authority: pk(payer), field: 0, value: 'Renamed' }], [payer],
    /custom program error: 0x35c2b5c1/);  // immutable metadata
});

test('Token-2022 mint with all six extensions: created and minted, and its tokens cannot move', () => {
  const { svm, payer } = chain();
  const every = { ...ALL_BUT_NON_TRANSFERABLE, non_transferable: true };
  const meta = { name: 'Badge', symbol: 'BDG', uri: '', additional: [] };
  const { mint, ixs, create, rent } = studioMint(svm, payer, every, meta);
  assert.equal(create, 483);
  send(svm, payer, ixs, [payer, mint]);
  assert.equal(accountInfo(svm, mint).data.length, rent);

  const holder = openAccount(svm, payer, payer, mint, T22, true);
  const other = openAccount(svm, payer, Keypair.generate(), mint, T22, true);
  send(svm, payer, [{ kind: 'mint_to_checked', mint: pk(mint), destination: holder, authority: pk(payer), amount: 5, decimals: 6, program: T22 }]);
  assert.equal(tokenAccount(svm, holder, T22).amount, 5n);
  sendFails(svm, payer, [{ kind: 'transfer_checked', source: holder, mint: pk(mint), destination: other, owner: pk(payer), amount: 1, decimals: 6, program: T22 }], [payer],
    /Transfer is disabled for this mint/);
});

test('mints whose size would equal a multisig account are padded, and the runtime takes them', () => {
  // Fee, non-transferable and default state with the metadata pointer sum to 355 bytes.
  const collide = { transfer_fee: true, non_transferable: true, default_frozen: true };
  const { svm, payer } = chain();
  const meta = { name: 'Pad', symbol: 'PAD', uri: '', additional: [] };
  const padded = studioMint(svm, payer, collide, meta);
  assert.equal(padded.create, 357);
  send(svm, payer, padded.ixs, [payer, padded.mint]);
  assert.equal(accountInfo(svm, padded.mint).data.length, padded.rent);

  // The unpadded size is refused by Token-2022.
  const bare = studioMint(svm, payer, collide, meta);
  bare.ixs[0].space = 355;
  sendFails(svm, payer, bare.ixs, [payer, bare.mint], /MetadataPointerInstruction::Initialize\nProgram log: Error: InvalidAccountData/);

  // Metadata that grows a plain mint to exactly 355 bytes: Token-2022 makes
  // it 357, and the account must have been funded for that.
  const grown = { name: 'N'.repeat(17), symbol: 'S'.repeat(10), uri: 'u'.repeat(10), additional: [] };
  const fits = studioMint(svm, payer, {}, grown);
  assert.equal(fits.rent, 357);
  send(svm, payer, fits.ixs, [payer, fits.mint]);
  assert.equal(accountInfo(svm, fits.mint).data.length, 357);
  const short = studioMint(svm, payer, {}, grown, { lamportsFor: 355 });
  sendFails(svm, payer, short.ixs, [payer, short.mint], /InsufficientFundsForRent/);
});

test('classic mint: created, minted, transferred, burned and closed', () => {
  const { svm, payer } = chain();
  const mint = Keypair.generate();
  const p = pk(payer);
  send(svm, payer, [
    { kind: 'create_account', funder: p, new_account: pk(mint), lamports: svm.minimumBalanceForRentExemption(82n).toString(), space: 82, owner: TOKEN },
    { kind: 'initialize_mint2', mint: pk(mint), decimals: 2, mint_authority: p, program: TOKEN },
  ], [payer, mint]);
  let state = mintOf(svm, mint, TOKEN);
  assert.equal(state.decimals, 2);
  assert.equal(state.freezeAuthority, null);

  const receiver = Keypair.generate();
  svm.airdrop(addr(receiver), SOL);
  const from = openAccount(svm, payer, payer, mint, TOKEN, false);
  const to = openAccount(svm, payer, receiver, mint, TOKEN, false);
  assert.equal(openAccount(svm, payer, receiver, mint, TOKEN, false), to, 'creating it again is harmless');
  send(svm, payer, [{ kind: 'mint_to_checked', mint: pk(mint), destination: from, authority: p, amount: 100000, decimals: 2, program: TOKEN }]);
  send(svm, payer, [{ kind: 'transfer_checked', source: from, mint: pk(mint), destination: to, owner: p, amount: 2500, decimals: 2, program: TOKEN }]);
  assert.equal(tokenAccount(svm, from, TOKEN).amount, 97500n);
  assert.equal(tokenAccount(svm, to, TOKEN).amount, 2500n);
  // The decimals check is enforced.
  sendFails(svm, payer, [{ kind: 'transfer_checked', source: from, mint: pk(mint), destination: to, owner: p, amount: 1, decimals: 6, program: TOKEN }], [payer],
    /decimals different from the Mint decimals/);

  const rentBack = accountInfo(svm, to).lamports;
  const before = svm.getBalance(addr(receiver));
  send(svm, payer, [
    { kind: 'burn', account: to, mint: pk(mint), owner: pk(receiver), amount: 2500, program: TOKEN },
    { kind: 'close_account', account: to, destination: pk(receiver), owner: pk(receiver), program: TOKEN },
  ], [payer, receiver]);
  assert.equal(svm.getAccount(addr(to)).exists, false, 'closed');
  assert.equal(svm.getBalance(addr(receiver)) - before, BigInt(rentBack));
  assert.equal(mintOf(svm, mint, TOKEN).supply, 97500n);

  // The mint authority given up for good.
  send(svm, payer, [{ kind: 'set_authority', account: pk(mint), authority: p, authority_type: 0, program: TOKEN }]);
  state = mintOf(svm, mint, TOKEN);
  assert.equal(state.mintAuthority, null);
  sendFails(svm, payer, [{ kind: 'mint_to_checked', mint: pk(mint), destination: from, authority: p, amount: 1, decimals: 2, program: TOKEN }], [payer],
    /the total supply of this token is fixed/);
});
