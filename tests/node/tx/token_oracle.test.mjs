// Our token and token-metadata instructions against @solana/spl-token,
// @solana/spl-token-metadata and the Token Metadata program's own serializer;
// Token-2022 mint sizes against spl-token's getMintLen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Keypair, SYSVAR_RENT_PUBKEY } from '@solana/web3.js';
import {
  AccountState, AuthorityType, ExtensionType, TOKEN_2022_PROGRAM_ID, TOKEN_PROGRAM_ID,
  createAssociatedTokenAccountIdempotentInstruction, createBurnInstruction, createCloseAccountInstruction,
  createHarvestWithheldTokensToMintInstruction, createInitializeDefaultAccountStateInstruction,
  createInitializeInterestBearingMintInstruction, createInitializeMetadataPointerInstruction,
  createInitializeMint2Instruction, createInitializeMintCloseAuthorityInstruction,
  createInitializeNonTransferableMintInstruction, createInitializePermanentDelegateInstruction,
  createInitializeTransferFeeConfigInstruction, createMintToCheckedInstruction, createSetAuthorityInstruction,
  createThawAccountInstruction, createTransferCheckedInstruction, getAssociatedTokenAddressSync, getMintLen,
} from '@solana/spl-token';
import {
  Field, createInitializeInstruction, createUpdateAuthorityInstruction, createUpdateFieldInstruction, pack,
} from '@solana/spl-token-metadata';
import mpl from '@metaplex-foundation/mpl-token-metadata';
import { createNoopSigner, none, publicKey as umiKey, some } from '@metaplex-foundation/umi';
import { umi } from '../../support/umi.mjs';
import { checkTable, runJobs, sameIx } from './tool.mjs';

const key = () => Keypair.generate().publicKey;
const t58 = (k) => k.toBase58();
const U64_MAX = 18446744073709551615n;

test('general token instructions match spl-token under both token programs', () => {
  const [payer, owner, mint, src, dst, auth] = [key(), key(), key(), key(), key(), key()];
  const cases = [];
  for (const [label, program] of [['token', TOKEN_PROGRAM_ID], ['token-2022', TOKEN_2022_PROGRAM_ID]]) {
    const p = t58(program);
    cases.push(
      [`${label} ata`, { kind: 'ata_idempotent', payer: t58(payer), owner: t58(owner), mint: t58(mint), program: p },
        createAssociatedTokenAccountIdempotentInstruction(payer, getAssociatedTokenAddressSync(mint, owner, true, program), owner, mint, program)],
      [`${label} transfer`, { kind: 'transfer_checked', source: t58(src), mint: t58(mint), destination: t58(dst), owner: t58(owner), amount: 1500000, decimals: 6, program: p },
        createTransferCheckedInstruction(src, mint, dst, owner, 1500000n, 6, [], program)],
      [`${label} transfer max`, { kind: 'transfer_checked', source: t58(src), mint: t58(mint), destination: t58(dst), owner: t58(owner), amount: U64_MAX.toString(), decimals: 255, program: p },
        createTransferCheckedInstruction(src, mint, dst, owner, U64_MAX, 255, [], program)],
      [`${label} burn`, { kind: 'burn', account: t58(src), mint: t58(mint), owner: t58(owner), amount: '4294967296', program: p },
        createBurnInstruction(src, mint, owner, 4294967296n, [], program)],
      [`${label} close`, { kind: 'close_account', account: t58(src), destination: t58(payer), owner: t58(owner), program: p },
        createCloseAccountInstruction(src, payer, owner, [], program)],
      [`${label} thaw`, { kind: 'thaw', account: t58(src), mint: t58(mint), authority: t58(auth), program: p },
        createThawAccountInstruction(src, mint, auth, [], program)],
      [`${label} mint2`, { kind: 'initialize_mint2', mint: t58(mint), decimals: 9, mint_authority: t58(auth), program: p },
        createInitializeMint2Instruction(mint, 9, auth, null, program)],
      [`${label} mint2 empty freeze`, { kind: 'initialize_mint2', mint: t58(mint), decimals: 0, mint_authority: t58(auth), freeze_authority: '', program: p },
        createInitializeMint2Instruction(mint, 0, auth, null, program)],
      [`${label} mint2 freeze`, { kind: 'initialize_mint2', mint: t58(mint), decimals: 6, mint_authority: t58(auth), freeze_authority: t58(owner), program: p },
        createInitializeMint2Instruction(mint, 6, auth, owner, program)],
      [`${label} mint to`, { kind: 'mint_to_checked', mint: t58(mint), destination: t58(dst), authority: t58(auth), amount: '1000000000000', decimals: 9, program: p },
        createMintToCheckedInstruction(mint, dst, auth, 1000000000000n, 9, [], program)],
      [`${label} revoke mint authority`, { kind: 'set_authority', account: t58(mint), authority: t58(auth), authority_type: 0, program: p },
        createSetAuthorityInstruction(mint, auth, AuthorityType.MintTokens, null, [], program)],
      [`${label} new freeze authority`, { kind: 'set_authority', account: t58(mint), authority: t58(auth), new_authority: t58(owner), authority_type: 1, program: p },
        createSetAuthorityInstruction(mint, auth, AuthorityType.FreezeAccount, owner, [], program)],
      [`${label} new close authority`, { kind: 'set_authority', account: t58(src), authority: t58(owner), new_authority: t58(auth), authority_type: 3, program: p },
        createSetAuthorityInstruction(src, owner, AuthorityType.CloseAccount, auth, [], program)],
    );
  }
  cases.push(['harvest', { kind: 'harvest', mint: t58(mint), source: t58(src), program: t58(TOKEN_2022_PROGRAM_ID) },
    createHarvestWithheldTokensToMintInstruction(mint, [src], TOKEN_2022_PROGRAM_ID)]);
  checkTable(cases);
});

