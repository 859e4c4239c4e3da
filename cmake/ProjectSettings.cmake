# One settings target carries the language level and warnings; every target links it.
add_library(drovik_settings INTERFACE)
target_compile_features(drovik_settings INTERFACE cxx_std_20)
target_compile_options(drovik_settings INTERFACE -Wall -Wextra -Wpedantic)
option(DROVIK_WERROR "Treat warnings as errors" OFF)
if(DROVIK_WERROR)
  target_compile_options(drovik_settings INTERFACE -Werror)
endif()
