# cmake -DNPM=<npm> -DDIR=<renderer folder> -P ensure-deps.cmake
# Installs the page's npm packages from the lock file, only when node_modules
# is missing or older than package-lock.json (npm writes its own copy of the
# lock into node_modules after every install).
set(installed ${DIR}/node_modules/.package-lock.json)
if(EXISTS ${installed} AND NOT ${DIR}/package-lock.json IS_NEWER_THAN ${installed})
  return()
endif()
message(STATUS "Page: npm ci")
execute_process(
  COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
  WORKING_DIRECTORY ${DIR}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm ci failed in ${DIR} (exit ${rc})")
endif()
