# go-ios's `ios` ships in the bundle's tools folder. It comes from the npm
# package "go-ios", pinned to one version and checked against the tarball's
# SHA-256; the tarball is kept in the build folder, so a rebuild does not
# fetch it again.
option(ZZ_BUNDLE_GO_IOS "Put go-ios's ios (fetched from the npm registry) into the bundle" ON)
set(ZZ_GO_IOS_VERSION 1.2.0)
set(ZZ_GO_IOS_SHA256 4209de5888c010f798c659e123444ef46b20042f9638729e7de5694e7dc26fdb)

if(CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(ZZ_GO_IOS_VARIANT go-ios-linux-amd64_linux_amd64)
elseif(CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(ZZ_GO_IOS_VARIANT go-ios-linux-arm64_linux_arm64)
else()
  set(ZZ_GO_IOS_VARIANT "")
endif()

if(ZZ_BUNDLE_GO_IOS AND ZZ_GO_IOS_VARIANT)
  find_program(ZZ_NPM npm REQUIRED)
  set(ZZ_GO_IOS_OUT ${ZZ_BUNDLE_DIR}/resources/tools/ios)
  add_custom_command(
    OUTPUT ${ZZ_GO_IOS_OUT}
    COMMAND ${CMAKE_COMMAND} -DNPM=${ZZ_NPM} -DVERSION=${ZZ_GO_IOS_VERSION}
            -DSHA256=${ZZ_GO_IOS_SHA256} -DVARIANT=${ZZ_GO_IOS_VARIANT}
            -DCACHE_DIR=${CMAKE_BINARY_DIR}/go-ios -DOUT=${ZZ_GO_IOS_OUT}
            -P ${CMAKE_CURRENT_LIST_DIR}/fetch-go-ios.cmake
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/fetch-go-ios.cmake
    COMMENT "go-ios ${ZZ_GO_IOS_VERSION}: ios into the bundle"
    VERBATIM)
  add_custom_target(zz_go_ios ALL DEPENDS ${ZZ_GO_IOS_OUT})
elseif(ZZ_BUNDLE_GO_IOS)
  message(WARNING "go-ios has no Linux build for ${CMAKE_HOST_SYSTEM_PROCESSOR}; the bundle goes without ios")
endif()
