# One settings target carries the language level and warnings; every target links it.
add_library(drovik_settings INTERFACE)
target_compile_features(drovik_settings INTERFACE cxx_std_20)
target_compile_options(drovik_settings INTERFACE -Wall -Wextra -Wpedantic)
option(DROVIK_WERROR "Treat warnings as errors" OFF)
if(DROVIK_WERROR)
  target_compile_options(drovik_settings INTERFACE -Werror)
endif()

# A sanitizer build (scripts/test makes one with clang for address,undefined
# and one for thread): every target of the tree is built with them, so the
# tests run the product's own code under the sanitizer. With "fuzzer" among
# the options (DROVIK_FUZZ) the code also carries libFuzzer's coverage and the
# fuzz targets of tests/fuzz are built.
set(DROVIK_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address,undefined or thread")
option(DROVIK_FUZZ "Build the libFuzzer targets (needs clang and DROVIK_SANITIZE)" OFF)
if(DROVIK_SANITIZE)
  target_compile_options(drovik_settings INTERFACE -fsanitize=${DROVIK_SANITIZE} -fno-omit-frame-pointer
                                                   -fno-sanitize-recover=all)
  target_link_options(drovik_settings INTERFACE -fsanitize=${DROVIK_SANITIZE})
  if(DROVIK_FUZZ)
    target_compile_options(drovik_settings INTERFACE -fsanitize=fuzzer-no-link)
  endif()
endif()
