# Compiler warnings and sanitizers for every target of the tree.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra)
  if(DOSVARA_WERROR)
    add_compile_options(-Werror)
  endif()
endif()

if(DOSVARA_SANITIZE)
  add_compile_options(-fsanitize=${DOSVARA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  # The sanitizers' instrumentation makes GCC report uninitialised reads inside Boost and
  # the standard library that its uninstrumented flow analysis does not see.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  add_link_options(-fsanitize=${DOSVARA_SANITIZE})
endif()

# Fuzz builds instrument every library for coverage; only the fuzz targets link the driver.
if(DOSVARA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