test('Token-2022 extension initialisers match spl-token', () => {
  const [mint, a, b] = [key(), key(), key()];
  const m = t58(mint);
  const P = TOKEN_2022_PROGRAM_ID;
  checkTable([
    ['metadata pointer', { kind: 'metadata_pointer', mint: m, authority: t58(a), metadata: m },
      createInitializeMetadataPointerInstruction(mint, a, mint, P)],
    ['fee both', { kind: 'transfer_fee_config', mint: m, config_authority: t58(a), withdraw_authority: t58(b), basis_points: 150, maximum_fee: U64_MAX.toString() },
      createInitializeTransferFeeConfigInstruction(mint, a, b, 150, U64_MAX, P)],
    ['fee none', { kind: 'transfer_fee_config', mint: m, basis_points: 10000, maximum_fee: 0 },
      createInitializeTransferFeeConfigInstruction(mint, null, null, 10000, 0n, P)],
    ['fee withdraw only', { kind: 'transfer_fee_config', mint: m, config_authority: '', withdraw_authority: t58(b), basis_points: 1, maximum_fee: 77 },
      createInitializeTransferFeeConfigInstruction(mint, null, b, 1, 77n, P)],
    ['fee config only', { kind: 'transfer_fee_config', mint: m, config_authority: t58(a), basis_points: 65535, maximum_fee: 5 },
      createInitializeTransferFeeConfigInstruction(mint, a, null, 65535, 5n, P)],
    ['close authority', { kind: 'mint_close_authority', mint: m, close_authority: t58(a) },
      createInitializeMintCloseAuthorityInstruction(mint, a, P)],
    ['no close authority', { kind: 'mint_close_authority', mint: m },
      createInitializeMintCloseAuthorityInstruction(mint, null, P)],
    ['permanent delegate', { kind: 'permanent_delegate', mint: m, delegate: t58(b) },
      createInitializePermanentDelegateInstruction(mint, b, P)],
    ['non-transferable', { kind: 'non_transferable', mint: m }, createInitializeNonTransferableMintInstruction(mint, P)],
    ['default frozen', { kind: 'default_account_state', mint: m, state: 2 },
      createInitializeDefaultAccountStateInstruction(mint, AccountState.Frozen, P)],
    ['interest', { kind: 'interest_bearing', mint: m, rate_authority: t58(a), rate: 500 },
      createInitializeInterestBearingMintInstruction(mint, a, 500, P)],
    ['negative interest', { kind: 'interest_bearing', mint: m, rate_authority: t58(a), rate: -32768 },
      createInitializeInterestBearingMintInstruction(mint, a, -32768, P)],
  ]);
});

