# add_varnhold_plugin(<Name>
#     PRINCIPAL_CLASS <class>
#     SOURCES <files...>
#     [RESOURCES <files...>]      copied into Contents/Resources (plists, .ui layouts, icons, data)
#     [TRANSLATIONS <files...>]   <Table>_<lang>.ts, compiled into Contents/Resources/<Table>_<lang>.qm
#     [LIBRARIES <targets...>]
#     [SETTINGS_WITHOUT_DEFAULT <keys...>])  settings keys it uses that its defaults lack
#
# Assembles ${VARNHOLD_PLUGIN_OUTPUT_DIR}/<Name>.plugin:
#   Contents/Info.plist, Contents/Linux/lib<Name>.so, Contents/Resources/...
# and installs it into ${VARNHOLD_INSTALL_PLUGINDIR}. Used by this tree's build
# (VarnholdPlugin.cmake) and by the installed package (VarnholdKitConfig.cmake), which set
# VARNHOLD_KIT_VERSION, VARNHOLD_PLUGIN_OUTPUT_DIR and VARNHOLD_INSTALL_PLUGINDIR and give
# the target Varnhold::Kit; the package also sets VARNHOLD_KIT_LIBRARY_DIR.
set(VARNHOLD_BUNDLE_TEMPLATE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(add_varnhold_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "PRINCIPAL_CLASS" "SOURCES;RESOURCES;TRANSLATIONS;LIBRARIES;SETTINGS_WITHOUT_DEFAULT")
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
  target_link_libraries(${name} PRIVATE Varnhold::Kit ${ARG_LIBRARIES})
  target_compile_options(${name} PRIVATE -Werror)

  set(VARNHOLD_BUNDLE_NAME ${name})
  set(VARNHOLD_PRINCIPAL_CLASS ${ARG_PRINCIPAL_CLASS})
  set(VARNHOLD_EXECUTABLE lib${name}.so)
  set(VARNHOLD_KIT_VERSION ${VARNHOLD_KIT_VERSION})
  # The settings the bundle reads or writes that have no default (their absence means
  # something): the viewer takes them as the bundle's, and warns of any other key.
  set(VARNHOLD_SETTINGS_WITHOUT_DEFAULT "")
  foreach(key IN LISTS ARG_SETTINGS_WITHOUT_DEFAULT)
    string(APPEND VARNHOLD_SETTINGS_WITHOUT_DEFAULT "\n\t\t<string>${key}</string>")
  endforeach()
  configure_file(${VARNHOLD_BUNDLE_TEMPLATE_DIR}/Info.plist.in ${bundle}/Contents/Info.plist @ONLY)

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
  set(library_dir ${VARNHOLD_INSTALL_PLUGINDIR}/${name}.plugin/Contents/Linux)
  if(VARNHOLD_KIT_LIBRARY_DIR)
    # Built against an installed kit: its library stays where it was installed.
    set_target_properties(${name} PROPERTIES INSTALL_RPATH ${VARNHOLD_KIT_LIBRARY_DIR})
    install(TARGETS ${name} LIBRARY DESTINATION ${library_dir} NAMELINK_SKIP)
  else()
    varnhold_install_rpath(${name} ${library_dir})
  endif()
endfunction()
