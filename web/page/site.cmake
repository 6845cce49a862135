# The browser build's output: a folder of static files, publishable as it is:
# index.html, page.js, twinfacets.js and twinfacets.wasm, which the page
# fetches side by side. From disk, where no server can be run (a school's
# locked-down machine), no browser lets the page fetch the WebAssembly:
# there it loads twinfacets.wasm.js, the same bytes in a script (a third
# more of them), instead.
set(TWINFACETS_SITE_DIR "${CMAKE_BINARY_DIR}/site")
set_target_properties(twinfacets PROPERTIES SUFFIX ".js"
                      RUNTIME_OUTPUT_DIRECTORY "${TWINFACETS_SITE_DIR}")
target_sources(twinfacets PRIVATE "${CMAKE_CURRENT_LIST_DIR}/PageState.cpp"
                                  "${CMAKE_CURRENT_LIST_DIR}/ShaderEditing.cpp")
# Emscripten would otherwise switch on every extension the browser has, and
# Chromium warns on each load about one the program asks for only on W.
target_link_options(twinfacets PRIVATE -sGL_SUPPORT_AUTOMATIC_ENABLE_EXTENSIONS=0
                    "-sEXPORTED_RUNTIME_METHODS=[ccall,UTF8ToString]")
# The page's size, which a slow phone waits for: the program reads no files
# (Emscripten's file system is 45 KB of script) and allocates little, once
# (emmalloc is 7 KB smaller than dlmalloc). docs/checks.md has what each
# step saves.
set(TWINFACETS_PAGE_OPTIMIZATION "-Oz" CACHE STRING
    "emcc's optimisation of the page's program: -Oz the smallest; -O1 links in a fifth of the time")
target_compile_options(twinfacets_core PRIVATE ${TWINFACETS_PAGE_OPTIMIZATION})
target_compile_options(twinfacets PRIVATE ${TWINFACETS_PAGE_OPTIMIZATION})
target_link_options(twinfacets PRIVATE ${TWINFACETS_PAGE_OPTIMIZATION} -sFILESYSTEM=0
                    -sMALLOC=emmalloc)
# twinfacets.js minified with Debian's terser (emcc's own minifier at -O2
# and above only takes out spaces), and twinfacets.wasm.js written.
set(program_minified keep)
find_program(TWINFACETS_NODE node)
if(NOT TWINFACETS_NODE)
  message(FATAL_ERROR "node, which emcc runs on and which finishes the page's program, is missing")
endif()
if(NOT TWINFACETS_PAGE_OPTIMIZATION MATCHES "^-O[01]$")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs
                          ${TWINFACETS_NODE} -e "require.resolve('terser')"
                  RESULT_VARIABLE terser_missing OUTPUT_QUIET ERROR_QUIET)
  if(terser_missing)
    message(STATUS "twinfacets.js is left unminified: no terser (scripts/web installs it)")
  else()
    set(program_minified minify)
  endif()
endif()
add_custom_command(TARGET twinfacets POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs ${TWINFACETS_NODE}
          "${CMAKE_CURRENT_LIST_DIR}/finish_program.js" "${TWINFACETS_SITE_DIR}" ${program_minified}
  VERBATIM)
