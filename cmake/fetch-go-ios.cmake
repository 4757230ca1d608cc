# cmake -DNPM=<npm> -DVERSION=<x.y.z> -DSHA256=<tarball digest> -DVARIANT=<dist folder>
#       -DCACHE_DIR=<folder> -DOUT=<file> -P fetch-go-ios.cmake
# Writes go-ios's `ios` of the given dist folder to OUT. The package tarball
# is fetched with npm pack only when CACHE_DIR has no copy with the right
# digest.
set(tarball ${CACHE_DIR}/go-ios-${VERSION}.tgz)
file(MAKE_DIRECTORY ${CACHE_DIR})

if(EXISTS ${tarball})
  file(SHA256 ${tarball} digest)
  if(NOT digest STREQUAL SHA256)
    file(REMOVE ${tarball})
  endif()
endif()

if(NOT EXISTS ${tarball})
  message(STATUS "go-ios: npm pack go-ios@${VERSION}")
  execute_process(
    COMMAND ${NPM} pack go-ios@${VERSION} --pack-destination ${CACHE_DIR} --loglevel=error
    WORKING_DIRECTORY ${CACHE_DIR}
    RESULT_VARIABLE rc
    OUTPUT_QUIET)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${tarball})
    message(FATAL_ERROR "npm pack go-ios@${VERSION} failed (exit ${rc}); "
                        "configure with -DZZ_BUNDLE_GO_IOS=OFF to build without ios")
  endif()
  file(SHA256 ${tarball} digest)
  if(NOT digest STREQUAL SHA256)
    file(REMOVE ${tarball})
    message(FATAL_ERROR "go-ios-${VERSION}.tgz has SHA-256 ${digest}, expected ${SHA256}")
  endif()
endif()

set(member package/dist/${VARIANT}/ios)
file(REMOVE_RECURSE ${CACHE_DIR}/package)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar xzf ${tarball} ${member}
  WORKING_DIRECTORY ${CACHE_DIR}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS ${CACHE_DIR}/${member})
  message(FATAL_ERROR "go-ios-${VERSION}.tgz holds no ${member}")
endif()

# Through a temporary name, so that an interrupted copy never passes for
# the tool.
get_filename_component(out_dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${out_dir})
file(COPY_FILE ${CACHE_DIR}/${member} ${OUT}.part)
file(CHMOD ${OUT}.part PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(RENAME ${OUT}.part ${OUT})
file(REMOVE_RECURSE ${CACHE_DIR}/package)
