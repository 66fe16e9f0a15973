# What `cmake --install` puts where, and the .deb CPack makes of it:
#   bin/                       KABMAKER, KABREV, kabplay, KAB, KABCHECK, kab-language-server,
#                              kabpublish and the aliases kabmaker, kabrev, kab, kabcheck
#   share/man/man1/            a manual page for each program and alias
#   share/doc/kab/             README.md, authoring.md, copyright (LICENSE), sample/ (the sample
#                              novel with the pictures and sounds it names)
#   share/kab/                 kab-help.html, which KAB finds at ../share/kab/ from its program
#   share/kab/web/             the web reader that kabpublish puts in a site, found at
#                              ../share/kab/web/ from its program: the files its offline.txt lists,
#                              when scripts/build-web.sh has built it in this tree (KAB_WEB_READER);
#                              its soundfont is the system's, not a copy
#   lib/kab/ (the LIBDIR)      libkab_sound_sdl.so, the sound module KAB loads from ../LIBDIR/kab/
#   share/applications/        kab.desktop; share/mime/packages/kab.xml; share/icons/hicolor/
# The aliases are symbolic links made here, in the build tree, and installed as links: so they are
# in the install manifest and the package's file list, and an uninstall finds them.
include(GNUInstallDirs)

set(kab_alias_dir ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${kab_alias_dir}/bin ${kab_alias_dir}/man1)
set(kab_programs KABMAKER KABREV kabplay KAB KABCHECK kab-language-server kabpublish)
set(kab_aliases KABMAKER:kabmaker KABREV:kabrev KAB:kab KABCHECK:kabcheck)

set(KAB_VERSION ${PROJECT_VERSION})  # for the manual pages
set(kab_man_pages)
foreach(program ${kab_programs})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    configure_file(${PROJECT_SOURCE_DIR}/docs/man/${program}.1 ${kab_alias_dir}/man1/${program}.1 @ONLY)
    list(APPEND kab_man_pages ${kab_alias_dir}/man1/${program}.1)
  endif()
endforeach()
foreach(pair ${kab_aliases})
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 program)
  list(GET pair 1 alias)
  if(TARGET ${program})
    file(CREATE_LINK ${program} ${kab_alias_dir}/bin/${alias} SYMBOLIC)
    file(CREATE_LINK ${program}.1 ${kab_alias_dir}/man1/${alias}.1 SYMBOLIC)
    install(FILES ${kab_alias_dir}/bin/${alias} DESTINATION ${CMAKE_INSTALL_BINDIR})
    list(APPEND kab_man_pages ${kab_alias_dir}/man1/${alias}.1)
  endif()
endforeach()
install(FILES ${kab_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(kab_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/kab)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/authoring.md DESTINATION ${kab_doc_dir})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${kab_doc_dir} RENAME copyright)
install(FILES ${PROJECT_SOURCE_DIR}/examples/sample/sample.txt DESTINATION ${kab_doc_dir}/sample)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/examples/sample/write_note.sh DESTINATION ${kab_doc_dir}/sample)
if(TARGET kab-sample-media)
  install(FILES ${kab_sample_media} DESTINATION ${kab_doc_dir}/sample)
endif()

# The web reader is built by Emscripten outside this tree's build, so what it holds is read at
# install time.
set(KAB_WEB_READER ${CMAKE_BINARY_DIR}/web CACHE PATH "the built web reader that is installed for kabpublish")
install(CODE "
  set(reader \"${KAB_WEB_READER}\")
  if(EXISTS \"\${reader}/offline.txt\")
    file(STRINGS \"\${reader}/offline.txt\" reader_files)
    foreach(name offline.txt \${reader_files})
      get_filename_component(sub \"\${name}\" DIRECTORY)
      file(INSTALL \"\${reader}/\${name}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/kab/web/\${sub}\")
    endforeach()
  endif()")

if(TARGET KAB)
  install(TARGETS kab_sound_sdl LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/kab)
  set(kab_qt_data ${PROJECT_SOURCE_DIR}/fronts/qt)
  install(FILES ${kab_qt_data}/help/kab-help.html DESTINATION ${CMAKE_INSTALL_DATADIR}/kab)
  install(FILES ${kab_qt_data}/data/kab.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${kab_qt_data}/data/kab-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME kab.xml)
  install(FILES ${kab_qt_data}/data/kab.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# The .deb: `cpack -G DEB` in a build tree (scripts/package-check.sh builds one and tries it).
set(CPACK_PACKAGE_NAME kab)
set(CPACK_PACKAGE_VENDOR "the KAB developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write and read branching sound novels")
set(CPACK_PACKAGE_DESCRIPTION "KABMAKER compiles a novel source, KABREV writes a compiled novel back as source, KAB (in a window) and kabplay (in a terminal) read it page by page, with choices, save slots and sound, kabcheck proves every ending reachable, and kabpublish makes a novel a web site.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the KAB developers <kab-developers@users.noreply.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The libraries the programs link are found by dpkg-shlibdeps; Qt's platform plugins are loaded at
# run time and named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_STRIP_FILES ON)
# The voice's speech-dispatcher plugin and synthesizer are loaded at run time too; without them KAB
# reads silently and says so. kabcheck renders its graph as SVG through Graphviz's dot.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "timgm6mb-soundfont | fluid-soundfont-gm, fonts-ipafont-gothic, qt6-speech-speechd-plugin, speech-dispatcher-espeak-ng, graphviz")
include(CPack)
