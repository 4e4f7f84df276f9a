# The embedded interface: a host tool compresses the built interface folder into a generated
# source of the core library.
set(CORVESSA_UI_DIST "${CMAKE_SOURCE_DIR}/ui/dist" CACHE PATH
  "Built interface folder embedded in the executable (a stand-in page when it does not exist)")

add_executable(corvessa_assetgen ${CMAKE_SOURCE_DIR}/tools/assetgen.cpp)
target_link_libraries(corvessa_assetgen PRIVATE PkgConfig::BROTLI PkgConfig::SODIUM)

# The file list is re-read at every build; a changed list (a file added or removed) is written
# out so that the table is regenerated.
file(GLOB_RECURSE CORVESSA_UI_FILES CONFIGURE_DEPENDS ${CORVESSA_UI_DIST}/*)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/ui_files.txt CONTENT "${CORVESSA_UI_FILES}")

set(CORVESSA_ASSET_TABLE ${CMAKE_BINARY_DIR}/generated/assets_table.cpp)
add_custom_command(
  OUTPUT ${CORVESSA_ASSET_TABLE}
  COMMAND corvessa_assetgen ${CORVESSA_UI_DIST} ${CORVESSA_ASSET_TABLE}
  DEPENDS corvessa_assetgen ${CORVESSA_UI_FILES} ${CMAKE_BINARY_DIR}/generated/ui_files.txt
  COMMENT "Embedding the interface from ${CORVESSA_UI_DIST}"
  VERBATIM)
target_sources(corvessa_core PRIVATE ${CORVESSA_ASSET_TABLE})
