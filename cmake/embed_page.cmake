# Embeds files into a target as a Brotli-compressed AssetSet (see backend/shell/assets.hpp).
# The embed_page tool (backend/shell/tools) writes a C++ source; it reruns when any embedded file
# changes, and the glob is re-checked at build time so added or removed files reconfigure.

# pairwick_embed_assets(<target> <function> <folder-or-file>): defines
# pairwick::shell::AssetSet <function>() in <target>.
function(pairwick_embed_assets target function source)
  if(IS_DIRECTORY "${source}")
    file(GLOB_RECURSE files CONFIGURE_DEPENDS "${source}/*")
  else()
    set(files "${source}")
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded/${function}.cpp")
  # Rewritten only when the list changes, so a removed file still triggers a new embedding.
  file(CONFIGURE OUTPUT "${out}.files" CONTENT "${files}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND embed_page "${source}" "${out}" "${function}"
    DEPENDS embed_page ${files} "${out}.files"
    COMMENT "Embedding ${source}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()

# pairwick_embed_page(<target> <dist> <stand-in>): the page build, or a stand-in page saying the
# page was not built when <dist> has no index.html.
function(pairwick_embed_page target dist stand_in)
  # Watched even while missing, so a later page build reconfigures and gets embedded.
  file(GLOB_RECURSE dist_files CONFIGURE_DEPENDS "${dist}/*")
  if(EXISTS "${dist}/index.html")
    set(source "${dist}")
  else()
    message(STATUS "No page build in ${dist}: embedding the stand-in page")
    set(source "${stand_in}")
  endif()
  pairwick_embed_assets(${target} page_assets "${source}")
endfunction()
