# The browser build's output: a folder of static files, publishable as it is:
# index.html, page.js and twinfacets.js, with the WebAssembly inlined. So
# the page opens from disk as well, where no server can be run (a school's
# locked-down machine); it costs a third more bytes for the WebAssembly.
set(TWINFACETS_SITE_DIR "${CMAKE_BINARY_DIR}/site")
set_target_properties(twinfacets PROPERTIES SUFFIX ".js"
                      RUNTIME_OUTPUT_DIRECTORY "${TWINFACETS_SITE_DIR}")
target_sources(twinfacets PRIVATE "${CMAKE_CURRENT_LIST_DIR}/PageState.cpp")
# Emscripten would otherwise switch on every extension the browser has, and
# Chromium warns on each load about one the program asks for only on W.
target_link_options(twinfacets PRIVATE -sSINGLE_FILE=1 -sGL_SUPPORT_AUTOMATIC_ENABLE_EXTENSIONS=0)
# Copied again whenever they change: CMake watches configure_file's input.
foreach(page_file index.html page.js)
  configure_file("${CMAKE_CURRENT_LIST_DIR}/${page_file}" "${TWINFACETS_SITE_DIR}/${page_file}"
                 COPYONLY)
endforeach()
