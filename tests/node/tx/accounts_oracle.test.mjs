// The account-layout readers against accounts the programs themselves wrote,
// on the local chain and in the runtime: token accounts and mints of both
// token programs (checked against spl-token's own decoders), a nonce account
// (web3.js's decoder), stake and vote accounts and an upgradeable-loader
// buffer (the values they were made with); lookup tables and Token Metadata
// records against web3.js's decoder and the Token Metadata program's
// serializer. Each account reads as its own layout and as no other.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  AddressLookupTableAccount, Authorized, Keypair, Lockup, NonceAccount, PublicKey, StakeProgram, SystemProgram, Transaction,
  TransactionInstruction, VoteInit, VoteProgram,
} from '@solana/web3.js';
import { address, getTransactionDecoder } from '@solana/kit';
import { TOKEN_2022_PROGRAM_ID, TOKEN_PROGRAM_ID, unpackAccount, unpackMint } from '@solana/spl-token';
import mpl from '@metaplex-foundation/mpl-token-metadata';
import { none, publicKey as umiKey, some } from '@metaplex-foundation/umi';
import { startChain } from '../../chain/client.mjs';
import { tableData } from './v0tx.mjs';
import { assertSucceeded, chain as runtime, runJobs } from './tool.mjs';

const LAYOUTS = ['token_account', 'mint', 'stake', 'nonce', 'vote', 'loader', 'lookup_table', 'metadata'];
const LOOKUP_TABLE_PROGRAM = 'AddressLookupTab1e1111111111111111111111111';
const METADATA_PROGRAM = 'metaqbxxUerdq28cj1RbAWkYQm3ybzjb6a8bt518x1s';
const LOADER = new PublicKey('BPFLoaderUpgradeab1e11111111111111111111111');
const text = (k) => (k ? k.toBase58() : null);

let chain;
before(async () => { chain = await startChain(); });
after(async () => { await chain?.stop(); });

async function fetchAccount(address) {
  const { value } = (await chain.rpc('getAccountInfo', [address, { encoding: 'base64' }])).result;
  assert.ok(value, `${address} exists`);
  return { owner: value.owner, data: Buffer.from(value.data[0], 'base64') };
}

// Our readings of each account; each must be exactly the one layout named.
function readings(accounts, layouts) {
  const results = runJobs(accounts.map((a) => ({ op: 'account', owner: a.owner, data: a.data.toString('base64') })));
  results.forEach((r, i) => {
    assert.equal(r.error, undefined, r.error);
    assert.deepEqual(LAYOUTS.filter((l) => r[l] !== undefined), [layouts[i]], `account ${i} reads only as ${layouts[i]}`);
  });
  return results.map((r, i) => r[layouts[i]]);
}

test('token accounts and mints of both programs read as spl-token unpacks them', async () => {
  const owner = Keypair.generate().publicKey.toBase58();
  const freeze = Keypair.generate().publicKey.toBase58();
  const { mint: classic } = await chain.control('createMint', { decimals: 6, freezeAuthority: freeze });
  const { mint: t22 } = await chain.control('createMint', {
    decimals: 9, program: 'token-2022', extensions: ['transferFeeConfig', 'permanentDelegate', 'metadataPointer', 'tokenMetadata'],
  });
  const { account: held } = await chain.control('mintTo', { mint: classic, owner, amount: '18446744073709551615' });
  const { account: held22 } = await chain.control('mintTo', { mint: t22, owner, amount: 4242 });
  const addresses = [held, held22, classic, t22];
  const accounts = await Promise.all(addresses.map(fetchAccount));
  const programs = accounts.map((a) => new PublicKey(a.owner));
  assert.deepEqual(programs.map(text), [TOKEN_PROGRAM_ID, TOKEN_2022_PROGRAM_ID, TOKEN_PROGRAM_ID, TOKEN_2022_PROGRAM_ID].map(text));
  assert.ok(accounts[1].data.length > 165 && accounts[3].data.length > 165, 'Token-2022 wrote its extensions');
  const ours = readings(accounts, ['token_account', 'token_account', 'mint', 'mint']);
  const info = (i) => ({ data: accounts[i].data, owner: programs[i], lamports: 0, executable: false });
  for (const i of [0, 1]) {
    const theirs = unpackAccount(new PublicKey(addresses[i]), info(i), programs[i]);
    assert.deepEqual(ours[i], {
      mint: text(theirs.mint), owner: text(theirs.owner), amount: theirs.amount.toString(), delegate: text(theirs.delegate),
      state: theirs.isFrozen ? 2 : 1, is_native: theirs.rentExemptReserve === null ? null : theirs.rentExemptReserve.toString(),
      delegated_amount: theirs.delegatedAmount.toString(), close_authority: text(theirs.closeAuthority),
    });
  }
  assert.equal(ours[0].amount, '18446744073709551615');
  for (const i of [2, 3]) {
    const theirs = unpackMint(new PublicKey(addresses[i]), info(i), programs[i]);
    assert.deepEqual(ours[i], {
      mint_authority: text(theirs.mintAuthority), supply: theirs.supply.toString(), decimals: theirs.decimals,
      freeze_authority: text(theirs.freezeAuthority),
    });
  }
  assert.equal(ours[2].freeze_authority, freeze);
});

