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

  install(DIRECTORY ${bundle} DESTINATION ${CMAKE_INSTALL_LIBDIR}/varnhold/plugins USE_SOURCE_PERMISSIONS)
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
