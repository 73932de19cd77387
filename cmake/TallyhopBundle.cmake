# Plug-in bundles: a shared object laid out as <DIR>/<NAME>.bundle/Contents/{Info.plist, MacOS/<NAME>}.
#
# tallyhop_plugin_bundle(<target> NAME <name> DIR <plug-ins folder> PRINCIPAL <class> FACTORY <symbol>
#                        [IDENTIFIER <id>] SOURCES <files...> [LIBS <libs...>])
# The factory is the bundle's extern "C" function that registers the principal class in the runtime and
# returns it (platform/foundation/bundle.hpp). The bundle links the shared platform library, found next to
# the application through $ORIGIN.
include_guard(GLOBAL)

function(tallyhop_plugin_bundle target)
  cmake_parse_arguments(B "" "NAME;DIR;PRINCIPAL;FACTORY;IDENTIFIER" "SOURCES;LIBS" ${ARGN})
  if(NOT B_IDENTIFIER)
    set(B_IDENTIFIER "com.tallyhop.${B_NAME}")
  endif()
  set(contents ${B_DIR}/${B_NAME}.bundle/Contents)
  add_library(${target} MODULE ${B_SOURCES})
  target_link_libraries(${target} PRIVATE platform ${B_LIBS})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  file(RELATIVE_PATH to_frameworks ${contents}/MacOS ${TALLYHOP_FRAMEWORKS})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${B_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${contents}/MacOS
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN/${to_frameworks}")
  set(BUNDLE_NAME ${B_NAME})
  set(BUNDLE_IDENTIFIER ${B_IDENTIFIER})
  set(BUNDLE_PRINCIPAL ${B_PRINCIPAL})
  set(BUNDLE_FACTORY ${B_FACTORY})
  configure_file(${CMAKE_SOURCE_DIR}/resources/app/PlugIn-Info.plist.in ${contents}/Info.plist @ONLY)
endfunction()
