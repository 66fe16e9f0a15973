# The layers: one row for every folder of the project that holds code, saying which folders' headers
# it may include ("..." in quotes) and whose libraries it may link, and which kinds of header in angle
# brackets (and of library from outside the project) it may use. CMakeLists.txt includes this file
# after every target is defined, so each configure checks every source file's includes and every
# target's links against the table and stops with all the breaches it found. A folder with code and
# no row stops the configure too: a new folder gets its row when it is made.
# tests/layering_test.cmake plants a breach in each folder of a scratch project and sees this fail.
#
# Kinds, of a header in angle brackets and of a library from outside:
#   std       the C++ standard library: a name with no extension and no directory
#   simd      the compiler's intrinsics and cpuid.h
#   iconv     iconv.h and langinfo.h: the one CP932 conversion and the locale's character set
#   posix     any other system header (unistd.h, sys/...); the libraries util, dl, pthread, rt, m
#   terminal  termios.h and curses
#   qt        Qt's headers (Q...) and Qt6:: libraries
#   x11       X11/... and xcb/...; X11:: libraries
#   sdl       SDL... headers; the SDL2_mixer library
#   json      nlohmann/...; nlohmann_json::
#   gtest     gtest/... and gmock/...; GTest::
#   web       emscripten.h and emscripten/...
#   zlib      zlib.h; ZLIB::ZLIB (the deflate of a published site's ZIP file)
# A quoted include without a directory names a file of the folder itself. "." is the top
# CMakeLists.txt, whose kab_version (the programs' version) any folder that lists it may link.
#
# Why the rows say what they say: formats/, engine/ and reader/ build into the browser's module, which
# has no file system, no toolkit and no system calls, so they name neither file_io/ nor a system
# header; the reader's core reaches the system only through its host interfaces (reader/host.h),
# which platform/ and sound/ implement; fronts/kit/ is what every front shares, so it names no toolkit
# and no terminal; only fronts/qt/ names Qt, only sound/ SDL, only fronts/term/ the terminal.
set(kab_layers
  # folder        | may include and link                                           | kinds in <>
  ".              | -                                                              | -"
  "formats        | -                                                              | std simd iconv"
  "file_io        | formats                                                        | std posix"
  "engine         | formats                                                        | std"
  "reader         | engine formats                                                 | std"
  "platform       | reader formats file_io                                         | std posix"
  "sound          | reader formats                                                 | std posix sdl"
  "console        | formats .                                                      | std posix iconv"
  "compiler       | reader formats file_io console platform                        | std posix simd"
  "decompiler     | formats file_io console platform                               | std posix"
  "checker        | compiler reader engine formats file_io console platform        | std posix"
  "language_server | checker compiler engine formats file_io console platform .    | std posix json"
  "publish        | sound reader engine formats file_io console platform           | std posix json zlib"
  "fronts/kit     | reader engine formats file_io platform sound                   | std posix"
  "fronts/term    | fronts/kit reader engine formats file_io platform sound .      | std posix terminal"
  "fronts/qt      | fronts/kit reader engine formats file_io platform sound .      | std posix iconv qt"
  "fronts/web     | fronts/kit reader engine formats                              | std web"
  "examples       | -                                                              | std"
  "tests/support  | reader engine formats file_io platform                         | std posix iconv"
  "tests/tools    | formats file_io                                                | std posix"
  "tests          | tests/support tests/tools bench publish language_server checker compiler decompiler console fronts/qt fronts/term fronts/kit fronts/web sound platform reader engine formats file_io . | std posix iconv terminal qt x11 json gtest"
  "bench          | tests/support tests language_server checker compiler decompiler console fronts/qt fronts/kit platform reader engine formats file_io | std posix json qt"
  "fuzz           | tests/support tests checker compiler decompiler console fronts/kit fronts/web platform reader engine formats file_io | std posix"
)

