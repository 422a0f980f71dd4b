# add_varnhold_plugin(<Name>
#     PRINCIPAL_CLASS <class>
#     SOURCES <files...>
#     [RESOURCES <files...>]      copied into Contents/Resources (plists, .ui layouts, icons, data)
#     [TRANSLATIONS <files...>]   <Table>_<lang>.ts, compiled into Contents/Resources/<Table>_<lang>.qm
#     [LIBRARIES <targets...>])
#
# Assembles build/plugins/<Name>.plugin:
#   Contents/Info.plist, Contents/Linux/lib<Name>.so, Contents/Resources/...
set(VARNHOLD_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VARNHOLD_PLUGIN_OUTPUT_DIR ${CMAKE_BINARY_DIR}/plugins)

# The kit version, read from the one constant that defines it: it is the kit library's
# SOVERSION and is written into every bundle's Info.plist ("VarnholdKitVersion").
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../plugin-kit/include/varnhold/PluginEntry.h kit_version_line
  REGEX "kVarnholdKitVersion = [0-9]+;")
string(REGEX MATCH "[0-9]+" VARNHOLD_KIT_VERSION "${kit_version_line}")
if(NOT VARNHOLD_KIT_VERSION)
  message(FATAL_ERROR "cannot read kVarnholdKitVersion from plugin-kit/include/varnhold/PluginEntry.h")
endif()

# varnhold_install_rpath(<target> <destination>)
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
  install(TARGETS ${target} RUNTIME DESTINATION ${destination} LIBRARY DESTINATION ${destination} NAMELINK_SKIP)
endfunction()

function(add_varnhold_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "PRINCIPAL_CLASS" "SOURCES;RESOURCES;TRANSLATIONS;LIBRARIES")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_varnhold_plugin(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_PRINCIPAL_CLASS OR NOT ARG_SOURCES)
    message(FATAL_ERROR "add_varnhold_plugin(${name}): PRINCIPAL_CLASS and SOURCES are required")
  endif()

  set(bundle ${VARNHOLD_PLUGIN_OUTPUT_DIR}/${name}.plugin)
  set(resources_dir ${bundle}/Contents/Resources)

  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX "lib"
    LIBRARY_OUTPUT_DIRECTORY ${bundle}/Contents/Linux
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PRIVATE VarnholdKit ${ARG_LIBRARIES})
  target_compile_options(${name} PRIVATE -Werror)

  set(VARNHOLD_BUNDLE_NAME ${name})
  set(VARNHOLD_PRINCIPAL_CLASS ${ARG_PRINCIPAL_CLASS})
  set(VARNHOLD_EXECUTABLE lib${name}.so)
  set(VARNHOLD_KIT_VERSION ${VARNHOLD_KIT_VERSION})
  configure_file(${VARNHOLD_CMAKE_DIR}/Info.plist.in ${bundle}/Contents/Info.plist @ONLY)

  set(outputs)
  foreach(res IN LISTS ARG_RESOURCES)
    get_filename_component(res_abs ${res} ABSOLUTE)
    get_filename_component(res_name ${res} NAME)
    add_custom_command(OUTPUT ${resources_dir}/${res_name}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${res_abs} ${resources_dir}/${res_name}
      DEPENDS ${res_abs} VERBATIM)
    list(APPEND outputs ${resources_dir}/${res_name})
  endforeach()
  foreach(ts IN LISTS ARG_TRANSLATIONS)
    get_filename_component(ts_abs ${ts} ABSOLUTE)
    get_filename_component(ts_base ${ts} NAME_WE)
    add_custom_command(OUTPUT ${resources_dir}/${ts_base}.qm
      COMMAND ${CMAKE_COMMAND} -E make_directory ${resources_dir}
      COMMAND Qt6::lrelease -silent ${ts_abs} -qm ${resources_dir}/${ts_base}.qm
      DEPENDS ${ts_abs} VERBATIM)
    list(APPEND outputs ${resources_dir}/${ts_base}.qm)
  endforeach()
  add_custom_target(${name}_resources ALL DEPENDS ${outputs})
  add_dependencies(${name} ${name}_resources)
  set_property(GLOBAL APPEND PROPERTY VARNHOLD_PLUGINS ${name})

  # The library through install(TARGETS), so that its runpath is the installed one.
  install(DIRECTORY ${bundle} DESTINATION ${VARNHOLD_INSTALL_PLUGINDIR} USE_SOURCE_PERMISSIONS
    REGEX "/Contents/Linux$" EXCLUDE)
  varnhold_install_rpath(${name} ${VARNHOLD_INSTALL_PLUGINDIR}/${name}.plugin/Contents/Linux)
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
