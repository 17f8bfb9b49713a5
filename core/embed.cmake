# The standard English BIP-39 word list, one word a line.
tarn_embed(tarn_core bip39_english ${CMAKE_CURRENT_SOURCE_DIR}/mnemonic_english.txt)
