# What `cmake --install` puts under the prefix besides the programs: the desktop entry, the icon,
# the AppStream data, the manual pages, the shell completion and the changelog. Included after
# every add_subdirectory(), since it looks for the program targets.

set(VELTRANE_APP_ID org.veltrane.Veltrane)
set(veltrane_desktop_dir ${PROJECT_SOURCE_DIR}/resources/desktop)
set(veltrane_icon_svg ${PROJECT_SOURCE_DIR}/resources/icons/${VELTRANE_APP_ID}.svg)

function(veltrane_require_program var name package)
  find_program(${var} ${name})
  if(NOT ${var})
    message(FATAL_ERROR "${name} was not found; scripts/setup installs it (Debian package ${package})")
  endif()
endfunction()
veltrane_require_program(VELTRANE_HELP2MAN help2man help2man)
veltrane_require_program(VELTRANE_RSVG_CONVERT rsvg-convert librsvg2-bin)
veltrane_require_program(VELTRANE_GZIP gzip gzip)

set(veltrane_programs veltrane veltrane-cli veltrane-devicesim)
# A stripped install (`cmake --install --strip`, and the package) also drops the compiler's notes,
# as Debian's own packaging does: nothing reads them. The programs' rules have run by now.
foreach(program ${veltrane_programs})
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()")
endforeach()

install(FILES ${veltrane_desktop_dir}/${VELTRANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${veltrane_desktop_dir}/${VELTRANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${veltrane_desktop_dir}/veltrane-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME veltrane-cli)

# The SVG is the one source of the icon; menus and docks that want pixels get them rendered from it
# here, so an edited SVG can never leave a stale PNG behind.
install(FILES ${veltrane_icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
set(veltrane_generated)
foreach(size 16 22 24 32 48 64 128 256)
  set(png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/${VELTRANE_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
    COMMAND ${VELTRANE_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${veltrane_icon_svg}
    DEPENDS ${veltrane_icon_svg}
    COMMENT "Rendering the ${size} px icon"
    VERBATIM)
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  list(APPEND veltrane_generated ${png})
endforeach()

# A manual page made from the program's own --help and --version, with the extra sections of
# resources/desktop/PROGRAM.h2m, so that the page cannot drift from the program. help2man runs a
# program through the shell, so it is given a stand-in under a plain relative name that hands over
# to the real one (wherever the build folder is) through cmake/help2man-help.
function(veltrane_manpage target description)
  set(man_dir ${PROJECT_BINARY_DIR}/man)
  set(stand_in ${man_dir}/bin/${target})
  file(GENERATE OUTPUT ${stand_in}
       CONTENT "#!/bin/sh\nexec '${PROJECT_SOURCE_DIR}/cmake/help2man-help' '$<TARGET_FILE:${target}>' \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(page ${man_dir}/${target}.1)
  add_custom_command(OUTPUT ${page}.gz
    # The C locale keeps the page English whatever the builder's language; the offscreen platform
    # lets a windowed program answer --help on a machine without a display.
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 LANGUAGE= QT_QPA_PLATFORM=offscreen
            ${VELTRANE_HELP2MAN} --no-info --section=1 "--name=${description}"
            "--source=Veltrane ${PROJECT_VERSION}" --include=${veltrane_desktop_dir}/${target}.h2m
            --output=${page} bin/${target}
    COMMAND ${VELTRANE_GZIP} -9 -n -f ${page}
    WORKING_DIRECTORY ${man_dir}
    DEPENDS ${target} ${stand_in} ${veltrane_desktop_dir}/${target}.h2m ${PROJECT_SOURCE_DIR}/cmake/help2man-help
    COMMENT "Manual page of ${target}"
    VERBATIM)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(veltrane_generated ${veltrane_generated} ${page}.gz PARENT_SCOPE)
endfunction()
veltrane_manpage(veltrane "control a network media display")
veltrane_manpage(veltrane-cli "control a network media display from the command line")
veltrane_manpage(veltrane-devicesim "simulate a network media display on this computer")

# The Debian changelog of the package, compressed as Debian wants it (no time stamp, best ratio).
set(changelog ${PROJECT_BINARY_DIR}/doc/changelog)
add_custom_command(OUTPUT ${changelog}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${veltrane_desktop_dir}/changelog ${changelog}
  COMMAND ${VELTRANE_GZIP} -9 -n -f ${changelog}
  DEPENDS ${veltrane_desktop_dir}/changelog
  VERBATIM)
install(FILES ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/veltrane)
list(APPEND veltrane_generated ${changelog}.gz)

add_custom_target(veltrane_install_data ALL DEPENDS ${veltrane_generated})
