# The Linux programs hardened as Debian builds its packages: fortified C
# library calls, and relocations bound and made read-only at start. Not where
# sanitizers instrument the build (they intercept the same calls), and only in
# optimized builds, where glibc can fortify at all.
if(NOT WIN32 AND NOT ZARVIK_BUILD_FUZZERS AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(LINKER:-z,now,-z,relro)
endif()
