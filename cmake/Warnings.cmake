# Applied per target so that third-party code is not affected. The builds that
# scripts/test makes turn warnings into errors, so none slips into the tree.
option(ZARVIK_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

function(zarvik_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${ZARVIK_WARNINGS_AS_ERRORS}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wno-sign-conversion)
    if(ZARVIK_WARNINGS_AS_ERRORS)
      # GCC 12 at -O3 (Release) warns of an overlap inside its own std::string
      # concatenation (GCC bug 105329); that one stays a warning.
      target_compile_options(
        ${target} PRIVATE -Werror
                          $<$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:Release>>:-Wno-error=restrict>)
    endif()
  endif()
endfunction()