# The row of a folder: <uses_var> and <kinds_var> become lists, <found_var> says whether it has one.
function(kab_layer_row folder found_var uses_var kinds_var)
  set(${found_var} FALSE PARENT_SCOPE)
  foreach(row ${kab_layers})
    string(REGEX MATCH "^ *([^ |]+) *\\| *([^|]*[^ |]) *\\| *(.*[^ ]) *$" matched "${row}")
    if(CMAKE_MATCH_1 STREQUAL folder)
      separate_arguments(uses UNIX_COMMAND "${CMAKE_MATCH_2}")
      separate_arguments(kinds UNIX_COMMAND "${CMAKE_MATCH_3}")
      list(REMOVE_ITEM uses -)
      list(REMOVE_ITEM kinds -)
      set(${found_var} TRUE PARENT_SCOPE)
      set(${uses_var} "${uses}" PARENT_SCOPE)
      set(${kinds_var} "${kinds}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

function(kab_header_kind header kind_var)
  if(header MATCHES "^(gtest|gmock)/")
    set(kind gtest)
  elseif(header MATCHES "^nlohmann/")
    set(kind json)
  elseif(header MATCHES "^emscripten(\\.h$|/)")
    set(kind web)
  elseif(header MATCHES "^SDL")
    set(kind sdl)
  elseif(header MATCHES "^(X11|xcb)/")
    set(kind x11)
  elseif(header MATCHES "^Q")
    set(kind qt)
  elseif(header MATCHES "^(termios\\.h|term\\.h|n?curses)")
    set(kind terminal)
  elseif(header MATCHES "^(cpuid|[a-z0-9]*intrin|arm_neon)\\.h$")
    set(kind simd)
  elseif(header STREQUAL "zlib.h")
    set(kind zlib)
  elseif(header MATCHES "^(iconv|langinfo)\\.h$")
    set(kind iconv)
  elseif(header MATCHES "[./]")
    set(kind posix)
  else()
    set(kind std)
  endif()
  set(${kind_var} ${kind} PARENT_SCOPE)
endfunction()

function(kab_library_kind library kind_var)
  if(library MATCHES "^Qt6::")
    set(kind qt)
  elseif(library MATCHES "^X11::")
    set(kind x11)
  elseif(library MATCHES "^PkgConfig::SDL2")
    set(kind sdl)
  elseif(library MATCHES "^nlohmann_json::")
    set(kind json)
  elseif(library STREQUAL "ZLIB::ZLIB")
    set(kind zlib)
  elseif(library MATCHES "^GTest::")
    set(kind gtest)
  elseif(library MATCHES "^(util|dl|pthread|rt|m|Threads::Threads)$")
    set(kind posix)
  else()
    set(kind unknown)
  endif()
  set(${kind_var} ${kind} PARENT_SCOPE)
endfunction()

function(kab_describe_uses folder uses out_var)
  set(shown)
  foreach(use ${folder} ${uses})
    if(use STREQUAL ".")
      list(APPEND shown "kab_version")
    else()
      list(APPEND shown "${use}/")
    endif()
  endforeach()
  list(JOIN shown ", " shown)
  set(${out_var} "${shown}" PARENT_SCOPE)
endfunction()

# The folders under root that hold code (C++ sources), as paths relative to root; build trees (a
# CMakeCache.txt or CMakeFiles/ at their top, or this configure's own), hidden folders and
# node_modules are not the project's.
function(kab_code_folders root out_var)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
  set(folders)
  file(GLOB top_sources ${root}/*.h ${root}/*.cpp ${root}/*.hpp ${root}/*.cc)
  if(top_sources)
    list(APPEND folders .)
  endif()
  foreach(entry ${entries})
    if(NOT IS_DIRECTORY ${root}/${entry} OR entry MATCHES "^\\." OR entry STREQUAL "node_modules"
       OR EXISTS ${root}/${entry}/CMakeCache.txt OR EXISTS ${root}/${entry}/CMakeFiles
       OR "${root}/${entry}" PATH_EQUAL "${CMAKE_BINARY_DIR}")
      continue()
    endif()
    file(GLOB_RECURSE sources RELATIVE ${root} ${root}/${entry}/*.h ${root}/${entry}/*.cpp
         ${root}/${entry}/*.hpp ${root}/${entry}/*.cc)
    foreach(source ${sources})
      if(source MATCHES "/(node_modules|CMakeFiles)/")
        continue()
      endif()
      get_filename_component(folder ${source} DIRECTORY)
      list(APPEND folders ${folder})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  list(SORT folders)
  set(${out_var} "${folders}" PARENT_SCOPE)
endfunction()

# Every include of every source file under root against its folder's row; the breaches are appended
# to errors_var.
function(kab_check_includes root errors_var)
  set(errors ${${errors_var}})
  kab_code_folders(${root} folders)
  foreach(folder ${folders})
    kab_layer_row(${folder} found uses kinds)
    if(NOT found)
      list(APPEND errors "${folder}/ holds code but has no row in cmake/Layering.cmake's table: give it one")
      continue()
    endif()
    kab_describe_uses(${folder} "${uses}" allowed)
    list(JOIN kinds " " kinds_shown)
    file(GLOB sources ${root}/${folder}/*.h ${root}/${folder}/*.cpp ${root}/${folder}/*.hpp ${root}/${folder}/*.cc)
    foreach(source ${sources})
      file(RELATIVE_PATH shown ${root} ${source})
      file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include")
      foreach(line ${includes})
        if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
          set(header ${CMAKE_MATCH_1})
          if(NOT header MATCHES "/")
            continue()
          endif()
          get_filename_component(header_folder ${header} DIRECTORY)
          if(NOT header_folder STREQUAL folder AND NOT header_folder IN_LIST uses)
            list(APPEND errors "${shown} includes \"${header}\": ${folder}/ may include and link only ${allowed}")
          endif()
        elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
          set(header ${CMAKE_MATCH_1})
          kab_header_kind(${header} kind)
          if(NOT kind IN_LIST kinds)
            list(APPEND errors "${shown} includes <${header}> (kind ${kind}): ${folder}/ may include only ${kinds_shown} in angle brackets")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${errors_var} "${errors}" PARENT_SCOPE)
endfunction()

# The folder a target of this project was defined in, relative to the project's top ("." for the
# top itself), or "" for a target from outside (imported).
function(kab_target_folder target folder_var)
  get_target_property(imported ${target} IMPORTED)
  if(imported)
    set(${folder_var} "" PARENT_SCOPE)
    return()
  endif()
  get_target_property(directory ${target} SOURCE_DIR)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${directory})
  if(folder STREQUAL "")
    set(folder .)
  endif()
  set(${folder_var} ${folder} PARENT_SCOPE)
endfunction()

# Every link of every target of the project against its folder's row.
function(kab_check_links errors_var)
  set(errors ${${errors_var}})
  set(directories ${PROJECT_SOURCE_DIR})
  set(targets)
  while(directories)
    list(POP_FRONT directories directory)
    get_property(here DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(below DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    list(APPEND targets ${here})
    list(APPEND directories ${below})
  endwhile()
  foreach(target ${targets})
    kab_target_folder(${target} folder)
    if(folder MATCHES "^\\.\\.")
      continue()  # a target of a tree added from outside the project
    endif()
    kab_layer_row(${folder} found uses kinds)
    if(NOT found)
      list(APPEND errors "${target} is defined in ${folder}/, which has no row in cmake/Layering.cmake's table: give it one")
      continue()
    endif()
    kab_describe_uses(${folder} "${uses}" allowed)
    list(JOIN kinds " " kinds_shown)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    if(NOT links)
      continue()
    endif()
    foreach(link ${links})
      if(link MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
        set(link ${CMAKE_MATCH_1})
      elseif(link MATCHES "^\\$<" OR link MATCHES "^::@")
        continue()
      endif()
      if(TARGET ${link})
        kab_target_folder(${link} link_folder)
      else()
        set(link_folder "")
      endif()
      if(NOT link_folder STREQUAL "")
        if(NOT link_folder STREQUAL folder AND NOT link_folder IN_LIST uses)
          list(APPEND errors "${target} (in ${folder}/) links ${link} (of ${link_folder}/): ${folder}/ may include and link only ${allowed}")
        endif()
      else()
        kab_library_kind(${link} kind)
        if(NOT kind IN_LIST kinds)
          list(APPEND errors "${target} (in ${folder}/) links ${link} (kind ${kind}): ${folder}/ may link only ${kinds_shown} from outside the project")
        endif()
      endif()
    endforeach()
  endforeach()
  set(${errors_var} "${errors}" PARENT_SCOPE)
endfunction()

function(kab_check_layers)
  set(errors)
  kab_check_includes(${PROJECT_SOURCE_DIR} errors)
  kab_check_links(errors)
  if(errors)
    list(LENGTH errors count)
    list(JOIN errors "\n  " shown)
    message(FATAL_ERROR "The layers are breached (${count}; the rows are in cmake/Layering.cmake):\n  ${shown}")
  endif()
endfunction()

# Included by a test script only for the table: no project to check there.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  kab_check_layers()
endif()
