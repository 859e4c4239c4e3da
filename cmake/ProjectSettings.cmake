# One settings target carries the language level and warnings; every target links it.
add_library(drovik_settings INTERFACE)
target_compile_features(drovik_settings INTERFACE cxx_std_20)
target_compile_options(drovik_settings INTERFACE -Wall -Wextra -Wpedantic)
option(DROVIK_WERROR "Treat warnings as errors" OFF)
if(DROVIK_WERROR)
  target_compile_options(drovik_settings INTERFACE -Werror)
endif()

# A core library from the .cpp files of its folder. Until a folder has code of
# its own the target is an interface library, so dependants link it either way.
function(drovik_core_library name)
  file(GLOB srcs CONFIGURE_DEPENDS ${ARGN})
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(${name}_KIND PUBLIC PARENT_SCOPE)
  else()
    add_library(${name} INTERFACE)
    set(${name}_KIND INTERFACE PARENT_SCOPE)
  endif()
endfunction()