test('a nonce account on the chain reads as web3.js decodes it', async () => {
  const authority = Keypair.generate().publicKey.toBase58();
  const { address: nonce, blockhash } = await chain.control('createNonce', { authority });
  const account = await fetchAccount(nonce);
  const [ours] = readings([account], ['nonce']);
  const theirs = NonceAccount.fromAccountData(account.data);
  assert.deepEqual(ours, {
    version: 1, state: 1, authority: text(theirs.authorizedPubkey), blockhash: theirs.nonce,
    lamports_per_signature: String(theirs.feeCalculator.lamportsPerSignature),
  });
  assert.equal(ours.authority, authority);
  assert.equal(ours.blockhash, blockhash);
});

// web3.js decodes no stake account and only an older vote-state version: the
// keys and values the accounts were made with are the oracle, every one of
// them a different key so that no two places can be mixed up unseen.
test('stake and vote accounts read as their programs initialised them', () => {
  const { svm, payer } = runtime();
  const send = (instructions, signers) => {
    const tx = new Transaction({ feePayer: payer.publicKey, recentBlockhash: svm.latestBlockhash() }).add(...instructions);
    tx.sign(payer, ...signers);
    assertSucceeded(svm.sendTransaction(getTransactionDecoder().decode(tx.serialize())));
  };
  const read = (key, layout) => {
    const written = svm.getAccount(address(key.toBase58()));
    return readings([{ owner: written.programAddress, data: Buffer.from(written.data) }], [layout])[0];
  };
  const fresh = () => Keypair.generate();
  const [vote, node, stake, staker] = [fresh(), fresh(), fresh(), fresh()];
  const [voter, voteWithdrawer, withdrawer, custodian] = [fresh(), fresh(), fresh(), fresh()].map((k) => k.publicKey);

  send(VoteProgram.createAccount({
    fromPubkey: payer.publicKey, votePubkey: vote.publicKey, lamports: 100_000_000,
    voteInit: new VoteInit(node.publicKey, voter, voteWithdrawer, 7),
  }).instructions, [vote, node]);
  const ourVote = read(vote.publicKey, 'vote');
  assert.deepEqual({ node: ourVote.node, withdrawer: ourVote.withdrawer },
    { node: text(node.publicKey), withdrawer: text(voteWithdrawer) });
  assert.ok(ourVote.version >= 1 && ourVote.version <= 3, `vote-state version ${ourVote.version}`);

  const lamports = 5_000_000_000n;
  send(StakeProgram.createAccount({
    fromPubkey: payer.publicKey, stakePubkey: stake.publicKey, authorized: new Authorized(staker.publicKey, withdrawer),
    lockup: new Lockup(1234, 56, custodian), lamports: Number(lamports),
  }).instructions, [stake]);
  const reserve = svm.minimumBalanceForRentExemption(200n);
  const meta = {
    rent_exempt_reserve: String(reserve), staker: text(staker.publicKey), withdrawer: text(withdrawer),
    lockup: { unix_timestamp: '1234', epoch: '56', custodian: text(custodian) },
  };
  assert.deepEqual(read(stake.publicKey, 'stake'), { ...meta, delegation: null });

  send(StakeProgram.delegate({ stakePubkey: stake.publicKey, authorizedPubkey: staker.publicKey, votePubkey: vote.publicKey })
    .instructions, [staker]);
  assert.deepEqual(read(stake.publicKey, 'stake'), {
    ...meta,
    delegation: {
      voter: text(vote.publicKey), stake: String(lamports - reserve), activation_epoch: String(svm.getClock().epoch),
      deactivation_epoch: '18446744073709551615',
    },
  });
});

