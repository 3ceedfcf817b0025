# One interface target carries the compiler policy; every target of ours links it.
add_library(veltrane_policy INTERFACE)
target_compile_features(veltrane_policy INTERFACE cxx_std_20)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
target_compile_options(veltrane_policy INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(veltrane_policy INTERFACE
  QT_NO_FOREACH
  QT_USE_QSTRINGBUILDER
  QT_DISABLE_DEPRECATED_BEFORE=0x060000
  VELTRANE_VERSION="${PROJECT_VERSION}")
if(VELTRANE_SANITIZE)
  target_compile_options(veltrane_policy INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(veltrane_policy INTERFACE -fsanitize=address,undefined)
endif()

# A library per layer: every .cpp in the folder, include root at src/.
function(veltrane_layer name)
  cmake_parse_arguments(L "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(sources)
    file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(${name} STATIC ${all})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC veltrane_policy ${L_LINKS})
  else()
    # A layer that has no code yet still takes part in the link lines.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE veltrane_policy ${L_LINKS})
  endif()
endfunction()
