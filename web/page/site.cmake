# The browser build's output: a folder of static files, publishable as it is:
# index.html, page.js and twinfacets.js, with the WebAssembly inlined. So
# the page opens from disk as well, where no server can be run (a school's
# locked-down machine); it costs a third more bytes for the WebAssembly.
set(TWINFACETS_SITE_DIR "${CMAKE_BINARY_DIR}/site")
set_target_properties(twinfacets PROPERTIES SUFFIX ".js"
                      RUNTIME_OUTPUT_DIRECTORY "${TWINFACETS_SITE_DIR}")
target_sources(twinfacets PRIVATE "${CMAKE_CURRENT_LIST_DIR}/PageState.cpp"
                                  "${CMAKE_CURRENT_LIST_DIR}/ShaderEditing.cpp")
# Emscripten would otherwise switch on every extension the browser has, and
# Chromium warns on each load about one the program asks for only on W.
target_link_options(twinfacets PRIVATE -sSINGLE_FILE=1 -sGL_SUPPORT_AUTOMATIC_ENABLE_EXTENSIONS=0
                    "-sEXPORTED_RUNTIME_METHODS=[ccall,UTF8ToString]")

# The guide's "Try this" edits, each a page of its own in a folder beside
# this one (scripts/web builds them): the program's page lists them, each
# with what to look for, and an edit's page says which edit it shows.
set(TWINFACETS_EDIT "" CACHE STRING "The guide's edit this page is built with, if any")
option(TWINFACETS_EDIT_PAGES "List the edits' pages, built beside this one, on the page" OFF)
set(edits_table "${PROJECT_SOURCE_DIR}/docs/try/edits.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${edits_table}")
file(STRINGS "${edits_table}" edit_rows REGEX "^[a-z]")
set(edit_items "")
# An edit's page says which edit it shows above the console; the program's
# own page lists them all below it, so that Tab goes from the picture to the
# console first.
set(TWINFACETS_PAGE_EDIT "")
set(TWINFACETS_PAGE_EDITS "")
foreach(row IN LISTS edit_rows)
  if(NOT row MATCHES "^([a-z-]+) +[^ ]+ +[^ ]+ +[^ ]+ +(.+)$")
    message(FATAL_ERROR "docs/try/edits.txt: a row without five columns: ${row}")
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(what "${CMAKE_MATCH_2}")
  string(REPLACE "&" "&amp;" what "${what}")
  string(REPLACE "<" "&lt;" what "${what}")
  string(REPLACE ">" "&gt;" what "${what}")
  string(APPEND edit_items "\n        <li><a href=\"${name}/index.html\">${name}</a>: ${what}</li>")
  if(name STREQUAL TWINFACETS_EDIT)
    set(TWINFACETS_PAGE_EDIT "<p id=\"edit\">The guide's edit <b>${name}</b>: ${what}. <a href=\"../index.html\">The program as it is</a></p>")
  endif()
endforeach()
if(TWINFACETS_EDIT AND NOT TWINFACETS_PAGE_EDIT)
  message(FATAL_ERROR "TWINFACETS_EDIT=${TWINFACETS_EDIT}: no such edit in docs/try/edits.txt")
endif()
if(NOT TWINFACETS_EDIT AND TWINFACETS_EDIT_PAGES)
  set(TWINFACETS_PAGE_EDITS "<details id=\"edits\"><summary>The guide's edits, each live in a page of its own</summary>\n      <ul>${edit_items}\n      </ul>\n    </details>")
endif()
# The shader editor, on the program's own page: bundled with esbuild from
# web/page/shader-editor/, whose npm packages scripts/web installs; left out
# where they are not there, and the page works without it.
set(TWINFACETS_PAGE_SCRIPTS "")
set(editor_dir "${CMAKE_CURRENT_LIST_DIR}/shader-editor")
set(esbuild "${editor_dir}/node_modules/.bin/esbuild")
if(NOT TWINFACETS_EDIT AND EXISTS "${esbuild}")
  set(editor_bundle "${TWINFACETS_SITE_DIR}/shader-editor.js")
  add_custom_command(OUTPUT "${editor_bundle}"
    COMMAND "${esbuild}" "${editor_dir}/shader-editor.js" --bundle --minify --format=iife
            --target=es2020 --log-level=warning "--outfile=${editor_bundle}"
    DEPENDS "${editor_dir}/shader-editor.js" "${editor_dir}/package-lock.json" VERBATIM)
  add_custom_target(shader_editor ALL DEPENDS "${editor_bundle}")
  set(TWINFACETS_PAGE_SCRIPTS "<script src=\"shader-editor.js\" defer></script>")
elseif(NOT TWINFACETS_EDIT)
  message(STATUS "The page's shader editor is left out: no ${esbuild} (scripts/web installs it)")
endif()
# Made again whenever they change: CMake watches configure_file's input.
configure_file("${CMAKE_CURRENT_LIST_DIR}/index.html" "${TWINFACETS_SITE_DIR}/index.html" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/page.js" "${TWINFACETS_SITE_DIR}/page.js" COPYONLY)