test('lookup tables read as web3.js deserializes them, frozen or not', () => {
  const authority = Keypair.generate().publicKey;
  const addresses = Array.from({ length: 3 }, () => Keypair.generate().publicKey);
  const frozen = tableData(addresses.slice(0, 1), authority);
  frozen[21] = 0;
  frozen.fill(0, 22, 54);
  frozen.writeBigUInt64LE(77n, 4);
  const tables = [tableData(addresses, authority), frozen];
  const ours = readings(tables.map((data) => ({ owner: LOOKUP_TABLE_PROGRAM, data })), ['lookup_table', 'lookup_table']);
  tables.forEach((data, i) => {
    const theirs = AddressLookupTableAccount.deserialize(data);
    assert.deepEqual(ours[i], {
      deactivation_slot: theirs.deactivationSlot.toString(), last_extended_slot: String(theirs.lastExtendedSlot),
      last_extended_slot_start_index: theirs.lastExtendedSlotStartIndex, authority: text(theirs.authority),
      addresses: theirs.addresses.map(text),
    });
  });
});

test('a Token Metadata record reads as the program serializes it; its other records do not', () => {
  const [authority, mint] = [Keypair.generate().publicKey, Keypair.generate().publicKey];
  const record = Buffer.from(mpl.getMetadataAccountDataSerializer().serialize({
    updateAuthority: umiKey(authority.toBase58()), mint: umiKey(mint.toBase58()), name: 'Local Token', symbol: 'LOCL',
    uri: 'https://example.invalid/local.json', sellerFeeBasisPoints: 0, creators: none(), primarySaleHappened: false,
    isMutable: true, editionNonce: some(255), tokenStandard: none(), collection: none(), uses: none(),
    collectionDetails: none(), programmableConfig: none(),
  }));
  const [ours] = readings([{ owner: METADATA_PROGRAM, data: record }], ['metadata']);
  assert.deepEqual(ours, { update_authority: authority.toBase58(), mint: mint.toBase58() });

  const edition = Buffer.from(mpl.getMasterEditionAccountDataSerializer().serialize({ supply: 0, maxSupply: some(0) }));
  const [nothing] = runJobs([{ op: 'account', owner: METADATA_PROGRAM, data: edition.toString('base64') }]);
  assert.deepEqual(nothing, {});
});

test('an upgradeable-loader buffer reads as the loader initialised it', () => {
  const { svm, payer } = runtime();
  const buffer = Keypair.generate();
  const authority = Keypair.generate().publicKey;
  // InitializeBuffer (0): the buffer, then its authority.
  const tx = new Transaction({ feePayer: payer.publicKey, recentBlockhash: svm.latestBlockhash() }).add(
    SystemProgram.createAccount({
      fromPubkey: payer.publicKey, newAccountPubkey: buffer.publicKey, lamports: 10_000_000, space: 37 + 16, programId: LOADER,
    }),
    new TransactionInstruction({
      programId: LOADER, data: Buffer.alloc(4),
      keys: [{ pubkey: buffer.publicKey, isSigner: false, isWritable: true }, { pubkey: authority, isSigner: false, isWritable: false }],
    }),
  );
  tx.sign(payer, buffer);
  assertSucceeded(svm.sendTransaction(getTransactionDecoder().decode(tx.serialize())));
  const written = svm.getAccount(address(buffer.publicKey.toBase58()));
  const [ours] = readings([{ owner: written.programAddress, data: Buffer.from(written.data) }], ['loader']);
  assert.deepEqual(ours, { kind: 'buffer', authority: authority.toBase58() });
});
