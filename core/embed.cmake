# The standard English BIP-39 word list, one word a line.
tarn_embed(tarn_core bip39_english ${CMAKE_CURRENT_SOURCE_DIR}/keys/mnemonic_english.txt)
# Published Anchor IDLs of well-known programs, reduced to instruction and account names.
tarn_embed(tarn_core anchor_idls
  ${PROJECT_SOURCE_DIR}/idl/jupiter.json
  ${PROJECT_SOURCE_DIR}/idl/amm_v3.json
  ${PROJECT_SOURCE_DIR}/idl/raydium_cp_swap.json
  ${PROJECT_SOURCE_DIR}/idl/lb_clmm.json
  ${PROJECT_SOURCE_DIR}/idl/drift.json
  ${PROJECT_SOURCE_DIR}/idl/marinade_finance.json
  ${PROJECT_SOURCE_DIR}/idl/tensorswap.json
  ${PROJECT_SOURCE_DIR}/idl/m2.json
  ${PROJECT_SOURCE_DIR}/idl/squads_multisig_program.json
  ${PROJECT_SOURCE_DIR}/idl/pump.json)
