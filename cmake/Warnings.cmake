# Applied per target so that third-party code is not affected. The builds that
# scripts/test makes turn warnings into errors, so none slips into the tree.
option(ZARVIK_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)

function(zarvik_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${ZARVIK_WARNINGS_AS_ERRORS}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wno-sign-conversion
                                             $<$<BOOL:${ZARVIK_WARNINGS_AS_ERRORS}>:-Werror>)
  endif()
endfunction()