test('token-metadata interface instructions match spl-token-metadata', () => {
  const [mint, upd, mauth, next] = [key(), key(), key(), key()];
  const m = t58(mint);
  const programId = TOKEN_2022_PROGRAM_ID;
  const base = { programId, metadata: mint, updateAuthority: upd };
  const long = 'ü'.repeat(40);
  checkTable([
    ['initialize', { kind: 'token_metadata_initialize', mint: m, update_authority: t58(upd), mint_authority: t58(mauth), name: 'Token', symbol: 'TOKEN', uri: '' },
      createInitializeInstruction({ ...base, mint, mintAuthority: mauth, name: 'Token', symbol: 'TOKEN', uri: '' })],
    // The interface stores texts whole: nothing is cut.
    ['initialize long', { kind: 'token_metadata_initialize', mint: m, update_authority: t58(upd), mint_authority: t58(mauth), name: long, symbol: long, uri: 'https://x/' + 'a'.repeat(300) },
      createInitializeInstruction({ ...base, mint, mintAuthority: mauth, name: long, symbol: long, uri: 'https://x/' + 'a'.repeat(300) })],
    ['field name', { kind: 'token_metadata_update_field', mint: m, update_authority: t58(upd), field: 0, key: 'ignored', value: 'New' },
      createUpdateFieldInstruction({ ...base, field: Field.Name, value: 'New' })],
    ['field symbol', { kind: 'token_metadata_update_field', mint: m, update_authority: t58(upd), field: 1, value: 'NEW' },
      createUpdateFieldInstruction({ ...base, field: Field.Symbol, value: 'NEW' })],
    ['field uri', { kind: 'token_metadata_update_field', mint: m, update_authority: t58(upd), field: 2, value: '' },
      createUpdateFieldInstruction({ ...base, field: Field.Uri, value: '' })],
    ['field key', { kind: 'token_metadata_update_field', mint: m, update_authority: t58(upd), field: 3, key: 'website', value: 'x' },
      createUpdateFieldInstruction({ ...base, field: 'website', value: 'x' })],
    ['field absent key', { kind: 'token_metadata_update_field', mint: m, update_authority: t58(upd), field: 3, value: 'v' },
      createUpdateFieldInstruction({ ...base, field: '', value: 'v' })],
    ['new authority', { kind: 'token_metadata_update_authority', mint: m, authority: t58(upd), new_authority: t58(next) },
      createUpdateAuthorityInstruction({ programId, metadata: mint, oldAuthority: upd, newAuthority: next })],
    ['no authority', { kind: 'token_metadata_update_authority', mint: m, authority: t58(upd) },
      createUpdateAuthorityInstruction({ programId, metadata: mint, oldAuthority: upd, newAuthority: null })],
    ['empty authority', { kind: 'token_metadata_update_authority', mint: m, authority: t58(upd), new_authority: '' },
      createUpdateAuthorityInstruction({ programId, metadata: mint, oldAuthority: upd, newAuthority: null })],
  ]);
});

const signerOf = (k) => createNoopSigner(umiKey(t58(k)));
const dataV2 = (name, symbol, uri) => ({ name, symbol, uri, sellerFeeBasisPoints: 0, creators: none(), collection: none(), uses: none() });

