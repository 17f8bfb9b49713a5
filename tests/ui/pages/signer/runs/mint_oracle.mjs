// Independent readings for the mint studio tests: the Token Metadata
// program's own instruction builders and account serializer, and spl-token's
// readers of a Token-2022 mint with its extensions and metadata. One JSON job
// as the argument, one JSON answer on standard output.
import { PublicKey, SYSVAR_RENT_PUBKEY } from '@solana/web3.js';
import {
  ExtensionType, TOKEN_2022_PROGRAM_ID, getDefaultAccountState, getExtensionData, getExtensionTypes,
  getInterestBearingMintConfigState, getMetadataPointerState, getMintCloseAuthority, getNonTransferable,
  getPermanentDelegate, getTransferFeeConfig, unpackMint,
} from '@solana/spl-token';
import { unpack as unpackTokenMetadata } from '@solana/spl-token-metadata';
import mpl from '@metaplex-foundation/mpl-token-metadata';
import { createNoopSigner, none, publicKey as umiKey, some } from '@metaplex-foundation/umi';

import { umi } from '../../../../support/umi.mjs';

const dataV2 = (j) => ({ name: j.name, symbol: j.symbol, uri: j.uri, sellerFeeBasisPoints: 0, creators: none(), collection: none(), uses: none() });
const ixJson = (ix) => ({
  program_id: ix.programId.toString(),
  accounts: ix.keys.map((k) => ({ pubkey: k.pubkey.toString(), is_signer: k.isSigner, is_writable: k.isWritable })),
  data: Buffer.from(ix.data).toString('base64'),
});
const key = (k) => (k ? k.toBase58() : null);

const job = JSON.parse(process.argv[2]);
let out;
if (job.op === 'metaplex_create') {
  const metadata = mpl.findMetadataPda(umi, { mint: umiKey(job.mint) });
  out = ixJson(mpl.createMetadataAccountV3(umi, {
    metadata, mint: umiKey(job.mint), mintAuthority: createNoopSigner(umiKey(job.mint_authority)),
    payer: createNoopSigner(umiKey(job.payer)), updateAuthority: umiKey(job.update_authority), data: dataV2(job),
    isMutable: job.is_mutable, collectionDetails: none(), rent: umiKey(SYSVAR_RENT_PUBKEY.toBase58()),
  }).getInstructions()[0]);
} else if (job.op === 'metaplex_update') {
  const metadata = mpl.findMetadataPda(umi, { mint: umiKey(job.mint) });
  out = ixJson(mpl.updateMetadataAccountV2(umi, {
    metadata, updateAuthority: createNoopSigner(umiKey(job.update_authority)), data: some(dataV2(job)),
    newUpdateAuthority: none(), primarySaleHappened: none(), isMutable: none(),
  }).getInstructions()[0]);
} else if (job.op === 'metaplex_account') {
  const [address] = mpl.findMetadataPda(umi, { mint: umiKey(job.mint) });
  const data = mpl.getMetadataAccountDataSerializer().serialize({
    updateAuthority: umiKey(job.update_authority), mint: umiKey(job.mint), name: job.name, symbol: job.symbol, uri: job.uri,
    sellerFeeBasisPoints: 0, creators: none(), primarySaleHappened: false, isMutable: true, editionNonce: none(),
    tokenStandard: none(), collection: none(), uses: none(), collectionDetails: none(), programmableConfig: none(),
  });
  out = { address: address.toString(), data: Buffer.from(data).toString('base64') };
} else if (job.op === 'mint_2022') {
  const info = { data: Buffer.from(job.data, 'base64'), owner: TOKEN_2022_PROGRAM_ID, lamports: 0, executable: false };
  const mint = unpackMint(new PublicKey(job.address), info, TOKEN_2022_PROGRAM_ID);
  const fee = getTransferFeeConfig(mint);
  const interest = getInterestBearingMintConfigState(mint);
  const pointer = getMetadataPointerState(mint);
  const metaBytes = getExtensionData(ExtensionType.TokenMetadata, mint.tlvData);
  const meta = metaBytes ? unpackTokenMetadata(metaBytes) : null;
  out = {
    decimals: mint.decimals, supply: mint.supply.toString(),
    mint_authority: key(mint.mintAuthority), freeze_authority: key(mint.freezeAuthority),
    extensions: getExtensionTypes(mint.tlvData).map((t) => ExtensionType[t]),
    transfer_fee: fee && {
      bps: fee.newerTransferFee.transferFeeBasisPoints, max: fee.newerTransferFee.maximumFee.toString(),
      config_authority: key(fee.transferFeeConfigAuthority), withdraw_authority: key(fee.withdrawWithheldAuthority),
    },
    close_authority: key(getMintCloseAuthority(mint)?.closeAuthority),
    permanent_delegate: key(getPermanentDelegate(mint)?.delegate),
    non_transferable: getNonTransferable(mint) !== null,
    default_state: getDefaultAccountState(mint)?.state ?? null,
    interest: interest && { rate: interest.currentRate, authority: key(interest.rateAuthority) },
    metadata_pointer: pointer && { authority: key(pointer.authority), address: key(pointer.metadataAddress) },
    metadata: meta && {
      update_authority: key(meta.updateAuthority), name: meta.name, symbol: meta.symbol, uri: meta.uri,
      additional: meta.additionalMetadata,
    },
  };
} else {
  throw new Error(`unknown op ${job.op}`);
}
process.stdout.write(JSON.stringify(out));
