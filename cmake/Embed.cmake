# tarn_embed(<target> <symbol> <file>...): compiles the files' bytes into <target>.
# The generated source defines, in namespace tarn_core::embedded,
#   extern const unsigned char <symbol>[];  extern const std::size_t <symbol>_size;
# for one file; for several, one pair per file named <symbol>_<index>, plus
# <symbol>_count and the tables <symbol>_data / <symbol>_sizes / <symbol>_names.
function(tarn_embed target symbol)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DSYMBOL=${symbol} "-DFILES=${ARGN}"
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedGen.cmake
    DEPENDS ${ARGN} ${PROJECT_SOURCE_DIR}/cmake/EmbedGen.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
