# The build of this tree: the kit, the viewer and the plug-ins. A plug-in built elsewhere
# gets add_varnhold_plugin from the installed package, find_package(VarnholdKit).
set(VARNHOLD_PLUGIN_OUTPUT_DIR ${CMAKE_BINARY_DIR}/plugins)

# The kit version, read from the one constant that defines it: it is the kit library's
# SOVERSION and is written into every bundle's Info.plist ("VarnholdKitVersion").
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../plugin-kit/include/varnhold/PluginEntry.h kit_version_line
  REGEX "kVarnholdKitVersion = [0-9]+;")
string(REGEX MATCH "[0-9]+" VARNHOLD_KIT_VERSION "${kit_version_line}")
if(NOT VARNHOLD_KIT_VERSION)
  message(FATAL_ERROR "cannot read kVarnholdKitVersion from plugin-kit/include/varnhold/PluginEntry.h")
endif()

# varnhold_install_rpath(<target> <destination> [EXPORT <set>])
# Installs <target> into <destination> (below the prefix) with a runpath that finds the
# libraries in VARNHOLD_INSTALL_LIBDIR from there.
function(varnhold_install_rpath target destination)
  file(RELATIVE_PATH to_libs /prefix/${destination} /prefix/${VARNHOLD_INSTALL_LIBDIR})
  string(REGEX REPLACE "/$" "" to_libs "${to_libs}")
  if(to_libs STREQUAL "")
    set(rpath "$ORIGIN")
  else()
    set(rpath "$ORIGIN/${to_libs}")
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
  install(TARGETS ${target} ${ARGN} RUNTIME DESTINATION ${destination} LIBRARY DESTINATION ${destination} NAMELINK_SKIP)
endfunction()

# add_varnhold_test(<name> SOURCES <files...> [LIBRARIES <targets...>] [LABELS <labels...>])
# One ctest entry per test program. Its main (testing/TestMain.cpp) runs Qt offscreen and
# in a fixed language, so build/bin/<name> runs the same from a plain shell.
function(add_varnhold_test name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TIMEOUT" "SOURCES;LIBRARIES;LABELS")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_varnhold_test(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE VarnholdTestMain VarnholdTesting GTest::gtest ${ARG_LIBRARIES})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Sanitizer builds run several times slower (their presets set the factor).
  if(VARNHOLD_TEST_TIMEOUT_FACTOR)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${VARNHOLD_TEST_TIMEOUT_FACTOR}")
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${ARG_LABELS}"
    ENVIRONMENT "VARNHOLD_BUILD_DIR=${CMAKE_BINARY_DIR};VARNHOLD_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/AddVarnholdPlugin.cmake)
