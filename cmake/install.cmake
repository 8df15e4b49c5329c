# cmake --install: the authoring tool, the players where it finds them, the
# demo saver where the distribution's own savers are (each user still adds
# it to their xscreensaver list), and the manual pages.

set(TESSALOOM_WINDOWS_PLAYER ${PROJECT_SOURCE_DIR}/build-windows/bin/tessaloom.scr CACHE FILEPATH
  "The Windows player installed beside the Linux one when it has been built")

install(TARGETS tessaloom-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The studio beside the tool it runs to save, in the application menu with
# the scene types it opens, and described for software centres.
install(TARGETS tessaloom-studio RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/studio/org.tessaloom.Studio.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/studio/org.tessaloom.Studio.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/tessaloom-studio.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(TARGETS tessaloom RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tessaloom)
install(FILES ${TESSALOOM_WINDOWS_PLAYER} DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/tessaloom OPTIONAL)

install(FILES ${PROJECT_SOURCE_DIR}/docs/man/tessaloom-pack.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/tessaloom.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# With --strip the compilers' version notes (.comment) go too, as Debian's
# own packages drop them; before the demo is packed, so it carries the same
# player.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program ${CMAKE_INSTALL_BINDIR}/tessaloom-pack ${CMAKE_INSTALL_BINDIR}/tessaloom-studio
                    ${CMAKE_INSTALL_LIBEXECDIR}/tessaloom/tessaloom)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${program}\"
                      RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"removing .comment from \${program} failed\")
      endif()
    endforeach()
  endif()
")
# The demo saver is packed at install time from the player just installed,
# so that it carries the same player (stripped with --strip) as every saver
# the installed tool makes; the tool's own system install then puts it where
# xscreensaver's savers, option files and desktop entries go under the
# prefix, naming the installed path in them (DESTDIR only stages the files).
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(demo \"${PROJECT_BINARY_DIR}/install-demo/tessaloom-demo\")
  file(MAKE_DIRECTORY \"${PROJECT_BINARY_DIR}/install-demo\")
  execute_process(
    COMMAND \"\${root}/${CMAKE_INSTALL_BINDIR}/tessaloom-pack\" demo -o \${demo}
            --player \"\${root}/${CMAKE_INSTALL_LIBEXECDIR}/tessaloom/tessaloom\"
    ERROR_QUIET
    RESULT_VARIABLE failed)
  if(NOT failed)
    execute_process(
      COMMAND \"\${root}/${CMAKE_INSTALL_BINDIR}/tessaloom-pack\" install --system --prefix \${CMAKE_INSTALL_PREFIX}
              --destdir \"\$ENV{DESTDIR}/\" \${demo}
      OUTPUT_QUIET
      RESULT_VARIABLE failed)
  endif()
  if(failed)
    message(FATAL_ERROR \"installing the demo saver failed\")
  endif()
  message(STATUS \"Installing: the demo saver into \${root}/libexec/xscreensaver\")
")
