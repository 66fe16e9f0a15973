# The layers, checked at every configure so that they do not erode:
#   engine/  includes only engine/, formats/ and the C++ standard library, and links only formats;
#   reader/  includes only reader/, engine/, formats/ and the standard library: no toolkit, no
#            sound library, no terminal and no system header (unistd.h, fcntl.h, sys/..., ...);
#   fronts/kit/  what the fronts share: the layers below and the system, but no toolkit and no
#            terminal (Qt, SDL, X, curses, termios), so that every front and its tests can use it.
# A C++ standard header has no extension and no directory; anything else in angle brackets is a
# system or library header.
function(kab_check_layer directory)
  cmake_parse_arguments(PARSE_ARGV 1 layer "SYSTEM" "" "ALLOWED")
  file(GLOB sources ${PROJECT_SOURCE_DIR}/${directory}/*.h ${PROJECT_SOURCE_DIR}/${directory}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${includes})
      if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(header ${CMAKE_MATCH_1})
        set(ok FALSE)
        foreach(prefix ${layer_ALLOWED})
          if(header MATCHES "^${prefix}/")
            set(ok TRUE)
          endif()
        endforeach()
      elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
        set(header ${CMAKE_MATCH_1})
        if(header MATCHES "^(Q|SDL|X11/|xcb/|curses|ncurses|termios|term\\.h)")
          set(ok FALSE)
        elseif(header MATCHES "[./]" AND NOT layer_SYSTEM)
          set(ok FALSE)
        else()
          set(ok TRUE)
        endif()
      endif()
      if(NOT ok)
        file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${source})
        message(FATAL_ERROR "${shown} includes ${header}: ${directory}/ may include only "
                            "${layer_ALLOWED} and the C++ standard library")
      endif()
    endforeach()
  endforeach()
endfunction()

kab_check_layer(engine ALLOWED engine formats)
kab_check_layer(reader ALLOWED reader engine formats)
kab_check_layer(fronts/kit SYSTEM ALLOWED fronts/kit reader engine formats platform sound)

get_target_property(kab_engine_links kab_engine LINK_LIBRARIES)
if(NOT kab_engine_links STREQUAL "kab_formats")
  message(FATAL_ERROR "kab_engine links ${kab_engine_links}: it may link kab_formats only")
endif()
get_target_property(kab_reader_links kab_reader LINK_LIBRARIES)
foreach(lib ${kab_reader_links})
  if(NOT lib MATCHES "^kab_(reader_host|engine|formats)$")
    message(FATAL_ERROR "kab_reader links ${lib}: it may link the engine, formats and its host interfaces only")
  endif()
endforeach()