set_property(TARGET twinfacets APPEND PROPERTY LINK_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/finish_program.js")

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
# Each page a title and description of its own, for tabs, history and a
# screen reader's list of them.
set(TWINFACETS_PAGE_TITLE "TwinFacets: smooth and flat shading, live in the browser")
set(TWINFACETS_PAGE_DESCRIPTION "A small OpenGL 3.3 program built for the browser: the same solid smooth-shaded and flat-shaded, turned with the keys, with a course in modern OpenGL beside it.")
set(TWINFACETS_PAGE_HEADING "TwinFacets: smooth and flat shading")
set(TWINFACETS_PAGE_GUIDE "")
set(edit_shown "")
set(edit_before "")
set(edit_previous "")
set(edit_next "")
if(NOT TWINFACETS_EDIT)
  set(TWINFACETS_PAGE_GUIDE "<p id=\"guide\"><a href=\"guide.html\">The course: learn modern OpenGL from this program, live beside the text</a> · <a href=\"guide.html#shaders\">Edit its shaders, in the course</a></p>")
endif()
foreach(row IN LISTS edit_rows)
  if(NOT row MATCHES "^([a-z-]+) +[^ ]+ +[^ ]+ +[^ ]+ +(.+)$")
    message(FATAL_ERROR "docs/try/edits.txt: a row without five columns: ${row}")
  endif()
  set(name "${CMAKE_MATCH_1}")
  set(what "${CMAKE_MATCH_2}")
  string(REPLACE "&" "&amp;" what "${what}")
  string(REPLACE "<" "&lt;" what "${what}")
  string(REPLACE ">" "&gt;" what "${what}")
  string(REPLACE "\"" "&quot;" what "${what}")
  string(APPEND edit_items "\n        <li><a href=\"${name}/index.html\">${name}</a>: ${what}</li>")
  # The edit after this page's, linked as the next one.
  if(edit_shown AND NOT edit_next)
    set(edit_next " · <a href=\"../${name}/index.html\" rel=\"next\">Next edit: ${name}</a>")
  endif()
  if(name STREQUAL TWINFACETS_EDIT)
    set(edit_shown "${name}")
    set(edit_what "${what}")
    set(TWINFACETS_PAGE_TITLE "${name}: an edit of TwinFacets, live")
    set(TWINFACETS_PAGE_DESCRIPTION "TwinFacets built with the guide's edit ${name}: ${what}.")
    set(TWINFACETS_PAGE_HEADING "TwinFacets with the guide's edit ${name}")
    if(edit_before)
      set(edit_previous " · <a href=\"../${edit_before}/index.html\" rel=\"prev\">Previous edit: ${edit_before}</a>")
    endif()
  endif()
  set(edit_before "${name}")
endforeach()
if(edit_shown)
  set(TWINFACETS_PAGE_EDIT "<p id=\"edit\">The guide's edit <b>${edit_shown}</b>: ${edit_what}. <a href=\"../guide.html#run-${edit_shown}\">Where the guide tries it</a> · <a href=\"../index.html\">The program as it is</a>${edit_previous}${edit_next}</p>")
endif()
if(TWINFACETS_EDIT AND NOT TWINFACETS_PAGE_EDIT)
  message(FATAL_ERROR "TWINFACETS_EDIT=${TWINFACETS_EDIT}: no such edit in docs/try/edits.txt")
endif()
if(NOT TWINFACETS_EDIT AND TWINFACETS_EDIT_PAGES)
  set(TWINFACETS_PAGE_EDITS "<details id=\"edits\"><summary>The guide's edits, each live in a page of its own</summary>\n      <ul>${edit_items}\n      </ul>\n    </details>")
endif()
# The shader editor, in the guide's page, which loads it as the reader
# nears it: bundled with esbuild from web/page/shader-editor/, whose npm
# packages scripts/web installs; left out where they are not there, and the
# guide says so in its place.
set(editor_dir "${CMAKE_CURRENT_LIST_DIR}/shader-editor")
set(esbuild "${editor_dir}/node_modules/.bin/esbuild")
if(NOT TWINFACETS_EDIT AND EXISTS "${esbuild}")
  set(editor_bundle "${TWINFACETS_SITE_DIR}/shader-editor.js")
  add_custom_command(OUTPUT "${editor_bundle}"
    COMMAND "${esbuild}" "${editor_dir}/shader-editor.js" --bundle --minify --format=iife
            --target=es2020 --log-level=warning "--outfile=${editor_bundle}"
    DEPENDS "${editor_dir}/shader-editor.js" "${editor_dir}/package-lock.json" VERBATIM)
  add_custom_target(shader_editor ALL DEPENDS "${editor_bundle}")
elseif(NOT TWINFACETS_EDIT)
  message(STATUS "The guide's shader editor is left out: no ${esbuild} (scripts/web installs it)")
endif()
# An old link to the program's page with edited shaders goes on to the
# guide, where the editor now is, the edit kept.
set(TWINFACETS_PAGE_REDIRECT "")
if(NOT TWINFACETS_EDIT)
  set(TWINFACETS_PAGE_REDIRECT "<script>if (location.hash.indexOf(\"#shaders=\") === 0) location.replace(\"guide.html\" + location.hash);</script>")
endif()
# The program as a function (TwinFacets) that makes a run of it, so that the
# page can start it again in the same document after X.
target_link_options(twinfacets PRIVATE -sMODULARIZE=1 -sEXPORT_NAME=TwinFacets)
# Made again whenever they change: CMake watches configure_file's input.
configure_file("${CMAKE_CURRENT_LIST_DIR}/index.html" "${TWINFACETS_SITE_DIR}/index.html" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/page.js" "${TWINFACETS_SITE_DIR}/page.js" COPYONLY)

# The guide, rendered from docs/guide.md beside the live program (guide.js
# and page.js), and the Markdown pages it links to; the edits' pages link
# back to it, where each edit is run.
if(NOT TWINFACETS_EDIT)
  set(TWINFACETS_REPOSITORY_URL "" CACHE STRING
      "Where the source tree is published (https://.../blob/main): the guide's links to its files go there; empty: they name the file")
  file(GLOB guide_pictures CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/docs/*.png"
       "${PROJECT_SOURCE_DIR}/docs/*.gif" "${PROJECT_SOURCE_DIR}/docs/try/*.png"
       "${PROJECT_SOURCE_DIR}/docs/diagrams/*.svg")
  file(GLOB guide_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/docs/*.md")
  set(guide_pages guide.html platforms.html checks.html readme.html)
  list(TRANSFORM guide_pages PREPEND "${TWINFACETS_SITE_DIR}/")
  add_custom_command(
    OUTPUT ${guide_pages}
    COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs ${TWINFACETS_NODE}
            "${CMAKE_CURRENT_LIST_DIR}/render_guide.js" "${PROJECT_SOURCE_DIR}"
            "${TWINFACETS_SITE_DIR}" "${TWINFACETS_REPOSITORY_URL}"
    DEPENDS "${CMAKE_CURRENT_LIST_DIR}/render_guide.js" "${CMAKE_CURRENT_LIST_DIR}/guide.html"
            "${CMAKE_CURRENT_LIST_DIR}/doc.html" "${CMAKE_CURRENT_LIST_DIR}/index.html"
            "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/docs/pictures.txt"
            "${edits_table}" ${guide_sources} ${guide_pictures}
    COMMENT "Rendering the guide into the site"
    VERBATIM)
  add_custom_target(guide_pages ALL DEPENDS ${guide_pages})
  configure_file("${CMAKE_CURRENT_LIST_DIR}/guide.js" "${TWINFACETS_SITE_DIR}/guide.js" COPYONLY)
endif()
