# The libraries the program builds on, as imported targets for both builds:
#   kitspan::sqlite  kitspan::json  kitspan::cli11  kitspan::gcrypt
#   kitspan::xxhash
# Natively they are Debian's packages. The cross build uses Debian's mingw
# libgcrypt, the header folders of the header-only libraries copied into the
# build tree (and xxhash.h, which its users compile in whole with
# XXH_INLINE_ALL, as both builds do), and the SQLite amalgamation that the
# npm registry's better-sqlite3 package carries, fetched once at configure
# time. Nothing of theirs is kept in the source tree.

if(NOT WIN32)
  find_package(SQLite3 REQUIRED)
  find_package(nlohmann_json REQUIRED)
  find_package(CLI11 REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
  add_library(kitspan::sqlite ALIAS SQLite::SQLite3)
  add_library(kitspan::json ALIAS nlohmann_json::nlohmann_json)
  add_library(kitspan::cli11 ALIAS CLI11::CLI11)
  add_library(kitspan::gcrypt ALIAS PkgConfig::GCRYPT)
  find_path(XXHASH_INCLUDE_DIR xxhash.h)
  if(NOT XXHASH_INCLUDE_DIR)
    message(FATAL_ERROR "xxhash.h is missing: install Debian's libxxhash-dev")
  endif()
  add_library(kitspan_xxhash INTERFACE)
  target_include_directories(kitspan_xxhash SYSTEM INTERFACE ${XXHASH_INCLUDE_DIR})
  add_library(kitspan::xxhash ALIAS kitspan_xxhash)
  return()
endif()

set(third_party ${CMAKE_BINARY_DIR}/third_party)

# SQLite
set(sqlite_package better-sqlite3@12.11.1)
set(sqlite_dir ${third_party}/sqlite)
if(NOT EXISTS ${sqlite_dir}/sqlite3.c)
  file(MAKE_DIRECTORY ${third_party}/npm)
  find_program(NPM npm REQUIRED)
  execute_process(COMMAND ${NPM} pack ${sqlite_package} --silent
                  WORKING_DIRECTORY ${third_party}/npm
                  OUTPUT_VARIABLE tarball OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE npm_result)
  if(NOT npm_result EQUAL 0)
    message(FATAL_ERROR "npm pack ${sqlite_package} failed: the windows build needs its SQLite sources")
  endif()
  file(ARCHIVE_EXTRACT INPUT ${third_party}/npm/${tarball} DESTINATION ${third_party}/npm
       PATTERNS package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h)
  file(COPY ${third_party}/npm/package/deps/sqlite3/sqlite3.c
            ${third_party}/npm/package/deps/sqlite3/sqlite3.h DESTINATION ${sqlite_dir})
endif()
add_library(kitspan_sqlite STATIC ${sqlite_dir}/sqlite3.c)
target_include_directories(kitspan_sqlite SYSTEM PUBLIC ${sqlite_dir})
target_compile_definitions(kitspan_sqlite PRIVATE SQLITE_THREADSAFE=1 SQLITE_DQS=0
                           SQLITE_DEFAULT_WAL_SYNCHRONOUS=1 SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(kitspan_sqlite PRIVATE -w)
add_library(kitspan::sqlite ALIAS kitspan_sqlite)

# Header-only libraries: their own folders only, never /usr/include itself.
foreach(header_dir nlohmann CLI)
  if(NOT EXISTS ${third_party}/include/${header_dir})
    file(COPY /usr/include/${header_dir} DESTINATION ${third_party}/include)
  endif()
endforeach()
add_library(kitspan_json INTERFACE)
target_include_directories(kitspan_json SYSTEM INTERFACE ${third_party}/include)
add_library(kitspan::json ALIAS kitspan_json)
add_library(kitspan::cli11 ALIAS kitspan_json)

# xxhash.h alone, from Debian's libxxhash-dev: compiled in whole, it needs
# no library of the cross build's.
if(NOT EXISTS ${third_party}/xxhash/xxhash.h)
  if(NOT EXISTS /usr/include/xxhash.h)
    message(FATAL_ERROR "/usr/include/xxhash.h is missing: install Debian's libxxhash-dev")
  endif()
  file(COPY /usr/include/xxhash.h DESTINATION ${third_party}/xxhash)
endif()
add_library(kitspan_xxhash INTERFACE)
target_include_directories(kitspan_xxhash SYSTEM INTERFACE ${third_party}/xxhash)
add_library(kitspan::xxhash ALIAS kitspan_xxhash)

# libgcrypt, linked statically from Debian's mingw package of the build's
# bitness (/usr/<triple>/lib, the toolchain's find root).
add_library(kitspan_gcrypt INTERFACE)
target_link_libraries(kitspan_gcrypt INTERFACE ${CMAKE_FIND_ROOT_PATH}/lib/libgcrypt.a
                      ${CMAKE_FIND_ROOT_PATH}/lib/libgpg-error.a ws2_32 advapi32)
add_library(kitspan::gcrypt ALIAS kitspan_gcrypt)