test('Token Metadata instructions read back through the program serializer', () => {
  const [mint, mauth, payer, upd] = [key(), key(), key(), key()];
  const m = t58(mint);
  const metadata = mpl.findMetadataPda(umi, { mint: umiKey(m) });
  const name33 = 'N'.repeat(33);
  const name3byte = 'N'.repeat(30) + '€' + 'x';  // the euro sign takes bytes 31 to 33
  const cases = [
    ['create', { kind: 'metaplex_create', mint: m, mint_authority: t58(mauth), payer: t58(payer), update_authority: t58(upd), name: 'Token', symbol: 'TOKEN', uri: '', is_mutable: true },
      mpl.createMetadataAccountV3(umi, { metadata, mint: umiKey(m), mintAuthority: signerOf(mauth), payer: signerOf(payer), updateAuthority: umiKey(t58(upd)),
        data: dataV2('Token', 'TOKEN', ''), isMutable: true, collectionDetails: none(), rent: umiKey(t58(SYSVAR_RENT_PUBKEY)) }),
      mpl.getCreateMetadataAccountV3InstructionDataSerializer()],
    ['create cut immutable', { kind: 'metaplex_create', mint: m, mint_authority: t58(mauth), payer: t58(payer), update_authority: t58(upd), name: name33, symbol: 'SYMBOLSYMBO', uri: 'u'.repeat(201), is_mutable: false },
      mpl.createMetadataAccountV3(umi, { metadata, mint: umiKey(m), mintAuthority: signerOf(mauth), payer: signerOf(payer), updateAuthority: umiKey(t58(upd)),
        data: dataV2('N'.repeat(32), 'SYMBOLSYMB', 'u'.repeat(200)), isMutable: false, collectionDetails: none(), rent: umiKey(t58(SYSVAR_RENT_PUBKEY)) }),
      mpl.getCreateMetadataAccountV3InstructionDataSerializer()],
    ['update keeps mutability', { kind: 'metaplex_update', mint: m, update_authority: t58(upd), name: name3byte, symbol: 'T', uri: 'https://t/x.json' },
      mpl.updateMetadataAccountV2(umi, { metadata, updateAuthority: signerOf(upd), data: some(dataV2('N'.repeat(30), 'T', 'https://t/x.json')),
        newUpdateAuthority: none(), primarySaleHappened: none(), isMutable: none() }),
      mpl.getUpdateMetadataAccountV2InstructionDataSerializer()],
    ['update to immutable', { kind: 'metaplex_update', mint: m, update_authority: t58(upd), name: 'A', symbol: 'B', uri: 'C', is_mutable: false },
      mpl.updateMetadataAccountV2(umi, { metadata, updateAuthority: signerOf(upd), data: some(dataV2('A', 'B', 'C')),
        newUpdateAuthority: none(), primarySaleHappened: none(), isMutable: some(false) }),
      mpl.getUpdateMetadataAccountV2InstructionDataSerializer()],
    ['revoke', { kind: 'metaplex_revoke', mint: m, update_authority: t58(upd) },
      mpl.updateMetadataAccountV2(umi, { metadata, updateAuthority: signerOf(upd), data: none(),
        newUpdateAuthority: none(), primarySaleHappened: none(), isMutable: some(false) }),
      mpl.getUpdateMetadataAccountV2InstructionDataSerializer()],
  ];
  const results = runJobs(cases.map(([, ix]) => ({ op: 'ix', ix })));
  cases.forEach(([name, , builder, serializer], i) => {
    const theirs = builder.getInstructions()[0];
    sameIx(results[i], theirs, name);
    // Our bytes decode completely, and encode back to themselves.
    const ours = Buffer.from(results[i].data, 'base64');
    const [decoded, end] = serializer.deserialize(ours);
    assert.equal(end, ours.length, name);
    assert.deepEqual(Buffer.from(serializer.serialize(decoded)), ours, name);
  });
});

const EXTENSIONS = [
  ['transfer_fee', ExtensionType.TransferFeeConfig],
  ['close_authority', ExtensionType.MintCloseAuthority],
  ['permanent_delegate', ExtensionType.PermanentDelegate],
  ['non_transferable', ExtensionType.NonTransferable],
  ['default_frozen', ExtensionType.DefaultAccountState],
  ['interest_bearing', ExtensionType.InterestBearingConfig],
];

test('mint sizes match getMintLen for every extension subset', () => {
  const mint = key();
  const jobs = [];
  const want = [];
  for (let mask = 0; mask < 64; mask++) {
    const chosen = EXTENSIONS.filter((_, i) => mask & (1 << i));
    const types = [ExtensionType.MetadataPointer, ...chosen.map(([, t]) => t)];
    const meta = {
      updateAuthority: key(), mint, name: 'Tök'.repeat(mask % 5), symbol: 'T'.repeat(mask % 11),
      uri: mask % 3 ? `https://example.org/${mask}.json` : '',
      additionalMetadata: mask % 4 ? [['website', 'x'.repeat(mask)], ['ß', '']] : [],
    };
    jobs.push({ op: 'mint_space', extensions: Object.fromEntries(chosen.map(([f]) => [f, true])), name: meta.name, symbol: meta.symbol, uri: meta.uri, additional: meta.additionalMetadata });
    want.push([mask, getMintLen(types), getMintLen(types, { [ExtensionType.TokenMetadata]: pack(meta).length })]);
  }
  // With metadata, an account that would be exactly the multisig size.
  for (const name of ['N'.repeat(17), 'N'.repeat(16), 'N'.repeat(18)]) {
    const meta = { updateAuthority: key(), mint, name, symbol: 'S'.repeat(10), uri: 'u'.repeat(10), additionalMetadata: [] };
    jobs.push({ op: 'mint_space', extensions: {}, name, symbol: meta.symbol, uri: meta.uri });
    want.push([`no extensions, name of ${name.length}`, getMintLen([ExtensionType.MetadataPointer]),
      getMintLen([ExtensionType.MetadataPointer], { [ExtensionType.TokenMetadata]: pack(meta).length })]);
  }
  const results = runJobs(jobs);
  let padded = 0;
  results.forEach((r, i) => {
    const [label, create, rent] = want[i];
    assert.deepEqual([r.create, r.rent], [create, rent], `subset ${label}`);
    if (create === 357) padded++;
    if (rent === 357) padded++;
  });
  assert.ok(padded >= 2, 'the cases include accounts padded past the multisig size');
});
