# The product's name, version and addresses, compiled into both programs.
set(VELSUM_PRODUCT_NAME "Velsum")
set(VELSUM_LEGAL_COPYRIGHT "Copyright (C) 2026 The Velsum developers" CACHE STRING "Copyright notice")
option(VELSUM_PRERELEASE "Mark the build as a pre-release" OFF)
# The about box shows the home page, support and postal addresses only when they are set; without
# an update endpoint Check For Updates says that none is set and nothing is checked at start-up.
set(VELSUM_HOMEPAGE_URL "" CACHE STRING "Home page")
set(VELSUM_DOWNLOAD_URL "" CACHE STRING "Download page")
set(VELSUM_SUPPORT_URL "" CACHE STRING "Support address")
set(VELSUM_UPDATE_URL "" CACHE STRING "Update endpoint")
# Build folders configured earlier cached placeholder addresses that no host answers.
foreach(address VELSUM_DOWNLOAD_URL VELSUM_UPDATE_URL)
  if("${${address}}" MATCHES "^https://velsum\\.example/")
    set_property(CACHE ${address} PROPERTY VALUE "")
  endif()
endforeach()
set(VELSUM_COMPANY_NAME "The Velsum developers" CACHE STRING "Maker shown in the about box")
set(VELSUM_COMPANY_ADDRESS "" CACHE STRING "Maker's postal address")
if(VELSUM_PRERELEASE)
  set(VELSUM_PRERELEASE_FLAG 1)
else()
  set(VELSUM_PRERELEASE_FLAG 0)
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/FWBuildInfo.h.in" "${CMAKE_BINARY_DIR}/generated/FWBuildInfo.h" @ONLY)

# Gives a program its own version resource: the name it reports as "FileName".
function(velsum_version_resource target original_file_name)
  set(VELSUM_ORIGINAL_FILE_NAME "${original_file_name}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.cpp")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/VersionResource.cpp.in" "${out}" @ONLY)
  target_sources(${target} PRIVATE "${out}")
endfunction()
