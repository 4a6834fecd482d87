# The file of each named concept for the platform being built: <name>_win.cpp
# on Windows, <name>_posix.cpp elsewhere.
function(zarvik_platform_files variable)
  if(WIN32)
    set(suffix _win.cpp)
  else()
    set(suffix _posix.cpp)
  endif()
  list(TRANSFORM ARGN APPEND ${suffix} OUTPUT_VARIABLE files)
  set(${variable} ${files} PARENT_SCOPE)
endfunction()
