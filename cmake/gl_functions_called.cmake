# Writes OUTPUT: GL_FUNCTION(name), for every OpenGL function that SOURCES
# call or pass on and that GLEW loads at run time (those GLEW_HEADER defines
# as pointers). Found in the sources at each build, so that a call an edit
# adds is checked at start as well. Without GLEW_HEADER (the browser, where
# nothing is loaded at run time) the list is empty.
#   cmake -DSOURCES=a.cpp;b.cpp [-DGLEW_HEADER=glew.h] -DOUTPUT=file -P gl_functions_called.cmake
cmake_policy(VERSION 3.13)
set(loaded "")
if(GLEW_HEADER)
  file(STRINGS "${GLEW_HEADER}" defines REGEX "^#define gl[A-Za-z0-9_]+ GLEW_GET_FUN\\(")
  foreach(define IN LISTS defines)
    string(REGEX REPLACE "^#define (gl[A-Za-z0-9_]+) .*" "\\1" name "${define}")
    list(APPEND loaded ${name})
  endforeach()
endif()

set(called "")
foreach(source IN LISTS SOURCES)
  file(STRINGS "${source}" lines)
  foreach(line IN LISTS lines)
    # Named in code, called or passed on; not in a comment.
    string(REGEX REPLACE "//.*" "" code " ${line}")
    string(REGEX MATCHALL "[^A-Za-z0-9_]gl[A-Z][A-Za-z0-9_]*" names "${code}")
    foreach(name IN LISTS names)
      string(SUBSTRING "${name}" 1 -1 name)
      if(name IN_LIST loaded)
        list(APPEND called ${name})
      endif()
    endforeach()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES called)
list(SORT called)

set(lines "")
foreach(name IN LISTS called)
  string(APPEND lines "GL_FUNCTION(${name}),\n")
endforeach()
# Rewritten only when it changes, so that nothing is compiled again for it.
file(WRITE "${OUTPUT}.new" "${lines}")
configure_file("${OUTPUT}.new" "${OUTPUT}" COPYONLY)
file(REMOVE "${OUTPUT}.new")
