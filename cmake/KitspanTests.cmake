# Tests sit beside the code they test. Natively each folder gets a test
# executable of its own whose cases CTest lists one by one. Under Wine every
# process start costs about a second, so the windows build links all test
# sources into one executable and runs it as a single CTest test.
enable_testing()

if(WIN32)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's own code is not ours to keep warning-free.
  foreach(target gtest gtest_main gmock gmock_main)
    target_compile_options(${target} PRIVATE -w)
  endforeach()
else()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# kitspan_add_tests(<name> SOURCES <files...> LIBS <targets...>)
function(kitspan_add_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(WIN32)
    set(sources "")
    foreach(source ${ARG_SOURCES})
      get_filename_component(source ${source} ABSOLUTE)
      list(APPEND sources ${source})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY KITSPAN_WIN_TEST_SOURCES ${sources})
    set_property(GLOBAL APPEND PROPERTY KITSPAN_WIN_TEST_LIBS ${ARG_LIBS})
  else()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30
                         PROPERTIES ENVIRONMENT "KITSPAN_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
  endif()
endfunction()

function(kitspan_finish_tests)
  if(NOT WIN32)
    return()
  endif()
  get_property(sources GLOBAL PROPERTY KITSPAN_WIN_TEST_SOURCES)
  get_property(libs GLOBAL PROPERTY KITSPAN_WIN_TEST_LIBS)
  list(REMOVE_DUPLICATES libs)
  add_executable(kitspan_win_tests ${sources})
  # The program's resources (icons, bulbs, manifest), so that windows under
  # test look as they do in Kitspan.exe.
  if(TARGET kitspan_resources)
    target_sources(kitspan_win_tests PRIVATE $<TARGET_OBJECTS:kitspan_resources>)
  endif()
  target_link_libraries(kitspan_win_tests PRIVATE ${libs} GTest::gmock GTest::gtest_main)
  add_test(NAME kitspan_win_tests COMMAND kitspan_win_tests --gtest_brief=1)
  set_tests_properties(kitspan_win_tests PROPERTIES TIMEOUT 600)
  # What the suite needs beside itself (the COM test server, registered by a
  # set-up test).
  get_property(depends GLOBAL PROPERTY KITSPAN_WIN_TEST_DEPENDS)
  if(depends)
    add_dependencies(kitspan_win_tests ${depends})
  endif()
  # The update check's tests fetch feeds over HTTP from a server on
  # 127.0.0.1; the suite finds its port in feed-server.state.
  set(state ${CMAKE_BINARY_DIR}/feed-server.state)
  add_test(NAME feed_server_start COMMAND ${CMAKE_SOURCE_DIR}/cmake/feed-server start
           ${CMAKE_SOURCE_DIR}/main/testdata ${state})
  add_test(NAME feed_server_stop COMMAND ${CMAKE_SOURCE_DIR}/cmake/feed-server stop ${state})
  set_tests_properties(feed_server_start PROPERTIES FIXTURES_SETUP feed_server)
  set_tests_properties(feed_server_stop PROPERTIES FIXTURES_CLEANUP feed_server)
  get_property(fixtures GLOBAL PROPERTY KITSPAN_WIN_TEST_FIXTURES)
  list(APPEND fixtures feed_server)
  set_tests_properties(kitspan_win_tests PROPERTIES FIXTURES_REQUIRED "${fixtures}")
endfunction()
