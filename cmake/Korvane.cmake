# Helpers shared by every subsystem's CMakeLists.txt.
#
# Language builds: each subsystem that has build-dependent texts registers one
# source per language with korvane_add_texts(). All Czech sources form the
# library korvane_texts_cs, all English ones korvane_texts_en. An editor
# program's code is compiled once (an object library) and linked twice, once
# against each text library.

# Start-up link order: where lld is at hand, the editor programs are linked
# by it with cmake/startup-order.txt (scripts/startup-order writes it), so
# that what a request touches at start lies on few pages. Elsewhere the
# default linker and order are used; only the speed differs.
set(KORVANE_STARTUP_ORDER ${CMAKE_CURRENT_LIST_DIR}/startup-order.txt)
set(KORVANE_STARTUP_LINK "")
if(NOT KORVANE_SANITIZE AND EXISTS ${KORVANE_STARTUP_ORDER})
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" KORVANE_HAVE_LLD)
  if(KORVANE_HAVE_LLD)
    set(KORVANE_STARTUP_LINK -fuse-ld=lld -Wl,--symbol-ordering-file=${KORVANE_STARTUP_ORDER}
        -Wl,--no-warn-symbol-ordering)
  endif()
endif()

set_property(GLOBAL PROPERTY KORVANE_TEXTS_CS "")
set_property(GLOBAL PROPERTY KORVANE_TEXTS_EN "")

function(korvane_add_texts)
  cmake_parse_arguments(T "" "CS;EN" "" ${ARGN})
  if(NOT T_CS OR NOT T_EN)
    message(FATAL_ERROR "korvane_add_texts needs CS and EN sources")
  endif()
  get_filename_component(cs ${T_CS} ABSOLUTE)
  get_filename_component(en ${T_EN} ABSOLUTE)
  set_property(GLOBAL APPEND PROPERTY KORVANE_TEXTS_CS ${cs})
  set_property(GLOBAL APPEND PROPERTY KORVANE_TEXTS_EN ${en})
endfunction()

# Called once by the top-level CMakeLists.txt after all subsystems.
function(korvane_finish_texts)
  foreach(lang cs en)
    string(TOUPPER ${lang} LANG)
    get_property(srcs GLOBAL PROPERTY KORVANE_TEXTS_${LANG})
    if(NOT srcs)
      set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty_texts.cpp)
    endif()
    add_library(korvane_texts_${lang} STATIC ${srcs})
    target_include_directories(korvane_texts_${lang} PUBLIC ${PROJECT_SOURCE_DIR})
  endforeach()
endfunction()

# korvane_editor_program(<name> SOURCES a.cpp ... [LIBS lib ...] [TEST])
# Builds bin/cs/<name> and bin/en/<name> from one set of objects. TEST marks
# a test-only program (a probe): it goes to tests/bin/cs and tests/bin/en,
# never beside the programs that are installed and served.
function(korvane_editor_program name)
  cmake_parse_arguments(P "TEST" "" "SOURCES;LIBS" ${ARGN})
  if(P_TEST)
    set(out_dir ${CMAKE_BINARY_DIR}/tests/bin)
  else()
    set(out_dir ${CMAKE_BINARY_DIR}/bin)
  endif()
  add_library(${name}_objects OBJECT ${P_SOURCES})
  target_include_directories(${name}_objects PRIVATE ${PROJECT_SOURCE_DIR})
  foreach(lib ${P_LIBS})
    target_link_libraries(${name}_objects PRIVATE ${lib})
  endforeach()
  foreach(lang cs en)
    set(exe ${name}_${lang})
    add_executable(${exe} $<TARGET_OBJECTS:${name}_objects>)
    # Texts last: the libraries before them refer to the text tables.
    target_link_libraries(${exe} PRIVATE ${P_LIBS} korvane_texts_${lang} korvane_core)
    set_target_properties(${exe} PROPERTIES
      OUTPUT_NAME ${name}
      RUNTIME_OUTPUT_DIRECTORY ${out_dir}/${lang})
    if(NOT KORVANE_SANITIZE)
      # One process per request: a static program starts in a fraction of
      # the time. It cannot use the name services, so the user switch asks
      # the look-up program beside it (framework/user_lookup.h).
      # Unused sections dropped: fewer pages to map at every start.
      target_link_options(${exe} PRIVATE -static -Wl,--gc-sections ${KORVANE_STARTUP_LINK})
      if(KORVANE_STARTUP_LINK)
        set_property(TARGET ${exe} APPEND PROPERTY LINK_DEPENDS ${KORVANE_STARTUP_ORDER})
      endif()
    endif()
    korvane_user_lookup_in(${out_dir}/${lang})
    string(MAKE_C_IDENTIFIER "${out_dir}/${lang}" dir_id)
    add_dependencies(${exe} korvane_userdb_at_${dir_id})
  endforeach()
endfunction()

# The user look-up program (framework/userdb_main.cpp), dynamically linked,
# built into directory dir once; korvane_user_lookup_in() is called for every
# directory that holds editor programs, and for tests that switch users.
function(korvane_user_lookup_in dir)
  string(MAKE_C_IDENTIFIER "${dir}" id)
  if(TARGET korvane_userdb_at_${id})
    return()
  endif()
  add_executable(korvane_userdb_at_${id} ${PROJECT_SOURCE_DIR}/framework/userdb_main.cpp)
  target_link_libraries(korvane_userdb_at_${id} PRIVATE korvane_user_lookup)
  set_target_properties(korvane_userdb_at_${id} PROPERTIES
    OUTPUT_NAME korvane-userdb
    RUNTIME_OUTPUT_DIRECTORY ${dir})
endfunction()

# korvane_tool_program(<name> SOURCES a.cpp ... [LIBS lib ...]) -> bin/<name>
function(korvane_tool_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${P_LIBS} korvane_core)
endfunction()
