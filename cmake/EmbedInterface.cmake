# Builds the interface (ui/ -> ui/dist), then turns every file of ui/dist
# into a Brotli stream with its SHA-256 and writes the asset table source.
# The interface build also reads the record description (its record types
# are written from it and checked), so a change there builds it again.
set(UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(TAVELIN_UI_DIST ${UI_DIR}/dist CACHE PATH "Interface build to embed")
set(TAVELIN_ICON ${CMAKE_SOURCE_DIR}/icons/32x32.png CACHE FILEPATH "32x32 logo, the default window icon")
set(UI_DIST ${TAVELIN_UI_DIST})
set(TAVELIN_ASSET_TABLE ${CMAKE_BINARY_DIR}/generated/asset_table.cc)

file(GLOB_RECURSE UI_INPUTS CONFIGURE_DEPENDS
  ${UI_DIR}/*.ts ${UI_DIR}/*.tsx ${UI_DIR}/*.css ${UI_DIR}/*.html ${UI_DIR}/*.json ${UI_DIR}/*.png
  ${UI_DIR}/*.mjs ${UI_DIR}/*.js)
list(FILTER UI_INPUTS EXCLUDE REGEX "/ui/(node_modules|dist)/")

if(TAVELIN_BUILD_UI)
  find_program(NPM npm REQUIRED)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/generated/ui.stamp
    COMMAND ${CMAKE_COMMAND} -E chdir ${UI_DIR} ${CMAKE_COMMAND} -E env TAVELIN_VERSION=${PROJECT_VERSION} ${NPM} run --silent build
    COMMAND ${CMAKE_COMMAND} -E chdir ${UI_DIR} ${NPM} run --silent check-dist
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/generated/ui.stamp
    DEPENDS ${UI_INPUTS} ${TAVELIN_WIRE_JSON} ${CMAKE_SOURCE_DIR}/src/db/record_tables.h
            ${CMAKE_SOURCE_DIR}/src/store/arg_records.h
    COMMENT "Building the interface"
    VERBATIM)
else()
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/generated/ui.stamp
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/generated/ui.stamp
    VERBATIM)
endif()

add_custom_command(
  OUTPUT ${TAVELIN_ASSET_TABLE}
  COMMAND embed_assets ${UI_DIST} ${TAVELIN_ICON} ${TAVELIN_ASSET_TABLE}
  DEPENDS embed_assets ${CMAKE_BINARY_DIR}/generated/ui.stamp ${TAVELIN_ICON}
  COMMENT "Embedding the interface"
  VERBATIM)
