# Self-update settings, compiled into the core through the generated header updater_config.h.
#
#   CORVESSA_UPDATE_ENDPOINTS  the release-manifest URLs, tried in this order (a CMake list)
#   CORVESSA_UPDATE_PUBKEY     the signing key: standard base64 of a minisign public-key file
#                              (152 characters). Empty: the updater is off and says so.
#
# The private half of the key never belongs in this repository; release builds pass the
# public half on the command line, e.g. -DCORVESSA_UPDATE_PUBKEY=$(base64 -w0 corvessa.pub).

set(CORVESSA_UPDATE_ENDPOINTS
  "https://releases.corvessa.dev/updates/latest.json;https://corvessa-releases.s3.amazonaws.com/updates/latest.json"
  CACHE STRING "Release-manifest URLs of the self-updater, in the order they are tried")
set(CORVESSA_UPDATE_PUBKEY "" CACHE STRING
  "Self-updater signing key (base64 of a minisign public-key file); empty turns updates off")

set(_corvessa_endpoints "")
foreach(url IN LISTS CORVESSA_UPDATE_ENDPOINTS)
  if(NOT url MATCHES "^https://[A-Za-z0-9._~:/%+-]+/latest\\.json$")
    message(FATAL_ERROR "CORVESSA_UPDATE_ENDPOINTS: '${url}' is not an https URL ending in /latest.json")
  endif()
  string(APPEND _corvessa_endpoints "${url}\\n")
endforeach()

if(NOT CORVESSA_UPDATE_PUBKEY STREQUAL "")
  string(LENGTH "${CORVESSA_UPDATE_PUBKEY}" _corvessa_key_length)
  if(NOT CORVESSA_UPDATE_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$" OR NOT _corvessa_key_length EQUAL 152)
    message(FATAL_ERROR "CORVESSA_UPDATE_PUBKEY must be the 152-character base64 form of a minisign public-key file")
  endif()
endif()

configure_file(${CMAKE_SOURCE_DIR}/config/updater_config.h.in
  ${CMAKE_BINARY_DIR}/generated/updater_config.h @ONLY)
