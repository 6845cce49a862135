# cmake -DDIR=FOLDER -P fetch_wayland_glfw.cmake: fetches Debian's Wayland
# build of GLFW 3.3 and puts its libglfw.so.3 into FOLDER. It is never
# installed (it conflicts with libglfw3). Where it cannot be had, FOLDER
# keeps a note why and the build goes on: the Wayland tests report it.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}/deb")
execute_process(COMMAND apt-get download libglfw3-wayland WORKING_DIRECTORY "${DIR}/deb"
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(GLOB packages "${DIR}/deb/libglfw3-wayland_*.deb")
if(NOT failed AND packages)
  list(GET packages 0 package)
  execute_process(COMMAND dpkg -x "${package}" "${DIR}/root" RESULT_VARIABLE failed
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
endif()
file(GLOB_RECURSE libraries "${DIR}/root/*/libglfw.so.3")
if(failed OR NOT libraries)
  file(WRITE "${DIR}/why.txt" "apt-get download libglfw3-wayland and dpkg -x failed:\n${out}")
  message(WARNING "GLFW's Wayland build could not be fetched; the Wayland tests will say so.\n${out}")
  return()
endif()
list(GET libraries 0 library)
# The link resolved: a plain file that a copy for another user can take.
file(COPY_FILE "${library}" "${DIR}/libglfw.so.3")
file(REMOVE_RECURSE "${DIR}/deb" "${DIR}/root")
