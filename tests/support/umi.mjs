// Just enough of a umi context for the Token Metadata program's own
// instruction builders: program ids by their defaults, PDAs through web3.js.
import { PublicKey } from '@solana/web3.js';
import { publicKey as umiKey } from '@metaplex-foundation/umi';

export const umi = {
  programs: { getPublicKey: (_name, fallback) => umiKey(fallback) },
  eddsa: {
    findPda: (programId, seeds) => {
      const [pda, bump] = PublicKey.findProgramAddressSync(seeds.map((s) => Buffer.from(s)), new PublicKey(programId));
      return [umiKey(pda.toBase58()), bump];
    },
  },
};
