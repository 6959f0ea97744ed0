# Install rules and the Debian package (cpack -G DEB in the build folder, or make package). The
# commands are installed under the project's name, the module in the data folder, where the
# installed intro looks for it; the manual pages and bash completions are made from each
# command's --help at build time.
include(GNUInstallDirs)

# The build folder's name of each program, and the installed command's.
set(VORTANE_COMMANDS)
if(TARGET intro)
  list(APPEND VORTANE_COMMANDS "intro:vortane:the Vortane party intro, in a window with its tune"
       "reader:vortane-reader:the Vortane info-file reader and its hidden breakout game")
endif()
list(APPEND VORTANE_COMMANDS
     "capture:vortane-capture:runs the Vortane intro or reader headless into frame logs, PNGs, WAVs and videos"
     "modplay:vortane-modplay:plays MOD modules through the Vortane intro's emulated UltraSound")
set(VORTANE_PAGES_DIR ${CMAKE_BINARY_DIR}/pages)
set(VORTANE_PAGES)
foreach(entry ${VORTANE_COMMANDS})
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 program)
  list(GET parts 1 command)
  list(GET parts 2 summary)
  install(PROGRAMS $<TARGET_FILE:${program}> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${command})
  # Installed renamed, as a program rather than a target, so a stripped install (cmake --install
  # --strip, the package) strips it here.
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\"
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${command}\")
  endif()")
  set(page ${VORTANE_PAGES_DIR}/${command}.1)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VORTANE_PAGES_DIR}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/manpage/help_pages.py man ${command}
            ${program} ${PROJECT_VERSION} ${summary} ${page} ${CMAKE_CROSSCOMPILING_EMULATOR}
            $<TARGET_FILE:${program}>
    COMMAND gzip -9nf ${page}
    DEPENDS ${program} ${CMAKE_SOURCE_DIR}/tools/manpage/help_pages.py
    VERBATIM)
  list(APPEND VORTANE_PAGES ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(program STREQUAL "capture" OR program STREQUAL "modplay")
    set(completion ${VORTANE_PAGES_DIR}/completions/${command})
    add_custom_command(
      OUTPUT ${completion}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${VORTANE_PAGES_DIR}/completions
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/manpage/help_pages.py bash ${command}
              ${program} ${completion} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${program}>
      DEPENDS ${program} ${CMAKE_SOURCE_DIR}/tools/manpage/help_pages.py
      VERBATIM)
    list(APPEND VORTANE_PAGES ${completion})
    install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  endif()
endforeach()

# The icon, cut from the dot tunnel's texture, at the sizes desktops ask for.
set(VORTANE_ICON_SIZES 16 24 32 48 64 128 256)
set(VORTANE_ICONS)
foreach(size ${VORTANE_ICON_SIZES})
  list(APPEND VORTANE_ICONS ${VORTANE_PAGES_DIR}/icons/${size}x${size}.png)
  install(FILES ${VORTANE_PAGES_DIR}/icons/${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME org.vortane.Vortane.png)
endforeach()
add_custom_command(
  OUTPUT ${VORTANE_ICONS}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/icons/make_icons.py
          ${CMAKE_SOURCE_DIR}/intro/assets/data/tunnel.bin ${VORTANE_PAGES_DIR}/icons
          ${VORTANE_ICON_SIZES}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/icons/make_icons.py ${CMAKE_SOURCE_DIR}/intro/assets/data/tunnel.bin
  VERBATIM)
add_custom_target(vortane_pages ALL DEPENDS ${VORTANE_PAGES} ${VORTANE_ICONS})

install(FILES ${CMAKE_SOURCE_DIR}/intro/music/VORTANE.MOD DESTINATION ${CMAKE_INSTALL_DATADIR}/vortane)
if(TARGET intro)
  install(FILES ${CMAKE_SOURCE_DIR}/dist/org.vortane.Vortane.desktop
                ${CMAKE_SOURCE_DIR}/dist/org.vortane.Vortane.Reader.desktop
                ${CMAKE_SOURCE_DIR}/dist/org.vortane.Vortane.Zapbrik.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/dist/org.vortane.Vortane.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()
# Debian wants the changelog compressed, without a time stamp in the gzip header.
add_custom_command(
  OUTPUT ${VORTANE_PAGES_DIR}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VORTANE_PAGES_DIR}
  COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/dist/changelog
          ${VORTANE_PAGES_DIR}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/dist/changelog
  VERBATIM)
add_custom_target(vortane_changelog ALL DEPENDS ${VORTANE_PAGES_DIR}/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/dist/copyright ${VORTANE_PAGES_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vortane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The address is a placeholder (example.org is reserved for that); a distributor sets its own.
set(CPACK_PACKAGE_CONTACT "Vortane developers <vortane@example.org>" CACHE STRING
    "The Debian package's maintainer")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "1998 DOS party intro and info reader on an emulated PC")
# The long description under the summary line, one paragraph; CPack indents it.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "Two DOS programs rebuilt to run as they did on a PC with a VGA card and an\n"
       "UltraSound wavetable card: a party intro with seven effects and its tune,\n"
       "and an info-file reader with a hidden breakout game. Also a headless\n"
       "capture tool (frame logs, PNGs, WAVs, videos) and a MOD player.")
# Not "games": Debian puts a game's commands in /usr/games, off root's PATH; these are a demo, a
# reader, a capture tool and a player.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# capture's --video runs ffmpeg.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ffmpeg)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)

# The pages and completions against the --help they come from: every option in both.
add_test(NAME help_pages
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/test_help_pages.py
                 ${CMAKE_BINARY_DIR}/help-pages-test $<TARGET_FILE:capture> $<TARGET_FILE:modplay>
                 ${CMAKE_CROSSCOMPILING_EMULATOR})
set_tests_properties(help_pages PROPERTIES LABELS unit)
