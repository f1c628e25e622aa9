# tess_embed_files(<target> <generated.cpp> <symbol> <BROTLI|RAW> <base-dir> <files...>)
# Turns files into a compiled-in table through the embed tool (tools/embed_files.cpp).
function(tess_embed_files out_cpp symbol mode base_dir)
  add_custom_command(
    OUTPUT ${out_cpp}
    COMMAND tess_embed_tool ${out_cpp} ${symbol} ${mode} ${base_dir} ${ARGN}
    DEPENDS tess_embed_tool ${ARGN}
    COMMENT "Embedding ${symbol}"
    VERBATIM)
endfunction()
