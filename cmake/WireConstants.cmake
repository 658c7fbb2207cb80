# The bridge's shared constants: src/shell/wire.json is read here into the
# header shell/wire_constants.h and imported as it is by the interface's
# transport, so the page and the native side take every size, prefix and
# name from one file. A missing key, a wrong kind or a text that could not
# stand in a C++ literal stops the configuration.
set(TAVELIN_WIRE_JSON ${CMAKE_SOURCE_DIR}/src/shell/wire.json)
set(TAVELIN_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/generated/include)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TAVELIN_WIRE_JSON})
file(READ ${TAVELIN_WIRE_JSON} wire_json)

function(wire_number key out)
  string(JSON kind ERROR_VARIABLE failed TYPE "${wire_json}" ${key})
  if(failed OR NOT kind STREQUAL "NUMBER")
    message(FATAL_ERROR "wire.json: ${key} must be a number")
  endif()
  string(JSON value GET "${wire_json}" ${key})
  if(NOT value MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "wire.json: ${key} must be a positive integer, not ${value}")
  endif()
  set(${out} ${value} PARENT_SCOPE)
endfunction()

function(wire_text key out)
  string(JSON kind ERROR_VARIABLE failed TYPE "${wire_json}" ${key})
  if(failed OR NOT kind STREQUAL "STRING")
    message(FATAL_ERROR "wire.json: ${key} must be a string")
  endif()
  string(JSON value GET "${wire_json}" ${key})
  if(NOT value MATCHES "^[A-Za-z0-9_:/.-]+$")
    message(FATAL_ERROR "wire.json: ${key} may hold only letters, digits and _:/.-, not '${value}'")
  endif()
  set(${out} ${value} PARENT_SCOPE)
endfunction()

wire_number(inlineLimit WIRE_INLINE_LIMIT)
wire_number(partBytes WIRE_PART_BYTES)
wire_text(channelPrefix WIRE_CHANNEL_PREFIX)
wire_text(transportPrefix WIRE_TRANSPORT_PREFIX)
wire_text(bridgeProperty WIRE_BRIDGE_PROPERTY)
wire_text(deliverFunction WIRE_DELIVER_FUNCTION)
wire_text(messageHandler WIRE_MESSAGE_HANDLER)
wire_text(optionsName WIRE_OPTIONS_NAME)
string(JSON wire_keys LENGTH "${wire_json}")
if(NOT wire_keys EQUAL 8)
  message(FATAL_ERROR "wire.json holds ${wire_keys} keys; cmake/WireConstants.cmake reads 8")
endif()
configure_file(${CMAKE_SOURCE_DIR}/src/shell/wire_constants.h.in ${TAVELIN_GENERATED_INCLUDE}/shell/wire_constants.h
               @ONLY)
