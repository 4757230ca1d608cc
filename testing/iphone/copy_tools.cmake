# Copies the simulated device tool into OUT_DIR under each tool name.
# Copies, not links: the application checks for regular files, and takes
# an `ios` of 1 MiB or less for a broken download, so that copy is padded
# past that size (bytes after an ELF image are ignored when it runs).
file(MAKE_DIRECTORY ${OUT_DIR})
foreach(name ios idevice_id ideviceinfo ideviceinstaller)
  file(REMOVE ${OUT_DIR}/${name})
  file(COPY_FILE ${TOOL} ${OUT_DIR}/${name})
endforeach()
file(SIZE ${OUT_DIR}/ios size)
set(min_size 1100000)
if(size LESS min_size)
  math(EXPR missing "${min_size} - ${size}")
  string(REPEAT " " ${missing} padding)
  file(APPEND ${OUT_DIR}/ios "${padding}")
endif()
