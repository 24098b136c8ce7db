# The window side: the shell over SDL2 and Dear ImGui, the launcher window and
# the program's start-up. A library is only made once its folder has sources.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
find_package(OpenGL REQUIRED)
find_package(Vulkan REQUIRED)
find_package(libjpeg-turbo CONFIG REQUIRED)
include(cmake/assets.cmake)

function(zarvo2_optional_library name folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/${folder}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
  endif()
endfunction()

zarvo2_optional_library(zarvo2_shell shell)
if(TARGET zarvo2_shell)
  target_link_libraries(zarvo2_shell PUBLIC zarvo2_platform PkgConfig::IMGUI PkgConfig::SDL2
    PRIVATE OpenGL::GL Vulkan::Vulkan PkgConfig::X11 ${CMAKE_DL_LIBS})
endif()

zarvo2_optional_library(zarvo2_ui ui)
if(TARGET zarvo2_ui)
  target_link_libraries(zarvo2_ui PUBLIC zarvo2_runtime PkgConfig::IMGUI PRIVATE libjpeg-turbo::turbojpeg)
  if(TARGET zarvo2_shell)
    target_link_libraries(zarvo2_ui PUBLIC zarvo2_shell)
  endif()
  zarvo2_embed_assets(zarvo2_ui assets
    underwater_village_jpeg assets/splash/underwater-village.jpg
    quenna_in_the_deep_jpeg assets/splash/quenna-in-the-deep.jpg
    release_notes_text assets/release-notes.txt)
  # The typeface comes from Debian's fonts-dejavu-core at build time and is
  # compiled in like the other assets.
  find_file(ZARVO2_DEJAVU_SANS DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH REQUIRED)
  find_file(ZARVO2_DEJAVU_SANS_BOLD DejaVuSans-Bold.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH REQUIRED)
  zarvo2_embed_assets(zarvo2_ui font_files
    dejavu_sans_ttf ${ZARVO2_DEJAVU_SANS}
    dejavu_sans_bold_ttf ${ZARVO2_DEJAVU_SANS_BOLD})

  # The font atlas is rasterised once, here, by the launcher's own font code,
  # and its image compiled in.
  add_executable(zarvo2-font-atlas-baker tools/font_atlas_baker/font_atlas_baker.cpp
    src/ui/fonts.cpp src/ui/font_atlas_image.cpp)
  target_include_directories(zarvo2-font-atlas-baker PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(zarvo2-font-atlas-baker PRIVATE PkgConfig::IMGUI)
  zarvo2_embed_assets(zarvo2-font-atlas-baker font_files
    dejavu_sans_ttf ${ZARVO2_DEJAVU_SANS}
    dejavu_sans_bold_ttf ${ZARVO2_DEJAVU_SANS_BOLD})
  set(font_atlas_image ${CMAKE_CURRENT_BINARY_DIR}/generated/launcher-fonts.atlas)
  add_custom_command(OUTPUT ${font_atlas_image}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
    COMMAND zarvo2-font-atlas-baker ${font_atlas_image}
    DEPENDS zarvo2-font-atlas-baker
    COMMENT "Rasterising the launcher's font atlas"
    VERBATIM)
  zarvo2_embed_assets(zarvo2_ui font_atlas_files launcher_font_atlas ${font_atlas_image})
endif()

zarvo2_optional_library(zarvo2_startup startup)
if(TARGET zarvo2_startup)
  target_link_libraries(zarvo2_startup PUBLIC zarvo2_runtime PRIVATE libjpeg-turbo::turbojpeg)
  # The hand-over parts of start-up need no window; link the window side once it exists.
  foreach(window_library zarvo2_ui zarvo2_shell)
    if(TARGET ${window_library})
      target_link_libraries(zarvo2_startup PUBLIC ${window_library})
    endif()
  endforeach()
endif()

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/src/main.cpp)
  add_executable(zarvo2-launcher src/main.cpp)
  target_link_libraries(zarvo2-launcher PRIVATE zarvo2_startup)
  set_target_properties(zarvo2-launcher PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  # The launcher without a screen, which tools/run-launcher.sh runs where there is no display.
  add_executable(zarvo2-headless-launcher tools/headless_launcher/headless_launcher.cpp)
  target_link_libraries(zarvo2-headless-launcher PRIVATE zarvo2_startup)
  set_target_properties(zarvo2-headless-launcher PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()

# The stand-in game that the demo update endpoint ships as "zarvo2.exe".
add_executable(zarvo2-demo-game tools/demo_game/demo_game.cpp)
target_link_libraries(zarvo2-demo-game PRIVATE PkgConfig::SDL2)
set_target_properties(zarvo2-demo-game PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/demo)

# The generator of the splash pictures under assets/splash. Built only when asked
# for; its output is committed, so a build never depends on running it:
#   cmake --build build --target zarvo2-splash-art && build/zarvo2-splash-art assets/splash
file(GLOB splash_art_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/splash-art/*.cpp)
add_executable(zarvo2-splash-art EXCLUDE_FROM_ALL ${splash_art_sources})
target_link_libraries(zarvo2-splash-art PRIVATE libjpeg-turbo::turbojpeg)
set_target_properties(zarvo2-splash-art PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
