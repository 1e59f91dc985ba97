# vorn-studio: the desktop program (GTK3 + WebKitGTK 4.1) with the page files compiled in.
pkg_check_modules(VORN_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 libsoup-3.0)
pkg_check_modules(VORN_BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

add_executable(embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE PkgConfig::VORN_BROTLI)

# The page: web/dist (the Vite build). Before the page is built, a placeholder page stands in
# so that the program still builds and runs.
set(VORN_WEB_DIST "${CMAKE_SOURCE_DIR}/web/dist" CACHE PATH "The page's build output to embed")
file(GLOB_RECURSE VORN_WEB_FILES CONFIGURE_DEPENDS ${VORN_WEB_DIST}/*)
if(EXISTS ${VORN_WEB_DIST}/index.html)
  set(vorn_page_dir ${VORN_WEB_DIST})
  set(vorn_page_files ${VORN_WEB_FILES})
else()
  message(WARNING "${VORN_WEB_DIST}/index.html is missing: embedding the placeholder page; build web/ first")
  set(vorn_page_dir ${CMAKE_SOURCE_DIR}/config/placeholder-page)
  file(GLOB_RECURSE vorn_page_files CONFIGURE_DEPENDS ${vorn_page_dir}/*)
endif()

set(vorn_gen ${CMAKE_BINARY_DIR}/generated)
add_custom_command(
  OUTPUT ${vorn_gen}/embedded_assets.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${vorn_gen}
  COMMAND embed_assets ${vorn_page_dir} ${vorn_gen}/embedded_assets.cpp kEmbeddedAssets
  DEPENDS embed_assets ${vorn_page_files}
  COMMENT "Embedding the page files from ${vorn_page_dir}")
file(GLOB vorn_icon_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/config/icons/*.png)
add_custom_command(
  OUTPUT ${vorn_gen}/embedded_icons.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${vorn_gen}
  COMMAND embed_assets ${CMAKE_SOURCE_DIR}/config/icons ${vorn_gen}/embedded_icons.cpp kIconAssets
  DEPENDS embed_assets ${vorn_icon_files}
  COMMENT "Embedding the window icons")
# One target makes the generated files, so that the two programs using them never write them at once.
add_custom_target(vorn_embedded DEPENDS ${vorn_gen}/embedded_assets.cpp ${vorn_gen}/embedded_icons.cpp)

file(GLOB VORN_SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
add_executable(vorn-studio ${CMAKE_SOURCE_DIR}/src/main.cpp ${VORN_SHELL_SOURCES}
                           ${vorn_gen}/embedded_assets.cpp ${vorn_gen}/embedded_icons.cpp)
target_include_directories(vorn-studio PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
target_link_libraries(vorn-studio PRIVATE vorn_core PkgConfig::VORN_GTK PkgConfig::VORN_BROTLI Threads::Threads)
add_dependencies(vorn-studio vorn_embedded vorn-probe vorn-picture)

# Everything the running program uses and nothing of the tests: what ./scripts/run.sh builds.
add_custom_target(vorn-program)
add_dependencies(vorn-program vorn-studio vorn-probe vorn-picture)
if(TARGET vorn-fonts)
  add_dependencies(vorn-program vorn-fonts)
endif()

# Installed as a desktop program: the font search finds PREFIX/share/vorn-studio/fonts from the
# program's own place (PREFIX/bin). The build's fonts folder is installed with whatever it holds.
include(GNUInstallDirs)
install(TARGETS vorn-studio vorn-probe vorn-picture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_BINARY_DIR}/fonts/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vorn-studio/fonts OPTIONAL)
install(FILES ${CMAKE_SOURCE_DIR}/config/vorn-studio.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(icon ${vorn_icon_files})
  get_filename_component(size ${icon} NAME_WE)  # "128x128", "128x128@2x"
  string(REGEX REPLACE "@([0-9]+)x$" "@\\1" size "${size}")
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps RENAME com.vornstudio.desktop.png)
endforeach()

# Real input for the end-to-end tests (a file drag, typing into dialogs), driven by XTest.
if(VORN_BUILD_TESTS)
  pkg_check_modules(VORN_XTST IMPORTED_TARGET xtst x11)
  if(VORN_XTST_FOUND)
    add_executable(vorn-e2e-input ${CMAKE_SOURCE_DIR}/tests/e2e/x_input.cpp)
    target_link_libraries(vorn-e2e-input PRIVATE PkgConfig::VORN_GTK PkgConfig::VORN_XTST)
  endif()
endif()

# Unit checks of the shell's own rules (the window itself is tested end to end).
if(VORN_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  enable_testing()
  # The whole shell but main(): the operation table runs on a Shell that never opens its window.
  add_executable(test_shell_units ${CMAKE_SOURCE_DIR}/tests/e2e/shell_units.cpp ${VORN_SHELL_SOURCES}
    ${vorn_gen}/embedded_assets.cpp ${vorn_gen}/embedded_icons.cpp)
  target_include_directories(test_shell_units PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR})
  target_link_libraries(test_shell_units PRIVATE vorn_core PkgConfig::VORN_GTK PkgConfig::VORN_BROTLI
                                                 Threads::Threads GTest::gtest GTest::gtest_main)
  add_dependencies(test_shell_units vorn_embedded)
  gtest_discover_tests(test_shell_units DISCOVERY_TIMEOUT 60)
endif()
